// The SQL builder: statement texts of the main shapes, and the rows each
// user's rights let through, run against the real database.
#include "support/Expect.h"
#include "support/ModelFixture.h"

#include "engine/records/TRec.h"
#include "engine/records/TSQL.h"
#include "engine/layouts/TTbl.h"

#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::test;

class SQLTest : public ::testing::Test, public ModelFixture {
protected:
    // Keys of the rows a select returns, read by the alias of the base object's key.
    QList<qint64> Keys(TSQL& sql)
    {
        // The key column's alias is "T0" followed by the key field's name, the same form the
        // builder gives select columns. For example, CLIENT's key is read as T0CLIENT_ID.
        const QString key = QStringLiteral("T0") + sql.Obj()->PKFld->Field();
        auto q = db->CreateIBSQLS(false);
        q->SetSQL(sql.GetSelectSQL(true));
        // Filter parameters can only be bound once the statement text is set, and they must be
        // bound before the query runs.
        sql.SetFltrParams(*q);
        QList<qint64> out;
        for (q->ExecQuery(); !q->Eof(); q->Next())
            out << q->FieldByName(key).asInteger();
        q->Close();
        // Sorting lets the comparison ignore the order the rows come back in. Rows sorts the
        // expected keys the same way, so the two lists compare element by element.
        std::sort(out.begin(), out.end());
        return out;
    }
    // The rows each user's list of an object shows, as one table of cases.
    struct ListedCase {
        const char* name;
        // A pointer to a member of TestModel lets the case table name u1 or u2 without the model
        // object. It is resolved against the fixture's model only when the case runs.
        qint64 TestModel::*user;
        const char* table;
        // Each entry is a key into model.rows, written as the table name, a colon and the row's
        // label.
        std::initializer_list<QString> rows;
    };
    void ExpectListed(std::initializer_list<ListedCase> cases)
    {
        // Each case builds a fresh TSQL after logging in, so every statement's rights come from
        // that case's user alone.
        for (const ListedCase& c : cases) {
            // Labels any failure with the case name, because every case compares through the same
            // EXPECT line.
            SCOPED_TRACE(c.name);
            LoginAs(model.*c.user);
            TSQL sql(*list);
            sql.SetObj(Obj(c.table));
            // Only the key column is selected, which is all Keys needs to read back.
            sql.AddFld(Obj(c.table)->PKFld);
            EXPECT_EQ(Keys(sql), Rows(c.rows));
        }
    }
    QList<qint64> Rows(std::initializer_list<QString> names)
    {
        QList<qint64> out;
        for (const QString& n : names)
            out << model.rows[n];
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Each case pairs a user and an object with the exact set of rows the list must show. An empty set
// means the user sees nothing at all.
TEST_F(SQLTest, EachUserSeesExactlyTheRowsTheRightsAllow)
{
    ExpectListed({
        {"no UOA row", &TestModel::u2, "CITY", {}},
        {"no owner field", &TestModel::u1, "CITY", {"CITY:Москва", "CITY:Казань"}},
        {"owned records only", &TestModel::u1, "CLIENT", {"CLIENT:Альфа", "CLIENT:Бета", "CLIENT:Дельта"}},
        {"owned and ownerless", &TestModel::u2, "CLIENT", {"CLIENT:Альфа", "CLIENT:Бета", "CLIENT:Гамма", "CLIENT:Дельта"}},
        {"detail: group and user rows", &TestModel::u1, "ORD", {"ORD:1", "ORD:2"}},
        {"detail: user row and ownerless", &TestModel::u2, "ORD", {"ORD:3", "ORD:4"}},
    });
}

TEST_F(SQLTest, AStoredNoAccessCodeMeansNoAccess)
{
    // Another client may store the no-access code instead of Null: it must hide the rows all the same.
    const qint64 noAcc = db->AccToCode(aNoAcc).asInteger();
    // Writes the no-access code in place of Null for two rights: u1's ownerless records of CITY,
    // and u2's owned records of CLIENT.
    tdb.Exec({QStringLiteral("update UOA set NOOWNACC_ID = %1 where USR_ID = %2 and OBJ_ID = %3")
                  .arg(noAcc).arg(model.u1).arg(model.objs["CITY"]),
              QStringLiteral("update UOA set OWNACC_ID = %1 where USR_ID = %2 and OBJ_ID = %3")
                  .arg(noAcc).arg(model.u2).arg(model.objs["CLIENT"])});
    // With those codes stored, u1's CITY list becomes empty. u2's CLIENT list keeps only the row
    // without an owner, because the ownerless right was left untouched.
    ExpectListed({
        {"no owner field", &TestModel::u1, "CITY", {}},
        {"owned records hidden, ownerless still listed", &TestModel::u2, "CLIENT", {"CLIENT:Гамма"}},
    });
}

// Refinement rows per owner and per owner's group: a stored "no access" hides
// the owner's records whatever his group's row says; "as the group" in the
// user's row leaves the group's level in force. The list and the card agree.
TEST_F(SQLTest, AStoredNoAccessInAnOwnersOrGroupsRowHidesTheRecords)
{
    // u1 reads orders by owner: u2's through a user row (ReadCrd), the managers' through a group row (Full).
    const qint64 u1Ord = tdb.Query(QString("select UOA_ID from UOA where USR_ID = %1 and OBJ_ID = %2")
                                       .arg(model.u1).arg(model.objs["ORD"])).asInteger();
    // change and undo are SQL texts, and an empty text means the case uses the data as stored.
    // rows is what u1's list of ORD must show.
    const struct Case {
        const char* name;
        QString change, undo;
        std::initializer_list<QString> rows;
        TAcc ord2;  // what u1 may do with u2's order
    } cases[] = {
        {"as stored", "", "", {"ORD:1", "ORD:2"}, aReadCrd},
        {"the owner's row says no access",
         QString("update UUA set ACC_ID = %1 where UOA_ID = %2").arg(db->AccToCode(aNoAcc).asInteger()).arg(u1Ord),
         QString("update UUA set ACC_ID = %1 where UOA_ID = %2").arg(db->AccToCode(aReadCrd).asInteger()).arg(u1Ord),
         {"ORD:1"}, aNoAcc},
        {"the group's row says no access",
         QString("update UGA set ACC_ID = %1 where UOA_ID = %2").arg(db->AccToCode(aNoAcc).asInteger()).arg(u1Ord),
         QString("update UGA set ACC_ID = %1 where UOA_ID = %2").arg(db->AccToCode(aFull).asInteger()).arg(u1Ord),
         {"ORD:2"}, aReadCrd},
        {"the owner's row says as the group",
         QString("update UUA set ACC_ID = %1 where UOA_ID = %2").arg(db->AccToCode(aAsGroup).asInteger()).arg(u1Ord),
         QString("update UUA set ACC_ID = %1 where UOA_ID = %2").arg(db->AccToCode(aReadCrd).asInteger()).arg(u1Ord),
         {"ORD:1", "ORD:2"}, aFull},
    };
    // Each case applies its change, checks both the list and the card, then runs its undo.
    // Restoring ReadCrd in UUA and Full in UGA makes the next case start from the stored rights
    // again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.change.isEmpty())
            tdb.Exec({c.change});
        ExpectListed({{c.name, &TestModel::u1, "ORD", c.rows}});
        // The card of u2's order must agree with the list: where the list hides the order, opening
        // it must fail.
        TRec rec(*list, Obj("ORD"));
        rec.AddAllToSelect();
        if (c.ord2 == aNoAcc) {
            // SetRecId is expected to throw when u1's rights leave him no access to this record.
            EXPECT_ANY_THROW(rec.SetRecId(model.rows["ORD:2"]));
        } else {
            rec.SetRecId(model.rows["ORD:2"]);
            EXPECT_TRUE(rec.CanAcc(c.ord2));
            // This check relies on TAcc values being ordered. In the "as the group" case ord2 is
            // aFull, so editing is expected to be allowed; in the "as stored" case aReadCrd is
            // below aEdit, so it is not.
            EXPECT_EQ(rec.CanAcc(aEdit), c.ord2 >= aEdit);
        }
        if (!c.undo.isEmpty())
            tdb.Exec({c.undo});
    }
}

// FLD is a metadata object, so the statement carries no rights joins. The first link join
// therefore takes index 1, and no where clause appears.
TEST_F(SQLTest, MetadataObjectHasNoRightsJoins)
{
    LoginAs(model.u2);
    TSQL sql(*list);
    TObj* fld = Obj("FLD");
    sql.SetObj(fld);
    sql.AddFld(fld->PKFld);
    TJoin* obj = sql.AddJoin(nullptr, {fld->GetFldByField("OBJ_ID")});
    // Join numbers start at 1 because T0 is always the base table.
    EXPECT_EQ(obj->Index, 1);
    sql.AddSelFld(Obj("OBJ")->GetFldByField("OBJ_TABLE"), obj);
    EXPECT_EQ(sql.GetSelectSQL(false),
              "select\n"
              "  T0.FLD_ID as T0FLD_ID,\n"
              "  T1.OBJ_TABLE as T1OBJ_TABLE\n"
              "from\n"
              "  FLD T0\n"
              "  join OBJ T1 on T1.OBJ_ID = T0.OBJ_ID");
}

// CLIENT has an owner field, so the builder adds OWNER_ID to the select and joins UOA for the
// logged-in user and object.
TEST_F(SQLTest, OwnerLevelTextAndLinkJoins)
{
    LoginAs(model.u1);
    TSQL sql(*list);
    TObj* ord = Obj("ORDLINE");
    TObj* client = Obj("CLIENT");
    sql.SetObj(Obj("CLIENT"));
    sql.AddFld(client->PKFld);
    // Two columns of the parent through the same link share one join.
    TFldList toCity{client->GetFldByField("CITY_ID")};
    TJoin* city = sql.AddJoin(nullptr, toCity);
    // Asking for the same link path again returns the existing join instead of adding a second
    // one.
    EXPECT_EQ(city, sql.AddJoin(nullptr, toCity));
    sql.AddSelFld(Obj("CITY")->GetFldByField("NAME"), city);
    (void)ord;
    // Join numbers are not in text order: UOA is numbered T1 when the rights are added, yet it is
    // written after the CITY join, which is numbered T2. The where clause admits ownerless rows
    // through NOOWNACC_ID and owned rows through OWNACC_ID.
    EXPECT_EQ(sql.GetSelectSQL(true),
              "select\n"
              "  T0.OWNER_ID as T0OWNER_ID,\n"
              "  T0.CLIENT_ID as T0CLIENT_ID,\n"
              "  T2.NAME as T2NAME\n"
              "from\n"
              "  CLIENT T0\n"
              "  left join CITY T2 on T2.CITY_ID = T0.CITY_ID\n"
              "  join UOA T1 on T1.USR_ID = " + QString::number(model.u1) + " and T1.OBJ_ID = " +
                  QString::number(client->Id()) + "\n"
              "where\n"
              "  (\n"
              "    (\n"
              "      T1.NOOWNACC_ID is not null\n"
              "    and\n"
              "      T0.OWNER_ID is null\n"
              "    )\n"
              "  or\n"
              "    (\n"
              "      T1.OWNACC_ID is not null\n"
              "    and\n"
              "      T0.OWNER_ID is not null\n"
              "    )\n"
              "  )");
    // OWNER_ID is column 0, ahead of the key that was added explicitly, because the builder puts
    // it first.
    EXPECT_EQ(sql.OwnSQLFldIndex, 0);
}

// At the detail level, the rights take joins T1 to T5. T1 is UOA. T2 is the owner's UUA row of any
// code except "as the group". T3 is the owner's UUA row with a granting code. T4 is the owner's
// USR. T5 is the group's granting UGA row.
TEST_F(SQLTest, DetailLevelAddsTheThreeRightsJoins)
{
    LoginAs(model.u1);  // Own Detail, NoOwn no access
    TSQL sql(*list);
    TObj* ord = Obj("ORD");
    sql.SetObj(ord);
    sql.AddFld(ord->PKFld);
    // A mandatory link from the root is an inner join; link joins start after the rights joins.
    TJoin* client = sql.AddJoin(nullptr, {ord->GetFldByField("CLIENT_ID")});
    // 6 = 1 + the five rights joins T1 to T5.
    EXPECT_EQ(client->Index, 6);
    // CLIENT_ID is a mandatory link from the base object, so it is an inner join.
    EXPECT_FALSE(client->Left);
    const QString text = sql.GetSelectSQL(false);
    const QString u = QString::number(model.u1), o = QString::number(ord->Id());
    // Granting codes are those of ReadTbl, ReadCrd, Edit and Full. The no-access and "as the
    // group" codes are not among them.
    const QString granting = QString("in (%1, %2, %3, %4)")
                                 .arg(db->AccToCode(aReadTbl).asInteger())
                                 .arg(db->AccToCode(aReadCrd).asInteger())
                                 .arg(db->AccToCode(aEdit).asInteger())
                                 .arg(db->AccToCode(aFull).asInteger());
    // The where clause passes a row when the owner's own row grants access (T3). Otherwise it
    // passes only when the owner has no row of his own (T2 is null) and the group's row grants
    // (T5). So an owner's no-access row hides the record even when the group's row grants.
    EXPECT_TRUE(text.contains("  join CLIENT T6 on T6.CLIENT_ID = T0.CLIENT_ID\n"
                              "  join UOA T1 on T1.USR_ID = " + u + " and T1.OBJ_ID = " + o + "\n"
                              "  left join UUA T2 on T2.UOA_ID = T1.UOA_ID and T2.USR_ID = T0.OWNER_ID and T2.ACC_ID <> " +
                              QString::number(db->AccToCode(aAsGroup).asInteger()) + "\n"
                              "  left join UUA T3 on T3.UOA_ID = T1.UOA_ID and T3.USR_ID = T0.OWNER_ID and T3.ACC_ID " +
                              granting + "\n"
                              "  join USR T4 on T4.USR_ID = T0.OWNER_ID\n"
                              "  left join UGA T5 on T5.UOA_ID = T1.UOA_ID and T5.USRGRP_ID = T4.USRGRP_ID and T5.ACC_ID " +
                              granting + "\n"
                              "where\n"
                              "  (\n"
                              "    T3.UUA_ID is not null\n"
                              "  or\n"
                              "    (\n"
                              "      T2.UUA_ID is null\n"
                              "    and\n"
                              "      T5.UGA_ID is not null\n"
                              "    )\n"
                              "  )"))
        << text.toStdString();
    // These are the select-list positions where the group's and the user's access columns are read
    // back.
    EXPECT_EQ(sql.GrpAccSQLFldIndex, 1);
    EXPECT_EQ(sql.UsrAccSQLFldIndex, 2);

    // With records without owner readable, USR is left-joined and ownerless rows pass.
    LoginAs(model.u2);
    TSQL sql2(*list);
    sql2.SetObj(ord);
    const QString text2 = sql2.GetSelectSQL(false);
    // When u2 may read records without an owner, a missing owner must not drop the row. So USR
    // becomes a left join and an "OWNER_ID is null" branch is OR-ed in.
    EXPECT_TRUE(text2.contains("  left join USR T4 on T4.USR_ID = T0.OWNER_ID\n")) << text2.toStdString();
    EXPECT_TRUE(text2.contains("  or\n    T0.OWNER_ID is null\n  )")) << text2.toStdString();
}

TEST_F(SQLTest, BuildingTwiceChangesNothingAndWritesCarryNoRights)
{
    LoginAs(model.u1);
    TSQL sql(*list);
    TObj* client = Obj("CLIENT");
    sql.SetObj(client);
    sql.AddFld(client->GetFldByField("NAME"));
    const QString first = sql.GetSelectSQL(true);
    // Building a second time must give the same text, which shows the rights joins and filters are
    // not appended again on each call.
    EXPECT_EQ(sql.GetSelectSQL(true), first);
    EXPECT_EQ(sql.FltrList().size(), 0u);
    // OWNER_ID enters the update and insert as well, even though only NAME was added. Neither the
    // update nor the delete has a where clause, so rights play no part in writes.
    EXPECT_EQ(sql.GetUpdateSQL(), "update\n  CLIENT T0\nset\n  T0.OWNER_ID = :OWNER_ID,\n  T0.NAME = :NAME");
    EXPECT_EQ(sql.GetDeleteSQL(), "delete\nfrom\n  CLIENT T0");
    EXPECT_EQ(sql.GetInsertSQL(), "insert into\n  CLIENT\n(\n  OWNER_ID,\n  NAME\n) values (\n  :OWNER_ID,\n  :NAME\n)");
}

TEST_F(SQLTest, CountAndOneColumnUpdateAndEmptinessTest)
{
    LoginAs(model.u1);
    TSQL sql(*list);
    sql.NoAcc = true;
    TObj* client = Obj("CLIENT");
    sql.SetObj(client);
    TTblTree tree(*list);
    tree.Root = tree.NewItem();
    tree.Root->TblItList.push_back(tree.NewItem());
    TTblIt& name = *tree.Root->TblItList[0];
    name.Fld = client->GetFldByField("NAME");
    // The sort and descending flags on the table item become "order by T0.NAME desc".
    name.Set("TBLIT_SORT", 1);
    name.Set("TBLIT_DESC", 1);
    AddTblToSelect(sql, client->PKFld, *tree.Root);
    TFltr f(*list);
    // As the expected text below shows, this fitEmpty node on OWNER_ID with the true flag turns
    // into "T0.OWNER_ID is not null".
    f.AddChild(nullptr, -1, client->GetFldByField("OWNER_ID"), {}, true, fitEmpty, fitvNone, Value());
    sql.AddFltr(&f);
    EXPECT_EQ(sql.GetSelectSQL(true),
              "select\n  T0.CLIENT_ID as T0CLIENT_ID,\n  T0.NAME as T0NAME\nfrom\n  CLIENT T0\n"
              "where\n  T0.OWNER_ID is not null\norder by T0.NAME desc");
    // AddTblToSelect numbers the item's column as 1, after the key at 0.
    EXPECT_EQ(name.ColNum, 1);
    // A count never carries the order.
    EXPECT_EQ(sql.GetSelectSQL(true, true), "select\ncount(*)\nfrom\n  CLIENT T0\nwhere\n  T0.OWNER_ID is not null");
    auto q = db->CreateIBSQLS(false);
    q->SetSQL(sql.GetSelectSQL(true, true));
    sql.SetFltrParams(*q);
    q->ExecQuery();
    // The fixture data has three CLIENT rows with an owner.
    EXPECT_EQ(q->Field(0).asInteger(), 3);
    q->Close();

    TSQL upd(*list);
    upd.NoAcc = true;
    upd.SetObj(client);
    upd.AddFld(client->GetFldByField("NAME"));
    EXPECT_EQ(upd.GetUpdateSQL(), "update\n  CLIENT T0\nset\n  T0.NAME = :NAME");
}

// From ORD, USR is reached in two ways: directly through OWNER_ID, and through CLIENT_ID and then
// CLIENT's OWNER_ID. Each path gets its own join to the same object.
TEST_F(SQLTest, SameParentThroughTwoLinksGetsTwoJoins)
{
    LoginAs(model.u1);
    TSQL sql(*list);
    TObj* client = Obj("CLIENT");
    sql.SetObj(client);
    // Both OWNER_ID and the order's OWNER_ID lead to USR; seen from ORD, USR through two paths.
    TObj* ord = Obj("ORD");
    TSQL s2(*list);
    s2.NoAcc = true;
    s2.SetObj(ord);
    TJoin* own = s2.AddJoin(nullptr, {ord->GetFldByField("OWNER_ID")});
    TJoin* clientOwner = s2.AddJoin(nullptr, {ord->GetFldByField("CLIENT_ID"), client->GetFldByField("OWNER_ID")});
    EXPECT_NE(own, clientOwner);
    EXPECT_EQ(own->Obj, clientOwner->Obj);
    EXPECT_TRUE(own->Left);          // optional link
    EXPECT_TRUE(clientOwner->Left);  // optional link below a mandatory one
    // The parent join on CLIENT stays inner, because CLIENT_ID is mandatory. Only the optional
    // last step is a left join.
    EXPECT_FALSE(clientOwner->Join->Left);
}

TEST_F(SQLTest, LongColumnNamesFitTheirAliases)
{
    // A new column is capped so that "T" + a three-digit join number + its name fits 31 bytes.
    EXPECT_MSG(db->CreateField("CLIENT", "A234567890123456789012345678", false, false, ftInteg, 0),
               "Имя поля \"A234567890123456789012345678\" недопустимо: оно длиннее 27 символов (в запросах к "
               "имени поля добавляется номер таблицы).");
    // Columns another client made longer (31 bytes here) still list and read back.
    const QString longA = "A23456789012345678901234567890X", longB = "A23456789012345678901234567890Y";
    CloseSession(*db);
    tdb.Exec({"alter table CLIENT add " + longA + " integer", "alter table CLIENT add " + longB + " integer"});
    tdb.Exec({QStringLiteral("update CLIENT set %1 = 7, %2 = 8").arg(longA, longB)});
    // gen_id advances the FLD_ID generator by 1, which gives each new FLD row the next key.
    tdb.Exec({QStringLiteral("insert into FLD (FLD_ID, OBJ_ID, FLD_FIELD, FLD_NAME, FLDTYPE_ID) values "
                             "(gen_id(FLD_ID, 1), %1, '%2', 'Длинное А', %3)")
                  .arg(model.objs["CLIENT"]).arg(longA).arg(db->FldTypeToCode(ftInteg).asInteger()),
              QStringLiteral("insert into FLD (FLD_ID, OBJ_ID, FLD_FIELD, FLD_NAME, FLDTYPE_ID) values "
                             "(gen_id(FLD_ID, 1), %1, '%2', 'Длинное Б', %3)")
                  .arg(model.objs["CLIENT"]).arg(longB).arg(db->FldTypeToCode(ftInteg).asInteger())});
    TLogIn(*db).OpenDatabase({});
    LoginAs(model.u2);
    TObj* client = Obj("CLIENT");
    TSQL sql(*list);
    sql.SetObj(client);
    const int a = sql.AddFld(client->GetFldByField(longA));
    const int b = sql.AddFld(client->GetFldByField(longB));
    // Through a link the alias carries the join's number too.
    TObj* ord = Obj("ORD");
    TSQL viaLink(*list);
    viaLink.SetObj(ord);
    const int c = viaLink.AddSelFld(client->GetFldByField(longA),
                                    viaLink.AddJoin(client->GetFldByField(longA), {ord->GetFldByField("CLIENT_ID")}));
    // Each builder is run together with the column indices its Add calls returned, so values are
    // read by position rather than by alias.
    for (auto [builder, columns] : {std::pair{&sql, std::vector<int>{a, b}}, std::pair{&viaLink, std::vector<int>{c}}}) {
        auto q = db->CreateIBSQLS(false);
        q->SetSQL(builder->GetSelectSQL(false));
        builder->SetFltrParams(*q);
        q->ExecQuery();
        ASSERT_FALSE(q->Eof());
        for (int i = 0; i < q->FieldCount(); ++i)
            EXPECT_LE(q->FieldName(i).size(), 31);
        EXPECT_EQ(q->Field(columns[0]), Value(7));
        if (columns.size() > 1) {
            EXPECT_EQ(q->Field(columns[1]), Value(8));
        }
        q->Close();
    }
}

TEST_F(SQLTest, RefusesWhatItCannotTranslate)
{
    LoginAs(model.u1);
    TSQL sql(*list);
    // With no object set, both adding a field and building a select must fail with the same
    // message.
    EXPECT_MSG(sql.AddFld(nullptr), "TSQL: Объект не указан.");
    EXPECT_MSG(sql.GetSelectSQL(false), "TSQL: Объект не указан.");
    TObj* ord = Obj("ORD");
    sql.NoAcc = true;
    sql.SetObj(ord);
    sql.AddFld(ord->PKFld);
    // Between, in and exist have no SQL translation, and each must be refused with its own type
    // name in the message. ExtractFltr removes the filter, so every pass tests a single condition.
    for (TFltrItType t : {fitBetween, fitIn, fitExist}) {
        TFltr f(*list);
        f.AddChild(nullptr, -1, ord->GetFldByField("NUM"), {}, false, t, fitvConst, 1);
        sql.AddFltr(&f);
        EXPECT_MSG(sql.GetSelectSQL(false),
                   QStringLiteral("Условие вида \"%1\" не поддерживается в фильтрах. Измените фильтр.").arg(db->FltrItTypeToName(t)));
        sql.ExtractFltr(&f);
    }
    TFltr bad(*list);
    // A node with no field is reported as a tree node of unknown type, named by its condition.
    bad.AddChild(nullptr, fitEqual, fitvNone);
    sql.AddFltr(&bad);
    EXPECT_MSG(sql.GetSelectSQL(false), "TSQL.AddSQLFltrIt: Неизвестный тип узла дерева условий \"Равно\".");
}
