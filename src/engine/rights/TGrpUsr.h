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

}  // namespace korvanta
