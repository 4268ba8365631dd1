// korvanta-admin killed (SIGKILL) at random moments while it applies a model
// to a new database: after every kill the catalogue and the database's own
// schema agree (no table or column without its metadata row, none the other
// way), the next run finishes the work, and Firebird's validation finds
// nothing wrong.
#include "support/TestDatabase.h"

#include "engine/demo/DemoModel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

using namespace korvanta;
using korvanta::test::TestDatabase;

namespace {

// Where the catalogue and the schema part ways, one line each.
QStringList Inconsistencies(const TestDatabase& tdb)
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
    att.Open(tdb.params());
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

}  // namespace

// Firebird's own validation of the pages and records: what it found, its
// summary lines aside. A killed program may leave orphan pages, which the
// validation counts as page warnings: allocated, never used, harmless.
QStringList Validation(const TestDatabase& tdb)
{
    QProcess gfix;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ISC_USER", tdb.params().user);
    env.insert("ISC_PASSWORD", tdb.params().password);
    gfix.setProcessEnvironment(env);
    gfix.setProcessChannelMode(QProcess::MergedChannels);
    gfix.start("gfix", {"-v", "-full", "-n", tdb.params().location});
    if (!gfix.waitForFinished(120000) || gfix.exitCode() != 0)
        return {"gfix failed: " + QString::fromLocal8Bit(gfix.readAll())};
    QStringList found;
    for (const QString& line : QString::fromLocal8Bit(gfix.readAll()).split('\n', Qt::SkipEmptyParts))
        if (!line.trimmed().startsWith("Summary of validation errors") && !line.contains("database page warnings"))
            found << line.trimmed();
    return found;
}

TEST(KillTest, AModelApplyKilledAnywhereLeavesAConsistentDatabase)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("model.json");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(DemoModelFile());
    }
    const QString admin = QStringLiteral(KORVANTA_BIN_DIR "/korvanta-admin");
    auto run = [&](const TestDatabase& tdb, int killAfterMs) {
        QProcess p;
        p.start(admin, ApplyArgs(tdb, file));
        p.waitForStarted();
        if (killAfterMs > 0 && !p.waitForFinished(killAfterMs)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        p.waitForFinished(300000);
        return p.exitCode();
    };
    // How long a whole apply takes: the kills fall within it.
    qint64 whole = 0;
    {
        TestDatabase first;
        QElapsedTimer t;
        t.start();
        ASSERT_EQ(run(first, 0), 0);
        whole = t.elapsed();
    }
    std::mt19937 random(20261213);
    std::uniform_int_distribution<qint64> moment(50, whole * 9 / 10);
    int killed = 0;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        TestDatabase tdb;
        if (run(tdb, static_cast<int>(moment(random))) < 0)
            ++killed;
        QStringList wrong = Inconsistencies(tdb);
        EXPECT_TRUE(wrong.isEmpty()) << "after the kill:\n" << wrong.join('\n').toStdString();
        // The next run finishes the work; one more finds nothing to do.
        EXPECT_EQ(run(tdb, 0), 0);
        wrong = Inconsistencies(tdb) + Validation(tdb);
        EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
        QProcess again;
        again.start(admin, ApplyArgs(tdb, file));
        again.waitForFinished(300000);
        EXPECT_EQ(QString::fromUtf8(again.readAllStandardOutput()), "Модель уже такая, как в файле: ничего не изменено.\n");
    }
    EXPECT_GE(killed, 5) << "the runs were cut off";
}
