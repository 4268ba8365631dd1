/*
 * Qt models for the rights editor: a tree of a user's rights on an object, checkable lists of
 * layout choices, and a two-level tree of menu headings and their entries. TAccDataModel builds
 * its node tree once in the constructor (flags, headings whose children are access levels, the
 * owners' tree hung under the own-access levels) and reads and writes every value through
 * TAccData; what may be checked depends on the data being loaded and on the object having a
 * hierarchy or an owner field. TRadioDelegate draws the level rows as radio buttons.
 * TChoiceListModel and TAccMenuModel map rows straight onto the lists of TAccInt and TAccMenu and
 * are checkable only while those are shown or a user is set. Each Reload repaints or resets the
 * views without changing the tree.
 */
#include "TAccModels.h"

#include "db/TDB.h"
#include "ui/common/Common.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>

namespace korvanta {

// ------------------------------------------------------------ rights on an object

struct TAccDataNode {
    // A flag is one check box bound to a UOA column; a heading groups levels or flags; a level is
    // one radio choice under its heading; an owner node mirrors one node of the owners' tree.
    enum Kind { nkFlag, nkHeading, nkLevel, nkOwner } kind = nkFlag;
    QString column;  // a flag's or a heading's UOA column
    QString capt;    // a fixed caption
    TAcc level = aNone;
    TOwnerNode* owner = nullptr;
    TAccDataNode* parent = nullptr;
    std::vector<std::unique_ptr<TAccDataNode>> kids;

    // The parent takes ownership, links the child back to itself and returns the raw pointer so
    // calls can be chained.
    TAccDataNode* Add(std::unique_ptr<TAccDataNode> n)
    {
        n->parent = this;
        kids.push_back(std::move(n));
        return kids.back().get();
    }
};

TAccDataModel::TAccDataModel(TAccData& AData, QObject* parent) : TRootTreeModel(parent), data_(AData)
{
    auto flag = [](const char* column) {
        auto n = std::make_unique<TAccDataNode>();
        n->kind = TAccDataNode::nkFlag;
        n->column = QString::fromLatin1(column);
        return n;
    };
    auto heading = [](const char* column, const QString& capt = QString()) {
        auto n = std::make_unique<TAccDataNode>();
        n->kind = TAccDataNode::nkHeading;
        n->column = QString::fromLatin1(column);
        n->capt = capt;
        return n;
    };
    auto levels = [](TAccDataNode& h, std::initializer_list<TAcc> accs) {
        for (TAcc a : accs) {
            auto n = std::make_unique<TAccDataNode>();
            n->kind = TAccDataNode::nkLevel;
            n->level = a;
            h.Add(std::move(n));
        }
    };
    // Held in a std::function so the lambda can call itself while walking the owners' tree depth
    // first.
    std::function<void(TAccDataNode&, TOwnerNode&)> owners = [&](TAccDataNode& into, TOwnerNode& o) {
        auto n = std::make_unique<TAccDataNode>();
        n->kind = TAccDataNode::nkOwner;
        n->owner = &o;
        TAccDataNode* added = into.Add(std::move(n));
        for (auto& c : o.Items)
            owners(*added, *c);
    };
    Root->Add(flag("UOA_ADD"));
    levels(*Root->Add(heading("NOOWNACC_ID")), {aNoAcc, aReadTbl, aReadCrd, aEdit, aFull});
    TAccDataNode* own = Root->Add(heading("OWNACC_ID"));
    // The own-access heading has aDetail as its last level, and the owners' tree hangs under that
    // level node.
    levels(*own, {aNoAcc, aReadTbl, aReadCrd, aEdit, aFull, aDetail});
    // Without an owners' root no owner nodes are made.
    if (AData.Owners.Root)
        owners(*own->kids.back(), *AData.Owners.Root);
    Root->Add(flag("UOA_TREE"));
    // A heading with no column and a fixed caption, holding the UOA_ADVFLTR flag.
    Root->Add(heading("", QStringLiteral("Сложный фильтр")))->Add(flag("UOA_ADVFLTR"));
    for (const char* f : {"UOA_IMPORT", "UOA_EXPORT", "UOA_TMDC", "UOA_DOUBLE"})
        Root->Add(flag(f));
}

TAccDataModel::~TAccDataModel() = default;

// Check elements exist with a user and an object; the hierarchy flag for an
// object with a hierarchy, the owners' levels for an object with an owner field.
bool TAccDataModel::Checkable(const TAccDataNode& n) const
{
    if (!data_.Loaded())
        return false;
    switch (n.kind) {
    // UOA_TREE can be checked only for an object with a hierarchy; every other flag whenever the
    // data is loaded.
    case TAccDataNode::nkFlag: return n.column != u"UOA_TREE" || data_.HasTree();
    // Levels under OWNACC_ID need an owner field; NOOWNACC_ID levels do not.
    case TAccDataNode::nkLevel: return n.parent->column != u"OWNACC_ID" || data_.HasOwnerField();
    case TAccDataNode::nkOwner: return data_.HasOwnerField();
    // Headings are never checkable.
    default: return false;
    }
}

QVariant TAccDataModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const TAccDataNode& n = *NodeAt(index);
    TDB& db = data_.List.db();
    if (role == Qt::DisplayRole) {
        switch (n.kind) {
        case TAccDataNode::nkLevel: return db.AccToName(n.level);
        case TAccDataNode::nkOwner: return n.owner->Caption(data_.Owners.Levels);
        default:
            // Flags and headings without a fixed caption are named by the UOA object's field for
            // their column.
            return n.capt.isEmpty() ? data_.List.GetObjByTable(QStringLiteral("UOA"))->GetFldByField(n.column)->Name()
                                    : n.capt;
        }
    }
    if (role == RadioRole)
        return n.kind == TAccDataNode::nkLevel;
    if (role == Qt::CheckStateRole && Checkable(n)) {
        if (n.kind == TAccDataNode::nkFlag)
            return data_.UOA.Flag(n.column) ? Qt::Checked : Qt::Unchecked;
        if (n.kind == TAccDataNode::nkLevel) {
            // The heading's current level is compared with the node's, so exactly one level under
            // a heading shows checked.
            const TAcc current = n.parent->column == u"OWNACC_ID" ? data_.UOA.Own() : data_.UOA.NoOwn();
            return current == n.level ? Qt::Checked : Qt::Unchecked;
        }
    }
    return {};
}

Qt::ItemFlags TAccDataModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const TAccDataNode& n = *NodeAt(index);
    Qt::ItemFlags f = Qt::ItemIsSelectable;
    // Owner nodes are greyed out while not checkable; other nodes stay enabled even when they
    // cannot be checked.
    if (n.kind != TAccDataNode::nkOwner || Checkable(n))
        f |= Qt::ItemIsEnabled;
    // Owner nodes never get a check box.
    if (Checkable(n) && (n.kind == TAccDataNode::nkFlag || n.kind == TAccDataNode::nkLevel))
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool TAccDataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    TAccDataNode* n = NodeAt(index);
    if (role != Qt::CheckStateRole || !index.isValid() || !Checkable(*n))
        return false;
    const bool on = value.toInt() == Qt::Checked;
    if (n->kind == TAccDataNode::nkFlag) {
        data_.SetFlag(n->column, on);
        emit dataChanged(index, index);
        return true;
    }
    // Unchecking a level is refused: the choice moves only by checking another level, and all its
    // sibling levels are repainted because the old one is unchecked too.
    if (n->kind == TAccDataNode::nkLevel && on) {
        data_.SetLevel(n->parent->column, n->level);
        const QModelIndex first = IndexOf(n->parent->kids.front().get()), last = IndexOf(n->parent->kids.back().get());
        emit dataChanged(first, last);
        return true;
    }
    return false;
}

QModelIndex TAccDataModel::FlagIndex(const QString& AColumn) const
{
    return Find([&](const TAccDataNode& n) { return n.kind == TAccDataNode::nkFlag && n.column == AColumn; });
}

QModelIndex TAccDataModel::LevelIndex(const QString& AColumn, TAcc AAcc) const
{
    // Only top-level headings are searched, with their direct levels.
    for (const auto& h : Root->kids)
        if (h->kind == TAccDataNode::nkHeading && h->column == AColumn)
            for (const auto& l : h->kids)
                if (l->level == AAcc)
                    return IndexOf(l.get());
    return {};
}

TOwnerNode* TAccDataModel::OwnerAt(const QModelIndex& AIndex) const
{
    const TAccDataNode* n = AIndex.isValid() ? NodeAt(AIndex) : nullptr;
    return n && n->kind == TAccDataNode::nkOwner ? n->owner : nullptr;
}

QModelIndex TAccDataModel::IndexOfOwner(const TOwnerNode* AOwner) const
{
    return Find([&](const TAccDataNode& n) { return n.owner == AOwner; });
}

void TAccDataModel::Reload()
{
    // The tree is fixed at construction, so a reload only repaints it.
    RepaintModel(*this);
}

void TAccDataModel::SetOwnerLevel(TOwnerNode& AOwner, TAcc AAcc)
{
    data_.SetOwnerLevel(AOwner, AAcc);
    const QModelIndex o = IndexOfOwner(&AOwner);
    emit dataChanged(o, o);
    // After an owner's level changes, the whole OWNACC_ID level range, aNoAcc through aDetail, is
    // repainted as well.
    const QModelIndex first = LevelIndex(QStringLiteral("OWNACC_ID"), aNoAcc),
                      last = LevelIndex(QStringLiteral("OWNACC_ID"), aDetail);
    emit dataChanged(first, last);
}

// The returned menu is owned by the caller; each action is one of the tree's choices for that
// owner, passes its level to AChoose and carries the level's code as an integer in its data.
std::unique_ptr<QMenu> OwnerLevelMenu(QWidget* AParent, const TOwnerTree& ATree, const TOwnerNode& AOwner,
                                      const std::function<void(int)>& AChoose)
{
    auto menu = std::make_unique<QMenu>(AParent);
    for (int level : ATree.Choices(AOwner)) {
        QAction* a = menu->addAction(ATree.Levels.Name(level), AParent, Guarded([AChoose, level] { AChoose(level); }));
        a->setData(ATree.Levels.Code(level).asInteger());
    }
    return menu;
}

void TRadioDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    // Only level rows that currently have a check state get a radio button.
    if (!index.data(TAccDataModel::RadioRole).toBool() || !index.data(Qt::CheckStateRole).isValid())
        return;
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QWidget* w = opt.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    const QRect check = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, w);
    // The check box drawn by the base is covered by a radio button in its place.
    painter->fillRect(check, (opt.state & QStyle::State_Selected) ? opt.palette.highlight() : opt.palette.base());
    QStyleOptionButton radio;
    radio.rect = check;
    // The radio button is on exactly when the row is checked.
    radio.state = QStyle::State_Enabled | (opt.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    style->drawPrimitive(QStyle::PE_IndicatorRadioButton, &radio, painter, w);
}

// ------------------------------------------------------------ layouts

TChoiceListModel::TChoiceListModel(TAccInt& AInt, TAccInt::TKind AKind, QObject* parent)
    : QAbstractListModel(parent), int_(AInt), kind_(AKind)
{
}

int TChoiceListModel::rowCount(const QModelIndex& parent) const
{
    // One row per choice in the list of kind_.
    return parent.isValid() ? 0 : static_cast<int>(int_.Lists[kind_].size());
}

QVariant TChoiceListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const TAccInt::TChoice& c = int_.Lists[kind_][static_cast<size_t>(index.row())];
    if (role == Qt::DisplayRole)
        return c.Caption;
    // Choices show a check state only while int_ is shown.
    if (role == Qt::CheckStateRole && int_.Shown())
        return c.Checked ? Qt::Checked : Qt::Unchecked;
    return {};
}

Qt::ItemFlags TChoiceListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return int_.Shown() ? f | Qt::ItemIsUserCheckable : f;
}

bool TChoiceListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || !int_.Shown())
        return false;
    int_.Check(kind_, static_cast<size_t>(index.row()), value.toInt() == Qt::Checked);
    // The whole list is repainted, since checking one entry may change others.
    emit dataChanged(this->index(0), this->index(rowCount() - 1));
    return true;
}

void TChoiceListModel::Reload()
{
    // An empty reset, as the list's length may have changed.
    beginResetModel();
    endResetModel();
}

// ------------------------------------------------------------ the menu

TAccMenuModel::TAccMenuModel(TAccMenu& AMenu, QObject* parent) : QAbstractItemModel(parent), menu_(AMenu) {}

// Internal id 0: a heading; n > 0: an entry under the heading of row n - 1.
QModelIndex TAccMenuModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0 || row >= rowCount(parent))
        return {};
    // An entry's internal id is its heading's row plus one, so entries of heading 2 carry id 3.
    return createIndex(row, 0, parent.isValid() ? static_cast<quintptr>(parent.row() + 1) : 0);
}

QModelIndex TAccMenuModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    // The parent is rebuilt as the heading at row id - 1.
    return createIndex(static_cast<int>(child.internalId() - 1), 0, static_cast<quintptr>(0));
}

int TAccMenuModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return static_cast<int>(menu_.Headings.size());
    // Entries have no children.
    if (parent.internalId() != 0 || parent.column() != 0)
        return 0;
    return static_cast<int>(menu_.Headings[static_cast<size_t>(parent.row())].Items.size());
}

TAccMenu::TNode* TAccMenuModel::NodeAt(const QModelIndex& AIndex) const
{
    if (!AIndex.isValid())
        return nullptr;
    if (AIndex.internalId() == 0)
        return &menu_.Headings[static_cast<size_t>(AIndex.row())];
    return &menu_.Headings[AIndex.internalId() - 1].Items[static_cast<size_t>(AIndex.row())];
}

QVariant TAccMenuModel::data(const QModelIndex& index, int role) const
{
    const TAccMenu::TNode* n = NodeAt(index);
    if (!n)
        return {};
    if (role == Qt::DisplayRole)
        return n->Caption;
    // Headings never have a check state; entries have one only while a user is set.
    if (role == Qt::CheckStateRole && index.internalId() != 0 && !menu_.UsrId().isNull())
        return n->Checked ? Qt::Checked : Qt::Unchecked;
    return {};
}

Qt::ItemFlags TAccMenuModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return index.internalId() != 0 && !menu_.UsrId().isNull() ? f | Qt::ItemIsUserCheckable : f;
}

bool TAccMenuModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    TAccMenu::TNode* n = NodeAt(index);
    if (role != Qt::CheckStateRole || !n || index.internalId() == 0 || menu_.UsrId().isNull())
        return false;
    menu_.Check(*n, value.toInt() == Qt::Checked);
    emit dataChanged(index, index);
    return true;
}

void TAccMenuModel::Reload()
{
    // Only the entries under each heading are repainted, not the headings.
    for (int h = 0; h < rowCount(); ++h) {
        const QModelIndex head = index(h, 0);
        if (rowCount(head) > 0)
            emit dataChanged(index(0, 0, head), index(rowCount(head) - 1, 0, head));
    }
}

}  // namespace korvanta
