/*
 * Upgrades a database's schema and system rows one version at a time. Update refuses to run while
 * other user connections exist, then calls RunStep for each version from the starting one up to
 * kLastVersion. RunStep wraps Step in a transaction, writes UpdateStatus and dbver, and on failure
 * rolls back and marks the step as done-nothing or partly done. Step writes through a StepWriter
 * and looks for each change before making it, so a rerun skips parts already committed. Step's
 * order is fixed: tables and columns, enumeration rows and column fills, constraints, the OBJ,
 * FLD, DEP, OBJVALUE and UOA rows, layouts, then per-version extras.
 */
#include "UpdateDB.h"

#include "CreateDatabase.h"
#include "Identifiers.h"
#include "ShippedLayoutMerge.h"
#include "SystemTables.h"
#include "TDB.h"

#include <map>

namespace korvanta {

namespace {

// The version the newest step leads to: steps run while v is below it, so a database already at
// kLastVersion gets no step.
const int kLastVersion = kDbVersion;

// One step's statements on the change transaction. Every change it makes is
// looked for first, so a step that stopped after committing part of its work
// can be run again and finishes what is missing.
class StepWriter {
public:
    // nothingCommitted is the caller's flag, held by reference so RunStep can tell after a failure
    // whether any Commit of this step happened.
    StepWriter(TDB& db, bool& nothingCommitted) : db_(db), nothing_(nothingCommitted) {}

    void Exec(const QString& sql)
    {
        FbStatement s(db_.attachment(), db_.changeTransaction());
        s.SetRawSQL(sql);
        s.ExecQuery();
        s.Close();
        // Any raw statement, DDL or not, marks the writer so the next CommitDefinitions commits;
        // Run and Insert leave the mark alone.
        ddl_ = true;
    }
    // A statement with parameters, on rows.
    quint64 Run(const QString& sql, const QStringList& names = {}, const ValueList& values = {})
    {
        FbStatement s(db_.attachment(), db_.changeTransaction());
        s.SetSQL(sql);
        // Names and values are paired by index, so values needs at least as many entries as names.
        for (qsizetype i = 0; i < names.size(); ++i)
            s.SetParam(names[i], values[static_cast<size_t>(i)]);
        s.ExecQuery();
        s.Close();
        return s.RowsAffected();
    }
    void Insert(const QString& table, const QStringList& cols, const ValueList& values)
    {
        // Table and column names go into the statement text, so each is checked as an identifier;
        // values travel as parameters named after their columns: cols {A, B} on table T gives
        // "insert into T (A, B) values (:A, :B)".
        CheckIdent(table);
        QStringList params;
        for (const QString& c : cols) {
            CheckIdent(c);
            params << u':' + c;
        }
        Run(Format(QStringLiteral("insert into %s (%s) values (%s)"),
                   {table, cols.join(QStringLiteral(", ")), params.join(QStringLiteral(", "))}),
            cols, values);
    }
    Value One(const QString& sql, const QStringList& names = {}, const ValueList& values = {})
    {
        FbStatement s(db_.attachment(), db_.changeTransaction());
        s.SetSQL(sql);
        for (qsizetype i = 0; i < names.size(); ++i)
            s.SetParam(names[i], values[static_cast<size_t>(i)]);
        s.ExecQuery();
        // No row gives a null Value, so a missing row and a row whose first field is null look the
        // same to callers.
        const Value v = s.Eof() ? Value() : s.Field(0);
        s.Close();
        return v;
    }
    bool Has(const QString& sql, const QStringList& names = {}, const ValueList& values = {})
    {
        // True when a row exists and its first field is not null; the probes select a constant 1
        // so that any row found counts.
        return !One(sql, names, values).isNull();
    }

    // ---- what the database already has
    bool HasTable(const QString& table)
    {
        return Has(QStringLiteral("select 1 from RDB$RELATIONS where RDB$RELATION_NAME = :T"), {QStringLiteral("T")}, {table});
    }
    bool HasSequence(const QString& name)
    {
        return Has(QStringLiteral("select 1 from RDB$GENERATORS where RDB$GENERATOR_NAME = :N"), {QStringLiteral("N")}, {name});
    }
    bool HasColumn(const QString& table, const QString& column)
    {
        return Has(QStringLiteral("select 1 from RDB$RELATION_FIELDS where RDB$RELATION_NAME = :T and RDB$FIELD_NAME = :C"),
                   {QStringLiteral("T"), QStringLiteral("C")}, {table, column});
    }
    bool IsNotNull(const QString& table, const QString& column)
    {
        // RDB$NULL_FLAG is 1 for a not-null column. A missing column yields no row, and the null
        // Value makes asInteger raise, so the column must exist before this is asked.
        return One(QStringLiteral("select coalesce(RDB$NULL_FLAG, 0) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = :T "
                                  "and RDB$FIELD_NAME = :C"),
                   {QStringLiteral("T"), QStringLiteral("C")}, {table, column})
                   .asInteger() == 1;
    }
    bool HasConstraint(const QString& name)
    {
        return Has(QStringLiteral("select 1 from RDB$RELATION_CONSTRAINTS where RDB$CONSTRAINT_NAME = :N"),
                   {QStringLiteral("N")}, {name});
    }
    bool HasTrigger(const QString& name)
    {
        return Has(QStringLiteral("select 1 from RDB$TRIGGERS where RDB$TRIGGER_NAME = :N"), {QStringLiteral("N")}, {name});
    }

    // Definitions are committed before rows use them: the step is then partly done.
    void CommitDefinitions(const std::function<void()>& failPoint)
    {
        // If nothing was executed since the last commit, there is no commit, and nothingCommitted
        // stays as it was.
        if (!ddl_)
            return;
        Commit(failPoint);
    }
    void Commit(const std::function<void()>& failPoint)
    {
        db_.CommitTransaction();
        // Cleared only after the commit returned, so a commit that throws leaves the flag saying
        // nothing was committed.
        nothing_ = false;
        ddl_ = false;
        // The step goes on in a fresh transaction. The test hook runs after it, so a break there
        // leaves exactly the committed part behind.
        db_.StartTransaction();
        if (failPoint)
            failPoint();
    }

private:
    TDB& db_;
    bool& nothing_;
    bool ddl_ = false;
};

bool IsNew(const SysColumn& c, const SysTable& t, int to)
{
    // Marks a column added to a table that already existed. With to 5, a column since 5 on a table
    // since 3 is new, but the columns of a table since 5 are not, because its create statement
    // already has them.
    return c.existsAt(to) && !c.existsAt(to - 1) && t.existsAt(to - 1);
}

// What fills a new not-null column of the rows already there.
Value FillOf(const SysTable& t, const SysColumn& c)
{
    if (t.table == u"FLTR" && c.name == u"ACCF_ID")
        return 1;  // "no access rules": what every filter meant before
    // Every other filled column gets zero.
    return 0;
}

// Text lengths and enumeration names as this version describes them: older
// programs kept shorter texts and named some members differently.
void SyncDescription(TDB& db_, StepWriter& w, const std::function<Value(const SysTable&)>& objId)
{
    for (const SysTable& t : SystemTables()) {
        // Only tables and columns still present at the newest version are compared.
        if (!t.existsAt(kLastVersion))
            continue;
        for (const SysColumn& c : t.columns) {
            if (!c.existsAt(kLastVersion) || c.type != ColType::Str)
                continue;
            // Reads the declared character length through the column's domain in RDB$FIELDS.
            const qint64 len = w.One(QStringLiteral("select F.RDB$CHARACTER_LENGTH from RDB$RELATION_FIELDS R join "
                                                    "RDB$FIELDS F on F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE where "
                                                    "R.RDB$RELATION_NAME = :T and R.RDB$FIELD_NAME = :C"),
                                     {QStringLiteral("T"), QStringLiteral("C")}, {t.table, c.name})
                                   .asInteger();
            // The length is only ever widened: a column stored as varchar(40) but described with
            // 100 is altered to varchar(100) and its FLD_LEN set to 100. A longer stored column is
            // left alone, and a length of 0 skips the column.
            if (len > 0 && len < c.len) {
                CheckIdents({t.table, c.name});
                w.Exec(Format(QStringLiteral("alter table %s alter %s type varchar(%d)"), {t.table, c.name, c.len}));
                w.Run(QStringLiteral("update FLD set FLD_LEN = :L where OBJ_ID = :O and FLD_FIELD = :F"),
                      {QStringLiteral("L"), QStringLiteral("O"), QStringLiteral("F")}, {c.len, objId(t), c.name});
            }
        }
    }
    for (const SysEnum& e : SystemEnums())
        for (const SysEnumRow& r : e.rows) {
            CheckIdent(e.table);
            FbStatement s(db_.attachment(), db_.changeTransaction());
            // The enumeration's table name is also the prefix of its ID and NAME columns. "is
            // distinct from" skips rows already right and still updates a null name, so a rerun
            // writes nothing new.
            s.SetSQL(Format(QStringLiteral("update %s set %s_NAME = :N where %s_ID = :I and %s_NAME is distinct from :N"),
                            {e.table, e.table, e.table, e.table}));
            s.SetParam(QStringLiteral("N"), QString::fromUtf8(r.name));
            s.SetParam(QStringLiteral("I"), r.id);
            s.ExecQuery();
            s.Close();
        }
}

}  // namespace

void TUpdateDB::Update(int AFromVer)
{
    {
        // Another program on the database could meet a half-changed one.
        FbStatement s(db_.attachment(), db_.readTransaction());
        // Counts user attachments other than this one; MON$SYSTEM_FLAG 0 leaves out the server's
        // own.
        s.SetSQL(QStringLiteral("select count(*) from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> current_connection "
                                "and MON$SYSTEM_FLAG = 0"));
        s.ExecQuery();
        const qint64 others = s.Field(0).asInteger();
        s.Close();
        if (others > 0)
            RaiseMsg(QStringLiteral("Требуется обновление базы, но это невозможно, т.к. обнаружены другие подключения к базе."));
    }
    // Each step moves the database from v to v+1. A failure in RunStep raises and ends the loop,
    // leaving dbver at the last finished version.
    for (int v = AFromVer; v < kLastVersion; ++v) {
        RunStep(AFromVer, v);
        // Only the first step can be the one taken up again, so later steps start fresh.
        Resuming = false;
    }
}

void TUpdateDB::RunStep(int AFromVer, int v)
{
    bool nothingCommitted = true;
    try {
        // At step 1 the INFO row for UpdateStatus does not exist yet: the step to version 2
        // inserts it, already set to "1".
        if (v != 1)
            db_.SetInfo(QStringLiteral("UpdateStatus"), QStringLiteral("1"), true);
        db_.StartTransaction();
        if (NotifyPosition)
            NotifyPosition(AFromVer, kLastVersion, v);
        Step(v, nothingCommitted);
        // Status and new version are written only after all of Step has run, just before the final
        // commit.
        db_.SetInfo(QStringLiteral("UpdateStatus"), QStringLiteral("0"), false);
        db_.SetInfo(QStringLiteral("dbver"), QString::number(v + 1), false);
        db_.CommitTransaction();
    } catch (const std::exception& e) {
        // Kept first, because the message raised below carries only the version numbers.
        Cause = QString::fromUtf8(e.what());
        try {
            // Rollback discards only the work since the writer's last Commit; parts committed
            // earlier stay in the database.
            if (db_.ActiveTransaction())
                db_.RollbackTransaction();
        } catch (...) {
        }
        // A step taken up again after an earlier try had committed part of it
        // stays partly done whatever this try committed.
        if (v != 1) {
            try {
                // "0" only when this try committed nothing and the step was not resumed, otherwise
                // "2". Errors while writing the status are swallowed, so the version message below
                // is still raised.
                db_.SetInfo(QStringLiteral("UpdateStatus"),
                            nothingCommitted && !Resuming ? QStringLiteral("0") : QStringLiteral("2"), true);
            } catch (...) {
            }
        }
        RaiseMsgFmt(QStringLiteral("Ошибка при обновлении базы данных c версии %d на версию %d."), {v, v + 1});
    }
}

void TUpdateDB::Step(int v, bool& nothingCommitted)
{
    const int to = v + 1;
    // Reset here as well as in RunStep, so the flag reflects only this call.
    nothingCommitted = true;
    StepWriter w(db_, nothingCommitted);
    auto failPoint = [&] {
        if (FailPoint)
            FailPoint(v, !nothingCommitted);
    };
    // A test can break the step before anything is done, reported as nothing committed.
    failPoint();
    std::vector<const SysTable*> newTables;
    // The tables whose first version is this step's target.
    for (const SysTable& t : SystemTables())
        if (t.since == to)
            newTables.push_back(&t);
    // A table a user made under the name this version gives a system table
    // would be taken for it.
    for (const SysTable* t : newTables) {
        // A non-system OBJ row with a new table's name means a user table already holds that name,
        // so the step stops before it creates anything.
        const Value name = w.One(QStringLiteral("select OBJ_NAME from OBJ where OBJ_TABLE = :T and coalesce(OBJ_SYS, 0) = 0"),
                                 {QStringLiteral("T")}, {t->table});
        if (!name.isNull())
            RaiseMsgFmt(QStringLiteral("Таблица \"%s\" объекта \"%s\" носит имя системной таблицы версии %d."),
                        {t->table, name.asString(), to});
    }

    // Tables and columns; new not-null columns stay nullable until the rows have their values.
    if (!newTables.empty())
        db_.ClearStaleTablePages();
    std::vector<std::pair<const SysTable*, const SysColumn*>> filled;
    for (const SysTable* t : newTables) {
        // The first text creates the table and the second its key sequence, which is named like
        // the key column; a rerun that finds either one skips it.
        const QStringList texts = CreateTableTexts(*t, to);
        if (!w.HasTable(t->table))
            w.Exec(texts[0]);
        if (!w.HasSequence(t->keyColumn()))
            w.Exec(texts[1]);
    }
    // A column whose last version is v is dropped, but only from tables that existed at v and that
    // still have the column.
    for (const SysTable& t : SystemTables())
        for (const SysColumn& c : t.columns) {
            if (IsNew(c, t, to)) {
                CheckIdents({t.table, c.name});
                if (!w.HasColumn(t.table, c.name))
                    w.Exec(Format(QStringLiteral("alter table %s add %s %s"), {t.table, c.name, ColumnDefinition(c, false)}));
                if (c.notNull)
                    filled.push_back({&t, &c});
            } else if (c.until == to && t.existsAt(v) && w.HasColumn(t.table, c.name)) {
                CheckIdents({t.table, c.name});
                w.Exec(Format(QStringLiteral("alter table %s drop %s"), {t.table, c.name}));
            }
        }
    w.CommitDefinitions(failPoint);

    // The enumerations' new members, with the codes every database gives
    // them, before any row or key refers to them.
    bool rows = false;
    for (const SysEnum& e : SystemEnums()) {
        const SysTable* et = FindSystemTable(e.table);
        // Enumerations whose table is absent at this version are left for a later step.
        if (!et->existsAt(to))
            continue;
        int maxId = 0;
        for (const SysEnumRow& r : e.rows) {
            // maxId covers every member up to this version. Rows are inserted only for members new
            // now, or for all members when the enumeration's table is itself new.
            if (r.since > to)
                continue;
            maxId = std::max(maxId, r.id);
            if (r.since != to && et->since != to)
                continue;
            if (w.Has(Format(QStringLiteral("select 1 from %s where %s_ID = :I"), {e.table, e.table}), {QStringLiteral("I")},
                      {r.id}))
                continue;
            QStringList cols;
            ValueList vals;
            EnumRowValues(e, r, cols, vals);
            w.Insert(e.table, cols, vals);
            rows = true;
        }
        // Moves the sequence up to the fixed codes so generated ids start after them. With codes
        // up to 5 and the sequence at 3, it is set to 5; reading with increment 0 leaves the
        // sequence as it is.
        if (maxId > 0 && db_.GetGenId(e.table + QStringLiteral("_ID"), 0) < maxId)
            db_.SetGenId(e.table + QStringLiteral("_ID"), maxId);
    }
    for (const auto& [t, c] : filled) {
        // Already not null means an earlier try finished both the fill and the alter for this
        // column.
        if (w.IsNotNull(t->table, c->name))
            continue;
        // Only null cells are filled, so values written by an earlier try or by users stay.
        w.Run(Format(QStringLiteral("update %s set %s = :V where %s is null"), {t->table, c->name, c->name}),
              {QStringLiteral("V")}, {FillOf(*t, *c)});
        rows = true;
    }
    // The fills are committed before the alters below make the columns not null.
    if (rows)
        w.Commit(failPoint);
    for (const auto& [t, c] : filled)
        if (!w.IsNotNull(t->table, c->name))
            w.Exec(Format(QStringLiteral("alter table %s alter %s set not null"), {t->table, c->name}));

    // Links and unique keys.
    for (const SysTable& t : SystemTables()) {
        if (!t.existsAt(to))
            continue;
        const bool tableIsNew = t.since == to;
        for (const SysColumn& c : t.columns) {
            // Covers only the foreign keys of new tables or of columns new at this version.
            // Constraints are named FK_<table>_<column>, which is the name the check looks for.
            if (c.type != ColType::FK || !c.existsAt(to) || (!tableIsNew && !IsNew(c, t, to)))
                continue;
            if (!w.HasConstraint(QStringLiteral("FK_") + t.table + u'_' + c.name))
                w.Exec(ForeignKeyText(t, c));
        }
        // Unique keys are made only together with a new table.
        if (tableIsNew)
            for (const SysUnique& u : t.uniques)
                if (!w.HasConstraint(u.name))
                    w.Exec(UniqueText(t, u));
    }
    // The trigger that version 7's extras below rely on, looked for by name so a rerun skips it.
    if (to == 7 && !w.HasTrigger(QStringLiteral("FK_OBJ_TMDC")))
        w.Exec(ObjTmdcTriggerText());
    w.CommitDefinitions(failPoint);

    // The rows that describe the new tables and columns. A new system object
    // takes its key from the sequence: a user's object may hold the key a new
    // database gives it.
    std::map<QString, Value> objIds;
    // Caches OBJ_ID per table name. A missing OBJ row is cached as null until the insert below
    // replaces it.
    auto objId = [&](const SysTable& t) {
        auto it = objIds.find(t.table);
        if (it == objIds.end())
            it = objIds.emplace(t.table, w.One(QStringLiteral("select OBJ_ID from OBJ where OBJ_TABLE = :T"),
                                               {QStringLiteral("T")}, {t.table}))
                     .first;
        return it->second;
    };
    // The FLD_ID of a field, found by table and field name; null when the field has no row.
    auto fldId = [&](const QString& table, const QString& field) {
        return w.One(QStringLiteral("select F.FLD_ID from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID where O.OBJ_TABLE = :T "
                                    "and F.FLD_FIELD = :F"),
                     {QStringLiteral("T"), QStringLiteral("F")}, {table, field});
    };
    // Returns the FLD row of a column, or of the key column when c is null, and creates the row
    // when it is absent, with FLD_ID from the sequence. FldRowValues puts OBJ_ID first, and it is
    // replaced here by the object's real id.
    auto fldRow = [&](const SysTable& t, const SysColumn* c) {
        const Value have = fldId(t.table, c ? c->name : t.keyColumn());
        if (!have.isNull())
            return have;
        QStringList cols;
        ValueList vals;
        FldRowValues(t, c, to, cols, vals);
        vals[0] = objId(t);
        const qint64 id = db_.GetGenId(QStringLiteral("FLD_ID"), 1);
        cols.prepend(QStringLiteral("FLD_ID"));
        vals.insert(vals.begin(), id);
        w.Insert(QStringLiteral("FLD"), cols, vals);
        return Value(id);
    };
    // For foreign-key columns, also adds one DEP row pointing at the referenced table's OBJ row,
    // with DEP_SYS 1 and DEP_DELTR 0; a DEP row already on the field is kept.
    auto columnRow = [&](const SysTable& t, const SysColumn& c) {
        const Value fld = fldRow(t, &c);
        if (c.type != ColType::FK || w.Has(QStringLiteral("select 1 from DEP where FLD_ID = :F"), {QStringLiteral("F")}, {fld}))
            return;
        const qint64 dep = db_.GetGenId(QStringLiteral("DEP_ID"), 1);
        w.Insert(QStringLiteral("DEP"),
                 {QStringLiteral("DEP_ID"), QStringLiteral("OBJ_ID"), QStringLiteral("FLD_ID"), QStringLiteral("FKRULE_ID"),
                  QStringLiteral("DEP_SYS"), QStringLiteral("DEP_DELTR")},
                 {dep, objId(*FindSystemTable(c.refTable)), fld, FKRuleCodeOf(c.onDelete), 1, 0});
    };
    for (const SysTable* t : newTables) {
        // On a rerun, the OBJ row an earlier committed try made is kept.
        if (!objId(*t).isNull())
            continue;
        const bool tmpl = t->tmplAt(to);
        const qint64 id = db_.GetGenId(QStringLiteral("OBJ_ID"), 1);
        w.Insert(QStringLiteral("OBJ"),
                 {QStringLiteral("OBJ_ID"), QStringLiteral("OBJ_TABLE"), QStringLiteral("OBJ_NAME"), QStringLiteral("OBJ_NAME2"),
                  QStringLiteral("OBJ_REF"), QStringLiteral("OBJ_SYS"), QStringLiteral("OBJ_META"), QStringLiteral("OBJ_NOMENU"),
                  QStringLiteral("OBJ_TREE"), QStringLiteral("OBJ_HASTREE"), QStringLiteral("OBJ_HASTMPL"),
                  QStringLiteral("OBJ_TMPL")},
                 {id, t->table, t->name, t->name2, t->ref ? 1 : 0, 1, t->meta ? 1 : 0, t->noMenu ? 1 : 0, t->tree ? 1 : 0,
                  t->hasTree ? 1 : 0, tmpl ? 1 : 0, tmpl ? Value(QStringLiteral("%s")) : Value()});
        objIds[t->table] = id;
    }
    // The key column's FLD row is made before the other columns.
    for (const SysTable* t : newTables)
        fldRow(*t, nullptr);
    // Columns of the new tables first, in their order, then those added to older tables.
    for (const SysTable* t : newTables)
        for (const SysColumn& c : t->columns)
            if (c.existsAt(to))
                columnRow(*t, c);
    for (const SysTable& t : SystemTables())
        for (const SysColumn& c : t.columns) {
            if (IsNew(c, t, to)) {
                columnRow(t, c);
            } else if (c.until == to && t.existsAt(v)) {
                w.Run(QStringLiteral("delete from FLD where OBJ_ID = :OBJ_ID and FLD_FIELD = :FLD_FIELD"),
                      {QStringLiteral("OBJ_ID"), QStringLiteral("FLD_FIELD")}, {objId(t), c.name});
            } else if (c.existsAt(v) && c.existsAt(to) && c.captionAt(v) != c.captionAt(to)) {
                // Renamed by this version, unless the administrator renamed it himself.
                w.Run(QStringLiteral("update FLD set FLD_NAME = :N where OBJ_ID = :O and FLD_FIELD = :F and FLD_NAME = :W"),
                      {QStringLiteral("N"), QStringLiteral("O"), QStringLiteral("F"), QStringLiteral("W")},
                      {c.captionAt(to), objId(t), c.name, c.captionAt(v)});
            }
        }
    // A value template whose column this version brings (to a new table or an older one).
    for (const SysTable& t : SystemTables())
        if (t.tmplAt(to) && !t.tmplAt(v)) {
            // The FLD_ID of the column the template uses, looked up after the FLD rows above were
            // made.
            const Value fld = fldId(t.table, t.tmplColumn);
            if (!w.Has(QStringLiteral("select 1 from OBJVALUE where OBJ_ID = :O and FLD_ID = :F"),
                       {QStringLiteral("O"), QStringLiteral("F")}, {objId(t), fld}))
                w.Insert(QStringLiteral("OBJVALUE"),
                         {QStringLiteral("OBJVALUE_ID"), QStringLiteral("OBJ_ID"), QStringLiteral("FLD_ID"),
                          QStringLiteral("OBJVALUE_HASPATH")},
                         {db_.GetGenId(QStringLiteral("OBJVALUE_ID"), 1), objId(t), fld, 0});
            w.Run(QStringLiteral("update OBJ set OBJ_HASTMPL = 1, OBJ_TMPL = '%s' where OBJ_ID = :OBJ_ID"),
                  {QStringLiteral("OBJ_ID")}, {objId(t)});
        }

    // The administrator's rights on new data objects, as a new database gives them.
    const bool admin = w.Has(QStringLiteral("select USR_ID from USR where USR_ID = 1"));
    for (const SysTable* t : newTables) {
        // Meta tables get no rights, and an existing UOA row for user 1 is kept.
        if (t->meta || !admin ||
            w.Has(QStringLiteral("select 1 from UOA where USR_ID = 1 and OBJ_ID = :O"), {QStringLiteral("O")}, {objId(*t)}))
            continue;
        QStringList cols{QStringLiteral("UOA_ID"), QStringLiteral("USR_ID"), QStringLiteral("OBJ_ID"),
                         QStringLiteral("OWNACC_ID"), QStringLiteral("NOOWNACC_ID")};
        ValueList vals{db_.GetGenId(QStringLiteral("UOA_ID"), 1), 1, objId(*t), 6, 6};
        // Every Boolean column that UOA has at this version is set to 1.
        for (const SysColumn& c : FindSystemTable(QStringLiteral("UOA"))->columns)
            if (c.type == ColType::Bool && c.existsAt(to)) {
                cols << c.name;
                vals.push_back(1);
            }
        w.Insert(QStringLiteral("UOA"), cols, vals);
    }

    // The layouts as this version ships them, around what users changed.
    MergeShippedLayouts(db_, v, to);

    // What single versions brought besides their tables and columns.
    if (to == 2) {
        // Inserted with "1" because the step is still running when this row appears.
        if (!w.Has(QStringLiteral("select 1 from INFO where INFO_SID = 'UpdateStatus'")))
            w.Insert(QStringLiteral("INFO"),
                     {QStringLiteral("INFO_ID"), QStringLiteral("INFO_SID"), QStringLiteral("INFO_NAME"), QStringLiteral("INFO_VALUE")},
                     {db_.GetGenId(QStringLiteral("INFO_ID"), 1), "UpdateStatus", "Статус обновления", "1"});
        w.Run(QStringLiteral("update USR set USR_PAS = :P"), {QStringLiteral("P")}, {PasswordHash(QString())});
    }
    if (to == 7) {
        // Every hierarchy is shown by its name.
        w.Exec(QStringLiteral("insert into OBJVALUE (OBJVALUE_ID, OBJ_ID, FLD_ID, OBJVALUE_HASPATH)\n"
                              "select gen_id(OBJVALUE_ID, 1), O.OBJ_ID, F.FLD_ID, 0 from OBJ O\n"
                              "join FLD F on F.OBJ_ID = O.OBJ_ID and F.FLD_SID = 'Name'\n"
                              "where O.OBJ_TREE = 1 and not exists (select 1 from OBJVALUE V where V.OBJ_ID = O.OBJ_ID)"));
        // Objects that now have a value row are marked as templated; an OBJ_TMPL they already have
        // is kept.
        w.Exec(QStringLiteral("update OBJ O set OBJ_HASTMPL = 1, OBJ_TMPL = coalesce(OBJ_TMPL, '%s') where O.OBJ_TREE = 1 "
                              "and exists (select 1 from OBJVALUE V where V.OBJ_ID = O.OBJ_ID)"));
        // A rule on the same record has no link.
        if (w.IsNotNull(QStringLiteral("TRI"), QStringLiteral("DEP_ID")))
            w.Exec(QStringLiteral("alter table TRI alter DEP_ID drop not null"));
        w.Exec(QStringLiteral("update FLD set FLD_NOTNULL = 0 where OBJ_ID = 41 and FLD_FIELD = 'DEP_ID'"));
        // Deleting an object deletes its document templates, by the trigger made above.
        if (w.Run(QStringLiteral("update DEP set DEP_DELTR = 1 where FLD_ID = :F"), {QStringLiteral("F")},
                  {fldId(QStringLiteral("TMDC"), QStringLiteral("OBJ_ID"))}) != 1)
            RaiseMsg(QStringLiteral("Не удалось найти связь для создания триггера удаления для шаблонов документов."));
    }
    if (to == 11) {
        // The count of triggers per second source, kept by the database like the others.
        const Value dep = w.One(QStringLiteral("select DEP_ID from DEP where FLD_ID = :F"), {QStringLiteral("F")},
                                {fldId(QStringLiteral("TRI"), QStringLiteral("S2FLD_ID"))});
        // Two triggers, one for each value of the insert flag. The name is the third
        // space-separated word of the text and is used to skip a trigger that already exists.
        for (bool insert : {true, false}) {
            const QString text = CountTriggerText(QStringLiteral("FLD_TRISRC2"), QStringLiteral("S2FLD_ID"), dep.asInteger(), insert);
            const QString name = text.section(u' ', 2, 2);
            if (!w.HasTrigger(name))
                w.Exec(text);
        }
        const Value counter = fldId(QStringLiteral("FLD"), QStringLiteral("FLD_TRISRC2"));
        // A system TRI row for the counter field, added only if there is none yet.
        if (!w.Has(QStringLiteral("select 1 from TRI where DFLD_ID = :F and TRI_SYS = 1"), {QStringLiteral("F")}, {counter}))
            w.Insert(QStringLiteral("TRI"),
                     {QStringLiteral("TRI_ID"), QStringLiteral("DEP_ID"), QStringLiteral("TRITYPE_ID"), QStringLiteral("DFLD_ID"),
                      QStringLiteral("TRI_SYS")},
                     {db_.GetGenId(QStringLiteral("TRI_ID"), 1), dep, 3, counter, 1});
        // A field a trigger writes is not typed on a card.
        w.Exec(QStringLiteral("update CTRL set CTRL_ROADD = 1, CTRL_ROEDT = 1 where FLD_ID in (select DFLD_ID from TRI)"));
    }
    // Adds PARAMS row 1 with its configuration name, and moves the sequence to at least 1 so
    // generated ids start after it.
    if (to == 17 && !w.Has(QStringLiteral("select 1 from PARAMS where PARAMS_ID = 1"))) {
        w.Insert(QStringLiteral("PARAMS"), {QStringLiteral("PARAMS_ID"), QStringLiteral("PARAMS_CONFNAME")},
                 {1, "Универсальная программа учета"});
        if (db_.GetGenId(QStringLiteral("PARAMS_ID"), 0) < 1)
            db_.SetGenId(QStringLiteral("PARAMS_ID"), 1);
    }
    if (to == kLastVersion) {
        // Column groups take their place from their columns.
        w.Exec(QStringLiteral("update TBLIT set TBLIT_POS = null where TBLIT_POS is not null and TBLIT_LFT + 1 <> TBLIT_RGT"));
        // Runs only in the last step, against the newest description.
        SyncDescription(db_, w, objId);
    }
}

}  // namespace korvanta
