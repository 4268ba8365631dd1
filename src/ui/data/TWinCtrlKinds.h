#pragma once
// The kinds of card control, a class each (or one per family of kinds that
// differ by a detail). Cards of other records (the configurator's) derive
// from them.

#include "TWinCtrl.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;

namespace korvanta {

// ---- containers and decoration (TWinCtrlContainer.cpp)

// A caption alone; the base of the items that make no widget of their own.
class TWinCtrlLabel : public TWinCtrl {
public:
    using TWinCtrl::TWinCtrl;

protected:
    QWidget* MakeWidget(QWidget*) override { return nullptr; }
};

// The card's root: its children sit on the panel itself.
class TWinCtrlRoot : public TWinCtrlLabel {
public:
    using TWinCtrlLabel::TWinCtrlLabel;
    void CreateControl(QWidget* AParent, double AScale) override;
};

// A set of tabs.
class TWinCtrlPageCon : public TWinCtrl {
public:
    using TWinCtrl::TWinCtrl;

protected:
    QWidget* MakeWidget(QWidget* AParent) override;
    void SizeWidget(int AWidth, int AHeight) override;
};

// One tab of a set: its children sit on its page.
class TWinCtrlTab : public TWinCtrlLabel {
public:
    using TWinCtrlLabel::TWinCtrlLabel;
    void CreateControl(QWidget* AParent, double AScale) override;
};

class TWinCtrlButton : public TWinCtrl {
public:
    using TWinCtrl::TWinCtrl;
    void SetReadOnly(bool AValue) override;

protected:
    QWidget* MakeWidget(QWidget* AParent) override;
};

// ---- one-line edits (TWinCtrlEdit.cpp)

// What every one-line edit shares: the edit (with a side button for some
// kinds), its read-only look, a refused text in red with the reason.
class TWinCtrlLineEdit : public TWinCtrl {
public:
    using TWinCtrl::TWinCtrl;
    void SetReadOnly(bool AValue) override;

protected:
    QWidget* MakeEditWithButton(QWidget* AParent);
    QLineEdit* MakeEdit(QWidget* AParent);
    // What the user typed; the value goes to the record.
    virtual void Typed(const QString& AText);
    QWidget* FocusTarget() const override;
    void MarkRefused(const QString& AMessage) override;

    QLineEdit* edit_ = nullptr;
    QPushButton* button_ = nullptr;
};

// Text of the field's length.
class TWinCtrlText : public TWinCtrlLineEdit {
public:
    using TWinCtrlLineEdit::TWinCtrlLineEdit;
    Value GetValue() const override;
    void SetValue(const Value& AValue) override;

protected:
    QWidget* MakeWidget(QWidget* AParent) override;
};

// Text fields whose button hands the value to the desktop: mail, phone, Skype, site, file.
class TWinCtrlEdBt : public TWinCtrlText {
public:
    using TWinCtrlText::TWinCtrlText;
    void SetReadOnly(bool AValue) override;
    void ButtonClick() override;
    bool KeyDown(int AKey) override;

protected:
    QWidget* MakeWidget(QWidget* AParent) override;

private:
    void Open(const QString& AValue);
    void ChooseFile();
};

// A secret (the user's password): never shown. A stored one shows as a
// random number; none (or the empty one) as nothing. What the user types is
// stored as its hash, an empty text as the empty password's.
class TWinCtrlPas : public TWinCtrlText {
public:
    using TWinCtrlText::TWinCtrlText;
    Value GetValue() const override;
    void SetValue(const Value& AValue) override;

protected:
    QWidget* MakeWidget(QWidget* AParent) override;
};

// A number: in the list's form while the control lacks the focus, plain
// digits while it is typed in; a typed point is the decimal comma.
class TWinCtrlNumber : public TWinCtrlLineEdit {
public:
    using TWinCtrlLineEdit::TWinCtrlLineEdit;
    Value GetValue() const override;
    void SetValue(const Value& AValue) override;
    ~TWinCtrlNumber() override;

protected:
    QWidget* MakeWidget(QWidget* AParent) override;
    void Typed(const QString& AText) override;

private:
    TFldType NumberType() const;
    // The widget outlives this control (its parent deletes it): the filter goes with the control.
    QPointer<QObject> focusFilter_;
};

// A link chosen in the record chooser; the edit shows the parent's template text.
class TWinCtrlObjEditBtn : public TWinCtrlLineEdit {
public:
    using TWinCtrlLineEdit::TWinCtrlLineEdit;
    ~TWinCtrlObjEditBtn() override;
    Value GetValue() const override { return id_; }
    void SetValue(const Value& AValue) override;
    void SetReadOnly(bool AValue) override;
    void ButtonClick() override;
    bool KeyDown(int AKey) override;

protected:
    QWidget* MakeWidget(QWidget* AParent) override;
    void Typed(const QString&) override {}  // the edit only shows the chosen record

private:
    Value id_;
    QPointer<QObject> keyFilter_;
};

// ---- the other kinds (TWinCtrlOther.cpp)

// Several lines; Enter confirms the card, Shift+Enter breaks the line.
class TWinCtrlMemo : public TWinCtrl {
public:
    using TWinCtrl::TWinCtrl;
    Value GetValue() const override;
    void SetValue(const Value& AValue) override;
    void SetReadOnly(bool AValue) override;

protected:
    QWidget* MakeWidget(QWidget* AParent) override;
    void SizeWidget(int AWidth, int AHeight) override;

private:
    QPlainTextEdit* memo_ = nullptr;
};

// A date (or a date and time) with a check box: unchecked is an empty value.
class TWinCtrlDate : public TWinCtrl {
public:
    using TWinCtrl::TWinCtrl;
    Value GetValue() const override;
    void SetValue(const Value& AValue) override;
    void SetReadOnly(bool AValue) override;

protected:
    QWidget* MakeWidget(QWidget* AParent) override;
    QWidget* FocusTarget() const override { return nullptr; }

private:
    struct DateBox* box_ = nullptr;
};

// A flag: empty (grayed) until clicked, unless the field keeps three states.
class TWinCtrlCheck : public TWinCtrl {
public:
    using TWinCtrl::TWinCtrl;
    Value GetValue() const override;
    void SetValue(const Value& AValue) override;
    void SetReadOnly(bool AValue) override;

protected:
    QWidget* MakeWidget(QWidget* AParent) override;
    void SizeWidget(int AWidth, int AHeight) override;
    QWidget* FocusTarget() const override { return nullptr; }

private:
    QCheckBox* check_ = nullptr;
};

// A link chosen from a drop-down list of the parent's records.
class TWinCtrlObjComboBox : public TWinCtrl {
public:
    using TWinCtrl::TWinCtrl;
    Value GetValue() const override;
    void SetValue(const Value& AValue) override;
    void SetReadOnly(bool AValue) override;

protected:
    QWidget* MakeWidget(QWidget* AParent) override;

private:
    QComboBox* combo_ = nullptr;
};

}  // namespace korvanta
