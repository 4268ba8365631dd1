/*
 * Converts a data model (objects, fields, formulas, value templates, hierarchies, triggers,
 * layouts and user rights) between the catalogue held in TObjList and its database, and an
 * indented JSON text. ExportModel runs Exporter, which writes user objects in key order and refers
 * to fields and objects by table and column name rather than by key. ApplyModel first bounds the
 * raw text's size and nesting. Applier then parses it, uses Locator to map entries to text offsets
 * so every refusal names a line, and checks the whole file before writing. It then applies the
 * file in fixed passes, writes only what differs from the stored state and collects one message
 * per change.
 */
#include "ModelFile.h"

#include "MetaRules.h"
#include "TRecMeta.h"
#include "engine/layouts/TTreeGrp.h"
#include "db/Identifiers.h"
#include "db/SystemTables.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <map>
#include <set>

namespace korvanta {

namespace {

// ---- names of enumeration members in the file: their SIDs

QString SidOf(const EnumSpec& spec, int member)
{
    // The sids are parallel to the members. When members is empty, position i stands for
    // firstMember + i; with firstMember 1 and sids {"A","B"}, member 2 gives "B". A member that is
    // not listed gives an empty string, and the exporter writes that empty string as is.
    for (size_t i = 0; i < spec.sids.size(); ++i) {
        const int m = spec.members.empty() ? spec.firstMember + static_cast<int>(i) : spec.members[i];
        if (m == member)
            return spec.sids[i];
    }
    return QString();
}

// Inverse of SidOf, with the same two numbering schemes. A sid that is not listed gives -1, so
// callers test for a negative result to report an unknown name.
int MemberOf(const EnumSpec& spec, const QString& sid)
{
    for (size_t i = 0; i < spec.sids.size(); ++i)
        if (spec.sids[i] == sid)
            return spec.members.empty() ? spec.firstMember + static_cast<int>(i) : spec.members[i];
    return -1;
}

// The names in their declared order; used to list the allowed values in error messages.
QStringList SidsOf(const EnumSpec& spec)
{
    QStringList out;
    for (const QString& s : spec.sids)
        out << s;
    return out;
}

// The flags of objects and fields, by their names in the file.
const std::pair<const char*, const char*> kObjFlags[] = {
    {"reference", "OBJ_REF"}, {"noMenu", "OBJ_NOMENU"}, {"fetchAll", "OBJ_FETCHALL"}};
// Each pair is (JSON key, record column). Export writes the key with true only when the flag is
// set. Apply sets every column to 1 or 0 through Flag, so a key that is absent clears its flag.
// CheckAllKeys accepts exactly these keys, as booleans.
const std::pair<const char*, const char*> kFldFlags[] = {{"notNull", "FLD_NOTNULL"},
                                                         {"default0", "FLD_DEF0"},
                                                         {"virtual", "FLD_VIRT"},
                                                         {"system", "FLD_SYS"},
                                                         {"owner", "FLD_ACC"},
                                                         {"hiddenInTables", "FLD_NOTBL"},
                                                         {"hiddenInCards", "FLD_NOCRD"},
                                                         {"threeState", "FLD_BOOL3"},
                                                         {"reminder", "FLD_NOTICE"},
                                                         {"updateFormula", "FLD_UPDFRML"},
                                                         {"copyChildren", "FLD_COPYCHLD"},
                                                         {"updateOnDuplicate", "FLD_UPDFRMLDBL"}};

// The user-level rights and an object's feature flags, by their names in the file.
const std::pair<const char*, const char*> kUsrFlags[] = {
    {"pivot", "USR_ST"},         {"configurator", "USR_CONF"}, {"rights", "USR_ACC"}, {"filters", "USR_FLTR"},
    {"templates", "USR_TMDC"},   {"parameters", "USR_PARAMS"}, {"hidden", "USR_HIDE"}};
// The column order here and in kUsrFlags matters. Rights appends the columns to its select in this
// order and reads them back from result position 4 on. "templates" appears in both tables, but one
// belongs to a user entry and the other to a rights entry, so the two keys never meet in one
// object.
const std::pair<const char*, const char*> kUoaFlags[] = {
    {"menu", "UOA_MENU"},        {"add", "UOA_ADD"},           {"tree", "UOA_TREE"},     {"import", "UOA_IMPORT"},
    {"export", "UOA_EXPORT"},    {"templates", "UOA_TMDC"},    {"duplicate", "UOA_DOUBLE"},
    {"advancedFilter", "UOA_ADVFLTR"}};
// The levels each place takes, as the rights window offers them.
const QStringList kOwnLevels{QStringLiteral("NoAccess"), QStringLiteral("ReadTbl"), QStringLiteral("ReadCrd"),
                             QStringLiteral("Edit"),     QStringLiteral("Full"),    QStringLiteral("Detail")};
// Unlike kOwnLevels, this list has no "Detail". CheckRights holds "own" to kOwnLevels and "noOwn"
// to this list.
const QStringList kNoOwnLevels{QStringLiteral("NoAccess"), QStringLiteral("ReadTbl"), QStringLiteral("ReadCrd"),
                               QStringLiteral("Edit"), QStringLiteral("Full")};
// The levels allowed for an owner or an owner group. "NoAccess" is not allowed here, and an empty
// level is refused because it is not in the list.
const QStringList kOwnerLevels{QStringLiteral("ReadTbl"), QStringLiteral("ReadCrd"), QStringLiteral("Edit"),
                               QStringLiteral("Full")};

// The layout tables and the rows that hang from them.
struct LayoutKind {
    // The JSON key under "layouts" that holds the rows of this kind.
    const char* key;    // in the file
    // The system table of head rows, selected by OBJ_ID (and for TBL also by DEP_ID).
    const char* table;  // head row
    // The system table of item rows, joined to the head by the column <table>_ID.
    const char* items;  // rows under it
    // The key inside each head row's JSON that holds its item rows.
    const char* itemsKey;
    // The column used to order the item rows when they are exported.
    const char* order;  // of the items
};
// The SQL is built from these names. For "cards", CRD rows are read by OBJ_ID, then their CTRL
// rows by CRD_ID ordered by CTRL_LFT, and the CTRL rows are written under "controls". Apply walks
// the same three kinds in the same order.
const LayoutKind kLayouts[] = {{"tables", "TBL", "TBLIT", "columns", "TBLIT_LFT"},
                               {"cards", "CRD", "CTRL", "controls", "CTRL_LFT"},
                               {"details", "DETBK", "DETBKDEP", "tabs", "DETBKDEP_POS"}};

// A broken file names the line where the fault is: the first line, at or after
// the place of the enclosing entry, that holds the offending text.
class Locator {
public:
    // The text is decoded from UTF-8 once, so every offset stored and searched is a QString
    // character offset. Start and LineOf then count in the same units.
    explicit Locator(const QByteArray& text) : text_(QString::fromUtf8(text)) { ScanStarts(); }
    // Where an object or array of the file begins, by its path: "objects/2/fields/0".
    qsizetype Start(const QString& path) const
    {
        // A path that was never seen gives offset 0, so the line search then starts at the top of
        // the text.
        const auto it = starts_.find(path);
        return it == starts_.end() ? 0 : it->second;
    }
    int LineOf(const QString& needle, qsizetype from = 0) const
    {
        qsizetype at = needle.isEmpty() ? -1 : text_.indexOf(needle, from);
        if (at < 0)
            at = from;
        return static_cast<int>(text_.left(at).count(u'\n')) + 1;
    }
    // Declared noreturn, so every check that calls it stops the whole apply at the first fault.
    // The line is found from the needle searched after the entry's start offset.
    [[noreturn]] void Fail(const QString& msg, const QString& needle, qsizetype from = 0) const
    {
        RaiseMsgFmt(QStringLiteral("Файл модели, строка %d: %s"), {LineOf(needle, from), msg});
    }

private:
    // Keys may come in any order (an exported file has them sorted), so the
    // place of an entry is taken from the text's own structure.
    void ScanStarts()
    {
        // One open object or array. For an array, index counts its elements. For an object, key is
        // the last key read. path is the slash-joined location of this container.
        struct Level {
            bool array;
            int index = 0;
            QString key;
            QString path;
        };
        // The stack of open containers; its top is where the current character sits.
        std::vector<Level> levels;
        // True right after '{' or after a comma inside an object, so that the next string read is
        // a key. Strings met in arrays, or after a key, are values and change nothing.
        bool keyNext = false;
        for (qsizetype i = 0; i < text_.size(); ++i) {
            const QChar c = text_[i];
            // Whole strings are consumed here, so braces, brackets and commas inside them never
            // count as structure.
            if (c == u'"') {
                const qsizetype from = ++i;
                // A backslash skips two characters, so an escaped quote does not end the string.
                while (i < text_.size() && text_[i] != u'"')
                    i += text_[i] == u'\\' ? 2 : 1;
                // A string is kept as the key only when a key is expected and the innermost
                // container is an object.
                if (keyNext && !levels.empty() && !levels.back().array) {
                    levels.back().key = text_.mid(from, i - from);
                    keyNext = false;
                }
            } else if (c == u'{' || c == u'[') {
                // The path is the parent's path plus either the array index or the current key. In
                // {"objects":[{"fields":[{}]}]} the root gets "", the array gets "objects", its
                // first element "objects/0", and the first field "objects/0/fields/0".
                QString path;
                if (!levels.empty()) {
                    const Level& up = levels.back();
                    const QString step = up.array ? QString::number(up.index) : up.key;
                    path = up.path.isEmpty() ? step : up.path + u'/' + step;
                }
                // The stored value is the offset of the opening bracket. emplace keeps the first
                // offset if the same path comes up twice.
                starts_.emplace(path, i);
                levels.push_back({c == u'[', 0, QString(), path});
                keyNext = c == u'{';
            } else if (c == u'}' || c == u']') {
                // An extra closing bracket on an empty stack is ignored rather than popped.
                if (!levels.empty())
                    levels.pop_back();
            } else if (c == u',' && !levels.empty()) {
                // A comma in an array moves to the next element's index. A comma in an object
                // means the next string is a key.
                if (levels.back().array)
                    ++levels.back().index;
                else
                    keyNext = true;
            }
        }
    }

    // The decoded text that LineOf searches and counts newlines in.
    QString text_;
    // The offset of each container's opening bracket, keyed by the path built in ScanStarts.
    std::map<QString, qsizetype> starts_;
};

// A model is a few kilobytes nested a few levels deep (a formula a level or
// two more per function): anything far beyond is refused before it is parsed,
// in memory that does not grow with it.
constexpr qsizetype kMaxModelBytes = 16 * 1024 * 1024;
// Counts '{' and '[' together, outside strings; a value of 128 allows far deeper nesting than a
// model uses.
constexpr int kMaxModelDepth = 128;

// Runs on the raw bytes before QJsonDocument sees them, so an oversized or deeply nested text is
// refused without building a tree. Closing brackets only lower the depth. The 129th nested opening
// bracket raises, naming the line reached so far.
void CheckShape(const QByteArray& text)
{
    // The message gives the limit in megabytes: 16 * 1024 * 1024 / (1024 * 1024) = 16.
    if (text.size() > kMaxModelBytes)
        RaiseMsgFmt(QStringLiteral("Файл модели больше %d МБ: такой модели не бывает, проверьте, тот ли это файл."),
                    {static_cast<long long>(kMaxModelBytes / (1024 * 1024))});
    // Every newline is counted, including those inside strings, which matches how Locator and the
    // parse error count lines.
    int depth = 0, line = 1;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n')
            ++line;
        if (inString) {
            // A backslash skips the next byte, so \" stays inside the string and the escaped quote
            // cannot end it early.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxModelDepth)
                RaiseMsgFmt(QStringLiteral("Файл модели, строка %d: вложенность глубже %d уровней, такой модели не бывает."),
                            {line, kMaxModelDepth});
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
}

// Needles are searched for in quotes so that a match is a whole JSON string. The needle "\"NAME\""
// does not match inside "\"OBJ_NAME\"".
QString Quoted(const QString& s)
{
    return u'"' + s + u'"';
}

// ---- export

class Exporter {
public:
    // Holds references only; the list and its database must outlive the exporter.
    explicit Exporter(TObjList& list) : list_(list), db_(list.db()) {}

    // Builds the document in three parts: objects, triggers and rights. "objects" is always
    // written because Applier requires it; "triggers" and "rights" are left out when empty.
    QByteArray Run()
    {
        QJsonArray objects, triggers;
        // The std::map orders objects by key. System, tree and meta objects are left out; tree
        // objects are reached through their owner's hierarchy instead.
        std::map<qint64, const TObj*> byId;  // in the order they were made
        for (const auto& o : list_.Objs())
            if (!o->Sys() && !o->Tree() && !o->Meta())
                byId[o->Id()] = o.get();
        for (const auto& [id, o] : byId)
            objects.append(Object(*o));
        // Only triggers whose TRI_SYS is null or 0 are exported, in key order. The ids are
        // collected and the cursor closed before any Trigger call loads a rule.
        auto q = db_.CreateIBSQLS(false);
        q->SetSQL(QStringLiteral("select TRI_ID from TRI where coalesce(TRI_SYS, 0) = 0 order by TRI_ID"));
        std::vector<qint64> ids;
        for (q->ExecQuery(); !q->Eof(); q->Next())
            ids.push_back(q->Field(0).asInteger());
        q->Close();
        for (qint64 id : ids)
            triggers.append(Trigger(id));
        QJsonObject root;
        root.insert(QStringLiteral("objects"), objects);
        if (!triggers.isEmpty())
            root.insert(QStringLiteral("triggers"), triggers);
        const QJsonObject rights = Rights(byId);
        if (!rights.isEmpty())
            root.insert(QStringLiteral("rights"), rights);
        return QJsonDocument(root).toJson(QJsonDocument::Indented);
    }

    // Public so that Applier can render a stored formula in the file's form and compare it with
    // the one in the file.
    QJsonObject Node(const TFrmlIt& n);

private:
    // "TABLE.FIELD"; the fields a hierarchy brings have generated names, so they
    // are named through their object: "TABLE.#group" and "TABLE#tree.SID".
    static QString FldRef(const TFld* f)
    {
        // A field of a generated tree object is named through the object whose tree link points at
        // that tree, for example "GOODS#tree.SID". The grouping link field that a hierarchy adds
        // is "GOODS.#group". Any other field is "TABLE.FIELD". Applier::Fld reads back exactly
        // these three forms.
        if (f->Obj->Tree())
            for (const auto& d : f->Obj->ChildList)
                if (d->ChildFld->Obj && TreeLinkOf(d->ChildFld->Obj) == d.get())
                    return d->ChildFld->Obj->Table() + QStringLiteral("#tree.") + f->SId();
        if (const TDep* tree = TreeLinkOf(f->Obj); tree && tree->ChildFld == f)
            return f->Obj->Table() + QStringLiteral(".#group");
        return f->Obj->Table() + u'.' + f->Field();
    }

    // Writes the object's names, flags, hierarchy switch, fields, value template and layouts. The
    // key and the hierarchy's group field are not listed among the fields because the object and
    // its hierarchy make them.
    QJsonObject Object(const TObj& o)
    {
        QJsonObject j;
        j.insert(QStringLiteral("table"), o.Table());
        j.insert(QStringLiteral("name"), o.Name());
        j.insert(QStringLiteral("name2"), o.Name2());
        // "key" is written only when the key column's name differs from "FLD" followed by its
        // field id. A key field with id 15 named FLD15 writes nothing, and one named GOODS_ID is
        // written.
        if (o.PKFld && o.PKFld->Field() != QStringLiteral("FLD%1").arg(o.PKFld->Id()))
            j.insert(QStringLiteral("key"), o.PKFld->Field());
        for (const auto& [key, col] : kObjFlags)
            if (o.Flag(QString::fromLatin1(col)))
                j.insert(QString::fromLatin1(key), true);
        if (o.HasTree())
            j.insert(QStringLiteral("hierarchy"), true);
        const TDep* tree = TreeLinkOf(o);
        QJsonArray fields;
        for (const TFld* f : o.FldList)
            if (f->FldType() != ftPK && !(tree && f == tree->ChildFld))
                fields.append(Field(*f));
        j.insert(QStringLiteral("fields"), fields);
        if (!o.TmplFldList.empty()) {
            QJsonArray tmpl;
            // Each template entry is its link steps and then the final field, joined by dots, for
            // example "CLIENT.CITY.NAME". An entry with no field ends in an empty step.
            for (const auto& v : o.TmplFldList) {
                QStringList path;
                for (const TFld* step : v->Path)
                    path << step->Field();
                path << (v->Fld ? v->Fld->Field() : QString());
                tmpl.append(path.join(u'.'));
            }
            j.insert(QStringLiteral("valueTemplate"), tmpl);
            // The template text is written only together with a non-empty valueTemplate.
            j.insert(QStringLiteral("template"), o.Tmpl());
        }
        const QJsonObject layouts = Layouts(o);
        if (!layouts.isEmpty())
            j.insert(QStringLiteral("layouts"), layouts);
        return j;
    }

    // Writes the column, name and type. "length" is written only for text fields with a positive
    // length, and "sid" only when set. A flag key appears only when its flag is on.
    QJsonObject Field(const TFld& f)
    {
        QJsonObject j;
        j.insert(QStringLiteral("field"), f.Field());
        j.insert(QStringLiteral("name"), f.Name());
        j.insert(QStringLiteral("type"), SidOf(FldTypeSpec(), f.FldType()));
        if (f.FldType() == ftStr && f.Len() > 0)
            j.insert(QStringLiteral("length"), static_cast<qint64>(f.Len()));
        if (!f.SId().isEmpty())
            j.insert(QStringLiteral("sid"), f.SId());
        for (const auto& [key, col] : kFldFlags)
            if (f.Flag(QString::fromLatin1(col)))
                j.insert(QString::fromLatin1(key), true);
        // For a link, the parent's table and the deletion rule are written. The cascade switch and
        // the link's name come from the dependency whose child field is this field.
        if (f.FldType() == ftFK && f.FKObj) {
            j.insert(QStringLiteral("parent"), f.FKObj->Table());
            j.insert(QStringLiteral("rule"), SidOf(FKRuleSpec(), f.FKRule()));
            for (const TDep* d : f.Obj->ParentList)
                if (d->ChildFld == &f) {
                    if (d->DelTr())
                        j.insert(QStringLiteral("cascadeTrigger"), true);
                    if (!d->Name().isEmpty())
                        j.insert(QStringLiteral("linkName"), d->Name());
                }
        }
        // A formula is nested as a tree of nodes; see Node.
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

// Each node becomes exactly one of three shapes: {"func", "args"} with the arguments rendered
// recursively, {"field"} as a dotted path, or {"const", "type"}. Applier::CheckNode and
// Applier::Node read these same shapes.
QJsonObject Exporter::Node(const TFrmlIt& n)
{
    QJsonObject j;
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
        // The constant goes through the database's string form for its type, and Applier reverses
        // this with DBStrToVarByFldType.
        j.insert(QStringLiteral("const"), db_.VarToDBStrByFldType(n.ConstValue, n.ConstType).asString());
        j.insert(QStringLiteral("type"), SidOf(FldTypeSpec(), n.ConstType));
    }
    return j;
}

// Loads the stored rule and names each field with FldRef. The link is named by its child field.
// Optional parts, and a position of 0, are left out.
QJsonObject Exporter::Trigger(qint64 id)
{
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
    // Copies every column of a system row except those in skip and those that are null. References
    // become names: FLD and DEP become field references, OBJ the table name, and any other
    // referenced table the row's _SID looked up by its _ID. Text stays text and everything else is
    // written as an integer. Applier::RefValue reverses each case.
    QJsonObject j;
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

// Exports each layout kind that has rows, with each head row's items nested under the kind's
// itemsKey.
QJsonObject Exporter::Layouts(const TObj& o)
{
    QJsonObject out;
    QStringList deps;
    // The object's own parent dependencies, by id, so that table layouts shown for one of its
    // links are exported with it.
    for (const TDep* d : o.ParentList)
        deps << QString::number(d->Id());
    for (const LayoutKind& k : kLayouts) {
        const SysTable& head = *FindSystemTable(QString::fromLatin1(k.table));
        const SysTable& items = *FindSystemTable(QString::fromLatin1(k.items));
        QString where = QStringLiteral("OBJ_ID = %1").arg(o.Id());
        // For TBL the filter becomes "(OBJ_ID = n or DEP_ID in (...)) and TMDC_ID is null", or
        // just "(OBJ_ID = n) and TMDC_ID is null" when the object has no links. Rows that belong
        // to a template are left out.
        if (QLatin1String(k.table) == u"TBL") {
            where =
                QStringLiteral("(%1%2) and TMDC_ID is null")
                    .arg(where, deps.isEmpty() ? QString() : QStringLiteral(" or DEP_ID in (%1)").arg(deps.join(u',')));
        }
        auto q = db_.CreateIBSQLS(false);
        q->SetSQL(QStringLiteral("select * from %1 where %2 order by %1_ID").arg(QString::fromLatin1(k.table), where));
        QJsonArray rows;
        for (q->ExecQuery(); !q->Eof(); q->Next()) {
            // OBJ_ID is implied by the enclosing object, and TMDC_ID is null for every row
            // selected, so neither is written.
            QJsonObject row = Row(head, *q, {QStringLiteral("OBJ_ID"), QStringLiteral("TMDC_ID")});
            auto qi = db_.CreateIBSQLS(false);
            qi->SetSQL(
                QStringLiteral("select * from %1 where %2_ID = :ID order by %3")
                    .arg(QString::fromLatin1(k.items), QString::fromLatin1(k.table), QString::fromLatin1(k.order)));
            // Items are selected through a bound parameter that holds this head row's key.
            qi->SetParam(QStringLiteral("ID"), q->FieldByName(QString::fromLatin1(k.table) + QStringLiteral("_ID")));
            QJsonArray its;
            for (qi->ExecQuery(); !qi->Eof(); qi->Next())
                its.append(Row(items, *qi, {QString::fromLatin1(k.table) + QStringLiteral("_ID")}));
            qi->Close();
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
    // The output holds three parts: groups with their parent names, users by login, and one entry
    // per user and object with its levels and owners. Keys are turned into names through the maps
    // filled below, so the file never holds database ids.
    QJsonObject out;
    std::map<qint64, QString> groupName, userLogin, acc;
    // Runs a query, calls row for each result and closes the query.
    auto rows = [&](const QString& sql, const std::function<void(FbStatement&)>& row) {
        auto q = db_.CreateIBSQLS(false);
        q->SetSQL(sql);
        for (q->ExecQuery(); !q->Eof(); q->Next())
            row(*q);
        q->Close();
    };
    // Maps ACC_ID to its SID, which is how levels such as "Full" are written.
    rows(QStringLiteral("select ACC_ID, ACC_SID from ACC"),
         [&](FbStatement& q) { acc[q.Field(0).asInteger()] = q.Field(1).asString(); });
    QJsonArray groups;
    std::vector<std::pair<qint64, qint64>> open;  // the enclosing groups: right number and key
    // Groups are stored as nested sets and read in order of their left number. open is a stack of
    // (right, id). Any entry whose right is less than this left is already closed, and the top
    // that remains is the parent. With root(1,10), A(2,5), B(3,4) and C(6,9), A and C get root as
    // parent and B gets A. The group with nothing open above it, the root, is not written.
    rows(QStringLiteral("select USRGRP_ID, USRGRP_LFT, USRGRP_RGT, USRGRP_NAME from USRGRP order by USRGRP_LFT"),
         [&](FbStatement& q) {
             const qint64 id = q.Field(0).asInteger(), lft = q.Field(1).asInteger(), rgt = q.Field(2).asInteger();
             while (!open.empty() && open.back().first < lft)
                 open.pop_back();
             groupName[id] = q.Field(3).asString();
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
    for (const auto& [key, col] : kUsrFlags)
        flags += QStringLiteral(", ") + QString::fromLatin1(col);
    // The flag columns follow the four fixed ones in kUsrFlags order, so position 4 onward lines
    // up with the loop below. Passwords are not selected.
    rows(QStringLiteral("select USR_ID, USR_LOGIN, USR_NAME, USRGRP_ID%1 from USR order by USR_ID").arg(flags),
         [&](FbStatement& q) {
             userLogin[q.Field(0).asInteger()] = q.Field(1).asString();
             QJsonObject u;
             u.insert(QStringLiteral("login"), q.Field(1).asString());
             u.insert(QStringLiteral("name"), q.Field(2).asString());
             if (!q.Field(3).isNull())
                 u.insert(QStringLiteral("group"), groupName[q.Field(3).asInteger()]);
             // i advances once per flag even when the first test fails, because the post-increment
             // happens inside the null test. A null flag counts as false.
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
        // Rights entries are collected per exported object only, ordered by user. keys[n] holds
        // the UOA key of ofObject[n], so that owners can be read after this query has closed.
        rows(QStringLiteral("select UOA_ID, USR_ID, OWNACC_ID, NOOWNACC_ID%1 from UOA where OBJ_ID = %2 order by USR_ID")
                 .arg(uoaFlags)
                 .arg(objId),
             [&](FbStatement& q) {
                 QJsonObject r;
                 r.insert(QStringLiteral("user"), userLogin[q.Field(1).asInteger()]);
                 r.insert(QStringLiteral("object"), obj->Table());
                 keys.push_back(q.Field(0).asInteger());
                 if (!q.Field(2).isNull())
                     r.insert(QStringLiteral("own"), acc[q.Field(2).asInteger()]);
                 if (!q.Field(3).isNull())
                     r.insert(QStringLiteral("noOwn"), acc[q.Field(3).asInteger()]);
                 // The same column layout as for users: the kUoaFlags columns start at position 4.
                 int i = 4;
                 for (const auto& [key, col] : kUoaFlags)
                     if (!q.Field(i++).isNull() && q.Field(i - 1).asBoolean())
                         r.insert(QString::fromLatin1(key), true);
                 ofObject.push_back(r);
             });
        // A second pass adds owner users (UUA) and owner groups (UGA) under each rights entry, and
        // leaves each list out when it is empty.
        for (size_t n = 0; n < ofObject.size(); ++n) {
            QJsonObject& r = ofObject[n];
            QJsonArray owners, ownerGroups;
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
    // "groups" and "objects" are left out when empty. "users" is always written, so an exported
    // "rights" object is never empty.
    if (!groups.isEmpty())
        out.insert(QStringLiteral("groups"), groups);
    out.insert(QStringLiteral("users"), users);
    if (!rights.isEmpty())
        out.insert(QStringLiteral("objects"), rights);
    return out;
}

// ---- apply

class Applier {
public:
    // Locator scans the text before it is parsed, so each entry's position is known for every
    // later message. Then objectAt_ and fieldAt_ are filled from the parsed document by upper-case
    // "TABLE" and "TABLE.FIELD". When names repeat, emplace keeps the first position.
    Applier(TObjList& list, const QByteArray& text, const std::function<void(const QString&)>& progress)
        : list_(list), db_(list.db()), loc_(text), progress_(progress)
    {
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
        if (err.error != QJsonParseError::NoError) {
            // A parse error is given a line by counting the newline bytes before the parser's
            // offset.
            const QByteArray head = text.left(err.offset);
            RaiseMsgFmt(QStringLiteral("Файл модели, строка %d: %s."),
                        {static_cast<int>(head.count('\n')) + 1, err.errorString()});
        }
        if (!doc.isObject() || !doc.object().value(QStringLiteral("objects")).isArray())
            loc_.Fail(QStringLiteral("ожидается объект с массивом \"objects\"."), QString());
        root_ = doc.object();
        const QJsonArray objects = root_.value(QStringLiteral("objects")).toArray();
        for (qsizetype i = 0; i < objects.size(); ++i) {
            const QJsonObject o = objects[i].toObject();
            const QString table = o.value(QStringLiteral("table")).toString().toUpper();
            const QString path = QStringLiteral("objects/%1").arg(i);
            objectAt_.emplace(table, loc_.Start(path));
            const QJsonArray fields = o.value(QStringLiteral("fields")).toArray();
            for (qsizetype j = 0; j < fields.size(); ++j)
                fieldAt_.emplace(table + u'.' + fields[j].toObject().value(QStringLiteral("field")).toString().toUpper(),
                                 loc_.Start(path + QStringLiteral("/fields/%1").arg(j)));
        }
    }

    // Check runs first and raises at the first fault, so a bad file changes nothing. The pass
    // order follows the references: all objects exist before any field names a parent, all fields
    // exist before formulas name them, and templates and hierarchy come next. Triggers and layouts
    // need fields and links, and rights need the objects created here. Returns one line per
    // change, or a single line saying that nothing changed.
    QStringList Run()
    {
        Check();
        const QJsonArray objects = root_.value(QStringLiteral("objects")).toArray();
        for (const QJsonValue& v : objects)
            ApplyObject(v.toObject());
        for (const QJsonValue& v : objects)
            ApplyFields(v.toObject(), false);
        for (const QJsonValue& v : objects)
            ApplyFields(v.toObject(), true);
        for (const QJsonValue& v : objects)
            ApplyTemplateAndTree(v.toObject());
        const QJsonArray triggers = root_.value(QStringLiteral("triggers")).toArray();
        // Each trigger gets the position of its own entry in the text, for messages.
        for (qsizetype i = 0; i < triggers.size(); ++i)
            ApplyTrigger(triggers[i].toObject(), PosOfTrigger(i));
        for (const QJsonValue& v : objects)
            ApplyLayouts(v.toObject());
        ApplyRights();
        if (done_.isEmpty())
            Say(QStringLiteral("Модель уже такая, как в файле: ничего не изменено."));
        return done_;
    }

private:
    void Say(const QString& line)
    {
        // Every message is both returned from Run and passed at once to the optional progress
        // callback.
        done_ << line;
        if (progress_)
            progress_(line);
    }

    // ---- the check of the whole file, before any change

    qsizetype PosOfObject(const QString& table) const
    {
        // An unknown table gives 0, so the message falls back to a line found from the start of
        // the text.
        const auto it = objectAt_.find(table.toUpper());
        return it == objectAt_.end() ? 0 : it->second;
    }
    qsizetype PosOfField(const QString& table, const QJsonObject& f) const
    {
        // Falls back to the object's position when the field is not found, for example when its
        // "field" is empty.
        const auto it = fieldAt_.find(table.toUpper() + u'.' + f.value(QStringLiteral("field")).toString().toUpper());
        return it == fieldAt_.end() ? PosOfObject(table) : it->second;
    }
    // Where the i-th trigger entry begins in the text.
    qsizetype PosOfTrigger(qsizetype i) const { return loc_.Start(QStringLiteral("triggers/%1").arg(i)); }

    // The catalogue's object for a table, or null when the table is not in the catalogue.
    TObj* FindObj(const QString& table) const { return list_.FindObjByTable(table); }

    bool FieldKnown(const QString& table, const QString& field) const
    {
        // declared_ holds every "TABLE.FIELD" of the file in upper case, so a field declared
        // anywhere in the file counts before it exists.
        if (declared_.count(table + u'.' + field))
            return true;
        const TObj* o = FindObj(table);
        return o && o->FldList.FindByField(field);
    }
    // The object a link field leads to, from the file or the catalogue.
    QString ParentOf(const QString& table, const QString& field) const
    {
        // The file's "parent" takes precedence over the catalogue. The result is empty when the
        // field is not a link or is unknown.
        auto it = parents_.find(table + u'.' + field);
        if (it != parents_.end())
            return it->second;
        const TObj* o = FindObj(table);
        const TFld* f = o ? o->FldList.FindByField(field) : nullptr;
        return f && f->FKObj ? f->FKObj->Table() : QString();
    }
    // "LINK.LINK.FIELD" from an object: every step a link, the last a field.
    bool PathKnown(QString table, const QString& path) const
    {
        // Walks the link steps from table. From ORDERS, the path "CLIENT.CITY.NAME" goes to
        // ParentOf(ORDERS, CLIENT), then to that table's CITY parent, and checks NAME there. Any
        // step that is not a link fails, and a one-step path checks only the field.
        const QStringList steps = path.split(u'.');
        for (int i = 0; i + 1 < steps.size(); ++i) {
            table = ParentOf(table, steps[i]);
            if (table.isEmpty())
                return false;
        }
        return FieldKnown(table, steps.last());
    }
    bool RefKnown(const QString& ref) const
    {
        // Hierarchy forms are checked only as far as the table. The table is the text before '#'
        // with dots removed, so "GOODS.#group" and "GOODS#tree.SID" both give GOODS. The table
        // must declare "hierarchy" in the file or already have a tree link; the SID after "#tree."
        // is not checked here.
        if (ref.contains(u'#')) {
            const QString table = ref.left(ref.indexOf(u'#')).remove(u'.');
            const TObj* o = FindObj(table);
            return hierarchies_.count(table) || (o && TreeLinkOf(o));
        }
        const qsizetype dot = ref.indexOf(u'.');
        // A plain reference needs a dot after at least one character, and then a known field on
        // that table.
        return dot > 0 && FieldKnown(ref.left(dot), ref.mid(dot + 1));
    }

    // Checks a formula tree recursively. Every fault is placed at the field's position `at`, and
    // the line is found by searching for the quoted offending text.
    void CheckNode(const QString& table, const QJsonObject& n, qsizetype at)
    {
        if (n.contains(QStringLiteral("func"))) {
            const QString func = n.value(QStringLiteral("func")).toString();
            if (MemberOf(FrmlFuncSpec(), func) < 0)
                loc_.Fail(QStringLiteral("неизвестная функция формулы \"%1\"; допустимы: %2.")
                              .arg(func, SidsOf(FrmlFuncSpec()).join(QStringLiteral(", "))),
                          Quoted(func), at);
            const QJsonArray args = n.value(QStringLiteral("args")).toArray();
            // The argument count is checked against the function through FrmlArgCountError; an
            // empty message means the count is acceptable.
            if (const QString msg = FrmlArgCountError(static_cast<TFrmlFunc>(MemberOf(FrmlFuncSpec(), func)),
                                                      static_cast<size_t>(args.size()));
                !msg.isEmpty()) {
                // "У функции должно быть…" reads on as "в формуле у функции "Mul" должно быть…".
                QString text = msg;
                text.replace(QStringLiteral("У функции"), QStringLiteral("в формуле у функции \"%1\"").arg(func));
                loc_.Fail(text, Quoted(func), at);
            }
            for (const QJsonValue& a : args)
                CheckNode(table, a.toObject(), at);
        } else if (n.contains(QStringLiteral("field"))) {
            const QString path = n.value(QStringLiteral("field")).toString();
            if (!PathKnown(table, path))
                loc_.Fail(QStringLiteral("в формуле поле \"%1\" не найдено.").arg(path), Quoted(path), at);
        } else if (n.contains(QStringLiteral("const"))) {
            // A constant needs a known type. Its text is then parsed by FormulaConst under At, so
            // a refusal is reported at this field's line.
            const int type = MemberOf(FldTypeSpec(), n.value(QStringLiteral("type")).toString());
            if (type < 0)
                loc_.Fail(QStringLiteral("у константы формулы не указан или неизвестен тип."),
                          QStringLiteral("\"const\""), at);
            const QString text = n.value(QStringLiteral("const")).toString();
            At(at, Quoted(text), [&] { FormulaConst(db_, text, static_cast<TFldType>(type)); });
        } else {
            // A node that has none of the three keys is refused. CheckNodeKeys has already refused
            // any other key.
            loc_.Fail(QStringLiteral("элемент формулы должен содержать \"func\", \"field\" или \"const\"."),
                      QStringLiteral("\"formula\""), at);
        }
    }

    // Each key a place of the file may hold, with the kind of value it takes.
    using Keys = std::vector<std::pair<QString, QJsonValue::Type>>;

    // A misspelt key, or a value of the wrong kind, would otherwise be passed
    // over and its setting silently lost.
    void CheckKeys(const QJsonObject& j, const Keys& known, const QString& where, qsizetype at) const
    {
        // The first unknown key raises and lists every allowed key. A known key whose value has
        // the wrong kind also raises; "length": "20" is refused because it must be a number. A
        // null value passes for any key. An expected kind of Undefined accepts any kind, which is
        // how layout columns are declared.
        QStringList names;
        for (const auto& [name, type] : known)
            names << name;
        for (auto it = j.begin(); it != j.end(); ++it) {
            const auto k = std::find_if(known.begin(), known.end(), [&](const auto& p) { return p.first == it.key(); });
            if (k == known.end())
                loc_.Fail(QStringLiteral("неизвестный ключ \"%1\" %2; допустимы: %3.")
                              .arg(it.key(), where, names.join(QStringLiteral(", "))),
                          Quoted(it.key()), at);
            if (k->second != QJsonValue::Undefined && it.value().type() != k->second && !it.value().isNull())
                loc_.Fail(QStringLiteral("значение \"%1\" %2 должно быть %3.").arg(it.key(), where, KindName(k->second)),
                          Quoted(it.key()), at);
        }
    }

    // Names the expected kind in messages. Object and every other kind fall to the default.
    static QString KindName(QJsonValue::Type t)
    {
        switch (t) {
        case QJsonValue::Bool: return QStringLiteral("true или false");
        case QJsonValue::Double: return QStringLiteral("числом");
        case QJsonValue::String: return QStringLiteral("текстом в кавычках");
        case QJsonValue::Array: return QStringLiteral("списком [...]");
        default: return QStringLiteral("объектом {...}");
        }
    }

    // Adds one boolean key for each pair in a flag table to the given keys.
    static Keys WithFlags(const auto& flags, Keys keys)
    {
        for (const auto& [key, col] : flags)
            keys.emplace_back(QString::fromLatin1(key), QJsonValue::Bool);
        return keys;
    }

    // Checks the key names and value kinds of every place in the file before any value is checked.
    // Objects, layouts and their rows report at the object's start, fields at the field's start,
    // and each trigger, user and rights entry at its own start.
    void CheckAllKeys() const
    {
        using T = QJsonValue::Type;
        CheckKeys(root_,
                  {{QStringLiteral("objects"), T::Array}, {QStringLiteral("triggers"), T::Array},
                   {QStringLiteral("rights"), T::Object}},
                  QStringLiteral("в файле"), 0);
        const Keys objKeys = WithFlags(kObjFlags, {{QStringLiteral("table"), T::String},
                                                   {QStringLiteral("name"), T::String},
                                                   {QStringLiteral("name2"), T::String},
                                                   {QStringLiteral("key"), T::String},
                                                   {QStringLiteral("hierarchy"), T::Bool},
                                                   {QStringLiteral("fields"), T::Array},
                                                   {QStringLiteral("valueTemplate"), T::Array},
                                                   {QStringLiteral("template"), T::String},
                                                   {QStringLiteral("layouts"), T::Object}});
        const Keys fldKeys = WithFlags(kFldFlags, {{QStringLiteral("field"), T::String},
                                                   {QStringLiteral("name"), T::String},
                                                   {QStringLiteral("type"), T::String},
                                                   {QStringLiteral("length"), T::Double},
                                                   {QStringLiteral("sid"), T::String},
                                                   {QStringLiteral("parent"), T::String},
                                                   {QStringLiteral("rule"), T::String},
                                                   {QStringLiteral("cascadeTrigger"), T::Bool},
                                                   {QStringLiteral("linkName"), T::String},
                                                   {QStringLiteral("formula"), T::Object}});
        // The keys allowed directly under "layouts" are the three kinds' keys, each an array.
        Keys layoutKeys;
        for (const LayoutKind& k : kLayouts)
            layoutKeys.emplace_back(QString::fromLatin1(k.key), T::Array);
        for (const QJsonValue& v : root_.value(QStringLiteral("objects")).toArray()) {
            const QJsonObject o = v.toObject();
            const QString table = o.value(QStringLiteral("table")).toString().toUpper();
            const qsizetype at = PosOfObject(table);
            CheckKeys(o, objKeys, QStringLiteral("у объекта \"%1\"").arg(table), at);
            for (const QJsonValue& fv : o.value(QStringLiteral("fields")).toArray()) {
                const QJsonObject f = fv.toObject();
                const QString field = f.value(QStringLiteral("field")).toString();
                const qsizetype fat = PosOfField(table, f);
                CheckKeys(f, fldKeys, QStringLiteral("у поля \"%1\"").arg(field), fat);
                if (f.contains(QStringLiteral("formula")))
                    CheckNodeKeys(f.value(QStringLiteral("formula")).toObject(), fat);
            }
            const QJsonObject layouts = o.value(QStringLiteral("layouts")).toObject();
            CheckKeys(layouts, layoutKeys, QStringLiteral("в макетах объекта \"%1\"").arg(table), at);
            for (const LayoutKind& k : kLayouts)
                for (const QJsonValue& rv : layouts.value(QString::fromLatin1(k.key)).toArray()) {
                    const QJsonObject row = rv.toObject();
                    // A head row may hold any column of its table plus the kind's item list. An
                    // item row may hold only its table's columns.
                    CheckKeys(row, ColumnKeys(k.table, QString::fromLatin1(k.itemsKey)),
                              QStringLiteral("в макете объекта \"%1\"").arg(table), at);
                    for (const QJsonValue& iv : row.value(QString::fromLatin1(k.itemsKey)).toArray())
                        CheckKeys(iv.toObject(), ColumnKeys(k.items, QString()),
                                  QStringLiteral("в макете объекта \"%1\"").arg(table), at);
                }
        }
        const Keys triKeys = {{QStringLiteral("type"), T::String},   {QStringLiteral("link"), T::String},
                              {QStringLiteral("receiver"), T::String}, {QStringLiteral("source"), T::String},
                              {QStringLiteral("source2"), T::String},  {QStringLiteral("position"), T::Double}};
        const QJsonArray triggers = root_.value(QStringLiteral("triggers")).toArray();
        for (qsizetype i = 0; i < triggers.size(); ++i)
            CheckKeys(triggers[i].toObject(), triKeys, QStringLiteral("у триггера"), PosOfTrigger(i));
        const QJsonObject rights = root_.value(QStringLiteral("rights")).toObject();
        // Groups and the rights object itself are reported at the start of "rights"; users and
        // rights entries have their own starts.
        const qsizetype rat = loc_.Start(QStringLiteral("rights"));
        CheckKeys(rights, {{QStringLiteral("groups"), T::Array}, {QStringLiteral("users"), T::Array},
                           {QStringLiteral("objects"), T::Array}},
                  QStringLiteral("в правах"), rat);
        for (const QJsonValue& g : rights.value(QStringLiteral("groups")).toArray())
            CheckKeys(g.toObject(), {{QStringLiteral("name"), T::String}, {QStringLiteral("parent"), T::String}},
                      QStringLiteral("у группы"), rat);
        // "password" is accepted for users although the exporter never writes it. It is used only
        // when a user is created.
        const Keys usrKeys = WithFlags(kUsrFlags, {{QStringLiteral("login"), T::String},
                                                   {QStringLiteral("name"), T::String},
                                                   {QStringLiteral("group"), T::String},
                                                   {QStringLiteral("password"), T::String}});
        const QJsonArray users = rights.value(QStringLiteral("users")).toArray();
        for (qsizetype i = 0; i < users.size(); ++i)
            CheckKeys(users[i].toObject(), usrKeys, QStringLiteral("у пользователя"),
                      loc_.Start(QStringLiteral("rights/users/%1").arg(i)));
        const Keys uoaKeys = WithFlags(kUoaFlags, {{QStringLiteral("user"), T::String},
                                                   {QStringLiteral("object"), T::String},
                                                   {QStringLiteral("own"), T::String},
                                                   {QStringLiteral("noOwn"), T::String},
                                                   {QStringLiteral("owners"), T::Array},
                                                   {QStringLiteral("ownerGroups"), T::Array}});
        const QJsonArray objs = rights.value(QStringLiteral("objects")).toArray();
        for (qsizetype i = 0; i < objs.size(); ++i) {
            const qsizetype at = loc_.Start(QStringLiteral("rights/objects/%1").arg(i));
            const QJsonObject r = objs[i].toObject();
            CheckKeys(r, uoaKeys, QStringLiteral("в правах на объект"), at);
            for (const QJsonValue& o : r.value(QStringLiteral("owners")).toArray())
                CheckKeys(o.toObject(), {{QStringLiteral("user"), T::String}, {QStringLiteral("level"), T::String}},
                          QStringLiteral("у владельца"), at);
            for (const QJsonValue& o : r.value(QStringLiteral("ownerGroups")).toArray())
                CheckKeys(o.toObject(), {{QStringLiteral("group"), T::String}, {QStringLiteral("level"), T::String}},
                          QStringLiteral("у группы владельцев"), at);
        }
    }

    // ---- rights: who may do what with the model's objects

    std::set<QString> Stored(const char* sql) const
    {
        // The first column of every result row, as a set of strings.
        std::set<QString> out;
        auto q = db_.CreateIBSQLS(false);
        q->SetSQL(QString::fromLatin1(sql));
        for (q->ExecQuery(); !q->Eof(); q->Next())
            out.insert(q->Field(0).asString());
        q->Close();
        return out;
    }

    // The stored groups and users start the sets, and each file entry is added once it passes. An
    // entry can therefore refer only to a group or user that is stored or named earlier in the
    // file. A group's parent is required: it must resolve to one of these groups.
    void CheckRights()
    {
        const QJsonObject rights = root_.value(QStringLiteral("rights")).toObject();
        std::set<QString> groups = Stored("select USRGRP_NAME from USRGRP"), users = Stored("select USR_LOGIN from USR");
        std::set<QString> fileGroups, fileUsers, pairs;
        const QJsonArray gs = rights.value(QStringLiteral("groups")).toArray();
        for (qsizetype i = 0; i < gs.size(); ++i) {
            const QJsonObject g = gs[i].toObject();
            const qsizetype at = loc_.Start(QStringLiteral("rights/groups/%1").arg(i));
            const QString name = g.value(QStringLiteral("name")).toString(), parent = g.value(QStringLiteral("parent")).toString();
            if (name.isEmpty())
                loc_.Fail(QStringLiteral("у группы пользователей не указано название (\"name\")."), QString(), at);
            // A group name may appear only once in the file; the same holds for user logins below.
            if (!fileGroups.insert(name).second)
                loc_.Fail(QStringLiteral("группа \"%1\" описана дважды.").arg(name), Quoted(name), at);
            if (!groups.count(parent))
                loc_.Fail(QStringLiteral("у группы \"%1\" не найдена родительская группа \"%2\".").arg(name, parent),
                          Quoted(parent), at);
            groups.insert(name);
        }
        const QJsonArray us = rights.value(QStringLiteral("users")).toArray();
        for (qsizetype i = 0; i < us.size(); ++i) {
            const QJsonObject u = us[i].toObject();
            const qsizetype at = loc_.Start(QStringLiteral("rights/users/%1").arg(i));
            const QString login = u.value(QStringLiteral("login")).toString();
            if (login.isEmpty())
                loc_.Fail(QStringLiteral("у пользователя не указан логин (\"login\")."), QString(), at);
            if (!fileUsers.insert(login).second)
                loc_.Fail(QStringLiteral("пользователь \"%1\" описан дважды.").arg(login), Quoted(login), at);
            const QString group = u.value(QStringLiteral("group")).toString();
            // The group of a user is optional, but when given it must be known.
            if (!group.isEmpty() && !groups.count(group))
                loc_.Fail(QStringLiteral("у пользователя \"%1\" не найдена группа \"%2\".").arg(login, group),
                          Quoted(group), at);
            users.insert(login);
        }
        const QJsonArray os = rights.value(QStringLiteral("objects")).toArray();
        for (qsizetype i = 0; i < os.size(); ++i) {
            const QJsonObject r = os[i].toObject();
            const qsizetype at = loc_.Start(QStringLiteral("rights/objects/%1").arg(i));
            const QString user = r.value(QStringLiteral("user")).toString();
            const QString table = r.value(QStringLiteral("object")).toString().toUpper();
            if (!users.count(user))
                loc_.Fail(QStringLiteral("в правах пользователь \"%1\" не найден.").arg(user), Quoted(user), at);
            const TObj* obj = FindObj(table);
            // A rights entry may name an object of the file, or a catalogue object that is not
            // meta.
            if (!objectAt_.count(table) && (!obj || obj->Meta()))
                loc_.Fail(QStringLiteral("в правах объект \"%1\" не найден.").arg(table), Quoted(table), at);
            // One entry per pair of user and object. The pair is joined with '|' to form a single
            // set key.
            if (!pairs.insert(user + u'|' + table).second)
                loc_.Fail(QStringLiteral("права пользователя \"%1\" на объект \"%2\" описаны дважды.").arg(user, table),
                          Quoted(user), at);
            // An empty level passes, meaning no access is stored; otherwise the level must be in
            // the given list.
            auto level = [&](const QString& key, const QStringList& allowed) {
                const QString v = r.value(key).toString();
                if (!v.isEmpty() && !allowed.contains(v))
                    loc_.Fail(QStringLiteral("уровень доступа \"%1\" недопустим для \"%2\"; допустимы: %3.")
                                  .arg(v, key, allowed.join(QStringLiteral(", "))),
                              Quoted(v), at);
            };
            level(QStringLiteral("own"), kOwnLevels);
            level(QStringLiteral("noOwn"), kNoOwnLevels);
            // Owner entries name a user and owner group entries name a group. Each must be known,
            // and its level is required from kOwnerLevels.
            for (const char* kind : {"owners", "ownerGroups"})
                for (const QJsonValue& ov : r.value(QString::fromLatin1(kind)).toArray()) {
                    const QJsonObject o = ov.toObject();
                    const bool byGroup = qstrcmp(kind, "ownerGroups") == 0;
                    const QString who = o.value(byGroup ? QStringLiteral("group") : QStringLiteral("user")).toString();
                    if (!(byGroup ? groups : users).count(who))
                        loc_.Fail(QStringLiteral("в правах %1 \"%2\" не найден%3.")
                                      .arg(byGroup ? QStringLiteral("группа") : QStringLiteral("пользователь"), who,
                                           byGroup ? QStringLiteral("а") : QString()),
                                  Quoted(who), at);
                    const QString v = o.value(QStringLiteral("level")).toString();
                    if (!kOwnerLevels.contains(v))
                        loc_.Fail(QStringLiteral("уровень доступа владельца \"%1\" недопустим; допустимы: %2.")
                                      .arg(v, kOwnerLevels.join(QStringLiteral(", "))),
                                  Quoted(v), at);
                }
        }
    }

    Value AccCode(const QString& sid) const
    {
        // An empty level and "NoAccess" both become a null column. Any other SID, already checked
        // by CheckRights, is turned into the database code for that level.
        if (sid.isEmpty() || sid == u"NoAccess")
            return Value();  // no access is stored as nothing
        return db_.AccToCode(static_cast<TAcc>(MemberOf(AccSpec(), sid)));
    }

    // Writes a rights row through its record (and so through its rights check)
    // when it differs; returns whether it did.
    bool WriteRow(const QString& table, Value& id, const std::vector<std::pair<QString, Value>>& values)
    {
        // A null id means a new row: defaults are set, every value is written, and the row is
        // posted. Otherwise the row is loaded with all its columns and NoAcc set, and a column is
        // set only when it differs. Two nulls are equal, and two non-null values are compared with
        // ==. After a post, id holds the record's key, so the caller can hang child rows from a
        // UOA row it has just made.
        TObj* obj = list_.GetObjByTable(table);
        TRec rec(list_, obj, true);
        if (id.isNull()) {
            rec.SetDefaultValues();
        } else {
            rec.AddAllToSelect();
            rec.NoAcc = true;
            rec.SetRecId(id);
        }
        bool changed = id.isNull();
        for (const auto& [column, v] : values) {
            TRecItem& item = rec.RecItemByField(column);
            const Value cur = item.value();
            if (!id.isNull() && ((cur.isNull() && v.isNull()) || (!cur.isNull() && !v.isNull() && cur == v)))
                continue;
            item.SetValue(v);
            changed = true;
        }
        if (changed) {
            rec.Post();
            id = rec.RecId;
        }
        return changed;
    }

    // Applies groups, users and rights entries in that order, so each step finds what the earlier
    // one wrote.
    void ApplyRights()
    {
        const QJsonObject rights = root_.value(QStringLiteral("rights")).toObject();
        TObj& grpObj = *list_.GetObjByTable(QStringLiteral("USRGRP"));
        // The group tree is loaded once; groups added below become findable in it by caption at
        // once.
        TTreeGrp tree(list_);
        tree.Load(&grpObj);
        auto groupId = [&](const QString& name) -> Value {
            for (TTreeGrpItem* g : tree.Items())
                if (g->Capt() == name)
                    return g->Id();
            return Value();
        };
        const QJsonArray gs = rights.value(QStringLiteral("groups")).toArray();
        for (qsizetype i = 0; i < gs.size(); ++i) {
            const QJsonObject g = gs[i].toObject();
            const QString name = g.value(QStringLiteral("name")).toString();
            // A group that already exists by name is left where it is; only missing groups are
            // created, each under its named parent.
            if (!groupId(name).isNull())
                continue;
            At(loc_.Start(QStringLiteral("rights/groups/%1").arg(i)), Quoted(name), [&] {
                auto item = tree.CreateTreeItem();
                item->SetCapt(name);
                tree.Add(tree.FindById(groupId(g.value(QStringLiteral("parent")).toString())), std::move(item));
            });
            Say(QStringLiteral("Создана группа пользователей \"%1\".").arg(name));
        }
        // The key of the user with this login, or null when there is none.
        auto userId = [&](const QString& login) {
            auto q = db_.CreateIBSQLS(false);
            q->SetSQL(QStringLiteral("select USR_ID from USR where USR_LOGIN = :L"));
            q->SetParam(QStringLiteral("L"), login);
            q->ExecQuery();
            const Value id = q->Eof() ? Value() : q->Field(0);
            q->Close();
            return id;
        };
        const QJsonArray us = rights.value(QStringLiteral("users")).toArray();
        for (qsizetype i = 0; i < us.size(); ++i) {
            const QJsonObject u = us[i].toObject();
            const QString login = u.value(QStringLiteral("login")).toString();
            const Value had = userId(login);
            TRecUsr rec(list_);
            // A password is set only when a user is created and the file gives one; existing users
            // keep theirs.
            if (had.isNull()) {
                rec.SetDefaultValues();
                rec.Set(QStringLiteral("USR_LOGIN"), login);
                if (u.contains(QStringLiteral("password")))
                    rec.Set(QStringLiteral("USR_PAS"), u.value(QStringLiteral("password")).toString());
            } else {
                rec.Open(had.asInteger());
            }
            bool changed = had.isNull();
            // The display name defaults to the login. An empty group clears the user's group. Each
            // user flag is stored as 1 or 0.
            changed |= SetIfDiffers(rec, QStringLiteral("USR_NAME"), u.value(QStringLiteral("name")).toString(login));
            const QString group = u.value(QStringLiteral("group")).toString();
            changed |= SetIfDiffers(rec, QStringLiteral("USRGRP_ID"), group.isEmpty() ? Value() : groupId(group));
            for (const auto& [key, col] : kUsrFlags)
                changed |= SetIfDiffers(rec, QString::fromLatin1(col), Flag(u, key));
            if (!changed)
                continue;
            // The save runs under At, so a refusal by the record names this user's line.
            At(loc_.Start(QStringLiteral("rights/users/%1").arg(i)), Quoted(login), [&] { rec.Save(); });
            Say(had.isNull() ? QStringLiteral("Создан пользователь \"%1\".").arg(login)
                             : QStringLiteral("Изменен пользователь \"%1\".").arg(login));
        }
        // The objects this file made are the applying user's to use when the file says nothing of him.
        const QString me = db_.SelVals(QStringLiteral("USR_LOGIN"), QStringLiteral("USR"), {QStringLiteral("USR_ID")},
                                       {Value(db_.CurrentUserId)})
                               .asString();
        // described counts the entries that come from the file. Each table created in this run
        // that has no entry for the applying user gets an appended entry with Full levels and
        // every flag set.
        QJsonArray os = rights.value(QStringLiteral("objects")).toArray();
        const qsizetype described = os.size();
        for (const QString& table : created_) {
            bool named = false;
            for (const QJsonValue& v : os)
                named = named || (v.toObject().value(QStringLiteral("user")).toString() == me &&
                                  v.toObject().value(QStringLiteral("object")).toString().toUpper() == table);
            if (named)
                continue;
            QJsonObject full{{QStringLiteral("user"), me}, {QStringLiteral("object"), table},
                             {QStringLiteral("own"), QStringLiteral("Full")}, {QStringLiteral("noOwn"), QStringLiteral("Full")}};
            for (const auto& [key, col] : kUoaFlags)
                full.insert(QString::fromLatin1(key), true);
            os.append(full);
        }
        // Each rights entry and its owner rows are written inside one ChangeTransaction and
        // committed together at the end. Appended entries report at their object's position,
        // because they have no text of their own.
        for (qsizetype i = 0; i < os.size(); ++i) {
            const QJsonObject r = os[i].toObject();
            const QString user = r.value(QStringLiteral("user")).toString();
            const QString table = r.value(QStringLiteral("object")).toString().toUpper();
            // The object exists by this point: ApplyObject created every table of the file.
            const Value usr = userId(user), obj(Obj(table).Id());
            auto q = db_.CreateIBSQLS(false);
            q->SetSQL(QStringLiteral("select UOA_ID from UOA where USR_ID = :U and OBJ_ID = :O"));
            q->SetParam(QStringLiteral("U"), usr);
            q->SetParam(QStringLiteral("O"), obj);
            q->ExecQuery();
            // An existing UOA row for this user and object is updated in place; otherwise WriteRow
            // creates one and fills uoa for the owner rows.
            Value uoa = q->Eof() ? Value() : q->Field(0);
            q->Close();
            const bool isNew = uoa.isNull();
            bool changed = false;
            At(i < described ? loc_.Start(QStringLiteral("rights/objects/%1").arg(i)) : PosOfObject(table), Quoted(user), [&] {
                ChangeTransaction tr(db_);
                std::vector<std::pair<QString, Value>> values{
                    {QStringLiteral("USR_ID"), usr},
                    {QStringLiteral("OBJ_ID"), obj},
                    {QStringLiteral("OWNACC_ID"), AccCode(r.value(QStringLiteral("own")).toString())},
                    {QStringLiteral("NOOWNACC_ID"), AccCode(r.value(QStringLiteral("noOwn")).toString())}};
                for (const auto& [key, col] : kUoaFlags)
                    values.emplace_back(QString::fromLatin1(col), Flag(r, key));
                changed = WriteRow(QStringLiteral("UOA"), uoa, values);
                for (const char* kind : {"owners", "ownerGroups"}) {
                    const bool byGroup = qstrcmp(kind, "ownerGroups") == 0;
                    const QString table2 = byGroup ? QStringLiteral("UGA") : QStringLiteral("UUA");
                    const QString whoColumn = byGroup ? QStringLiteral("USRGRP_ID") : QStringLiteral("USR_ID");
                    for (const QJsonValue& ov : r.value(QString::fromLatin1(kind)).toArray()) {
                        const QJsonObject o = ov.toObject();
                        const Value who = byGroup ? groupId(o.value(QStringLiteral("group")).toString())
                                                  : userId(o.value(QStringLiteral("user")).toString());
                        // Finds any owner row already held for this rights row and this user or
                        // group, so that WriteRow updates it rather than adding a second. Owner
                        // rows that the file does not name are left as they are.
                        auto f = db_.CreateIBSQLC();
                        f->SetSQL(QStringLiteral("select %1_ID from %1 where UOA_ID = :U and %2 = :W").arg(table2, whoColumn));
                        f->SetParam(QStringLiteral("U"), uoa);
                        f->SetParam(QStringLiteral("W"), who);
                        f->ExecQuery();
                        Value row = f->Eof() ? Value() : f->Field(0);
                        f->Close();
                        changed |= WriteRow(table2, row,
                                            {{QStringLiteral("UOA_ID"), uoa},
                                             {whoColumn, who},
                                             {QStringLiteral("ACC_ID"), AccCode(o.value(QStringLiteral("level")).toString())}});
                    }
                }
                tr.Commit();
            });
            if (changed)
                Say(isNew ? QStringLiteral("Права пользователя \"%1\" на объект %2 записаны.").arg(user, table)
                          : QStringLiteral("Изменены права пользователя \"%1\" на объект %2.").arg(user, table));
        }
        // After new objects, the current user's rights are reloaded so that the entries just
        // written take effect in the session.
        if (!created_.empty())
            list_.LoadUOA(db_.CurrentUserId, Value());
    }

    // Each formula node may hold only these five keys, checked for every nested argument. Which
    // combination of them is allowed is checked later by CheckNode.
    void CheckNodeKeys(const QJsonObject& n, qsizetype at) const
    {
        using T = QJsonValue::Type;
        CheckKeys(n,
                  {{QStringLiteral("func"), T::String},
                   {QStringLiteral("args"), T::Array},
                   {QStringLiteral("field"), T::String},
                   {QStringLiteral("const"), T::String},
                   {QStringLiteral("type"), T::String}},
                  QStringLiteral("в формуле"), at);
        for (const QJsonValue& a : n.value(QStringLiteral("args")).toArray())
            CheckNodeKeys(a.toObject(), at);
    }

    // Layout rows are written as stored: their values are looked up by kind when they are written.
    static Keys ColumnKeys(const char* table, const QString& itemsKey)
    {
        // Every column of the system table is allowed with any kind of value; RefValue interprets
        // each value when it is written.
        Keys keys;
        for (const SysColumn& c : FindSystemTable(QString::fromLatin1(table))->columns)
            keys.emplace_back(c.name, QJsonValue::Undefined);
        if (!itemsKey.isEmpty())
            keys.emplace_back(itemsKey, QJsonValue::Array);
        return keys;
    }

    void Check()
    {
        // Key names and rights come first, then the declarations of the whole file, then
        // per-object checks and triggers. Each fault raises at once, before any write.
        CheckAllKeys();
        CheckRights();
        const QJsonArray objects = root_.value(QStringLiteral("objects")).toArray();
        std::set<QString> tables, keys;
        // What the file declares, for the references below.
        for (qsizetype i = 0; i < objects.size(); ++i) {
            const QJsonObject o = objects[i].toObject();
            const QString table = o.value(QStringLiteral("table")).toString().toUpper();
            const qsizetype start = loc_.Start(QStringLiteral("objects/%1").arg(i));
            if (table.isEmpty())
                loc_.Fail(QStringLiteral("у объекта не указана таблица (\"table\")."), QString(), start);
            if (!tables.insert(table).second)
                loc_.Fail(QStringLiteral("таблица \"%1\" описана дважды.").arg(table), QString(), start);
            if (o.value(QStringLiteral("name")).toString().isEmpty())
                loc_.Fail(QStringLiteral("у объекта \"%1\" не указано название (\"name\").").arg(table), Quoted(table));
            // Tables that the catalogue holds as system or meta objects are refused.
            if (const TObj* existing = FindObj(table); existing && (existing->Sys() || existing->Meta()))
                loc_.Fail(QStringLiteral("\"%1\" — системная таблица, ее не описывают в модели.").arg(table),
                          Quoted(table));
            for (const QJsonValue& fv : o.value(QStringLiteral("fields")).toArray()) {
                const QJsonObject f = fv.toObject();
                const QString field = f.value(QStringLiteral("field")).toString().toUpper();
                declared_.insert(table + u'.' + field);
                if (const int t = MemberOf(FldTypeSpec(), f.value(QStringLiteral("type")).toString()); t >= 0)
                    types_[table + u'.' + field] = static_cast<TFldType>(t);
                if (o.value(QStringLiteral("hierarchy")).toBool())
                    hierarchies_.insert(table);
                if (f.contains(QStringLiteral("parent")))
                    parents_[table + u'.' + field] = f.value(QStringLiteral("parent")).toString().toUpper();
            }
        }
        for (const QJsonValue& v : objects) {
            const QJsonObject o = v.toObject();
            const QString table = o.value(QStringLiteral("table")).toString().toUpper();
            const qsizetype at = PosOfObject(table);
            // New names are checked here too, so that a bad one stops the file before any change.
            const TObj* existing = FindObj(table);
            // For a new object the table name is checked as an identifier, and a named key must be
            // unique in the file and pass CheckNewKey. An existing object's key may be repeated
            // but not renamed.
            const QString key = o.value(QStringLiteral("key")).toString().toUpper();
            if (!existing) {
                At(at, Quoted(table), [&] { CheckIdent(table); });
                if (!key.isEmpty()) {
                    if (!keys.insert(key).second)
                        loc_.Fail(QStringLiteral("ключ \"%1\" уже назван у другого объекта файла: у каждого объекта свой "
                                                 "ключевой столбец.")
                                      .arg(key),
                                  QStringLiteral("\"key\""), at);
                    At(at, QStringLiteral("\"key\""), [&] { CheckNewKey(db_, key); });
                }
            } else if (!key.isEmpty() && existing->PKFld && existing->PKFld->Field() != key) {
                loc_.Fail(QStringLiteral("ключ существующего объекта \"%1\" (%2) изменить нельзя.")
                              .arg(table, existing->PKFld->Field()),
                          QStringLiteral("\"key\""), at);
            }
            // The row the table would have, with every new column of the file.
            std::vector<ColumnSize> row = existing ? StoredColumns(db_, existing->Table()) : std::vector<ColumnSize>{{4, 4}};
            // The table's row size is estimated from its stored columns, or from a single {4, 4}
            // entry for a new table. A new hierarchy adds one link column.
            if (o.value(QStringLiteral("hierarchy")).toBool() && !(existing && TreeLinkOf(existing)))
                row.push_back(SizeOf(ftFK, 0));
            // All column names the table will have, in order, so that each new column is checked
            // against those already present.
            QStringList columns;
            std::set<QString> seen;
            if (existing)
                for (const TFld* f : existing->FldList)
                    columns << f->Field();
            for (const QJsonValue& fv : o.value(QStringLiteral("fields")).toArray()) {
                const QJsonObject f = fv.toObject();
                const QString field = f.value(QStringLiteral("field")).toString();
                const qsizetype fat = PosOfField(table, f);
                const TFld* had = existing ? existing->FldList.FindByField(field.toUpper()) : nullptr;
                // The duplicate check is case-insensitive: "Name" and "NAME" are the same column.
                if (!field.isEmpty() && !seen.insert(field.toUpper()).second)
                    loc_.Fail(QStringLiteral("поле \"%1\" описано у объекта \"%2\" дважды.").arg(field, table),
                              Quoted(field), fat);
                if (!field.isEmpty() && !had)
                    At(fat, Quoted(field), [&] { CheckNewColumn(field.toUpper()); });
                if (!field.isEmpty() && !had) {
                    At(fat, Quoted(field), [&] {
                        CheckColumnFree(o.value(QStringLiteral("name")).toString(), columns, field.toUpper());
                    });
                    columns << field.toUpper();
                }
                if (field.isEmpty())
                    loc_.Fail(QStringLiteral("у поля объекта \"%1\" не указано имя столбца (\"field\").").arg(table),
                              QStringLiteral("\"name\""), at);
                const QString type = f.value(QStringLiteral("type")).toString();
                const int t = MemberOf(FldTypeSpec(), type);
                // The key type cannot be declared, because the object makes its own key field.
                if (t < 0 || t == ftPK)
                    loc_.Fail(QStringLiteral("у поля \"%1\" неизвестный тип \"%2\"; допустимы: %3.")
                                  .arg(field, type,
                                       QStringLiteral("Str, FK, Integ, Bool, Num182, Num183, Num184, Date, DateTime")),
                              type.isEmpty() ? QStringLiteral("\"field\"") : Quoted(type), fat);
                // A link's parent may be in the file or in the catalogue. Its rule is optional,
                // but when given it must be a known rule.
                if (t == ftFK) {
                    const QString parent = f.value(QStringLiteral("parent")).toString().toUpper();
                    if (!tables.count(parent) && !FindObj(parent))
                        loc_.Fail(
                            QStringLiteral("у связи \"%1\" родительский объект \"%2\" не найден.").arg(field, parent),
                            f.value(QStringLiteral("parent")).toString(), fat);
                    const QString rule = f.value(QStringLiteral("rule")).toString();
                    if (!rule.isEmpty() && MemberOf(FKRuleSpec(), rule) < 0)
                        loc_.Fail(QStringLiteral("неизвестное правило удаления \"%1\"; допустимы: %2.")
                                      .arg(rule, SidsOf(FKRuleSpec()).join(QStringLiteral(", "))),
                                  Quoted(rule), fat);
                }
                // A text field needs a positive length; this message points at the object's
                // position.
                if (t == ftStr && f.value(QStringLiteral("length")).toInt() <= 0)
                    loc_.Fail(QStringLiteral("у текстового поля \"%1\" должна быть длина (\"length\") больше нуля.")
                                  .arg(field),
                              Quoted(field), at);
                const int len = f.value(QStringLiteral("length")).toInt();
                if (t == ftStr)
                    At(fat, QStringLiteral("\"length\""), [&] { CheckTextLength(field, len); });
                if (t == ftFK && !had) {
                    At(fat, Quoted(field), [&] { CheckForeignKeyName(table, field.toUpper()); });
                    if (f.value(QStringLiteral("cascadeTrigger")).toBool())
                        At(fat, QStringLiteral("\"cascadeTrigger\""), [&] {
                            CheckForeignKeyName(f.value(QStringLiteral("parent")).toString().toUpper(), table);
                        });
                }
                // Virtual fields add nothing to the row. A new field adds its type's size. A
                // longer text adds 4 per extra character with alignment 1, so going from 50 to 80
                // adds {120, 1}.
                if (!f.value(QStringLiteral("virtual")).toBool() && t >= 0) {
                    if (!had)
                        row.push_back(SizeOf(static_cast<TFldType>(t), len));
                    else if (t == ftStr && len > had->Len())
                        row.push_back({4 * static_cast<int>(len - had->Len()), 1});
                }
                // An existing column may change only what CheckExistingField allows.
                if (had)
                    CheckExistingField(*had, f, t, fat);
                if (f.contains(QStringLiteral("formula")))
                    CheckNode(table, f.value(QStringLiteral("formula")).toObject(), fat);
            }
            At(at, Quoted(table), [&] { CheckRowSize(o.value(QStringLiteral("name")).toString(), row); });
            // Without "template" the text defaults to "%s", and it must fit the number of template
            // entries.
            if (o.contains(QStringLiteral("valueTemplate")))
                At(at, QStringLiteral("\"template\""), [&] {
                    CheckValueTemplate(o.value(QStringLiteral("name")).toString(),
                                       o.value(QStringLiteral("template")).toString(QStringLiteral("%s")),
                                       static_cast<size_t>(o.value(QStringLiteral("valueTemplate")).toArray().size()));
                });
            for (const QJsonValue& tv : o.value(QStringLiteral("valueTemplate")).toArray())
                if (!PathKnown(table, tv.toString()))
                    loc_.Fail(QStringLiteral("в шаблоне значения поле \"%1\" не найдено.").arg(tv.toString()),
                              Quoted(tv.toString()), at);
            // Only an object with "reference": true may have "hierarchy": true.
            if (o.value(QStringLiteral("hierarchy")).toBool() && !o.value(QStringLiteral("reference")).toBool())
                loc_.Fail(QStringLiteral("иерархию можно включить только у справочника (\"reference\": true)."),
                          QStringLiteral("\"hierarchy\""), at);
            for (const QJsonValue& kv : o.value(QStringLiteral("layouts")).toObject())
                for (const QJsonValue& rv : kv.toArray())
                    CheckLayoutRefs(rv.toObject(), at);
        }
        const QJsonArray triggers = root_.value(QStringLiteral("triggers")).toArray();
        for (qsizetype i = 0; i < triggers.size(); ++i) {
            const QJsonObject t = triggers[i].toObject();
            const QString type = t.value(QStringLiteral("type")).toString();
            const qsizetype at = PosOfTrigger(i);
            if (MemberOf(TriTypeSpec(), type) < 0)
                loc_.Fail(QStringLiteral("неизвестный тип триггера \"%1\"; допустимы: %2.")
                              .arg(type, SidsOf(TriTypeSpec()).join(QStringLiteral(", "))),
                          Quoted(type), at);
            // Each named trigger field is converted to upper case and must resolve through
            // RefKnown.
            for (const char* key : {"link", "receiver", "source", "source2"}) {
                const QString ref = t.value(QString::fromLatin1(key)).toString().toUpper();
                if (!ref.isEmpty() && !RefKnown(ref))
                    loc_.Fail(QStringLiteral("у триггера поле \"%1\" не найдено.").arg(ref), ref, at);
            }
            // The rule as a whole, its type and the kinds of its fields, is judged by
            // TriRuleError; a fault is placed at the receiver.
            if (const QString error = TriRuleError(TriShapeOf(t)); !error.isEmpty())
                loc_.Fail(error, Quoted(t.value(QStringLiteral("receiver")).toString()), at);
        }
    }

    // The type of a field the file declares, or the catalogue's.
    TFldType TypeOf(const QString& table, const QString& field) const
    {
        // The file's type wins over the catalogue's. A field unknown to both gives ftNone.
        if (const auto it = types_.find(table + u'.' + field); it != types_.end())
            return it->second;
        const TObj* o = FindObj(table);
        const TFld* f = o ? o->FldList.FindByField(field) : nullptr;
        return f ? f->FldType() : ftNone;
    }
    // A trigger of the file by the kinds of its fields.
    TriShape TriShapeOf(const QJsonObject& t) const
    {
        // Builds the rule's shape without touching the catalogue's records. Fields named as
        // "TABLE.FIELD" carry their table and type. An empty reference, one without a dot, or a
        // hierarchy form gives nullopt. A link gives the child table and, through ParentOf, the
        // parent table.
        TriShape r;
        r.type = static_cast<TTriType>(MemberOf(TriTypeSpec(), t.value(QStringLiteral("type")).toString()));
        auto field = [&](const char* key) -> std::optional<TriField> {
            const QString ref = t.value(QString::fromLatin1(key)).toString().toUpper();
            const qsizetype dot = ref.indexOf(u'.');
            if (ref.isEmpty() || dot < 0 || ref.contains(u'#'))
                return std::nullopt;
            return TriField{ref, ref.left(dot), TypeOf(ref.left(dot), ref.mid(dot + 1))};
        };
        const QString link = t.value(QStringLiteral("link")).toString().toUpper();
        if (const qsizetype dot = link.indexOf(u'.'); dot > 0) {
            r.hasDep = true;
            r.depChild = link.left(dot);
            r.depParent = ParentOf(r.depChild, link.mid(dot + 1));
        }
        r.d = field("receiver");
        r.s = field("source");
        r.s2 = field("source2");
        return r;
    }

    // A column keeps what it was made with; the file may not ask otherwise halfway through its changes.
    void CheckExistingField(const TFld& had, const QJsonObject& f, int type, qsizetype at) const
    {
        // The type never changes. notNull, default0 and virtual must match the stored flags, and
        // an absent key counts as false, so an existing notNull field must still say "notNull":
        // true. A link keeps its parent. A rule, when given, must match. A text field's length may
        // only grow.
        const QString field = f.value(QStringLiteral("field")).toString();
        if (type != had.FldType())
            loc_.Fail(QStringLiteral("тип существующего поля \"%1\" (%2) изменить нельзя.")
                          .arg(field, SidOf(FldTypeSpec(), had.FldType())),
                      Quoted(field), at);
        for (const char* key : {"notNull", "default0", "virtual"}) {
            // The three keys are all in kFldFlags, so this lookup always finds their columns.
            const char* col = std::find_if(std::begin(kFldFlags), std::end(kFldFlags),
                                           [&](const auto& p) { return qstrcmp(p.first, key) == 0; })
                                  ->second;
            if (f.value(QString::fromLatin1(key)).toBool() != had.Flag(QString::fromLatin1(col)))
                loc_.Fail(QStringLiteral("у существующего поля \"%1\" нельзя изменить \"%2\".")
                              .arg(field, QString::fromLatin1(key)),
                          Quoted(field), at);
        }
        if (type == ftFK && had.FKObj &&
            f.value(QStringLiteral("parent")).toString().toUpper() != had.FKObj->Table())
            loc_.Fail(QStringLiteral("у существующей связи \"%1\" нельзя сменить родительский объект (%2).")
                          .arg(field, had.FKObj->Table()),
                      Quoted(field), at);
        const QString rule = f.value(QStringLiteral("rule")).toString();
        if (type == ftFK && !rule.isEmpty() && MemberOf(FKRuleSpec(), rule) != had.FKRule())
            loc_.Fail(QStringLiteral("у существующей связи \"%1\" нельзя сменить правило удаления (%2).")
                          .arg(field, SidOf(FKRuleSpec(), had.FKRule())),
                      Quoted(field), at);
        if (type == ftStr && f.value(QStringLiteral("length")).toInt() < had.Len())
            loc_.Fail(QStringLiteral("длину поля \"%1\" можно только увеличить (сейчас %2).").arg(field).arg(had.Len()),
                      Quoted(field), at);
    }

    void CheckLayoutRefs(const QJsonObject& row, qsizetype at)
    {
        // Recurses into item arrays. Only FLD_ID and DEP_ID values are checked here; the other
        // references are resolved when the rows are written.
        for (auto it = row.begin(); it != row.end(); ++it) {
            if (it.value().isArray()) {
                for (const QJsonValue& v : it.value().toArray())
                    CheckLayoutRefs(v.toObject(), at);
            } else if ((it.key() == u"FLD_ID" || it.key() == u"DEP_ID") && !RefKnown(it.value().toString())) {
                loc_.Fail(QStringLiteral("в макете поле \"%1\" не найдено.").arg(it.value().toString()),
                          Quoted(it.value().toString()), at);
            }
        }
    }

    // ---- changes, one transaction each

    // A change refused by the records is named with the line of the file that asked for it.
    template <class F>
    void At(qsizetype pos, const QString& needle, F&& change)
    {
        // A refusal raised by a record as ExceptionPos becomes a Fail at this entry's line. Any
        // other exception passes through unchanged.
        try {
            change();
        } catch (const ExceptionPos& e) {
            loc_.Fail(e.message(), needle, pos);
        }
    }
    template <class F>
    void AtField(const QString& table, const QJsonObject& f, F&& change)
    {
        // Reports at the field's entry, searching for the quoted column name.
        At(PosOfField(table, f), Quoted(f.value(QStringLiteral("field")).toString()), change);
    }
    template <class F>
    void AtObject(const QString& table, F&& change)
    {
        // Reports at the object's entry, searching for the quoted table name.
        At(PosOfObject(table), Quoted(table), change);
    }

    // Dereferenced without a test, so callers need the table to exist. Check and the earlier
    // passes make sure of that.
    TObj& Obj(const QString& table) const { return *list_.GetObjByTable(table.toUpper()); }
    TFld* Fld(const QString& ref) const
    {
        // Reads the three forms that FldRef writes. chopped(7) removes ".#group". For
        // "GOODS#tree.NAME", tree is 5, so the object is GOODS, and NAME is looked up by SID on
        // the object its tree link points to.
        if (ref.endsWith(QStringLiteral(".#group")))
            return TreeLinkOf(Obj(ref.chopped(7)))->ChildFld;
        if (const qsizetype tree = ref.indexOf(QStringLiteral("#tree.")); tree > 0)
            return TreeLinkOf(Obj(ref.left(tree)))->ParentObj->GetFldBySId(ref.mid(tree + 6));
        const qsizetype dot = ref.indexOf(u'.');
        return Obj(ref.left(dot)).GetFldByField(ref.mid(dot + 1).toUpper());
    }
    // The link fields of a path and the field at its end.
    std::pair<std::vector<qint64>, TFld*> Path(const TObj& from, const QString& path) const
    {
        // Follows each step through its link's parent object, collecting the link field ids. For
        // "CLIENT.NAME" from ORDERS it returns the id of ORDERS.CLIENT and the NAME field of the
        // client object.
        const QStringList steps = path.toUpper().split(u'.');
        const TObj* obj = &from;
        std::vector<qint64> links;
        for (int i = 0; i + 1 < steps.size(); ++i) {
            const TFld* link = obj->GetFldByField(steps[i]);
            links.push_back(link->Id());
            obj = link->FKObj;
        }
        return {links, obj->GetFldByField(steps.last())};
    }

    static bool SetIfDiffers(TRecMeta& rec, const QString& field, const Value& v)
    {
        const Value& cur = rec.Val(field);
        // Values are compared through their string forms, so 1 and "1" are equal. Null equals only
        // null. The field is set only when it differs, and the result tells the caller whether to
        // save.
        const bool same =
            (cur.isNull() && v.isNull()) || (!cur.isNull() && !v.isNull() && cur.asString() == v.asString());
        if (!same)
            rec.Set(field, v);
        return !same;
    }
    static Value Flag(const QJsonObject& j, const char* key)
    {
        // An absent, null or false key gives 0, so a flag that the file leaves out is cleared.
        return j.value(QString::fromLatin1(key)).toBool() ? 1 : 0;
    }

    // Creates or updates the object record. A new object takes its table and key column from the
    // file. name2 defaults to name, and every object flag is set as 1 or 0.
    void ApplyObject(const QJsonObject& o)
    {
        const QString table = o.value(QStringLiteral("table")).toString().toUpper();
        TObj* existing = FindObj(table);
        TRecObj rec(list_);
        if (existing)
            rec.Open(existing->Id());
        else
            rec.SetDefaultValues();
        bool changed = false;
        if (!existing) {
            rec.Set(QStringLiteral("OBJ_TABLE"), table);
            rec.KeyField = o.value(QStringLiteral("key")).toString().toUpper();
        }
        changed |= SetIfDiffers(rec, QStringLiteral("OBJ_NAME"), o.value(QStringLiteral("name")).toString());
        changed |= SetIfDiffers(rec, QStringLiteral("OBJ_NAME2"),
                                o.value(QStringLiteral("name2")).toString(o.value(QStringLiteral("name")).toString()));
        for (const auto& [key, col] : kObjFlags)
            changed |= SetIfDiffers(rec, QString::fromLatin1(col), Flag(o, key));
        // The table is recorded before saving; ApplyRights later gives the applying user rights on
        // every table recorded here.
        if (!existing)
            created_.push_back(table);
        // A new object is always saved; an existing one is saved only when something differs.
        if (!existing || changed) {
            AtObject(table, [&] { rec.Save(); });
            Say(existing ? QStringLiteral("Изменен объект \"%1\" (%2).")
                               .arg(o.value(QStringLiteral("name")).toString(), table)
                         : QStringLiteral("Создан объект \"%1\" (%2).")
                               .arg(o.value(QStringLiteral("name")).toString(), table));
        }
    }

    // Runs twice: first for the fields themselves with formulas left aside, then for formulas
    // only. The second run can then name fields of any object, including those made in the first.
    void ApplyFields(const QJsonObject& o, bool formulas)
    {
        TObj& obj = Obj(o.value(QStringLiteral("table")).toString());
        for (const QJsonValue& fv : o.value(QStringLiteral("fields")).toArray()) {
            const QJsonObject f = fv.toObject();
            const QString field = f.value(QStringLiteral("field")).toString().toUpper();
            const QString ref = obj.Table() + u'.' + field;
            TFld* existing = obj.FldList.FindByField(field);
            // A field with no formula in the file and none stored is left alone. One whose stored
            // formula renders to exactly the file's JSON is also left alone. Otherwise the file's
            // formula is written, or the stored one is cleared when the file has none.
            if (formulas) {
                const bool want = f.contains(QStringLiteral("formula"));
                const bool has = existing && existing->Frml.RootFrmlIt;
                if (!want && !has)
                    continue;
                if (want && has &&
                    Exporter(list_).Node(*existing->Frml.RootFrmlIt) == f.value(QStringLiteral("formula")).toObject())
                    continue;
                TRecFld rec(list_);
                // The field exists by this point: the first run created it.
                rec.Open(existing->Id());
                rec.SetFrml(f.contains(QStringLiteral("formula"))
                                ? Node(obj, f.value(QStringLiteral("formula")).toObject())
                                : nullptr);
                AtField(obj.Table(), f, [&] { rec.Save(); });
                Say(QStringLiteral("Формула поля %1 записана.").arg(ref));
                continue;
            }
            // An existing field is opened with NoEvents. A new one gets its object, column and
            // type, and for a link also its parent object and rule, where an empty rule means
            // fkNone.
            TRecFld rec(list_);
            const TFldType type =
                static_cast<TFldType>(MemberOf(FldTypeSpec(), f.value(QStringLiteral("type")).toString()));
            bool changed = false;
            if (existing) {
                rec.Open(existing->Id());
                rec.NoEvents = true;
            } else {
                rec.SetDefaultValues();
                rec.Set(QStringLiteral("OBJ_ID"), obj.Id());
                rec.Set(QStringLiteral("FLD_FIELD"), field);
                rec.Set(QStringLiteral("FLDTYPE_ID"), db_.FldTypeToCode(type));
                if (type == ftBool)
                    rec.SetFrml(nullptr);  // a proposal of the card; the file says what it wants
                rec.NoEvents = true;
                if (type == ftFK) {
                    rec.ParentObjId = Value(Obj(f.value(QStringLiteral("parent")).toString()).Id());
                    const QString rule = f.value(QStringLiteral("rule")).toString();
                    rec.Rule = rule.isEmpty() ? fkNone : static_cast<TFKRule>(MemberOf(FKRuleSpec(), rule));
                }
            }
            changed |= SetIfDiffers(rec, QStringLiteral("FLD_NAME"), f.value(QStringLiteral("name")).toString(field));
            if (type == ftStr)
                changed |= SetIfDiffers(rec, QStringLiteral("FLD_LEN"), f.value(QStringLiteral("length")).toInt());
            const QString sid = f.value(QStringLiteral("sid")).toString();
            changed |= SetIfDiffers(rec, QStringLiteral("FLD_SID"), sid.isEmpty() ? Value() : Value(sid));
            for (const auto& [key, col] : kFldFlags)
                changed |= SetIfDiffers(rec, QString::fromLatin1(col), Flag(f, key));
            // Only the "has formula" switch is set in this run; the formula itself is written in
            // the second.
            changed |= SetIfDiffers(rec, QStringLiteral("FLD_HASFRML"), f.contains(QStringLiteral("formula")) ? 1 : 0);
            if (!existing || changed) {
                AtField(obj.Table(), f, [&] { rec.Save(); });
                Say(existing ? QStringLiteral("Изменено поле %1.").arg(ref)
                             : QStringLiteral("Создано поле %1.").arg(ref));
            }
            // Link settings live on the dependency, so they are applied after the field record
            // that creates it is saved.
            if (type == ftFK)
                ApplyLink(obj, field, f);
        }
    }

    // Finds the dependency whose child field is this link; when there is none, nothing is done.
    // The cascade switch and the name are updated only when they differ, and an empty name clears
    // it.
    void ApplyLink(TObj& obj, const QString& field, const QJsonObject& f)
    {
        const TFld* fld = obj.GetFldByField(field);
        const TDep* dep = nullptr;
        for (const TDep* d : obj.ParentList)
            if (d->ChildFld == fld)
                dep = d;
        if (!dep)
            return;
        TRecDep rec(list_);
        rec.Open(dep->Id());
        bool changed = SetIfDiffers(rec, QStringLiteral("DEP_DELTR"), Flag(f, "cascadeTrigger"));
        const QString name = f.value(QStringLiteral("linkName")).toString();
        changed |= SetIfDiffers(rec, QStringLiteral("DEP_NAME"), name.isEmpty() ? Value() : Value(name));
        if (changed) {
            AtField(obj.Table(), f, [&] { rec.Save(); });
            Say(QStringLiteral("Изменена связь %1.%2.").arg(obj.Table(), field));
        }
    }

    // The inverse of Exporter::Node. Functions are built recursively with each child pointing back
    // to its parent, field paths become link fields plus the final field, and constants are parsed
    // back from their database string form. Names are not tested again here, because CheckNode has
    // already accepted them.
    std::unique_ptr<TFrmlIt> Node(const TObj& obj, const QJsonObject& j) const
    {
        auto n = std::make_unique<TFrmlIt>();
        if (j.contains(QStringLiteral("func"))) {
            n->Func = static_cast<TFrmlFunc>(MemberOf(FrmlFuncSpec(), j.value(QStringLiteral("func")).toString()));
            for (const QJsonValue& a : j.value(QStringLiteral("args")).toArray()) {
                auto c = Node(obj, a.toObject());
                c->Parent = n.get();
                n->FrmlItList.push_back(std::move(c));
            }
        } else if (j.contains(QStringLiteral("field"))) {
            auto [links, fld] = Path(obj, j.value(QStringLiteral("field")).toString());
            for (qint64 l : links)
                n->Path.push_back(list_.GetFldById(l));
            n->FldValue = fld;
        } else {
            n->ConstType = static_cast<TFldType>(MemberOf(FldTypeSpec(), j.value(QStringLiteral("type")).toString()));
            n->ConstValue = db_.DBStrToVarByFldType(j.value(QStringLiteral("const")).toString(), n->ConstType);
        }
        return n;
    }

    // The template entries are assigned only when the file has "valueTemplate", and the template
    // reports whether the assignment changed anything. The template text, defaulting to "%s", and
    // the hierarchy switch are compared like any other column.
    void ApplyTemplateAndTree(const QJsonObject& o)
    {
        TObj& obj = Obj(o.value(QStringLiteral("table")).toString());
        std::vector<TTmplEntry> tmpl;
        for (const QJsonValue& tv : o.value(QStringLiteral("valueTemplate")).toArray()) {
            auto [links, fld] = Path(obj, tv.toString());
            tmpl.push_back({fld->Id(), links});
        }
        TRecObj rec(list_);
        rec.Open(obj.Id());
        bool changed = false;
        if (o.contains(QStringLiteral("valueTemplate"))) {
            rec.Tmpl().Assign(tmpl);
            changed = rec.Tmpl().Modified;
        }
        const QString text = o.value(QStringLiteral("template")).toString(QStringLiteral("%s"));
        changed |= SetIfDiffers(rec, QStringLiteral("OBJ_TMPL"), text);
        changed |= SetIfDiffers(rec, QStringLiteral("OBJ_HASTREE"), Flag(o, "hierarchy"));
        if (changed) {
            AtObject(obj.Table(), [&] { rec.Save(); });
            Say(QStringLiteral("Объект %1: шаблон значения и иерархия записаны.").arg(obj.Table()));
        }
    }

    // Resolves the rule's fields, and takes the link's dependency from its object's parents. A
    // stored rule with the same type, receiver, sources and dependency counts as present and is
    // skipped. "is not distinct from" lets a missing source match a null column. The position
    // plays no part in the match.
    void ApplyTrigger(const QJsonObject& t, qsizetype at)
    {
        TTriRule r;
        r.Type = static_cast<TTriType>(MemberOf(TriTypeSpec(), t.value(QStringLiteral("type")).toString()));
        auto fld = [&](const char* key) {
            const QString ref = t.value(QString::fromLatin1(key)).toString();
            return ref.isEmpty() ? nullptr : Fld(ref);
        };
        if (TFld* link = fld("link"))
            for (TDep* d : link->Obj->ParentList)
                if (d->ChildFld == link)
                    r.Dep = d;
        r.DFld = fld("receiver");
        r.SFld = fld("source");
        r.S2Fld = fld("source2");
        r.Pos = t.value(QStringLiteral("position")).toInt();
        auto q = db_.CreateIBSQLS(false);
        q->SetSQL(QStringLiteral(
            "select count(*) from TRI where TRITYPE_ID = :T and DFLD_ID = :D and SFLD_ID is not distinct "
            "from :S and S2FLD_ID is not distinct from :S2 and DEP_ID is not distinct from :DEP"));
        q->SetParam(QStringLiteral("T"), Value(db_.TriTypeToCode(r.Type)));
        q->SetParam(QStringLiteral("D"), Value(r.DFld->Id()));
        q->SetParam(QStringLiteral("S"), r.SFld ? Value(r.SFld->Id()) : Value());
        q->SetParam(QStringLiteral("S2"), r.S2Fld ? Value(r.S2Fld->Id()) : Value());
        q->SetParam(QStringLiteral("DEP"), r.Dep ? Value(r.Dep->Id()) : Value());
        q->ExecQuery();
        const bool exists = q->Field(0).asInteger() > 0;
        q->Close();
        if (exists)
            return;
        At(at, Quoted(t.value(QStringLiteral("receiver")).toString()), [&] { AddTriRule(list_, r, true); });
        Say(QStringLiteral("Создан триггер %1 → %2.")
                .arg(t.value(QStringLiteral("type")).toString(), t.value(QStringLiteral("receiver")).toString()));
    }

    // Reverses Exporter::Row. A boolean becomes 1 or 0. FLD gives the field's id, and DEP gives
    // the dependency of the named link field, or null when there is none. OBJ gives the object's
    // id, and another referenced table gives the _ID found by _SID. Text is kept, and a number is
    // converted to a 64-bit integer, dropping any fraction.
    Value RefValue(const SysColumn& c, const QJsonValue& v) const
    {
        if (v.isBool())
            return v.toBool() ? 1 : 0;
        if (c.refTable == u"FLD")
            return Value(Fld(v.toString())->Id());
        if (c.refTable == u"DEP") {
            TFld* f = Fld(v.toString());
            for (TDep* d : f->Obj->ParentList)
                if (d->ChildFld == f)
                    return Value(d->Id());
            return Value();
        }
        if (c.refTable == u"OBJ")
            return Value(Obj(v.toString()).Id());
        if (!c.refTable.isEmpty())
            return db_.SelVals(c.refTable + QStringLiteral("_ID"), c.refTable, {c.refTable + QStringLiteral("_SID")},
                               {v.toString()});
        if (v.isString())
            return v.toString();
        return Value(static_cast<qint64>(v.toDouble()));
    }

    qint64 InsertRow(const SysTable& t, const QJsonObject& row, const QStringList& cols0, const ValueList& vals0)
    {
        // The given leading columns come first. Then every column of the table that the row holds
        // is added, except arrays, which are item lists. The row is posted, and the new row's key
        // is returned.
        QStringList cols = cols0;
        ValueList vals = vals0;
        for (const SysColumn& c : t.columns)
            if (row.contains(c.name) && !row.value(c.name).isArray()) {
                cols << c.name;
                vals.push_back(RefValue(c, row.value(c.name)));
            }
        return PostSysRow(list_, t.table, cols, vals);
    }

    // Each kind is written only when the object has no rows of that kind yet; for tables, rows on
    // its links count too. All head rows and items of one kind go in one transaction.
    void ApplyLayouts(const QJsonObject& o)
    {
        TObj& obj = Obj(o.value(QStringLiteral("table")).toString());
        const QJsonObject layouts = o.value(QStringLiteral("layouts")).toObject();
        for (const LayoutKind& k : kLayouts) {
            const QJsonArray rows = layouts.value(QString::fromLatin1(k.key)).toArray();
            if (rows.isEmpty())
                continue;
            // Layouts are written for an object that has none of that kind: later changes are the designers'.
            QString where = QStringLiteral("OBJ_ID = %1").arg(obj.Id());
            QStringList deps;
            for (const TDep* d : obj.ParentList)
                deps << QString::number(d->Id());
            if (QLatin1String(k.table) == u"TBL" && !deps.isEmpty())
                where += QStringLiteral(" or DEP_ID in (%1)").arg(deps.join(u','));
            auto q = db_.CreateIBSQLS(false);
            q->SetSQL(QStringLiteral("select count(*) from %1 where %2").arg(QString::fromLatin1(k.table), where));
            q->ExecQuery();
            const bool has = q->Field(0).asInteger() > 0;
            q->Close();
            if (has)
                continue;
            const SysTable& head = *FindSystemTable(QString::fromLatin1(k.table));
            const SysTable& items = *FindSystemTable(QString::fromLatin1(k.items));
            ChangeTransaction tr(db_);
            for (const QJsonValue& rv : rows) {
                const QJsonObject row = rv.toObject();
                // A table layout that names DEP_ID belongs to a link and gets no OBJ_ID. Every
                // other head row is tied to this object.
                const bool ofLink = row.contains(QStringLiteral("DEP_ID")) && QLatin1String(k.table) == u"TBL";
                const qint64 id = ofLink ? InsertRow(head, row, {}, {})
                                         : InsertRow(head, row, {QStringLiteral("OBJ_ID")}, {Value(obj.Id())});
                for (const QJsonValue& iv : row.value(QString::fromLatin1(k.itemsKey)).toArray())
                    InsertRow(items, iv.toObject(), {QString::fromLatin1(k.table) + QStringLiteral("_ID")},
                              {Value(id)});
            }
            tr.Commit();
            Say(QStringLiteral("Объект %1: макеты (%2) записаны.").arg(obj.Table(), QString::fromLatin1(k.key)));
        }
    }

    TObjList& list_;
    TDB& db_;
    // Built from the same text as the document, so its offsets match every entry's position.
    Locator loc_;
    std::function<void(const QString&)> progress_;
    QJsonObject root_;
    // declared_ holds every "TABLE.FIELD" of the file; hierarchies_ holds the tables whose fields
    // are declared with "hierarchy": true. Both are filled by Check.
    std::set<QString> declared_, hierarchies_;
    std::vector<QString> created_;  // the tables this file made, in order
    // The type of each declared "TABLE.FIELD" whose type name is known, for TypeOf.
    std::map<QString, TFldType> types_;
    std::map<QString, qsizetype> objectAt_, fieldAt_;  // where each entry begins in the text
    // The upper-case parent table of each declared link, keyed by "TABLE.FIELD".
    std::map<QString, QString> parents_;
    // The messages of this run, in the order they were produced.
    QStringList done_;
};

}  // namespace

// The size and depth check runs on the raw bytes before the parser, and throws when they exceed
// the limits. The returned list is the same as the lines passed to progress.
QStringList ApplyModel(TObjList& list, const QByteArray& text, const std::function<void(const QString&)>& progress)
{
    CheckShape(text);
    return Applier(list, text, progress).Run();
}

// The exporter reads the catalogue and the database and writes no changes.
QByteArray ExportModel(TObjList& list)
{
    return Exporter(list).Run();
}

}  // namespace korvanta
