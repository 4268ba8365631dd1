/*
 * Routes SIGTERM, SIGINT and SIGHUP to an event loop: a detached thread waits for them with
 * sigwait and writes one byte per signal into a socket pair, whose other end a socket notifier
 * reads before calling the stop callback. The pair is made once and kept in g_pipe.
 */
#include "StopSignals.h"

#include <QSocketNotifier>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace korvanta {

namespace {

int g_pipe[2] = {-1, -1};

sigset_t StopSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&set, sig);
    return set;
}

}  // namespace

void BlockStopSignals()
{
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void OnStopSignals(QObject* context, std::function<void()> stop)
{
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [stop = std::move(stop)] {
        char c;
        [[maybe_unused]] auto n = ::read(g_pipe[0], &c, 1);
        stop();
    });
    // sigwait takes only blocked signals, so the mask is set here, before the thread starts and
    // inherits it.
    BlockStopSignals();
    std::thread([] {
        const sigset_t set = StopSet();
        int sig = 0;
        while (sigwait(&set, &sig) == 0) {
            const char c = 1;
            [[maybe_unused]] auto n = ::write(g_pipe[1], &c, 1);
        }
    }).detach();
}

StopSignalsForChildren::StopSignalsForChildren()
{
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_UNBLOCK, &set, &old_);
}

StopSignalsForChildren::~StopSignalsForChildren()
{
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace korvanta
