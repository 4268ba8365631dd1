/*
 * Fills a QMenu with one checkable action per visible saved filter of a TFltrMenu, in three
 * sections. The class owns the actions, separators and group it adds, and Clear deletes them
 * before each Build. A click goes to TFltrMenu::Click, then Sync re-reads every mark, then the
 * callback runs.
 */
#include "TFltrMenuActions.h"

#include "ui/common/Common.h"

#include <QActionGroup>
#include <QMenu>

namespace korvanta {

TFltrMenuActions::TFltrMenuActions(QMenu& AMenu, TFltrMenu& AFltrMenu, std::function<void()> AOnClick)
    : menu_(AMenu), fltrMenu_(AFltrMenu), onClick_(std::move(AOnClick))
{
}

TFltrMenuActions::~TFltrMenuActions() = default;

void TFltrMenuActions::Clear()
{
    // Deleting a QAction also removes it from the menu, so only this class's own entries
    // disappear.
    for (const auto& [action, id] : entries_)
        delete action;
    for (QAction* a : separators_)
        delete a;
    delete temps_;
    temps_ = nullptr;
    entries_.clear();
    separators_.clear();
}

void TFltrMenuActions::Build()
{
    Clear();
    temps_ = new QActionGroup(&menu_);
    // At most one temporary filter is checked at a time, and the checked one can still be
    // unchecked.
    temps_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    // The passes are 0 for temporary filters, 1 for permanent ones and 2 for afPermDefHide. A
    // section gets its separator only when it has at least one visible entry.
    for (int part = 0; part < 3; ++part) {
        bool first = true;
        for (const TFltrSave& s : fltrMenu_.SaveList) {
            if (!fltrMenu_.Visible(s))
                continue;
            const int kind = TFltrMenu::IsTemp(s.AccF) ? 0 : s.AccF == afPermDefHide ? 2 : 1;
            if (kind != part)
                continue;
            if (first)
                separators_.push_back(menu_.addSeparator());
            first = false;
            QAction* a = menu_.addAction(s.Name);
            a->setCheckable(true);
            a->setChecked(fltrMenu_.IsChecked(s.Id));
            if (kind == 0)
                temps_->addAction(a);
            entries_.push_back({a, s.Id});
            QObject::connect(a, &QAction::triggered, &menu_, Guarded([this, id = s.Id] {
                                 fltrMenu_.Click(id);
                                 // A click can change other entries' marks too, such as another
                                 // temporary filter's, so every mark is re-read.
                                 Sync();
                                 if (onClick_)
                                     onClick_();
                             }));
        }
    }
}

void TFltrMenuActions::Sync()
{
    for (const auto& [action, id] : entries_)
        action->setChecked(fltrMenu_.IsChecked(id));
}

}  // namespace korvanta
