// Aggregation rules: a TRI row and the database triggers generated for it,
// written together; the database then keeps the receiver current whatever
// program writes the data.
#include "MetaRules.h"
#include "TRecMeta.h"

namespace korvanta {

namespace {

// A field's part of a trigger name: a system field gives its column name, any other its numeric
// id, and no field gives a null string.
QString NamePart(const TFld* f)
{
    return !f ? QString() : f->Sys() ? f->Field() : QString::number(f->Id());
}

void Refuse(const char* msg)
{
    RaiseMsg(QString::fromUtf8(msg));
}

// A field's id, or a null Value when there is no field, so an absent source or receiver reaches
// the SQL parameters and the TRI columns as null.
Value IdOf(const TFld* f)
{
    return f ? Value(f->Id()) : Value();
}

}  // namespace

// Gathers what the trigger generator needs: the columns and name parts of the receiver and both
// sources, and the position. With a link it adds the child table and its link column, plus the
// parent table and its key. Without one it adds only the receiver's own table.
TTriNames TriNames(const TTriRule& r)
{
    TTriNames n;
    n.Type = r.Type;
    n.D = r.DFld ? r.DFld->Field() : QString();
    n.S = r.SFld ? r.SFld->Field() : QString();
    n.S2 = r.S2Fld ? r.S2Fld->Field() : QString();
    n.Dn = NamePart(r.DFld);
    n.Sn = NamePart(r.SFld);
    n.S2n = NamePart(r.S2Fld);
    n.Pos = r.Pos;
    if (r.Dep) {
        n.DepId = r.Dep->Id();
        n.Child = r.Dep->ChildFld->Obj->Table();
        n.LinkCol = r.Dep->ChildFld->Field();
        n.Parent = r.Dep->ParentObj->Table();
        n.PK = r.Dep->ParentObj->PKFld->Field();
    } else if (r.DFld) {
        n.Table = r.DFld->Obj->Table();
    }
    return n;
}

namespace {

// Reduces the rule to field ids, table names and field types, so that TriRuleError can judge its
// shape without the object list; each absent field becomes nullopt.
TriShape ShapeOf(const TTriRule& r)
{
    auto field = [](const TFld* f) -> std::optional<TriField> {
        if (!f)
            return std::nullopt;
        return TriField{QString::number(f->Id()), f->Obj->Table(), f->FldType()};
    };
    TriShape s;
    s.type = r.Type;
    s.hasDep = r.Dep != nullptr;
    if (r.Dep) {
        s.depParent = r.Dep->ParentObj->Table();
        s.depChild = r.Dep->ChildFld->Obj->Table();
    }
    s.d = field(r.DFld);
    s.s = field(r.SFld);
    s.s2 = field(r.S2Fld);
    return s;
}

}  // namespace

// The refusals run in a fixed order: shape errors first, then the receiver's use by other
// triggers, then a duplicate. A summing or counting rule is refused on a receiver already flagged
// FLD_TRIDST1. A replacing rule is refused on a receiver with any TriDst count.
void CheckTriRule(TDB& db, const TTriRule& r)
{
    if (const QString error = TriRuleError(ShapeOf(r)); !error.isEmpty())
        RaiseMsg(error);
    const bool sum = IsSumTri(r.Type), cnt = IsCntTri(r.Type);
    const bool dst1 = r.DFld->Flag(QStringLiteral("FLD_TRIDST1"));
    if ((sum || cnt) && dst1)
        Refuse("Поле-приемник уже используется в заменяющем триггере.\r\n"
               "Вы не можете его использовать как поле-приемник в новых триггерах.");
    if (IsReplacingTri(r.Type) && r.DFld->TriDst() > 0)
        Refuse("Поле-приемник уже используется в триггере.\r\n"
               "Вы не можете его использовать как поле-приемник в новом заменяющем триггере.");
    // An adding and a deducting rule over the same fields would get the same trigger names.
    auto q = db.CreateIBSQLS(false);
    // "is not distinct from" lets null match null. Two rules with the same receiver and source, no
    // second source and no link, still count as the same (1), where "=" would give 0.
    q->SetSQL(QStringLiteral("select count(*) from TRI where DFLD_ID = :D and SFLD_ID is not distinct from :S and "
                             "S2FLD_ID is not distinct from :S2 and DEP_ID is not distinct from :DEP"));
    q->SetParam(QStringLiteral("D"), IdOf(r.DFld));
    q->SetParam(QStringLiteral("S"), IdOf(r.SFld));
    q->SetParam(QStringLiteral("S2"), IdOf(r.S2Fld));
    q->SetParam(QStringLiteral("DEP"), r.Dep ? Value(r.Dep->Id()) : Value());
    q->ExecQuery();
    const qint64 same = q->Field(0).asInteger();
    q->Close();
    if (same > 0)
        Refuse("Триггер с этими же полями и связью уже есть.\r\n"
               "Чтобы поменять его тип, удалите его и добавьте новый.");
}

// True as soon as one formula item reads the receiver directly, with FRMLIT_HASPATH = 0; only the
// existence of a row is tested.
bool TriReceiverInFormulas(TDB& db, const TTriRule& r)
{
    auto q = db.CreateIBSQLS(false);
    q->SetSQL(QStringLiteral("select F.FRMLIT_ID\nfrom FRMLIT F\nwhere F.FLD_ID_VALUE = :FLD_ID and F.FRMLIT_HASPATH = 0"));
    q->SetParam(QStringLiteral("FLD_ID"), IdOf(r.DFld));
    q->ExecQuery();
    const bool found = !q->Eof();
    q->Close();
    return found;
}

namespace {

// Reloads each object that owns the receiver or a source, once per object id, so the catalogue
// picks up the changed trigger counters and flags.
void ReloadFieldsOf(TObjList& list, const TTriRule& r)
{
    std::vector<qint64> objs;
    for (const TFld* f : {r.DFld, r.SFld, r.S2Fld})
        if (f && std::find(objs.begin(), objs.end(), f->Obj->Id()) == objs.end())
            objs.push_back(f->Obj->Id());
    for (qint64 id : objs)
        list.ReloadObj(id);
}

}  // namespace

// The check runs before the transaction opens, so a refused rule writes nothing. The position is
// forced to 0 for a linked or counting rule, the same cases in which TTriCard::PosLocked locks it.
qint64 AddTriRule(TObjList& list, const TTriRule& rule, bool recalc)
{
    TDB& db = list.db();
    CheckTriRule(db, rule);
    TTriRule r = rule;
    if (r.Dep || IsCntTri(r.Type))
        r.Pos = 0;
    qint64 id = 0;
    {
        // The TRI row, its triggers and the receiver flag share this transaction and commit
        // together. The reload below runs only after the block is left.
        ChangeTransaction tr(db);
        TRec rec(list, list.GetObjByTable(QStringLiteral("TRI")), true);
        rec.AddAllToSelect();
        rec.NoAcc = true;
        rec.SetDefaultValues();
        rec.RecItemByField(QStringLiteral("TRITYPE_ID")).SetValue(Value(db.TriTypeToCode(r.Type)));
        rec.RecItemByField(QStringLiteral("DEP_ID")).SetValue(r.Dep ? Value(r.Dep->Id()) : Value());
        rec.RecItemByField(QStringLiteral("DFLD_ID")).SetValue(IdOf(r.DFld));
        rec.RecItemByField(QStringLiteral("SFLD_ID")).SetValue(IdOf(r.SFld));
        rec.RecItemByField(QStringLiteral("S2FLD_ID")).SetValue(IdOf(r.S2Fld));
        rec.RecItemByField(QStringLiteral("TRI_POS")).SetValue(r.Pos);
        rec.RecItemByField(QStringLiteral("TRI_VER")).SetValue(1);
        rec.RecItemByField(QStringLiteral("TRI_SYS")).SetValue(false);
        rec.Post();
        // The key comes from RecId when the post filled it, otherwise from the TRI_ID column.
        id = rec.RecId.isNull() ? rec.RecItemByField(QStringLiteral("TRI_ID")).value().asInteger() : rec.RecId.asInteger();
        db.CreateTrigger(TriNames(r), recalc);
        // A replacing rule marks its receiver in FLD_TRIDST1; CheckTriRule then refuses any
        // further summing or counting rule on that field.
        if (IsReplacingTri(r.Type))
            db.UpdRows(QStringLiteral("FLD"), {QStringLiteral("FLD_TRIDST1")}, {1}, {QStringLiteral("FLD_ID")},
                       {r.DFld->Id()}, 1);
        tr.Commit();
    }
    ReloadFieldsOf(list, r);
    return id;
}

// Reads one TRI row and raises when the id is missing. Null link and field columns become nullptr.
// The version and system flag are returned only through the pointers given, and a null TRI_SYS
// counts as not system.
TTriRule LoadTriRule(TObjList& list, qint64 triId, int* ver, bool* sys)
{
    TDB& db = list.db();
    auto q = db.CreateIBSQLS(false);
    q->SetSQL(QStringLiteral("select TRITYPE_ID, DEP_ID, DFLD_ID, SFLD_ID, S2FLD_ID, TRI_POS, TRI_VER, TRI_SYS from TRI "
                             "where TRI_ID = :TRI_ID"));
    q->SetParam(QStringLiteral("TRI_ID"), Value(triId));
    q->ExecQuery();
    if (q->Eof())
        RaiseMsgFmt(QStringLiteral("Триггер %d не найден."), {triId});
    TTriRule r;
    r.Type = db.CodeToTriType(q->Field(0).asInteger());
    auto fld = [&](int i) { return q->Field(i).isNull() ? nullptr : list.GetFldById(q->Field(i).asInteger()); };
    r.Dep = q->Field(1).isNull() ? nullptr : list.GetDepById(q->Field(1).asInteger());
    r.DFld = fld(2);
    r.SFld = fld(3);
    r.S2Fld = fld(4);
    r.Pos = static_cast<int>(q->Field(5).asInteger());
    if (ver)
        *ver = static_cast<int>(q->Field(6).asInteger());
    if (sys)
        *sys = !q->Field(7).isNull() && q->Field(7).asBoolean();
    q->Close();
    return r;
}

// A system rule is refused before any transaction opens. Otherwise the triggers are dropped with
// the stored TRI_VER, and a replacing rule's receiver loses its FLD_TRIDST1 mark. The row is
// deleted, and all of it commits together before the owners are reloaded.
void DeleteTriRule(TObjList& list, qint64 triId, bool recalc)
{
    TDB& db = list.db();
    int ver = 0;
    bool sys = false;
    const TTriRule r = LoadTriRule(list, triId, &ver, &sys);
    if (sys)
        Refuse("Системный триггер удалить нельзя.");
    {
        ChangeTransaction tr(db);
        db.DropTrigger(TriNames(r), ver, recalc);
        if (IsReplacingTri(r.Type))
            db.UpdRows(QStringLiteral("FLD"), {QStringLiteral("FLD_TRIDST1")}, {0}, {QStringLiteral("FLD_ID")},
                       {r.DFld->Id()}, 1);
        db.DelRows(QStringLiteral("TRI"), {QStringLiteral("TRI_ID")}, {triId}, 1);
        tr.Commit();
    }
    ReloadFieldsOf(list, r);
}

// Chooses the TRI column that the role fills and returns TRI's parent link through that column,
// that is, the link from the rules to the fields named there.
TDep* TriListLink(TObjList& list, TTriRole role)
{
    const TObj* tri = list.GetObjByTable(QStringLiteral("TRI"));
    const QString column = role == TTriRole::Receiver ? QStringLiteral("DFLD_ID")
                           : role == TTriRole::Source ? QStringLiteral("SFLD_ID")
                                                      : QStringLiteral("S2FLD_ID");
    return tri->ParentList.GetByFld(tri->GetFldByField(column));
}

// Counting types are offered only to a receiver of integer type; every other card gets the same
// list without them, in this order.
std::vector<TTriType> TTriCard::Types() const
{
    std::vector<TTriType> out;
    const bool counts = Role == TTriRole::Receiver && Fld->FldType() == ftInteg;
    for (TTriType t : {ttAddSum, ttDedSum, ttAddCnt, ttDedCnt, ttAdd, ttDed, ttMul, ttDiv})
        if (counts || !IsCntTri(t))
            out.push_back(t);
    return out;
}

// A receiver reaches its sources through its object's child links, whose pointers are taken from
// the owning list. A source reaches its receiver through its object's parent links.
std::vector<TDep*> TTriCard::Links() const
{
    std::vector<TDep*> out;
    if (Role == TTriRole::Receiver) {
        for (const auto& d : Fld->Obj->ChildList)
            out.push_back(d.get());
    } else {
        for (TDep* d : Fld->Obj->ParentList)
            out.push_back(d);
    }
    return out;
}

// The link stays locked until a type is chosen, and for replacing types; Rule() then saves no
// link.
bool TTriCard::LinkLocked() const
{
    return !HasType || IsReplacingTri(Type);
}

// For a source role, a chosen and unlocked link puts the receiver in the link's parent object;
// otherwise the receiver is in the field's own object. SourceObj mirrors this through the link's
// child.
TObj* TTriCard::ReceiverObj() const
{
    if (Role == TTriRole::Receiver)
        return Fld->Obj;
    return Dep && !LinkLocked() ? Dep->ParentObj : Fld->Obj;
}

TObj* TTriCard::SourceObj() const
{
    if (Role != TTriRole::Receiver)
        return Fld->Obj;
    return Dep && !LinkLocked() ? Dep->ChildFld->Obj : Fld->Obj;
}

// A rank of 0 admits a field as a source but not as a receiver.
bool TTriCard::ReceiverType(TFldType t)
{
    return TriFieldRank(t) >= 1;
}

bool TTriCard::SourceType(TFldType t)
{
    return TriFieldRank(t) >= 0;
}

// On a receiver card a counting type locks both source choosers, since a count reads no source
// field. On source cards only a missing type locks them.
bool TTriCard::OtherLocked() const
{
    return Role == TTriRole::Receiver ? !HasType || IsCntTri(Type) : !HasType;
}

bool TTriCard::Other2Locked() const
{
    return OtherLocked();
}

// The position is locked without a type, for counting types, and whenever a usable link is chosen.
bool TTriCard::PosLocked() const
{
    return !HasType || IsCntTri(Type) || (Dep && !LinkLocked());
}

// Choices on locked controls are dropped, not saved. A receiver needs a link to count, both
// sources to replace (naming the first one missing), and at least one source to sum. A source card
// needs a receiver, and for a replacing rule the other source.
TTriRule TTriCard::Rule() const
{
    if (!HasType)
        Refuse("Поле \"Тип\" обязательно к заполнению.");
    TTriRule r;
    r.Type = Type;
    r.Dep = LinkLocked() ? nullptr : Dep;
    r.Pos = PosLocked() ? 0 : Pos;
    TFld* other = OtherLocked() ? nullptr : Other;
    TFld* other2 = Other2Locked() ? nullptr : Other2;
    if (Role == TTriRole::Receiver) {
        if (IsCntTri(Type) && !r.Dep)
            Refuse("Поле \"Связь\" обязательно к заполнению.");
        if (IsReplacingTri(Type) && (!other || !other2))
            Refuse(!other ? "Поле \"Источник\" обязательно к заполнению." : "Поле \"Источник 2\" обязательно к заполнению.");
        if (IsSumTri(Type) && !other && !other2)
            Refuse("Поле \"Источник\" обязательно к заполнению.");
        r.DFld = Fld;
        r.SFld = other;
        r.S2Fld = other2;
        return r;
    }
    if (!other)
        Refuse("Поле \"Приемник\" обязательно к заполнению.");
    if (IsReplacingTri(Type) && !other2)
        Refuse(Role == TTriRole::Source ? "Поле \"Источник 2\" обязательно к заполнению."
                                        : "Поле \"Источник\" обязательно к заполнению.");
    // A Source card makes its field SFld and Other2 S2Fld. A Source2 card makes Other2 SFld and
    // its own field S2Fld, so the sources keep their order whichever counter opened the card.
    r.DFld = other;
    r.SFld = Role == TTriRole::Source ? Fld : other2;
    r.S2Fld = Role == TTriRole::Source ? other2 : Fld;
    return r;
}

}  // namespace korvanta
