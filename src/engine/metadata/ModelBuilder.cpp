/*
 * Writes catalogue rows for objects, fields, links, formulas, value templates and rights through
 * the metadata record classes. Each call builds one record on the loaded object list, sets its
 * columns and saves it. New rows get their defaults first and have events switched off; existing
 * rows are opened by id, changed and saved. AddTreeLink is built from AddLink and SetObjValues,
 * and AddFormula turns the stored nested-set numbers into a parent-linked node tree before handing
 * it to the field record.
 */
#include "ModelBuilder.h"

#include "TRecMeta.h"
#include "catalogue/TObj.h"

#include <functional>

namespace korvanta {

namespace {

// Loads the database's catalogue on first use, so every builder call works on a loaded object list
// whatever the caller did before.
TObjList& Catalogue(TDB& db)
{
    if (!db.Loaded)
        db.Load();
    return db.ObjList();
}

// Columns are set in list order, so a column named twice ends up with its last value.
void SetAll(TRecMeta& rec, const std::vector<std::pair<QString, Value>>& values)
{
    for (const auto& [column, value] : values)
        rec.Set(column, value);
}

}  // namespace

qint64 ModelBuilder::AddObject(TDB& db, const QString& table, const QString& name, const QString& name2, bool tree)
{
    TRecObj rec(Catalogue(db));
    rec.NoEvents = true;
    rec.SetDefaultValues();
    // The key column is named from the table: table "GOODS" gives key field "GOODS_ID".
    rec.KeyField = table + QStringLiteral("_ID");
    // OBJ_REF and OBJ_TREE both take the tree flag, so a tree object is always flagged as a
    // reference as well.
    SetAll(rec, {{QStringLiteral("OBJ_TABLE"), table},
                 {QStringLiteral("OBJ_NAME"), name},
                 {QStringLiteral("OBJ_NAME2"), name2},
                 {QStringLiteral("OBJ_REF"), tree},
                 {QStringLiteral("OBJ_TREE"), tree}});
    rec.Save();
    return rec.Id();
}

namespace {

// A new field's record with what every field states.
void NewField(TRecFld& rec, qint64 objId, const QString& field, const QString& name, TFldType type, bool notNull,
              bool acc)
{
    rec.NoEvents = true;
    rec.SetDefaultValues();
    // The type is stored as the database's code for it (FldTypeToCode), not as the enum value.
    SetAll(rec, {{QStringLiteral("OBJ_ID"), objId},
                 {QStringLiteral("FLD_FIELD"), field},
                 {QStringLiteral("FLD_NAME"), name},
                 {QStringLiteral("FLDTYPE_ID"), rec.db().FldTypeToCode(type)},
                 {QStringLiteral("FLD_NOTNULL"), notNull},
                 {QStringLiteral("FLD_ACC"), acc}});
}

}  // namespace

qint64 ModelBuilder::AddField(TDB& db, qint64 objId, const QString& field, const QString& name, TFldType type, int len,
                              bool notNull, bool acc, const QString& sid)
{
    // A link needs a parent object and a delete rule, which only AddLink sets, so the ftFK type is
    // refused here.
    if (type == ftFK)
        RaiseMsg(QStringLiteral("ModelBuilder.AddField: ссылку добавляет AddLink."));
    TRecFld rec(Catalogue(db));
    NewField(rec, objId, field, name, type, notNull, acc);
    // A zero length and an empty sid are stored as empty values, not as 0 or an empty string.
    SetAll(rec, {{QStringLiteral("FLD_LEN"), len ? Value(len) : Value()},
                 {QStringLiteral("FLD_SID"), sid.isEmpty() ? Value() : Value(sid)}});
    rec.Save();
    return rec.Id();
}

qint64 ModelBuilder::AddLink(TDB& db, qint64 objId, const QString& field, const QString& name, qint64 parentObjId,
                             TFKRule rule, bool notNull, bool acc)
{
    TRecFld rec(Catalogue(db));
    NewField(rec, objId, field, name, ftFK, notNull, acc);
    // The parent object and the rule are set on the record apart from the plain columns, and all
    // of it goes out in the one Save.
    rec.SetParentObj(Value(parentObjId));
    rec.Rule = rule;
    rec.Save();
    return rec.Id();
}

qint64 ModelBuilder::AddTreeLink(TDB& db, qint64 objId, const QString& field, const QString& name, qint64 treeObjId)
{
    // A tree link always uses fkNoAction; the object's OBJ_HASTREE flag is set afterwards in a
    // second, separate save of the object row.
    const qint64 link = AddLink(db, objId, field, name, treeObjId, fkNoAction);
    SetObjValues(db, objId, {{QStringLiteral("OBJ_HASTREE"), true}});
    return link;
}

void ModelBuilder::AddFormula(TDB& db, qint64 fldId, const std::vector<FNode>& nodes)
{
    TObjList& list = Catalogue(db);
    // The nodes come in stored order (by left number): each one's parent is
    // the nearest earlier node whose range holds it.
    std::vector<std::pair<const FNode*, TFrmlIt*>> open;
    std::unique_ptr<TFrmlIt> root;
    for (const FNode& n : nodes) {
        auto it = std::make_unique<TFrmlIt>();
        it->Func = n.func;
        it->ConstType = n.constType;
        // A node with a field takes that field; a constant is parsed only when the node has
        // neither a field nor a function; a function node keeps only Func and ConstType.
        if (n.fldValue)
            it->FldValue = list.GetFldById(n.fldValue);
        else if (n.func == ffNone)
            it->ConstValue = db.DBStrToVarByFldType(n.constValue, n.constType);
        for (qint64 step : n.path)
            it->Path.push_back(list.GetFldById(step));
        // Closes every open node whose range ends before this one starts. For nodes (1,6 Mul),
        // (2,3 field), (4,5 const): (2,3) stays under (1,6); at (4,5) the (2,3) entry is popped
        // because 3 < 4, so (4,5) becomes the second child of (1,6).
        while (!open.empty() && open.back().first->rgt < n.lft)
            open.pop_back();
        // The raw pointer is taken before the unique_ptr is moved into root or the parent's list,
        // so the node can still be pushed as open.
        TFrmlIt* made = it.get();
        if (open.empty()) {
            // The stack is empty again only past the root's range, so a later node such as (7,8)
            // after (1,6) would be a second root.
            if (root)
                RaiseMsg(QStringLiteral("ModelBuilder.AddFormula: у формулы два корня."));
            root = std::move(it);
        } else {
            it->Parent = open.back().second;
            open.back().second->FrmlItList.push_back(std::move(it));
        }
        open.emplace_back(&n, made);
    }
    // The built tree replaces the field's formula; an empty node list leaves root null, and that
    // null is what SetFrml receives.
    TRecFld rec(list);
    rec.Open(fldId);
    rec.SetFrml(std::move(root));
    rec.Save();
}

void ModelBuilder::SetTemplate(TDB& db, qint64 objId, const QString& text, const std::vector<TTmplEntry>& fields)
{
    TRecObj rec(Catalogue(db));
    // The template text goes into OBJ_TMPL and the entries into the record's template list; the
    // one Save stores both.
    rec.Open(objId);
    rec.Set(QStringLiteral("OBJ_TMPL"), text);
    rec.Tmpl().Assign(fields);
    rec.Save();
}

void ModelBuilder::SetObjValues(TDB& db, qint64 objId, const std::vector<std::pair<QString, Value>>& values)
{
    // Works like SetFldValues: open the existing row by id, set the listed columns, save.
    TRecObj rec(Catalogue(db));
    rec.Open(objId);
    SetAll(rec, values);
    rec.Save();
}

void ModelBuilder::SetFldValues(TDB& db, qint64 fldId, const std::vector<std::pair<QString, Value>>& values)
{
    TRecFld rec(Catalogue(db));
    rec.Open(fldId);
    SetAll(rec, values);
    rec.Save();
}

void ModelBuilder::GrantAll(TDB& db, qint64 userId, qint64 objId)
{
    // Own and not-own access both get the same full-access code, and each of the eight UOA_ flags
    // is set to 1.
    const Value full = db.AccToCode(aFull);
    PostSysRow(Catalogue(db), QStringLiteral("UOA"),
               {QStringLiteral("USR_ID"), QStringLiteral("OBJ_ID"), QStringLiteral("OWNACC_ID"), QStringLiteral("NOOWNACC_ID"),
                QStringLiteral("UOA_MENU"), QStringLiteral("UOA_ADD"), QStringLiteral("UOA_TREE"), QStringLiteral("UOA_IMPORT"),
                QStringLiteral("UOA_EXPORT"), QStringLiteral("UOA_TMDC"), QStringLiteral("UOA_DOUBLE"), QStringLiteral("UOA_ADVFLTR")},
               {userId, objId, full, full, 1, 1, 1, 1, 1, 1, 1, 1});
}

}  // namespace korvanta
