/*
 * Implements the reports window: a list of the ST table's reports beside a TPnST editor.
 * TFldTarget is a drop box that takes a field dragged from the editor's own object tree and hands
 * it to TPnST through OnDrop and OnClear. TPnST keeps the report in Pivot. Its "Параметры" page
 * edits the object, the row, column and data fields, date grouping and filters, and its "Отчет"
 * page shows the built grid. TMDIST loads the focused report into the editor on every focus change
 * and sets the editor's read-only state from the rights. It obtains a new report's id through
 * NeedId, which adds a row with the list's add card.
 */
#include "TMDIST.h"

#include "db/TDB.h"
#include "ui/common/Common.h"
#include "ui/common/TMyToolBar.h"
#include "ui/data/TFltrMenuActions.h"
#include "ui/data/TPnTbl.h"
#include "ui/filters/TFmAdvFltr.h"
#include "ui/filters/TPnObjTree.h"
#include "ui/transfer/TPnExport.h"

#include <QCloseEvent>
#include <QScopeGuard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace korvanta {

namespace {

TObj* ReportsObj(TObjList& AList)
{
    // ReadAcc runs before returning, so the UOA rights that callers test right after are read.
    TObj* st = AList.GetObjByTable(QStringLiteral("ST"));
    st->ReadAcc();
    return st;
}

// Reports are metadata, which neither the rights window nor a model file
// gives rights on: whoever may open the window may do everything with them,
// unless a rights row of his on them (written by korvanta-admin) says otherwise.
bool ByRightsRow(const TObj& AST)
{
    // True means the rights row decides. For example, a metadata object whose user has no row
    // (null UOA id) gives false, and callers then allow adding, editing and export.
    return !AST.Meta() || !AST.UOA->Id().isNull();
}

}  // namespace

// ------------------------------------------------------------ a field's target

TFldTarget::TFldTarget(const QString& AWhat, const TPnObjTree& ATree, QWidget* parent)
    : QFrame(parent), what_(AWhat), tree_(ATree)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAcceptDrops(true);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(4, 1, 1, 1);
    Text = new QLabel(this);
    ClearButton = new QToolButton(this);
    ClearButton->setText(QStringLiteral("×"));
    ClearButton->setToolTip(QStringLiteral("Очистить"));
    ClearButton->setAutoRaise(true);
    // The place of the button stays while it is hidden: the targets do not jump under a drag.
    QSizePolicy keep = ClearButton->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    ClearButton->setSizePolicy(keep);
    h->addWidget(Text, 1);
    h->addWidget(ClearButton);
    connect(ClearButton, &QToolButton::clicked, this, Guarded([this] {
                if (OnClear)
                    OnClear();
            }));
    // An empty field shows the prompt, e.g. "Перетащите сюда поле строк", greyed out and without
    // the clear button.
    Show(TPivotFld());
}

void TFldTarget::Show(const TPivotFld& AFld)
{
    Text->setText(AFld.Fld ? AFld.Path.TextPath() + AFld.Fld->Name() : QStringLiteral("Перетащите сюда поле ") + what_);
    Text->setEnabled(AFld.Fld != nullptr);
    // The clear button shows only when a field is set and the target is writable.
    ClearButton->setVisible(AFld.Fld && !readOnly_);
}

void TFldTarget::SetReadOnly(bool AOn)
{
    readOnly_ = AOn;
    // Turning read-only off does not show the button again; the next Show decides, which
    // TPnST::SetReadOnly triggers through ShowFields.
    if (AOn)
        ClearButton->hide();
}

// Only fields of the report's own tree are taken.
void TFldTarget::dragEnterEvent(QDragEnterEvent* e)
{
    // Enter uses the same test as move, so a foreign drag is refused from its first moment.
    dragMoveEvent(e);
}

void TFldTarget::dragMoveEvent(QDragMoveEvent* e)
{
    if (!readOnly_ && tree_.SelfVT(e->mimeData())) {
        e->setDropAction(Qt::CopyAction);
        e->accept();
    } else {
        e->ignore();
    }
}

void TFldTarget::dropEvent(QDropEvent* e)
{
    TFld* fld = nullptr;
    TFldList path;
    // The drop reads the field and its path out of the mime data again, through the tree's model,
    // rather than trusting the earlier move test.
    if (readOnly_ || !tree_.Model->SelfVT(e->mimeData(), &fld, &path)) {
        e->ignore();
        return;
    }
    e->setDropAction(Qt::CopyAction);
    e->accept();
    Guarded([&] {
        if (OnDrop)
            OnDrop(fld, path);
    })();
}

// ------------------------------------------------------------ the editor

TPnST::TPnST(TObjList& AList, QWidget* parent) : QWidget(parent), Pivot(AList), list_(AList)
{
    TDB& db = AList.db();
    TObj* st = ReportsObj(AList);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    Pages = new QTabWidget(this);
    v->addWidget(Pages);

    // "Параметры".
    auto* params = new QWidget(Pages);
    auto* pv = new QVBoxLayout(params);
    pv->setContentsMargins(0, 0, 0, 0);
    ToolBar = new TMyToolBar(params);
    ToolBar->AddButton(btExecute, QStringLiteral("Построить"), nullptr, [this] { Build(); });
    ToolBar->AddButton(btNew, QStringLiteral("Новый"), nullptr, [this] {
        if (OnNewClick)
            OnNewClick();
    });
    BuildFilterMenu();
    ToolBar->AddButton(btSave, QStringLiteral("Сохранить"), nullptr, [this] { Save(); });
    ToolBar->AddButton(btSaveAs, QStringLiteral("Сохранить как"), nullptr, [this] { SaveAs(); });
    // "Новый" and "Сохранить как" both create a row, so both follow the right to add.
    const bool add = !ByRightsRow(*st) || st->UOA->AddNew();
    ToolBar->Find(btNew)->setEnabled(add);
    ToolBar->Find(btSaveAs)->setEnabled(add);
    pv->addWidget(ToolBar);

    auto* form = new QGridLayout;
    form->setContentsMargins(6, 4, 6, 4);
    form->addWidget(new QLabel(AList.GetObjByTable(QStringLiteral("OBJ"))->Name() + QStringLiteral(":"), params), 0, 0);
    ObjBox = new QComboBox(params);
    ObjBox->setObjectName(QStringLiteral("ObjBox"));
    form->addWidget(ObjBox, 0, 1);
    PnObjTree = new TPnObjTree(params);
    PnObjTree->SetDragMode(true);
    RowTarget = new TFldTarget(QStringLiteral("строк"), *PnObjTree, params);
    ColTarget = new TFldTarget(QStringLiteral("столбцов"), *PnObjTree, params);
    DatTarget = new TFldTarget(QStringLiteral("данных"), *PnObjTree, params);
    // Each grouping box holds the seven date groups with the enum as item data; ShowGroups selects
    // by that data with findData.
    auto groups = [&](QLabel*& ALabel) {
        ALabel = new QLabel(QStringLiteral("Группировать:"), params);
        auto* box = new QComboBox(params);
        for (TDateGrp g : {dgDay, dgWeek, dgDecade, dgMonth, dgQuarter, dgHalfyear, dgYear})
            box->addItem(db.DateGrpToName(g), static_cast<int>(g));
        return box;
    };
    RowGrp = groups(rowGrpLabel_);
    ColGrp = groups(colGrpLabel_);
    // Layout rows: 0 object, 1 row field, 2 its grouping, 3 column field, 4 its grouping, 5 data
    // field.
    int row = 1;
    form->addWidget(new QLabel(QStringLiteral("Поле строк:"), params), row, 0);
    form->addWidget(RowTarget, row++, 1);
    form->addWidget(rowGrpLabel_, row, 0);
    form->addWidget(RowGrp, row++, 1);
    form->addWidget(new QLabel(QStringLiteral("Поле столбцов:"), params), row, 0);
    form->addWidget(ColTarget, row++, 1);
    form->addWidget(colGrpLabel_, row, 0);
    form->addWidget(ColGrp, row++, 1);
    form->addWidget(new QLabel(QStringLiteral("Поле данных:"), params), row, 0);
    form->addWidget(DatTarget, row++, 1);
    form->setColumnStretch(1, 1);
    pv->addLayout(form);
    pv->addWidget(PnObjTree, 1);
    Pages->addTab(params, QStringLiteral("Параметры"));

    // "Отчет".
    auto* report = new QWidget(Pages);
    auto* rv = new QVBoxLayout(report);
    rv->setContentsMargins(0, 0, 0, 0);
    ReportBar = new TMyToolBar(report);
    // Without the export right the button is never added, not merely disabled.
    if (!ByRightsRow(*st) || st->UOA->Export())
        ReportBar->AddButton(btOther, QStringLiteral("Экспорт"), nullptr, [this] { Export(); });
    rv->addWidget(ReportBar);
    Grid = new TPivotGrid(report);
    rv->addWidget(Grid, 1);
    Pages->addTab(report, QStringLiteral("Отчет"));

    // objs_ must be filled before SetId at the end, which looks the report's object up in it.
    FillObjects();
    connect(ObjBox, &QComboBox::activated, this, Guarded([this](int i) {
                // A refused change puts the combo back on the pivot's current object, or on no
                // item when that object is not listed.
                if (!ChangeObj(i)) {
                    const auto at = std::find(objs_.begin(), objs_.end(), Pivot.Obj);
                    ObjBox->setCurrentIndex(at == objs_.end() ? -1 : static_cast<int>(at - objs_.begin()));
                }
            }));
    RowTarget->OnDrop = [this](TFld* f, const TFldList& p) { SetFld(Pivot.Row, f, p); };
    ColTarget->OnDrop = [this](TFld* f, const TFldList& p) { SetFld(Pivot.Col, f, p); };
    DatTarget->OnDrop = [this](TFld* f, const TFldList& p) { SetFld(Pivot.Dat, f, p); };
    RowTarget->OnClear = [this] { SetFld(Pivot.Row, nullptr, {}); };
    ColTarget->OnClear = [this] { SetFld(Pivot.Col, nullptr, {}); };
    DatTarget->OnClear = [this] { SetFld(Pivot.Dat, nullptr, {}); };
    // The grouping choice goes straight into Pivot; nothing else needs redrawing.
    connect(RowGrp, &QComboBox::activated, this,
            [this](int i) { Pivot.Row.Grp = static_cast<TDateGrp>(RowGrp->itemData(i).toInt()); });
    connect(ColGrp, &QComboBox::activated, this,
            [this](int i) { Pivot.Col.Grp = static_cast<TDateGrp>(ColGrp->itemData(i).toInt()); });
    // The editor starts with no report id, as for a new report.
    SetId(Value());
}

TPnST::~TPnST() = default;

// The objects the user reads, but metadata and those kept out of the menus.
void TPnST::FillObjects()
{
    objs_.clear();
    ObjBox->clear();
    for (const auto& owned : list_.Objs()) {
        TObj* o = owned.get();
        if (o->Meta() || o->NoMenu())
            continue;
        o->ReadAcc();
        // An object is kept when either its own or its not-own read right reaches aReadTbl.
        if (o->UOA->NoOwn() < aReadTbl && o->UOA->Own() < aReadTbl)
            continue;
        objs_.push_back(o);
        ObjBox->addItem(o->Name());
    }
    ObjBox->setCurrentIndex(-1);
}

void TPnST::BuildFilterMenu()
{
    fltrMenu_ = ToolBar->AddMenuButton(btFltr, QStringLiteral("Фильтр"), true, [this] { QuickFilter(); });
    ToolBar->AddButton(btOther, QStringLiteral("Сбросить"), fltrMenu_, [this] { ResetFilter(); });
    ToolBar->AddButton(btAdvFltr, QStringLiteral("Сложный фильтр..."), fltrMenu_, [this] { AdvFilter(); });
    // A saved filter chosen replaces the user's own.
    savedFltrs_ = std::make_unique<TFltrMenuActions>(*fltrMenu_, Pivot.FltrMenu, [this] { Pivot.UserFltr.Clear(); });
}

void TPnST::SetId(const Value& AId)
{
    // Filter editors built for the previous report's object are dropped before Pivot loads the new
    // one.
    DropFilterEditors();
    Pivot.SetId(AId);
    const auto at = std::find(objs_.begin(), objs_.end(), Pivot.Obj);
    ObjBox->setCurrentIndex(at == objs_.end() ? -1 : static_cast<int>(at - objs_.begin()));
    PnObjTree->SetObj(Pivot.Obj);
    ShowFields();
    savedFltrs_->Build();
    // The result shown belonged to the report before.
    Pivot.RowList.clear();
    Grid->Model->Show(Pivot);
}

void TPnST::SetReadOnly(bool AOn)
{
    readOnly_ = AOn;
    ObjBox->setEnabled(!AOn);
    for (TFldTarget* t : {RowTarget, ColTarget, DatTarget})
        t->SetReadOnly(AOn);
    RowGrp->setEnabled(!AOn);
    ColGrp->setEnabled(!AOn);
    PnObjTree->setEnabled(!AOn);
    ToolBar->Find(btSave)->setEnabled(!AOn);
    // ShowFields runs last so the clear buttons follow the new read-only state; "Новый" and
    // "Сохранить как" are left to the rights.
    ShowFields();
}

void TPnST::SetAdvFltrReadOnly(bool AOn)
{
    ToolBar->Find(btAdvFltr)->setEnabled(!AOn);
}

void TPnST::ShowFields()
{
    RowTarget->Show(Pivot.Row);
    ColTarget->Show(Pivot.Col);
    DatTarget->Show(Pivot.Dat);
    ShowGroups();
}

// A date field of the rows or columns is grouped, by month unless chosen otherwise; any other field is not.
void TPnST::ShowGroups()
{
    auto show = [](TPivotFld& f, QLabel* label, QComboBox* box) {
        const bool date = f.IsDate();
        // Writes back into Pivot: a date field with no group becomes monthly, and a non-date field
        // loses any group. For a non-date field, findData finds no item and the box is hidden
        // anyway.
        if (date && f.Grp == dgNone)
            f.Grp = dgMonth;
        if (!date)
            f.Grp = dgNone;
        label->setVisible(date);
        box->setVisible(date);
        box->setCurrentIndex(box->findData(static_cast<int>(f.Grp)));
    };
    show(Pivot.Row, rowGrpLabel_, RowGrp);
    show(Pivot.Col, colGrpLabel_, ColGrp);
}

void TPnST::SetFld(TPivotFld& AField, TFld* AFld, const TFldList& APath)
{
    AField.Fld = AFld;
    AField.Path = AFld ? APath : TFldList();
    ShowFields();
}

bool TPnST::ChangeObj(int AIndex)
{
    // An index outside objs_, such as -1, means no object.
    TObj* obj = AIndex >= 0 && AIndex < static_cast<int>(objs_.size()) ? objs_[static_cast<size_t>(AIndex)] : nullptr;
    if (obj == Pivot.Obj)
        return true;
    // The report's saved filters are of the old object: they go, if the user agrees.
    if (const qint64 n = Pivot.SavedFltrCount(); n > 0) {
        if (MsgDlg(QStringLiteral("Для изменении объекта требуется удалить %1 сохраненных фильтров. Удалить и продолжить?").arg(n),
                   MsgKind::Confirmation, QMessageBox::Yes | QMessageBox::No, this) != QMessageBox::Yes)
            return false;
        Pivot.DeleteSavedFltrs();
        savedFltrs_->Build();
    }
    // A new object starts with no user filter, no filter editors and all three fields empty.
    Pivot.UserFltr.Clear();
    DropFilterEditors();
    Pivot.Obj = obj;
    Pivot.Row.Clear();
    Pivot.Col.Clear();
    Pivot.Dat.Clear();
    PnObjTree->SetObj(obj);
    ShowFields();
    return true;
}

void TPnST::Build()
{
    WaitCursor wait;
    Pivot.Build();
    Grid->Model->Show(Pivot);
    Grid->FitColumns();
    // Index 1 is the "Отчет" page, shown with the fresh result.
    Pages->setCurrentIndex(1);
}

void TPnST::Save()
{
    // A report without an id gets one from OnNeedId first; a null id, e.g. a cancelled card, saves
    // nothing.
    if (Pivot.Id.isNull()) {
        const Value id = OnNeedId ? OnNeedId() : Value();
        if (id.isNull())
            return;
        Pivot.Id = id;
    }
    WaitCursor wait;
    Pivot.Save();
}

void TPnST::SaveAs()
{
    // Always asks for a new id, even when the report already has one.
    const Value id = OnNeedId ? OnNeedId() : Value();
    if (id.isNull())
        return;
    WaitCursor wait;
    Pivot.SaveAs(id.asInteger());
    // The filter editors and saved-filter menu are rebuilt for the copy, which the user just
    // created and may therefore edit.
    DropFilterEditors();
    savedFltrs_->Build();
    SetReadOnly(false);
}

void TPnST::Export()
{
    QString name = list_.GetObjByTable(QStringLiteral("ST"))->Name();
    // Without a saved report the export is named after the reports object; otherwise it takes the
    // report's ST_NAME.
    if (!Pivot.Id.isNull())
        name = list_.db().SelVals(QStringLiteral("ST_NAME"), QStringLiteral("ST"), {QStringLiteral("ST_ID")}, {Pivot.Id}).asString();
    TPnExport w(list_.db(), Pivot.GridTexts(false), name, this);
    ExecCentred(this, w);
}

void TPnST::QuickFilter()
{
    if (!Pivot.Obj)
        RaiseMsg(QStringLiteral("Для использования фильтра необходимо выбрать объект."));
    std::vector<std::pair<TFld*, Value>> values;
    // A cancelled quick filter leaves the user filter unchanged.
    if (!quick_.Execute(list_, Pivot.Obj, this, values))
        return;
    SetQuickFltr(Pivot.UserFltr, values);
    // The new user filter replaces any temporary choice from the saved-filter menu, and the menu
    // is synced to show that.
    Pivot.FltrMenu.UncheckTemp();
    savedFltrs_->Sync();
}

void TPnST::AdvFilter()
{
    if (!Pivot.Obj)
        RaiseMsg(QStringLiteral("Для использования фильтра необходимо выбрать объект."));
    // The advanced editor is kept between calls; DropFilterEditors deletes it, so the next call
    // builds it for the current object.
    if (!adv_)
        adv_ = new TFmAdvFltr(list_, QStringLiteral("ST_ID"), Pivot.Obj, this);
    // A report saved since the editor was made: its filters may be kept now.
    if (adv_->FldValue.isNull() || adv_->FldValue != Pivot.Id)
        adv_->SetFldValue(Pivot.Id);
    // The flag is reset before each run, so only changes made in this run reload the saved-filter
    // menu, and they reload it even when the dialog is cancelled.
    adv_->UpdatedFltrList = false;
    const bool ok = adv_->Execute(this);
    if (adv_->UpdatedFltrList) {
        Pivot.FltrMenu.Load(QStringLiteral("ST_ID"), Pivot.Id, false);
        savedFltrs_->Build();
    }
    if (!ok)
        return;
    Pivot.UserFltr.Assign(adv_->GetFltr());
    Pivot.FltrMenu.UncheckTemp();
    savedFltrs_->Sync();
}

void TPnST::ResetFilter()
{
    // Only the user's own filter is cleared.
    Pivot.UserFltr.Clear();
}

void TPnST::DropFilterEditors()
{
    quick_.Reset();
    // Deleting a null pointer does nothing, so this is harmless when no advanced editor exists.
    delete adv_.data();
}

// ------------------------------------------------------------ the window

TMDIST::TMDIST(TDB& db, QWidget* parent) : QWidget(parent)
{
    TObjList& list = db.ObjList();
    TObj* st = ReportsObj(list);
    setWindowTitle(st->Name2());
    // ListBesideEditor sets PnTbl, which the following lines use.
    QSplitter* split = ListBesideEditor(*this, db, st, PnTbl);
    PnST = new TPnST(list, split);
    AddEditor(*split, PnST, 560);
    PnST->OnNeedId = [this] { return NeedId(); };
    PnST->OnNewClick = [this] { NewReport(); };
    connect(PnTbl, &TPnTbl::rowFocusChanged, this, Guarded([this] { FocusChanged(); }));
    PnTbl->Open();
    // Called once after opening so the editor matches the focused row from the start.
    FocusChanged();
}

void TMDIST::FocusChanged()
{
    // While NeedId adds a row, focus moves are ignored so the editor keeps its unsaved fields.
    if (needingId_)
        return;
    // A closed list or no focused row gives a null id, and the editor then shows a new report.
    const Value id = PnTbl->IsOpen() ? PnTbl->RecId() : Value();
    PnST->SetId(id);
    PnST->Pages->setCurrentIndex(0);
    // The focused report as its rights say; none focused: a new one, with the right to add.
    const TObj& st = *PnTbl->List.Obj();
    const bool byRow = ByRightsRow(st);
    const bool add = !byRow || st.UOA->AddNew();
    // For example, a focused report under a rights row without aEdit opens read-only, while no
    // focus with the right to add leaves it writable.
    PnST->SetReadOnly(!(id.isNull() ? add : !byRow || PnTbl->CanAcc(aEdit)));
    // The advanced filter needs the card-read right on the focused report.
    PnST->SetAdvFltrReadOnly(!(id.isNull() ? add : !byRow || PnTbl->CanAcc(aReadCrd)));
}

void TMDIST::NewReport()
{
    PnTbl->FocusRow(-1);
    PnTbl->Grid()->clearSelection();
    // Called explicitly so the editor is cleared for a new report.
    FocusChanged();
}

// The reports' add card makes the new report's row; the editor keeps what it shows meanwhile.
Value TMDIST::NeedId()
{
    needingId_ = true;
    const auto done = qScopeGuard([this] { needingId_ = false; });
    // The new row starts with the editor's object and fields: the card asks for the name alone.
    const TPivot& p = PnST->Pivot;
    TObj* st = PnTbl->List.Obj();
    // No object or field gives a null default; otherwise its id.
    auto key = [](const auto* o) { return o ? Value(static_cast<long long>(o->Id())) : Value(); };
    PnTbl->List.SetDefaultValue(st->GetFldByField(QStringLiteral("OBJ_ID")), key(p.Obj));
    PnTbl->List.SetDefaultValue(st->GetFldByField(QStringLiteral("ROWFLD_ID")), key(p.Row.Fld));
    PnTbl->List.SetDefaultValue(st->GetFldByField(QStringLiteral("COLFLD_ID")), key(p.Col.Fld));
    PnTbl->List.SetDefaultValue(st->GetFldByField(QStringLiteral("DATFLD_ID")), key(p.Dat.Fld));
    const Value before = PnTbl->RecId();
    PnTbl->Add();
    const Value after = PnTbl->RecId();
    // With before 5: a cancelled card leaves 5 and gives null, and a new row 9 gives 9.
    return after.isNull() || after == before ? Value() : after;
}

void TMDIST::closeEvent(QCloseEvent* e)
{
    // The list's column layout is saved before the window closes.
    PnTbl->SaveUserColumns();
    QWidget::closeEvent(e);
}

void RegisterReportWindows(TWindowRegistry& registry)
{
    // The TObj argument is not used: there is one reports window, whatever object is passed.
    registry.Register(mkSumTable, [](TDB& db, TObj*) -> QWidget* { return new TMDIST(db); });
}

}  // namespace korvanta
