// Posting 20k new records through TRec (a formula and a link) against the
// raw object API doing the same work: a key from the sequence per record,
// then the insert with the computed total, in one transaction each.
#include "support/BenchLogin.h"
#include "support/BenchSupport.h"

#include "engine/session/TLogIn.h"
#include "engine/metadata/ModelBuilder.h"
#include "engine/records/TRec.h"

#include <firebird/Interface.h>

#include <cstring>

using namespace korvanta;
using korvanta::bench::ScratchDatabase;

namespace {

constexpr int kRows = 20000;

// Builds a scratch database with a document object and an item object linked to it, where TOTAL is
// a formula multiplying QTY by PRICE; head keeps the key of the one document that every posted
// item links to.
struct Model {
    ScratchDatabase db;
    qint64 head = 0;
    explicit Model(bool onServer) : db(onServer)
    {
        TDB tdb;
        tdb.SetConnectParams(db.params());
        tdb.Connect();
        qint64 item = 0, qty = 0, price = 0, total = 0;
        {
            const qint64 h = ModelBuilder::AddObject(tdb, "BHEAD", "Документ", "Документы");
            ModelBuilder::AddField(tdb, h, "NAME", "Название", ftStr, 50);
            item = ModelBuilder::AddObject(tdb, "BITEM", "Строка", "Строки");
            ModelBuilder::AddLink(tdb, item, "BHEAD_ID", "Документ", h, fkCascade, true);
            qty = ModelBuilder::AddField(tdb, item, "QTY", "Количество", ftInteg);
            price = ModelBuilder::AddField(tdb, item, "PRICE", "Цена", ftNum182);
            total = ModelBuilder::AddField(tdb, item, "TOTAL", "Сумма", ftNum182);
            // The formula's nodes: the ffMul function over the QTY and PRICE fields, so TOTAL is
            // computed from them and never set by the benchmark.
            ModelBuilder::AddFormula(tdb, total, {ModelBuilder::Fn(1, 6, ffMul), ModelBuilder::FldNode(2, 3, qty),
                                                  ModelBuilder::FldNode(4, 5, price)});
        }
        ChangeTransaction tr(tdb);
        head = tdb.InsRow("BHEAD", {"NAME"}, {"Приход"}, true);
        // Gives user 1 full access to BITEM, with adding and the menu allowed, so that the
        // logged-in session may post items.
        tdb.InsRow("UOA", {"USR_ID", "OBJ_ID", "NOOWNACC_ID", "UOA_ADD", "UOA_MENU"},
                   {1, item, tdb.AccToCode(aFull), 1, 1}, false);
        tr.Commit();
    }
};

// The embedded database (0) or the one on the server (1), made once each.
Model& M(int where)
{
    // Each place's model is made lazily, so the server's database is only built once a server
    // benchmark runs past Skip.
    static std::unique_ptr<Model> models[2];
    if (!models[where])
        models[where] = std::make_unique<Model>(where == 1);
    return *models[where];
}

bool Skip(benchmark::State& state)
{
    // Argument 1 is the server: without one configured, the run is skipped before M(1) would try
    // to build it.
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
    Model& m = M(static_cast<int>(state.range(0)));
    auto logged = bench::LoggedIn(m.db.params());
    TDB& db = *logged;
    TObjList& list = db.ObjList();
    TObj* item = list.GetObjByTable("BITEM");
    TRecItem* link = nullptr;
    // One TRec serves all 20,000 posts of an iteration; SetDefaultValues clears the previous
    // record's values before each one.
    for (auto _ : state) {
        ChangeTransaction tr(db);
        TRec rec(list, item);
        for (int i = 0; i < kRows; ++i) {
            rec.SetDefaultValues();
            if (!link)
                link = &rec.RecItemByField("BHEAD_ID");
            // TOTAL is left to the formula; Raw computes the same product itself.
            link->SetValue(m.head);
            rec.RecItemByField("QTY").SetValue(i % 50 + 1);
            rec.RecItemByField("PRICE").SetValue(10.25 + i % 7);
            rec.Post();
        }
        tr.Commit();
        // The record ends with this iteration, so the cached link item would point into a
        // destroyed TRec; the next iteration looks it up again.
        link = nullptr;
    }
    // Items are records, so the ratio compares records per second with Raw.
    state.SetItemsProcessed(state.iterations() * kRows);
}

void Raw(benchmark::State& state)
{
    using namespace Firebird;
    if (Skip(state))
        return;
    Model& m = M(static_cast<int>(state.range(0)));
    bench::RawSession raw(m.db.params());
    ThrowStatusWrapper& st = raw.st;
    const qint64 head = m.head;
    for (auto _ : state) {
        // One transaction per iteration, as Ours commits once per iteration.
        ITransaction* tra = raw.Start({isc_tpb_nowait, isc_tpb_read_committed, isc_tpb_rec_version});
        {
            bench::RawKeyedInsert ins(raw, tra, "BITEM", "BITEM_ID, BHEAD_ID, QTY, PRICE, TOTAL",
                                      {{SQL_INT64, 8}, {SQL_INT64, 8}, {SQL_LONG, 4}, {SQL_DOUBLE, 8}, {SQL_DOUBLE, 8}});
            // Parameter 0, the key, is never put here; the head's key is put once, before the
            // loop, and only parameters 2 to 4 change per record.
            ins.Put(1, &head, 8);
            for (int i = 0; i < kRows; ++i) {
                const ISC_LONG qty = i % 50 + 1;
                // The same values Ours posts, e.g. i = 8: qty 9, price 10.25 + 1 = 11.25, total
                // 101.25.
                const double price = 10.25 + i % 7, total = qty * price;
                ins.Put(2, &qty, 4);
                ins.Put(3, &price, 8);
                ins.Put(4, &total, 8);
                ins.Insert();
            }
        }
        tra->commit(&st);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

// One iteration each: a single pass of 20,000 records is one sample.
BENCHMARK(Raw)->Apply(bench::Places)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Ours)->Apply(bench::Places)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    // Throughput ratios (true): Ours must reach at least 0.8 of raw's records per second.
    return bench::RunWithRatios(
        argc, argv,
        {{"TRec posts of new records, embedded, throughput of raw (goal >= 0.8)", "Ours/0", "Raw/0", true, 0.8},
         {"The same over the Firebird server, throughput of raw over the server (goal >= 0.8)", "Ours/1", "Raw/1", true,
          0.8}},
        // A run is a third of a second: nine of them keep a slow moment of the machine out of the median.
        9);
}
