/*
 * Lists catalogue objects in a tree for picking. The model takes a snapshot at construction of the
 * non-metadata objects and, when asked, of each one's child links whose child object is not
 * metadata, and it never changes it afterwards. There are two levels: objects on top and links
 * under them. A link's index stores its object's row plus one as the internal id, so parent()
 * needs no pointers. TPnObj shows the model under a title and records the focused object or link
 * on each change of the current item.
 */
#include "TPnObj.h"

#include "ui/common/Common.h"

#include <QHeaderView>
#include <QVBoxLayout>

namespace korvanta {

TObjTreeModel::TObjTreeModel(TObjList& AList, bool AShowChilds, QObject* parent) : QAbstractItemModel(parent)
{
    // deps_ stays parallel to objs_: one entry, possibly empty, for each object kept, so
    // deps_[row] holds that row's links. Without AShowChilds every entry is empty.
    for (const auto& o : AList.Objs()) {
        if (o->Meta())
            continue;
        objs_.push_back(o.get());
        std::vector<TDep*> deps;
        if (AShowChilds)
            for (TDep* d : o->ChildDeps())
                if (d->ChildFld && d->ChildFld->Obj && !d->ChildFld->Obj->Meta())
                    deps.push_back(d);
        deps_.push_back(std::move(deps));
    }
}

// Internal id 0: an object; n > 0: a link under the object of row n - 1.
QModelIndex TObjTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // The row is checked against the parent's rowCount, so out-of-range rows give an invalid
    // index.
    if (column != 0 || row < 0 || row >= rowCount(parent))
        return QModelIndex();
    return createIndex(row, 0, parent.isValid() ? static_cast<quintptr>(parent.row() + 1) : 0);
}

QModelIndex TObjTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return QModelIndex();
    // The object's row is recovered from the id: an id of 3 gives row 2.
    return createIndex(static_cast<int>(child.internalId() - 1), 0, static_cast<quintptr>(0));
}

int TObjTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return static_cast<int>(objs_.size());
    // Links have no children.
    if (parent.internalId() != 0 || parent.column() != 0)
        return 0;
    return static_cast<int>(deps_[static_cast<size_t>(parent.row())].size());
}

int TObjTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

TObj* TObjTreeModel::ObjAt(const QModelIndex& AIndex) const
{
    // For a valid index, exactly one of ObjAt and DepAt is non-null.
    return AIndex.isValid() && AIndex.internalId() == 0 ? objs_[static_cast<size_t>(AIndex.row())] : nullptr;
}

TDep* TObjTreeModel::DepAt(const QModelIndex& AIndex) const
{
    if (!AIndex.isValid() || AIndex.internalId() == 0)
        return nullptr;
    return deps_[static_cast<size_t>(AIndex.internalId() - 1)][static_cast<size_t>(AIndex.row())];
}

QVariant TObjTreeModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return QVariant();
    if (TObj* o = ObjAt(index))
        return o->Name();
    return DepAt(index)->ChildName2();
}

TPnObj::TPnObj(TObjList& AList, bool AShowChilds, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* title = new TWinTitle(this);
    // The title comes from the object whose table is OBJ; without one, no title is set.
    if (TObj* meta = AList.FindObjByTable(QStringLiteral("OBJ")))
        title->SetTitle(meta->Name2());
    layout->addWidget(title);
    View = new QTreeView(this);
    View->header()->hide();
    Model = new TObjTreeModel(AList, AShowChilds, this);
    View->setModel(Model);
    layout->addWidget(View);
    // Both fields are set on every change, so an invalid index clears both, and a valid one sets
    // exactly one of them.
    connect(View->selectionModel(), &QItemSelectionModel::currentChanged, this, Guarded([this](const QModelIndex& i, const QModelIndex&) {
        FObj = Model->ObjAt(i);
        FDep = Model->DepAt(i);
        if (OnChange)
            OnChange();
    }));
}

}  // namespace korvanta
