/*
 * Edits one formula as a tree of nodes and asks for the constant nodes put into it. TFrmlTreeModel
 * shows the nodes of TFmFrml's working copy Frml and hands drag-and-drop to the formula's own move
 * rules. TFmFrml changes that copy only through the context menu, the Delete key or a drop; after
 * each change, Shown opens every node again and focus moves to the node that was touched. A
 * constant is asked for by TFmCrdFrmlValue: its type combo rebuilds the value editor, and OK
 * converts the typed text to that type. Closing with OK runs the validity and receiver-field
 * questions, and cancelling a changed formula asks first.
 */
#include "TFmFrml.h"

#include "TFmSelFld.h"
#include "db/ExceptionPos.h"
#include "db/TDB.h"
#include "engine/layouts/TCrd.h"
#include "engine/metadata/TFrmlEdit.h"
#include "ui/common/Common.h"
#include "ui/data/TFmCrd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTreeView>
#include <QVBoxLayout>

namespace korvanta {

// ------------------------------------------------------------ the tree

TFrmlTreeModel::TFrmlTreeModel(TDB& ADB, TFrml& AFrml, QObject* parent)
    : TNodeTreeModel<TFrmlIt>(&TFrmlIt::FrmlItList, parent), db_(ADB), frml_(AFrml)
{
}

QString TFrmlTreeModel::Text(const TFrmlIt& ANode) const
{
    // The second argument asks for the whole sub-expression: a node gets it when it is not in
    // Expanded, and a leaf always gets it.
    return ANode.Text(db_, !Expanded.count(&ANode) || ANode.FrmlItList.empty());
}

bool TFrmlTreeModel::CanDrop(const TFrmlIt& ADragged, const TFrmlIt& ATarget) const
{
    // Dragging obeys the formula's own move rule.
    return CanMoveFrmlIt(ADragged, ATarget);
}

void TFrmlTreeModel::Drop(TFrmlIt& ADragged, TFrmlIt& ATarget)
{
    // The move happens in frml_, the same Frml the editor holds.
    MoveFrmlIt(frml_, ADragged, ATarget);
}

void TFrmlTreeModel::Dropped(TFrmlIt& ANode)
{
    // OnDropped is set by TFmFrml's constructor; without it a drop still moves the node but
    // nothing is reopened or refocused.
    if (OnDropped)
        OnDropped(ANode);
}

// ------------------------------------------------------------ the editor

TFmFrml::TFmFrml(TObjList& AList, const QString& ACaption, QWidget* parent) : QDialog(parent), List(AList)
{
    InitForm(this);
    setWindowTitle(ACaption);
    const double s = UserScale();
    resize(static_cast<int>(300 * s), static_cast<int>(300 * s));
    auto* v = new QVBoxLayout(this);
    Model = new TFrmlTreeModel(AList.db(), Frml, this);
    Tree = MovableTree(this, Model, QStringLiteral("FrmlTree"));
    v->addWidget(Tree, 1);
    QDialogButtonBox* box = AddOkCancel(*this, *v);
    // The default accept is removed so that OK runs Ok's checks and questions instead of closing
    // at once.
    disconnect(box, &QDialogButtonBox::accepted, this, nullptr);
    connect(box, &QDialogButtonBox::accepted, this, Guarded([this] { Ok(); }));

    // An open node reads as itself, a closed one as its whole expression.
    connect(Tree, &QTreeView::expanded, this, [this](const QModelIndex& i) {
        // Expanded is kept in step with the view because Text reads it to choose between a node's
        // own text and its whole expression.
        Model->Expanded.insert(Model->NodeAt(i));
        Model->Repaint();
    });
    connect(Tree, &QTreeView::collapsed, this, [this](const QModelIndex& i) {
        Model->Expanded.erase(Model->NodeAt(i));
        Model->Repaint();
    });
    connect(Tree, &QWidget::customContextMenuRequested, this, Guarded([this](const QPoint& p) {
                if (std::unique_ptr<QMenu> menu = CreateMenu())
                    menu->exec(Tree->viewport()->mapToGlobal(p));
            }));
    Model->OnDropped = [this](TFrmlIt& n) {
        Modified = true;
        Shown();
        Focus(&n);
    };
}

// Every node open, as after each change of the tree's shape.
void TFmFrml::Shown()
{
    // Expanded is rebuilt from scratch, so pointers to nodes removed by the last change do not
    // stay in the set.
    Model->Expanded.clear();
    std::function<void(const TFrmlIt&)> walk = [&](const TFrmlIt& n) {
        Model->Expanded.insert(&n);
        for (const auto& c : n.FrmlItList)
            walk(*c);
    };
    if (Frml.RootFrmlIt)
        walk(*Frml.RootFrmlIt);
    // The model is re-pointed only when the root itself changed, for example when the first node
    // is added or the root is deleted.
    if (Model->Top() != Frml.RootFrmlIt.get())
        Model->SetTop(Frml.RootFrmlIt.get());
    // expandAll also fires expanded for each node, which inserts into the set again; Repaint then
    // redraws the texts.
    Tree->expandAll();
    Model->Repaint();
}

bool TFmFrml::Execute(QWidget* AParent)
{
    // Clearing the top first makes Shown's comparison fail, so the model is always pointed at the
    // current root, even when that root has the same address as a formula shown earlier.
    Model->SetTop(nullptr);
    Shown();
    Focus(Frml.RootFrmlIt.get());
    // Modified is cleared last, after the setup above, so only the user's later changes count for
    // reject's question.
    Modified = false;
    return ExecCentred(AParent, *this);
}

TFrmlIt* TFmFrml::FocusedFrmlIt() const
{
    return Model->NodeAt(Tree->currentIndex());
}

void TFmFrml::Focus(const TFrmlIt* ANode)
{
    Tree->setCurrentIndex(Model->IndexOf(ANode));
}

QString TFmFrml::KindCaption(TNodeKind AKind) const
{
    // Indexed by TNodeKind: nkFunc (0) gives FRMLFUNC_ID, nkField (1) FLD_ID_VALUE and nkValue (2)
    // FRMLIT_VALUE, whose captions in the FRMLIT object name the menu items.
    static const char* const fields[] = {"FRMLFUNC_ID", "FLD_ID_VALUE", "FRMLIT_VALUE"};
    return List.GetObjByTable(QStringLiteral("FRMLIT"))->GetFldByField(QString::fromLatin1(fields[AKind]))->Name();
}

std::unique_ptr<TFrmlIt> TFmFrml::AskNode(TNodeKind AKind)
{
    TDB& db = List.db();
    switch (AKind) {
    case nkFunc: {
        TObj* funcs = List.GetObjByTable(QStringLiteral("FRMLFUNC"));
        TFmSelVal chooser(List, funcs, funcs->Name(), this);
        // A cancelled chooser or an empty choice gives no node, and Apply then does nothing.
        if (!chooser.Execute() || chooser.Value_.isNull())
            return nullptr;
        return FuncFrmlIt(db.CodeToFrmlFunc(chooser.Value_));
    }
    case nkField: {
        TFmSelFld chooser(List, this);
        // The field chooser starts from Obj, so a field node can reach other objects only through
        // links of that object.
        chooser.Init(Obj);
        if (!chooser.Execute(this))
            return nullptr;
        return FieldFrmlIt(chooser.Fld, chooser.Path);
    }
    case nkValue: {
        TFmCrdFrmlValue card(List, this);
        if (!ExecCentred(this, card))
            return nullptr;
        return ValueFrmlIt(card.ChosenType(), card.ChosenValue());
    }
    }
    // Reached only for a value outside the three kinds.
    return nullptr;
}

void TFmFrml::Apply(std::unique_ptr<TFrmlIt> ANode, bool AChange)
{
    if (!ANode)
        return;
    // Without a focused node, a change falls through to an add, which AddFrmlIt places under the
    // focus or as the root.
    TFrmlIt* focused = FocusedFrmlIt();
    const TFrmlIt* shown = nullptr;
    Model->BeginChange();
    // BeginChange and EndChange stay paired when ChangeFrmlIt or AddFrmlIt throws; the exception
    // still reaches the Guarded caller.
    try {
        if (AChange && focused) {
            ChangeFrmlIt(*focused, *ANode);
            // A change keeps the focused node's address, so focus stays on it; the node passed in
            // is destroyed when Apply returns.
            shown = focused;
        } else {
            shown = AddFrmlIt(Frml, focused, std::move(ANode));
        }
    } catch (...) {
        Model->EndChange();
        throw;
    }
    Model->EndChange();
    Modified = true;
    Shown();
    Focus(shown);
}

void TFmFrml::DeleteFocused()
{
    TFrmlIt* focused = FocusedFrmlIt();
    if (!focused)
        return;
    // The parent is read before the removal because focus moves to it afterwards; for the root it
    // is null.
    const TFrmlIt* parent = focused->Parent;
    Model->BeginChange();
    RemoveFrmlIt(Frml, *focused);
    Model->EndChange();
    Modified = true;
    Shown();
    Focus(parent);
}

std::unique_ptr<QMenu> TFmFrml::CreateMenu()
{
    TFrmlIt* focused = FocusedFrmlIt();
    // With one root and nothing focused there is nowhere to add.
    if (!focused && Frml.RootFrmlIt)
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    for (TNodeKind k : {nkFunc, nkField, nkValue})
        menu->addAction(QStringLiteral("Добавить \"%1\"").arg(KindCaption(k)), this,
                        Guarded([this, k] { Apply(AskNode(k), false); }));
    QMenu* change = menu->addMenu(QStringLiteral("Изменить на"));
    for (TNodeKind k : {nkFunc, nkField, nkValue})
        change->addAction(KindCaption(k), this, Guarded([this, k] { Apply(AskNode(k), true); }));
    // Change and Delete need a focused node; with an empty formula the menu offers only the adds,
    // which create the root.
    change->setEnabled(focused);
    QAction* del = menu->addAction(QStringLiteral("Удалить"), this, Guarded([this] { DeleteFocused(); }));
    del->setShortcut(QKeySequence(Qt::Key_Delete));
    del->setEnabled(focused);
    return menu;
}

void TFmFrml::keyPressEvent(QKeyEvent* e)
{
    // Delete is handled only while the tree has focus; any other key, including Escape, goes to
    // QDialog and so may reach reject.
    if (e->key() == Qt::Key_Delete && Tree->hasFocus()) {
        // Guarded wraps the call and it is invoked at once, so a failure is handled the same way
        // as from the menu.
        Guarded([this] { DeleteFocused(); })();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TFmFrml::Ok()
{
    // An empty formula is accepted without any check.
    if (!Frml.IsEmpty()) {
        TDB& db = List.db();
        const TFrmlIt* faulty = nullptr;
        QString why;
        if (!Frml.isValid(db, faulty, why)) {
            // The faulty node is focused before the question, so the user sees which node is
            // meant.
            Focus(faulty);
            if (MsgDlg(QStringLiteral("Формула имеет ошибку:\r\n") + why + QStringLiteral("\r\nСохранить формулу с ошибкой?"),
                       MsgKind::Warning, QMessageBox::Yes | QMessageBox::Cancel, this) != QMessageBox::Yes)
                return;
        }
        bool toAll = false;
        for (const TFrmlIt* n : ReceiverFrmlIts(Frml)) {
            // After "Yes to all" the remaining receiver fields are skipped without a question.
            if (toAll)
                break;
            Focus(n);
            const auto answer = MsgDlg(
                Format(QStringLiteral("Поле \"%s\" является полем-приемником.\r\nФормула не всегда будет реагировать на "
                                      "изменения триггером в этом поле.\r\nПродолжить?"),
                       {n->FldValue->Name()}),
                MsgKind::Warning, QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::Cancel, this);
            if (answer == QMessageBox::YesToAll)
                toAll = true;
            else if (answer != QMessageBox::Yes)
                return;
        }
        // Runs only after every check has been passed or allowed.
        Frml.SetLftRgt();
    }
    accept();
}

void TFmFrml::reject()
{
    // An unchanged formula closes at once; a changed one closes only on Yes.
    if (Modified &&
        MsgDlg(QStringLiteral("Отменить изменения?"), MsgKind::Confirmation, QMessageBox::Yes | QMessageBox::No, this) !=
            QMessageBox::Yes)
        return;
    QDialog::reject();
}

// ------------------------------------------------------- the constant's card

TFmCrdFrmlValue::TFmCrdFrmlValue(TObjList& AList, QWidget* parent) : QDialog(parent), List(AList)
{
    InitForm(this);
    TObj* frmlIt = AList.GetObjByTable(QStringLiteral("FRMLIT"));
    setWindowTitle(CardCaption(frmlIt, cmAdd));
    auto* v = new QVBoxLayout(this);
    form_ = new QFormLayout;
    v->addLayout(form_);
    Type = new QComboBox(this);
    Type->setObjectName(QStringLiteral("FLDTYPE_ID"));
    // The empty first item has no data, so ChosenType reads it as ftNone.
    Type->addItem(QString(), QVariant());
    TDB& db = AList.db();
    for (TFldType t : FrmlFldTypes(db))
        Type->addItem(db.FldTypeToName(t), static_cast<int>(t));
    form_->addRow(frmlIt->GetFldByField(QStringLiteral("FLDTYPE_ID"))->Name() + u':', Type);
    // A placeholder at row 1, so RebuildValue always finds a widget in the field role to replace.
    form_->addRow(frmlIt->GetFldByField(QStringLiteral("FRMLIT_VALUE"))->Name() + u':', new QWidget(this));
    RebuildValue();
    // Connected after the first build, so that build sends no signal through Guarded.
    connect(Type, &QComboBox::currentIndexChanged, this, Guarded([this] { RebuildValue(); }));
    QDialogButtonBox* box = AddOkCancel(*this, *v);
    disconnect(box, &QDialogButtonBox::accepted, this, nullptr);
    connect(box, &QDialogButtonBox::accepted, this, Guarded([this] { Ok(); }));
    // Width scales with the user's scale; the height is whatever the rows need.
    resize(static_cast<int>(368 * UserScale()), sizeHint().height());
}

TFldType TFmCrdFrmlValue::ChosenType() const
{
    const QVariant d = Type->currentData();
    // Invalid data means the empty item, giving ftNone.
    return d.isValid() ? static_cast<TFldType>(d.toInt()) : ftNone;
}

void TFmCrdFrmlValue::SetType(TFldType AType)
{
    // An unknown type gives findData -1, and max turns it into 0, the empty item.
    Type->setCurrentIndex(std::max(0, Type->findData(static_cast<int>(AType))));
}

// The value's editor is the one a card gives a field of the type; without a type, an edit that takes nothing.
void TFmCrdFrmlValue::RebuildValue()
{
    const TFldType t = ChosenType();
    QWidget* w = nullptr;
    // Without a type, kind is ctNone and the final branch makes a read-only, disabled edit.
    const TCtrlType kind = t == ftNone ? ctNone : FldTypeToCtrlType(List.db(), t);
    if (kind == ctCheckBx) {
        w = new QCheckBox(this);
    } else if (kind == ctDate) {
        // A date starts at today; a date-time starts at today, 0:00.
        auto* d = new QDateEdit(QDate::currentDate(), this);
        d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        d->setCalendarPopup(true);
        w = d;
    } else if (kind == ctDateTime) {
        auto* d = new QDateTimeEdit(QDateTime(QDate::currentDate(), QTime(0, 0)), this);
        d->setDisplayFormat(QStringLiteral("dd.MM.yyyy H:mm"));
        d->setCalendarPopup(true);
        w = d;
    } else {
        auto* e = new QLineEdit(this);
        e->setMaxLength(250);
        e->setReadOnly(kind == ctNone);
        e->setEnabled(kind != ctNone);  // and looks it
        // Numeric kinds are right-aligned; other text stays left.
        if (kind == ctInteg || kind == ctNum182 || kind == ctNum183 || kind == ctNum184)
            e->setAlignment(Qt::AlignRight);
        w = e;
    }
    w->setObjectName(QStringLiteral("FRMLIT_VALUE"));
    w->setProperty("kind", static_cast<int>(kind));
    // The old editor is swapped out of row 1 and then deleted, so only one value editor exists at
    // a time.
    QLayoutItem* old = form_->itemAt(1, QFormLayout::FieldRole);
    QWidget* gone = old ? old->widget() : nullptr;
    form_->replaceWidget(gone, w);
    delete gone;
    // ValueControl follows the rebuild, so ChosenValue and Ok always see the current editor.
    ValueControl = w;
    if (kind != ctNone) {
        w->show();
        w->setFocus();
    }
}

Value TFmCrdFrmlValue::ChosenValue() const
{
    const TFldType t = ChosenType();
    QString text;
    // A check box reads as "1" or "0".
    if (auto* c = qobject_cast<QCheckBox*>(ValueControl))
        text = c->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    else if (auto* d = qobject_cast<QDateTimeEdit*>(ValueControl))  // a date edit too
        text = d->text();
    else if (auto* e = qobject_cast<QLineEdit*>(ValueControl))
        text = t == ftStr ? e->text() : e->text().trimmed();
    // Conversion by the type may throw ExceptionPos, which Ok turns into a refusal.
    return t == ftNone ? Value() : List.db().StrToVarByFldType(text, t);
}

void TFmCrdFrmlValue::Ok()
{
    // The message names the FRMLIT type field's caption and points at the type combo.
    if (ChosenType() == ftNone)
        RaiseMsgFmt(QStringLiteral("Поле \"%s\" обязательно к заполнению."),
                    {List.GetObjByTable(QStringLiteral("FRMLIT"))->GetFldByField(QStringLiteral("FLDTYPE_ID"))->Name()},
                    Type);
    try {
        // Called only to test the conversion; its result is dropped.
        ChosenValue();
    } catch (const ExceptionPos& x) {
        // The conversion's message is raised again with the value editor as its place.
        RaiseMsg(x.message(), ValueControl);
    }
    accept();
}

}  // namespace korvanta
