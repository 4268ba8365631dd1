#pragma once
// The server service: greets each client with its protocol version, answers
// "GetDate" and "GetDateTime" from its own clock, ignores "Ping", ends a
// connection on "Discon", and answers a line it cannot read with the fixed
// bad-packet or bad-JSON reply before closing that connection. What all
// clients together may cost it is bounded: the number of connections, the
// bytes held for lines not yet ended, and the lines of its log.

#include "net/TCon.h"

#include <QDateTime>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <functional>

namespace korvanta {

struct ServerOptions {
    QHostAddress listen = QHostAddress::Any;
    quint16 port = 3040;
    int protocol = 4;
    // A fixed clock for tests and demonstrations; invalid: the real one.
    QDateTime fixedTime;
    // Connections at once; one more is told the service is busy and closed.
    int maxConnections = 200;
    // Bytes of unfinished lines all connections may hold together; past it
    // the connection holding most is closed.
    qint64 maxPendingBytes = 64 * 1024 * 1024;
    // Log lines a minute; the rest are counted and the count logged.
    int maxLogLinesPerMinute = 600;
};

class ServerService : public QObject {
    Q_OBJECT
public:
    explicit ServerService(ServerOptions options, QObject* parent = nullptr);
    // Fails with a message when the port cannot be opened.
    void Start();
    // Tells every client why the service ends ("Discon" with the reason),
    // closes the connections and stops listening. `done` runs once every
    // connection has closed, or after `waitMs` at the latest.
    void Stop(const QString& reason, const std::function<void()>& done, int waitMs = 3000);
    quint16 port() const { return server_.serverPort(); }
    int connectionCount() const { return connections_; }
    // Where log lines go (standard error by default), and the way to it that
    // keeps a flood of clients' failures from filling the disk.
    std::function<void(const QString&)> Log;
    void Write(const QString& ALine);
    // The local date and time of the service's clock.
    struct LocalNow {
        QDate date;
        int msecs = 0;  // since midnight
    };
    LocalNow Now();
    // After a connection read: the unfinished lines of all of them within bounds.
    void CheckPendingBytes();
    // After a connection read: its replies go out before the loop waits again.
    void FlushLater(class ServerConnection* con);

signals:
    void connectionClosed();

private:
    void Accept();
    void FlushReplies();

    ServerOptions options_;
    QTcpServer server_;
    int connections_ = 0;
    QList<QPointer<class ServerConnection>> live_;
    QList<QPointer<class ServerConnection>> unflushed_;
    qint64 logWindowStart_ = 0;  // msecs since epoch
    qint64 zoneReadAt_ = -1;     // msecs since epoch
    int logLines_ = 0, logSkipped_ = 0;
};

// One client's connection on the server's side.
class ServerConnection : public TCon {
    Q_OBJECT
public:
    // Commands are short words; a longer one is not repeated in replies or the log.
    static constexpr qsizetype kMaxCommandLength = 64;
    ServerConnection(QTcpSocket* socket, ServerService& service);
    // Sends "Discon" with the reason and closes once it is written.
    void SayGoodbye(const QString& reason);
    // Bytes received and not yet a whole line.
    qint64 PendingBytes() const;
    // Closed for holding too much of the service's memory.
    void DropForMemory();

protected:
    void DispatchPack(TPack& APack) override;
    void OnReceiveFailure(const QString& AText, bool ABadJson) override;
    void OnDispatchFailure(const QString& AText) override;
    void AfterReceive() override;
    // The server's commands answer at once and never wait.
    bool DispatchesInPlace() const override { return true; }

private:
    void Reply(const TPack& request, const std::function<void(TPack&)>& fill);
    ServerService& service_;
    QString peer_;
};

}  // namespace korvanta
