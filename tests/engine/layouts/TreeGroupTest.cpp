// The groups of a hierarchy object: load, add, rename and delete against the
// test model's hierarchy GRP, which groups the clients.
#include "support/ModelFixture.h"

#include "engine/layouts/TTreeGrp.h"

#include <gtest/gtest.h>
#include <thread>

using namespace korvanta;
using namespace korvanta::test;

class TreeGroupTest : public ::testing::Test, public ModelFixture {
protected:
    TreeGroupTest()
    {
        // Groups are records of the hierarchy: adding them needs the right to add there.
        tdb.Exec({QStringLiteral("insert into UOA (UOA_ID, USR_ID, OBJ_ID, UOA_ADD, UOA_TREE) values (gen_id(UOA_ID, 1), 1, %1, 1, 1)")
                      .arg(model.objs["GRP"])});
        LoginAs(1);
    }

    // Caption, left and right of every stored group, in left order.
    QStringList Stored() const
    {
        QStringList out;
        auto q = db->CreateIBSQLS(false);
        q->SetSQL("select NAME, LFT, RGT from GRP order by LFT");
        for (q->ExecQuery(); !q->Eof(); q->Next())
            out << QStringLiteral("%1 %2/%3").arg(q->Field(0).asString()).arg(q->Field(1).asInteger()).arg(q->Field(2).asInteger());
        q->Close();
        return out;
    }
    // The same of the tree in memory, depth first.
    static QStringList InMemory(const TTreeGrp& t)
    {
        QStringList out;
        for (TTreeGrpItem* n : t.Items())
            out << QStringLiteral("%1 %2/%3").arg(n->Capt()).arg(n->Lft()).arg(n->Rgt());
        return out;
    }
    TTreeGrpItem* Add(TTreeGrp& t, TTreeGrpItem* parent, const QString& caption)
    {
        auto item = t.CreateTreeItem();
        item->SetCapt(caption);
        return t.Add(parent, std::move(item));
    }
};

TEST_F(TreeGroupTest, GroupsAreAddedRenamedAndDeletedWithTheirMembersFreed)
{
    TTreeGrp t(*list);
    t.Load(Obj("GRP"));
    ASSERT_TRUE(t.RootTreeItem);
    // A change reads the tree again: a group is found again by its key.
    const Value south = Add(t, t.RootTreeItem.get(), "Юг")->Id();
    const Value north = Add(t, t.RootTreeItem.get(), "Север")->Id();
    EXPECT_EQ(Stored(), QStringList({"Все 1/6", "Юг 2/3", "Север 4/5"}));
    // Under a leaf: the leaf's right number grows by two and the later nodes move.
    TTreeGrpItem* krasnodar = Add(t, t.FindById(south), "Краснодар");
    ASSERT_NE(krasnodar, nullptr);
    EXPECT_EQ(krasnodar->Capt(), "Краснодар");
    const Value krasnodarId = krasnodar->Id();
    EXPECT_EQ(Stored(), QStringList({"Все 1/8", "Юг 2/5", "Краснодар 3/4", "Север 6/7"}));
    // Memory holds the children by caption; the stored numbers stay.
    EXPECT_EQ(InMemory(t), QStringList({"Все 1/8", "Север 6/7", "Юг 2/5", "Краснодар 3/4"}));

    // Renaming writes the caption only.
    SqlLogCapture log;
    t.FindById(north)->SetCapt("Северо-Запад");
    t.Update(t.FindById(north));
    EXPECT_TRUE(log.Text().contains("update GRP\nset NAME = :NAME\nwhere GRP_ID = :GRP_ID")) << log.Text().toStdString();
    EXPECT_EQ(Stored(), QStringList({"Все 1/8", "Юг 2/5", "Краснодар 3/4", "Северо-Запад 6/7"}));

    // Deleting the south with its subgroup frees the clients that were in them.
    tdb.Exec({QStringLiteral("update CLIENT set GRP_ID = %1 where NAME = 'Альфа'").arg(krasnodarId.asInteger()),
              QStringLiteral("update CLIENT set GRP_ID = %1 where NAME = 'Бета'").arg(north.asInteger())});
    std::vector<QString> told;
    t.OnBeforeDelete = [&](TTreeGrpItem& n) { told.push_back(n.Capt()); };
    t.Delete(t.FindById(south));
    EXPECT_EQ(told, std::vector<QString>{"Юг"});
    EXPECT_EQ(Stored(), QStringList({"Все 1/4", "Северо-Запад 2/3"}));
    EXPECT_EQ(InMemory(t), Stored());
    EXPECT_TRUE(tdb.Query("select GRP_ID from CLIENT where NAME = 'Альфа'").isNull());
    EXPECT_EQ(tdb.Query("select GRP_ID from CLIENT where NAME = 'Бета'"), north);
}

// Two users changing one tree at once: each change holds the tree and moves
// the numbers where they are stored, so after every step, whichever order the
// changes come in, the groups are a valid nested set that loads for anyone.
TEST_F(TreeGroupTest, TwoUsersAddingAndDeletingGroupsKeepTheTreeValid)
{
    auto second = tdb.Connect();
    TLogIn(*second).OpenDatabase({});
    TLogIn(*second).AsUser("admin");
    TTreeGrp a(*list), b(second->ObjList());
    a.Load(Obj("GRP"));
    b.Load(second->ObjList().GetObjByTable("GRP"));
    auto valid = [&](const char* step) {
        SCOPED_TRACE(step);
        // Every left and right number once, from 1 to twice the count; each node inside its parent.
        const qint64 n = tdb.Query("select count(*) from GRP").asInteger();
        EXPECT_EQ(tdb.Query("select count(distinct X) from (select LFT X from GRP union all select RGT from GRP)").asInteger(),
                  2 * n);
        EXPECT_EQ(tdb.Query("select min(LFT) from GRP").asInteger(), 1);
        EXPECT_EQ(tdb.Query("select max(RGT) from GRP").asInteger(), 2 * n);
        EXPECT_EQ(tdb.Query("select count(*) from GRP where RGT <= LFT").asInteger(), 0);
        EXPECT_EQ(tdb.Query("select count(*) from GRP C join GRP P on C.LFT < P.LFT and C.RGT > P.LFT and C.RGT < P.RGT")
                      .asInteger(),
                  0)
            << "no two ranges overlap without one holding the other";
        TTreeGrp fresh(*list);
        EXPECT_NO_THROW(fresh.Load(Obj("GRP")));
        EXPECT_EQ(static_cast<qint64>(fresh.Items().size()), n);
    };
    Add(a, a.RootTreeItem.get(), "Юг");
    Add(b, b.RootTreeItem.get(), "Север");  // b's tree had not seen the south
    valid("two adds from stale trees");
    const Value east = Add(a, a.RootTreeItem.get(), "Восток")->Id();
    Add(b, b.FindById(Value(tdb.Query("select GRP_ID from GRP where NAME = 'Север'").asInteger())), "Мурманск");
    valid("an add under a group the other tree did not know");
    // a deletes its east while b, which has not read it, adds under the north.
    a.Delete(a.FindById(east));
    Add(b, b.FindById(Value(tdb.Query("select GRP_ID from GRP where NAME = 'Север'").asInteger())), "Архангельск");
    valid("a delete and an add");
    a.Delete(a.FindById(Value(tdb.Query("select GRP_ID from GRP where NAME = 'Юг'").asInteger())));
    valid("a second delete");
    EXPECT_EQ(Stored(), QStringList({"Все 1/8", "Север 2/7", "Мурманск 3/4", "Архангельск 5/6"}));
    // A group another user deleted cannot take a new one.
    const Value murmansk(tdb.Query("select GRP_ID from GRP where NAME = 'Мурманск'").asInteger());
    b.Load(second->ObjList().GetObjByTable("GRP"));
    a.Delete(a.FindById(murmansk));
    EXPECT_MSG(Add(b, b.FindById(murmansk), "Кола"), "Группа удалена другим пользователем. Дерево групп прочитано заново.");
    EXPECT_EQ(b.FindById(murmansk), nullptr);
    valid("an add under a deleted group");

    // Held by one user, the tree waits for him.
    second->StartTransaction();
    second->ExecSQL("update GRP set NAME = NAME where LFT = 1", {});
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        second->CommitTransaction();
    });
    Add(a, a.RootTreeItem.get(), "Запад");
    release.join();
    valid("an add that waited for another user");
}

// The prompt takes no more than the caption's column holds; the tree refuses
// a longer caption instead of cutting it.
TEST_F(TreeGroupTest, ACaptionLongerThanItsColumnIsRefused)
{
    TTreeGrp t(*list);
    t.Load(Obj("GRP"));
    const qint64 len = t.FldCapt->Len();
    ASSERT_GT(len, 0);
    const QString msg = QStringLiteral("Название группы длиннее %1 символов.").arg(len);
    EXPECT_MSG(Add(t, t.RootTreeItem.get(), QString(len + 1, u'Щ')), msg);
    const Value id = Add(t, t.RootTreeItem.get(), QString(len, u'Щ'))->Id();
    EXPECT_EQ(tdb.Query(QStringLiteral("select char_length(NAME) from GRP where GRP_ID = %1").arg(id.asInteger())).asInteger(),
              len);
    t.FindById(id)->SetCapt(QString(len + 1, u'Ж'));
    EXPECT_MSG(t.Update(t.FindById(id)), msg);
    EXPECT_EQ(t.FindById(id)->Capt(), QString(len, u'Щ')) << "the tree is read again";
}

TEST_F(TreeGroupTest, AFailedWriteChangesNothingInTheDatabaseOrInMemory)
{
    TTreeGrp t(*list);
    t.Load(Obj("GRP"));
    Add(t, t.RootTreeItem.get(), "Юг");
    Add(t, t.RootTreeItem.get(), "Север");
    const QStringList before = Stored();
    tdb.Exec({"create exception E_GRP_TEST 'отказ'"});
    tdb.Exec({"create trigger GRP_TEST_BI for GRP before insert as begin if (new.NAME = 'Сбой') then exception E_GRP_TEST; end",
              "create trigger GRP_TEST_BD for GRP before delete as begin if (old.NAME = 'Север') then exception E_GRP_TEST; end"});
    // An addition under the first child fails at its insert, after the other numbers moved in memory.
    TTreeGrpItem* south = t.FindById(Value(tdb.Query("select GRP_ID from GRP where NAME = 'Юг'").asInteger()));
    auto item = t.CreateTreeItem();
    item->SetCapt("Сбой");
    EXPECT_ANY_THROW(t.Add(south, std::move(item)));
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(InMemory(t).size(), before.size());
    TTreeGrp fresh(*list);
    fresh.Load(Obj("GRP"));
    EXPECT_EQ(InMemory(t), InMemory(fresh));
    // A deletion that fails leaves both as they were.
    EXPECT_ANY_THROW(t.Delete(t.FindById(Value(tdb.Query("select GRP_ID from GRP where NAME = 'Север'").asInteger()))));
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(InMemory(t), InMemory(fresh));
    // The next write stores numbers that do not overlap.
    Add(t, t.RootTreeItem.get(), "Восток");
    EXPECT_EQ(tdb.Query("select count(*) from GRP a join GRP b on a.GRP_ID < b.GRP_ID and a.LFT = b.LFT").asInteger(), 0);
    EXPECT_EQ(tdb.Query("select max(RGT) from GRP").asInteger(), 8);
}

TEST_F(TreeGroupTest, ADeleteReadsTheRangeInItsOwnTransaction)
{
    // Another client added a subgroup under the south after this tree was read:
    // the delete of the north must not take it with the range it remembered.
    TTreeGrp t(*list);
    t.Load(Obj("GRP"));
    Add(t, t.RootTreeItem.get(), "Юг");
    const Value north = Add(t, t.RootTreeItem.get(), "Север")->Id();  // Все 1/6, Юг 2/3, Север 4/5
    TTreeGrp other(*list);
    other.Load(Obj("GRP"));
    Add(other, other.FindById(Value(tdb.Query("select GRP_ID from GRP where NAME = 'Юг'").asInteger())), "Сочи");
    // Stored now: Все 1/8, Юг 2/5, Сочи 3/4, Север 6/7; this tree still thinks Север is 4/5.
    t.Delete(t.FindById(north));
    EXPECT_EQ(tdb.Query("select count(*) from GRP where NAME = 'Сочи'").asInteger(), 1);
    EXPECT_EQ(tdb.Query("select count(*) from GRP where NAME = 'Север'").asInteger(), 0);
}

TEST_F(TreeGroupTest, AStructureOutOfPlaceIsRefused)
{
    tdb.Exec({"update GRP set LFT = 1, RGT = 6", "insert into GRP (GRP_ID, LFT, RGT, NAME) values (gen_id(GRP_ID, 1), 4, 5, 'Потерянная')"});
    TTreeGrp t(*list);
    EXPECT_MSG(t.Load(Obj("GRP")), "Обнаружено нарушение структуры иерархии для объекта \"Иерархия (Клиент)\".");
}
