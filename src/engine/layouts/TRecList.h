#pragma once
// The records of one object as a list shows them, without the screen: the
// user's table layout (its columns, their joins along links, its sort), the
// rows read so far from a select that stays open and is read on demand, and
// the list's commands on them: a record read first by its key, one row read
// again or added after a card saved it, delete, duplicate (with one level of
// children), the count, a new sort column. The list owns its rows; a view
// hears of each change through its listener and paints from Row.

#include "engine/records/TFltr.h"
#include "engine/records/TSQL.h"
#include "TRowStore.h"
#include "TTbl.h"

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

namespace korvanta {

// What a view hears of a list's rows, in the order a Qt model tells it on:
// each change comes between its two calls.
class TRecListListener {
public:
    virtual ~TRecListListener() = default;
    virtual void BeginReset() {}
    virtual void EndReset() {}
    virtual void BeginInsertRows(int /*AFirst*/, int /*ALast*/) {}
    virtual void EndInsertRows() {}
    virtual void BeginRemoveRows(int /*AFirst*/, int /*ALast*/) {}
    virtual void EndRemoveRows() {}
    virtual void RowChanged(int /*ARow*/) {}
};

// How a list deletes a record, when not by a plain delete of its row (the
// metadata lists change the schema): the check runs before the user is
// asked, without the ordinary delete right.
struct TRowDeleter {
    std::function<void(const Value&)> Check, Delete;
    explicit operator bool() const { return static_cast<bool>(Delete); }
};

class TRecList {
public:
    explicit TRecList(TObjList& list);
    ~TRecList();

    TObjList& ObjList() const { return list_; }
    // The one view of the rows (a model); null for none.
    void SetListener(TRecListListener* AListener) { listener_ = AListener; }

    void InitById(qint64 AId);
    void InitBySId(TObj* AObj, TDep* ADep, const QString& ASId);
    void InitByUser(TObj* AObj, TDep* ADep, qint64 AUserId);

    TObj* Obj() const { return tbl_.GetObj(); }
    TDep* Dep() const { return tbl_.Dep; }
    // The table layout (its columns' widths and order are the user's to change).
    TTbl& Tbl() { return tbl_; }
    // The leaves of the layout in tree order: the list's columns.
    const std::vector<TTblIt*>& Columns() const { return columns_; }
    TTblIt* SortTblIt() const { return sortTblIt_; }
    TFltrMenu& FltrMenu() { return fltrMenu_; }
    // Where the list's saved filters are kept: OBJ_ID (an object's list) or DEP_ID (a link's), and its value.
    const QString& AdvFltrFld() const { return advFltrFld_; }
    const Value& AdvFltrFldValue() const { return advFltrFldValue_; }
    const TFltrMenu& FltrMenu() const { return fltrMenu_; }
    // The quick or advanced filter in force (empty for none); the next Open applies it.
    TFltr& UserFltr() { return userFltr_; }
    // A condition the list always applies, whatever the user chooses (the
    // configurator's table layouts leave out those of document templates).
    TFltr& FixedFltr() { return fixedFltr_; }
    // The quick filter of a card's values: a text contains its value, every
    // other type equals it; fields without a value add nothing.
    void SetQuickFltr(const std::vector<std::pair<TFld*, Value>>& AValues);
    // Values a new record of the list starts with (its group, say).
    const std::vector<std::pair<TFld*, Value>>& DefaultValues() const { return defaultValues_; }
    // A value a new record starts with (Null: none given).
    void SetDefaultValue(TFld* AFld, const Value& AValue);
    // The list shows the group's own records (all records for a null group),
    // and a new record starts in it. The next Open applies it.
    void SetGroup(TFld* ATreeFld, const Value& AGrpId);
    Value GroupId() const { return grpFltr_.Root ? grpFltr_.Root->Value_ : Value(); }

    void SetParentId(const Value& AId);
    // The parent's id is compared with a field reached along links instead of
    // the link's own field (an object's parent links: the object of DEP.FLD_ID).
    void SetParentPath(TFld* AFld, const TFldList& APath);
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
    int SelectedRow() const { return selectedRow_; }

    int RowCount() const { return shown_; }
    // One value per column of the select.
    std::vector<Value> Row(int ARow) const;
    // The memory the rows read so far take.
    size_t RowBytes() const;
    // A value typed into a cell: the row only, nothing is written to the database.
    void SetCell(int ARow, int APos, const Value& AValue);
    // null until the user asks for it
    Value Count() const { return count_; }

    // The statement's text (for the export of the list and for tests).
    QString SelectText() const;
    // The text of its count (for tests and benchmarks).
    QString CountText() const;
    // The list's select, prepared with its parameters and not yet run (the
    // export runs it itself); none before the list was opened once.
    std::unique_ptr<FbStatement> PrepareSelect() const;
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
    // Reads the row's record again.
    void RefreshRow(int ARow);
    void SetDeleter(TRowDeleter ADeleter) { deleter_ = std::move(ADeleter); }
    // Refuses with the rights message when the row may not be deleted.
    void CheckDelete(int ARow) const;
    // Deletes the record in a transaction of its own and takes the row out.
    void DeleteRow(int ARow);
    // Takes the row out of the list (the record stays).
    void RemoveRow(int ARow);
    // Whether a duplicate may copy children (some child object grants Double).
    bool CanDuplicateChildren() const;
    // Posts a copy of the row's record (and of its children's records, one
    // level) in one transaction; the copy's row is inserted at ARow.
    Value Duplicate(int ARow, bool AWithChildren);
    // count(*) of the same select; kept as the count.
    qint64 CountRecords();
    // A click on a column's header: the same column flips its direction, a
    // new one sorts descending for dates and ascending otherwise; AItem null
    // drops the sort. Reopens an open list.
    void SortBy(TTblIt* AItem);
    // The direction SortBy(AItem) sorts in: the other one on the column in
    // force, else descending for dates, ascending for the rest.
    bool NextSortDesc(const TTblIt* AItem) const;
    // Moves the row's record to another tree group in a transaction of its
    // own; the row goes when the list shows one group, else it shows the new one.
    void ChangeGrpId(int ARow, const Value& AGrpId);
    // Whether a layout item shows the field.
    bool ColExist(const TFld* AFld) const;

private:
    void AfterInit();
    // Reads the cursor's next row into the store (unless it is shown already).
    bool FetchOne();
    // Keeps a row of the select (unless it is placed already).
    void Take(QByteArrayView ARow, bool AFindSelected);
    // Whether the record asked for at opening is looked for among the rows
    // read (an object read whole shows it where it comes).
    bool FindsSelected() const { return !selectedId_.isNull() && Obj()->FetchAll(); }
    // The view hears of the rows read since it last heard.
    void Show();
    bool ReadRecord(const Value& AId, std::vector<Value>& ARow);
    std::vector<Value> ReadRow(const FbStatement& q) const;
    void BuildSelect();
    Value PostCopy(TObj* AObj, const Value& AId, TFld* ALink, const Value& ALinkValue);
    TDB& db() const { return list_.db(); }

    TObjList& list_;
    TTbl tbl_;
    std::vector<TTblIt*> columns_;
    TRowStore rows_;
    // The rows the view knows of; those read beyond them are not told yet.
    int shown_ = 0;
    TRecListListener* listener_ = nullptr;
    TRowDeleter deleter_;
    // Inside a reset: the rows change without telling the view each time.
    bool resetting_ = false;
    Value count_;
    Value selectedId_;
    int selectedRow_ = -1;
    TTblIt* sortTblIt_ = nullptr;
    TFltr userFltr_, grpFltr_, fixedFltr_;
    TFltrMenu fltrMenu_;
    std::vector<std::pair<TFld*, Value>> defaultValues_;
    // Where the list's saved filters are kept: OBJ_ID or DEP_ID, and its value.
    QString advFltrFld_;
    Value advFltrFldValue_;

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
