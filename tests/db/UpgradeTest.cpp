// Older databases: made at every version from 1 to 20 with a user's work in
// them, and upgraded: the work is all there, key for key, and the system part
// equals a new database of version 21 seen from outside (tables, columns,
// constraints, triggers, the describing rows, the enumerations, INFO and the
// shipped layouts), rows named by what they describe rather than by keys
// drawn from sequences. The step protocol: the progress, the status after a
// failure, the refusal with other connections, an interrupted upgrade taken up
// again.
#include "support/Expect.h"
#include "support/TestDatabase.h"

#include "catalogue/TObj.h"
#include "db/CreateDatabase.h"
#include "db/SystemTables.h"
#include "db/Backup.h"
#include "db/TDB.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace korvanta;

namespace {

// Statements on a database of any version, outside the program's own code
// (which knows only the current one).
class Raw {
public:
    // The transaction is bound to att_ in the initializer list before att_ is opened, which works
    // because att_ is declared before tra_ and so is built first. The body then opens the
    // attachment and only after that starts the transaction, so every Raw holds one active change
    // transaction from construction on.
    Raw(const FbConnectParams& p, int version) : version_(version), tra_(att_, TransactionKind::Change)
    {
        att_.Open(p);
        tra_.Start();
    }
    // Whatever is still active is committed here. The tests close a scope around each Raw so that
    // this commit lands before the database is opened through TDB or read by UserRows.
    ~Raw()
    {
        if (tra_.Active())
            tra_.Commit();
    }
    // The transaction is committed and a new one is started at once, so the Raw always has an
    // active transaction. UserWork calls this after the describing rows and again after its DDL,
    // so the new tables and sequences are committed before rows go into them.
    void Commit()
    {
        tra_.Commit();
        tra_.Start();
    }
    // Without parameters the text goes through SetRawSQL; with them it goes through SetSQL, and
    // each map entry is then bound by name, so each key must match a ":name" placeholder in the
    // text.
    void Exec(const QString& sql, const std::map<QString, Value>& params = {})
    {
        FbStatement s(att_, tra_);
        if (params.empty())
            s.SetRawSQL(sql);
        else
            s.SetSQL(sql);
        for (const auto& [n, v] : params)
            s.SetParam(n, v);
        s.ExecQuery();
        s.Close();
    }
    // Returns the first column of the first row, or a default-constructed Value when the query
    // yields no row.
    Value One(const QString& sql)
    {
        FbStatement s(att_, tra_);
        s.SetSQL(sql);
        s.ExecQuery();
        const Value v = s.Eof() ? Value() : s.Field(0);
        s.Close();
        return v;
    }
    // Each call advances the sequence by one and returns the new value, so a key is spent even if
    // the insert that uses it fails.
    qint64 Gen(const QString& name) { return One("select gen_id(" + name + ", 1) from RDB$DATABASE").asInteger(); }
    // Inserts a row with a key from the table's sequence; columns the
    // version does not have yet are left out.
    qint64 Insert(const QString& table, std::map<QString, Value> cols)
    {
        // For a table known to SystemTables, columns that do not exist at version_ are removed.
        // This lets the same call in AdminEdits and UserWork run against every version from 1 to
        // 21. Tables not in that list, such as WH and ITEM, keep every column they are given.
        const SysTable* t = FindSystemTable(table);
        if (t)
            for (const SysColumn& c : t->columns)
                if (!c.existsAt(version_))
                    cols.erase(c.name);
        // The key always comes from the sequence named table + "_ID" and overwrites any value the
        // caller put under that column. Every table passed here therefore needs a sequence of that
        // name; UserWork creates WH_ID and ITEM_ID for its own tables.
        const qint64 key = Gen(table + "_ID");
        cols[table + "_ID"] = key;
        QStringList names, params;
        // std::map iterates in key order, so the column list and the placeholder list line up. For
        // example, "WH" with {NAME} becomes "insert into WH (NAME, WH_ID) values (:NAME, :WH_ID)".
        for (const auto& [c, v] : cols) {
            names << c;
            params << ":" + c;
        }
        // cols always holds at least the key here, so Exec always takes the bound-parameter path.
        Exec("insert into " + table + " (" + names.join(", ") + ") values (" + params.join(", ") + ")", cols);
        return key;
    }
    qint64 Fld(const QString& table, const QString& field)
    {
        return One("select F.FLD_ID from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID where O.OBJ_TABLE = '" + table +
                   "' and F.FLD_FIELD = '" + field + "'")
            .asInteger();
    }

private:
    // Read only by Insert, to decide which columns of a system table this version has.
    int version_;
    FbAttachment att_;
    FbTransaction tra_;
};

// What an administrator changed in the shipped part, the same at any version:
// a caption and width of a column of the users' list, a caption of a field,
// the height of the field card, a label he put on that card.
void AdminEdits(Raw& r)
{
    // This selects the column row for USR_LOGIN in the shipped users' table layout (TBL_SYS = 1,
    // no TBL_SID). It is kept as parenthesized text so it can sit directly in a where clause.
    const QString usrLogin = "(select I.TBLIT_ID from TBLIT I join TBL T on T.TBL_ID = I.TBL_ID join OBJ O on O.OBJ_ID = "
                             "T.OBJ_ID join FLD F on F.FLD_ID = I.FLD_ID where O.OBJ_TABLE = 'USR' and T.TBL_SYS = 1 and "
                             "T.TBL_SID is null and F.FLD_FIELD = 'USR_LOGIN')";
    // The caption and width 111 end up both in the expected dump made by NewDatabaseWithEdits and
    // in every upgraded database, so an upgrade that resets shipped layouts would show up as a
    // difference.
    r.Exec("update TBLIT set TBLIT_NAME = 'Вход', TBLIT_WIDTH = 111 where TBLIT_ID = " + usrLogin);
    // The row is matched by column name alone, with no condition on its object.
    r.Exec("update FLD set FLD_NAME = 'ФИО' where FLD_FIELD = 'USR_NAME'");
    // This selects the shipped main card of the FLD object: CRD_SYS = 1, CRD_DEV null or 0, and no
    // CRD_SID.
    const QString fldCard = "(select C.CRD_ID from CRD C join OBJ O on O.OBJ_ID = C.OBJ_ID where O.OBJ_TABLE = 'FLD' and "
                            "C.CRD_SYS = 1 and coalesce(C.CRD_DEV, 0) = 0 and C.CRD_SID is null)";
    r.Exec("update CRD set CRD_CTRLHEIGHT = 900 where CRD_ID = " + fldCard);
    // mid(1, size - 2) strips the outer parentheses, so the same text runs as a standalone select
    // that returns the card's key.
    const qint64 card = r.One(fldCard.mid(1, fldCard.size() - 2)).asInteger();
    // The control with CTRL_LFT = 1 is the root of the card's nested set. Its CTRL_RGT is read
    // first, then widened by 2, and the new label takes the old right bound and the next number.
    // For example, root 1..10 becomes 1..12 and the label gets 10..11, placing it as the root's
    // last child.
    const qint64 rgt = r.One("select CTRL_RGT from CTRL where CRD_ID = " + QString::number(card) + " and CTRL_LFT = 1").asInteger();
    r.Exec("update CTRL set CTRL_RGT = CTRL_RGT + 2 where CRD_ID = " + QString::number(card) + " and CTRL_LFT = 1");
    // The label's CTRL_ID comes from the sequence, so it differs between versions; Table leaves
    // CTRL_ID out for that reason.
    r.Insert("CTRL", {{"CRD_ID", card}, {"CTRLTYPE_ID", 13}, {"CTRL_LFT", rgt}, {"CTRL_RGT", rgt + 1},
                      {"CTRL_NAME", "Примечание"}, {"CTRL_CLEFT", 8}, {"CTRL_CTOP", 880}, {"CTRL_CWIDTH", 200},
                      {"CTRL_CHEIGHT", 17}});
}

// A user's work as a database of that version holds it: two objects, one
// linking to the other, with records; a saved filter; his own table layout
// and card; his choice of layouts and a column width of his own.
void UserWork(Raw& r)
{
    // Each object gets an OBJ row, its key field named table + "_ID", and a UOA row for user 1.
    // The object's key is returned for the fields and links that follow.
    auto object = [&](const QString& table, const QString& name, bool ref) {
        const qint64 obj = r.Insert("OBJ", {{"OBJ_TABLE", table}, {"OBJ_NAME", name}, {"OBJ_NAME2", name + "ы"},
                                            {"OBJ_REF", ref ? 1 : 0}, {"OBJ_SYS", 0}, {"OBJ_META", 0}, {"OBJ_NOMENU", 0},
                                            {"OBJ_TREE", 0}, {"OBJ_HASTREE", 0}, {"OBJ_HASTMPL", 0},
                                            {"OBJ_FETCHALL", 0}});
        r.Insert("FLD", {{"OBJ_ID", obj}, {"FLD_FIELD", table + "_ID"}, {"FLD_NAME", "Код"}, {"FLDTYPE_ID", 1},
                         {"FLD_NOTNULL", 1}, {"FLD_SYS", 1}});
        r.Insert("UOA", {{"USR_ID", 1}, {"OBJ_ID", obj}, {"OWNACC_ID", 6}, {"NOOWNACC_ID", 6}, {"UOA_MENU", 1},
                         {"UOA_ADD", 1}, {"UOA_TREE", 1}, {"UOA_IMPORT", 1}, {"UOA_EXPORT", 1}, {"UOA_TMDC", 1},
                         {"UOA_DOUBLE", 1}, {"UOA_ADVFLTR", 1}, {"UOA_ADVLIST", 1}});
        return obj;
    };
    // A len of 0 stores a null FLD_LEN. Columns of these rows that the version lacks are dropped
    // by Insert.
    auto field = [&](qint64 obj, const QString& column, const QString& name, int type, int len = 0) {
        return r.Insert("FLD", {{"OBJ_ID", obj}, {"FLD_FIELD", column}, {"FLD_NAME", name}, {"FLDTYPE_ID", type},
                                {"FLD_LEN", len ? Value(len) : Value()}, {"FLD_NOTNULL", 0}, {"FLD_SYS", 0},
                                {"FLD_NOTICE", 0}, {"FLD_UPDFRML", 0}, {"FLD_COPYCHLD", 0}, {"FLD_TRIDST1", 0},
                                {"FLD_UPDFRMLDBL", 0}});
    };
    // WH is made a reference object (OBJ_REF 1) with an OBJVALUE row on its NAME field and a
    // template set by a separate update.
    const qint64 wh = object("WH", "Склад", true);
    const qint64 whName = field(wh, "NAME", "Название", 2, 50);
    r.Insert("OBJVALUE", {{"OBJ_ID", wh}, {"FLD_ID", whName}, {"OBJVALUE_HASPATH", 0}});
    r.Exec("update OBJ set OBJ_HASTMPL = 1, OBJ_TMPL = '%s' where OBJ_ID = " + QString::number(wh));
    const qint64 item = object("ITEM", "Товар", false);
    const qint64 name = field(item, "NAME", "Название", 2, 50);
    const qint64 qty = field(item, "QTY", "Количество", 4);
    const qint64 link = field(item, "WH_ID", "Склад", 3);
    // This DEP row links WH to the ITEM.WH_ID field. The first test checks after Load that this
    // field's FKObj resolves to WH.
    r.Insert("DEP", {{"OBJ_ID", wh}, {"FLD_ID", link}, {"FKRULE_ID", 1}, {"DEP_SYS", 0}, {"DEP_DELTR", 0}});
    // The describing rows are committed before the DDL for the tables they describe.
    r.Commit();
    // The columns use the database's domains PK, INTEG and FK rather than built-in types, so those
    // domains must exist at every version from 1.
    r.Exec("create table WH (WH_ID PK NOT NULL, NAME varchar(50) character set UTF8 collate UNICODE_CI, "
           "constraint PK_WH_ID primary key (WH_ID))");
    r.Exec("create sequence WH_ID");
    r.Exec("create table ITEM (ITEM_ID PK NOT NULL, NAME varchar(50) character set UTF8 collate UNICODE_CI, QTY INTEG, "
           "WH_ID FK, constraint PK_ITEM_ID primary key (ITEM_ID))");
    r.Exec("create sequence ITEM_ID");
    r.Exec("alter table ITEM add constraint FK_ITEM_WH_ID foreign key (WH_ID) references WH(WH_ID) on delete no action "
           "on update cascade");
    // Commits the new tables and sequences before rows are inserted into them.
    r.Commit();
    // A new WH_ID sequence gives the warehouses keys 1, 2 and 3.
    for (int i = 1; i <= 3; ++i)
        r.Insert("WH", {{"NAME", QString("Склад %1").arg(i)}});
    // 1 + i % 3 gives 2, 3, 1, 2, 3 for i = 1..5, so every ITEM points at one of the three
    // warehouses and the foreign key holds.
    for (int i = 1; i <= 5; ++i)
        r.Insert("ITEM", {{"NAME", QString("Товар %1").arg(i)}, {"QTY", i * 10}, {"WH_ID", 1 + i % 3}});

    // A saved filter whose items form a nested set: a root spanning 1..4 and one condition at 2..3
    // on QTY with the value "20".
    const qint64 fltr = r.Insert("FLTR", {{"OBJ_ID", item}, {"FLTR_NAME", "Много"}, {"FLTR_DEV", 0}, {"USR_ID", 1},
                                          {"ACCF_ID", 5}, {"FLTR_CHDEP", 0}, {"FLTR_MAND", 0}});
    r.Insert("FLTRIT", {{"FLTR_ID", fltr}, {"FLTRIT_LFT", 1}, {"FLTRIT_RGT", 4}, {"FLTRITTP_ID", 1}, {"FLTRIT_NOT", 0}});
    r.Insert("FLTRIT", {{"FLTR_ID", fltr}, {"FLTRIT_LFT", 2}, {"FLTRIT_RGT", 3}, {"FLTRITTP_ID", 4}, {"FLTRIT_NOT", 0},
                        {"FLD_ID", qty}, {"FLTRIT_VALUE", "20"}, {"FLTRITTOV_ID", 1}});

    // The user's own table layout (TBL_SYS 0, TBL_DEF 1): a root at 1..6 with NAME at 2..3 and QTY
    // at 4..5. The card below uses the same shape.
    const qint64 tbl = r.Insert("TBL", {{"OBJ_ID", item}, {"TBL_DEF", 1}, {"TBL_SYS", 0}});
    r.Insert("TBLIT", {{"TBL_ID", tbl}, {"TBLIT_LFT", 1}, {"TBLIT_RGT", 6}});
    r.Insert("TBLIT", {{"TBL_ID", tbl}, {"FLD_ID", name}, {"TBLIT_LFT", 2}, {"TBLIT_RGT", 3}, {"TBLIT_WIDTH", 200}});
    r.Insert("TBLIT", {{"TBL_ID", tbl}, {"FLD_ID", qty}, {"TBLIT_LFT", 4}, {"TBLIT_RGT", 5}, {"TBLIT_WIDTH", 70},
                       {"TBLIT_SORT", 1}});
    const qint64 crd = r.Insert("CRD", {{"OBJ_ID", item}, {"CRD_NAME", "Товар"}, {"CRD_DEF", 1}, {"CRD_SYS", 0},
                                        {"CRD_WIDTH", 400}, {"CRD_CTRLHEIGHT", 100}, {"CRD_DETHEIGHT", 0}});
    r.Insert("CTRL", {{"CRD_ID", crd}, {"CTRLTYPE_ID", 1}, {"CTRL_LFT", 1}, {"CTRL_RGT", 6}});
    r.Insert("CTRL", {{"CRD_ID", crd}, {"FLD_ID", name}, {"CTRLTYPE_ID", 4}, {"CTRL_LFT", 2}, {"CTRL_RGT", 3},
                      {"CTRL_CLEFT", 120}, {"CTRL_CTOP", 8}, {"CTRL_CWIDTH", 240}, {"CTRL_CHEIGHT", 21}});
    r.Insert("CTRL", {{"CRD_ID", crd}, {"FLD_ID", qty}, {"CTRLTYPE_ID", 5}, {"CTRL_LFT", 4}, {"CTRL_RGT", 5},
                      {"CTRL_CLEFT", 120}, {"CTRL_CTOP", 35}, {"CTRL_CWIDTH", 120}, {"CTRL_CHEIGHT", 21}});
    // These rows tie the user's layout and card to user 1.
    r.Insert("TBLUSR", {{"TBL_ID", tbl}, {"USR_ID", 1}});
    r.Insert("CRDUSR", {{"CRD_ID", crd}, {"USR_ID", 1}});
    // This is the same shipped USR_LOGIN column that AdminEdits gives width 111. User 1's own
    // width 333 is kept apart in TBLITUSR, so both values must survive the upgrade.
    const qint64 login = r.One("select I.TBLIT_ID from TBLIT I join TBL T on T.TBL_ID = I.TBL_ID join OBJ O on O.OBJ_ID = "
                               "T.OBJ_ID join FLD F on F.FLD_ID = I.FLD_ID where O.OBJ_TABLE = 'USR' and T.TBL_SYS = 1 and "
                               "T.TBL_SID is null and F.FLD_FIELD = 'USR_LOGIN'")
                            .asInteger();
    r.Insert("TBLITUSR", {{"TBLIT_ID", login}, {"USR_ID", 1}, {"TBLITUSR_WIDTH", 333}});
}

using korvanta::test::Info;

// Each test builds its databases as files under dir, which is made anew for every test.
class UpgradeTest : public ::testing::Test {
protected:
    // Skipping happens in SetUp, so a skipped test never creates any database.
    void SetUp() override
    {
        // Databases of older versions are made here as files: the server pass has nothing to add.
        if (test::TestDatabase::OnServer())
            GTEST_SKIP() << "made as embedded files";
    }
    // Each name becomes its own .fdb file in the fixture's temporary directory.
    FbConnectParams Params(const QString& name) const
    {
        FbConnectParams p;
        p.location = dir.path() + "/" + name + ".fdb";
        p.user = "SYSDBA";
        p.password = "pinecrest";
        return p;
    }
    // NotifyPosition is set before Connect because the upgrade runs inside Connect. The first
    // test's callback collects every step while Open is still running.
    std::unique_ptr<TDB> Open(const FbConnectParams& p, std::function<void(int, int, int)> progress = {})
    {
        auto db = std::make_unique<TDB>();
        db->SetConnectParams(p);
        db->NotifyPosition = std::move(progress);
        db->Connect();
        return db;
    }
    // Each row becomes its cells, trimmed and joined by '|'. Trimming drops the padding of
    // fixed-length system-table names so that lines compare as plain text.
    static QStringList Rows(TDB& db, const QString& sql)
    {
        QStringList out;
        auto q = db.CreateIBSQLS(false);
        q->SetSQL(sql);
        for (q->ExecQuery(); !q->Eof(); q->Next()) {
            QStringList cells;
            for (int i = 0; i < q->FieldCount(); ++i)
                cells << q->Field(i).asString().trimmed();
            out << cells.join(u'|');
        }
        q->Close();
        return out;
    }
    // Each row is split at its first '|': the first column is parsed as the integer key and the
    // rest is the value. For example, "12|USR.USR_LOGIN" maps 12 to "USR.USR_LOGIN".
    static std::map<qint64, QString> Map(TDB& db, const QString& sql)
    {
        std::map<qint64, QString> out;
        for (const QString& r : Rows(db, sql)) {
            const qsizetype bar = r.indexOf(u'|');
            out[r.left(bar).toLongLong()] = r.mid(bar + 1);
        }
        return out;
    }
    // The rows a query selects from a table, each reference by what it names
    // (a table, "TABLE.FIELD", a layout by its object, link and kind), keys
    // drawn from sequences left out.
    static QStringList Table(TDB& db, const QString& table, const QString& where = {})
    {
        // These maps turn keys that sequences drew, and which therefore differ between a new and
        // an upgraded database, into names that do not differ.
        const std::map<qint64, QString> obj = Map(db, "select OBJ_ID, OBJ_TABLE from OBJ");
        std::map<qint64, QString> fld = Map(db, "select F.FLD_ID, O.OBJ_TABLE || '.' || F.FLD_FIELD from FLD F join OBJ O on "
                                                "O.OBJ_ID = F.OBJ_ID");
        std::map<qint64, QString> dep;
        // Each link is named by the "TABLE.FIELD" of its field. fld's operator[] stores an empty
        // name for a field key it does not know.
        for (const auto& [id, f] : Map(db, "select DEP_ID, FLD_ID from DEP"))
            dep[id] = fld[f.toLongLong()];
        // An unknown key is rendered as "#" followed by the key, so a reference to nothing still
        // appears in the comparison instead of vanishing.
        auto name = [](const std::map<qint64, QString>& m, const Value& v) {
            const auto it = m.find(v.asInteger());
            return it == m.end() ? "#" + v.asString() : it->second;
        };
        std::map<qint64, QString> tbl, crd, detbk;
        // A layout is named "tbl:OBJECT/LINK/SID". An empty DEP_ID cell parses as 0 and so shows
        // as an unknown key in the link slot.
        for (const QString& r : Rows(db, "select TBL_ID, OBJ_ID, DEP_ID, TBL_SID from TBL")) {
            const QStringList c = r.split(u'|');
            tbl[c[0].toLongLong()] = "tbl:" + name(obj, c[1].toLongLong()) + "/" + name(dep, c[2].toLongLong()) + "/" + c[3];
        }
        for (const QString& r : Rows(db, "select CRD_ID, OBJ_ID, coalesce(CRD_DEV, 0), CRD_SID from CRD")) {
            const QStringList c = r.split(u'|');
            crd[c[0].toLongLong()] = "crd:" + name(obj, c[1].toLongLong()) + "/" + c[2] + "/" + c[3];
        }
        for (const QString& r : Rows(db, "select DETBK_ID, OBJ_ID, DETBK_SID from DETBK")) {
            const QStringList c = r.split(u'|');
            detbk[c[0].toLongLong()] = "detbk:" + name(obj, c[1].toLongLong()) + "/" + c[2];
        }
        // These key columns are left out entirely. The "@FLD" form drops FLD_ID only in the FLD
        // table, where it is the drawn key, while FLD_ID in other tables is still translated to a
        // name.
        static const std::set<QString> drawn{"FLD_ID@FLD", "OBJVALUE_ID", "TRI_ID", "TBLIT_ID", "CTRL_ID", "DETBKDEP_ID",
                                             "UOA_ID"};
        // Columns holding field keys, each rendered as "TABLE.FIELD".
        static const std::set<QString> flds{"FLD_ID", "DFLD_ID", "SFLD_ID", "S2FLD_ID", "FLD_ID_VALUE"};
        QStringList out;
        auto q = db.CreateIBSQLS(false);
        q->SetSQL("select * from " + table + " " + where);
        for (q->ExecQuery(); !q->Eof(); q->Next()) {
            QStringList cells;
            for (int i = 0; i < q->FieldCount(); ++i) {
                const QString col = q->FieldName(i);
                if (drawn.count(col) || drawn.count(col + "@" + table))
                    continue;
                const Value v = q->Field(i);
                QString text = v.asString();
                // A null is kept as its plain text and never translated, so a null reference and a
                // reference to an unknown key render differently.
                if (!v.isNull()) {
                    if (flds.count(col))
                        text = name(fld, v);
                    else if (col == "DEP_ID")
                        text = name(dep, v);
                    else if (col == "OBJ_ID")
                        text = name(obj, v);
                    else if (col == "TBL_ID")
                        text = name(tbl, v);
                    else if (col == "CRD_ID")
                        text = name(crd, v);
                    else if (col == "DETBK_ID")
                        text = name(detbk, v);
                }
                cells << col + "=" + text;
            }
            cells.sort();  // an added column comes last in an upgraded table
            out << table + ": " + cells.join(u' ');
        }
        q->Close();
        // Rows are sorted as well, so the order returned by select * does not matter.
        out.sort();
        return out;
    }
    // The system part of a database: what a new one has, users' rows left out.
    static QStringList Dump(TDB& db)
    {
        // The quoted names of every system table form one IN list, which limits each catalog query
        // below to the system part.
        QStringList tables;
        for (const SysTable& t : SystemTables())
            tables << "'" + t.table + "'";
        const QString sys = "(" + tables.join(", ") + ")";
        QStringList out;
        // For each column of a system table this records the type, length, scale, not-null flag
        // and default source. The domain name is recorded unless it is a generated RDB$ name,
        // since those differ between databases.
        out << Rows(db, "select 'column', trim(rf.RDB$RELATION_NAME), trim(rf.RDB$FIELD_NAME), f.RDB$FIELD_TYPE, "
                        "f.RDB$FIELD_LENGTH, f.RDB$FIELD_SCALE, coalesce(rf.RDB$NULL_FLAG, 0), "
                        "iif(rf.RDB$FIELD_SOURCE starting with 'RDB$', '-', trim(rf.RDB$FIELD_SOURCE)), "
                        "coalesce(rf.RDB$DEFAULT_SOURCE, '') from RDB$RELATION_FIELDS rf join RDB$FIELDS f on "
                        "f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE where trim(rf.RDB$RELATION_NAME) in " + sys + " order by 2, 3");
        // Constraint names are compared too, so an upgrade has to give its primary, foreign and
        // unique keys the same names a new database has.
        out << Rows(db, "select 'constraint', trim(rc.RDB$CONSTRAINT_NAME), trim(rc.RDB$RELATION_NAME), "
                        "trim(rc.RDB$CONSTRAINT_TYPE), trim(coalesce(ref.RDB$UPDATE_RULE, '')), "
                        "trim(coalesce(ref.RDB$DELETE_RULE, '')) from RDB$RELATION_CONSTRAINTS rc left join "
                        "RDB$REF_CONSTRAINTS ref on ref.RDB$CONSTRAINT_NAME = rc.RDB$CONSTRAINT_NAME where "
                        "rc.RDB$CONSTRAINT_TYPE in ('PRIMARY KEY', 'FOREIGN KEY', 'UNIQUE') and "
                        "trim(rc.RDB$RELATION_NAME) in " + sys + " order by 2");
        // The count triggers are named after the key of their link, which a
        // sequence gave: after a user's link it is another number.
        QStringList triggers = Rows(db, "select 'trigger', trim(RDB$TRIGGER_NAME), trim(RDB$RELATION_NAME), "
                                        "RDB$TRIGGER_TYPE, RDB$TRIGGER_SEQUENCE, RDB$TRIGGER_SOURCE from RDB$TRIGGERS "
                                        "where coalesce(RDB$SYSTEM_FLAG, 0) = 0 and trim(RDB$RELATION_NAME) in " + sys);
        // The number after the last underscore is masked. For example, "trigger|CNT_X_12|..."
        // becomes "trigger|CNT_X_#|...". The trigger query has no order by, but Differences
        // compares lines as sets.
        for (QString& t : triggers)
            t.replace(QRegularExpression("^(trigger\\|CNT_[A-Z0-9_]+_)\\d+"), "\\1#");
        out << triggers;
        // Subquery texts for the objects of system tables and for their fields, used to keep
        // users' objects out of the dump.
        const QString sysObj = "(select OBJ_ID from OBJ where OBJ_TABLE in " + sys + ")";
        const QString sysFld = "(select FLD_ID from FLD where OBJ_ID in " + sysObj + ")";
        out << Table(db, "OBJ", "where OBJ_ID in " + sysObj);
        out << Table(db, "FLD", "where OBJ_ID in " + sysObj);
        out << Table(db, "DEP", "where FLD_ID in " + sysFld);
        out << Table(db, "OBJVALUE", "where OBJ_ID in " + sysObj);
        out << Table(db, "TRI", "where TRI_SYS = 1");
        // Enumeration tables are dumped whole, so any row an upgrade adds, drops or alters shows
        // up.
        for (const char* e : {"FLDTYPE", "FKRULE", "FRMLFUNC", "FLTRITTP", "FLTRITTOV", "FLTRITFN", "CTRLTYPE", "ACC",
                              "ACCF", "DATEGRP", "TRITYPE"})
            out << Table(db, e);
        // The guid value is blanked because it is unique to each database; only its presence and
        // name are compared.
        out << Rows(db, "select INFO_SID, INFO_NAME, iif(INFO_SID = 'guid', '', INFO_VALUE) from INFO order by 1");
        out << Table(db, "PARAMS");
        // For each kind of shipped layout (SYS = 1), the layout rows and then their items are
        // dumped. This is where the AdminEdits changes appear. The nested conditional picks TBLIT
        // for TBL, CTRL for CRD and DETBKDEP for DETBK.
        for (const char* t : {"TBL", "CRD", "DETBK"}) {
            const QString shipped = QString("(select %1_ID from %1 where %1_SYS = 1)").arg(t);
            out << Table(db, t, "where " + QString(t) + "_ID in " + shipped);
            out << Table(db, t == QString("TBL") ? "TBLIT" : t == QString("CRD") ? "CTRL" : "DETBKDEP",
                         "where " + QString(t) + "_ID in " + shipped);
        }
        return out;
    }
    // The user's rows, key for key, as the columns the older version had them.
    static std::map<QString, std::map<QString, QString>> UserRows(const FbConnectParams& p)
    {
        // The user's objects are found by their table names, WH and ITEM, because their keys
        // depend on the sequences.
        const QString user = "(select OBJ_ID from OBJ where OBJ_TABLE in ('WH', 'ITEM'))";
        const std::vector<std::pair<QString, QString>> queries{
            {"WH", "select * from WH"},
            {"ITEM", "select * from ITEM"},
            {"OBJ", "select * from OBJ where OBJ_ID in " + user},
            {"FLD", "select * from FLD where OBJ_ID in " + user},
            {"DEP", "select * from DEP where OBJ_ID in " + user},
            {"OBJVALUE", "select * from OBJVALUE where OBJ_ID in " + user},
            {"UOA", "select * from UOA where OBJ_ID in " + user},
            {"FLTR", "select * from FLTR"},
            {"FLTRIT", "select * from FLTRIT"},
            {"TBL", "select * from TBL where coalesce(TBL_SYS, 0) = 0"},
            {"TBLIT", "select * from TBLIT where TBL_ID in (select TBL_ID from TBL where coalesce(TBL_SYS, 0) = 0)"},
            {"CRD", "select * from CRD where coalesce(CRD_SYS, 0) = 0"},
            {"CTRL", "select * from CTRL where CRD_ID in (select CRD_ID from CRD where coalesce(CRD_SYS, 0) = 0)"},
            {"TBLUSR", "select * from TBLUSR"},
            {"CRDUSR", "select * from CRDUSR"},
            {"TBLITUSR", "select * from TBLITUSR"}};
        // A separate read-only attachment is used rather than TDB, so the rows can be read at the
        // old version before any upgrade runs and again after the TDB connection is gone.
        FbAttachment att;
        att.Open(p);
        FbTransaction tra(att, TransactionKind::Read);
        tra.Start();
        std::map<QString, std::map<QString, QString>> out;
        for (const auto& [table, sql] : queries) {
            FbStatement q(att, tra);
            q.SetSQL(sql);
            for (q.ExecQuery(); !q.Eof(); q.Next()) {
                std::map<QString, QString> row;
                for (int i = 0; i < q.FieldCount(); ++i)
                    row[q.FieldName(i)] = q.Field(i).asString();
                // Rows are keyed as "TABLE#" plus the value of the column named table + "_ID", for
                // example "ITEM#3". This lets Lost match rows key for key.
                out[table + "#" + row[table + "_ID"]] = row;
            }
            q.Close();
        }
        tra.Commit();
        att.Close();
        return out;
    }
    // Lines of `got` not in `want` and the other way round, a few of each.
    static QString Differences(const QStringList& want, const QStringList& got)
    {
        // Lines are compared as sets, so order and repetition do not count. An empty result means
        // equal; otherwise at most 8 lines of each side are shown.
        const std::set<QString> w(want.begin(), want.end()), g(got.begin(), got.end());
        QStringList missing, extra;
        for (const QString& l : want)
            if (!g.count(l))
                missing << l;
        for (const QString& l : got)
            if (!w.count(l))
                extra << l;
        if (missing.isEmpty() && extra.isEmpty())
            return {};
        return "missing:\n" + missing.mid(0, 8).join("\n") + "\nextra:\n" + extra.mid(0, 8).join("\n");
    }
    // The user's rows before the upgrade are all there after it, each column
    // they had with its value.
    static QString Lost(const std::map<QString, std::map<QString, QString>>& before,
                        const std::map<QString, std::map<QString, QString>>& after)
    {
        // Columns with an until version are dropped by a later version, so their absence after the
        // upgrade is expected and they are skipped.
        std::set<QString> dropped;  // columns a later version no longer has
        for (const SysTable& t : SystemTables())
            for (const SysColumn& c : t.columns)
                if (c.until)
                    dropped.insert(t.table + "#" + c.name);
        QStringList lost;
        for (const auto& [key, row] : before) {
            const auto it = after.find(key);
            if (it == after.end()) {
                lost << key + " is gone";
                continue;
            }
            for (const auto& [col, value] : row) {
                // section('#', 0, 0) takes the table part of the key, for example "ITEM" from
                // "ITEM#3".
                if (dropped.count(key.section('#', 0, 0) + "#" + col))
                    continue;
                const auto v = it->second.find(col);
                if (v == it->second.end() || v->second != value)
                    lost << key + "." + col + ": " + value + " -> " + (v == it->second.end() ? "(none)" : v->second);
            }
        }
        // Only the first 10 findings are kept, to bound the failure message.
        return lost.mid(0, 10).join("\n");
    }
    QStringList NewDatabaseWithEdits()
    {
        // The expected picture is a new current database carrying the same administrator edits.
        // The Raw scope closes, and so commits, before the dump opens it.
        CreateDatabase(Params("v21"));
        {
            Raw r(Params("v21"), 21);
            AdminEdits(r);
        }
        return Dump(*Open(Params("v21")));
    }
    QTemporaryDir dir;
};

TEST_F(UpgradeTest, EveryOlderVersionKeepsTheUsersWorkAndEqualsANewDatabase)
{
    const QStringList expected = NewDatabaseWithEdits();
    // Each version gets its own file, so one version's failure leaves the others' databases
    // untouched.
    for (int n = 1; n <= 20; ++n) {
        SCOPED_TRACE(QString("version %1").arg(n).toStdString());
        const QString name = QString("v%1").arg(n);
        CreateDatabase(Params(name), {}, n);
        {
            Raw r(Params(name), n);
            UserWork(r);
            AdminEdits(r);
        }
        // The snapshot is taken before Open, because Open upgrades the database.
        const auto before = UserRows(Params(name));
        std::vector<int> steps;
        // One callback per step is expected, each reporting from = n and to = 21. Versions n..20
        // therefore give 21 - n calls, the first at position n; for n = 20 that is one call at 20.
        auto db = Open(Params(name), [&](int from, int to, int pos) {
            EXPECT_EQ(from, n);
            EXPECT_EQ(to, 21);
            steps.push_back(pos);
        });
        ASSERT_EQ(static_cast<int>(steps.size()), 21 - n);
        EXPECT_EQ(steps.front(), n);
        EXPECT_EQ(db->GetInfo("dbver"), "21");
        EXPECT_EQ(db->GetInfo("UpdateStatus"), "0");
        const QString diff = Differences(expected, Dump(*db));
        EXPECT_TRUE(diff.isEmpty()) << diff.toStdString();
        // After Load, the link stored in DEP must still resolve ITEM.WH_ID to the WH object.
        db->Load();
        TObj* item = db->ObjList().GetObjByTable("ITEM");
        ASSERT_NE(item, nullptr);
        ASSERT_NE(item->GetFldByField("WH_ID"), nullptr);
        ASSERT_NE(item->GetFldByField("WH_ID")->FKObj, nullptr);
        EXPECT_EQ(item->GetFldByField("WH_ID")->FKObj->Table(), "WH");
        // The TDB connection is destroyed before the separate attachment reads the rows again.
        db.reset();
        const QString lost = Lost(before, UserRows(Params(name)));
        EXPECT_TRUE(lost.isEmpty()) << lost.toStdString();
    }
}

// Without a user's link before it, the link a step adds takes the key a new
// database gives it, and so do the names of the triggers kept by that key.
TEST_F(UpgradeTest, AnUpgradedEmptyDatabaseNamesItsTriggersAsANewOne)
{
    // Only trigger names are compared here, without the masking Dump applies, because no user link
    // has consumed a key first.
    CreateDatabase(Params("v21"));
    const QString triggers = "select trim(RDB$TRIGGER_NAME) from RDB$TRIGGERS where coalesce(RDB$SYSTEM_FLAG, 0) = 0 "
                             "order by 1";
    const QStringList expected = Rows(*Open(Params("v21")), triggers);
    for (int n : {1, 5, 10, 11, 20}) {
        SCOPED_TRACE(QString("version %1").arg(n).toStdString());
        CreateDatabase(Params(QString("e%1").arg(n)), {}, n);
        EXPECT_EQ(Rows(*Open(Params(QString("e%1").arg(n))), triggers), expected);
    }
}

// A program killed inside a step, after the step's first or a later commit,
// leaves the database refused to everybody but the administrator's command,
// which takes the step up again and finishes the upgrade with nothing lost.
TEST_F(UpgradeTest, AKilledUpgradeIsFinishedByTheNextRun)
{
    const QStringList expected = NewDatabaseWithEdits();
    // created is the version the database is made at, killedIn is the step in which the worker
    // dies, and atCommit is which commit of that step comes first. For {5, 10, 1}, steps 5 to 9
    // finish and the worker dies in step 10.
    const struct Case {
        int created, killedIn, atCommit;
    } cases[] = {{14, 14, 1}, {14, 14, 2}, {14, 14, 3}, {16, 16, 1}, {18, 18, 2}, {5, 10, 1}};
    for (const Case& c : cases) {
        const QString name = QString("k%1_%2_%3").arg(c.created).arg(c.killedIn).arg(c.atCommit);
        SCOPED_TRACE(name.toStdString());
        CreateDatabase(Params(name), {}, c.created);
        {
            Raw r(Params(name), c.created);
            UserWork(r);
            AdminEdits(r);
        }
        const auto before = UserRows(Params(name));
        QProcess worker;
        // The worker is expected to die on purpose inside the upgrade, so a normal exit fails the
        // assert below and prints its output.
        worker.start(QStringLiteral(KORVANTA_BIN_DIR "/db_worker"),
                     {"upgrade-kill", Params(name).location, "SYSDBA", "pinecrest", QString::number(c.killedIn),
                      QString::number(c.atCommit)});
        ASSERT_TRUE(worker.waitForFinished(60000));
        ASSERT_EQ(worker.exitStatus(), QProcess::CrashExit) << worker.readAllStandardOutput().toStdString()
                                                            << worker.readAllStandardError().toStdString();
        // The version stays at the step that was interrupted, and UpdateStatus 1 marks the step as
        // unfinished.
        EXPECT_EQ(Info(Params(name), "dbver"), QString::number(c.killedIn));
        EXPECT_EQ(Info(Params(name), "UpdateStatus"), "1");
        // A plain connection must be refused while the status is 1.
        EXPECT_MSG(Open(Params(name)), "База сейчас обновляется. Запустите программу позже.\n"
                                       "Если обновление было прервано, администратор может завершить его командой "
                                       "\"korvanta-admin upgrade\" (она сначала делает резервную копию базы).");
        auto db = std::make_unique<TDB>();
        db->SetConnectParams(Params(name));
        // With ResumeUpgrade set, Connect takes up the unfinished step and runs the rest, and the
        // result must equal the new database.
        db->ResumeUpgrade = true;
        db->Connect();
        EXPECT_EQ(db->GetInfo("dbver"), "21");
        EXPECT_EQ(db->GetInfo("UpdateStatus"), "0");
        const QString diff = Differences(expected, Dump(*db));
        EXPECT_TRUE(diff.isEmpty()) << diff.toStdString();
        db.reset();
        const QString lost = Lost(before, UserRows(Params(name)));
        EXPECT_TRUE(lost.isEmpty()) << lost.toStdString();
    }
}

// korvanta-admin copies the database before it upgrades, says where the copy
// is, and takes up a step that a killed program left.
TEST_F(UpgradeTest, TheAdministratorsUpgradeBacksUpFirstAndFinishesAnInterruptedOne)
{
    CreateDatabase(Params("adm"), {}, 14);
    QProcess worker;
    worker.start(QStringLiteral(KORVANTA_BIN_DIR "/db_worker"),
                 {"upgrade-kill", Params("adm").location, "SYSDBA", "pinecrest", "14", "1"});
    ASSERT_TRUE(worker.waitForFinished(60000));
    ASSERT_EQ(worker.exitStatus(), QProcess::CrashExit);
    const QString backup = dir.path() + "/adm-before.fbk";
    QProcess admin;
    admin.start(QStringLiteral(KORVANTA_BIN_DIR "/korvanta-admin"),
                {"upgrade", "--db", Params("adm").location, "--backup", backup});
    ASSERT_TRUE(admin.waitForFinished(60000));
    // Empty lines are skipped, so the indexes below count only printed lines.
    const QStringList out = QString::fromUtf8(admin.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(admin.exitCode(), 0) << admin.readAllStandardError().toStdString();
    ASSERT_GE(out.size(), 4);
    // The backup line comes first, before the notice about the interrupted step and the first step
    // line.
    EXPECT_EQ(out[0], "Резервная копия базы версии 14: " + backup);
    EXPECT_EQ(out[1], "Обновление с версии 14 было прервано; оно будет продолжено.");
    EXPECT_EQ(out[2], "Обновление 14: с версии 14 на версию 15 (до 21)");
    EXPECT_EQ(out.last(), "База обновлена до версии 21.");
    EXPECT_EQ(Info(Params("adm"), "dbver"), "21");
    // The backup made again into a database of its own is the database as the upgrade found it.
    const FbConnectParams copy = Params("adm-restored");
    // The restored copy shows the database as it was found: still version 14 and still marked
    // unfinished.
    RestoreDatabase(backup, copy);
    EXPECT_EQ(Info(copy, "dbver"), "14");
    EXPECT_EQ(Info(copy, "UpdateStatus"), "1");

    // A second run on an up-to-date database, without --backup, prints exactly one line and
    // nothing else.
    admin.start(QStringLiteral(KORVANTA_BIN_DIR "/korvanta-admin"), {"upgrade", "--db", Params("adm").location});
    ASSERT_TRUE(admin.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(admin.readAllStandardOutput()), "База уже версии 21.\n");
}


TEST_F(UpgradeTest, AFailedStepSaysWhetherTheDatabaseIsDamaged)
{
    const struct Case {
        bool afterCommit;
        const char* status;
    } cases[] = {{false, "0"}, {true, "2"}};
    for (const Case& c : cases) {
        const QString name = c.afterCommit ? "late" : "early";
        CreateDatabase(Params(name), {}, 2);
        TDB db;
        db.SetConnectParams(Params(name));
        // The hook is called with the step's version and whether the step has committed yet. It
        // throws only in step 2 at the chosen point.
        db.UpdateFailPoint = [&](int v, bool committed) {
            if (v == 2 && committed == c.afterCommit)
                throw std::runtime_error("broken on purpose");
        };
        EXPECT_MSG(db.Connect(), "Ошибка при обновлении базы данных c версии 2 на версию 3.");
        // After a failed step Connect must leave the attachment closed.
        EXPECT_FALSE(db.attachment().isOpen()) << "the connection is closed";
        // In both cases the version stays at 2, because the failed step never finishes.
        EXPECT_EQ(Info(Params(name), "dbver"), "2") << name.toStdString();
        EXPECT_EQ(Info(Params(name), "UpdateStatus"), c.status) << name.toStdString();
    }
}

TEST_F(UpgradeTest, AnotherConnectionStopsTheUpgradeBeforeAnyChange)
{
    CreateDatabase(Params("v20"), {}, 20);
    // This second attachment stays open through Connect, so the upgrade finds another connection.
    FbAttachment other;
    other.Open(Params("v20"));
    TDB db;
    db.SetConnectParams(Params("v20"));
    EXPECT_MSG(db.Connect(), "Требуется обновление базы, но это невозможно, т.к. обнаружены другие подключения к базе.");
    other.Close();
    // After the refusal the database keeps version 20 and status 0, so nothing was started.
    EXPECT_EQ(Info(Params("v20"), "dbver"), "20");
    EXPECT_EQ(Info(Params("v20"), "UpdateStatus"), "0");
}

}  // namespace
