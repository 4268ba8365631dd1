/*
 * ServerService listens on a TCP port, admits connections up to a limit and gives each socket to a
 * ServerConnection, which answers the clock commands and reports failures through the service's
 * rate-limited Write. The service keeps two lists of guarded pointers: live_, every admitted
 * connection, used to bound unfinished-line bytes and to say goodbye on Stop, and unflushed_,
 * connections whose replies wait to be written when the event loop is about to block. After each
 * read a connection's AfterReceive queues it for flushing and, when it holds part of a line, asks
 * the service to check memory.
 */
#include "ServerService.h"

#include "db/ExceptionPos.h"

#include <QAbstractEventDispatcher>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <memory>

namespace korvanta {

ServerService::ServerService(ServerOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options))
{
    // The default sink prefixes the local date and time, writes the line to stderr as UTF-8 and
    // flushes at once.
    Log = [](const QString& line) {
        const QByteArray text = (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) +
                                 line + u'\n').toUtf8();
        std::fwrite(text.constData(), 1, text.size(), stderr);
        std::fflush(stderr);
    };
    connect(&server_, &QTcpServer::newConnection, this, &ServerService::Accept);
    // Replies are written when the loop has handled what came and is about to
    // wait again: left to the sockets' own write signals, each reply waited
    // for another turn of the loop, which a short request felt as much as
    // its whole work.
    if (auto* dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &ServerService::FlushReplies);
}

void ServerService::Start()
{
    if (!server_.listen(options_.listen, options_.port))
        RaiseMsgFmt(QStringLiteral("Не удалось открыть порт %d на адресе %s: %s"),
                    {static_cast<int>(options_.port), options_.listen.toString(), server_.errorString()});
    Write(QStringLiteral("Сервер слушает %1:%2, протокол %3.")
            .arg(options_.listen.toString()).arg(server_.serverPort()).arg(options_.protocol));
}

void ServerService::Write(const QString& ALine)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A fixed one-minute window that starts at the first line, since logWindowStart_ begins at 0.
    // Lines skipped in the last window are reported only when a later line arrives. With a limit
    // of 600, 650 lines in one minute log 600, and the next window opens with a count of 50. The
    // count line itself goes straight to Log and is not counted.
    if (now - logWindowStart_ >= 60000) {
        if (logSkipped_ > 0)
            Log(QStringLiteral("За минуту пропущено строк журнала: %1.").arg(logSkipped_));
        logWindowStart_ = now;
        logLines_ = logSkipped_ = 0;
    }
    if (logLines_ >= options_.maxLogLinesPerMinute) {
        ++logSkipped_;
        return;
    }
    ++logLines_;
    Log(ALine);
}

void ServerService::FlushLater(ServerConnection* con)
{
    // Queued once, so each connection flushes at most once per turn of the loop.
    if (!unflushed_.contains(con))
        unflushed_ << con;
}

void ServerService::FlushReplies()
{
    // A connection closed since it replied is a null pointer here.
    const auto connections = std::exchange(unflushed_, {});
    for (const QPointer<ServerConnection>& con : connections)
        if (con)
            con->socket()->flush();
}

void ServerService::CheckPendingBytes()
{
    qint64 total = 0, most = -1;
    ServerConnection* largest = nullptr;
    for (const QPointer<ServerConnection>& con : live_) {
        if (!con)
            continue;
        const qint64 held = con->PendingBytes();
        total += held;
        // The strict comparison keeps the first of equally large connections. Because most starts
        // at -1, a connection is always chosen whenever one is alive. At most one connection is
        // dropped per call.
        if (held > most) {
            most = held;
            largest = con;
        }
    }
    if (total > options_.maxPendingBytes && largest)
        largest->DropForMemory();
}

ServerService::LocalNow ServerService::Now()
{
    // A fixed time returns the same instant on every call; the clock never advances.
    if (options_.fixedTime.isValid())
        return {options_.fixedTime.date(), options_.fixedTime.time().msecsSinceStartOfDay()};
    // Qt looks at the time zone file on every call for the local time, which
    // cost a request more than the rest of its answer: the service reads the
    // zone again once a minute, so a changed zone is seen within a minute.
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    // The zone is read again when it was never read, a minute has passed, or the clock has gone
    // backwards.
    if (zoneReadAt_ < 0 || ms - zoneReadAt_ >= 60000 || ms < zoneReadAt_) {
        tzset();
        zoneReadAt_ = ms;
    }
    const time_t secs = static_cast<time_t>(ms / 1000);
    tm t{};
    // When the C library cannot convert the time, Qt's conversion is used instead.
    if (!localtime_r(&secs, &t)) {
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(ms);
        return {now.date(), now.time().msecsSinceStartOfDay()};
    }
    return {QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday),
            ((t.tm_hour * 60 + t.tm_min) * 60 + std::min(t.tm_sec, 59)) * 1000 + static_cast<int>(ms % 1000)};
}

void ServerService::Stop(const QString& reason, const std::function<void()>& done, int waitMs)
{
    server_.close();
    for (const QPointer<ServerConnection>& con : live_)
        if (con)
            con->SayGoodbye(reason);
    auto* timer = new QTimer(this);
    // The shared flag makes done run once, whichever comes first: the timer or the last connection
    // closing.
    auto finished = std::make_shared<bool>(false);
    auto finish = [this, timer, done, finished] {
        if (*finished)
            return;
        *finished = true;
        timer->stop();
        done();
    };
    // With no connections, done runs at once and the timer is never started.
    if (connections_ == 0) {
        finish();
        return;
    }
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, finish);
    connect(this, &ServerService::connectionClosed, this, [this, finish] {
        if (connections_ == 0)
            finish();
    });
    timer->start(waitMs);
}

void ServerService::Accept()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // A refused socket gets the busy line, is closed, and deletes itself once disconnected. It
        // is never counted in connections_ or added to live_.
        if (connections_ >= options_.maxConnections) {
            Write(QStringLiteral("%1:%2: отказано, подключений уже %3.")
                      .arg(socket->peerAddress().toString())
                      .arg(socket->peerPort())
                      .arg(connections_));
            socket->write(QString::fromUtf8(kServerBusyLine).arg(connections_).toUtf8());
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        auto* con = new ServerConnection(socket, *this);
        // Null entries left by deleted connections are pruned at each admission, so live_ does not
        // grow with closed ones.
        live_.removeAll(nullptr);
        live_ << con;
        ++connections_;
        // The count falls on the socket's disconnect. The connectionClosed signal is what lets a
        // pending Stop see the count reach zero.
        connect(socket, &QTcpSocket::disconnected, con, [this, con] {
            --connections_;
            con->deleteLater();
            emit connectionClosed();
        });
        socket->write(QStringLiteral("Korvanta server. Protocol %1.\r\n").arg(options_.protocol).toLatin1());
    }
}

ServerConnection::ServerConnection(QTcpSocket* socket, ServerService& service)
    : TCon(socket, &service), service_(service),
      peer_(QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort()))
{
    service_.Write(QStringLiteral("Подключение %1.").arg(peer_));
    connect(socket, &QTcpSocket::disconnected, this,
            [this] { service_.Write(QStringLiteral("Отключение %1.").arg(peer_)); });
}

qint64 ServerConnection::PendingBytes() const
{
    return WSocket->bytesAvailable();
}

void ServerConnection::DropForMemory()
{
    // The held byte count is logged before abort discards the socket's buffers.
    service_.Write(QStringLiteral("%1: %2 байт без конца строки при нехватке памяти сервера. Соединение закрыто.")
                       .arg(peer_)
                       .arg(PendingBytes()));
    SendBadPack();
    WSocket->abort();
}

void ServerConnection::AfterReceive()
{
    if (WSocket->bytesToWrite() > 0)
        service_.FlushLater(this);
    // Only a connection left holding part of a line can have taken the
    // service past its bound.
    if (PendingBytes() > 0)
        service_.CheckPendingBytes();
}

void ServerConnection::SayGoodbye(const QString& reason)
{
    TPack discon;
    discon.AddCom(QStringLiteral("Discon"));
    discon.AddErr(reason);
    SendPack(discon);
    CloseSocket();
}

void ServerConnection::Reply(const TPack& request, const std::function<void(TPack&)>& fill)
{
    // Without InRetId nothing is sent at all, not even for an unknown command, though the log line
    // is still written.
    if (!request.HasPair(QStringLiteral("InRetId")))
        return;  // nobody waits for an answer
    TPack reply;
    // The echoed command is cut to kMaxCommandLength characters.
    reply.AddCom(request.GetCom().left(kMaxCommandLength));
    reply.AddInt(QStringLiteral("OutRetId"), request.GetInt(QStringLiteral("InRetId")));
    fill(reply);
    SendPack(reply);
    if (OverflowsPeer())
        service_.Write(QStringLiteral("%1: клиент не читает ответы. Соединение закрыто.").arg(peer_));
}

void ServerConnection::DispatchPack(TPack& APack)
{
    // A pack with no Com becomes an empty command, which falls through to the unknown-command
    // branch and is logged as "".
    const QString com = APack.HasPair(QStringLiteral("Com")) ? APack.GetCom() : QString();
    if (com == u"GetDate") {
        Reply(APack, [this](TPack& r) {
            r.AddResTrue();
            r.AddDate(QStringLiteral("Date"), TDateTime{SerialFromDate(service_.Now().date)});
        });
    } else if (com == u"GetDateTime") {
        Reply(APack, [this](TPack& r) {
            r.AddResTrue();
            const ServerService::LocalNow now = service_.Now();
            r.AddDate(QStringLiteral("DateTime"), TDateTime{SerialFromDayAndTime(SerialFromDate(now.date), now.msecs)});
        });
    } else if (com == u"Ping") {
        // keep-alive: nothing to answer
    } else if (com == u"Discon") {
        CloseSocket();
    } else if (com.size() > kMaxCommandLength) {
        // Never echoed: an oversized command would make the reply as large.
        service_.Write(QStringLiteral("%1: неизвестная команда длиной %2 символов.").arg(peer_).arg(com.size()));
        Reply(APack, [&](TPack& r) { r.AddResFalse(QStringLiteral("Неизвестная команда.")); });
    } else {
        service_.Write(QStringLiteral("%1: неизвестная команда \"%2\".").arg(peer_, com));
        Reply(APack, [&](TPack& r) { r.AddResFalse(QStringLiteral("Неизвестная команда \"%1\".").arg(com)); });
    }
}

void ServerConnection::OnReceiveFailure(const QString& AText, bool ABadJson)
{
    service_.Write(QStringLiteral("%1: %2 Соединение закрыто.").arg(peer_, AText));
    // ABadJson picks which fixed reply is sent; the log line is the same for both.
    if (ABadJson)
        SendBadJSON();
    else
        SendBadPack();
}

void ServerConnection::OnDispatchFailure(const QString& AText)
{
    service_.Write(QStringLiteral("%1: %2 Соединение закрыто.").arg(peer_, AText));
}

}  // namespace korvanta
