#pragma once
// One control of a card: its widget, its label, the record item it edits.
// Each kind of control is a class of its own (TWinCtrlKinds.h), made by the
// panel from a table of kind → factory; this base binds a control to its
// record item, passes what the user changes on to the record and brings a
// control into view.

#include "engine/layouts/TCrd.h"
#include "engine/records/TRec.h"

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace korvanta {

class TPnCtrl;

class TWinCtrl {
public:
    TWinCtrl(TPnCtrl& AOwner, TCtrl* ACtrl, TWinCtrl* AParent);
    virtual ~TWinCtrl();

    TPnCtrl& Owner;
    TCtrl* Ctrl;
    TWinCtrl* ParentWinCtrl;
    std::vector<std::unique_ptr<TWinCtrl>> Children;
    QWidget* WinControl = nullptr;
    QLabel* LabelControl = nullptr;
    TRecItem* RecItem = nullptr;
    bool FModified = false;
    std::function<void(TWinCtrl&)> OnChange;

    TCtrlType Kind() const { return Ctrl->CtrlType; }
    TFld* Fld() const { return Ctrl->Fld; }
    QString Caption() const;
    bool Modified() const { return RecItem ? RecItem->Modified : FModified; }
    bool ReadOnly() const { return readOnly_; }

    // Builds the widget (and its label) on the parent's page; the panel calls it.
    virtual void CreateControl(QWidget* AParent, double AScale);
    virtual Value GetValue() const { return Value(); }
    virtual void SetValue(const Value& /*AValue*/) {}
    virtual void SetReadOnly(bool AValue) { readOnly_ = AValue; }
    virtual void Clear() { SetValue(Value()); }
    virtual void ButtonClick() {}
    virtual bool KeyDown(int /*AKey*/) { return false; }

    void Bind(TRecItem* AItem);
    // The record item changed (formula, default, load): shown without flowing back.
    void RecItemChange(TRecItem& AItem);
    // The user changed the widget.
    void UserChanged();
    // Brings the control into view: every tab around it made current, then the focus.
    void ShowWC();
    // Why the typed text is refused (shown at the control), or empty.
    const QString& Refused() const { return refused_; }
    // The widget children are placed on (a tab's page, or the parent's).
    QWidget* Host() const { return host_; }

protected:
    TDB& db() const;
    // The widget made, at the layout item's place and size, with its label.
    virtual QWidget* MakeWidget(QWidget* AParent) = 0;
    // Sizes the widget to the layout's width; a control of fixed height keeps its own.
    virtual void SizeWidget(int AWidth, int AHeight);
    // The widget that takes the focus when the control is brought into view, or none.
    virtual QWidget* FocusTarget() const { return WinControl; }
    // A refusal shown at the control (or its end, for an empty message).
    virtual void MarkRefused(const QString& AMessage) { refused_ = AMessage; }
    void Place(QWidget* AParent, double AScale);

    bool updating_ = false;  // the widget is being set from the record
    bool readOnly_ = false;
    QString refused_;
    QWidget* host_ = nullptr;
};

// The raising message of a kind no control is made for.
[[noreturn]] void RaiseUnknownKind(TDB& db, const char* where, TCtrlType AKind);

}  // namespace korvanta
