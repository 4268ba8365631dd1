/*
 * Lists and adds the trigger rules in which one field plays a given role. TFmTriList shows them in
 * a TPnTbl with its filter disabled, filtered by the field as parent; TTriWindows opens TFmCrdTri
 * only to add, and the list then shows the new rule by its id. Deletion refuses system rules and
 * asks through ConfirmTriDelete, whose recalculation answer reaches the deleter through a shared
 * flag. In TFmCrdTri, ToCard copies the choosers into Card and FromCard refills and locks them
 * from it, with showing_ stopping the signals this refill causes.
 */
#include "TFmTriList.h"

#include "db/TDB.h"
#include "engine/metadata/MetaRules.h"
#include "ui/common/Common.h"
#include "ui/data/TPnTbl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QVBoxLayout>

#include <memory>

namespace korvanta {

QString TriRoleCaption(TTriRole ARole)
{
    switch (ARole) {
    case TTriRole::Receiver: return QStringLiteral("Приемник");
    case TTriRole::Source: return QStringLiteral("Источник");
    case TTriRole::Source2: return QStringLiteral("Источник 2");
    }
    // Reached only for a role outside the three.
    return QString();
}

namespace {

// A list of rules adds through the rule's card; a rule is seen, not changed.
class TTriWindows : public TPnTblWindows {
public:
    TTriWindows(TFld* AFld, TTriRole ARole) : fld_(AFld), role_(ARole) {}
    bool OpenCard(TPnTbl& p, bool add) override
    {
        if (!add)
            return false;
        TFmCrdTri card(p.List.ObjList(), fld_, role_, &p);
        if (!ExecCentred(&p, card))
            return false;
        // TriId is the new rule's id, set by SaveCrd before accept.
        p.CrdChange(Value(card.TriId), true);
        return true;
    }

private:
    TFld* fld_;
    TTriRole role_;
};

QString LinkCaption(const TDep& d, TTriRole ARole)
{
    // From the receiver a link leads to children, from a source to a parent.
    return ARole == TTriRole::Receiver
               ? QStringLiteral("%1 (%2)").arg(d.ChildFld->Obj->Name2(), d.ChildFld->Name())
               : QStringLiteral("%1 (%2)").arg(d.ParentObj->Name(), d.ChildFld->Name());
}

void FillFields(QComboBox& ACombo, const TObj* AObj, bool AReceivers, TFld* AKeep)
{
    ACombo.clear();
    // The empty first item has no data and stands for no field.
    ACombo.addItem(QString(), QVariant());
    if (!AObj)
        return;
    for (TFld* f : AObj->FldList)
        if (AReceivers ? TTriCard::ReceiverType(f->FldType()) : TTriCard::SourceType(f->FldType()))
            ACombo.addItem(f->Name(), QVariant::fromValue(f->Id()));
    // The kept field is found by id; when it is absent (-1) or there is none to keep, the empty
    // item is chosen.
    const int i = AKeep ? ACombo.findData(QVariant::fromValue(AKeep->Id())) : 0;
    ACombo.setCurrentIndex(i < 0 ? 0 : i);
}

}  // namespace

TFmTriList::TFmTriList(TObjList& AList, TFld* AFld, TTriRole ARole, QWidget* parent)
    : QDialog(parent), Fld(AFld), Role(ARole)
{
    InitForm(this);
    // A reported DPI of 0 or less falls back to 96, so the scale is then ScaledPPI(96)/96.
    const double scale = ScaledPPI(logicalDpiX() > 0 ? logicalDpiX() : 96) / 96.0;
    TObj* tri = AList.GetObjByTable(QStringLiteral("TRI"));
    setWindowTitle(QStringLiteral("%1: %2, %3").arg(tri->Name2(), AFld->Name(), TriRoleCaption(ARole).toLower()));
    resize(static_cast<int>(980 * scale + 0.5), static_cast<int>(240 * scale + 0.5));
    auto* layout = new QVBoxLayout(this);
    List = new TPnTbl(AList, this);
    List->DisableFltr = true;
    List->SetWindows(std::make_unique<TTriWindows>(AFld, ARole));
    List->InitByUser(tri, TriListLink(AList, ARole), AList.db().CurrentUserId);
    // The flag is shared by the confirmation, which sets it, and the deleter, which reads it.
    auto recalc = std::make_shared<bool>(true);
    TObjList* list = &AList;
    List->List.SetDeleter({[list](const Value& id) {
                               // The first step reads TRI_SYS of the rule and refuses a system one
                               // before anything is deleted.
                               const Value sys = list->db().SelVals(QStringLiteral("TRI_SYS"), QStringLiteral("TRI"),
                                                                    {QStringLiteral("TRI_ID")}, {id});
                               if (!sys.isNull() && sys.asBoolean())
                                   RaiseMsg(QStringLiteral("Системный триггер удалить нельзя."));
                           },
                           [list, recalc](const Value& id) { DeleteTriRule(*list, id.asInteger(), *recalc); }});
    List->ConfirmDelete = [this, recalc](const Value&) { return ConfirmTriDelete(this, *recalc); };
    // The list shows only rules tied to this field, with the link chosen by role.
    List->SetParentId(Value(AFld->Id()));
    List->Open();
    // All rows are fetched so the list is complete at once.
    List->List.FetchAll();
    layout->addWidget(List, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

int TFmTriList::Count() const
{
    // Fetching first makes RowCount count every rule, not only the rows fetched so far.
    List->List.FetchAll();
    return List->List.RowCount();
}

// ------------------------------------------------------------ the rule's card

TFmCrdTri::TFmCrdTri(TObjList& AList, TFld* AFld, TTriRole ARole, QWidget* parent)
    : QDialog(parent), Card(ARole, AFld), list_(AList)
{
    InitForm(this);
    setWindowTitle(AList.GetObjByTable(QStringLiteral("TRI"))->Name() + QStringLiteral(" (добавление)"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    auto* own = new QLabel(AFld->Name(), this);
    form->addRow(TriRoleCaption(ARole) + QLatin1Char(':'), own);
    Type = new QComboBox(this);
    Type->setObjectName(QStringLiteral("Type"));
    // The empty item gives invalid data, which ToCard reads as no type.
    Type->addItem(QString(), QVariant());
    for (TTriType t : Card.Types())
        Type->addItem(AList.db().CodeToTriTypeName(AList.db().TriTypeToCode(t)), static_cast<int>(t));
    form->addRow(QStringLiteral("Тип:"), Type);
    Link = new QComboBox(this);
    Link->setObjectName(QStringLiteral("Link"));
    Link->addItem(QString(), QVariant());
    for (TDep* d : Card.Links())
        Link->addItem(LinkCaption(*d, ARole), QVariant::fromValue(d->Id()));
    form->addRow(QStringLiteral("Связь:"), Link);
    Other = new QComboBox(this);
    Other->setObjectName(QStringLiteral("Other"));
    Other2 = new QComboBox(this);
    Other2->setObjectName(QStringLiteral("Other2"));
    const bool receiver = ARole == TTriRole::Receiver;
    form->addRow(receiver ? QStringLiteral("Источник:") : QStringLiteral("Приемник:"), Other);
    form->addRow(ARole == TTriRole::Source2 ? QStringLiteral("Источник:") : QStringLiteral("Источник 2:"), Other2);
    Pos = new QSpinBox(this);
    // 0 to 32767; FromCard resets it to 0 when the order is locked.
    Pos->setRange(0, 32767);
    form->addRow(QStringLiteral("Порядок:"), Pos);
    Recalc = new QCheckBox(QStringLiteral("Пересчитать существующие записи"), this);
    Recalc->setChecked(true);
    form->addRow(QString(), Recalc);
    // OK saves first: the card closes only when the rule is made.
    QDialogButtonBox* buttons = AddOkCancel(*this, *layout);
    disconnect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, this, Guarded([this] { SaveCrd(); }));
    for (QComboBox* c : {Type, Link, Other, Other2})
        connect(c, &QComboBox::currentIndexChanged, this, Guarded([this] { ToCard(); }));
    connect(Pos, &QSpinBox::valueChanged, this, Guarded([this] { ToCard(); }));
    // The first FromCard fills Other and Other2, which the constructor leaves empty.
    FromCard();
}

void TFmCrdTri::ToCard()
{
    // Skipped while FromCard refills the combos, whose index changes would otherwise call back
    // here.
    if (showing_)
        return;
    const QVariant type = Type->currentData();
    Card.HasType = type.isValid();
    if (Card.HasType)
        Card.Type = static_cast<TTriType>(type.toInt());
    const QVariant link = Link->currentData();
    TDep* dep = link.isValid() ? list_.GetDepById(link.toLongLong()) : nullptr;
    // A new link clears the far-side choices: for the receiver both sources, otherwise only the
    // receiver; Other2 is kept.
    if (dep != Card.Dep) {
        // Another link leads to other fields: what was chosen on the far side goes.
        Card.Dep = dep;
        if (Card.Role == TTriRole::Receiver)
            Card.Other = Card.Other2 = nullptr;
        else
            Card.Other = nullptr;
    } else {
        auto fld = [this](const QComboBox* c) {
            const QVariant v = c->currentData();
            return v.isValid() ? list_.GetFldById(v.toLongLong()) : nullptr;
        };
        Card.Other = fld(Other);
        Card.Other2 = fld(Other2);
    }
    Card.Pos = Pos->value();
    // Refilled after every change, so the choosers always match what Card allows.
    FromCard();
}

// The choosers offer and lock what the rule's kind and link allow.
void TFmCrdTri::FromCard()
{
    // showing_ is true until the function returns, even on an exception.
    const QScopedValueRollback guard(showing_, true);
    if (Card.LinkLocked()) {
        Card.Dep = nullptr;
        Link->setCurrentIndex(0);
    }
    Link->setEnabled(!Card.LinkLocked());
    const bool receiver = Card.Role == TTriRole::Receiver;
    // From the receiver, Other lists the source object's source fields; from a source, the
    // receiver object's receiver fields; a locked chooser keeps nothing and shows the empty item.
    FillFields(*Other, receiver ? Card.SourceObj() : Card.ReceiverObj(), !receiver, Card.OtherLocked() ? nullptr : Card.Other);
    // The second source always comes from the source object.
    FillFields(*Other2, Card.SourceObj(), false, Card.Other2Locked() ? nullptr : Card.Other2);
    Other->setEnabled(!Card.OtherLocked());
    Other2->setEnabled(!Card.Other2Locked());
    if (Card.PosLocked())
        Pos->setValue(0);
    Pos->setEnabled(!Card.PosLocked());
}

void TFmCrdTri::SaveCrd()
{
    // Card is brought up to date with the choosers before the rule is read from it.
    ToCard();
    const TTriRule rule = Card.Rule();
    TDB& db = list_.db();
    // A rule that fails the check goes no further, so nothing is added.
    CheckTriRule(db, rule);
    if (TriReceiverInFormulas(db, rule) &&
        MsgDlg(QStringLiteral("Поле-приемник используется в формулах.\r\nИзменение триггером этого поля не всегда будет "
                              "приводить к пересчету этих формул.\r\nПродолжить?"),
               MsgKind::Warning, QMessageBox::Yes | QMessageBox::No, this) != QMessageBox::Yes)
        return;
    WaitCursor wait;
    // The new id is kept for the list, which shows that row.
    TriId = AddTriRule(list_, rule, Recalc->isChecked());
    accept();
}

bool ConfirmTriDelete(QWidget* AParent, bool& ARecalc)
{
    QDialog d(AParent);
    InitForm(&d);
    d.setWindowTitle(QStringLiteral("Подтверждение"));
    auto* layout = new QVBoxLayout(&d);
    layout->addWidget(new QLabel(QStringLiteral("Удалить триггер?"), &d));
    auto* recalc = new QCheckBox(QStringLiteral("Пересчитать существующие записи"), &d);
    recalc->setObjectName(QStringLiteral("Recalc"));
    recalc->setChecked(true);
    layout->addWidget(recalc);
    AddOkCancel(d, *layout);
    if (!ExecCentred(AParent, d))
        return false;
    // ARecalc is written only on OK; a cancel leaves it as it was and returns false.
    ARecalc = recalc->isChecked();
    return true;
}

}  // namespace korvanta
