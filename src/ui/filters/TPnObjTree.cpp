#include "TPnObjTree.h"

#include "engine/records/TFltrEdit.h"

#include <QMimeData>
#include <QTreeView>
#include <QVBoxLayout>

namespace korvanta {

namespace {
constexpr const char* kMime = "application/x-korvanta-field";
}

struct TFltrFldModel::Node {
    TFld* Fld = nullptr;
    TFldList Path;
    Node* Parent = nullptr;
    int Row = 0;
    bool Opened = false;
    std::vector<std::unique_ptr<Node>> Kids;
    bool IsLink() const { return Fld && Fld->FldType() == ftFK && Fld->FKObj; }
};

TFltrFldModel::TFltrFldModel(QObject* parent) : QAbstractItemModel(parent), root_(std::make_unique<Node>()) {}

TFltrFldModel::~TFltrFldModel() = default;

void TFltrFldModel::SetObj(TObj* AObj)
{
    beginResetModel();
    obj_ = AObj;
    root_ = std::make_unique<Node>();
    endResetModel();
}

// A node's children are made when the view first asks for them: links lead on and on.
void TFltrFldModel::Open(Node& ANode) const
{
    if (ANode.Opened)
        return;
    ANode.Opened = true;
    const TObj* obj = ANode.Fld ? ANode.Fld->FKObj : obj_;
    if (!obj || (ANode.Fld && !ANode.IsLink()))
        return;
    TFldList path = ANode.Path;
    if (ANode.Fld)
        path.push_back(ANode.Fld);
    for (TFld* f : FltrTreeFlds(*obj, path)) {
        auto n = std::make_unique<Node>();
        n->Fld = f;
        n->Path = path;
        n->Parent = &ANode;
        n->Row = static_cast<int>(ANode.Kids.size());
        ANode.Kids.push_back(std::move(n));
    }
}

TFltrFldModel::Node* TFltrFldModel::NodeAt(const QModelIndex& AIndex) const
{
    return AIndex.isValid() ? static_cast<Node*>(AIndex.internalPointer()) : root_.get();
}

QModelIndex TFltrFldModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0 || row >= rowCount(parent))
        return {};
    return createIndex(row, 0, NodeAt(parent)->Kids[static_cast<size_t>(row)].get());
}

QModelIndex TFltrFldModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const Node* p = NodeAt(child)->Parent;
    return p && p != root_.get() ? createIndex(p->Row, 0, const_cast<Node*>(p)) : QModelIndex();
}

int TFltrFldModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0 || !obj_)
        return 0;
    Node* n = NodeAt(parent);
    Open(*n);
    return static_cast<int>(n->Kids.size());
}

// A link shows its expander before it is opened.
bool TFltrFldModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return obj_ != nullptr;
    const Node* n = NodeAt(parent);
    return n->Opened ? !n->Kids.empty() : n->IsLink();
}

QVariant TFltrFldModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return NodeAt(index)->Fld->Name();
}

Qt::ItemFlags TFltrFldModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList TFltrFldModel::mimeTypes() const
{
    return {QString::fromLatin1(kMime)};
}

QMimeData* TFltrFldModel::mimeData(const QModelIndexList& AIndexes) const
{
    if (AIndexes.isEmpty() || !AIndexes.first().isValid())
        return nullptr;
    auto* m = new QMimeData;
    m->setData(QString::fromLatin1(kMime), QByteArray::number(reinterpret_cast<quintptr>(NodeAt(AIndexes.first()))));
    m->setProperty("model", QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    return m;
}

bool TFltrFldModel::SelfVT(const QMimeData* AData, TFld** AFld, TFldList* APath) const
{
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

TFld* TFltrFldModel::FldAt(const QModelIndex& AIndex) const
{
    return AIndex.isValid() ? NodeAt(AIndex)->Fld : nullptr;
}

TFldList TFltrFldModel::PathAt(const QModelIndex& AIndex) const
{
    return AIndex.isValid() ? NodeAt(AIndex)->Path : TFldList();
}

QModelIndex TFltrFldModel::Find(const TFldList& APath, const TFld* AFld) const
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

TPnObjTree::TPnObjTree(QWidget* parent) : QWidget(parent)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    Model = new TFltrFldModel(this);
    Tree = new QTreeView(this);
    Tree->setObjectName(QStringLiteral("FldTree"));
    Tree->setHeaderHidden(true);
    Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Tree->setModel(Model);
    v->addWidget(Tree);
}

void TPnObjTree::SetObj(TObj* AObj)
{
    Model->SetObj(AObj);
    if (Model->rowCount() > 0)
        Tree->setCurrentIndex(Model->index(0, 0));
}

void TPnObjTree::SetDragMode(bool AOn)
{
    Tree->setDragEnabled(AOn);
    Tree->setDragDropMode(AOn ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop);
    Tree->setDefaultDropAction(Qt::CopyAction);
}

TFld* TPnObjTree::Fld() const
{
    return Model->FldAt(Tree->currentIndex());
}

TFldList TPnObjTree::Path() const
{
    return Model->PathAt(Tree->currentIndex());
}

}  // namespace korvanta
