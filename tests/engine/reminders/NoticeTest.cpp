// Reminders: which fields remind whom, and the counting thread's reports.
#include "support/Expect.h"
#include "support/ModelFixture.h"

#include "engine/metadata/ModelBuilder.h"
#include "engine/reminders/TNotice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <atomic>
#include <cmath>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace korvanta;

namespace {

// A clock the test moves while the thread reads it.
class MovingClock : public TClock {
public:
    explicit MovingClock(TDateTime now) : now_(now.serial) {}
    void Set(TDateTime now) { now_ = now.serial; }
    TDateTime CurrentDate() override { return TDateTime{std::floor(now_.load())}; }
    TDateTime CurrentDateTime() override { return TDateTime{now_.load()}; }

private:
    std::atomic<double> now_;
};

const TDateTime T0 = EncodeDateTime(2026, 12, 12, 9, 0);

TDateTime Minutes(int n)
{
    return TDateTime{T0.serial + n / (24.0 * 60)};
}

class NoticeTest : public ::testing::Test, public korvanta::test::ModelFixture {
protected:
    NoticeTest() : clock(T0) {}

    // ORD.REMIND (orders have an owner) and CITY.VISIT (cities have none) become reminders.
    void AddReminders()
    {
        const qint64 remind = ModelBuilder::AddField(*db, model.objs["ORD"], "REMIND", "Напомнить", ftDateTime);
        const qint64 visit = ModelBuilder::AddField(*db, model.objs["CITY"], "VISIT", "Визит", ftDateTime);
        for (qint64 f : {remind, visit})
            ModelBuilder::SetFldValues(*db, f, {{"FLD_NOTICE", true}});
    }

    void SetDate(const char* table, qint64 id, const char* field, const Value& v)
    {
        ChangeTransaction tr(*db);
        db->UpdRows(table, {field}, {v}, {QString(table) + "_ID"}, {Value(id)});
        tr.Commit();
    }

    qint64 Attachments() const { return tdb.Query("select count(*) from MON$ATTACHMENTS").asInteger(); }

    // Runs the event loop until the last report is (count, isNew), for at most 5 s.
    void ExpectReport(int count, bool isNew)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000 && (reports.empty() || reports.back() != std::pair{count, isNew})) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), (std::pair{count, isNew}));
    }

    // Turns of 100 ms instead of 10 s.
    std::unique_ptr<TNotice> Start()
    {
        reports.clear();
        auto n = std::make_unique<TNotice>(*db, &clock, TNoticeTiming{30, 100, 10});
        QObject::connect(n.get(), &TNotice::Notify, [this](int c, bool isNew) { reports.emplace_back(c, isNew); });
        n->Start();
        return n;
    }

    MovingClock clock;
    std::vector<std::pair<int, bool>> reports;
};

}  // namespace

TEST_F(NoticeTest, WithoutReminderFieldsNothingRuns)
{
    LoginAs(model.u1);
    const qint64 before = Attachments();
    auto n = Start();
    EXPECT_TRUE(n->FldPairList.empty());
    EXPECT_FALSE(n->Running());
    EXPECT_EQ(Attachments(), before);
}

TEST_F(NoticeTest, CountsTheOwnersDueRemindersAndThoseOfObjectsWithoutOwner)
{
    AddReminders();
    // Order 1 is u1's, order 2 u2's, order 3 nobody's (see the model).
    const qint64 mine = model.rows["ORD:1"];
    for (const char* ord : {"ORD:1", "ORD:2", "ORD:3"})
        SetDate("ORD", model.rows[ord], "REMIND", Value(Minutes(-60)));
    SetDate("CITY", model.rows["CITY:Москва"], "VISIT", Value(Minutes(-1440)));
    {
        ChangeTransaction tr(*db);
        db->InsRow("ORD", {"CLIENT_ID", "NUM", "OWNER_ID", "REMIND"},
                   {model.rows["CLIENT:Альфа"], 5, model.u1, Value(Minutes(3))}, true);
        tr.Commit();
    }

    LoginAs(model.u1);
    const qint64 before = Attachments();
    auto n = Start();
    ASSERT_EQ(n->FldPairList.size(), 2u);
    EXPECT_EQ(NoticeSQL(n->FldPairList[0]).contains("OWNER_ID = :OWNER_ID") +
                  NoticeSQL(n->FldPairList[1]).contains("OWNER_ID"), 1);
    ExpectReport(2, true);  // order 1 and the city; order 5 is three minutes ahead
    EXPECT_EQ(Attachments(), before + 1);

    // The clock passes the date: counted within a turn, flagged new, without a query.
    clock.Set(Minutes(4));
    ExpectReport(3, true);

    // A cleared date leaves the count at the next query, which Update asks for now.
    SetDate("ORD", mine, "REMIND", Value());
    n->Update();
    ExpectReport(2, false);
    n->Stop();
    EXPECT_FALSE(n->Running());

    LoginAs(model.u2);  // order 2 is u2's; the city is everybody's
    n = Start();
    ExpectReport(2, true);
}

// A count that fails (the database gone) is reported, and tried again on the
// next turn, on a new connection: when the database is back, counts come again.
TEST_F(NoticeTest, AFailedCountIsReportedAndTriedAgainOnTheNextTurn)
{
    if (korvanta::test::TestDatabase::OnServer())
        GTEST_SKIP() << "the database is made to appear as a file";
    AddReminders();
    SetDate("ORD", model.rows["ORD:1"], "REMIND", Value(Minutes(-60)));
    LoginAs(model.u1);
    const std::vector<TFldPair> pairs = NoticeFldPairs(*list);
    QTemporaryDir dir;
    FbConnectParams later = tdb.params();
    later.location = dir.path() + "/later.fdb";
    TNoticeThread thread(later, std::vector<TNoticeQuery>(pairs.begin(), pairs.end()), model.u1, clock,
                         TNoticeTiming{30, 100, 10});
    std::vector<QString> failures;
    std::vector<int> counts;
    QObject::connect(&thread, &TNoticeThread::Failed, [&](const QString& m) { failures.push_back(m); });
    QObject::connect(&thread, &TNoticeThread::Counted, [&](int c, bool) { counts.push_back(c); });
    thread.start();
    auto until = [&](const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000 && !done()) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
    };
    until([&] { return failures.size() >= 2; });
    ASSERT_GE(failures.size(), 2u) << "tried again";
    EXPECT_TRUE(counts.empty());
    ASSERT_TRUE(QFile::copy(tdb.path(), later.location));
    until([&] { return !counts.empty(); });
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.back(), 1);
    thread.requestInterruption();
    thread.wait();
}

TEST_F(NoticeTest, TheCommandLineCountsEachReminderField)
{
    AddReminders();
    const Value yesterday(TDateTime{SerialFromDateTime(QDateTime::currentDateTime().addDays(-1))});
    const Value tomorrow(TDateTime{SerialFromDateTime(QDateTime::currentDateTime().addDays(1))});
    SetDate("ORD", model.rows["ORD:1"], "REMIND", yesterday);
    SetDate("ORD", model.rows["ORD:2"], "REMIND", yesterday);
    SetDate("CITY", model.rows["CITY:Москва"], "VISIT", yesterday);
    SetDate("CITY", model.rows["CITY:Казань"], "VISIT", tomorrow);
    CloseSession(*db);  // the embedded engine holds the file for one process
    QProcess proc;
    proc.start(QStringLiteral(KORVANTA_BIN_DIR "/korvanta-admin"),
               QStringList{"reminders"} + tdb.AdminArgs() + QStringList{"--user", "u1"});
    proc.waitForFinished(60000);
    EXPECT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(proc.readAllStandardOutput()), "Город>Визит\t1\nЗаказ>Напомнить\t1\n");
}
