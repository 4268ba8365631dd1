/*
 * Builds the window where saved filters are shared. Its left side is a tree of groups and users,
 * the middle is two tabs of filter lists, and the right side is a rights tree for the filter
 * focused on the active tab. TAccFltrModel shows a TAccFltr as a tree whose nodes are built once
 * in its constructor; data and flags read acc_ on every call, so a repaint is all a change of
 * filter needs. Choosing a user, object, link or report rebuilds the lists' fixed filters, reopens
 * the lists and calls ShowFocusedFltr. ShowFocusedFltr writes pending rights before AccFltr
 * switches to the newly focused filter. The file also registers the window and gives every record
 * list a persistent advanced-filter editor.
 */
#include "TMDIFltr.h"

#include "TFmAdvFltr.h"
#include "db/TDB.h"
#include "ui/common/Common.h"
#include "ui/data/TPnObj.h"
#include "ui/data/TPnTbl.h"
#include "ui/rights/TAccModels.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QPointer>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace korvanta {

// ------------------------------------------------------------ the rights of a filter

struct TAccFltrNode {
    // The kind decides what a row shows: nkChDep and nkAll take their labels from FLTR field
    // names, nkKind from accF, and nkOwner from owner.
    enum Kind { nkChDep, nkAll, nkKind, nkOwner } kind = nkChDep;
    TAccF accF = afNone;
    TOwnerNode* owner = nullptr;
    TAccFltrNode* parent = nullptr;
    // Children are owned here; the raw pointers Add returns stay valid while the parent lives,
    // because a unique_ptr's target keeps its address when the vector grows.
    std::vector<std::unique_ptr<TAccFltrNode>> kids;

    TAccFltrNode* Add(Kind k, TAccF a = afNone, TOwnerNode* o = nullptr)
    {
        auto n = std::make_unique<TAccFltrNode>();
        n->kind = k;
        n->accF = a;
        n->owner = o;
        n->parent = this;
        kids.push_back(std::move(n));
        return kids.back().get();
    }
};

TAccFltrModel::TAccFltrModel(TAccFltr& AAcc, QObject* parent)
    : TRootTreeModel(parent), acc_(AAcc)
{
    // Root's first child is the detail-lists row and its last is the "all" row. ChDepIndex takes
    // front() and KindIndex takes back(), so this order must hold.
    Root->Add(TAccFltrNode::nkChDep);
    TAccFltrNode* all = Root->Add(TAccFltrNode::nkAll);
    TAccFltrNode* detail = nullptr;
    // After the loop, detail points at the last kind added, afDetail, so the owner tree is hung
    // under that row.
    for (TAccF a : {afNoAcc, afTemp, afTempDef, afPerm, afPermDef, afPermDefHide, afDetail})
        detail = all->Add(TAccFltrNode::nkKind, a);
    // The recursion needs a std::function because a lambda cannot name itself; it mirrors each
    // owner and its Items depth first.
    std::function<void(TAccFltrNode&, TOwnerNode&)> owners = [&](TAccFltrNode& into, TOwnerNode& o) {
        TAccFltrNode* added = into.Add(TAccFltrNode::nkOwner, afNone, &o);
        for (auto& c : o.Items)
            owners(*added, *c);
    };
    // Without an owner root, the afDetail row simply has no children.
    if (acc_.Owners.Root)
        owners(*detail, *acc_.Owners.Root);
}

TAccFltrModel::~TAccFltrModel() = default;

QVariant TAccFltrModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const TAccFltrNode& n = *NodeAt(index);
    TDB& db = acc_.List.db();
    // A filter is loaded only when FltrId is not null; otherwise no check states are reported at
    // all.
    const bool shown = !acc_.FltrId().isNull();
    if (role == Qt::DisplayRole) {
        const TObj* fltr = acc_.List.GetObjByTable(QStringLiteral("FLTR"));
        switch (n.kind) {
        case TAccFltrNode::nkChDep: return fltr->GetFldByField(QStringLiteral("FLTR_CHDEP"))->Name();
        case TAccFltrNode::nkAll: return fltr->GetFldByField(QStringLiteral("ACCF_ID"))->Name();
        case TAccFltrNode::nkKind: return db.AccFToName(n.accF);
        case TAccFltrNode::nkOwner: return n.owner->Caption(acc_.Owners.Levels);
        }
    }
    // Kind rows answer true so the tree's delegate can treat them as one radio group; every other
    // row answers false.
    if (role == TAccDataModel::RadioRole)
        return n.kind == TAccFltrNode::nkKind;
    if (role == Qt::CheckStateRole && shown) {
        // The detail-lists row gets a check box only when acc_ says the flag applies to the loaded
        // filter.
        if (n.kind == TAccFltrNode::nkChDep && acc_.HasChDep())
            return acc_.ChDep() ? Qt::Checked : Qt::Unchecked;
        if (n.kind == TAccFltrNode::nkKind)
            return acc_.AccF() == n.accF ? Qt::Checked : Qt::Unchecked;
    }
    return {};
}

// With no filter loaded, only the "all" row stays enabled, so the heading reads normally while
// everything else is greyed. Owner rows are enabled but never checkable; they change through the
// owner menu.
Qt::ItemFlags TAccFltrModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const TAccFltrNode& n = *NodeAt(index);
    const bool shown = !acc_.FltrId().isNull();
    Qt::ItemFlags f = Qt::ItemIsSelectable;
    if (n.kind == TAccFltrNode::nkAll || shown)
        f |= Qt::ItemIsEnabled;
    if (shown && (n.kind == TAccFltrNode::nkKind || (n.kind == TAccFltrNode::nkChDep && acc_.HasChDep())))
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool TAccFltrModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The check goes through flags, so nothing is accepted while no filter is loaded or for rows
    // without a check box.
    if (role != Qt::CheckStateRole || !index.isValid() || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    const TAccFltrNode& n = *NodeAt(index);
    const bool on = value.toInt() == Qt::Checked;
    if (n.kind == TAccFltrNode::nkChDep) {
        acc_.SetChDep(on);
        emit dataChanged(index, index);
        return true;
    }
    // Unchecking a kind is refused, so one kind always stays chosen; choosing another one replaces
    // it.
    if (n.kind == TAccFltrNode::nkKind && on) {
        acc_.SetAccF(n.accF);
        // The whole kind range, afNoAcc to afDetail, is repainted because the previously checked
        // kind loses its mark.
        emit dataChanged(KindIndex(afNoAcc), KindIndex(afDetail));
        return true;
    }
    return false;
}

QModelIndex TAccFltrModel::ChDepIndex() const
{
    return IndexOf(Root->kids.front().get());
}

QModelIndex TAccFltrModel::KindIndex(TAccF AAccF) const
{
    // The search covers only the children of the "all" row; an unknown kind yields an invalid
    // index.
    for (const auto& k : Root->kids.back()->kids)
        if (k->accF == AAccF)
            return IndexOf(k.get());
    return {};
}

TOwnerNode* TAccFltrModel::OwnerAt(const QModelIndex& AIndex) const
{
    // Invalid indexes and rows that are not owners both give null, which callers use to ignore a
    // click.
    const TAccFltrNode* n = AIndex.isValid() ? NodeAt(AIndex) : nullptr;
    return n && n->kind == TAccFltrNode::nkOwner ? n->owner : nullptr;
}

QModelIndex TAccFltrModel::IndexOfOwner(const TOwnerNode* AOwner) const
{
    return Find([&](const TAccFltrNode& n) { return n.owner == AOwner; });
}

// The choice is written to acc_ first. Then the owner's row and all kind rows are repainted, so
// their check marks follow acc_ after the change.
void TAccFltrModel::SetOwnerKind(TOwnerNode& AOwner, TAccF AAccF)
{
    acc_.SetOwnerKind(AOwner, AAccF);
    const QModelIndex o = IndexOfOwner(&AOwner);
    emit dataChanged(o, o);
    emit dataChanged(KindIndex(afNoAcc), KindIndex(afDetail));
}

void TAccFltrModel::Reload()
{
    // The node tree itself never changes, only the values read from acc_, so repainting is enough
    // when another filter, or none, is loaded.
    RepaintModel(*this);
}

// ------------------------------------------------------------ the window

namespace {

// Puts two panes in a horizontal splitter in which only the right one stretches. The starting
// widths are scaled by UserScale: at 1.25, ALeftWidth 150 gives 187 (truncated from 187.5) and the
// right pane 500.
QSplitter* Beside(QWidget* AParent, QWidget* ALeft, QWidget* ARest, int ALeftWidth)
{
    auto* s = new QSplitter(Qt::Horizontal, AParent);
    s->setChildrenCollapsible(false);
    s->addWidget(ALeft);
    s->addWidget(ARest);
    s->setStretchFactor(1, 1);
    s->setSizes({static_cast<int>(ALeftWidth * UserScale()), static_cast<int>(400 * UserScale())});
    return s;
}

// A list of FLTR in one of the filters window's layouts; it adds, edits and filters nothing itself.
TPnTbl* FltrList(TObjList& AList, QWidget* AParent, const QString& ASId)
{
    auto* p = new TPnTbl(AList, AParent);
    p->DisableAddEditDel = true;
    p->DisableFltr = true;
    p->UseUserColumns = false;
    // Both tabs open the same FLTR object; only ASId differs between the two lists.
    p->InitBySId(AList.GetObjByTable(QStringLiteral("FLTR")), nullptr, ASId);
    p->SetTitle(QStringLiteral("Фильтры"));
    return p;
}

// Closing and opening again makes the list read its rows anew under the fixed filter that was just
// rebuilt.
void Reopen(TPnTbl& APanel)
{
    APanel.Close();
    APanel.Open();
}

}  // namespace

// RootGrpUsrItem must be initialised before AccFltr, which takes *RootGrpUsrItem; the header's
// member order keeps that sequence.
TMDIFltr::TMDIFltr(TDB& db, QWidget* parent)
    : QWidget(parent), RootGrpUsrItem(LoadGrpUsrTree(db.ObjList())), AccFltr(db.ObjList(), *RootGrpUsrItem)
{
    TObjList& list = db.ObjList();
    setWindowTitle(QStringLiteral("Фильтры"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);

    auto* usrPane = new QWidget(this);
    QVBoxLayout* usrLayout = TitledPane(usrPane, list.GetObjByTable(QStringLiteral("USR"))->Name2());
    UsrModel = new TGrpUsrModel(this);
    UsrTree = new QTreeView(usrPane);
    UsrTree->setObjectName(QStringLiteral("UsrTree"));
    UsrTree->setHeaderHidden(true);
    UsrTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    UsrTree->setModel(UsrModel);
    // The top node is set after the view has the model, so the view sees the rows arrive.
    UsrModel->SetTop(RootGrpUsrItem.get());
    UsrTree->expandAll();
    usrLayout->addWidget(UsrTree, 1);

    PC = new QTabWidget(this);
    PnObj = new TPnObj(list, true, PC);
    PnTblFltrDat = FltrList(list, PC, QStringLiteral("data"));
    PC->addTab(Beside(PC, PnObj, PnTblFltrDat, 150), QStringLiteral("Данные"));
    PnTblST = new TPnTbl(list, PC);
    PnTblST->DisableAddEditDel = true;
    // The report list holds the reports of the current user.
    PnTblST->InitByUser(list.GetObjByTable(QStringLiteral("ST")), nullptr, db.CurrentUserId);
    PnTblST->SetTitle(QStringLiteral("Сводные таблицы"));
    PnTblFltrST = FltrList(list, PC, QStringLiteral("st"));
    PC->addTab(Beside(PC, PnTblST, PnTblFltrST, 150), QStringLiteral("Сводные таблицы"));

    auto* accPane = new QWidget(this);
    QVBoxLayout* accLayout = TitledPane(accPane, QStringLiteral("Доступ"));
    AccModel = new TAccFltrModel(AccFltr, this);
    AccTree = new QTreeView(accPane);
    AccTree->setObjectName(QStringLiteral("AccTree"));
    AccTree->setHeaderHidden(true);
    AccTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AccTree->setModel(AccModel);
    AccTree->setItemDelegate(new TRadioDelegate(AccTree));
    AccTree->expandAll();
    accLayout->addWidget(AccTree, 1);

    // The lists take what the window gains; the rights panel keeps its width.
    auto* right = Beside(this, PC, accPane, 560);
    right->setStretchFactor(0, 1);
    right->setStretchFactor(1, 0);
    // The sizes are set again because Beside gave the rights pane 400 scaled pixels; at scale 1
    // this gives 560 and 300.
    right->setSizes({static_cast<int>(560 * UserScale()), static_cast<int>(300 * UserScale())});
    v->addWidget(Beside(this, usrPane, right, 160), 1);

    // The fixed filters are built before the lists first open, with usrId_ still null, so no user
    // narrowing applies yet.
    BuildFltrDat();
    BuildFltrST();
    PnTblFltrDat->Open();
    PnTblST->Open();
    PnTblFltrST->Open();

    connect(UsrTree->selectionModel(), &QItemSelectionModel::currentChanged, this, Guarded([this] { UsrChanged(); }));
    PnObj->OnChange = Guarded([this] { ObjChanged(); });
    connect(PnTblST, &TPnTbl::rowFocusChanged, this, Guarded([this] { STChanged(); }));
    // Moving the focus in either filter list may change which filter the rights panel shows.
    for (TPnTbl* p : {PnTblFltrDat, PnTblFltrST})
        connect(p, &TPnTbl::rowFocusChanged, this, Guarded([this] { ShowFocusedFltr(); }));
    // Switching tabs changes which list supplies the focused filter.
    connect(PC, &QTabWidget::currentChanged, this, Guarded([this] { ShowFocusedFltr(); }));
    connect(AccTree, &QTreeView::clicked, this, Guarded([this](const QModelIndex& i) {
                TOwnerNode* o = AccModel->OwnerAt(i);
                // A click opens the owner menu only on owner rows that are enabled, that is, while
                // a filter is loaded.
                if (!o || !(AccModel->flags(i) & Qt::ItemIsEnabled))
                    return;
                const QRect r = AccTree->visualRect(i);
                // The menu opens under the row's bottom-left corner; when no menu is returned,
                // nothing opens.
                if (std::unique_ptr<QMenu> menu = OwnerMenu(*o))
                    menu->exec(AccTree->viewport()->mapToGlobal(r.bottomLeft()));
            }));
    // FocusLeft wraps its own save in Guarded, so this connection is left bare.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) { FocusLeft(old, now); });
    // Loads the rights of whichever filter is focused when the window opens.
    ShowFocusedFltr();
    AccTree->scrollToTop();
}

TMDIFltr::~TMDIFltr()
{
    // The application outlives the window. Disconnecting here keeps focus changes made while the
    // children are destroyed from reaching FocusLeft on a half-destroyed window.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

namespace {

// What both lists' filters hold: no developers' filters, and only the focused user's when one is. Returns the "and" root.
TFltrIt* OwnersFltr(TFltr& AFltr, const TObj& AFltrObj, const Value& AUsrId)
{
    // The first "or" group keeps rows whose FLTR_DEV is empty or equals 0.
    TFld* dev = AFltrObj.GetFldByField(QStringLiteral("FLTR_DEV"));
    AFltr.Clear();
    TFltrIt* root = AFltr.AddChildAnd(nullptr);
    TFltrIt* notDev = AFltr.AddChildOr(root);
    AFltr.AddChild(notDev, -1, dev, {}, false, fitEmpty, fitvConst, Value());
    AFltr.AddEqual(dev, Value(0LL), notDev);
    // A null user, meaning a group or nothing is selected, leaves the lists showing every user's
    // filters.
    if (!AUsrId.isNull())
        AFltr.AddEqual(AFltrObj.GetFldByField(QStringLiteral("USR_ID")), AUsrId, root);
    return root;
}

}  // namespace

// The filters of objects and links, narrowed by owner and by object or link.
void TMDIFltr::BuildFltrDat()
{
    TFltr& f = PnTblFltrDat->List.FixedFltr();
    TObj* fltr = PnTblFltrDat->List.Obj();
    auto fld = [&](const char* name) { return fltr->GetFldByField(QString::fromLatin1(name)); };
    TFltrIt* root = OwnersFltr(f, *fltr, usrId_);
    // This "or" group tests the FLTR rows on both OBJ_ID and DEP_ID.
    TFltrIt* either = f.AddChildOr(root);
    for (const char* name : {"OBJ_ID", "DEP_ID"})
        f.AddChild(either, -1, fld(name), {}, true, fitEmpty, fitvConst, Value());
    // A focused link takes precedence over a focused object; with neither, the list is narrowed by
    // owner alone.
    if (PnObj->Dep())
        f.AddEqual(fld("DEP_ID"), Value(static_cast<long long>(PnObj->Dep()->Id())), root);
    else if (PnObj->Obj())
        f.AddEqual(fld("OBJ_ID"), Value(static_cast<long long>(PnObj->Obj()->Id())), root);
}

// The filters of pivot reports, narrowed by owner and by report.
void TMDIFltr::BuildFltrST()
{
    TFltr& f = PnTblFltrST->List.FixedFltr();
    TObj* fltr = PnTblFltrST->List.Obj();
    TFld* st = fltr->GetFldByField(QStringLiteral("ST_ID"));
    TFltrIt* root = OwnersFltr(f, *fltr, usrId_);
    f.AddChild(root, -1, st, {}, true, fitEmpty, fitvConst, Value());
    // A report narrows the list only while the report list is open and has a current row;
    // otherwise all report filters of the owner show.
    const Value report = PnTblST->IsOpen() ? PnTblST->RecId() : Value();
    if (!report.isNull())
        f.AddEqual(st, report, root);
}

void TMDIFltr::ShowFocusedFltr()
{
    // Tab 1 is the reports tab, the second one added in the constructor; any other index means the
    // data tab.
    TPnTbl* p = PC->currentIndex() == 1 ? PnTblFltrST : PnTblFltrDat;
    const Value id = p->IsOpen() ? p->RecId() : Value();
    // Returns early when the filter already loaded is focused again, with two nulls counting as
    // the same, so repeated focus signals cause no save or repaint.
    if (id == AccFltr.FltrId() && id.isNull() == AccFltr.FltrId().isNull())
        return;
    // The panel is redrawn whatever the outcome: a failed save keeps its choices shown.
    struct Redraw {
        // The destructor runs on every exit from ShowFocusedFltr, including an exception from
        // SaveRights.
        TAccFltrModel* m;
        ~Redraw() { m->Reload(); }
    } redraw{AccModel};
    // The previous filter's changes are written before the switch. If writing throws, SetFltrId is
    // never reached and the previous filter stays loaded.
    SaveRights();
    AccFltr.SetFltrId(id);
}

void TMDIFltr::SaveRights()
{
    if (!AccFltr.Modified())
        return;
    // The id is read before Save, so the lists refresh the row of the filter that was written.
    const Value id = AccFltr.FltrId();
    AccFltr.Save();
    // The lists show the kind for all users: the saved filter's line is read again.
    for (TPnTbl* p : {PnTblFltrDat, PnTblFltrST})
        p->RefreshRecord(id);
}

void TMDIFltr::UsrChanged()
{
    const TGrpUsrNode* n = UsrModel->NodeAt(UsrTree->currentIndex());
    // Only a user node narrows the lists; a group, or no selection, clears usrId_.
    usrId_ = n && n->NodeType == guntUsr ? n->Id : Value();
    BuildFltrDat();
    BuildFltrST();
    // Both tabs depend on the user, so both lists are reopened.
    Reopen(*PnTblFltrDat);
    Reopen(*PnTblFltrST);
    ShowFocusedFltr();
}

void TMDIFltr::ObjChanged()
{
    // Only the data tab depends on the focused object or link.
    BuildFltrDat();
    Reopen(*PnTblFltrDat);
    ShowFocusedFltr();
}

void TMDIFltr::STChanged()
{
    // Only the reports tab depends on the focused report.
    BuildFltrST();
    Reopen(*PnTblFltrST);
    ShowFocusedFltr();
}

std::unique_ptr<QMenu> TMDIFltr::OwnerMenu(TOwnerNode& AOwner)
{
    // The level chosen in the menu is passed straight through as a TAccF kind.
    return OwnerLevelMenu(this, AccFltr.Owners, AOwner,
                          [this, &AOwner](int level) { AccModel->SetOwnerKind(AOwner, static_cast<TAccF>(level)); });
}

// Leaving the window for another of the program is its deactivation: the
// rights panel writes. A dialog (a message among them) does not count.
void TMDIFltr::FocusLeft(QWidget* AOld, QWidget* ANow)
{
    // The Guarded wrapper is called at once, so a failing save is handled the same way as in the
    // other handlers.
    if (FocusLeftWindow(this, AOld, ANow))
        Guarded([this] { SaveRights(); })();
}

// A save that fails is reported and keeps the window open with its changes.
void TMDIFltr::closeEvent(QCloseEvent* e)
{
    // No Guarded here: the close must be cancelled when saving throws, so the exception is caught
    // by hand, shown, and the event ignored.
    try {
        SaveRights();
    } catch (...) {
        ShowException(std::current_exception());
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

// ------------------------------------------------------------ a list's advanced filter

namespace {

// Made on a list's first "Сложный фильтр..." and kept with the list, so the conditions stay.
class TListAdvFltr : public TAdvFltrEditor {
public:
    bool Execute(TPnTbl& APanel) override
    {
        TRecList& l = APanel.List;
        // The editor is created on first use with the panel as its parent. QPointer becomes null
        // if the dialog is deleted, and a new one is then built.
        if (!editor_) {
            editor_ = new TFmAdvFltr(l.ObjList(), l.AdvFltrFld(), l.Obj(), &APanel);
            // The field value is set only at creation, so later runs keep the conditions the user
            // left.
            editor_->SetFldValue(l.AdvFltrFldValue());
        }
        // The flag is reset before each run, so only this run's changes trigger a reload.
        editor_->UpdatedFltrList = false;
        const bool ok = editor_->Execute(&APanel);
        // Saved filters are reloaded even when the dialog was cancelled, as long as the list was
        // changed.
        if (editor_->UpdatedFltrList)
            APanel.ReloadSavedFilters();
        // The list's user filter is replaced only on OK.
        if (ok)
            l.UserFltr().Assign(editor_->GetFltr());
        return ok;
    }
    QDialog* Dialog() const override { return editor_; }

private:
    QPointer<TFmAdvFltr> editor_;
};

}  // namespace

void RegisterFilterWindows(TWindowRegistry& registry)
{
    // The object argument is ignored: there is a single filters window for the whole database.
    registry.Register(mkFltr, [](TDB& db, TObj*) -> QWidget* { return new TMDIFltr(db); });
    // Each panel receives its own editor from this factory, so conditions are kept per list.
    TPnTbl::SetAdvFltrFactory([](TPnTbl&) -> std::unique_ptr<TAdvFltrEditor> { return std::make_unique<TListAdvFltr>(); });
}

}  // namespace korvanta
