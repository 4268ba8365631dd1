// The database object with the server service: client.ini, the server's
// clock, and the end of the server connection.
#include "support/ServerProcess.h"
#include "support/TestDatabase.h"

#include "net/TCliCon.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <gtest/gtest.h>

using namespace korvanta;
using korvanta::test::TestDatabase;
using korvanta::test::WaitFor;

namespace {

// The server with its clock fixed at 15.03.2021 9:05:07.
struct Server : test::ServerProcess {
    // The fixed clock lets the date checks below compare exact serial numbers.
    Server() : ServerProcess({"--fixed-time", "2021-03-15T09:05:07"}) {}
};

// The keys go under [Info], and sync flushes the file before TDB reads it through IniPath; the
// port travels as a string like every other value.
QString WriteIni(const QTemporaryDir& dir, const QMap<QString, QString>& info)
{
    const QString path = dir.path() + "/client.ini";
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup("Info");
    for (auto it = info.begin(); it != info.end(); ++it)
        ini.setValue(it.key(), it.value());
    ini.endGroup();
    ini.sync();
    return path;
}

}  // namespace

TEST(TDBServer, ConnectsThroughClientIniAndReadsTheServersClock)
{
    Server server;
    TestDatabase tdb;
    QTemporaryDir dir;
    TDB db;
    db.SetServerLink(std::make_unique<TCliCon>());
    db.IniPath = WriteIni(dir, {{"ServerAddr", "127.0.0.1"}, {"ServerPort", server.port}, {"Database", tdb.path()},
                                {"User", tdb.params().user}, {"Password", tdb.params().password}});
    // ServerConnect reads client.ini and fills in the database name and login, which Connect then
    // uses to open the database through the server.
    db.ServerConnect();
    EXPECT_TRUE(db.ServerConnected());
    EXPECT_EQ(db.GetDatabaseName(), tdb.path());
    EXPECT_EQ(db.ConnectParams().user, tdb.params().user);
    db.Connect();
    EXPECT_EQ(db.CurrentDate().serial, 44270);
    // 9:05:07 is 32707 seconds, so the serial is 44270 plus 32707/86400 of a day.
    EXPECT_DOUBLE_EQ(db.CurrentDateTime().serial, 44270 + (9 * 3600 + 5 * 60 + 7) / 86400.0);
    QStringList lost;
    // The handler is set before the deliberate disconnect so that any loss report it caused would
    // be caught.
    db.OnServerLost = [&](const QString& m) { lost << m; };
    db.Disconnect();
    db.ServerDisconnect();
    // The condition is never true, so this only lets events run for 200 ms before checking that no
    // loss was reported.
    WaitFor([] { return false; }, 200);
    EXPECT_FALSE(db.ServerConnected());
    EXPECT_TRUE(lost.isEmpty());
}

TEST(TDBServer, UnreachableServerNamesTheAddress)
{
    QTemporaryDir dir;
    TDB db;
    db.SetServerLink(std::make_unique<TCliCon>());
    db.IniPath = WriteIni(dir, {{"ServerAddr", "127.0.0.1"}, {"ServerPort", "1"}, {"Database", "x.fdb"}});
    // Port 1 is expected to refuse the connection, and the message quotes the address from
    // client.ini.
    EXPECT_MSG(db.ServerConnect(), "Не удалось подключиться к серверу \"127.0.0.1\".");
    db.IniPath = WriteIni(dir, {{"ServerAddr", ""}});
    // An empty address is still quoted, as "".
    EXPECT_MSG(db.ServerConnect(), "Не удалось подключиться к серверу \"\".");
}

// A server with no room for one more client: the user hears why.
TEST(TDBServer, ABusyServerIsNamedAsBusy)
{
    test::ServerProcess server({"--max-connections", "1"});
    QTcpSocket holder;
    holder.connectToHost("127.0.0.1", server.port.toUShort());
    ASSERT_TRUE(holder.waitForConnected(5000));
    // Waiting until the server has written a line to holder ensures the single slot is taken
    // before TDB tries to connect.
    ASSERT_TRUE(WaitFor([&] { return holder.canReadLine(); }));
    QTemporaryDir dir;
    TDB db;
    db.SetServerLink(std::make_unique<TCliCon>());
    db.IniPath = WriteIni(dir, {{"ServerAddr", "127.0.0.1"}, {"ServerPort", server.port}, {"Database", "x.fdb"}});
    EXPECT_MSG(db.ServerConnect(),
               "Не удалось подключиться к серверу \"127.0.0.1\". Сервер занят: подключений уже 1. Повторите позже.");
}

TEST(TDBServer, MissingDatabaseKeyIsNamed)
{
    Server server;
    QTemporaryDir dir;
    TDB db;
    db.SetServerLink(std::make_unique<TCliCon>());
    db.IniPath = WriteIni(dir, {{"ServerAddr", "127.0.0.1"}, {"ServerPort", server.port}});
    // The message quotes the full ini path.
    EXPECT_MSG(db.ServerConnect(),
               QStringLiteral("В файле \"%1\" не указана база данных (раздел Info, ключ Database).").arg(db.IniPath));
    db.ServerDisconnect();
}

TEST(TDBServer, LostServerIsReportedWithTheReason)
{
    auto server = std::make_unique<Server>();
    QTemporaryDir dir;
    TDB db;
    db.SetServerLink(std::make_unique<TCliCon>());
    db.IniPath = WriteIni(dir, {{"ServerAddr", "127.0.0.1"}, {"ServerPort", server->port}, {"Database", "relative.fdb"}});
    db.ServerConnect();
    // A relative Database value is resolved against the directory that holds client.ini.
    EXPECT_EQ(db.GetDatabaseName(), dir.path() + "/relative.fdb");
    QStringList lost;
    db.OnServerLost = [&](const QString& m) { lost << m; };
    // Destroying the Server object ends the process while the client is still connected.
    server.reset();  // the service stops: the connection closes under the client
    EXPECT_TRUE(WaitFor([&] { return !lost.isEmpty(); }));
    EXPECT_EQ(lost, QStringList{"Подключение к серверу прервано. Сервер остановлен администратором."});
}
