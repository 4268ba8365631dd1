#pragma once
// Reminders: a date field marked as a reminder turns each record whose date
// has come into a reminder for the record's owner (for everybody when the
// object has no owner field). A thread with its own connection counts the
// due reminders of the logged-in user and reports the count to the
// user-interface thread: it queries every five minutes, or at once when
// asked, and counts the dates that fall due in between within one turn of
// its wait (ten seconds).

#include "db/Clock.h"
#include "db/FbClient.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>
#include <vector>

namespace korvanta {

class TDB;
class TFld;
class TObjList;

struct TFldPair {
    TFld* DateFld = nullptr;
    TFld* OwnFld = nullptr;  // the owner field of the date field's object; none when it has none
};

// One pair per reminder field, in the catalogue's order of objects and fields.
std::vector<TFldPair> NoticeFldPairs(const TObjList& list);

// The statement that reads one pair's dates due up to a moment for an owner.
QString NoticeSQL(const TFldPair& APair);

// What the thread needs of a pair, copied: the catalogue may be reloaded
// while it runs.
struct TNoticeQuery {
    explicit TNoticeQuery(const TFldPair& APair);
    QString SQL, DateParam, OwnParam;  // OwnParam empty without owner field
};

// Runs a pair's prepared statement (its owner parameter set) for the dates
// up to ANow + AAhead; returns how many are due at ANow and keeps the later
// ones in ALater when given.
int ReadNoticeDates(FbStatement& AStmt, const TNoticeQuery& AQuery, double ANow, double AAhead,
                    std::vector<double>* ALater);
// The due reminders of the logged-in user per pair, on the main connection.
std::vector<int> CountDueNotices(TDB& ADB, const std::vector<TFldPair>& APairs, TDateTime ANow);

// How long the thread waits: Turns turns of TurnMs, in steps of StepMs.
struct TNoticeTiming {
    int Turns = 30;
    int TurnMs = 10000;
    int StepMs = 100;
    double AheadDays = 5.0 / (24 * 60);  // dates up to five minutes ahead are watched
};

class TNoticeThread : public QThread {
    Q_OBJECT
public:
    TNoticeThread(FbConnectParams AParams, std::vector<TNoticeQuery> AQueries, qint64 AUserId, TClock& AClock,
                  TNoticeTiming ATiming);
    ~TNoticeThread() override;
    std::atomic<bool> NeedUpdate{false};

signals:
    // The number of due reminders and whether it grew.
    void Counted(int ACount, bool AHasNew);
    // A count failed (the thread tries again a turn later).
    void Failed(const QString& AMessage);

protected:
    void run() override;

private:
    void CountPass(std::vector<std::unique_ptr<FbStatement>>& AStmts);
    void Wait();
    bool Stopping() const { return isInterruptionRequested(); }

    FbConnectParams params_;
    std::vector<TNoticeQuery> queries_;
    qint64 userId_;
    TClock& clock_;
    TNoticeTiming timing_;
    int count_ = 0, lastCount_ = 0;
    std::vector<double> dates_;  // due within the watched minutes, not counted yet
};

// The reminders component of the main window.
class TNotice : public QObject {
    Q_OBJECT
public:
    // The clock is the workstation's; tests give their own (it is read from the thread).
    explicit TNotice(TDB& ADB, TClock* AClock = nullptr, TNoticeTiming ATiming = {});
    ~TNotice() override;

    std::vector<TFldPair> FldPairList;
    // Builds the pairs; with at least one, starts counting on a connection
    // of its own with the main connection's location and account.
    void Start();
    void Stop();
    // Counts again at once.
    void Update();
    bool Running() const { return thread_ != nullptr; }

signals:
    void Notify(int ACount, bool AHasNew);
    // The count could not be made; it is tried again a turn later.
    void Failed(const QString& AMessage);

private:
    TDB& db_;
    std::unique_ptr<TClock> ownClock_;
    TClock* clock_;
    TNoticeTiming timing_;
    std::unique_ptr<TNoticeThread> thread_;
};

}  // namespace korvanta
