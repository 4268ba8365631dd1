// Metadata records on a real database: what each save does to the schema and
// the catalogue, the refusals, the usage reports and the deletes.
#include "support/MetaFixture.h"

#include "engine/metadata/TIndex.h"

#include "engine/metadata/ModelBuilder.h"
#include "engine/layouts/TTreeGrp.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace korvanta;
using korvanta::test::SqlLogCapture;

namespace {

using MetaTest = korvanta::test::MetaFixture;

TEST_F(MetaTest, NewObjectNamesItsTableKeyAndSequenceAfterItsIds)
{
    // The capture starts before NewObj, so Statements() holds every statement of the object's
    // creation. Three are matched by exact text: the table with only its key column, the primary
    // key constraint named PK_ plus the key column, and a sequence with the same name as the key
    // column.
    SqlLogCapture log;
    const qint64 id = NewObj("Склад");
    TObj* obj = Obj(id);
    ASSERT_NE(obj, nullptr);
    // With no table name given, the table is TBL plus the object's id, so object 12 gives TBL12.
    // The key column is FLD plus the key field's own id, which is a different number from the
    // object's.
    const QString table = QString("TBL%1").arg(id);
    EXPECT_EQ(obj->Table(), table);
    ASSERT_NE(obj->PKFld, nullptr);
    const QString key = QString("FLD%1").arg(obj->PKFld->Id());
    EXPECT_EQ(obj->PKFld->Field(), key);
    // The key field carries the fixed caption "Код" and is marked as a system field, whatever the
    // object's name.
    EXPECT_EQ(obj->PKFld->Name(), "Код");
    EXPECT_TRUE(obj->PKFld->Sys());
    const QStringList st = log.Statements();
    EXPECT_TRUE(st.contains(QString("create table %1 (%2 PK NOT NULL)").arg(table, key)));
    EXPECT_TRUE(st.contains(QString("alter table %1 add constraint PK_%2 primary key (%2)").arg(table, key)));
    EXPECT_TRUE(st.contains(QString("create sequence %1").arg(key)));
    // A new object's value template is a single "%s".
    EXPECT_EQ(obj->Tmpl(), "%s");

    // A given name is upper-cased; a record goes into the new table with a key from its sequence.
    const qint64 named = NewObj("Товар", "goods");
    EXPECT_EQ(Obj(named)->Table(), "GOODS");
    // The field is created as "name" and later found as "NAME", so the field name is upper-cased
    // like the table name.
    NewFld(named, "name", ftStr, 40);
    EXPECT_NE(Obj(named)->GetFldByField("NAME"), nullptr);
    // Rights on a new object are the administrator's to give.
    {
        // The grant is committed in its own transaction before the object is reloaded and before
        // the record is built. TRec is therefore made from the object as it stands after the
        // grant.
        ChangeTransaction grant(*db);
        ModelBuilder::GrantAll(*db, 1, named);
        grant.Commit();
    }
    list->ReloadObj(named);
    ChangeTransaction tr(*db);
    // The record selects every field and takes its defaults before NAME is set. Post writes inside
    // tr, and the row is visible to Count only after the commit.
    TRec rec(*list, Obj(named), true);
    rec.AddAllToSelect();
    rec.SetDefaultValues();
    rec.RecItemByField("NAME").SetValue("Мука");
    rec.Post();
    tr.Commit();
    // Counting in GOODS itself shows that the row went into the table the object names.
    EXPECT_EQ(Count("select count(*) from GOODS where NAME = 'Мука'"), 1);
}

TEST_F(MetaTest, FieldLengthGrowsOnlyForTextAndTheColumnKeepsItsKind)
{
    const qint64 obj = NewObj("Клиент", "CLIENT");
    const qint64 name = NewFld(obj, "NAME", ftStr, 50);
    const qint64 num = NewFld(obj, "NUM", ftInteg);
    // The length is read from the column's domain in RDB$FIELDS, reached through RDB$FIELD_SOURCE.
    // It shows what the database holds, not what the catalogue says.
    auto length = [&] {
        return Count("select RDB$CHARACTER_LENGTH from RDB$FIELDS F join RDB$RELATION_FIELDS R on R.RDB$FIELD_SOURCE = "
                     "F.RDB$FIELD_NAME where R.RDB$RELATION_NAME = 'CLIENT' and R.RDB$FIELD_NAME = 'NAME'");
    };
    {
        TRecFld f(*list);
        f.Open(name);
        f.Set("FLD_LEN", 40);
        // Shrinking from 50 to 40 is refused. The same record is then given 60, so a refused save
        // leaves it usable.
        EXPECT_MSG(f.Save(), "Длину поля можно только увеличить. Уменьшить нельзя.");
        f.Set("FLD_LEN", 60);
        // The capture starts only after the refusal, so it holds just the statements of the growth
        // to 60.
        SqlLogCapture log;
        f.Save();
        EXPECT_TRUE(log.Statements().contains("alter table CLIENT alter NAME type varchar(60)"));
    }
    // The schema and the in-memory field both report 60 after the save.
    EXPECT_EQ(length(), 60);
    EXPECT_EQ(list->GetFldById(name)->Len(), 60);
    TRecFld f(*list);
    f.Open(num);
    // Any length change on a non-text field is refused, even a growth.
    f.Set("FLD_LEN", 12);
    EXPECT_MSG(f.Save(), "Длину поля можно менять только у текстового поля.");
    // Type, not-null, default-zero and virtual would need another column.
    TRecFld g(*list);
    g.Open(num);
    // A separate record opens the integer field, and the not-null change is checked with NoEvents
    // set. The field in the list stays nullable afterwards.
    g.NoEvents = true;
    g.Set("FLD_NOTNULL", true);
    EXPECT_MSG(g.Save(), "Значение \"Обязательное\" у существующего поля изменить нельзя.");
    EXPECT_FALSE(list->GetFldById(num)->NotNull());
}

// A field that becomes a reminder gets an ascending index, which the
// reminders' counts read every turn; one that has one keeps it alone.
TEST_F(MetaTest, AReminderFieldGetsItsIndex)
{
    const qint64 obj = NewObj("Задача", "TASK");
    const qint64 due = NewFld(obj, "DUE", ftDateTime);
    const qint64 done = NewFld(obj, "DONE", ftDate);
    // Counts every index on TASK that has the named column among its segments, of any kind or
    // name.
    auto indexes = [&](const char* field) {
        return Count(QString("select count(*) from RDB$INDICES I join RDB$INDEX_SEGMENTS S on S.RDB$INDEX_NAME = "
                             "I.RDB$INDEX_NAME where I.RDB$RELATION_NAME = 'TASK' and S.RDB$FIELD_NAME = '%1'")
                         .arg(field));
    };
    EXPECT_EQ(indexes("DUE"), 0);
    // The second turn saves the field again with only its caption changed. The count stays at 1,
    // so an existing reminder index is not made twice.
    for (int turn = 0; turn < 2; ++turn) {
        TRecFld f(*list);
        f.Open(due);
        f.Set("FLD_NOTICE", true);
        f.Set("FLD_NAME", turn == 0 ? "Срок" : "Срок задачи");
        f.Save();
        EXPECT_EQ(indexes("DUE"), 1) << turn;
    }
    // The index made for a reminder is named IX_, then the object id and the field id, so object 7
    // and field 9 give IX_7_9.
    EXPECT_EQ(Count(QString("select count(*) from RDB$INDICES where RDB$INDEX_NAME = 'IX_%1_%2'").arg(obj).arg(due)), 1);
    // An index the administrator made already is enough.
    AddIndex(*list, list->GetFldById(done), false);
    // DONE already has the index added just above. Turning on its notice leaves one index, so no
    // second one is created.
    TRecFld g(*list);
    g.Open(done);
    g.Set("FLD_NOTICE", true);
    g.Save();
    EXPECT_EQ(indexes("DONE"), 1);
}

// What a table, a column and a foreign key were made with stays: a change
// that no statement would carry out is refused by the record before anything
// is written, and every list of the object still works.
TEST_F(MetaTest, AnExistingColumnTableKeyOrLinkRuleIsNotRenamedOrRetargetedWithoutItsSchema)
{
    // WH is the parent of the link and ITEM the child. A row in WH makes the refused changes run
    // against a table holding data.
    const qint64 whObj = NewObj("Склад", "WH", true);
    const qint64 itemObj = NewObj("Товар", "ITEM");
    const qint64 name = NewFld(itemObj, "NAME", ftStr, 50);
    const qint64 link = NewLink(whObj, itemObj, "WH_ID");
    // The link's child field is the WH_ID column on ITEM. Two of the cases change the rule and the
    // parent through this field's own card.
    const qint64 linkFld = list->GetDepById(link)->ChildFld->Id();
    const qint64 key = Obj(itemObj)->PKFld->Id();
    Exec("insert into WH (" + Obj(whObj)->PKFld->Field() + ") values (1)");
    // Each case has a name for the trace, a change that opens its own fresh record so nothing
    // carries over from the case before, and the message that the save must raise.
    const struct Case {
        const char* name;
        std::function<void()> change;
        const char* message;
    } cases[] = {
        {"a field's column",
         [&] {
             TRecFld f(*list);
             f.Open(name);
             f.Set("FLD_FIELD", "TITLE");
             f.Save();
         },
         "Значение \"Поле таблицы\" у существующего поля изменить нельзя."},
        {"the object's key column",
         [&] {
             TRecFld f(*list);
             f.Open(key);
             f.Set("FLD_FIELD", "ITEM_ID");
             f.Save();
         },
         "Значение \"Поле таблицы\" у существующего поля изменить нельзя."},
        {"a field's object",
         [&] {
             TRecFld f(*list);
             f.Open(name);
             f.Set("OBJ_ID", whObj);
             f.Save();
         },
         "Значение \"Объект\" у существующего поля изменить нельзя."},
        {"an object's table",
         [&] {
             TRecObj o(*list);
             o.Open(itemObj);
             o.Set("OBJ_TABLE", "GOODS");
             o.Save();
         },
         "Значение \"Таблица\" у существующего объекта изменить нельзя."},
        {"a link's rule on its card",
         [&] {
             TRecDep d(*list);
             d.Open(link);
             // The rule is set on the link's card through its stored code, converted from the enum
             // by FKRuleToCode.
             d.Set("FKRULE_ID", db->FKRuleToCode(fkSetNull));
             d.Save();
         },
         "Правило удаления существующей связи изменить нельзя: удалите связь и создайте ее заново."},
        {"a link's rule on its field's card",
         [&] {
             TRecFld f(*list);
             f.Open(linkFld);
             // Here the rule and the parent are set as members of the field record rather than
             // through Set. The refusal must still come.
             f.Rule = fkNoAction;
             f.Save();
         },
         "Правило удаления существующей связи изменить нельзя: удалите связь и создайте ее заново."},
        {"a link's parent",
         [&] {
             TRecFld f(*list);
             f.Open(linkFld);
             f.ParentObjId = Value(itemObj);
             f.Save();
         },
         "Родительский объект существующей связи изменить нельзя."},
    };
    // A fresh capture is started for each case. Any update, alter or insert statement in it would
    // mean something was written before the refusal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SqlLogCapture log;
        EXPECT_MSG(c.change(), QString::fromUtf8(c.message));
        for (const QString& st : log.Statements())
            EXPECT_FALSE(st.startsWith("update") || st.startsWith("alter") || st.startsWith("insert")) << st.toStdString();
    }
    EXPECT_EQ(Obj(itemObj)->Table(), "ITEM");
    EXPECT_EQ(list->GetFldById(name)->Field(), "NAME");
    // The constraint FK_ITEM_WH_ID keeps the CASCADE rule the link was made with, and the
    // in-memory link agrees.
    EXPECT_EQ(Count("select count(*) from RDB$REF_CONSTRAINTS where RDB$CONSTRAINT_NAME = 'FK_ITEM_WH_ID' and "
                    "RDB$DELETE_RULE = 'CASCADE'"),
              1);
    EXPECT_EQ(list->GetDepById(link)->FKRule(), fkCascade);
    // The object's list still reads its table.
    TSQL sql(*list);
    sql.SetObj(Obj(itemObj));
    sql.AddFld(list->GetFldById(name));
    auto q = db->CreateIBSQLS(false);
    q->SetSQL(sql.GetSelectSQL(false));
    sql.SetFltrParams(*q);
    EXPECT_NO_THROW(q->ExecQuery());
    q->Close();
}

// A field that would make the row longer than Firebird allows is refused by
// the record before its transaction, with the size it would have; one byte
// less is what the engine takes.
TEST_F(MetaTest, ARowOverFirebirdsLimitIsRefusedByTheRecordAtTheEnginesBoundary)
{
    const qint64 obj = NewObj("Широкий", "WIDE");
    NewFld(obj, "A", ftStr, 8191);
    TRecFld over(*list);
    FillFld(over, obj, "B", ftStr);
    // FillFld prepares the new field without saving it. B at 8190 characters next to A at 8191
    // gives 65536 bytes, one over the limit.
    over.Set("FLD_LEN", 8190);
    SqlLogCapture log;
    EXPECT_MSG(over.Save(), "Запись объекта \"Широкий\" заняла бы 65536 байт, а Firebird допускает не больше 65535: "
                            "уменьшите длины текстовых полей.");
    // No alter table statement was issued, so the refusal came before the schema was touched.
    EXPECT_TRUE(log.Statements().filter("alter table").isEmpty());
    // One character less makes 65532, 4 bytes under 65536, so each text character counts 4 bytes.
    // The boolean C then adds 2 bytes, giving 65534.
    NewFld(obj, "B", ftStr, 8189);  // 65532 bytes
    NewFld(obj, "C", ftBool);       // 65534 bytes: the engine takes it
    EXPECT_NE(Obj(obj)->GetFldByField("C"), nullptr);
    TRecFld more(*list);
    FillFld(more, obj, "D", ftDate);
    // With C in place, the date field D would bring the row to 65540, 6 bytes over 65534.
    EXPECT_MSG_STARTS(more.Save(), "Запись объекта \"Широкий\" заняла бы 65540 байт");
    TRecFld longer(*list);
    longer.Open(Obj(obj)->GetFldByField("B")->Id());
    // Growing the saved B by one character adds 4 bytes to 65534, which gives 65538. Only the
    // start of the message is checked.
    longer.Set("FLD_LEN", 8190);
    EXPECT_MSG_STARTS(longer.Save(), "Запись объекта \"Широкий\" заняла бы");
}

TEST_F(MetaTest, NewBooleanFieldProposesZeroAndFillsTheRows)
{
    const qint64 obj = NewObj("Заказ", "ORD");
    // The key column of a named table is still its generated one.
    const QString key = Obj(obj)->PKFld->Field();
    // Even when the table name is given, the key column keeps the generated name FLD plus the
    // field's id.
    EXPECT_EQ(key, QString("FLD%1").arg(Obj(obj)->PKFld->Id()));
    Exec("insert into ORD (" + key + ") values (1)");
    Exec("insert into ORD (" + key + ") values (2)");
    TRecFld f(*list);
    // For a boolean, FillFld proposes a formula before the save: a single root constant of integer
    // type with the value 0, and FLD_HASFRML is set.
    FillFld(f, obj, "PAID", ftBool, "Оплачен");
    ASSERT_FALSE(f.Frml.IsEmpty());
    EXPECT_EQ(f.Frml.RootFrmlIt->ConstType, ftInteg);
    EXPECT_EQ(f.Frml.RootFrmlIt->ConstValue.asInteger(), 0);
    EXPECT_TRUE(f.Val("FLD_HASFRML").asBoolean());
    f.Save();
    // Both rows inserted before the field existed hold 0 after the save.
    EXPECT_EQ(Count("select count(*) from ORD where PAID = 0"), 2);
    TFld* paid = list->GetFldById(f.Id());
    ASSERT_NE(paid->Frml.RootFrmlIt, nullptr);
    // The stored formula is one FRMLIT row, the constant alone.
    EXPECT_EQ(Count(QString("select count(*) from FRMLIT where FLD_ID = %1").arg(f.Id())), 1);
}

// A save whose rows can go in only after the commit that made their schema (a
// new flag's zeros, a hierarchy's root group) is whole or not at all: when
// that second write fails, the first is taken back and the failure is shown.
TEST_F(MetaTest, ASaveWhoseSecondWriteFailsLeavesNothingBehind)
{
    const qint64 obj = NewObj("Заказ", "ORD", true);
    const QString key = Obj(obj)->PKFld->Field();
    Exec("insert into ORD (" + key + ") values (1)");
    // The trigger raises an exception on any update of ORD. Filling the existing row with the new
    // flag's zeros is the write that fails.
    Exec("create exception E_NO_UPDATE 'строки заблокированы'");
    Exec("create trigger ORD_NO_UPDATE for ORD before update as begin exception E_NO_UPDATE; end");
    TRecFld f(*list);
    FillFld(f, obj, "PAID", ftBool, "Оплачен");
    // An empty prefix accepts any message, so this checks only that the failure is reported.
    EXPECT_MSG_STARTS(f.Save(), "");
    // PAID is gone from the in-memory fields, from FLD and from the table, so the column created
    // by the first commit was removed again.
    EXPECT_EQ(Obj(obj)->FldList.FindByField("PAID"), nullptr);
    EXPECT_EQ(Count("select count(*) from FLD where FLD_FIELD = 'PAID'"), 0);
    EXPECT_EQ(Count("select count(*) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'ORD' and RDB$FIELD_NAME = "
                    "'PAID'"),
              0);

    // The object count is taken before the hierarchy save. An equal count afterwards shows that
    // the tree object made by the first write was taken back.
    const qint64 objects = Count("select count(*) from OBJ");
    TRecObj o(*list);
    o.Open(obj);
    o.Set("OBJ_HASTREE", true);
    // FailPoint throws right after the first write, and the thrown text is the message that
    // reaches the save's caller.
    o.FailPoint = [] { throw ExceptionPos("сбой после первой записи"); };
    EXPECT_MSG(o.Save(), "сбой после первой записи");
    EXPECT_EQ(TreeLinkOf(Obj(obj)), nullptr);
    EXPECT_FALSE(Obj(obj)->HasTree());
    EXPECT_EQ(Count("select count(*) from OBJ"), objects);
    EXPECT_EQ(Count(QString("select OBJ_HASTREE from OBJ where OBJ_ID = %1").arg(obj)), 0);
}

// A hierarchy left without its root group (its program stopped between the
// two commits) gets it when it is first read.
TEST_F(MetaTest, AHierarchyWithoutItsRootGetsItWhenRead)
{
    const qint64 obj = NewObj("Товар", "GOODS", true);
    TRecObj o(*list);
    o.Open(obj);
    o.Set("OBJ_HASTREE", true);
    o.Save();
    // NewTreeObjId gives the object that holds the groups. Deleting all of its rows leaves the
    // hierarchy as a stop between the two commits would.
    TObj* tree = Obj(o.NewTreeObjId);
    Exec("delete from " + tree->Table());
    TTreeGrp groups(*list);
    // Loading the groups is the read that writes the missing root back. The count of 1 checks that
    // it reached the table, not only memory.
    groups.Load(tree);
    ASSERT_TRUE(groups.RootTreeItem);
    EXPECT_EQ(groups.RootTreeItem->Capt(), "Корень");
    EXPECT_EQ(Count("select count(*) from " + tree->Table()), 1);
}

// The embedded engine, killed while it commits a new table, leaves the pages
// it took registered under the next table's number, and every later table
// with a key failed on them ("cannot create index"). Programs are killed
// while they make tables until one leaves that trap; the next object is made
// all the same.
TEST_F(MetaTest, AProgramKilledWhileMakingATableLeavesNoTrapForTheNextOne)
{
    if (korvanta::test::TestDatabase::OnServer())
        GTEST_SKIP() << "a server recovers the pages itself";
    // The fixture's own session is closed before the external runs. A new one is opened only after
    // the loop, and the list pointer is taken again from it.
    CloseSession(*db);
    QTemporaryDir dir;
    // Returns a row when some page belongs to a relation number at or above the one RDB$DATABASE
    // holds and no relation has that number. That is the trap the test looks for.
    const QString trap = "select first 1 1 from RDB$PAGES P where P.RDB$RELATION_ID >= (select RDB$RELATION_ID from "
                         "RDB$DATABASE) and not exists (select 1 from RDB$RELATIONS R where R.RDB$RELATION_ID = "
                         "P.RDB$RELATION_ID)";
    bool trapped = false;
    // At most 40 attempts, and the loop stops at the first one that leaves the trap.
    for (int attempt = 0; attempt < 40 && !trapped; ++attempt) {
        QStringList objects;
        // Thirty single-column objects per attempt. Their names carry the attempt number, as in
        // K3_0, so every attempt makes tables that do not exist yet.
        for (int i = 0; i < 30; ++i)
            objects << QString("{\"table\": \"K%1_%2\", \"name\": \"К%1_%2\", \"fields\": [{\"field\": \"N\", "
                               "\"type\": \"Integ\"}]}")
                           .arg(attempt)
                           .arg(i);
        QFile file(dir.path() + "/many.json");
        // Truncate replaces the previous attempt's file rather than appending to it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(("{\"objects\": [" + objects.join(",") + "]}").toUtf8());
        file.close();
        QProcess apply;
        apply.start(QStringLiteral(KORVANTA_BIN_DIR "/korvanta-admin"),
                    QStringList{"model", "apply"} + tdb.AdminArgs() + QStringList{file.fileName()});
        ASSERT_TRUE(apply.waitForStarted());
        // The kill moment moves with each attempt between 150 and 849 ms: attempt 0 waits 150 ms,
        // attempt 1 waits 247, and attempt 8 waits 150 plus 776 mod 700, which is 226.
        QThread::msleep(static_cast<unsigned long>(150 + (attempt * 97) % 700));
        apply.kill();
        apply.waitForFinished();
        // A null result means the query found no row, so there is no trap yet.
        trapped = !tdb.Query(trap).isNull();
    }
    if (!trapped)
        GTEST_SKIP() << "no kill fell inside a table's commit";
    // A new connection is opened and logged in as admin. list is taken again because it points
    // into the replaced db.
    db = tdb.Connect();
    TLogIn(*db).OpenDatabase({});
    TLogIn(*db).AsUser("admin");
    list = &db->ObjList();
    const qint64 obj = NewObj("После", "AFTER");
    EXPECT_EQ(Obj(obj)->Table(), "AFTER");
    // Creating the next object with a key succeeded, and no orphaned pages remain.
    EXPECT_TRUE(tdb.Query(trap).isNull());
}

TEST_F(MetaTest, AFormulaThatCannotBeEvaluatedIsRefusedBeforeAnyStatement)
{
    // Stored, it would refuse every later save of the object's records.
    const qint64 obj = NewObj("Город", "CITY");
    SqlLogCapture log;
    TRecFld f(*list);
    FillFld(f, obj, "S", ftInteg, "Сумма");
    // A multiplication node with no parameters is what makes the formula fail its check.
    auto mul = std::make_unique<TFrmlIt>();
    mul->Func = ffMul;
    f.SetFrml(std::move(mul));
    EXPECT_MSG(f.Save(), "Формула поля \"Сумма\" имеет ошибку:\nУ функции должно быть 2 параметра или больше.");
    // The log and the field list show that neither the schema nor the catalogue was touched.
    EXPECT_TRUE(log.Statements().filter("alter table").isEmpty());
    EXPECT_EQ(Obj(obj)->FldList.FindByField("S"), nullptr);
}

TEST_F(MetaTest, NotNullColumnOnATableWithRowsIsRefusedBeforeAnyStatement)
{
    const qint64 obj = NewObj("Город", "CITY");
    // One existing row is enough for a new mandatory field without a default to be refused.
    Exec("insert into CITY (" + Obj(obj)->PKFld->Field() + ") values (1)");
    SqlLogCapture log;
    TRecFld f(*list);
    FillFld(f, obj, "NAME", ftStr, "Название");
    f.Set("FLD_NOTNULL", true);
    EXPECT_MSG_STARTS(f.Save(), "В таблице уже есть записи, поэтому обязательное поле \"Название\" добавить нельзя");
    EXPECT_TRUE(log.Statements().filter("alter table").isEmpty());
    EXPECT_EQ(Obj(obj)->FldList.FindByField("NAME"), nullptr) << "nothing reached the catalogue";
    EXPECT_EQ(Count("select count(*) from FLD where FLD_FIELD = 'NAME' and OBJ_ID = " + QString::number(obj)), 0);
    // A number with default zero fills the rows itself.
    TRecFld n(*list);
    FillFld(n, obj, "POP", ftInteg, "Население");
    n.Set("FLD_NOTNULL", true);
    n.Set("FLD_DEF0", true);
    n.Save();
    // The query reads the one row's POP, which is 0, so the existing row was filled with zero.
    EXPECT_EQ(Count("select POP from CITY"), 0);
}

TEST_F(MetaTest, HierarchyOnMakesTheTreeOffIsRefusedWhileACardShowsTheGroup)
{
    // Only a reference gets a hierarchy, and the users never do.
    const qint64 doc = NewObj("Заказ", "ORD");
    TRecObj notRef(*list);
    notRef.Open(doc);
    // A non-reference object reports its hierarchy as not editable, and a save that tries anyway
    // is refused.
    EXPECT_FALSE(notRef.TreeEditable());
    notRef.Set("OBJ_HASTREE", true);
    EXPECT_MSG(notRef.Save(), "Иерархию можно включить только у справочника.");
    EXPECT_EQ(TreeLinkOf(Obj(doc)), nullptr);
    TRecObj users(*list);
    // USR, found by its table name, is not editable either.
    users.Open(list->GetObjByTable("USR")->Id());
    EXPECT_FALSE(users.TreeEditable());

    const qint64 obj = NewObj("Товар", "GOODS", true);
    TRecObj o(*list);
    o.Open(obj);
    o.Set("OBJ_HASTREE", true);
    o.Save();
    // The tree object's id is read from the record after the save.
    const qint64 treeId = o.NewTreeObjId;
    TObj* tree = Obj(treeId);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->Table(), QString("TBL%1").arg(treeId));
    EXPECT_TRUE(tree->Tree());
    // Lft, Rgt and Name are found by their SIds on the tree object, each in a column named FLD
    // plus its own id.
    for (const char* sid : {"Lft", "Rgt", "Name"}) {
        TFld* f = tree->GetFldBySId(sid);
        ASSERT_NE(f, nullptr) << sid;
        EXPECT_EQ(f->Field(), QString("FLD%1").arg(f->Id()));
    }
    const TDep* link = TreeLinkOf(Obj(obj));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->ChildFld->Name(), "Группа");
    EXPECT_TRUE(link->ChildFld->Sys());
    // The root group is the only nested-set node at creation, spanning 1 to 2 and captioned
    // "Корень".
    EXPECT_EQ(Count(QString("select count(*) from %1 where %2 = 1 and %3 = 2 and %4 = 'Корень'")
                        .arg(tree->Table(), tree->GetFldBySId("Lft")->Field(), tree->GetFldBySId("Rgt")->Field(),
                             tree->GetFldBySId("Name")->Field())),
              1);

    // A card control on the group field keeps the hierarchy.
    const qint64 crd = db->SelVals("CRD_ID", "CRD", {"CRD_SID"}, {"Auth"}).asInteger();
    // The control on the group field is marked with CTRL_LFT 100, so the later delete removes it
    // alone.
    Exec(QString("insert into CTRL (CTRL_ID, CRD_ID, FLD_ID, CTRLTYPE_ID, CTRL_LFT, CTRL_RGT) values "
                 "(gen_id(CTRL_ID, 1), %1, %2, 1, 100, 101)")
             .arg(crd)
             .arg(link->ChildFld->Id()));
    TRecObj off(*list);
    off.Open(obj);
    off.Set("OBJ_HASTREE", false);
    // The message reports each usage with its object and count.
    EXPECT_MSG(off.Save(), "Иерархия не может быть удалена по следующим причинам:\r\n"
                           "- используется в карточках объектов:\r\n  - в объекте \"Товар\" 1 раз(а)");
    EXPECT_NE(Obj(treeId), nullptr);
    Exec("delete from CTRL where CTRL_LFT = 100");

    // So do a filter and a value template that read the group field: they would
    // be left pointing at a column that is gone.
    const qint64 grp = link->ChildFld->Id();
    {
        ChangeTransaction tr(*db);
        // The filter has a single equal item on the group field. Together with the template below,
        // it gives two separate reasons in the refusal.
        const qint64 f = db->InsRow("FLTR", {"OBJ_ID", "FLTR_NAME", "USR_ID", "ACCF_ID", "FLTR_CHDEP"},
                                    {obj, "По группе", 1, db->AccFToCode(afPerm), 0}, true);
        db->InsRow("FLTRIT", {"FLTR_ID", "FLTRIT_LFT", "FLTRIT_RGT", "FLTRITTP_ID", "FLD_ID", "FLTRIT_VALUE"},
                   {f, 1, 2, db->FltrItTypeToCode(fitEqual), grp, "1"}, false);
        tr.Commit();
    }
    ModelBuilder::SetTemplate(*db, obj, "%s", {{grp, {}}});
    const QString admin = db->SelVals("USR_NAME", "USR", {"USR_ID"}, {1}).asString();
    EXPECT_MSG(off.Save(), QString("Иерархия не может быть удалена по следующим причинам:\r\n"
                                   "- используется в фильтрах объектов:\r\n"
                                   "  - в объекте \"Товар\", у пользователя \"%1\", в фильтре \"По группе\" 1 раз(а)\r\n"
                                   "- используется в шаблонах значения объектов:\r\n"
                                   "  - в объекте \"Товар\" 1 раз(а)")
                               .arg(admin));
    EXPECT_NE(Obj(treeId), nullptr);
    Exec("delete from FLTR where FLTR_NAME = 'По группе'");
    ModelBuilder::SetTemplate(*db, obj, "", {});
    // The record is reopened before the last attempt, so the refused saves leave nothing behind in
    // it.
    off.Open(obj);
    off.Set("OBJ_HASTREE", false);
    bool dropped = false;
    // OnDropTree is set only for this save, and the flag shows that it ran.
    off.OnDropTree = [&] { dropped = true; };
    off.Save();
    EXPECT_TRUE(dropped);
    EXPECT_EQ(Obj(treeId), nullptr);
    EXPECT_EQ(TreeLinkOf(Obj(obj)), nullptr);
    EXPECT_EQ(Count(QString("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'TBL%1'").arg(treeId)), 0);
    // After the drop, GOODS has one column left, the key, so the group column went with the tree.
    EXPECT_EQ(Count("select count(*) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'GOODS'"), 1);

    // A reference that already links to a hierarchy (made with names of its own) keeps that one.
    using MB = ModelBuilder;
    // The group object is built with its own column names, bound by the SIds Lft, Rgt and Name.
    const qint64 groups = MB::AddObject(*db, "GOODSGRP", "Группы товаров", "Группы товаров", true);
    MB::AddField(*db, groups, "LFT", "Левый код", ftInteg, 0, true, false, "Lft");
    MB::AddField(*db, groups, "RGT", "Правый код", ftInteg, 0, true, false, "Rgt");
    MB::AddField(*db, groups, "NAME", "Название", ftStr, 50, false, false, "Name");
    const qint64 objects = Count("select count(*) from OBJ");
    // AddTreeLink adds no object, and the returned id is that of the link's child field, now
    // reported as the tree link.
    const qint64 groupLink = MB::AddTreeLink(*db, obj, "GRP_ID", "Группа", groups);
    EXPECT_EQ(Count("select count(*) from OBJ"), objects);
    ASSERT_NE(TreeLinkOf(Obj(obj)), nullptr);
    EXPECT_EQ(TreeLinkOf(Obj(obj))->ChildFld->Id(), groupLink);
    EXPECT_TRUE(Obj(obj)->HasTree());
}

TEST_F(MetaTest, CascadeDeleteTriggerFollowsTheLinkAndGoesBeforeItsTable)
{
    const qint64 parent = NewObj("Заказ", "ORD");
    const qint64 child = NewObj("Строка", "LINE");
    // The trailing true gives the link the delete trigger checked below.
    const qint64 dep = NewLink(parent, child, "ORD_ID", true);
    // The trigger's name is FK_, then the parent table and the child table.
    const QString trigger = "select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'FK_ORD_LINE'";
    EXPECT_EQ(Count(trigger), 1);
    const TDep* d = list->GetDepById(dep);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ChildFld->Name(), "Заказ") << "the link's caption is the parent's name";
    EXPECT_EQ(d->FKRule(), fkCascade);
    EXPECT_TRUE(d->DelTr());

    // Switched off and on again on the link's card.
    TRecDep card(*list);
    card.Open(dep);
    card.Set("DEP_DELTR", false);
    card.Save();
    EXPECT_EQ(Count(trigger), 0);
    card.Set("DEP_DELTR", true);
    card.Save();
    EXPECT_EQ(Count(trigger), 1);

    // Deleting the child object takes the trigger that names its table first.
    DeleteObj(*list, child);
    EXPECT_EQ(Count(trigger), 0);
    EXPECT_EQ(Obj(child), nullptr);
    EXPECT_TRUE(Obj(parent)->ChildList.empty());
    EXPECT_EQ(Count("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'LINE'"), 0);

    // Deleting a link and a link field with the trigger on.
    const qint64 child2 = NewObj("Строка 2", "LINE2");
    const qint64 dep2 = NewLink(parent, child2, "ORD_ID", true);
    // Deleting the link drops its trigger, its field on the child and its DEP row.
    DeleteDep(*list, dep2);
    EXPECT_EQ(Count("select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'FK_ORD_LINE2'"), 0);
    EXPECT_EQ(Obj(child2)->FldList.FindByField("ORD_ID"), nullptr);
    EXPECT_EQ(Count(QString("select count(*) from DEP where DEP_ID = %1").arg(dep2)), 0);
    const qint64 dep3 = NewLink(parent, child2, "ORD_ID", true);
    // Deleting the link's field likewise takes the trigger and the link with it.
    DeleteFld(*list, list->GetDepById(dep3)->ChildFld->Id());
    EXPECT_EQ(Count("select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'FK_ORD_LINE2'"), 0);
    EXPECT_TRUE(Obj(parent)->ChildList.empty());
}

TEST_F(MetaTest, FieldUsedInTwoFiltersOfOneUserIsReportedOncePerFilter)
{
    const qint64 obj = NewObj("Клиент", "CLIENT");
    const qint64 city = NewFld(obj, "CITY", ftStr, 50, false, "Город");
    // The codes are read once from db and reused for both filters.
    const Value perm = db->AccFToCode(afPerm), equal = db->FltrItTypeToCode(fitEqual), andT = db->FltrItTypeToCode(fitAnd);
    ChangeTransaction tr(*db);
    // Each filter has an and-node spanning 1 to 4 that holds one equal item, 2 to 3, on CITY.
    for (const char* name : {"Москва", "Казань"}) {
        const qint64 f = db->InsRow("FLTR", {"OBJ_ID", "FLTR_NAME", "USR_ID", "ACCF_ID", "FLTR_CHDEP"},
                                    {obj, name, 1, perm, 0}, true);
        db->InsRow("FLTRIT", {"FLTR_ID", "FLTRIT_LFT", "FLTRIT_RGT", "FLTRITTP_ID"}, {f, 1, 4, andT}, false);
        db->InsRow("FLTRIT", {"FLTR_ID", "FLTRIT_LFT", "FLTRIT_RGT", "FLTRITTP_ID", "FLD_ID", "FLTRIT_VALUE"},
                   {f, 2, 3, equal, city, name}, false);
    }
    tr.Commit();
    const QString admin = db->SelVals("USR_NAME", "USR", {"USR_ID"}, {1}).asString();
    // Each filter gets its own line even though both belong to the same user and object. The
    // report lists Казань first, although it was inserted second.
    EXPECT_MSG(DeleteFld(*list, city),
               QString("Поле не может быть удалено по следующим причинам:\r\n"
                       "- используется в фильтрах объектов:\r\n"
                       "  - в объекте \"Клиент\", у пользователя \"%1\", в фильтре \"Казань\" 1 раз(а)\r\n"
                       "  - в объекте \"Клиент\", у пользователя \"%1\", в фильтре \"Москва\" 1 раз(а)")
                   .arg(admin));
    // The refusal leaves the field in the list.
    EXPECT_NE(list->GetFldById(city), nullptr);
}

TEST_F(MetaTest, SystemRowsAreNeverDeleted)
{
    TObj* usr = list->GetObjByTable("USR");
    EXPECT_MSG(DeleteObj(*list, usr->Id()), "Системный объект удалить нельзя.");
    const TDep* sysDep = nullptr;
    // Of OBJ's links, the last one marked as system is kept for the check.
    for (const auto& d : list->GetObjByTable("OBJ")->ChildList)
        if (d->Sys())
            sysDep = d.get();
    ASSERT_NE(sysDep, nullptr);
    EXPECT_MSG(DeleteDep(*list, sysDep->Id()), "Системную связь удалить нельзя.");
    const struct {
        const char* table;
        const char* msg;
    } layouts[] = {{"CRD", "Системную карточку удалить нельзя."},
                   {"TBL", "Системную таблицу удалить нельзя."},
                   {"DETBK", "Системный набор вкладок удалить нельзя."}};
    for (const auto& l : layouts) {
        const QString t = l.table;
        // The lowest row of each layout table is marked as system, and its id is read back for the
        // delete.
        Exec(QString("update %1 set %1_SYS = 1 where %1_ID = (select min(%1_ID) from %1)").arg(t));
        const qint64 id = Count(QString("select min(%1_ID) from %1").arg(t));
        EXPECT_MSG(DeleteLayout(*list, t, id), l.msg);
    }
    // A trigger rule already marked as system must exist in the database; the check fails at once
    // if there is none.
    const qint64 tri = Count("select min(TRI_ID) from TRI where TRI_SYS = 1");
    ASSERT_GT(tri, 0);
    EXPECT_MSG(DeleteTriRule(*list, tri, false), "Системный триггер удалить нельзя.");
    // A system field is one usage line among the others.
    const QStringList uses = FldUsage(*db, *usr->GetFldByField("USR_LOGIN"));
    ASSERT_FALSE(uses.isEmpty());
    EXPECT_EQ(uses.first(), "- системное поле");
    EXPECT_GT(uses.size(), 1);
}

}  // namespace

namespace {

TEST_F(MetaTest, LayoutsStartAsDefaultAndUsersStoreTheirPasswordHash)
{
    const qint64 obj = NewObj("Склад", "STORE");
    auto layout = [&](const char* table) {
        // Each call saves a new layout of the given table for STORE with its defaults, and returns
        // its id.
        TRecLayout l(*list, table);
        l.SetDefaultValues();
        l.Set("OBJ_ID", obj);
        l.Save();
        return l.Id();
    };
    const qint64 first = layout("CRD"), second = layout("CRD");
    EXPECT_EQ(Count(QString("select CRD_DEF from CRD where CRD_ID = %1").arg(first)), 1) << "the first card is the default";
    EXPECT_EQ(Count(QString("select coalesce(CRD_DEF, 0) from CRD where CRD_ID = %1").arg(second)), 0);
    // The sizes of a new card's defaults add up to 368 + 200 + 200 = 768.
    EXPECT_EQ(Count(QString("select CRD_WIDTH + CRD_CTRLHEIGHT + CRD_DETHEIGHT from CRD where CRD_ID = %1").arg(first)),
              368 + 200 + 200);
    // The root control spans 1 to 2.
    EXPECT_EQ(Count(QString("select count(*) from CTRL where CRD_ID = %1 and CTRL_LFT = 1 and CTRL_RGT = 2").arg(first)), 1)
        << "a new card has its root control";
    const qint64 book = layout("DETBK");
    EXPECT_EQ(Count(QString("select DETBK_DEF from DETBK where DETBK_ID = %1").arg(book)), 1);
    // A layout not marked as system is deleted without a message.
    DeleteLayout(*list, "CRD", second);  // an ordinary layout goes
    EXPECT_EQ(Count(QString("select count(*) from CRD where CRD_ID = %1").arg(second)), 0);
}

TEST_F(MetaTest, AUserCardStoresThePasswordsHash)
{
    TRecUsr u(*list);
    u.SetDefaultValues();
    u.Set("USR_LOGIN", "kassa");
    u.Set("USR_NAME", "Касса");
    u.Set("USRGRP_ID", 1);
    u.Set("USR_PAS", "секрет");
    u.Save();
    // USR_PAS holds PasswordHash of the text, not the text itself, and logging in with the plain
    // text still works.
    EXPECT_EQ(db->SelVals("USR_PAS", "USR", {"USR_LOGIN"}, {"kassa"}).asString(), PasswordHash("секрет"));
    EXPECT_TRUE(TLogIn(*db).Attempt("kassa", "секрет"));
}

}  // namespace

namespace {

TEST_F(MetaTest, TheValueTemplateListTravelsWithItsItem)
{
    const qint64 obj = NewObj("Город", "CITY", true);
    const qint64 name = NewFld(obj, "NAME", ftStr, 50);
    const qint64 code = NewFld(obj, "CODE", ftStr, 5);
    TRecObj o(*list);
    o.Open(obj);
    // The template item of a TRecObj is a TRecItemObjTmpl, which gives access to its field list
    // through Tmpl().
    ASSERT_NE(dynamic_cast<TRecItemObjTmpl*>(&o.RecItemByField("OBJ_TMPL")), nullptr);
    // The object has no template fields yet, so assigning an empty list leaves Modified unset.
    o.Tmpl().Assign({});
    EXPECT_FALSE(o.Tmpl().Modified) << "the same list changes nothing";
    o.Tmpl().Assign({{name, {}}, {code, {}}});
    EXPECT_TRUE(o.Tmpl().Modified);
    o.Set("OBJ_TMPL", "%s (%s)");
    o.Save();
    // Each template field is one OBJVALUE row, kept in the order assigned: CODE is the second.
    EXPECT_EQ(Count(QString("select count(*) from OBJVALUE where OBJ_ID = %1").arg(obj)), 2);
    EXPECT_EQ(Count(QString("select OBJ_HASTMPL from OBJ where OBJ_ID = %1").arg(obj)), 1);
    ASSERT_EQ(Obj(obj)->TmplFldList.size(), 2u);
    EXPECT_EQ(Obj(obj)->TmplFldList[1]->FldId(), code);
    // Saving clears Modified.
    EXPECT_FALSE(o.Tmpl().Modified);
    // A text whose "%s" do not match the fields would break every display of
    // links to the object: refused when saved, the template as it was.
    const QString msg = "У объекта \"Город\" количество значений \"%s\" в шаблоне не соответствует количеству полей шаблона.";
    // One "%s" against two fields is refused. On a fresh record, one field against two "%s" is
    // refused too.
    o.Set("OBJ_TMPL", "%s");
    EXPECT_MSG(o.Save(), msg);
    TRecObj p(*list);
    p.Open(obj);
    p.Tmpl().Assign({{name, {}}});
    EXPECT_MSG(p.Save(), msg);
    // Both refusals leave the stored text and its two OBJVALUE rows as they were.
    EXPECT_EQ(Obj(obj)->Tmpl(), "%s (%s)");
    EXPECT_EQ(Count(QString("select count(*) from OBJVALUE where OBJ_ID = %1").arg(obj)), 2);
}

TEST(Formula, NumbersItsNodesAsTheyAreStored)
{
    TFrml f;
    f.RootFrmlIt = std::make_unique<TFrmlIt>();
    f.RootFrmlIt->Func = ffMul;
    for (int i = 0; i < 2; ++i) {
        auto c = std::make_unique<TFrmlIt>();
        c->ConstType = ftInteg;
        c->ConstValue = Value(i);
        f.RootFrmlIt->FrmlItList.push_back(std::move(c));
    }
    TFrml copy;
    copy.Assign(f);
    // Nested-set numbering of the copy: the root spans 1 to 6, and its two constants span 2 to 3
    // and 4 to 5.
    copy.SetLftRgt();
    EXPECT_EQ(copy.RootFrmlIt->Lft(), 1);
    EXPECT_EQ(copy.RootFrmlIt->Rgt(), 6);
    EXPECT_EQ(copy.RootFrmlIt->FrmlItList[0]->Lft(), 2);
    EXPECT_EQ(copy.RootFrmlIt->FrmlItList[1]->Rgt(), 5);
    // Numbering the copy gave the original's root no FRMLIT_LFT field.
    EXPECT_EQ(f.RootFrmlIt->FindFld("FRMLIT_LFT"), nullptr) << "the copy shares nothing";
}

}  // namespace
