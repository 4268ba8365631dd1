// The grouped list on the offscreen platform: the tree of groups beside the
// clients' list, its commands, the group filter and default, moving a record.
#include "support/Expect.h"
#include "support/ModelFixture.h"

#include "ui/common/Common.h"
#include "ui/data/TPnGrpTbl.h"
#include "ui/data/TPnObj.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::test;

namespace {

class PnGrpTblTest : public ::testing::Test, public ModelFixture {
protected:
    PnGrpTblTest()
    {
        // The clients' list (name), and u1 may change the groups.
        TObj* client = Obj("CLIENT");
        TTblTree tree(*list);
        tree.Root = tree.NewItem();
        tree.Root->TblItList.push_back(tree.NewItem());
        tree.Root->TblItList[0]->Fld = client->GetFldByField("NAME");
        tree.Root->TblItList[0]->Parent = tree.Root.get();
        tree.Root->TblItList[0]->Set("TBLIT_SORT", 0);
        ChangeTransaction tr(*db);
        tree.Save(Value(db->InsRow("TBL", {"OBJ_ID", "TBL_SID", "TBL_DEF"}, {client->Id(), "main", 1}, true)));
        db->ExecSQL("update UOA set UOA_TREE = 1 where USR_ID = %d and OBJ_ID = %d", {model.u1, client->Id()});
        db->ExecSQL("update or insert into UOA (UOA_ID, USR_ID, OBJ_ID, NOOWNACC_ID, OWNACC_ID, UOA_ADD) "
                    "values (gen_id(UOA_ID, 1), %d, %d, %d, %d, 1) matching (USR_ID, OBJ_ID)",
                    {model.u1, model.objs["GRP"], db->AccToCode(aFull).asInteger(), db->AccToCode(aFull).asInteger()});
        tr.Commit();
        LoginAs(model.u1);
        SetMsgDlgHook([this](const QString& text, MsgKind, QMessageBox::StandardButtons) {
            messages << text;
            return QMessageBox::Yes;
        });
    }
    ~PnGrpTblTest() override { SetMsgDlgHook({}); }

    // Answers the next one-line prompt with a text.
    static void Answer(const QString& text)
    {
        QTimer::singleShot(0, [text] {
            if (QWidget* d = QApplication::activeModalWidget()) {
                d->findChild<QLineEdit*>("Name")->setText(text);
                static_cast<QDialog*>(d)->accept();
            }
        });
    }

    QStringList Names(TPnTbl& p)
    {
        p.List.FetchAll();
        QStringList out;
        for (int r = 0; r < p.Model->rowCount(); ++r)
            out << p.Model->data(p.Model->index(r, 0)).toString();
        return out;
    }

    QStringList messages;
};

}  // namespace

TEST_F(PnGrpTblTest, GroupsFilterTheListTakeNewRecordsAndMovedOnes)
{
    TPnGrpTbl g(*list);
    g.InitByUser(Obj("CLIENT"), nullptr, db->CurrentUserId);
    ASSERT_NE(g.PnTreeGrp, nullptr);
    QAbstractItemModelTester tester(g.PnTreeGrp->Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    g.Open();
    TPnTreeGrp& tree = *g.PnTreeGrp;
    EXPECT_EQ(tree.Model->data(tree.Model->index(0, 0)).toString(), "Все");
    const QStringList all = Names(*g.PnTbl);
    ASSERT_FALSE(all.isEmpty());

    // The root refuses to be renamed or deleted.
    tree.SetFocusRecId(Value(model.rows["GRP:Все"]));
    EXPECT_MSG(tree.Edit(), "Корневой элемент изменить нельзя.");
    EXPECT_MSG(tree.Delete(), "Корневой элемент удалить нельзя.");

    // A new group under the root; focused, it shows only its own members (none yet)
    // and is preset on a record added meanwhile.
    Answer("Опт");
    tree.Add();
    const QModelIndex root = tree.Model->index(0, 0);
    ASSERT_EQ(tree.Model->rowCount(root), 1);
    const QModelIndex opt = tree.Model->index(0, 0, root);
    EXPECT_EQ(tree.Model->data(opt).toString(), "Опт");
    const Value optId = tree.Model->Item(opt)->Id();
    tree.SetFocusRecId(optId);
    EXPECT_TRUE(Names(*g.PnTbl).isEmpty());
    TFld* grpFld = Obj("CLIENT")->GetFldByField("GRP_ID");
    bool preset = false;
    for (const auto& [fld, value] : g.PnTbl->List.DefaultValues())
        preset = preset || (fld == grpFld && value == optId);
    EXPECT_TRUE(preset);

    // A client dropped on the group moves there and leaves the root's list.
    tree.SetFocusRecId(Value(model.rows["GRP:Все"]));
    EXPECT_EQ(Names(*g.PnTbl), all);
    g.PnTbl->FocusRow(0);
    const Value moved = g.PnTbl->RecId();
    tree.Model->OnDropOnGroup(Value(model.rows["GRP:Все"]));  // the focused group: nothing happens
    EXPECT_EQ(Names(*g.PnTbl), all);
    tree.Model->OnDropOnGroup(optId);
    EXPECT_EQ(Names(*g.PnTbl).size(), all.size() - 1);
    EXPECT_EQ(tdb.Query(QStringLiteral("select GRP_ID from CLIENT where CLIENT_ID = %1").arg(moved.asInteger())), optId);
    tree.SetFocusRecId(optId);
    EXPECT_EQ(Names(*g.PnTbl), QStringList{all.front()});

    // Renamed, then deleted: its client is left without a group, the focus goes to the root.
    Answer("Оптовые");
    tree.Edit();
    EXPECT_EQ(tree.Model->data(tree.Model->index(0, 0, tree.Model->index(0, 0))).toString(), "Оптовые");
    tree.Delete();
    EXPECT_EQ(messages.back(), "Удалить группу?");
    EXPECT_EQ(tree.Model->rowCount(tree.Model->index(0, 0)), 0);
    EXPECT_EQ(tree.RecId(), Value(model.rows["GRP:Все"]));
    EXPECT_TRUE(tdb.Query(QStringLiteral("select GRP_ID from CLIENT where CLIENT_ID = %1").arg(moved.asInteger())).isNull());
}

// The tree taking the focus (Tab, its toolbar) makes a group current but
// not shown: the list keeps every record. A click shows the group's own, a
// second click on it every record again; the count follows rows dropped on a group.
TEST_F(PnGrpTblTest, FocusAloneNeverChangesTheListAndAClickAgainShowsAll)
{
    tdb.Exec({QStringLiteral("update CLIENT set GRP_ID = null where CLIENT_ID = %1").arg(model.rows["CLIENT:Дельта"])});
    TPnGrpTbl g(*list);
    g.InitByUser(Obj("CLIENT"), nullptr, db->CurrentUserId);
    g.resize(700, 400);
    g.show();
    g.Open();
    TPnTreeGrp& tree = *g.PnTreeGrp;
    const QStringList all = Names(*g.PnTbl);
    ASSERT_TRUE(all.contains("Дельта"));
    QStringList grouped = all;
    grouped.removeAll("Дельта");
    const QModelIndex root = tree.Model->index(0, 0);
    auto click = [&](const QModelIndex& i) {
        QTest::mouseClick(tree.View->viewport(), Qt::LeftButton, {}, tree.View->visualRect(i).center());
    };
    const struct Step {
        const char* name;
        std::function<void()> act;
        QStringList shown;
    } steps[] = {
        {"Tab into the tree",
         [&] {
             QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
             QApplication::sendEvent(tree.View, &in);
             EXPECT_TRUE(tree.View->currentIndex().isValid());
         },
         all},
        {"the tree's Изменить on the current root",
         [&] {
             QTest::mouseClick(tree.ToolBar->widgetForAction(tree.ToolBar->Find(btEdit)), Qt::LeftButton);
             EXPECT_EQ(messages.back(), "Корневой элемент изменить нельзя.");
         },
         all},
        {"a click on the root", [&] { click(root); }, grouped},
        {"a second click on it", [&] { click(root); }, all},
        {"Space selects the current group", [&] { QTest::keyClick(tree.View, Qt::Key_Space); }, grouped},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        EXPECT_EQ(Names(*g.PnTbl), s.shown);
    }

    // Dropped on another group while the root is shown: the row leaves, the count follows.
    Answer("Опт");
    tree.Add();
    // The tree is read again after the write: the index taken before points to a freed item.
    const QModelIndex newRoot = tree.Model->index(0, 0);
    const Value optId = tree.Model->Item(tree.Model->index(0, 0, newRoot))->Id();
    tree.SetFocusRecId(tree.Model->Item(newRoot)->Id());
    g.PnTbl->Count();
    EXPECT_EQ(g.PnTbl->ToolBar->Find(btCount)->text(), QStringLiteral("Кол-во: %1").arg(grouped.size()));
    g.PnTbl->FocusRow(0);
    tree.Model->OnDropOnGroup(optId);
    EXPECT_EQ(g.PnTbl->ToolBar->Find(btCount)->text(), QStringLiteral("Кол-во: %1").arg(grouped.size() - 1));
    EXPECT_EQ(g.PnTbl->Model->rowCount(), grouped.size() - 1);
    // With every record shown a dropped row stays where it is.
    click(newRoot);
    g.PnTbl->Count();
    g.PnTbl->FocusRow(0);
    const Value first = g.PnTbl->RecId();
    tree.Model->OnDropOnGroup(optId);
    EXPECT_EQ(g.PnTbl->RecId(), first);
    EXPECT_EQ(g.PnTbl->ToolBar->Find(btCount)->text(), QStringLiteral("Кол-во: %1").arg(all.size()));
    EXPECT_EQ(tdb.Query(QStringLiteral("select GRP_ID from CLIENT where CLIENT_ID = %1").arg(first.asInteger())), optId);
}

TEST_F(PnGrpTblTest, TheObjectBrowserListsTheModelsObjectsAndTheirChildLinks)
{
    TPnObj p(*list, true);
    QAbstractItemModelTester tester(p.Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QStringList objects;
    for (int r = 0; r < p.Model->rowCount(); ++r)
        objects << p.Model->data(p.Model->index(r, 0)).toString();
    EXPECT_TRUE(objects.contains("Клиент"));
    EXPECT_FALSE(objects.contains("Поле"));  // metadata objects are not offered
    const int order = static_cast<int>(objects.indexOf("Заказ"));
    ASSERT_GE(order, 0);
    const QModelIndex lines = p.Model->index(0, 0, p.Model->index(order, 0));
    ASSERT_TRUE(lines.isValid());
    p.View->setCurrentIndex(lines);
    EXPECT_EQ(p.Obj(), nullptr);
    ASSERT_NE(p.Dep(), nullptr);
    EXPECT_EQ(p.Dep()->ChildFld->Obj, Obj("ORDLINE"));
    p.View->setCurrentIndex(p.Model->index(order, 0));
    EXPECT_EQ(p.Obj(), Obj("ORD"));
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
