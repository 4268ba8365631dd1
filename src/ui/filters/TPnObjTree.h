#pragma once
// The field tree of an object, from which fields are dragged into a filter
// (and, later, into a pivot report): the object's fields, each link opening
// onto the fields of the object it points to. A node knows its field and the
// links that lead to it; a drag carries the node and only this tree's own
// models take it back.

#include "catalogue/TObj.h"

#include <QAbstractItemModel>
#include <QWidget>
#include <memory>

class QMimeData;
class QTreeView;

namespace korvanta {

class TFltrFldModel : public QAbstractItemModel {
public:
    explicit TFltrFldModel(QObject* parent = nullptr);
    ~TFltrFldModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 1; }
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& AIndexes) const override;

    void SetObj(TObj* AObj);
    TObj* Obj() const { return obj_; }
    TFld* FldAt(const QModelIndex& AIndex) const;
    // The link fields from the object down to the node's field, outermost first.
    TFldList PathAt(const QModelIndex& AIndex) const;
    // The node of a field reached along a path, opening the links on the way; invalid when none.
    QModelIndex Find(const TFldList& APath, const TFld* AFld) const;
    // Whether a drag came from this tree; its field and path when it did.
    bool SelfVT(const QMimeData* AData, TFld** AFld = nullptr, TFldList* APath = nullptr) const;

private:
    struct Node;
    Node* NodeAt(const QModelIndex& AIndex) const;
    void Open(Node& ANode) const;
    TObj* obj_ = nullptr;
    std::unique_ptr<Node> root_;
};

class TPnObjTree : public QWidget {
public:
    explicit TPnObjTree(QWidget* parent = nullptr);
    void SetObj(TObj* AObj);
    // Fields are dragged out of the tree.
    void SetDragMode(bool AOn);
    // The focused field and the links that lead to it.
    TFld* Fld() const;
    TFldList Path() const;
    bool SelfVT(const QMimeData* AData) const { return Model->SelfVT(AData); }

    TFltrFldModel* Model;
    QTreeView* Tree;
};

}  // namespace korvanta
