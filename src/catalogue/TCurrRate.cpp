/*
 * Looks up a currency's rate on a date. The base currency is read once, and each rate found is
 * cached by currency and whole day, so repeating the same pair runs no statement.
 */
#include "TCurrRate.h"

#include "db/TDB.h"
#include "db/ValueText.h"

#include <cmath>

namespace korvanta {

Value TCurrRateTable::GetRate(const Value& ACurr, const Value& ADate)
{
    if (ACurr.isNull() || ADate.isNull())
        return Value();
    // The base currency is read on the first call with both values non-Null. When no currency is
    // marked as base, the call raises and the base stays unread.
    if (!baseRead_) {
        auto q = db_.CreateIBSQLS(false);
        q->SetSQL(QStringLiteral("select CURR_ID\nfrom CURR\nwhere CURR_BASE = 1"));
        q->ExecQuery();
        ++Queries;
        if (q->Eof())
            RaiseMsg(QStringLiteral("Невозможно получить курс, т.к. не указана базовая валюта."));
        base_ = q->Field(0);
        q->Close();
        baseRead_ = true;
    }
    const qint64 curr = ACurr.asInteger();
    if (curr == base_.asInteger())
        return Value(1.0);
    // Only the day part keys the cache and the query: 45000.75 and 45000.2 both give 45000.
    const qint64 day = static_cast<qint64>(std::trunc(ADate.asDouble()));
    auto it = cache_.find({curr, day});
    if (it != cache_.end())
        return it->second;
    auto q = db_.CreateIBSQLS(false);
    // Newest first, so the first row is the latest rate on or before the day. It is rounded to
    // four places before caching.
    q->SetSQL(QStringLiteral("select C.CURRATE_VALUE\nfrom CURRATE C\nwhere C.CURR_ID = :CURR_ID\n"
                             "and C.CURRATE_DATE <= :CURRATE_DATE\norder by CURRATE_DATE desc"));
    q->SetParam(QStringLiteral("CURR_ID"), Value(static_cast<long long>(curr)));
    q->SetParam(QStringLiteral("CURRATE_DATE"), Value(TDateTime{static_cast<double>(day)}));
    q->ExecQuery();
    ++Queries;
    if (q->Eof())
        RaiseMsgFmt(QStringLiteral("Курс не найден для валюты с кодом \"%d\" на дату \"%s\"."),
                    {static_cast<long long>(curr), DateToText(static_cast<double>(day))});
    const Value rate(RoundTo(q->Field(0).asDouble(), 4));
    q->Close();
    cache_[{curr, day}] = rate;
    return rate;
}

}  // namespace korvanta
