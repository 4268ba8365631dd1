#pragma once
// Shared pieces of the benchmarks: a scratch database and a reporter that
// prints, after the usual table, how our code compares with the raw database.

#include "db/FbClient.h"

#include <firebird/Interface.h>

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <vector>

namespace korvanta::bench {

// A new database made by create-db: a file in a temporary folder for the
// embedded engine, or, on a server, in the folder that KORVANTA_TEST_DB
// (host:/folder, with KORVANTA_TEST_DB_USER and KORVANTA_TEST_DB_PASSWORD) names.
class ScratchDatabase {
public:
    explicit ScratchDatabase(bool onServer = false);
    ~ScratchDatabase();
    FbConnectParams params() const { return params_; }
    const QString& path() const { return params_.location; }
    // Whether a server is named for the benchmarks to run against as well.
    static bool ServerConfigured();
private:
    QTemporaryDir dir_;
    FbConnectParams params_;
    QString serverFile_;
};

// Metadata rows of `objects` objects with `fields` fields each, every object
// linked to the previous one (no tables: the catalogue does not look at them).
void FillLargeCatalogue(const FbConnectParams& params, int objects, int fields);

// Starts build/bin/server on a free loopback port; returns the port.
QString StartServer(QProcess& server);

// The raw object API, without our layer: the baseline the benchmarks compare
// with. Attaches as SYSDBA in UTF8; detaches when it goes.
class RawSession {
public:
    explicit RawSession(const FbConnectParams& params);
    ~RawSession();
    RawSession(const RawSession&) = delete;
    RawSession& operator=(const RawSession&) = delete;
    // A transaction with these TPB tags (isc_tpb_read, isc_tpb_nowait, ...).
    Firebird::ITransaction* Start(std::initializer_list<unsigned char> tags);
    // Prepares a select, opens it (every parameter zero) and reads every row
    // into one buffer; returns how many rows there were.
    long FetchAll(Firebird::ITransaction* tra, const char* sql);

    Firebird::IMaster* master;
    Firebird::ThrowStatusWrapper st;
    Firebird::IUtil* util;
    Firebird::IAttachment* att = nullptr;
};

// The raw object API's insert of a record the way the record class does it:
// a key from the table's sequence by its own select, then the insert with
// the key in the first column. The row's message is laid out once from the
// given column types (SQL_* codes and lengths); the caller fills the other
// columns at Offset(i) and calls Insert.
class RawKeyedInsert {
public:
    RawKeyedInsert(RawSession& raw, Firebird::ITransaction* tra, const char* table, const char* columns,
                   std::vector<std::pair<unsigned, unsigned>> types);
    ~RawKeyedInsert();
    unsigned char* At(unsigned column) { return &row_[offsets_[column]]; }
    void Put(unsigned column, const void* data, size_t size);
    void Insert();

private:
    RawSession& raw_;
    Firebird::ITransaction* tra_;
    Firebird::IStatement* gen_ = nullptr;
    Firebird::IStatement* ins_ = nullptr;
    Firebird::IMessageMetadata* keyMeta_ = nullptr;
    Firebird::IMessageMetadata* rowMeta_ = nullptr;
    std::vector<unsigned char> keyBuf_, row_;
    std::vector<unsigned> offsets_;
    unsigned keyOffset_ = 0;
};

// Arguments of a benchmark run embedded (0) and, when a server is named, on it (1).
void Places(benchmark::internal::Benchmark* b);

struct RatioLine {
    std::string label;
    std::string ours;      // benchmark function, with "/" and its arguments if any
    std::string baseline;
    bool higherIsBetter;   // throughput ratio (raw time / our time) when true
    double goal;           // 0: none
    // When above 0: the goal is our time at most the baseline's and this
    // many seconds, and the line prints the difference.
    double slackSeconds = 0;
};

// Runs the registered benchmarks (each `repetitions` times, interleaved) and
// prints the ratios of the medians; returns 1 when a goal is missed.
int RunWithRatios(int argc, char** argv, const std::vector<RatioLine>& lines, int repetitions = 5);

}  // namespace korvanta::bench
