// Table layouts, card layouts and detail books against the test model.
#include "support/Expect.h"
#include "support/ModelFixture.h"

#include "engine/session/TLogIn.h"
#include "engine/layouts/TCrd.h"
#include "engine/layouts/TCrdPlace.h"
#include "engine/records/TRec.h"
#include "engine/layouts/TTbl.h"
#include "engine/metadata/ModelBuilder.h"

#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::test;

// Each test gets the model fixture's database and object list and starts logged in as model.u1.
// Tests that need another user call LoginAs again.
class LayoutTest : public ::testing::Test, public ModelFixture {
protected:
    // Logging in here makes the "by user" lookups resolve for u1 by default. The width test
    // switches to u2 later to see what another user gets.
    LayoutTest() { LoginAs(model.u1); }

    // A layout row of an object (or of a link) with its columns saved, committed.
    qint64 NewTable(const char* sid, bool def, TObj* obj, TDep* dep, TTblTree* columns = nullptr)
    {
        // The TBL row and its column rows are written under one transaction and committed
        // together, so a reload in the same test sees both.
        ChangeTransaction tr(*db);
        // A layout belongs to an object or to a link. The one not passed is stored as a null
        // Value, and the bool default is stored as 1 or 0.
        const qint64 id = db->InsRow("TBL", {"OBJ_ID", "DEP_ID", "TBL_SID", "TBL_DEF"},
                                     {obj ? Value(obj->Id()) : Value(), dep ? Value(dep->Id()) : Value(), sid, def ? 1 : 0},
                                     true);
        // The tree's rows are keyed to the id just inserted. Without a tree the layout has no
        // stored columns.
        if (columns)
            columns->Save(Value(id));
        tr.Commit();
        return id;
    }

    // Client name, then the city's name through the link group.
    std::unique_ptr<TTblTree> ClientColumns()
    {
        // Builds four items: an unnamed root, CLIENT.NAME (150 wide), a CITY_ID group (width 0),
        // and CITY.NAME (120 wide) under that group. The save test counts four TBLIT rows and
        // numbers 1..8 from exactly this shape.
        TObj* client = Obj("CLIENT");
        // The tree is built over the fixture's object list, and its root is an item made by the
        // tree itself.
        auto tree = std::make_unique<TTblTree>(*list);
        tree->Root = tree->NewItem();
        // Each item is moved into its parent's TblItList, which owns it, and Parent is pointed
        // back by hand. The returned raw pointer stays valid while the item remains in that list,
        // because the list holds unique_ptrs and growing it does not move the items.
        auto column = [&](TTblIt& parent, TFld* f, int width) {
            auto item = tree->NewItem();
            item->Fld = f;
            item->Set("TBLIT_WIDTH", width);
            item->Parent = &parent;
            parent.TblItList.push_back(std::move(item));
            return parent.TblItList.back().get();
        };
        column(*tree->Root, client->GetFldByField("NAME"), 150);
        // The link field becomes a group whose children are fields of the linked object. Its own
        // width is 0.
        TTblIt* city = column(*tree->Root, client->GetFldByField("CITY_ID"), 0);
        // The city's NAME comes from the CITY object, not CLIENT, and it is reached through the
        // group above it.
        column(*city, Obj("CITY")->GetFldByField("NAME"), 120);
        return tree;
    }
};

TEST_F(LayoutTest, TheUsersChoiceWinsOverTheDefault)
{
    TObj* client = Obj("CLIENT");
    // Two layouts of CLIENT: "main" is the default and "short" is not.
    const qint64 def = NewTable("main", true, client, nullptr);
    const qint64 chosen = NewTable("short", false, client, nullptr);
    // Only u1 gets a TBLUSR row pointing at "short", so u1 and u2 must resolve to different
    // layouts.
    tdb.Exec({QStringLiteral("insert into TBLUSR (TBLUSR_ID, TBL_ID, USR_ID) values (gen_id(TBLUSR_ID, 1), %1, %2)")
                  .arg(chosen).arg(model.u1)});
    TTbl a(*list);
    // u1's own choice wins even though "main" is marked default.
    a.LoadByUser(client, nullptr, model.u1);
    EXPECT_EQ(a.Id(), Value(chosen));
    TTbl b(*list);
    // u2 has no TBLUSR row, so the default layout is used.
    b.LoadByUser(client, nullptr, model.u2);
    EXPECT_EQ(b.Id(), Value(def));
    EXPECT_EQ(b.GetObj(), client);
    TTbl c(*list);
    // Lookup by identifier ignores defaults and user choices.
    c.LoadBySId(client, nullptr, "short");
    EXPECT_EQ(c.Id(), Value(chosen));
    // The message is prefixed with the class and method that raised it.
    EXPECT_MSG(c.LoadBySId(client, nullptr, "none"), "TTbl.LoadBySId: Таблица с идентификатором \"none\" не найдена.");
    EXPECT_MSG(c.LoadById(424242), "TTbl.LoadById: Таблица с кодом \"424242\" не найдена.");

    // Without a chosen or a default layout: one made in memory, a column per
    // field shown in tables (a link's list without the link itself); with no
    // such field, the messages name the object, or the parent and the link.
    TObj* lines = Obj("ORDLINE");
    // The link from ORDLINE to ORD, found among ORDLINE's parent links by its ORD_ID field.
    TDep* toOrder = lines->ParentList.GetByFld(lines->GetFldByField("ORD_ID"));
    // Collects only the root's direct columns, not columns nested inside link groups.
    auto columns = [](const TTbl& t) {
        QStringList out;
        for (const auto& it : t.TblTree.Root->TblItList)
            out << it->Fld->Field();
        return out;
    };
    // CITY has no stored layout and no user choice, so the layout is built in memory. A null TblId
    // shows nothing was read from TBL.
    c.LoadByUser(Obj("CITY"), nullptr, model.u1);
    EXPECT_TRUE(c.TblTree.TblId.isNull());
    EXPECT_EQ(columns(c), QStringList{"NAME"});
    // With only a link given, the in-memory layout is for the child object ORDLINE. The ORD_ID
    // link field is left out, since every record listed under an order shares it.
    c.LoadByUser(nullptr, toOrder, model.u1);
    EXPECT_FALSE(columns(c).contains("ORD_ID"));
    EXPECT_EQ(c.GetObj(), lines);
    // A new object is added with no fields shown in tables, so even an in-memory layout cannot be
    // built.
    const qint64 bare = ModelBuilder::AddObject(*db, "BARE", "Пустой", "Пустые");
    EXPECT_MSG(c.LoadByUser(list->GetObjById(bare), nullptr, model.u1), "Для объекта \"Пустой\" таблица не найдена.");
    // A link's own layout lists the child's records.
    const qint64 ofLink = NewTable("lines", true, nullptr, toOrder);
    c.LoadByUser(nullptr, toOrder, model.u1);
    EXPECT_EQ(c.Id(), Value(ofLink));
    EXPECT_EQ(c.GetObj(), lines);
}

TEST_F(LayoutTest, AColumnTreeIsSavedDepthFirstAndReadBack)
{
    // The four-item CLIENT tree from ClientColumns is saved with a new default layout.
    auto columns = ClientColumns();
    const qint64 id = NewTable("main", true, Obj("CLIENT"), nullptr, columns.get());
    TTbl t(*list);
    t.LoadById(id);
    ASSERT_TRUE(t.TblTree.Root);
    const TTblIt& root = *t.TblTree.Root;
    // At the top level: the name column and the city group, in the order they were added.
    ASSERT_EQ(root.TblItList.size(), 2u);
    const TTblIt& name = *root.TblItList[0];
    const TTblIt& group = *root.TblItList[1];
    ASSERT_EQ(group.TblItList.size(), 1u);
    const TTblIt& cityName = *group.TblItList[0];
    // Left and right numbers 1..2n, depth first; every item a new key.
    EXPECT_EQ(std::make_pair(root.Lft(), root.Rgt()), std::make_pair(1LL, 8LL));
    EXPECT_EQ(std::make_pair(name.Lft(), name.Rgt()), std::make_pair(2LL, 3LL));
    EXPECT_EQ(std::make_pair(group.Lft(), group.Rgt()), std::make_pair(4LL, 7LL));
    EXPECT_EQ(std::make_pair(cityName.Lft(), cityName.Rgt()), std::make_pair(5LL, 6LL));
    // Saving gave the nested item its own key.
    EXPECT_FALSE(cityName.Id().isNull());
    EXPECT_NE(cityName.Id(), name.Id());
    EXPECT_EQ(name.Capt(), "Название");
    // A column under a link group is captioned with the link's caption and the field's, joined by
    // '>'.
    EXPECT_EQ(cityName.Capt(), "Город>Название");
    // An item with child columns counts as a group.
    EXPECT_TRUE(group.IsGroup());
    TFldList path;
    cityName.GetPath(path);
    // The path lists only the link fields above the column, here just CLIENT.CITY_ID, and not the
    // column's own field.
    EXPECT_EQ(path, TFldList{Obj("CLIENT")->GetFldByField("CITY_ID")});
    EXPECT_EQ(cityName.Width(), Value(120));

    // The select follows the layout: the city's name through the link.
    TSQL sql(*list);
    // NoAcc is set before building the select here. The shipped-layout test further down builds
    // its select without it.
    sql.NoAcc = true;
    sql.SetObj(Obj("CLIENT"));
    // The column tree is added to the select starting from CLIENT's key field. Each group becomes
    // a join to the linked table under the next alias.
    AddTblToSelect(sql, Obj("CLIENT")->PKFld, *t.TblTree.Root);
    EXPECT_TRUE(sql.GetSelectSQL(true).contains("left join CITY T1 on T1.CITY_ID = T0.CITY_ID")) << sql.GetSelectSQL(true).toStdString();
    // AddTblToSelect also records each column's place in the select, and the city's name is given
    // 2.
    EXPECT_EQ(cityName.ColNum, 2);

    // Saving again replaces the rows; a row out of place is a damaged tree.
    {
        ChangeTransaction tr(*db);
        // Saved again with no id passed, the tree rewrites the same layout's rows.
        t.TblTree.Save();
        tr.Commit();
    }
    // Still four rows, so the second save replaced the first set instead of adding a new one.
    EXPECT_EQ(tdb.Query(QStringLiteral("select count(*) from TBLIT where TBL_ID = %1").arg(id)).asInteger(), 4);
    // The row numbered 5 is the city name. Moving its left number to 20 puts it outside the root's
    // 1..8, which loading must reject.
    tdb.Exec({QStringLiteral("update TBLIT set TBLIT_LFT = 20 where TBL_ID = %1 and TBLIT_LFT = 5").arg(id)});
    TTbl broken(*list);
    EXPECT_MSG(broken.LoadById(id), QStringLiteral("Нарушение структуры иерархии таблицы с кодом \"%1\".").arg(id));
}

TEST_F(LayoutTest, TheUsersWidthsArePutOnceAndUpdatedAfter)
{
    auto columns = ClientColumns();
    const qint64 id = NewTable("main", true, Obj("CLIENT"), nullptr, columns.get());
    // Counts u1's user rows only for columns of this layout, joined through TBLIT.
    auto rows = [&] {
        return tdb.Query(QStringLiteral("select count(*) from TBLITUSR U join TBLIT I on I.TBLIT_ID = U.TBLIT_ID "
                                        "where I.TBL_ID = %1 and U.USR_ID = %2").arg(id).arg(model.u1)).asInteger();
    };
    TTbl t(*list);
    t.LoadById(id);
    TTblIt& name = *t.TblTree.Root->TblItList[0];
    // Every loaded column carries a user-data object even when nothing is stored for this user
    // yet. A null Id means no row exists.
    EXPECT_TRUE(name.TblItUsr->Id().isNull());
    // With no user row, the effective width falls back to the layout's own 150.
    EXPECT_EQ(name.EffectiveWidth(), Value(150));
    // Width and position are both set on the name column only.
    name.TblItUsr->SetWidth(200);
    name.TblItUsr->SetPos(1);
    t.TblTree.SaveUsrData();
    EXPECT_EQ(rows(), 2);  // the two columns; the group has no row
    EXPECT_FALSE(name.TblItUsr->Id().isNull());
    // A second save updates the same rows, including a column moved back to its place.
    name.TblItUsr->SetPos(0);
    t.TblTree.SaveUsrData();
    EXPECT_EQ(rows(), 2);
    TTbl again(*list);
    again.LoadById(id);
    const TTblIt& back = *again.TblTree.Root->TblItList[0];
    // A fresh load as u1 reads the stored 200 over the layout's 150, and the restored position 0.
    EXPECT_EQ(back.EffectiveWidth(), Value(200));
    EXPECT_EQ(back.EffectivePos(), Value(0));
    // Another user sees the layout's own widths.
    LoginAs(model.u2);
    TTbl other(*list);
    other.LoadById(id);
    EXPECT_TRUE(other.TblTree.Root->TblItList[0]->TblItUsr->Id().isNull());
    EXPECT_EQ(other.TblTree.Root->TblItList[0]->EffectiveWidth(), Value(150));
}

TEST_F(LayoutTest, CardsAreFoundByUserByIdentifierAndWithoutAnObject)
{
    TObj* client = Obj("CLIENT");
    // Control kinds are stored by their code in the database, so the codes are looked up before
    // inserting CTRL rows.
    const Value edit = db->CtrlTypeToCode(ctStrEdit), root = db->CtrlTypeToCode(ctRoot), check = db->CtrlTypeToCode(ctCheckBx);
    qint64 def = 0, mine = 0, loose = 0;
    {
        ChangeTransaction tr(*db);
        const QStringList cols{"OBJ_ID", "CRD_SID", "CRD_NAME", "CRD_DEF", "CRD_WIDTH"};
        // The default card of CLIENT is 368 wide. "short" is a second card, and a third "main"
        // card has no object.
        def = db->InsRow("CRD", cols, {client->Id(), "main", "Клиент", 1, 368}, true);
        mine = db->InsRow("CRD", cols, {client->Id(), "short", "Клиент кратко", 0, 300}, true);
        loose = db->InsRow("CRD", cols, {Value(), "main", "Без объекта", 0, 200}, true);
        // Only u1 chooses "short", through CRDUSR.
        db->InsRow("CRDUSR", {"CRD_ID", "USR_ID"}, {mine, model.u1}, true);
        const QStringList c{"CRD_ID", "FLD_ID", "CTRLTYPE_ID", "CTRL_LFT", "CTRL_RGT", "CTRL_CLEFT", "CTRL_CWIDTH"};
        // The root spans 1..6 with two children: the name edit at 2..3 and a fieldless check box
        // at 4..5.
        db->InsRow("CTRL", c, {def, Value(), root, 1, 6, 0, 0}, true);
        db->InsRow("CTRL", c, {def, client->GetFldByField("NAME")->Id(), edit, 2, 3, 120, 240}, true);
        db->InsRow("CTRL", c, {def, Value(), check, 4, 5, 120, 152}, true);
        tr.Commit();
    }
    TCrd a(*list, client);
    // u1's chosen card wins over the default.
    a.LoadByUser(model.u1);
    EXPECT_EQ(a.Id(), Value(mine));
    TCrd b(*list, client);
    // u2 falls back to the default card, whose controls come back as root children in tree order.
    b.LoadByUser(model.u2);
    EXPECT_EQ(b.Id(), Value(def));
    ASSERT_TRUE(b.RootCtrl);
    ASSERT_EQ(b.RootCtrl->CtrlList.size(), 2u);
    const TCtrl& name = *b.RootCtrl->CtrlList[0];
    EXPECT_EQ(name.Fld, client->GetFldByField("NAME"));
    EXPECT_EQ(name.CtrlType, ctStrEdit);
    // The stored CTRL_CLEFT of 120 is read back as CLeft.
    EXPECT_EQ(name.CLeft(), 120);
    EXPECT_TRUE(name.HasLabel());
    EXPECT_FALSE(b.RootCtrl->CtrlList[1]->HasLabel());  // a check box carries its own caption

    // By identifier: with an object only its cards, without one only cards of no object.
    TCrd c(*list, client);
    // With an object, "main" finds CLIENT's card, not the objectless one of the same identifier.
    c.LoadBySId("main");
    EXPECT_EQ(c.Id(), Value(def));
    TCrd d(*list, nullptr);
    // Without an object, only cards with no object match, so "main" finds the loose card.
    d.LoadBySId("main");
    EXPECT_EQ(d.Id(), Value(loose));
    EXPECT_EQ(d.Obj, nullptr);
    // "short" exists only for CLIENT. Without an object the message names an empty object.
    EXPECT_MSG(d.LoadBySId("short"), "Для объекта \"\" карточка с идентификатором \"short\" не найдена.");
    // An object without a card gets one in memory: every field it shows on cards, one under another.
    TCrd e(*list, Obj("CITY"));
    // CITY has no card, so one is built in memory without a key. Its only field shown on cards,
    // NAME, gets a string edit at CLeft 120.
    e.LoadByUser(model.u1);
    EXPECT_TRUE(e.Id().isNull()) << "nothing stored";
    ASSERT_EQ(e.RootCtrl->CtrlList.size(), 1u);
    EXPECT_EQ(e.RootCtrl->CtrlList[0]->Fld, Obj("CITY")->GetFldByField("NAME"));
    EXPECT_EQ(e.RootCtrl->CtrlList[0]->CtrlType, ctStrEdit);
    EXPECT_EQ(e.RootCtrl->CtrlList[0]->CLeft(), 120);
    TCrd meta(*list, Obj("PARAMS"));
    // PARAMS has no card with this identifier, and the message names the object by its caption.
    EXPECT_MSG(meta.LoadBySId("nothing"), "Для объекта \"Параметры\" карточка с идентификатором \"nothing\" не найдена.");
    EXPECT_MSG(e.LoadById(424242), "Карточка с кодом \"424242\" не найдена.");

    // The tree saved again: new keys, numbered depth first; width written back.
    b.Set("CRD_WIDTH", 400);
    // Arguments run label left, label top, control left, control top, width, height, then name.
    // The new control is appended and its Parent set by hand, as every insertion in these tests
    // does.
    b.RootCtrl->CtrlList.push_back(b.CreateCtrl(ctLabel, 8, 60, 120, 60, 240, 21, "Подпись"));
    b.RootCtrl->CtrlList.back()->Parent = b.RootCtrl.get();
    // The check box at index 1 is removed, leaving the name edit and the new label.
    b.DeleteCtrl(b.RootCtrl->CtrlList[1].get());
    {
        ChangeTransaction tr(*db);
        // SaveCrd writes the card row and SaveTree rewrites its controls, both inside one
        // committed transaction.
        b.SaveCrd();
        b.SaveTree();
        tr.Commit();
    }
    TCrd f(*list, client);
    f.LoadById(def);
    EXPECT_EQ(f.Width(), 400);
    // Two controls come back, so the deleted check box was not written.
    ASSERT_EQ(f.RootCtrl->CtrlList.size(), 2u);
    EXPECT_EQ(f.RootCtrl->CtrlList[1]->Name(), "Подпись");
    EXPECT_EQ(f.RootCtrl->CtrlList[1]->CtrlType, ctLabel);
    // The root closes at 6: root 1, name 2..3, label 4..5. The rows were renumbered on save.
    EXPECT_EQ(f.RootCtrl->Rgt(), 6);

    // Controls out of place are a damaged tree.
    tdb.Exec({QStringLiteral("update CTRL set CTRL_LFT = 30 where CRD_ID = %1 and CTRL_LFT = 4").arg(def)});
    TCrd g(*list, client);
    EXPECT_MSG(g.LoadById(def), "Обнаружено нарушение структуры дерева для карточки \"Клиент\" (объект: \"Клиент\").");

    // The control kind of each field type.
    EXPECT_EQ(FldTypeToCtrlType(*db, ftFK), ctObjEditBtn);
    EXPECT_EQ(FldTypeToCtrlType(*db, ftBool), ctCheckBx);
    EXPECT_EQ(FldTypeToCtrlType(*db, ftNum183), ctNum183);
    // A field of no type has no control kind and throws, naming the type's caption.
    EXPECT_MSG(FldTypeToCtrlType(*db, ftNone), "FldTypeToCtrlType: Неизвестный тип поля \"не указано\".");
}

TEST_F(LayoutTest, ADetailBookNamesOnlyTheObjectsChildLinks)
{
    TObj* ord = Obj("ORD");
    // ORD's child link to ORDLINE, found by the child's table.
    TDep* lines = ord->ChildDeps().GetByChiObjTable("ORDLINE");
    ASSERT_NE(lines, nullptr);
    // This link belongs to CLIENT, with ORD as its child, so it is not one of ORD's child links.
    TDep* clientOrders = Obj("CLIENT")->ChildDeps().GetByChiObjTable("ORD");
    qint64 book = 0;
    {
        ChangeTransaction tr(*db);
        // A default book for ORD with a single tab, the order lines, at position 1.
        book = db->InsRow("DETBK", {"OBJ_ID", "DETBK_SID", "DETBK_NAME", "DETBK_DEF"}, {ord->Id(), "main", "Детали", 1}, true);
        db->InsRow("DETBKDEP", {"DETBK_ID", "DEP_ID", "DETBKDEP_POS"}, {book, lines->Id(), 1}, true);
        tr.Commit();
    }
    TDetBk b(*list);
    b.LoadByUser(ord, model.u1);
    // Loaded reports whether a book was found. The tabs come back as link pointers.
    EXPECT_TRUE(b.Loaded);
    EXPECT_EQ(b.DepList, TDepList({lines}));
    b.LoadBySId(ord, "main");
    EXPECT_EQ(b.Id(), Value(book));
    // None for the object is no error: the card has no tabs.
    TDetBk none(*list);
    // No book for CITY leaves Loaded false without throwing. Asking for one by identifier does
    // throw.
    none.LoadByUser(Obj("CITY"), model.u1);
    EXPECT_FALSE(none.Loaded);
    EXPECT_MSG(none.LoadBySId(Obj("CITY"), "main"), "Для объекта \"Город\" набор деталей с индентификатором \"main\" не найден.");
    // A link of another object refuses the book.
    tdb.Exec({QStringLiteral("insert into DETBKDEP (DETBKDEP_ID, DETBK_ID, DEP_ID, DETBKDEP_POS) values "
                             "(gen_id(DETBKDEP_ID, 1), %1, %2, 2)").arg(book).arg(clientOrders->Id())});
    TDetBk broken(*list);
    // Loading checks each tab's link against the book's object. The message carries the book's key
    // and the stray link's key.
    EXPECT_MSG(broken.LoadById(book), QStringLiteral("TDetBk.Load: Для объекта \"Заказ\" в наборе деталей (%1) не найдена деталь с кодом %2.")
                                          .arg(book).arg(clientOrders->Id()));
}

TEST(ShippedLayouts, EverySystemObjectListsAndShowsItsRecordsInANewDatabase)
{
    // A fresh database of its own, not the fixture's, so only the shipped layouts exist.
    TestDatabase tdb;
    TDB db;
    db.SetConnectParams(tdb.params());
    // The clock is fixed, so anything the open stamps with today's date comes out the same on
    // every run.
    db.SetClock(std::make_unique<FixedClock>(EncodeDate(2021, 3, 17)));
    TLogIn login(db);
    // Opens the database and logs in as admin. CurrentUserId then drives every "by user" lookup
    // below.
    login.OpenDatabase({});
    login.AsUser("admin");
    TObjList& list = db.ObjList();
    int books = 0;
    // Every object in the list, metadata included, must yield a table, a card and, where present,
    // a detail book.
    for (const auto& o : list.Objs()) {
        TObj* obj = o.get();
        SCOPED_TRACE(obj->Table().toStdString());
        TTbl table(list);
        table.LoadByUser(obj, nullptr, db.CurrentUserId);
        // A stored or built layout must exist and show at least one column for every object.
        ASSERT_TRUE(table.TblTree.Root);
        EXPECT_FALSE(table.TblTree.Root->TblItList.empty());
        // The layout's select runs: every link group joins its parent.
        TSQL sql(list);
        sql.SetObj(obj);
        AddTblToSelect(sql, obj->PKFld, *table.TblTree.Root);
        auto q = db.CreateIBSQLS(false);
        q->SetSQL(sql.GetSelectSQL(true));
        // Filter parameters are bound before the run. Any join built from the layout's groups that
        // names a wrong column fails here.
        sql.SetFltrParams(*q);
        q->ExecQuery();
        q->Close();
        TCrd card(list, obj);
        card.LoadByUser(db.CurrentUserId);
        ASSERT_TRUE(card.RootCtrl);
        // Each card, stored or built, is 368 wide. Each control sits at CLeft 120, with one of the
        // widths 120, 152 or 240.
        EXPECT_EQ(card.Width(), 368);
        for (const auto& c : card.RootCtrl->CtrlList) {
            EXPECT_EQ(c->CLeft(), 120);
            EXPECT_TRUE(c->CWidth() == 120 || c->CWidth() == 152 || c->CWidth() == 240);
            // A control has a label exactly when its label sits at left 8.
            EXPECT_EQ(c->HasLabel(), c->LLeft() == 8);
        }
        TDetBk book(list);
        book.LoadByUser(obj, db.CurrentUserId);
        // Objects without a detail book are skipped, not failed.
        if (!book.Loaded)
            continue;
        ++books;
        for (TDep* d : book.DepList) {
            TTbl ofLink(list);
            ofLink.LoadByUser(nullptr, d, db.CurrentUserId);
            // Each tab's table layout, loaded by link alone, lists the link's child object.
            EXPECT_EQ(ofLink.GetObj(), d->ChildFld->Obj);
        }
    }
    // More than five shipped objects must have detail books.
    EXPECT_GT(books, 5);

    // What the upgrade steps and the program find by key and identifier.
    TObj* fld = list.GetObjByTable("FLD");
    TTbl t9(list), t10(list);
    // Layouts 9 and 10 are looked up by key. 9 belongs to the FLD object directly, and 10 to a
    // link whose child is FLD and whose parent is OBJ.
    t9.LoadById(9);
    t10.LoadById(10);
    EXPECT_EQ(t9.Obj, fld);
    EXPECT_EQ(t10.GetObj(), fld);
    EXPECT_EQ(t10.Dep->ParentObj, list.GetObjByTable("OBJ"));
    // Object key 18 has exactly one card with CRD_DEV 0 and one with CRD_DEV 1.
    EXPECT_EQ(tdb.Query("select count(*) from CRD where OBJ_ID = 18 and CRD_DEV = 0").asInteger(), 1);
    EXPECT_EQ(tdb.Query("select count(*) from CRD where OBJ_ID = 18 and CRD_DEV = 1").asInteger(), 1);
    TCrd auth(list, list.GetObjByTable("USR"));
    // USR's "Auth" card holds the login field and then the password field, in that order.
    auth.LoadBySId("Auth");
    ASSERT_EQ(auth.RootCtrl->CtrlList.size(), 2u);
    EXPECT_EQ(auth.RootCtrl->CtrlList[0]->Fld->Field(), "USR_LOGIN");
    EXPECT_EQ(auth.RootCtrl->CtrlList[1]->Fld->Field(), "USR_PAS");
    for (const char* sid : {"data", "st"}) {
        TTbl filters(list);
        // FLTR has two layouts, "data" and "st", and each shows four top-level columns.
        filters.LoadBySId(list.GetObjByTable("FLTR"), nullptr, sid);
        EXPECT_EQ(filters.TblTree.Root->TblItList.size(), 4u) << sid;
    }
    TCrd params(list, list.GetObjByTable("PARAMS"));
    params.LoadByUser(db.CurrentUserId);
    EXPECT_EQ(params.RootCtrl->CtrlList.size(), 1u);
    // New layouts continue after the shipped keys.
    EXPECT_GT(db.GetGenId("TBL_ID", 0), 10);
}

// The layout editor's marks: a field reached through links brings a group per
// link, shared by the fields below it; unmarking takes away the groups left
// empty; one column at most is sorted; the tree names the marks.
TEST_F(LayoutTest, MarkingFieldsChainsLinkGroupsAndOneColumnIsSorted)
{
    TObj* ord = Obj("ORD");
    TFld* client = ord->GetFldByField("CLIENT_ID");
    TFld* city = Obj("CLIENT")->GetFldByField("CITY_ID");
    TFld* cityName = Obj("CITY")->GetFldByField("NAME");
    TFld* clientName = Obj("CLIENT")->GetFldByField("NAME");
    TFld* num = ord->GetFldByField("NUM");
    TFld* amount = ord->GetFldByField("AMOUNT");
    // An empty tree, no root yet, built over the fixture's list. AddColumn creates the root on
    // first use.
    TTblTree tree(*list);
    // Renders the tree as field names, indented two spaces per level, to compare whole shapes.
    auto shape = [&] {
        QStringList out;
        std::function<void(const TTblIt&, const QString&)> walk = [&](const TTblIt& n, const QString& indent) {
            for (const auto& c : n.TblItList) {
                out << indent + c->Fld->Field();
                walk(*c, indent + "  ");
            }
        };
        if (tree.Root)
            walk(*tree.Root, "");
        return out;
    };
    // The path's two links become nested groups CLIENT_ID and CITY_ID, and the far field sits
    // under the last one. The leaf is returned.
    TTblIt* far = tree.AddColumn({client, city}, cityName);
    EXPECT_EQ(shape(), QStringList({"CLIENT_ID", "  CITY_ID", "    NAME"}));
    EXPECT_EQ(far->Capt(), "Клиент>Город>Название");
    // The same path and field returns the existing leaf instead of adding a duplicate.
    EXPECT_EQ(tree.AddColumn({client, city}, cityName), far) << "marked once";
    // This path shares the CLIENT_ID group with the far column, so the client's NAME is added
    // beside the CITY_ID group.
    TTblIt* near = tree.AddColumn({client}, clientName);
    // An empty path puts the column at the top level, after the existing items.
    TTblIt* number = tree.AddColumn({}, num);
    TTblIt* sum = tree.AddColumn({}, amount);
    EXPECT_EQ(shape(), QStringList({"CLIENT_ID", "  CITY_ID", "    NAME", "  NAME", "NUM", "AMOUNT"}));
    EXPECT_EQ(tree.FindColumn({client}, clientName), near);
    // FindColumn needs the exact path. The city's name lies under CITY_ID, not directly under
    // CLIENT_ID.
    EXPECT_EQ(tree.FindColumn({client}, cityName), nullptr);

    // One sorted column; the tree's texts show the caption and the sort.
    const struct {
        const char* name;
        TTblIt* column;
        TTblTree::Sort sort;
        TTblIt* sorted;
        QString numberText, sumText;
    } steps[] = {
        {"ascending", number, TTblTree::Sort::Ascending, number, "Номер (сортировка по возрастанию)", "Сумма (Итого)"},
        {"another column", sum, TTblTree::Sort::Descending, sum, "Номер", "Сумма (Итого) (сортировка по убыванию)"},
        {"no sort", sum, TTblTree::Sort::None, nullptr, "Номер", "Сумма (Итого)"},
    };
    // Gives the amount column its own name, which its node text shows after the field caption.
    sum->Set("TBLIT_NAME", "Итого");
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // Sorting another column takes the sort from the first one. None clears it.
        tree.SetSort(s.column, s.sort);
        EXPECT_EQ(tree.SortedColumn(), s.sorted);
        EXPECT_EQ(ColumnNodeText(*num, number), s.numberText);
        EXPECT_EQ(ColumnNodeText(*amount, sum), s.sumText);
    }
    // With no column, the node text is the field's caption alone.
    EXPECT_EQ(ColumnNodeText(*clientName, nullptr), "Название");

    // Saved and read back, the marks are where they were.
    tree.SetSort(number, TTblTree::Sort::Descending);
    const qint64 id = NewTable("marks", false, ord, nullptr, &tree);
    TTbl saved(*list);
    saved.LoadById(id);
    // The saved tree reads back with the same group chain and the descending sort on one column.
    ASSERT_TRUE(saved.TblTree.FindColumn({client, city}, cityName));
    EXPECT_TRUE(saved.TblTree.SortedColumn() && saved.TblTree.SortedColumn()->Desc());

    // Unmarking: the far field takes its link's group with it; the last column takes the root.
    tree.RemoveColumn(far);
    EXPECT_EQ(shape(), QStringList({"CLIENT_ID", "  NAME", "NUM", "AMOUNT"}));
    // The client's name was the last column under CLIENT_ID, so that group goes as well.
    tree.RemoveColumn(near);
    EXPECT_EQ(shape(), QStringList({"NUM", "AMOUNT"}));
    tree.RemoveColumn(number);
    tree.RemoveColumn(sum);
    // With no columns left, the root itself is removed.
    EXPECT_EQ(tree.Root, nullptr);
}

// The detail-book editor's data: the links a data object's book may show,
// and a book saved with its tabs in a new order reads back in that order.
TEST_F(LayoutTest, ADetailBookSavedInANewOrderReloadsInThatOrder)
{
    TObj* client = Obj("CLIENT");
    // CLIENT has two child links: orders by ORD.CLIENT_ID and order lines by ORDLINE.CLIENT_ID.
    TDep* orders = client->ChildDeps().GetByFld(Obj("ORD")->GetFldByField("CLIENT_ID"));
    TDep* lines = client->ChildDeps().GetByFld(Obj("ORDLINE")->GetFldByField("CLIENT_ID"));
    ASSERT_TRUE(orders && lines);
    // Both of CLIENT's child links are offered as tabs.
    const TDepList candidates = TDetBk::Candidates(*client);
    EXPECT_NE(std::find(candidates.begin(), candidates.end(), lines), candidates.end());
    EXPECT_NE(std::find(candidates.begin(), candidates.end(), orders), candidates.end());
    // Metadata lists are no data object's tabs: the object list's fields are not offered.
    TObj* objects = list->GetObjByTable("OBJ");
    // For the OBJ object, candidates whose child objects are metadata are left out. The link from
    // FLD.OBJ_ID is one of them.
    const TDepList offered = TDetBk::Candidates(*objects);
    EXPECT_EQ(offered.GetByFld(Obj("FLD")->GetFldByField("OBJ_ID")), nullptr);
    for (const TDep* d : offered)
        EXPECT_FALSE(d->ChildFld->Obj->Meta()) << d->ChildFld->Obj->Table().toStdString();
    qint64 book = 0;
    {
        ChangeTransaction tr(*db);
        // The book starts with the lines tab alone, at position 1.
        book = db->InsRow("DETBK", {"OBJ_ID", "DETBK_SID", "DETBK_NAME", "DETBK_DEF"}, {client->Id(), "main", "Детали", 1}, true);
        db->InsRow("DETBKDEP", {"DETBK_ID", "DEP_ID", "DETBKDEP_POS"}, {book, lines->Id(), 1}, true);
        tr.Commit();
    }
    const struct {
        const char* name;
        TDepList order;
    } cases[] = {{"dragged into a new order", {orders, lines}}, {"back", {lines, orders}}, {"none", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case loads the book fresh, saves the new order and loads it again, so the result
        // comes from the rows just written.
        TDetBk b(*list);
        b.LoadById(book);
        b.SaveLinks(c.order);
        TDetBk again(*list);
        again.LoadById(book);
        EXPECT_EQ(again.DepList, c.order);
        // With n tabs, all n rows must have a position below n. Two tabs must sit at 0 and 1, not
        // at 1 and 2 as the initial row did. With none, no row remains.
        EXPECT_EQ(tdb.Query(QStringLiteral("select count(*) from DETBKDEP where DETBK_ID = %1 and DETBKDEP_POS < %2")
                                .arg(book)
                                .arg(c.order.size()))
                      .asInteger(),
                  static_cast<qint64>(c.order.size()))
            << "positions from 0";
    }
}

// Where the card designer puts a new control, by the focused one and its
// column's neighbours: label and control positions, width, height, and its
// place in the tree.
TEST_F(LayoutTest, ANewControlIsPlacedBelowTheFocusedOneInItsColumn)
{
    TCrd crd(*list, Obj("CLIENT"));
    // A root made in memory, with no stored card. The placement rules read only the controls and
    // their positions.
    crd.RootCtrl = crd.CreateCtrl(ctRoot, 0, 0, 0, 0, 0, 0, QString());
    TCtrl& root = *crd.RootCtrl;
    // Arguments run label left, label top, control left, control top, width, height. Each control
    // is owned by its parent's list, with Parent set by hand.
    auto add = [&](TCtrl& parent, TCtrlType kind, int ll, int lt, int cl, int ct, int cw, int ch) -> TCtrl& {
        parent.CtrlList.push_back(crd.CreateCtrl(kind, ll, lt, cl, ct, cw, ch, QString()));
        parent.CtrlList.back()->Parent = &parent;
        return *parent.CtrlList.back();
    };
    // A name edit (wide, 260), a memo three lines high under it, a number, a
    // date in another column, a button, a label, and a page control with a tab.
    TCtrl& name = add(root, ctStrEdit, 16, 11, 120, 8, 260, 21);
    TCtrl& memo = add(root, ctStrMemo, 16, 33, 120, 30, 260, 63);
    TCtrl& qty = add(root, ctInteg, 16, 99, 120, 96, 100, 21);
    TCtrl& date = add(root, ctDate, 300, 11, 400, 8, 120, 21);
    TCtrl& button = add(root, ctButtn, 0, 0, 120, 140, 96, 25);
    TCtrl& caption = add(root, ctLabel, 16, 170, 0, 0, 0, 0);
    TCtrl& pages = add(root, ctPageCon, 0, 0, 8, 200, 352, 154);
    TCtrl& tab = add(pages, ctTab, 0, 0, 0, 0, 0, 0);
    add(pages, ctTab, 0, 0, 0, 0, 0, 0);

    // want lists label left, label top, control left, control top, width, height, container and
    // index. A line is 22 here: name's CTop 8 becomes 30, and LTop 11 becomes 33.
    const struct Case {
        const char* name;
        TCtrl* focused;
        TCtrlType kind;
        bool field;
        TCtrlPlace want;  // Container and Index compared too
    } cases[] = {
        {"a text below a text: same column and width, a line lower", &name, ctStrEdit, true,
         {16, 33, 120, 30, 260, 0, &root, 1}},
        {"a text below a memo three lines high: 66 lower", &memo, ctStrEdit, true, {16, 99, 120, 96, 260, 0, &root, 2}},
        {"a number below a number takes the number's width", &qty, ctInteg, true, {16, 121, 120, 118, 100, 0, &root, 3}},
        {"a number below a text: a number's own 120", &name, ctNum182, true, {16, 33, 120, 30, 120, 0, &root, 1}},
        {"a text in a column of no text: 240, the label under the date's", &date, ctStrEdit, true,
         {300, 33, 400, 30, 240, 0, &root, 4}},
        {"a date: 120", &name, ctDate, true, {16, 33, 120, 30, 120, 0, &root, 1}},
        {"a date-time: 152", &name, ctDateTime, true, {16, 33, 120, 30, 152, 0, &root, 1}},
        {"into the root: first, at the top", &root, ctStrEdit, true, {8, 11, 120, 8, 240, 0, &root, 0}},
        {"a page control into the root: as wide as the card less 16, 154 high", &root, ctPageCon, false,
         {0, 0, 8, 8, 352, 154, &root, 0}},
        {"a tab into a page control: its last", &pages, ctTab, false, {0, 0, 0, 0, 0, 0, &pages, 2}},
        {"into a tab: first, at its top", &tab, ctStrEdit, true, {8, 11, 120, 8, 240, 0, &tab, 0}},
        {"a button below a button takes its width", &button, ctButtn, false, {0, 0, 120, 162, 96, 0, &root, 5}},
        {"a button elsewhere: 80", &name, ctButtn, false, {0, 0, 120, 30, 80, 0, &root, 1}},
        {"a check box: its own width, no label", &name, ctCheckBx, true, {0, 0, 120, 30, 0, 0, &root, 1}},
        {"below a label: the control a line under the label", &caption, ctStrEdit, true,
         {8, 192, 120, 189, 240, 0, &root, 6}},
        {"a label below a text", &name, ctLabel, false, {16, 33, 0, 0, 0, 0, &root, 1}},
    };
    // Traced numbers in the table: the memo at CTop 30 and 63 high moves the next control 66 down,
    // to 96. The button at 140 gives 162. Below the label at LTop 170, the new label goes to 192
    // and its control to 189. Each new control lands one index after the focused one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 368 is the card's width, so a page control put into the root is 368 - 16 = 352 wide.
        const TCtrlPlace p = PlaceNewCtrl(*c.focused, c.kind, c.field, 368);
        EXPECT_EQ(std::tuple(p.LLeft, p.LTop, p.CLeft, p.CTop, p.CWidth, p.CHeight),
                  std::tuple(c.want.LLeft, c.want.LTop, c.want.CLeft, c.want.CTop, c.want.CWidth, c.want.CHeight));
        // The container is the focused control's parent, or the focused control itself when it is
        // the root, a page control or a tab.
        EXPECT_EQ(p.Container, c.want.Container);
        EXPECT_EQ(p.Index, c.want.Index);
    }
}

// The designer's tree: what may be dropped where and what the drop does; a
// kind switched among its own group keeps the field and the place; the
// log-in card is not saved without its login and password.
TEST_F(LayoutTest, TheDesignersTreeMovesControlsAndSwitchesKindsByTheirRules)
{
    TCrd crd(*list, Obj("CLIENT"));
    crd.RootCtrl = crd.CreateCtrl(ctRoot, 0, 0, 0, 0, 0, 0, QString());
    TCtrl& root = *crd.RootCtrl;
    auto add = [&](TCtrl& parent, TCtrlType kind, const char* name) -> TCtrl& {
        // Every control gets the same place and size, so only tree moves and kinds are tested
        // here.
        parent.CtrlList.push_back(crd.CreateCtrl(kind, 8, 11, 120, 8, 240, 21, QString::fromUtf8(name)));
        parent.CtrlList.back()->Parent = &parent;
        return *parent.CtrlList.back();
    };
    TCtrl& a = add(root, ctStrEdit, "a");
    TCtrl& b = add(root, ctStrEdit, "b");
    TCtrl& pages = add(root, ctPageCon, "pages");
    TCtrl& t1 = add(pages, ctTab, "t1");
    TCtrl& t2 = add(pages, ctTab, "t2");
    TCtrl& c = add(t1, ctInteg, "c");
    auto names = [](const TCtrl& n) {
        QStringList out;
        for (const auto& k : n.CtrlList)
            out << k->Name();
        return out.join(',');
    };
    // Each refused drop must leave both the root's and the page control's lists as they were.
    // DropCtrl is therefore a no-op whenever CanDropCtrl is false.
    const struct Refused {
        const char* why;
        TCtrl* dragged;
        TCtrl* target;
    } refused[] = {{"the root", &root, &a},      {"onto itself", &a, &a},        {"into its own tab", &pages, &t1},
                   {"into its own control", &pages, &c}, {"a tab out of its page control", &t1, &root}, {"a tab into another", &t1, &c}};
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.why);
        EXPECT_FALSE(CanDropCtrl(*r.dragged, *r.target));
        DropCtrl(*r.dragged, *r.target);
        EXPECT_EQ(names(root), "a,b,pages");
        EXPECT_EQ(names(pages), "t1,t2");
    }
    // A tab dropped on another tab of the same page control takes its place.
    DropCtrl(t2, t1);  // tabs reorder among themselves
    EXPECT_EQ(names(pages), "t2,t1");
    DropCtrl(a, b);  // onto the one below it: takes its place
    EXPECT_EQ(names(root), "b,a,pages");
    // c leaves t1 and is appended to the root, leaving t1 empty.
    DropCtrl(c, root);  // onto the root: its last control
    EXPECT_EQ(names(root), "b,a,pages,c");
    EXPECT_EQ(names(t1), "");
    DropCtrl(b, t1);  // onto a tab: into it
    EXPECT_EQ(names(t1), "b");
    EXPECT_EQ(b.Parent, &t1);
    // a leaves the root and goes into t1 before b, so the root keeps only pages and c.
    DropCtrl(a, b);  // onto a control elsewhere: into its container, before it
    EXPECT_EQ(names(t1), "a,b");
    EXPECT_EQ(names(root), "pages,c");

    // Kinds switch within their group only; a memo starts one line high.
    TFld* name = Obj("CLIENT")->GetFldByField("NAME");
    a.Fld = name;
    // String edit and memo are interchangeable. The switch keeps the field, the place and the
    // width, with the height of one line, 21.
    SwitchKind(*db, a, ctStrMemo);
    EXPECT_EQ(a.CtrlType, ctStrMemo);
    EXPECT_EQ(a.CHeight(), 21);
    EXPECT_EQ(std::tuple(a.Fld, a.CLeft(), a.CTop(), a.CWidth()), std::tuple(name, 120, 8, 240));
    // For an email edit the stored height is cleared to a null Value. The stored kind code follows
    // the new kind.
    SwitchKind(*db, a, ctStrEmail);
    EXPECT_EQ(a.V("CTRL_CHEIGHT"), Value());
    EXPECT_EQ(a.V("CTRLTYPE_ID"), db->CtrlTypeToCode(ctStrEmail));
    EXPECT_EQ(InterchangeableKinds(ctObjComboBox), std::vector<TCtrlType>({ctObjEditBtn, ctObjComboBox}));
    EXPECT_TRUE(InterchangeableKinds(ctDate).empty());
    // An integer edit cannot become a string edit. It throws and leaves the kind unchanged.
    EXPECT_THROW(SwitchKind(*db, c, ctStrEdit), ExceptionPos);
    EXPECT_EQ(c.CtrlType, ctInteg);

    // The users' log-in card.
    TObj* usr = Obj("USR");
    TCrd auth(*list, usr);
    // Only a card whose identifier is "Auth" must carry both the login and the password fields.
    auth.Set("CRD_SID", "Auth");
    auth.RootCtrl = auth.CreateCtrl(ctRoot, 0, 0, 0, 0, 0, 0, QString());
    auth.RootCtrl->CtrlList.push_back(auth.CreateCtrl(ctStrEdit, 8, 11, 120, 8, 240, 21, QString()));
    auth.RootCtrl->CtrlList.back()->Fld = usr->GetFldByField("USR_LOGIN");
    // With only the login field on the card, the check names the missing password field by its
    // caption.
    EXPECT_MSG(CheckCardBeforeSave(auth),
               QString("Поле \"%1\" должно быть на карточке.").arg(usr->GetFldByField("USR_PAS")->Name()));
    auth.RootCtrl->CtrlList.push_back(auth.CreateCtrl(ctStrEdit, 8, 33, 120, 30, 240, 21, QString()));
    auth.RootCtrl->CtrlList.back()->Fld = usr->GetFldByField("USR_PAS");
    EXPECT_NO_THROW(CheckCardBeforeSave(auth));
    auth.Set("CRD_SID", "other");
    auth.RootCtrl->CtrlList.clear();
    // With another identifier, even an empty card passes.
    EXPECT_NO_THROW(CheckCardBeforeSave(auth)) << "only the log-in card needs them";
}

// A card designed in memory (controls placed by the designer's rules, one
// moved) is written whole and reads back as it was laid out; a log-in card
// without its password writes nothing.
TEST_F(LayoutTest, ADesignedCardIsSavedWholeAndReadsBackAsLaidOut)
{
    TObj* client = Obj("CLIENT");
    qint64 id = 0;
    {
        ChangeTransaction tr(*db);
        // A stored card with only its root control, numbered 1..2, so the designer starts from an
        // empty card.
        id = db->InsRow("CRD", {"OBJ_ID", "CRD_SID", "CRD_WIDTH", "CRD_CTRLHEIGHT"}, {client->Id(), "designed", 368, 100}, true);
        db->InsRow("CTRL", {"CRD_ID", "CTRLTYPE_ID", "CTRL_LFT", "CTRL_RGT"}, {id, db->CtrlTypeToCode(ctRoot), 1, 2}, true);
        tr.Commit();
    }
    TCrd crd(*list, client);
    crd.LoadById(id);
    TCtrl* focused = crd.RootCtrl.get();
    // Each field is placed below the previous control. The first goes into the root at index 0 and
    // the top; the second goes one line under it.
    for (const char* field : {"NAME", "CITY_ID"}) {
        TFld* f = client->GetFldByField(field);
        const TCtrlType kind = FldTypeToCtrlType(*db, f->FldType());
        const TCtrlPlace p = PlaceNewCtrl(*focused, kind, true, 368);
        auto c = crd.CreateCtrl(kind, p.LLeft, p.LTop, p.CLeft, p.CTop, p.CWidth, p.CHeight, QString());
        c->Fld = f;
        // The field is set both as a pointer and on the row's FLD_ID value.
        c->Set("FLD_ID", Value(f->Id()));
        c->Parent = p.Container;
        focused = c.get();
        // Insertion at the computed index keeps the container's order the same as the placement
        // expects.
        p.Container->CtrlList.insert(p.Container->CtrlList.begin() + static_cast<std::ptrdiff_t>(p.Index), std::move(c));
    }
    // City is dropped onto the name above it and takes its place. Only the order changes, not the
    // coordinates.
    DropCtrl(*crd.RootCtrl->CtrlList[1], *crd.RootCtrl->CtrlList[0]);  // the city first
    crd.Set("CRD_WIDTH", 400);
    // SaveDesigned writes the card row and its controls in one call.
    crd.SaveDesigned();

    TCrd again(*list, client);
    again.LoadById(id);
    EXPECT_EQ(again.Width(), 400);
    ASSERT_EQ(again.RootCtrl->CtrlList.size(), 2u);
    const TCtrl& city = *again.RootCtrl->CtrlList[0];
    const TCtrl& name = *again.RootCtrl->CtrlList[1];
    EXPECT_EQ(city.Fld, client->GetFldByField("CITY_ID"));
    EXPECT_EQ(name.Fld, client->GetFldByField("NAME"));
    // The name keeps the place it was given first, and the city keeps its place a line below,
    // although the city now comes first in the tree.
    EXPECT_EQ(std::tuple(name.LLeft(), name.LTop(), name.CLeft(), name.CTop(), name.CWidth()), std::tuple(8, 11, 120, 8, 240));
    EXPECT_EQ(std::tuple(city.LTop(), city.CTop(), city.CWidth()), std::tuple(33, 30, 240)) << "a line below the name";

    // The log-in card: refused before anything is written.
    TObj* usr = Obj("USR");
    // The shipped log-in card is found by its object and identifier.
    const qint64 authId = db->SelVals("CRD_ID", "CRD", {"OBJ_ID", "CRD_SID"}, {usr->Id(), "Auth"}).asInteger();
    TCrd auth(*list, usr);
    auth.LoadById(authId);
    const auto count = [&] { return tdb.Query(QString("select count(*) from CTRL where CRD_ID = %1").arg(authId)).asInteger(); };
    const qint64 before = count();
    // Removing the password control makes the card fail the log-in check.
    std::erase_if(auth.RootCtrl->CtrlList, [&](const auto& c) { return c->Fld == usr->GetFldByField("USR_PAS"); });
    auth.Set("CRD_WIDTH", 500);
    EXPECT_THROW(auth.SaveDesigned(), ExceptionPos);
    // Neither the controls nor the new width may be written when the check fails.
    EXPECT_EQ(count(), before);
    EXPECT_NE(tdb.Query(QString("select CRD_WIDTH from CRD where CRD_ID = %1").arg(authId)).asInteger(), 500);
}
