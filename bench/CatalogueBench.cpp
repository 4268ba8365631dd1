// Catalogue load of 500 objects with 30 fields each, their links, a formula
// reading through a link and a value template per object, against the raw
// fetch of the same system-table rows through the object API.
#include "support/BenchSupport.h"

#include "catalogue/TObj.h"
#include "db/TDB.h"

#include <firebird/Interface.h>

using namespace korvanta;
using korvanta::bench::ScratchDatabase;

namespace {

constexpr int kObjects = 500;
constexpr int kFields = 30;

// The embedded database (0) or the one on the server (1), made once each.
ScratchDatabase& Db(int where)
{
    static std::unique_ptr<ScratchDatabase> dbs[2];
    if (!dbs[where]) {
        dbs[where] = std::make_unique<ScratchDatabase>(where == 1);
        korvanta::bench::FillLargeCatalogue(dbs[where]->params(), kObjects, kFields);
    }
    return *dbs[where];
}

bool Skip(benchmark::State& state)
{
    if (state.range(0) == 1 && !ScratchDatabase::ServerConfigured()) {
        state.SkipWithError("no server (KORVANTA_TEST_DB)");
        return true;
    }
    return false;
}

void Ours(benchmark::State& state)
{
    if (Skip(state))
        return;
    TDB db;
    db.SetConnectParams(Db(static_cast<int>(state.range(0))).params());
    db.Connect();
    for (auto _ : state) {
        db.Load();
        benchmark::DoNotOptimize(db.ObjList().Objs().size());
        // Freeing the catalogue belongs to logging out, not to loading it.
        state.PauseTiming();
        db.Clear();
        state.ResumeTiming();
    }
}

void Raw(benchmark::State& state)
{
    using namespace Firebird;
    if (Skip(state))
        return;
    bench::RawSession raw(Db(static_cast<int>(state.range(0))).params());
    ThrowStatusWrapper& st = raw.st;
    ITransaction* tra = raw.Start({isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version});
    const char* queries[] = {"select * from OBJ order by OBJ_NAME",
                             "select * from FLD order by FLD_ID",
                             "select D.* from DEP D order by D.DEP_ID",
                             "select * from FRMLIT order by FLD_ID, FRMLIT_LFT",
                             "select FRMLIT_ID, FLD_ID from FRMLITPT order by FRMLIT_ID, FRMLITPT_ID",
                             "select * from OBJVALUE order by OBJ_ID, OBJVALUE_ID",
                             "select * from OBJVALPT order by OBJVALUE_ID, OBJVALPT_ID"};
    for (auto _ : state) {
        long rows = 0;
        for (const char* sql : queries)
            rows += raw.FetchAll(tra, sql);
        benchmark::DoNotOptimize(rows);
    }
    tra->commit(&st);
}

}  // namespace

BENCHMARK(Raw)->Apply(bench::Places)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(Ours)->Apply(bench::Places)->Unit(benchmark::kMillisecond)->MinTime(0.5);

int main(int argc, char** argv)
{
    return korvanta::bench::RunWithRatios(
        argc, argv,
        {{"Catalogue load of 500 objects x 30 fields, embedded, time relative to raw (goal <= 1.2)", "Ours/0", "Raw/0",
          false, 1.2},
         {"The same over the Firebird server, time relative to raw over the server (goal <= 1.2)", "Ours/1", "Raw/1",
          false, 1.2}},
        // One load is a few tens of milliseconds of a noisy machine: nine
        // runs keep a slow moment of either side out of the median.
        9);
}
