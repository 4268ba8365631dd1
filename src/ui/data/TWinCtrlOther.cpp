/*
 * The remaining control kinds: several lines of text, a date with a check box, a flag that can be
 * empty, and a link picked from a drop-down list. Each connects its widget's change signal to
 * UserChanged, skipped while updating_ is set. Each SetValue raises updating_ while it fills the
 * widget from the record. In the multi-line edit, Enter saves the card through an event filter,
 * and Shift+Enter adds a line.
 */
#include "TWinCtrlKinds.h"

#include "TFmCrd.h"
#include "TPnCtrl.h"
#include "db/TDB.h"
#include "db/ValueText.h"
#include "engine/records/TFldTmpl.h"
#include "ui/common/Common.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScopedValueRollback>

namespace korvanta {

namespace {

// Enter confirms the card even in a multi-line edit; Shift+Enter starts a new line there.
struct EnterConfirms : QObject {
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(e);
        // Keys other than Return and Enter pass on to the widget.
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        if (key->modifiers() & Qt::ShiftModifier) {
            // A plain line feed, as the stored text keeps it (not the editor's own line separator).
            if (auto* memo = qobject_cast<QPlainTextEdit*>(watched))
                memo->insertPlainText(QStringLiteral("\n"));
            // Shift+Enter is consumed even when the watched widget is not a QPlainTextEdit.
            return true;
        }
        auto* card = qobject_cast<TFmCrd*>(static_cast<QWidget*>(watched)->window());
        // Outside a card window, Enter goes to the widget as usual.
        if (!card)
            return false;
        Guarded([card] { card->SaveCrd(); })();
        return true;
    }
};

}  // namespace

// A container of a check box and a picker: unchecked is an empty date.
struct DateBox : QWidget {
    QCheckBox* check;
    QDateTimeEdit* edit;
    DateBox(QWidget* parent, bool withTime) : QWidget(parent)
    {
        auto* l = new QHBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(2);
        check = new QCheckBox(this);
        edit = withTime ? new QDateTimeEdit(this) : new QDateEdit(this);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(withTime ? QStringLiteral("dd.MM.yyyy H:mm") : QStringLiteral("dd.MM.yyyy"));
        // Until it is checked, the picker shows today at midnight and stays disabled.
        edit->setDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
        edit->setEnabled(false);
        l->addWidget(check);
        l->addWidget(edit, 1);
    }
};

// ---- several lines

QWidget* TWinCtrlMemo::MakeWidget(QWidget* AParent)
{
    memo_ = new QPlainTextEdit(AParent);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The filter is parented to the memo, so it is deleted with it.
    memo_->installEventFilter(new EnterConfirms(memo_));
    QObject::connect(memo_, &QPlainTextEdit::textChanged, memo_, Guarded([this] {
        if (!updating_)
            UserChanged();
    }));
    return memo_;
}

void TWinCtrlMemo::SizeWidget(int AWidth, int AHeight)
{
    // A memo also fills the layout's height.
    WinControl->resize(AWidth, AHeight);
}

Value TWinCtrlMemo::GetValue() const
{
    const QString text = memo_->toPlainText();
    return text.isEmpty() ? Value() : Value(text);
}

void TWinCtrlMemo::SetValue(const Value& AValue)
{
    const QScopedValueRollback setting(updating_, true);
    memo_->setPlainText(AValue.isNull() ? QString() : AValue.asString());
}

void TWinCtrlMemo::SetReadOnly(bool AValue)
{
    TWinCtrl::SetReadOnly(AValue);
    memo_->setReadOnly(AValue);
}

// ---- a date

QWidget* TWinCtrlDate::MakeWidget(QWidget* AParent)
{
    box_ = new DateBox(AParent, Kind() == ctDateTime);
    QObject::connect(box_->check, &QCheckBox::toggled, box_, Guarded([this](bool on) {
        // The picker is enabled only when the box is checked and the control is not read-only.
        box_->edit->setEnabled(on && !readOnly_);
        if (!updating_)
            UserChanged();
    }));
    QObject::connect(box_->edit, &QDateTimeEdit::dateTimeChanged, box_, Guarded([this] {
        if (!updating_)
            UserChanged();
    }));
    return box_;
}

Value TWinCtrlDate::GetValue() const
{
    if (!box_->check->isChecked())
        return Value();
    // A date kind stores a date serial; the other kinds store a date and time.
    return Kind() == ctDate ? Value(TDateTime{SerialFromDate(box_->edit->date())})
                            : Value(TDateTime{SerialFromDateTime(box_->edit->dateTime())});
}

void TWinCtrlDate::SetValue(const Value& AValue)
{
    const QScopedValueRollback setting(updating_, true);
    // The toggle this causes runs with updating_ set, so it does not call UserChanged.
    box_->check->setChecked(!AValue.isNull());
    if (!AValue.isNull()) {
        const double serial = AValue.asDateTime().serial;
        if (Kind() == ctDate)
            box_->edit->setDate(DateFromSerial(serial));
        else
            box_->edit->setDateTime(DateTimeFromSerial(serial));
    }
    // The picker is enabled here as well, because toggled does not fire when the check state stays
    // the same.
    box_->edit->setEnabled(!AValue.isNull() && !readOnly_);
}

void TWinCtrlDate::SetReadOnly(bool AValue)
{
    TWinCtrl::SetReadOnly(AValue);
    box_->check->setEnabled(!AValue);
    box_->edit->setEnabled(!AValue && box_->check->isChecked());
}

// ---- a flag

QWidget* TWinCtrlCheck::MakeWidget(QWidget* AParent)
{
    check_ = new QCheckBox(Caption(), AParent);
    check_->setTristate(true);
    // The partially checked state stands for an empty value.
    check_->setCheckState(Qt::PartiallyChecked);  // empty until clicked
    QObject::connect(check_, &QCheckBox::stateChanged, check_, Guarded([this] {
        if (updating_)
            return;
        // Once the user picks checked or unchecked, tristate is switched off, unless the field
        // keeps three states or the owner allows gray. After that, clicking cannot return the flag
        // to empty; only a null SetValue turns tristate back on.
        if (!(Fld() && Fld()->Bool3()) && !Owner.AllowGrayed && check_->checkState() != Qt::PartiallyChecked)
            check_->setTristate(false);
        UserChanged();
    }));
    return check_;
}

void TWinCtrlCheck::SizeWidget(int, int)
{
    WinControl->adjustSize();  // as wide as its caption
}

Value TWinCtrlCheck::GetValue() const
{
    const Qt::CheckState s = check_->checkState();
    // Checked gives 1, unchecked gives 0, and partially checked gives a null value.
    return s == Qt::PartiallyChecked ? Value() : Value(s == Qt::Checked ? 1 : 0);
}

void TWinCtrlCheck::SetValue(const Value& AValue)
{
    const QScopedValueRollback setting(updating_, true);
    if (AValue.isNull()) {
        check_->setTristate(true);
        check_->setCheckState(Qt::PartiallyChecked);
    } else {
        check_->setCheckState(AValue.asBoolean() ? Qt::Checked : Qt::Unchecked);
    }
}

void TWinCtrlCheck::SetReadOnly(bool AValue)
{
    TWinCtrl::SetReadOnly(AValue);
    check_->setEnabled(!AValue);
}

// ---- a link chosen from a drop-down list

QWidget* TWinCtrlObjComboBox::MakeWidget(QWidget* AParent)
{
    combo_ = new QComboBox(AParent);
    TFldTmpl tmpl(Owner.Rec->List, Fld()->FKObj);
    // Items are added only if CreateSQL succeeds; a null id becomes an invalid QVariant.
    if (tmpl.CreateSQL(fttCombo))
        for (const auto& [text, id] : tmpl.FillCombo())
            combo_->addItem(text, id.isNull() ? QVariant() : QVariant(id.asInteger()));
    // A blank item is inserted unless the first item already has no data, so index 0 is always the
    // empty choice. An empty list gets a single blank item.
    if (combo_->count() == 0 || combo_->itemData(0).isValid())
        combo_->insertItem(0, QString(), QVariant());
    QObject::connect(combo_, &QComboBox::currentIndexChanged, combo_, Guarded([this] {
        if (!updating_)
            UserChanged();
    }));
    return combo_;
}

Value TWinCtrlObjComboBox::GetValue() const
{
    const QVariant d = combo_->currentData();
    return d.isValid() ? Value(d.toLongLong()) : Value();
}

void TWinCtrlObjComboBox::SetValue(const Value& AValue)
{
    const QScopedValueRollback setting(updating_, true);
    int at = 0;
    if (!AValue.isNull()) {
        at = combo_->findData(QVariant(AValue.asInteger()));
        // A key missing from the list is appended with the text that GetValueById gives, so it can
        // still be shown.
        if (at < 0) {
            combo_->addItem(GetValueById(Owner.Rec->List, Fld()->FKObj, AValue), QVariant(AValue.asInteger()));
            at = combo_->count() - 1;
        }
    }
    // A null value selects index 0, the blank item.
    combo_->setCurrentIndex(at);
}

void TWinCtrlObjComboBox::SetReadOnly(bool AValue)
{
    TWinCtrl::SetReadOnly(AValue);
    combo_->setEnabled(!AValue);
}

}  // namespace korvanta
