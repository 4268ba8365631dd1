// The groups of a hierarchy object: load, add, rename and delete against the
// test model's hierarchy GRP, which groups the clients.
#include "support/ModelFixture.h"

#include "engine/TTreeGrp.h"

#include <gtest/gtest.h>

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
    TTreeGrpItem* root = t.RootTreeItem.get();
    TTreeGrpItem* south = Add(t, root, "Юг");
    TTreeGrpItem* north = Add(t, root, "Север");
    EXPECT_EQ(Stored(), QStringList({"Все 1/6", "Юг 2/3", "Север 4/5"}));
    // Under a leaf: the leaf's right number grows by two and the later nodes move.
    TTreeGrpItem* krasnodar = Add(t, south, "Краснодар");
    EXPECT_EQ(Stored(), QStringList({"Все 1/8", "Юг 2/5", "Краснодар 3/4", "Север 6/7"}));
    EXPECT_EQ(InMemory(t), Stored());
    EXPECT_FALSE(krasnodar->Id().isNull());

    // Reading sorts the children by caption; the stored numbers stay.
    TTreeGrp again(*list);
    again.Load(Obj("GRP"));
    EXPECT_EQ(InMemory(again), QStringList({"Все 1/8", "Север 6/7", "Юг 2/5", "Краснодар 3/4"}));

    // Renaming writes the caption only.
    SqlLogCapture log;
    north->SetCapt("Северо-Запад");
    t.Update(north);
    EXPECT_TRUE(log.Text().contains("update GRP\nset NAME = :NAME\nwhere GRP_ID = :GRP_ID")) << log.Text().toStdString();
    EXPECT_EQ(Stored(), QStringList({"Все 1/8", "Юг 2/5", "Краснодар 3/4", "Северо-Запад 6/7"}));

    // Deleting the south with its subgroup frees the clients that were in them.
    tdb.Exec({QStringLiteral("update CLIENT set GRP_ID = %1 where NAME = 'Альфа'").arg(krasnodar->Id().asInteger()),
              QStringLiteral("update CLIENT set GRP_ID = %1 where NAME = 'Бета'").arg(north->Id().asInteger())});
    std::vector<QString> told;
    t.OnBeforeDelete = [&](TTreeGrpItem& n) { told.push_back(n.Capt()); };
    t.Delete(south);
    EXPECT_EQ(told, std::vector<QString>{"Юг"});
    EXPECT_EQ(Stored(), QStringList({"Все 1/4", "Северо-Запад 2/3"}));
    EXPECT_EQ(InMemory(t), Stored());
    EXPECT_TRUE(tdb.Query("select GRP_ID from CLIENT where NAME = 'Альфа'").isNull());
    EXPECT_EQ(tdb.Query("select GRP_ID from CLIENT where NAME = 'Бета'"), north->Id());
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
    TTreeGrpItem* north = Add(t, t.RootTreeItem.get(), "Север");  // Все 1/6, Юг 2/3, Север 4/5
    TTreeGrp other(*list);
    other.Load(Obj("GRP"));
    Add(other, other.FindById(Value(tdb.Query("select GRP_ID from GRP where NAME = 'Юг'").asInteger())), "Сочи");
    // Stored now: Все 1/8, Юг 2/5, Сочи 3/4, Север 6/7; this tree still thinks Север is 4/5.
    t.Delete(north);
    EXPECT_EQ(tdb.Query("select count(*) from GRP where NAME = 'Сочи'").asInteger(), 1);
    EXPECT_EQ(tdb.Query("select count(*) from GRP where NAME = 'Север'").asInteger(), 0);
}

TEST_F(TreeGroupTest, AStructureOutOfPlaceIsRefused)
{
    tdb.Exec({"update GRP set LFT = 1, RGT = 6", "insert into GRP (GRP_ID, LFT, RGT, NAME) values (gen_id(GRP_ID, 1), 4, 5, 'Потерянная')"});
    TTreeGrp t(*list);
    EXPECT_MSG(t.Load(Obj("GRP")), "Обнаружено нарушение структуры иерархии для объекта \"Иерархия (Клиент)\".");
}
