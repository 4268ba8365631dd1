// The server service:
//   server [--port N] [--listen ADDRESS] [--protocol N] [--fixed-time yyyy-MM-ddTHH:mm:ss]
//          [--max-connections N] [--max-pending-mb N] [--max-log-lines N]
// Stops cleanly on SIGTERM, SIGINT and SIGHUP.
#include "ServerService.h"

#include "db/ExceptionPos.h"
#include "net/StopSignals.h"

#include <QCoreApplication>
#include <cstdio>

using namespace korvanta;

namespace {

int Usage()
{
    std::fputs("Использование: server [--port N] [--listen ADDRESS] [--protocol N] "
               "[--fixed-time yyyy-MM-ddTHH:mm:ss]\n"
               "       [--max-connections N (200)] [--max-pending-mb N (64)] [--max-log-lines N в минуту (600)]\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    BlockStopSignals();
    // The service has no windows to share a loop with: Qt's own event loop
    // costs it less a request than GLib's.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    ServerOptions options;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        if (i + 1 >= args.size())
            return Usage();
        const QString v = args[++i];
        bool ok = true;
        if (a == u"--port")
            options.port = v.toUShort(&ok);
        else if (a == u"--listen")
            ok = options.listen.setAddress(v);
        else if (a == u"--protocol")
            options.protocol = v.toInt(&ok);
        else if (a == u"--fixed-time")
            ok = (options.fixedTime = QDateTime::fromString(v, Qt::ISODate)).isValid();
        else if (a == u"--max-connections")
            ok = (options.maxConnections = v.toInt(&ok)) > 0 && ok;
        else if (a == u"--max-pending-mb") {
            const qint64 mb = v.toLongLong(&ok);
            ok = ok && mb > 0 && mb <= 1024 * 1024;  // up to a terabyte: the product stays in range
            options.maxPendingBytes = mb * 1024 * 1024;
        }
        else if (a == u"--max-log-lines")
            ok = (options.maxLogLinesPerMinute = v.toInt(&ok)) > 0 && ok;
        else
            return Usage();
        if (!ok)
            return Usage();
    }

    ServerService* running = nullptr;
    bool stopping = false;
    OnStopSignals(&app, [&] {
        if (stopping)
            return;
        stopping = true;
        // Clients hear why before their connection closes.
        if (running)
            running->Stop(QStringLiteral("Сервер остановлен администратором."), [&app] { app.quit(); });
        else
            app.quit();
    });

    ServerService service(options);
    running = &service;
    try {
        service.Start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const int rc = app.exec();
    service.Write(QStringLiteral("Сервер остановлен."));
    return rc;
}
