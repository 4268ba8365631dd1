// The desktop program run as a process: on a database of the user's own
// (client.ini in the user's settings folder), it opens the database and
// waits at its log-in prompt; asked to end (a logout's SIGTERM, a terminal's
// SIGHUP, Ctrl+C) it ends, where the database engine once kept it alive.
#include "support/ServerProcess.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace korvanta;
using korvanta::test::WaitFor;

namespace {

// The client alone in a folder (a client.ini beside a working copy's build
// would win), started with a home of its own.
struct Client {
    explicit Client(const QTemporaryDir& home) : home(home), program(home.filePath("client"))
    {
        QFile::copy(QStringLiteral(KORVANTA_BIN_DIR) + "/client", program);
    }
    // Starts it and waits until it reads a catalogue; false when it did not in time.
    bool StartAndWaitForCatalogue(const QString& sqlLog)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KORVANTA_SQL_LOG", sqlLog);
        process.setProcessEnvironment(env);
        process.start(program, {});
        if (!process.waitForStarted())
            return false;
        return WaitFor(
            [&] {
                QFile log(sqlLog);
                return log.open(QIODevice::ReadOnly) && log.readAll().contains("from FRMLIT");
            },
            30000);
    }
    // Sends the signal; true when the program then ended by itself with code 0.
    bool EndsOn(int sig)
    {
        ::kill(static_cast<pid_t>(process.processId()), sig);
        const bool ended = WaitFor([&] { return process.state() == QProcess::NotRunning; }, 15000);
        if (!ended) {
            process.kill();
            process.waitForFinished();
            return false;
        }
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    const QTemporaryDir& home;
    QString program;
    QProcess process;
};

}  // namespace

TEST(ClientProcess, EndsWhenAskedWithItsDatabaseOpen)
{
    korvanta::test::TestDatabase tdb;
    korvanta::test::ServerProcess server;
    QTemporaryDir home;
    QDir().mkpath(home.filePath("config/korvanta"));
    {
        QFile ini(home.filePath("config/korvanta/client.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        const FbConnectParams p = tdb.params();
        ini.write(QString("[Info]\nServerAddr=127.0.0.1\nServerPort=%1\nDatabase=%2\nUser=%3\nPassword=%4\n")
                      .arg(server.port, p.location, p.user, p.password)
                      .toUtf8());
    }
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        Client client(home);
        ASSERT_TRUE(client.StartAndWaitForCatalogue(home.filePath(QString("sql-%1.log").arg(sig))));
        EXPECT_TRUE(client.EndsOn(sig));
    }
}

// Asked to end while its first start makes the demo database, it finishes
// that and ends instead of waiting for the server forever (a nested wait
// once spun on an event loop that no longer ran).
TEST(ClientProcess, EndsWhenAskedDuringItsFirstStart)
{
    QTemporaryDir home;
    Client client(home);
    // The demo's catalogue is read while the database is made, before the server is reached.
    ASSERT_TRUE(client.StartAndWaitForCatalogue(home.filePath("sql.log")));
    EXPECT_TRUE(client.EndsOn(SIGTERM));
    EXPECT_TRUE(QFileInfo::exists(home.filePath("config/korvanta/client.ini")));
}
