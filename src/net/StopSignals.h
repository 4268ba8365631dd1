#pragma once
// A program asked to end (SIGTERM at a logout or from systemd, SIGINT,
// SIGHUP) ends through its event loop, not in the middle of a statement:
// the database engine's own handlers, which would shut it down from a thread
// of its own while the program still works with it, are kept out.

#include <QObject>
#include <csignal>
#include <functional>

namespace korvanta {

// The signals are taken by a thread of their own, so that none interrupts
// the engine's work in another; every thread made after this call inherits
// the block. Call first thing in main.
void BlockStopSignals();

// `stop` runs on the event loop of `context`'s thread, once per signal.
void OnStopSignals(QObject* context, std::function<void()> stop);

// While it lives, programs this thread starts (an office, a browser) take the
// signals as usual: a child inherits the block of the thread that made it.
class StopSignalsForChildren {
public:
    StopSignalsForChildren();
    ~StopSignalsForChildren();
    StopSignalsForChildren(const StopSignalsForChildren&) = delete;
    StopSignalsForChildren& operator=(const StopSignalsForChildren&) = delete;

private:
    sigset_t old_;
};

}  // namespace korvanta
