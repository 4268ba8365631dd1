// The desktop program run as a process: on a database of the user's own
// (client.ini in the user's settings folder), it opens the database and
// waits at its log-in prompt; asked to end (a logout's SIGTERM, a terminal's
// SIGHUP, Ctrl+C) it ends, where the database engine once kept it alive.
#include "support/ServerProcess.h"
#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace korvanta;
using korvanta::test::WaitFor;

TEST(ClientProcess, EndsWhenAskedWithItsDatabaseOpen)
{
    korvanta::test::TestDatabase tdb;
    korvanta::test::ServerProcess server;
    QTemporaryDir home;
    // The program alone in a folder: a client.ini beside a working copy's build would win.
    const QString program = home.filePath("client");
    ASSERT_TRUE(QFile::copy(QStringLiteral(KORVANTA_BIN_DIR) + "/client", program));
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
        const QString sqlLog = home.filePath(QString("sql-%1.log").arg(sig));
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KORVANTA_SQL_LOG", sqlLog);
        client.setProcessEnvironment(env);
        client.start(program, {});
        ASSERT_TRUE(client.waitForStarted());
        // The catalogue is read before the prompt asks for a login.
        const bool opened = WaitFor(
            [&] {
                QFile log(sqlLog);
                return log.open(QIODevice::ReadOnly) && log.readAll().contains("from FRMLIT");
            },
            30000);
        ASSERT_TRUE(opened) << client.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(client.processId()), sig);
        const bool ended = WaitFor([&] { return client.state() == QProcess::NotRunning; }, 10000);
        if (!ended)
            client.kill();
        EXPECT_TRUE(ended);
        EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(client.exitCode(), 0);
        client.waitForFinished();
    }
}
