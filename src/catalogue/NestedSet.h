#pragma once
// Placing rows read in left-number order into a tree kept as a nested set:
// a node P takes the row as its last child when P.left + 1 = row.left, or
// P.right = row.right + 1, or a child C of P has C.right + 1 = row.left;
// otherwise P's children are tried in order, each with the same test and
// then below it.

#include <memory>
#include <vector>

namespace korvanta {

// Takes a node out of a list of owned children; null when it is not there.
template <typename Node>
std::unique_ptr<Node> TakeChild(std::vector<std::unique_ptr<Node>>& AList, const Node* ANode)
{
    for (auto it = AList.begin(); it != AList.end(); ++it)
        if (it->get() == ANode) {
            std::unique_ptr<Node> taken = std::move(*it);
            AList.erase(it);
            return taken;
        }
    return nullptr;
}

// Node must offer Lft(), Rgt(), a `Parent` pointer and a children vector
// reached through `children(node)`.
template <typename Node, typename Children>
bool PlaceInNestedSet(Node& P, std::unique_ptr<Node>& row, Children children)
{
    auto& kids = children(P);
    bool accept = P.Lft() + 1 == row->Lft() || P.Rgt() == row->Rgt() + 1;
    for (size_t i = 0; !accept && i < kids.size(); ++i)
        accept = kids[i]->Rgt() + 1 == row->Lft();
    if (accept) {
        row->Parent = &P;
        kids.push_back(std::move(row));
        return true;
    }
    for (size_t i = 0; i < kids.size(); ++i)
        if (PlaceInNestedSet(*kids[i], row, children))
            return true;
    return false;
}

// The placement of table columns, card controls and hierarchies, which look
// at the left number only: a node P takes the row as its last child when
// P.left + 1 = row.left; the row follows P as the last child of P's parent
// when row.left = P.right + 1; otherwise P's children are tried in order.
template <typename Node, typename Children>
bool PlaceByLeft(Node& P, std::unique_ptr<Node>& row, Children children)
{
    if (P.Lft() + 1 == row->Lft()) {
        row->Parent = &P;
        children(P).push_back(std::move(row));
        return true;
    }
    if (P.Parent && row->Lft() == P.Rgt() + 1) {
        row->Parent = P.Parent;
        children(*P.Parent).push_back(std::move(row));
        return true;
    }
    auto& kids = children(P);
    for (size_t i = 0; i < kids.size(); ++i)
        if (PlaceByLeft(*kids[i], row, children))
            return true;
    return false;
}

// Renumbers a tree depth first from 1: left on entry, right after the children.
template <typename Node, typename Children, typename SetLftRgt>
qint64 RenumberNestedSet(Node& node, qint64 next, Children children, SetLftRgt set)
{
    const qint64 lft = next++;
    for (auto& kid : children(node))
        next = RenumberNestedSet(*kid, next, children, set);
    set(node, lft, next);
    return next + 1;
}

}  // namespace korvanta
