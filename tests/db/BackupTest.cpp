// Backups with gbak: written while the database works, restored in place of
// one nobody works in, refused over one in use or from a file that is no
// backup, with the database left as it was.
#include "support/Expect.h"
#include "support/TestDatabase.h"

#include "db/Backup.h"
#include "db/TDB.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvanta;
using korvanta::test::TestDatabase;

namespace {

std::tuple<int, QString, QString> Admin(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(KORVANTA_BIN_DIR "/korvanta-admin"), args);
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

qint64 Currencies(const TestDatabase& tdb)
{
    return tdb.Query(QStringLiteral("select count(*) from CURR")).asInteger();
}

}  // namespace

TEST(Backup, TheAdministratorBacksUpAndRestoresInPlace)
{
    TestDatabase tdb;
    QTemporaryDir dir;
    const QString file = dir.filePath("copy.fbk");
    const qint64 before = Currencies(tdb);
    // On a server, taken while another attachment works: gbak reads a
    // consistent state. A file of the embedded engine is one program's at a time.
    auto open = TestDatabase::OnServer() ? tdb.Connect() : nullptr;
    auto [rc, out, err] = Admin(QStringList{"backup"} + tdb.AdminArgs() + QStringList{file});
    ASSERT_EQ(rc, 0) << err.toStdString();
    EXPECT_EQ(out, QString("Резервная копия базы \"%1\" записана в \"%2\".\n").arg(tdb.path(), file));
    open.reset();
    tdb.Exec({"insert into CURR (CURR_ID, CURR_NAME) values (gen_id(CURR_ID, 1), 'Тугрик')"});
    ASSERT_EQ(Currencies(tdb), before + 1);

    std::tie(rc, out, err) = Admin(QStringList{"restore", file} + tdb.AdminArgs());
    ASSERT_EQ(rc, 0) << err.toStdString();
    EXPECT_EQ(out, QString("База \"%1\" восстановлена из \"%2\".\n").arg(tdb.path(), file));
    EXPECT_EQ(Currencies(tdb), before) << "the database is the backup again";
    // The restored database is whole: its catalogue and its generators.
    EXPECT_GT(tdb.Query("select count(*) from OBJ").asInteger(), 40);
    tdb.Exec({"insert into CURR (CURR_ID, CURR_NAME) values (gen_id(CURR_ID, 1), 'Тугрик')"});
    EXPECT_EQ(Currencies(tdb), before + 1);
}

TEST(Backup, RefusalsLeaveEverythingAsItWas)
{
    TestDatabase tdb;
    QTemporaryDir dir;
    const QString file = dir.filePath("copy.fbk");
    Currencies(tdb);
    BackupDatabase(tdb.params(), file);
    EXPECT_MSG(BackupDatabase(tdb.params(), file), QString("Файл резервной копии \"%1\" уже существует.").arg(file));
    tdb.Exec({"insert into CURR (CURR_ID, CURR_NAME) values (gen_id(CURR_ID, 1), 'Тугрик')"});
    const qint64 changed = Currencies(tdb);

    // Somebody works in the database: it is not replaced.
    {
        auto open = tdb.Connect();
        EXPECT_MSG(RestoreDatabase(file, tdb.params()),
                   QString("База данных \"%1\" используется (подключений: 1); восстанавливать поверх нее можно, только "
                           "когда с ней никто не работает.")
                       .arg(tdb.path()));
    }
    EXPECT_EQ(Currencies(tdb), changed);

    // A file that is no backup: gbak's refusal is passed on, the database stays.
    const QString junk = dir.filePath("junk.fbk");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    EXPECT_MSG_STARTS(RestoreDatabase(junk, tdb.params()),
                      QString("Не удалось восстановить базу \"%1\" из \"%2\" программой gbak:\n").arg(tdb.path(), junk));
    EXPECT_EQ(Currencies(tdb), changed);
    EXPECT_MSG(RestoreDatabase(dir.filePath("none.fbk"), tdb.params()),
               QString("Файл резервной копии \"%1\" не найден.").arg(dir.filePath("none.fbk")));
}
