/*
 * Edits a table layout: fields are checked in a field tree, and the resulting columns are arranged
 * in a header preview. TFldTreeChkModel maps each non-link field node to a column of a TTblTree,
 * found by the node's link path and field. Checking a node adds its column and unchecking removes
 * it; OnAdded and OnRemoving let TPnObjTreeChkTbl keep the preview in step. The panel keeps
 * columns_ aligned index for index with the preview's logical columns. ShowColumns rebuilds both
 * from the tree: from stored positions and widths after a load, or from the header's drag order
 * and sizes after an edit. Widths are kept in 96-dpi units and multiplied by scale_ only for
 * display.
 */
#include "TPnObjTreeChk.h"

#include "db/TDB.h"
#include "ui/common/Common.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace korvanta {

// ------------------------------------------------------------ the field tree

TFldTreeChkModel::TFldTreeChkModel(TObjList& AList, QObject* parent) : TFldTreeModel(parent), own_(AList) {}

void TFldTreeChkModel::SetObj(TObj* AObj, TTblTree* ATree)
{
    // A layout passed in is shown as it is; only the model's own tree is emptied, table id
    // included, so marks from the previous object never carry over.
    tree_ = ATree ? ATree : &own_;
    if (!ATree) {
        own_.Clear();
        own_.TblId = Value();
    }
    TFldTreeModel::SetObj(AObj);
}

void TFldTreeChkModel::SetShowChecks(bool AOn)
{
    showChecks_ = AOn;
    Repaint();
}

bool TFldTreeChkModel::Checkable(const QModelIndex& AIndex) const
{
    // Link nodes only open onto the linked object's fields; they can't be columns, so they get no
    // check box and no column lookup.
    return AIndex.isValid() && !IsLink(AIndex);
}

TTblIt* TFldTreeChkModel::ColumnAt(const QModelIndex& AIndex) const
{
    if (!Checkable(AIndex))
        return nullptr;
    // The column is looked up by the node's link path together with its field, so the same field
    // reached through different links is looked up separately.
    return tree_->FindColumn(PathAt(AIndex), FldAt(AIndex));
}

QVariant TFldTreeChkModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    switch (role) {
    // ColumnNodeText also gets the node's column (null when unmarked), so a marked node's text can
    // reflect its column.
    case Qt::DisplayRole: return ColumnNodeText(*FldAt(index), ColumnAt(index));
    case Qt::CheckStateRole:
        if (!showChecks_ || !Checkable(index))
            return QVariant();
        // The check state is not stored in the model: a node is checked exactly when the layout
        // holds a column for it.
        return ColumnAt(index) ? Qt::Checked : Qt::Unchecked;
    default: return QVariant();
    }
}

Qt::ItemFlags TFldTreeChkModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (showChecks_ && Checkable(index))
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool TFldTreeChkModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Only check-box edits are accepted, and only while checks are shown; anything else is refused
    // and the view keeps its value.
    if (role != Qt::CheckStateRole || !showChecks_ || !Checkable(index))
        return false;
    Mark(index, value.toInt() == Qt::Checked);
    return true;
}

void TFldTreeChkModel::Mark(const QModelIndex& AIndex, bool AOn)
{
    if (!Checkable(AIndex))
        return;
    const TFldList path = PathAt(AIndex);
    TFld* fld = FldAt(AIndex);
    TTblIt* column = tree_->FindColumn(path, fld);
    // Marking a marked node or unmarking an unmarked one leaves the tree alone but still repaints
    // the row.
    if (AOn && !column) {
        column = tree_->AddColumn(path, fld);
        // OnAdded runs after the column exists, so the panel can size it and append it to the
        // preview.
        if (OnAdded)
            OnAdded(column);
    } else if (!AOn && column) {
        // OnRemoving runs before removal, while the panel can still find the column's pointer in
        // its preview list.
        if (OnRemoving)
            OnRemoving(column);
        tree_->RemoveColumn(column);
    }
    emit dataChanged(AIndex, AIndex, {Qt::DisplayRole, Qt::CheckStateRole});
}

void ExpandColumns(TFldTreeChkModel& AModel, QTreeView& ATree)
{
    // Groups are the links on a column's path; they are only recursed into, and each leaf column
    // is looked up in the field tree.
    std::function<void(TTblIt&)> walk = [&](TTblIt& n) {
        for (auto& c : n.TblItList) {
            if (c->IsGroup()) {
                walk(*c);
                continue;
            }
            TFldList path;
            c->GetPath(path);
            const QModelIndex i = AModel.Find(path, c->Fld);
            if (!i.isValid())
                RaiseMsgFmt(QStringLiteral("TPnObjTreeTbl.SetChecks: Не удалось найти узел для поля %s."),
                            {c->Fld ? c->Fld->Name() : QString()});
            // Each ancestor is expanded, so the checked node becomes visible; the node itself is
            // left as it is.
            for (QModelIndex p = i.parent(); p.isValid(); p = p.parent())
                ATree.expand(p);
        }
    };
    if (AModel.Tree().Root)
        walk(*AModel.Tree().Root);
}

// ------------------------------------------------------------ the editor

TPnObjTreeChkTbl::TPnObjTreeChkTbl(TObjList& AList, QWidget* parent) : QWidget(parent), list_(AList)
{
    // Converts the 96-dpi units that widths are stored in into this screen's pixels; for example,
    // if ScaledPPI gives 144, scale_ is 1.5 and a stored width of 100 shows as 150 pixels.
    scale_ = ScaledPPI(logicalDpiX() > 0 ? logicalDpiX() : 96) / 96.0;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolBar = new TMyToolBar(this);
    ToolBar->AddButton(btEdit, QStringLiteral("Изменить"), nullptr, [this] { Rename(); });
    ToolBar->AddButton(btSave, QStringLiteral("Сохранить"), nullptr, [this] { Save(); });
    layout->addWidget(ToolBar);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setChildrenCollapsible(false);
    auto* top = new QWidget(split);
    QVBoxLayout* topLayout = TitledPane(top, AList.GetObjByTable(QStringLiteral("TBLIT"))->Name2());
    Model = new TFldTreeChkModel(AList, this);
    Tree = new QTreeView(top);
    Tree->setObjectName(QStringLiteral("FieldTree"));
    Tree->setHeaderHidden(true);
    Tree->setModel(Model);
    Tree->setContextMenuPolicy(Qt::CustomContextMenu);
    topLayout->addWidget(Tree);
    split->addWidget(top);
    auto* bottom = new QWidget(split);
    QVBoxLayout* bottomLayout = TitledPane(bottom, QStringLiteral("Порядок, ширина и сортировка"));
    PreviewModel = new QStandardItemModel(this);
    Preview = new QTableView(bottom);
    Preview->setObjectName(QStringLiteral("Preview"));
    Preview->setModel(PreviewModel);
    Preview->horizontalHeader()->setSectionsMovable(true);
    Preview->horizontalHeader()->setSectionsClickable(true);
    Preview->verticalHeader()->hide();
    bottomLayout->addWidget(Preview);
    split->addWidget(bottom);
    split->setSizes({300, static_cast<int>(100 * scale_ + 0.5)});
    split->setStretchFactor(0, 1);
    layout->addWidget(split, 1);

    Model->OnAdded = [this](TTblIt* c) {
        // While a layout loads, the preview is rebuilt afterwards from stored values, so columns
        // arriving then are neither sized nor appended here.
        if (loading_)
            return;
        c->Set(QStringLiteral("TBLIT_WIDTH"), ColumnWidth(*c));
        AddPreviewColumn(c);
    };
    Model->OnRemoving = [this](TTblIt* c) {
        // Removing at the same index from columns_ and from the preview keeps them aligned; a
        // column not in the preview is ignored.
        const int col = ColumnOf(c);
        if (col >= 0) {
            PreviewModel->removeColumn(col);
            columns_.erase(columns_.begin() + col);
        }
    };
    connect(Tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateButtons(); });
    connect(Tree, &QTreeView::customContextMenuRequested, this, Guarded([this](const QPoint& at) {
        const QModelIndex i = Tree->indexAt(at);
        // The sort menu opens only on a node that is already a column.
        if (!Model->ColumnAt(i))
            return;
        QMenu menu(this);
        menu.addAction(QStringLiteral("сортировка по возрастанию"), this,
                       Guarded([this, i] { SetSort(i, TTblTree::Sort::Ascending); }));
        menu.addAction(QStringLiteral("сортировка по убыванию"), this,
                       Guarded([this, i] { SetSort(i, TTblTree::Sort::Descending); }));
        menu.addAction(QStringLiteral("убрать сортировку"), this, Guarded([this, i] { SetSort(i, TTblTree::Sort::None); }));
        menu.exec(Tree->viewport()->mapToGlobal(at));
    }));
    // A header click sorts by that column, as in the lists; the tree shows it.
    connect(Preview->horizontalHeader(), &QHeaderView::sectionClicked, this, Guarded([this](int col) {
        if (col < 0 || col >= static_cast<int>(columns_.size()))
            return;
        TTblIt* c = columns_[static_cast<size_t>(col)];
        // Clicking toggles the sort. A column not sorted yet, or sorted descending, becomes
        // ascending; one sorted ascending becomes descending, so three clicks give ascending,
        // descending, ascending.
        const bool ascending = Model->Tree().SortedColumn() != c || c->Desc();
        Model->Tree().SetSort(c, ascending ? TTblTree::Sort::Ascending : TTblTree::Sort::Descending);
        Model->Repaint();
        ShowColumns();
    }));
    if (QAction* edit = ToolBar->Find(btEdit)) {
        edit->setShortcut(Qt::Key_F2);
        edit->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(edit);
    }
    UpdateButtons();
}

void TPnObjTreeChkTbl::SetObj(TObj* AObj)
{
    Model->SetObj(AObj);
    SetTblId(Value());
}

void TPnObjTreeChkTbl::SetTblId(const Value& AId)
{
    // loading_ stays true until return, which keeps OnAdded from sizing and appending columns
    // while the tree loads.
    const QScopedValueRollback guard(loading_, true);
    tblId_ = AId;
    // The preview's columns belong to the layout shown until now.
    columns_.clear();
    PreviewModel->clear();
    TTblTree& tree = Model->Tree();
    // The tree is emptied even when the same id is reloaded, so unsaved edits are dropped.
    tree.Clear();
    tree.TblId = Value();
    if (!AId.isNull() && Model->Obj()) {
        tree.Load(AId);
        ExpandColumns(*Model, *Tree);
    }
    // Without a layout there is nothing to mark, so the check boxes are hidden.
    Model->SetShowChecks(!AId.isNull());
    ShowColumns(true);
    UpdateButtons();
}

int TPnObjTreeChkTbl::ColumnWidth(const TTblIt& AColumn) const
{
    // Both widths are in 96-dpi units, since the caption's pixel width is divided by scale_. For
    // example, a caption of 120 pixels at scale 1.5 gives 80 + 15 = 95, which loses to a type
    // width of 100.
    const int byType = AColumn.Fld ? static_cast<int>(list_.db().FldTypeToColWidth(AColumn.Fld->FldType())) : 100;
    const int byCaption = static_cast<int>(Preview->fontMetrics().horizontalAdvance(AColumn.Capt()) / scale_ + 0.5) + 15;
    return std::max(byType, byCaption);
}

void TPnObjTreeChkTbl::AddPreviewColumn(TTblIt* AColumn)
{
    // The new column is always the last logical one, which keeps columns_ indexed like the
    // preview.
    const int col = static_cast<int>(columns_.size());
    columns_.push_back(AColumn);
    PreviewModel->insertColumn(col);
    PreviewModel->setHeaderData(col, Qt::Horizontal, AColumn->Capt());
    const Value w = AColumn->Width();
    Preview->setColumnWidth(col, static_cast<int>((w.isNull() ? 100 : w.asInteger()) * scale_ + 0.5));
}

int TPnObjTreeChkTbl::ColumnOf(const TTblIt* AColumn) const
{
    const auto it = std::find(columns_.begin(), columns_.end(), AColumn);
    return it == columns_.end() ? -1 : static_cast<int>(it - columns_.begin());
}

// The preview shows the layout's columns in their stored order, with their widths and sort.
void TPnObjTreeChkTbl::ShowColumns(bool AStored)
{
    std::vector<TTblIt*> leaves;
    std::function<void(TTblIt&)> walk = [&](TTblIt& n) {
        for (auto& c : n.TblItList) {
            if (c->IsGroup())
                walk(*c);
            else if (c->Fld)
                leaves.push_back(c.get());
        }
    };
    if (Model->Tree().Root)
        walk(*Model->Tree().Root);
    // Keep the order the user dragged the columns into.
    QHeaderView* h = Preview->horizontalHeader();
    std::vector<TTblIt*> visual;
    // Logical indexes are read in visual order to capture the user's dragging before the preview
    // is cleared.
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (logical >= 0 && logical < static_cast<int>(columns_.size()))
            visual.push_back(columns_[static_cast<size_t>(logical)]);
    }
    if (AStored) {
        // As the lists order them: by stored position, a column without one at its place in the tree.
        std::vector<std::pair<qint64, TTblIt*>> byPos;
        for (size_t i = 0; i < leaves.size(); ++i)
            byPos.emplace_back(leaves[i]->Pos().isNull() ? static_cast<qint64>(i) : leaves[i]->Pos().asInteger(), leaves[i]);
        std::stable_sort(byPos.begin(), byPos.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < leaves.size(); ++i)
            leaves[i] = byPos[i].second;
    } else {
        // Columns keep their dragged place; those not yet in the preview go after all others, in
        // tree order.
        std::stable_sort(leaves.begin(), leaves.end(), [&](const TTblIt* a, const TTblIt* b) {
            auto at = [&](const TTblIt* c) {
                const auto it = std::find(visual.begin(), visual.end(), c);
                return it == visual.end() ? visual.size() : static_cast<size_t>(it - visual.begin());
            };
            return at(a) < at(b);
        });
    }
    std::vector<int> widths;
    for (TTblIt* c : leaves) {
        // In stored mode the preview's widths are ignored; otherwise a column in the preview keeps
        // its on-screen width, converted back to 96-dpi units.
        const int col = AStored ? -1 : ColumnOf(c);
        widths.push_back(col >= 0 ? static_cast<int>(Preview->columnWidth(col) / scale_ + 0.5)
                                  : static_cast<int>(c->Width().isNull() ? 100 : c->Width().asInteger()));
    }
    columns_.clear();
    PreviewModel->clear();
    h->reset();
    for (size_t i = 0; i < leaves.size(); ++i) {
        // The width in use is written back to the column, so it survives the next rebuild and
        // Save.
        leaves[i]->Set(QStringLiteral("TBLIT_WIDTH"), widths[i]);
        AddPreviewColumn(leaves[i]);
    }
    const TTblIt* sorted = Model->Tree().SortedColumn();
    const int sortCol = ColumnOf(sorted);
    h->setSortIndicatorShown(sortCol >= 0);
    if (sortCol >= 0)
        h->setSortIndicator(sortCol, sorted->Desc() ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TPnObjTreeChkTbl::SetSort(const QModelIndex& AIndex, TTblTree::Sort ASort)
{
    TTblIt* c = Model->ColumnAt(AIndex);
    if (!c)
        return;
    Model->Tree().SetSort(c, ASort);
    Model->Repaint();
    ShowColumns();
}

void TPnObjTreeChkTbl::Rename()
{
    const QModelIndex i = Tree->currentIndex();
    if (tblId_.isNull() || !Model->Checkable(i))
        return;
    TTblIt* c = Model->ColumnAt(i);
    // The prompt starts from the column's own name, else its caption; for an unmarked node it
    // starts empty.
    QString caption = c ? c->Name() : QString();
    if (caption.isEmpty() && c)
        caption = c->Capt();
    // Cancelling leaves the node as it was, unmarked or not.
    if (!PromptString(this, QStringLiteral("Переименование"), caption, 100))
        return;
    if (!c) {
        // An unmarked node is marked first, which appends its preview column through OnAdded.
        Model->Mark(i, true);
        c = Model->ColumnAt(i);
    }
    // An empty answer clears the stored name instead of storing an empty string.
    c->Set(QStringLiteral("TBLIT_NAME"), caption.isEmpty() ? Value() : Value(caption));
    // The width is recomputed from the new caption, replacing any width the user set.
    c->Set(QStringLiteral("TBLIT_WIDTH"), ColumnWidth(*c));
    Model->Repaint();
    ShowColumns();
}

void TPnObjTreeChkTbl::Save()
{
    if (tblId_.isNull())
        return;
    // Rebuilding first takes the header's dragged order and current widths into the columns,
    // before they are copied into position and width below.
    ShowColumns();  // widths taken from the preview
    QHeaderView* h = Preview->horizontalHeader();
    for (int col = 0; col < static_cast<int>(columns_.size()); ++col) {
        TTblIt* c = columns_[static_cast<size_t>(col)];
        // Position is the column's visual place in the header; width is its on-screen width
        // converted to 96-dpi units.
        c->Set(QStringLiteral("TBLIT_POS"), h->visualIndex(col));
        c->Set(QStringLiteral("TBLIT_WIDTH"), static_cast<int>(Preview->columnWidth(col) / scale_ + 0.5));
    }
    WaitCursor wait;
    Model->Tree().SaveLayout(tblId_);
    // Reloading replaces the edited state with the layout as stored.
    SetTblId(tblId_);
}

void TPnObjTreeChkTbl::UpdateButtons()
{
    // Save needs a layout; Edit also needs the current node to be a field node.
    if (QAction* a = ToolBar->Find(btSave))
        a->setEnabled(!tblId_.isNull());
    if (QAction* a = ToolBar->Find(btEdit))
        a->setEnabled(!tblId_.isNull() && Model->Checkable(Tree->currentIndex()));
}

}  // namespace korvanta
