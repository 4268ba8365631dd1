// The record list without its window: reading on demand, the record asked
// for first, sorting, count, rows added and deleted, duplicates, display text.
#include "support/Expect.h"
#include "support/ListFixture.h"

#include "engine/metadata/ModelBuilder.h"
#include "engine/metadata/TIndex.h"

#include <gtest/gtest.h>

using namespace korvanta;

namespace {

class RecListTest : public ::testing::Test, public korvanta::test::ListFixture {};

}  // namespace

TEST_F(RecListTest, ReadsOnDemandAndShowsTheRecordAskedForFirstAndOnce)
{
    auto l = NewList();
    l->Open();
    EXPECT_EQ(l->RowCount(), 1);  // one row when the list opens
    EXPECT_EQ(l->FetchMore(3), 3);
    EXPECT_EQ(Keys(*l), (std::vector<qint64>{ids[0], ids[1], ids[2], ids[3]}));
    l->FetchAll();
    EXPECT_EQ(Keys(*l), ids);
    EXPECT_TRUE(l->AtEnd());
    EXPECT_EQ(l->FetchMore(3), 0);

    l->Open(Value(ids[7]));
    EXPECT_EQ(l->SelectedRow(), 0);
    EXPECT_EQ(Keys(*l), (std::vector<qint64>{ids[7], ids[0]}));
    l->FetchAll();
    EXPECT_EQ(l->RowCount(), ids.size());
    const auto keys = Keys(*l);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), ids[7]), 1);

    // An object read whole finds the record where the order puts it.
    tdb.Exec({QStringLiteral("update OBJ set OBJ_FETCHALL = 1 where OBJ_ID = %1").arg(item)});
    list->ReloadObj(item);
    l = NewList();
    l->Open(Value(ids[7]));
    EXPECT_EQ(Keys(*l), ids);
    EXPECT_EQ(l->SelectedRow(), 7);
}

TEST_F(RecListTest, AHeaderClickSortsDatesNewestFirstThenFlips)
{
    auto l = NewList();
    l->Open();
    TTblIt* date = l->Columns()[1];
    l->SortBy(date);
    ASSERT_TRUE(l->IsOpen());
    l->FetchAll();
    EXPECT_EQ(l->RecId(0), Value(ids[9]));  // the newest date first
    EXPECT_EQ(l->SortTblIt(), date);
    EXPECT_TRUE(l->Columns()[0]->SortPos().isNull());
    l->SortBy(date);
    l->FetchAll();
    EXPECT_EQ(l->RecId(0), Value(ids[0]));
    l->SortBy(l->Columns()[0]);  // a text column starts ascending
    l->FetchAll();
    EXPECT_EQ(Keys(*l), ids);
}

// With an index on the sort column the engine reads the records in its
// order and stops after the first screen, rights joined or not; the rows are
// the same as a sort of them all would give.
TEST_F(RecListTest, ASortWithAnIndexWalksTheIndex)
{
    TFld* price = Obj("ITEM")->GetFldByField("PRICE");
    AddIndex(*list, price, true);
    auto l = NewList();
    TTblIt* column = l->Columns()[2];
    ASSERT_EQ(column->Fld, price);
    l->SortBy(column);
    l->SortBy(column);  // descending
    l->Open();
    const QString plan = l->PrepareSelect()->Plan();
    EXPECT_TRUE(plan.contains(QStringLiteral("ORDER ") + IndexName(*price, true))) << plan.toStdString();
    EXPECT_FALSE(plan.contains(QStringLiteral("SORT"))) << plan.toStdString();
    l->FetchAll();
    std::vector<qint64> expected(ids.rbegin(), ids.rend());
    EXPECT_EQ(Keys(*l), expected);
    // The second user's list, rights read through their row, is sorted as well.
    LoginAs(model.u2);
    auto l2 = NewList();
    l2->SortBy(l2->Columns()[2]);
    l2->SortBy(l2->Columns()[2]);
    l2->Open();
    l2->FetchAll();
    EXPECT_EQ(Keys(*l2), expected);
}

TEST_F(RecListTest, CountIsKeptByAddingAndDeletingOne)
{
    auto l = NewList();
    l->Open();
    l->FetchAll();
    EXPECT_TRUE(l->Count().isNull());
    EXPECT_EQ(l->CountRecords(), 10);
    qint64 added = 0;
    {
        ChangeTransaction tr(*db);
        added = db->InsRow("ITEM", {"NAME"}, {"Новый"}, true);
        tr.Commit();
    }
    EXPECT_TRUE(l->InsertRecord(Value(added), 2));  // where the card asks, not where the order would put it
    EXPECT_EQ(l->RecId(2), Value(added));
    EXPECT_EQ(l->Count(), Value(11));
    l->DeleteRow(2);
    EXPECT_EQ(l->Count(), Value(10));
    EXPECT_EQ(tdb.Query(QStringLiteral("select count(*) from ITEM where ITEM_ID = %1").arg(added)).asInteger(), 0);
    EXPECT_EQ(Keys(*l), ids);
    l->Close();
    EXPECT_TRUE(l->Count().isNull());
}

// A record added through a card sits where the card put it; when the cursor
// reaches it later it is not shown a second time, sorted or not.
TEST_F(RecListTest, ARecordAddedWhileReadingIsShownOnce)
{
    const struct Case {
        const char* name;
        bool sorted;
    } cases[] = {{"sorted by name", true}, {"in the engine's order", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = NewList();
        if (!c.sorted)
            l->SortBy(nullptr);
        l->Open();
        ASSERT_EQ(l->RowCount(), 1);
        qint64 added = 0;
        {
            ChangeTransaction tr(*db);
            added = db->InsRow("ITEM", {"NAME"}, {"Товар 9 новый"}, true);
            tr.Commit();
        }
        ASSERT_TRUE(l->InsertRecord(Value(added), 0));
        l->FetchAll();
        const auto keys = Keys(*l);
        EXPECT_EQ(keys.size(), ids.size() + 1);
        EXPECT_EQ(std::count(keys.begin(), keys.end(), added), 1);
        EXPECT_EQ(keys.front(), added);
        // Deleted before the cursor reached it: not shown again either.
        l->Open();
        qint64 gone = 0;
        {
            ChangeTransaction tr(*db);
            gone = db->InsRow("ITEM", {"NAME"}, {"Товар 9 удалённый"}, true);
            tr.Commit();
        }
        ASSERT_TRUE(l->InsertRecord(Value(gone), 0));
        l->DeleteRow(0);
        l->FetchAll();
        const auto after = Keys(*l);
        EXPECT_EQ(std::count(after.begin(), after.end(), gone), 0);
        EXPECT_EQ(std::count(after.begin(), after.end(), added), 1);
        ChangeTransaction tr(*db);
        db->ExecSQL("delete from ITEM where ITEM_ID = %d", {added});
        tr.Commit();
    }
}

TEST_F(RecListTest, DeleteRefusalsNameTheirReason)
{
    // A city that only an item refers to: the message names the items' object.
    qint64 city = 0;
    {
        ChangeTransaction tr(*db);
        city = db->InsRow("CITY", {"NAME"}, {"Ярославль"}, true);
        db->UpdRows("ITEM", {"CITY_ID"}, {city}, {"ITEM_ID"}, {ids[3]});
        tr.Commit();
    }
    TObj* cityObj = Obj("CITY");
    TTblTree tree(*list);
    tree.Root = tree.NewItem();
    tree.Root->TblItList.push_back(tree.NewItem());
    tree.Root->TblItList[0]->Fld = cityObj->GetFldByField("NAME");
    tree.Root->TblItList[0]->Parent = tree.Root.get();
    {
        ChangeTransaction tr(*db);
        tree.Save(Value(db->InsRow("TBL", {"OBJ_ID", "TBL_SID", "TBL_DEF"}, {cityObj->Id(), "main", 1}, true)));
        tr.Commit();
    }
    auto cities = NewList("CITY");
    cities->Open(Value(city));
    ASSERT_EQ(cities->RecId(0), Value(city));
    EXPECT_MSG(cities->DeleteRow(0), "Данную запись нельзя удалить, т.к. она используется в объекте \"Товар\".");
    EXPECT_EQ(cities->RecId(0), Value(city));  // the row stays
    EXPECT_FALSE(db->ActiveTransaction());

    LoginAs(model.u2);  // reads the items, may not delete them
    auto l = NewList();
    l->Open();
    EXPECT_MSG(l->DeleteRow(0), "У вас нет доступа удалить эту запись объекта \"Товар\".");
}

TEST_F(RecListTest, ADuplicateCopiesTheRecordAndOneLevelOfChildren)
{
    auto l = NewList();
    l->Open();
    EXPECT_TRUE(l->CanDuplicateChildren());
    const Value copy = l->Duplicate(0, true);
    EXPECT_NE(copy, Value(ids[0]));
    EXPECT_EQ(l->RecId(0), copy);
    EXPECT_EQ(l->DisplayText(0, 0), "Товар 0");
    EXPECT_EQ(tdb.Query(QStringLiteral("select count(*) from ITEMPART where ITEM_ID = %1").arg(copy.asInteger())).asInteger(), 3);
    const Value alone = l->Duplicate(1, false);
    EXPECT_EQ(tdb.Query(QStringLiteral("select count(*) from ITEMPART where ITEM_ID = %1").arg(alone.asInteger())).asInteger(), 0);
    EXPECT_MSG(l->Duplicate(99, false), "Запись не выделена.");
}

TEST_F(RecListTest, CellsReadAsTheListShowsThem)
{
    tdb.Exec({QStringLiteral("update ITEM set NAME = 'Две' || ascii_char(13) || ascii_char(10) || 'строки' where ITEM_ID = %1")
                  .arg(ids[2])});
    auto l = NewList();
    l->Open();
    l->FetchAll();
    const auto keys = Keys(*l);
    const auto row = std::find(keys.begin(), keys.end(), ids[2]) - keys.begin();
    EXPECT_EQ(l->DisplayText(static_cast<int>(row), 0), "Две  строки");
    EXPECT_EQ(l->DisplayText(static_cast<int>(row), 1), "03.01.2024");
    EXPECT_EQ(l->DisplayText(static_cast<int>(row), 2), "2 001,00");
    EXPECT_EQ(l->DisplayText(static_cast<int>(row), 3), "");
    EXPECT_EQ(l->DataByFld(static_cast<int>(row), Obj("ITEM")->GetFldByField("PRICE")), Value(2001.0));
    EXPECT_MSG(l->DataByFld(0, Obj("ITEMPART")->GetFldByField("NAME")),
               "GetDataByIndexFld: В таблице объекта \"Товар\" не найдено поле \"Название\".");

    // A link's list (with the link's own layout): the children of one parent.
    TDep* dep = Obj("ITEM")->ChildDeps().front();
    {
        TTblTree tree(*list);
        tree.Root = tree.NewItem();
        tree.Root->TblItList.push_back(tree.NewItem());
        tree.Root->TblItList[0]->Fld = Obj("ITEMPART")->GetFldByField("NAME");
        tree.Root->TblItList[0]->Parent = tree.Root.get();
        ChangeTransaction tr(*db);
        tree.Save(Value(db->InsRow("TBL", {"DEP_ID", "TBL_SID", "TBL_DEF"}, {dep->Id(), "main", 1}, true)));
        tr.Commit();
    }
    auto parts = std::make_unique<TRecList>(*list);
    parts->InitByUser(Obj("ITEMPART"), dep, db->CurrentUserId);
    parts->SetParentId(Value(ids[0]));
    parts->Open();
    parts->FetchAll();
    EXPECT_EQ(parts->RowCount(), 3);
    parts->SetParentId(Value(ids[1]));
    parts->Open();
    EXPECT_EQ(parts->RowCount(), 0);
}

namespace {

// What a view hears: each event with the row count the list had at that moment.
struct Recorder : TRecListListener {
    explicit Recorder(const TRecList& l) : list(l) {}
    void Say(const QString& what) { heard << QStringLiteral("%1@%2").arg(what).arg(list.RowCount()); }
    void BeginReset() override { Say("reset"); }
    void EndReset() override { Say("/reset"); }
    void BeginInsertRows(int first, int last) override { Say(QStringLiteral("insert %1-%2").arg(first).arg(last)); }
    void EndInsertRows() override { Say("/insert"); }
    void BeginRemoveRows(int first, int last) override { Say(QStringLiteral("remove %1-%2").arg(first).arg(last)); }
    void EndRemoveRows() override { Say("/remove"); }
    void RowChanged(int row) override { Say(QStringLiteral("changed %1").arg(row)); }
    const TRecList& list;
    QStringList heard;
};

}  // namespace

// A view is told of every change of the rows, between two calls that see the
// count before and after it; a reopen is one reset, however many rows it reads.
TEST_F(RecListTest, AViewHearsEveryChangeOfTheRows)
{
    auto l = NewList();
    Recorder r(*l);
    l->SetListener(&r);
    const struct Step {
        const char* name;
        std::function<void()> run;
        QStringList heard;
    } steps[] = {
        {"open", [&] { l->Open(Value(ids[5])); }, {"reset@0", "/reset@2"}},
        {"read more", [&] { l->FetchMore(3); }, {"insert 2-4@2", "/insert@5"}},
        {"nothing more at the end", [&] { l->FetchAll(); l->FetchMore(2); }, {"insert 5-9@5", "/insert@10"}},
        {"a card's new record", [&] { l->InsertRecord(Value(ids[5]), 1); }, {"insert 1-1@10", "/insert@11"}},
        {"a row read again", [&] { l->RefreshRow(3); }, {"changed 3@11"}},
        {"a typed cell", [&] { l->SetCell(2, l->PKPos() == 0 ? 1 : 0, Value(1)); }, {"changed 2@11"}},
        {"a deleted row", [&] { l->DeleteRow(10); }, {"remove 10-10@11", "/remove@10"}},
        {"a duplicate", [&] { l->Duplicate(0, false); }, {"insert 0-0@10", "/insert@11"}},
        {"a new sort", [&] { l->SortBy(l->Columns()[1]); }, {"reset@11", "/reset@1"}},
        {"close", [&] { l->Close(); }, {"reset@1", "/reset@0"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        r.heard.clear();
        s.run();
        EXPECT_EQ(r.heard, s.heard);
    }
    // A select that fails still ends the reset it began.
    l->UserFltr().AddEqual(Obj("ITEM")->GetFldByField("PRICE"), Value());
    r.heard.clear();
    EXPECT_THROW(l->Open(), ExceptionPos);
    EXPECT_EQ(r.heard, (QStringList{"reset@0", "/reset@0"}));
}

// The quick filter from a card's values: a text contains what was typed,
// other types equal it, empty values add nothing.
TEST_F(RecListTest, TheQuickFilterFollowsTheCardsValues)
{
    TObj* obj = Obj("ITEM");
    TFld* name = obj->GetFldByField("NAME");
    TFld* price = obj->GetFldByField("PRICE");
    TFld* checked = obj->GetFldByField("CHECKED");
    const struct Case {
        const char* name;
        std::vector<std::pair<TFld*, Value>> values;
        std::vector<qint64> keys;
    } cases[] = {
        {"a part of a name", {{name, "ар 3"}}, {ids[3]}},
        {"a price", {{price, 2001.0}}, {ids[2]}},
        {"a flag and a part of a name", {{checked, 1}, {name, "Товар"}}, {ids[1], ids[4], ids[7]}},
        {"empty values", {{name, Value()}, {price, Value()}}, ids},
        {"nothing", {}, ids},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = NewList();
        l->SetQuickFltr(c.values);
        EXPECT_EQ(l->UserFltr().Root == nullptr, c.keys == ids);
        l->Open();
        l->FetchAll();
        EXPECT_EQ(Keys(*l), c.keys);
    }
}

// A group tree's group: its own records only, and a new record starts in it.
TEST_F(RecListTest, AGroupNarrowsTheListAndIsTheNewRecordsDefault)
{
    TFld* city = Obj("ITEM")->GetFldByField("CITY_ID");
    qint64 moscow = 0;
    {
        ChangeTransaction tr(*db);
        moscow = db->InsRow("CITY", {"NAME"}, {"Москва"}, true);
        tr.Commit();
    }
    tdb.Exec({QStringLiteral("update ITEM set CITY_ID = %1 where ITEM_ID in (%2, %3)").arg(moscow).arg(ids[2]).arg(ids[6])});
    auto l = NewList();
    const struct Case {
        const char* name;
        Value group;
        std::vector<qint64> keys;
    } cases[] = {{"a group", Value(moscow), {ids[2], ids[6]}}, {"no group: every record", Value(), ids}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        l->SetGroup(city, c.group);
        l->Open();
        l->FetchAll();
        EXPECT_EQ(Keys(*l), c.keys);
        ASSERT_EQ(l->DefaultValues().size(), 1u);
        EXPECT_EQ(l->DefaultValues()[0], std::make_pair(city, c.group));
        EXPECT_EQ(l->GroupId(), c.group);
    }
}

// An object made a moment ago has no table layout yet: its list shows a column
// per field it shows in tables (not its key, not the hidden ones), and the
// user's column widths are not written against rows that do not exist.
TEST_F(RecListTest, AnObjectWithoutATableLayoutIsListedInAColumnPerField)
{
    using MB = korvanta::ModelBuilder;
    const qint64 obj = MB::AddObject(*db, "NEWOBJ", "Новый", "Новые");
    MB::AddField(*db, obj, "NAME", "Название", korvanta::ftStr, 50);
    MB::AddField(*db, obj, "QTY", "Количество", korvanta::ftInteg);
    const qint64 hidden = MB::AddField(*db, obj, "SECRET", "Скрытое", korvanta::ftStr, 10);
    MB::SetFldValues(*db, hidden, {{"FLD_NOTBL", true}});
    list->ReloadObj(obj);
    tdb.Exec({"insert into NEWOBJ (NEWOBJ_ID, NAME, QTY) values (1, 'a', 1)"});  // its maker may read it
    korvanta::TRecList l(*list);
    l.InitByUser(Obj("NEWOBJ"), nullptr, db->CurrentUserId);
    QStringList columns;
    for (const korvanta::TTblIt* c : l.Columns())
        columns << c->Fld->Field();
    EXPECT_EQ(columns, QStringList({"NAME", "QTY"}));
    l.Open();
    l.FetchAll();
    ASSERT_EQ(l.RowCount(), 1);
    EXPECT_EQ(l.DisplayText(0, 0), "a");
    const auto before = tdb.Query("select count(*) from TBLITUSR");
    EXPECT_NO_THROW(l.Tbl().TblTree.SaveUsrData());
    EXPECT_EQ(tdb.Query("select count(*) from TBLITUSR"), before);
}
