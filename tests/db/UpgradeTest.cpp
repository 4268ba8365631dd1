// Older databases: made at every version from 1 to 20 and upgraded, each
// equals a new database of version 21 seen from outside (tables, columns,
// constraints, triggers, the describing rows, the enumerations, INFO and the
// shipped layouts), keys drawn from sequences aside. The step protocol: the
// progress, the status after a failure, the refusal with other connections.
#include "support/Expect.h"
#include "support/TestDatabase.h"

#include "db/CreateDatabase.h"
#include "db/TDB.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace korvanta;

namespace {

class UpgradeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Databases of older versions are made here as files: the server pass has nothing to add.
        if (test::TestDatabase::OnServer())
            GTEST_SKIP() << "made as embedded files";
    }
    FbConnectParams Params(const QString& name) const
    {
        FbConnectParams p;
        p.location = dir.path() + "/" + name + ".fdb";
        p.user = "SYSDBA";
        p.password = "pinecrest";
        return p;
    }
    std::unique_ptr<TDB> Open(const FbConnectParams& p, std::function<void(int, int, int)> progress = {})
    {
        auto db = std::make_unique<TDB>();
        db->SetConnectParams(p);
        db->NotifyPosition = std::move(progress);
        db->Connect();
        return db;
    }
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
    // Every row of a table, keys drawn from sequences left out and references
    // to fields and links named by "TABLE.FIELD".
    static QStringList Table(TDB& db, const QString& table, const std::set<QString>& skip)
    {
        std::map<qint64, QString> fld, dep;
        for (const QString& r : Rows(db, "select F.FLD_ID, O.OBJ_TABLE || '.' || F.FLD_FIELD from FLD F join OBJ O on "
                                         "O.OBJ_ID = F.OBJ_ID")) {
            const QStringList c = r.split(u'|');
            fld[c[0].toLongLong()] = c[1];
        }
        for (const QString& r : Rows(db, "select DEP_ID, FLD_ID from DEP")) {
            const QStringList c = r.split(u'|');
            dep[c[0].toLongLong()] = fld[c[1].toLongLong()];
        }
        QStringList out;
        auto q = db.CreateIBSQLS(false);
        q->SetSQL("select * from " + table);
        for (q->ExecQuery(); !q->Eof(); q->Next()) {
            QStringList cells;
            for (int i = 0; i < q->FieldCount(); ++i) {
                const QString name = q->FieldName(i);
                if (skip.count(name))
                    continue;
                const Value v = q->Field(i);
                QString text = v.asString();
                if (!v.isNull() && (name == "FLD_ID" || name == "DFLD_ID" || name == "SFLD_ID" || name == "S2FLD_ID" ||
                                    name == "FLD_ID_VALUE"))
                    text = fld[v.asInteger()];
                else if (!v.isNull() && name == "DEP_ID")
                    text = dep[v.asInteger()];
                cells << name + "=" + text;
            }
            cells.sort();  // an added column comes last in an upgraded table
            out << table + ": " + cells.join(u' ');
        }
        q->Close();
        out.sort();
        return out;
    }
    static QStringList Dump(TDB& db)
    {
        QStringList out;
        out << Rows(db, "select 'column', trim(rf.RDB$RELATION_NAME), trim(rf.RDB$FIELD_NAME), f.RDB$FIELD_TYPE, "
                        "f.RDB$FIELD_LENGTH, f.RDB$FIELD_SCALE, coalesce(rf.RDB$NULL_FLAG, 0), "
                        "iif(rf.RDB$FIELD_SOURCE starting with 'RDB$', '-', trim(rf.RDB$FIELD_SOURCE)), "
                        "coalesce(rf.RDB$DEFAULT_SOURCE, '') from RDB$RELATION_FIELDS rf join RDB$FIELDS f on "
                        "f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE join RDB$RELATIONS r on r.RDB$RELATION_NAME = "
                        "rf.RDB$RELATION_NAME where coalesce(r.RDB$SYSTEM_FLAG, 0) = 0 order by 2, 3");
        out << Rows(db, "select 'constraint', trim(rc.RDB$CONSTRAINT_NAME), trim(rc.RDB$RELATION_NAME), "
                        "trim(rc.RDB$CONSTRAINT_TYPE), trim(coalesce(ref.RDB$UPDATE_RULE, '')), "
                        "trim(coalesce(ref.RDB$DELETE_RULE, '')) from RDB$RELATION_CONSTRAINTS rc left join "
                        "RDB$REF_CONSTRAINTS ref on ref.RDB$CONSTRAINT_NAME = rc.RDB$CONSTRAINT_NAME where "
                        "rc.RDB$CONSTRAINT_TYPE in ('PRIMARY KEY', 'FOREIGN KEY', 'UNIQUE') order by 2");
        // The count triggers are named after the key of their link, which a sequence gave.
        QStringList triggers = Rows(db, "select 'trigger', trim(RDB$TRIGGER_NAME), trim(RDB$RELATION_NAME), "
                                        "RDB$TRIGGER_TYPE, RDB$TRIGGER_SEQUENCE, RDB$TRIGGER_SOURCE from RDB$TRIGGERS "
                                        "where coalesce(RDB$SYSTEM_FLAG, 0) = 0");
        for (QString& t : triggers)
            t.replace(QRegularExpression("^(trigger\\|CNT_[A-Z0-9_]+_)\\d+"), "\\1#");
        triggers.sort();
        out << triggers;
        out << Table(db, "OBJ", {});
        out << Table(db, "FLD", {"FLD_ID"});
        out << Table(db, "DEP", {});
        out << Table(db, "OBJVALUE", {"OBJVALUE_ID"});
        out << Table(db, "TRI", {"TRI_ID"});
        for (const char* e : {"FLDTYPE", "FKRULE", "FRMLFUNC", "FLTRITTP", "FLTRITTOV", "FLTRITFN", "CTRLTYPE", "ACC",
                              "ACCF", "DATEGRP", "TRITYPE"})
            out << Table(db, e, {});
        out << Rows(db, "select INFO_SID, INFO_NAME, iif(INFO_SID = 'guid', '', INFO_VALUE) from INFO order by 1");
        out << Table(db, "PARAMS", {});
        for (const char* t : {"TBL", "TBLIT", "CRD", "CTRL", "DETBK", "DETBKDEP"})
            out << Table(db, t, {});
        return out;
    }
    QTemporaryDir dir;
};

TEST_F(UpgradeTest, EveryOlderVersionUpgradedEqualsANewDatabase)
{
    CreateDatabase(Params("v21"));
    const QStringList expected = Dump(*Open(Params("v21")));
    for (int n = 1; n <= 20; ++n) {
        const QString name = QString("v%1").arg(n);
        CreateDatabase(Params(name), {}, n);
        std::vector<int> steps;
        auto db = Open(Params(name), [&](int from, int to, int pos) {
            EXPECT_EQ(from, n);
            EXPECT_EQ(to, 21);
            steps.push_back(pos);
        });
        ASSERT_EQ(static_cast<int>(steps.size()), 21 - n) << "version " << n;
        EXPECT_EQ(steps.front(), n);
        EXPECT_EQ(db->GetInfo("dbver"), "21");
        EXPECT_EQ(db->GetInfo("UpdateStatus"), "0");
        const QStringList got = Dump(*db);
        QStringList missing, extra;
        const std::set<QString> want(expected.begin(), expected.end()), have(got.begin(), got.end());
        for (const QString& l : expected)
            if (!have.count(l))
                missing << l;
        for (const QString& l : got)
            if (!want.count(l))
                extra << l;
        EXPECT_TRUE(missing.isEmpty() && extra.isEmpty())
            << "version " << n << "\nmissing:\n" << missing.mid(0, 8).join("\n").toStdString() << "\nextra:\n"
            << extra.mid(0, 8).join("\n").toStdString();
    }
}

// The INFO values as another program reads them.
QString Info(const FbConnectParams& p, const char* sid)
{
    FbAttachment att;
    att.Open(p);
    FbTransaction tra(att, TransactionKind::Read);
    tra.Start();
    FbStatement q(att, tra);
    q.SetSQL("select INFO_VALUE from INFO where INFO_SID = :S");
    q.SetParam("S", QString::fromLatin1(sid));
    q.ExecQuery();
    const QString v = q.Field(0).asString();
    q.Close();
    tra.Commit();
    att.Close();
    return v;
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
        db.UpdateFailPoint = [&](int v, bool committed) {
            if (v == 2 && committed == c.afterCommit)
                throw std::runtime_error("broken on purpose");
        };
        EXPECT_MSG(db.Connect(), "Ошибка при обновлении базы данных c версии 2 на версию 3.");
        EXPECT_FALSE(db.attachment().isOpen()) << "the connection is closed";
        EXPECT_EQ(Info(Params(name), "dbver"), "2") << name.toStdString();
        EXPECT_EQ(Info(Params(name), "UpdateStatus"), c.status) << name.toStdString();
    }
}

TEST_F(UpgradeTest, AnotherConnectionStopsTheUpgradeBeforeAnyChange)
{
    CreateDatabase(Params("v20"), {}, 20);
    FbAttachment other;
    other.Open(Params("v20"));
    TDB db;
    db.SetConnectParams(Params("v20"));
    EXPECT_MSG(db.Connect(), "Требуется обновление базы, но это невозможно, т.к. обнаружены другие подключения к базе.");
    other.Close();
    EXPECT_EQ(Info(Params("v20"), "dbver"), "20");
    EXPECT_EQ(Info(Params("v20"), "UpdateStatus"), "0");
}

}  // namespace
