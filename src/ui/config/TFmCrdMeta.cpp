/*
 * Implements the configurator's card for metadata records: objects, fields and links between
 * objects. The constructor makes the card build a metadata record for its object's table and gives
 * the object-template field its own control. InitMeta must run before the card is shown. It adds a
 * side panel of extra controls for field and link records and hooks every card control to
 * ShowRecord. The side controls feed ItemsToRecord, which writes the record and calls ShowRecord;
 * ShowRecord shows the record back and reapplies the locks, with showing_ breaking the loop.
 * TMetaWindows opens this card from a table panel, and AttachMetaCards installs it.
 */
#include "TFmCrdMeta.h"

#include "TFmFrml.h"
#include "TFmTriList.h"
#include "TWinObjValue.h"

#include "db/TDB.h"
#include "engine/metadata/TRecMeta.h"
#include "ui/data/TWinCtrlKinds.h"
#include "ui/common/Common.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include <algorithm>

namespace korvanta {

namespace {

// The counters of a field's rules, by role.
const char* const kCounters[] = {"FLD_TRIDST", "FLD_TRISRC", "FLD_TRISRC2"};

// A null object gives false, so callers may pass an absent link target.
bool IsTable(const TObj* AObj, const char* ATable)
{
    return AObj && AObj->Table() == QLatin1String(ATable);
}

// A field with no type chosen yet gives ftNone, which ApplyLocks uses to disable the formula
// button.
TFldType TypeOf(TDB& db, const TRec& rec)
{
    const Value& code = rec.RecItemByField(QStringLiteral("FLDTYPE_ID")).value();
    return code.isNull() ? ftNone : db.CodeToFldType(code);
}

// The objects a link may point to (a hierarchy is reached by its flag, not by a link), by name.
void FillObjects(QComboBox& ACombo, TObjList& AList)
{
    std::vector<const TObj*> objs;
    for (const auto& o : AList.Objs())
        if (!o->Tree())
            objs.push_back(o.get());
    std::sort(objs.begin(), objs.end(), [](const TObj* a, const TObj* b) {
        return QString::localeAwareCompare(a->Name(), b->Name()) < 0;
    });
    // The empty first item with invalid data means no object; ObjIdOf turns it into a null Value.
    ACombo.addItem(QString(), QVariant());
    for (const TObj* o : objs)
        ACombo.addItem(o->Name(), QVariant::fromValue(o->Id()));
}

void SelectData(QComboBox& ACombo, const QVariant& AData)
{
    const int i = ACombo.findData(AData);
    // An id missing from the list falls back to the empty item at index 0, for example the id of a
    // hierarchy object, which FillObjects leaves out.
    ACombo.setCurrentIndex(i < 0 ? 0 : i);
}

Value ObjIdOf(const QComboBox& ACombo)
{
    const QVariant v = ACombo.currentData();
    return v.isValid() ? Value(v.toLongLong()) : Value();
}

// The object's value template: its text, and a button to the editor of its fields.
class TWinCtrlObjTmpl : public TWinCtrlText {
public:
    TWinCtrlObjTmpl(TPnCtrl& AOwner, TCtrl* ACtrl, TWinCtrl* AParent, TFmCrdMeta& ACard)
        : TWinCtrlText(AOwner, ACtrl, AParent), card_(ACard)
    {
    }
    void ButtonClick() override { card_.EditTemplate(); }
    // Other keys return false and keep their default handling.
    bool KeyDown(int AKey) override
    {
        if (AKey != Qt::Key_F2)
            return false;
        ButtonClick();
        return true;
    }

protected:
    QWidget* MakeWidget(QWidget* AParent) override
    {
        QWidget* w = MakeEditWithButton(AParent);
        // In filter mode the template editor is not offered.
        button_->setVisible(card_.CardMode != cmFltr);
        return w;
    }

private:
    TFmCrdMeta& card_;
};

}  // namespace

TFmCrdMeta::TFmCrdMeta(TObjList& AList, TObj* AObj, TCardMode AMode, QWidget* parent) : TFmCrd(AList, AObj, AMode, parent)
{
    // The detail tabs of a metadata card would write rows past the records
    // that change the schema: the configurator's lists do that work.
    NoDetail = true;
    // MakeMetaRecord gives null for tables whose rows this card cannot change, and the card then
    // refuses with a message.
    MakeRecord = [this]() -> std::unique_ptr<TRec> {
        std::unique_ptr<TRecMeta> rec = MakeMetaRecord(List, Obj->Table());
        if (!rec)
            RaiseMsgFmt(QStringLiteral("Записи объекта \"%s\" не меняются карточкой настройки."), {Obj->Name()});
        return rec;
    };
    // Returning null for every other control leaves it to the default control.
    OwnWinCtrl = [this](TPnCtrl& owner, TCtrl* ctrl, TWinCtrl* parent) -> std::unique_ptr<TWinCtrl> {
        if (IsTable(Obj, "OBJ") && ctrl->Fld && ctrl->Fld->Field() == u"OBJ_TMPL")
            return std::make_unique<TWinCtrlObjTmpl>(owner, ctrl, parent, *this);
        return nullptr;
    };
}

TRecMeta& TFmCrdMeta::Meta() const
{
    // The static_cast relies on the record having been made by MakeRecord above.
    return static_cast<TRecMeta&>(*PnCtrl->Rec);
}

void TFmCrdMeta::InitMeta()
{
    // BuildItems reads the card's controls and its width, so it follows Init; the OnChange hooks
    // are set afterwards, over all the controls.
    Init();
    BuildItems();
    for (TWinCtrl* w : PnCtrl->All())
        w->OnChange = [this](TWinCtrl&) {
            // A control that changes refreshes the side panel and the locks, for instance when a
            // field's type changes; while ShowRecord itself fills the controls, showing_ stops
            // this from recursing.
            if (!showing_) {
                ShowRecord();
            }
        };
}

void TFmCrdMeta::BuildItems()
{
    auto* box = new QWidget(this);
    auto* form = new QFormLayout(box);
    form->setContentsMargins(8, 4, 8, 4);
    auto objects = [this] {
        auto* c = new QComboBox(this);
        FillObjects(*c, List);
        return c;
    };
    if (IsTable(Obj, "FLD")) {
        ParentObj = objects();
        ParentObj->setObjectName(QStringLiteral("OBJ_ID_V"));
        form->addRow(QStringLiteral("Ссылается на объект:"), ParentObj);
        Rule = new QComboBox(this);
        Rule->setObjectName(QStringLiteral("FKRULE_ID_V"));
        Rule->addItem(QString(), QVariant());
        // The empty item stands for fkNone, and each other item carries the TFKRule as an int.
        for (TFKRule r : {fkNoAction, fkCascade, fkSetNull})
            Rule->addItem(List.db().FKRuleToName(r), static_cast<int>(r));
        form->addRow(QStringLiteral("Правило удаления:"), Rule);
        Formula = new QLineEdit(this);
        Formula->setObjectName(QStringLiteral("FLD_FRML_V"));
        Formula->setReadOnly(true);
        FormulaBtn = new QPushButton(QStringLiteral("..."), this);
        FormulaBtn->setObjectName(QStringLiteral("FLD_FRML_BTN"));
        // The button is as wide as its text plus 16 pixels.
        FormulaBtn->setFixedWidth(FormulaBtn->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 16);
        connect(FormulaBtn, &QPushButton::clicked, this, Guarded([this] { EditFormula(); }));
        auto* frml = new QHBoxLayout;
        frml->setSpacing(2);
        frml->addWidget(Formula, 1);
        frml->addWidget(FormulaBtn);
        form->addRow(QStringLiteral("Формула:"), frml);
        auto* row = new QHBoxLayout;
        // One button per trigger role, 0 to 2, matching kCounters; ShowRecord sets the captions.
        for (int r = 0; r < 3; ++r) {
            Triggers[r] = new QPushButton(this);
            Triggers[r]->setObjectName(QStringLiteral("Triggers%1").arg(r));
            connect(Triggers[r], &QPushButton::clicked, this, Guarded([this, r] { OpenTriggers(r); }));
            row->addWidget(Triggers[r]);
        }
        row->addStretch(1);
        form->addRow(QStringLiteral("Триггеры:"), row);
        // The combos are connected only after they are filled, so filling them does not call
        // ItemsToRecord.
        connect(ParentObj, &QComboBox::currentIndexChanged, this, Guarded([this] { ItemsToRecord(); }));
        connect(Rule, &QComboBox::currentIndexChanged, this, Guarded([this] { ItemsToRecord(); }));
    } else if (IsTable(Obj, "DEP")) {
        ParentObj = objects();
        ParentObj->setObjectName(QStringLiteral("OBJ_ID_V"));
        form->addRow(QStringLiteral("Дочерний объект:"), ParentObj);
        FldField = new QLineEdit(this);
        FldField->setObjectName(QStringLiteral("FLD_FIELD_V"));
        FldField->setMaxLength(27);
        form->addRow(QStringLiteral("Поле связи в таблице:"), FldField);
        FldName = new QLineEdit(this);
        FldName->setObjectName(QStringLiteral("FLD_NAME_V"));
        FldName->setMaxLength(100);
        form->addRow(QStringLiteral("Название поля связи:"), FldName);
        FldNotNull = new QCheckBox(QStringLiteral("Поле связи обязательное"), this);
        FldNotNull->setObjectName(QStringLiteral("FLD_NOTNULL_V"));
        form->addRow(QString(), FldNotNull);
        // One handler serves all four signals; textEdited fires only on the user's edits, not on
        // ShowRecord's setText.
        auto changed = Guarded([this] { ItemsToRecord(); });
        connect(ParentObj, &QComboBox::currentIndexChanged, this, changed);
        connect(FldField, &QLineEdit::textEdited, this, changed);
        connect(FldName, &QLineEdit::textEdited, this, changed);
        connect(FldNotNull, &QCheckBox::toggled, this, changed);
        // The link field of a new link is made by the save; of an existing one it stays.
        if (TWinCtrl* w = PnCtrl->GetWinCtrlByField(QStringLiteral("FLD_ID")))
            w->Ctrl->Set(QStringLiteral("CTRL_MAND"), Value(0));
    } else {
        // Other tables get no side panel; ShowRecord and ApplyLocks use these controls only for
        // field and link records.
        delete box;
        return;
    }
    // Beside the layout's controls, so that a tall card still fits the screen.
    const int cardWidth = width();
    PnCtrl->setMinimumWidth(cardWidth);
    auto* v = static_cast<QVBoxLayout*>(layout());
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    // The panel moves out of the vertical layout into a row with the box, and that row takes its
    // place at the top with stretch 1.
    v->removeWidget(PnCtrl);
    h->addWidget(PnCtrl, 1);
    h->addWidget(box, 0, Qt::AlignTop);
    v->insertWidget(0, row, 1);
    resize(cardWidth + box->sizeHint().width(), height());
}

void TFmCrdMeta::ShowRecord()
{
    // The rollback restores showing_ on every exit, including an exception, and an inner call
    // leaves an outer true in place.
    const QScopedValueRollback guard(showing_, true);
    TDB& db = List.db();
    if (auto* fld = dynamic_cast<TRecFld*>(&Meta())) {
        // A null id becomes an invalid QVariant, which selects the empty item.
        SelectData(*ParentObj, fld->ParentObjId.isNull() ? QVariant() : QVariant::fromValue(fld->ParentObjId.asInteger()));
        SelectData(*Rule, fld->Rule == fkNone ? QVariant() : QVariant(static_cast<int>(fld->Rule)));
        Formula->setText(fld->Frml.Text(db));
        for (int r = 0; r < 3; ++r) {
            const Value n = fld->RecItemByField(QString::fromLatin1(kCounters[r])).value();
            // Each caption reads as role and count, and a null counter shows 0.
            Triggers[r]->setText(QStringLiteral("%1: %2").arg(TriRoleCaption(static_cast<TTriRole>(r)))
                                     .arg(n.isNull() ? 0 : n.asInteger()));
        }
    } else if (auto* dep = dynamic_cast<TRecDep*>(&Meta())) {
        SelectData(*ParentObj, dep->ChildObjId.isNull() ? QVariant() : QVariant::fromValue(dep->ChildObjId.asInteger()));
        // The text is replaced only when it differs from the record, so a control that already
        // matches is not reset.
        if (FldField->text() != dep->FldField)
            FldField->setText(dep->FldField);
        if (FldName->text() != dep->FldName)
            FldName->setText(dep->FldName);
        FldNotNull->setChecked(dep->FldNotNull);
    }
    ApplyLocks();
}

void TFmCrdMeta::ItemsToRecord()
{
    if (showing_)
        return;
    if (auto* fld = dynamic_cast<TRecFld*>(&Meta())) {
        const Value parent = ObjIdOf(*ParentObj);
        // Only one change applies per call: a new target goes to SetParentObj and the rule combo
        // is ignored; otherwise the rule is taken from the combo.
        if (!(parent == fld->ParentObjId))
            fld->SetParentObj(parent);  // proposes the caption and the rule
        else
            fld->Rule = Rule->currentData().isValid() ? static_cast<TFKRule>(Rule->currentData().toInt()) : fkNone;
    } else if (auto* dep = dynamic_cast<TRecDep*>(&Meta())) {
        dep->ChildObjId = ObjIdOf(*ParentObj);
        dep->FldField = FldField->text().trimmed();
        dep->FldName = FldName->text().trimmed();
        dep->FldNotNull = FldNotNull->isChecked();
    }
    // Showing the record back displays what the record kept, such as trimmed texts or the proposed
    // rule, and refreshes the locks.
    ShowRecord();
}

// The list of the field's rules in one role; the counter then shows how many
// there are (the rules keep it in the database; the card is not changed by it).
void TFmCrdMeta::OpenTriggers(int ARole)
{
    TRecMeta& rec = Meta();
    // The trigger buttons are disabled for new records, so the record's id is already a catalogue
    // field here.
    TFld* fld = List.GetFldById(rec.Id());
    TFmTriList triggers(List, fld, static_cast<TTriRole>(ARole), this);
    ExecCentred(this, triggers);
    TRecItem& counter = rec.RecItemByField(QString::fromLatin1(kCounters[ARole]));
    // The counter gets the new count through InitValue, and its Modified flag is put back as it
    // was, so the count alone does not mark the card as changed.
    const bool modified = counter.Modified;
    counter.InitValue(Value(triggers.Count()), false);
    counter.Modified = modified;
    ShowRecord();
}

// The formula in its editor; OK gives it to the record, which saves it with the field.
void TFmCrdMeta::EditFormula()
{
    auto& fld = static_cast<TRecFld&>(Meta());
    // A field with no object gives the editor a null Obj.
    const Value objId = fld.RecItemByField(QStringLiteral("OBJ_ID")).value();
    TFmFrml editor(List, QStringLiteral("Формула"), this);
    editor.Obj = objId.isNull() ? nullptr : List.GetObjById(objId.asInteger());
    editor.Frml.Assign(fld.Frml);
    // Cancel leaves the record's formula untouched.
    if (!editor.Execute(this))
        return;
    // The edited formula tree is moved from the editor into the record.
    fld.SetFrml(std::move(editor.Frml.RootFrmlIt));
    ShowRecord();
}

void TFmCrdMeta::EditTemplate()
{
    auto& obj = static_cast<TRecObj&>(Meta());
    // The fields are picked from the catalogue: a new object has none there yet.
    if (obj.New)
        RaiseMsg(QStringLiteral("Поля шаблона выбираются после сохранения объекта."));
    TWinObjValue editor(List, QString(), this);
    editor.Obj = List.GetObjById(obj.Id());
    // Only the entries are copied into the editor; the result is taken back only on OK.
    static_cast<std::vector<TTmplEntry>&>(editor.ObjValueList) = obj.Tmpl();
    if (!editor.Execute(this))
        return;
    obj.Tmpl().Assign(editor.ObjValueList);
    // Both the template and the OBJ_TMPL item are marked, so the record counts the template field
    // as changed.
    if (editor.ObjValueList.Modified) {
        obj.Tmpl().Modified = true;
        obj.RecItemByField(QStringLiteral("OBJ_TMPL")).Modified = true;
    }
}

void TFmCrdMeta::Lock(const char* AField, bool ALocked)
{
    if (TWinCtrl* w = PnCtrl->GetWinCtrlByField(QString::fromLatin1(AField)))
        w->SetReadOnly(ALocked || w->ReadOnly());
}

// What an existing row may no longer change, and what the kind of a field
// leaves to choose; the records refuse the same, the card does not offer it.
void TFmCrdMeta::ApplyLocks()
{
    PnCtrl->ApplyReadOnly();
    TRec& rec = *PnCtrl->Rec;
    const bool isNew = rec.New;
    TDB& db = List.db();
    if (auto* fld = dynamic_cast<TRecFld*>(&Meta())) {
        // The field's type decides what is left to fill: for example, a new string field has
        // FLD_LEN open, while FLD_BOOL3 stays locked unless the type is boolean and the field may
        // be null.
        const TFldType t = TypeOf(db, rec);
        Lock("OBJ_ID", true);  // the object whose fields are listed
        Lock("FLD_FIELD", !isNew);
        Lock("FLD_TRIDST1", true);
        Lock("FLDTYPE_ID", !isNew);
        Lock("FLD_VIRT", !isNew);
        Lock("FLD_LEN", t != ftStr);
        Lock("FLD_BOOL3", t != ftBool || rec.RecItemByField(QStringLiteral("FLD_NOTNULL")).AsBoolean());
        Lock("FLD_NOTICE", t != ftDate && t != ftDateTime);
        const TObj* parent = fld->ParentObjId.isNull() ? nullptr : List.GetObjById(fld->ParentObjId.asInteger());
        Lock("FLD_ACC", !IsTable(parent, "USR"));
        Lock("FLD_COPYCHLD", !parent);
        Lock("FLD_UPDFRML", fld->Frml.IsEmpty());
        Lock("FLD_UPDFRMLDBL", fld->Frml.IsEmpty());
        // The counters are kept by the trigger rules.
        Lock("FLD_TRISRC", true);
        Lock("FLD_TRISRC2", true);
        Lock("FLD_TRIDST", true);
        // The target and the delete rule are chosen only for a new field of link type.
        ParentObj->setEnabled(isNew && t == ftFK);
        Rule->setEnabled(isNew && t == ftFK);
        FormulaBtn->setEnabled(t != ftNone && t != ftPK);
        // Trigger lists need a saved field and a type the role accepts; roles 1 and 2 both check
        // the source type.
        Triggers[0]->setEnabled(!isNew && TTriCard::ReceiverType(t));
        Triggers[1]->setEnabled(!isNew && TTriCard::SourceType(t));
        Triggers[2]->setEnabled(!isNew && TTriCard::SourceType(t));
    } else if (dynamic_cast<TRecDep*>(&Meta())) {
        Lock("OBJ_ID", true);  // the parent is the object whose links are listed
        Lock("FLD_ID", true);
        Lock("FKRULE_ID", !isNew);
        // A link's side controls can be edited only while the link is new.
        ParentObj->setEnabled(isNew);
        FldField->setReadOnly(!isNew);
        FldName->setReadOnly(!isNew);
        FldNotNull->setEnabled(isNew);
    } else if (auto* obj = dynamic_cast<TRecObj*>(&Meta())) {
        Lock("OBJ_TABLE", !isNew);
        // The hierarchy flag is open only when the record says its tree can still be edited.
        Lock("OBJ_HASTREE", !obj->TreeEditable());
        Lock("OBJ_TREE", true);
        Lock("OBJ_META", true);
        Lock("OBJ_SYS", true);
    }
}

// ------------------------------------------------------------ the list's windows

namespace {

class TMetaWindows : public TPnTblWindows {
public:
    // The card is modal: a new row gets defaults from the panel's link and parent id, and an
    // existing row is loaded under a wait cursor. ShowRecord runs after that, so the side panel
    // matches the record. The result of Execute is returned.
    bool OpenCard(TPnTbl& p, bool add) override
    {
        TObjList& list = p.List.ObjList();
        TFmCrdMeta card(list, p.List.Obj(), add ? cmAdd : cmEdit, &p);
        card.InitMeta();
        // Saves are passed on to the panel through the row's id and whether it is new.
        card.OnCrdChange = [&p](const Value& id, bool isNew) { p.CrdChange(id, isNew); };
        if (add) {
            card.SetDefaultValues(p.List.Dep(), p.List.ParentId());
        } else {
            WaitCursor wait;
            card.SetRecId(p.RecId());
        }
        card.ShowRecord();
        return card.Execute(&p);
    }
};

}  // namespace

void AttachMetaCards(TPnTbl& APanel)
{
    // The panel's windows are replaced, and a deleter is set only when MetaDeleter gives one for
    // the table; a panel with no object passes an empty table name.
    APanel.SetWindows(std::make_unique<TMetaWindows>());
    TObj* obj = APanel.List.Obj();
    if (TRowDeleter d = MetaDeleter(APanel.List.ObjList(), obj ? obj->Table() : QString()))
        APanel.List.SetDeleter(std::move(d));
}

}  // namespace korvanta
