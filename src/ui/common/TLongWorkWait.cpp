#include "TLongWorkWait.h"

#include "db/ExceptionPos.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QTimer>
#include <thread>

namespace korvanta {

namespace {

// Holds back the user's input while the work runs; Escape cancels it.
class InputGate : public QObject {
public:
    explicit InputGate(std::function<void()> AEscape) : escape_(std::move(AEscape)) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
                escape_();
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::Close:
        case QEvent::ContextMenu:
        case QEvent::Drop:
            return true;
        default:
            return false;
        }
    }

private:
    std::function<void()> escape_;
};

}  // namespace

void TLongWorkWait::Run(TDB& ADb, const std::function<void()>& AWork)
{
    // Work started from inside work runs where it is.
    if (running_) {
        AWork();
        return;
    }
    running_ = true;
    const auto notRunning = qScopeGuard([this] { running_ = false; });
    QEventLoop loop;
    std::exception_ptr error;
    bool cancelled = false, shown = false;
    // Each Escape asks again: one that came before the statement reached the
    // server may have found nothing to cancel.
    InputGate gate([&] {
        if (!cancelled)
            status_(QStringLiteral("Отмена чтения…"));
        cancelled = true;
        ADb.attachment().Cancel();
    });
    qApp->installEventFilter(&gate);
    QTimer show;
    show.setSingleShot(true);
    QObject::connect(&show, &QTimer::timeout, &loop, [&] {
        shown = true;
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
        status_(QStringLiteral("Идет чтение записей… Esc — отменить"));
        if (OnShown)
            OnShown();
    });
    show.start(ShowAfterMs);
    // The loop is left by a call queued to it: one posted before it runs waits for it.
    std::thread worker([&] {
        try {
            AWork();
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    // Data arriving from the server waits too: what it would read or change is in use.
    loop.exec(QEventLoop::ExcludeSocketNotifiers);
    worker.join();
    show.stop();
    qApp->removeEventFilter(&gate);
    if (shown)
        QGuiApplication::restoreOverrideCursor();
    if (shown || cancelled)
        status_(QString());
    if (cancelled)
        ADb.attachment().ForgetCancel();
    if (!error)
        return;
    if (cancelled) {
        try {
            std::rethrow_exception(error);
        } catch (const FbError& e) {
            if (!IsCancelled(e))
                throw;
            status_(QStringLiteral("Чтение записей отменено."));
            throw SilentAbort();
        }
    }
    std::rethrow_exception(error);
}

}  // namespace korvanta
