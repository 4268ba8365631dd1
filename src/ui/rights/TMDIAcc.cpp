/*
 * Builds the rights window and keeps its three edit objects in step with what the user focuses. A
 * focus change in the groups-and-users tree passes the user's id to AccData, AccInt and AccMenu in
 * turn, and reloads each one's model. Each object panel's OnChange passes its object to its own
 * tab's edit object and reloads only that tab. Clicking an owner row in the data tree opens a
 * level menu, and the choice goes back through TAccDataModel::SetOwnerLevel. SaveAll writes all
 * three edit objects; it runs when the focus leaves for another window and when the window closes.
 */
#include "TMDIAcc.h"

#include "TAccModels.h"
#include "db/TDB.h"
#include "ui/common/Common.h"
#include "ui/common/TMyToolBar.h"
#include "ui/data/TPnObj.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QListView>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace korvanta {

namespace {

QTreeView* MakeTree(QWidget* AParent)
{
    auto* t = new QTreeView(AParent);
    t->setHeaderHidden(true);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return t;
}

// A side panel of 230 pixels (at 96 dpi) and what fills the rest.
QSplitter* Beside(QWidget* AParent, QWidget* ALeft, QWidget* ARest)
{
    auto* s = new QSplitter(Qt::Horizontal, AParent);
    s->setChildrenCollapsible(false);
    s->addWidget(ALeft);
    s->addWidget(ARest);
    s->setStretchFactor(1, 1);
    // The left pane gets the scaled width and the rest gets a larger starting width. With
    // UserScale 1.5 they start at 345 and 900 pixels. Stretch factor 1 on the second widget makes
    // window resizes go to the tabs, so the side panel keeps its width.
    s->setSizes({static_cast<int>(230 * UserScale()), static_cast<int>(600 * UserScale())});
    return s;
}

// The panes are titled with the Name2 of the object bound to the given table, looked up by its
// table name.
QString Plural(TObjList& AList, const char* ATable)
{
    return AList.GetObjByTable(QString::fromLatin1(ATable))->Name2();
}

}  // namespace

// AccData is built over *RootGrpUsrItem, so RootGrpUsrItem must stay declared before AccData in
// the class; members are initialised in declaration order.
TMDIAcc::TMDIAcc(TDB& db, QWidget* parent)
    : QWidget(parent), RootGrpUsrItem(LoadGrpUsrTree(db.ObjList())), AccData(db.ObjList(), *RootGrpUsrItem),
      AccInt(db.ObjList()), AccMenu(db.ObjList())
{
    TObjList& list = db.ObjList();
    setWindowTitle(QStringLiteral("Права доступа"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);

    // The groups and users.
    auto* usrPane = new QWidget(this);
    QVBoxLayout* usrLayout = TitledPane(usrPane, Plural(list, "USR"));
    UsrModel = new TGrpUsrModel(this);
    UsrTree = MakeTree(usrPane);
    UsrTree->setObjectName(QStringLiteral("UsrTree"));
    UsrTree->setModel(UsrModel);
    // The top node is set before expandAll, because expandAll only opens rows that already exist.
    UsrModel->SetTop(RootGrpUsrItem.get());
    UsrTree->expandAll();
    usrLayout->addWidget(UsrTree, 1);

    Tabs = new QTabWidget(this);
    // "Данные": the objects, the rights on the focused one.
    PnObjDat = new TPnObj(list, false, Tabs);
    auto* dataPane = new QWidget(Tabs);
    QVBoxLayout* dataLayout = TitledPane(dataPane, Plural(list, "ACC"));
    DataModel = new TAccDataModel(AccData, this);
    DataTree = MakeTree(dataPane);
    DataTree->setObjectName(QStringLiteral("DataTree"));
    DataTree->setModel(DataModel);
    DataTree->setItemDelegate(new TRadioDelegate(DataTree));
    DataTree->expandAll();
    dataLayout->addWidget(DataTree, 1);
    Tabs->addTab(Beside(Tabs, PnObjDat, dataPane), QStringLiteral("Данные"));

    // "Интерфейс": objects and links, the layouts of the focused one.
    PnObjInt = new TPnObj(list, true, Tabs);
    auto* intPane = new QSplitter(Qt::Vertical, Tabs);
    intPane->setChildrenCollapsible(false);
    // IntModels and IntLists are indexed by the kind value itself, one slot per kind in this list.
    for (TAccInt::TKind k : {TAccInt::ikCrd, TAccInt::ikTbl, TAccInt::ikDetBk}) {
        auto* pane = new QWidget(intPane);
        QVBoxLayout* l = TitledPane(pane, Plural(list, TAccInt::Table(k)));
        IntModels[k] = new TChoiceListModel(AccInt, k, this);
        IntLists[k] = new QListView(pane);
        IntLists[k]->setObjectName(QString::fromLatin1(TAccInt::Table(k)));
        IntLists[k]->setModel(IntModels[k]);
        IntLists[k]->setEditTriggers(QAbstractItemView::NoEditTriggers);
        l->addWidget(IntLists[k], 1);
        intPane->addWidget(pane);
    }
    Tabs->addTab(Beside(Tabs, PnObjInt, intPane), QStringLiteral("Интерфейс"));

    // "Главное меню".
    MenuModel = new TAccMenuModel(AccMenu, this);
    MenuTree = MakeTree(Tabs);
    MenuTree->setObjectName(QStringLiteral("MenuTree"));
    MenuTree->setModel(MenuModel);
    MenuTree->expandAll();
    Tabs->addTab(MenuTree, QStringLiteral("Главное меню"));

    v->addWidget(Beside(this, usrPane, Tabs), 1);

    // Every change of the current group/user row goes through UsrChanged, so the three tabs always
    // show the focused node.
    connect(UsrTree->selectionModel(), &QItemSelectionModel::currentChanged, this, Guarded([this] { UsrChanged(); }));
    PnObjDat->OnChange = Guarded([this] { ObjDatChanged(); });
    PnObjInt->OnChange = Guarded([this] { ObjIntChanged(); });
    // An owner's level is chosen from its menu, opened below its row.
    connect(DataTree, &QTreeView::clicked, this, Guarded([this](const QModelIndex& i) {
                TOwnerNode* o = DataModel->OwnerAt(i);
                // Rows that are not owners, and owners shown disabled, open no menu.
                if (!o || !(DataModel->flags(i) & Qt::ItemIsEnabled))
                    return;
                const QRect r = DataTree->visualRect(i);
                // OwnerMenu may return no menu, and then nothing opens. Otherwise the menu opens
                // at the bottom-left corner of the clicked row, mapped from the viewport to screen
                // coordinates.
                if (std::unique_ptr<QMenu> menu = OwnerMenu(*o))
                    menu->exec(DataTree->viewport()->mapToGlobal(r.bottomLeft()));
            }));
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) { FocusLeft(old, now); });
    UsrTree->setFocus();
}

TMDIAcc::~TMDIAcc()
{
    // The disconnect happens here, not only in QObject's destructor. By the time QObject's
    // destructor runs, AccData, AccInt and AccMenu are already destroyed, and focus changes while
    // child widgets are being deleted would otherwise reach FocusLeft and SaveAll.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void TMDIAcc::UsrChanged()
{
    const TGrpUsrNode* n = UsrModel->NodeAt(UsrTree->currentIndex());
    // A group node, or no current node, gives a null id, so every tab shows no rights.
    const Value id = n && n->NodeType == guntUsr ? n->Id : Value();
    AccData.SetUsrId(id);
    DataModel->Reload();
    AccInt.SetUsrId(id);
    for (TChoiceListModel* m : IntModels)
        m->Reload();
    AccMenu.SetUsrId(id);
    MenuModel->Reload();
}

void TMDIAcc::ObjDatChanged()
{
    AccData.SetObj(PnObjDat->Obj());
    DataModel->Reload();
}

void TMDIAcc::ObjIntChanged()
{
    // The interface panel can focus an object or a link, so both are passed and the edit object
    // takes whichever applies.
    AccInt.SetObjOrDep(PnObjInt->Obj(), PnObjInt->Dep());
    for (TChoiceListModel* m : IntModels)
        m->Reload();
}

// The saves run in this order. If one of them throws, the ones after it are not written.
void TMDIAcc::SaveAll()
{
    AccData.Save();
    AccInt.Save();
    AccMenu.Save();
}

std::unique_ptr<QMenu> TMDIAcc::OwnerMenu(TOwnerNode& AOwner)
{
    // The action's data is the level code, and it is cast back to TAcc. AOwner is captured by
    // reference, so the owner node must outlive the menu.
    return OwnerLevelMenu(this, AccData.Owners, AOwner,
                          [this, &AOwner](int level) { DataModel->SetOwnerLevel(AOwner, static_cast<TAcc>(level)); });
}

// Leaving the window for another of the program is its deactivation: the
// tabs write. A dialog (a message among them) does not count.
void TMDIAcc::FocusLeft(QWidget* AOld, QWidget* ANow)
{
    if (FocusLeftWindow(this, AOld, ANow))
        Guarded([this] { SaveAll(); })();
}

// A save that fails keeps the window open with its changes.
void TMDIAcc::closeEvent(QCloseEvent* e)
{
    // The exception is handled here rather than left to propagate, so that the close event can be
    // ignored after the error is shown.
    try {
        SaveAll();
    } catch (...) {
        ShowException(std::current_exception());
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

void RegisterRightsWindows(TWindowRegistry& registry)
{
    // The TObj argument is not used; one rights window is built over the whole database.
    registry.Register(mkAcc, [](TDB& db, TObj*) -> QWidget* { return new TMDIAcc(db); });
}

}  // namespace korvanta
