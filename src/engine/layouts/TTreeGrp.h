#pragma once
// The groups of a hierarchy object in memory: its records form one tree kept
// as a nested set (left and right numbers, caption), shown beside the lists
// of the objects it groups. Additions, renames and deletions are written at
// once, each in a transaction of its own that holds the tree against other
// users' changes and moves the numbers where they are stored; the tree is then
// read again, with whatever other users changed. A write that fails reads the
// tree again too, so memory never holds what the database does not.

#include "catalogue/TObj.h"

#include <functional>
#include <memory>
#include <vector>

namespace korvanta {

class TTreeGrpItem : public TSObj {
public:
    Value Id() const;
    qint64 Lft() const;
    qint64 Rgt() const;
    QString Capt() const;
    void SetCapt(const QString& ACapt);

    TTreeGrpItem* Parent = nullptr;
    std::vector<std::unique_ptr<TTreeGrpItem>> TreeItemList;

private:
    friend class TTreeGrp;
    TFld* pk_ = nullptr;
    TFld* lft_ = nullptr;
    TFld* rgt_ = nullptr;
    TFld* capt_ = nullptr;
};

class TTreeGrp {
public:
    explicit TTreeGrp(TObjList& list) : List(list) {}
    TObjList& List;

    TObj* FObj = nullptr;
    TFld* FldPK = nullptr;
    TFld* FldLft = nullptr;
    TFld* FldRgt = nullptr;
    TFld* FldCapt = nullptr;
    std::unique_ptr<TTreeGrpItem> RootTreeItem;
    // Told about a node just before it is deleted.
    std::function<void(TTreeGrpItem&)> OnBeforeDelete;

    void Load(TObj* AObj);
    std::unique_ptr<TTreeGrpItem> CreateTreeItem() const;
    // Each of these writes in a transaction of its own. A caption longer than
    // its column is refused.
    TTreeGrpItem* Add(TTreeGrpItem* AParentTreeItem, std::unique_ptr<TTreeGrpItem> ANewTreeItem);
    void Update(TTreeGrpItem* ATreeItem);
    // The node and its subtree go; records of the grouped objects that were in
    // them lose their group in the same transaction.
    void Delete(TTreeGrpItem* ATreeItem);

    // Every node, depth first (the root first).
    std::vector<TTreeGrpItem*> Items() const;
    TTreeGrpItem* FindById(const Value& AId) const;

private:
    // Locks the root row: the rest of the transaction has the tree to itself.
    void LockTree();
    // A node's stored numbers (left returned, right in ARgt), read in the change transaction.
    Value Numbers(const Value& AId, Value& ARgt);
    // Adds ABy to a number column from a point on.
    void Shift(const QString& AColumn, const Value& AFrom, bool AInclusive, qint64 ABy);
    void CheckCaption(const QString& ACapt) const;
    // Runs a write; on failure the tree is read again before the failure travels on.
    void Write(const std::function<void()>& step);
    TDB& db() const;
};

// A hierarchy's root group ("Корень", 1/2), in a transaction of its own.
void InsertTreeRoot(TObjList& list, TObj& treeObj);

}  // namespace korvanta
