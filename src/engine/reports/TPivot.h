#pragma once
// The pivot report ("Сводная таблица"): the records of one object counted or
// summed in a table whose rows and columns are the values of two fields,
// each reached along a chain of links; date fields are grouped into periods
// and the gaps between periods filled. A report is stored in ST with its
// link paths (STROWPT, STCOLPT, STDATPT) and may own saved filters.
//
// The records are read through the SQL builder, so the user's rights, the
// object's hidden filters, the user filter and the saved filters in force
// apply. A count or sum by keys that are not dates is grouped by the
// database; otherwise the rows are streamed and aggregated here. Both give
// the same matrix: sums are kept exact in the field's decimal places.

#include "engine/records/TFltr.h"

#include <memory>
#include <vector>

namespace korvanta {

// A field of the report with the link chain that reaches it from the object.
struct TPivotFld {
    TPivotFld() = default;
    TPivotFld(TFld* AFld, TFldList APath = {}, TDateGrp AGrp = dgNone) : Fld(AFld), Path(std::move(APath)), Grp(AGrp) {}
    TFld* Fld = nullptr;
    TFldList Path;
    TDateGrp Grp = dgNone;  // for row and column fields of a date type
    bool IsDate() const;
    void Clear() { *this = TPivotFld{}; }
};

class TPivot {
public:
    explicit TPivot(TObjList& list);
    ~TPivot();

    TObjList& List;
    Value Id;             // ST_ID; null for a report not saved yet
    TObj* Obj = nullptr;
    TPivotFld Row, Col, Dat;
    TFltr UserFltr;       // the quick or advanced filter in force; empty when none
    TFltrMenu FltrMenu;   // the report's saved filters this user sees, and the marked ones

    // Loads a stored report (null: an empty new one) with its saved filters,
    // the default ones marked.
    void SetId(const Value& AId);
    // Writes the report under Id, which must be set, in one transaction.
    void Save();
    // Copies the report's saved filters to ANewId, takes that id and saves.
    void SaveAs(qint64 ANewId);
    // The saved report's own saved filters (0 for a report not saved), and
    // their deletion in one transaction (its object is about to change).
    qint64 SavedFltrCount() const;
    void DeleteSavedFltrs();

    // Reads the records under the user's rights and filters and aggregates
    // them here, exactly (texts as they are spelt, sums in units of the last place).
    void Build();

    // The result. Row 0: the column keys, row 1: the column captions;
    // column 0: the row keys, column 1: the row captions; values from (2, 2).
    // An empty date has a null key (and an empty caption); "Итого" has none.
    std::vector<std::vector<Value>> RowList;
    TPivotFld RowRep, ColRep, DatRep;  // the fields the shown result was built with
    bool Counting() const;             // a count rather than a sum
    QString SQL;  // the statement the last build ran

    // The grid the window shows, as text: the caption line, then one line
    // per matrix row from 2 on; the row-caption column only with a row field.
    // Without thousands, numbers are written without their separators (the
    // grid's export); texts stay as they are.
    std::vector<QStringList> GridTexts(bool AThousands = true) const;

private:
    struct Axis;
    class Builder;
    void LoadPath(const QString& ATable, TFldList& APath);
    void SavePath(const QString& ATable, const TFldList& APath);
    void CopyFltrs(qint64 AOldId, qint64 ANewId);
    TDB& db() const;
};

// Largest number of periods a date axis may get after its gaps are filled.
inline constexpr int kPivotMaxPeriods = 100000;

}  // namespace korvanta
