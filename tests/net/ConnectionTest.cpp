// The client of the server service against the server service we ship (the
// real program on loopback) and against small scripted servers for the
// cases the real one never produces.
#include "support/Expect.h"
#include "support/ServerProcess.h"

#include "net/PacketCodec.h"
#include "net/TCliCon.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>
#include <gtest/gtest.h>
#include <cmath>
#include <csignal>

using namespace korvanta;
using korvanta::test::ServerProcess;
using korvanta::test::WaitFor;

namespace {

// The condition never holds, so this always waits the full time. Tests use that pause to let a
// late callback or server action happen before they check that nothing was reported.
void Settle(int ms = 100)
{
    WaitFor([] { return false; }, ms);
}

// A scripted server: greets with the given line and hands every packet to a handler.
class FakeServer {
public:
    // The default greeting is the one the real service sends. An empty greeting makes the fake
    // accept the connection and stay silent, which the handshake tests use for early closes and
    // timeouts.
    explicit FakeServer(QByteArray greeting = "Korvanta server. Protocol 4.\r\n") : greeting_(std::move(greeting))
    {
        // Port 0 lets the system pick a free port, and port() reads it back, so several fakes can
        // run side by side.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                clients << s;
                // onConnect runs before the greeting is queued.
                if (onConnect)
                    onConnect(s);
                if (!greeting_.isEmpty())
                    s->write(greeting_);
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
                    // One readyRead can carry several lines or only part of one. Looping on
                    // canReadLine handles each complete line and leaves a partial one buffered
                    // until its line end arrives.
                    while (s->canReadLine()) {
                        TPack p = DecodeLine(s->readLine(), cipher);
                        // The command is recorded before the handler runs, so received lists every
                        // packet even when onPack ignores it. The Discon and Ping checks rely on
                        // this.
                        received << p.GetCom();
                        if (onPack)
                            onPack(s, p);
                    }
                });
            }
        });
    }
    QString port() const { return QString::number(server.serverPort()); }
    void Send(QTcpSocket* s, const TPack& p) { s->write(EncodeLine(p, cipher)); }
    // Echoing InRetId as OutRetId lets the client match a reply to its request. The reply starts
    // out as a success; callers add a value or replace the result.
    static TPack ReplyTo(const TPack& request)
    {
        TPack r;
        r.AddCom(request.GetCom());
        r.AddInt("OutRetId", request.GetInt("InRetId"));
        r.AddResTrue();
        return r;
    }

    QTcpServer server;
    PacketCipher cipher;
    // The greeting is written only after a socket is appended here. So once a client's Connect has
    // seen the greeting, clients[0] is its socket.
    QList<QTcpSocket*> clients;
    QStringList received;
    std::function<void(QTcpSocket*)> onConnect;
    std::function<void(QTcpSocket*, TPack&)> onPack;

private:
    QByteArray greeting_;
};

// A raw connection to the server service, past its greeting; returns the greeting.
QByteArray OpenRaw(QTcpSocket& raw, const QString& port)
{
    // Returns empty if the connection is not made within 5 s or no full line arrives. Callers
    // treat an empty greeting as a failure.
    raw.connectToHost("127.0.0.1", port.toUShort());
    if (!raw.waitForConnected(5000) || !WaitFor([&] { return raw.canReadLine(); }))
        return QByteArray();
    return raw.readLine();
}

// Everything the server sends until it closes the connection.
bool ReadUntilClosed(QTcpSocket& raw, QByteArray& got, int ms = 5000)
{
    return WaitFor([&] {
        // Bytes are collected on every poll, so data arriving just before the close is kept. The
        // result tells whether the close came within ms.
        got += raw.readAll();
        return raw.state() == QAbstractSocket::UnconnectedState;
    }, ms);
}

// The service still answers a new client.
void ExpectServing(const QString& port)
{
    TCliCon con;
    con.Connect("127.0.0.1", port);
    // A serial above 40000 is taken as a real date, the same check ServesManyClientsAtOnce makes.
    EXPECT_GT(con.GetDate().serial, 40000);
    con.Disconnect();
}

// A client that records what it reports.
struct Client {
    TCliCon con;
    QStringList terminated;
    Client()
    {
        // Every reason is collected, so a test can tell no report from one report, and an empty
        // reason from no report at all.
        con.OnTerminate = [this](const QString& reason) { terminated << reason; };
    }
};

}  // namespace

TEST(ServerService, AnswersDateAndDateTimeFromItsClock)
{
    // The fixed clock makes the answers exact: the day is serial 44270, and 09:05:07 adds 32707 /
    // 86400 ≈ 0.37855 of a day.
    ServerProcess server({"--fixed-time", "2021-03-15T09:05:07"});
    ASSERT_FALSE(server.port.isEmpty()) << server.ReadLog().toStdString();
    Client c;
    c.con.Connect("127.0.0.1", server.port);
    EXPECT_TRUE(c.con.Connected());
    EXPECT_EQ(c.con.GetDate().serial, 44270);
    EXPECT_DOUBLE_EQ(c.con.GetDateTime().serial, 44270 + (9 * 3600 + 5 * 60 + 7) / 86400.0);
    c.con.Disconnect();
    // After the client's own Disconnect, the pause gives any stray OnTerminate call time to arrive
    // before checking that none came.
    Settle();
    EXPECT_TRUE(c.terminated.isEmpty());
    EXPECT_TRUE(WaitFor([&] {
        return server.ReadLog().contains("Отключение");
    }));
}

TEST(ServerService, AnswersTheLocalTimeOfItsZone)
{
    // A zone five hours from UTC without summer time: an answer in UTC, or in
    // a zone read wrongly, is hours off.
    const QByteArray savedZone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    // The child process takes its environment when ServerProcess starts it. Restoring TZ right
    // afterwards keeps the test process in its own zone.
    qputenv("TZ", "Asia/Yekaterinburg");
    ServerProcess server;
    if (hadZone)
        qputenv("TZ", savedZone);
    else
        qunsetenv("TZ");
    ASSERT_FALSE(server.port.isEmpty()) << server.ReadLog().toStdString();
    Client c;
    c.con.Connect("127.0.0.1", server.port);
    for (int i = 0; i < 3; ++i) {
        // The expected time is UTC plus five hours, turned into a serial the same way. The
        // 5-second tolerance is 5 / 86400 of a day.
        const QDateTime there = QDateTime::currentDateTimeUtc().addSecs(5 * 3600);
        const double expected = SerialFromDayAndTime(SerialFromDate(there.date()), there.time().msecsSinceStartOfDay());
        EXPECT_NEAR(c.con.GetDateTime().serial, expected, 5.0 / 86400);
        // The date and the date-time are separate requests, so near midnight they can fall on
        // different days; a tolerance of 1 allows for that.
        EXPECT_NEAR(c.con.GetDate().serial, std::floor(expected), 1);
    }
    c.con.Disconnect();
}

TEST(ServerService, RefusesAnotherProtocolWithoutEndingTheProgram)
{
    ServerProcess server({"--protocol", "5"});
    Client c;
    // A version mismatch shows up as Connect failing with a message, not through OnTerminate, and
    // the connection stays closed.
    EXPECT_MSG(c.con.Connect("127.0.0.1", server.port), "Версии протоколов клиента и сервера не совпадают.");
    Settle(300);
    EXPECT_TRUE(c.terminated.isEmpty());
    EXPECT_FALSE(c.con.Connected());
}

TEST(ServerService, ServesManyClientsAtOnce)
{
    ServerProcess server;
    std::vector<std::unique_ptr<Client>> clients;
    // All 30 clients connect before any of them asks, so the service answers while holding 30 open
    // connections.
    for (int i = 0; i < 30; ++i) {
        clients.push_back(std::make_unique<Client>());
        clients.back()->con.Connect("127.0.0.1", server.port);
    }
    for (auto& c : clients)
        EXPECT_GT(c->con.GetDateTime().serial, 40000);
    for (auto& c : clients)
        c->con.Disconnect();
}

TEST(ServerService, AnswersUnreadableLinesAndClosesThatConnection)
{
    ServerProcess server;
    PacketCipher cipher;
    struct Case {
        const char* name;
        QByteArray line;
        QByteArray reply;
    } cases[] = {
        {"not a packet", "this is no packet\r\n", kBadPackReply},
        {"not json", cipher.Encrypt("hello").toBase64() + "\r\n", kBadJsonReply},
    };
    // Each case uses a fresh raw socket, because the service answers the bad line with a fixed
    // reply and then closes that connection. ReadUntilClosed captures both the reply and the
    // close.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTcpSocket raw;
        EXPECT_EQ(OpenRaw(raw, server.port), "Korvanta server. Protocol 4.\r\n");
        raw.write(c.line);
        QByteArray got;
        EXPECT_TRUE(ReadUntilClosed(raw, got));
        EXPECT_EQ(got, c.reply);
    }
    ExpectServing(server.port);  // other clients are not disturbed
}

TEST(ServerService, RefusesDeepNestingOversizedCommandsAndPeersThatDoNotRead)
{
    ServerProcess server;
    PacketCipher cipher;
    {
        // 275 KB of nested arrays: the bad-packet reply, and the service lives on.
        QTcpSocket raw;
        ASSERT_FALSE(OpenRaw(raw, server.port).isEmpty());
        // 137000 opening and 137000 closing brackets make 274000 bytes of nesting. Encryption and
        // base64 make the line larger still, hence the 20 s allowance.
        const QByteArray json = "{\"Com\":" + QByteArray(137000, '[') + QByteArray(137000, ']') + "}";
        raw.write(cipher.Encrypt(json).toBase64() + "\r\n");
        QByteArray got;
        EXPECT_TRUE(ReadUntilClosed(raw, got, 20000));
        EXPECT_EQ(got, kBadPackReply);
    }
    {
        // A command of 10 000 characters is answered without being repeated.
        QTcpSocket raw;
        ASSERT_FALSE(OpenRaw(raw, server.port).isEmpty());
        TPack p;
        p.AddCom(QString(10000, u'X'));
        p.AddInt("InRetId", 1);
        raw.write(EncodeLine(p, cipher));
        ASSERT_TRUE(WaitFor([&] { return raw.canReadLine(); }));
        const QByteArray line = raw.readLine();
        // A reply line under 400 bytes shows that the 10000-character command is not copied into
        // the error answer.
        EXPECT_LT(line.size(), 400);
        TPack reply = DecodeLine(line, cipher);
        EXPECT_FALSE(reply.GetRes());
        EXPECT_EQ(reply.GetErr(), "Неизвестная команда.");
    }
    {
        // A client that sends without reading is cut off, not buffered for ever.
        QTcpSocket raw;
        ASSERT_FALSE(OpenRaw(raw, server.port).isEmpty());
        TPack p;
        p.AddCom("GetDateTime");
        p.AddInt("InRetId", 1);
        const QByteArray line = EncodeLine(p, cipher);
        QByteArray burst;
        // Each write sends 1000 copies of one request. Up to 400 writes, each waiting at most 50
        // ms, pile up answers that this socket never reads.
        for (int i = 0; i < 1000; ++i)
            burst += line;
        bool closed = false;
        for (int i = 0; i < 400 && !closed; ++i) {
            raw.write(burst);
            raw.waitForBytesWritten(50);
            // The loop stops as soon as the server cuts the connection. processEvents lets the
            // socket see the close between writes.
            closed = raw.state() != QAbstractSocket::ConnectedState;
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(closed || WaitFor([&] { return raw.state() != QAbstractSocket::ConnectedState; }, 20000));
        EXPECT_TRUE(WaitFor([&] { return server.ReadLog().contains("клиент не читает ответы"); }));
    }
    ExpectServing(server.port);
}

// What all clients together may cost the service is bounded: one client too
// many is told it is busy, the connection holding most of too many unfinished
// lines is closed, and a flood of failures does not flood the log.
TEST(ServerService, BoundsConnectionsUnfinishedLinesAndItsLog)
{
    ServerProcess server({"--max-connections", "2", "--max-pending-mb", "5", "--max-log-lines", "12"});
    QTcpSocket first, second;
    ASSERT_FALSE(OpenRaw(first, server.port).isEmpty());
    ASSERT_FALSE(OpenRaw(second, server.port).isEmpty());
    TCliCon third;
    // first and second already hold both slots, so the third is refused with a busy message and
    // the service logs the refusal.
    EXPECT_MSG(third.Connect("127.0.0.1", server.port), "Сервер занят: подключений уже 2. Повторите позже.");
    EXPECT_TRUE(WaitFor([&] { return server.ReadLog().contains("отказано, подключений уже 2"); }));

    // 3 MB each without a line end: the second pushes the total past 5 MB.
    const QByteArray chunk(64 * 1024, 'A');
    // 48 chunks of 64 KiB make 3 MiB per socket. The pause after each socket lets the server take
    // in first's bytes before second's arrive. That way the 5 MB total is crossed during second's
    // data, and only one of the two is expected to be closed.
    for (QTcpSocket* s : {&first, &second}) {
        for (int i = 0; i < 48; ++i)
            s->write(chunk);
        WaitFor([&] { return s->bytesToWrite() == 0; }, 10000);
        Settle(300);
    }
    EXPECT_TRUE(WaitFor([&] {
        return first.state() != QAbstractSocket::ConnectedState || second.state() != QAbstractSocket::ConnectedState;
    }, 10000));
    EXPECT_TRUE(server.ReadLog().contains("байт без конца строки при нехватке памяти сервера"));
    EXPECT_FALSE(first.state() != QAbstractSocket::ConnectedState && second.state() != QAbstractSocket::ConnectedState)
        << "only the connection holding most goes";
    // Both are aborted to free their slots. The probe loop then waits until the service greets a
    // new connection again.
    first.abort();
    second.abort();

    // Forty unknown commands: the log keeps to its lines a minute.
    ASSERT_TRUE(WaitFor([&] {
        // A fresh probe per try. It succeeds only once the service has dropped the two closed
        // connections.
        QTcpSocket probe;
        return OpenRaw(probe, server.port).startsWith("Korvanta");
    }));
    TCliCon con;
    con.Connect("127.0.0.1", server.port);
    // Each unknown command causes a failure entry. With the 12-line limit, the log stays within 12
    // lines and the last one, Unknown39, is not written.
    for (int i = 0; i < 40; ++i)
        con.Send(QString("Unknown%1").arg(i), false);
    Settle(500);
    // Called for its effect of refreshing server.log, which the checks below read.
    server.ReadLog();
    EXPECT_LE(server.log.count('\n'), 12);
    EXPECT_FALSE(server.log.contains("Unknown39"));
    con.Disconnect();
}

TEST(ServerService, TellsItsClientsWhyItStops)
{
    ServerProcess server;
    Client c;
    c.con.Connect("127.0.0.1", server.port);
    ::kill(static_cast<pid_t>(server.process.processId()), SIGTERM);
    // On SIGTERM the service tells connected clients why it stops. OnTerminate gets that reason
    // exactly once, and the process then exits with code 0.
    EXPECT_TRUE(WaitFor([&] { return !c.terminated.isEmpty(); }));
    EXPECT_EQ(c.terminated, QStringList{"Сервер остановлен администратором."});
    // The process may already have exited before this check, so either state counts.
    ASSERT_TRUE(server.process.state() == QProcess::NotRunning || server.process.waitForFinished(5000));
    EXPECT_EQ(server.process.exitCode(), 0);
}

TEST(ServerService, StopsCleanlyOnSignals)
{
    // A fresh service per signal, since each signal ends the process.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        ServerProcess server;
        ::kill(static_cast<pid_t>(server.process.processId()), sig);
        ASSERT_TRUE(server.process.waitForFinished(5000));
        EXPECT_EQ(server.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(server.process.exitCode(), 0);
        EXPECT_TRUE(QString::fromUtf8(server.process.readAllStandardError()).contains("Сервер остановлен."));
    }
}

TEST(AdminPingServer, PrintsTheServersClockOrTheFailure)
{
    ServerProcess server({"--fixed-time", "2021-03-15T09:05:07"});
    QProcess admin;
    // The output shows the date as dd.MM.yyyy and the hour without a leading zero.
    admin.start(QStringLiteral(KORVANTA_BIN_DIR "/korvanta-admin"), {"ping-server", "127.0.0.1:" + server.port});
    ASSERT_TRUE(admin.waitForFinished(10000));
    EXPECT_EQ(admin.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(admin.readAllStandardOutput()),
              QStringLiteral("Сервер 127.0.0.1:%1 отвечает.\nДата: 15.03.2021\nДата и время: 15.03.2021 9:05:07\n")
                  .arg(server.port));

    // Listening and then closing gives a port that nothing listens on, so a connection there is
    // refused.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const QString port = QString::number(closed.serverPort());
    closed.close();
    admin.start(QStringLiteral(KORVANTA_BIN_DIR "/korvanta-admin"), {"ping-server", "127.0.0.1:" + port});
    ASSERT_TRUE(admin.waitForFinished(10000));
    // A failed ping exits with 1 and writes the error, with its number, to standard error rather
    // than standard output.
    EXPECT_EQ(admin.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(admin.readAllStandardError()).trimmed(),
              QStringLiteral("Не удалось подключиться к серверу \"127.0.0.1:%1\". Ошибка #10061.").arg(port));
}

TEST(TCliConHandshake, VersionFollowsProtocolAndAnySeparator)
{
    // Only the number after the word Protocol matters: the separator and the text around it are
    // ignored. A greeting without that word is refused.
    struct Case {
        QByteArray greeting;
        bool accepted;
    } cases[] = {
        {"Korvanta server. Protocol 4.\r\n", true},
        {"Protocol:4.\r\n", true},
        {"Other service, Protocol_4. Welcome\r\n", true},
        {"Korvanta server. Protocol 5.\r\n", false},
        {"Hello\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.greeting.toStdString());
        // A new fake and a new client per case, so a refused handshake leaves nothing behind for
        // the next case.
        FakeServer fake(c.greeting);
        Client client;
        if (c.accepted) {
            client.con.Connect("127.0.0.1", fake.port());
            EXPECT_TRUE(client.con.Connected());
            client.con.Disconnect();
        } else {
            EXPECT_MSG(client.con.Connect("127.0.0.1", fake.port()), "Версии протоколов клиента и сервера не совпадают.");
        }
        Settle();
        EXPECT_TRUE(client.terminated.isEmpty());
    }
}

TEST(TCliConHandshake, FailuresBeforeTheFirstLineOnlyFailConnect)
{
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        const QString port = QString::number(closed.serverPort());
        closed.close();
        Client c;
        // A refused connection becomes Connect's failure message, carrying error number 10061.
        EXPECT_MSG(c.con.Connect("127.0.0.1", port), "Ошибка #10061.");
        Settle(200);
        EXPECT_TRUE(c.terminated.isEmpty());
    }
    {
        FakeServer fake("");
        // The fake closes right after accepting and sends no greeting. Connect then fails with an
        // empty message.
        fake.onConnect = [](QTcpSocket* s) { s->disconnectFromHost(); };
        Client c;
        EXPECT_MSG(c.con.Connect("127.0.0.1", fake.port()), "");
        Settle(200);
        EXPECT_TRUE(c.terminated.isEmpty());
        // The same connection object connects again later.
        FakeServer good;
        // After the failed Connect, the same TCliCon connects normally. A second Connect while
        // connected is refused.
        c.con.Connect("127.0.0.1", good.port());
        EXPECT_TRUE(c.con.Connected());
        EXPECT_MSG(c.con.Connect("127.0.0.1", good.port()),
                   "Уже производится попытка подключения или подключение уже установлено.");
    }
    {
        FakeServer silent("");
        Client c;
        // With a 1000 ms limit, the timeout message states 1 s.
        c.con.ConnectTimeoutMs = 1000;
        EXPECT_MSG(c.con.Connect("127.0.0.1", silent.port()), "Сервер не прислал приветствие за 1 с.");
        Settle(200);
        EXPECT_TRUE(c.terminated.isEmpty());
    }
}

TEST(TCliConEnd, ReportsTheReasonOnce)
{
    {
        // The server announces the end with a reason, then closes.
        FakeServer fake;
        Client c;
        c.con.Connect("127.0.0.1", fake.port());
        TPack discon;
        discon.AddCom("Discon");
        discon.AddErr("Сервер остановлен для обслуживания.");
        // The Discon packet carries the reason. The close that follows must not cause a second
        // report, which the pause before the comparison checks.
        fake.Send(fake.clients[0], discon);
        fake.clients[0]->disconnectFromHost();
        EXPECT_TRUE(WaitFor([&] { return !c.terminated.isEmpty(); }));
        Settle();
        EXPECT_EQ(c.terminated, QStringList{"Сервер остановлен для обслуживания."});
    }
    {
        // The server closes its end without a word: a clean close has no error number.
        FakeServer fake;
        Client c;
        c.con.Connect("127.0.0.1", fake.port());
        fake.clients[0]->disconnectFromHost();
        EXPECT_TRUE(WaitFor([&] { return !c.terminated.isEmpty(); }));
        // An orderly close by the server gives an empty reason, not an error text.
        EXPECT_EQ(c.terminated, QStringList{""});
    }
    {
        // An unreadable packet from the server ends the connection with the failure's text.
        FakeServer fake;
        Client c;
        c.con.Connect("127.0.0.1", fake.port());
        // kBadPackReply is the service's own answer to an unreadable line, and the client cannot
        // decode it as a packet.
        fake.clients[0]->write(kBadPackReply);
        EXPECT_TRUE(WaitFor([&] { return !c.terminated.isEmpty(); }));
        EXPECT_TRUE(c.terminated.value(0).startsWith("Ошибка приема пакета")) << c.terminated.value(0).toStdString();
    }
    {
        // The client's own Disconnect reports nothing; the server hears "Discon".
        FakeServer fake;
        Client c;
        c.con.Connect("127.0.0.1", fake.port());
        c.con.Disconnect();
        EXPECT_TRUE(WaitFor([&] { return fake.received.contains("Discon"); }));
        Settle(200);
        EXPECT_TRUE(c.terminated.isEmpty());
        c.con.Disconnect();  // again: nothing happens
    }
}

TEST(TCliConRequests, RepliesInReverseOrderReachTheirOwnRequests)
{
    FakeServer fake;
    std::vector<std::pair<QTcpSocket*, TPack>> pending;
    // Packets without InRetId are ignored. Requests are held until two are waiting and then
    // answered newest first, so the second request's reply arrives before the first's.
    fake.onPack = [&](QTcpSocket* s, TPack& p) {
        if (!p.HasPair("InRetId"))
            return;
        pending.emplace_back(s, p);
        if (pending.size() < 2)
            return;
        for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
            TPack r = FakeServer::ReplyTo(it->second);
            // Date and date-time carry different values, 1000 and 2000.5, so a reply that reaches
            // the wrong request shows up as a wrong number.
            r.AddDate(it->second.GetCom() == "GetDate" ? "Date" : "DateTime",
                      TDateTime{it->second.GetCom() == "GetDate" ? 1000.0 : 2000.5});
            fake.Send(it->first, r);
        }
    };
    Client c;
    c.con.Connect("127.0.0.1", fake.port());
    double inner = 0;
    // While GetDate waits, a timer asks for the date-time: two requests at once.
    QTimer::singleShot(50, [&] { inner = c.con.GetDateTime().serial; });
    EXPECT_EQ(c.con.GetDate().serial, 1000.0);
    EXPECT_TRUE(WaitFor([&] { return inner != 0; }));
    EXPECT_EQ(inner, 2000.5);
}

TEST(TCliConRequests, FailedReplyAndTimeoutAndLateReply)
{
    FakeServer fake;
    int asked = 0;
    QList<TPack> held;
    fake.onPack = [&](QTcpSocket* s, TPack& p) {
        if (!p.HasPair("InRetId"))
            return;
        ++asked;
        if (asked == 1) {
            TPack r = FakeServer::ReplyTo(p);
            // ReplyTo already set success; removing Res lets the failure result take its place.
            r.JObject.erase("Res");
            r.AddResFalse("Часы сервера недоступны.");
            fake.Send(s, r);
        } else if (asked == 2) {
            // Holding the second request makes the client time out. Its reply is sent only just
            // before the reply to the third request.
            held << p;  // answered only after the requester gave up
        } else {
            for (const TPack& late : held) {
                TPack r = FakeServer::ReplyTo(late);
                r.AddDate("Date", TDateTime{1.0});
                fake.Send(s, r);
            }
            TPack r = FakeServer::ReplyTo(p);
            r.AddDate("Date", TDateTime{3.0});
            fake.Send(s, r);
        }
    };
    Client c;
    c.con.Connect("127.0.0.1", fake.port());
    EXPECT_MSG(c.con.GetDate(), "Часы сервера недоступны.");
    // Shortened so the timeout case takes 1 s, which matches the 1 s stated in the message.
    c.con.ReplyTimeoutMs = 1000;
    EXPECT_MSG(c.con.GetDate(), "Сервер не ответил на запрос \"GetDate\" за 1 с.");
    // The late reply is dropped; the next request gets its own.
    EXPECT_EQ(c.con.GetDate().serial, 3.0);
    // The unmatched late reply does not end the connection.
    EXPECT_TRUE(c.terminated.isEmpty());
}

TEST(TCliConRequests, KeepAlivePingsWhileARequestWaits)
{
    FakeServer fake;
    fake.onPack = [&](QTcpSocket* s, TPack& p) {
        if (p.GetCom() != "GetDate")
            return;
        // p and s are copied into the timer lambda, because p refers to a packet that is gone once
        // the handler returns.
        QTimer::singleShot(400, [&fake, s, p] {
            TPack r = FakeServer::ReplyTo(p);
            r.AddDate("Date", TDateTime{5.0});
            fake.Send(s, r);
        });
    };
    Client c;
    c.con.Connect("127.0.0.1", fake.port());
    // The keep-alive interval defaults to 240000 ms. At 100 ms, at least two pings fall within the
    // 400 ms wait, showing that pings go out while a request waits.
    EXPECT_EQ(c.con.timer().interval(), 240000);
    c.con.timer().setInterval(100);
    c.con.timer().start();
    EXPECT_EQ(c.con.GetDate().serial, 5.0);
    EXPECT_GE(fake.received.count("Ping"), 2);
}

TEST(TCliConRequests, WaitEndsSilentlyWhenTheConnectionCloses)
{
    FakeServer fake;
    // Any packet makes the fake close the connection. The waiting GetDate then ends with
    // SilentAbort instead of a message, and OnTerminate reports the close once with an empty
    // reason.
    fake.onPack = [](QTcpSocket* s, TPack&) { s->disconnectFromHost(); };
    Client c;
    c.con.Connect("127.0.0.1", fake.port());
    EXPECT_THROW(c.con.GetDate(), SilentAbort);
    EXPECT_TRUE(WaitFor([&] { return !c.terminated.isEmpty(); }));
    EXPECT_EQ(c.terminated, QStringList{""});  // the server closed its end: no error number
}

TEST(TConSend, RefusesValuesOfUnknownType)
{
    FakeServer fake;
    Client c;
    c.con.Connect("127.0.0.1", fake.port());
    // Value(1.5) holds a type the send cannot add, so the whole send fails with a message naming
    // the type and the value.
    EXPECT_MSG(c.con.SendShort("Put", "X", Value(1.5), false),
               "Ошибка добавления данных в пакет: неизвестный тип данных \"3\" значения \"1.5\".");
    c.con.SendShort("Put", QStringList{"N", "S", "B", "D"}, {Value(7), Value("т"), Value(true), Value(TDateTime{2.5})},
                    false);
    TPack got;
    // The handler is set after the send and still sees the packet, because the fake reads lines
    // only when WaitFor lets its socket events run.
    fake.onPack = [&](QTcpSocket*, TPack& p) { got = p; };
    EXPECT_TRUE(WaitFor([&] { return got.HasPair("Com"); }));
    // The number, string, bool and date go out in order: the non-ASCII letter is escaped, and the
    // date becomes its serial number.
    EXPECT_EQ(got.ToBytes(), "{\"Com\":\"Put\",\"N\":7,\"S\":\"\\u0442\",\"B\":true,\"D\":2.5}");
}
