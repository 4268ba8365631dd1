/*
 * Edits which detail links a detail book shows, and in what order. The list offers the links
 * TDetBk::Candidates gives for the object. Checking one appends a tab named after it to the
 * movable Order bar, with the link's id as the tab's data; unchecking removes that tab. Dragging
 * tabs sets the order, and Save writes the links in tab order. Check boxes exist only after
 * SetDetBkId loads a book, and loading_ keeps check changes made in code from reaching Marked.
 */
#include "TWinDetCheckList.h"

#include "ui/common/Common.h"

#include <QListWidget>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QTabBar>
#include <QVBoxLayout>

namespace korvanta {

TWinDetCheckList::TWinDetCheckList(TObjList& AList, QWidget* parent) : QWidget(parent), list_(AList)
{
    const double scale = ScaledPPI(logicalDpiX() > 0 ? logicalDpiX() : 96) / 96.0;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    title_ = new TWinTitle(this);
    layout->addWidget(title_);
    ToolBar = new TMyToolBar(this);
    ToolBar->AddButton(btSave, QStringLiteral("Сохранить"), nullptr, [this] { Save(); });
    layout->addWidget(ToolBar);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setChildrenCollapsible(false);
    Links = new QListWidget(split);
    Links->setObjectName(QStringLiteral("Links"));
    split->addWidget(Links);
    auto* bottom = new QWidget(split);
    QVBoxLayout* bottomLayout = TitledPane(bottom, QStringLiteral("Порядок"));
    Order = new QTabBar(bottom);
    Order->setObjectName(QStringLiteral("Order"));
    Order->setMovable(true);
    Order->setExpanding(false);
    // A bar without tabs asks for no height; it keeps a line for the first one.
    Order->setMinimumHeight(static_cast<int>(28 * scale + 0.5));
    bottomLayout->addWidget(Order);
    bottomLayout->addStretch(1);
    split->addWidget(bottom);
    split->setSizes({200, static_cast<int>(100 * scale + 0.5)});
    split->setStretchFactor(0, 1);
    layout->addWidget(split, 1);
    connect(Links, &QListWidget::itemChanged, this, Guarded([this](QListWidgetItem* item) {
        // Only user clicks reach Marked here; changes made while loading_ is set are handled by
        // the loader itself.
        if (!loading_)
            Marked(Links->row(item), item->checkState() == Qt::Checked);
    }));
    UpdateButtons();
}

void TWinDetCheckList::SetObj(TObj* AObj)
{
    const QScopedValueRollback guard(loading_, true);
    obj_ = AObj;
    // Changing the object drops the loaded book, which also disables Save.
    book_.reset();
    Links->clear();
    while (Order->count() > 0)
        Order->removeTab(0);
    candidates_ = AObj ? TDetBk::Candidates(*AObj) : TDepList();
    for (const TDep* d : candidates_) {
        auto* item = new QListWidgetItem(d->ChildName2(), Links);
        // Rows are not checkable until a book is loaded.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    UpdateButtons();
}

void TWinDetCheckList::SetDetBkId(const Value& AId)
{
    // Starts from a fresh list with no book and no tabs; a null id leaves it that way.
    SetObj(obj_);
    if (AId.isNull())
        return;
    book_ = std::make_unique<TDetBk>(list_);
    book_->LoadById(AId.asInteger());
    const QScopedValueRollback guard(loading_, true);
    for (int r = 0; r < Links->count(); ++r) {
        // Every candidate becomes checkable and unchecked before the stored links are applied.
        Links->item(r)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        Links->item(r)->setCheckState(Qt::Unchecked);
    }
    // Marked in the stored order, so that the tabs follow it.
    for (const TDep* d : book_->DepList) {
        const auto it = std::find(candidates_.begin(), candidates_.end(), d);
        // A stored link that is not among the candidates gets no row and no tab, so it is left out
        // of what Save writes.
        if (it == candidates_.end())
            continue;
        const int row = static_cast<int>(it - candidates_.begin());
        Links->item(row)->setCheckState(Qt::Checked);
        // Marked is called directly, because loading_ blocks the itemChanged path.
        Marked(row, true);
    }
    UpdateButtons();
}

void TWinDetCheckList::Marked(int ARow, bool AOn)
{
    // at() throws for a row outside the candidates.
    const TDep* d = candidates_.at(static_cast<size_t>(ARow));
    if (AOn) {
        const int t = Order->addTab(d->ChildName2());
        Order->setTabData(t, QVariant::fromValue(d->Id()));
        return;
    }
    // Unchecking removes the tab holding the link's id, wherever it has been dragged to.
    for (int t = 0; t < Order->count(); ++t)
        if (Order->tabData(t).toLongLong() == d->Id())
            Order->removeTab(t);
}

TDepList TWinDetCheckList::Tabs() const
{
    TDepList out;
    for (int t = 0; t < Order->count(); ++t)
        if (TDep* d = list_.GetDepById(Order->tabData(t).toLongLong()))
            out.push_back(d);
    return out;
}

void TWinDetCheckList::Save()
{
    if (!book_)
        return;
    WaitCursor wait;
    book_->SaveLinks(Tabs());
}

void TWinDetCheckList::UpdateButtons()
{
    // Save is possible only while a book is loaded.
    if (QAction* a = ToolBar->Find(btSave))
        a->setEnabled(book_ != nullptr);
}

}  // namespace korvanta
