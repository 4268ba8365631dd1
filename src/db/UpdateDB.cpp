#include "UpdateDB.h"

#include "CreateDatabase.h"
#include "Identifiers.h"
#include "ShippedLayouts.h"
#include "SystemTables.h"
#include "TDB.h"

#include <map>

namespace korvanta {

namespace {

const int kLastVersion = kDbVersion;

// One step's statements on the change transaction.
class StepWriter {
public:
    StepWriter(TDB& db, bool& nothingCommitted) : db_(db), nothing_(nothingCommitted) {}

    void Exec(const QString& sql)
    {
        FbStatement s(db_.attachment(), db_.changeTransaction());
        s.SetRawSQL(sql);
        s.ExecQuery();
        s.Close();
        ddl_ = true;
    }
    void Insert(const QString& table, const QStringList& cols, const ValueList& values)
    {
        CheckIdent(table);
        QStringList params;
        for (const QString& c : cols) {
            CheckIdent(c);
            params << u':' + c;
        }
        FbStatement s(db_.attachment(), db_.changeTransaction());
        s.SetSQL(Format(QStringLiteral("insert into %s (%s) values (%s)"),
                        {table, cols.join(QStringLiteral(", ")), params.join(QStringLiteral(", "))}));
        for (qsizetype i = 0; i < cols.size(); ++i)
            s.SetParam(cols[i], values[static_cast<size_t>(i)]);
        s.ExecQuery();
        s.Close();
    }
    Value One(const QString& sql, const QStringList& names = {}, const ValueList& values = {})
    {
        FbStatement s(db_.attachment(), db_.changeTransaction());
        s.SetSQL(sql);
        for (qsizetype i = 0; i < names.size(); ++i)
            s.SetParam(names[i], values[static_cast<size_t>(i)]);
        s.ExecQuery();
        const Value v = s.Eof() ? Value() : s.Field(0);
        s.Close();
        return v;
    }
    // Definitions are committed before rows use them: the step is then partly done.
    void CommitDefinitions(const std::function<void()>& failPoint)
    {
        if (!ddl_)
            return;
        db_.CommitTransaction();
        nothing_ = false;
        ddl_ = false;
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
    return c.existsAt(to) && !c.existsAt(to - 1) && t.existsAt(to - 1);
}

// What fills a new not-null column of the rows already there.
Value FillOf(const SysTable& t, const SysColumn& c)
{
    if (t.table == u"FLTR" && c.name == u"ACCF_ID")
        return 1;  // "no access rules": what every filter meant before
    return 0;
}

// Captions, text lengths and enumeration names as this version describes them:
// older programs named some differently and kept shorter texts.
void SyncDescription(TDB& db_, StepWriter& w)
{
    for (const SysTable& t : SystemTables()) {
        if (!t.existsAt(kLastVersion))
            continue;
        for (const SysColumn& c : t.columns) {
            if (!c.existsAt(kLastVersion))
                continue;
            FbStatement s(db_.attachment(), db_.changeTransaction());
            s.SetSQL(QStringLiteral("update FLD set FLD_NAME = :N where OBJ_ID = :O and FLD_FIELD = :F and FLD_NAME is "
                                    "distinct from :N"));
            s.SetParam(QStringLiteral("N"), c.caption);
            s.SetParam(QStringLiteral("O"), t.objId);
            s.SetParam(QStringLiteral("F"), c.name);
            s.ExecQuery();
            s.Close();
            if (c.type != ColType::Str)
                continue;
            const qint64 len = w.One(QStringLiteral("select F.RDB$CHARACTER_LENGTH from RDB$RELATION_FIELDS R join "
                                                    "RDB$FIELDS F on F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE where "
                                                    "R.RDB$RELATION_NAME = :T and R.RDB$FIELD_NAME = :C"),
                                     {QStringLiteral("T"), QStringLiteral("C")}, {t.table, c.name})
                                   .asInteger();
            if (len > 0 && len < c.len) {
                CheckIdents({t.table, c.name});
                w.Exec(Format(QStringLiteral("alter table %s alter %s type varchar(%d)"), {t.table, c.name, c.len}));
                FbStatement u(db_.attachment(), db_.changeTransaction());
                u.SetSQL(QStringLiteral("update FLD set FLD_LEN = :L where OBJ_ID = :O and FLD_FIELD = :F"));
                u.SetParam(QStringLiteral("L"), c.len);
                u.SetParam(QStringLiteral("O"), t.objId);
                u.SetParam(QStringLiteral("F"), c.name);
                u.ExecQuery();
                u.Close();
            }
        }
    }
    for (const SysEnum& e : SystemEnums())
        for (const SysEnumRow& r : e.rows) {
            CheckIdent(e.table);
            FbStatement s(db_.attachment(), db_.changeTransaction());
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
        s.SetSQL(QStringLiteral("select count(*) from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> current_connection "
                                "and MON$SYSTEM_FLAG = 0"));
        s.ExecQuery();
        const qint64 others = s.Field(0).asInteger();
        s.Close();
        if (others > 0)
            RaiseMsg(QStringLiteral("Требуется обновление базы, но это невозможно, т.к. обнаружены другие подключения к базе."));
    }
    for (int v = AFromVer; v < kLastVersion; ++v)
        RunStep(AFromVer, v);
}

void TUpdateDB::RunStep(int AFromVer, int v)
{
    bool nothingCommitted = true;
    try {
        if (v != 1)
            db_.SetInfo(QStringLiteral("UpdateStatus"), QStringLiteral("1"), true);
        db_.StartTransaction();
        if (NotifyPosition)
            NotifyPosition(AFromVer, kLastVersion, v);
        Step(v, nothingCommitted);
        db_.SetInfo(QStringLiteral("UpdateStatus"), QStringLiteral("0"), false);
        db_.SetInfo(QStringLiteral("dbver"), QString::number(v + 1), false);
        db_.CommitTransaction();
    } catch (...) {
        try {
            if (db_.ActiveTransaction())
                db_.RollbackTransaction();
        } catch (...) {
        }
        if (v != 1) {
            try {
                db_.SetInfo(QStringLiteral("UpdateStatus"), nothingCommitted ? QStringLiteral("0") : QStringLiteral("2"), true);
            } catch (...) {
            }
        }
        RaiseMsgFmt(QStringLiteral("Ошибка при обновлении базы данных c версии %d на версию %d."), {v, v + 1});
    }
}

void TUpdateDB::Step(int v, bool& nothingCommitted)
{
    const int to = v + 1;
    nothingCommitted = true;
    StepWriter w(db_, nothingCommitted);
    auto failPoint = [&] {
        if (FailPoint)
            FailPoint(v, !nothingCommitted);
    };
    failPoint();
    std::vector<const SysTable*> newTables;
    for (const SysTable& t : SystemTables())
        if (t.since == to)
            newTables.push_back(&t);

    // Tables and columns; new not-null columns stay nullable until the rows have their values.
    std::vector<std::pair<const SysTable*, const SysColumn*>> filled;
    for (const SysTable* t : newTables)
        for (const QString& text : CreateTableTexts(*t, to))
            w.Exec(text);
    for (const SysTable& t : SystemTables())
        for (const SysColumn& c : t.columns) {
            if (IsNew(c, t, to)) {
                CheckIdents({t.table, c.name});
                w.Exec(Format(QStringLiteral("alter table %s add %s %s"), {t.table, c.name, ColumnDefinition(c, false)}));
                if (c.notNull)
                    filled.push_back({&t, &c});
            } else if (c.until == to && t.existsAt(v)) {
                CheckIdents({t.table, c.name});
                w.Exec(Format(QStringLiteral("alter table %s drop %s"), {t.table, c.name}));
            }
        }
    w.CommitDefinitions(failPoint);
    for (const auto& [t, c] : filled) {
        FbStatement s(db_.attachment(), db_.changeTransaction());
        s.SetSQL(Format(QStringLiteral("update %s set %s = :V where %s is null"), {t->table, c->name, c->name}));
        s.SetParam(QStringLiteral("V"), FillOf(*t, *c));
        s.ExecQuery();
        s.Close();
    }
    if (!filled.empty()) {
        db_.CommitTransaction();
        nothingCommitted = false;
        db_.StartTransaction();
        for (const auto& [t, c] : filled)
            w.Exec(Format(QStringLiteral("alter table %s alter %s set not null"), {t->table, c->name}));
    }

    // Links and unique keys.
    for (const SysTable& t : SystemTables()) {
        if (!t.existsAt(to))
            continue;
        const bool tableIsNew = t.since == to;
        for (const SysColumn& c : t.columns) {
            if (c.type != ColType::FK || !c.existsAt(to) || (!tableIsNew && !IsNew(c, t, to)))
                continue;
            w.Exec(ForeignKeyText(t, c));
        }
        if (tableIsNew)
            for (const SysUnique& u : t.uniques)
                w.Exec(UniqueText(t, u));
    }
    if (to == 7)
        w.Exec(ObjTmdcTriggerText());
    w.CommitDefinitions(failPoint);

    // The rows that describe the new tables and columns.
    auto fldRow = [&](const SysTable& t, const SysColumn* c) {
        QStringList cols;
        ValueList vals;
        FldRowValues(t, c, cols, vals);
        const qint64 id = db_.GetGenId(QStringLiteral("FLD_ID"), 1);
        cols.prepend(QStringLiteral("FLD_ID"));
        vals.insert(vals.begin(), id);
        w.Insert(QStringLiteral("FLD"), cols, vals);
        return id;
    };
    auto columnRow = [&](const SysTable& t, const SysColumn& c) {
        const qint64 fld = fldRow(t, &c);
        if (c.type == ColType::FK) {
            const qint64 dep = db_.GetGenId(QStringLiteral("DEP_ID"), 1);
            w.Insert(QStringLiteral("DEP"),
                     {QStringLiteral("DEP_ID"), QStringLiteral("OBJ_ID"), QStringLiteral("FLD_ID"), QStringLiteral("FKRULE_ID"),
                      QStringLiteral("DEP_SYS"), QStringLiteral("DEP_DELTR")},
                     {dep, FindSystemTable(c.refTable)->objId, fld, FKRuleCodeOf(c.onDelete), 1, 0});
        }
    };
    for (const SysTable* t : newTables) {
        const bool tmpl = t->tmplAt(to);
        w.Insert(QStringLiteral("OBJ"),
                 {QStringLiteral("OBJ_ID"), QStringLiteral("OBJ_TABLE"), QStringLiteral("OBJ_NAME"), QStringLiteral("OBJ_NAME2"),
                  QStringLiteral("OBJ_REF"), QStringLiteral("OBJ_SYS"), QStringLiteral("OBJ_META"), QStringLiteral("OBJ_NOMENU"),
                  QStringLiteral("OBJ_TREE"), QStringLiteral("OBJ_HASTREE"), QStringLiteral("OBJ_HASTMPL"),
                  QStringLiteral("OBJ_TMPL")},
                 {t->objId, t->table, t->name, t->name2, t->ref ? 1 : 0, 1, t->meta ? 1 : 0, t->noMenu ? 1 : 0,
                  t->tree ? 1 : 0, t->hasTree ? 1 : 0, tmpl ? 1 : 0, tmpl ? Value(QStringLiteral("%s")) : Value()});
        fldRow(*t, nullptr);
    }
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
                FbStatement s(db_.attachment(), db_.changeTransaction());
                s.SetSQL(QStringLiteral("delete from FLD where OBJ_ID = :OBJ_ID and FLD_FIELD = :FLD_FIELD"));
                s.SetParam(QStringLiteral("OBJ_ID"), t.objId);
                s.SetParam(QStringLiteral("FLD_FIELD"), c.name);
                s.ExecQuery();
                s.Close();
            }
        }
    auto fldId = [&](const QString& table, const QString& field) {
        return w.One(QStringLiteral("select F.FLD_ID from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID where O.OBJ_TABLE = :T "
                                    "and F.FLD_FIELD = :F"),
                     {QStringLiteral("T"), QStringLiteral("F")}, {table, field});
    };
    // A value template whose column this version brings (to a new table or an older one).
    for (const SysTable& t : SystemTables())
        if (t.tmplAt(to) && !t.tmplAt(v)) {
            w.Insert(QStringLiteral("OBJVALUE"),
                     {QStringLiteral("OBJVALUE_ID"), QStringLiteral("OBJ_ID"), QStringLiteral("FLD_ID"),
                      QStringLiteral("OBJVALUE_HASPATH")},
                     {db_.GetGenId(QStringLiteral("OBJVALUE_ID"), 1), t.objId, fldId(t.table, t.tmplColumn), 0});
            FbStatement s(db_.attachment(), db_.changeTransaction());
            s.SetSQL(QStringLiteral("update OBJ set OBJ_HASTMPL = 1, OBJ_TMPL = '%s' where OBJ_ID = :OBJ_ID"));
            s.SetParam(QStringLiteral("OBJ_ID"), t.objId);
            s.ExecQuery();
            s.Close();
        }

    // The enumerations' new members, with the keys every database gives them.
    for (const SysEnum& e : SystemEnums()) {
        if (!FindSystemTable(e.table)->existsAt(to))
            continue;
        int maxId = 0;
        for (const SysEnumRow& r : e.rows) {
            if (r.since > to)
                continue;
            maxId = std::max(maxId, r.id);
            const bool isNew = r.since == to || FindSystemTable(e.table)->since == to;
            if (!isNew)
                continue;
            QStringList cols;
            ValueList vals;
            EnumRowValues(e, r, cols, vals);
            w.Insert(e.table, cols, vals);
        }
        if (maxId > 0 && db_.GetGenId(e.table + QStringLiteral("_ID"), 0) < maxId)
            db_.SetGenId(e.table + QStringLiteral("_ID"), maxId);
    }
    int maxObj = 0;
    for (const SysTable* t : newTables)
        maxObj = std::max(maxObj, t->objId);
    if (maxObj > 0 && db_.GetGenId(QStringLiteral("OBJ_ID"), 0) < maxObj)
        db_.SetGenId(QStringLiteral("OBJ_ID"), maxObj);

    // The administrator's rights on new data objects, as a new database gives them.
    const bool admin = !w.One(QStringLiteral("select USR_ID from USR where USR_ID = 1")).isNull();
    for (const SysTable* t : newTables) {
        if (t->meta || !admin)
            continue;
        QStringList cols{QStringLiteral("UOA_ID"), QStringLiteral("USR_ID"), QStringLiteral("OBJ_ID"),
                         QStringLiteral("OWNACC_ID"), QStringLiteral("NOOWNACC_ID")};
        ValueList vals{db_.GetGenId(QStringLiteral("UOA_ID"), 1), 1, t->objId, 6, 6};
        for (const SysColumn& c : FindSystemTable(QStringLiteral("UOA"))->columns)
            if (c.type == ColType::Bool && c.existsAt(to)) {
                cols << c.name;
                vals.push_back(1);
            }
        w.Insert(QStringLiteral("UOA"), cols, vals);
    }

    // What single versions brought besides their tables and columns.
    if (to == 2) {
        w.Insert(QStringLiteral("INFO"),
                 {QStringLiteral("INFO_ID"), QStringLiteral("INFO_SID"), QStringLiteral("INFO_NAME"), QStringLiteral("INFO_VALUE")},
                 {db_.GetGenId(QStringLiteral("INFO_ID"), 1), "UpdateStatus", "Статус обновления", "1"});
        FbStatement s(db_.attachment(), db_.changeTransaction());
        s.SetSQL(QStringLiteral("update USR set USR_PAS = :P"));
        s.SetParam(QStringLiteral("P"), PasswordHash(QString()));
        s.ExecQuery();
        s.Close();
    }
    if (to == 7) {
        // Every hierarchy is shown by its name.
        w.Exec(QStringLiteral("insert into OBJVALUE (OBJVALUE_ID, OBJ_ID, FLD_ID, OBJVALUE_HASPATH)\n"
                              "select gen_id(OBJVALUE_ID, 1), O.OBJ_ID, F.FLD_ID, 0 from OBJ O\n"
                              "join FLD F on F.OBJ_ID = O.OBJ_ID and F.FLD_SID = 'Name'\n"
                              "where O.OBJ_TREE = 1 and not exists (select 1 from OBJVALUE V where V.OBJ_ID = O.OBJ_ID)"));
        w.Exec(QStringLiteral("update OBJ O set OBJ_HASTMPL = 1, OBJ_TMPL = coalesce(OBJ_TMPL, '%s') where O.OBJ_TREE = 1 "
                              "and exists (select 1 from OBJVALUE V where V.OBJ_ID = O.OBJ_ID)"));
        // A rule on the same record has no link.
        if (w.One(QStringLiteral("select coalesce(RDB$NULL_FLAG, 0) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = "
                                 "'TRI' and RDB$FIELD_NAME = 'DEP_ID'"))
                .asInteger() == 1)
            w.Exec(QStringLiteral("alter table TRI alter DEP_ID drop not null"));
        w.Exec(QStringLiteral("update FLD set FLD_NOTNULL = 0 where OBJ_ID = 41 and FLD_FIELD = 'DEP_ID'"));
        // Deleting an object deletes its document templates, by the trigger made above.
        FbStatement s(db_.attachment(), db_.changeTransaction());
        s.SetSQL(QStringLiteral("update DEP set DEP_DELTR = 1 where FLD_ID = :F"));
        s.SetParam(QStringLiteral("F"), fldId(QStringLiteral("TMDC"), QStringLiteral("OBJ_ID")));
        s.ExecQuery();
        s.Close();
        if (s.RowsAffected() != 1)
            RaiseMsg(QStringLiteral("Не удалось найти связь для создания триггера удаления для шаблонов документов."));
    }
    if (to == 11) {
        // The count of triggers per second source, kept by the database like the others.
        const Value dep = w.One(QStringLiteral("select DEP_ID from DEP where FLD_ID = :F"), {QStringLiteral("F")},
                                {fldId(QStringLiteral("TRI"), QStringLiteral("S2FLD_ID"))});
        for (bool insert : {true, false})
            w.Exec(CountTriggerText(QStringLiteral("FLD_TRISRC2"), QStringLiteral("S2FLD_ID"), dep.asInteger(), insert));
        w.Insert(QStringLiteral("TRI"),
                 {QStringLiteral("TRI_ID"), QStringLiteral("DEP_ID"), QStringLiteral("TRITYPE_ID"), QStringLiteral("DFLD_ID"),
                  QStringLiteral("TRI_SYS")},
                 {db_.GetGenId(QStringLiteral("TRI_ID"), 1), dep, 3, fldId(QStringLiteral("FLD"), QStringLiteral("FLD_TRISRC2")), 1});
    }
    if (to == 11)  // a field a trigger writes is not typed on a card
        w.Exec(QStringLiteral("update CTRL set CTRL_ROADD = 1, CTRL_ROEDT = 1 where FLD_ID in (select DFLD_ID from TRI)"));
    if (to == 17) {
        w.Insert(QStringLiteral("PARAMS"), {QStringLiteral("PARAMS_ID"), QStringLiteral("PARAMS_CONFNAME")},
                 {1, "Универсальная программа учета"});
        db_.SetGenId(QStringLiteral("PARAMS_ID"), 1);
    }
    if (to == kLastVersion) {
        // Column groups take their place from their columns.
        w.Exec(QStringLiteral("update TBLIT set TBLIT_POS = null where TBLIT_POS is not null and TBLIT_LFT + 1 <> TBLIT_RGT"));
        SyncDescription(db_, w);
        WriteLayouts(v, to);
    }
}

// The shipped layouts are written anew as this version ships them, with their
// fixed keys; the rows of the older version's layouts go first.
void TUpdateDB::WriteLayouts(int from, int to)
{
    bool unused = false;
    StepWriter w(db_, unused);
    const std::map<QString, int> old =
        WriteShippedLayouts(from, {[](const SysTable&, const QString&) { return 0; }, [](const SysTable&, const QString&) { return 0; }},
                            [](const QString&, const QStringList&, const std::vector<Value>&) {});
    for (const char* table : {"TBL", "CRD", "DETBK"}) {
        const QString t = QString::fromLatin1(table);
        FbStatement s(db_.attachment(), db_.changeTransaction());
        s.SetSQL(Format(QStringLiteral("delete from %s where %s_ID <= :M"), {t, t}));
        s.SetParam(QStringLiteral("M"), old.at(t + QStringLiteral("_ID")));
        s.ExecQuery();
        s.Close();
    }
    auto fld = [&](const SysTable& t, const QString& column) {
        return static_cast<int>(w.One(QStringLiteral("select F.FLD_ID from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID where "
                                                     "O.OBJ_TABLE = :T and F.FLD_FIELD = :F"),
                                      {QStringLiteral("T"), QStringLiteral("F")}, {t.table, column})
                                    .asInteger());
    };
    auto dep = [&](const SysTable& t, const QString& column) {
        return static_cast<int>(w.One(QStringLiteral("select DEP_ID from DEP where FLD_ID = :F"), {QStringLiteral("F")},
                                      {fld(t, column)})
                                    .asInteger());
    };
    const std::map<QString, int> keys = WriteShippedLayouts(
        to, {fld, dep}, [&](const QString& table, const QStringList& cols, const std::vector<Value>& values) {
            w.Insert(table, cols, values);
        });
    for (const auto& [seq, value] : keys)
        if (db_.GetGenId(seq, 0) < value)
            db_.SetGenId(seq, value);
}

}  // namespace korvanta
