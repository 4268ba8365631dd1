/*
 * Container kinds: the card's root, a tab set with its tabs, and a button. The root and the tab
 * override CreateControl without placing a widget. They only set the host that their children are
 * placed on.
 */
#include "TWinCtrlKinds.h"

#include "TPnCtrl.h"

#include <QPushButton>
#include <QTabWidget>

namespace korvanta {

void TWinCtrlRoot::CreateControl(QWidget*, double)
{
    // The root's children sit directly on the panel.
    host_ = &Owner;
}

QWidget* TWinCtrlPageCon::MakeWidget(QWidget* AParent)
{
    return new QTabWidget(AParent);
}

void TWinCtrlPageCon::SizeWidget(int AWidth, int AHeight)
{
    WinControl->resize(AWidth, AHeight);
}

void TWinCtrlTab::CreateControl(QWidget*, double)
{
    // A tab's parent control is the tab set, whose widget is the QTabWidget; without one, the page
    // is created but not added.
    auto* tabs = ParentWinCtrl ? qobject_cast<QTabWidget*>(ParentWinCtrl->WinControl) : nullptr;
    auto* page = new QWidget();
    if (tabs)
        tabs->addTab(page, Ctrl->Name());
    host_ = page;
    WinControl = page;
}

QWidget* TWinCtrlButton::MakeWidget(QWidget* AParent)
{
    return new QPushButton(Ctrl->Name(), AParent);
}

void TWinCtrlButton::SetReadOnly(bool AValue)
{
    TWinCtrl::SetReadOnly(AValue);
    WinControl->setEnabled(!AValue);
}

}  // namespace korvanta
