/*
 * Builds a one-column, lazily expanded tree of an object's fields for item views. Each Node owns
 * its children through unique_ptr, and each model index carries a raw Node pointer. Children are
 * made only when rowCount first asks for them, and Fields decides which ones appear. SetObj resets
 * the whole tree. A drag stores the node's address together with the model's own address, and
 * SelfVT reads the node back only when both the MIME format and that model address match this
 * model.
 */
#include "TFldTreeModel.h"

#include <QMimeData>
#include <functional>

namespace korvanta {

namespace {
// The MIME format under which a drag carries the dragged node's address as decimal text.
constexpr const char* kMime = "application/x-korvanta-field";
}

// Fld is null only for the root. Path holds the link fields leading to the node's parent object
// and does not include Fld itself. Row is the node's position in Parent->Kids, and parent() uses
// it to build an index.
struct TFldTreeModel::Node {
    TFld* Fld = nullptr;
    TFldList Path;
    Node* Parent = nullptr;
    int Row = 0;
    bool Opened = false;
    std::vector<std::unique_ptr<Node>> Kids;
    // Only a foreign-key field with a target object can be opened, so the tree keeps growing only
    // along links.
    bool IsLink() const { return Fld && Fld->FldType() == ftFK && Fld->FKObj; }
};

TFldTreeModel::TFldTreeModel(QObject* parent) : QAbstractItemModel(parent), root_(std::make_unique<Node>()) {}

TFldTreeModel::~TFldTreeModel() = default;

void TFldTreeModel::SetObj(TObj* AObj)
{
    // The nodes are replaced between beginResetModel and endResetModel, so views drop every index
    // whose internal pointer refers to a node freed with the old root.
    beginResetModel();
    obj_ = AObj;
    root_ = std::make_unique<Node>();
    endResetModel();
}

// A node's children are made when the view first asks for them: links lead on and on.
void TFldTreeModel::Open(Node& ANode) const
{
    // Opened is set before the checks below, so a plain field or a link with no target is never
    // tried again: a node is opened at most once.
    if (ANode.Opened)
        return;
    ANode.Opened = true;
    const TObj* obj = ANode.Fld ? ANode.Fld->FKObj : obj_;
    if (!obj || (ANode.Fld && !ANode.IsLink()))
        return;
    // Children get this node's path plus its own field. For example, root's link Customer has an
    // empty Path, its children have {Customer}, and a City link under it gives its children
    // {Customer, City}.
    TFldList path = ANode.Path;
    if (ANode.Fld)
        path.push_back(ANode.Fld);
    for (TFld* f : Fields(*obj, path)) {
        auto n = std::make_unique<Node>();
        n->Fld = f;
        n->Path = path;
        n->Parent = &ANode;
        n->Row = static_cast<int>(ANode.Kids.size());
        ANode.Kids.push_back(std::move(n));
    }
}

TFldTreeModel::Node* TFldTreeModel::NodeAt(const QModelIndex& AIndex) const
{
    // An invalid index stands for the root, which is the parent of the top-level fields.
    return AIndex.isValid() ? static_cast<Node*>(AIndex.internalPointer()) : root_.get();
}

QModelIndex TFldTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // rowCount opens the parent first, so Kids is filled before it is indexed here.
    if (column != 0 || row < 0 || row >= rowCount(parent))
        return {};
    return createIndex(row, 0, NodeAt(parent)->Kids[static_cast<size_t>(row)].get());
}

QModelIndex TFldTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const Node* p = NodeAt(child)->Parent;
    // Top-level nodes report an invalid parent, as Qt expects for children of the root.
    return p && p != root_.get() ? createIndex(p->Row, 0, const_cast<Node*>(p)) : QModelIndex();
}

int TFldTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0 || !obj_)
        return 0;
    Node* n = NodeAt(parent);
    Open(*n);
    return static_cast<int>(n->Kids.size());
}

// A link shows its expander before it is opened.
bool TFldTreeModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return obj_ != nullptr;
    const Node* n = NodeAt(parent);
    // Before a node is opened, a link claims children so the view shows an expander without
    // building them. After opening, the real count is used, so a link whose target offers no
    // fields loses its expander.
    return n->Opened ? !n->Kids.empty() : n->IsLink();
}

QVariant TFldTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return NodeAt(index)->Fld->Name();
}

Qt::ItemFlags TFldTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList TFldTreeModel::mimeTypes() const
{
    return {QString::fromLatin1(kMime)};
}

QMimeData* TFldTreeModel::mimeData(const QModelIndexList& AIndexes) const
{
    if (AIndexes.isEmpty() || !AIndexes.first().isValid())
        return nullptr;
    auto* m = new QMimeData;
    m->setData(QString::fromLatin1(kMime), QByteArray::number(reinterpret_cast<quintptr>(NodeAt(AIndexes.first()))));
    m->setProperty("model", QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    return m;
}

bool TFldTreeModel::SelfVT(const QMimeData* AData, TFld** AFld, TFldList* APath) const
{
    // A drag with the same MIME type that came from another model instance is refused.
    if (!AData || !AData->hasFormat(QString::fromLatin1(kMime)) ||
        AData->property("model").value<quintptr>() != reinterpret_cast<quintptr>(this))
        return false;
    const auto* n = reinterpret_cast<const Node*>(AData->data(QString::fromLatin1(kMime)).toULongLong());
    if (AFld)
        *AFld = n->Fld;
    if (APath)
        *APath = n->Path;
    return true;
}

TFld* TFldTreeModel::FldAt(const QModelIndex& AIndex) const
{
    return AIndex.isValid() ? NodeAt(AIndex)->Fld : nullptr;
}

TFldList TFldTreeModel::PathAt(const QModelIndex& AIndex) const
{
    return AIndex.isValid() ? NodeAt(AIndex)->Path : TFldList();
}

// Walks from the root and picks each link of APath among the current node's children by pointer;
// rowCount opens every node on the way. Find({Customer}, City) first finds Customer among the top
// fields, then City among Customer's fields.
QModelIndex TFldTreeModel::Find(const TFldList& APath, const TFld* AFld) const
{
    QModelIndex at;
    auto child = [&](const TFld* f) -> QModelIndex {
        for (int r = 0, rows = rowCount(at); r < rows; ++r)
            if (FldAt(index(r, 0, at)) == f)
                return index(r, 0, at);
        return {};
    };
    for (const TFld* link : APath) {
        at = child(link);
        if (!at.isValid())
            return {};
    }
    return child(AFld);
}

bool TFldTreeModel::IsLink(const QModelIndex& AIndex) const
{
    return AIndex.isValid() && NodeAt(AIndex)->IsLink();
}

std::vector<TFld*> TFldTreeModel::Fields(const TObj& AObj, const TFldList& APath) const
{
    std::vector<TFld*> out;
    // Below a link (a non-empty path), primary-key fields are left out, because the link itself
    // stands for the key. At the top level all fields are kept.
    for (TFld* f : AObj.FldList)
        if (!(f->FldType() == ftPK && !APath.empty()))
            out.push_back(f);
    return out;
}

void TFldTreeModel::Repaint()
{
    // Only what was made: links lead on without end.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        const Node* n = NodeAt(parent);
        // Nodes never opened are skipped, because opening them here would build children endlessly
        // along links.
        if (!n->Opened || n->Kids.empty())
            return;
        // Sends one dataChanged per opened parent, covering all of its rows.
        emit dataChanged(index(0, 0, parent), index(static_cast<int>(n->Kids.size()) - 1, 0, parent));
        for (size_t r = 0; r < n->Kids.size(); ++r)
            walk(index(static_cast<int>(r), 0, parent));
    };
    walk(QModelIndex());
}

}  // namespace korvanta
