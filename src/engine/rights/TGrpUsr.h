#pragma once
// The groups of users (their hierarchy) with each group's users under its
// subgroups, and a tree that repeats it with a level chosen per group and per
// user: the rights on records owned by them, or on the filters they made.
// The levels are a set given by the caller, with a group's and a user's
// starting level (none, and the same as his group's): a node at its starting
// level has no row of its own.

#include "catalogue/TObj.h"

#include <functional>
#include <memory>
#include <vector>

namespace korvanta {

enum TGrpUsrNodeType { guntGrp, guntUsr };

class TGrpUsrNode {
public:
    Value Id;  // USRGRP_ID of a group, USR_ID of a user
    TGrpUsrNodeType NodeType = guntGrp;
    QString Capt;
    TGrpUsrNode* Parent = nullptr;
    std::vector<std::unique_ptr<TGrpUsrNode>> Items;  // subgroups first, then users
};

// The hierarchy of user groups from its root, a group shown as "(name)",
// each followed by its users that are not hidden. Users of no group are not
// in it.
std::unique_ptr<TGrpUsrNode> LoadGrpUsrTree(TObjList& AList);

// The levels an owner tree offers.
struct TOwnerLevels {
    int GrpStart = 0, UsrStart = 0;
    std::vector<int> GrpLevels, UsrLevels;  // what a group, a user may be given, in menu order
    std::function<QString(int)> Name;
    std::function<Value(int)> Code;
    std::function<int(const Value&)> FromCode;
    bool IsStart(int ALevel) const { return ALevel == GrpStart || ALevel == UsrStart; }
};

class TOwnerNode {
public:
    const TGrpUsrNode* Owner = nullptr;
    int Level = 0;
    bool Modified = false;
    Value RecId;  // the key of the stored row; Null when there is none
    TOwnerNode* Parent = nullptr;
    std::vector<std::unique_ptr<TOwnerNode>> Items;
    // "owner: level", or the owner alone at a starting level.
    QString Caption(const TOwnerLevels& ALevels) const;
};

class TOwnerTree {
public:
    TOwnerTree(const TGrpUsrNode& ARoot, TOwnerLevels ALevels);
    TOwnerLevels Levels;
    std::unique_ptr<TOwnerNode> Root;

    // Every node at its starting level, with no row and no change.
    void Reset();
    // Every node, depth first, each before its children.
    void ForEach(const std::function<void(TOwnerNode&)>& AVisit) const;
    // The first node of that owner, depth first; none when there is no such.
    TOwnerNode* Find(TGrpUsrNodeType AType, const Value& AId) const;
    bool Modified() const;
    // The levels the node's menu offers.
    const std::vector<int>& Choices(const TOwnerNode& ANode) const;
    void SetLevel(TOwnerNode& ANode, int ALevel);
};

// Where an owner tree's choices are stored: a row per group and per user
// (tables keyed by "<table>_ID"), each naming the row it refines and its level.
struct TOwnerRows {
    QString GrpTable, UsrTable, ParentColumn, LevelColumn;
};
// Reads the stored choices for one refined row into the tree. Users in no
// group or hidden are not in the tree and their rows are passed over; a group
// or user added since the tree was built stops the loading.
void LoadOwnerRows(TObjList& AList, TOwnerTree& ATree, const TOwnerRows& ARows, const Value& AParentId);
// Writes the changed nodes in the caller's change transaction: a row where a
// level is chosen, none at a starting level. Returns each node's new key, to
// be given to it once the transaction is committed.
std::vector<std::pair<TOwnerNode*, Value>> SaveOwnerRows(TObjList& AList, const TOwnerTree& ATree,
                                                        const TOwnerRows& ARows, const Value& AParentId);

}  // namespace korvanta
