/*
 * Counts the records whose notice date has come for the current user, once on request or
 * continuously in a background thread. Each flagged date field, paired with its object's access
 * field, becomes a TNoticeQuery whose SQL selects dates up to a bound parameter and, when the pair
 * has an owner field, only that user's rows. ReadNoticeDates runs one query and splits its dates
 * into due and upcoming. CountDueNotices uses it directly, while TNoticeThread, started by
 * TNotice::Start, recounts on its own connection, moves upcoming dates to due between passes and
 * reports through queued signals.
 */
#include "TNotice.h"

#include "catalogue/TObj.h"
#include "db/TDB.h"

#include <algorithm>

namespace korvanta {

std::vector<TFldPair> NoticeFldPairs(const TObjList& list)
{
    std::vector<TFldPair> pairs;
    for (const auto& obj : list.Objs())
        for (TFld* f : obj->FldList)
            if (f->Notice())
                pairs.push_back({f, obj->GetAccFld()});
    return pairs;
}

QString NoticeSQL(const TFldPair& APair)
{
    // The parameters share their columns' names: date field DUE on table TASKS with owner OWNER
    // gives "select DUE from TASKS where DUE <= :DUE and OWNER = :OWNER".
    QString sql = Format(QStringLiteral("select %s from %s where %0:s <= :%0:s"),
                         {APair.DateFld->Field(), APair.DateFld->Obj->Table()});
    if (APair.OwnFld)
        sql += Format(QStringLiteral(" and %s = :%0:s"), {APair.OwnFld->Field()});
    return sql;
}

TNoticeQuery::TNoticeQuery(const TFldPair& APair)
    : SQL(NoticeSQL(APair)), DateParam(APair.DateFld->Field()),
      OwnParam(APair.OwnFld ? APair.OwnFld->Field() : QString())
{
}

int ReadNoticeDates(FbStatement& AStmt, const TNoticeQuery& AQuery, double ANow, double AAhead,
                    std::vector<double>* ALater)
{
    int due = 0;
    // Rows up to ANow + AAhead are fetched; only those at or before ANow count as due, the rest go
    // to ALater. With ANow 10.5 and AAhead 2, a date of 10.2 counts, 11.0 is kept and 13.0 is not
    // fetched.
    AStmt.SetParam(AQuery.DateParam, Value(TDateTime{ANow + AAhead}));
    for (AStmt.ExecQuery(); !AStmt.Eof(); AStmt.Next()) {
        const double d = AStmt.Field(0).asDateTime().serial;
        if (d <= ANow)
            ++due;
        else if (ALater)
            ALater->push_back(d);
    }
    // Closing lets the same statement be executed again on the next pass.
    AStmt.Close();
    return due;
}

std::vector<int> CountDueNotices(TDB& ADB, const std::vector<TFldPair>& APairs, TDateTime ANow)
{
    std::vector<int> counts;
    auto q = ADB.CreateIBSQLS(false);
    for (const TFldPair& p : APairs) {
        const TNoticeQuery query(p);
        q->SetSQL(query.SQL);
        if (!query.OwnParam.isEmpty())
            q->SetParam(query.OwnParam, Value(static_cast<long long>(ADB.CurrentUserId)));
        // With no look-ahead and no list, only dates already due are counted; the counts follow
        // the order of APairs.
        counts.push_back(ReadNoticeDates(*q, query, ANow.serial, 0, nullptr));
    }
    return counts;
}

TNoticeThread::TNoticeThread(FbConnectParams AParams, std::vector<TNoticeQuery> AQueries, qint64 AUserId,
                             TClock& AClock, TNoticeTiming ATiming)
    : params_(std::move(AParams)), queries_(std::move(AQueries)), userId_(AUserId), clock_(AClock), timing_(ATiming)
{
}

TNoticeThread::~TNoticeThread()
{
    // The thread must finish before its members and the referenced clock go away.
    requestInterruption();
    wait();
}

void TNoticeThread::run()
{
    // A failure (the database gone, the network down) is reported and the
    // count is tried again, on a new connection, a turn later: the main
    // connection is never touched from here.
    while (!Stopping()) {
        try {
            FbAttachment att;
            att.Open(params_);
            FbTransaction tr(att, TransactionKind::Read);
            tr.Start();
            std::vector<std::unique_ptr<FbStatement>> stmts;
            for (const TNoticeQuery& query : queries_) {
                stmts.push_back(std::make_unique<FbStatement>(att, tr));
                stmts.back()->SetSQL(query.SQL);
                if (!query.OwnParam.isEmpty())
                    stmts.back()->SetParam(query.OwnParam, Value(static_cast<long long>(userId_)));
            }
            while (!Stopping()) {
                CountPass(stmts);
                Wait();
            }
            // The statements are released before their transaction commits.
            stmts.clear();
            tr.Commit();
            return;
        } catch (const ExceptionPos& e) {
            emit Failed(e.message());
        }
        // After a failure the thread sleeps one turn in small steps, cut short by a stop or an
        // update request, then reconnects.
        for (int waited = 0; waited < timing_.TurnMs && !NeedUpdate && !Stopping(); waited += timing_.StepMs)
            msleep(static_cast<unsigned long>(timing_.StepMs));
    }
}

void TNoticeThread::CountPass(std::vector<std::unique_ptr<FbStatement>>& AStmts)
{
    count_ = 0;
    dates_.clear();
    const double now = clock_.CurrentDateTime().serial;
    for (size_t i = 0; i < AStmts.size(); ++i)
        count_ += ReadNoticeDates(*AStmts[i], queries_[i], now, timing_.AheadDays, &dates_);
    // A pass flags new notices only when the count grew since the previous pass.
    const bool hasNew = count_ > lastCount_;
    lastCount_ = count_;
    NeedUpdate = false;
    emit Counted(count_, hasNew);
}

void TNoticeThread::Wait()
{
    for (int turn = 0; turn < timing_.Turns; ++turn) {
        for (int waited = 0; waited < timing_.TurnMs && !NeedUpdate && !Stopping(); waited += timing_.StepMs)
            msleep(static_cast<unsigned long>(timing_.StepMs));
        if (Stopping())
            return;
        const double now = clock_.CurrentDateTime().serial;
        // Partition moves due dates to the end: with dates 10.2 and 10.7 at now 10.5, one date is
        // removed and the count rises by one. Raising lastCount_ too keeps the next pass from
        // reporting it as new again.
        const auto due = std::partition(dates_.begin(), dates_.end(), [&](double d) { return d > now; });
        if (due != dates_.end()) {
            const int n = static_cast<int>(dates_.end() - due);
            dates_.erase(due, dates_.end());
            count_ += n;
            lastCount_ += n;
            emit Counted(count_, true);
        }
        // An update request ends the wait early so the next pass recounts at once.
        if (NeedUpdate)
            return;
    }
}

TNotice::TNotice(TDB& ADB, TClock* AClock, TNoticeTiming ATiming) : db_(ADB), clock_(AClock), timing_(ATiming)
{
    if (!clock_) {
        ownClock_ = std::make_unique<WorkstationClock>();
        clock_ = ownClock_.get();
    }
}

TNotice::~TNotice()
{
    Stop();
}

void TNotice::Start()
{
    // Stopping first leaves at most one thread running; with no flagged fields no thread starts.
    Stop();
    FldPairList = NoticeFldPairs(db_.ObjList());
    if (FldPairList.empty())
        return;
    std::vector<TNoticeQuery> queries(FldPairList.begin(), FldPairList.end());
    thread_ = std::make_unique<TNoticeThread>(db_.ConnectParams(), std::move(queries), db_.CurrentUserId, *clock_, timing_);
    // Queued connections make Notify and Failed run in this object's thread, not the counting
    // thread.
    connect(thread_.get(), &TNoticeThread::Counted, this, &TNotice::Notify, Qt::QueuedConnection);
    connect(thread_.get(), &TNoticeThread::Failed, this, &TNotice::Failed, Qt::QueuedConnection);
    thread_->start();
}

void TNotice::Stop()
{
    if (!thread_)
        return;
    thread_->requestInterruption();
    thread_->wait();
    thread_.reset();
}

void TNotice::Update()
{
    if (thread_)
        thread_->NeedUpdate = true;
}

}  // namespace korvanta
