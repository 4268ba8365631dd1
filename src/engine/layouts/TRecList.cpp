/*
 * Holds the rows of an object's list, or of a dependency's child list, for a view that hears of
 * changes through listener_. An Init method loads the table layout into tbl_, and AfterInit
 * derives the columns and filters from it. Open then builds the selects and streams rows from
 * select_ into rows_, announcing them to the view as Show raises shown_. Rows read but not yet
 * shown are dropped if a read fails, so shown_ is always what the view knows. placed_ holds the
 * keys of rows added or removed in memory, which the streamed select then skips.
 */
#include "TRecList.h"

#include "TListSelect.h"

#include "engine/records/Violation.h"

#include "engine/records/TRec.h"
#include "db/ReadAlongside.h"
#include "db/TDB.h"

#include <QScopeGuard>
#include <QScopedValueRollback>

#include <algorithm>
#include <functional>

namespace korvanta {

TRecList::TRecList(TObjList& list)
    : list_(list), tbl_(list), userFltr_(list), grpFltr_(list, false), fixedFltr_(list, false), fltrMenu_(list), parentFltr_(list, false),
      pkFltr_(list, false), fltrList_(list)
{
}

TRecList::~TRecList() = default;

// Each Init loads the layout and then runs AfterInit; the list has no rows until Open.
void TRecList::InitById(qint64 AId)
{
    tbl_.LoadById(AId);
    AfterInit();
}

void TRecList::InitBySId(TObj* AObj, TDep* ADep, const QString& ASId)
{
    tbl_.LoadBySId(AObj, ADep, ASId);
    AfterInit();
}

void TRecList::InitByUser(TObj* AObj, TDep* ADep, qint64 AUserId)
{
    tbl_.LoadByUser(AObj, ADep, AUserId);
    AfterInit();
}

void TRecList::AfterInit()
{
    TObj* obj = Obj();
    columns_.clear();
    sortTblIt_ = nullptr;
    // The columns are the layout's leaf items with a field, depth-first in tree order with groups
    // flattened; the last leaf with a sort position becomes the sort column.
    std::function<void(TTblIt&)> leaves = [&](TTblIt& n) {
        for (auto& c : n.TblItList) {
            if (c->IsGroup()) {
                leaves(*c);
            } else if (c->Fld) {
                columns_.push_back(c.get());
                if (!c->SortPos().isNull())
                    sortTblIt_ = c.get();
            }
        }
    };
    if (tbl_.TblTree.Root)
        leaves(*tbl_.TblTree.Root);
    // A child list's saved filters are keyed by its dependency, a plain list's by its object.
    advFltrFld_ = Dep() ? QStringLiteral("DEP_ID") : QStringLiteral("OBJ_ID");
    advFltrFldValue_ = Value(static_cast<long long>(Dep() ? Dep()->Id() : obj->Id()));
    obj->ReadAcc();
    fltrMenu_.Load(advFltrFld_, advFltrFldValue_, true);
    pkFltr_.Clear();
    // A key condition with no value yet: ReadRecord and DeleteRow set the key before each use.
    pkFltr_.AddEqual(obj->PKFld, Value());
    parentFltr_.Clear();
    // Only a child list gets a parent condition; SetParentId then fills in its value.
    if (Dep())
        parentFltr_.AddEqual(Dep()->ChildFld, Value());
}

void TRecList::SetParentId(const Value& AId)
{
    if (!parentFltr_.Root)
        RaiseMsg(QStringLiteral("TPnTbl.SetParentId: Список не является списком связи."));
    parentFltr_.Root->Value_ = AId;
}

void TRecList::SetParentPath(TFld* AFld, const TFldList& APath)
{
    parentFltr_.Clear();
    parentFltr_.AddChild(nullptr, -1, AFld, APath, false, fitEqual, fitvConst, Value());
}

Value TRecList::ParentId() const
{
    return parentFltr_.Root ? parentFltr_.Root->Value_ : Value();
}

void TRecList::SetGroup(TFld* ATreeFld, const Value& AGrpId)
{
    // The group's direct members only: the filter matches the group field exactly.
    grpFltr_.Clear();
    // Unlike SetDefaultValue, a null group is still recorded as the field's default, replacing any
    // earlier one.
    if (!AGrpId.isNull())
        grpFltr_.AddEqual(ATreeFld, AGrpId);
    std::erase_if(defaultValues_, [&](const auto& d) { return d.first == ATreeFld; });
    defaultValues_.emplace_back(ATreeFld, AGrpId);
}

void TRecList::SetDefaultValue(TFld* AFld, const Value& AValue)
{
    // At most one default per field: the old entry goes, and a null value leaves none.
    std::erase_if(defaultValues_, [&](const auto& d) { return d.first == AFld; });
    if (!AValue.isNull())
        defaultValues_.emplace_back(AFld, AValue);
}

void TRecList::SetQuickFltr(const std::vector<std::pair<TFld*, Value>>& AValues)
{
    // Qualified because the member of the same name hides the namespace function.
    korvanta::SetQuickFltr(userFltr_, AValues);
}

void TRecList::BuildSelect()
{
    TObj* obj = Obj();
    selectSQL_ = std::make_unique<TSQL>(list_);
    selectSQL_->SetObj(obj);
    refreshSQL_ = std::make_unique<TSQL>(list_);
    // refreshSQL_ reads one record by key alone, with SkipReadAcc set and none of the list's
    // filters, so a record just inserted or copied can be re-read even when the filters would hide
    // it.
    refreshSQL_->SkipReadAcc = true;
    refreshSQL_->SetObj(obj);
    // Without a layout tree, both selects list every non-virtual field.
    TTbl* layout = tbl_.TblTree.Root ? &tbl_ : nullptr;
    ComposeListSelect(*refreshSQL_, obj, layout, {&pkFltr_}, {});
    fltrList_.ClearTmpl();
    fltrList_.Load(fltrMenu_.IdsInForce());
    // The parent and fixed conditions go in as the list's own; the group and quick filters join
    // the menu's filters as chosen ones.
    std::vector<TFltr*> own, chosen(fltrList_.begin(), fltrList_.end());
    if (Dep())
        own.push_back(&parentFltr_);
    if (fixedFltr_.Root)
        own.push_back(&fixedFltr_);
    if (grpFltr_.Root)
        chosen.push_back(&grpFltr_);
    if (userFltr_.Root)
        chosen.push_back(&userFltr_);
    ComposeListSelect(*selectSQL_, obj, layout, own, chosen);
    // ReadRecord reads refreshSQL_ rows with this count, which relies on both selects being
    // composed from the same object and layout.
    columnCount_ = static_cast<int>(selectSQL_->SQLFldList().size());
    rows_.Reset(columnCount_);
    shown_ = 0;
}

QString TRecList::SelectText() const
{
    // Empty until BuildSelect has run; the same holds for CountText and PrepareSelect.
    return selectSQL_ ? selectSQL_->GetSelectSQL(true) : QString();
}

QString TRecList::CountText() const
{
    return selectSQL_ ? selectSQL_->GetSelectSQL(false, true) : QString();
}

std::unique_ptr<FbStatement> TRecList::PrepareSelect() const
{
    return selectSQL_ ? selectSQL_->PrepareSelect(true) : nullptr;
}

std::vector<Value> TRecList::ReadRow(const FbStatement& q) const
{
    std::vector<Value> row;
    row.reserve(static_cast<size_t>(columnCount_));
    for (int i = 0; i < columnCount_; ++i)
        row.push_back(q.Field(i));
    return row;
}

void TRecList::Open(const Value& ASelectedId)
{
    // A whole change of the rows: the view hears of it once, even when the
    // select fails half-way (it then shows an empty list).
    if (listener_)
        listener_->BeginReset();
    // Close and Show stay silent while this holds; it is restored only after the guard below has
    // sent EndReset.
    const QScopedValueRollback quiet(resetting_, true);
    const auto told = qScopeGuard([this] {
        if (listener_)
            listener_->EndReset();
    });
    Close();
    BuildSelect();
    TObj* obj = Obj();
    // Example: opening with key 42. The record is read by a one-off key filter and put in row 0,
    // and 42 goes into placed_; when the main select reaches record 42, Take drops it.
    if (!ASelectedId.isNull() && !obj->FetchAll()) {
        // The record asked for is shown first, read alone by its key.
        TFltr first(list_, false);
        first.AddEqual(obj->PKFld, ASelectedId);
        selectSQL_->AddFltr(&first);
        auto q = selectSQL_->OpenSelect(false);
        // The one-off filter is taken out again before the main select is prepared.
        selectSQL_->ExtractFltr(&first);
        if (!q->Eof()) {
            rows_.Append(*q, q->RowMessage());
            selectedRow_ = 0;
            placed_.insert(ASelectedId.asInteger());
        }
        q->Close();
    }
    selectedId_ = ASelectedId;
    // Without an index on its sort column the select reads and sorts every
    // record before its first row: that may take long, and may be cancelled.
    std::unique_ptr<FbStatement> select = selectSQL_->PrepareSelect(true);
    // select_ is set only after the query has run, so a failed or cancelled run leaves the list
    // closed.
    db().RunLong([&] { select->ExecQuery(); });
    select_ = std::move(select);
    open_ = true;
    // A fetch-all object is read to its end at once; any other shows its first row, and more come
    // through FetchMore.
    if (obj->FetchAll())
        FetchAll();
    else
        FetchMore(1);
    Show();
}

void TRecList::Close()
{
    // Inside Open's reset the view is not told twice.
    if (listener_ && !resetting_)
        listener_->BeginReset();
    if (select_)
        select_->Close();
    select_.reset();
    open_ = false;
    rows_.Reset(columnCount_);
    shown_ = 0;
    placed_.clear();
    count_ = Value();
    selectedId_ = Value();
    selectedRow_ = -1;
    if (listener_ && !resetting_)
        listener_->EndReset();
}

bool TRecList::FetchOne()
{
    if (AtEnd())
        return false;
    // The current row is taken before Next, so after ExecQuery the statement must stand on its
    // first row.
    Take(select_->RowMessage(), FindsSelected());
    select_->Next();
    return true;
}

void TRecList::Take(QByteArrayView ARow, bool AFindSelected)
{
    // The key is looked at only when it may matter (reading to the end of a
    // large object, every step counts).
    const Value key = placed_.empty() && !AFindSelected ? Value() : select_->FieldIn(ARow, PKPos());
    if (key.isNull() || !placed_.contains(key.asInteger())) {
        // selectedRow_ gets the index the row is about to take.
        if (AFindSelected && key == selectedId_)
            selectedRow_ = rows_.Size();
        rows_.Append(*select_, ARow);
    }
}

void TRecList::Show()
{
    const int size = rows_.Size();
    if (size == shown_)
        return;
    // Example: with shown_ at 50 and 100 rows read, rows 50 to 99 are announced; shown_ changes
    // between the Begin and End calls.
    if (listener_ && !resetting_)
        listener_->BeginInsertRows(shown_, size - 1);
    shown_ = size;
    if (listener_ && !resetting_)
        listener_->EndInsertRows();
}

int TRecList::FetchMore(int n)
{
    // A failed read shows none of the rows it read: the view keeps its count.
    auto unread = qScopeGuard([this] { rows_.Truncate(shown_); });
    const int first = rows_.Size();
    // Reads until n new rows or the end; an n of 0 or less reads none.
    while (rows_.Size() - first < n && FetchOne()) {
    }
    unread.dismiss();
    const int added = rows_.Size() - first;
    Show();
    return added;
}

void TRecList::FetchAll()
{
    auto unread = qScopeGuard([this] { rows_.Truncate(shown_); });
    if (!AtEnd()) {
        // The rows are packed on a second thread while the engine reads on.
        const bool findSelected = FindsSelected();
        ReadAlongside(*select_, [&](QByteArrayView row) { Take(row, findSelected); });
    }
    unread.dismiss();
    Show();
}

std::vector<Value> TRecList::Row(int ARow) const
{
    // Rows read but not yet shown are out of range as well.
    if (ARow < 0 || ARow >= shown_)
        RaiseMsgFmt(QStringLiteral("Строки %d в списке нет."), {ARow});
    return rows_.Row(ARow);
}

size_t TRecList::RowBytes() const
{
    return rows_.Bytes();
}

void TRecList::SetCell(int ARow, int APos, const Value& AValue)
{
    // APos is a place in the select, not a view column.
    if (ARow < 0 || ARow >= shown_ || APos < 0 || APos >= columnCount_)
        RaiseMsgFmt(QStringLiteral("Ячейки %d, %d в списке нет."), {ARow, APos});
    rows_.SetCell(ARow, APos, AValue);
    if (listener_)
        listener_->RowChanged(ARow);
}

Value TRecList::RecId(int ARow) const
{
    // Null outside the shown rows, or when the select has no key place.
    if (ARow < 0 || ARow >= shown_ || PKPos() < 0)
        return Value();
    return rows_.At(ARow, PKPos());
}

bool TRecList::CanAcc(int ARow, TAcc AAcc) const
{
    if (ARow < 0 || ARow >= shown_)
        return false;
    // An access field with no place in the select (position below 0) passes null.
    auto at = [&](int pos) { return pos >= 0 ? rows_.At(ARow, pos) : Value(); };
    return Obj()->CanAcc(at(selectSQL_->OwnSQLFldIndex), at(selectSQL_->GrpAccSQLFldIndex),
                         at(selectSQL_->UsrAccSQLFldIndex), AAcc);
}

Value TRecList::DataByFld(int ARow, const TFld* AFld) const
{
    const auto& flds = selectSQL_->SQLFldList();
    // The first select field bound to AFld wins; Row copies the whole row and checks the row's
    // range.
    for (size_t i = 0; i < flds.size(); ++i)
        if (flds[i].Fld == AFld)
            return Row(ARow)[i];
    RaiseMsgFmt(QStringLiteral("GetDataByIndexFld: В таблице объекта \"%s\" не найдено поле \"%s\"."),
                {Obj()->Name(), AFld->Name()});
}

void TRecList::SetDataByFld(int ARow, const TFld* AFld, const Value& AValue)
{
    const auto& flds = selectSQL_->SQLFldList();
    for (size_t i = 0; i < flds.size(); ++i)
        if (flds[i].Fld == AFld) {
            SetCell(ARow, static_cast<int>(i), AValue);
            return;
        }
    RaiseMsgFmt(QStringLiteral("SetDataByIndexFld: В таблице объекта \"%s\" не найдено поле \"%s\"."),
                {Obj()->Name(), AFld->Name()});
}

Value TRecList::CellValue(int ARow, int ACol) const
{
    // ACol indexes columns_ (the layout's leaves), and at throws for a column out of range. A
    // column with no select place yields null even for a row out of range.
    const TTblIt* it = columns_.at(static_cast<size_t>(ACol));
    if (it->ColNum < 0)
        return Value();
    if (ARow < 0 || ARow >= shown_)
        RaiseMsgFmt(QStringLiteral("Строки %d в списке нет."), {ARow});
    return rows_.At(ARow, it->ColNum);
}

QString TRecList::DisplayText(int ARow, int ACol) const
{
    const Value v = CellValue(ARow, ACol);
    if (v.isNull())
        return QString();
    const TFldType type = columns_[static_cast<size_t>(ACol)]->Fld->FldType();
    QString text = db().VarToStrByFldType(v, type, true);
    // Each line break becomes two spaces. \r\n is replaced first so the pair gives two spaces, not
    // four: "a\r\nb" shows as "a  b".
    if (type == ftStr && (text.contains(u'\n') || text.contains(u'\r'))) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("  "));
        text.replace(u'\n', QStringLiteral("  "));
        text.replace(u'\r', QStringLiteral("  "));
    }
    return text;
}

bool TRecList::ReadRecord(const Value& AId, std::vector<Value>& ARow)
{
    // False before BuildSelect, and when the key matches no record.
    if (!refreshSQL_)
        return false;
    pkFltr_.Root->Value_ = AId;
    auto q = refreshSQL_->OpenSelect(false);
    if (q->Eof())
        return false;
    ARow = ReadRow(*q);
    q->Close();
    return true;
}

bool TRecList::InsertRecord(const Value& AId, int AIndex)
{
    // Read first: the view hears of the row only when there is one.
    std::vector<Value> row;
    if (!ReadRecord(AId, row))
        return false;
    // Clamped to 0..RowCount(): −3 puts the row first, and an index past the end appends it.
    AIndex = std::clamp(AIndex, 0, RowCount());
    if (listener_)
        listener_->BeginInsertRows(AIndex, AIndex);
    // The key goes into placed_ so the streamed select does not show the record a second time.
    if (PKPos() >= 0)
        placed_.insert(row[static_cast<size_t>(PKPos())].asInteger());
    rows_.Insert(AIndex, row);
    ++shown_;
    // A count not yet taken stays unknown.
    if (!count_.isNull())
        count_ = Value(count_.asInteger() + 1);
    if (listener_)
        listener_->EndInsertRows();
    return true;
}

void TRecList::RefreshRow(int ARow)
{
    if (ARow < 0 || ARow >= RowCount())
        RaiseMsg(QStringLiteral("TPnTbl.CrdChange: Запись не выделена."));
    std::vector<Value> row;
    // A record no longer found leaves the row as it was.
    if (!ReadRecord(RecId(ARow), row))
        return;
    rows_.Replace(ARow, row);
    if (listener_)
        listener_->RowChanged(ARow);
}

void TRecList::CheckDelete(int ARow) const
{
    // A custom deleter replaces the object's rule; one without a Check makes no check at all.
    if (deleter_) {
        if (deleter_.Check)
            deleter_.Check(RecId(ARow));
        return;
    }
    auto at = [&](int pos) { return pos >= 0 ? rows_.At(ARow, pos) : Value(); };
    Obj()->CheckDelete(at(selectSQL_->OwnSQLFldIndex), at(selectSQL_->GrpAccSQLFldIndex),
                       at(selectSQL_->UsrAccSQLFldIndex));
}

void TRecList::DeleteRow(int ARow)
{
    CheckDelete(ARow);
    // A custom deleter deletes by key and the row is removed; the database path below is skipped.
    if (deleter_) {
        deleter_.Delete(RecId(ARow));
        RemoveRow(ARow);
        return;
    }
    TSQL del(list_);
    del.SkipReadAcc = true;
    del.SetObj(Obj());
    del.AddFltr(&pkFltr_);
    // The key is set after the filter is added but before the statement's parameters are bound
    // from it.
    pkFltr_.Root->Value_ = RecId(ARow);
    {
        ChangeTransaction tr(db());
        try {
            auto q = db().CreateIBSQLC();
            q->SetSQL(del.GetDeleteSQL());
            del.SetFltrParams(*q);
            ExecuteWrite(db(), *q, Obj()->Table(), Obj()->PKFld->Field(), RecId(ARow));
            tr.Commit();
        } catch (const FbError& e) {
            // A database error goes to RaiseDeleteViolation first; if that returns, the original
            // error is rethrown. Either way the row stays.
            RaiseDeleteViolation(list_, e);
            throw;
        }
    }
    // The row leaves the list only after the commit.
    RemoveRow(ARow);
}

void TRecList::RemoveRow(int ARow)
{
    if (ARow < 0 || ARow >= RowCount())
        return;
    if (listener_)
        listener_->BeginRemoveRows(ARow, ARow);
    // The removed key goes into placed_ so rows still streaming from the select do not bring it
    // back.
    if (const Value key = RecId(ARow); !key.isNull())
        placed_.insert(key.asInteger());
    rows_.Erase(ARow);
    --shown_;
    if (!count_.isNull())
        count_ = Value(count_.asInteger() - 1);
    if (listener_)
        listener_->EndRemoveRows();
}

bool TRecList::CanDuplicateChildren() const
{
    // True as soon as one child link qualifies; links without a child field are passed over.
    // Duplicate copies the children of exactly these links.
    for (const TDep* d : Obj()->ChildDeps()) {
        TObj* child = d->ChildFld ? d->ChildFld->Obj : nullptr;
        if (!child)
            continue;
        child->ReadAcc();
        if (child->Meta() || child->UOA->Double())
            return true;
    }
    return false;
}

Value TRecList::PostCopy(TObj* AObj, const Value& AId, TFld* ALink, const Value& ALinkValue)
{
    TRec rec(list_, AObj, true);
    rec.AddAllToSelect();
    rec.SetRecId(AId);
    // A child copy gets the new parent's key in its link field.
    if (ALink)
        rec.RecItemByFld(ALink)->SetValue(ALinkValue);
    // The key and RecId are cleared and the record is marked new, so Post inserts it; the RecId it
    // ends with is returned.
    rec.RecItemByFld(AObj->PKFld)->SetValue(Value());
    rec.SetAllForInsert();
    rec.New = true;
    rec.RecId = Value();
    rec.CalcRecItems(true);
    rec.Post();
    return rec.RecId;
}

Value TRecList::Duplicate(int ARow, bool AWithChildren)
{
    if (ARow < 0 || ARow >= RowCount())
        RaiseMsg(QStringLiteral("Запись не выделена."));
    TObj* obj = Obj();
    const Value source = RecId(ARow);
    Value copy;
    {
        // The copy and all its children are written in one change transaction, committed once at
        // the end.
        ChangeTransaction tr(db());
        copy = PostCopy(obj, source, nullptr, Value());
        if (AWithChildren) {
            for (const TDep* d : obj->ChildDeps()) {
                TObj* child = d->ChildFld ? d->ChildFld->Obj : nullptr;
                if (!child || !(child->Meta() || child->UOA->Double()))
                    continue;
                // One level: the children of the source record, in the child list's order.
                TSQL sql(list_);
                sql.SetObj(child);
                const int pk = sql.AddFld(child->PKFld);
                TFltr byParent(list_, false);
                byParent.AddEqual(d->ChildFld, source);
                sql.AddFltr(&byParent);
                auto q = sql.OpenSelect(true, false, true);
                // The child keys are read in full, and the select is closed, before any copy is
                // posted.
                std::vector<Value> ids;
                for (; !q->Eof(); q->Next())
                    ids.push_back(q->Field(pk));
                q->Close();
                for (const Value& id : ids)
                    PostCopy(child, id, d->ChildFld, copy);
            }
        }
        tr.Commit();
    }
    // Example: duplicating row 3 puts the copy at row 3, and the source moves to row 4.
    InsertRecord(copy, ARow);
    return copy;
}

qint64 TRecList::CountRecords()
{
    if (!selectSQL_)
        return 0;
    auto q = selectSQL_->PrepareSelect(false, true);
    // Run like the main select, as it may take long. The result is kept in count_, which
    // InsertRecord and RemoveRow then keep in step.
    db().RunLong([&] { q->ExecQuery(); });
    const qint64 n = q->Field(0).asInteger();
    q->Close();
    count_ = Value(static_cast<long long>(n));
    return n;
}

bool TRecList::NextSortDesc(const TTblIt* AItem) const
{
    if (!AItem)
        return false;
    // Sorting by the current sort column again flips its direction. A new sort column starts
    // descending for dates and date-times and ascending otherwise.
    if (AItem == sortTblIt_)
        return !AItem->Desc();
    const TFldType t = AItem->Fld ? AItem->Fld->FldType() : ftNone;
    return t == ftDate || t == ftDateTime;
}

void TRecList::SortBy(TTblIt* AItem)
{
    const bool desc = NextSortDesc(AItem);
    if (AItem && AItem == sortTblIt_) {
        AItem->Set(QStringLiteral("TBLIT_DESC"), Value(desc ? 1 : 0));
    } else {
        // The old sort column loses its sort position; a null AItem leaves no sort column.
        if (sortTblIt_)
            sortTblIt_->Set(QStringLiteral("TBLIT_SORT"), Value());
        sortTblIt_ = AItem;
        if (AItem) {
            AItem->Set(QStringLiteral("TBLIT_DESC"), Value(desc ? 1 : 0));
            AItem->Set(QStringLiteral("TBLIT_SORT"), Value(0));
        }
    }
    // An open list is reopened so that Open rebuilds the select from the changed layout; a closed
    // one takes the new order at its next Open.
    if (open_)
        Open();
}

void TRecList::ChangeGrpId(int ARow, const Value& AGrpId)
{
    TObj* obj = Obj();
    TRec rec(list_, obj);
    rec.AddAllToSelect();
    rec.SetRecId(RecId(ARow));
    // Needs the object's tree link; its child field holds the group.
    rec.RecItemByFld(obj->GetObjTreeLink()->ChildFld)->SetValue(AGrpId);
    rec.Save();
    if (GroupId().isNull())
        RefreshRow(ARow);  // every record is shown: the moved one stays, with its new group
    else
        RemoveRow(ARow);
}

bool TRecList::ColExist(const TFld* AFld) const
{
    // Only leaf columns with a field count; group items are not among columns_.
    return std::any_of(columns_.begin(), columns_.end(), [&](const TTblIt* c) { return c->Fld == AFld; });
}

}  // namespace korvanta
