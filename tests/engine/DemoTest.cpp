// The demonstration model: built into a new database, every object lists,
// shows its card and detail tabs, and a second build is refused.
#include "support/Expect.h"
#include "support/TestDatabase.h"

#include "catalogue/TObj.h"
#include "engine/DemoModel.h"
#include "engine/LogIn.h"
#include "engine/TCrd.h"
#include "engine/TRecList.h"

#include <gtest/gtest.h>

using namespace korvanta;

// BuildDemoModel returns a count above 40 on an empty database, and a second build is refused by
// message. Each listed table then has its row count, a non-empty first cell, a card with controls,
// and the expected number of detail tabs.
TEST(DemoModel, EveryObjectListsAndHasItsCard)
{
    korvanta::test::TestDatabase tdb;
    auto db = tdb.Connect();
    EXPECT_GT(BuildDemoModel(*db), 40);
    EXPECT_MSG(BuildDemoModel(*db), "В базе уже есть объекты с таблицами демонстрационной модели.");
    // The database is opened and the admin is logged in before the lists are built, because
    // InitByUser and LoadByUser use CurrentUserId.
    TLogIn(*db).OpenDatabase({});
    TLogIn(*db).AsUser("admin");
    TObjList& list = db->ObjList();
    struct Case {
        const char* table;
        qint64 rows;
        size_t tabs;
    } cases[] = {{"CLGRP", 3, 0}, {"CLIENT", 5, 1}, {"GOODS", 5, 0}, {"ORDERS", 12, 1}, {"ORDLINE", 24, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        TObj* obj = list.GetObjByTable(c.table);
        TRecList l(list);
        l.InitByUser(obj, nullptr, db->CurrentUserId);
        l.Open();
        l.FetchAll();
        EXPECT_EQ(static_cast<qint64>(l.Rows.size()), c.rows);
        EXPECT_FALSE(l.DisplayText(0, 0).isEmpty());
        TCrd card(list, obj);
        card.LoadByUser(db->CurrentUserId);
        ASSERT_TRUE(card.RootCtrl);
        EXPECT_FALSE(card.RootCtrl->CtrlList.empty());
        TDetBk book(list);
        book.LoadByUser(obj, db->CurrentUserId);
        EXPECT_EQ(book.DepList.size(), c.tabs);
    }
    // Order lines compute their sum; the unpaid orders remind.
    EXPECT_EQ(tdb.Query("select count(*) from ORDLINE where LINESUM <> QTY * PRICE").asInteger(), 0);
    EXPECT_EQ(tdb.Query("select count(*) from ORDERS where REMIND is not null").asInteger(), 2);
}
