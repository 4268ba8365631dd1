/*
 * Builds a record-list panel: a toolbar above a single-selection row grid whose model reads the
 * panel's record list, and wires header clicks, double clicks, selection changes and keys to list
 * operations. The Init methods fill the list and then call AfterInit, which adds the filter,
 * count, refresh and "more" buttons, the context menu and the columns. SetWindows must come before
 * that for the advanced filter entry to be offered. Open, sort, close and the record commands keep
 * the button states, the count caption and the focused-row notice in step through UpdateButtons,
 * UpdateCountCaption and NoteFocus. Column widths are stored at 96 pixels per inch and laid out at
 * the density held in ppi_. The list commands and the advanced filter factory live in
 * function-local statics shared by every panel.
 */
#include "TPnTbl.h"

#include "TFltrMenuActions.h"

#include "db/TDB.h"
#include "engine/metadata/TIndex.h"
#include "ui/common/Common.h"

#include <QHeaderView>
#include <QScopeGuard>
#include <QKeyEvent>
#include <QMainWindow>
#include <QStatusBar>
#include <QActionGroup>
#include <QMenu>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace korvanta {

// The grid: a drag starts only for users who may edit the row.
class TRecListView : public QTableView {
public:
    // Keeps the panel so that startDrag can ask it about the focused row's rights.
    explicit TRecListView(TPnTbl* panel) : QTableView(panel), panel_(panel) {}

protected:
    void startDrag(Qt::DropActions actions) override
    {
        // CanAcc asks about the focused row; without the edit right the drag request is dropped
        // and nothing happens.
        if (panel_->CanAcc(aEdit))
            QTableView::startDrag(actions);
    }

private:
    TPnTbl* panel_;
};

TPnTbl::TPnTbl(TObjList& AList, QWidget* parent) : QWidget(parent), List(AList)
{
    // The model reads the List member. The destructor deletes it explicitly, before the list goes.
    Model = new TRecListModel(List, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolBar = new TMyToolBar(this);
    ToolBar->setObjectName(QStringLiteral("MyToolBar"));
    layout->addWidget(ToolBar);
    grid_ = new TRecListView(this);
    grid_->setObjectName(QStringLiteral("VT"));
    grid_->setModel(Model);
    // Single whole-row selection: FocusedRow counts the current index only when its row is also
    // selected.
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing stays off until EditableColumn marks a column editable.
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setWordWrap(false);
    grid_->verticalHeader()->hide();
    // The row height is the font's line height plus 6 pixels, e.g. 22 pixels for a 16-pixel line.
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 6);
    QHeaderView* header = grid_->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setHighlightSections(false);
    // AddColumns sizes every section from the stored widths, so the last one is not stretched over
    // them.
    header->setStretchLastSection(false);
    grid_->setDragDropMode(QAbstractItemView::NoDragDrop);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter turns grid key presses into toolbar button clicks (see eventFilter).
    grid_->installEventFilter(this);
    layout->addWidget(grid_);
    setFocusProxy(grid_);

    // After any toolbar click the focus goes back to the grid, so the keys keep working.
    ToolBar->OnBtnClick = [this] { grid_->setFocus(); };
    // Add, edit and delete exist from construction. The other buttons wait for AfterInit, once the
    // list knows its object.
    ToolBar->AddButton(btAdd, QStringLiteral("Добавить"), nullptr, [this] { Add(); });
    ToolBar->AddButton(btEdit, QStringLiteral("Изменить"), nullptr, [this] { Edit(); });
    ToolBar->AddButton(btDel, QStringLiteral("Удалить"), nullptr, [this] { Delete(); });

    connect(header, &QHeaderView::sectionClicked, this, Guarded([this](int logical) {
        // The header reports a logical index, which is also the index into List.Columns(). An
        // index outside that range is ignored.
        if (logical < 0 || logical >= static_cast<int>(List.Columns().size()))
            return;
        SortByColumn(List.Columns()[static_cast<size_t>(logical)]);
    }));
    connect(grid_, &QAbstractItemView::doubleClicked, this, Guarded([this] {
        // With ActivateOwnsDblClick the owner handles the double click; otherwise Edit runs, which
        // checks the edit button's state first.
        if (ActivateOwnsDblClick)
            emit activated();
        else
            Edit();
    }));
    // A mouse click makes a line current before it selects it: the focus
    // has moved when both are done, whichever comes last.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, Guarded([this] {
        // Both handlers do the same work. NoteFocus emits only when the row or its id differs from
        // last time, so one click raises at most one rowFocusChanged.
        UpdateButtons();
        NoteFocus();
    }));
    // A click on the line that is already current selects it without moving the focus.
    connect(grid_->selectionModel(), &QItemSelectionModel::selectionChanged, this, Guarded([this] {
        UpdateButtons();
        NoteFocus();
    }));
    connect(grid_, &QWidget::customContextMenuRequested, this, Guarded([this](const QPoint& at) {
        // The menu needs a focused row. contextMenu_ stays null for metadata objects and may have
        // no entries when no parent link qualifies.
        if (FocusedRow() >= 0 && contextMenu_ && !contextMenu_->isEmpty())
            contextMenu_->exec(grid_->viewport()->mapToGlobal(at));
    }));
    // The list is not open yet, so most buttons start disabled.
    UpdateButtons();
}

TPnTbl::~TPnTbl()
{
    // The grid and its model read the list: they go before it does.
    delete grid_;
    // The model's destructor also unregisters it as the list's listener.
    delete Model;
}

QTableView* TPnTbl::Grid() const
{
    return grid_;
}

void TPnTbl::SetTitle(const QString& ATitle)
{
    // The title line is made on first use and inserted at index 0, above the toolbar. layout() is
    // the QVBoxLayout made in the constructor.
    if (!title_) {
        title_ = new TWinTitle(this);
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, title_);
    }
    title_->SetTitle(ATitle);
}

void TPnTbl::InitById(qint64 AId)
{
    // Each Init variant only fills the list; AfterInit then builds the buttons, menus and columns
    // for its object.
    List.InitById(AId);
    AfterInit();
}

void TPnTbl::InitBySId(TObj* AObj, TDep* ADep, const QString& ASId)
{
    List.InitBySId(AObj, ADep, ASId);
    AfterInit();
}

void TPnTbl::InitByUser(TObj* AObj, TDep* ADep, qint64 AUserId)
{
    List.InitByUser(AObj, ADep, AUserId);
    AfterInit();
}

namespace {
std::vector<TListCommand>& Commands()
{
    // One vector for the whole process, made on first use and shared by every panel.
    static std::vector<TListCommand> commands;
    return commands;
}
}  // namespace

const std::vector<TListCommand>& TPnTbl::ListCommands()
{
    // Commands are read only in AfterInit, so a command added later reaches only panels
    // initialised after it.
    return Commands();
}

namespace {
TAdvFltrFactory& AdvFactory()
{
    // Empty until SetAdvFltrFactory is called.
    static TAdvFltrFactory factory;
    return factory;
}
}  // namespace

void TPnTbl::SetAdvFltrFactory(TAdvFltrFactory AFactory)
{
    AdvFactory() = std::move(AFactory);
}

const TAdvFltrFactory& TPnTbl::AdvFltrFactory()
{
    return AdvFactory();
}

void TPnTbl::AddListCommand(TListCommand ACommand)
{
    // A command with an existing caption replaces the old one in its place. For example, two
    // "Export" commands leave one entry at the first one's position, with the second's Offered and
    // Run.
    for (TListCommand& c : Commands())
        if (c.Caption == ACommand.Caption) {
            c = std::move(ACommand);
            return;
        }
    Commands().push_back(std::move(ACommand));
}

void TPnTbl::AfterInit()
{
    // The Init call has set the object; it is used here without a null check.
    TObj* obj = List.Obj();
    BuildFilterMenu();
    // The buttons are added in this order: filter, count, refresh, then "more".
    ToolBar->AddButton(btCount, QStringLiteral("Кол-во"), nullptr, [this] { Count(); });
    ToolBar->AddButton(btReopen, QStringLiteral("Обновить"), nullptr, [this] { Refresh(); });
    // Import, export and document templates join this menu with their windows.
    std::vector<const TListCommand*> offered;
    // A list that adds and edits nothing (a window's list of settings) neither imports nor duplicates.
    for (const TListCommand& c : ListCommands())
        if ((obj->Meta() || c.Offered(*obj)) && !(c.Writes && DisableAddEditDel))
            offered.push_back(&c);
    // Duplication needs add/edit/delete left enabled and either a metadata object or the user's
    // Double right.
    const bool duplicate = !DisableAddEditDel && (obj->Meta() || obj->UOA->Double());
    // The "more" menu button exists only when at least one entry goes into it.
    if (duplicate || !offered.empty()) {
        QMenu* more = ToolBar->AddMenuButton(btMore, QStringLiteral("Еще"), false);
        for (const TListCommand* c : offered)
            ToolBar->AddButton(btOther, c->Caption, more, [this, run = c->Run] { run(*this); });
        if (duplicate)
            ToolBar->AddButton(btOther, QStringLiteral("Дублировать"), more, [this] { Duplicate(); });
    }
    // Columns come last: the model reset and the widths use the columns as the Init call left
    // them.
    BuildContextMenu();
    AddColumns();
    UpdateButtons();
}

void TPnTbl::BuildFilterMenu()
{
    TObj* obj = List.Obj();
    // The advanced filter counts as available for metadata objects or when the user's rights allow
    // it.
    const bool adv = obj->Meta() || obj->UOA->AdvFltrSet();
    // With no advanced filter and no visible saved filter, a plain button that opens the quick
    // filter is enough.
    if (!adv && !List.FltrMenu().AnyVisible()) {
        ToolBar->AddButton(btFltr, QStringLiteral("Фильтр"), nullptr, [this] { OpenQuickFilter(); });
        return;
    }
    // Clicking the button itself still opens the quick filter. Its menu holds reset, the advanced
    // editor and the saved filters.
    fltrMenu_ = ToolBar->AddMenuButton(btFltr, QStringLiteral("Фильтр"), true, [this] { OpenQuickFilter(); });
    ToolBar->AddButton(btOther, QStringLiteral("Сбросить"), fltrMenu_, [this] { ResetFilter(); });
    // The advanced filter editor joins the menu with its window (a hook set before the list is initialised).
    if (adv && windows_ && windows_->HasAdvFilter())
        ToolBar->AddButton(btAdvFltr, QStringLiteral("Сложный фильтр..."), fltrMenu_, [this] { OpenAdvFilter(); });
    // The saved filters: a click applies them instead of the user's own filter.
    savedFltrs_ = std::make_unique<TFltrMenuActions>(*fltrMenu_, List.FltrMenu(), [this] {
        List.UserFltr().Clear();
        Open();
    });
    savedFltrs_->Build();
}

void TPnTbl::ReloadSavedFilters()
{
    // The saved filters are reloaded from the list's advanced filter field and value, even for a
    // panel without a filter menu.
    List.FltrMenu().Load(List.AdvFltrFld(), List.AdvFltrFldValue(), false);
    if (!savedFltrs_)
        return;
    savedFltrs_->Build();
    // A filter in force may have gone.
    if (IsOpen())
        Open(RecId());
}

void TPnTbl::SyncFilterMenu()
{
    // Called after each successful Open. Panels built with a plain filter button have no
    // savedFltrs_.
    if (savedFltrs_)
        savedFltrs_->Sync();
}

void TPnTbl::BuildContextMenu()
{
    TObj* obj = List.Obj();
    // Metadata objects get no context menu, so contextMenu_ stays null.
    if (obj->Meta())
        return;
    contextMenu_ = new QMenu(this);
    for (TDep* d : obj->ParentList) {
        // Links are skipped when they have no parent object, have a parent that is a reference,
        // are the link this list follows, or have no child field.
        if (!d->ParentObj || d->ParentObj->Ref() || d == List.Dep() || !d->ChildFld)
            continue;
        const QString parent = d->ParentObj->Name(), field = d->ChildFld->Name();
        // For example, parent "Client" through field "Payer" gives "Client (Payer)"; when both
        // names are equal, the name is shown once.
        const QString caption = parent == field ? parent : QStringLiteral("%1 (%2)").arg(parent, field);
        // The link is captured by pointer; GoToParent reads the parent id from the record focused
        // when the entry is chosen.
        connect(contextMenu_->addAction(caption), &QAction::triggered, this, Guarded([this, d] { GoToParent(d); }));
    }
}

namespace {

// Widths are stored at 96 pixels per inch and shown at the screen's scaled
// density; both ways round, so a width left alone comes back to the pixel.
int WidthToPixels(qint64 stored, int ppi)
{
    // For example, a stored width of 100 at 120 ppi gives 125 pixels.
    return static_cast<int>(std::lround(static_cast<double>(stored) * ppi / 96.0));
}

qint64 PixelsToWidth(int pixels, int ppi)
{
    // For example, 125 pixels at 120 ppi gives back 100.
    return std::lround(static_cast<double>(pixels) * 96.0 / ppi);
}

}  // namespace

qint64 TPnTbl::StoredWidth(int AColumn) const
{
    // AColumn must be a valid column index; it is not checked.
    const TTblIt* it = List.Columns()[static_cast<size_t>(AColumn)];
    const Value w = UseUserColumns ? it->EffectiveWidth() : it->Width();
    // A null width counts as 100 units, e.g. 150 pixels at 144 ppi.
    return w.isNull() ? 100 : w.asInteger();
}

std::vector<int> TPnTbl::StoredOrder() const
{
    // A stable sort of the columns by their stored position: logical columns in visual order.
    std::vector<int> order(List.Columns().size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    auto pos = [&](int c) {
        const TTblIt* it = List.Columns()[static_cast<size_t>(c)];
        const Value p = UseUserColumns ? it->EffectivePos() : it->Pos();
        // A null position falls back to the column's own index. Example: positions {2, null, 0}
        // for columns 0, 1, 2 give keys {2, 1, 0} and the order [2, 1, 0].
        return p.isNull() ? static_cast<qint64>(c) : p.asInteger();
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return pos(a) < pos(b); });
    return order;
}

void TPnTbl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Only font changes matter, and only after AddColumns has set ppi_; before that the columns
    // have not been sized.
    if (event->type() != QEvent::FontChange || ppi_ <= 0)
        return;
    // A zero logical DPI falls back to 96 before scaling.
    const int ppi = ScaledPPI(logicalDpiX() > 0 ? logicalDpiX() : 96);
    if (ppi == ppi_)
        return;
    QHeaderView* header = grid_->horizontalHeader();
    for (int c = 0; c < header->count(); ++c)
        header->resizeSection(c, static_cast<int>(std::lround(static_cast<double>(header->sectionSize(c)) * ppi / ppi_)));
    // SaveUserColumns converts pixels back with this density.
    ppi_ = ppi;
}

void TPnTbl::AddColumns()
{
    // The model reset comes first, so the header has one section per list column before sizing.
    Model->ColumnsChanged();
    const int ppi = ScaledPPI(logicalDpiX() > 0 ? logicalDpiX() : 96);
    // Setting ppi_ also turns on the rescaling in changeEvent.
    ppi_ = ppi;
    QHeaderView* header = grid_->horizontalHeader();
    for (int c = 0; c < static_cast<int>(List.Columns().size()); ++c)
        header->resizeSection(c, WidthToPixels(StoredWidth(c), ppi));
    const std::vector<int> order = StoredOrder();
    for (int visual = 0; visual < static_cast<int>(order.size()); ++visual)
        header->moveSection(header->visualIndex(order[static_cast<size_t>(visual)]), visual);
    ShowSortMarker();
}

void TPnTbl::SortByColumn(TTblIt* AColumn)
{
    // Said before the sort starts: it is what the user waits for.
    if (auto* main = qobject_cast<QMainWindow*>(window()); main && AColumn) {
        TFldList path;
        AColumn->GetPath(path);
        const QString note =
            UnindexedSortNote(List.ObjList(), AColumn->Fld, !path.empty(), List.NextSortDesc(AColumn), UnindexedSortRows);
        if (!note.isEmpty()) {
            // The note stays for 20 seconds. The repaint draws it now, before the sort holds the
            // event loop.
            main->statusBar()->showMessage(note, 20000);
            main->statusBar()->repaint();
        }
    }
    // The marker and the buttons follow the layout's sort even when the
    // select fails or is cancelled (the list is then closed).
    const auto shown = qScopeGuard([this] {
        // The guard runs on every exit, exceptions included. A list left closed can then be
        // reopened by refresh or another sort.
        reopenable_ = reopenable_ || !List.IsOpen();
        ShowSortMarker();
        UpdateCountCaption();
        UpdateButtons();
    });
    WaitCursor wait;
    // A list left closed by a cancelled open opens in the order asked for.
    const bool reopen = reopenable_ && !List.IsOpen();
    List.SortBy(AColumn);
    if (reopen)
        List.Open();
    reopenable_ = false;
    // Only the visible rows are read; scrolling reads the rest through the model.
    FillView();
    emit sortColumnChanged(AColumn);
}

void TPnTbl::ShowSortMarker()
{
    QHeaderView* header = grid_->horizontalHeader();
    // The sort item is looked up among the shown columns to get its logical index.
    const auto it = std::find(List.Columns().begin(), List.Columns().end(), List.SortTblIt());
    if (it == List.Columns().end() || List.SortTblIt()->SortPos().isNull()) {
        // Index -1 clears the indicator when the sort column is not shown or has no sort position.
        header->setSortIndicator(-1, Qt::AscendingOrder);
        return;
    }
    header->setSortIndicator(static_cast<int>(it - List.Columns().begin()),
                             List.SortTblIt()->Desc() ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TPnTbl::Open(const Value& ASelectedId)
{
    WaitCursor wait;
    // The horizontal scroll position is saved because the reopen resets the model and scrolls back
    // to the left.
    const int scroll = grid_->horizontalScrollBar() ? grid_->horizontalScrollBar()->value() : 0;
    // Cancelled or failed, the list stays closed and may be opened again.
    auto failed = qScopeGuard([this] {
        reopenable_ = true;
        UpdateButtons();
    });
    List.Open(ASelectedId);
    failed.dismiss();
    reopenable_ = false;
    FillView();
    // The scroll position is restored after FillView, when the rows exist again.
    grid_->horizontalScrollBar()->setValue(scroll);
    // The row that looks focused is the current one: its buttons and keys work at once.
    if (Model->rowCount() > 0)
        FocusRow(std::max(List.SelectedRow(), 0));
    SyncFilterMenu();
    UpdateCountCaption();
    UpdateButtons();
}

void TPnTbl::GotoEnd()
{
    if (!List.IsOpen())
        return;
    {
        // The wait cursor's scope ends before the focus moves.
        WaitCursor wait;
        if (!List.AtEnd())
            List.FetchAll();
    }
    if (Model->rowCount() > 0)
        FocusRow(Model->rowCount() - 1);
}

void TPnTbl::FillView()
{
    // Rows are read until the grid's last line is below its bottom edge.
    while (Model->canFetchMore(QModelIndex())) {
        // This is the last row read so far.
        const int last = Model->rowCount() - 1;
        // Reading stops when that row's bottom edge is below the viewport. For example, with
        // 22-pixel rows from the top of a 400-pixel viewport, the row at index 18 ends at 418 and
        // stops the loop. Each fetchMore adds FetchStep rows, and the loop also ends when the
        // model can fetch no more.
        if (last >= 0 && grid_->rowViewportPosition(last) + grid_->rowHeight(last) > grid_->viewport()->height())
            break;
        Model->fetchMore(QModelIndex());
    }
}

void TPnTbl::Close()
{
    List.Close();
    UpdateCountCaption();
    UpdateButtons();
    // rowFocusChanged is emitted only if the focused row or its id differs from the last notice.
    NoteFocus();
}

void TPnTbl::NoteFocus()
{
    const int row = FocusedRow();
    // With no focused row the id is null.
    const Value id = row >= 0 ? List.RecId(row) : Value();
    // Both row and id are compared, so the same line showing another record (one inserted above
    // it) still counts as a change.
    if (row == focusedRow_ && id == focusedId_)
        return;
    focusedRow_ = row;
    focusedId_ = id;
    emit rowFocusChanged();
}

void TPnTbl::Refresh()
{
    Close();
    // Open without an id focuses List.SelectedRow, or row 0.
    Open();
}

int TPnTbl::FocusedRow() const
{
    const QModelIndex i = grid_->currentIndex();
    // -1 when nothing is current or the current row is not selected, e.g. after clearSelection.
    return i.isValid() && grid_->selectionModel()->isRowSelected(i.row(), QModelIndex()) ? i.row() : -1;
}

void TPnTbl::FocusRow(int ARow)
{
    // An out-of-range row, such as -1 after deleting the only row, clears the current index and
    // the selection.
    if (ARow < 0 || ARow >= Model->rowCount()) {
        grid_->selectionModel()->clearSelection();
        grid_->setCurrentIndex(QModelIndex());
        UpdateButtons();
        NoteFocus();
        return;
    }
    // The current column is kept, so the view does not jump sideways; column 0 is used when
    // nothing is current (-1).
    const QModelIndex i = Model->index(ARow, std::max(0, grid_->currentIndex().column()));
    // The whole row is made current and selected in one step, which the selection handlers see as
    // one change.
    grid_->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    grid_->scrollTo(i);
    UpdateButtons();
    NoteFocus();  // the same line may show another record (one added above it)
}

void TPnTbl::UpdateButtons()
{
    const bool open = List.IsOpen(), focused = FocusedRow() >= 0;
    auto enable = [&](TBtnType kind, bool on) {
        // Find gives null for buttons not added yet, e.g. count and refresh before AfterInit.
        if (QAction* a = ToolBar->Find(kind))
            a->setEnabled(on);
    };
    // What the user's rights refuse is not offered: adding without the right
    // to add, deleting a record he may not delete.
    const TObj* obj = List.Obj();
    // A panel without an object, or with a metadata object, is not limited by rights.
    const bool mayAdd = !obj || obj->Meta() || obj->UOA->AddNew();
    // Adding needs the windows, the right to add, and either an open list or an earlier
    // EnableAddBtn.
    enable(btAdd, !DisableAddEditDel && (open || addEnabled_) && windows_ && mayAdd);
    enable(btEdit, !DisableAddEditDel && focused && windows_);
    // Deleting needs the full access right on the focused row, except with no object or a metadata
    // object.
    enable(btDel, !DisableAddEditDel && focused && (!obj || obj->Meta() || CanAcc(aFull)));
    // Refresh is also enabled after a cancelled or failed open, when reopenable_ is set.
    enable(btReopen, open || reopenable_);
    enable(btFltr, open && !DisableFltr);
    enable(btAdvFltr, open);
    enable(btCount, open);
    enable(btMore, open);
}

void TPnTbl::EnableAddBtn()
{
    addEnabled_ = true;
    UpdateButtons();
}

void TPnTbl::UpdateCountCaption()
{
    if (QAction* a = ToolBar->Find(btCount))
        a->setText(List.Count().isNull() ? QStringLiteral("Кол-во") : QStringLiteral("Кол-во: %1").arg(List.Count().asInteger()));
}

void TPnTbl::SetWindows(std::unique_ptr<TPnTblWindows> AWindows)
{
    windows_ = std::move(AWindows);
    // Add and Edit depend on windows_, so the button states are recomputed here.
    UpdateButtons();
}

void TPnTbl::Add()
{
    if (!windows_)
        return;
    List.Obj()->CheckAdd();
    // For a list of a parent's children, BeforeCard saves the parent first.
    windows_->BeforeCard(*this);
    if (List.Dep() && List.ParentId().isNull())
        return;  // the parent was not saved
    // dataChanged is emitted only when the card closed with OK.
    if (windows_->OpenCard(*this, true))
        emit dataChanged();
}

void TPnTbl::Edit()
{
    QAction* edit = ToolBar->Find(btEdit);
    // Checking the button's state makes a double click or key obey the same rules as the button,
    // e.g. nothing happens while DisableAddEditDel is set.
    if (!windows_ || !edit || !edit->isEnabled() || FocusedRow() < 0)
        return;
    windows_->BeforeCard(*this);
    if (windows_->OpenCard(*this, false))
        emit dataChanged();
}

void TPnTbl::RefreshRecord(const Value& AId)
{
    if (AId.isNull())
        return;
    // This is a linear scan over the rows read so far. An id that is not among them changes
    // nothing.
    for (int row = 0; row < Model->rowCount(); ++row)
        if (List.RecId(row) == AId) {
            List.RefreshRow(row);
            return;
        }
}

void TPnTbl::CrdChange(const Value& AId, bool ANew)
{
    if (ANew) {
        // A new record goes at the focused row, or at row 0 when nothing is focused.
        const int at = std::max(FocusedRow(), 0);
        // When InsertRecord returns false, the focus stays where it was.
        if (List.InsertRecord(AId, at))
            FocusRow(at);
        UpdateCountCaption();
        return;
    }
    const int row = FocusedRow();
    if (row < 0)
        RaiseMsg(QStringLiteral("TPnTbl.CrdChange: Запись не выделена."));
    // A changed record is taken to be the focused one and is read again in place.
    List.RefreshRow(row);
}

void TPnTbl::Delete()
{
    const int row = FocusedRow();
    if (row < 0)
        return;
    WaitCursor wait;
    // The list's own check runs before the question is asked.
    List.CheckDelete(row);
    // When set, ConfirmDelete replaces the yes/no dialog; its false result keeps the record.
    if (ConfirmDelete ? !ConfirmDelete(List.RecId(row))
                      : MsgDlg(QStringLiteral("Удалить запись?"), MsgKind::Confirmation,
                               QMessageBox::Yes | QMessageBox::No, this) != QMessageBox::Yes)
        return;
    // Emitted while the row still exists, so receivers can read its id.
    emit aboutToDelete(List.RecId(row));
    List.DeleteRow(row);
    // The next line takes the focus, or the one before when the last went.
    FocusRow(std::min(row, Model->rowCount() - 1));
    UpdateCountCaption();
    emit dataChanged();
}

void TPnTbl::Duplicate()
{
    const int row = FocusedRow();
    if (row < 0)
        RaiseMsg(QStringLiteral("Запись не выделена."));
    bool children = false;
    // The question is asked only when children can be duplicated: Cancel stops, Yes includes them,
    // No copies the record alone.
    if (List.CanDuplicateChildren()) {
        const auto answer = MsgDlg(QStringLiteral("Дублировать и дочерние записи?"), MsgKind::Custom,
                                   QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
        if (answer == QMessageBox::Cancel)
            return;
        children = answer == QMessageBox::Yes;
    }
    WaitCursor wait;
    // Comparing row counts shows whether the copy was added to the rows read.
    const int had = List.RowCount();
    List.Duplicate(row, children);
    if (List.RowCount() > had)  // the copy is shown where the source was
        FocusRow(row);
    UpdateCountCaption();
    emit dataChanged();
}

void TPnTbl::Count()
{
    WaitCursor wait;
    List.CountRecords();
    UpdateCountCaption();
}

void TPnTbl::OpenQuickFilter()
{
    // The quick filter returns true only with a new user filter. Temporary saved-filter checks are
    // then cleared and the list reopens.
    if (!windows_ || !windows_->QuickFilter(*this))
        return;
    List.FltrMenu().UncheckTemp();
    Open();
}

void TPnTbl::OpenAdvFilter()
{
    if (!windows_ || !windows_->AdvFilter(*this))
        return;
    List.FltrMenu().UncheckTemp();
    Open();
}

void TPnTbl::ResetFilter()
{
    // Both the user's filter and the temporary saved-filter checks go before reopening.
    List.UserFltr().Clear();
    List.FltrMenu().UncheckTemp();
    Open();
}

void TPnTbl::GoToParent(TDep* ADep)
{
    TObj* obj = List.Obj();
    TDB& db = List.ObjList().db();
    // The child field's value is read from the object's table by the focused record's primary key;
    // this value is the parent's id.
    const Value parent = db.SelVals(ADep->ChildFld->Field(), obj->Table(), {obj->PKFld->Field()}, {RecId()});
    // A record with a null link field cannot lead to a parent.
    if (parent.isNull())
        RaiseMsgFmt(QStringLiteral("Эта запись не привязана к объекту \"%s\" (%s)"),
                    {ADep->ParentObj->Name(), ADep->ChildFld->Name()});
    if (windows_)
        windows_->OpenParentCard(ADep->ParentObj, parent);
}

void TPnTbl::SetCheckSupport(bool AOn)
{
    Model->CheckSupport = AOn;
    // The model reset makes the views ask again for column 0's check boxes.
    Model->ColumnsChanged();
}

void TPnTbl::SetDragFrom(bool AOn)
{
    grid_->setDragEnabled(AOn);
    // Dragging is out of the grid only; TRecListView also requires the edit right on the focused
    // row.
    grid_->setDragDropMode(AOn ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop);
}

bool TPnTbl::EditableColumn(const TFld* AFld, bool AEditable)
{
    bool found = false;
    // Every column that shows the field is changed, not just the first.
    for (TTblIt* it : List.Columns())
        if (it->Fld == AFld) {
            it->Editable = AEditable;
            found = true;
        }
    if (found) {
        // The edit triggers are worked out from all columns, so clearing the last editable column
        // turns editing off.
        const bool any = std::any_of(List.Columns().begin(), List.Columns().end(), [](const TTblIt* c) { return c->Editable; });
        grid_->setEditTriggers(any ? QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                                         QAbstractItemView::AnyKeyPressed
                                   : QAbstractItemView::NoEditTriggers);
        // The repaint updates the background that marks editable columns.
        grid_->viewport()->update();
    }
    return found;
}

void TPnTbl::SaveUserColumns()
{
    if (!UseUserColumns || List.Columns().empty())
        return;
    // Before AddColumns has run, the screen's current density is used.
    const int ppi = ppi_ > 0 ? ppi_ : ScaledPPI(logicalDpiX() > 0 ? logicalDpiX() : 96);
    QHeaderView* header = grid_->horizontalHeader();
    // Written only when a width or the order differs from what was read.
    const std::vector<int> order = StoredOrder();
    bool changed = false;
    for (int c = 0; c < static_cast<int>(List.Columns().size()); ++c)
        changed = changed || PixelsToWidth(header->sectionSize(c), ppi) != StoredWidth(c) ||
                  header->logicalIndex(c) != order[static_cast<size_t>(c)];
    if (!changed)
        return;
    for (int c = 0; c < static_cast<int>(List.Columns().size()); ++c) {
        TTblIt* it = List.Columns()[static_cast<size_t>(c)];
        // Once anything has changed, every column's width and visual position are written.
        it->TblItUsr->SetWidth(Value(static_cast<long long>(PixelsToWidth(header->sectionSize(c), ppi))));
        it->TblItUsr->SetPos(Value(header->visualIndex(c)));
    }
    try {
        List.Tbl().TblTree.SaveUsrData();
    } catch (...) {
        // The window closes anyway; the widths are only a convenience.
    }
}

void TPnTbl::ClickKey(TBtnType AKind)
{
    QAction* a = ToolBar->Find(AKind);
    if (a && a->isEnabled())
        a->trigger();
}

bool TPnTbl::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses on the grid are handled, and only while the toolbar is shown within the
    // panel.
    if (watched != grid_ || event->type() != QEvent::KeyPress || !ToolBar->isVisibleTo(this))
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Alt combinations are passed on to the grid untouched.
    if (key->modifiers() & Qt::AltModifier)
        return false;
    if (key->key() == Qt::Key_End && (key->modifiers() & Qt::ControlModifier)) {
        GotoEnd();
        return true;
    }
    TBtnType kind;
    switch (key->key()) {
    case Qt::Key_Insert: kind = btAdd; break;
    case Qt::Key_Delete: kind = btDel; break;
    case Qt::Key_F2: kind = btEdit; break;
    case Qt::Key_F3: kind = btFltr; break;
    case Qt::Key_F4: kind = btAdvFltr; break;
    case Qt::Key_F5: kind = btReopen; break;
    // Other keys reach the grid as usual.
    default: return false;
    }
    ClickKey(kind);
    // A mapped key is consumed even when its button is disabled or missing.
    return true;
}

}  // namespace korvanta
