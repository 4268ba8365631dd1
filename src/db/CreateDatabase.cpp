/*
 * Builds a new Firebird database of a chosen format version from the description of the system
 * tables. CreateDatabase checks its arguments, creates the file and hands the attachment to
 * Builder. Builder numbers every FLD and DEP row first, then runs domains, tables, constraints,
 * triggers, rows and sequence restarts, each in its own committed transaction. The free functions
 * produce the DDL texts and row values that Builder executes, and RowWriter prepares one insert
 * per table and column set and reuses it. On any failure the half-built database is dropped and
 * the error passed on.
 */
#include "CreateDatabase.h"

#include "Backup.h"
#include "Identifiers.h"
#include "ShippedLayouts.h"
#include "SystemTables.h"
#include "TDB.h"

#include <QFileInfo>
#include <map>

namespace korvanta {

// The PK type always gets NOT NULL, whatever withNotNull and notNull say, and Str columns get UTF8
// with a case-insensitive collation. For example, a not-null Integ column with def0 gives "INTEG
// default 0 not null"; an empty part leaves only extra spaces in the text.
QString ColumnDefinition(const SysColumn& c, bool withNotNull)
{
    const QString notNull = c.notNull && withNotNull ? QStringLiteral("not null") : QString();
    const QString def0 = c.def0 ? QStringLiteral("default 0") : QString();
    switch (c.type) {
    case ColType::PK: return QStringLiteral("PK NOT NULL");
    case ColType::Str:
        return Format(QStringLiteral("varchar(%d) character set UTF8 %s collate UNICODE_CI"), {c.len, notNull});
    case ColType::FK: return Format(QStringLiteral("FK %s"), {notNull});
    case ColType::Bool: return Format(QStringLiteral("BOOL %s %s"), {def0, notNull});
    case ColType::Integ: return Format(QStringLiteral("INTEG %s %s"), {def0, notNull});
    case ColType::Num182: return Format(QStringLiteral("NUM182 %s %s"), {def0, notNull});
    case ColType::Num183: return Format(QStringLiteral("NUM183 %s %s"), {def0, notNull});
    case ColType::Num184: return Format(QStringLiteral("NUM184 %s %s"), {def0, notNull});
    case ColType::Date: return Format(QStringLiteral("DATE %s"), {notNull});
    case ColType::Timestamp: return Format(QStringLiteral("TIMESTAMP %s"), {notNull});
    }
    // Reached only for a type value outside the enumeration; the definition is then empty.
    return QString();
}

// Every enumeration row fills the table's _ID, _SID and _NAME columns. Three tables add columns:
// FLDTYPE takes width, length and formula flag from the FldTypeExtras entry with the same sid,
// FKRULE its SQL text, and DATEGRP its short name.
void EnumRowValues(const SysEnum& e, const SysEnumRow& r, QStringList& cols, std::vector<Value>& vals)
{
    const QString& p = e.table;
    cols = QStringList{p + QStringLiteral("_ID"), p + QStringLiteral("_SID"), p + QStringLiteral("_NAME")};
    vals = ValueList{r.id, QString::fromUtf8(r.sid), QString::fromUtf8(r.name)};
    if (p == u"FLDTYPE") {
        for (const FldTypeExtra& x : FldTypeExtras())
            if (qstrcmp(x.sid, r.sid) == 0) {
                cols << QStringLiteral("FLDTYPE_COLWIDTH") << QStringLiteral("FLDTYPE_LEN") << QStringLiteral("FLDTYPE_FRML");
                vals.push_back(x.colWidth);
                // A zero length is stored as null rather than 0.
                vals.push_back(x.len ? Value(x.len) : Value());
                vals.push_back(x.frml ? 1 : 0);
            }
    } else if (p == u"FKRULE") {
        cols << QStringLiteral("FKRULE_SQL");
        vals.push_back(FKRuleSqlOf(r.sid));
    } else if (p == u"DATEGRP") {
        cols << QStringLiteral("DATEGRP_SHORT");
        vals.push_back(DateGrpShortOf(r.sid));
    }
}

// For example, counter FLD_TRISRC, link SFLD_ID, depId 5 and insert give the trigger
// CNT_FLD_TRISRC_5AI, fired after insert on TRI. It adds 1 to FLD_TRISRC of the FLD row that
// NEW.SFLD_ID names; the delete form reads OLD and subtracts 1. A null link changes nothing, and
// coalesce turns a null counter into 0 first.
QString CountTriggerText(const QString& counter, const QString& link, qint64 depId, bool insert)
{
    const char* row = insert ? "NEW" : "OLD";
    return QStringList{Format(QStringLiteral("create trigger CNT_%s_%d%s for TRI"), {counter, depId, insert ? "AI" : "AD"}),
                       Format(QStringLiteral("active after %s position 0"), {insert ? "insert" : "delete"}),
                       QStringLiteral("as"),
                       QStringLiteral("begin"),
                       Format(QStringLiteral("  if (%s.%s is not null) then"), {row, link}),
                       QStringLiteral("    update FLD T"),
                       Format(QStringLiteral("    set T.%s = coalesce(T.%s, 0) %s 1"), {counter, counter, insert ? "+" : "-"}),
                       Format(QStringLiteral("    where T.FLD_ID = %s.%s;"), {row, link}),
                       QStringLiteral("end")}
        .join(u'\n');
}

// The key column always comes first, in the PK domain, and the sequence takes the key column's
// name, which is what RestartSequences later restarts. Columns absent at the version are left out,
// and every name is checked before it is pasted into the DDL.
QStringList CreateTableTexts(const SysTable& t, int version)
{
    const QString key = t.keyColumn();
    CheckIdents({t.table, key, QStringLiteral("PK_") + key});
    QStringList lines{Format(QStringLiteral("  %s PK NOT NULL"), {key})};
    for (const SysColumn& c : t.columns)
        if (c.existsAt(version)) {
            CheckIdent(c.name);
            lines << Format(QStringLiteral("  %s %s"), {c.name, ColumnDefinition(c)});
        }
    lines << Format(QStringLiteral("  constraint PK_%s primary key (%s)"), {key, key});
    return {Format(QStringLiteral("create table %s (\n%s\n)"), {t.table, lines.join(QStringLiteral(",\n"))}),
            Format(QStringLiteral("create sequence %s"), {key})};
}

// The statement's lines are joined by carriage returns and its arguments are numbered, so each one
// is placed by position. The delete rule becomes an FKRULE sid, and FKRuleSqlOf turns that into
// SQL; onUpdate goes in as given. The referenced table must be one that FindSystemTable knows.
QString ForeignKeyText(const SysTable& t, const SysColumn& c)
{
    const SysTable* parent = FindSystemTable(c.refTable);
    const QString name = QStringLiteral("FK_") + t.table + u'_' + c.name;
    CheckIdent(name);
    const char* rule = c.onDelete == fkCascade ? "Cascade" : c.onDelete == fkSetNull ? "SetNull" : "NoAction";
    return Format(QStringLiteral("alter table %0:s add constraint %1:s\r"
                                 "foreign key (%2:s) references %3:s(%4:s)\r"
                                 "on delete %5:s on update %6:s"),
                  {t.table, name, c.name, parent->table, parent->keyColumn(), FKRuleSqlOf(rule), c.onUpdate});
}

// The constraint's own name is checked here; the table and column names are pasted as they are.
QString UniqueText(const SysTable& t, const SysUnique& u)
{
    CheckIdent(u.name);
    QStringList cols;
    for (const QString& c : u.columns)
        cols << c;
    return Format(QStringLiteral("alter table %s add constraint %s unique (%s)"),
                  {t.table, u.name, cols.join(QStringLiteral(", "))});
}

// Builder creates it only from version 7, and from that version marks the TMDC.OBJ_ID link with
// DEP_DELTR to match.
QString ObjTmdcTriggerText()
{
    return QStringList{QStringLiteral("create trigger FK_OBJ_TMDC for OBJ"), QStringLiteral("active before delete position 0"),
                       QStringLiteral("as"),
                       QStringLiteral("begin"),
                       QStringLiteral("  delete"),
                       QStringLiteral("  from TMDC"),
                       QStringLiteral("  where OBJ_ID = OLD.OBJ_ID;"),
                       QStringLiteral("end")}
        .join(u'\n');
}

// Cascade is 2, SetNull 3 and any other rule 1: the FKRULE keys that DEP rows carry.
int FKRuleCodeOf(TFKRule r)
{
    return r == fkCascade ? 2 : r == fkSetNull ? 3 : 1;
}

// Eleven columns in a fixed order, with FLD_ID left for the caller to prepend. The key column's
// row (c null) gets type code 1, not null, system, and no length or sid. A column gets a length
// only when it is a string, and an empty sid becomes null.
void FldRowValues(const SysTable& t, const SysColumn* c, int version, QStringList& cols, std::vector<Value>& vals)
{
    cols = QStringList{QStringLiteral("OBJ_ID"), QStringLiteral("FLD_FIELD"), QStringLiteral("FLD_NAME"),
                       QStringLiteral("FLDTYPE_ID"), QStringLiteral("FLD_LEN"), QStringLiteral("FLD_NOTNULL"),
                       QStringLiteral("FLD_DEF0"), QStringLiteral("FLD_SYS"), QStringLiteral("FLD_NOTBL"),
                       QStringLiteral("FLD_NOCRD"), QStringLiteral("FLD_SID")};
    if (!c) {
        vals = {t.objId, t.keyColumn(), QStringLiteral("Код"), 1, Value(), 1, 0, 1, 0, 0, Value()};
        return;
    }
    vals = {t.objId, c->name, c->captionAt(version), FldTypeCodeOf(c->type), c->type == ColType::Str ? Value(c->len) : Value(),
            c->notNull ? 1 : 0, c->def0 ? 1 : 0, 1, c->noTbl ? 1 : 0, c->noCrd ? 1 : 0,
            c->sid.isEmpty() ? Value() : Value(c->sid)};
}

namespace {

// Writes rows with explicit keys, one prepared statement per column set.
class RowWriter {
public:
    RowWriter(FbAttachment& att, FbTransaction& tra) : att_(att), tra_(tra) {}
    // Statements are cached under the table and the column list, for example
    // "OBJ|OBJ_ID,OBJ_TABLE". Rows of the same shape share one prepared statement and only their
    // parameters change. values must hold at least one value per column, in column order.
    void Insert(const QString& table, const QStringList& cols, const ValueList& values)
    {
        CheckIdent(table);
        for (const QString& c : cols)
            CheckIdent(c);
        const QString key = table + u'|' + cols.join(u',');
        auto& stmt = stmts_[key];
        if (!stmt) {
            stmt = std::make_unique<FbStatement>(att_, tra_);
            QStringList params;
            for (const QString& c : cols)
                params << u':' + c;
            stmt->SetSQL(Format(QStringLiteral("insert into %s (%s) values (%s)"),
                                {table, cols.join(QStringLiteral(", ")), params.join(QStringLiteral(", "))}));
        }
        // The parameters are named after the columns, so each value is set by its column's name.
        for (qsizetype i = 0; i < cols.size(); ++i)
            stmt->SetParam(cols[i], values[i]);
        stmt->ExecQuery();
        // Closing after each insert keeps the statement prepared for the next row of the same
        // shape.
        stmt->Close();
        ++rows_;
    }
    int rows() const { return rows_; }
    // Frees the cached statements. WriteRows calls it while the stage's transaction is still open.
    void Clear() { stmts_.clear(); }

private:
    FbAttachment& att_;
    FbTransaction& tra_;
    std::map<QString, std::unique_ptr<FbStatement>> stmts_;
    // Counts every row inserted, for the second report of Run.
    int rows_ = 0;
};

// Builds the system content of one database at one version. tra_ points to the current stage's
// transaction only while a stage runs.
class Builder {
public:
    Builder(FbAttachment& att, int version) : att_(att), version_(version) {}

    // Keys are assigned before any stage, because the trigger names and the rows both use them.
    // The first report follows the committed triggers and the second the restarted sequences. A
    // failing stage throws out of Run, and the transaction's destructor rolls back that stage.
    void Run(const std::function<void(const QString&)>& report)
    {
        AssignKeys();
        Stage([&] { CreateDomains(); });
        Stage([&] { CreateTables(); });
        Stage([&] { CreateConstraints(); });
        Stage([&] { CreateTriggers(); });
        if (report)
            report(Format(QStringLiteral("Созданы системные таблицы: %d, поля: %d, связи: %d."),
                          {tableCount_, fldCount_, depCount_}));
        int rows = 0;
        Stage([&] { rows = WriteRows(); });
        Stage([&] { RestartSequences(); });
        if (report)
            report(Format(QStringLiteral("Записано строк: %d (версия базы %d)."), {rows, version_}));
    }

private:
    struct FldKey {
        int fldId;
        int objId;
    };

    // Each stage is committed before the next begins, so the DDL that a stage creates is committed
    // before a later stage refers to it, for example the tables before their constraints and rows.
    template <typename F>
    void Stage(F&& f)
    {
        FbTransaction tra(att_, TransactionKind::Change);
        tra.Start();
        tra_ = &tra;
        f();
        tra.Commit();
        tra_ = nullptr;
    }

    // Sent as raw SQL, so a colon in the DDL is never taken for a parameter. The statement is
    // freed on return.
    void Exec(const QString& sql)
    {
        FbStatement s(att_, *tra_);
        s.SetRawSQL(sql);
        s.ExecQuery();
    }

    // Follows SystemTables order and keeps only the tables present at version_. It is rebuilt at
    // every call.
    std::vector<const SysTable*> Tables() const
    {
        std::vector<const SysTable*> out;
        for (const SysTable& t : SystemTables())
            if (t.existsAt(version_))
                out.push_back(&t);
        return out;
    }

    // Keys of the describing FLD rows: the columns of the oldest format first,
    // then those each later version added, in the order of the description.
    void AssignKeys()
    {
        int next = 1;
        for (int ver = 1; ver <= version_; ++ver)
            for (const SysTable* t : Tables()) {
                // A table's key column is numbered in the version that added the table, and its
                // map key is KEY.TABLE. For example, at version 2, with table A (since 1, columns
                // x since 1 and y since 2) and table B (since 2, column z): version 1 gives A's
                // key 1 and A.x 2; version 2 gives A.y 3, B's key 4 and B.z 5.
                if (t->since == ver)
                    fldId_[t->keyColumn() + u'.' + t->table] = next++;
                for (const SysColumn& c : t->columns)
                    if (c.existsAt(version_) && std::max(c.since, t->since) == ver)
                        fldId_[t->table + u'.' + c.name] = next++;
            }
        // The highest FLD_ID handed out, which is also where RestartSequences puts the FLD_ID
        // sequence.
        fldCount_ = next - 1;
        // Links in the order the upgrade steps add them: those of the oldest
        // format, then per version the new tables' links before the links
        // added to older tables. An older database brought forward then names
        // the triggers kept by a link's key as a new one does.
        int dep = 1;
        // At version 1 every link counts whatever ofNewTables says. From version 2 on, a link
        // counts as a new table's when its table first appears in that version.
        auto links = [&](int ver, bool ofNewTables) {
            for (const SysTable* t : Tables())
                for (const SysColumn& c : t->columns)
                    if (c.existsAt(version_) && c.type == ColType::FK && std::max(c.since, t->since) == ver &&
                        (ver == 1 || (t->since == ver) == ofNewTables))
                        depId_[t->table + u'.' + c.name] = dep++;
        };
        links(1, true);
        for (int ver = 2; ver <= version_; ++ver) {
            links(ver, true);
            links(ver, false);
        }
        depCount_ = dep - 1;
        // Used only for the first report.
        tableCount_ = static_cast<int>(Tables().size());
    }

    // std::out_of_range is thrown for a column that AssignKeys did not number at this version.
    int FldId(const SysTable& t, const QString& column) const
    {
        if (column == t.keyColumn())
            return fldId_.at(column + u'.' + t.table);
        return fldId_.at(t.table + u'.' + column);
    }

    // These domain names are what ColumnDefinition writes for each column type. BOOL admits only
    // null, 0 and 1. Strings, dates and timestamps use the engine's own types.
    void CreateDomains()
    {
        Exec(QStringLiteral("create domain PK as integer"));
        Exec(QStringLiteral("create domain FK as integer"));
        Exec(QStringLiteral("create domain BOOL as smallint check (value is null or value in (0, 1))"));
        Exec(QStringLiteral("create domain INTEG as integer"));
        Exec(QStringLiteral("create domain NUM182 as numeric(18, 2)"));
        Exec(QStringLiteral("create domain NUM183 as numeric(18, 3)"));
        Exec(QStringLiteral("create domain NUM184 as numeric(18, 4)"));
    }

    // One statement per table, so that no table starts with a string of formats.
    void CreateTables()
    {
        // The tables and their sequences are committed together in this stage, before any
        // constraint or row refers to them.
        for (const SysTable* t : Tables())
            for (const QString& text : CreateTableTexts(*t, version_))
                Exec(text);
    }

    // Runs only after every table exists, so a foreign key may point to a table that comes later
    // in the list.
    void CreateConstraints()
    {
        for (const SysTable* t : Tables()) {
            for (const SysColumn& c : t->columns)
                if (c.existsAt(version_) && c.type == ColType::FK)
                    Exec(ForeignKeyText(*t, c));
            for (const SysUnique& u : t->uniques)
                Exec(UniqueText(*t, u));
        }
    }

    // The links from TRI to FLD whose counts FLD keeps, with the counter column.
    std::vector<std::pair<QString, QString>> CountedLinks() const
    {
        std::vector<std::pair<QString, QString>> out{{QStringLiteral("SFLD_ID"), QStringLiteral("FLD_TRISRC")},
                                                     {QStringLiteral("DFLD_ID"), QStringLiteral("FLD_TRIDST")}};
        // The third counted link exists from version 11 onward.
        if (version_ >= 11)
            out.push_back({QStringLiteral("S2FLD_ID"), QStringLiteral("FLD_TRISRC2")});
        return out;
    }

    void CreateTriggers()
    {
        // Counts of triggers per field, kept by the database itself.
        for (const auto& [link, counter] : CountedLinks()) {
            // Each counted link gets two triggers, one after insert and one after delete, named
            // with the link's DEP key. at() throws if AssignKeys did not number that TRI link.
            const int dep = depId_.at(QStringLiteral("TRI.") + link);
            for (bool insert : {true, false})
                Exec(CountTriggerText(counter, link, dep, insert));
        }
        if (version_ >= 7)
            Exec(ObjTmdcTriggerText());
    }

    // Enumerations, objects, info rows and then the shipped layouts all go through one writer in
    // one transaction. The ShippedKeys callbacks give the layouts this build's FLD and DEP keys
    // and object ids. The layouts return the highest keys they used, and these join maxIds_ for
    // the sequence restart.
    int WriteRows()
    {
        RowWriter w(att_, *tra_);
        WriteEnums(w);
        WriteObjects(w);
        WriteInfo(w);
        ShippedKeys keys{[this](const SysTable& t, const QString& c) { return FldId(t, c); },
                         [this](const SysTable& t, const QString& c) { return depId_.at(t.table + u'.' + c); },
                         [](const SysTable& t) { return t.objId; }};
        for (const auto& [key, value] : WriteShippedLayouts(
                 version_, keys, [&w](const QString& table, const QStringList& cols, const ValueList& values) {
                     w.Insert(table, cols, values);
                 }))
            maxIds_[key] = value;
        // Frees the cached statements before Stage commits the transaction they were prepared in.
        w.Clear();
        return w.rows();
    }

    // Skips enumerations whose table is absent at this version, and rows newer than it.
    // FindSystemTable must know every enumeration's table.
    void WriteEnums(RowWriter& w)
    {
        for (const SysEnum& e : SystemEnums()) {
            const SysTable* t = FindSystemTable(e.table);
            if (!t->existsAt(version_))
                continue;
            const QString p = e.table;
            for (const SysEnumRow& r : e.rows) {
                if (r.since > version_)
                    continue;
                QStringList cols;
                ValueList vals;
                EnumRowValues(e, r, cols, vals);
                w.Insert(p, cols, vals);
            }
        }
    }

    // Writes one OBJ row per table, then the FLD rows (the key column first, then every present
    // column), a DEP row per link, OBJVALUE rows for tables with a template at this version, and
    // the TRI rows that stand for the counting triggers. All keys come from AssignKeys, so they
    // equal those already built into the trigger names.
    void WriteObjects(RowWriter& w)
    {
        const QStringList objCols{
            QStringLiteral("OBJ_ID"), QStringLiteral("OBJ_TABLE"), QStringLiteral("OBJ_NAME"),
            QStringLiteral("OBJ_NAME2"), QStringLiteral("OBJ_REF"), QStringLiteral("OBJ_SYS"),
            QStringLiteral("OBJ_META"), QStringLiteral("OBJ_NOMENU"), QStringLiteral("OBJ_TREE"),
            QStringLiteral("OBJ_HASTREE"), QStringLiteral("OBJ_HASTMPL"), QStringLiteral("OBJ_TMPL")};
        for (const SysTable* t : Tables()) {
            const bool tmpl = t->tmplAt(version_);
            w.Insert(QStringLiteral("OBJ"), objCols,
                     {t->objId, t->table, t->name, t->name2, t->ref ? 1 : 0, 1, t->meta ? 1 : 0,
                      t->noMenu ? 1 : 0, t->tree ? 1 : 0, t->hasTree ? 1 : 0, tmpl ? 1 : 0,
                      tmpl ? Value(QStringLiteral("%s")) : Value()});
        }
        auto fldRow = [&](const SysTable& t, const SysColumn* c) {
            QStringList cols;
            ValueList vals;
            FldRowValues(t, c, version_, cols, vals);
            // FLD_ID is put first, so that the key row and the column rows have the same shape and
            // share one statement.
            cols.prepend(QStringLiteral("FLD_ID"));
            vals.insert(vals.begin(), FldId(t, c ? c->name : t.keyColumn()));
            w.Insert(QStringLiteral("FLD"), cols, vals);
        };
        for (const SysTable* t : Tables()) {
            fldRow(*t, nullptr);
            for (const SysColumn& c : t->columns)
                if (c.existsAt(version_))
                    fldRow(*t, &c);
        }
        const QStringList depCols{QStringLiteral("DEP_ID"),  QStringLiteral("OBJ_ID"),  QStringLiteral("FLD_ID"),
                                  QStringLiteral("FKRULE_ID"), QStringLiteral("DEP_SYS"), QStringLiteral("DEP_DELTR")};
        for (const SysTable* t : Tables())
            for (const SysColumn& c : t->columns) {
                if (!c.existsAt(version_) || c.type != ColType::FK)
                    continue;
                // Only the TMDC.OBJ_ID link, and only from version 7, is marked as served by a
                // delete trigger, matching ObjTmdcTriggerText.
                const bool delTr = version_ >= 7 && t->table == u"TMDC" && c.name == u"OBJ_ID";
                w.Insert(QStringLiteral("DEP"), depCols,
                         {depId_.at(t->table + u'.' + c.name), FindSystemTable(c.refTable)->objId,
                          FldId(*t, c.name), FKRuleCodeOf(c.onDelete), 1, delTr ? 1 : 0});
            }
        // Numbered from 1 in table order; the last number given becomes the sequence's restart
        // value.
        int objValue = 0;
        for (const SysTable* t : Tables())
            if (t->tmplAt(version_))
                w.Insert(QStringLiteral("OBJVALUE"),
                         {QStringLiteral("OBJVALUE_ID"), QStringLiteral("OBJ_ID"), QStringLiteral("FLD_ID"),
                          QStringLiteral("OBJVALUE_HASPATH")},
                         {++objValue, t->objId, FldId(*t, t->tmplColumn), 0});
        maxIds_[QStringLiteral("OBJVALUE_ID")] = objValue;
        // The rules of the trigger counts, as system triggers of the old naming.
        const SysTable& fld = *FindSystemTable(QStringLiteral("FLD"));
        int triId = 0;
        // Each TRI row has type 3 and names the counting link's DEP key and FLD's counter column.
        // TRI_ID runs 1, 2, and from version 11 also 3.
        for (const auto& [link, counter] : CountedLinks())
            w.Insert(QStringLiteral("TRI"),
                     {QStringLiteral("TRI_ID"), QStringLiteral("DEP_ID"), QStringLiteral("TRITYPE_ID"),
                      QStringLiteral("DFLD_ID"), QStringLiteral("TRI_SYS")},
                     {++triId, depId_.at(QStringLiteral("TRI.") + link), 3, FldId(fld, counter), 1});
        maxIds_[QStringLiteral("TRI_ID")] = triId;
    }

    // Writes fixed rows at fixed keys: INFO 1 to 3 (and 4 from version 2), PARAMS 1 from version
    // 17, one user group with left 1 and right 2, and the user admin with the hash of an empty
    // password. The keys written are recorded in maxIds_ by hand at the end, and these must stay
    // equal to the rows inserted.
    void WriteInfo(RowWriter& w)
    {
        const QStringList infoCols{QStringLiteral("INFO_ID"), QStringLiteral("INFO_SID"), QStringLiteral("INFO_NAME"),
                                   QStringLiteral("INFO_VALUE")};
        w.Insert(QStringLiteral("INFO"), infoCols, {1, "prodid", "Идентификатор продукта", "1"});
        w.Insert(QStringLiteral("INFO"), infoCols, {2, "dbver", "Версия базы данных", QString::number(version_)});
        w.Insert(QStringLiteral("INFO"), infoCols, {3, "guid", "Идентификатор базы данных", ""});
        if (version_ >= 2)
            w.Insert(QStringLiteral("INFO"), infoCols, {4, "UpdateStatus", "Статус обновления", "0"});
        if (version_ >= 17)
            w.Insert(QStringLiteral("PARAMS"), {QStringLiteral("PARAMS_ID"), QStringLiteral("PARAMS_CONFNAME")},
                     {1, "Универсальная программа учета"});
        w.Insert(QStringLiteral("USRGRP"),
                 {QStringLiteral("USRGRP_ID"), QStringLiteral("USRGRP_LFT"), QStringLiteral("USRGRP_RGT"),
                  QStringLiteral("USRGRP_NAME")},
                 {1, 1, 2, "Все пользователи"});
        // The administrator: every user-level right, full rights on every object.
        QStringList usrCols{QStringLiteral("USR_ID"),   QStringLiteral("USRGRP_ID"), QStringLiteral("USR_LOGIN"),
                            QStringLiteral("USR_NAME"), QStringLiteral("USR_PAS"),   QStringLiteral("USR_ST"),
                            QStringLiteral("USR_CONF"), QStringLiteral("USR_ACC")};
        ValueList usrVals{1, 1, "admin", "Администратор", PasswordHash(QString()), 1, 1, 1};
        // An optional right column is added, set to 1, only when USR has it at this version, so an
        // older format writes fewer columns.
        for (const char* flag : {"USR_TMDC", "USR_FLTR", "USR_PARAMS"}) {
            const SysTable* usr = FindSystemTable(QStringLiteral("USR"));
            for (const SysColumn& c : usr->columns)
                if (c.name == QLatin1String(flag) && c.existsAt(version_)) {
                    usrCols << c.name;
                    usrVals.push_back(1);
                }
        }
        w.Insert(QStringLiteral("USR"), usrCols, usrVals);
        const SysTable* uoa = FindSystemTable(QStringLiteral("UOA"));
        QStringList uoaCols{QStringLiteral("UOA_ID"), QStringLiteral("USR_ID"), QStringLiteral("OBJ_ID"),
                            QStringLiteral("OWNACC_ID"), QStringLiteral("NOOWNACC_ID")};
        // Every Bool column of UOA present at this version counts as a right and is filled with 1
        // below, after the five fixed columns.
        for (const SysColumn& c : uoa->columns)
            if (c.type == ColType::Bool && c.existsAt(version_))
                uoaCols << c.name;
        int uoaId = 0;
        for (const SysTable* t : Tables()) {
            if (t->meta)
                continue;
            // Tables marked meta get no UOA row. OWNACC_ID and NOOWNACC_ID are both 6 for every
            // other table.
            ValueList vals{++uoaId, 1, t->objId, 6, 6};
            // Pads the values with 1 up to the number of columns; three Bool rights, for example,
            // give eight values.
            while (static_cast<qsizetype>(vals.size()) < uoaCols.size())
                vals.push_back(1);
            w.Insert(QStringLiteral("UOA"), uoaCols, vals);
        }
        maxIds_[QStringLiteral("UOA_ID")] = uoaId;
        // Must equal the INFO rows written: 3, or 4 from version 2 on.
        maxIds_[QStringLiteral("INFO_ID")] = version_ >= 2 ? 4 : 3;
        maxIds_[QStringLiteral("PARAMS_ID")] = version_ >= 17 ? 1 : 0;
        maxIds_[QStringLiteral("USRGRP_ID")] = 1;
        maxIds_[QStringLiteral("USR_ID")] = 1;
    }

    // Collects the highest key of each system table and restarts the sequence named by the map key
    // at that value. The table is found by dropping the key's last three characters, so "OBJ_ID"
    // names table OBJ. Values of 0 are skipped, so the sequence of a table without rows is left as
    // created.
    void RestartSequences()
    {
        int maxObj = 0;
        for (const SysTable* t : Tables())
            maxObj = std::max(maxObj, t->objId);
        maxIds_[QStringLiteral("OBJ_ID")] = maxObj;
        maxIds_[QStringLiteral("FLD_ID")] = fldCount_;
        maxIds_[QStringLiteral("DEP_ID")] = depCount_;
        // For each enumeration, the highest id among the rows present at this version.
        for (const SysEnum& e : SystemEnums()) {
            int m = 0;
            for (const SysEnumRow& r : e.rows)
                if (r.since <= version_)
                    m = std::max(m, r.id);
            maxIds_[e.table + QStringLiteral("_ID")] = m;
        }
        for (const auto& [seq, value] : maxIds_)
            if (value > 0 && FindSystemTable(seq.left(seq.size() - 3))->existsAt(version_))
                Exec(Format(QStringLiteral("ALTER SEQUENCE %s RESTART WITH %d"), {seq, value}));
    }

    FbAttachment& att_;
    int version_;
    // Null outside a stage; Exec and WriteRows need it set.
    FbTransaction* tra_ = nullptr;
    // Keyed TABLE.COLUMN for columns and KEY.TABLE for a table's key column, so the two kinds of
    // key never collide.
    std::map<QString, int> fldId_;
    // Keyed TABLE.COLUMN for each link column.
    std::map<QString, int> depId_;
    // Keyed by sequence name, i.e. the key column's name; the value is the highest key written to
    // that table.
    std::map<QString, int> maxIds_;
    int fldCount_ = 0, depCount_ = 0, tableCount_ = 0;
};

}  // namespace

// Refuses a version outside 1..kDbVersion, an empty location, and a local file that already
// exists, all before anything is created. A server location is not checked here; the engine's
// create call refuses an existing one. Once the database is created, any exception from building
// it drops the database, ignores a failing drop and rethrows the original error.
void CreateDatabase(const FbConnectParams& params, const std::function<void(const QString&)>& report, int version)
{
    if (version < 1 || version > kDbVersion)
        RaiseMsgFmt(QStringLiteral("Версия базы должна быть от 1 до %d."), {kDbVersion});
    if (params.location.trimmed().isEmpty())
        RaiseMsg(QStringLiteral("Не указано расположение базы данных."));
    if (IsLocalDatabasePath(params.location) && QFileInfo::exists(params.location))
        RaiseMsgFmt(QStringLiteral("База данных \"%s\" уже существует."), {params.location});
    FbAttachment att;
    att.Create(params);
    if (report)
        report(Format(QStringLiteral("Создан файл базы данных \"%s\"."), {params.location}));
    try {
        Builder(att, version).Run(report);
        // Closed before the last report, so the admin line appears only for a database that was
        // both built and closed.
        att.Close();
    } catch (...) {
        try {
            att.Drop();
        } catch (...) {
        }
        throw;
    }
    if (report)
        report(QStringLiteral("Администратор: логин \"admin\", пустой пароль."));
}

}  // namespace korvanta
