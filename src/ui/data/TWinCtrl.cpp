/*
 * Base behaviour shared by every card control. The panel calls CreateControl, which builds the
 * kind's widget and then places it and its label at the layout's coordinates, scaled by the card's
 * factor. Bind hooks a record item so that changes made to the record reach SetValue. UserChanged
 * sends the widget's value back to the item with WinCtrlChanging raised. ShowWC walks up the
 * parent chain so the control comes into view.
 */
#include "TWinCtrl.h"

#include "TPnCtrl.h"
#include "db/TDB.h"

#include <QLabel>
#include <QScopedValueRollback>
#include <QTabWidget>

namespace korvanta {

TWinCtrl::TWinCtrl(TPnCtrl& AOwner, TCtrl* ACtrl, TWinCtrl* AParent) : Owner(AOwner), Ctrl(ACtrl), ParentWinCtrl(AParent)
{
}

TWinCtrl::~TWinCtrl()
{
    // Clears the item's callback so that an item living longer than this control does not call
    // into a destroyed object.
    if (RecItem)
        RecItem->OnChangeForWinCtrl = nullptr;
}

TDB& TWinCtrl::db() const
{
    return Owner.Rec->db();
}

QString TWinCtrl::Caption() const
{
    // With a field, the caption is the field's name; otherwise it is the layout item's own name.
    return Fld() ? Fld()->Name() : Ctrl->Name();
}

void TWinCtrl::CreateControl(QWidget* AParent, double AScale)
{
    host_ = AParent;
    // The widget must exist before Place, which moves and sizes WinControl.
    WinControl = MakeWidget(AParent);
    Place(AParent, AScale);
}

void TWinCtrl::SizeWidget(int AWidth, int /*AHeight*/)
{
    // The height comes from the widget's size hint, not from the layout, so a one-line edit keeps
    // its natural height.
    WinControl->resize(AWidth, WinControl->sizeHint().height());
}

void TWinCtrl::Place(QWidget* AParent, double AScale)
{
    // Rounds to the nearest pixel: at scale 1.25, a left of 10 gives 12.5 + 0.5, which truncates
    // to 13.
    auto px = [AScale](int v) { return static_cast<int>(v * AScale + 0.5); };
    // Kinds whose MakeWidget returns null place only their label.
    if (WinControl) {
        WinControl->move(px(Ctrl->CLeft()), px(Ctrl->CTop()));
        SizeWidget(px(Ctrl->CWidth()), px(Ctrl->CHeight()));
        WinControl->show();
    }
    if (Ctrl->HasLabel()) {
        LabelControl = new QLabel(Fld() ? Fld()->Name() + u':' : Ctrl->Name(), AParent);
        LabelControl->move(px(Ctrl->LLeft()), px(Ctrl->LTop()));
        LabelControl->adjustSize();
        LabelControl->show();
    }
}

void TWinCtrl::Bind(TRecItem* AItem)
{
    RecItem = AItem;
    RecItem->ForCrd = true;
    // This callback is cleared again in the destructor.
    RecItem->OnChangeForWinCtrl = [this](TRecItem& i) { RecItemChange(i); };
}

void TWinCtrl::RecItemChange(TRecItem& AItem)
{
    SetValue(AItem.value());
}

void TWinCtrl::UserChanged()
{
    if (RecItem) {
        Value v;
        try {
            // If GetValue throws ExceptionPos, v stays the empty Value that is stored.
            v = GetValue();
            MarkRefused(QString());
        } catch (const ExceptionPos& e) {
            // Text that is no value (yet): the record holds none rather than
            // the last one that was, and the control says why; saving refuses it.
            MarkRefused(e.message());
        }
        // The flag is restored when the scope ends, even if SetValue throws.
        const QScopedValueRollback changing(RecItem->WinCtrlChanging, true);
        RecItem->SetValue(v);
    } else {
        // A control with no bound item keeps its own modified flag, and Modified reports it.
        FModified = true;
    }
    if (OnChange)
        OnChange(*this);
}

void TWinCtrl::ShowWC()
{
    std::vector<TWinCtrl*> tabs;
    // Tabs are collected innermost first. The reverse loop selects them outermost first, so each
    // outer page is current before the tab inside it is chosen.
    for (TWinCtrl* p = ParentWinCtrl; p; p = p->ParentWinCtrl)
        if (p->Kind() == ctTab)
            tabs.push_back(p);
    for (auto it = tabs.rbegin(); it != tabs.rend(); ++it)
        if (auto* con = qobject_cast<QTabWidget*>((*it)->ParentWinCtrl->WinControl))
            con->setCurrentWidget((*it)->WinControl);
    if (QWidget* w = FocusTarget())
        w->setFocus();
}

void RaiseUnknownKind(TDB& db, const char* where, TCtrlType AKind)
{
    RaiseMsgFmt(QStringLiteral("%s: Неизвестный тип контрола \"%s\"."), {QString::fromLatin1(where), CtrlKindName(db, AKind)});
}

}  // namespace korvanta
