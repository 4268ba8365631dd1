/*
 * Edits one filter through three panels and a toolbar. A field dragged from the field tree lands
 * in TFltrTreeModel::dropMimeData, which hands it to TPnCon; TPnCon adds a condition node to its
 * TFltr, shows the tree anew, focuses the new node and sends keyboard focus to the value editor.
 * Each focus change in the tree reloads TPnPar through OnChange. Each parameter edit in TPnPar is
 * written straight into the focused node, and the tree row is repainted. The toolbar commands
 * load, save, rename and delete filters through FltrSaveList, then rebuild the "Открыть" menu and
 * set UpdatedFltrList for the caller.
 */
#include "TFmAdvFltr.h"

#include "db/TDB.h"
#include "engine/records/TFldTmpl.h"
#include "engine/records/TFltrEdit.h"
#include "ui/common/Common.h"
#include "ui/common/TMyToolBar.h"
#include "ui/data/TFmCrd.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace korvanta {

namespace {

// Only And and Or nodes count as groups: the parameter panel shows them no value, and Changed
// writes only No and Type into them.
bool IsGroup(const TFltrIt& n)
{
    return n.Type_ == fitAnd || n.Type_ == fitOr;
}

// A line edit is read-only, anything else disabled.
void SetEditable(QWidget* AWidget, bool AOn)
{
    // Read-only instead of disabled keeps a line edit's text selectable and copyable while it
    // cannot be changed.
    if (auto* e = qobject_cast<QLineEdit*>(AWidget))
        e->setReadOnly(!AOn);
    else
        AWidget->setEnabled(AOn);
}

// Each item carries its enum value as an int in its user data, so the selection is found with
// findData and read back with currentData wherever the item sits in the list.
template <typename E>
void Fill(QComboBox* ABox, const std::vector<E>& AItems, const std::function<QString(E)>& AName)
{
    // Clearing a box with a current item emits currentIndexChanged; callers fill boxes only while
    // setting_ is on, so Changed ignores these signals.
    ABox->clear();
    for (E e : AItems)
        ABox->addItem(AName(e), static_cast<int>(e));
}

}  // namespace

// ------------------------------------------------------------ the conditions tree

TFltrTreeModel::TFltrTreeModel(TDB& db, const TFldTreeModel& AFields, QObject* parent)
    : TNodeTreeModel<TFltrIt>(&TFltrIt::FltrItList, parent), db_(db), fields_(AFields)
{
}

// The tree's display text of a node is built by FltrItText from the database's names of operators,
// kinds and functions.
QString TFltrTreeModel::Text(const TFltrIt& ANode) const
{
    return FltrItText(db_, ANode);
}

// Fields may be dropped on any node, and on the empty space below the tree.
Qt::ItemFlags TFltrTreeModel::flags(const QModelIndex& AIndex) const
{
    // The invalid index is the space below the last row; it takes only the drop flag, so a field
    // dropped there is still accepted.
    if (!AIndex.isValid())
        return Qt::ItemIsDropEnabled;
    return TNodeTreeModel<TFltrIt>::flags(AIndex) | Qt::ItemIsDropEnabled;
}

// Ignores the action and the position: only data that the editor's own field tree decodes as one
// of its fields passes, and only for a field CanDropFltrFld allows.
bool TFltrTreeModel::canDropMimeData(const QMimeData* AData, Qt::DropAction, int, int, const QModelIndex&) const
{
    TFld* f = nullptr;
    return fields_.SelfVT(AData, &f) && CanDropFltrFld(*f);
}

bool TFltrTreeModel::dropMimeData(const QMimeData* AData, Qt::DropAction AAction, int row, int column,
                                  const QModelIndex& parent)
{
    // Checked again because a view may call dropMimeData without asking canDropMimeData first.
    if (!canDropMimeData(AData, AAction, row, column, parent))
        return false;
    TFld* f = nullptr;
    TFldList path;
    fields_.SelfVT(AData, &f, &path);
    // A drop between two rows counts as a drop on the row below it; on empty space, on none.
    QModelIndex at = row >= 0 ? index(row, 0, parent) : QModelIndex();
    // A drop onto a node arrives as row -1 with that node as parent, and a drop after the last
    // child arrives as a row past the end; both give an invalid index and fall back to the parent.
    // For example, a drop between rows 1 and 2 of group G comes as row 2 under G and targets G's
    // third child.
    if (!at.isValid())
        at = parent;
    // The model itself adds nothing; the panel changes the filter and reshows the tree. True is
    // returned whenever the check passes, even with no handler set.
    if (OnDropFld)
        OnDropFld(f, path, NodeAt(at));
    return true;
}

// ------------------------------------------------------------ the conditions panel

TPnCon::TPnCon(TObjList& AList, const TFldTreeModel& AFields, QWidget* parent) : QWidget(parent), Fltr(AList)
{
    QVBoxLayout* v = TitledPane(this, QStringLiteral("Условия"));
    Model = new TFltrTreeModel(AList.db(), AFields, this);
    Tree = new QTreeView(this);
    Tree->setObjectName(QStringLiteral("ConTree"));
    Tree->setHeaderHidden(true);
    // Nodes are never edited in place; every parameter is changed in the panel below.
    Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Tree->setModel(Model);
    Tree->setAcceptDrops(true);
    // The tree only receives fields and never drags its own nodes, in line with the model's
    // Movable returning false.
    Tree->setDragDropMode(QAbstractItemView::DropOnly);
    Tree->setDefaultDropAction(Qt::CopyAction);
    Tree->setDropIndicatorShown(true);
    Tree->setContextMenuPolicy(Qt::CustomContextMenu);
    v->addWidget(Tree, 1);
    // The model knows no filter, so the panel supplies the step that actually inserts a condition.
    Model->OnDropFld = Guarded([this](TFld* f, const TFldList& path, TFltrIt* target) { DropFld(f, path, target); });

    auto* del = new QAction(QStringLiteral("Удалить"), Tree);
    del->setShortcut(QKeySequence(Qt::Key_Delete));
    // The shortcut fires only while the tree has focus, so Delete typed in a value editor removes
    // text and not a condition.
    del->setShortcutContext(Qt::WidgetShortcut);
    Tree->addAction(del);
    connect(del, &QAction::triggered, this, Guarded([this] { DeleteFocused(); }));
    // The menu opens only over a focused node.
    connect(Tree, &QWidget::customContextMenuRequested, this, [this, del](const QPoint& p) {
        const QModelIndex i = Tree->indexAt(p);
        // The delete action works on the current node, so a right-click on any other row opens no
        // menu rather than deleting something else.
        if (!i.isValid() || i != Tree->currentIndex())
            return;
        QMenu menu(this);
        menu.addAction(del);
        menu.exec(Tree->viewport()->mapToGlobal(p));
    });
    // Every change of the focused node reaches the editor, which loads that node into the
    // parameter panel.
    connect(Tree->selectionModel(), &QItemSelectionModel::currentChanged, this, Guarded([this] {
                if (OnChange)
                    OnChange();
            }));
}

void TPnCon::Reshow()
{
    // SetTop rebuilds the rows from the root; expandAll then shows every level, since groups can
    // nest.
    Model->SetTop(Fltr.Root.get());
    Tree->expandAll();
    // With no root no index can be made current, so the parameter panel is told directly to show
    // nothing.
    if (Fltr.Root)
        Tree->setCurrentIndex(Model->IndexOf(Fltr.Root.get()));
    else if (OnChange)
        OnChange();
}

void TPnCon::Clear()
{
    Fltr.Clear();
    Reshow();
}

void TPnCon::LoadFltr(qint64 AId)
{
    // The load goes into a separate TFltr on the same list, along with the display texts of its
    // linked records, so an error raised while reading leaves the edited filter as it was.
    TFltr loaded(Fltr.List);
    loaded.LoadById(AId);
    LoadFltrRefValues(loaded);
    // The panel's filter changes only once the whole filter was read.
    Model->SetTop(nullptr);
    Fltr.Assign(loaded);
    // Besides what Assign takes, each field value is copied by name, among them the id and name
    // that the caption and menu mark read.
    for (int i = 0; i < loaded.FldCount(); ++i)
        Fltr.Set(loaded.FldName(i), loaded.FldValue(i));
    Reshow();
}

TFltrIt* TPnCon::GetFltrIt() const
{
    return Model->NodeAt(Tree->currentIndex());
}

void TPnCon::SetFocusFltrIt(TFltrIt* AFltrIt)
{
    const QModelIndex i = Model->IndexOf(AFltrIt);
    // A node missing from the tree is reported through RaiseMsg instead of silently clearing the
    // focus.
    if (!i.isValid())
        RaiseMsg(QStringLiteral("TPnCon.SetFltrIt: Условие фильтра не найдено."));
    Tree->setCurrentIndex(i);
    Tree->scrollTo(i);
}

void TPnCon::UpdateCurrent()
{
    const QModelIndex i = Tree->currentIndex();
    // Only the row is repainted, so the tree keeps its expansion and focus while a parameter
    // changes.
    if (i.isValid())
        emit Model->dataChanged(i, i);
}

void TPnCon::DropFld(TFld* AFld, const TFldList& APath, TFltrIt* ATarget)
{
    // The new node's date preset is taken from Clock, which a test can replace. The tree is
    // reshown because its structure changed, and the new node is then focused, which reloads the
    // parameter panel before OnDrop moves keyboard focus to the value editor.
    TFltrIt* added = DropFltrIt(Fltr, ATarget, DroppedFltrIt(*AFld, APath, Clock->CurrentDateTime()));
    Reshow();
    SetFocusFltrIt(added);
    if (OnDrop)
        OnDrop();
}

void TPnCon::DeleteFocused()
{
    TFltrIt* n = GetFltrIt();
    if (!n)
        return;
    // What is focused afterwards: the group when it keeps two conditions or
    // more, else the one left, which takes the group's place.
    TFltrIt* next = nullptr;
    // The node to focus is found before the delete, because after it the node is gone and its
    // group may have been replaced. For example, deleting B from group (A, B, C) focuses the
    // group, and deleting B from (A, B) focuses A. A root has no parent, so Reshow alone picks
    // what is focused.
    if (TFltrIt* p = n->Parent) {
        if (p->FltrItList.size() > 2)
            next = p;
        else
            for (auto& c : p->FltrItList)
                if (c.get() != n)
                    next = c.get();
    }
    DeleteFltrIt(Fltr, *n);
    Reshow();
    if (next)
        SetFocusFltrIt(next);
}

// ------------------------------------------------------------ the parameter panel

TPnPar::TPnPar(TObjList& AList, QWidget* parent) : QWidget(parent), list_(AList)
{
    QVBoxLayout* v = TitledPane(this, QStringLiteral("Параметры"));
    auto* form = new QFormLayout;
    form->setContentsMargins(4, 2, 4, 2);
    form->setVerticalSpacing(2);
    v->addLayout(form);
    No = new QCheckBox(QStringLiteral("Не"), this);
    No->setObjectName(QStringLiteral("No"));
    form->addRow(No);
    Type = new QComboBox(this);
    Type->setObjectName(QStringLiteral("Type"));
    form->addRow(QStringLiteral("Условие:"), Type);
    Kind = new QComboBox(this);
    Kind->setObjectName(QStringLiteral("Kind"));
    form->addRow(QStringLiteral("Тип значения:"), Kind);

    // One page per kind of value editor; EditorFor picks the page by pointer, so the order in
    // which pages are added does not matter.
    Values = new QStackedWidget(this);
    StrEdit = new QLineEdit(Values);
    IntEdit = new QLineEdit(Values);
    NumEdit = new QLineEdit(Values);
    DateEdit = new QDateEdit(Values);
    DateEdit->setCalendarPopup(true);
    DateEdit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    DateTimeEdit = new QDateTimeEdit(Values);
    DateTimeEdit->setCalendarPopup(true);
    DateTimeEdit->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    BoolEdit = new QCheckBox(Values);
    RefBox = new QWidget(Values);
    auto* refLayout = new QHBoxLayout(RefBox);
    refLayout->setContentsMargins(0, 0, 0, 0);
    refLayout->setSpacing(0);
    RefEdit = new QLineEdit(RefBox);
    RefEdit->setReadOnly(true);
    RefButton = new QToolButton(RefBox);
    RefButton->setText(QStringLiteral("..."));
    refLayout->addWidget(RefEdit, 1);
    refLayout->addWidget(RefButton);
    FnEdit = new QComboBox(Values);
    for (QWidget* w : std::initializer_list<QWidget*>{StrEdit, IntEdit, NumEdit, DateEdit, DateTimeEdit, BoolEdit, RefBox, FnEdit})
        Values->addWidget(w);
    form->addRow(QStringLiteral("Значение:"), Values);
    Lag = new QSpinBox(this);
    Lag->setObjectName(QStringLiteral("Lag"));
    // The offset is a signed whole number; a Null offset is shown as 0.
    Lag->setRange(-9999, 9999);
    form->addRow(QStringLiteral("Смещение:"), Lag);
    v->addStretch(1);

    // Type and Kind changes pass reselect, because they can change which editor and which choices
    // apply; every other edit only writes the value.
    auto changed = [this](bool reselect) { return Guarded([this, reselect] { Changed(reselect); }); };
    connect(No, &QCheckBox::toggled, this, changed(false));
    connect(Type, &QComboBox::currentIndexChanged, this, changed(true));
    connect(Kind, &QComboBox::currentIndexChanged, this, changed(true));
    connect(FnEdit, &QComboBox::currentIndexChanged, this, changed(false));
    connect(Lag, &QSpinBox::valueChanged, this, changed(false));
    for (QLineEdit* e : {StrEdit, IntEdit, NumEdit})
        connect(e, &QLineEdit::textChanged, this, changed(false));
    connect(DateEdit, &QDateEdit::dateChanged, this, changed(false));
    connect(DateTimeEdit, &QDateTimeEdit::dateTimeChanged, this, changed(false));
    connect(BoolEdit, &QCheckBox::toggled, this, changed(false));
    connect(RefButton, &QToolButton::clicked, this, Guarded([this] { ChooseRecord(); }));
    // The panel starts with no node: empty and read-only.
    SetFltrIt(nullptr);
}

QWidget* TPnPar::EditorFor(const TFltrIt* n) const
{
    // Without a node, or for a group, the empty string editor is shown; ShowEditable then makes it
    // read-only.
    if (!n || IsGroup(*n))
        return StrEdit;
    if (n->TypeOfValue == fitvFunc)
        return FnEdit;
    // A node without a field counts as ftNone and lands in the default branch, which raises an
    // unknown-type message.
    const TFldType t = n->Fld ? n->Fld->FldType() : ftNone;
    switch (t) {
    case ftStr: return StrEdit;
    case ftPK:
    case ftInteg: return IntEdit;
    case ftNum182:
    case ftNum183:
    case ftNum184: return NumEdit;
    case ftDate: return DateEdit;
    case ftDateTime: return DateTimeEdit;
    case ftBool: return BoolEdit;
    case ftFK: return RefBox;
    default:
        RaiseMsgFmt(QStringLiteral("TPnPar.SetCurrentControl: Неизвестный тип поля \"%s\""), {list_.db().FldTypeToName(t)});
    }
}

QWidget* TPnPar::ValueEditor() const
{
    return Values->currentWidget();
}

void TPnPar::SetFltrIt(TFltrIt* AFltrIt)
{
    // Until return, setting_ stays on, so the signals that filling boxes and editors emits do not
    // make Changed write half-set values into the node.
    const QScopedValueRollback setting(setting_, true);
    it_ = AFltrIt;
    TDB& db = list_.db();
    // FltrItOffer decides, for this node or none, which operators, kinds and functions are offered
    // and which controls may be edited.
    const TFltrItOffer o = FltrItOffer(db, it_);
    Fill<TFltrItType>(Type, o.Types, [&db](TFltrItType t) { return db.FltrItTypeToName(t); });
    Fill<TFltrItTypeOfValue>(Kind, o.Kinds, [&db](TFltrItTypeOfValue k) { return db.FltrItTypeOfValueToName(k); });
    Fill<TFltrItFn>(FnEdit, o.Fns, [&db](TFltrItFn f) { return db.FltrItFnToName(f); });
    No->setChecked(it_ && it_->No);
    // If the node's value is not among the offered items, findData gives -1 and the box shows no
    // selection.
    Type->setCurrentIndex(it_ ? Type->findData(static_cast<int>(it_->Type_)) : -1);
    Kind->setCurrentIndex(it_ ? Kind->findData(static_cast<int>(it_->TypeOfValue)) : -1);
    FnEdit->setCurrentIndex(it_ ? FnEdit->findData(static_cast<int>(it_->Fn)) : -1);
    Lag->setValue(it_ && !it_->Lag.isNull() ? static_cast<int>(it_->Lag.asInteger()) : 0);
    Values->setCurrentWidget(EditorFor(it_));
    ShowValue();
    ShowEditable();
}

void TPnPar::ShowValue()
{
    const QScopedValueRollback setting(setting_, true);
    // Groups hold no value, so their editor is shown empty.
    const Value v = it_ && !IsGroup(*it_) ? it_->Value_ : Value();
    const TFldType t = it_ && it_->Fld ? it_->Fld->FldType() : ftNone;
    QWidget* e = ValueEditor();
    if (e == StrEdit)
        StrEdit->setText(v.isNull() ? QString() : v.asString());
    else if (e == IntEdit || e == NumEdit)
        static_cast<QLineEdit*>(e)->setText(v.isNull() ? QString() : list_.db().VarToStrByFldType(v, t, false));
    else if (e == DateEdit)
        DateEdit->setDate(v.isNull() ? QDate::currentDate() : DateFromSerial(v.asDateTime().serial));
    else if (e == DateTimeEdit)
        DateTimeEdit->setDateTime(v.isNull() ? QDateTime::currentDateTime() : DateTimeFromSerial(v.asDateTime().serial));
    else if (e == BoolEdit)
        BoolEdit->setChecked(!v.isNull() && v.asBoolean());
    else if (e == RefBox) {
        // The record's key and text are cached, because RefEdit shows only the text and
        // ChooseRecord changes both.
        refId_ = v;
        refText_ = it_ ? it_->RefValue : QString();
        RefEdit->setText(refText_);
    }
}

void TPnPar::ShowEditable()
{
    const TFltrItOffer o = FltrItOffer(list_.db(), it_);
    const bool group = it_ && IsGroup(*it_);
    SetEditable(No, o.NoEditable);
    SetEditable(Type, o.TypeEditable);
    SetEditable(Kind, o.KindEditable);
    SetEditable(Lag, o.LagEditable);
    QWidget* e = ValueEditor();
    // Only a condition node gets an editable value; the function box follows FnEditable and every
    // other editor follows ValueEditable.
    const bool value = it_ && !group && (e == FnEdit ? o.FnEditable : o.ValueEditable);
    // Each editor but the shown one is made non-editable; RefBox is left out because RefEdit is
    // read-only from the start and only its button is switched.
    for (QWidget* w : std::initializer_list<QWidget*>{StrEdit, IntEdit, NumEdit, DateEdit, DateTimeEdit, BoolEdit, FnEdit})
        SetEditable(w, w == e && value);
    RefButton->setEnabled(e == RefBox && value);
}

Value TPnPar::EditorValue() const
{
    const QWidget* e = ValueEditor();
    // Called only from Changed, which has already returned when it_ is null.
    const TFldType t = it_->Fld ? it_->Fld->FldType() : ftNone;
    if (e == StrEdit)
        return StrEdit->text().isEmpty() ? Value() : Value(StrEdit->text());
    if (e == IntEdit || e == NumEdit) {
        // Text that is no number of the type (yet) is no value: OK then names the condition.
        try {
            // For example, "12a" in an integer field makes StrToVarByFldType raise, and the node's
            // value becomes Null.
            return list_.db().StrToVarByFldType(static_cast<const QLineEdit*>(e)->text().trimmed(), t);
        } catch (const ExceptionPos&) {
            return Value();
        }
    }
    if (e == DateEdit)
        return Value(TDateTime{SerialFromDate(DateEdit->date())});
    if (e == DateTimeEdit)
        return Value(TDateTime{SerialFromDateTime(DateTimeEdit->dateTime())});
    if (e == BoolEdit)
        return Value(BoolEdit->isChecked());
    if (e == RefBox)
        return refId_;
    // For the function box the stored value is kept, since the function itself is written to Fn.
    return it_->Value_;
}

void TPnPar::Changed(bool AReselect)
{
    // Writes nothing while the panel is being filled or when no node is shown.
    if (setting_ || !it_)
        return;
    it_->No = No->isChecked();
    // A box with no selection leaves the node's old setting in place.
    if (Type->currentIndex() >= 0)
        it_->Type_ = static_cast<TFltrItType>(Type->currentData().toInt());
    if (!IsGroup(*it_)) {
        if (Kind->currentIndex() >= 0)
            it_->TypeOfValue = static_cast<TFltrItTypeOfValue>(Kind->currentData().toInt());
        if (FnEdit->currentIndex() >= 0)
            it_->Fn = static_cast<TFltrItFn>(FnEdit->currentData().toInt());
        SetFltrItLag(*it_, Lag->value());
        // The editor is chosen anew before the value is read, so the value comes from the editor
        // fitting the new kind. For example, switching Kind to a function shows FnEdit and the old
        // value is kept.
        if (AReselect) {
            Values->setCurrentWidget(EditorFor(it_));
            ShowValue();
            ShowEditable();
        }
        // For a reference field the record's text is stored with its key, so the tree can show the
        // record by name.
        if (it_->Fld && it_->Fld->FldType() == ftFK)
            it_->RefValue = refText_;
        it_->Value_ = EditorValue();
    } else if (AReselect) {
        ShowEditable();
    }
    if (OnChange)
        OnChange();
}

void TPnPar::ChooseRecord()
{
    // The chooser opens only for a reference field whose linked object is known.
    if (!it_ || !it_->Fld || !it_->Fld->FKObj)
        return;
    TFmSelVal chooser(list_, it_->Fld->FKObj, it_->Fld->FKObj->Name(), window());
    chooser.Value_ = refId_;
    // Cancelling the chooser keeps the previous record.
    if (!chooser.Execute())
        return;
    refId_ = chooser.Value_;
    // The chooser may return Null, which clears the shown text.
    refText_ = refId_.isNull() ? QString() : GetValueById(list_, it_->Fld->FKObj, refId_);
    RefEdit->setText(refText_);
    // Changed stores refId_ through EditorValue and tells the editor to repaint the row.
    Changed(false);
}

void TPnPar::SetValueFocus()
{
    QWidget* e = ValueEditor();
    (e == RefBox ? RefButton : e)->setFocus();
}

// ------------------------------------------------------------ the editor

TFmAdvFltr::TFmAdvFltr(TObjList& AList, const QString& AFld, TObj* AObj, QWidget* parent)
    : QDialog(parent), Obj(AObj), Fld(AFld), FltrSaveList(AList), list_(AList)
{
    InitForm(this);
    // The size is scaled by UserScale like every other fixed measure of the dialog.
    resize(static_cast<int>(560 * UserScale()), static_cast<int>(400 * UserScale()));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    ToolBar = new TMyToolBar(this);
    ToolBar->AddButton(btNew, QStringLiteral("Новый"), nullptr, [this] { New(); });
    OpenMenu = ToolBar->AddMenuButton(btOpen, QStringLiteral("Открыть"), false);
    QMenu* save = ToolBar->AddMenuButton(btSave, QStringLiteral("Сохранить"), true, [this] { Save(); });
    ToolBar->AddButton(btSaveAs, QStringLiteral("Сохранить как"), save, [this] { SaveAs(); });
    ToolBar->AddButton(btEdit, QStringLiteral("Переименовать"), nullptr, [this] { Rename(); });
    ToolBar->AddButton(btDel, QStringLiteral("Удалить"), nullptr, [this] { Delete(); });
    v->addWidget(ToolBar);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    auto* fields = new QWidget(split);
    TitledPane(fields, QStringLiteral("Поля"))->addWidget(PnObjTree = new TPnObjTree(fields), 1);
    auto* right = new QSplitter(Qt::Vertical, split);
    right->setChildrenCollapsible(false);
    PnCon = new TPnCon(AList, *PnObjTree->Model, right);
    PnPar = new TPnPar(AList, right);
    right->addWidget(PnCon);
    right->addWidget(PnPar);
    right->setStretchFactor(0, 1);
    // The parameter panel starts at a fixed scaled height, and the conditions tree takes the rest.
    const int parHeight = static_cast<int>((126 + 20) * UserScale());
    right->setSizes({height() - parHeight, parHeight});
    split->addWidget(fields);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    split->setSizes({static_cast<int>(200 * UserScale()), static_cast<int>(360 * UserScale())});
    v->addWidget(split, 1);
    AddOkCancel(*this, *v);

    // Drag mode lets fields of the object be dragged into the conditions tree.
    PnObjTree->SetObj(AObj);
    PnObjTree->SetDragMode(true);
    // Focusing a node loads it into the parameters, a drop moves focus to the value editor, and a
    // parameter change repaints the node's row.
    PnCon->OnChange = [this] { PnPar->SetFltrIt(PnCon->GetFltrIt()); };
    PnCon->OnDrop = [this] { PnPar->SetValueFocus(); };
    PnPar->OnChange = [this] { PnCon->UpdateCurrent(); };
    ShowCaption();
}

TFmAdvFltr::~TFmAdvFltr() = default;

void TFmAdvFltr::SetFldValue(const Value& AValue)
{
    // The saved filters depend on the context's key, so they are read anew.
    FldValue = AValue;
    ReloadList();
}

bool TFmAdvFltr::Execute(QWidget* AParent)
{
    // The caller keeps the dialog between openings and may put a copy of a filter in, so the tree
    // is shown anew each time.
    PnCon->Reshow();
    return ExecCentred(AParent, *this);
}

void TFmAdvFltr::ShowCaption()
{
    const QString caption = QStringLiteral("Сложный фильтр");
    // An unsaved filter gets the plain caption; a saved one gets the caption followed by its
    // quoted name.
    setWindowTitle(GetFltr().Id().isNull() ? caption : Format(QStringLiteral("%s \"%s\""), {caption, GetFltr().Name()}));
}

void TFmAdvFltr::ReloadList()
{
    // A report not saved yet has no saved filters.
    if (FldValue.isNull())
        FltrSaveList.clear();
    else
        FltrSaveList.Load(Fld, FldValue);
    // Deleting the old actions also drops their triggered connections, so no stale filter id can
    // be opened.
    for (QAction* a : OpenMenu->actions())
        delete a;
    openActions_.clear();
    auto* group = new QActionGroup(OpenMenu);
    const Value me(static_cast<long long>(list_.db().CurrentUserId));
    // Only the current user's filters are listed; a filter without an owner, or owned by anyone
    // else, gets no menu entry.
    auto own = [&](const TFltrSave& s) { return !s.UsrId.isNull() && s.UsrId == me; };
    // The user's own temporary filters, his own permanent ones, the hidden ones he owns.
    const std::vector<std::function<bool(const TFltrSave&)>> sections{
        [&](const TFltrSave& s) { return own(s) && TFltrMenu::IsTemp(s.AccF); },
        [&](const TFltrSave& s) { return own(s) && (s.AccF == afPerm || s.AccF == afPermDef); },
        [&](const TFltrSave& s) { return own(s) && s.AccF == afPermDefHide; }};
    // A separator goes before each section that has entries, unless the menu is still empty. For
    // example, with no temporary filters and two permanent ones, the permanent ones come first and
    // no separator precedes them.
    for (const auto& in : sections) {
        bool first = true;
        for (const TFltrSave& s : FltrSaveList) {
            if (!in(s))
                continue;
            if (first && !OpenMenu->isEmpty())
                OpenMenu->addSeparator();
            first = false;
            QAction* a = OpenMenu->addAction(s.Name);
            a->setCheckable(true);
            // The group is exclusive, so at most one filter is checked as the open one.
            group->addAction(a);
            openActions_.push_back({a, s.Id});
            connect(a, &QAction::triggered, this, Guarded([this, id = s.Id] { Open(id); }));
        }
    }
    MarkCurrent();
}

void TFmAdvFltr::MarkCurrent()
{
    // An unsaved filter has a Null id, so no entry is checked.
    const Value id = GetFltr().Id();
    for (const auto& [action, fid] : openActions_)
        action->setChecked(!id.isNull() && id.asInteger() == fid);
}

void TFmAdvFltr::New()
{
    PnCon->Clear();
    // With id and name cleared the next Save asks for a name and stores a new filter.
    GetFltr().Set(QStringLiteral("FLTR_ID"), Value());
    GetFltr().Set(QStringLiteral("FLTR_NAME"), Value());
    ShowCaption();
    MarkCurrent();
}

void TFmAdvFltr::Open(qint64 AId)
{
    WaitCursor wait;
    PnCon->LoadFltr(AId);
    ShowCaption();
    MarkCurrent();
}

bool TFmAdvFltr::AskName(const QString& ACaption, QString& AName)
{
    const TObj* fltr = list_.GetObjByTable(QStringLiteral("FLTR"));
    // The name prompt is limited to the length of the FLTR_NAME field, or to 100 when that length
    // is 0 or less.
    const int length = static_cast<int>(fltr->GetFldByField(QStringLiteral("FLTR_NAME"))->Len());
    if (!PromptString(this, ACaption, AName, length > 0 ? length : 100))
        return false;
    AName = AName.trimmed();
    // A name that is blank after trimming is refused through RaiseMsg.
    if (AName.isEmpty())
        RaiseMsg(QStringLiteral("Нужно ввести название фильтра."));
    return true;
}

// A condition without its value is focused and named before anything is kept or applied.
static bool CheckConditions(TFmAdvFltr& f)
{
    // Check raising EFltrItException points at the faulty node, which is focused along with its
    // value editor. CheckFltr is then run with the dialog, anything it raises is shown through
    // ShowException, and false comes back either way. Other exceptions from Check are not caught
    // here.
    try {
        f.GetFltr().Check();
        return true;
    } catch (const EFltrItException& e) {
        f.PnCon->SetFocusFltrIt(e.FltrIt);
        f.PnPar->SetValueFocus();
    }
    try {
        CheckFltr(f.GetFltr(), &f);
    } catch (...) {
        ShowException(std::current_exception());
    }
    return false;
}

void TFmAdvFltr::Save()
{
    TFltr& f = GetFltr();
    const qint64 me = list_.db().CurrentUserId;
    // A filter with an id is written back over the saved one for the current user; one without an
    // id is stored as new under a name.
    if (!f.Id().isNull()) {
        if (!CheckConditions(*this))
            return;
        SaveOwnFltr(f, me);
    } else {
        // A report's filters are kept under its key, so an unsaved report cannot have a saved
        // filter.
        if (Fld == u"ST_ID" && FldValue.isNull())
            RaiseMsg(QStringLiteral("Перед сохранением фильтра нужно сохранить отчет."));
        if (!CheckConditions(*this))
            return;
        QString name;
        if (!AskName(QStringLiteral("Сохранение фильтра"), name))
            return;
        SaveNewFltr(f, Fld, FldValue, name, me);
    }
    Saved();
}

void TFmAdvFltr::SaveAs()
{
    TFltr& f = GetFltr();
    // Save As on a filter not yet saved is a plain Save.
    if (f.Id().isNull())
        return Save();
    if (!CheckConditions(*this))
        return;
    // The prompt starts with the current name.
    QString name = f.Name();
    if (!AskName(QStringLiteral("Сохранение фильтра как"), name))
        return;
    SaveNewFltr(f, Fld, FldValue, name, list_.db().CurrentUserId);
    Saved();
}

void TFmAdvFltr::Rename()
{
    TFltr& f = GetFltr();
    // Renaming an unsaved filter saves it, which asks for a name.
    if (f.Id().isNull())
        return Save();
    // Ownership is checked before the prompt, so the user is not asked for a name that could not
    // be applied.
    CheckOwnFltr(f, list_.db().CurrentUserId);
    QString name = f.Name();
    if (!AskName(QStringLiteral("Переименование фильтра"), name))
        return;
    RenameFltr(f, name, list_.db().CurrentUserId);
    Saved();
}

void TFmAdvFltr::Delete()
{
    TFltr& f = GetFltr();
    if (f.Id().isNull())
        return;
    CheckOwnFltr(f, list_.db().CurrentUserId);
    if (MsgDlg(QStringLiteral("Удалить фильтр?"), MsgKind::Confirmation, QMessageBox::Yes | QMessageBox::No, this) !=
        QMessageBox::Yes)
        return;
    DeleteFltr(f, list_.db().CurrentUserId);
    // After deleting, the editor starts a new, empty filter, so the deleted id is neither shown
    // nor marked.
    New();
    Saved();
}

// The saved filters changed: the catalogue and "Открыть" anew, the caller told, the caption and mark refreshed.
void TFmAdvFltr::Saved()
{
    // The flag stays set for the dialog's lifetime, so the caller can rebuild its filter menu
    // after the dialog closes.
    UpdatedFltrList = true;
    ReloadList();
    ShowCaption();
}

void TFmAdvFltr::accept()
{
    // OK closes the dialog only when the conditions pass the check; Cancel is never checked.
    if (CheckConditions(*this))
        QDialog::accept();
}

}  // namespace korvanta
