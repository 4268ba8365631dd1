#pragma once
// The filters window ("Фильтры"), where saved filters are shared: the groups
// and users on the left (a user narrows the lists to the filters he owns),
// the filters of objects and links (narrowed by the focused object or link)
// on one tab and those of pivot reports (narrowed by the focused report) on
// the other, and the rights panel of the focused filter: its kind for all
// users, whether an object's filter serves the detail lists of its links,
// and the kinds per group and per user. Changes are written when another
// filter is focused, when the window loses the focus and when it closes.

#include "engine/rights/TAccFltr.h"
#include "ui/common/TRootTreeModel.h"
#include "ui/common/TWindowRegistry.h"

#include <QWidget>

class QMenu;
class QTabWidget;
class QTreeView;

namespace korvanta {

class TGrpUsrModel;
class TPnObj;
class TPnTbl;
class TWinTitle;

// The rights of one filter as a tree: the detail-lists flag, the kinds for
// all users (radio buttons), and under "Детальный" the owners with theirs.
struct TAccFltrNode;
class TAccFltrModel : public TRootTreeModel<TAccFltrNode> {
public:
    TAccFltrModel(TAccFltr& AAcc, QObject* parent = nullptr);
    ~TAccFltrModel() override;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QModelIndex ChDepIndex() const;
    QModelIndex KindIndex(TAccF AAccF) const;
    TOwnerNode* OwnerAt(const QModelIndex& AIndex) const;
    QModelIndex IndexOfOwner(const TOwnerNode* AOwner) const;
    void SetOwnerKind(TOwnerNode& AOwner, TAccF AAccF);
    // Another filter (or none) is shown.
    void Reload();

private:
    TAccFltr& acc_;
};

class TMDIFltr : public QWidget {
public:
    explicit TMDIFltr(TDB& db, QWidget* parent = nullptr);
    ~TMDIFltr() override;

    std::unique_ptr<TGrpUsrNode> RootGrpUsrItem;
    TAccFltr AccFltr;

    QTreeView* UsrTree;
    TGrpUsrModel* UsrModel;
    QTabWidget* PC;
    TPnObj* PnObj;
    TPnTbl* PnTblFltrDat;
    TPnTbl* PnTblST;
    TPnTbl* PnTblFltrST;
    QTreeView* AccTree;
    TAccFltrModel* AccModel;

    // The kind menu of an owner node, as it opens over the node (tests choose from it).
    std::unique_ptr<QMenu> OwnerMenu(TOwnerNode& AOwner);
    // The rights panel shows the focused filter of the active tab.
    void ShowFocusedFltr();
    void UsrChanged();
    void ObjChanged();
    void STChanged();
    // Writes the rights panel's pending changes.
    void SaveRights();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void BuildFltrDat();
    void BuildFltrST();
    void FocusLeft(QWidget* AOld, QWidget* ANow);
    Value usrId_;
};

// The filters window, and the advanced filter editor of every record list.
void RegisterFilterWindows(TWindowRegistry& registry);

}  // namespace korvanta
