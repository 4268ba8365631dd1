// libFuzzer target for a saved filter as the database holds it: the rows of
// one filter of orders (FLTRIT, FLTRITPT) replaced by rows made from the
// input, within what the database's keys allow, then the filter read and put
// in force on the orders' list, which opens. A broken tree or condition is
// refused with the system's message; nothing undefined.
#include "support/FuzzDatabase.h"

#include "catalogue/TObj.h"
#include "db/ExceptionPos.h"
#include "engine/layouts/TRecList.h"

#include <cstddef>
#include <cstdint>

using namespace korvanta;

namespace {

// These are the FLTRIT columns in the same order as the fourteen values built per row below.
// Adding or moving a column means changing both lists together.
const QStringList kColumns{QStringLiteral("FLTR_ID"),      QStringLiteral("FLTRIT_LFT"),   QStringLiteral("FLTRIT_RGT"),
                           QStringLiteral("FLTRITTP_ID"),  QStringLiteral("FLTRIT_NOT"),   QStringLiteral("FLTRIT_HASPATH"),
                           QStringLiteral("FLTRIT_SID"),   QStringLiteral("FLD_ID"),       QStringLiteral("FLTRIT_VALUE"),
                           QStringLiteral("FLTRITTOV_ID"), QStringLiteral("FLTRITFN_ID"), QStringLiteral("FLD_ID_VALUE"),
                           QStringLiteral("FLTRIT_LAG"),   QStringLiteral("DEP_ID")};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TDB& db = fuzz::Database();
    TObjList& list = db.ObjList();
    // Statics are filled once per process, so every input reuses the same orders object and the
    // same FLTR row.
    static TObj* orders = list.GetObjByTable(QStringLiteral("ORDERS"));
    static const Value filter = [&] {
        ChangeTransaction tr(db);
        // The filter row is inserted and committed once, under the smallest ACCF_ID present, so
        // each run only replaces its items.
        const qint64 id = db.InsRow(
            QStringLiteral("FLTR"),
            {QStringLiteral("OBJ_ID"), QStringLiteral("FLTR_NAME"), QStringLiteral("ACCF_ID"), QStringLiteral("FLTR_CHDEP")},
            {Value(static_cast<long long>(orders->Id())), QStringLiteral("Фильтр под fuzzer"),
             fuzz::Column(QStringLiteral("select min(ACCF_ID) from ACCF")).front(), Value(0LL)},
            true);
        tr.Commit();
        return Value(static_cast<long long>(id));
    }();
    // Ids are read from the database once, so every pick names a row that exists. Field ids come
    // only from the orders, client, order line and user objects, so paths and fields can cross the
    // links between them.
    static const auto fields = fuzz::Column(QStringLiteral(
        "select FLD_ID from FLD where OBJ_ID in (select OBJ_ID from OBJ where OBJ_TABLE in ('ORDERS', 'CLIENT', 'ORDLINE', 'USR'))"));
    static const auto deps = fuzz::Column(QStringLiteral("select DEP_ID from DEP"));
    static const auto types = fuzz::Column(QStringLiteral("select FLTRITTP_ID from FLTRITTP"));
    static const auto kinds = fuzz::Column(QStringLiteral("select FLTRITTOV_ID from FLTRITTOV"));
    static const auto fns = fuzz::Column(QStringLiteral("select FLTRITFN_ID from FLTRITFN"));

    FuzzedDataProvider in(data, size);
    try {
        ChangeTransaction tr(db);
        // The items of the previous input are removed in the same transaction, so each input
        // starts from an empty filter.
        db.DelRows(QStringLiteral("FLTRIT"), {QStringLiteral("FLTR_ID")}, {filter});
        const int rows = in.ConsumeIntegralInRange(1, 12);
        for (int i = 0; i < rows; ++i) {
            const bool path = in.ConsumeBool();
            const qint64 id = db.InsRow(
                QStringLiteral("FLTRIT"), kColumns,
                {filter, Value(static_cast<long long>(in.ConsumeIntegralInRange(-1, 26))),
                 Value(static_cast<long long>(in.ConsumeIntegralInRange(-1, 26))), fuzz::Pick(in, types),
                 Value(in.ConsumeBool() ? 1LL : 0LL), Value(path ? 1LL : 0LL),
                 QString::fromUtf8(in.ConsumeRandomLengthString(20)), fuzz::Pick(in, fields),
                 QString::fromUtf8(in.ConsumeRandomLengthString(40)), fuzz::Pick(in, kinds), fuzz::Pick(in, fns),
                 fuzz::Pick(in, fields), in.ConsumeBool() ? Value() : Value(static_cast<long long>(in.ConsumeIntegralInRange(-1000, 1000))),
                 fuzz::Pick(in, deps)},
                true);
            // Only rows flagged as having a path get path steps, from zero to three. A flagged row
            // with no steps is thus possible too.
            for (int step = path ? in.ConsumeIntegralInRange(0, 3) : 0; step > 0; --step)
                db.InsRow(QStringLiteral("FLTRITPT"), {QStringLiteral("FLTRIT_ID"), QStringLiteral("FLD_ID")},
                          {Value(static_cast<long long>(id)), fuzz::Pick(in, fields)}, true);
        }
        tr.Commit();
    } catch (const ExceptionPos&) {
        // Rows the database's keys refuse: nothing of them was written.
        return 0;
    }
    // Reading happens in a second stage, after the rows are committed. An ExceptionPos here is the
    // expected refusal of a broken filter; any other exception or crash is what the fuzzer
    // reports.
    try {
        TRecList l(list);
        l.InitByUser(orders, nullptr, db.CurrentUserId);
        // The saved filter is loaded by id and put in force before Open, so Open runs the query
        // built from the fuzzed conditions.
        l.UserFltr().LoadById(filter.asInteger());
        l.Open();
        // Formatting the first cell is done only when a row exists, so a filter that matches
        // nothing still passes.
        if (l.RowCount() > 0)
            l.DisplayText(0, 0);
    } catch (const ExceptionPos&) {
    }
    return 0;
}
