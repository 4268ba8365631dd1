#pragma once
// The field tree of an object: its fields, each link opening onto the fields
// of the object it points to, made as the view asks for them. A node knows
// its field and the links that lead to it; a drag carries the node, and only
// the model it came from takes it back. Which fields a node offers is the
// subclass's to say (the table layout editor, the advanced filter editor).

#include "catalogue/TObj.h"

#include <QAbstractItemModel>
#include <QWidget>
#include <memory>

class QMimeData;
class QTreeView;

namespace korvanta {

class TFldTreeModel : public QAbstractItemModel {
public:
    explicit TFldTreeModel(QObject* parent = nullptr);
    ~TFldTreeModel() override;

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
    bool IsLink(const QModelIndex& AIndex) const;
    // The node of a field reached along a path, opening the links on the way; invalid when none.
    QModelIndex Find(const TFldList& APath, const TFld* AFld) const;
    // Whether a drag came from this tree; its field and path when it did.
    bool SelfVT(const QMimeData* AData, TFld** AFld = nullptr, TFldList* APath = nullptr) const;
    // The texts changed (a caption, a sort): the nodes made so far are painted again.
    void Repaint();

protected:
    // The fields a node of the object reached along the path offers (a link's
    // own key is the link itself: every field but the key, unless said otherwise).
    virtual std::vector<TFld*> Fields(const TObj& AObj, const TFldList& APath) const;

private:
    struct Node;
    Node* NodeAt(const QModelIndex& AIndex) const;
    void Open(Node& ANode) const;
    TObj* obj_ = nullptr;
    std::unique_ptr<Node> root_;
};

}  // namespace korvanta
