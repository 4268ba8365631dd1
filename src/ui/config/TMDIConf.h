#pragma once
// The configurator: the administrator's window over the model. The objects
// on the left; for the focused one, six tabs: its fields, its child links
// (with their table layouts and an editor for them), its parent links, its
// card layouts (with their designer), its table layouts (with their
// editor) and its detail books (with theirs). Every list is the list of a
// metadata table; its cards and deletes change the schema.

#include "ui/common/TWindowRegistry.h"

#include <QWidget>

class QTabWidget;

namespace korvanta {

class TDep;
class TFmCrd;
class TPnCrdDesig;
class TPnObjTreeChkTbl;
class TPnTbl;
class TWinDetCheckList;
class TWinTitle;

class TMDIConf : public QWidget {
    Q_OBJECT
public:
    TMDIConf(TDB& db, QWidget* parent = nullptr);
    ~TMDIConf() override;

    TObj* CurrentObj() const;
    TDep* CurrentDep() const;

    TPnTbl* Objs;
    QTabWidget* Tabs;
    TPnTbl* Flds;
    TPnTbl* DepChilds;
    TPnTbl* DepTbls;  // the table layouts of the focused child link
    TPnObjTreeChkTbl* DepTblEditor;
    TPnTbl* DepParents;
    TPnTbl* Crds;
    TPnTbl* Tbls;
    TPnObjTreeChkTbl* TblEditor;
    TPnTbl* DetBks;
    TWinDetCheckList* DetBkEditor;
    TPnCrdDesig* CrdDesig;
    // The card of the focused card layout, as the users see it; none without one.
    TFmCrd* Card() const;

signals:
    // The objects changed: the main window's "Данные" menu is built again.
    void objChangeData();

protected:
    // The user's column widths and order of every list are kept.
    void closeEvent(QCloseEvent* e) override;

private:
    void ObjFocusChanged();
    void ObjDataChanged();
    void RefreshEditors();
    void DepFocusChanged();
    void ShowCard();
    std::vector<TPnTbl*> Lists() const;

    TDB& db_;
};

// The kinds of window this family builds.
void RegisterConfigWindows(TWindowRegistry& registry);

}  // namespace korvanta
