#pragma once
// A program asked to end (SIGTERM at a logout or from systemd, SIGINT,
// SIGHUP) ends through its event loop, not in the middle of a statement.
// Installed before any database opens: the embedded engine then keeps these
// handlers in its chain, where otherwise it takes the signals for itself and
// the program never ends.

#include <QObject>
#include <functional>

namespace korvanta {

// `stop` runs on the event loop of `context`'s thread, once per signal.
void OnStopSignals(QObject* context, std::function<void()> stop);

}  // namespace korvanta
