#include "TRecList.h"

#include "engine/records/Violation.h"

#include "engine/records/TRec.h"
#include "db/TDB.h"

#include <algorithm>
#include <functional>

namespace korvanta {

TRecList::TRecList(TObjList& list)
    : List(list), Tbl(list), UserFltr(list), FltrMenu(list), parentFltr_(list, false), pkFltr_(list, false),
      fltrList_(list)
{
}

TRecList::~TRecList() = default;

void TRecList::InitById(qint64 AId)
{
    Tbl.LoadById(AId);
    AfterInit();
}

void TRecList::InitBySId(TObj* AObj, TDep* ADep, const QString& ASId)
{
    Tbl.LoadBySId(AObj, ADep, ASId);
    AfterInit();
}

void TRecList::InitByUser(TObj* AObj, TDep* ADep, qint64 AUserId)
{
    Tbl.LoadByUser(AObj, ADep, AUserId);
    AfterInit();
}

void TRecList::AfterInit()
{
    TObj* obj = Obj();
    Columns.clear();
    SortTblIt = nullptr;
    std::function<void(TTblIt&)> leaves = [&](TTblIt& n) {
        for (auto& c : n.TblItList) {
            if (c->IsGroup()) {
                leaves(*c);
            } else if (c->Fld) {
                Columns.push_back(c.get());
                if (!c->SortPos().isNull())
                    SortTblIt = c.get();
            }
        }
    };
    if (Tbl.TblTree.Root)
        leaves(*Tbl.TblTree.Root);
    AdvFltrFld = Dep() ? QStringLiteral("DEP_ID") : QStringLiteral("OBJ_ID");
    AdvFltrFldValue = Value(static_cast<long long>(Dep() ? Dep()->Id() : obj->Id()));
    obj->ReadAcc();
    FltrMenu.Load(AdvFltrFld, AdvFltrFldValue, true);
    pkFltr_.Clear();
    pkFltr_.AddEqual(obj->PKFld, Value());
    parentFltr_.Clear();
    if (Dep())
        parentFltr_.AddEqual(Dep()->ChildFld, Value());
}

void TRecList::SetParentId(const Value& AId)
{
    if (!parentFltr_.Root)
        RaiseMsg(QStringLiteral("TPnTbl.SetParentId: Список не является списком связи."));
    parentFltr_.Root->Value_ = AId;
}

Value TRecList::ParentId() const
{
    return parentFltr_.Root ? parentFltr_.Root->Value_ : Value();
}

void TRecList::BuildSelect()
{
    TObj* obj = Obj();
    selectSQL_ = std::make_unique<TSQL>(List);
    selectSQL_->SetObj(obj);
    refreshSQL_ = std::make_unique<TSQL>(List);
    refreshSQL_->SkipReadAcc = true;
    refreshSQL_->SetObj(obj);
    if (Tbl.TblTree.Root) {
        AddTblToSelect(*selectSQL_, obj->PKFld, *Tbl.TblTree.Root);
        AddTblToSelect(*refreshSQL_, obj->PKFld, *Tbl.TblTree.Root);
    } else {
        selectSQL_->PKSQLFldIndex = selectSQL_->AddFld(obj->PKFld);
        refreshSQL_->PKSQLFldIndex = refreshSQL_->AddFld(obj->PKFld);
    }
    refreshSQL_->AddFltr(&pkFltr_);
    fltrList_.ClearTmpl();
    fltrList_.Load(FltrMenu.IdsInForce());
    for (TFltr* f : fltrList_)
        CheckFltr(*f);
    if (Dep())
        selectSQL_->AddFltr(&parentFltr_);
    for (TFltr* f : fltrList_)
        selectSQL_->AddFltr(f);
    for (TFltr* f : ExtraFltrs)
        selectSQL_->AddFltr(f);
    if (UserFltr.Root) {
        CheckFltr(UserFltr);
        selectSQL_->AddFltr(&UserFltr);
    }
    columnCount_ = static_cast<int>(selectSQL_->SQLFldList().size());
}

QString TRecList::SelectText() const
{
    return selectSQL_ ? selectSQL_->GetSelectSQL(true) : QString();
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
    Close();
    BuildSelect();
    TObj* obj = Obj();
    SelectedRow = -1;
    if (!ASelectedId.isNull() && !obj->FetchAll()) {
        // The record asked for is shown first, read alone by its key.
        TFltr first(List, false);
        first.AddEqual(obj->PKFld, ASelectedId);
        selectSQL_->AddFltr(&first);
        auto q = selectSQL_->OpenSelect(false);
        selectSQL_->ExtractFltr(&first);
        if (!q->Eof()) {
            Rows.push_back(ReadRow(*q));
            SelectedRow = 0;
            placed_.insert(ASelectedId.asInteger());
        }
        q->Close();
    }
    SelectedId = ASelectedId;
    select_ = selectSQL_->OpenSelect(true);
    open_ = true;
    if (obj->FetchAll())
        FetchAll();
    else
        FetchMore(1);
}

void TRecList::Close()
{
    if (select_)
        select_->Close();
    select_.reset();
    open_ = false;
    Rows.clear();
    placed_.clear();
    Count = Value();
    SelectedId = Value();
    SelectedRow = -1;
}

bool TRecList::FetchOne()
{
    if (AtEnd())
        return false;
    std::vector<Value> row = ReadRow(*select_);
    const Value& key = row[static_cast<size_t>(PKPos())];
    if (!placed_.contains(key.asInteger())) {
        if (Obj()->FetchAll() && !SelectedId.isNull() && key == SelectedId)
            SelectedRow = static_cast<int>(Rows.size());
        Rows.push_back(std::move(row));
    }
    select_->Next();
    return true;
}

int TRecList::FetchMore(int n)
{
    const size_t before = Rows.size();
    for (int i = 0; i < n;) {
        const size_t had = Rows.size();
        if (!FetchOne())
            break;
        i += Rows.size() > had ? 1 : 0;
    }
    return static_cast<int>(Rows.size() - before);
}

void TRecList::FetchAll()
{
    while (FetchOne()) {
    }
}

Value TRecList::RecId(int ARow) const
{
    if (ARow < 0 || static_cast<size_t>(ARow) >= Rows.size() || PKPos() < 0)
        return Value();
    return Rows[static_cast<size_t>(ARow)][static_cast<size_t>(PKPos())];
}

bool TRecList::CanAcc(int ARow, TAcc AAcc) const
{
    if (ARow < 0 || static_cast<size_t>(ARow) >= Rows.size())
        return false;
    const auto& r = Rows[static_cast<size_t>(ARow)];
    auto at = [&](int pos) { return pos >= 0 ? r[static_cast<size_t>(pos)] : Value(); };
    return Obj()->CanAcc(at(selectSQL_->OwnSQLFldIndex), at(selectSQL_->GrpAccSQLFldIndex),
                         at(selectSQL_->UsrAccSQLFldIndex), AAcc);
}

Value TRecList::DataByFld(int ARow, const TFld* AFld) const
{
    const auto& flds = selectSQL_->SQLFldList();
    for (size_t i = 0; i < flds.size(); ++i)
        if (flds[i].Fld == AFld)
            return Rows.at(static_cast<size_t>(ARow))[i];
    RaiseMsgFmt(QStringLiteral("GetDataByIndexFld: В таблице объекта \"%s\" не найдено поле \"%s\"."),
                {Obj()->Name(), AFld->Name()});
}

void TRecList::SetDataByFld(int ARow, const TFld* AFld, const Value& AValue)
{
    const auto& flds = selectSQL_->SQLFldList();
    for (size_t i = 0; i < flds.size(); ++i)
        if (flds[i].Fld == AFld) {
            Rows.at(static_cast<size_t>(ARow))[i] = AValue;
            return;
        }
    RaiseMsgFmt(QStringLiteral("SetDataByIndexFld: В таблице объекта \"%s\" не найдено поле \"%s\"."),
                {Obj()->Name(), AFld->Name()});
}

Value TRecList::CellValue(int ARow, int ACol) const
{
    const TTblIt* it = Columns.at(static_cast<size_t>(ACol));
    if (it->ColNum < 0)
        return Value();
    return Rows.at(static_cast<size_t>(ARow)).at(static_cast<size_t>(it->ColNum));
}

QString TRecList::DisplayText(int ARow, int ACol) const
{
    const Value v = CellValue(ARow, ACol);
    if (v.isNull())
        return QString();
    const TFldType type = Columns[static_cast<size_t>(ACol)]->Fld->FldType();
    QString text = db().VarToStrByFldType(v, type, true);
    if (type == ftStr && (text.contains(u'\n') || text.contains(u'\r'))) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("  "));
        text.replace(u'\n', QStringLiteral("  "));
        text.replace(u'\r', QStringLiteral("  "));
    }
    return text;
}

bool TRecList::ReadRecord(const Value& AId, std::vector<Value>& ARow)
{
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

void TRecList::InsertRow(int AIndex, std::vector<Value> ARow)
{
    AIndex = std::clamp(AIndex, 0, static_cast<int>(Rows.size()));
    if (PKPos() >= 0)
        placed_.insert(ARow[static_cast<size_t>(PKPos())].asInteger());
    Rows.insert(Rows.begin() + AIndex, std::move(ARow));
    if (!Count.isNull())
        Count = Value(Count.asInteger() + 1);
}

bool TRecList::InsertRecord(const Value& AId, int AIndex)
{
    std::vector<Value> row;
    if (!ReadRecord(AId, row))
        return false;
    InsertRow(AIndex, std::move(row));
    return true;
}

void TRecList::RefreshRow(int ARow)
{
    if (ARow < 0 || static_cast<size_t>(ARow) >= Rows.size())
        RaiseMsg(QStringLiteral("TPnTbl.CrdChange: Запись не выделена."));
    std::vector<Value> row;
    if (ReadRecord(RecId(ARow), row))
        Rows[static_cast<size_t>(ARow)] = std::move(row);
}

void TRecList::CheckDelete(int ARow) const
{
    const auto& r = Rows.at(static_cast<size_t>(ARow));
    auto at = [&](int pos) { return pos >= 0 ? r[static_cast<size_t>(pos)] : Value(); };
    Obj()->CheckDelete(at(selectSQL_->OwnSQLFldIndex), at(selectSQL_->GrpAccSQLFldIndex),
                       at(selectSQL_->UsrAccSQLFldIndex));
}

void TRecList::DeleteRow(int ARow)
{
    DeleteRecord(ARow);
    RemoveRow(ARow);
}

void TRecList::RemoveRow(int ARow)
{
    if (const Value key = RecId(ARow); !key.isNull())
        placed_.insert(key.asInteger());
    Rows.erase(Rows.begin() + ARow);
    if (!Count.isNull())
        Count = Value(Count.asInteger() - 1);
}

void TRecList::DeleteRecord(int ARow)
{
    CheckDelete(ARow);
    TSQL del(List);
    del.SkipReadAcc = true;
    del.SetObj(Obj());
    del.AddFltr(&pkFltr_);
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
            RaiseDeleteViolation(List, e);
            throw;
        }
    }
}

bool TRecList::CanDuplicateChildren() const
{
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
    TRec rec(List, AObj, true);
    rec.AddAllToSelect();
    rec.SetRecId(AId);
    if (ALink)
        rec.RecItemByFld(ALink)->SetValue(ALinkValue);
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
    const Value copy = DuplicateRecord(ARow, AWithChildren);
    InsertRecord(copy, ARow);
    return copy;
}

Value TRecList::DuplicateRecord(int ARow, bool AWithChildren)
{
    if (ARow < 0 || static_cast<size_t>(ARow) >= Rows.size())
        RaiseMsg(QStringLiteral("Запись не выделена."));
    TObj* obj = Obj();
    const Value source = RecId(ARow);
    Value copy;
    {
        ChangeTransaction tr(db());
        copy = PostCopy(obj, source, nullptr, Value());
        if (AWithChildren) {
            for (const TDep* d : obj->ChildDeps()) {
                TObj* child = d->ChildFld ? d->ChildFld->Obj : nullptr;
                if (!child || !(child->Meta() || child->UOA->Double()))
                    continue;
                // One level: the children of the source record, in the child list's order.
                TSQL sql(List);
                sql.SetObj(child);
                const int pk = sql.AddFld(child->PKFld);
                TFltr byParent(List, false);
                byParent.AddEqual(d->ChildFld, source);
                sql.AddFltr(&byParent);
                auto q = sql.OpenSelect(true, false, true);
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
    return copy;
}

qint64 TRecList::CountRecords()
{
    if (!selectSQL_)
        return 0;
    auto q = selectSQL_->OpenSelect(false, true);
    const qint64 n = q->Field(0).asInteger();
    q->Close();
    Count = Value(static_cast<long long>(n));
    return n;
}

void TRecList::SortBy(TTblIt* AItem)
{
    if (!AItem)
        return;
    if (AItem == SortTblIt) {
        AItem->Set(QStringLiteral("TBLIT_DESC"), Value(AItem->Desc() ? 0 : 1));
    } else {
        if (SortTblIt)
            SortTblIt->Set(QStringLiteral("TBLIT_SORT"), Value());
        const TFldType t = AItem->Fld ? AItem->Fld->FldType() : ftNone;
        AItem->Set(QStringLiteral("TBLIT_DESC"), Value(t == ftDate || t == ftDateTime ? 1 : 0));
        AItem->Set(QStringLiteral("TBLIT_SORT"), Value(0));
        SortTblIt = AItem;
    }
    if (open_)
        Open();
}

void TRecList::ChangeGrpId(int ARow, const Value& AGrpId)
{
    TObj* obj = Obj();
    TRec rec(List, obj);
    rec.AddAllToSelect();
    rec.SetRecId(RecId(ARow));
    rec.RecItemByFld(obj->GetObjTreeLink()->ChildFld)->SetValue(AGrpId);
    ChangeTransaction tr(db());
    rec.Post();
    tr.Commit();
}

bool TRecList::ColExist(const TFld* AFld) const
{
    return std::any_of(Columns.begin(), Columns.end(), [&](const TTblIt* c) { return c->Fld == AFld; });
}

}  // namespace korvanta
