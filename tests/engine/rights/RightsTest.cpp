// What the rights window writes, without its window: the rights on an object
// with the levels per owner, the layouts a user gets, his menu and windows.
// Each save writes in one transaction, and memory follows only a commit.
#include "support/Expect.h"
#include "support/ModelFixture.h"

#include "engine/records/TFltrEdit.h"
#include "engine/rights/TAccEdit.h"
#include "engine/rights/TAccFltr.h"

#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::test;

namespace {

class RightsTest : public ::testing::Test, public ModelFixture {
protected:
    RightsTest()
    {
        LoginAs(1);  // the administrator
        root = LoadGrpUsrTree(*list);
    }

    // Rows of a query, each its columns joined by "|", in the query's order.
    QStringList Rows(const QString& sql)
    {
        const Value v = tdb.Query(QStringLiteral("select list(R, ';') from (%1)").arg(sql));
        return v.isNull() ? QStringList() : v.asString().split(u';');
    }
    QString Acc(TAcc a) { return db->AccToCode(a).asString(); }
    Value Uoa(qint64 user, const char* table)
    {
        return tdb.Query(QStringLiteral("select UOA_ID from UOA where USR_ID = %1 and OBJ_ID = %2")
                             .arg(user)
                             .arg(model.objs[table]));
    }
    QStringList Owners(const Value& uoa)
    {
        if (uoa.isNull())
            return {};
        return Rows(QStringLiteral("select 'G' || USRGRP_ID || ':' || ACC_ID as R from UGA where UOA_ID = %1 "
                                   "union all select 'U' || USR_ID || ':' || ACC_ID from UUA where UOA_ID = %1 order by 1")
                        .arg(uoa.asInteger()));
    }
    TGrpUsrNode* Node(TGrpUsrNodeType type, qint64 id)
    {
        std::function<TGrpUsrNode*(TGrpUsrNode&)> find = [&](TGrpUsrNode& n) -> TGrpUsrNode* {
            if (n.NodeType == type && n.Id == Value(id))
                return &n;
            for (auto& c : n.Items)
                if (TGrpUsrNode* f = find(*c))
                    return f;
            return nullptr;
        };
        return find(*root);
    }

    std::unique_ptr<TGrpUsrNode> root;
};

}  // namespace

// Groups as "(name)", subgroups before users; users of no group and hidden users are not there.
TEST_F(RightsTest, TheGroupsAndUsersTreeHoldsGroupedVisibleUsers)
{
    tdb.Exec({QString("update USR set USR_HIDE = 1 where USR_ID = %1").arg(model.u2)});
    root = LoadGrpUsrTree(*list);
    ASSERT_EQ(root->NodeType, guntGrp);
    EXPECT_TRUE(root->Capt.startsWith('(') && root->Capt.endsWith(')'));
    const TGrpUsrNode* managers = Node(guntGrp, model.managers);
    ASSERT_NE(managers, nullptr);
    EXPECT_EQ(managers->Capt, "(Менеджеры)");
    ASSERT_EQ(managers->Items.size(), 1u);
    EXPECT_EQ(managers->Items[0]->Capt, "Иванов");
    EXPECT_EQ(Node(guntUsr, model.u3), nullptr) << "no group";
    EXPECT_EQ(Node(guntUsr, model.u2), nullptr) << "hidden";
}

// Each choice of the tab "Данные", saved, as the rows it leaves (u1's rights on orders:
// managers Full, Петров ReadCrd to start with).
TEST_F(RightsTest, EachChoiceOfTheDataTabIsSavedAsItsRows)
{
    const QString m = QString::number(model.managers), u1 = QString::number(model.u1), u2 = QString::number(model.u2);
    const Value uoa = Uoa(model.u1, "ORD");
    ASSERT_EQ(Owners(uoa), QStringList({"G" + m + ":" + Acc(aFull), "U" + u2 + ":" + Acc(aReadCrd)}));
    const struct Step {
        const char* what;
        TGrpUsrNodeType type;
        qint64 owner;
        TAcc level;
        QStringList rows;  // after the save
    } steps[] = {
        {"a group's level changed: its row updated", guntGrp, model.managers, aEdit,
         {"G" + m + ":" + Acc(aEdit), "U" + u2 + ":" + Acc(aReadCrd)}},
        {"a group back to none: its row deleted", guntGrp, model.managers, aNoAcc, {"U" + u2 + ":" + Acc(aReadCrd)}},
        {"a user as his group: his row deleted", guntUsr, model.u2, aAsGroup, {}},
        {"a user given a level: a row inserted", guntUsr, model.u1, aReadTbl, {"U" + u1 + ":" + Acc(aReadTbl)}},
        {"a group given a level: a row inserted", guntGrp, model.managers, aFull,
         {"G" + m + ":" + Acc(aFull), "U" + u1 + ":" + Acc(aReadTbl)}},
    };
    TAccData d(*list, *root);
    d.SetUsrId(Value(model.u1));
    d.SetObj(Obj("ORD"));
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        TOwnerNode* n = d.Owners.Find(s.type, Value(s.owner));
        ASSERT_NE(n, nullptr);
        d.SetLevel("OWNACC_ID", aFull);
        d.SetOwnerLevel(*n, s.level);
        EXPECT_EQ(d.UOA.Own(), aDetail) << "an owner's level makes the owners decide";
        d.Save();
        EXPECT_FALSE(d.Modified());
        EXPECT_EQ(Owners(uoa), s.rows);
        EXPECT_EQ(tdb.Query(QString("select OWNACC_ID from UOA where UOA_ID = %1").arg(uoa.asInteger())),
                  db->AccToCode(aDetail));
        // Read back as saved.
        TAccData again(*list, *root);
        again.SetUsrId(Value(model.u1));
        again.SetObj(Obj("ORD"));
        EXPECT_EQ(again.Owners.Find(s.type, Value(s.owner))->Level, s.level);
    }

    // Levels and flags of the row; no access is stored as nothing.
    d.SetLevel("NOOWNACC_ID", aReadCrd);
    d.SetFlag("UOA_IMPORT", true);
    d.Save();
    const QString row = QString("select NOOWNACC_ID, UOA_IMPORT from UOA where UOA_ID = %1").arg(uoa.asInteger());
    EXPECT_EQ(tdb.Query(row), db->AccToCode(aReadCrd));
    d.SetLevel("NOOWNACC_ID", aNoAcc);
    d.Save();
    EXPECT_EQ(tdb.Query(row), Value());

    // A user with no row for the object gets one.
    ASSERT_TRUE(Uoa(model.u2, "CITY").isNull());
    d.SetUsrId(Value(model.u2));
    d.SetObj(Obj("CITY"));
    EXPECT_FALSE(d.HasOwnerField());
    EXPECT_TRUE(d.UOA.Id().isNull());
    d.SetLevel("NOOWNACC_ID", aReadTbl);
    d.Save();
    EXPECT_EQ(d.UOA.Id(), Uoa(model.u2, "CITY"));
    EXPECT_EQ(tdb.Query(QString("select NOOWNACC_ID from UOA where UOA_ID = %1").arg(d.UOA.Id().asInteger())),
              db->AccToCode(aReadTbl));
}

// Changing the user or the object writes what was pending for the one shown so far.
TEST_F(RightsTest, SwitchingUserOrObjectSavesWhatIsPending)
{
    TAccData d(*list, *root);
    d.SetUsrId(Value(model.u1));
    d.SetObj(Obj("CLIENT"));
    d.SetFlag("UOA_EXPORT", true);
    d.SetObj(Obj("ORD"));
    EXPECT_EQ(tdb.Query(QString("select UOA_EXPORT from UOA where UOA_ID = %1").arg(Uoa(model.u1, "CLIENT").asInteger())),
              Value(1));
    d.SetFlag("UOA_DOUBLE", true);
    d.SetUsrId(Value(model.u2));
    EXPECT_EQ(tdb.Query(QString("select UOA_DOUBLE from UOA where UOA_ID = %1").arg(Uoa(model.u1, "ORD").asInteger())),
              Value(1));
    EXPECT_FALSE(d.UOA.Flag("UOA_DOUBLE")) << "u2's row shown";
}

// A group or a user of a stored level that the tree does not hold stops the loading.
TEST_F(RightsTest, AnOwnerTheTreeDoesNotHoldStopsTheLoading)
{
    TAccData d(*list, *root);  // the tree as it was when the window opened
    const Value uoa = Uoa(model.u1, "ORD");
    tdb.Exec({"update USRGRP set USRGRP_RGT = 6 where USRGRP_LFT = 1",
              "insert into USRGRP (USRGRP_ID, USRGRP_LFT, USRGRP_RGT, USRGRP_NAME) values (9001, 4, 5, 'Новые')",
              QString("insert into UGA (UGA_ID, UOA_ID, USRGRP_ID, ACC_ID) values (9001, %1, 9001, %2)")
                  .arg(uoa.asInteger())
                  .arg(Acc(aEdit))});
    d.SetUsrId(Value(model.u1));
    EXPECT_MSG(d.SetObj(Obj("ORD")), "Группа не найдена.");
}

// A save that fails is rolled back whole: the row's new key and the owners'
// stay as they were (none), the changes stay pending, and the next save writes them.
TEST_F(RightsTest, AFailedSaveLeavesNoKeysOfRowsThatAreNotThere)
{
    // An owner the database does not know (a group removed since the window opened).
    auto gone = std::make_unique<TGrpUsrNode>();
    gone->Id = Value(999999);
    gone->Capt = "(Удаленная)";
    gone->Parent = root.get();
    root->Items.push_back(std::move(gone));
    TAccData d(*list, *root);
    d.SetUsrId(Value(model.u2));
    d.SetObj(Obj("ORDLINE"));
    ASSERT_TRUE(d.UOA.Id().isNull());
    d.SetLevel("NOOWNACC_ID", aReadTbl);
    TOwnerNode* bad = d.Owners.Find(guntGrp, Value(999999));
    TOwnerNode* managers = d.Owners.Find(guntGrp, Value(model.managers));
    d.SetOwnerLevel(*managers, aEdit);
    d.SetOwnerLevel(*bad, aEdit);
    EXPECT_THROW(d.Save(), ExceptionPos);
    EXPECT_FALSE(db->ActiveTransaction());
    EXPECT_TRUE(Uoa(model.u2, "ORDLINE").isNull()) << "rolled back";
    EXPECT_TRUE(d.UOA.Id().isNull()) << "no key of a row that is not there";
    EXPECT_TRUE(managers->RecId.isNull());
    EXPECT_TRUE(d.Modified());
    d.SetOwnerLevel(*bad, aNoAcc);
    d.Save();
    const Value uoa = Uoa(model.u2, "ORDLINE");
    ASSERT_FALSE(uoa.isNull());
    EXPECT_EQ(d.UOA.Id(), uoa);
    EXPECT_EQ(managers->RecId, tdb.Query(QString("select UGA_ID from UGA where UOA_ID = %1").arg(uoa.asInteger())));
}

// The levels saved become the session's own rights only when the edited user is the one logged in.
TEST_F(RightsTest, OnlyTheLoggedInUsersOwnRightsFollowTheSave)
{
    tdb.Exec({QString("update USR set USR_ACC = 1 where USR_ID = %1").arg(model.u1)});
    LoginAs(model.u1);
    TObj* client = Obj("CLIENT");
    ASSERT_EQ(client->UOA->NoOwn(), aNoAcc);
    TAccData d(*list, *root);
    d.SetUsrId(Value(model.u2));
    d.SetObj(client);
    d.SetLevel("NOOWNACC_ID", aFull);
    d.Save();
    EXPECT_EQ(client->UOA->NoOwn(), aNoAcc) << "another user's rights";
    d.SetUsrId(Value(model.u1));
    d.SetObj(client);
    d.SetLevel("NOOWNACC_ID", aReadCrd);
    d.Save();
    EXPECT_EQ(client->UOA->NoOwn(), aReadCrd);
}

// The layouts a user gets: one of a kind, assignment rows inserted and
// deleted; a link offers its table layouts only; a failed save ends its transaction.
TEST_F(RightsTest, TheInterfaceTabKeepsOneLayoutOfAKind)
{
    TObj* client = Obj("CLIENT");
    ChangeTransaction tr(*db);
    const qint64 a = db->InsRow("CRD", {"OBJ_ID", "CRD_NAME", "CRD_DEF", "CRD_DEV"}, {client->Id(), "Основная", 1, 0}, true);
    const qint64 b = db->InsRow("CRD", {"OBJ_ID", "CRD_NAME", "CRD_DEF", "CRD_DEV"}, {client->Id(), "Краткая", 0, 0}, true);
    db->InsRow("CRD", {"OBJ_ID", "CRD_NAME", "CRD_DEF", "CRD_DEV"}, {client->Id(), "Разработчика", 0, 1}, true);
    tr.Commit();
    const auto assigned = [&] {
        return Rows(QString("select CRD_ID as R from CRDUSR where USR_ID = %1 order by 1").arg(model.u1));
    };
    TAccInt in(*list);
    in.SetObjOrDep(client, nullptr);
    EXPECT_FALSE(in.Shown()) << "no user yet";
    in.SetUsrId(Value(model.u1));
    ASSERT_TRUE(in.Shown());
    QStringList captions;
    size_t ia = 0, ib = 0;
    for (size_t i = 0; i < in.Lists[TAccInt::ikCrd].size(); ++i) {
        const auto& c = in.Lists[TAccInt::ikCrd][i];
        captions << c.Caption;
        (c.Id == Value(a) ? ia : c.Id == Value(b) ? ib : i) = i;
    }
    EXPECT_TRUE(captions.contains("Основная (по умолчанию)"));
    EXPECT_FALSE(captions.contains("Разработчика")) << "developer layouts are not offered";
    in.Check(TAccInt::ikCrd, ia, true);
    in.Check(TAccInt::ikCrd, ib, true);
    EXPECT_FALSE(in.Lists[TAccInt::ikCrd][ia].Checked) << "one of a kind";
    in.Save();
    EXPECT_EQ(assigned(), QStringList{QString::number(b)});
    in.Check(TAccInt::ikCrd, ia, true);
    in.Save();
    EXPECT_EQ(assigned(), QStringList{QString::number(a)}) << "the old row deleted, the new one inserted";

    // A link: table layouts only, named by their identifiers.
    TDep* link = client->ChildDeps().front();
    in.SetObjOrDep(nullptr, link);
    EXPECT_TRUE(in.Lists[TAccInt::ikCrd].empty());
    EXPECT_TRUE(in.Lists[TAccInt::ikDetBk].empty());

    // A layout deleted meanwhile: the save fails, its transaction is ended, nothing is kept.
    in.SetObjOrDep(client, nullptr);
    in.Check(TAccInt::ikCrd, ib, true);
    tdb.Exec({QString("delete from CRD where CRD_ID = %1").arg(b)});
    EXPECT_THROW(in.Save(), ExceptionPos);
    EXPECT_FALSE(db->ActiveTransaction());
    EXPECT_EQ(assigned(), QStringList{QString::number(a)}) << "rolled back";
    EXPECT_FALSE(in.Lists[TAccInt::ikCrd][ia].AssignId.isNull());
    EXPECT_TRUE(in.Lists[TAccInt::ikCrd][ib].AssignId.isNull());
}

// The menu: an object checked for a user without a row gets one with the menu
// alone; unchecking clears that user's flag and no other's; a window flag
// is written as that one column.
TEST_F(RightsTest, TheMenuTabWritesTheUsersRowsOnly)
{
    TAccMenu menu(*list);
    ASSERT_EQ(menu.Headings.size(), 3u);
    auto objNode = [&](const char* table) -> TAccMenu::TNode& {
        for (auto& n : menu.Headings[0].Items)
            if (n.Obj && n.Obj->Table() == table)
                return n;
        throw std::runtime_error(table);
    };
    const auto menuFlag = [&](qint64 user, const char* table) {
        return tdb.Query(QString("select UOA_MENU from UOA where USR_ID = %1 and OBJ_ID = %2").arg(user).arg(model.objs[table]));
    };
    menu.SetUsrId(Value(model.u1));
    EXPECT_TRUE(objNode("ORD").Checked);
    menu.SetUsrId(Value(model.u3));
    EXPECT_FALSE(objNode("ORD").Checked);
    menu.Check(objNode("ORD"), true);
    menu.Save();
    EXPECT_EQ(menuFlag(model.u3, "ORD"), Value(1));
    EXPECT_EQ(tdb.Query(QString("select coalesce(NOOWNACC_ID, 0) + coalesce(OWNACC_ID, 0) + UOA_ADD from UOA "
                                "where USR_ID = %1 and OBJ_ID = %2")
                            .arg(model.u3)
                            .arg(model.objs["ORD"])),
              Value(0))
        << "nothing else granted";
    menu.Check(objNode("ORD"), false);
    menu.Save();
    EXPECT_EQ(menuFlag(model.u3, "ORD"), Value(0));
    EXPECT_EQ(menuFlag(model.u1, "ORD"), Value(1)) << "another user's row untouched";

    SqlLogCapture log;
    TAccMenu::TNode& acc = menu.Headings[2].Items[1];
    ASSERT_EQ(acc.Field, "USR_ACC");
    menu.Check(acc, true);
    menu.SetUsrId(Value(model.u1));  // switching the user saves
    EXPECT_EQ(tdb.Query(QString("select USR_ACC from USR where USR_ID = %1").arg(model.u3)), Value(1));
    QStringList updates;
    for (const QString& s : log.Statements())
        if (s.simplified().startsWith("update USR ", Qt::CaseInsensitive))
            updates << s.simplified();
    ASSERT_EQ(updates.size(), 1) << log.Text().toStdString();
    EXPECT_TRUE(updates[0].contains("set T0.USR_ACC = :USR_ACC where")) << updates[0].toStdString();
    EXPECT_TRUE(updates[0].contains("USR_ACC")) << updates[0].toStdString();
    EXPECT_FALSE(updates[0].contains("USR_CONF")) << "that one column";
}

// A filter's rights as the filter window sets them: the kind for all, a
// kind per group and per user (the kind for all becomes detailed), the
// detail-list flag; rows of users outside the tree are skipped on loading;
// a failed save is rolled back and reported, and keeps its changes pending.
TEST_F(RightsTest, TheFilterRightsAreSavedAsRowsAndAFailedSaveIsReported)
{
    TFltr f(*list);
    f.AddEqual(Obj("ORD")->GetFldByField("NUM"), Value(1));
    SaveNewFltr(f, "OBJ_ID", Value(Obj("ORD")->Id()), "Первый", model.u1);
    const Value id = f.Id();
    auto gone = std::make_unique<TGrpUsrNode>();
    gone->Id = Value(999999);
    gone->Capt = "(Удаленная)";
    gone->Parent = root.get();
    root->Items.push_back(std::move(gone));
    TAccFltr a(*list, *root);
    a.SetFltrId(id);
    EXPECT_EQ(a.AccF(), afNoAcc);
    EXPECT_TRUE(a.HasChDep()) << "an object's filter";
    a.SetOwnerKind(*a.Owners.Find(guntGrp, Value(model.managers)), afPerm);
    a.SetOwnerKind(*a.Owners.Find(guntUsr, Value(model.u2)), afTemp);
    a.SetChDep(true);
    EXPECT_EQ(a.AccF(), afDetail);
    a.Save();
    const auto rows = [&] {
        return Rows(QString("select 'G' || USRGRP_ID || ':' || ACCF_ID as R from FGA where FLTR_ID = %1 "
                            "union all select 'U' || USR_ID || ':' || ACCF_ID from FUA where FLTR_ID = %1 order by 1")
                        .arg(id.asInteger()));
    };
    const QString perm = db->AccFToCode(afPerm).asString(), temp = db->AccFToCode(afTemp).asString();
    EXPECT_EQ(rows(), QStringList({"G" + QString::number(model.managers) + ":" + perm, "U" + QString::number(model.u2) + ":" + temp}));
    EXPECT_EQ(tdb.Query(QString("select ACCF_ID from FLTR where FLTR_ID = %1").arg(id.asInteger())), db->AccFToCode(afDetail));
    EXPECT_EQ(tdb.Query(QString("select FLTR_CHDEP from FLTR where FLTR_ID = %1").arg(id.asInteger())), Value(1));

    // A row of a user in no group: skipped on loading, kept in the database.
    tdb.Exec({QString("insert into FUA (FUA_ID, FLTR_ID, USR_ID, ACCF_ID) values (9001, %1, %2, %3)")
                  .arg(id.asInteger()).arg(model.u3).arg(perm)});
    a.SetFltrId(Value());
    a.SetFltrId(id);
    EXPECT_EQ(a.Owners.Find(guntUsr, Value(model.u2))->Level, afTemp);
    EXPECT_EQ(tdb.Query("select count(*) from FUA where FUA_ID = 9001"), Value(1));

    // A group gone meanwhile: the save fails, says so, writes nothing and keeps its changes.
    TOwnerNode* bad = a.Owners.Find(guntGrp, Value(999999));
    TOwnerNode* managers = a.Owners.Find(guntGrp, Value(model.managers));
    const Value managersRow = managers->RecId;
    a.SetOwnerKind(*managers, afNoAcc);
    a.SetOwnerKind(*bad, afPerm);
    EXPECT_THROW(a.Save(), ExceptionPos);
    EXPECT_FALSE(db->ActiveTransaction());
    EXPECT_EQ(rows().size(), 3) << "nothing deleted";
    EXPECT_EQ(managers->RecId, managersRow) << "the key of a row still there";
    EXPECT_TRUE(bad->RecId.isNull());
    EXPECT_TRUE(a.Modified());
    a.SetOwnerKind(*bad, afNoAcc);
    a.Save();
    EXPECT_TRUE(managers->RecId.isNull());
    EXPECT_EQ(rows().size(), 2);
}
