#pragma once
// A tree view's model over a tree the program keeps itself: nodes that know
// their parent and own their children (a card's controls, a formula's
// nodes). One node stands at the top. A node dragged onto another is handed
// to the subclass, which moves it in its own tree; the model then shows the
// tree anew.

#include <QAbstractItemModel>
#include <QMimeData>
#include <memory>
#include <vector>

namespace korvanta {

template <class Node>
class TNodeTreeModel : public QAbstractItemModel {
public:
    using Children = std::vector<std::unique_ptr<Node>> Node::*;

    TNodeTreeModel(Children AChildren, QObject* parent = nullptr) : QAbstractItemModel(parent), kids_(AChildren) {}

    // The node at the top (none: an empty tree); the view shows it anew.
    void SetTop(Node* ATop)
    {
        beginResetModel();
        top_ = ATop;
        endResetModel();
    }
    Node* Top() const { return top_; }
    // Around a change of the tree's shape made outside the model.
    void BeginChange() { beginResetModel(); }
    void EndChange() { endResetModel(); }
    // The texts changed, not the shape.
    void Repaint()
    {
        if (top_)
            RepaintUnder(IndexOf(top_));
    }

    Node* NodeAt(const QModelIndex& AIndex) const
    {
        return AIndex.isValid() ? static_cast<Node*>(AIndex.internalPointer()) : nullptr;
    }
    QModelIndex IndexOf(const Node* ANode) const
    {
        if (!ANode || !top_)
            return {};
        if (ANode == top_)
            return createIndex(0, 0, const_cast<Node*>(ANode));
        const auto& siblings = ANode->Parent->*kids_;
        for (size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i].get() == ANode)
                return createIndex(static_cast<int>(i), 0, const_cast<Node*>(ANode));
        return {};
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        if (column != 0 || row < 0)
            return {};
        if (!parent.isValid())
            return row == 0 && top_ ? createIndex(0, 0, top_) : QModelIndex();
        const auto& kids = NodeAt(parent)->*kids_;
        if (static_cast<size_t>(row) >= kids.size())
            return {};
        return createIndex(row, 0, kids[static_cast<size_t>(row)].get());
    }
    QModelIndex parent(const QModelIndex& child) const override
    {
        const Node* n = NodeAt(child);
        return n && n != top_ ? IndexOf(n->Parent) : QModelIndex();
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        if (parent.column() > 0)
            return 0;
        if (!parent.isValid())
            return top_ ? 1 : 0;
        return static_cast<int>((NodeAt(parent)->*kids_).size());
    }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 1; }
    QVariant data(const QModelIndex& AIndex, int role = Qt::DisplayRole) const override
    {
        const Node* n = NodeAt(AIndex);
        if (!n || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        return Text(*n);
    }
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override
    {
        if (!AIndex.isValid())
            return Qt::NoItemFlags;
        const Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        return Movable() ? f | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled : f;
    }

    // Dragging stays inside this tree: the node travels as its address.
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override { return {QString::fromLatin1(kMime)}; }
    QMimeData* mimeData(const QModelIndexList& AIndexes) const override
    {
        if (AIndexes.isEmpty())
            return nullptr;
        auto* m = new QMimeData;
        m->setData(QString::fromLatin1(kMime), QByteArray::number(reinterpret_cast<quintptr>(NodeAt(AIndexes.first()))));
        m->setProperty("model", QVariant::fromValue(reinterpret_cast<quintptr>(this)));
        return m;
    }
    bool canDropMimeData(const QMimeData* AData, Qt::DropAction, int row, int, const QModelIndex& parent) const override
    {
        Node* dragged = Dragged(AData);
        Node* target = Target(row, parent);
        return dragged && target && CanDrop(*dragged, *target);
    }
    bool dropMimeData(const QMimeData* AData, Qt::DropAction AAction, int row, int column,
                      const QModelIndex& parent) override
    {
        if (!canDropMimeData(AData, AAction, row, column, parent))
            return false;
        Node* dragged = Dragged(AData);
        Node* target = Target(row, parent);
        beginResetModel();
        Drop(*dragged, *target);
        endResetModel();
        Dropped(*dragged);
        // False: the view is not to remove the dragged row, the node has moved already.
        return false;
    }

protected:
    virtual QString Text(const Node& ANode) const = 0;
    // Whether nodes are dragged at all.
    virtual bool Movable() const { return true; }
    virtual bool CanDrop(const Node& ADragged, const Node& ATarget) const = 0;
    virtual void Drop(Node& ADragged, Node& ATarget) = 0;
    // After a drop, the tree shown anew.
    virtual void Dropped(Node&) {}

private:
    static constexpr const char* kMime = "application/x-korvanta-tree-node";

    Node* Dragged(const QMimeData* AData) const
    {
        if (!AData || !AData->hasFormat(QString::fromLatin1(kMime)) ||
            AData->property("model").value<quintptr>() != reinterpret_cast<quintptr>(this))
            return nullptr;
        return reinterpret_cast<Node*>(AData->data(QString::fromLatin1(kMime)).toULongLong());
    }
    // A drop between two rows counts as a drop onto the row below.
    Node* Target(int row, const QModelIndex& parent) const
    {
        if (row >= 0) {
            const QModelIndex at = index(row, 0, parent);
            if (at.isValid())
                return NodeAt(at);
        }
        return NodeAt(parent);
    }
    void RepaintUnder(const QModelIndex& AIndex)
    {
        emit dataChanged(AIndex, AIndex);
        for (int i = 0; i < rowCount(AIndex); ++i)
            RepaintUnder(index(i, 0, AIndex));
    }

    Children kids_;
    Node* top_ = nullptr;
};

}  // namespace korvanta
