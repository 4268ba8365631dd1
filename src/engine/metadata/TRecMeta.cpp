/*
 * Edits the metadata rows that describe objects, fields, links, layouts and users, and keeps the
 * database schema in step with each saved row. TRecMeta loads a row by id and then runs a
 * per-class Opened hook, which captures the prior state that Save compares against: the tree flag,
 * formula, length or delete trigger. RefuseChanged guards the columns that are fixed once created.
 * The Save methods validate first. Then, inside one ChangeTransaction, they post the row, issue
 * the schema statements and dependent rows, and commit. Afterwards they reset their baseline and
 * reload the affected objects in TObjList. MakeMetaRecord, PostRecord and DeleteRecord route
 * generic post and delete commands: metadata tables go to their editor records or are refused.
 */
#include "TRecMeta.h"
#include "TIndex.h"

#include "ModelFormat.h"

#include "MetaRules.h"
#include "engine/records/Violation.h"
#include "engine/layouts/TTreeGrp.h"

#include "db/Identifiers.h"

namespace korvanta {

namespace {

// Names of the metadata tables behind objects, fields and links. The TRecMeta constructor resolves
// each one through GetObjByTable.
const QString kObj = QStringLiteral("OBJ"), kFld = QStringLiteral("FLD"), kDep = QStringLiteral("DEP");

bool IsFormulaType(TFldType t)
{
    // Every type except none and a primary key may carry a formula. RecItemChanged drops an
    // existing formula when a field switches to one of those two.
    return t != ftNone && t != ftPK;
}

bool IsNumericType(TFldType t)
{
    // The integer type and the three fixed-point types. Together with the flag type, these are the
    // types for which FLD_DEF0 lets CheckNotNullOnRows pass without querying the table.
    return t == ftInteg || t == ftNum182 || t == ftNum183 || t == ftNum184;
}

// Adding a not-null column needs a value for the rows already there.
void CheckNotNullOnRows(TDB& db, const QString& table, const QString& caption, TFldType type, bool def0)
{
    // A numeric or flag column with default 0 fills the rows already stored. Only other types, or
    // columns without that default, need the row check.
    if (def0 && (IsNumericType(type) || type == ftBool))
        return;
    // The table name goes into the SQL text rather than a parameter, so it is checked as an
    // identifier first. The query returns at most one constant row, which is enough to decide.
    CheckIdent(table);
    auto q = db.CreateIBSQLS(false);
    q->SetSQL(Format(QStringLiteral("select first 1 1 from %s"), {table}));
    q->ExecQuery();
    const bool rows = !q->Eof();
    q->Close();
    // An empty table passes. Any stored row makes the mandatory column impossible, whatever that
    // row's values are.
    if (rows)
        RaiseMsgFmt(QStringLiteral("В таблице уже есть записи, поэтому обязательное поле \"%s\" добавить нельзя: "
                                   "у этих записей оно осталось бы пустым.\r\n"
                                   "Добавьте поле необязательным, заполните его и только потом требуйте значение."),
                    {caption});
}

}  // namespace

// ---- TRecMeta

TRecMeta::TRecMeta(TObjList& list, const QString& table) : TRec(list, list.GetObjByTable(table))
{
    // All columns are selected, so a row loaded by id brings every column that a subclass reads.
    // NoAcc is set on every metadata record.
    AddAllToSelect();
    NoAcc = true;
}

void TRecMeta::SetRecId(const Value& AValue)
{
    NoAcc = true;
    TRec::SetRecId(AValue);
    New = false;
    // Opened runs after the row is loaded and New is cleared. Subclasses copy from it the baseline
    // that Save later compares against, such as oldHasTree_, oldLen_ or oldDelTr_.
    Opened(AValue.asInteger());
}

TObj& TRecMeta::ObjOf(const Value& objId) const
{
    // A null id raises a message instead of looking anything up. A non-null id is dereferenced
    // exactly as GetObjById returns it, so it must name a loaded object.
    if (objId.isNull())
        RaiseMsg(QStringLiteral("Объект не выбран."));
    return *List.GetObjById(objId.asInteger());
}

void TRecMeta::RefuseChanged(std::initializer_list<const char*> columns, const QString& what)
{
    for (const char* c : columns) {
        TRecItem& i = RecItemByField(QString::fromLatin1(c));
        // A column that was touched but set back to its old value passes; only a real difference
        // throws. The exception carries the item, so the error points at that column.
        if (i.Modified && !(i.value() == i.OldValue))
            throw ERecItemException(
                Format(QStringLiteral("Значение \"%s\" у существующего %s изменить нельзя."), {i.Fld->Name(), what}), &i);
    }
}

qint64 TRecMeta::DrawId()
{
    AssignNewId();
    // AssignNewId fills the primary key, and the new id is read back from it.
    return RecItemByFld(Obj()->PKFld)->value().asInteger();
}

void TRecMeta::NameAfterId(const QString& column, const QString& prefix)
{
    // Qualified with TRec so that it takes the base id assignment, not the override that calls
    // back into this method.
    TRec::AssignNewId();
    TRecItem& name = RecItemByField(column);
    const qint64 id = RecItemByFld(Obj()->PKFld)->value().asInteger();
    // A blank name becomes the prefix plus the id: prefix TBL and id 57 give TBL57. A typed name
    // is kept but upper-cased, so orders is stored as ORDERS, and a name already in upper case is
    // left untouched.
    if (name.value().isNull() || name.AsString().trimmed().isEmpty())
        name.SetValue(prefix + QString::number(id));
    else if (name.AsString() != name.AsString().toUpper())
        name.SetValue(name.AsString().toUpper());
}

// ---- objects

TRecObj::TRecObj(TObjList& list) : TRecMeta(list, kObj)
{
    SetObj(Obj());
    AddAllToSelect();
}

std::unique_ptr<TRecItem> TRecObj::CreateRecItem(TFld* AFld)
{
    // OBJ_TMPL gets its own item type holding the value template list. Tmpl relies on this when it
    // casts that item back without a check.
    if (AFld->Field() == u"OBJ_TMPL")
        return std::make_unique<TRecItemObjTmpl>(*this, AFld);
    return TRec::CreateRecItem(AFld);
}

TObjValueList& TRecObj::Tmpl() const
{
    return static_cast<TRecItemObjTmpl&>(RecItemByField(QStringLiteral("OBJ_TMPL"))).ObjValueList;
}

void TRecObj::AssignNewId()
{
    NameAfterId(QStringLiteral("OBJ_TABLE"), QStringLiteral("TBL"));
    // The table name, whether generated or typed, has been upper-cased by NameAfterId. It is then
    // checked as an identifier, since it becomes the name of a real table.
    CheckIdent(Val(QStringLiteral("OBJ_TABLE")).asString());
}

void TRecObj::Opened(qint64 id)
{
    // Remembered so that Save can tell whether the hierarchy flag was switched on or off.
    oldHasTree_ = Val(QStringLiteral("OBJ_HASTREE")).asBoolean();
    TObjValueList& tmpl = Tmpl();
    tmpl.clear();
    // The template list is rebuilt from the loaded object. Each entry keeps its field id and the
    // ids of the fields on its path, in path order.
    if (const TObj* obj = List.GetObjById(id))
        for (const auto& v : obj->TmplFldList) {
            TTmplEntry e{v->FldId(), {}};
            for (const TFld* f : v->Path)
                e.Path.push_back(f->Id());
            tmpl.push_back(e);
        }
    // Filling the list is not an edit. Save writes the template only when the list is marked
    // modified after this point.
    tmpl.Modified = false;
}

void TRecObj::SetDefaultValues(TDep* ADep, const Value& AParentId)
{
    TRecMeta::SetDefaultValues(ADep, AParentId);
    // A new object starts with the format %s and an empty, unmodified template list. With
    // oldHasTree_ false, checking OBJ_HASTREE on a new object counts as switching the hierarchy
    // on.
    RecItemByField(QStringLiteral("OBJ_TMPL")).InitValue(QStringLiteral("%s"), true);
    oldHasTree_ = false;
    Tmpl().clear();
    Tmpl().Modified = false;
}

void TRecObj::RecItemChanged(TRecItem& item)
{
    TRec::RecItemChanged(item);
    if (NoEvents)
        return;
    // Setting OBJ_REF to a non-null false also clears OBJ_HASTREE, because TreeEditable allows a
    // hierarchy only with OBJ_REF set. A null OBJ_REF leaves the tree flag alone.
    if (item.Fld->Field() == u"OBJ_REF" && !item.value().isNull() && !item.AsBoolean()) {
        TRecItem& tree = RecItemByField(QStringLiteral("OBJ_HASTREE"));
        if (tree.value().asBoolean())
            tree.SetValue(false);
    }
}

bool TRecObj::TreeEditable() const
{
    // True for objects with OBJ_REF set, except a stored object whose table is USR. A new record
    // with that table name still passes.
    return Val(QStringLiteral("OBJ_REF")).asBoolean() && !(!New && Val(QStringLiteral("OBJ_TABLE")).asString() == u"USR");
}

namespace {

// A field row of a new object, posted through its record; returns the record for the column name.
std::unique_ptr<TRecFld> PostField(TObjList& list, qint64 objId, TFldType type, const QString& name, bool notNull,
                                   bool sys, const QString& sid = QString(), int len = 0, bool hidden = false,
                                   const QString& column = QString())
{
    auto f = std::make_unique<TRecFld>(list);
    // Events are off, so setting FLDTYPE_ID does not make RecItemChanged replace the given length
    // or add a default formula.
    f->NoEvents = true;
    f->SetDefaultValues();
    // FLD_FIELD is set only when a column name is given. Otherwise callers read the name back from
    // FLD_FIELD after Post.
    if (!column.isEmpty())
        f->Set(QStringLiteral("FLD_FIELD"), column);
    f->Set(QStringLiteral("OBJ_ID"), objId);
    f->Set(QStringLiteral("FLDTYPE_ID"), list.db().FldTypeToCode(type));
    f->Set(QStringLiteral("FLD_NAME"), name);
    f->Set(QStringLiteral("FLD_NOTNULL"), notNull);
    f->Set(QStringLiteral("FLD_SYS"), sys);
    // A zero length leaves FLD_LEN at its default value.
    if (len)
        f->Set(QStringLiteral("FLD_LEN"), len);
    if (!sid.isEmpty())
        f->Set(QStringLiteral("FLD_SID"), sid);
    // A hidden field gets both FLD_NOTBL and FLD_NOCRD set.
    if (hidden) {
        f->Set(QStringLiteral("FLD_NOTBL"), true);
        f->Set(QStringLiteral("FLD_NOCRD"), true);
    }
    f->Post();
    // The posted record is returned so the caller can read the column name and field id.
    return f;
}

void WriteTmpl(TDB& db, qint64 objId, const std::vector<TTmplEntry>& tmpl)
{
    // The object's template rows are deleted and then rewritten in list order, so an empty list
    // leaves none.
    db.ExecSQL(QStringLiteral("delete from OBJVALUE where OBJ_ID = %d"), {objId});
    for (const TTmplEntry& e : tmpl) {
        // OBJVALUE_HASPATH is 1 only when the entry has steps. The id returned by this insert
        // links each of the entry's path-step rows in OBJVALPT.
        const qint64 id = db.InsRow(QStringLiteral("OBJVALUE"),
                                    {QStringLiteral("OBJ_ID"), QStringLiteral("FLD_ID"), QStringLiteral("OBJVALUE_HASPATH")},
                                    {objId, e.FldId, e.Path.empty() ? 0 : 1}, true);
        for (qint64 step : e.Path)
            db.InsRow(QStringLiteral("OBJVALPT"), {QStringLiteral("OBJVALUE_ID"), QStringLiteral("FLD_ID")}, {id, step},
                      false);
    }
}

}  // namespace

void TRecObj::Save()
{
    // The state is read before Post. isNew, and the tree flag compared against oldHasTree_, decide
    // every later step. old is the object as loaded, and null for a new one.
    const bool isNew = New;
    const bool hasTree = Val(QStringLiteral("OBJ_HASTREE")).asBoolean();
    const bool treeChanged = hasTree != oldHasTree_;
    TObj* old = isNew ? nullptr : List.GetObjById(Id());
    // The table is made with the object: renaming it would leave every list without it.
    if (!isNew)
        RefuseChanged({"OBJ_TABLE"}, QStringLiteral("объекта"));
    // Switching the hierarchy on requires TreeEditable. The message tells a user table, which has
    // OBJ_REF set, apart from a non-reference object.
    if (treeChanged && hasTree && !TreeEditable())
        RaiseMsg(Val(QStringLiteral("OBJ_REF")).asBoolean() ? QStringLiteral("У пользователей иерархию включить нельзя.")
                                                            : QStringLiteral("Иерархию можно включить только у справочника."));
    // Switching the hierarchy off is refused while TreeUsage reports any use of the loaded
    // hierarchy. Each reason is shown on its own line.
    if (treeChanged && !hasTree && old) {
        const QStringList uses = TreeUsage(db(), *old);
        if (!uses.isEmpty())
            RaiseMsg(QStringLiteral("Иерархия не может быть удалена по следующим причинам:\r\n") + uses.join(QStringLiteral("\r\n")));
    }
    // A typed key column for a new object is checked in upper case, the case that NameAfterId
    // stores.
    if (isNew && !KeyField.isEmpty())
        CheckNewKey(db(), KeyField.toUpper());
    // Runs only when a new table or a new hierarchy table is about to be created.
    if (isNew || (treeChanged && hasTree))
        db().ClearStaleTablePages();
    // NewTreeObjId is cleared so that only a hierarchy created by this save triggers the root
    // insert below. dropTree receives the hierarchy object to reload after a drop.
    NewTreeObjId = 0;
    qint64 dropTree = 0;
    const bool tmplModified = Tmpl().Modified;
    // OBJ_HASTMPL follows the list only when the list was edited. The format check runs when
    // either the list or the OBJ_TMPL text changed, and it is given the entry count along with the
    // format.
    if (tmplModified)
        Set(QStringLiteral("OBJ_HASTMPL"), !Tmpl().empty());
    if (tmplModified || RecItemByField(QStringLiteral("OBJ_TMPL")).Modified)
        CheckValueTemplate(Val(QStringLiteral("OBJ_NAME")).asString(), Val(QStringLiteral("OBJ_TMPL")).asString(),
                           Tmpl().size());
    {
        // Post, table creation, the rights row, the template and the tree changes share one
        // ChangeTransaction, which is committed only after the last of them.
        ChangeTransaction tr(db());
        Post();
        const qint64 id = Id();
        const QString table = Val(QStringLiteral("OBJ_TABLE")).asString();
        // An existing object takes its key column from the loaded object. A new one takes it from
        // the key field posted here, and its table is created with it.
        QString pk = old && old->PKFld ? old->PKFld->Field() : QString();
        if (isNew) {
            auto key = PostField(List, id, ftPK, QStringLiteral("Код"), true, true, QString(), 0, false, KeyField);
            pk = key->Val(QStringLiteral("FLD_FIELD")).asString();
            db().CreateTable(table, pk);
            // Whoever makes an object may use it: every right on it is his
            // until the rights window says otherwise (a hierarchy is reached
            // through its object's tree right).
            if (!Val(QStringLiteral("OBJ_TREE")).asBoolean() && db().CurrentUserId > 0) {
                // The UOA row gives the creator aFull as both own and other access, and sets every
                // flag column listed in kUoaFlags to 1. It is skipped for tree objects and when
                // CurrentUserId is not positive.
                TRec uoa(List, List.GetObjByTable(QStringLiteral("UOA")), true);
                uoa.NoAcc = uoa.NoEvents = uoa.SystemWrite = true;
                uoa.SetDefaultValues();
                uoa.RecItemByField(QStringLiteral("USR_ID")).SetValue(Value(db().CurrentUserId));
                uoa.RecItemByField(QStringLiteral("OBJ_ID")).SetValue(Value(id));
                uoa.RecItemByField(QStringLiteral("OWNACC_ID")).SetValue(db().AccToCode(aFull));
                uoa.RecItemByField(QStringLiteral("NOOWNACC_ID")).SetValue(db().AccToCode(aFull));
                for (const auto& [key, column] : modelfile::kUoaFlags)
                    uoa.RecItemByField(QString::fromLatin1(column)).SetValue(Value(1));
                uoa.Post();
            }
        }
        if (tmplModified)
            WriteTmpl(db(), id, Tmpl());
        // An object that already links to a hierarchy keeps that one as its group tree.
        if (treeChanged && hasTree && !TreeLinkOf(old))
            CreateTree(id, table);
        if (treeChanged && !hasTree && old) {
            // OnDropTree, when set, runs before anything is dropped. The hierarchy object's id is
            // kept so that it can be reloaded after the commit.
            if (OnDropTree)
                OnDropTree();
            const TDep* link = TreeLinkOf(old);
            dropTree = link ? link->ParentObj->Id() : 0;
            DropTree(*old);
        }
        tr.Commit();
    }
    // After the commit, the record's baseline moves to the saved state, so a repeated Save sees no
    // tree or template change.
    SetModifiedFalse();
    New = false;
    oldHasTree_ = hasTree;
    Tmpl().Modified = false;
    // Reloads come after the commit, in this order: the dropped hierarchy, the new hierarchy, then
    // this object. A new object also loads the creator's UOA row.
    if (dropTree)
        List.ReloadObj(dropTree);
    if (NewTreeObjId)
        List.ReloadObj(NewTreeObjId);
    List.ReloadObj(Id());
    if (isNew)
        List.LoadUOA(db().CurrentUserId, Value(Id()));
    if (NewTreeObjId) {
        // The root group goes in once the new table exists for writing; should
        // that fail, the hierarchy goes again, so that the change is whole or
        // not at all. (A program stopped in between leaves a hierarchy without
        // its root: the tree makes it when it is first read.)
        try {
            // FailPoint, when set, runs before the insert and can force the undo path.
            if (FailPoint)
                FailPoint();
            InsertTreeRoot(List, *List.GetObjById(NewTreeObjId));
        } catch (...) {
            // The undo saves the object again with the hierarchy off, which drops the hierarchy
            // through this same Save. Errors from the undo are swallowed, so the root insert's
            // error is the one rethrown.
            try {
                TRecObj undo(List);
                undo.Open(Id());
                undo.Set(QStringLiteral("OBJ_HASTREE"), false);
                undo.Save();
            } catch (...) {
            }
            NewTreeObjId = 0;
            throw;
        }
    }
}

void TRecObj::CreateTree(qint64 objId, const QString& table)
{
    // The hierarchy is an object of its own, marked as tree, system, metadata and reference, with
    // the same name in both name columns. Post, not Save, stores its row, so Save's tree handling
    // does not run for it.
    TRecObj tree(List);
    tree.NoEvents = true;
    tree.SetDefaultValues();
    const QString name = QStringLiteral("Иерархия");
    for (const char* f : {"OBJ_NAME", "OBJ_NAME2"})
        tree.Set(QString::fromLatin1(f), name);
    for (const char* f : {"OBJ_TREE", "OBJ_SYS", "OBJ_META", "OBJ_REF"})
        tree.Set(QString::fromLatin1(f), true);
    tree.Post();
    const qint64 treeId = tree.Id();
    // The hierarchy's table name is read back after Post. Its key field and table are then made
    // from it.
    const QString treeTable = tree.Val(QStringLiteral("OBJ_TABLE")).asString();
    auto key = PostField(List, treeId, ftPK, QStringLiteral("Код"), true, true);
    const QString treePk = key->Val(QStringLiteral("FLD_FIELD")).asString();
    db().CreateTable(treeTable, treePk);
    // Lft and Rgt are mandatory hidden integers and Name is an optional 50-character text. Each
    // gets its column after its FLD row, with a null FLD_LEN counted as 0.
    auto lft = PostField(List, treeId, ftInteg, QStringLiteral("Левый код"), true, true, QStringLiteral("Lft"), 0, true);
    auto rgt = PostField(List, treeId, ftInteg, QStringLiteral("Правый код"), true, true, QStringLiteral("Rgt"), 0, true);
    auto nm = PostField(List, treeId, ftStr, QStringLiteral("Название"), false, true, QStringLiteral("Name"), 50);
    for (const auto* f : {lft.get(), rgt.get(), nm.get()})
        db().CreateField(treeTable, f->Val(QStringLiteral("FLD_FIELD")).asString(), f->Val(QStringLiteral("FLD_NOTNULL")).asBoolean(),
                         false, db().CodeToFldType(f->Val(QStringLiteral("FLDTYPE_ID"))),
                         static_cast<int>(f->Val(QStringLiteral("FLD_LEN")).isNull() ? 0 : f->Val(QStringLiteral("FLD_LEN")).asInteger()));
    // The owner gets an optional foreign-key column that points at the hierarchy table. The DEP
    // row makes the hierarchy the parent of that column, with no-action deletes and DEP_DELTR off.
    auto grp = PostField(List, objId, ftFK, QStringLiteral("Группа"), false, true);
    const QString grpCol = grp->Val(QStringLiteral("FLD_FIELD")).asString();
    db().CreateField(table, grpCol, false, false, ftFK, 0);
    db().InsRow(kDep, {QStringLiteral("OBJ_ID"), QStringLiteral("FLD_ID"), QStringLiteral("FKRULE_ID"), QStringLiteral("DEP_SYS"),
                       QStringLiteral("DEP_DELTR")},
                {treeId, grp->Id(), db().FKRuleToCode(fkNoAction), 1, 0}, true);
    db().CreateFK(table, treeTable, grpCol, treePk, fkNoAction);
    // The hierarchy's value template is its Name field alone, with no path.
    WriteTmpl(db(), treeId, {{nm->Id(), {}}});
    // Set last, so Save reloads the new hierarchy and inserts its root only after every step above
    // has run.
    NewTreeObjId = treeId;
}

void TRecObj::DropTree(TObj& obj)
{
    const TDep* link = TreeLinkOf(obj);
    // An object without a tree link is left unchanged.
    if (!link)
        return;
    TObj* treeObj = link->ParentObj;
    // The owner's group column is dropped before the table it refers to. The FLD row of that
    // column is deleted next.
    db().DropField(obj.Table(), link->ChildFld->Field());
    db().DropTable(treeObj->Table(), treeObj->PKFld->Field());
    db().ExecSQL(QStringLiteral("delete from FLD where FLD_ID = %d"), {link->ChildFld->Id()});
    // The hierarchy's value template names its field: it goes before the fields do.
    db().ExecSQL(QStringLiteral("delete from OBJVALUE where OBJ_ID = %d"), {treeObj->Id()});
    db().ExecSQL(QStringLiteral("delete from OBJ where OBJ_ID = %d"), {treeObj->Id()});
}

// ---- fields

TRecFld::TRecFld(TObjList& list) : TRecMeta(list, kFld) {}

void TRecFld::AssignNewId()
{
    // A blank column name becomes FLD plus the id, such as FLD123; a typed name is upper-cased.
    NameAfterId(QStringLiteral("FLD_FIELD"), QStringLiteral("FLD"));
}

void TRecFld::Opened(qint64 id)
{
    // The formula, the foreign-key parent and the rule come from the loaded field in the object
    // list. Parent and rule are kept only for a stored, non-virtual foreign key with a parent
    // object, so Save can refuse changes to them.
    const TFld* fld = List.GetFldById(id);
    Frml.Clear();
    if (fld)
        Frml.Assign(fld->Frml);
    FrmlModified = false;
    ParentObjId = Value();
    Rule = fkNone;
    if (fld && fld->FldType() == ftFK && !fld->Virt() && fld->FKObj) {
        ParentObjId = Value(fld->FKObj->Id());
        Rule = fld->FKRule();
    }
    // The stored length, with null read as 0, is the baseline for the widen-only rule in Save.
    oldLen_ = static_cast<int>(Val(QStringLiteral("FLD_LEN")).isNull() ? 0 : Val(QStringLiteral("FLD_LEN")).asInteger());
    // No name has been proposed for a loaded field, so SetParentObj treats its name as typed
    // unless it is empty.
    proposedName_.clear();
}

void TRecFld::SetDefaultValues(TDep* ADep, const Value& AParentId)
{
    TRecMeta::SetDefaultValues(ADep, AParentId);
    Frml.Clear();
    FrmlModified = false;
    ParentObjId = Value();
    Rule = fkNone;
    oldLen_ = 0;
    proposedName_.clear();
}

void TRecFld::SetFrml(std::unique_ptr<TFrmlIt> root)
{
    // Under NoEvents, only the tree and FrmlModified change. Otherwise FLD_HASFRML follows the new
    // formula, and an empty formula also clears both FLD_UPDFRML flags.
    Frml.RootFrmlIt = std::move(root);
    FrmlModified = true;
    if (!NoEvents)
        Set(QStringLiteral("FLD_HASFRML"), !Frml.IsEmpty());
    if (Frml.IsEmpty() && !NoEvents) {
        Set(QStringLiteral("FLD_UPDFRML"), false);
        Set(QStringLiteral("FLD_UPDFRMLDBL"), false);
    }
}

void TRecFld::SetParentObj(const Value& objId)
{
    ParentObjId = objId;
    if (NoEvents)
        return;
    TRecItem& name = RecItemByField(QStringLiteral("FLD_NAME"));
    // The name counts as proposed when it is empty or equal to the last parent name placed there,
    // so a typed name survives a change of parent.
    const bool proposed = name.value().isNull() || name.AsString().isEmpty() || name.AsString() == proposedName_;
    if (objId.isNull()) {
        // Clearing the parent removes only a name this method proposed. It also resets the rule
        // and clears FLD_ACC and FLD_COPYCHLD.
        if (proposed && !proposedName_.isEmpty())
            name.SetValue(Value());
        proposedName_.clear();
        Rule = fkNone;
        Set(QStringLiteral("FLD_ACC"), false);
        Set(QStringLiteral("FLD_COPYCHLD"), false);
        return;
    }
    const TObj& parent = ObjOf(objId);
    if (proposed) {
        proposedName_ = parent.Name();
        name.SetValue(proposedName_);
    }
    // Default delete rule: no action toward a reference object, set null otherwise. FLD_ACC is
    // kept only for links to USR.
    Rule = parent.Ref() ? fkNoAction : fkSetNull;
    if (parent.Table() != u"USR")
        Set(QStringLiteral("FLD_ACC"), false);
}

void TRecFld::RecItemChanged(TRecItem& item)
{
    TRec::RecItemChanged(item);
    if (NoEvents)
        return;
    const QString f = item.Fld->Field();
    if (f == u"FLDTYPE_ID") {
        // A type change resets what depends on the type. A non-FK type drops the parent, FLD_LEN
        // takes the type's length (null for none), and types that cannot carry a formula lose
        // theirs.
        const TFldType t = item.value().isNull() ? ftNone : db().CodeToFldType(item.value());
        if (t != ftFK)
            SetParentObj(Value());
        Set(QStringLiteral("FLD_LEN"), t == ftNone ? Value() : db().FldTypeToLen(t));
        if (!IsFormulaType(t) && !Frml.IsEmpty())
            SetFrml(nullptr);
        // A flag without a formula gets the constant integer 0 as its formula.
        if (t == ftBool && Frml.IsEmpty()) {
            auto zero = std::make_unique<TFrmlIt>();
            zero->ConstType = ftInteg;
            zero->ConstValue = Value(0);
            SetFrml(std::move(zero));
        }
        if (t != ftBool)
            Set(QStringLiteral("FLD_BOOL3"), false);
        if (t != ftDateTime && t != ftDate)
            Set(QStringLiteral("FLD_NOTICE"), false);
    } else if (f == u"FLD_VIRT" && item.AsBoolean()) {
        // A virtual field has no column, so its length becomes 0.
        Set(QStringLiteral("FLD_LEN"), 0);
    }
}

namespace {

void WriteFrml(TDB& db, qint64 fldId, TFrml& frml)
{
    // All formula rows of the field are replaced, and an empty formula leaves none.
    db.ExecSQL(QStringLiteral("delete from FRMLIT where FLD_ID = %d"), {fldId});
    if (frml.IsEmpty())
        return;
    // SetLftRgt numbers the nodes before they are read. The walk collects them root first, each
    // parent before its children.
    frml.SetLftRgt();
    std::vector<const TFrmlIt*> nodes;
    std::function<void(const TFrmlIt&)> walk = [&](const TFrmlIt& n) {
        nodes.push_back(&n);
        for (const auto& c : n.FrmlItList)
            walk(*c);
    };
    walk(*frml.RootFrmlIt);
    for (const TFrmlIt* n : nodes) {
        // Only constant nodes with a value store text. Function nodes, field nodes and null
        // constants store null.
        const Value value = n->IsFunc() || n->IsField() || n->ConstValue.isNull()
                                ? Value()
                                : db.VarToDBStrByFldType(n->ConstValue, n->ConstType);
        // A function node stores its function code, a field node the referenced field id, and a
        // constant its type code and value. FRMLIT_HASPATH is 1 when the node has path steps.
        const qint64 id = db.InsRow(
            QStringLiteral("FRMLIT"),
            {QStringLiteral("FLD_ID"), QStringLiteral("FRMLIT_LFT"), QStringLiteral("FRMLIT_RGT"),
             QStringLiteral("FRMLFUNC_ID"), QStringLiteral("FLDTYPE_ID"), QStringLiteral("FRMLIT_VALUE"),
             QStringLiteral("FLD_ID_VALUE"), QStringLiteral("FRMLIT_HASPATH")},
            {fldId, n->Lft(), n->Rgt(), n->IsFunc() ? db.FrmlFuncToCode(n->Func) : Value(),
             n->IsFunc() || n->IsField() ? Value() : db.FldTypeToCode(n->ConstType), value,
             n->IsField() ? Value(n->FldValue->Id()) : Value(), n->Path.empty() ? 0 : 1},
            true);
        // Path steps are stored in order under the FRMLIT id returned above.
        for (const TFld* step : n->Path)
            db.InsRow(QStringLiteral("FRMLITPT"), {QStringLiteral("FRMLIT_ID"), QStringLiteral("FLD_ID")},
                      {id, step->Id()}, false);
    }
}

}  // namespace

void TRecFld::Save()
{
    const bool isNew = New;
    // Type, length and caption are read once, with a null type read as ftNone and a null length as
    // 0.
    const TFldType type = Val(QStringLiteral("FLDTYPE_ID")).isNull() ? ftNone : db().CodeToFldType(Val(QStringLiteral("FLDTYPE_ID")));
    const bool virt = Val(QStringLiteral("FLD_VIRT")).asBoolean();
    const int len = static_cast<int>(Val(QStringLiteral("FLD_LEN")).isNull() ? 0 : Val(QStringLiteral("FLD_LEN")).asInteger());
    const QString caption = Val(QStringLiteral("FLD_NAME")).asString();
    if (isNew) {
        if (type == ftNone)
            RecItemByField(QStringLiteral("FLDTYPE_ID")).CheckEmpty();
        if (type == ftFK && ParentObjId.isNull())
            throw ERecItemException(QStringLiteral("Поле \"Родительский объект\" обязательно к заполнению."), nullptr);
        // Only a text has a length of its own: the other types take their column's.
        if (!virt && type == ftStr) {
            try {
                CheckTextLength(caption, len);
            } catch (const ExceptionPos& e) {
                // A length error is rethrown attached to FLD_LEN, so it points at that column.
                throw ERecItemException(e.message(), &RecItemByField(QStringLiteral("FLD_LEN")));
            }
        }
    } else {
        // The column keeps what it was made with: these would need a new
        // column, its name or its object another column, which no statement makes.
        RefuseChanged({"FLD_FIELD", "OBJ_ID", "FLDTYPE_ID", "FLD_NOTNULL", "FLD_DEF0", "FLD_VIRT"},
                      QStringLiteral("поля"));
        if (type == ftFK && !virt) {
            // The list still holds the field as stored, so the parent and rule chosen through
            // SetParentObj are compared against it.
            const TFld* had = List.GetFldById(Id());
            if (had && had->FKObj && !(ParentObjId == Value(had->FKObj->Id())))
                throw ERecItemException(QStringLiteral("Родительский объект существующей связи изменить нельзя."), nullptr);
            if (had && Rule != fkNone && Rule != had->FKRule())
                throw ERecItemException(QStringLiteral("Правило удаления существующей связи изменить нельзя: удалите связь и "
                                                       "создайте ее заново."),
                                        nullptr);
        }
    }
    TObj& obj = ObjOf(Val(QStringLiteral("OBJ_ID")));
    // A new stored column needs a name that is free among the object's columns, and it must fit in
    // the row alongside the columns already stored.
    if (isNew && !virt) {
        QStringList columns;
        for (const TFld* f : obj.FldList)
            columns << f->Field();
        if (const QString column = Val(QStringLiteral("FLD_FIELD")).asString(); !column.isEmpty())
            CheckColumnFree(obj.Name(), columns, column.toUpper());
        std::vector<ColumnSize> row = StoredColumns(db(), obj.Table());
        row.push_back(SizeOf(type, len));
        CheckRowSize(obj.Name(), row);
    }
    if (!isNew && type == ftStr && len > oldLen_) {
        CheckTextLength(caption, len);
        std::vector<ColumnSize> row = StoredColumns(db(), obj.Table());
        // Widening a text adds 4 bytes per extra character to the row: going from 50 to 80 adds
        // 120.
        row.push_back({4 * (len - oldLen_), 1});
        CheckRowSize(obj.Name(), row);
    }
    if (isNew && !virt && Val(QStringLiteral("FLD_NOTNULL")).asBoolean())
        CheckNotNullOnRows(db(), obj.Table(), caption, type, Val(QStringLiteral("FLD_DEF0")).asBoolean());
    if (!isNew && len != oldLen_) {
        // Any length change is refused if it shrinks the field or the field is not text.
        if (len < oldLen_)
            RaiseMsg(QStringLiteral("Длину поля можно только увеличить. Уменьшить нельзя."));
        if (type != ftStr)
            RaiseMsg(QStringLiteral("Длину поля можно менять только у текстового поля."));
    }
    // A formula that cannot be evaluated would refuse every later save of the object's records.
    if (FrmlModified && !Frml.IsEmpty()) {
        const TFrmlIt* errNode = nullptr;
        QString errMsg;
        // isValid reports the failing node and a message; only the message is shown.
        if (!Frml.isValid(db(), errNode, errMsg))
            RaiseMsg(Format(QStringLiteral("Формула поля \"%s\" имеет ошибку:"), {caption}) + u'\n' + errMsg);
    }
    // A foreign key with no chosen rule gets no action toward a reference object and set null
    // otherwise.
    if (type == ftFK && !ParentObjId.isNull() && Rule == fkNone)
        Rule = ObjOf(ParentObjId).Ref() ? fkNoAction : fkSetNull;
    {
        ChangeTransaction tr(db());
        // Post comes first, so the field has its id and column name before that column is checked
        // and created in the same transaction.
        Post();
        if (isNew && !virt)
            CheckNewColumn(Val(QStringLiteral("FLD_FIELD")).asString());
        const QString column = Val(QStringLiteral("FLD_FIELD")).asString();
        if (isNew && !virt) {
            if (type == ftFK)
                CheckForeignKeyName(obj.Table(), column);
            db().CreateField(obj.Table(), column, Val(QStringLiteral("FLD_NOTNULL")).asBoolean(),
                             Val(QStringLiteral("FLD_DEF0")).asBoolean(), type, len);
            if (type == ftFK) {
                TObj& parent = ObjOf(ParentObjId);
                // The DEP row for a new link names the parent object, this field and the rule,
                // with DEP_SYS following FLD_SYS. The constraint that follows uses the same rule.
                db().InsRow(kDep, {QStringLiteral("FKRULE_ID"), QStringLiteral("FLD_ID"), QStringLiteral("OBJ_ID"),
                                   QStringLiteral("DEP_SYS"), QStringLiteral("DEP_DELTR")},
                            {db().FKRuleToCode(Rule), Id(), parent.Id(), Val(QStringLiteral("FLD_SYS")).asBoolean() ? 1 : 0, 0},
                            true);
                db().CreateFK(obj.Table(), parent.Table(), column, parent.PKFld->Field(), Rule);
            }
        }
        // Only a widening reaches this point; shrinking was refused above.
        if (!isNew && len > oldLen_)
            db().ChangeFldLen(obj.Table(), column, len);
        if (FrmlModified)
            WriteFrml(db(), Id(), Frml);
        // The reminders' counts read a reminder field every turn: by its index.
        if (!virt && Val(QStringLiteral("FLD_NOTICE")).asBoolean())
            EnsureAscIndex(db(), obj.Table(), column, obj.Id(), Id());
        tr.Commit();
    }
    // The ids are kept for the reloads and for DeleteFld, in case the fill fails.
    const qint64 objId = obj.Id(), fldId = Id();
    List.ReloadObj(objId);
    if (isNew && !virt && type == ftBool) {
        // A flag's rows already there read 0. The engine lets a new column be
        // written only after the commit that made it: should that write fail,
        // the field goes again, so that the change is whole or not at all.
        try {
            if (FailPoint)
                FailPoint();
            ChangeTransaction tr(db());
            const QString column = Val(QStringLiteral("FLD_FIELD")).asString();
            // Table and column are checked as identifiers because they are placed into the SQL
            // text. Only rows with no value are set, so afterwards every stored row reads 0.
            CheckIdents({obj.Table(), column});
            auto fill = db().CreateIBSQLC();
            fill->SetSQL(QStringLiteral("update %1 set %2 = 0 where %2 is null").arg(obj.Table(), column));
            ExecuteWrite(db(), *fill);
            tr.Commit();
        } catch (...) {
            try {
                // DeleteFld removes the field that was just committed. Its errors are swallowed so
                // the fill's error is the one rethrown.
                DeleteFld(List, fldId);
            } catch (...) {
            }
            throw;
        }
    }
    SetModifiedFalse();
    New = false;
    FrmlModified = false;
    // The saved length becomes the baseline for the next save. A foreign key's parent object is
    // reloaded as well.
    oldLen_ = len;
    if (type == ftFK && !ParentObjId.isNull())
        List.ReloadObj(ParentObjId.asInteger());
}

// ---- links

TRecDep::TRecDep(TObjList& list) : TRecMeta(list, kDep) {}

void TRecDep::Opened(qint64 id)
{
    // The child object, column, name and not-null flag come from the loaded link's field. The
    // delete-trigger flag is kept to detect on save whether it was toggled.
    const TDep* dep = List.GetDepById(id);
    if (dep) {
        ChildObjId = Value(dep->ChildFld->Obj->Id());
        FldField = dep->ChildFld->Field();
        FldName = dep->ChildFld->Name();
        FldNotNull = dep->ChildFld->NotNull();
    }
    oldDelTr_ = Val(QStringLiteral("DEP_DELTR")).asBoolean();
}

void TRecDep::SetDefaultValues(TDep* ADep, const Value& AParentId)
{
    TRecMeta::SetDefaultValues(ADep, AParentId);
    // A new link proposes cascade deletes.
    RecItemByField(QStringLiteral("FKRULE_ID")).InitValue(db().FKRuleToCode(fkCascade), true);
    ChildObjId = Value();
    FldField.clear();
    FldName.clear();
    FldNotNull = false;
    oldDelTr_ = false;
    // A parent id given without a link becomes the link's OBJ_ID, and that object's name is
    // proposed as the field name.
    if (!AParentId.isNull() && !ADep)
        RecItemByField(QStringLiteral("OBJ_ID")).InitValue(AParentId, true);
    const Value parent = Val(QStringLiteral("OBJ_ID"));
    if (!parent.isNull())
        if (const TObj* p = List.GetObjById(parent.asInteger()))
            FldName = p->Name();
}

void TRecDep::Save()
{
    const bool isNew = New;
    TObj& parent = ObjOf(Val(QStringLiteral("OBJ_ID")));
    const TFKRule rule = db().CodeToFKRule(Val(QStringLiteral("FKRULE_ID")));
    const bool delTr = Val(QStringLiteral("DEP_DELTR")).asBoolean();
    TObj* child = nullptr;
    if (isNew) {
        if (ChildObjId.isNull())
            throw ERecItemException(QStringLiteral("Поле \"Дочерний объект\" обязательно к заполнению."), nullptr);
        child = &ObjOf(ChildObjId);
        // A mandatory link column on a child table that has stored rows is refused. With ftFK and
        // no default, the table is always queried.
        if (FldNotNull)
            CheckNotNullOnRows(db(), child->Table(), FldName, ftFK, false);
    } else {
        // An existing link's child object comes from the loaded list.
        child = List.GetDepById(Id())->ChildFld->Obj;
        // The foreign key is made with the link and keeps its rule.
        RefuseChanged({"OBJ_ID", "FLD_ID"}, QStringLiteral("связи"));
        TRecItem& r = RecItemByField(QStringLiteral("FKRULE_ID"));
        if (r.Modified && !(r.value() == r.OldValue))
            throw ERecItemException(QStringLiteral("Правило удаления существующей связи изменить нельзя: удалите связь и "
                                                   "создайте ее заново."),
                                    &r);
    }
    {
        ChangeTransaction tr(db());
        if (isNew) {
            // The link's column is a field record on the child, posted without events so the type
            // and name stay as set. FldField may be empty and is read back after Post.
            TRecFld f(List);
            f.NoEvents = true;
            f.SetDefaultValues();
            f.Set(QStringLiteral("OBJ_ID"), child->Id());
            f.Set(QStringLiteral("FLDTYPE_ID"), db().FldTypeToCode(ftFK));
            f.Set(QStringLiteral("FLD_NAME"), FldName.isEmpty() ? parent.Name() : FldName);
            f.Set(QStringLiteral("FLD_NOTNULL"), FldNotNull);
            f.Set(QStringLiteral("FLD_SYS"), Val(QStringLiteral("DEP_SYS")).asBoolean());
            f.Set(QStringLiteral("FLD_FIELD"), FldField);
            f.Post();
            const qint64 fldId = f.Id();
            CheckNewColumn(f.Val(QStringLiteral("FLD_FIELD")).asString());
            FldField = f.Val(QStringLiteral("FLD_FIELD")).asString();
            CheckForeignKeyName(child->Table(), FldField);
            db().CreateField(child->Table(), FldField, FldNotNull, false, ftFK, 0);
            // FLD_ID is filled before the link's own Post.
            Set(QStringLiteral("FLD_ID"), fldId);
        }
        Post();
        // The constraint is created after the DEP row, with the rule read from FKRULE_ID.
        if (isNew)
            db().CreateFK(child->Table(), parent.Table(), FldField, parent.PKFld->Field(), rule);
        // The trigger is created or dropped only when DEP_DELTR differs from the loaded value. Its
        // name is checked before it is created.
        if (delTr != oldDelTr_) {
            if (delTr)
                CheckForeignKeyName(parent.Table(), child->Table());
            if (delTr)
                db().CreateFKTrigger(parent.Table(), child->Table(), parent.PKFld->Field(), FldField);
            else
                db().DropFKTrigger(parent.Table(), child->Table());
        }
        tr.Commit();
    }
    SetModifiedFalse();
    New = false;
    oldDelTr_ = delTr;
    const qint64 parentId = parent.Id(), childId = child->Id();
    // Both ends of the link are reloaded after the commit, the child first.
    List.ReloadObj(childId);
    List.ReloadObj(parentId);
}

// ---- layouts and users

TRecLayout::TRecLayout(TObjList& list, const QString& table) : TRecMeta(list, table) {}

void TRecLayout::SetDefaultValues(TDep* ADep, const Value& AParentId)
{
    TRecMeta::SetDefaultValues(ADep, AParentId);
    const QString t = Obj()->Table();
    // A new card starts 368 wide, with control and detail areas of 200 each.
    if (t == u"CRD") {
        RecItemByField(QStringLiteral("CRD_WIDTH")).InitValue(368, true);
        RecItemByField(QStringLiteral("CRD_CTRLHEIGHT")).InitValue(200, true);
        RecItemByField(QStringLiteral("CRD_DETHEIGHT")).InitValue(200, true);
    }
    // The card shows what the save will decide: the first layout is the default.
    if (FirstOfItsOwner())
        RecItemByField(t + QStringLiteral("_DEF")).InitValue(Value(1), true);
}

// Whether the owner (the object, or the link of a link's table layout) has no layout of this kind yet.
bool TRecLayout::FirstOfItsOwner()
{
    const QString t = Obj()->Table();
    // TBL layouts belong to a link, so they also match on DEP_ID and count only rows with a null
    // TMDC_ID. The is not distinct from test makes a null owner match rows with null.
    const bool byDep = t == u"TBL";
    auto q = db().CreateIBSQLS(false);
    q->SetSQL(Format(QStringLiteral("select count(*) from %s where OBJ_ID is not distinct from :OBJ_ID%s"),
                     {t, byDep ? QStringLiteral(" and DEP_ID is not distinct from :DEP_ID and TMDC_ID is null")
                               : QString()}));
    q->SetParam(QStringLiteral("OBJ_ID"), Val(QStringLiteral("OBJ_ID")));
    if (byDep)
        q->SetParam(QStringLiteral("DEP_ID"), Val(QStringLiteral("DEP_ID")));
    q->ExecQuery();
    // Zero rows of this kind means the layout is the first one.
    const bool first = q->Field(0).asInteger() == 0;
    q->Close();
    return first;
}

void TRecLayout::Save()
{
    const QString t = Obj()->Table();
    const bool isNew = New;
    ChangeTransaction tr(db());
    if (isNew) {
        // The first layout of an object (or of a link) is its default.
        const bool first = FirstOfItsOwner();
        TRecItem& def = RecItemByField(t + QStringLiteral("_DEF"));
        // If another layout appeared after the defaults were set, the proposed default is
        // withdrawn unless the user set it. A first layout is made the default regardless.
        if (!first && !def.Modified)
            def.InitValue(Value(), true);  // proposed for an owner that had none, and it has one now
        if (first)
            Set(t + QStringLiteral("_DEF"), true);
    }
    Post();
    // A new card gets its root control, numbered 1 and 2 as a tree of one node.
    if (isNew && t == u"CRD")
        db().InsRow(QStringLiteral("CTRL"),
                    {QStringLiteral("CRD_ID"), QStringLiteral("CTRLTYPE_ID"), QStringLiteral("CTRL_LFT"), QStringLiteral("CTRL_RGT")},
                    {Id(), db().CtrlTypeToCode(ctRoot), 1, 2}, true);
    tr.Commit();
    SetModifiedFalse();
    New = false;
}

qint64 PostSysRow(TObjList& list, const QString& table, const QStringList& columns, const ValueList& values)
{
    // A generic row on any table, with access checks and events off. Columns and values are paired
    // by index, so values needs at least as many entries as columns.
    TRec r(list, list.GetObjByTable(table), true);
    r.AddAllToSelect();
    r.NoAcc = true;
    r.NoEvents = true;
    r.SetDefaultValues();
    for (qsizetype i = 0; i < columns.size(); ++i)
        r.RecItemByField(columns[i]).SetValue(values[static_cast<size_t>(i)]);
    r.Post();
    return r.RecId.asInteger();
}

std::unique_ptr<TRecMeta> MakeMetaRecord(TObjList& list, const QString& t)
{
    // Tables that have their own editor record. Any other table gives null.
    if (t == u"OBJ")
        return std::make_unique<TRecObj>(list);
    if (t == u"FLD")
        return std::make_unique<TRecFld>(list);
    if (t == u"DEP")
        return std::make_unique<TRecDep>(list);
    if (t == u"USR")
        return std::make_unique<TRecUsr>(list);
    if (t == u"CRD" || t == u"TBL" || t == u"DETBK")
        return std::make_unique<TRecLayout>(list, t);
    return nullptr;
}

Value PostRecord(TObjList& list, TObj* obj, const Value& id, const std::vector<std::pair<TFld*, Value>>& values)
{
    const QString t = obj->Table();
    std::unique_ptr<TRecMeta> meta = MakeMetaRecord(list, t);
    // The five rights tables are metadata too, but they go through the generic record. Other
    // metadata tables without an editor are refused.
    const bool rights = t == u"UOA" || t == u"UUA" || t == u"UGA" || t == u"FUA" || t == u"FGA";
    if (!meta && obj->Meta() && !rights)
        RaiseMsgFmt(QStringLiteral("Записи объекта \"%s\" (%s) меняются в окнах настройки, а не командой post."),
                    {obj->Name(), t});
    if (meta) {
        // A user's record keeps the record rights of a data object: its post checks them.
        if (id.isNull())
            meta->SetDefaultValues();
        else
            meta->Open(id.asInteger());
        for (const auto& [fld, v] : values)
            meta->RecItemByFld(fld)->SetValue(v);
        meta->Save();
        return meta->RecId;
    }
    TRec rec(list, obj);
    // A null id starts a new row. Otherwise the row is loaded by id with all columns selected.
    if (id.isNull()) {
        rec.SetDefaultValues();
    } else {
        rec.AddAllToSelect();
        rec.SetRecId(id);
    }
    for (const auto& [fld, v] : values)
        rec.RecItemByFld(fld)->SetValue(v);
    rec.Save();
    return rec.RecId;
}

void DeleteRecord(TObjList& list, TObj* obj, const Value& id)
{
    // Every metadata table is refused here, the rights tables included.
    if (obj->Meta())
        RaiseMsgFmt(QStringLiteral("Записи объекта \"%s\" (%s) удаляются в окнах настройки, а не командой delete."),
                    {obj->Name(), obj->Table()});
    TRec rec(list, obj);
    // Read first: a record that is not there, or not the user's to see, is said to be so.
    rec.AddAllToSelect();
    rec.SetRecId(id);
    // If the delete throws an FbError, RaiseDeleteViolation may raise its own message. If it
    // returns, the original error is rethrown.
    ChangeTransaction tr(list.db());
    try {
        rec.Delete();
        tr.Commit();
    } catch (const FbError& e) {
        RaiseDeleteViolation(list, e);
        throw;
    }
}

TRecUsr::TRecUsr(TObjList& list) : TRecMeta(list, QStringLiteral("USR")) {}

void TRecUsr::Post()
{
    TRecItem& pas = RecItemByField(QStringLiteral("USR_PAS"));
    // A typed, non-null password is replaced by its hash just before the base Post. Modified is
    // set again after InitValue, so the column still counts as changed for the post.
    if (pas.Modified && !pas.value().isNull()) {
        const QString typed = pas.AsString();
        pas.InitValue(PasswordHash(typed), true);
        pas.Modified = true;
    }
    TRec::Post();
}

void TRecUsr::Save()
{
    // Post and commit in one transaction; then the record counts as saved and existing.
    ChangeTransaction tr(db());
    Post();
    tr.Commit();
    SetModifiedFalse();
    New = false;
}

}  // namespace korvanta
