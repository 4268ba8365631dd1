#pragma once
// The table layout editor. Its field tree shows an object's fields, a link
// opening onto the fields of the object it points to; a check box marks a
// field as a column of the layout (the links on its way become the column's
// groups). Below, the layout's columns as a list header: dragged into their
// order, sized, sorted by a click. "Сохранить" writes the layout.

#include "engine/layouts/TTbl.h"
#include "ui/common/TMyToolBar.h"
#include "ui/data/TFldTreeModel.h"

#include <QAbstractItemModel>
#include <QWidget>
#include <functional>
#include <memory>

class QStandardItemModel;
class QTableView;
class QTreeView;

namespace korvanta {

// The field tree bound to a layout's column tree: the marked nodes are its columns.
class TFldTreeChkModel : public TFldTreeModel {
    Q_OBJECT
public:
    TFldTreeChkModel(TObjList& AList, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Another object (null: none) with the layout its marks go to: one kept
    // elsewhere (a template's, shown as it is) or, by default, the model's
    // own, emptied.
    void SetObj(TObj* AObj, TTblTree* ATree = nullptr);
    TTblTree& Tree() { return *tree_; }
    void SetShowChecks(bool AOn);
    bool ShowChecks() const { return showChecks_; }

    // Whether the node has a check box: a field that is not a link.
    bool Checkable(const QModelIndex& AIndex) const;
    TTblIt* ColumnAt(const QModelIndex& AIndex) const;
    // Marks or unmarks a node, as a click on its check box does.
    void Mark(const QModelIndex& AIndex, bool AOn);

    // Told after a column is added, before one is removed.
    std::function<void(TTblIt*)> OnAdded, OnRemoving;

private:
    TTblTree own_;
    TTblTree* tree_ = &own_;
    bool showChecks_ = false;
};

// Every column of the model's layout shown marked: the links on its way opened.
void ExpandColumns(TFldTreeChkModel& AModel, QTreeView& ATree);

class TPnObjTreeChkTbl : public QWidget {
    Q_OBJECT
public:
    TPnObjTreeChkTbl(TObjList& AList, QWidget* parent = nullptr);

    // The object whose fields the tree shows (null: none; the layout goes too).
    void SetObj(TObj* AObj);
    TObj* Obj() const { return Model->Obj(); }
    // Loads a layout of the object (null: none, no check boxes).
    void SetTblId(const Value& AId);
    const Value& TblId() const { return tblId_; }
    // Writes the layout with the preview's order, widths and sort, in one transaction.
    void Save();
    // Asks for the focused column's caption (the node is marked when it was not).
    void Rename();
    void SetSort(const QModelIndex& AIndex, TTblTree::Sort ASort);

    TFldTreeChkModel* Model;
    QTreeView* Tree;
    TMyToolBar* ToolBar;
    QTableView* Preview;
    QStandardItemModel* PreviewModel;

private:
    // The preview shows the layout's columns: in their stored order and
    // widths, or as the user has dragged and sized them so far.
    void ShowColumns(bool AStored = false);
    void AddPreviewColumn(TTblIt* AColumn);
    int ColumnOf(const TTblIt* AColumn) const;
    void UpdateButtons();
    // The width of a new or renamed column: the field type's, or the caption's plus 15.
    int ColumnWidth(const TTblIt& AColumn) const;

    TObjList& list_;
    Value tblId_;
    std::vector<TTblIt*> columns_;  // the preview's logical columns
    bool loading_ = false;
    double scale_ = 1.0;
};

}  // namespace korvanta
