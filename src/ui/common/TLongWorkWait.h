#pragma once
// The windows' way of running long database work: on a thread of its own,
// while the windows repaint; after half a second the status bar says that
// it works and that Escape cancels it, and the cursor shows it. The user's
// other input waits until the work ends; Escape cancels the statement the
// database runs, and the caller then sees a silent abort.

#include "db/TDB.h"

#include <QString>
#include <functional>

namespace korvanta {

class TLongWorkWait : public TLongWork {
public:
    // AStatus shows a text in the status bar; an empty one puts back what
    // was there before the first.
    explicit TLongWorkWait(std::function<void(const QString&)> AStatus) : status_(std::move(AStatus)) {}
    void Run(TDB& ADb, const std::function<void()>& AWork) override;

    // How long the work runs before the window says it works.
    int ShowAfterMs = 500;
    // Told when the window says that it works (tests press Escape then).
    std::function<void()> OnShown;

private:
    std::function<void(const QString&)> status_;
    bool running_ = false;
};

}  // namespace korvanta
