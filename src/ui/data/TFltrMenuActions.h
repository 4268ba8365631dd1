#pragma once
// The saved filters' entries of a filter menu (a list's or a pivot report's):
// the temporary ones (one in force at a time), the permanent ones, the
// user's own hidden ones, each section after a separator, each entry marked
// as the menu's marks say. A click changes the marks, then is told.

#include "engine/records/TFltr.h"

#include <functional>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;

namespace korvanta {

class TFltrMenuActions {
public:
    TFltrMenuActions(QMenu& AMenu, TFltrMenu& AFltrMenu, std::function<void()> AOnClick);
    ~TFltrMenuActions();
    // The entries anew (those added before go).
    void Build();
    // The marks as the saved filters' menu holds them (Qt flips an entry itself on a click).
    void Sync();

private:
    void Clear();
    QMenu& menu_;
    TFltrMenu& fltrMenu_;
    std::function<void()> onClick_;
    std::vector<std::pair<QAction*, qint64>> entries_;
    std::vector<QAction*> separators_;
    QActionGroup* temps_ = nullptr;
};

}  // namespace korvanta
