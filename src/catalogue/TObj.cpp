/*
 * Builds an in-memory catalogue from the database: objects from OBJ, their fields from FLD, links
 * between them from DEP, formula trees from FRMLIT, field paths, template values from OBJVALUE and
 * per-user rights rows from UOA. TObjList owns the objects, each object owns its fields and the
 * links in its ChildList, and the other lists hold raw pointers into that tree. TObjList::Load
 * runs the stages in a fixed order because each stage resolves ids against what earlier stages
 * filled. ReloadObj refreshes one object in place and reuses the field and link instances whose
 * ids survive, then rebuilds the id look-ups with Reindex. Find* methods return null on a miss,
 * while Get* methods raise an error instead.
 */
#include "TObj.h"

#include "db/SystemTables.h"

#include "NestedSet.h"
#include "db/ExceptionPos.h"
#include "db/ReadAlongside.h"
#include "db/TDB.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <QScopedValueRollback>

namespace korvanta {

namespace {
// Reads a boolean column of any catalogue row: a missing column or a null value counts as false,
// so only a present, non-null true value gives true.
bool FlagOf(const TSObj& row, const QString& column)
{
    const Value* v = row.FindFld(column);
    return v && !v->isNull() && v->asBoolean();
}
}  // namespace

// ----------------------------------------------------------------- lists

TFld* TFldList::FindById(qint64 AFldId) const
{
    // Linear scan in list order: the first field with a matching id wins when ids repeat, and the
    // result is null when none matches. The two scans below work the same way.
    for (TFld* f : *this)
        if (f->Id() == AFldId)
            return f;
    return nullptr;
}

TFld* TFldList::FindByField(const QString& AField) const
{
    for (TFld* f : *this)
        if (f->Field() == AField)
            return f;
    return nullptr;
}

TFld* TFldList::FindBySId(const QString& ASid) const
{
    for (TFld* f : *this)
        if (f->SId() == ASid)
            return f;
    return nullptr;
}

// Same look-up as FindById, but a miss raises an error that names the id, so callers can use the
// result without a null check.
TFld* TFldList::GetFldById(qint64 AFldId) const
{
    if (TFld* f = FindById(AFldId))
        return f;
    RaiseMsgFmt(QStringLiteral("TFldList.GetFldById: В списке полей поле с кодом \"%d\" не найдено."),
                {static_cast<long long>(AFldId)});
}

TFld* TFldList::GetFldByField(const QString& AField) const
{
    if (TFld* f = FindByField(AField))
        return f;
    RaiseMsgFmt(QStringLiteral("TFldList.GetFldByField: В списке полей поле с именем \"%s\" не найдено."), {AField});
}

TFld* TFldList::GetFldBySId(const QString& ASid) const
{
    if (TFld* f = FindBySId(ASid))
        return f;
    RaiseMsgFmt(QStringLiteral("TFldList.GetFldBySId: В списке полей поле с идентификатором \"%s\" не найдено."),
                {ASid});
}

// Each field's name is followed by '>', so fields A and B give "A>B>" with a trailing separator,
// and an empty list gives an empty string.
QString TFldList::TextPath() const
{
    QString out;
    for (const TFld* f : *this)
        out += f->Name() + u'>';
    return out;
}

// Matches by pointer identity of the child field, not by its id.
TDep* TDepList::GetByFld(const TFld* AFld) const
{
    for (TDep* d : *this)
        if (d->ChildFld == AFld)
            return d;
    return nullptr;
}

// Links without a child field are skipped rather than dereferenced.
TDep* TDepList::GetByFldId(qint64 AFldId) const
{
    for (TDep* d : *this)
        if (d->ChildFld && d->ChildFld->Id() == AFldId)
            return d;
    return nullptr;
}

TDep* TDepList::GetById(qint64 AId) const
{
    for (TDep* d : *this)
        if (d->Id() == AId)
            return d;
    return nullptr;
}

TDep* TDepList::GetBySId(const QString& ASId) const
{
    for (TDep* d : *this)
        if (d->SId() == ASId)
            return d;
    return nullptr;
}

// Returns the first link whose child field belongs to an object with this table name.
TDep* TDepList::GetByChiObjTable(const QString& AObjTable) const
{
    for (TDep* d : *this)
        if (d->ChildFld && d->ChildFld->Obj->Table() == AObjTable)
            return d;
    return nullptr;
}

// Removes only the first link with the id and returns its former index, or -1 when absent. Only
// the pointer leaves this list.
int TDepList::RemoveById(qint64 AId)
{
    for (size_t i = 0; i < size(); ++i)
        if ((*this)[i]->Id() == AId) {
            erase(begin() + static_cast<std::ptrdiff_t>(i));
            return static_cast<int>(i);
        }
    return -1;
}

// Depth-first walk with an explicit stack instead of recursion. Children are pushed in list order,
// so siblings are visited last-first. An empty tree gives null.
TFrmlIt* TFrml::FindById(qint64 AId) const
{
    std::vector<TFrmlIt*> stack;
    if (RootFrmlIt)
        stack.push_back(RootFrmlIt.get());
    while (!stack.empty()) {
        TFrmlIt* n = stack.back();
        stack.pop_back();
        if (n->Id() == AId)
            return n;
        for (auto& c : n->FrmlItList)
            stack.push_back(c.get());
    }
    return nullptr;
}

// ------------------------------------------------------------ rows

bool TFld::Secret() const
{
    // True only when the system-table description for the object's table lists a column with this
    // field's name and marks it secret. A field without an object, or an unknown table, gives
    // false.
    const SysTable* table = Obj ? FindSystemTable(Obj->Table()) : nullptr;
    if (!table)
        return false;
    const auto c = std::find_if(table->columns.begin(), table->columns.end(),
                                [&](const SysColumn& col) { return col.name == Field(); });
    return c != table->columns.end() && c->secret;
}

bool TFld::Flag(const QString& column) const
{
    return FlagOf(*this, column);
}

// Caches every flag column in one atomic word so repeated checks skip the column look-ups until
// the row is edited again.
bool TFld::CachedFlag(FlagBit bit) const
{
    // The low bits hold the flags and a mark that they were read; the rest
    // the count of edits at the time.
    constexpr unsigned kShift = 16;
    // kRead sits just above the flag bits. Masking with ~(kRead - 1) drops the flag bits, so the
    // comparison checks only the read mark and the edit count. A fresh flags_ of 0 never matches,
    // because stamp always has kRead set.
    constexpr quint64 kRead = quint64{1} << kFlagCount;
    static_assert(kFlagCount < kShift);
    // Example: with Edits() == 3, stamp is (3 << 16) | kRead. Any later edit changes Edits(), so
    // the stamp no longer matches and the flags are read again.
    const quint64 stamp = (Edits() << kShift) | kRead;
    quint64 cached = flags_.load(std::memory_order_relaxed);
    if ((cached & ~(kRead - 1)) != stamp) {
        // Bit b of the cache holds columns[b], so the FlagBit value passed in indexes this array.
        static const QString columns[kFlagCount] = {
            QStringLiteral("FLD_NOTNULL"), QStringLiteral("FLD_VIRT"),  QStringLiteral("FLD_SYS"),
            QStringLiteral("FLD_HASFRML"), QStringLiteral("FLD_DEF0"),  QStringLiteral("FLD_ACC"),
            QStringLiteral("FLD_NOTBL"),   QStringLiteral("FLD_NOCRD"), QStringLiteral("FLD_BOOL3"),
            QStringLiteral("FLD_NOTICE")};
        cached = stamp;
        for (unsigned b = 0; b < kFlagCount; ++b)
            if (FlagOf(*this, columns[b]))
                cached |= quint64{1} << b;
        // Relaxed ordering is enough here: two threads that miss together both compute the same
        // word for the same edit count.
        flags_.store(cached, std::memory_order_relaxed);
    }
    return (cached >> bit) & 1u;
}

// Adds the virtual columns; SetFKData later fills OBJ_ID_V and FKRULE_ID_V.
void TFld::AddVirtualFlds()
{
    static const QStringList names{QStringLiteral("FKRULE_ID_V"), QStringLiteral("OBJ_ID_V"), QStringLiteral("FLD_FRML_V")};
    AddFlds(names);
}

// Keeps the parent object and rule both as members and as values in the virtual columns, so code
// that reads the row by column sees them too. It relies on the columns added by AddVirtualFlds.
void TFld::SetFKData(TObj* parent, TFKRule rule, const Value& parentId, const Value& ruleId)
{
    FKObj = parent;
    fkRule_ = rule;
    Set(QStringLiteral("OBJ_ID_V"), parentId);
    Set(QStringLiteral("FKRULE_ID_V"), ruleId);
}

void TDep::AddVirtualFlds()
{
    static const QStringList names{QStringLiteral("OBJ_ID_V"), QStringLiteral("FLD_FIELD_V"), QStringLiteral("FLD_NAME_V"),
                                   QStringLiteral("FLD_NOTNULL_V")};
    AddFlds(names);
}

bool TDep::Sys() const
{
    return FlagOf(*this, QStringLiteral("DEP_SYS"));
}

bool TDep::DelTr() const
{
    return FlagOf(*this, QStringLiteral("DEP_DELTR"));
}

// Uses the link's own name when it has one. Otherwise it falls back to the child object's Name2.
// Without a child field it returns the empty name.
QString TDep::ChildName2() const
{
    const QString name = Name();
    if (!name.isEmpty() || !ChildFld)
        return name;
    return ChildFld->Obj->Name2();
}

bool TUOA::Flag(const QString& column) const
{
    return FlagOf(*this, column);
}

TAcc TUOA::Level(const QString& column) const
{
    // A missing column maps to aNone, and aNone is then reported as aNoAcc, so callers never
    // receive aNone.
    const Value* v = FindFld(column);
    const TAcc a = v ? db_.CodeToAcc(*v) : aNone;
    return a == aNone ? aNoAcc : a;
}

TAcc TUOA::Own() const
{
    return Level(QStringLiteral("OWNACC_ID"));
}

TAcc TUOA::NoOwn() const
{
    return Level(QStringLiteral("NOOWNACC_ID"));
}

// Copies every column definition of the rights object and remembers which columns are boolean, so
// Reset can set those to false instead of null.
void TUOA::Init(const TObj& AUOAObj)
{
    AddAllFld(AUOAObj);
    for (const TFld* f : AUOAObj.FldList)
        if (f->FldType() == ftBool)
            flags_ << f->Field();
}

// Returns the row to defaults: boolean columns become false and all others null. USR_ID and OBJ_ID
// are then set when present, so a user with no stored rights row ends up with every flag false.
void TUOA::Reset(qint64 AUsrId, qint64 AObjId)
{
    for (int i = 0; i < FldCount(); ++i)
        FldValue(i) = flags_.contains(FldName(i)) ? Value(false) : Value();
    if (FindFld(QStringLiteral("USR_ID")))
        Set(QStringLiteral("USR_ID"), Value(static_cast<long long>(AUsrId)));
    if (FindFld(QStringLiteral("OBJ_ID")))
        Set(QStringLiteral("OBJ_ID"), Value(static_cast<long long>(AObjId)));
}

// ------------------------------------------------------------- objects

bool TObj::Flag(const QString& column) const
{
    return FlagOf(*this, column);
}

TFld* TObj::GetFldById(qint64 AFldId) const
{
    if (TFld* f = FldList.FindById(AFldId))
        return f;
    RaiseMsgFmt(QStringLiteral("TObj.GetFldById: В объекте \"%s\" поле с кодом \"%d\" не найдено."),
                {Name(), static_cast<long long>(AFldId)});
}

TFld* TObj::GetFldByField(const QString& AField) const
{
    if (TFld* f = FldList.FindByField(AField))
        return f;
    RaiseMsgFmt(QStringLiteral("TObj.GetFldByField: В объекте \"%s\" поле с именем \"%s\" не найдено."),
                {Name(), AField});
}

TFld* TObj::GetFldBySId(const QString& ASid) const
{
    if (TFld* f = FldList.FindBySId(ASid))
        return f;
    RaiseMsgFmt(QStringLiteral("TObj.GetFldBySId: В объекте \"%s\" поле с идентификатором \"%s\" не найдено."),
                {Name(), ASid});
}

// Returns the first parent link whose parent object is a tree, and raises when the object hangs
// under no tree.
TDep* TObj::GetObjTreeLink() const
{
    for (TDep* d : ParentList)
        if (d->ParentObj && d->ParentObj->Tree())
            return d;
    RaiseMsgFmt(QStringLiteral("TObj.GetObjTreeLink: У объекта \"%s\" связь с иерархией не найдена."), {Name()});
}

TFld* TObj::GetAccFld() const
{
    // The first field flagged Acc decides ownership checks. Null means the object has no owner
    // field, and CanAcc then uses NoOwn for every row.
    for (TFld* f : FldList)
        if (f->Acc())
            return f;
    return nullptr;
}

qint64 TObj::GetGenId(int AInc)
{
    // The generator is addressed by the PKFld column name, so an object without PKFld raises
    // instead.
    if (!PKFld)
        RaiseMsgFmt(QStringLiteral("У объекта \"%s\" нет ключевого поля."), {Name()});
    return List.db().GetGenId(PKFld->Field(), AInc);
}

void TObj::SetGenId(qint64 AValue)
{
    if (!PKFld)
        RaiseMsgFmt(QStringLiteral("У объекта \"%s\" нет ключевого поля."), {Name()});
    List.db().SetGenId(PKFld->Field(), AValue);
}

void TObj::ReadAcc()
{
    // Reloads the current user's rights for this object only, into the object's own UOA row.
    List.LoadUOA(List.db().CurrentUserId, Value(static_cast<long long>(Id())), nullptr);
}

// With an owner field and an owned row, Own() decides, unless it is aDetail. In that case the
// row's user level is used, or the group level when the user value is null. Example: Own() ==
// aDetail, AUsr null and AGrp mapping to a level at or above AAcc gives true. Unowned rows, or
// objects without an owner field, use NoOwn(). The result depends on TAcc values being ordered
// from low to high access.
bool TObj::CanAcc(const Value& AOwn, const Value& AGrp, const Value& AUsr, TAcc AAcc) const
{
    if (GetAccFld() && !AOwn.isNull()) {
        if (UOA->Own() != aDetail)
            return UOA->Own() >= AAcc;
        TDB& db = List.db();
        const TAcc level = !AUsr.isNull() ? db.CodeToAcc(AUsr) : db.CodeToAcc(AGrp);
        return level >= AAcc;
    }
    return UOA->NoOwn() >= AAcc;
}

void TObj::CheckRightsRows(const QString& right) const
{
    const QString t = Table();
    QString need = right;
    // An empty right is filled in for the rights and filter tables only; for every other table an
    // empty right means no extra check.
    if (need.isEmpty() && (t == u"UOA" || t == u"UUA" || t == u"UGA"))
        need = QStringLiteral("USR_ACC");
    else if (need.isEmpty() && (t == u"FUA" || t == u"FGA"))
        need = QStringLiteral("USR_FLTR");
    // Before any user is logged in the system writes its own rows.
    TDB& db = List.db();
    if (need.isEmpty() || db.CurrentUserId == 0)
        return;
    TObj* usr = List.GetObjByTable(QStringLiteral("USR"));
    // Reads the current user's own permission column from the user table, keyed by its PKFld; a
    // null value counts as not held.
    const Value held = db.SelVals(need, usr->Table(), {usr->PKFld->Field()}, {Value(db.CurrentUserId)});
    if (!held.isNull() && held.asBoolean())
        return;
    // The error shows the column's display name, not its column name.
    const QString flag = usr->GetFldByField(need)->Name();
    if (need == u"USR_FLTR")
        RaiseMsgFmt(QStringLiteral("Доступ к фильтрам может менять только пользователь с правом \"%s\"."), {flag});
    RaiseMsgFmt(QStringLiteral("Права пользователей может менять только пользователь с правом \"%s\"."), {flag});
}

void TObj::CheckAdd() const
{
    // The rights-table check runs first, even for Meta objects, which otherwise always pass.
    CheckRightsRows();
    if (Meta() || UOA->AddNew())
        return;
    RaiseMsgFmt(QStringLiteral("У вас нет доступа добавлять записи в объект \"%s\"."), {Name()});
}

void TObj::CheckDelete(const Value& AOwn, const Value& AGrp, const Value& AUsr, QObject* AControl) const
{
    CheckRightsRows();
    // Deleting needs aFull on the row. AControl is passed on to the error.
    if (Meta() || CanAcc(AOwn, AGrp, AUsr, aFull))
        return;
    RaiseMsgFmt(QStringLiteral("У вас нет доступа удалить эту запись объекта \"%s\"."), {Name()}, AControl);
}

void TObj::SetFldFKData()
{
    for (TFld* f : FldList) {
        // Virtual fields and non-link fields are skipped; each remaining link field takes its
        // parent object and rule from the matching link in ParentList.
        if (f->FldType() != ftFK || f->Virt())
            continue;
        // A link field without its link row leaves FKObj empty; the builder refuses to join it.
        if (TDep* d = ParentList.GetByFld(f))
            f->SetFKData(d->ParentObj, d->FKRule(), Value(static_cast<long long>(d->ParentObj->Id())),
                         d->V(QStringLiteral("FKRULE_ID")));
    }
}

TDepList TObj::ChildDeps() const
{
    // A non-owning view of the links this object owns; it is valid only while ChildList stays
    // unchanged.
    TDepList out;
    for (const auto& d : ChildList)
        out.push_back(d.get());
    return out;
}

// ------------------------------------------------------------- catalogue

TObjList& TDB::ObjList()
{
    // Created lazily on first use and bound to this database.
    if (!objList_)
        objList_ = std::make_shared<TObjList>(*this);
    return *objList_;
}

void TDB::Load(const std::function<void(int, int, int)>& progress)
{
    TObjList& list = ObjList();
    // The progress callback is attached only for this load, and Loaded stays false while the list
    // is being built.
    list.NotifyPosition = progress;
    Loaded = false;
    list.Load();
    list.NotifyPosition = nullptr;
    Loaded = true;
}

void TDB::Clear()
{
    if (objList_)
        objList_->Clear();
    Loaded = false;
}

void TObjList::Notify(int pos)
{
    // Reports step pos out of 7, matching Load's Notify(1) to Notify(7).
    if (NotifyPosition)
        NotifyPosition(0, 7, pos);
}

void TObjList::Clear()
{
    // Objects are destroyed first and the look-ups emptied, because all rows were allocated from
    // the old arena. Replacing memory_ before this would pull the memory out from under live rows.
    objs_.clear();
    Reindex();
    memory_ = std::make_unique<std::pmr::monotonic_buffer_resource>();
}

void TObjList::Reindex()
{
    // Rebuilds every id look-up from the ownership tree: objects, fields, formula items, links
    // owned in ChildList and template values. Pointers to anything no longer owned disappear from
    // the look-ups.
    byId_.clear();
    byTable_.clear();
    fldById_.clear();
    depById_.clear();
    frmlItById_.clear();
    objValueById_.clear();
    for (const auto& o : objs_) {
        byId_.insert(o->Id(), o.get());
        // byTable_ keeps the first object per table in objs_ order.
        if (!byTable_.contains(o->Table()))
            byTable_.insert(o->Table(), o.get());
        for (TFld* f : o->FldList) {
            fldById_.insert(f->Id(), f);
            std::vector<TFrmlIt*> stack;
            if (f->Frml.RootFrmlIt)
                stack.push_back(f->Frml.RootFrmlIt.get());
            while (!stack.empty()) {
                TFrmlIt* n = stack.back();
                stack.pop_back();
                frmlItById_.insert(n->Id(), n);
                for (auto& c : n->FrmlItList)
                    stack.push_back(c.get());
            }
        }
        for (const auto& d : o->ChildList)
            depById_.insert(d->Id(), d.get());
        for (const auto& v : o->TmplFldList)
            objValueById_.insert(v->Id(), v.get());
    }
}

std::unique_ptr<FbStatement> TObjList::Query(const QString& sql)
{
    // Every statement shares pool_, which is set only while Load runs, so repeated strings are
    // stored once during a full load.
    auto q = db_.CreateIBSQLS(false);
    q->SetStringPool(pool_);
    if (!sql.isEmpty())
        q->SetSQL(sql);
    return q;
}

void TObjList::Load()
{
    // Stage order matters: fields need objects, links need fields, link data needs links, formulas
    // need fields, and the path stages need the items loaded before them.
    Clear();
    // Names and captions repeat from object to object: each is made once.
    StringPool pool;
    // The rollback resets pool_ when Load leaves, including on error, so no statement keeps a
    // pointer to the stack pool.
    const QScopedValueRollback forget(pool_, &pool);
    auto q = Query(QString());
    q->SetSQL(QStringLiteral("select * from OBJ order by OBJ_NAME"));
    for (q->ExecQuery(); !q->Eof(); q->Next()) {
        auto obj = std::make_unique<TObj>(*this, memory_.get());
        obj->LoadRow(*q);
        obj->CacheId();
        byId_.insert(obj->Id(), obj.get());
        if (!byTable_.contains(obj->Table()))
            byTable_.insert(obj->Table(), obj.get());
        objs_.push_back(std::move(obj));
    }
    q->Close();
    Notify(1);
    LoadFields();
    Notify(2);
    LoadDep();
    Notify(3);
    // Every object's rights row has the same names: they are made once and shared.
    TUOA proto(db_);
    // Without a UOA object the prototype stays empty, and every object gets an empty rights row.
    if (const TObj* uoaObj = FindObjByTable(QStringLiteral("UOA")))
        proto.Init(*uoaObj);
    for (const auto& o : objs_) {
        o->UOA = std::make_unique<TUOA>(db_);
        o->UOA->CopyAllFrom(proto);
    }
    for (const auto& o : objs_)
        o->SetFldFKData();
    LoadFrml();
    Notify(4);
    LoadFrmlPaths();
    Notify(5);
    LoadObjVals();
    Notify(6);
    LoadObjValPaths();
    Notify(7);
}

void TObjList::LoadFields(TObj* AObj)
{
    auto q = Query(QString());
    QStringList sql{QStringLiteral("select * from FLD")};
    if (AObj)
        sql << QStringLiteral("where OBJ_ID = %1").arg(AObj->Id());
    sql << QStringLiteral("order by FLD_ID");
    q->SetSQL(sql.join(u'\n'));
    // The look-up is filled once the rows are read and its size is known:
    // growing it row by row rehashed it a dozen times on a large catalogue.
    std::vector<std::pair<qint64, TFld*>> loaded;
    q->ExecQuery();
    const int idCol = q->FieldIndex(QStringLiteral("FLD_ID"));
    const int objCol = q->FieldIndex(QStringLiteral("OBJ_ID"));
    const int typeCol = q->FieldIndex(QStringLiteral("FLDTYPE_ID"));
    // The column check runs only when there are rows, so an empty table loads nothing without an
    // error.
    if (!q->Eof() && (idCol < 0 || objCol < 0 || typeCol < 0))
        RaiseMsg(QStringLiteral("TObjList.LoadFields: В таблице полей нет столбца кода, объекта или типа."));
    // The fields are made of saved rows on another thread while this one reads on.
    std::vector<std::unique_ptr<TFld>> made;
    ReadAlongside(*q, [&](QByteArrayView row) {
        auto fld = std::make_unique<TFld>(memory_.get());
        fld->LoadRow(*q, row);
        made.push_back(std::move(fld));
    });
    q->Close();
    // An object's fields mostly come one after another.
    TObj* obj = AObj;
    loaded.reserve(made.size());
    for (auto& fld : made) {
        // The row's values stand in the order of its columns.
        if (!AObj) {
            const qint64 objId = fld->FldValue(objCol).asInteger();
            // Rows come ordered by FLD_ID, not by object, so the object is looked up again only
            // when OBJ_ID changes from the previous row. An unknown object raises.
            if (!obj || obj->Id() != objId)
                obj = GetObjById(objId);
        }
        fld->Obj = obj;
        fld->SetTypes(db_.CodeToFldType(fld->FldValue(typeCol)));
        // When an object has several PK-typed fields, the last one read becomes PKFld.
        if (fld->FldType() == ftPK)
            obj->PKFld = fld.get();
        loaded.emplace_back(fld->FldValue(idCol).asInteger(), fld.get());
        obj->FldList.push_back(fld.get());
        obj->OwnedFlds.push_back(std::move(fld));
    }
    fldById_.reserve(fldById_.size() + static_cast<qsizetype>(loaded.size()));
    for (const auto& [id, fld] : loaded) {
        // An id already in the look-up keeps its earlier field, and among repeated ids in this
        // load the first wins.
        TFld*& slot = fldById_[id];
        if (!slot)
            slot = fld;
    }
}

TDep* TObjList::AddDep(const FbStatement& q, std::unique_ptr<TDep> dep)
{
    // A reused link keeps its address and takes the new row's values; otherwise a new link is made
    // in the arena.
    if (dep) {
        dep->ReplaceRow(q);
    } else {
        dep = std::make_unique<TDep>(memory_.get());
        dep->LoadRow(q);
    }
    // Both ends are resolved through the look-ups, so an unknown object or field raises before the
    // link is attached anywhere.
    dep->ParentObj = GetObjById(dep->V(QStringLiteral("OBJ_ID")).asInteger());
    dep->ChildFld = GetFldById(dep->V(QStringLiteral("FLD_ID")).asInteger());
    dep->SetRule(db_.CodeToFKRule(dep->V(QStringLiteral("FKRULE_ID"))));
    TDep* raw = dep.get();
    depById_.insert(raw->Id(), raw);
    // The parent object owns the link in its ChildList, while the child field's object holds only
    // a raw pointer in ParentList.
    dep->ChildFld->Obj->ParentList.push_back(raw);
    dep->ParentObj->ChildList.push_back(std::move(dep));
    return raw;
}

void TObjList::LoadDep(TObj* AObj)
{
    auto q = Query(QString());
    QStringList sql{QStringLiteral("select D.*"), QStringLiteral("from DEP D")};
    if (AObj)
        sql << QStringLiteral("where D.OBJ_ID = %1").arg(AObj->Id());
    sql << QStringLiteral("order by D.DEP_ID");
    q->SetSQL(sql.join(u'\n'));
    for (q->ExecQuery(); !q->Eof(); q->Next())
        AddDep(*q, nullptr);
    q->Close();
}

void TObjList::LoadFrml(TObj* AObj)
{
    auto q = Query(QString());
    QStringList sql{QStringLiteral("select * from FRMLIT")};
    if (AObj)
        sql << QStringLiteral("where FLD_ID in (select FLD_ID from FLD where OBJ_ID = %1)").arg(AObj->Id());
    // Ordering by FLD_ID, then by left bound, makes each field's first row its nested-set root,
    // and later rows nest under it.
    sql << QStringLiteral("order by FLD_ID, FRMLIT_LFT");
    q->SetSQL(sql.join(u'\n'));
    TFld* current = nullptr;
    auto kids = [](TFrmlIt& n) -> std::vector<std::unique_ptr<TFrmlIt>>& { return n.FrmlItList; };
    for (q->ExecQuery(); !q->Eof(); q->Next()) {
        auto node = std::make_unique<TFrmlIt>(memory_.get());
        node->LoadRow(*q);
        const Value fv = node->V(QStringLiteral("FLD_ID_VALUE"));
        node->Func = db_.CodeToFrmlFunc(node->FuncId());
        // A row that refers to a field becomes a field reference. A row with a type becomes a
        // constant parsed by that type. A row with neither stays a bare function node.
        if (!fv.isNull()) {
            node->FldValue = GetFldById(fv.asInteger());
        } else if (!node->FldTypeId().isNull()) {
            node->ConstType = db_.CodeToFldType(node->FldTypeId());
            node->ConstValue = db_.DBStrToVarByFldType(node->V(QStringLiteral("FRMLIT_VALUE")), node->ConstType);
        }
        frmlItById_.insert(node->Id(), node.get());
        TFld* owner = GetFldById(node->V(QStringLiteral("FLD_ID")).asInteger());
        // A change of field starts a new tree, and the root replaces any formula the field already
        // held.
        if (owner != current) {
            current = owner;
            owner->Frml.RootFrmlIt = std::move(node);
            continue;
        }
        // Any later row must fit inside the root's bounds; otherwise the formula hierarchy is
        // broken and an error naming the field is raised.
        if (!owner->Frml.RootFrmlIt || !PlaceInNestedSet(*owner->Frml.RootFrmlIt, node, kids))
            RaiseMsgFmt(QStringLiteral("TObjList.LoadFrml: Нарушение структуры иерархии формулы для поля \"%s\"."),
                        {owner->Name()});
    }
    q->Close();
}

void TObjList::LoadFrmlPaths(TObj* AObj)
{
    auto q = Query(QString());
    QStringList sql{QStringLiteral("select FRMLIT_ID, FLD_ID from FRMLITPT")};
    if (AObj)
        sql << QStringLiteral("where FRMLIT_ID in (select I.FRMLIT_ID from FRMLIT I join FLD F on F.FLD_ID = I.FLD_ID "
                              "where F.OBJ_ID = %1)")
                   .arg(AObj->Id());
    sql << QStringLiteral("order by FRMLIT_ID, FRMLITPT_ID");
    q->SetSQL(sql.join(u'\n'));
    for (q->ExecQuery(); !q->Eof(); q->Next())
        GetFrmlItById(q->Field(0).asInteger())->Path.push_back(GetFldById(q->Field(1).asInteger()));
    q->Close();
}

void TObjList::LoadObjVals(TObj* AObj)
{
    auto q = Query(QString());
    QStringList sql{QStringLiteral("select * from OBJVALUE")};
    if (AObj)
        sql << QStringLiteral("where OBJ_ID = %1").arg(AObj->Id());
    sql << QStringLiteral("order by OBJ_ID, OBJVALUE_ID");
    q->SetSQL(sql.join(u'\n'));
    for (q->ExecQuery(); !q->Eof(); q->Next()) {
        auto item = std::make_unique<TObjValue>(memory_.get());
        item->LoadRow(*q);
        item->Fld = GetFldById(item->FldId());
        objValueById_.insert(item->Id(), item.get());
        // With AObj given the query is already filtered, so every value goes to AObj without a
        // look-up.
        TObj* obj = AObj ? AObj : GetObjById(item->ObjId());
        obj->TmplFldList.push_back(std::move(item));
    }
    q->Close();
}

void TObjList::LoadObjValPaths(TObj* AObj)
{
    auto q = Query(QString());
    QStringList sql{QStringLiteral("select OBJVALUE_ID, FLD_ID from OBJVALPT")};
    if (AObj)
        sql << QStringLiteral("where OBJVALUE_ID in (select OBJVALUE_ID from OBJVALUE where OBJ_ID = %1)").arg(AObj->Id());
    sql << QStringLiteral("order by OBJVALUE_ID, OBJVALPT_ID");
    q->SetSQL(sql.join(u'\n'));
    for (q->ExecQuery(); !q->Eof(); q->Next())
        GetObjValueById(q->Field(0).asInteger())->Path.push_back(GetFldById(q->Field(1).asInteger()));
    q->Close();
}

void TObjList::LoadUOA(qint64 AUsrId, const Value& AObjId, TUOA* AUOA)
{
    QStringList sql{QStringLiteral("select * from UOA where USR_ID = %1").arg(AUsrId)};
    // Targets are reset before any row is copied, so an object with no stored row ends with
    // defaults rather than a previous user's rights.
    if (!AObjId.isNull()) {
        sql << QStringLiteral("and OBJ_ID = %1").arg(AObjId.asInteger());
        TUOA* target = AUOA ? AUOA : GetObjById(AObjId.asInteger())->UOA.get();
        target->Reset(AUsrId, AObjId.asInteger());
    } else {
        for (const auto& o : objs_)
            o->UOA->Reset(AUsrId, o->Id());
    }
    auto q = Query(QString());
    q->SetSQL(sql.join(u'\n'));
    for (q->ExecQuery(); !q->Eof(); q->Next()) {
        // When AUOA is given, every row is copied into it in turn. Otherwise each row goes to its
        // object's own UOA.
        TUOA* target = AUOA ? AUOA : GetObjById(q->FieldByName(QStringLiteral("OBJ_ID")).asInteger())->UOA.get();
        target->CopyDataFrom(*q);
    }
    q->Close();
}

// ------------------------------------------------------ reloading one object

void TObjList::ReloadObj(qint64 AObjId)
{
    // Reloads one object's row, fields, links, formulas, template values and rights. If the row is
    // gone, the object is removed instead.
    auto q = Query(QString());
    q->SetSQL(QStringLiteral("select * from OBJ where OBJ_ID = :OBJ_ID"));
    q->SetParam(QStringLiteral("OBJ_ID"), Value(static_cast<long long>(AObjId)));
    q->ExecQuery();
    TObj* obj = byId_.value(AObjId);
    if (q->Eof()) {
        q->Close();
        if (obj)
            RemoveObj(obj);
        // RemoveObj leaves the look-ups untouched, so Reindex must drop the removed object's ids.
        Reindex();
        return;
    }
    if (obj) {
        obj->ReplaceRow(*q);
    } else {
        auto made = std::make_unique<TObj>(*this, memory_.get());
        made->LoadRow(*q);
        made->CacheId();
        made->UOA = std::make_unique<TUOA>(db_);
        // A new object reads its rights columns straight from the UOA object instead of copying a
        // prototype. It enters byTable_ only at the next Reindex.
        if (const TObj* uoaObj = FindObjByTable(QStringLiteral("UOA")))
            made->UOA->Init(*uoaObj);
        obj = made.get();
        objs_.push_back(std::move(made));
        byId_.insert(obj->Id(), obj);
    }
    q->Close();
    // Links come out before the fields they hang on can go.
    auto oldDeps = DetachDeps(obj);
    ReloadFields(obj);
    ReloadDeps(obj, oldDeps);
    obj->SetFldFKData();
    // Child objects' link fields point at this object, so their link data is set again too.
    for (const auto& d : obj->ChildList)
        d->ChildFld->Obj->SetFldFKData();
    for (TFld* f : obj->FldList)
        f->Frml.Clear();
    // Clearing the formulas and reindexing removes the stale item ids before LoadFrml adds the new
    // ones. The same is done for template values below.
    Reindex();
    LoadFrml(obj);
    LoadFrmlPaths(obj);
    obj->TmplFldList.clear();
    Reindex();
    LoadObjVals(obj);
    LoadObjValPaths(obj);
    Reindex();
    // Rights are read only once a user is logged in.
    if (db_.CurrentUserId != 0)
        LoadUOA(db_.CurrentUserId, Value(static_cast<long long>(obj->Id())));
}

void TObjList::ReloadFields(TObj* obj)
{
    // Fields whose ids are still present reuse their instances, so pointers held elsewhere to them
    // stay valid.
    std::map<qint64, std::unique_ptr<TFld>> old;
    for (auto& f : obj->OwnedFlds)
        old[f->Id()] = std::move(f);
    obj->OwnedFlds.clear();
    obj->FldList.clear();
    obj->PKFld = nullptr;
    auto q = Query(QString());
    q->SetSQL(QStringLiteral("select * from FLD where OBJ_ID = :OBJ_ID order by FLD_ID"));
    q->SetParam(QStringLiteral("OBJ_ID"), Value(static_cast<long long>(obj->Id())));
    for (q->ExecQuery(); !q->Eof(); q->Next()) {
        const qint64 id = q->FieldByName(QStringLiteral("FLD_ID")).asInteger();
        std::unique_ptr<TFld> fld;
        if (auto it = old.find(id); it != old.end()) {
            fld = std::move(it->second);
            old.erase(it);
            fld->ReplaceRow(*q);
        } else {
            fld = std::make_unique<TFld>(memory_.get());
            fld->LoadRow(*q);
        }
        fld->Obj = obj;
        fld->SetTypes(db_.CodeToFldType(fld->V(QStringLiteral("FLDTYPE_ID"))));
        if (fld->FldType() == ftPK)
            obj->PKFld = fld.get();
        fldById_.insert(id, fld.get());
        obj->FldList.push_back(fld.get());
        obj->OwnedFlds.push_back(std::move(fld));
    }
    q->Close();
    // Fields missing from the new rows leave the look-up here and are destroyed when old goes out
    // of scope.
    for (const auto& [id, gone] : old)
        fldById_.remove(id);
}

std::map<qint64, std::unique_ptr<TDep>> TObjList::DetachDeps(TObj* obj)
{
    // Every link the object takes part in is taken out, kept by id for reuse.
    std::map<qint64, std::unique_ptr<TDep>> old;
    // Links this object owns leave the child objects' ParentLists. A link to the object's own
    // field also leaves its ParentList here, so the second loop does not see it twice.
    for (auto& d : obj->ChildList) {
        TObj* child = d->ChildFld->Obj;
        auto& pl = child->ParentList;
        pl.erase(std::remove(pl.begin(), pl.end(), d.get()), pl.end());
        old[d->Id()] = std::move(d);
    }
    obj->ChildList.clear();
    // Links to this object's fields are owned by other parents, so ownership is taken out of those
    // parents' ChildLists.
    for (TDep* d : TDepList(obj->ParentList)) {
        auto& cl = d->ParentObj->ChildList;
        for (auto it = cl.begin(); it != cl.end(); ++it)
            if (it->get() == d) {
                old[d->Id()] = std::move(*it);
                cl.erase(it);
                break;
            }
    }
    obj->ParentList.clear();
    for (const auto& [id, d] : old)
        depById_.remove(id);
    return old;
}

void TObjList::ReloadDeps(TObj* obj, std::map<qint64, std::unique_ptr<TDep>>& old)
{
    // Old parents are kept in touched so their lists get sorted again, even when a link does not
    // come back.
    std::set<TObj*> touched{obj};
    for (const auto& [id, d] : old)
        touched.insert(d->ParentObj);
    auto q = Query(QString());
    // Matches links where the object is the parent, and links whose child field belongs to the
    // object.
    q->SetSQL(QStringLiteral("select D.*\nfrom DEP D\nwhere D.OBJ_ID = :OBJ_ID\n"
                             "or D.FLD_ID in (select FLD_ID from FLD where OBJ_ID = :OBJ_ID)\norder by D.DEP_ID"));
    q->SetParam(QStringLiteral("OBJ_ID"), Value(static_cast<long long>(obj->Id())));
    for (q->ExecQuery(); !q->Eof(); q->Next()) {
        const qint64 id = q->FieldByName(QStringLiteral("DEP_ID")).asInteger();
        // A link to an object not read yet joins when that object is read.
        if (!byId_.contains(q->FieldByName(QStringLiteral("OBJ_ID")).asInteger()) ||
            !fldById_.contains(q->FieldByName(QStringLiteral("FLD_ID")).asInteger()))
            continue;
        // A link whose id was detached is reused with the same address; any left in old are
        // destroyed with the caller's map.
        std::unique_ptr<TDep> reuse;
        if (auto it = old.find(id); it != old.end()) {
            reuse = std::move(it->second);
            old.erase(it);
        }
        TDep* d = AddDep(*q, std::move(reuse));
        touched.insert(d->ParentObj);
        touched.insert(d->ChildFld->Obj);
    }
    q->Close();
    // The lists keep the load order: by key.
    for (TObj* o : touched) {
        std::sort(o->ChildList.begin(), o->ChildList.end(),
                  [](const auto& a, const auto& b) { return a->Id() < b->Id(); });
        std::sort(o->ParentList.begin(), o->ParentList.end(),
                  [](const TDep* a, const TDep* b) { return a->Id() < b->Id(); });
    }
}

void TObjList::RemoveObj(TObj* obj)
{
    // Links to and from the object go first, from the other objects' lists too.
    for (auto& d : obj->ChildList) {
        auto& pl = d->ChildFld->Obj->ParentList;
        pl.erase(std::remove(pl.begin(), pl.end(), d.get()), pl.end());
    }
    for (TDep* d : obj->ParentList) {
        auto& cl = d->ParentObj->ChildList;
        cl.erase(std::remove_if(cl.begin(), cl.end(), [d](const auto& x) { return x.get() == d; }), cl.end());
    }
    // After the links are gone, every other object sets its link data again from its remaining
    // links.
    for (const auto& o : objs_)
        if (o.get() != obj)
            o->SetFldFKData();
    // Erasing the owning pointer destroys the object together with its owned fields and links. The
    // look-ups still hold their ids until the caller runs Reindex.
    objs_.erase(std::remove_if(objs_.begin(), objs_.end(), [obj](const auto& o) { return o.get() == obj; }),
                objs_.end());
}

TObj* TObjList::GetObjById(qint64 AObjId) const
{
    // A hash look-up; a miss raises an error with the id rather than returning null.
    if (TObj* o = byId_.value(AObjId))
        return o;
    RaiseMsgFmt(QStringLiteral("Объект с кодом \"%d\" не найден."), {static_cast<long long>(AObjId)});
}

TObj* TObjList::FindObjByTable(const QString& AObjTable) const
{
    // Returns the first object loaded for the table, or null.
    return byTable_.value(AObjTable);
}

TObj* TObjList::GetObjByTable(const QString& AObjTable) const
{
    if (TObj* o = FindObjByTable(AObjTable))
        return o;
    RaiseMsgFmt(QStringLiteral("Объект с таблицей \"%s\" не найден."), {AObjTable});
}

TFld* TObjList::GetFldById(qint64 AFldId) const
{
    // The look-ups below reflect the last Reindex plus later inserts, so each one raises on an id
    // removed since then.
    if (TFld* f = fldById_.value(AFldId))
        return f;
    RaiseMsgFmt(QStringLiteral("Поле с кодом \"%d\" среди объектов не найдено."), {static_cast<long long>(AFldId)});
}

TDep* TObjList::GetDepById(qint64 ADepId) const
{
    // Links are found by id across all objects, not only through one object's lists.
    if (TDep* d = depById_.value(ADepId))
        return d;
    RaiseMsgFmt(QStringLiteral("Связь с кодом %d среди объектов не найдена."), {static_cast<long long>(ADepId)});
}

TFrmlIt* TObjList::GetFrmlItById(qint64 AFrmlItId) const
{
    // Items of every field's formula tree share this look-up.
    if (TFrmlIt* n = frmlItById_.value(AFrmlItId))
        return n;
    RaiseMsgFmt(QStringLiteral("Элемент формулы с кодом \"%d\" среди полей объектов не найден."),
                {static_cast<long long>(AFrmlItId)});
}

TObjValue* TObjList::GetObjValueById(qint64 AId) const
{
    // Raises with the id appended as a number.
    if (TObjValue* v = objValueById_.value(AId))
        return v;
    RaiseMsg(QStringLiteral("TObjList.GetObjValueById: Не найдено поле шаблона значения с кодом ") + QString::number(AId));
}

}  // namespace korvanta
