#pragma once
// The rights window's item models, each over its part of the rights being
// edited (engine/rights): the groups and users, the rights on an object as a
// tree of settings, levels and owners, the layouts of an object or link, and
// the menu with the windows a user may open.

#include "engine/rights/TAccEdit.h"
#include "ui/common/TNodeTreeModel.h"
#include "ui/common/TRootTreeModel.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

class QMenu;

namespace korvanta {

class TGrpUsrModel : public TNodeTreeModel<TGrpUsrNode> {
public:
    explicit TGrpUsrModel(QObject* parent = nullptr) : TNodeTreeModel<TGrpUsrNode>(&TGrpUsrNode::Items, parent) {}

protected:
    QString Text(const TGrpUsrNode& ANode) const override { return ANode.Capt; }
    bool Movable() const override { return false; }
    bool CanDrop(const TGrpUsrNode&, const TGrpUsrNode&) const override { return false; }
    void Drop(TGrpUsrNode&, TGrpUsrNode&) override {}
};

// The rights on one object: feature flags (check boxes), the two levels
// (radio buttons under their heading), and under "Detail" the owners, each
// with the level chosen for records it owns.
struct TAccDataNode;
class TAccDataModel : public TRootTreeModel<TAccDataNode> {
public:
    enum { RadioRole = Qt::UserRole + 1 };
    TAccDataModel(TAccData& AData, QObject* parent = nullptr);
    ~TAccDataModel() override;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The node of a setting (a UOA column), of a level under its heading, of the owner "Detail" level.
    QModelIndex FlagIndex(const QString& AColumn) const;
    QModelIndex LevelIndex(const QString& AColumn, TAcc AAcc) const;
    TOwnerNode* OwnerAt(const QModelIndex& AIndex) const;
    QModelIndex IndexOfOwner(const TOwnerNode* AOwner) const;
    // The user or object changed: every check and caption is shown anew.
    void Reload();
    // An owner given a level (its menu's choice).
    void SetOwnerLevel(TOwnerNode& AOwner, TAcc AAcc);

private:
    bool Checkable(const TAccDataNode& ANode) const;
    TAccData& data_;
};

// The menu of the levels an owner may be given (each action's data its code); a choice calls AChoose.
std::unique_ptr<QMenu> OwnerLevelMenu(QWidget* AParent, const TOwnerTree& ATree, const TOwnerNode& AOwner,
                                      const std::function<void(int)>& AChoose);

// A radio button where the data model's levels are, a check box elsewhere.
class TRadioDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// One list of the layouts a user gets: checking one unchecks the others.
class TChoiceListModel : public QAbstractListModel {
public:
    TChoiceListModel(TAccInt& AInt, TAccInt::TKind AKind, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void Reload();

private:
    TAccInt& int_;
    TAccInt::TKind kind_;
};

// The data menu's objects and the windows a user may open, under their headings.
class TAccMenuModel : public QAbstractItemModel {
public:
    TAccMenuModel(TAccMenu& AMenu, QObject* parent = nullptr);
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 1; }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    TAccMenu::TNode* NodeAt(const QModelIndex& AIndex) const;
    void Reload();

private:
    TAccMenu& menu_;
};

}  // namespace korvanta
