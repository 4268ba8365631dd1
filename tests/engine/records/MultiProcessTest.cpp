// Several programs on one database at once, through a Firebird server (the
// embedded engine lets one program at a time use a file; scripts/test runs
// these in its second pass, against the server).
#include "support/ModelFixture.h"

#include "engine/metadata/TRecMeta.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <set>

using namespace korvanta;
using namespace korvanta::test;

// Starts db_worker programs against the server database, then judges them by their output lines,
// exit codes and queries through tdb.
class MultiProcessTest : public ::testing::Test, public ModelFixture {
protected:
    void SetUp() override
    {
        // The embedded engine cannot share a file between programs, so every test here is skipped
        // without a server.
        if (!TestDatabase::OnServer())
            GTEST_SKIP() << "needs a Firebird server (KORVANTA_TEST_DB)";
    }
    // Runs db_worker with the command first, then the connection's location, user and password,
    // then the remaining arguments. It returns at once without waiting.
    std::unique_ptr<QProcess> Worker(const QStringList& args)
    {
        const FbConnectParams p = tdb.params();
        auto w = std::make_unique<QProcess>();
        w->start(QStringLiteral(KORVANTA_BIN_DIR "/db_worker"),
                 QStringList{args[0], p.location, p.user, p.password} + args.mid(1));
        return w;
    }
    // Waits up to two minutes for the program to exit, then splits its standard output into
    // nonempty lines.
    static QStringList Lines(QProcess& w)
    {
        w.waitForFinished(120000);
        return QString::fromUtf8(w.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }
};

// Four programs each post 200 clients as u2, printing one key per line. 800 distinct keys and 800
// matching rows mean no key was given out twice.
TEST_F(MultiProcessTest, FourProgramsPostingGetDistinctKeys)
{
    CloseSession(*db);
    std::vector<std::unique_ptr<QProcess>> workers;
    for (int w = 0; w < 4; ++w)
        workers.push_back(Worker({"post", "u2", "200", QStringLiteral("Клиент %1").arg(w)}));
    std::set<QString> keys;
    for (auto& w : workers) {
        const QStringList lines = Lines(*w);
        EXPECT_EQ(w->exitCode(), 0) << w->readAllStandardError().toStdString();
        EXPECT_EQ(lines.size(), 200);
        keys.insert(lines.begin(), lines.end());
    }
    EXPECT_EQ(keys.size(), 800u);
    // The prefix match counts only the posted clients, as long as no seeded client name starts
    // with "Клиент ".
    EXPECT_EQ(tdb.Query("select count(*) from CLIENT where NAME starting with 'Клиент '").asInteger(), 800);
}

// The holder sets order 1's amount to 111 and prints HELD, keeping its transaction open until it
// reads a newline. Meanwhile the second update exits with code 1 and the concurrent-change
// message.
TEST_F(MultiProcessTest, TwoProgramsChangingOneRecordOneWinsTheOtherIsTold)
{
    CloseSession(*db);
    const QString order = QString::number(model.rows["ORD:1"]);
    auto holder = Worker({"hold", order, "111"});
    // Waits for HELD, so the holder's change is in place before the second program starts.
    ASSERT_TRUE(holder->waitForReadyRead(60000));
    ASSERT_TRUE(holder->readLine().startsWith("HELD"));
    auto second = Worker({"update", order, "222"});
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_EQ(second->exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(second->readAllStandardError()).trimmed(),
              "Запись изменил другой пользователь, пока вы с ней работали. Изменения не сохранены: обновите данные и "
              "повторите действие.");
    // The newline lets the holder commit; its 111 is what stays in the row.
    holder->write("\n");
    EXPECT_TRUE(Lines(*holder).contains("COMMITTED"));
    EXPECT_EQ(tdb.Query(QStringLiteral("select AMOUNT from ORD where ORD_ID = %1").arg(order)), Value(111.0));
}

// Two programs each take 300 values of order 3's counter. 600 distinct values across both means
// none was repeated.
TEST_F(MultiProcessTest, ACounterIncrementedFromTwoProgramsNeverRepeats)
{
    CloseSession(*db);
    const QString order = QString::number(model.rows["ORD:3"]);
    auto a = Worker({"counter", order, "300"});
    auto b = Worker({"counter", order, "300"});
    const QStringList x = Lines(*a), y = Lines(*b);
    EXPECT_EQ(a->exitCode(), 0) << a->readAllStandardError().toStdString();
    EXPECT_EQ(b->exitCode(), 0) << b->readAllStandardError().toStdString();
    std::set<QString> all(x.begin(), x.end());
    all.insert(y.begin(), y.end());
    EXPECT_EQ(all.size(), 600u);
}

TEST_F(MultiProcessTest, TwentyProgramsAddingLinesToOneOrderAllSucceedAndKeepItsSum)
{
    // The order's amount is kept by a sum rule over its lines' prices; every
    // line changes the order's row, and each program waits for the others'
    // short transactions instead of being refused.
    const QString order = QString::number(model.rows["ORD:1"]);
    // Clears the stored amount before the sum rule is added.
    tdb.Exec({"update ORD set AMOUNT = null where ORD_ID = " + order});
    // Logs in as user 1 to add the rule, as the administrator.
    LoginAs(1);
    TObj* lines = Obj("ORDLINE");
    TDep* toOrder = lines->ParentList.GetByFld(lines->GetFldByField("ORD_ID"));
    // An ttAddSum rule along the ORDLINE.ORD_ID link: the order's AMOUNT follows its lines' PRICE.
    AddTriRule(*list, {ttAddSum, toOrder, Obj("ORD")->GetFldByField("AMOUNT"), lines->GetFldByField("PRICE"), nullptr, 0},
               true);
    CloseSession(*db);
    const QString ofOrder = QStringLiteral(" from ORDLINE where ORD_ID = %1").arg(order);
    // Line count and LINECNT are read before the programs start, so the growth can be checked
    // exactly.
    const qint64 before = tdb.Query("select count(*)" + ofOrder).asInteger();
    const qint64 counted = tdb.Query("select LINECNT from ORD where ORD_ID = " + order).asInteger();
    constexpr int kPrograms = 20, kLines = 10;
    std::vector<std::unique_ptr<QProcess>> workers;
    for (int w = 0; w < kPrograms; ++w)
        workers.push_back(Worker({"lines", order, QString::number(kLines), QString::number(w + 1.5)}));
    int posted = 0;
    for (auto& w : workers) {
        for (const QString& line : Lines(*w)) {
            if (line == "OK")
                ++posted;
            else
                ADD_FAILURE() << line.toStdString();
        }
        EXPECT_EQ(w->exitCode(), 0) << w->readAllStandardError().toStdString();
    }
    // 20 × 10 = 200 lines. The count and LINECNT grow by 200, and AMOUNT equals the sum of the
    // prices.
    EXPECT_EQ(posted, kPrograms * kLines);
    EXPECT_EQ(tdb.Query("select count(*)" + ofOrder).asInteger(), before + kPrograms * kLines);
    EXPECT_EQ(tdb.Query(QStringLiteral("select O.AMOUNT - (select sum(PRICE)%1) from ORD O where ORD_ID = %2").arg(ofOrder, order))
                  .asDouble(),
              0.0);
    EXPECT_EQ(tdb.Query("select LINECNT from ORD where ORD_ID = " + order).asInteger(), counted + kPrograms * kLines);
}
