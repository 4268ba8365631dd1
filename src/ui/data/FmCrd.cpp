/*
 * Builds and runs record cards: dialogs whose control panel lays out the card's control tree over
 * one record, optionally with a book of child lists below. TPnCtrl walks the card's TCtrl tree,
 * creates a TWinCtrl or a specialised subclass per node and binds each field control to its record
 * item. Record changes then reach the widget through RecItemChange, and user edits reach the
 * record through UserChanged; the updating_ flag keeps the two from echoing each other. TFmCrd
 * checks and posts the record on OK, and the detail book makes it post first before a child card
 * opens. TCardWindows opens cards for a list, and TFmSelVal lets the user pick one record for a
 * link.
 */
#include "FmCrd.h"

#include "PnGrpTbl.h"
#include "PnTbl.h"
#include "db/TDB.h"
#include "db/ValueText.h"
#include "engine/records/TFldTmpl.h"
#include "ui/common/Common.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QScopedValueRollback>

namespace korvanta {

namespace {

// A value put into an edit shows its beginning; the one being typed in keeps its cursor.
void SetShownText(QLineEdit* edit, const QString& text)
{
    edit->setText(text);
    // setText leaves the cursor at the end, which would hide the start of a long value in an edit
    // nobody is typing in.
    if (!edit->hasFocus())
        edit->setCursorPosition(0);
}

TDB& DbOf(const TPnCtrl& p)
{
    return p.Rec->db();
}

QString KindName(TDB& db, TCtrlType t)
{
    try {
        // The name lookup can raise ExceptionPos. In that case the type's number is used instead,
        // so the caller's own error message can still be formed.
        return db.CtrlTypeToName(t);
    } catch (const ExceptionPos&) {
        return QString::number(static_cast<int>(t));
    }
}

bool IsNumberKind(TCtrlType t)
{
    return t == ctInteg || t == ctNum182 || t == ctNum183 || t == ctNum184;
}

TFldType NumberType(TCtrlType t)
{
    // Every kind other than ctInteg, ctNum182 and ctNum183 maps to ftNum184, so this is only meant
    // for kinds that IsNumberKind accepts.
    return t == ctInteg ? ftInteg : t == ctNum182 ? ftNum182 : t == ctNum183 ? ftNum183 : ftNum184;
}

// A number control shows its value in the list's form while it does not
// have the focus, and as plain digits while it is typed in.
struct NumberFocus : QObject {
    std::function<void(bool)> focused;
    NumberFocus(QObject* parent, std::function<void(bool)> f) : QObject(parent), focused(std::move(f)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The callback gets true on entry and false on leaving. The base filter's result is
        // returned, so the edit still handles the focus change itself.
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            focused(event->type() == QEvent::FocusIn);
        return QObject::eventFilter(watched, event);
    }
};

bool IsTextKind(TCtrlType t)
{
    return t == ctStrEdit || t == ctStrMemo || t == ctStrSkype || t == ctStrFile || t == ctStrSite ||
           t == ctStrEmail || t == ctStrPhone;
}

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
        // QDateEdit derives from QDateTimeEdit, so both kinds fit the same edit pointer.
        edit = withTime ? new QDateTimeEdit(this) : new QDateEdit(this);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(withTime ? QStringLiteral("dd.MM.yyyy H:mm") : QStringLiteral("dd.MM.yyyy"));
        // The picker starts at today's midnight and stays disabled until the box is checked; the
        // toggled handler set up in CreateControl enables it.
        edit->setDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
        edit->setEnabled(false);
        l->addWidget(check);
        l->addWidget(edit, 1);
    }
};

// Enter confirms the card even in a multi-line edit; Shift+Enter starts a new line there.
struct EnterConfirms : QObject {
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        if (key->modifiers() & Qt::ShiftModifier) {
            // A plain line feed, as the stored text keeps it (not the editor's own line separator).
            if (auto* memo = qobject_cast<QPlainTextEdit*>(watched))
                memo->insertPlainText(QStringLiteral("\n"));
            // Shift+Enter is consumed for any watched widget, but only a plain-text memo gets the
            // line feed.
            return true;
        }
        // The card is the watched widget's top-level window. Outside a TFmCrd the key is left to
        // the widget.
        auto* card = qobject_cast<TFmCrd*>(static_cast<QWidget*>(watched)->window());
        if (!card)
            return false;
        Guarded([card] { card->SaveCrd(); })();
        return true;
    }
};

}  // namespace

// Add, edit and design modes append a suffix to the object's name, and the filter card is titled
// "Фильтр" whatever the object. The custom mode tests for a null object.
QString CardCaption(const TObj* AObj, TCardMode AMode)
{
    switch (AMode) {
    case cmAdd: return AObj->Name() + QStringLiteral(" (добавление)");
    case cmEdit: return AObj->Name() + QStringLiteral(" (изменение)");
    case cmDesig: return AObj->Name() + QStringLiteral(" (настройка)");
    case cmFltr: return QStringLiteral("Фильтр");
    case cmCustom: return AObj ? AObj->Name() : QString();
    }
    return QString();
}

// Turns a field's text into a URL for the desktop, raising a message for text that cannot be
// opened. Mail, phone and Skype values are percent-encoded except for the characters each scheme
// needs literally. For example, "+7 123" becomes "tel:+7%20123".
QUrl ShellTarget(TCtrlType AKind, const QString& AValue)
{
    const QString v = AValue.trimmed();
    switch (AKind) {
    case ctStrEmail: return QUrl(QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(v, "@+")));
    case ctStrPhone: return QUrl(QStringLiteral("tel:") + QString::fromLatin1(QUrl::toPercentEncoding(v, "+")));
    case ctStrSkype:
        return QUrl(QStringLiteral("skype:") + QString::fromLatin1(QUrl::toPercentEncoding(v, ".-_")) +
                    QStringLiteral("?chat"));
    case ctStrSite: {
        const bool hasScheme = v.contains(QStringLiteral("://"));
        const QUrl url = QUrl(hasScheme ? v : QStringLiteral("http://") + v, QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty())
            RaiseMsgFmt(QStringLiteral("\"%s\" не является адресом сайта (http или https)."), {v});
        return url;
    }
    case ctStrFile: {
        QString path = v;
        if (path.startsWith(QStringLiteral(".\\")) || path.startsWith(QStringLiteral("./")))
            path = QCoreApplication::applicationDirPath() + u'/' + path.mid(2);
        const QFileInfo info(path);
        if (!info.isFile())
            RaiseMsgFmt(QStringLiteral("Файл \"%s\" не найден."), {path});
        // A document opens in its application; a program is never started from a field.
        static const QStringList programs{QStringLiteral("exe"), QStringLiteral("com"), QStringLiteral("bat"),
                                          QStringLiteral("cmd"), QStringLiteral("msi"), QStringLiteral("ps1"),
                                          QStringLiteral("vbs"), QStringLiteral("js"), QStringLiteral("jar"),
                                          QStringLiteral("sh"), QStringLiteral("desktop"), QStringLiteral("appimage"),
                                          QStringLiteral("run"), QStringLiteral("bin"), QStringLiteral("scr"),
                                          QStringLiteral("lnk")};
        // A file is refused when it is marked executable or when its lower-cased suffix is in the
        // list, so "RUN.BAT" counts as a program.
        if (info.isExecutable() || programs.contains(info.suffix().toLower()))
            RaiseMsgFmt(QStringLiteral("Файл \"%s\" является программой и не будет открыт."), {path});
        return QUrl::fromLocalFile(info.absoluteFilePath());
    }
    default: RaiseMsg(QStringLiteral("Это поле нельзя открыть."));
    }
}

// ------------------------------------------------------------ controls

TWinCtrl::TWinCtrl(TPnCtrl& AOwner, TCtrl* ACtrl, TWinCtrl* AParent) : Owner(AOwner), Ctrl(ACtrl), ParentWinCtrl(AParent)
{
}

TWinCtrl::~TWinCtrl()
{
    // Clearing the item's callback stops the record item from calling into this control after it
    // is gone.
    if (RecItem)
        RecItem->OnChangeForWinCtrl = nullptr;
    // The widget outlives this object (its parent deletes it) and loses its focus then.
    delete focusFilter_;
}

QString TWinCtrl::Caption() const
{
    // A control bound to a field takes the field's name; otherwise it uses its own.
    return Fld() ? Fld()->Name() : Ctrl->Name();
}

// Builds an edit with a narrow "…" button to its right, in a box without margins, and sets edit_
// and button_ as a side effect. The box is what the caller places. The button never takes focus,
// so the keyboard stays in the edit, and its click calls the virtual ButtonClick.
QWidget* TWinCtrl::MakeEditWithButton(QWidget* AParent)
{
    auto* box = new QWidget(AParent);
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(1);
    edit_ = new QLineEdit(box);
    button_ = new QPushButton(QStringLiteral("…"), box);
    button_->setFixedWidth(22);
    button_->setFocusPolicy(Qt::NoFocus);
    l->addWidget(edit_, 1);
    l->addWidget(button_);
    QObject::connect(button_, &QPushButton::clicked, box, Guarded([this] { ButtonClick(); }));
    return box;
}

// Creates the widget for this control's kind, wires its change signals to UserChanged (skipped
// while updating_ is set, that is while SetValue writes), then places it. host_ is where child
// controls are created: the panel itself for the root, the page for a tab, AParent for everything
// else. Root and tab return before Place.
void TWinCtrl::CreateControl(QWidget* AParent, double AScale)
{
    TDB& db = DbOf(Owner);
    const TCtrlType t = Kind();
    host_ = AParent;
    switch (t) {
    case ctRoot: host_ = &Owner; return;
    case ctPageCon: WinControl = new QTabWidget(AParent); break;
    case ctTab: {
        auto* tabs = ParentWinCtrl ? qobject_cast<QTabWidget*>(ParentWinCtrl->WinControl) : nullptr;
        // The page starts without a parent; addTab moves it into the parent page control.
        auto* page = new QWidget();
        if (tabs)
            tabs->addTab(page, Ctrl->Name());
        host_ = page;
        WinControl = page;
        return;
    }
    case ctStrEdit:
    case ctInteg:
    case ctNum182:
    case ctNum183:
    case ctNum184:
        WinControl = edit_ = new QLineEdit(AParent);
        break;
    case ctStrSkype:
    case ctStrFile:
    case ctStrSite:
    case ctStrEmail:
    case ctStrPhone: WinControl = MakeEditWithButton(AParent); break;
    case ctStrMemo: {
        auto* memo = new QPlainTextEdit(AParent);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->installEventFilter(new EnterConfirms(memo));
        QObject::connect(memo, &QPlainTextEdit::textChanged, memo, Guarded([this] {
            if (!updating_)
                UserChanged();
        }));
        WinControl = memo;
        break;
    }
    case ctDate:
    case ctDateTime: {
        auto* box = new DateBox(AParent, t == ctDateTime);
        QObject::connect(box->check, &QCheckBox::toggled, box, Guarded([this, box](bool on) {
            box->edit->setEnabled(on && !readOnly_);
            if (!updating_)
                UserChanged();
        }));
        QObject::connect(box->edit, &QDateTimeEdit::dateTimeChanged, box, Guarded([this] {
            if (!updating_)
                UserChanged();
        }));
        WinControl = box;
        break;
    }
    case ctCheckBx: {
        auto* check = new QCheckBox(Caption(), AParent);
        check->setTristate(true);
        check->setCheckState(Qt::PartiallyChecked);  // empty until clicked
        QObject::connect(check, &QCheckBox::stateChanged, check, Guarded([this, check] {
            if (updating_)
                return;
            // After a click the empty third state is dropped, unless the field is three-state or
            // the panel allows gray (as the filter card does). Only in those cases can the user
            // cycle back to empty.
            if (!(Fld() && Fld()->Bool3()) && !Owner.AllowGrayed && check->checkState() != Qt::PartiallyChecked)
                check->setTristate(false);
            UserChanged();
        }));
        WinControl = check;
        break;
    }
    // A label kind makes no widget; Place still draws its caption when the control has one.
    case ctLabel: break;
    case ctButtn: WinControl = new QPushButton(Ctrl->Name(), AParent); break;
    case ctObjEditBtn:
    case ctObjComboBox:
    case ctNone:
    default:
        // The link kinds land here only for a field that is not a link, because CreateWinCtrl
        // gives link fields their own subclasses.
        RaiseMsgFmt(QStringLiteral("TWinCtrl.CreateControl: Неизвестный тип контрола \"%s\"."), {KindName(db, t)});
    }
    if (edit_) {
        // A string field's length caps typing; a length of 0 sets no cap.
        if (Fld() && Fld()->FldType() == ftStr && Fld()->Len() > 0)
            edit_->setMaxLength(static_cast<int>(Fld()->Len()));
        if (IsNumberKind(t)) {
            edit_->setAlignment(Qt::AlignRight);
            // The validator admits digits, minus, space, point and comma in any order. Whether the
            // text is really a number is decided in GetValue.
            edit_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-0-9 .,]*")), edit_));
            // On a focus change the text is rewritten from the record's value: plain digits on
            // entry, and the list's form on leaving, since the third argument is !in. It writes
            // under updating_ so the rewrite does not count as a user edit.
            focusFilter_ = new NumberFocus(edit_, Guarded([this](bool in) {
                if (!refused_.isEmpty() || !RecItem)
                    return;  // a refused text stays as typed, for the user to mend
                const QScopedValueRollback setting(updating_, true);
                edit_->setText(DbOf(Owner).VarToStrByFldType(RecItem->value(), NumberType(Kind()), !in));
            }));
            edit_->installEventFilter(focusFilter_);
        }
        QObject::connect(edit_, &QLineEdit::textChanged, edit_, Guarded([this, t](const QString& text) {
            if (updating_)
                return;
            // A typed point is the decimal comma.
            if (IsNumberKind(t) && t != ctInteg && text.contains(u'.')) {
                QString fixed = text;
                fixed.replace(u'.', u',');
                // The setText below runs this handler again with a text that has no point, and
                // that second run reports the change. The cursor is put back because setText moves
                // it to the end.
                const int pos = edit_->cursorPosition();
                edit_->setText(fixed);
                edit_->setCursorPosition(pos);
                return;
            }
            UserChanged();
        }));
    }
    Place(AParent, AScale);
}

void TWinCtrl::Place(QWidget* AParent, double AScale)
{
    // Stored positions are unscaled, and px scales them and rounds half up. At scale 1.25, 100
    // gives 125 and 13 gives 16.
    auto px = [AScale](int v) { return static_cast<int>(v * AScale + 0.5); };
    const TCtrlType t = Kind();
    // Every kind but the root, tabs and labels at its left and top; check
    // boxes sized to their caption; only containers and memos take a height.
    if (WinControl && t != ctTab) {
        WinControl->move(px(Ctrl->CLeft()), px(Ctrl->CTop()));
        if (t == ctCheckBx) {
            WinControl->adjustSize();
        } else {
            const int h = t == ctPageCon || t == ctStrMemo ? px(Ctrl->CHeight()) : WinControl->sizeHint().height();
            WinControl->resize(px(Ctrl->CWidth()), h);
        }
        WinControl->show();
    }
    if (Ctrl->HasLabel()) {
        // A field's label is its name with a colon; otherwise the control's name is used as it is.
        LabelControl = new QLabel(Fld() ? Fld()->Name() + u':' : Ctrl->Name(), AParent);
        LabelControl->move(px(Ctrl->LLeft()), px(Ctrl->LTop()));
        LabelControl->adjustSize();
        LabelControl->show();
    }
}

// Reads the widget back as a Value. Empty text, an unchecked date box and a gray check box all
// give the null Value. It can raise ExceptionPos for text that is no value, and UserChanged and
// CheckValues catch that.
Value TWinCtrl::GetValue() const
{
    TDB& db = DbOf(Owner);
    const TCtrlType t = Kind();
    if (IsTextKind(t)) {
        const QString text = t == ctStrMemo ? static_cast<QPlainTextEdit*>(WinControl)->toPlainText() : edit_->text();
        return text.isEmpty() ? Value() : Value(text);
    }
    if (IsNumberKind(t))
        return TypedNumber(NumberType(t), Caption(), edit_->text());
    switch (t) {
    case ctDate:
    case ctDateTime: {
        auto* box = static_cast<DateBox*>(WinControl);
        if (!box->check->isChecked())
            return Value();
        // A date kind stores only the day's serial; a date-time kind includes the time of day.
        return t == ctDate ? Value(TDateTime{SerialFromDate(box->edit->date())})
                           : Value(TDateTime{SerialFromDateTime(box->edit->dateTime())});
    }
    case ctCheckBx: {
        const Qt::CheckState s = static_cast<QCheckBox*>(WinControl)->checkState();
        // A checked box gives 1 and an unchecked one 0.
        return s == Qt::PartiallyChecked ? Value() : Value(s == Qt::Checked ? 1 : 0);
    }
    case ctRoot:
    case ctPageCon:
    case ctTab:
    case ctLabel:
    case ctButtn: return Value();
    default:
        RaiseMsgFmt(QStringLiteral("TWinCtrl.GetValue: Неизвестный тип контрола \"%s\"."), {KindName(db, t)});
    }
}

// Writes a value into the widget under updating_, so the widget's own change signals do not call
// UserChanged and send the value back to the record.
void TWinCtrl::SetValue(const Value& AValue)
{
    TDB& db = DbOf(Owner);
    const TCtrlType t = Kind();
    const QScopedValueRollback setting(updating_, true);
    if (IsTextKind(t)) {
        const QString text = AValue.isNull() ? QString() : AValue.asString();
        if (t == ctStrMemo)
            static_cast<QPlainTextEdit*>(WinControl)->setPlainText(text);
        else
            SetShownText(edit_, text);
        return;
    }
    if (IsNumberKind(t)) {
        // As the list shows it (thousands apart, every place) unless it is being typed.
        edit_->setText(db.VarToStrByFldType(AValue, NumberType(t), !edit_->hasFocus()));
        // A value coming from the record clears any refused mark left by earlier typing.
        MarkRefused(QString());
        return;
    }
    switch (t) {
    case ctDate:
    case ctDateTime: {
        auto* box = static_cast<DateBox*>(WinControl);
        box->check->setChecked(!AValue.isNull());
        if (!AValue.isNull()) {
            const double serial = AValue.asDateTime().serial;
            if (t == ctDate)
                box->edit->setDate(DateFromSerial(serial));
            else
                box->edit->setDateTime(DateTimeFromSerial(serial));
        }
        // The picker is editable only when there is a date and the control is not read-only, the
        // same rule the toggle handler applies.
        box->edit->setEnabled(!AValue.isNull() && !readOnly_);
        return;
    }
    case ctCheckBx: {
        auto* check = static_cast<QCheckBox*>(WinControl);
        // Null puts the box back to its gray three-state form, which the click handler may have
        // switched off.
        if (AValue.isNull()) {
            check->setTristate(true);
            check->setCheckState(Qt::PartiallyChecked);
        } else {
            check->setCheckState(AValue.asBoolean() ? Qt::Checked : Qt::Unchecked);
        }
        return;
    }
    case ctRoot:
    case ctPageCon:
    case ctTab:
    case ctLabel:
    case ctButtn: return;
    default:
        RaiseMsgFmt(QStringLiteral("TWinCtrl.SetValue: Неизвестный тип контрола \"%s\"."), {KindName(db, t)});
    }
}

// Read-only edits take the button colour as background, writable ones the application's base
// colour. Date boxes disable the check box, and the picker stays enabled only if checked and
// writable.
void TWinCtrl::SetReadOnly(bool AValue)
{
    readOnly_ = AValue;
    const TCtrlType t = Kind();
    if (edit_) {
        edit_->setReadOnly(AValue);
        QPalette p = edit_->palette();
        p.setColor(QPalette::Base, AValue ? edit_->palette().color(QPalette::Button) : QApplication::palette().color(QPalette::Base));
        edit_->setPalette(p);
    }
    switch (t) {
    case ctStrMemo: static_cast<QPlainTextEdit*>(WinControl)->setReadOnly(AValue); break;
    case ctDate:
    case ctDateTime: {
        auto* box = static_cast<DateBox*>(WinControl);
        box->check->setEnabled(!AValue);
        box->edit->setEnabled(!AValue && box->check->isChecked());
        break;
    }
    case ctCheckBx:
    case ctButtn: WinControl->setEnabled(!AValue); break;
    default: break;
    }
}

// Connects a field control and its record item: it sets the item's ForCrd flag and makes every
// change of the item push the new value into the widget. The destructor clears that callback.
void TWinCtrl::Bind(TRecItem* AItem)
{
    RecItem = AItem;
    RecItem->ForCrd = true;
    RecItem->OnChangeForWinCtrl = [this](TRecItem& i) { RecItemChange(i); };
}

void TWinCtrl::RecItemChange(TRecItem& AItem)
{
    SetValue(AItem.value());
}

// Sends the widget's value to the bound record item; with no item it only sets FModified.
// WinCtrlChanging is true during the write, and the rollback restores it even if SetValue raises.
// OnChange runs in both cases.
void TWinCtrl::UserChanged()
{
    if (RecItem) {
        Value v;
        try {
            v = GetValue();
            MarkRefused(QString());
        } catch (const ExceptionPos& e) {
            // Text that is no value (yet): the record holds none rather than
            // the last one that was, and the control says why; saving refuses it.
            MarkRefused(e.message());
        }
        const QScopedValueRollback changing(RecItem->WinCtrlChanging, true);
        RecItem->SetValue(v);
    } else {
        FModified = true;
    }
    if (OnChange)
        OnChange(*this);
}

// Turns the edit's text red with the message as its tooltip, or restores the normal colour and an
// empty tooltip for an empty message. Controls without edit_ ignore it, and a message equal to the
// current one changes nothing.
void TWinCtrl::MarkRefused(const QString& AMessage)
{
    if (!edit_ || refused_ == AMessage)
        return;
    refused_ = AMessage;
    QPalette p = edit_->palette();
    p.setColor(QPalette::Text, AMessage.isEmpty() ? QApplication::palette().color(QPalette::Text) : QColor(Qt::red));
    edit_->setPalette(p);
    edit_->setToolTip(AMessage);
}

// Brings the control into view. Enclosing tabs are collected from the inside out, then selected
// from the outermost inward, so every page control shows the path down to this control. Finally
// the edit, or the widget, takes the focus; date boxes and check boxes are not focused.
void TWinCtrl::ShowWC()
{
    std::vector<TWinCtrl*> tabs;
    for (TWinCtrl* p = ParentWinCtrl; p; p = p->ParentWinCtrl)
        if (p->Kind() == ctTab)
            tabs.push_back(p);
    for (auto it = tabs.rbegin(); it != tabs.rend(); ++it)
        if (auto* con = qobject_cast<QTabWidget*>((*it)->ParentWinCtrl->WinControl))
            con->setCurrentWidget((*it)->WinControl);
    const TCtrlType t = Kind();
    if (WinControl && t != ctDate && t != ctDateTime && t != ctCheckBx)
        (edit_ ? static_cast<QWidget*>(edit_) : WinControl)->setFocus();
}

namespace {

// Text fields whose button hands the value to the desktop: mail, phone, Skype, site, file.
class TWinCtrlEdBt : public TWinCtrl {
public:
    using TWinCtrl::TWinCtrl;
    void SetReadOnly(bool AValue) override
    {
        // A file field's button stays enabled while read-only, because then it can only open the
        // file. ButtonClick and KeyDown check ReadOnly before offering the chooser.
        TWinCtrl::SetReadOnly(AValue);
        if (Kind() == ctStrFile)
            button_->setEnabled(true);
    }
    void ButtonClick() override
    {
        const Value v = GetValue();
        // An empty file field offers the chooser instead of opening; an empty field of any other
        // kind does nothing.
        if (Kind() == ctStrFile && v.isNull()) {
            if (!ReadOnly())
                ChooseFile();
            return;
        }
        if (!v.isNull())
            Open(v.asString());
    }
    bool KeyDown(int AKey) override
    {
        // Returns true for a handled key, which ends the card's handling of it. File fields use F3
        // to open and F2 to choose; the other kinds use F2 for their button.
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

private:
    void Open(const QString& AValue)
    {
        // ShellTarget raises its own message for text it refuses. A refusal by the desktop beeps
        // and raises this one.
        if (!QDesktopServices::openUrl(ShellTarget(Kind(), AValue))) {
            QApplication::beep();
            RaiseMsgFmt(QStringLiteral("Ошибка: не удалось открыть \"%s\"."), {AValue});
        }
    }
    void ChooseFile()
    {
        const QString file = QFileDialog::getOpenFileName(WinControl->window());
        if (file.isEmpty())
            return;
        // A chosen path longer than the edit's limit beeps and raises a message.
        if (edit_->maxLength() > 0 && file.size() > edit_->maxLength()) {
            QApplication::beep();
            RaiseMsg(QStringLiteral("Путь к файлу не влезает в поле."));
        }
        // setText fires textChanged, which reports the chosen path as a user change.
        edit_->setText(file);
    }
};

// A link chosen in the record chooser; the edit shows the parent's template text.
class TWinCtrlObjEditBtn : public TWinCtrl {
public:
    using TWinCtrl::TWinCtrl;
    void CreateControl(QWidget* AParent, double AScale) override
    {
        // The base CreateControl is not run. The edit is always read-only and greyed, the value
        // lives in id_, and the edit only shows the text GetValueById gives for it. KeyFilter
        // hands the edit's key presses to KeyDown before the edit sees them.
        WinControl = MakeEditWithButton(AParent);
        edit_->setReadOnly(true);
        QPalette p = edit_->palette();
        p.setColor(QPalette::Base, edit_->palette().color(QPalette::Button));
        edit_->setPalette(p);
        Place(AParent, AScale);
        host_ = AParent;
        edit_->installEventFilter(new KeyFilter(this));
    }
    Value GetValue() const override { return id_; }
    void SetValue(const Value& AValue) override
    {
        // No change signal of the edit is connected here, so the shown text reports nothing.
        // ButtonClick and KeyDown call UserChanged themselves.
        id_ = AValue;
        SetShownText(edit_, AValue.isNull() ? QString() : GetValueById(Owner.Rec->List, Fld()->FKObj, AValue));
    }
    void SetReadOnly(bool AValue) override
    {
        readOnly_ = AValue;
        // Read-only only hides the button; KeyDown acts only while the button is visible.
        button_->setVisible(!AValue);
    }
    void ButtonClick() override
    {
        TFmSelVal chooser(Owner.Rec->List, Fld()->FKObj, Caption(), WinControl->window());
        chooser.Value_ = id_;
        if (!chooser.Execute())
            return;
        SetValue(chooser.Value_);
        UserChanged();
    }
    bool KeyDown(int AKey) override
    {
        if (AKey == Qt::Key_F2 && button_->isVisible()) {
            ButtonClick();
            return true;
        }
        // Backspace or Delete empties the link while the button is visible, that is while the
        // control is writable.
        if ((AKey == Qt::Key_Backspace || AKey == Qt::Key_Delete) && button_->isVisible()) {
            SetValue(Value());
            UserChanged();
            return true;
        }
        return false;
    }

private:
    struct KeyFilter : QObject {
        TWinCtrl* c;
        explicit KeyFilter(TWinCtrl* ctrl) : c(ctrl) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() != QEvent::KeyPress)
                return false;
            bool done = false;
            Guarded([&] { done = c->KeyDown(static_cast<QKeyEvent*>(e)->key()); })();
            // Only handled keys are consumed; the rest reach the edit.
            return done;
        }
    };
    Value id_;
};

// A link chosen from a drop-down list of the parent's records.
class TWinCtrlObjComboBox : public TWinCtrl {
public:
    using TWinCtrl::TWinCtrl;
    void CreateControl(QWidget* AParent, double AScale) override
    {
        combo_ = new QComboBox(AParent);
        WinControl = combo_;
        // The list is filled from the parent object's combo template. Each item's data is the
        // record id, or an invalid QVariant for no id.
        TFldTmpl tmpl(Owner.Rec->List, Fld()->FKObj);
        if (tmpl.CreateSQL(fttCombo))
            for (const auto& [text, id] : tmpl.FillCombo())
                combo_->addItem(text, id.isNull() ? QVariant() : QVariant(id.asInteger()));
        // A blank item is put at the top unless the first item already has no id. An empty or null
        // link then always has row 0 to select.
        if (combo_->count() == 0 || combo_->itemData(0).isValid())
            combo_->insertItem(0, QString(), QVariant());
        QObject::connect(combo_, &QComboBox::currentIndexChanged, combo_, Guarded([this] {
            if (!updating_)
                UserChanged();
        }));
        Place(AParent, AScale);
        host_ = AParent;
    }
    Value GetValue() const override
    {
        const QVariant d = combo_->currentData();
        return d.isValid() ? Value(d.toLongLong()) : Value();
    }
    void SetValue(const Value& AValue) override
    {
        const bool was = updating_;
        updating_ = true;
        int at = 0;
        if (!AValue.isNull()) {
            // An id not in the list is appended, with its text taken from GetValueById, and
            // selected. A null value selects the blank row 0.
            at = combo_->findData(QVariant(AValue.asInteger()));
            if (at < 0) {
                combo_->addItem(GetValueById(Owner.Rec->List, Fld()->FKObj, AValue), QVariant(AValue.asInteger()));
                at = combo_->count() - 1;
            }
        }
        combo_->setCurrentIndex(at);
        // updating_ is restored to its earlier value rather than cleared, so a call made while
        // already updating stays silent.
        updating_ = was;
    }
    void SetReadOnly(bool AValue) override
    {
        readOnly_ = AValue;
        combo_->setEnabled(!AValue);
    }

private:
    QComboBox* combo_ = nullptr;
};

// The password of the user card: never shown. A stored password shows as a
// random number; no password (or the empty one) shows as nothing. What the
// user types is stored as its hash, an empty text as the empty password's.
class TWinCtrlPas : public TWinCtrl {
public:
    using TWinCtrl::TWinCtrl;
    void CreateControl(QWidget* AParent, double AScale) override
    {
        TWinCtrl::CreateControl(AParent, AScale);
        edit_->setEchoMode(QLineEdit::Password);
    }
    Value GetValue() const override { return Value(PasswordHash(edit_->text())); }
    void SetValue(const Value& AValue) override
    {
        // A stored hash equal to the hash of the empty text counts as no password.
        const bool none = AValue.isNull() || AValue.asString() == PasswordHash(QString());
        // The random number, from 1 to 999999, only fills the masked edit so it looks non-empty.
        TWinCtrl::SetValue(none ? Value() : Value(QString::number(QRandomGenerator::global()->bounded(1, 1000000))));
    }
};

}  // namespace

// ------------------------------------------------------------ control panel

TPnCtrl::TPnCtrl(TObjList& AList, TObj* AObj, QWidget* parent)
    : QWidget(parent), Rec(std::make_unique<TRec>(AList, AObj))
{
}

TPnCtrl::~TPnCtrl()
{
    // Controls unhook from the record before it goes.
    RootWinCtrl.reset();
}

// Chooses the control class. Link fields go by their control type, and any other type raises. The
// field named USR_PAS gets the password control. The five text kinds opened by the desktop get
// TWinCtrlEdBt, and all the rest the base class.
std::unique_ptr<TWinCtrl> TPnCtrl::CreateWinCtrl(TCtrl* ACtrl, TWinCtrl* AParent)
{
    TFld* f = ACtrl->Fld;
    if (f && f->FldType() == ftFK) {
        if (ACtrl->CtrlType == ctObjEditBtn)
            return std::make_unique<TWinCtrlObjEditBtn>(*this, ACtrl, AParent);
        if (ACtrl->CtrlType == ctObjComboBox)
            return std::make_unique<TWinCtrlObjComboBox>(*this, ACtrl, AParent);
        RaiseMsgFmt(QStringLiteral("TPnCtrl.CreateWinCtrl: Неизвестный тип контрола \"%s\" для создания поля-ссылки."),
                    {KindName(Rec->db(), ACtrl->CtrlType)});
    }
    if (f && f->Field() == u"USR_PAS")
        return std::make_unique<TWinCtrlPas>(*this, ACtrl, AParent);
    switch (ACtrl->CtrlType) {
    case ctStrSkype:
    case ctStrFile:
    case ctStrSite:
    case ctStrEmail:
    case ctStrPhone: return std::make_unique<TWinCtrlEdBt>(*this, ACtrl, AParent);
    default: return std::make_unique<TWinCtrl>(*this, ACtrl, AParent);
    }
}

void TPnCtrl::Init(TCrd& ACrd, double AScale)
{
    Crd = &ACrd;
    Scale = AScale;
    // Without a root control the panel stays empty and RootWinCtrl stays null, so All returns
    // nothing.
    if (!ACrd.RootCtrl)
        return;
    RootWinCtrl = CreateWinCtrl(ACrd.RootCtrl.get(), nullptr);
    RootWinCtrl->CreateControl(this, AScale);
    CreateControls(*RootWinCtrl, *ACrd.RootCtrl);
}

// Each child is created inside its parent's host_, bound to its field's record item when the
// record has one, and owned by the parent's Children. Only page controls and tabs are descended
// into.
void TPnCtrl::CreateControls(TWinCtrl& AParent, TCtrl& ACtrl)
{
    for (auto& c : ACtrl.CtrlList) {
        std::unique_ptr<TWinCtrl> w = CreateWinCtrl(c.get(), &AParent);
        w->CreateControl(AParent.Host(), Scale);
        if (c->Fld)
            if (TRecItem* item = Rec->RecItemByFld(c->Fld))
                w->Bind(item);
        // The reference is taken before the move, because w is empty afterwards.
        TWinCtrl& ref = *w;
        AParent.Children.push_back(std::move(w));
        if (c->CtrlType == ctPageCon || c->CtrlType == ctTab)
            CreateControls(ref, *c);
    }
}

std::vector<TWinCtrl*> TPnCtrl::All() const
{
    std::vector<TWinCtrl*> out;
    // Depth first, each control before its children. The root itself is left out.
    std::function<void(TWinCtrl&)> walk = [&](TWinCtrl& w) {
        for (auto& c : w.Children) {
            out.push_back(c.get());
            walk(*c);
        }
    };
    if (RootWinCtrl)
        walk(*RootWinCtrl);
    return out;
}

TWinCtrl* TPnCtrl::Find(const std::function<bool(const TWinCtrl&)>& AMatch) const
{
    for (TWinCtrl* w : All())
        if (AMatch(*w))
            return w;
    return nullptr;
}

TWinCtrl* TPnCtrl::GetWinCtrlByFld(const TFld* AFld) const
{
    return Find([&](const TWinCtrl& w) { return w.Fld() == AFld; });
}

TWinCtrl* TPnCtrl::GetWinCtrlByField(const QString& AField) const
{
    return Find([&](const TWinCtrl& w) { return w.Fld() && w.Fld()->Field() == AField; });
}

TWinCtrl* TPnCtrl::GetWinCtrlByCtrlSId(const QString& ASId) const
{
    return Find([&](const TWinCtrl& w) { return w.Ctrl->SId() == ASId; });
}

void TPnCtrl::SetRecId(const Value& AId)
{
    // Loads the record, then pushes every bound item's value into its widget. Read-only is applied
    // again, because it depends on whether the record is new and on edit access.
    Rec->SetRecId(AId);
    for (TWinCtrl* w : All())
        if (w->RecItem)
            w->RecItemChange(*w->RecItem);
    ApplyReadOnly();
}

void TPnCtrl::SetDefaultValues(TDep* ADep, const Value& AParentId)
{
    Rec->SetDefaultValues(ADep, AParentId);
    for (TWinCtrl* w : All())
        if (w->RecItem)
            w->RecItemChange(*w->RecItem);
    ApplyReadOnly();
}

void TPnCtrl::ApplyReadOnly()
{
    // A field control is read-only when its field is the primary key, a link to a tree object, or
    // has a non-empty formula. On top of that, a new record follows each control's add flag, and
    // an existing one follows its edit flag or the lack of edit access.
    const bool isNew = Rec->New;
    const bool mayEdit = isNew || Rec->CanAcc(aEdit);
    for (TWinCtrl* w : All()) {
        TFld* f = w->Fld();
        bool ro = false;
        if (f) {
            ro = f->FldType() == ftPK || (f->FldType() == ftFK && f->FKObj && f->FKObj->Tree()) ||
                 (f->HasFrml() && !f->Frml.IsEmpty());
        }
        ro = ro || (isNew ? w->Ctrl->ROAdd() : (w->Ctrl->ROEdt() || !mayEdit));
        w->SetReadOnly(ro);
    }
}

void TPnCtrl::DisableNotFltrFields()
{
    // Virtual fields cannot be filtered on, so the filter card makes them read-only.
    for (TWinCtrl* w : All())
        if (w->Fld() && w->Fld()->Virt())
            w->SetReadOnly(true);
}

void TPnCtrl::CheckValues()
{
    // Controls are checked in All's order, and the first failure raises: a value that cannot be
    // read, or an empty mandatory one. The failing control is brought into view before its message
    // is raised.
    for (TWinCtrl* w : All()) {
        Value v;
        try {
            v = w->GetValue();
        } catch (const ExceptionPos& e) {
            w->ShowWC();
            RaiseMsg(e.message(), w->WinControl);
        }
        if (w->Ctrl->Mand() && v.isNull()) {
            w->ShowWC();
            RaiseMsgFmt(QStringLiteral("Поле \"%s\" обязательно к заполнению."), {w->Caption()}, w->WinControl);
        }
    }
}

bool TPnCtrl::Modified() const
{
    for (TWinCtrl* w : All())
        if (w->Modified())
            return true;
    return false;
}

void TPnCtrl::ClearValues()
{
    // Every non-virtual field control is cleared and reported as a user change, so bound items
    // take what the cleared widget gives.
    for (TWinCtrl* w : All())
        if (w->Fld() && !w->Fld()->Virt()) {
            w->Clear();
            w->UserChanged();
        }
}

// ------------------------------------------------------------ card

TFmCrd::TFmCrd(TObjList& AList, TObj* AObj, TCardMode AMode, QWidget* parent)
    : QDialog(parent), List(AList), Obj(AObj), CardMode(AMode), Crd(std::make_unique<TCrd>(AList, AObj))
{
    InitForm(this);
    setWindowTitle(CardCaption(AObj, AMode));
}

TFmCrd::~TFmCrd() = default;

void TFmCrd::Init()
{
    // Loads the current user's card.
    InitByUser(List.db().CurrentUserId);
}

void TFmCrd::InitById(qint64 ACrdId)
{
    Crd->LoadById(ACrdId);
    Build();
}

void TFmCrd::InitBySId(const QString& ACrdSId)
{
    Crd->LoadBySId(ACrdSId);
    Build();
}

void TFmCrd::InitByUser(qint64 AUserId)
{
    Crd->LoadByUser(AUserId);
    Build();
}

void TFmCrd::Build()
{
    // Runs once, after a card is loaded. scale is ScaledPPI of the screen's DPI over 96, with 96
    // when the DPI is unknown. At scale 1.5 the default detail height 16 + 22 × 6 = 148 becomes
    // 222.
    const double scale = ScaledPPI(logicalDpiX() > 0 ? logicalDpiX() : 96) / 96.0;
    scale_ = scale;
    auto px = [scale](int v) { return static_cast<int>(v * scale + 0.5); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PnCtrl = new TPnCtrl(List, Obj, this);
    PnCtrl->Init(*Crd, scale);
    PnCtrl->setMinimumHeight(px(Crd->HeightAtr()));
    int detHeight = 0;
    if (!NoDetail && Obj) {
        WinDetBk = new TWinDetBk(List, this);
        // Init fails when the user's book has no tabs; the detail area is then dropped and the
        // card shows only its controls.
        if (WinDetBk->Init(Obj, List.db().CurrentUserId)) {
            auto* split = new QSplitter(Qt::Vertical, this);
            split->setHandleWidth(4);
            split->setChildrenCollapsible(false);
            split->addWidget(PnCtrl);
            split->addWidget(WinDetBk);
            detHeight = px(Crd->HeightDet() > 0 ? Crd->HeightDet() : 16 + 22 * 6);
            split->setSizes({px(Crd->HeightAtr()), detHeight});
            split->setStretchFactor(1, 1);
            layout->addWidget(split, 1);
            // The detail area's height snaps to 16 + 22 x n pixels.
            connect(split, &QSplitter::splitterMoved, this, [this, split] {
                const QList<int> sizes = split->sizes();
                const int line = static_cast<int>(22 * scale_ + 0.5), base = static_cast<int>(16 * scale_ + 0.5);
                // The lower pane rounds to the nearest 16 + 22·n with n at least 1. At scale 1 a
                // pane of 100 gives (100 − 16 + 11) / 22 = 4 lines, so 104, and the upper pane
                // gives up the extra 4 pixels.
                const int det = base + std::max(1, (sizes[1] - base + line / 2) / line) * line;
                if (det != sizes[1])
                    split->setSizes({sizes[0] + sizes[1] - det, det});
            });
            // Opening a child card first posts this record, so the child has a parent id.
            WinDetBk->OnNeedParentPost = [this](TPnTbl&) { SaveForDetails(); };
            // Fields that aggregation triggers keep change with the children.
            WinDetBk->OnAfterChange = [this](TPnTbl&) {
                // Saved tells the list, even after a cancel, that the row must be refreshed from
                // the database.
                Saved = true;
                PnCtrl->Rec->RefreshArgFields();
            };
        } else {
            delete WinDetBk;
            WinDetBk = nullptr;
        }
    }
    if (!WinDetBk) {
        layout->addWidget(PnCtrl, 1);
        // Without details, a line parts the controls from the buttons.
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        layout->addWidget(line);
    }
    bottom_ = new QWidget(this);
    // A strip of one 25-pixel button row plus margins of 8 above and below.
    bottom_->setFixedHeight(px(25 + 2 * 8));
    buttons_ = new QHBoxLayout(bottom_);
    buttons_->setContentsMargins(px(8), px(8), px(8), px(8));
    buttons_->setSpacing(px(8));
    buttons_->addStretch(1);
    layout->addWidget(bottom_);
    QPushButton* ok = AddButton(QStringLiteral("ОК"), 1, [this] { SaveCrd(); });
    ok->setDefault(true);
    AddButton(QStringLiteral("Отмена"), 0, [this] { Cancel(); });
    // Default width 368. The height is the control area, the bottom strip and 2 more pixels, plus,
    // with details, the detail height and the 4-pixel splitter handle.
    resize(px(Crd->Width() > 0 ? Crd->Width() : 368), px(Crd->HeightAtr()) + bottom_->height() + 2 + (detHeight ? detHeight + 4 : 0));
}

QPushButton* TFmCrd::AddButton(const QString& ACaption, int APos, std::function<void()> AOnClick)
{
    auto* b = new QPushButton(ACaption, bottom_);
    b->setFixedSize(static_cast<int>(std::lround(72 * scale_)), static_cast<int>(std::lround(25 * scale_)));
    // Not auto-default, so Enter reaches the card's own keyPressEvent and OK stays the one default
    // button.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, Guarded(std::move(AOnClick)));
    // Buttons sit from the right by their position: 0 rightmost.
    placed_.emplace_back(APos, b);
    // All placed buttons are removed and added again after the stretch, highest position first. A
    // higher position therefore sits further left: Clear (2), then OK (1), then Cancel (0).
    std::sort(placed_.begin(), placed_.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [pos, button] : placed_)
        buttons_->removeWidget(button);
    for (const auto& [pos, button] : placed_)
        buttons_->addWidget(button);
    return b;
}

void TFmCrd::AddClearButton()
{
    AddButton(QStringLiteral("Очистить"), 2, [this] { PnCtrl->ClearValues(); });
}

void TFmCrd::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // snapping_ blocks the nested resizeEvent that the resize below causes.
    if (snapping_ || !PnCtrl || !bottom_)
        return;
    const int step = static_cast<int>(8 * scale_ + 0.5), line = static_cast<int>(22 * scale_ + 0.5);
    const int base = 2 * step;
    // The width snaps to the nearest multiple of 8 (scaled): at scale 1, 373 becomes (373 + 4) / 8
    // × 8 = 376. With details the height snaps the same way.
    const int w = std::max(step, (width() + step / 2) / step * step);
    int h = height();
    if (WinDetBk) {
        h = std::max(step, (h + step / 2) / step * step);
    } else {
        // The control area: two margins of 8 and whole lines of 22.
        const int rest = h - PnCtrl->height();
        // Without details, only the control area is rounded. At scale 1 an area of 130 gives (130
        // − 16 + 11) / 22 = 5 lines, so 126, and the rest keeps its height.
        const int area = base + std::max(0, (PnCtrl->height() - base + line / 2) / line) * line;
        h = rest + area;
    }
    if (w != width() || h != height()) {
        snapping_ = true;
        resize(w, h);
        snapping_ = false;
    }
}

void TFmCrd::SetRecId(const Value& AId)
{
    PnCtrl->SetRecId(AId);
    if (WinDetBk) {
        // The detail lists follow the loaded record as their parent.
        WinDetBk->SetParentId(AId);
        WinDetBk->Open();
    }
}

void TFmCrd::SetDefaultValues(TDep* ADep, const Value& AParentId)
{
    PnCtrl->SetDefaultValues(ADep, AParentId);
    // A new record has no children yet, so the detail lists only enable adding.
    if (WinDetBk)
        WinDetBk->EnableAddBtn();
}

void TFmCrd::done(int r)
{
    // Column layouts are saved on any close, accepted or not.
    if (WinDetBk)
        WinDetBk->SaveUserColumns();
    QDialog::done(r);
}

bool TFmCrd::Execute(QWidget* AParent)
{
    // An edit card first checks read access, raising when it is denied. Then the result starts as
    // Rejected, so a close before OK goes through Cancel in closeEvent.
    if (CardMode == cmEdit)
        PnCtrl->Rec->CheckAcc(aReadCrd);
    if (AParent)
        CentreOver(AParent, this);
    setResult(QDialog::Rejected);
    NormalCursor normal;
    return exec() == QDialog::Accepted;
}

void TFmCrd::ActiveControl(const QString& AField)
{
    if (TWinCtrl* w = PnCtrl->GetWinCtrlByField(AField))
        w->ShowWC();
}

void TFmCrd::SaveCrd()
{
    // PostRecord raises for a refused value or a failed save, so accept is reached only after a
    // successful post, or when posting is off.
    PostRecord();
    accept();
}

void TFmCrd::SaveForDetails()
{
    // Posting a new record gives it an id, and the detail lists are pointed at it and reopened. An
    // existing record's lists are left as they are.
    const bool wasNew = PnCtrl->Rec->New;
    PostRecord();
    if (wasNew && WinDetBk) {
        WinDetBk->SetParentId(RecId());
        WinDetBk->Open();
    }
}

void TFmCrd::PostRecord()
{
    // NoPost, set on the filter card, skips posting entirely.
    if (NoPost)
        return;
    TRec& rec = *PnCtrl->Rec;
    // Values are checked and the record saved only when it is new or editable. Without edit access
    // the state below is still reset and the change still reported.
    if (rec.New || rec.CanAcc(aEdit)) {
        PnCtrl->CheckValues();
        try {
            WaitCursor wait;
            rec.Save();
        } catch (const ERecItemException& e) {
            // The field the record names is shown, and the message stands at it.
            if (TWinCtrl* w = PnCtrl->GetWinCtrlByFld(e.RecItem ? e.RecItem->Fld : nullptr)) {
                w->ShowWC();
                RaiseMsg(e.message(), w->WinControl);
            }
            throw;
        }
    }
    const bool wasNew = rec.New;
    // The record is no longer new, so a later post updates it. wasNew tells the listener whether
    // this post added the row.
    rec.New = false;
    rec.SetModifiedFalse();
    Saved = true;
    if (OnCrdChange)
        OnCrdChange(rec.RecId, wasNew);
}

void TFmCrd::Cancel()
{
    // The question is asked only when some control reports a change and NoCancel is not set; the
    // filter card closes without asking.
    if (!NoCancel && PnCtrl->Modified() &&
        MsgDlg(QStringLiteral("Отменить изменения?"), MsgKind::Confirmation, QMessageBox::Yes | QMessageBox::No, this) !=
            QMessageBox::Yes)
        return;
    reject();
}

void TFmCrd::closeEvent(QCloseEvent* e)
{
    // After accept the close goes ahead; any other close is handed to Cancel.
    if (result() == QDialog::Accepted) {
        QDialog::closeEvent(e);
        return;
    }
    // Cancel decides: it may keep the card open.
    e->ignore();
    Guarded([this] { Cancel(); })();
}

void TFmCrd::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        Guarded([this] { Cancel(); })();
        return;
    }
    // Enter without Shift saves the card; Shift+Enter goes on to the controls.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & Qt::ShiftModifier)) {
        Guarded([this] { SaveCrd(); })();
        return;
    }
    // The focused control's own keys: F2 for its button, F3 for a file, Backspace on a link.
    for (TWinCtrl* w : PnCtrl->All())
        if (w->WinControl && (w->WinControl->hasFocus() || w->WinControl->isAncestorOf(focusWidget()))) {
            bool done = false;
            Guarded([&] { done = w->KeyDown(e->key()); })();
            if (done)
                return;
        }
    QDialog::keyPressEvent(e);
}

// ------------------------------------------------------------ detail area

TWinDetBk::TWinDetBk(TObjList& AList, QWidget* parent) : QWidget(parent), List(AList) {}

bool TWinDetBk::Init(TObj* AObj, qint64 AUserId)
{
    // Builds one tab per child link of the user's detail book, each a list of the child object set
    // up with that link. It returns false and builds nothing when no book is loaded or the book
    // has no links.
    TDetBk book(List);
    book.LoadByUser(AObj, AUserId);
    if (!book.Loaded || book.DepList.empty())
        return false;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pages = new QTabWidget(this);
    layout->addWidget(pages);
    for (TDep* d : book.DepList) {
        auto* list = new TPnTbl(List, pages);
        list->InitByUser(d->ChildFld->Obj, d, AUserId);
        // A child's card needs its parent saved first.
        struct DetailCards : TCardWindows {
            DetailCards(TPnTbl& panel, TWinDetBk& book) : TCardWindows(panel), book_(book) {}
            void BeforeCard(TPnTbl& p) override
            {
                if (book_.OnNeedParentPost)
                    book_.OnNeedParentPost(p);
            }
            TWinDetBk& book_;
        };
        // Child cards opened from a tab go through DetailCards, which asks this book's owner to
        // post the parent first.
        list->SetWindows(std::make_unique<DetailCards>(*list, *this));
        // Any change in a child list is passed on to OnAfterChange together with that list.
        connect(list, &TPnTbl::dataChanged, this, Guarded([this, list] {
            if (OnAfterChange)
                OnAfterChange(*list);
        }));
        pages->addTab(list, d->ChildName2());
        Tabs.push_back(list);
    }
    return true;
}

void TWinDetBk::SetParentId(const Value& AId)
{
    for (TPnTbl* t : Tabs)
        t->SetParentId(AId);
}

void TWinDetBk::Open()
{
    for (TPnTbl* t : Tabs)
        t->Open();
}

void TWinDetBk::EnableAddBtn()
{
    for (TPnTbl* t : Tabs)
        t->EnableAddBtn();
}

void TWinDetBk::SaveUserColumns()
{
    for (TPnTbl* t : Tabs)
        t->SaveUserColumns();
}

// ------------------------------------------------------------ the list's windows

TCardWindows::~TCardWindows() = default;

bool TCardWindows::OpenCard(TPnTbl& p, bool add)
{
    TObjList& list = p.List.ObjList();
    // Opens a modal card over the list: for adding, with the list's default values, link and
    // parent id; for editing, on the list's current record. OnCrdChange lets the list update its
    // row after each post, including posts made for details.
    TFmCrd card(list, p.List.Obj(), add ? cmAdd : cmEdit, &p);
    card.Init();
    card.OnCrdChange = [&p](const Value& id, bool isNew) { p.CrdChange(id, isNew); };
    TRec& rec = *card.PnCtrl->Rec;
    if (add) {
        rec.DefaultValues = p.List.DefaultValues();
        rec.CopyChilds = true;
        card.SetDefaultValues(p.List.Dep(), p.List.ParentId());
    } else {
        WaitCursor wait;
        card.SetRecId(p.RecId());
        rec.UpdForChange = true;
    }
    if (card.Execute(&p))
        return true;
    // Cancelled after its details were saved: the row shows what the database now holds.
    if (card.Saved)
        p.RefreshRecord(card.RecId());
    return false;
}

void TCardWindows::OpenParentCard(TObj* obj, const Value& id)
{
    TFmCrd card(panel_.List.ObjList(), obj, cmEdit, &panel_);
    card.Init();
    // Set before SetRecId, so the record is loaded with this flag already on.
    card.PnCtrl->Rec->InclHideFltrs = true;
    card.SetRecId(id);
    card.Execute(&panel_);
}

bool TCardWindows::QuickFilter(TPnTbl& p)
{
    // The filter card is built once and kept, so the values entered stay for the next call. It
    // never posts, never asks before closing, has no details, and allows gray check boxes so a box
    // can stay unset.
    if (!filterCard_) {
        auto* card = new TFmCrd(p.List.ObjList(), p.List.Obj(), cmFltr, &p);
        card->NoDetail = card->NoPost = card->NoCancel = true;
        card->Init();
        card->AddClearButton();
        card->PnCtrl->AllowGrayed = true;
        card->PnCtrl->Rec->NoEvents = true;
        card->PnCtrl->DisableNotFltrFields();
        filterCard_ = card;
    }
    if (!filterCard_->Execute(&p))
        return false;
    // One condition per control the user filled in.
    std::vector<std::pair<TFld*, Value>> values;
    // Only field controls that report a change give a condition; each pairs the field with the
    // control's current value.
    for (TWinCtrl* w : filterCard_->PnCtrl->All())
        if (w->Fld() && w->Modified())
            values.emplace_back(w->Fld(), w->GetValue());
    p.List.SetQuickFltr(values);
    return true;
}

void AttachCards(TPnTbl& APanel)
{
    APanel.SetWindows(std::make_unique<TCardWindows>(APanel));
}

// ------------------------------------------------------------ record chooser

TFmSelVal::TFmSelVal(TObjList& AList, TObj* AObj, const QString& ACaption, QWidget* parent) : QDialog(parent)
{
    InitForm(this);
    setWindowTitle(ACaption.isEmpty() ? AObj->Name() : ACaption);
    auto* layout = new QVBoxLayout(this);
    list_ = new TPnGrpTbl(AList, this);
    list_->InitByUser(AObj, nullptr, AList.db().CurrentUserId);
    list_->PnTbl->DisableAddEditDel = AObj->Meta();
    // OK (or Enter) with nothing to choose says so and keeps the chooser open.
    auto choose = [this] {
        if (list_->PnTbl->FocusedRow() < 0) {
            MsgDlg(QStringLiteral("Запись не выбрана."), MsgKind::Warning, QMessageBox::Ok, this);
            return;
        }
        accept();
    };
    // The list's activation chooses just as OK does.
    list_->PnTbl->ActivateOwnsDblClick = true;
    connect(list_->PnTbl, &TPnTbl::activated, this, choose);
    layout->addWidget(list_, 1);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setText(QStringLiteral("ОК"));
    box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(box, &QDialogButtonBox::accepted, this, choose);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
    // Wide enough for the columns, at least 330; as tall as the screen's proportions give, at least 300.
    const double scale = ScaledPPI(logicalDpiX() > 0 ? logicalDpiX() : 96) / 96.0;
    int width = 0;
    for (int c = 0; c < list_->PnTbl->Grid()->model()->columnCount(); ++c)
        width += list_->PnTbl->Grid()->columnWidth(c);
    // Columns totalling 400 at scale 1 give 424 (the minimum being 330). A tree group adds 204,
    // giving 628.
    width = std::max(width + 24, static_cast<int>(330 * scale));
    if (list_->PnTreeGrp)
        width += static_cast<int>(204 * scale);
    const QRect work = screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 800);
    // The height follows the screen's aspect ratio. On a 1920 × 1080 work area, width 424 gives
    // 1080 · 424 / 1920 = 238, raised to 300.
    const int height = std::max(static_cast<int>(static_cast<double>(work.height()) * width / work.width()),
                                static_cast<int>(300 * scale));
    resize(width, height);
}

TFmSelVal::~TFmSelVal()
{
    // The list's column layout is saved however the chooser was closed.
    list_->PnTbl->SaveUserColumns();
}

bool TFmSelVal::Execute()
{
    // Opens the list at Value_. After OK with a focused row, Value_ becomes that row's id;
    // otherwise Value_ is left as it was.
    list_->Open(Value_);
    NormalCursor normal;
    if (exec() != QDialog::Accepted)
        return false;
    if (list_->PnTbl->FocusedRow() < 0)
        return false;
    Value_ = list_->PnTbl->RecId();
    return true;
}

}  // namespace korvanta
