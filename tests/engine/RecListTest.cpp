// The record list without its window: reading on demand, the record asked
// for first, sorting, count, rows added and deleted, duplicates, display text.
#include "support/Expect.h"
#include "support/ListFixture.h"

#include <gtest/gtest.h>

using namespace korvanta;

namespace {

// The list fixture provides the list, ids of ten items in name order, the tdb helper, and NewList,
// Keys, Obj and LoginAs.
class RecListTest : public ::testing::Test, public korvanta::test::ListFixture {};

}  // namespace

TEST_F(RecListTest, ReadsOnDemandAndShowsTheRecordAskedForFirstAndOnce)
{
    auto l = NewList();
    l->Open();
    // Open reads only one row, and later rows come from FetchMore or FetchAll. FetchMore returns
    // how many rows it added, which is 0 once AtEnd.
    EXPECT_EQ(l->Rows.size(), 1u);  // one row when the list opens
    EXPECT_EQ(l->FetchMore(3), 3);
    EXPECT_EQ(Keys(*l), (std::vector<qint64>{ids[0], ids[1], ids[2], ids[3]}));
    l->FetchAll();
    EXPECT_EQ(Keys(*l), ids);
    EXPECT_TRUE(l->AtEnd());
    EXPECT_EQ(l->FetchMore(3), 0);

    // Opening with an id puts that record at row 0, ahead of the cursor's first row. When the
    // cursor later reaches ids[7], it is not added a second time.
    l->Open(Value(ids[7]));
    EXPECT_EQ(l->SelectedRow, 0);
    EXPECT_EQ(Keys(*l), (std::vector<qint64>{ids[7], ids[0]}));
    l->FetchAll();
    EXPECT_EQ(l->Rows.size(), ids.size());
    const auto keys = Keys(*l);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), ids[7]), 1);

    // An object read whole finds the record where the order puts it.
    tdb.Exec({QStringLiteral("update OBJ set OBJ_FETCHALL = 1 where OBJ_ID = %1").arg(item)});
    list->ReloadObj(item);
    l = NewList();
    l->Open(Value(ids[7]));
    EXPECT_EQ(Keys(*l), ids);
    EXPECT_EQ(l->SelectedRow, 7);
}

TEST_F(RecListTest, AHeaderClickSortsDatesNewestFirstThenFlips)
{
    auto l = NewList();
    l->Open();
    TTblIt* date = l->Columns[1];
    // The first click on a date column sorts newest first and clears the sort position of the
    // other columns. A second click reverses the order, while a text column starts ascending.
    l->SortBy(date);
    ASSERT_TRUE(l->IsOpen());
    l->FetchAll();
    EXPECT_EQ(l->RecId(0), Value(ids[9]));  // the newest date first
    EXPECT_EQ(l->SortTblIt, date);
    EXPECT_TRUE(l->Columns[0]->SortPos().isNull());
    l->SortBy(date);
    l->FetchAll();
    EXPECT_EQ(l->RecId(0), Value(ids[0]));
    l->SortBy(l->Columns[0]);  // a text column starts ascending
    l->FetchAll();
    EXPECT_EQ(Keys(*l), ids);
}

TEST_F(RecListTest, CountIsKeptByAddingAndDeletingOne)
{
    auto l = NewList();
    l->Open();
    l->FetchAll();
    // Count stays null until CountRecords is called. After that it is kept by adding and
    // subtracting one, not by querying again.
    EXPECT_TRUE(l->Count.isNull());
    EXPECT_EQ(l->CountRecords(), 10);
    qint64 added = 0;
    {
        ChangeTransaction tr(*db);
        added = db->InsRow("ITEM", {"NAME"}, {"Новый"}, true);
        tr.Commit();
    }
    // InsertRecord puts the row at the given index, not where the sort order would place it.
    EXPECT_TRUE(l->InsertRecord(Value(added), 2));  // where the card asks, not where the order would put it
    EXPECT_EQ(l->RecId(2), Value(added));
    EXPECT_EQ(l->Count, Value(11));
    // DeleteRow also deletes the record from ITEM, as the query below shows.
    l->DeleteRow(2);
    EXPECT_EQ(l->Count, Value(10));
    EXPECT_EQ(tdb.Query(QStringLiteral("select count(*) from ITEM where ITEM_ID = %1").arg(added)).asInteger(), 0);
    EXPECT_EQ(Keys(*l), ids);
    l->Close();
    EXPECT_TRUE(l->Count.isNull());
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
        if (!c.sorted) {
            // The sort is removed both from the column item and from the list, so the cursor
            // returns rows in the engine's order.
            l->SortTblIt->Set("TBLIT_SORT", Value());
            l->SortTblIt = nullptr;
        }
        l->Open();
        ASSERT_EQ(l->Rows.size(), 1u);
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
        // The added item is removed so that the next case starts from the same ten items.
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
    // CITY gets a one-column default "main" layout showing NAME, so that a city list can be built.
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
    // Deletion is refused because an item refers to the city; the row stays and no transaction is
    // left open.
    EXPECT_MSG(cities->DeleteRow(0), "Данную запись нельзя удалить, т.к. она используется в объекте \"Товар\".");
    EXPECT_EQ(cities->RecId(0), Value(city));  // the row stays
    EXPECT_FALSE(db->ActiveTransaction());

    // u2 may read the items but not delete them, so the refusal comes from the access rights, with
    // its own message.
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
    // The copy takes row 0 with the same display text. With children, three ITEMPART rows are
    // copied; without children, none are. A row past the end is refused with "Запись не
    // выделена.".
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
    // CR LF in a text cell shows as two spaces. A date shows as dd.MM.yyyy, and a price is grouped
    // with two places. DataByFld returns the stored value rather than the display text.
    EXPECT_EQ(l->DisplayText(static_cast<int>(row), 0), "Две  строки");
    EXPECT_EQ(l->DisplayText(static_cast<int>(row), 1), "03.01.2024");
    EXPECT_EQ(l->DisplayText(static_cast<int>(row), 2), "2 001,00");
    EXPECT_EQ(l->DisplayText(static_cast<int>(row), 3), "");
    EXPECT_EQ(l->DataByFld(static_cast<int>(row), Obj("ITEM")->GetFldByField("PRICE")), Value(2001.0));
    // A field of another object is not a column of this list and raises an error.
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
    EXPECT_EQ(parts->Rows.size(), 3u);
    parts->SetParentId(Value(ids[1]));
    parts->Open();
    EXPECT_TRUE(parts->Rows.empty());
}
