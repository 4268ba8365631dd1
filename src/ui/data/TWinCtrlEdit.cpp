/*
 * One-line edit kinds: plain text, text the desktop opens, a password, a number, and a link to a
 * record. All of them share an edit, and some add a side button. Each edit's textChanged goes to
 * Typed, and from there to UserChanged, unless updating_ is set. Every SetValue raises updating_,
 * so a value put in from the record does not flow back to it. A refused text is painted red, with
 * the reason in the tooltip.
 */
#include "TWinCtrlKinds.h"

#include "TFmCrd.h"
#include "TPnCtrl.h"
#include "ShellTarget.h"
#include "db/TDB.h"
#include "engine/records/TFldTmpl.h"
#include "net/StopSignals.h"
#include "ui/common/Common.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpressionValidator>
#include <QScopedValueRollback>

namespace korvanta {

namespace {

// A value put into an edit shows its beginning; the one being typed in keeps its cursor.
void SetShownText(QLineEdit* edit, const QString& text)
{
    edit->setText(text);
    // The cursor is moved to the start only when the user is not typing in the edit.
    if (!edit->hasFocus())
        edit->setCursorPosition(0);
}

// Tells a control when its edit gains or loses the focus.
struct FocusWatch : QObject {
    std::function<void(bool)> focused;
    FocusWatch(QObject* parent, std::function<void(bool)> f) : QObject(parent), focused(std::move(f)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            focused(event->type() == QEvent::FocusIn);
        // The focus event still goes on to the edit.
        return QObject::eventFilter(watched, event);
    }
};

// Hands the keys pressed in an edit to its control first.
struct KeyWatch : QObject {
    TWinCtrl* control;
    KeyWatch(QObject* parent, TWinCtrl* c) : QObject(parent), control(c) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        bool done = false;
        // A key that KeyDown handles is consumed; otherwise the edit gets it, since done starts
        // false.
        Guarded([&] { done = control->KeyDown(static_cast<QKeyEvent*>(e)->key()); })();
        return done;
    }
};

}  // namespace

// ---- what every one-line edit shares

QLineEdit* TWinCtrlLineEdit::MakeEdit(QWidget* AParent)
{
    edit_ = new QLineEdit(AParent);
    // The edit's length is capped only for string fields with a positive length.
    if (Fld() && Fld()->FldType() == ftStr && Fld()->Len() > 0)
        edit_->setMaxLength(static_cast<int>(Fld()->Len()));
    // The connection uses edit_ as its context, so it ends when the edit is destroyed.
    QObject::connect(edit_, &QLineEdit::textChanged, edit_, Guarded([this](const QString& text) {
        if (!updating_)
            Typed(text);
    }));
    return edit_;
}

QWidget* TWinCtrlLineEdit::MakeEditWithButton(QWidget* AParent)
{
    auto* box = new QWidget(AParent);
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(1);
    MakeEdit(box);
    button_ = new QPushButton(QStringLiteral("…"), box);
    button_->setFixedWidth(22);
    // The button takes no focus, so Tab skips it and the focus stays in the edit.
    button_->setFocusPolicy(Qt::NoFocus);
    l->addWidget(edit_, 1);
    l->addWidget(button_);
    QObject::connect(button_, &QPushButton::clicked, box, Guarded([this] { ButtonClick(); }));
    return box;
}

void TWinCtrlLineEdit::Typed(const QString&)
{
    UserChanged();
}

QWidget* TWinCtrlLineEdit::FocusTarget() const
{
    return edit_;
}

void TWinCtrlLineEdit::SetReadOnly(bool AValue)
{
    TWinCtrl::SetReadOnly(AValue);
    edit_->setReadOnly(AValue);
    QPalette p = edit_->palette();
    // A read-only edit takes the button colour as its background; an editable one goes back to the
    // application's base colour.
    p.setColor(QPalette::Base, AValue ? edit_->palette().color(QPalette::Button) : QApplication::palette().color(QPalette::Base));
    edit_->setPalette(p);
}

void TWinCtrlLineEdit::MarkRefused(const QString& AMessage)
{
    // Returning early on the same message avoids repainting on every keystroke.
    if (refused_ == AMessage)
        return;
    refused_ = AMessage;
    QPalette p = edit_->palette();
    p.setColor(QPalette::Text, AMessage.isEmpty() ? QApplication::palette().color(QPalette::Text) : QColor(Qt::red));
    edit_->setPalette(p);
    edit_->setToolTip(AMessage);
}

// ---- text

QWidget* TWinCtrlText::MakeWidget(QWidget* AParent)
{
    return MakeEdit(AParent);
}

Value TWinCtrlText::GetValue() const
{
    const QString text = edit_->text();
    // Empty text is a null value, not an empty string.
    return text.isEmpty() ? Value() : Value(text);
}

void TWinCtrlText::SetValue(const Value& AValue)
{
    const QScopedValueRollback setting(updating_, true);
    SetShownText(edit_, AValue.isNull() ? QString() : AValue.asString());
}

// ---- text the desktop opens

QWidget* TWinCtrlEdBt::MakeWidget(QWidget* AParent)
{
    return MakeEditWithButton(AParent);
}

void TWinCtrlEdBt::SetReadOnly(bool AValue)
{
    TWinCtrlText::SetReadOnly(AValue);
    if (Kind() == ctStrFile)
        button_->setEnabled(true);  // a file is opened even where it may not be changed
}

void TWinCtrlEdBt::ButtonClick()
{
    const Value v = GetValue();
    // For a file kind with no value, the button chooses a file unless the control is read-only.
    // For any other kind with no value, the button does nothing.
    if (Kind() == ctStrFile && v.isNull()) {
        if (!ReadOnly())
            ChooseFile();
        return;
    }
    if (!v.isNull())
        Open(v.asString());
}

bool TWinCtrlEdBt::KeyDown(int AKey)
{
    // For files, F3 opens the file and F2 chooses one. For the other kinds, F2 acts as the button.
    if (Kind() == ctStrFile) {
        if (AKey == Qt::Key_F3 && !GetValue().isNull()) {
            Open(GetValue().asString());
            return true;
        }
        if (AKey == Qt::Key_F2 && !ReadOnly()) {
            ChooseFile();
            return true;
        }
        return false;
    }
    if (AKey == Qt::Key_F2) {
        ButtonClick();
        return true;
    }
    return false;
}

void TWinCtrlEdBt::Open(const QString& AValue)
{
    const StopSignalsForChildren childSignals;
    if (!QDesktopServices::openUrl(ShellTarget(Kind(), AValue))) {
        QApplication::beep();
        RaiseMsgFmt(QStringLiteral("Ошибка: не удалось открыть \"%s\"."), {AValue});
    }
}

void TWinCtrlEdBt::ChooseFile()
{
    // An empty path means the dialog was cancelled.
    const QString file = QFileDialog::getOpenFileName(WinControl->window());
    if (file.isEmpty())
        return;
    if (edit_->maxLength() > 0 && file.size() > edit_->maxLength()) {
        QApplication::beep();
        RaiseMsg(QStringLiteral("Путь к файлу не влезает в поле."));
    }
    // updating_ is not raised here, so textChanged carries the path through Typed to the record as
    // if it had been typed.
    edit_->setText(file);
}

// ---- a secret

QWidget* TWinCtrlPas::MakeWidget(QWidget* AParent)
{
    QLineEdit* edit = MakeEdit(AParent);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

Value TWinCtrlPas::GetValue() const
{
    // Empty text still hashes to the empty password's hash; it does not become a null value.
    return Value(PasswordHash(edit_->text()));
}

void TWinCtrlPas::SetValue(const Value& AValue)
{
    // A stored hash of the empty password counts as no password. Otherwise a random number fills
    // the edit, so it does not look empty; it is set under updating_, so it never flows back.
    const bool none = AValue.isNull() || AValue.asString() == PasswordHash(QString());
    TWinCtrlText::SetValue(none ? Value() : Value(QString::number(QRandomGenerator::global()->bounded(1, 1000000))));
}

// ---- a number

TWinCtrlNumber::~TWinCtrlNumber()
{
    // The QPointer is null if the edit has already deleted the filter, and deleting null does
    // nothing.
    delete focusFilter_;
}

TFldType TWinCtrlNumber::NumberType() const
{
    const TCtrlType t = Kind();
    // Any kind other than the three named here maps to ftNum184.
    return t == ctInteg ? ftInteg : t == ctNum182 ? ftNum182 : t == ctNum183 ? ftNum183 : ftNum184;
}

QWidget* TWinCtrlNumber::MakeWidget(QWidget* AParent)
{
    MakeEdit(AParent);
    edit_->setAlignment(Qt::AlignRight);
    // The validator only limits which characters can be typed; their order is checked by
    // TypedNumber.
    edit_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-0-9 .,]*")), edit_));
    focusFilter_ = new FocusWatch(edit_, Guarded([this](bool in) {
        if (!refused_.isEmpty() || !RecItem)
            return;  // a refused text stays as typed, for the user to mend
        const QScopedValueRollback setting(updating_, true);
        // Gaining the focus shows the plain typing form, and losing it shows the list's form.
        edit_->setText(db().VarToStrByFldType(RecItem->value(), NumberType(), !in));
    }));
    edit_->installEventFilter(focusFilter_);
    return edit_;
}

void TWinCtrlNumber::Typed(const QString& AText)
{
    // A typed point is the decimal comma.
    if (Kind() != ctInteg && AText.contains(u'.')) {
        // Example: typing "3.5" in a decimal field sets "3,5". That setText fires textChanged
        // again, and the second pass through Typed reaches UserChanged. The return keeps the first
        // pass from sending the value a second time.
        QString fixed = AText;
        fixed.replace(u'.', u',');
        const int pos = edit_->cursorPosition();
        edit_->setText(fixed);
        // setText moves the cursor to the end, so the saved position is put back.
        edit_->setCursorPosition(pos);
        return;
    }
    UserChanged();
}

Value TWinCtrlNumber::GetValue() const
{
    // Any ExceptionPos thrown here is caught by UserChanged, which marks the refusal.
    return TypedNumber(NumberType(), Caption(), edit_->text());
}

void TWinCtrlNumber::SetValue(const Value& AValue)
{
    const QScopedValueRollback setting(updating_, true);
    // As the list shows it (thousands apart, every place) unless it is being typed.
    edit_->setText(db().VarToStrByFldType(AValue, NumberType(), !edit_->hasFocus()));
    // A value coming from the record clears any earlier refusal.
    MarkRefused(QString());
}

// ---- a link chosen in the record chooser

TWinCtrlObjEditBtn::~TWinCtrlObjEditBtn()
{
    delete keyFilter_;
}

QWidget* TWinCtrlObjEditBtn::MakeWidget(QWidget* AParent)
{
    QWidget* box = MakeEditWithButton(AParent);
    // The edit only shows the chosen record's text; the link is changed through the button or
    // KeyDown.
    edit_->setReadOnly(true);
    QPalette p = edit_->palette();
    p.setColor(QPalette::Base, edit_->palette().color(QPalette::Button));
    edit_->setPalette(p);
    // KeyWatch hands F2, Backspace and Delete to KeyDown even though the edit is read-only.
    keyFilter_ = new KeyWatch(edit_, this);
    edit_->installEventFilter(keyFilter_);
    return box;
}

void TWinCtrlObjEditBtn::SetValue(const Value& AValue)
{
    id_ = AValue;
    // id_ holds the key, while the edit shows the text that GetValueById finds for it.
    SetShownText(edit_, AValue.isNull() ? QString() : GetValueById(Owner.Rec->List, Fld()->FKObj, AValue));
}

void TWinCtrlObjEditBtn::SetReadOnly(bool AValue)
{
    // The edit's look is left as it is. Hiding the button also disables the keys, because KeyDown
    // checks whether the button is visible.
    readOnly_ = AValue;
    button_->setVisible(!AValue);
}

void TWinCtrlObjEditBtn::ButtonClick()
{
    TFmSelVal chooser(Owner.Rec->List, Fld()->FKObj, Caption(), WinControl->window());
    chooser.Value_ = id_;
    // A cancelled chooser leaves the value as it was.
    if (!chooser.Execute())
        return;
    SetValue(chooser.Value_);
    // SetValue only shows the choice; UserChanged passes it on to the record.
    UserChanged();
}

bool TWinCtrlObjEditBtn::KeyDown(int AKey)
{
    if (AKey == Qt::Key_F2 && button_->isVisible()) {
        ButtonClick();
        return true;
    }
    if ((AKey == Qt::Key_Backspace || AKey == Qt::Key_Delete) && button_->isVisible()) {
        // Backspace or Delete clears the link.
        SetValue(Value());
        UserChanged();
        return true;
    }
    return false;
}

}  // namespace korvanta
