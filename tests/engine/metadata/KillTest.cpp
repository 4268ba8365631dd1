// korvanta-admin killed (SIGKILL) at random moments while it applies a model
// to a new database, imports, upgrades an old database or saves a record as
// a card does: after every kill the catalogue and the database's own schema
// agree (no table or column without its metadata row, none the other way),
// the data is all there or none of it, the next run finishes the work, and
// Firebird's validation finds nothing wrong.
#include "support/TestDatabase.h"

#include "db/Backup.h"
#include "db/CreateDatabase.h"
#include "engine/demo/DemoModel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>

using namespace korvanta;
using korvanta::test::Info;
using korvanta::test::TestDatabase;

namespace {

// Where the catalogue and the schema part ways, one line each.
QStringList Inconsistencies(const FbConnectParams& params)
{
    static const char* const checks[] = {
        "select 'table missing: ' || O.OBJ_TABLE from OBJ O where not exists "
        "(select 1 from RDB$RELATIONS R where trim(R.RDB$RELATION_NAME) = O.OBJ_TABLE)",
        "select 'column missing: ' || O.OBJ_TABLE || '.' || F.FLD_FIELD from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID "
        "where not exists (select 1 from RDB$RELATION_FIELDS RF where trim(RF.RDB$RELATION_NAME) = O.OBJ_TABLE "
        "and trim(RF.RDB$FIELD_NAME) = F.FLD_FIELD)",
        "select 'table without object: ' || trim(R.RDB$RELATION_NAME) from RDB$RELATIONS R "
        "where coalesce(R.RDB$SYSTEM_FLAG, 0) = 0 and R.RDB$VIEW_BLR is null and not exists "
        "(select 1 from OBJ O where O.OBJ_TABLE = trim(R.RDB$RELATION_NAME))",
        "select 'column without field: ' || trim(RF.RDB$RELATION_NAME) || '.' || trim(RF.RDB$FIELD_NAME) "
        "from RDB$RELATION_FIELDS RF join RDB$RELATIONS R on R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME "
        "where coalesce(R.RDB$SYSTEM_FLAG, 0) = 0 and R.RDB$VIEW_BLR is null and not exists (select 1 from FLD F "
        "join OBJ O on O.OBJ_ID = F.OBJ_ID where O.OBJ_TABLE = trim(RF.RDB$RELATION_NAME) "
        "and F.FLD_FIELD = trim(RF.RDB$FIELD_NAME))",
    };
    QStringList out;
    FbAttachment att;
    att.Open(params);
    FbTransaction tra(att, TransactionKind::Read);
    tra.Start();
    for (const char* sql : checks) {
        FbStatement q(att, tra);
        q.SetSQL(QString::fromLatin1(sql));
        for (q.ExecQuery(); !q.Eof(); q.Next())
            out << q.Field(0).asString();
        q.Close();
    }
    tra.Commit();
    att.Close();
    return out;
}

QStringList ApplyArgs(const TestDatabase& tdb, const QString& file)
{
    return QStringList{"model", "apply"} + tdb.AdminArgs() + QStringList{file};
}

// The demo model as a file of the folder.
QString ModelFile(const QTemporaryDir& dir)
{
    const QString file = dir.filePath("model.json");
    QFile f(file);
    if (f.open(QIODevice::WriteOnly))
        f.write(DemoModelFile());
    return file;
}

// A run that did not end in this time hangs: it is killed and counts as failed.
constexpr int kHungMs = 120000;
constexpr int kHung = -2;

// korvanta-admin run to its end (its exit code), or killed after the time
// given (-1), or killed as hung (kHung).
int RunAdmin(const QStringList& args, int killAfterMs = 0)
{
    QProcess p;
    // Each run keeps the embedded engine's lock files in a folder of its own.
    // One program at a time uses an embedded database, so the folder holds
    // nothing the runs must share; but a run killed while it held the
    // engine's trace configuration (a mutex that is not robust) would leave
    // it locked for every later program of the same folder, and they hang.
    QTemporaryDir lockDir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD_LOCK"), lockDir.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KORVANTA_BIN_DIR "/korvanta-admin"), args);
    p.waitForStarted();
    if (killAfterMs > 0 && !p.waitForFinished(killAfterMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(kHungMs)) {
        ADD_FAILURE() << "korvanta-admin " << args.join(' ').toStdString() << " hung";
        p.kill();
        p.waitForFinished();
        return kHung;
    }
    if (p.exitCode() != 0)
        std::fprintf(stderr, "korvanta-admin %s: exit %d\n%s\n", args.join(' ').toUtf8().constData(), p.exitCode(),
                     (p.readAllStandardError() + p.readAllStandardOutput()).constData());
    return p.exitCode();
}

// The sums and counts the triggers keep on orders that differ from a fresh aggregate.
qint64 WrongOrderTotals(const TestDatabase& tdb)
{
    return tdb
        .Query("select count(*) from ORDERS O where coalesce(O.TOTAL, 0) <> coalesce((select sum(L.LINESUM) "
               "from ORDLINE L where L.ORDERS_ID = O.ORDERS_ID), 0) or coalesce(O.LINES, 0) <> (select "
               "count(*) from ORDLINE L where L.ORDERS_ID = O.ORDERS_ID)")
        .asInteger();
}

}  // namespace

// Firebird's own validation of the pages and records: the errors it found.
// A killed program may leave warnings only: orphan pages (allocated, never
// used) and a pointer page's "swept" mark not matching its data page, both
// harmless hints that the engine sets right again.
QStringList Validation(const FbConnectParams& params)
{
    QProcess gfix;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ISC_USER", params.user);
    env.insert("ISC_PASSWORD", params.password);
    gfix.setProcessEnvironment(env);
    gfix.setProcessChannelMode(QProcess::MergedChannels);
    gfix.start("gfix", {"-v", "-full", "-n", params.location});
    if (!gfix.waitForFinished(120000) || gfix.exitCode() != 0)
        return {"gfix failed: " + QString::fromLocal8Bit(gfix.readAll())};
    QStringList found;
    for (const QString& line : QString::fromLocal8Bit(gfix.readAll()).split('\n', Qt::SkipEmptyParts))
        if (!line.trimmed().startsWith("Summary of validation errors") && !line.contains(" warnings"))
            found << line.trimmed();
    return found;
}

TEST(KillTest, AModelApplyKilledAnywhereLeavesAConsistentDatabase)
{
    QTemporaryDir dir;
    const QString file = ModelFile(dir);
    const QString admin = QStringLiteral(KORVANTA_BIN_DIR "/korvanta-admin");
    auto run = [&](const TestDatabase& tdb, int killAfterMs) { return RunAdmin(ApplyArgs(tdb, file), killAfterMs); };
    // How long a whole apply takes, the faster of two (the machine may be
    // busier for one of them): the kills fall within it.
    qint64 whole = 0;
    for (int i = 0; i < 2; ++i) {
        TestDatabase first;
        QElapsedTimer t;
        t.start();
        ASSERT_EQ(run(first, 0), 0);
        whole = i == 0 ? t.elapsed() : std::min(whole, t.elapsed());
    }
    std::mt19937 random(20261213);
    std::uniform_int_distribution<qint64> moment(50, std::max<qint64>(whole * 8 / 10, 60));
    int killed = 0;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        TestDatabase tdb;
        if (run(tdb, static_cast<int>(moment(random))) < 0)
            ++killed;
        QStringList wrong = Inconsistencies(tdb.params());
        EXPECT_TRUE(wrong.isEmpty()) << "after the kill:\n" << wrong.join('\n').toStdString();
        // The next run finishes the work; one more finds nothing to do.
        EXPECT_EQ(run(tdb, 0), 0);
        wrong = Inconsistencies(tdb.params()) + Validation(tdb.params());
        EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
        QProcess again;
        again.start(admin, ApplyArgs(tdb, file));
        again.waitForFinished(300000);
        EXPECT_EQ(QString::fromUtf8(again.readAllStandardOutput()), "Модель уже такая, как в файле: ничего не изменено.\n");
    }
    EXPECT_GE(killed, 4) << "the runs were cut off";
}

// An import killed anywhere: the file's lines are all there or none, and the
// sums the triggers keep still equal a fresh aggregate.
TEST(KillTest, AnImportKilledAnywhereKeepsAllOrNothing)
{
    TestDatabase tdb;
    QTemporaryDir dir;
    const QString model = ModelFile(dir), lines = dir.filePath("lines.txt");
    ASSERT_EQ(RunAdmin(ApplyArgs(tdb, model)), 0);
    ASSERT_EQ(RunAdmin(QStringList{"demo"} + tdb.AdminArgs()), 0);
    tdb.Exec({"update UOA set UOA_IMPORT = 1 where OBJ_ID = (select OBJ_ID from OBJ where OBJ_TABLE = 'ORDLINE')"});
    constexpr int kLines = 3000;
    {
        const qint64 order = tdb.Query("select min(ORDERS_ID) from ORDERS").asInteger();
        const qint64 goods = tdb.Query("select min(GOODS_ID) from GOODS").asInteger();
        QByteArray text = QStringEncoder("windows-1251").encode(QStringLiteral("Заказ\tТовар\tКоличество\tЦена"));
        for (int i = 0; i < kLines; ++i)
            text += QStringLiteral("\r\n%1\t%2\t%3\t1,5").arg(order).arg(goods).arg(1 + i % 7).toLatin1();
        QFile f(lines);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    const QStringList import = QStringList{"import"} + tdb.AdminArgs() +
                               QStringList{"--user", "admin", "ORDLINE", lines, "--map", "ORDERS_ID=Заказ", "--map",
                                           "GOODS_ID=Товар", "--map", "QTY=Количество", "--map", "PRICE=Цена"};
    // How long a whole import takes (this first one stays): the kills fall within it.
    const qint64 before = tdb.Query("select count(*) from ORDLINE").asInteger();
    QElapsedTimer t;
    t.start();
    ASSERT_EQ(RunAdmin(import), 0);
    const qint64 whole = t.elapsed();
    ASSERT_EQ(tdb.Query("select count(*) from ORDLINE").asInteger(), before + kLines);
    std::mt19937 random(13122026);
    std::uniform_int_distribution<qint64> moment(50, std::max<qint64>(whole * 9 / 10, 60));
    int cutBeforeCommit = 0;
    qint64 count = before + kLines;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const bool cut = RunAdmin(import, static_cast<int>(moment(random))) < 0;
        // A kill may also fall after the commit, before the program ended: then the whole file is in.
        const qint64 now = tdb.Query("select count(*) from ORDLINE").asInteger();
        if (cut)
            EXPECT_TRUE(now == count || now == count + kLines) << "all of the file or none: " << now - count;
        else
            EXPECT_EQ(now, count + kLines);
        cutBeforeCommit += cut && now == count ? 1 : 0;
        count = now;
        EXPECT_EQ(WrongOrderTotals(tdb), 0);
    }
    EXPECT_GE(cutBeforeCommit, 2) << "imports were cut off before their commit";
    const QStringList wrong = Inconsistencies(tdb.params()) + Validation(tdb.params());
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
}

// An upgrade of a first-version database killed anywhere, the backup it
// makes first included: the next run takes it up and finishes it.
TEST(KillTest, AnUpgradeKilledAnywhereIsFinishedByTheNextRun)
{
    if (TestDatabase::OnServer())
        GTEST_SKIP() << "databases of older versions are made as embedded files";
    QTemporaryDir dir;
    auto params = [&](int i) {
        FbConnectParams p;
        p.location = dir.filePath(QStringLiteral("old-%1.fdb").arg(i));
        return p;
    };
    auto backup = [&](int i, const char* run) { return dir.filePath(QStringLiteral("old-%1-%2.fbk").arg(i).arg(run)); };
    auto upgrade = [&](int i, const char* run, int killAfterMs) {
        return RunAdmin({"upgrade", "--db", params(i).location, "--backup", backup(i, run)}, killAfterMs);
    };
    // The faster of two whole upgrades: the kills fall within it.
    qint64 whole = 0;
    for (int i = 0; i < 2; ++i) {
        CreateDatabase(params(-1 - i), {}, 1);
        QElapsedTimer t;
        t.start();
        ASSERT_EQ(upgrade(-1 - i, "whole", 0), 0);
        whole = i == 0 ? t.elapsed() : std::min(whole, t.elapsed());
    }
    std::mt19937 random(14122026);
    std::uniform_int_distribution<qint64> moment(30, std::max<qint64>(whole * 8 / 10, 40));
    int killed = 0;
    for (int i = 1; i <= 6; ++i) {
        SCOPED_TRACE(i);
        CreateDatabase(params(i), {}, 1);
        if (upgrade(i, "killed", static_cast<int>(moment(random))) < 0)
            ++killed;
        // A backup under its name is whole: it makes the database as the upgrade found it.
        if (QFileInfo::exists(backup(i, "killed"))) {
            FbConnectParams copy;
            copy.location = dir.filePath(QStringLiteral("copy-%1.fdb").arg(i));
            RestoreDatabase(backup(i, "killed"), copy);
            EXPECT_EQ(Info(copy, "dbver"), "1");
        }
        EXPECT_EQ(upgrade(i, "again", 0), 0);
        EXPECT_EQ(Info(params(i), "dbver"), QString::number(kDbVersion));
        EXPECT_EQ(Info(params(i), "UpdateStatus"), "0");
        const QStringList wrong = Inconsistencies(params(i)) + Validation(params(i));
        EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
    }
    EXPECT_GE(killed, 4) << "the runs were cut off";
}

// A card's save (a new order line through the record with its formula and
// the order's triggers, as korvanta-admin post does it) killed anywhere: the
// line is there with the order's sums, or neither.
TEST(KillTest, ACardSaveKilledAnywhereSavesTheRecordWholeOrNot)
{
    TestDatabase tdb;
    QTemporaryDir dir;
    ASSERT_EQ(RunAdmin(ApplyArgs(tdb, ModelFile(dir))), 0);
    ASSERT_EQ(RunAdmin(QStringList{"demo"} + tdb.AdminArgs()), 0);
    const qint64 order = tdb.Query("select min(ORDERS_ID) from ORDERS").asInteger();
    const qint64 goods = tdb.Query("select min(GOODS_ID) from GOODS").asInteger();
    const QStringList post = QStringList{"post"} + tdb.AdminArgs() +
                             QStringList{"--user", "admin", "ORDLINE", QStringLiteral("ORDERS_ID=%1").arg(order),
                                         QStringLiteral("GOODS_ID=%1").arg(goods), "QTY=3", "PRICE=2,5"};
    qint64 count = tdb.Query("select count(*) from ORDLINE").asInteger();
    // The fastest of three whole runs: later runs find the caches warm.
    qint64 fastest = 0;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        ASSERT_EQ(RunAdmin(post), 0);
        fastest = i == 0 ? t.elapsed() : std::min(fastest, t.elapsed());
        ASSERT_EQ(tdb.Query("select count(*) from ORDLINE").asInteger(), ++count);
    }
    std::mt19937 random(20261214);
    std::uniform_int_distribution<qint64> moment(fastest / 4, std::max<qint64>(fastest, fastest / 4 + 10));
    int cut = 0;
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const bool killed = RunAdmin(post, static_cast<int>(moment(random))) < 0;
        const qint64 now = tdb.Query("select count(*) from ORDLINE").asInteger();
        if (killed)
            EXPECT_TRUE(now == count || now == count + 1) << now - count;
        else
            EXPECT_EQ(now, count + 1);
        cut += killed && now == count ? 1 : 0;
        count = now;
        EXPECT_EQ(WrongOrderTotals(tdb), 0);
        EXPECT_EQ(tdb.Query("select count(*) from ORDLINE where LINESUM is distinct from QTY * PRICE").asInteger(), 0);
    }
    EXPECT_GE(cut, 2) << "saves were cut off before their commit";
    // The next save works.
    EXPECT_EQ(RunAdmin(post), 0);
    EXPECT_EQ(tdb.Query("select count(*) from ORDLINE").asInteger(), count + 1);
    const QStringList wrong = Inconsistencies(tdb.params()) + Validation(tdb.params());
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
}
