#pragma once
// The formula editor's commands on a formula tree, without its window: the
// nodes the add commands make, adding, changing a node into another kind
// (its children stay), removing, dragging, and the nodes the editor asks
// about before it closes.

#include "catalogue/TObj.h"

#include <memory>
#include <vector>

namespace korvanta {

// A node of each kind the editor adds: a function, a field (with the links
// leading to it from the formula's object), a typed value.
std::unique_ptr<TFrmlIt> FuncFrmlIt(TFrmlFunc AFunc);
std::unique_ptr<TFrmlIt> FieldFrmlIt(TFld* AFld, const TFldList& APath);
std::unique_ptr<TFrmlIt> ValueFrmlIt(TFldType AType, const Value& AValue);

// Adds a node as the last child of AParent; without a parent it becomes the
// root of an empty formula (a formula has one root). Returns the node.
TFrmlIt* AddFrmlIt(TFrml& AFrml, TFrmlIt* AParent, std::unique_ptr<TFrmlIt> ANode);
// "Изменить на": the node becomes what AFrom is (function, field or value) and keeps its children.
void ChangeFrmlIt(TFrmlIt& ANode, const TFrmlIt& AFrom);
// Removes a node with its subtree; removing the root empties the formula.
void RemoveFrmlIt(TFrml& AFrml, TFrmlIt& ANode);
// A node dragged onto another becomes its last child: not onto itself or into its own subtree.
bool CanMoveFrmlIt(const TFrmlIt& ANode, const TFrmlIt& ATarget);
void MoveFrmlIt(TFrml& AFrml, TFrmlIt& ANode, TFrmlIt& ATarget);
// The nodes, depth first, that read a field of the formula's own object (no
// path) which an aggregation rule keeps: the editor asks about each.
std::vector<const TFrmlIt*> ReceiverFrmlIts(const TFrml& AFrml);

// The field types a formula's constant may have (marked usable in formulas), in code order.
std::vector<TFldType> FrmlFldTypes(TDB& db);

}  // namespace korvanta
