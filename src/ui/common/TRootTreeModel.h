#pragma once
// A tree view's model over nodes it keeps itself under an unseen root, each
// knowing its parent and owning its children (members `parent` and `kids`).
// The subclass builds the nodes and says what each shows.

#include <QAbstractItemModel>
#include <functional>
#include <memory>
#include <vector>

namespace korvanta {

template <class Node>
class TRootTreeModel : public QAbstractItemModel {
public:
    using QAbstractItemModel::QAbstractItemModel;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        const Node* p = NodeAt(parent);
        if (column != 0 || row < 0 || static_cast<size_t>(row) >= p->kids.size())
            return {};
        return createIndex(row, 0, p->kids[static_cast<size_t>(row)].get());
    }
    QModelIndex parent(const QModelIndex& child) const override
    {
        return child.isValid() ? IndexOf(NodeAt(child)->parent) : QModelIndex();
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.column() > 0 ? 0 : static_cast<int>(NodeAt(parent)->kids.size());
    }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 1; }

protected:
    Node* NodeAt(const QModelIndex& AIndex) const
    {
        return AIndex.isValid() ? static_cast<Node*>(AIndex.internalPointer()) : Root.get();
    }
    QModelIndex IndexOf(const Node* ANode) const
    {
        if (!ANode || ANode == Root.get())
            return {};
        const auto& siblings = ANode->parent->kids;
        for (size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i].get() == ANode)
                return createIndex(static_cast<int>(i), 0, const_cast<Node*>(ANode));
        return {};
    }
    // The first node, depth first, that matches.
    QModelIndex Find(const std::function<bool(const Node&)>& AMatch) const
    {
        std::function<const Node*(const Node&)> find = [&](const Node& n) -> const Node* {
            if (AMatch(n))
                return &n;
            for (const auto& c : n.kids)
                if (const Node* f = find(*c))
                    return f;
            return nullptr;
        };
        return IndexOf(find(*Root));
    }

    std::unique_ptr<Node> Root = std::make_unique<Node>();
};

}  // namespace korvanta
