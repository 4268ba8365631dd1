// The schema builder: statement texts, their effect on a real database, and
// the refusals that come before any statement runs.
#include "support/Expect.h"
#include "support/TestDatabase.h"

#include "db/TDB.h"

#include <gtest/gtest.h>

using namespace korvanta;
using korvanta::test::SqlLogCapture;
using korvanta::test::TestDatabase;

// The statements that change the schema (an alter first reads the table's format count).
QStringList Ddl(const SqlLogCapture& log)
{
    // Keeps the logged statements in their order and drops only the format-count reads, so a
    // CreateField case compares against its alter alone: a logged pair "select RDB$FORMAT ..."
    // then "alter table T add ..." comes out as just the alter.
    QStringList out;
    for (const QString& s : log.Statements())
        if (!s.startsWith("select RDB$FORMAT"))
            out << s;
    return out;
}

class SchemaTest : public ::testing::Test {
protected:
    TestDatabase tdb;
    // The database is declared first, so it exists before this initializer connects to it. Members
    // are destroyed in reverse order, so the database also outlives the connection.
    std::unique_ptr<TDB> db = tdb.Connect();

    // Runs the calls in one committed change transaction.
    template <typename F>
    void InTransaction(F&& f)
    {
        // If f throws, Commit is never reached and the transaction is left uncommitted;
        // ChangeTransactionRollsBackWhenLeftByAnException shows that the change is then rolled
        // back.
        ChangeTransaction tr(*db);
        f();
        tr.Commit();
    }
};

TEST_F(SchemaTest, CreateTableMakesKeyConstraintAndSequence)
{
    // The log starts before the transaction, so it holds every statement CreateTable runs. A new
    // table has no format to read, so no format query appears. The names come from the arguments:
    // the constraint is "PK_" plus the key column, and the sequence takes the key column's name.
    SqlLogCapture log;
    InTransaction([&] { db->CreateTable("ABC", "ABC_ID"); });
    EXPECT_EQ(log.Statements(), QStringList({"create table ABC (ABC_ID PK NOT NULL)",
                                             "alter table ABC add constraint PK_ABC_ID primary key (ABC_ID)",
                                             "create sequence ABC_ID"}));
    // The log only shows statement texts, so the system tables are queried to prove the constraint
    // and the sequence really exist.
    EXPECT_EQ(tdb.Query("select count(*) from RDB$RELATION_CONSTRAINTS where RDB$CONSTRAINT_NAME = 'PK_ABC_ID'")
                  .asInteger(),
              1);
    EXPECT_EQ(tdb.Query("select count(*) from RDB$GENERATORS where RDB$GENERATOR_NAME = 'ABC_ID'").asInteger(), 1);
}

TEST_F(SchemaTest, FieldDefinitionsByType)
{
    // The table is committed first so that every case below alters an existing table.
    InTransaction([&] { db->CreateTable("T", "T_ID"); });
    // In these cases "default 0" appears only for BOOL, INTEG and NUM184 where def0 is true, not
    // for FK, DATE or text even when def0 is set. "not null" follows notNull, and ftPK produces no
    // statement at all.
    struct Case {
        const char* field;
        TFldType type;
        bool notNull, def0;
        int size;
        const char* sql;  // empty: nothing runs
    } cases[] = {
        {"K", ftPK, true, true, 0, ""},
        {"S", ftStr, true, true, 40, "alter table T add S varchar(40) character set UTF8 not null collate UNICODE_CI"},
        {"S2", ftStr, false, false, 10, "alter table T add S2 varchar(10) character set UTF8  collate UNICODE_CI"},
        {"L", ftFK, false, true, 0, "alter table T add L FK "},
        {"B", ftBool, false, true, 0, "alter table T add B BOOL default 0 "},
        {"I", ftInteg, true, true, 0, "alter table T add I INTEG default 0 not null"},
        {"N2", ftNum182, false, false, 0, "alter table T add N2 NUM182  "},
        {"N4", ftNum184, false, true, 0, "alter table T add N4 NUM184 default 0 "},
        {"D", ftDate, false, true, 0, "alter table T add D DATE "},
        {"DT", ftDateTime, true, false, 0, "alter table T add DT TIMESTAMP not null"},
    };
    // A fresh log and transaction for each case keep each field's statements apart; Ddl strips the
    // format read that each alter starts with.
    for (const Case& c : cases) {
        SqlLogCapture log;
        InTransaction([&] { db->CreateField("T", c.field, c.notNull, c.def0, c.type, c.size); });
        const QString expected = QString::fromUtf8(c.sql);
        // Streaming the field name labels the failing case in the test output.
        EXPECT_EQ(Ddl(log), expected.isEmpty() ? QStringList() : QStringList{expected}) << c.field;
    }
    // ftNone has no column type and is refused with a message.
    EXPECT_MSG(db->CreateField("T", "X", false, false, ftNone, 0), "TDB.CreateField: Неизвестный тип поля \"не указано\".");
    // The text column compares without regard to case.
    InTransaction([&] {
        db->InsRow("T", {"S", "I", "DT"}, {"abc", 1, EncodeDate(2021, 1, 1)}, false);
    });
    // Looking for "ABC" finds the row stored as "abc", through the UNICODE_CI collation on S.
    EXPECT_EQ(db->SelVals("I", "T", {"S"}, {"ABC"}).asInteger(), 1);
}

TEST_F(SchemaTest, ForeignKeyAndCascadeTrigger)
{
    InTransaction([&] {
        db->CreateTable("CLIENT", "CLIENT_ID");
        db->CreateTable("ORD", "ORD_ID");
        db->CreateField("ORD", "CLIENT_ID", false, false, ftFK, 0);
    });
    db->FKRuleToSQL(fkNoAction);  // the rule names are read once, before the log starts
    SqlLogCapture log;
    // The constraint is named "FK_" plus the child table and column. The delete rule follows the
    // argument, while the update rule reads CASCADE here. Its lines are separated by \r; the
    // trigger's lines below are separated by \n.
    InTransaction([&] { db->CreateFK("ORD", "CLIENT", "CLIENT_ID", "CLIENT_ID", fkNoAction); });
    EXPECT_EQ(log.Statements().value(0),
              "alter table ORD add constraint FK_ORD_CLIENT_ID\rforeign key (CLIENT_ID) references "
              "CLIENT(CLIENT_ID)\ron delete NO ACTION on update CASCADE");
    log.Clear();
    // The trigger is named "FK_" plus the parent and child tables. Before each parent delete, it
    // removes the child rows whose column matches the old key.
    InTransaction([&] { db->CreateFKTrigger("CLIENT", "ORD", "CLIENT_ID", "CLIENT_ID"); });
    EXPECT_EQ(log.Statements().value(0),
              "create trigger FK_CLIENT_ORD for CLIENT\nactive before delete position 0\nas\nbegin\n  delete\n"
              "  from ORD\n  where CLIENT_ID = OLD.CLIENT_ID;\nend");

    InTransaction([&] {
        // The new client is expected to get key 1 from its fresh sequence, and the order row
        // references that key.
        db->InsRow("CLIENT", {}, {}, false);
        db->InsRow("ORD", {"CLIENT_ID"}, {1}, false);
    });
    // The trigger deletes the children before the no-action rule is checked.
    InTransaction([&] { db->DelRows("CLIENT", {"CLIENT_ID"}, {1}, 1); });
    EXPECT_EQ(tdb.Query("select count(*) from ORD").asInteger(), 0);

    // With the trigger gone, only the no-action constraint decides; the second client gets key 2.
    InTransaction([&] { db->DropFKTrigger("CLIENT", "ORD"); });
    InTransaction([&] {
        db->InsRow("CLIENT", {}, {}, false);
        db->InsRow("ORD", {"CLIENT_ID"}, {2}, false);
    });
    // The delete is expected to throw, so the transaction is opened and rolled back by hand rather
    // than through InTransaction, whose Commit would never run.
    db->StartTransaction();
    EXPECT_MSG_STARTS(db->DelRows("CLIENT", {"CLIENT_ID"}, {2}, 1), "violation of FOREIGN KEY constraint \"FK_ORD_CLIENT_ID\"");
    db->RollbackTransaction();
}

TEST_F(SchemaTest, DropTableKeepsTheSequenceWhenTheTableStays)
{
    InTransaction([&] {
        db->CreateTable("CLIENT", "CLIENT_ID");
        db->CreateTable("ORD", "ORD_ID");
        db->CreateField("ORD", "CLIENT_ID", false, false, ftFK, 0);
        db->CreateFK("ORD", "CLIENT", "CLIENT_ID", "CLIENT_ID", fkCascade);
    });
    db->StartTransaction();
    // DropTable issues "drop table" before "drop sequence", as the log below shows, so the refused
    // drop never reaches the sequence; the count after the rollback confirms the sequence
    // survived.
    EXPECT_THROW(db->DropTable("CLIENT", "CLIENT_ID"), FbError);  // ORD still references it
    db->RollbackTransaction();
    EXPECT_EQ(tdb.Query("select count(*) from RDB$GENERATORS where RDB$GENERATOR_NAME = 'CLIENT_ID'").asInteger(), 1);

    SqlLogCapture log;
    // Nothing references ORD, so both statements run and the table and its sequence are both
    // removed.
    InTransaction([&] { db->DropTable("ORD", "ORD_ID"); });
    EXPECT_EQ(log.Statements(), QStringList({"drop table ORD", "drop sequence ORD_ID"}));
    EXPECT_EQ(tdb.Query("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'ORD'").asInteger(), 0);
    EXPECT_EQ(tdb.Query("select count(*) from RDB$GENERATORS where RDB$GENERATOR_NAME = 'ORD_ID'").asInteger(), 0);
}

TEST_F(SchemaTest, LengthChangeAndDropField)
{
    InTransaction([&] {
        db->CreateTable("T", "T_ID");
        db->CreateField("T", "NAME", false, false, ftStr, 10);
    });
    SqlLogCapture log;
    // Widening from 10 to 40 is a single alter; Ddl strips the format read that comes before it.
    InTransaction([&] { db->ChangeFldLen("T", "NAME", 40); });
    EXPECT_EQ(Ddl(log).value(0), "alter table T alter NAME type varchar(40)");
    // The 33-character name would not fit the old varchar(10), only the widened column.
    InTransaction([&] { db->InsRow("T", {"NAME"}, {"Длинное название в сорок символов"}, false); });
    InTransaction([&] { db->DropField("T", "NAME"); });
    // Only T_ID remains, so T is left with one field.
    EXPECT_EQ(tdb.Query("select count(*) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'T'").asInteger(), 1);
}

TEST_F(SchemaTest, UnsafeOrOverlongNamesAreRefusedBeforeAnyStatement)
{
    // The log opens before the refused calls, so any statement they ran, format reads included,
    // would show up below.
    SqlLogCapture log;
    db->StartTransaction();
    // The refusals cover a reserved word, a semicolon and a lowercase name.
    EXPECT_MSG_STARTS(db->CreateTable("ORDER", "ORDER_ID"), "Имя \"ORDER\" недопустимо");
    EXPECT_MSG_STARTS(db->CreateTable("T;X", "T_ID"), "Имя \"T;X\" недопустимо");
    EXPECT_MSG_STARTS(db->CreateField("T", "name", false, false, ftStr, 10), "Имя \"name\" недопустимо");
    // The constraint name "FK_" + table + "_" + column would pass 31 characters.
    EXPECT_MSG(db->CreateFK("ABCDEFGHIJKLMNOP", "CLIENT", "ABCDEFGHIJKLMN_ID", "CLIENT_ID", fkCascade),
               "Имя \"FK_ABCDEFGHIJKLMNOP_ABCDEFGHIJKLMN_ID\" недопустимо: оно длиннее 31 символов.");
    // "FK_" plus two 16-letter table names and an underscore is 3 + 16 + 1 + 16 = 36 characters,
    // over 31 just like the constraint name above, which is 3 + 16 + 1 + 17 = 37.
    EXPECT_MSG_STARTS(db->CreateFKTrigger("ABCDEFGHIJKLMNOP", "QRSTUVWXYZABCDEF", "A_ID", "B_ID"),
                      "Имя \"FK_ABCDEFGHIJKLMNOP_QRSTUVWXYZABCDEF\"");
    db->RollbackTransaction();
    // An empty log shows that every refusal came before any statement reached the database; on
    // failure, the captured text is printed.
    EXPECT_TRUE(log.Statements().isEmpty()) << log.Text().toStdString();
}

TEST_F(SchemaTest, AltersStopBeforeTheTableRunsOutOfFormats)
{
    InTransaction([&] { db->CreateTable("T", "T_ID"); });
    // Each committed alter leaves the table one format more.
    int format = 0;
    // Each pass adds one integer column in its own committed transaction and rereads the table's
    // format count, stopping once that count reaches TDB::kFormatsGuard.
    for (int i = 0; format < TDB::kFormatsGuard; ++i) {
        InTransaction([&] { db->CreateField("T", QString("C%1").arg(i), false, false, ftInteg, 0); });
        format = static_cast<int>(tdb.Query("select RDB$FORMAT from RDB$RELATIONS where RDB$RELATION_NAME = 'T'").asInteger());
        // Caps the loop at 400 passes, so a format count that never grows fails the test instead
        // of looping forever.
        ASSERT_LT(i, 400) << "formats do not grow";
    }
    db->StartTransaction();
    // The refusal names the count reached and the limit of 255, and it comes before the alter
    // runs.
    EXPECT_MSG_STARTS(db->CreateField("T", "X", false, false, ftInteg, 0),
                      QString("Структуру таблицы \"T\" меняли уже %1 раз из 255 возможных в базе Firebird.").arg(format));
    // DropField is an alter too, so the same guard refuses it.
    EXPECT_MSG_STARTS(db->DropField("T", "C1"), "Структуру таблицы \"T\"");
    db->RollbackTransaction();
}
