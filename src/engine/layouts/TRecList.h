#pragma once
// The records of one object as a list shows them, without the screen: the
// user's table layout (its columns, their joins along links, its sort), the
// rows read so far from a select that stays open and is read on demand, and
// the list's commands on them: a record read first by its key, one row read
// again or added after a card saved it, delete, duplicate (with one level of
// children), the count, a new sort column. The list window paints from Rows.

#include "engine/records/TFltr.h"
#include "engine/records/TSQL.h"
#include "TTbl.h"

#include <memory>
#include <unordered_set>
#include <vector>

namespace korvanta {

class TRecList {
public:
    explicit TRecList(TObjList& list);
    ~TRecList();

    TObjList& List;
    TTbl Tbl;
    // The leaves of the layout in tree order: the list's columns.
    std::vector<TTblIt*> Columns;
    // One row per record read, one value per column of the select.
    std::vector<std::vector<Value>> Rows;
    Value Count;       // null until the user asks for it
    Value SelectedId;  // the record shown first (or focused) after opening
    TTblIt* SortTblIt = nullptr;
    TFltr UserFltr;    // the quick or advanced filter in force
    // Filters the owner adds (a group tree's group), besides the saved ones.
    std::vector<TFltr*> ExtraFltrs;
    TFltrMenu FltrMenu;
    std::vector<std::pair<TFld*, Value>> DefaultValues;
    // Where the list's saved filters are kept: OBJ_ID or DEP_ID, and its value.
    QString AdvFltrFld;
    Value AdvFltrFldValue;

    void InitById(qint64 AId);
    void InitBySId(TObj* AObj, TDep* ADep, const QString& ASId);
    void InitByUser(TObj* AObj, TDep* ADep, qint64 AUserId);

    TObj* Obj() const { return Tbl.GetObj(); }
    TDep* Dep() const { return Tbl.Dep; }
    void SetParentId(const Value& AId);
    Value ParentId() const;

    bool IsOpen() const { return open_; }
    // Opens the select; a selected record is read first by its key (or, for
    // an object read whole, found among the rows). Reads one row, or all.
    void Open(const Value& ASelectedId = Value());
    void Close();
    // Reads up to n more rows; returns how many were added.
    int FetchMore(int n);
    void FetchAll();
    bool AtEnd() const { return !open_ || !select_ || select_->Eof(); }
    // The row shown focused after opening with a selected record, or -1.
    int SelectedRow = -1;

    // The statement's text (for the export of the list and for tests).
    QString SelectText() const;
    // The positions in a row.
    int PKPos() const { return selectSQL_ ? selectSQL_->PKSQLFldIndex : -1; }
    Value RecId(int ARow) const;
    bool CanAcc(int ARow, TAcc AAcc) const;
    Value DataByFld(int ARow, const TFld* AFld) const;
    void SetDataByFld(int ARow, const TFld* AFld, const Value& AValue);
    // A cell as the list shows it: by the field's type, line breaks of texts as two spaces.
    QString DisplayText(int ARow, int ACol) const;
    Value CellValue(int ARow, int ACol) const;

    // A record saved by a card: read by its key and inserted at AIndex (false when
    // this user may not read it); a known count grows.
    bool InsertRecord(const Value& AId, int AIndex);
    // The two halves of it, for a view that must hear of the row in between.
    bool ReadRecord(const Value& AId, std::vector<Value>& ARow);
    void InsertRow(int AIndex, std::vector<Value> ARow);
    void RefreshRow(int ARow);
    // Refuses with the rights message when the row may not be deleted.
    void CheckDelete(int ARow) const;
    // Deletes the record in a transaction of its own and takes the row out.
    void DeleteRow(int ARow);
    // The two halves of it: the database's part, and the row's.
    void DeleteRecord(int ARow);
    void RemoveRow(int ARow);
    // Whether a duplicate may copy children (some child object grants Double).
    bool CanDuplicateChildren() const;
    // Posts a copy of the row's record (and of its children's records, one
    // level) in one transaction; the copy's row is inserted at ARow.
    Value Duplicate(int ARow, bool AWithChildren);
    // The database's part of it: the copy's key.
    Value DuplicateRecord(int ARow, bool AWithChildren);
    // count(*) of the same select; kept in Count.
    qint64 CountRecords();
    // A click on a column's header: the same column flips its direction, a
    // new one sorts descending for dates and ascending otherwise. Reopens an open list.
    void SortBy(TTblIt* AItem);
    // Moves the row's record to another tree group in a transaction of its
    // own, and takes the row out of the list.
    void ChangeGrpId(int ARow, const Value& AGrpId);
    // Whether a layout item shows the field.
    bool ColExist(const TFld* AFld) const;

private:
    void AfterInit();
    bool FetchOne();
    std::vector<Value> ReadRow(const FbStatement& q) const;
    void BuildSelect();
    Value PostCopy(TObj* AObj, const Value& AId, TFld* ALink, const Value& ALinkValue);
    TDB& db() const { return List.db(); }

    std::unique_ptr<TSQL> selectSQL_, refreshSQL_;
    TFltr parentFltr_, pkFltr_;
    TFltrList fltrList_;
    std::unique_ptr<FbStatement> select_;
    // Keys the cursor must not show again: rows placed outside its order (the
    // record asked for first, records added by a card) and rows taken out.
    std::unordered_set<qint64> placed_;
    bool open_ = false;
    int columnCount_ = 0;
};

}  // namespace korvanta
