// Pivot reports: 1,000 text rows by month, over 10^5 and 10^6 records, read
// and aggregated here, against the raw fetch of the same select: months as
// periods of a date field, and months as a text column.
#include "support/BenchLogin.h"
#include "support/BenchSupport.h"

#include "engine/session/TLogIn.h"
#include "engine/metadata/ModelBuilder.h"
#include "engine/reports/TPivot.h"

#include <firebird/Interface.h>

using namespace korvanta;
using korvanta::bench::ScratchDatabase;

namespace {

struct Model {
    ScratchDatabase db;
    Model()
    {
        TDB tdb;
        tdb.SetConnectParams(db.params());
        tdb.Connect();
        using MB = ModelBuilder;
        for (const char* table : {"BSALE5", "BSALE6"}) {
            const qint64 obj = MB::AddObject(tdb, table, "Продажа", "Продажи");
            MB::AddField(tdb, obj, "NAME", "Товар", ftStr, 50);
            MB::AddField(tdb, obj, "MON", "Месяц", ftStr, 2);
            MB::AddField(tdb, obj, "DT", "Дата", ftDate);
            MB::AddField(tdb, obj, "AMOUNT", "Сумма", ftNum182);
            ChangeTransaction tr(tdb);
            tdb.InsRow("UOA", {"USR_ID", "OBJ_ID", "NOOWNACC_ID"}, {1, obj, tdb.AccToCode(aFull)}, false);
            tr.Commit();
        }
        // The rows are made by the database itself: a million inserts from here would take minutes.
        for (auto [table, rows] : {std::pair{"BSALE5", 100000}, std::pair{"BSALE6", 1000000}}) {
            ChangeTransaction tr(tdb);
            auto q = tdb.CreateIBSQLC();
            q->SetRawSQL(QStringLiteral(
                "execute block as declare i integer = 0; begin while (i < %2) do begin "
                "insert into %1 (%1_ID, NAME, MON, DT, AMOUNT) values (gen_id(%1_ID, 1), 'Товар ' || mod(:i * 7919, 1000), "
                "lpad(mod(:i, 12) + 1, 2, '0'), dateadd(mod(:i, 12) month to date '2025-01-01') + mod(:i, 28), "
                "mod(:i, 10000) / 100.0 + 0.01); i = i + 1; end end").arg(table).arg(rows));
            q->ExecQuery();
            tr.Commit();
        }
    }
};

Model& M()
{
    static Model m;
    return m;
}

std::unique_ptr<TDB> LoggedIn()
{
    return bench::LoggedIn(M().db.params());
}

const char* Table(int64_t rows)
{
    return rows == 100000 ? "BSALE5" : "BSALE6";
}

// The report: NAME rows; months as the periods of DT, or as the text MON
// that the database can group by; the sum of AMOUNT.
void Define(TPivot& p, TObjList& list, const char* table, bool grouped)
{
    TObj* obj = list.GetObjByTable(table);
    p.Obj = obj;
    p.Row = TPivotFld(obj->GetFldByField("NAME"));
    p.Col = grouped ? TPivotFld(obj->GetFldByField("MON")) : TPivotFld(obj->GetFldByField("DT"), {}, dgMonth);
    p.Dat = TPivotFld(obj->GetFldByField("AMOUNT"));
}

void Build(benchmark::State& state, bool grouped)
{
    auto db = LoggedIn();
    for (auto _ : state) {
        TPivot p(db->ObjList());
        Define(p, db->ObjList(), Table(state.range(0)), grouped);
        p.Build();
        if (p.RowList.size() != 2 + 1000 + 1)
            state.SkipWithError("the report is not the one measured");
    }
}

void Streamed(benchmark::State& state) { Build(state, false); }
void ByText(benchmark::State& state) { Build(state, true); }

// The statement a build runs, fetched row by row through the raw API.
void Raw(benchmark::State& state, bool grouped)
{
    using namespace Firebird;
    QByteArray text;
    {
        auto db = LoggedIn();
        TPivot p(db->ObjList());
        Define(p, db->ObjList(), Table(state.range(0)), grouped);
        p.Build();
        QStringList names;
        text = TranslateParams(p.SQL, names).toUtf8();
    }
    bench::RawSession raw(M().db.params());
    ThrowStatusWrapper& st = raw.st;
    try {
        // The one parameter, the summed field's "not equal to 0", is bound as zero.
        ITransaction* tra = raw.Start({isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version});
        for (auto _ : state)
            benchmark::DoNotOptimize(raw.FetchAll(tra, text.constData()));
        tra->commit(&st);
    } catch (const FbException& e) {
        char message[1024];
        raw.util->formatStatus(message, sizeof message, e.getStatus());
        std::fprintf(stderr, "%s\n", message);
        state.SkipWithError(message);
    }
}

void RawFetch(benchmark::State& state) { Raw(state, false); }
void RawFetchByText(benchmark::State& state) { Raw(state, true); }

}  // namespace

BENCHMARK(Streamed)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(RawFetch)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ByText)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(RawFetchByText)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    return korvanta::bench::RunWithRatios(
        argc, argv,
        {{"Report of 10^5 records by month, time / raw fetch (goal <= 1.3)", "Streamed/100000", "RawFetch/100000",
          false, 1.3},
         {"Report of 10^6 records by month, time / raw fetch (goal <= 1.15)", "Streamed/1000000", "RawFetch/1000000",
          false, 1.15},
         {"Report of 10^5 records by a text column, time / raw fetch (goal <= 1.3)", "ByText/100000",
          "RawFetchByText/100000", false, 1.3},
         {"Report of 10^6 records by a text column, time / raw fetch (goal <= 1.15)", "ByText/1000000",
          "RawFetchByText/1000000", false, 1.15}},
        // One run is one reading of a noisy clock: seven keep a slow moment out of the median.
        7);
}
