/*
 * Builds the toolbar of list panels and editors and keeps its own list of every button, menu entry
 * and separator, each with its kind. Each added action goes through Hook, which records it and
 * connects its click, so OnBtnClick runs before the button's own handler. Find, Button and
 * EnableAll work from that list rather than from the toolbar's children. TWinTitle is a bold,
 * framed label.
 */
#include "TMyToolBar.h"

#include "Common.h"

#include <QMenu>
#include <QToolButton>

namespace korvanta {

TMyToolBar::TMyToolBar(QWidget* parent) : QToolBar(parent)
{
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setFloatable(false);
    setMovable(false);
}

// OnBtnClick is read at each click, not when the button is made, so it can be set after the
// buttons are built.
QAction* TMyToolBar::Hook(QAction* a, TBtnType kind, std::function<void()> onClick)
{
    entries_.push_back({kind, a});
    connect(a, &QAction::triggered, this, Guarded([this, onClick = std::move(onClick)] {
        if (OnBtnClick)
            OnBtnClick();
        if (onClick)
            onClick();
    }));
    return a;
}

QAction* TMyToolBar::AddButton(TBtnType AKind, const QString& ACaption, QMenu* AMenu, std::function<void()> AOnClick)
{
    // An entry placed in a menu belongs to that menu and has no tool button, so Button() returns
    // null for its kind.
    QAction* a = AMenu ? AMenu->addAction(ACaption) : addAction(ACaption);
    return Hook(a, AKind, std::move(AOnClick));
}

QMenu* TMyToolBar::AddMenuButton(TBtnType AKind, const QString& ACaption, bool ASplit, std::function<void()> AOnClick)
{
    auto* menu = new QMenu(this);
    QAction* a = new QAction(ACaption, this);
    a->setMenu(menu);
    addAction(a);
    // The qobject_cast leaves the popup mode alone when the toolbar gives no tool button for the
    // action.
    if (auto* b = qobject_cast<QToolButton*>(widgetForAction(a)))
        b->setPopupMode(ASplit ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
    // Only a split button's main part gets AOnClick; an instant-popup button is hooked with no
    // handler but is still recorded under its kind.
    Hook(a, AKind, ASplit ? std::move(AOnClick) : std::function<void()>());
    return menu;
}

void TMyToolBar::AddSep()
{
    // Separators are recorded as btSep, so EnableAll also reaches them.
    entries_.push_back({btSep, addSeparator()});
}

QAction* TMyToolBar::Find(TBtnType AKind) const
{
    // Entries are kept in the order they were made, submenu entries after their button.
    for (const Entry& e : entries_)
        if (e.kind == AKind && AKind != btOther)
            return e.action;
    // btOther never matches, so any number of untyped buttons can share it and none of them is
    // found.
    return nullptr;
}

QToolButton* TMyToolBar::Button(TBtnType AKind) const
{
    QAction* a = Find(AKind);
    // Null when the kind is absent or when its action has no tool button, as for a menu entry.
    return a ? qobject_cast<QToolButton*>(widgetForAction(a)) : nullptr;
}

void TMyToolBar::EnableAll(bool AOn)
{
    for (const Entry& e : entries_)
        e.action->setEnabled(AOn);
}

TWinTitle::TWinTitle(QWidget* parent) : QLabel(parent)
{
    setFrameShape(QFrame::StyledPanel);
    QFont f = font();
    f.setBold(true);
    setFont(f);
}

}  // namespace korvanta
