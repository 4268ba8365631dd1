/*
 * Builds one indented JSON document of the model from the in-memory object list and the database's
 * system tables. Run drives the export in a fixed order: user objects with their fields, formulas,
 * layouts and indexes, then non-system triggers, then groups, users and per-object rights. Object,
 * Field and Node read only in-memory metadata, while Trigger, Layouts and Rights also query the
 * database through db_. Cross-references are written as names rather than numeric keys: table
 * names, "TABLE.FIELD" strings from FldRef, or SIDs looked up in Row. The set of objects chosen in
 * Run is passed on to Rights, so rights are exported only for objects that are themselves in the
 * file.
 */
#include "ModelFormat.h"
#include "TIndex.h"

namespace korvanta {

namespace modelfile {

namespace {

// Holds only references to the object list and its database, which must outlive the instance;
// FormulaNode and ExportModel each build a temporary one.
class Exporter {
public:
    explicit Exporter(TObjList& list) : list_(list), db_(list.db()) {}

    QByteArray Run()
    {
        QJsonArray objects, triggers;
        std::map<qint64, const TObj*> byId;  // in the order they were made
        // System, tree and meta objects are skipped; fields of tree objects still appear in
        // references through FldRef's "TABLE#tree.SID" form.
        for (const auto& o : list_.Objs())
            if (!o->Sys() && !o->Tree() && !o->Meta())
                byId[o->Id()] = o.get();
        for (const auto& [id, o] : byId)
            objects.append(Object(*o));
        auto q = db_.CreateIBSQLS(false);
        q->SetSQL(QStringLiteral("select TRI_ID from TRI where coalesce(TRI_SYS, 0) = 0 order by TRI_ID"));
        std::vector<qint64> ids;
        // All trigger ids are read and the statement is closed before any Trigger call, so loading
        // each rule never overlaps this query.
        for (q->ExecQuery(); !q->Eof(); q->Next())
            ids.push_back(q->Field(0).asInteger());
        q->Close();
        for (qint64 id : ids)
            triggers.append(Trigger(id));
        QJsonObject root;
        root.insert(QStringLiteral("objects"), objects);
        // "objects" is always present, even as an empty array; "triggers" and "rights" appear only
        // when they have content.
        if (!triggers.isEmpty())
            root.insert(QStringLiteral("triggers"), triggers);
        // Rights receives byId, so rights rows are fetched only for the objects exported above, in
        // ascending id order.
        const QJsonObject rights = Rights(byId);
        if (!rights.isEmpty())
            root.insert(QStringLiteral("rights"), rights);
        return QJsonDocument(root).toJson(QJsonDocument::Indented);
    }

    // Public so that FormulaNode can serialize a single formula tree without running a full
    // export.
    QJsonObject Node(const TFrmlIt& n);

private:
    // "TABLE.FIELD"; the fields a hierarchy brings have generated names, so they
    // are named through their object: "TABLE.#group" and "TABLE#tree.SID".
    static QString FldRef(const TFld* f)
    {
        // A field on a tree object is named through the object whose hierarchy link points at it;
        // e.g. SID "LVL" on the tree of ORDERS gives "ORDERS#tree.LVL". If no child matches, it
        // falls through to the plain forms.
        if (f->Obj->Tree())
            for (const auto& d : f->Obj->ChildList)
                if (d->ChildFld->Obj && TreeLinkOf(d->ChildFld->Obj) == d.get())
                    return d->ChildFld->Obj->Table() + QStringLiteral("#tree.") + f->SId();
        // The child field of an object's own hierarchy link has a generated name, so it is written
        // as "ORDERS.#group".
        if (const TDep* tree = TreeLinkOf(f->Obj); tree && tree->ChildFld == f)
            return f->Obj->Table() + QStringLiteral(".#group");
        return f->Obj->Table() + u'.' + f->Field();
    }

    QJsonObject Object(const TObj& o)
    {
        QJsonObject j;
        j.insert(QStringLiteral("table"), o.Table());
        j.insert(QStringLiteral("name"), o.Name());
        j.insert(QStringLiteral("name2"), o.Name2());
        // The key is written only when the primary key name differs from the generated one: a PK
        // with id 17 named "FLD17" is omitted, while one named "ORDER_ID" is written.
        if (o.PKFld && o.PKFld->Field() != QStringLiteral("FLD%1").arg(o.PKFld->Id()))
            j.insert(QStringLiteral("key"), o.PKFld->Field());
        // kObjFlags pairs a JSON key with a flag column; only set flags are written, so a false
        // flag is simply absent.
        for (const auto& [key, col] : kObjFlags)
            if (o.Flag(QString::fromLatin1(col)))
                j.insert(QString::fromLatin1(key), true);
        if (o.HasTree())
            j.insert(QStringLiteral("hierarchy"), true);
        const TDep* tree = TreeLinkOf(o);
        QJsonArray fields;
        // The primary key and the hierarchy link field are left out of the field list; they are
        // conveyed by "key" and "hierarchy" instead.
        for (const TFld* f : o.FldList)
            if (f->FldType() != ftPK && !(tree && f == tree->ChildFld))
                fields.append(Field(*f));
        j.insert(QStringLiteral("fields"), fields);
        if (!o.TmplFldList.empty()) {
            QJsonArray tmpl;
            // Each template entry is the dotted path of field names followed by the target field,
            // e.g. path [CUSTOMER] and field NAME give "CUSTOMER.NAME"; a missing target leaves an
            // empty last segment, as in "CUSTOMER.".
            for (const auto& v : o.TmplFldList) {
                QStringList path;
                for (const TFld* step : v->Path)
                    path << step->Field();
                path << (v->Fld ? v->Fld->Field() : QString());
                tmpl.append(path.join(u'.'));
            }
            j.insert(QStringLiteral("valueTemplate"), tmpl);
            j.insert(QStringLiteral("template"), o.Tmpl());
        }
        const QJsonObject layouts = Layouts(o);
        if (!layouts.isEmpty())
            j.insert(QStringLiteral("layouts"), layouts);
        QJsonArray indexes;
        // Only indexes the object owns are written; the list is omitted when there are none.
        for (const TIndexInfo& i : ObjIndexes(list_, &o))
            if (i.Own) {
                QJsonObject ij;
                ij.insert(QStringLiteral("field"), i.Fld->Field());
                if (i.Desc)
                    ij.insert(QStringLiteral("descending"), true);
                indexes.append(ij);
            }
        if (!indexes.isEmpty())
            j.insert(QStringLiteral("indexes"), indexes);
        return j;
    }

    QJsonObject Field(const TFld& f)
    {
        QJsonObject j;
        j.insert(QStringLiteral("field"), f.Field());
        j.insert(QStringLiteral("name"), f.Name());
        // The type is written as its SID from FldTypeSpec, not as the enum value; a length is
        // added only for strings with a positive length.
        j.insert(QStringLiteral("type"), SidOf(FldTypeSpec(), f.FldType()));
        if (f.FldType() == ftStr && f.Len() > 0)
            j.insert(QStringLiteral("length"), static_cast<qint64>(f.Len()));
        if (!f.SId().isEmpty())
            j.insert(QStringLiteral("sid"), f.SId());
        for (const auto& [key, col] : kFldFlags)
            if (f.Flag(QString::fromLatin1(col)))
                j.insert(QString::fromLatin1(key), true);
        // Foreign-key details are written only when the target object is resolved.
        if (f.FldType() == ftFK && f.FKObj) {
            j.insert(QStringLiteral("parent"), f.FKObj->Table());
            j.insert(QStringLiteral("rule"), SidOf(FKRuleSpec(), f.FKRule()));
            // Searches the owning object's parent links for the one whose child field is this
            // field; if several matched, later ones would overwrite the earlier keys.
            for (const TDep* d : f.Obj->ParentList)
                if (d->ChildFld == &f) {
                    if (d->DelTr())
                        j.insert(QStringLiteral("cascadeTrigger"), true);
                    if (!d->Name().isEmpty())
                        j.insert(QStringLiteral("linkName"), d->Name());
                }
        }
        if (f.Frml.RootFrmlIt)
            j.insert(QStringLiteral("formula"), Node(*f.Frml.RootFrmlIt));
        return j;
    }

    QJsonObject Trigger(qint64 id);
    QJsonObject Row(const SysTable& t, FbStatement& q, const QStringList& skip);
    QJsonObject Layouts(const TObj& o);
    QJsonObject Rights(const std::map<qint64, const TObj*>& objects);

    TObjList& list_;
    TDB& db_;
};

QJsonObject Exporter::Node(const TFrmlIt& n)
{
    QJsonObject j;
    // A node is a function with recursively serialized args, a field reference given as a dotted
    // path, or otherwise a constant.
    if (n.IsFunc()) {
        j.insert(QStringLiteral("func"), SidOf(FrmlFuncSpec(), n.Func));
        QJsonArray args;
        for (const auto& c : n.FrmlItList)
            args.append(Node(*c));
        j.insert(QStringLiteral("args"), args);
    } else if (n.IsField()) {
        QStringList path;
        for (const TFld* step : n.Path)
            path << step->Field();
        path << n.FldValue->Field();
        j.insert(QStringLiteral("field"), path.join(u'.'));
    } else {
        // The constant is converted to its database string form for its type, and the type SID is
        // written next to it.
        j.insert(QStringLiteral("const"), db_.VarToDBStrByFldType(n.ConstValue, n.ConstType).asString());
        j.insert(QStringLiteral("type"), SidOf(FldTypeSpec(), n.ConstType));
    }
    return j;
}

QJsonObject Exporter::Trigger(qint64 id)
{
    // Only the type and receiver are always written; a link, sources and a position appear only
    // when present, and position only when it is nonzero.
    const TTriRule r = LoadTriRule(list_, id);
    QJsonObject j;
    j.insert(QStringLiteral("type"), SidOf(TriTypeSpec(), r.Type));
    if (r.Dep)
        j.insert(QStringLiteral("link"), FldRef(r.Dep->ChildFld));
    j.insert(QStringLiteral("receiver"), FldRef(r.DFld));
    if (r.SFld)
        j.insert(QStringLiteral("source"), FldRef(r.SFld));
    if (r.S2Fld)
        j.insert(QStringLiteral("source2"), FldRef(r.S2Fld));
    if (r.Pos)
        j.insert(QStringLiteral("position"), r.Pos);
    return j;
}

// A layout row as it is stored, with references by name instead of keys.
QJsonObject Exporter::Row(const SysTable& t, FbStatement& q, const QStringList& skip)
{
    QJsonObject j;
    // Columns are emitted in table-definition order; names listed in skip and null values are left
    // out entirely.
    for (const SysColumn& c : t.columns) {
        if (skip.contains(c.name))
            continue;
        const Value v = q.FieldByName(c.name);
        if (v.isNull())
            continue;
        if (c.refTable == u"FLD") {
            j.insert(c.name, FldRef(list_.GetFldById(v.asInteger())));
        } else if (c.refTable == u"DEP") {
            j.insert(c.name, FldRef(list_.GetDepById(v.asInteger())->ChildFld));
        } else if (c.refTable == u"OBJ") {
            j.insert(c.name, list_.GetObjById(v.asInteger())->Table());
        } else if (!c.refTable.isEmpty()) {
            // Any other referenced table X is resolved by reading X_SID where X_ID equals the
            // stored value, e.g. an ACC reference 3 is written as the SID of ACC row 3.
            j.insert(c.name, db_.SelVals(c.refTable + QStringLiteral("_SID"), c.refTable,
                                         {c.refTable + QStringLiteral("_ID")}, {v})
                                 .asString());
        } else if (c.type == ColType::Str) {
            j.insert(c.name, v.asString());
        } else {
            j.insert(c.name, static_cast<qint64>(v.asInteger()));
        }
    }
    return j;
}

QJsonObject Exporter::Layouts(const TObj& o)
{
    QJsonObject out;
    QStringList deps;
    // The ids of the object's parent links are collected so that TBL rows attached to those links
    // are exported with the object.
    for (const TDep* d : o.ParentList)
        deps << QString::number(d->Id());
    for (const LayoutKind& k : kLayouts) {
        const SysTable& head = *FindSystemTable(QString::fromLatin1(k.table));
        const SysTable& items = *FindSystemTable(QString::fromLatin1(k.items));
        QString where = QStringLiteral("OBJ_ID = %1").arg(o.Id());
        // For TBL, object 5 with links 8 and 9 gives "(OBJ_ID = 5 or DEP_ID in (8,9)) and TMDC_ID
        // is null"; without links it gives "(OBJ_ID = 5) and TMDC_ID is null".
        if (QLatin1String(k.table) == u"TBL") {
            where =
                QStringLiteral("(%1%2) and TMDC_ID is null")
                    .arg(where, deps.isEmpty() ? QString() : QStringLiteral(" or DEP_ID in (%1)").arg(deps.join(u',')));
        }
        auto q = db_.CreateIBSQLS(false);
        q->SetSQL(QStringLiteral("select * from %1 where %2 order by %1_ID").arg(QString::fromLatin1(k.table), where));
        QJsonArray rows;
        for (q->ExecQuery(); !q->Eof(); q->Next()) {
            // OBJ_ID and TMDC_ID are dropped because the owning object is implied by where the row
            // sits in the file.
            QJsonObject row = Row(head, *q, {QStringLiteral("OBJ_ID"), QStringLiteral("TMDC_ID")});
            auto qi = db_.CreateIBSQLS(false);
            qi->SetSQL(
                QStringLiteral("select * from %1 where %2_ID = :ID order by %3")
                    .arg(QString::fromLatin1(k.items), QString::fromLatin1(k.table), QString::fromLatin1(k.order)));
            // Items are fetched per head row by its key, through a second statement opened while
            // the head query is still open.
            qi->SetParam(QStringLiteral("ID"), q->FieldByName(QString::fromLatin1(k.table) + QStringLiteral("_ID")));
            QJsonArray its;
            for (qi->ExecQuery(); !qi->Eof(); qi->Next())
                its.append(Row(items, *qi, {QString::fromLatin1(k.table) + QStringLiteral("_ID")}));
            qi->Close();
            // The items array is always attached, even when empty; a layout kind with no head rows
            // is omitted.
            row.insert(QString::fromLatin1(k.itemsKey), its);
            rows.append(row);
        }
        q->Close();
        if (!rows.isEmpty())
            out.insert(QString::fromLatin1(k.key), rows);
    }
    return out;
}

// Who may do what with the model's objects: the groups (without the root),
// the users (no passwords: they stay with their database), and each user's
// rights on the objects of the file, with the levels per owner and per
// owner's group. Passwords are never written.
QJsonObject Exporter::Rights(const std::map<qint64, const TObj*>& objects)
{
    QJsonObject out;
    std::map<qint64, QString> groupName, userLogin, acc;
    // Runs one query, calls row for each record, then closes the statement.
    auto rows = [&](const QString& sql, const std::function<void(FbStatement&)>& row) {
        auto q = db_.CreateIBSQLS(false);
        q->SetSQL(sql);
        for (q->ExecQuery(); !q->Eof(); q->Next())
            row(*q);
        q->Close();
    };
    // acc maps access-level keys to their SIDs; the users, rights, owners and ownerGroups sections
    // write levels through it.
    rows(QStringLiteral("select ACC_ID, ACC_SID from ACC"),
         [&](FbStatement& q) { acc[q.Field(0).asInteger()] = q.Field(1).asString(); });
    QJsonArray groups;
    std::vector<std::pair<qint64, qint64>> open;  // the enclosing groups: right number and key
    // Groups arrive in nested-set order, and open holds the chain of enclosing groups. E.g. root
    // (1,10), A (2,5), B (6,9): A sees root and gets it as parent; at B, lft 6 > 5 pops A, so B's
    // parent is also root.
    rows(QStringLiteral("select USRGRP_ID, USRGRP_LFT, USRGRP_RGT, USRGRP_NAME from USRGRP order by USRGRP_LFT"),
         [&](FbStatement& q) {
             const qint64 id = q.Field(0).asInteger(), lft = q.Field(1).asInteger(), rgt = q.Field(2).asInteger();
             while (!open.empty() && open.back().first < lft)
                 open.pop_back();
             groupName[id] = q.Field(3).asString();
             // A group with no enclosing group, such as the root, gets a name entry for lookups
             // but no entry in "groups".
             if (!open.empty()) {
                 QJsonObject g;
                 g.insert(QStringLiteral("name"), groupName[id]);
                 g.insert(QStringLiteral("parent"), groupName[open.back().second]);
                 groups.append(g);
             }
             open.emplace_back(rgt, id);
         });
    QJsonArray users;
    QString flags;
    // The flag columns are appended to the select list and read back from index 4 in the same
    // order.
    for (const auto& [key, col] : kUsrFlags)
        flags += QStringLiteral(", ") + QString::fromLatin1(col);
    rows(QStringLiteral("select USR_ID, USR_LOGIN, USR_NAME, USRGRP_ID%1 from USR order by USR_ID").arg(flags),
         [&](FbStatement& q) {
             userLogin[q.Field(0).asInteger()] = q.Field(1).asString();
             QJsonObject u;
             u.insert(QStringLiteral("login"), q.Field(1).asString());
             u.insert(QStringLiteral("name"), q.Field(2).asString());
             if (!q.Field(3).isNull())
                 u.insert(QStringLiteral("group"), groupName[q.Field(3).asInteger()]);
             int i = 4;
             for (const auto& [key, col] : kUsrFlags)
                 if (!q.Field(i++).isNull() && q.Field(i - 1).asBoolean())
                     u.insert(QString::fromLatin1(key), true);
             users.append(u);
         });
    QJsonArray rights;
    for (const auto& [objId, obj] : objects) {
        QString uoaFlags;
        for (const auto& [key, col] : kUoaFlags)
            uoaFlags += QStringLiteral(", ") + QString::fromLatin1(col);
        std::vector<QJsonObject> ofObject;
        std::vector<qint64> keys;
        const TObj* object = obj;  // a structured binding is not captured by every compiler
        rows(QStringLiteral("select UOA_ID, USR_ID, OWNACC_ID, NOOWNACC_ID%1 from UOA where OBJ_ID = %2 order by USR_ID")
                 .arg(uoaFlags)
                 .arg(objId),
             [&](FbStatement& q) {
                 QJsonObject r;
                 // Lookups use std::map operator[], so an unknown key yields an empty string and
                 // adds it to the map.
                 r.insert(QStringLiteral("user"), userLogin[q.Field(1).asInteger()]);
                 r.insert(QStringLiteral("object"), object->Table());
                 // keys runs parallel to ofObject, so index n pairs each rights record with its
                 // UOA_ID for the owner queries below.
                 keys.push_back(q.Field(0).asInteger());
                 if (!q.Field(2).isNull())
                     r.insert(QStringLiteral("own"), acc[q.Field(2).asInteger()]);
                 if (!q.Field(3).isNull())
                     r.insert(QStringLiteral("noOwn"), acc[q.Field(3).asInteger()]);
                 int i = 4;
                 for (const auto& [key, col] : kUoaFlags)
                     if (!q.Field(i++).isNull() && q.Field(i - 1).asBoolean())
                         r.insert(QString::fromLatin1(key), true);
                 ofObject.push_back(r);
             });
        for (size_t n = 0; n < ofObject.size(); ++n) {
            QJsonObject& r = ofObject[n];
            QJsonArray owners, ownerGroups;
            // Per-user and per-group owner levels are read for each rights record and written only
            // when non-empty.
            rows(QStringLiteral("select USR_ID, ACC_ID from UUA where UOA_ID = %1 order by USR_ID").arg(keys[n]),
                 [&](FbStatement& q) {
                     QJsonObject o;
                     o.insert(QStringLiteral("user"), userLogin[q.Field(0).asInteger()]);
                     o.insert(QStringLiteral("level"), acc[q.Field(1).asInteger()]);
                     owners.append(o);
                 });
            rows(QStringLiteral("select USRGRP_ID, ACC_ID from UGA where UOA_ID = %1 order by USRGRP_ID").arg(keys[n]),
                 [&](FbStatement& q) {
                     QJsonObject o;
                     o.insert(QStringLiteral("group"), groupName[q.Field(0).asInteger()]);
                     o.insert(QStringLiteral("level"), acc[q.Field(1).asInteger()]);
                     ownerGroups.append(o);
                 });
            if (!owners.isEmpty())
                r.insert(QStringLiteral("owners"), owners);
            if (!ownerGroups.isEmpty())
                r.insert(QStringLiteral("ownerGroups"), ownerGroups);
            rights.append(r);
        }
    }
    if (!groups.isEmpty())
        out.insert(QStringLiteral("groups"), groups);
    // "users" is always written, even as an empty array; "groups" and "objects" appear only when
    // they have entries.
    out.insert(QStringLiteral("users"), users);
    if (!rights.isEmpty())
        out.insert(QStringLiteral("objects"), rights);
    return out;
}

}  // namespace

// Serializes a single formula tree in the same form used for a field's "formula".
QJsonObject FormulaNode(TObjList& list, const TFrmlIt& node)
{
    return Exporter(list).Node(node);
}

}  // namespace modelfile

// Exports the whole model as indented JSON bytes.
QByteArray ExportModel(TObjList& list)
{
    return modelfile::Exporter(list).Run();
}

}  // namespace korvanta
