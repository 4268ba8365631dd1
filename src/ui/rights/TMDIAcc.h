#pragma once
// The rights window ("Права доступа"): the groups and their users on the
// left; for the focused user, three tabs: his rights on an object (tab
// "Данные"), the layouts he gets for an object or a link ("Интерфейс"), his
// data menu and the windows he may open ("Главное меню"). There is no save
// command: a tab writes its changes when its user or object changes, and all
// three write when the window loses the focus or closes.

#include "engine/rights/TAccEdit.h"
#include "ui/common/TWindowRegistry.h"

#include <QWidget>

class QListView;
class QMenu;
class QTabWidget;
class QTreeView;

namespace korvanta {

class TAccDataModel;
class TAccMenuModel;
class TChoiceListModel;
class TGrpUsrModel;
class TPnObj;

class TMDIAcc : public QWidget {
public:
    explicit TMDIAcc(TDB& db, QWidget* parent = nullptr);
    ~TMDIAcc() override;

    std::unique_ptr<TGrpUsrNode> RootGrpUsrItem;
    TAccData AccData;
    TAccInt AccInt;
    TAccMenu AccMenu;

    QTreeView* UsrTree;
    TGrpUsrModel* UsrModel;
    QTabWidget* Tabs;
    TPnObj* PnObjDat;
    QTreeView* DataTree;
    TAccDataModel* DataModel;
    TPnObj* PnObjInt;
    QListView* IntLists[3];
    TChoiceListModel* IntModels[3];
    QTreeView* MenuTree;
    TAccMenuModel* MenuModel;

    // The focus moved to a node of the groups and users: a user's rights are
    // shown, a group shows none.
    void UsrChanged();
    void ObjDatChanged();
    void ObjIntChanged();
    // Every tab writes what it holds.
    void SaveAll();
    // The level menu of an owner node, as it opens over the node (tests choose from it).
    std::unique_ptr<QMenu> OwnerMenu(TOwnerNode& AOwner);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void FocusLeft(QWidget* AOld, QWidget* ANow);
};

void RegisterRightsWindows(TWindowRegistry& registry);

}  // namespace korvanta
