#pragma once
// The database of a fuzzer that reads what the database holds: one embedded
// demo database per process, made at its start in a temporary folder and
// gone at its end, opened with the catalogue as its administrator; and the
// picking of rows' values from the fuzzer's bytes.

#include "db/TDB.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <vector>

namespace korvanta::fuzz {

TDB& Database();

// The first column of a query's rows.
std::vector<Value> Column(const QString& sql);

// Mostly one of the values, sometimes null, sometimes any number: rows that
// the database's keys allow, and some that they refuse.
Value Pick(FuzzedDataProvider& in, const std::vector<Value>& from);

}  // namespace korvanta::fuzz
