#pragma once
// Currency rates on dates (CURR, CURRATE), read on demand and cached for the
// life of the table: a record's formulas ask for the same rate many times.

#include "db/Value.h"

#include <map>
#include <utility>

namespace korvanta {

class TDB;

class TCurrRateTable {
public:
    explicit TCurrRateTable(TDB& db) : db_(db) {}
    // The rate of the currency on the date (the latest on or before it); 1
    // for the base currency; Null when either is Null.
    Value GetRate(const Value& ACurr, const Value& ADate);
    int Queries = 0;  // statements run, for tests of the cache

private:
    TDB& db_;
    Value base_;
    bool baseRead_ = false;
    std::map<std::pair<qint64, qint64>, Value> cache_;
};

}  // namespace korvanta
