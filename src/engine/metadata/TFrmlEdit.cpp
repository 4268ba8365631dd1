/*
 * Builds and edits formula trees in memory. The factory functions make a node of one kind, and
 * AddFrmlIt hangs it under a parent or makes it the root. ChangeFrmlIt rewrites a node's content
 * in place, and Take detaches a subtree, which RemoveFrmlIt discards and MoveFrmlIt re-attaches.
 * Ownership runs from RootFrmlIt down each FrmlItList through unique_ptr, while each node's Parent
 * is a plain back pointer that these functions keep in step. ReceiverFrmlIts and FrmlFldTypes only
 * read.
 */
#include "TFrmlEdit.h"

#include "catalogue/NestedSet.h"
#include "db/ExceptionPos.h"
#include "db/FbClient.h"
#include "db/TDB.h"

#include <functional>

namespace korvanta {

std::unique_ptr<TFrmlIt> FuncFrmlIt(TFrmlFunc AFunc)
{
    // Only Func is set; every other member keeps its default.
    auto n = std::make_unique<TFrmlIt>();
    n->Func = AFunc;
    return n;
}

std::unique_ptr<TFrmlIt> FieldFrmlIt(TFld* AFld, const TFldList& APath)
{
    auto n = std::make_unique<TFrmlIt>();
    n->FldValue = AFld;
    n->Path = APath;
    return n;
}

std::unique_ptr<TFrmlIt> ValueFrmlIt(TFldType AType, const Value& AValue)
{
    auto n = std::make_unique<TFrmlIt>();
    n->ConstType = AType;
    n->ConstValue = AValue;
    return n;
}

// The raw pointer is taken before the move empties ANode; the formula owns the node from then on.
TFrmlIt* AddFrmlIt(TFrml& AFrml, TFrmlIt* AParent, std::unique_ptr<TFrmlIt> ANode)
{
    TFrmlIt* added = ANode.get();
    if (!AParent) {
        // A second root is refused before anything changes, so ANode is destroyed when the call
        // unwinds.
        if (AFrml.RootFrmlIt)
            RaiseMsg(QStringLiteral("Выделите узел формулы, к которому добавить новый."));
        ANode->Parent = nullptr;
        AFrml.RootFrmlIt = std::move(ANode);
        return added;
    }
    ANode->Parent = AParent;
    AParent->FrmlItList.push_back(std::move(ANode));
    return added;
}

// Parent and FrmlItList are not touched, so the node keeps its place and its whole subtree.
void ChangeFrmlIt(TFrmlIt& ANode, const TFrmlIt& AFrom)
{
    ANode.Func = AFrom.Func;
    ANode.FldValue = AFrom.FldValue;
    ANode.Path = AFrom.Path;
    ANode.ConstType = AFrom.ConstType;
    ANode.ConstValue = AFrom.ConstValue;
}

namespace {

// Hands back ownership of ANode with its subtree; a parentless node that is not the root yields
// nullptr and nothing changes.
std::unique_ptr<TFrmlIt> Take(TFrml& AFrml, TFrmlIt& ANode)
{
    if (!ANode.Parent) {
        if (AFrml.RootFrmlIt.get() != &ANode)
            return nullptr;
        // RootFrmlIt is left empty, so the formula has no nodes.
        return std::move(AFrml.RootFrmlIt);
    }
    return TakeChild(ANode.Parent->FrmlItList, &ANode);
}

}  // namespace

void RemoveFrmlIt(TFrml& AFrml, TFrmlIt& ANode)
{
    // The returned pointer is dropped here, which destroys the node and its subtree; pointers into
    // them dangle afterwards.
    Take(AFrml, ANode);
}

bool CanMoveFrmlIt(const TFrmlIt& ANode, const TFrmlIt& ATarget)
{
    // Walks up from the target; meeting the node means the target is the node or inside its
    // subtree. Example: root R, child A, grandchild B; moving A onto B meets A, so false.
    for (const TFrmlIt* p = &ATarget; p; p = p->Parent)
        if (p == &ANode)
            return false;
    return true;
}

void MoveFrmlIt(TFrml& AFrml, TFrmlIt& ANode, TFrmlIt& ATarget)
{
    if (!CanMoveFrmlIt(ANode, ATarget))
        return;
    std::unique_ptr<TFrmlIt> moved = Take(AFrml, ANode);
    if (!moved)
        return;
    // Take leaves the old Parent in place, so it is reset to the target here.
    moved->Parent = &ATarget;
    ATarget.FrmlItList.push_back(std::move(moved));
}

std::vector<const TFrmlIt*> ReceiverFrmlIts(const TFrml& AFrml)
{
    std::vector<const TFrmlIt*> out;
    // Held in std::function so that the lambda can call itself.
    std::function<void(const TFrmlIt&)> walk = [&](const TFrmlIt& n) {
        // Parents come before their children. FldValue is dereferenced only after IsField(), and
        // an empty Path means the formula's own object.
        if (n.IsField() && n.Path.empty() && n.FldValue->TriDst() > 0)
            out.push_back(&n);
        for (const auto& c : n.FrmlItList)
            walk(*c);
    };
    if (AFrml.RootFrmlIt)
        walk(*AFrml.RootFrmlIt);
    return out;
}

std::vector<TFldType> FrmlFldTypes(TDB& db)
{
    std::vector<Value> codes;
    auto q = db.CreateIBSQLS(false);
    q->SetSQL(QStringLiteral("select FLDTYPE_ID from FLDTYPE where FLDTYPE_FRML = 1 order by FLDTYPE_ID"));
    // All codes are gathered and the query closed before CodeToFldType runs on each.
    for (q->ExecQuery(); !q->Eof(); q->Next())
        codes.push_back(q->FieldByName(QStringLiteral("FLDTYPE_ID")));
    q->Close();
    std::vector<TFldType> types;
    for (const Value& c : codes)
        types.push_back(db.CodeToFldType(c));
    return types;
}

}  // namespace korvanta
