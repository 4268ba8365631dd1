/*
 * Loads, edits and saves table layouts: a TBL head row, its TBLIT column items rebuilt into a tree
 * from their nested-set numbers, and the current user's TBLITUSR width and position joined onto
 * each item. LoadHead runs one head query and then TTblTree::Load reads the items in left-number
 * order, placing each under the root. LoadByUser tries the user's layout, then the default, then
 * builds one in memory. The layout editor changes the tree through AddColumn, RemoveColumn and
 * SetSort. Save deletes the layout's items and inserts them again renumbered, while SaveUsrData
 * writes only the user rows. AddTblToSelect turns the tree into a TSQL select and records each
 * column's ColNum.
 */
#include "TTbl.h"

#include "engine/records/TRec.h"
#include "engine/records/TSQL.h"
#include "catalogue/NestedSet.h"
#include "db/TDB.h"

#include <functional>

namespace korvanta {

namespace {

// The child-list accessor handed to PlaceByLeft and RenumberNestedSet so they can walk a tree of
// TTblIt items.
auto Kids = [](TTblIt& n) -> std::vector<std::unique_ptr<TTblIt>>& { return n.TblItList; };

// One conversion for 64-bit ids and numbers (user ids, nested-set numbers, field ids) into the
// long long Value the statements and records take.
Value IdValue(qint64 v)
{
    return Value(static_cast<long long>(v));
}

}  // namespace

// ----------------------------------------------------------------- items

bool TTblIt::Desc() const
{
    const Value& v = V(QStringLiteral("TBLIT_DESC"));
    // A Null TBLIT_DESC counts as ascending; only a set value that reads as true gives descending.
    return !v.isNull() && v.asBoolean();
}

QString TTblIt::Capt() const
{
    // The item's own caption wins; the joined field path is only a fallback.
    if (!Name().isEmpty())
        return Name();
    QStringList names;
    // The walk starts at the item itself and stops before the root (the node without Parent), so
    // the root's field never appears; a column for field Name under a group for link Customer
    // gives "Customer>Name".
    for (const TTblIt* n = this; n && n->Parent; n = n->Parent)
        if (n->Fld)
            names.prepend(n->Fld->Name());
    return names.join(u'>');
}

void TTblIt::GetPath(TFldList& APath) const
{
    APath.clear();
    // Unlike Capt, this starts at the parent, so a column directly under the root gets an empty
    // path, the form FindColumn and AddColumn take for the object's own fields.
    for (const TTblIt* n = Parent; n && n->Parent; n = n->Parent)
        if (n->Fld)
            APath.insert(APath.begin(), n->Fld);
}

Value TTblIt::EffectiveWidth() const
{
    // The user's width counts only when the user has a row (Id set) and that row has a width; a
    // user row with a Null width falls back to the layout's.
    return TblItUsr && !TblItUsr->Id().isNull() && !TblItUsr->Width().isNull() ? TblItUsr->Width() : Width();
}

Value TTblIt::EffectivePos() const
{
    return TblItUsr && !TblItUsr->Id().isNull() && !TblItUsr->Pos().isNull() ? TblItUsr->Pos() : Pos();
}

// ------------------------------------------------------------------ tree

std::unique_ptr<TTblIt> TTblTree::NewItem() const
{
    // Both the item and its user part get every field of their table, so CopyDataFrom and Set can
    // address any column; the user part is always made, and SaveUsrData dereferences it without a
    // check.
    auto item = std::make_unique<TTblIt>();
    item->AddAllFld(*List.GetObjByTable(QStringLiteral("TBLIT")));
    item->TblItUsr = std::make_unique<TTblItUsr>();
    item->TblItUsr->AddAllFld(*List.GetObjByTable(QStringLiteral("TBLITUSR")));
    return item;
}

void TTblTree::Load(const Value& ATblId)
{
    // Clearing first keeps items of a previously loaded layout out of the new tree.
    Clear();
    TblId = ATblId;
    TObj* items = List.GetObjByTable(QStringLiteral("TBLIT"));
    TObj* users = List.GetObjByTable(QStringLiteral("TBLITUSR"));
    // The columns of both tables in the builder's aliased form (T0 and T1).
    TSQL sql(List);
    sql.NoAcc = true;
    sql.SkipReadAcc = true;
    sql.SetObj(items);
    sql.AddJoin(users);
    sql.AddAllFld();
    QStringList lines{QStringLiteral("select")};
    sql.AddSQLSelectFields(lines);
    lines << QStringLiteral("from TBLIT T0")
          << QStringLiteral("left join TBLITUSR T1 on T1.TBLIT_ID = T0.TBLIT_ID and T1.USR_ID = :USR_ID")
          << QStringLiteral("where T0.TBL_ID = :TBL_ID") << QStringLiteral("order by T0.TBLIT_LFT");
    // The left join gives Null T1 columns to items the user has no row for, so their TblItUsr Id
    // stays Null, which SaveUsrData treats as a row to insert.
    auto q = db().CreateIBSQLS(false);
    q->SetSQL(lines.join(u'\n'));
    q->SetParam(QStringLiteral("USR_ID"), IdValue(db().CurrentUserId));
    q->SetParam(QStringLiteral("TBL_ID"), ATblId);
    // Rows come in TBLIT_LFT order, so the first row read becomes the root and each later row is
    // placed under the tree built so far.
    for (q->ExecQuery(); !q->Eof(); q->Next()) {
        auto item = NewItem();
        item->CopyDataFrom(*q, QStringLiteral("T0"));
        item->TblItUsr->CopyDataFrom(*q, QStringLiteral("T1"));
        const Value fld = item->V(QStringLiteral("FLD_ID"));
        if (!fld.isNull())
            item->Fld = List.GetFldById(fld.asInteger());
        if (!Root) {
            Root = std::move(item);
            continue;
        }
        // An item that cannot be placed ends the load with an error naming the layout's code; the
        // items placed so far stay in Root.
        if (!PlaceByLeft(*Root, item, Kids))
            RaiseMsgFmt(QStringLiteral("Нарушение структуры иерархии таблицы с кодом \"%d\"."),
                        {static_cast<long long>(ATblId.asInteger())});
    }
    q->Close();
}

void TTblTree::Save(const Value& ATblId)
{
    TblId = ATblId;
    Save();
}

void TTblTree::SaveLayout(const Value& ATblId)
{
    ChangeTransaction tr(db());
    Save(ATblId);
    tr.Commit();
}

namespace {

// The group of a link among an item's children: an item of that link that holds columns.
TTblIt* GroupOf(const TTblIt& AParent, const TFld* ALink)
{
    // Only an item of the link that has children counts as its group; a childless item of the same
    // link is a leaf column showing the link itself.
    for (const auto& c : AParent.TblItList)
        if (c->Fld == ALink && !c->TblItList.empty())
            return c.get();
    return nullptr;
}

TTblIt* LeafOf(const TTblIt& AParent, const TFld* AFld)
{
    for (const auto& c : AParent.TblItList)
        if (c->Fld == AFld && c->TblItList.empty())
            return c.get();
    return nullptr;
}

}  // namespace

TTblIt* TTblTree::FindColumn(const TFldList& APath, const TFld* AFld) const
{
    const TTblIt* at = Root.get();
    // One group is taken per link of the path; a link with no group gives null. An empty path
    // looks among the root's own children.
    for (size_t i = 0; at && i < APath.size(); ++i)
        at = GroupOf(*at, APath[i]);
    return at ? LeafOf(*at, AFld) : nullptr;
}

TTblIt* TTblTree::AddColumn(const TFldList& APath, TFld* AFld)
{
    // Marking a field that already has a column returns that column, so a field gets one column
    // per path.
    if (TTblIt* had = FindColumn(APath, AFld))
        return had;
    if (!Root)
        Root = NewItem();
    auto add = [this](TTblIt& parent, TFld* fld) {
        auto item = NewItem();
        item->Fld = fld;
        item->Parent = &parent;
        parent.TblItList.push_back(std::move(item));
        return parent.TblItList.back().get();
    };
    TTblIt* at = Root.get();
    for (TFld* link : APath) {
        TTblIt* group = GroupOf(*at, link);
        // A link present only as a leaf column is not a group, so a second item for that link is
        // added to hold the new column.
        at = group ? group : add(*at, link);
    }
    return add(*at, AFld);
}

void TTblTree::RemoveColumn(TTblIt* AItem)
{
    // Erasing the item from its parent's list destroys it. The climb goes on only while the parent
    // is left empty, because a childless group would then read as a leaf column.
    while (AItem && AItem != Root.get()) {
        TTblIt* parent = AItem->Parent;
        std::erase_if(parent->TblItList, [&](const auto& c) { return c.get() == AItem; });
        if (!parent->TblItList.empty())
            return;
        AItem = parent;
    }
    // Reached when the climb gets to the root, or when the root itself was passed in.
    if (Root && Root->TblItList.empty())
        Root.reset();
}

void TTblTree::SetSort(TTblIt* AItem, Sort ASort)
{
    // Only setting a sort clears the other column; clearing a sort leaves every other column
    // alone.
    if (ASort != Sort::None)
        if (TTblIt* had = SortedColumn(); had && had != AItem)
            had->Set(QStringLiteral("TBLIT_SORT"), Value());
    if (!AItem)
        return;
    // The sort marker is any non-null value: SortedColumn, WalkTbl and ColumnNodeText test
    // TBLIT_SORT only for Null.
    AItem->Set(QStringLiteral("TBLIT_SORT"), ASort == Sort::None ? Value() : Value(0));
    AItem->Set(QStringLiteral("TBLIT_DESC"), Value(ASort == Sort::Descending ? 1 : 0));
}

TTblIt* TTblTree::SortedColumn() const
{
    // A std::function so the lambda can call itself. The search is depth first in list order and
    // returns the first leaf with a sort; a sort on a group is not looked at.
    std::function<TTblIt*(TTblIt&)> find = [&](TTblIt& n) -> TTblIt* {
        for (auto& c : n.TblItList) {
            if (c->TblItList.empty() && !c->SortPos().isNull())
                return c.get();
            if (TTblIt* s = find(*c))
                return s;
        }
        return nullptr;
    };
    return Root ? find(*Root) : nullptr;
}

QString ColumnNodeText(const TFld& AFld, const TTblIt* AColumn)
{
    QString text = AFld.Name();
    if (!AColumn)
        return text;
    if (!AColumn->Name().isEmpty())
        text = QStringLiteral("%1 (%2)").arg(text, AColumn->Name());
    if (!AColumn->SortPos().isNull())
        text = QStringLiteral("%1 (%2)").arg(text, AColumn->Desc() ? QStringLiteral("сортировка по убыванию")
                                                                  : QStringLiteral("сортировка по возрастанию"));
    return text;
}

void TTblTree::Save()
{
    TDB& d = db();
    // Every item row of the layout goes first; with no Root the layout is left without items.
    d.ExecSQL(QStringLiteral("delete from TBLIT where TBL_ID = %d"), {static_cast<long long>(TblId.asInteger())});
    if (!Root)
        return;
    // Numbering starts at 1 from the root, depth first, and also sets TBL_ID, so each item carries
    // its layout's key when copied into the record.
    RenumberNestedSet(*Root, 1, Kids, [this](TTblIt& n, qint64 l, qint64 r) {
        n.Set(QStringLiteral("TBLIT_LFT"), IdValue(l));
        n.Set(QStringLiteral("TBLIT_RGT"), IdValue(r));
        n.Set(QStringLiteral("TBL_ID"), TblId);
    });
    TRec rec(List, List.GetObjByTable(QStringLiteral("TBLIT")), true);
    std::function<void(TTblIt&)> insert = [&](TTblIt& n) {
        rec.SetDefaultValues();
        rec.CopyDataFrom(n);
        // A Null key makes Post insert a new row.
        rec.RecItemByField(QStringLiteral("TBLIT_ID")).SetValue(Value());
        // FLD_ID comes from the Fld pointer, because items made by AddColumn carry their field
        // only there.
        rec.RecItemByField(QStringLiteral("FLD_ID")).SetValue(n.Fld ? IdValue(n.Fld->Id()) : Value());
        rec.Post();
        // The new key is kept in memory, so the item's Id matches the database for SaveUsrData,
        // which writes it into TBLITUSR.
        n.Set(QStringLiteral("TBLIT_ID"), rec.RecId);
        for (auto& c : n.TblItList)
            insert(*c);
    };
    insert(*Root);
}

void TTblTree::SaveUsrData()
{
    // A layout made in memory has no rows to keep the user's columns against.
    if (!Root || TblId.isNull())
        return;
    TDB& d = db();
    // The user rows inserted by this save, each with its new key, taken back after the commit.
    std::vector<std::pair<TTblItUsr*, Value>> newIds;
    ChangeTransaction tr(d);
    TRec rec(List, List.GetObjByTable(QStringLiteral("TBLITUSR")), true);
    std::function<void(TTblIt&)> save = [&](TTblIt& n) {
        // Only columns get user rows: the root and the groups are skipped, though their children
        // are still walked.
        if (&n != Root.get() && !n.IsGroup()) {
            TTblItUsr& u = *n.TblItUsr;
            if (u.Id().isNull()) {
                rec.SetDefaultValues();
            } else {
                // Only the columns set below are written: the row is not read first.
                rec.NoSelect = true;
                rec.NoAcc = true;
                rec.SetRecId(u.Id());
                rec.NoSelect = false;
            }
            rec.RecItemByField(QStringLiteral("TBLITUSR_WIDTH")).SetValue(u.Width());
            rec.RecItemByField(QStringLiteral("TBLITUSR_POS")).SetValue(u.Pos());
            rec.RecItemByField(QStringLiteral("TBLIT_ID")).SetValue(n.Id());
            rec.RecItemByField(QStringLiteral("USR_ID")).SetValue(IdValue(d.CurrentUserId));
            const bool isNew = u.Id().isNull();
            rec.Post();
            if (isNew)
                newIds.emplace_back(&u, rec.RecId);
        }
        for (auto& c : n.TblItList)
            save(*c);
    };
    save(*Root);
    tr.Commit();
    // Only a committed save changes what is in memory: the next save updates these rows.
    for (auto& [u, id] : newIds)
        u->Set(QStringLiteral("TBLITUSR_ID"), id);
}

// --------------------------------------------------------------- layouts

TTbl::TTbl(TObjList& list) : List(list), TblTree(list)
{
    // The head gets every field of TBL, so CopyDataFrom and the id accessors can read any of them.
    AddAllFld(*list.GetObjByTable(QStringLiteral("TBL")));
}

TObj* TTbl::GetObj() const
{
    // Obj is set for an object's own layout; a link's layout lists the records of the link's child
    // field's object.
    if (Obj)
        return Obj;
    return Dep && Dep->ChildFld ? Dep->ChildFld->Obj : nullptr;
}

bool TTbl::LoadHead(const QString& sql, const QString& param, const Value& value)
{
    auto q = List.db().CreateIBSQLS(false);
    q->SetSQL(sql);
    if (!param.isEmpty())
        q->SetParam(param, value);
    q->ExecQuery();
    // When no row is found, Obj, Dep and the tree keep whatever they held before the call.
    Loaded = !q->Eof();
    if (!Loaded) {
        q->Close();
        return false;
    }
    CopyDataFrom(*q);
    q->Close();
    // Obj and Dep are resolved from the ids just copied; a Null id gives a null pointer.
    Obj = ObjId().isNull() ? nullptr : List.GetObjById(ObjId().asInteger());
    Dep = DepId().isNull() ? nullptr : List.GetDepById(DepId().asInteger());
    TblTree.Load(Id());
    return true;
}

namespace {
QString WhereLine(TObj* AObj, TDep* ADep)
{
    // A link's layout is chosen by DEP_ID; without a Dep, AObj is dereferenced and must be given.
    return ADep ? QStringLiteral("where T.DEP_ID = %1").arg(ADep->Id()) : QStringLiteral("where T.OBJ_ID = %1").arg(AObj->Id());
}
}  // namespace

void TTbl::LoadById(qint64 AId)
{
    if (!LoadHead(QStringLiteral("select T.*\nfrom TBL T\nwhere T.TBL_ID = %1").arg(AId)))
        RaiseMsgFmt(QStringLiteral("TTbl.LoadById: Таблица с кодом \"%d\" не найдена."), {static_cast<long long>(AId)});
}

void TTbl::LoadBySId(TObj* AObj, TDep* ADep, const QString& ASId)
{
    // LoadHead keeps the first row, so of the layouts sharing the identifier the first in TBL_DEV
    // order is loaded.
    const QString sql = QStringList{QStringLiteral("select T.*"), QStringLiteral("from TBL T"), WhereLine(AObj, ADep),
                                    QStringLiteral("and T.TBL_SID = :TBL_SID"), QStringLiteral("order by T.TBL_DEV")}
                            .join(u'\n');
    if (!LoadHead(sql, QStringLiteral("TBL_SID"), ASId))
        RaiseMsgFmt(QStringLiteral("TTbl.LoadBySId: Таблица с идентификатором \"%s\" не найдена."), {ASId});
}

void TTbl::LoadByUser(TObj* AObj, TDep* ADep, qint64 AUserId)
{
    const QString where = WhereLine(AObj, ADep);
    // First the layout the user chose through TBLUSR, limited to this object or link.
    if (LoadHead(QStringList{QStringLiteral("select T.*"), QStringLiteral("from TBLUSR U"),
                             QStringLiteral("join TBL T on T.TBL_ID = U.TBL_ID"), where,
                             QStringLiteral("and U.USR_ID = %1").arg(AUserId)}
                     .join(u'\n')))
        return;
    // Next the layout marked as the default (TBL_DEF = 1).
    if (LoadHead(QStringList{QStringLiteral("select T.*"), QStringLiteral("from TBL T"), where,
                             QStringLiteral("and T.TBL_DEF = 1")}
                     .join(u'\n')))
        return;
    // An object made in the configurator has no table layout until one is
    // made: its records are still listed, in a column per field it shows in tables.
    if (LoadDefault(AObj, ADep))
        return;
    if (ADep)
        RaiseMsgFmt(QStringLiteral("У объекта \"%s\" для дочерней связи \"%s\" таблица не найдена."),
                    {ADep->ParentObj->Name(), ADep->ChildName2()});
    RaiseMsgFmt(QStringLiteral("Для объекта \"%s\" таблица не найдена."), {AObj->Name()});
}

bool TTbl::LoadDefault(TObj* AObj, TDep* ADep)
{
    // With a Dep, Obj stays null, so GetObj resolves the child's object, as for a loaded link
    // layout.
    Obj = ADep ? nullptr : AObj;
    Dep = ADep;
    TObj* obj = GetObj();
    // A Meta object gets no layout made in memory.
    if (!obj || obj->Meta())
        return false;
    // Every head value is cleared, so keys and names of a layout loaded earlier do not remain;
    // only OBJ_ID and DEP_ID are then set.
    for (int i = 0; i < FldCount(); ++i)
        FldValue(i) = Value();
    Set(QStringLiteral("OBJ_ID"), Obj ? Value(static_cast<long long>(Obj->Id())) : Value());
    Set(QStringLiteral("DEP_ID"), Dep ? Value(static_cast<long long>(Dep->Id())) : Value());
    TblTree.Clear();
    // A Null TblId marks the layout as not stored; SaveUsrData then writes nothing.
    TblTree.TblId = Value();
    TDB& d = List.db();
    for (TFld* f : obj->FldList) {
        // The key, fields marked NoTbl and, for a link's layout, the link's own child field get no
        // column.
        if (f->FldType() == ftPK || f->NoTbl() || (Dep && f == Dep->ChildFld))
            continue;
        TTblIt* c = TblTree.AddColumn({}, f);
        // Each column starts at the width TDB gives for the field's type.
        c->Set(QStringLiteral("TBLIT_WIDTH"), Value(static_cast<long long>(d.FldTypeToColWidth(f->FldType()))));
    }
    // An object whose fields are all skipped has no root, so this returns false and LoadByUser
    // raises its error.
    Loaded = TblTree.Root != nullptr;
    return Loaded;
}

namespace {

void WalkTbl(TSQL& sql, TTblIt& AItem, TJoin* AJoin)
{
    for (auto& child : AItem.TblItList) {
        if (child->IsGroup()) {
            // A group's columns are selected through the join FollowLink gives for its link, so
            // nested groups chain joins.
            WalkTbl(sql, *child, sql.FollowLink(child->Fld, AJoin));
            continue;
        }
        // Items without a field are skipped and keep ColNum -1.
        if (!child->Fld)
            continue;
        child->ColNum = sql.AddSelFld(child->Fld, AJoin);
        if (!child->SortPos().isNull()) {
            // Each sorted column overwrites the select's order, so the last one visited wins;
            // SetSort keeps it to one.
            sql.SortSQLFld = {child->Fld, AJoin};
            sql.SortDesc = child->Desc();
        }
    }
}

}  // namespace

void AddTblToSelect(TSQL& sql, TFld* APKFld, TTblIt& ARoot)
{
    if (!sql.Root())
        RaiseMsg(QStringLiteral("TSQL: Объект не указан."));
    // The key is added first and its position is kept in PKSQLFldIndex, apart from the layout's
    // columns.
    sql.PKSQLFldIndex = sql.AddSelFld(APKFld, sql.Root());
    WalkTbl(sql, ARoot, sql.Root());
}

}  // namespace korvanta
