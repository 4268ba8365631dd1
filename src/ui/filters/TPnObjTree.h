#pragma once
// The field tree from which fields are dragged into a filter (and into a
// pivot report): virtual fields and those hidden from tables are not
// offered, nor a link already on the way down, so the tree ends.

#include "ui/data/TFldTreeModel.h"

#include <QWidget>

class QTreeView;

namespace korvanta {

class TFltrFldModel : public TFldTreeModel {
public:
    using TFldTreeModel::TFldTreeModel;

protected:
    std::vector<TFld*> Fields(const TObj& AObj, const TFldList& APath) const override;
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
