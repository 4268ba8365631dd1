/*
 * Builds the tree of user groups with their visible users, and mirrors it into owner trees whose
 * nodes carry a rights level for each group or user. LoadOwnerRows reads the stored levels under
 * one parent row into a mirror; SaveOwnerRows writes the modified nodes and returns the new keys,
 * which the caller gives to the nodes after its commit. The rights editors share these through a
 * TOwnerRows naming the group table, user table, parent column and level column.
 */
#include "TGrpUsr.h"

#include "db/FbClient.h"
#include "db/TDB.h"
#include "engine/layouts/TTreeGrp.h"
#include "engine/metadata/TRecMeta.h"
#include "engine/records/TRec.h"

namespace korvanta {

namespace {

void AddGroup(TObjList& AList, FbStatement& AUsers, const TTreeGrpItem& AItem, TGrpUsrNode& ANode)
{
    // Subgroups are added before the group's users, so group nodes come first among Items.
    for (const auto& sub : AItem.TreeItemList) {
        auto n = std::make_unique<TGrpUsrNode>();
        n->Id = sub->Id();
        n->NodeType = guntGrp;
        n->Capt = QStringLiteral("(%1)").arg(sub->Capt());
        n->Parent = &ANode;
        // Recursing before this group's users run means the shared users statement is never open
        // during the recursion.
        AddGroup(AList, AUsers, *sub, *n);
        ANode.Items.push_back(std::move(n));
    }
    // One statement serves every group: the parameter is set anew and the statement closed after
    // each run.
    AUsers.SetParam(QStringLiteral("USRGRP_ID"), AItem.Id());
    for (AUsers.ExecQuery(); !AUsers.Eof(); AUsers.Next()) {
        auto u = std::make_unique<TGrpUsrNode>();
        u->Id = AUsers.FieldByName(QStringLiteral("USR_ID"));
        u->NodeType = guntUsr;
        u->Capt = AUsers.FieldByName(QStringLiteral("USR_NAME")).asString();
        u->Parent = &ANode;
        ANode.Items.push_back(std::move(u));
    }
    AUsers.Close();
}

std::unique_ptr<TOwnerNode> Mirror(const TGrpUsrNode& AOwner, TOwnerNode* AParent, const TOwnerLevels& ALevels)
{
    auto n = std::make_unique<TOwnerNode>();
    n->Owner = &AOwner;
    n->Parent = AParent;
    n->Level = AOwner.NodeType == guntGrp ? ALevels.GrpStart : ALevels.UsrStart;
    for (const auto& c : AOwner.Items)
        n->Items.push_back(Mirror(*c, n.get(), ALevels));
    return n;
}

}  // namespace

std::unique_ptr<TGrpUsrNode> LoadGrpUsrTree(TObjList& AList)
{
    TTreeGrp groups(AList);
    groups.Load(AList.GetObjByTable(QStringLiteral("USRGRP")));
    auto root = std::make_unique<TGrpUsrNode>();
    // Without a root group the root has no Id and no children.
    if (!groups.RootTreeItem)
        return root;
    root->Id = groups.RootTreeItem->Id();
    root->NodeType = guntGrp;
    root->Capt = QStringLiteral("(%1)").arg(groups.RootTreeItem->Capt());
    auto users = AList.db().CreateIBSQLS(false);
    // Hidden users are left out.
    users->SetSQL(QStringLiteral("select USR_ID, USR_NAME from USR where USRGRP_ID = :USRGRP_ID and USR_HIDE = 0"));
    AddGroup(AList, *users, *groups.RootTreeItem, *root);
    return root;
}

QString TOwnerNode::Caption(const TOwnerLevels& ALevels) const
{
    // At a start level only the name is shown; otherwise the level's name follows a colon.
    if (ALevels.IsStart(Level))
        return Owner->Capt;
    return QStringLiteral("%1: %2").arg(Owner->Capt, ALevels.Name(Level));
}

TOwnerTree::TOwnerTree(const TGrpUsrNode& ARoot, TOwnerLevels ALevels) : Levels(std::move(ALevels))
{
    Root = Mirror(ARoot, nullptr, Levels);
}

void TOwnerTree::ForEach(const std::function<void(TOwnerNode&)>& AVisit) const
{
    // A std::function lets the lambda call itself; nodes are visited parent first.
    std::function<void(TOwnerNode&)> walk = [&](TOwnerNode& n) {
        AVisit(n);
        for (auto& c : n.Items)
            walk(*c);
    };
    if (Root)
        walk(*Root);
}

void TOwnerTree::Reset()
{
    ForEach([this](TOwnerNode& n) {
        n.Level = n.Owner->NodeType == guntGrp ? Levels.GrpStart : Levels.UsrStart;
        n.RecId = Value();
        n.Modified = false;
    });
}

TOwnerNode* TOwnerTree::Find(TGrpUsrNodeType AType, const Value& AId) const
{
    TOwnerNode* found = nullptr;
    ForEach([&](TOwnerNode& n) {
        // The first match in that parent-first order wins.
        if (!found && n.Owner->NodeType == AType && n.Owner->Id == AId)
            found = &n;
    });
    return found;
}

bool TOwnerTree::Modified() const
{
    bool any = false;
    ForEach([&](TOwnerNode& n) { any = any || n.Modified; });
    return any;
}

const std::vector<int>& TOwnerTree::Choices(const TOwnerNode& ANode) const
{
    return ANode.Owner->NodeType == guntGrp ? Levels.GrpLevels : Levels.UsrLevels;
}

void TOwnerTree::SetLevel(TOwnerNode& ANode, int ALevel)
{
    ANode.Level = ALevel;
    ANode.Modified = true;
}

void LoadOwnerRows(TObjList& AList, TOwnerTree& ATree, const TOwnerRows& ARows, const Value& AParentId)
{
    const struct {
        QString sql;
        TGrpUsrNodeType type;
        QString who, key, missing;
    } kinds[] = {
        {QStringLiteral("select * from %1 where %2 = :%2").arg(ARows.GrpTable, ARows.ParentColumn), guntGrp,
         QStringLiteral("USRGRP_ID"), ARows.GrpTable + QStringLiteral("_ID"), QStringLiteral("Группа не найдена.")},
        {QStringLiteral("select * from %1\njoin USR on USR.USR_ID = %1.USR_ID and USRGRP_ID is not null and USR_HIDE = 0\n"
                        "where %2 = :%2")
             .arg(ARows.UsrTable, ARows.ParentColumn),
         guntUsr, QStringLiteral("USR_ID"), ARows.UsrTable + QStringLiteral("_ID"), QStringLiteral("Пользователь не найден.")},
    };
    auto q = AList.db().CreateIBSQLS(false);
    for (const auto& k : kinds) {
        q->SetSQL(k.sql);
        q->SetParam(ARows.ParentColumn, AParentId);
        for (q->ExecQuery(); !q->Eof(); q->Next()) {
            TOwnerNode* n = ATree.Find(k.type, q->FieldByName(k.who));
            // A row whose group or user is not in the tree raises; the statement is closed first.
            if (!n) {
                q->Close();
                RaiseMsg(k.missing);
            }
            n->Level = ATree.Levels.FromCode(q->FieldByName(ARows.LevelColumn));
            n->RecId = q->FieldByName(k.key);
        }
        q->Close();
    }
}

std::vector<std::pair<TOwnerNode*, Value>> SaveOwnerRows(TObjList& AList, const TOwnerTree& ATree,
                                                        const TOwnerRows& ARows, const Value& AParentId)
{
    TDB& db = AList.db();
    std::vector<std::pair<TOwnerNode*, Value>> keys;
    // The two records are reused for every update.
    TRec grp(AList, AList.GetObjByTable(ARows.GrpTable), true);
    grp.AddAllToSelect();
    TRec usr(AList, AList.GetObjByTable(ARows.UsrTable), true);
    usr.AddAllToSelect();
    ATree.ForEach([&](TOwnerNode& n) {
        if (!n.Modified)
            return;
        const bool user = n.Owner->NodeType == guntUsr;
        const QString table = user ? ARows.UsrTable : ARows.GrpTable;
        const QString key = table + QStringLiteral("_ID");
        const bool start = ATree.Levels.IsStart(n.Level);
        // A stored row at a start level is deleted and its key nulled; a stored row otherwise gets
        // the new level; no row and a level that is not a start inserts one; no row at a start
        // level needs nothing.
        if (!n.RecId.isNull() && start) {
            db.DelRows(table, {key}, {n.RecId});
            keys.emplace_back(&n, Value());
        } else if (!n.RecId.isNull()) {
            TRec& r = user ? usr : grp;
            r.SetRecId(n.RecId);
            r.RecItemByField(ARows.LevelColumn).SetValue(ATree.Levels.Code(n.Level));
            r.Post();
        } else if (!start) {
            const qint64 id =
                PostSysRow(AList, table,
                           {user ? QStringLiteral("USR_ID") : QStringLiteral("USRGRP_ID"), ARows.ParentColumn, ARows.LevelColumn},
                           {n.Owner->Id, AParentId, ATree.Levels.Code(n.Level)});
            keys.emplace_back(&n, Value(static_cast<long long>(id)));
        }
    });
    return keys;
}

}  // namespace korvanta
