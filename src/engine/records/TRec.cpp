/*
 * Keeps one record of an object in memory and moves it to and from its table. SetObj builds one
 * item per field and a key filter whose single value is swapped for each row. SetRecId loads the
 * selected columns and the row's access columns through that filter, and SetDefaultValues fills a
 * new record. Post turns the items into an insert or an update, which runs through ExecuteWrite
 * and retries while another transaction holds a row the triggers touch. Post checks rights unless
 * SystemWrite or NoAcc is set, and Delete always asks CheckRightsWrite.
 */
#include "TRec.h"

#include "Violation.h"

#include <algorithm>

#include <QElapsedTimer>
#include <QThread>

#include "RecValues.h"
#include "db/Identifiers.h"
#include "db/TDB.h"

namespace korvanta {

using recvalues::ForRecord;

TRec::TRec(TObjList& list, TObj* AObj, bool ASelectInChangeTrans)
    : List(list), CurrRateTable(list.db()), obj_(AObj), selectInChange_(ASelectInChangeTrans)
{
    // A virtual call made in the base constructor reaches TRec::CreateRecItem, so this builds base
    // items; a subclass calls SetObj again from its own constructor to get its kinds.
    SetObj(AObj);
}

std::unique_ptr<TRecItem> TRec::CreateRecItem(TFld* AFld)
{
    return std::make_unique<TRecItem>(*this, AFld);
}

void TRec::SetObj(TObj* AObj)
{
    obj_ = AObj;
    // Items and the lookup hash are cleared together, so byFld_ never points at a destroyed item.
    items_.clear();
    byFld_.clear();
    for (TFld* f : AObj->FldList) {
        auto item = CreateRecItem(f);
        byFld_.insert(f, item.get());
        items_.push_back(std::move(item));
    }
    // The key condition starts null, and every load, update and delete replaces Root->Value_; with
    // no key field the filter stays without a condition.
    pkFltr_ = std::make_unique<TFltr>(List, false);
    if (AObj->PKFld)
        pkFltr_->AddEqual(AObj->PKFld, Value());
    // The prepared statement and the cached insert text belong to the previous object, and
    // resetting frmlsForNew_ makes the next SetDefaultValues prepare formulas afresh.
    stmtC_.reset();
    insertCols_.clear();
    insertSQL_.clear();
    frmlsForNew_ = false;
    frmlsDep_ = nullptr;
    counted_.clear();
}

TRec::~TRec() = default;

FbTransaction& TRec::SelectTransaction() const
{
    // Built with ASelectInChangeTrans, the record reads inside the change transaction and so sees
    // that transaction's uncommitted writes.
    return selectInChange_ ? db().changeTransaction() : db().readTransaction();
}

TRecItem* TRec::RecItemByFld(const TFld* AFld) const
{
    return byFld_.value(AFld);
}

TRecItem& TRec::RecItemByField(const QString& AField) const
{
    return *RecItemByFld(obj_->GetFldByField(AField));
}

void TRec::AddToSelect(const QStringList& AFields)
{
    for (const QString& f : AFields)
        RecItemByField(f).ForCrd = true;
}

void TRec::RefreshArgFields()
{
    // A new record has no row to read again.
    if (RecId.isNull())
        return;
    for (auto& i : items_) {
        // Only stored fields with a nonzero TriDst are read, one query per field, by the key.
        if (i->Fld->TriDst() == 0 || i->Fld->Virt())
            continue;
        const Value v = db().SelVals(i->Fld->Field(), obj_->Table(), {obj_->PKFld->Field()}, {RecId});
        i->InitValue(ForRecord(v, i->Fld->FldType()), false);
    }
}

bool TRec::Increments(const TFld* AFld) const
{
    return std::find(counted_.begin(), counted_.end(), AFld) != counted_.end();
}

void TRec::AddAllToSelect()
{
    for (auto& i : items_)
        i->ForCrd = true;
}


void TRec::SetRecId(const Value& AValue)
{
    // Dropping the fetched parent values makes formulas fetch them for the new row; clearing
    // frmlsForNew_ forces the next SetDefaultValues to prepare its own formulas.
    for (auto& i : items_) {
        i->FldValueList.clear();
    }
    PrepareFrmls(nullptr);
    frmlsForNew_ = false;
    pkFltr_->Root->Value_ = AValue;
    if (!NoSelect) {
        TSQL sql(List);
        // NoAcc holds for this one load only and is reset at once.
        sql.NoAcc = NoAcc;
        NoAcc = false;
        sql.SetObj(obj_);
        sql.AddFltr(pkFltr_.get());
        if (InclHideFltrs)
            sql.AddHideFltrs();
        std::vector<std::pair<TRecItem*, int>> cols;
        for (auto& i : items_)
            if (i->ForSelect())
                cols.emplace_back(i.get(), sql.AddFld(i->Fld));
        // When no item is selected no query runs, so a missing row goes undetected and the access
        // columns keep their previous values.
        if (!cols.empty()) {
            FbStatement q(db().attachment(), SelectTransaction());
            q.SetSQL(sql.GetSelectSQL(false));
            sql.SetFltrParams(q);
            q.ExecQuery();
            // An empty result means the row is gone or the access filter hid it; both give the
            // same message.
            if (q.Eof())
                RaiseMsgFmt(QStringLiteral("Запись объекта \"%s\" не найдена или у вас нет к ней доступа."), {obj_->Name()});
            // The access columns' indexes are negative when the SQL did not add them, which yields
            // a null value.
            auto col = [&](int pos) { return pos >= 0 ? q.Field(pos) : Value(); };
            own_ = col(sql.OwnSQLFldIndex);
            grp_ = col(sql.GrpAccSQLFldIndex);
            usr_ = col(sql.UsrAccSQLFldIndex);
            for (auto& [item, pos] : cols)
                item->InitValue(ForRecord(q.Field(pos), item->Fld->FldType()), false);
            q.Close();
        }
    }
    // New and RecId are set even when NoSelect skipped the load.
    New = false;
    RecId = AValue;
}

void TRec::SetDefaultValues(TDep* ADep, const Value& AParentId)
{
    // For the same dependency as the previous new record, the prepared formulas are reused and
    // only the calc states are reset.
    if (frmlsForNew_ && frmlsDep_ == ADep) {
        for (auto& i : items_)
            i->CalcState = csNorm;
    } else {
        for (auto& i : items_)
            i->FldValueList.clear();
        PrepareFrmls(ADep);
        frmlsForNew_ = true;
        frmlsDep_ = ADep;
    }
    // Def0 fields start at 0 and others start null, neither marked for insert. DefaultValues then
    // override them, and the parent link last of all, so AParentId wins over a DefaultValues entry
    // for ChildFld.
    for (auto& i : items_)
        i->InitValue(i->Fld->Def0() ? Value(0) : Value(), false);
    for (const auto& [fld, value] : DefaultValues)
        if (TRecItem* i = RecItemByFld(fld))
            i->InitValue(value, true);
    if (ADep)
        if (TRecItem* i = RecItemByFld(ADep->ChildFld))
            i->InitValue(AParentId, true);
    CalcRecItems(false);
    // After the formulas run, nothing counts as edited; a new row is written by ForInsert, not
    // Modified, so its defaults are still inserted.
    SetModifiedFalse();
    New = true;
    RecId = Value();
    own_ = grp_ = usr_ = Value();
}


void TRec::AssignNewId()
{
    TRecItem* key = obj_->PKFld ? RecItemByFld(obj_->PKFld) : nullptr;
    // A key is generated only while the key item is null, so a key given by a default or the user
    // is kept.
    if (key && key->value().isNull())
        key->SetValue(Value(static_cast<long long>(obj_->GetGenId(1))));
}

void TRec::CheckMandForInsert()
{
    for (auto& i : items_)
        if (i->Fld->NotNull())
            i->CheckEmpty();
}

void TRec::CheckMandForUpdate()
{
    // An update checks only modified items; unchanged ones were already stored.
    for (auto& i : items_)
        if (i->Modified && i->Fld->NotNull())
            i->CheckEmpty();
}

Value TRec::ParamValueOf(const TRecItem& ARecItem)
{
    const Value& v = ARecItem.value();
    if (v.isNull())
        return v;
    switch (ARecItem.Fld->FldType()) {
    case ftStr: {
        const qint64 len = ARecItem.Fld->Len();
        // A length of zero or less means no limit.
        if (len <= 0)
            return v;
        const QString text = v.asString();
        // Cut by characters (code points), never inside one.
        if (text.size() > len) {
            const QList<uint> ucs = text.toUcs4();
            if (ucs.size() > len)
                return Value(QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs.constData()), len));
        }
        return v;
    }
    // A date drops its time fraction: 45000.75 becomes 45000.
    case ftDate: return Value(TDateTime{std::trunc(v.asDouble())});
    case ftDateTime: return Value(TDateTime{v.asDouble()});
    default: return v;
    }
}

void TRec::SetParamValue(FbStatement& AIBSQL, const TRecItem& ARecItem)
{
    AIBSQL.SetParam(ARecItem.Fld->Field(), ParamValueOf(ARecItem));
}

namespace {

// How long a write waits, in all, for rows that other users' transactions hold.
constexpr int kRowWaitMs = 10000;

}  // namespace

namespace {

// Locks a row in the change transaction; true when another transaction holds it.
bool RowHeldByAnother(TDB& db, const QString& table, const QString& keyColumn, const Value& key)
{
    // The names are checked because they are spliced into the SQL text.
    CheckIdents({table, keyColumn});
    FbStatement q(db.attachment(), db.changeTransaction());
    // If the lock is taken, the row was free and is now held by this transaction; a lock conflict
    // means another transaction has it.
    q.SetSQL(QStringLiteral("select 1 from %1 where %2 = :K with lock").arg(table, keyColumn));
    q.SetParam(QStringLiteral("K"), key);
    try {
        q.ExecQuery();
        q.Close();
        return false;
    } catch (const FbError& e) {
        if (e.IsConflict())
            return true;
        throw;
    }
}

}  // namespace

void ExecuteWrite(TDB& db, FbStatement& stmt, const QString& table, const QString& keyColumn, const Value& key)
{
    QElapsedTimer waited;
    waited.start();
    for (int attempt = 1;; ++attempt) {
        try {
            stmt.ExecQuery();
            stmt.Close();
            return;
        } catch (const FbError& e) {
            // A non-conflict error, more than 10 s of waiting, or a conflict on the write's own
            // row held by another user is rethrown. Other conflicts come from rows the triggers
            // touch and are retried.
            if (!e.IsConflict() || waited.elapsed() > kRowWaitMs ||
                (!key.isNull() && RowHeldByAnother(db, table, keyColumn, key)))
                throw;
            // The pause grows by 5 ms per attempt up to 50 ms: attempt 3 waits 15 ms, and attempt
            // 10 onward waits 50 ms.
            QThread::msleep(static_cast<unsigned long>(std::min(5 * attempt, 50)));
        }
    }
}

void TRec::Execute(FbStatement& stmt, bool ownRow)
{
    try {
        // An insert passes no row, so its conflicts are retried without a lock probe.
        const bool own = ownRow && obj_->PKFld && !RecId.isNull();
        ExecuteWrite(db(), stmt, own ? obj_->Table() : QString(), own ? obj_->PKFld->Field() : QString(),
                     own ? RecId : Value());
    } catch (const FbError& e) {
        RaiseWriteViolation(List, obj_, e);
        // If RaiseWriteViolation returns without raising, the database error itself is rethrown.
        throw;
    }
}

namespace {

// The user-level flags and the group that decide what a user may do.
const char* const kUserRights[] = {"USR_ST", "USR_CONF", "USR_ACC", "USR_FLTR", "USR_TMDC", "USR_PARAMS", "USRGRP_ID"};

}  // namespace

// A user's flags and group decide what he may do: they change only as
// rights rows do (TObj::CheckRightsRows), and so do the rows of rights on
// whatever path they are written.
void TRec::CheckRightsWrite(bool ADeleting) const
{
    // For ordinary tables, rights rows are checked on edit and delete; a new row skips the check
    // here.
    if (obj_->Table() != u"USR") {
        if (!New || ADeleting)
            obj_->CheckRightsRows();  // a new row was checked with the right to add
        return;
    }
    if (ADeleting)
        return;
    for (const char* column : kUserRights) {
        const TFld* f = obj_->GetFldByField(QString::fromLatin1(column));
        const TRecItem* i = f ? RecItemByFld(f) : nullptr;
        if (!i || i->Fld->Virt())
            continue;
        // A right counts as given when a new user row inserts it non-null and nonzero (USR_ACC = 1
        // checks, 0 does not), or when an existing row changes it from OldValue. The first such
        // column checks once.
        const bool granting = New ? i->ForInsert && !i->value().isNull() && !(i->value() == Value(0))
                                  : i->Modified && !(i->value() == i->OldValue);
        if (granting) {
            obj_->CheckRightsRows(QStringLiteral("USR_ACC"));
            return;
        }
    }
}

void TRec::Save()
{
    ChangeTransaction tr(db());
    Post();
    // If Post throws, Commit is never reached.
    tr.Commit();
}

void TRec::Post()
{
    if (CalcOnPost)
        CalcNeeded();
    if (!SystemWrite)
        CheckRightsWrite(false);
    // One statement serves every insert and update of this record.
    if (!stmtC_)
        stmtC_ = db().CreateIBSQLC();
    FbStatement* stmt = stmtC_.get();
    if (New) {
        if (!SystemWrite)
            obj_->CheckAdd();
        AssignNewId();
        if (CalcOnPost)
            CalcNeeded();  // formulas that read the key just given
        CheckMandForInsert();
        std::vector<TRecItem*> cols;
        std::vector<TFld*> flds;
        for (auto& i : items_)
            if (i->ForInsert && !i->Fld->Virt()) {
                cols.push_back(i.get());
                flds.push_back(i->Fld);
            }
        // Records posted one after another mostly fill the same columns: the text is kept.
        if (flds != insertCols_ || insertSQL_.isEmpty()) {
            TSQL sql(List);
            sql.NoAcc = true;
            sql.SkipReadAcc = true;
            sql.SetObj(obj_);
            for (TFld* f : flds)
                sql.AddFld(f);
            insertSQL_ = sql.GetInsertSQL();
            insertCols_ = flds;
            // ParamIndex is read after SetSQL, so the indexes refer to this insert text.
            stmt->SetSQL(insertSQL_);
            insertParams_.clear();
            for (TFld* f : flds)
                insertParams_.push_back(stmt->ParamIndex(f->Field()));
        }
        // Set again on every insert because the update path puts its own text into the same
        // statement.
        stmt->SetSQL(insertSQL_);
        for (size_t c = 0; c < cols.size(); ++c)
            stmt->SetParamAt(insertParams_[c], ParamValueOf(*cols[c]));
        Execute(*stmt, false);
        if (CopyChilds)
            CopyChildRecords();
        RecId = obj_->PKFld ? RecItemByFld(obj_->PKFld)->value() : Value();
        // The key filter now points at the inserted row's key, taken from the key item.
        pkFltr_->Root->Value_ = RecId;
        return;
    }
    if (!NoAcc)
        CheckAcc(aEdit);
    CheckMandForUpdate();
    TSQL sql(List);
    sql.NoAcc = true;
    sql.SkipReadAcc = true;
    sql.SetObj(obj_);
    std::vector<TRecItem*> cols;
    for (auto& i : items_)
        if (i->ForUpdate()) {
            sql.AddFld(i->Fld);
            cols.push_back(i.get());
        }
    if (cols.empty())
        return;  // nothing changed: nothing to write
    // The key filter is pointed at RecId again before the update is built.
    pkFltr_->Root->Value_ = RecId;
    sql.AddFltr(pkFltr_.get());
    stmt->SetSQL(sql.GetUpdateSQL());
    for (TRecItem* i : cols)
        SetParamValue(*stmt, *i);
    sql.SetFltrParams(*stmt);
    Execute(*stmt, true);
}

void TRec::Delete()
{
    CheckRightsWrite(true);
    TSQL sql(List);
    sql.NoAcc = true;
    sql.SkipReadAcc = true;
    sql.SetObj(obj_);
    pkFltr_->Root->Value_ = RecId;
    sql.AddFltr(pkFltr_.get());
    // Delete uses a fresh statement and leaves the cached insert one alone.
    auto stmt = db().CreateIBSQLC();
    stmt->SetSQL(sql.GetDeleteSQL());
    sql.SetFltrParams(*stmt);
    Execute(*stmt, true);
}


void TRec::CopyDataFrom(const TSObj& ASObj)
{
    for (int i = 0; i < ASObj.FldCount(); ++i)
        if (TFld* fld = obj_->FldList.FindByField(ASObj.FldName(i)))
            RecItemByFld(fld)->SetValue(ASObj.FldValue(i));
}

void TRec::CopyDataTo(TSObj& ASObj, bool AllFields) const
{
    for (const auto& i : items_)
        if ((AllFields || i->Modified) && ASObj.FindFld(i->Fld->Field()))
            ASObj.Set(i->Fld->Field(), i->value());
}

void TRec::SetModifiedFalse()
{
    for (auto& i : items_)
        i->Modified = false;
}

void TRec::SetAllForInsert()
{
    for (auto& i : items_)
        i->ForInsert = i->Fld->TriDst() == 0 && !i->Fld->Virt();
}

bool TRec::CanAcc(TAcc AAcc) const
{
    // Metadata objects are always accessible; for others, access comes from the last loaded row's
    // access columns, which are null for a new record.
    return obj_->Meta() || obj_->CanAcc(own_, grp_, usr_, AAcc);
}

void TRec::CheckAcc(TAcc AAcc, QObject* AWinControl) const
{
    if (CanAcc(AAcc))
        return;
    // Card reading and editing have their own messages; any other access kind gets the generic
    // one.
    if (AAcc == aReadCrd)
        RaiseMsgFmt(QStringLiteral("У вас нет доступа видеть карточку этой записи объекта \"%s\"."), {obj_->Name()}, AWinControl);
    if (AAcc == aEdit)
        RaiseMsgFmt(QStringLiteral("У вас нет доступа редактировать эту запись объекта \"%s\"."), {obj_->Name()}, AWinControl);
    RaiseMsg(QStringLiteral("Нет доступа"), AWinControl);
}

}  // namespace korvanta
