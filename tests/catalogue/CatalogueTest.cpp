// The catalogue loaded from a real database with the test model.
#include "support/ModelFixture.h"

#include "engine/metadata/ModelBuilder.h"

#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::test;

// Adds nothing of its own to ModelFixture, so the catalogue, database handle and test model that
// each test below reads are the fixture's, shared by every test in the file.
class CatalogueTest : public ::testing::Test, public ModelFixture {};

TEST_F(CatalogueTest, ObjectsFieldsAndLinks)
{
    // Objects in name order; the system tables describe themselves.
    const auto& objs = list->Objs();
    // Compares each neighbouring pair by name, ignoring case, so one bad pair fails the test; with
    // zero or one object the loop never runs.
    for (size_t i = 1; i < objs.size(); ++i)
        EXPECT_LE(objs[i - 1]->Name().compare(objs[i]->Name(), Qt::CaseInsensitive), 0);
    EXPECT_EQ(list->GetObjById(28)->Table(), "OBJ");
    // Meta() marks a system object; later tests show that such objects skip rights checks when
    // adding and deleting.
    EXPECT_TRUE(list->GetObjByTable("OBJ")->Meta());

    TObj* client = Obj("CLIENT");
    ASSERT_NE(client->PKFld, nullptr);
    EXPECT_EQ(client->PKFld->Field(), "CLIENT_ID");
    QStringList fields;
    for (TFld* f : client->FldList)
        fields << f->Field();
    // An exact list comparison, so field order matters as well as membership.
    EXPECT_EQ(fields, QStringList({"CLIENT_ID", "NAME", "CITY_ID", "OWNER_ID", "GRP_ID"}));
    TFld* city = client->GetFldByField("CITY_ID");
    EXPECT_EQ(city->FldType(), ftFK);
    EXPECT_EQ(city->FKObj, Obj("CITY"));
    EXPECT_EQ(city->FKRule(), fkNoAction);
    // V reads the raw column of the field's catalogue row, here the stored id of the object the
    // key points to, which must match CITY's id.
    EXPECT_EQ(city->V("OBJ_ID_V").asInteger(), Obj("CITY")->Id());
    EXPECT_EQ(client->GetAccFld()->Field(), "OWNER_ID");
    EXPECT_EQ(client->GetObjTreeLink()->ParentObj, Obj("GRP"));
    EXPECT_EQ(Obj("CITY")->GetAccFld(), nullptr);

    // The link is found from the child side by its key field; the checks below reach it from the
    // parent and by id, and compare pointers, so all three lookups must return one shared TDep.
    TDep* ordClient = Obj("ORD")->ParentList.GetByFld(Obj("ORD")->GetFldByField("CLIENT_ID"));
    ASSERT_NE(ordClient, nullptr);
    EXPECT_EQ(ordClient->ParentObj, client);
    EXPECT_EQ(ordClient->FKRule(), fkCascade);
    EXPECT_EQ(ordClient->ChildName2(), "Заказы");  // no DEP_NAME: the child's list caption
    EXPECT_EQ(client->ChildDeps().GetByChiObjTable("ORD"), ordClient);
    EXPECT_EQ(list->GetDepById(ordClient->Id()), ordClient);

    // A path of two key fields gives each field's caption followed by '>', trailing one included:
    // "Клиент>Город>"; an empty path gives an empty string.
    TFldList path{Obj("ORD")->GetFldByField("CLIENT_ID"), client->GetFldByField("CITY_ID")};
    EXPECT_EQ(path.TextPath(), "Клиент>Город>");
    EXPECT_EQ(TFldList().TextPath(), "");

    // Value-template items of the system objects.
    ASSERT_EQ(list->GetObjByTable("USR")->TmplFldList.size(), 1u);
    EXPECT_EQ(list->GetObjByTable("USR")->TmplFldList[0]->Fld->Field(), "USR_NAME");
    // The user's password is the one secret: a card never shows it, whatever shows the field.
    for (const auto& [table, field, secret] : {std::tuple{"USR", "USR_PAS", true}, std::tuple{"USR", "USR_LOGIN", false},
                                               std::tuple{"CLIENT", "NAME", false}})
        EXPECT_EQ(list->GetObjByTable(table)->GetFldByField(field)->Secret(), secret) << table << '.' << field;
}

// Each lookup throws, and EXPECT_MSG checks the text; "fld" fails although FLD exists, so table
// lookup is case-sensitive, and field id 1 is missing from CITY's own field list.
TEST_F(CatalogueTest, LookupsFailWithTheirMessages)
{
    EXPECT_MSG(list->GetObjById(9999), "Объект с кодом \"9999\" не найден.");
    EXPECT_MSG(list->GetObjByTable("fld"), "Объект с таблицей \"fld\" не найден.");
    EXPECT_MSG(list->GetFldById(99999), "Поле с кодом \"99999\" среди объектов не найдено.");
    EXPECT_MSG(list->GetDepById(99999), "Связь с кодом 99999 среди объектов не найдена.");
    EXPECT_MSG(Obj("CITY")->GetFldByField("X"), "TObj.GetFldByField: В объекте \"Город\" поле с именем \"X\" не найдено.");
    EXPECT_MSG(Obj("CITY")->GetFldBySId("Lft"), "TObj.GetFldBySId: В объекте \"Город\" поле с идентификатором \"Lft\" не найдено.");
    EXPECT_MSG(Obj("CITY")->GetObjTreeLink(), "TObj.GetObjTreeLink: У объекта \"Город\" связь с иерархией не найдена.");
    EXPECT_MSG(Obj("CITY")->FldList.GetFldById(1), "TFldList.GetFldById: В списке полей поле с кодом \"1\" не найдено.");
    EXPECT_MSG(Obj("CITY")->V("NOPE"), "TSObj.FldByField: Поле \"NOPE\" у объекта не найдено.");
}

TEST_F(CatalogueTest, ProgressIsReportedSevenTimesAndIsOptional)
{
    std::vector<std::tuple<int, int, int>> calls;
    // A second catalogue loaded from the same database, apart from the fixture's, so the callback
    // sees a full load.
    TObjList again(*db);
    again.NotifyPosition = [&](int a, int b, int c) { calls.emplace_back(a, b, c); };
    again.Load();
    ASSERT_EQ(calls.size(), 7u);
    // Every call reports the same range 0 to 7 and a step from 1 to 7, one per loading stage.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(calls[i], std::make_tuple(0, 7, i + 1));
    TObjList silent(*db);
    // Loading must not need the callback and must give the same number of objects.
    silent.Load();  // without a callback
    EXPECT_EQ(silent.Objs().size(), again.Objs().size());
}

TEST_F(CatalogueTest, RightsRowsAndTheEffectiveLevel)
{
    LoginAs(model.u2);
    // No UOA row: no access and no flags.
    EXPECT_EQ(Obj("CITY")->UOA->Own(), aNoAcc);
    EXPECT_EQ(Obj("CITY")->UOA->NoOwn(), aNoAcc);
    EXPECT_TRUE(Obj("CITY")->UOA->Id().isNull());
    EXPECT_MSG(Obj("CITY")->CheckAdd(), "У вас нет доступа добавлять записи в объект \"Город\".");
    // Called bare: a thrown error would fail the test, so the system object allows adding with no
    // rights row.
    Obj("OBJ")->CheckAdd();  // metadata objects need no right

    LoginAs(model.u1);
    TObj* ord = Obj("ORD");
    EXPECT_EQ(ord->UOA->Own(), aDetail);
    EXPECT_TRUE(ord->UOA->AddNew());
    // Rows hold access levels as codes, so the cases pass codes, not enum values.
    const Value full = db->AccToCode(aFull), readCrd = db->AccToCode(aReadCrd);
    // Columns: owner of the record, group row level, user row level, level asked for, expected
    // answer.
    struct Case {
        const char* name;
        Value own, grp, usr;
        TAcc required;
        bool granted;
    } cases[] = {
        {"user row wins over group row", model.u2, full, readCrd, aReadCrd, true},
        {"user row limits editing", model.u2, full, readCrd, aEdit, false},
        {"group row alone", model.u1, full, Value(), aFull, true},
        {"neither row", model.u3, Value(), Value(), aReadTbl, false},
        {"no owner follows NoOwn", Value(), Value(), Value(), aReadTbl, false},
    };
    // With owner u2, group Full and user ReadCrd, ReadCrd is granted but Edit refused: the user
    // row caps access even where the group row allows more.
    for (const Case& c : cases)
        EXPECT_EQ(ord->CanAcc(c.own, c.grp, c.usr, c.required), c.granted) << c.name;

    // Deleting needs the Full level: u1 may read u2's orders (user row) but not delete them.
    EXPECT_MSG(ord->CheckDelete(model.u2, full, readCrd), "У вас нет доступа удалить эту запись объекта \"Заказ\".");
    // Deleting u1's own order with group Full passes, as no error is thrown.
    ord->CheckDelete(model.u1, full, Value());
    Obj("FLD")->CheckDelete(Value(), Value(), Value());  // metadata objects need no right

    TObj* client = Obj("CLIENT");  // Own Full, NoOwn none
    EXPECT_TRUE(client->CanAcc(model.u3, Value(), Value(), aFull));
    // With no owner value, even ReadTbl is refused, as NoOwn is none for CLIENT.
    EXPECT_FALSE(client->CanAcc(Value(), Value(), Value(), aReadTbl));
    TObj* city = Obj("CITY");  // no owner field, NoOwn ReadTbl
    EXPECT_TRUE(city->CanAcc(Value(), Value(), Value(), aReadTbl));
    // ReadTbl is granted with no owner, but ReadCrd is refused even when an owner value is passed.
    EXPECT_FALSE(city->CanAcc(model.u1, Value(), Value(), aReadCrd));

    // Re-reading one object sees a change at once.
    tdb.Exec({QStringLiteral("update UOA set NOOWNACC_ID = %1 where USR_ID = %2 and OBJ_ID = %3")
                  .arg(db->AccToCode(aEdit).asInteger()).arg(model.u1).arg(city->Id())});
    // The update went straight to the database; only ReadAcc on this object brings it into UOA.
    city->ReadAcc();
    EXPECT_EQ(city->UOA->NoOwn(), aEdit);
}

TEST_F(CatalogueTest, FormulaTreesAreRebuiltFromNestedSets)
{
    TFld* amount = Obj("ORD")->GetFldByField("AMOUNT");
    TFld* qty = Obj("ORDLINE")->GetFldByField("QTY");
    TFld* price = Obj("ORDLINE")->GetFldByField("PRICE");
    // Formula rows store functions by code, so the inserts need these codes.
    const qint64 mul = db->FrmlFuncToCode(ffMul).asInteger();
    const qint64 add = db->FrmlFuncToCode(ffAdd).asInteger();
    // AMOUNT: (QTY * PRICE) + 1.5, as a nested set 1..10.
    tdb.Exec({QStringLiteral("insert into FRMLIT (FRMLIT_ID, FLD_ID, FRMLIT_LFT, FRMLIT_RGT, FRMLFUNC_ID) values (1001, %1, 1, 10, %2)").arg(amount->Id()).arg(add),
              QStringLiteral("insert into FRMLIT (FRMLIT_ID, FLD_ID, FRMLIT_LFT, FRMLIT_RGT, FRMLFUNC_ID) values (1002, %1, 2, 7, %2)").arg(amount->Id()).arg(mul),
              QStringLiteral("insert into FRMLIT (FRMLIT_ID, FLD_ID, FRMLIT_LFT, FRMLIT_RGT, FLD_ID_VALUE) values (1003, %1, 3, 4, %2)").arg(amount->Id()).arg(qty->Id()),
              QStringLiteral("insert into FRMLIT (FRMLIT_ID, FLD_ID, FRMLIT_LFT, FRMLIT_RGT, FLD_ID_VALUE) values (1004, %1, 5, 6, %2)").arg(amount->Id()).arg(price->Id()),
              QStringLiteral("insert into FRMLIT (FRMLIT_ID, FLD_ID, FRMLIT_LFT, FRMLIT_RGT, FLDTYPE_ID, FRMLIT_VALUE) values (1005, %1, 8, 9, %2, '1.5')").arg(amount->Id()).arg(db->FldTypeToCode(ftNum182).asInteger())});
    // A new catalogue is loaded because the rows were inserted after the fixture's load.
    TObjList again(*db);
    again.Load();
    TFrmlIt* root = again.GetObjByTable("ORD")->GetFldByField("AMOUNT")->Frml.RootFrmlIt.get();
    ASSERT_NE(root, nullptr);
    // Children follow their left bounds: the product at 2..7 before the constant at 8..9, and QTY
    // at 3..4 before PRICE at 5..6.
    ASSERT_EQ(root->FrmlItList.size(), 2u);
    EXPECT_EQ(root->FrmlItList[0]->FrmlItList.size(), 2u);
    EXPECT_EQ(root->FrmlItList[0]->FrmlItList[1]->FldValue->Field(), "PRICE");
    EXPECT_EQ(root->FrmlItList[1]->ConstValue, Value(1.5));
    // Formula items are found by id across the whole catalogue, each with a parent link to the
    // item enclosing it.
    EXPECT_EQ(again.GetFrmlItById(1004)->Parent->Id(), 1002);

    // A row that fits nowhere is a damaged tree.
    tdb.Exec({QStringLiteral("update FRMLIT set FRMLIT_LFT = 20, FRMLIT_RGT = 21 where FRMLIT_ID = 1005")});
    // Moved to 20..21, the constant lies outside the root's 1..10, so loading throws and names the
    // field by its caption.
    TObjList broken(*db);
    EXPECT_MSG(broken.Load(), "TObjList.LoadFrml: Нарушение структуры иерархии формулы для поля \"Сумма\".");
}

TEST_F(CatalogueTest, OneObjectIsReadAgainInPlace)
{
    using MB = ModelBuilder;
    TObj* city = Obj("CITY");
    TObj* client = Obj("CLIENT");
    TFld* cityName = city->GetFldByField("NAME");
    TDep* clientCity = client->ParentList.GetByFld(client->GetFldByField("CITY_ID"));
    // Sizes taken before the change, so each check below expects exactly one more.
    const size_t objects = list->Objs().size(), cityFields = city->FldList.size(), templates = city->TmplFldList.size();

    // A new field, a new link from a new object, a formula and a value template, committed.
    qint64 region = 0, population = 0, district = 0;
    {
        population = MB::AddField(*db, city->Id(), "POPULATION", "Население", ftInteg);
        // Root multiplication at 1..6 with two field leaves at 2..3 and 4..5: POPULATION times
        // itself, two children, as checked below.
        MB::AddFormula(*db, population, {MB::Fn(1, 6, ffMul), MB::FldNode(2, 3, population), MB::FldNode(4, 5, population)});
        region = MB::AddObject(*db, "REGION", "Район", "Районы");
        district = MB::AddLink(*db, region, "CITY_ID", "Город", city->Id(), fkNoAction);
        // Rows changed under the catalogue, as another program would change them.
        ChangeTransaction tr(*db);
        db->UpdRows("OBJ", {"OBJ_NAME"}, {"Населенный пункт"}, {"OBJ_ID"}, {city->Id()}, 1);
        db->InsRow("OBJVALUE", {"OBJ_ID", "FLD_ID"}, {city->Id(), population}, true);
        tr.Commit();
    }
    list->ReloadObj(city->Id());
    list->ReloadObj(region);
    // A second reload of the same object must leave one copy of every field, link and template.
    list->ReloadObj(city->Id());  // twice: nothing is doubled

    EXPECT_EQ(Obj("CITY"), city);
    EXPECT_EQ(city->Name(), "Населенный пункт");
    // Reloading refreshes in place: fields still present keep their address, so pointers held
    // elsewhere stay valid.
    EXPECT_EQ(city->GetFldByField("NAME"), cityName);  // what remains keeps its address
    EXPECT_EQ(city->FldList.size(), cityFields + 1);
    EXPECT_EQ(list->GetFldById(population)->Obj, city);
    ASSERT_FALSE(list->GetFldById(population)->Frml.IsEmpty());
    const qint64 root = list->GetFldById(population)->Frml.RootFrmlIt->Id();
    EXPECT_EQ(list->GetFrmlItById(root)->FrmlItList.size(), 2u);
    ASSERT_EQ(city->TmplFldList.size(), templates + 1);
    EXPECT_EQ(city->TmplFldList.back()->Fld->Field(), "POPULATION");
    EXPECT_EQ(list->Objs().size(), objects + 1);
    // Links on both sides, each once; the client's link to the city is the same entry.
    EXPECT_EQ(client->ParentList.GetByFld(client->GetFldByField("CITY_ID")), clientCity);
    // Counts CITY's child links whose key field is the new link field; one means the link was not
    // added twice.
    int toCity = 0;
    for (const auto& d : city->ChildList)
        toCity += d->ChildFld->Id() == district ? 1 : 0;
    EXPECT_EQ(toCity, 1);
    EXPECT_EQ(Obj("REGION")->GetFldByField("CITY_ID")->FKObj, city);
    EXPECT_EQ(list->GetDepById(clientCity->Id()), clientCity);

    // The link field and then the whole object go.
    {
        ChangeTransaction tr(*db);
        // Rows that refer to others go first: the link, then the region's fields, then the object.
        db->DelRows("DEP", {"FLD_ID"}, {district}, 1);
        db->DelRows("FLD", {"OBJ_ID"}, {region});
        db->DelRows("OBJ", {"OBJ_ID"}, {region}, 1);
        tr.Commit();
    }
    // Reloading an object whose row is gone drops it from the catalogue; reloading CITY then drops
    // the link to it.
    list->ReloadObj(region);
    list->ReloadObj(city->Id());
    EXPECT_EQ(list->FindObjByTable("REGION"), nullptr);
    EXPECT_MSG(list->GetFldById(district), QStringLiteral("Поле с кодом \"%1\" среди объектов не найдено.").arg(district));
    for (const auto& d : city->ChildList)
        EXPECT_NE(d->ChildFld->Id(), district);
    EXPECT_EQ(list->Objs().size(), objects);

    // A catalogue loaded afresh sees the same.
    TObjList fresh(*db);
    // The in-place reloads must leave CITY as a fresh load of the committed rows would.
    fresh.Load();
    EXPECT_EQ(fresh.GetObjByTable("CITY")->FldList.size(), city->FldList.size());
    EXPECT_EQ(fresh.GetObjByTable("CITY")->ChildList.size(), city->ChildList.size());
}

TEST_F(CatalogueTest, AFieldsFlagsFollowEveryChangeOfItsValues)
{
    // The flags are read once and kept: each way a value changes must be seen.
    TObj* city = Obj("CITY");
    TFld* name = city->GetFldByField("NAME");
    const bool notNull = name->NotNull();
    ASSERT_FALSE(name->Virt());
    ASSERT_FALSE(name->NoTbl());

    // Set must refresh the kept NotNull flag at once.
    name->Set("FLD_NOTNULL", Value(notNull ? 0 : 1));
    EXPECT_EQ(name->NotNull(), !notNull);
    // Writing through the reference FldValue returns must also refresh the flags, as must writing
    // through the FindFld pointer below.
    for (int i = 0; i < name->FldCount(); ++i)
        if (name->FldName(i) == "FLD_VIRT")
            name->FldValue(i) = Value(1);
    EXPECT_TRUE(name->Virt());
    *name->FindFld("FLD_VIRT") = Value(0);
    EXPECT_FALSE(name->Virt());

    // A change committed under the catalogue and the object read again.
    {
        ChangeTransaction tr(*db);
        db->UpdRows("FLD", {"FLD_NOTBL"}, {1}, {"FLD_ID"}, {name->Id()}, 1);
        tr.Commit();
    }
    // Reloading takes the committed row, so NoTbl becomes set, while NotNull goes back because the
    // Set above was never saved.
    list->ReloadObj(city->Id());
    ASSERT_EQ(city->GetFldByField("NAME"), name);
    EXPECT_TRUE(name->NoTbl());
    EXPECT_EQ(name->NotNull(), notNull);  // the row as stored, not as it was set in memory
}
