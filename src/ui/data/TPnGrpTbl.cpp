/*
 * Shows the groups of a hierarchy beside a record list. TTreeGrpModel exposes a TTreeGrp as a Qt
 * item model, with a single root row and item pointers as internal pointers, and wraps every
 * change of the tree in a model reset. TPnTreeGrp puts that model in a view with a toolbar and
 * keys for add, rename, delete and reload, and reports selection changes through OnChange.
 * TPnGrpTbl hosts the record list and, when the object has a tree, splits it with the tree panel.
 * The selected group sets the list's group filter, and rows dragged from the list's grid onto a
 * group move there; across each change the panel keeps group ids, not item pointers, and finds the
 * item again by id.
 */
#include "TPnGrpTbl.h"

#include "TFmCrd.h"
#include "db/TDB.h"
#include "ui/common/Common.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <QScopeGuard>
#include <QScopedValueRollback>

namespace korvanta {

// ------------------------------------------------------------ model

TTreeGrpModel::TTreeGrpModel(TTreeGrp& ATree, QObject* parent) : QAbstractItemModel(parent), Tree(ATree) {}

// A valid index always carries its item; an invalid one stands for the top level.
TTreeGrpItem* TTreeGrpModel::Item(const QModelIndex& AIndex) const
{
    return AIndex.isValid() ? static_cast<TTreeGrpItem*>(AIndex.internalPointer()) : nullptr;
}

// The row is found by a linear search among the parent's children, and the root is always row 0.
// An item missing from its parent's list gives an invalid index.
QModelIndex TTreeGrpModel::IndexOf(const TTreeGrpItem* AItem) const
{
    if (!AItem)
        return QModelIndex();
    if (!AItem->Parent)
        return createIndex(0, 0, const_cast<TTreeGrpItem*>(AItem));
    const auto& siblings = AItem->Parent->TreeItemList;
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == AItem)
            return createIndex(static_cast<int>(i), 0, const_cast<TTreeGrpItem*>(AItem));
    return QModelIndex();
}

// The top level holds only the root: row 0 when a root exists, nothing otherwise.
QModelIndex TTreeGrpModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    if (!parent.isValid())
        return row == 0 && Tree.RootTreeItem ? createIndex(0, 0, Tree.RootTreeItem.get()) : QModelIndex();
    TTreeGrpItem* p = Item(parent);
    if (static_cast<size_t>(row) >= p->TreeItemList.size())
        return QModelIndex();
    return createIndex(row, 0, p->TreeItemList[static_cast<size_t>(row)].get());
}

// The root's null Parent makes IndexOf return an invalid index, so the root sits at the top level.
QModelIndex TTreeGrpModel::parent(const QModelIndex& child) const
{
    TTreeGrpItem* c = Item(child);
    return c ? IndexOf(c->Parent) : QModelIndex();
}

int TTreeGrpModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return Tree.RootTreeItem ? 1 : 0;
    return static_cast<int>(Item(parent)->TreeItemList.size());
}

int TTreeGrpModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant TTreeGrpModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return QVariant();
    return Item(index)->Capt();
}

// Every item takes drops, but none is draggable, so drags reach the tree only from outside it.
Qt::ItemFlags TTreeGrpModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled : Qt::NoItemFlags;
}

// The standard Qt item-list format that item views put on drags of their rows, so rows dragged
// from the list's grid qualify.
QStringList TTreeGrpModel::mimeTypes() const
{
    return {QStringLiteral("application/x-qabstractitemmodeldatalist")};
}

// A drop must land on an item; drops between rows or on empty space are refused.
bool TTreeGrpModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex& parent) const
{
    return parent.isValid() && data->hasFormat(mimeTypes().front());
}

bool TTreeGrpModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                 const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    if (OnDropOnGroup)
        Guarded([&] { OnDropOnGroup(Item(parent)->Id()); })();
    // The list takes its row out itself: the drag's source removes nothing.
    return false;
}

void TTreeGrpModel::Changing(const std::function<void()>& AChange)
{
    // A failed write reads the tree again: the view hears of the whole tree anew either way.
    beginResetModel();
    // The guard ends the reset even when the change throws, so the view is never left inside an
    // unfinished reset.
    const auto end = qScopeGuard([this] { endResetModel(); });
    AChange();
}

void TTreeGrpModel::Reload(TObj* AObj)
{
    Changing([&] { Tree.Load(AObj); });
}

TTreeGrpItem* TTreeGrpModel::AddUnder(TTreeGrpItem* AParent, const QString& ACapt)
{
    TTreeGrpItem* added = nullptr;
    Changing([&] {
        auto item = Tree.CreateTreeItem();
        item->SetCapt(ACapt);
        added = Tree.Add(AParent, std::move(item));
    });
    return added;
}

void TTreeGrpModel::Rename(TTreeGrpItem* AItem, const QString& ACapt)
{
    Changing([&] {
        AItem->SetCapt(ACapt);
        Tree.Update(AItem);
    });
}

void TTreeGrpModel::Remove(TTreeGrpItem* AItem)
{
    Changing([&] { Tree.Delete(AItem); });
}

// ------------------------------------------------------------ tree panel

TPnTreeGrp::TPnTreeGrp(TObjList& AList, QWidget* parent) : QWidget(parent), Tree(AList)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolBar = new TMyToolBar(this);
    layout->addWidget(ToolBar);
    View = new QTreeView(this);
    View->setObjectName(QStringLiteral("TreeGrp"));
    View->header()->hide();
    View->setAcceptDrops(true);
    View->setDropIndicatorShown(true);
    // The tree accepts drops but never starts a drag.
    View->setDragDropMode(QAbstractItemView::DropOnly);
    // Keys arrive at the view, while mouse and drag events arrive at its viewport, so both are
    // filtered.
    View->installEventFilter(this);
    View->viewport()->installEventFilter(this);
    layout->addWidget(View);
    Model = new TTreeGrpModel(Tree, this);
    View->setModel(Model);
    // Any toolbar click returns the focus to the view, where the key filter works.
    ToolBar->OnBtnClick = [this] { View->setFocus(); };
    ToolBar->AddButton(btAdd, QStringLiteral("Добавить"), nullptr, [this] { Add(); });
    ToolBar->AddButton(btEdit, QStringLiteral("Изменить"), nullptr, [this] { Edit(); });
    ToolBar->AddButton(btDel, QStringLiteral("Удалить"), nullptr, [this] { Delete(); });
    // The list follows the selected group, never the current one alone: the
    // view makes its first item current, unselected, whenever it takes the
    // focus (Tab, a click on the toolbar, a window opened over it).
    connect(View->selectionModel(), &QItemSelectionModel::selectionChanged, this, Guarded([this] {
        if (OnChange)
            OnChange();
    }));
}

void TPnTreeGrp::Init(TObj* AObj)
{
    Model->Reload(AObj);
    // Index (0, 0) is the root, so only the top level opens.
    View->expand(Model->index(0, 0));
}

// The group is found again by id after the reset. When it cannot be reselected, or none was
// selected, OnChange is called directly so the list follows the empty selection.
void TPnTreeGrp::Reload()
{
    const Value shown = SelectedId();
    Model->Reload(Tree.FObj);
    View->expand(Model->index(0, 0));
    if (!SetFocusRecId(shown) && OnChange)
        OnChange();
}

// The current item and the selection can differ: the view may make an item current without
// selecting it.
Value TPnTreeGrp::RecId() const
{
    TTreeGrpItem* item = Model->Item(View->currentIndex());
    return item ? item->Id() : Value();
}

Value TPnTreeGrp::SelectedId() const
{
    const QModelIndexList selected = View->selectionModel()->selectedIndexes();
    TTreeGrpItem* item = selected.isEmpty() ? nullptr : Model->Item(selected.front());
    return item ? item->Id() : Value();
}

// A null id, or an id the tree no longer has, changes nothing and returns false. Otherwise
// ClearAndSelect makes the item both current and selected, which fires selectionChanged and so
// OnChange.
bool TPnTreeGrp::SetFocusRecId(const Value& AGrpId)
{
    if (AGrpId.isNull())
        return false;
    TTreeGrpItem* item = Tree.FindById(AGrpId);
    if (!item)
        return false;
    const QModelIndex i = Model->IndexOf(item);
    View->scrollTo(i);
    View->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    return true;
}

// Only the toolbar is switched, but the key filter triggers enabled actions only, so the keys are
// blocked too.
void TPnTreeGrp::SetReadOnly(bool AOn)
{
    ToolBar->EnableAll(!AOn);
}

// Example: a caption field of length 0, or no caption field at all, gives 100.
int TPnTreeGrp::CaptionLength() const
{
    // What the caption's column holds, no more: nothing is cut when it is written.
    const qint64 len = Tree.FldCapt ? Tree.FldCapt->Len() : 0;
    return len > 0 ? static_cast<int>(len) : 100;
}

// The new group goes under the current one. The parent is then refocused by id and expanded, so
// the new child is visible.
void TPnTreeGrp::Add()
{
    TTreeGrpItem* parent = Model->Item(View->currentIndex());
    if (!parent)
        return;
    QString capt;
    if (!PromptString(this, QStringLiteral("Добавление группы"), capt, CaptionLength()))
        return;
    const Value focused = parent->Id();
    Model->AddUnder(parent, capt);
    SetFocusRecId(focused);
    View->expand(View->currentIndex());
}

// The root cannot be renamed. The id is taken before the rename, and the item is found again by it
// after the reset.
void TPnTreeGrp::Edit()
{
    TTreeGrpItem* item = Model->Item(View->currentIndex());
    if (!item)
        return;
    if (!item->Parent)
        RaiseMsg(QStringLiteral("Корневой элемент изменить нельзя."));
    QString capt = item->Capt();
    if (!PromptString(this, QStringLiteral("Изменение группы"), capt, CaptionLength()))
        return;
    const Value id = item->Id();
    Model->Rename(item, capt);
    View->expandAll();
    SetFocusRecId(id);
}

// The root cannot be deleted, and a deletion needs the user's confirmation.
void TPnTreeGrp::Delete()
{
    TTreeGrpItem* item = Model->Item(View->currentIndex());
    if (!item)
        return;
    if (!item->Parent)
        RaiseMsg(QStringLiteral("Корневой элемент удалить нельзя."));
    if (MsgDlg(QStringLiteral("Удалить группу?"), MsgKind::Confirmation, QMessageBox::Yes | QMessageBox::No, this) !=
        QMessageBox::Yes)
        return;
    // The focus then goes to the next sibling, else the previous one, else the parent.
    const auto& siblings = item->Parent->TreeItemList;
    // The item is always among its parent's children, so the scan ends.
    size_t at = 0;
    while (siblings[at].get() != item)
        ++at;
    // Example: siblings A, B, C. Deleting B focuses C, deleting C focuses B, and deleting an only
    // child focuses the parent.
    const TTreeGrpItem* next = at + 1 < siblings.size() ? siblings[at + 1].get()
                               : at > 0                 ? siblings[at - 1].get()
                                                        : item->Parent;
    // The target's id is read before the reset, and its pointer is not used after it.
    const Value target = next->Id();
    Model->Remove(item);
    View->expandAll();
    if (!SetFocusRecId(target) && OnChange)
        OnChange();
}

// Insert, F2 and Delete are consumed even when their toolbar action is disabled. F5 reloads, and
// any other key passes on to the view.
bool TPnTreeGrp::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == View && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        TBtnType kind;
        switch (key->key()) {
        case Qt::Key_Insert: kind = btAdd; break;
        case Qt::Key_F2: kind = btEdit; break;
        case Qt::Key_Delete: kind = btDel; break;
        case Qt::Key_F5:
            Guarded([this] { Reload(); })();
            return true;
        default: return false;
        }
        if (QAction* a = ToolBar->Find(kind); a && a->isEnabled())
            a->trigger();
        return true;
    }
    if (watched == View->viewport() && event->type() == QEvent::MouseButtonPress) {
        // A click on the group already shown lets it go: the list shows every
        // record again, those without a group too.
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex at = View->indexAt(mouse->position().toPoint());
        // Clearing the selection fires selectionChanged and so OnChange, and the grouped list then
        // shows every record. Consuming the press keeps the view from selecting the clicked row
        // again.
        if (mouse->button() == Qt::LeftButton && at.isValid() && View->selectionModel()->isSelected(at)) {
            View->setFocus(Qt::MouseFocusReason);
            View->selectionModel()->clearSelection();
            return true;
        }
    }
    if (watched == View->viewport() && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)) {
        // Only rows of the list beside the tree are taken.
        auto* drag = static_cast<QDropEvent*>(event);
        // The dragSource property holds the list's grid, set by TPnGrpTbl.
        if (drag->source() != property("dragSource").value<QObject*>()) {
            drag->ignore();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ------------------------------------------------------------ grouped list

TPnGrpTbl::TPnGrpTbl(TObjList& AList, QWidget* parent) : QWidget(parent), list_(AList)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PnTbl = new TPnTbl(AList, this);
    layout->addWidget(PnTbl);
    // Focusing the grouped panel focuses the list.
    setFocusProxy(PnTbl);
}

void TPnGrpTbl::InitByUser(TObj* AObj, TDep* ADep, qint64 AUserId)
{
    // The windows first: the filter menu offers the advanced filter only with its editor.
    AttachCards(*PnTbl);
    PnTbl->InitByUser(AObj, ADep, AUserId);
    if (AObj->HasTree())
        AttachTree();
}

// The list is taken out of the layout and placed in the right pane of a splitter, with the tree on
// the left.
void TPnGrpTbl::AttachTree()
{
    TObj* obj = PnTbl->List.Obj();
    TDep* link = obj->GetObjTreeLink();
    treeFld_ = link->ChildFld;
    auto* split = new QSplitter(Qt::Horizontal, this);
    layout()->removeWidget(PnTbl);
    PnTreeGrp = new TPnTreeGrp(list_, split);
    split->addWidget(PnTreeGrp);
    split->addWidget(PnTbl);
    // 200 pixels at 96 DPI, scaled through ScaledPPI; a DPI reported as zero counts as 96.
    const int w = 200 * ScaledPPI(logicalDpiX() > 0 ? logicalDpiX() : 96) / 96;
    // Example: a width of 1000 with w = 200 gives {200, 800}, and a width of 300 gives {200, 200}.
    // The list never gets less than the tree.
    split->setSizes({w, std::max(w, width() - w)});
    split->setStretchFactor(1, 1);
    layout()->addWidget(split);
    PnTreeGrp->Init(link->ParentObj);
    PnTreeGrp->setProperty("dragSource", QVariant::fromValue<QObject*>(PnTbl->Grid()));
    PnTbl->SetDragFrom(true);
    // No group is selected at first, so the list starts with every record.
    PnTbl->List.SetGroup(treeFld_, Value());
    // The tree can be edited for a metadata object, or when the object's access allows its tree.
    PnTreeGrp->SetReadOnly(!obj->Meta() && !obj->UOA->Tree());
    PnTreeGrp->OnChange = [this] { GroupChanged(); };
    PnTreeGrp->Model->OnDropOnGroup = [this](const Value& grp) { MoveFocusedTo(grp); };
}

// The list is closed, given the new group and reopened, unless Open is in the middle of moving the
// tree's focus; Open then opens the list itself.
void TPnGrpTbl::GroupChanged()
{
    PnTbl->Close();
    PnTbl->List.SetGroup(treeFld_, PnTreeGrp->SelectedId());
    if (!noOpen_)
        PnTbl->Open();
}

void TPnGrpTbl::Open(const Value& ASelectedId)
{
    // The record's group is read from its table by primary key, and the tree is focused on it.
    // That fires GroupChanged with noOpen_ set, so the list is opened once below, with the record
    // selected. The rollback restores noOpen_ when the block ends.
    if (PnTreeGrp && !ASelectedId.isNull()) {
        const QScopedValueRollback quiet(noOpen_, true);
        TObj* obj = PnTbl->List.Obj();
        const Value grp = list_.db().SelVals(treeFld_->Field(), obj->Table(), {obj->PKFld->Field()}, {ASelectedId});
        PnTreeGrp->SetFocusRecId(grp);
    }
    PnTbl->Open(ASelectedId);
}

// Nothing happens with no focused row, or on a drop onto the group already shown.
void TPnGrpTbl::MoveFocusedTo(const Value& AGrpId)
{
    const int row = PnTbl->FocusedRow();
    const Value shown = PnTbl->List.GroupId();  // the group the list shows
    if (row < 0 || AGrpId == shown)
        return;
    WaitCursor wait;
    PnTbl->List.ChangeGrpId(row, AGrpId);
    // In a filtered list the moved row leaves it, so the focus stays at the same row number,
    // clamped to the last row. Example: 5 rows, and row 4 moves, leaving 4 rows, so row 3 gets the
    // focus. With every record shown, the row stays and the focus is kept.
    if (!shown.isNull())
        PnTbl->FocusRow(std::min(row, PnTbl->Model->rowCount() - 1));
    PnTbl->UpdateCountCaption();
}

}  // namespace korvanta
