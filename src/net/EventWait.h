#pragma once
// Waiting for the network inside a call that must return its answer: a
// nested event loop that runs until a condition holds or a time limit
// passes, woken by the signals that may change the condition.

#include "db/ExceptionPos.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <functional>

namespace korvanta {

class EventWait {
public:
    explicit EventWait(int timeoutMs) : timeoutMs_(timeoutMs)
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, &loop_, [this] {
            timedOut_ = true;
            loop_.quit();
        });
    }
    // The condition is looked at again after each of these signals.
    template <typename Sender, typename Signal>
    void WakeOn(const Sender* sender, Signal signal, Qt::ConnectionType type = Qt::AutoConnection)
    {
        QObject::connect(sender, signal, &loop_, &QEventLoop::quit, type);
    }
    // Runs events until `done` holds (true) or the time limit passes (false).
    // A program that is ending runs no more events: the wait ends silently
    // (SilentAbort) rather than spin on a loop that returns at once.
    bool Until(const std::function<bool()>& done)
    {
        timer_.start(timeoutMs_);
        while (!done()) {
            if (timedOut_)
                return false;
            if (loop_.exec() < 0)
                throw SilentAbort();
        }
        return true;
    }

private:
    int timeoutMs_;
    QEventLoop loop_;
    QTimer timer_;
    bool timedOut_ = false;
};

}  // namespace korvanta
