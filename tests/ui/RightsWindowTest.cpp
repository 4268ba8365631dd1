// The rights window on the offscreen platform: a group shows no check
// element, a user his rights; choices write when the user changes and when
// the window closes; an owner's level comes from its menu.
#include "support/Expect.h"
#include "support/GrpUsrTree.h"
#include "support/ModelFixture.h"

#include "db/TDB.h"
#include "ui/common/Common.h"
#include "ui/data/TPnObj.h"
#include "ui/rights/TAccModels.h"
#include "ui/rights/TMDIAcc.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::test;

namespace {

// Each test starts logged in as user 1.
class RightsWindowTest : public ::testing::Test, public ModelFixture {
protected:
    RightsWindowTest() { LoginAs(1); }

    static void FocusNode(TMDIAcc& w, TGrpUsrNodeType type, qint64 id)
    {
        // Focusing a node in the users' tree is what loads that group's or user's rights into the
        // tabs.
        w.UsrTree->setCurrentIndex(w.UsrModel->IndexOf(FindGrpUsr(*w.RootGrpUsrItem, type, id)));
    }
    static void FocusObj(TPnObj& p, TObj* obj)
    {
        // Only top-level rows are searched; with several matches the last one stays current.
        for (int r = 0; r < p.Model->rowCount(); ++r)
            if (p.Model->ObjAt(p.Model->index(r, 0)) == obj)
                p.View->setCurrentIndex(p.Model->index(r, 0));
    }
    // Whether any node of a model shows a check element.
    static bool AnyCheck(const QAbstractItemModel& m, const QModelIndex& parent = QModelIndex())
    {
        for (int r = 0; r < m.rowCount(parent); ++r) {
            const QModelIndex i = m.index(r, 0, parent);
            // Any valid check-state value counts, unchecked included, and children are searched
            // depth first.
            if (m.data(i, Qt::CheckStateRole).isValid() || AnyCheck(m, i))
                return true;
        }
        return false;
    }
    Value NoOwn(qint64 user, const char* table)
    {
        // A null Value when the user has no row for that object.
        return tdb.Query(QString("select NOOWNACC_ID from UOA where USR_ID = %1 and OBJ_ID = %2").arg(user).arg(model.objs[table]));
    }
};

}  // namespace

TEST_F(RightsWindowTest, AGroupShowsNothingAUserHisRightsAndChangesAreWritten)
{
    TMDIAcc w(*db);
    w.resize(1000, 700);
    // Testers on the users' model, the data and menu models and the first interface model check
    // every change these models make.
    QAbstractItemModelTester t1(w.UsrModel, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester t2(w.DataModel, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester t3(w.MenuModel, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester t4(w.IntModels[0], QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(w.windowTitle(), "Права доступа");
    // Clients are focused in both object lists, so the data and interface tabs show rights on
    // clients.
    FocusObj(*w.PnObjDat, Obj("CLIENT"));
    FocusObj(*w.PnObjInt, Obj("CLIENT"));

    // A group: no check element in any tab.
    FocusNode(w, guntGrp, model.managers);
    EXPECT_FALSE(AnyCheck(*w.DataModel));
    EXPECT_FALSE(AnyCheck(*w.MenuModel));
    EXPECT_FALSE(AnyCheck(*w.IntModels[0]));

    // A user: his rights on clients (Full with an owner, none without).
    FocusNode(w, guntUsr, model.u1);
    EXPECT_TRUE(AnyCheck(*w.MenuModel));
    const QModelIndex full = w.DataModel->LevelIndex("OWNACC_ID", aFull);
    EXPECT_EQ(w.DataModel->data(full, Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(w.DataModel->data(full, TAccDataModel::RadioRole).toBool());
    const QModelIndex readCrd = w.DataModel->LevelIndex("NOOWNACC_ID", aReadCrd);
    // Checking read-card for others' records unchecks no-access: one level per set.
    ASSERT_TRUE(w.DataModel->setData(readCrd, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(w.DataModel->data(w.DataModel->LevelIndex("NOOWNACC_ID", aNoAcc), Qt::CheckStateRole).toInt(),
              Qt::Unchecked)
        << "one level of a set";
    // Changes stay in memory while the same user is focused.
    EXPECT_EQ(NoOwn(model.u1, "CLIENT"), Value()) << "not yet written";

    // Another user focused: the first one's change is written.
    FocusNode(w, guntUsr, model.u2);
    EXPECT_EQ(NoOwn(model.u1, "CLIENT"), db->AccToCode(aReadCrd));

    // An owner's level from its menu: the owners decide from then on.
    TOwnerNode* ivanov = w.AccData.Owners.Find(guntUsr, Value(model.u1));
    ASSERT_NE(ivanov, nullptr);
    std::unique_ptr<QMenu> menu = w.OwnerMenu(*ivanov);
    QStringList items;
    for (QAction* a : menu->actions())
        items << a->text();
    // Five levels in the owner menu, the first one as the group has it.
    EXPECT_EQ(items.size(), 5);
    EXPECT_EQ(items[0], db->AccToName(aAsGroup));
    menu->actions()[3]->trigger();  // Edit
    // The owner's node caption becomes his name with the chosen level.
    EXPECT_EQ(w.DataModel->data(w.DataModel->IndexOfOwner(ivanov)).toString(), "Иванов: " + db->AccToName(aEdit));
    EXPECT_EQ(w.DataModel->data(w.DataModel->LevelIndex("OWNACC_ID", aDetail), Qt::CheckStateRole).toInt(), Qt::Checked);

    // Closing writes every tab.
    const QModelIndex data = w.MenuModel->index(0, 0);
    int cityRow = -1;
    for (int r = 0; r < w.MenuModel->rowCount(data); ++r)
        if (w.MenuModel->NodeAt(w.MenuModel->index(r, 0, data))->Obj == Obj("CITY"))
            cityRow = r;
    ASSERT_GE(cityRow, 0);
    ASSERT_TRUE(w.MenuModel->setData(w.MenuModel->index(cityRow, 0, data), Qt::Checked, Qt::CheckStateRole));
    // Closing writes every tab: the owner's Edit level lands in UUA under the second user's rights
    // row on clients, and the menu flag on cities becomes 1.
    w.close();
    const Value uoa = tdb.Query(QString("select UOA_ID from UOA where USR_ID = %1 and OBJ_ID = %2").arg(model.u2).arg(model.objs["CLIENT"]));
    EXPECT_EQ(tdb.Query(QString("select ACC_ID from UUA where UOA_ID = %1 and USR_ID = %2").arg(uoa.asInteger()).arg(model.u1)),
              db->AccToCode(aEdit));
    EXPECT_EQ(tdb.Query(QString("select UOA_MENU from UOA where USR_ID = %1 and OBJ_ID = %2").arg(model.u2).arg(model.objs["CITY"])),
              Value(1));
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
