#pragma once
// The object browser: every object of the catalogue but the metadata ones,
// optionally with its child links under it; other windows pick an object
// or a link here.

#include "catalogue/TObj.h"
#include "ui/common/TMyToolBar.h"

#include <QAbstractItemModel>
#include <QTreeView>
#include <functional>

namespace korvanta {

class TObjTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    TObjTreeModel(TObjList& AList, bool AShowChilds, QObject* parent = nullptr);
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    TObj* ObjAt(const QModelIndex& AIndex) const;
    TDep* DepAt(const QModelIndex& AIndex) const;

private:
    std::vector<TObj*> objs_;
    std::vector<std::vector<TDep*>> deps_;
};

class TPnObj : public QWidget {
    Q_OBJECT
public:
    TPnObj(TObjList& AList, bool AShowChilds, QWidget* parent = nullptr);
    TObjTreeModel* Model;
    QTreeView* View;
    TObj* FObj = nullptr;
    TDep* FDep = nullptr;
    std::function<void()> OnChange;
    // Whichever is focused: the object, or the link (then the object is none).
    TObj* Obj() const { return FObj; }
    TDep* Dep() const { return FDep; }
};

}  // namespace korvanta
