/*
 * Provides a field tree for building filters. TFltrFldModel changes only which fields a node
 * offers, handing that choice to FltrTreeFlds, and TPnObjTree places the model in a read-only tree
 * view. SetObj loads an object and focuses the first row, Fld and Path report the current row, and
 * SetDragMode turns dragging fields out of the tree on or off.
 */
#include "TPnObjTree.h"

#include "engine/records/TFltrEdit.h"

#include <QTreeView>
#include <QVBoxLayout>

namespace korvanta {

std::vector<TFld*> TFltrFldModel::Fields(const TObj& AObj, const TFldList& APath) const
{
    return FltrTreeFlds(AObj, APath);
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
    // The first row is focused so Fld and Path answer right after SetObj; an empty model leaves
    // the current index as it was.
    if (Model->rowCount() > 0)
        Tree->setCurrentIndex(Model->index(0, 0));
}

void TPnObjTree::SetDragMode(bool AOn)
{
    Tree->setDragEnabled(AOn);
    // Drag only, as a copy, so fields can be taken from the tree but nothing can be dropped into
    // it.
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
