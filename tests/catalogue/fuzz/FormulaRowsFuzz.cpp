// libFuzzer target for a formula as the database holds it: the rows of an
// order line's sum (FRMLIT, FRMLITPT) replaced by rows made from the input,
// within what the database's keys allow, then the object read again by the
// catalogue, the formula checked, shown and computed for a new line. A
// broken tree is refused with the system's message; nothing undefined.
#include "support/FuzzDatabase.h"

#include "catalogue/TObj.h"
#include "db/ExceptionPos.h"
#include "engine/records/TRec.h"

#include <cstddef>
#include <cstdint>

using namespace korvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TDB& db = fuzz::Database();
    TObjList& list = db.ObjList();
    static TObj* line = list.GetObjByTable(QStringLiteral("ORDLINE"));
    static const Value target(static_cast<long long>(line->GetFldByField(QStringLiteral("LINESUM"))->Id()));
    static const auto fields = fuzz::Column(QStringLiteral(
        "select FLD_ID from FLD where OBJ_ID in (select OBJ_ID from OBJ where OBJ_TABLE in ('ORDLINE', 'ORDERS', 'GOODS', 'CLIENT'))"));
    static const auto funcs = fuzz::Column(QStringLiteral("select FRMLFUNC_ID from FRMLFUNC"));
    static const auto types = fuzz::Column(QStringLiteral("select FLDTYPE_ID from FLDTYPE"));

    FuzzedDataProvider in(data, size);
    try {
        ChangeTransaction tr(db);
        db.DelRows(QStringLiteral("FRMLIT"), {QStringLiteral("FLD_ID")}, {target});
        const int rows = in.ConsumeIntegralInRange(1, 12);
        for (int i = 0; i < rows; ++i) {
            const bool path = in.ConsumeBool();
            const qint64 id = db.InsRow(
                QStringLiteral("FRMLIT"),
                {QStringLiteral("FLD_ID"), QStringLiteral("FRMLIT_LFT"), QStringLiteral("FRMLIT_RGT"),
                 QStringLiteral("FRMLFUNC_ID"), QStringLiteral("FLDTYPE_ID"), QStringLiteral("FRMLIT_VALUE"),
                 QStringLiteral("FLD_ID_VALUE"), QStringLiteral("FRMLIT_HASPATH")},
                {target, Value(static_cast<long long>(in.ConsumeIntegralInRange(-1, 26))),
                 Value(static_cast<long long>(in.ConsumeIntegralInRange(-1, 26))), fuzz::Pick(in, funcs),
                 fuzz::Pick(in, types), QString::fromUtf8(in.ConsumeRandomLengthString(40)), fuzz::Pick(in, fields),
                 Value(path ? 1LL : 0LL)},
                true);
            for (int step = path ? in.ConsumeIntegralInRange(0, 3) : 0; step > 0; --step)
                db.InsRow(QStringLiteral("FRMLITPT"), {QStringLiteral("FRMLIT_ID"), QStringLiteral("FLD_ID")},
                          {Value(static_cast<long long>(id)), fuzz::Pick(in, fields)}, true);
        }
        tr.Commit();
    } catch (const ExceptionPos&) {
        // Rows the database's keys refuse: nothing of them was written.
        return 0;
    }
    try {
        list.ReloadObj(line->Id());
        TFld* sum = line->GetFldByField(QStringLiteral("LINESUM"));
        const TFrmlIt* bad = nullptr;
        QString why;
        sum->Frml.isValid(db, bad, why);
        sum->Frml.Text(db);
        TRec rec(list, line);
        rec.SetDefaultValues();
        rec.RecItemByField(QStringLiteral("QTY")).SetValue(Value(3LL));
        rec.RecItemByField(QStringLiteral("PRICE")).SetValue(Value(2.5));
        rec.CalcRecItems(false);
    } catch (const ExceptionPos&) {
    }
    return 0;
}
