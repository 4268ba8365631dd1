#pragma once
// The grouped list: a record list and, for an object grouped by a
// hierarchy, the tree of groups beside it. The selected group filters the
// list to its direct members and is preset on new records; with none
// selected the list shows every record. Rows dropped on a group move there.

#include "TPnTbl.h"
#include "engine/layouts/TTreeGrp.h"

#include <QAbstractItemModel>
#include <QTreeView>

namespace korvanta {

// The groups as a tree for a view.
class TTreeGrpModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TTreeGrpModel(TTreeGrp& ATree, QObject* parent = nullptr);
    TTreeGrp& Tree;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }

    TTreeGrpItem* Item(const QModelIndex& AIndex) const;
    QModelIndex IndexOf(const TTreeGrpItem* AItem) const;
    void Reload(TObj* AObj);
    // Additions, renames and deletions through the tree, told to the view.
    TTreeGrpItem* AddUnder(TTreeGrpItem* AParent, const QString& ACapt);
    void Rename(TTreeGrpItem* AItem, const QString& ACapt);
    void Remove(TTreeGrpItem* AItem);
    // A list's rows dropped on a group (the group's id).
    std::function<void(const Value&)> OnDropOnGroup;

private:
    // Runs a change of the tree between the two halves of a reset.
    void Changing(const std::function<void()>& AChange);
};

class TPnTreeGrp : public QWidget {
    Q_OBJECT
public:
    TPnTreeGrp(TObjList& AList, QWidget* parent = nullptr);
    TTreeGrp Tree;
    TTreeGrpModel* Model;
    TMyToolBar* ToolBar;
    QTreeView* View;

    void Init(TObj* AObj);
    Value RecId() const;  // the current group: the one the toolbar acts on
    Value SelectedId() const;  // the group the list shows; null for all
    bool SetFocusRecId(const Value& AGrpId);
    void SetReadOnly(bool AOn);
    void Add();
    void Edit();
    void Delete();
    void Reload();
    std::function<void()> OnChange;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The longest caption the prompt takes.
    int CaptionLength() const;
};

class TPnGrpTbl : public QWidget {
    Q_OBJECT
public:
    TPnGrpTbl(TObjList& AList, QWidget* parent = nullptr);
    TPnTbl* PnTbl;
    TPnTreeGrp* PnTreeGrp = nullptr;  // only for an object grouped by a hierarchy

    void InitByUser(TObj* AObj, TDep* ADep, qint64 AUserId);
    void Open(const Value& ASelectedId = Value());
    Value RecId() const { return PnTbl->RecId(); }

private:
    void AttachTree();
    void GroupChanged();
    void MoveFocusedTo(const Value& AGrpId);
    TObjList& list_;
    TFld* treeFld_ = nullptr;
    bool noOpen_ = false;
};


}  // namespace korvanta
