#pragma once
// The advanced filter editor's work on a filter tree, without its window: the
// condition a dropped field makes, where the drop puts it (levels alternate
// "and" and "or"), deleting a node (a group left with one condition gives
// way to it), a node's text, and what the parameter panel offers for a node.

#include "TFltr.h"

#include <vector>

namespace korvanta {

// The fields the editor's field tree offers under a node reached along the
// path: the object's fields in order but virtual ones and those hidden from
// tables; a link already on the path is not offered again, so the tree ends.
std::vector<TFld*> FltrTreeFlds(const TObj& AObj, const TFldList& APath);
// A field may be dropped unless it is a link to a hierarchy.
bool CanDropFltrFld(const TFld& AFld);
// The condition of a dropped field: its operator, kind of value, preset value
// and preset function by the field's type (dates from ANow, the workstation's).
std::unique_ptr<TFltrIt> DroppedFltrIt(const TFld& AFld, const TFldList& APath, TDateTime ANow);
// Puts the condition in the tree: as the root of an empty filter; else into
// the target (the first root when none), a condition being turned into a
// group of itself first. Returns the condition.
TFltrIt* DropFltrIt(TFltr& AFltr, TFltrIt* ATarget, std::unique_ptr<TFltrIt> ANew);
// Removes the node with its conditions; the filter is cleared with its root.
void DeleteFltrIt(TFltr& AFltr, TFltrIt& ANode);
// The link conditions' display texts (a saved filter keeps the linked records' keys only).
void LoadFltrRefValues(TFltr& AFltr);
// The node as the conditions tree shows it.
QString FltrItText(TDB& db, const TFltrIt& ANode);

// What the parameter panel offers for a node (none: nothing focused).
struct TFltrItOffer {
    std::vector<TFltrItType> Types;
    std::vector<TFltrItTypeOfValue> Kinds;
    std::vector<TFltrItFn> Fns;
    bool NoEditable = false, TypeEditable = false, KindEditable = false, FnEditable = false, LagEditable = false,
         ValueEditable = false;
};
TFltrItOffer FltrItOffer(TDB& db, const TFltrIt* ANode);
// An offset typed as 0 is stored as none.
void SetFltrItLag(TFltrIt& ANode, int ALag);

// ---- the saved-filter commands ("Сохранить", "Сохранить как", "Переименовать",
// "Удалить"): a saved filter is changed or deleted by its owner only.

// Refuses a saved filter the user does not own.
void CheckOwnFltr(const TFltr& AFltr, qint64 AUserId);
// Saves the filter as a new one of the context (the storage column and its
// value), the user's own, with no access for others, under the name.
void SaveNewFltr(TFltr& AFltr, const QString& AFld, const Value& AFldValue, const QString& AName, qint64 AUserId);
// Saves a saved filter whole (head and conditions).
void SaveOwnFltr(TFltr& AFltr, qint64 AUserId);
// A new name for a saved filter; its owner and access kind stay.
void RenameFltr(TFltr& AFltr, const QString& AName, qint64 AUserId);
// Deletes a saved filter; the filter in memory becomes a new, unsaved one.
void DeleteFltr(TFltr& AFltr, qint64 AUserId);

}  // namespace korvanta
