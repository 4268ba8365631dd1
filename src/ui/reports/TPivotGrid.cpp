/*
 * Shows a built pivot's text matrix in a table view whose first column is covered by a second view
 * on the same model and selection model, so the row captions stay in place while the values scroll
 * sideways. Show resets the model from the pivot's GridTexts, whose first line becomes the column
 * headers and the rest the rows. After each reset the overlay hides every column but the first and
 * is shown only when there is a row field. Column 0's width, row heights, vertical scrolling and
 * the overlay's geometry follow the main view; FitColumns sizes the columns after a build.
 */
#include "TPivotGrid.h"

#include "ui/common/Common.h"

#include <QApplication>
#include <QHeaderView>
#include <QPalette>
#include <QScrollBar>

namespace korvanta {

int TPivotGridModel::rowCount(const QModelIndex& parent) const
{
    // The first line holds the header captions, so there is one row fewer than lines; an empty
    // matrix has no rows.
    return parent.isValid() || lines_.empty() ? 0 : static_cast<int>(lines_.size()) - 1;
}

int TPivotGridModel::columnCount(const QModelIndex& parent) const
{
    // The column count is taken from the caption line.
    return parent.isValid() || lines_.empty() ? 0 : static_cast<int>(lines_[0].size());
}

void TPivotGridModel::Show(const TPivot& APivot)
{
    beginResetModel();
    // When RowList has two or fewer entries the matrix is emptied instead of being asked of
    // GridTexts.
    lines_ = APivot.RowList.size() > 2 ? APivot.GridTexts() : std::vector<QStringList>();
    captionColumn_ = APivot.RowRep.Fld != nullptr;
    const TFldType t = captionColumn_ ? APivot.RowRep.Fld->FldType() : ftNone;
    // Row captions are right-aligned only for key, integer and numeric row fields.
    captionRight_ = t == ftPK || t == ftFK || t == ftInteg || t == ftNum182 || t == ftNum183 || t == ftNum184;
    // The last row is a totals' row exactly when there is a row field, the last column a totals'
    // column exactly when there is a column field.
    totalRow_ = captionColumn_;
    totalColumn_ = APivot.ColRep.Fld != nullptr;
    endResetModel();
}

QVariant TPivotGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int r = index.row(), c = index.column();
    switch (role) {
    // Row r is line r + 1, past the captions; QStringList::value gives an empty string for a line
    // shorter than c.
    case Qt::DisplayRole: return lines_[static_cast<size_t>(r) + 1].value(c);
    case Qt::TextAlignmentRole: {
        // Every cell is right-aligned except the captions' column, which is right-aligned only for
        // a numeric row field.
        const bool right = !(captionColumn_ && c == 0) || captionRight_;
        return QVariant::fromValue(Qt::AlignVCenter | (right ? Qt::AlignRight : Qt::AlignLeft));
    }
    case Qt::BackgroundRole:
        if (IsTotalRow(r) || IsTotalColumn(c))
            return QApplication::palette().color(QPalette::Button);
        return {};
    default: return {};
    }
}

QVariant TPivotGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || lines_.empty())
        return {};
    return lines_[0].value(section);
}

TPivotGrid::TPivotGrid(QWidget* parent) : QTableView(parent)
{
    Model = new TPivotGridModel(this);
    setModel(Model);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    verticalHeader()->hide();
    // One line a row, long captions cut short: the rows of both views stay alike.
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    // Sharing the selection model makes a click in either view select the same cell.
    Fixed = new QTableView(this);
    Fixed->setObjectName(QStringLiteral("FixedColumn"));
    Fixed->setModel(Model);
    Fixed->setSelectionModel(selectionModel());
    Fixed->setFocusPolicy(Qt::NoFocus);
    Fixed->setEditTriggers(NoEditTriggers);
    Fixed->verticalHeader()->hide();
    Fixed->setWordWrap(false);
    Fixed->setTextElideMode(Qt::ElideRight);
    Fixed->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
    Fixed->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Fixed->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Fixed->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Fixed->setVerticalScrollMode(ScrollPerPixel);
    Fixed->setStyleSheet(QStringLiteral("QTableView { border: none; }"));
    // The overlay is painted over the main viewport.
    viewport()->stackUnder(Fixed);
    // The scroll bars are linked both ways; setValue with an unchanged value emits nothing, so the
    // pair does not loop.
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, Fixed->verticalScrollBar(), &QAbstractSlider::setValue);
    connect(Fixed->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(), &QAbstractSlider::setValue);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (section == 0) {
            Fixed->setColumnWidth(0, size);
            PlaceFixed();
        }
    });
    connect(verticalHeader(), &QHeaderView::sectionResized, this,
            [this](int section, int, int size) { Fixed->setRowHeight(section, size); });
    // Runs after every Show, since Show resets the model.
    connect(Model, &QAbstractItemModel::modelReset, this, [this] {
        for (int c = 1; c < Model->columnCount(); ++c)
            Fixed->setColumnHidden(c, true);
        Fixed->setVisible(Model->HasCaptionColumn());
        PlaceFixed();
    });
    Fixed->hide();
}

void TPivotGrid::FitColumns()
{
    resizeColumnsToContents();
    const double scale = UserScale();
    const QFontMetrics fm(horizontalHeader()->font());
    for (int c = 0; c < Model->columnCount(); ++c) {
        // Each column is at least as wide as its header text plus 12 scaled pixels; at scale 1.5
        // that padding is 18.
        const int caption = fm.horizontalAdvance(Model->headerData(c, Qt::Horizontal).toString()) + static_cast<int>(12 * scale);
        if (columnWidth(c) < caption)
            setColumnWidth(c, caption);
    }
    // The captions' column is capped at 200 scaled pixels, 300 at scale 1.5.
    if (Model->columnCount() > 0 && columnWidth(0) > static_cast<int>(200 * scale))
        setColumnWidth(0, static_cast<int>(200 * scale));
    Fixed->setColumnWidth(0, columnWidth(0));
    PlaceFixed();
}

void TPivotGrid::PlaceFixed()
{
    // The overlay sits inside the frame and is as tall as the header plus the viewport, as wide as
    // column 0.
    Fixed->setGeometry(frameWidth(), frameWidth(), columnWidth(0),
                       viewport()->height() + horizontalHeader()->height());
}

void TPivotGrid::resizeEvent(QResizeEvent* e)
{
    QTableView::resizeEvent(e);
    PlaceFixed();
}

// The cursor moving left under the fixed column scrolls the values into sight.
QModelIndex TPivotGrid::moveCursor(CursorAction ACursorAction, Qt::KeyboardModifiers AModifiers)
{
    QModelIndex current = QTableView::moveCursor(ACursorAction, AModifiers);
    if (Fixed->isVisible() && ACursorAction == MoveLeft && current.column() > 0 &&
        visualRect(current).topLeft().x() < Fixed->columnWidth(0)) {
        // Example: a target cell at x 40 under an overlay 120 wide with the scroll bar at 500
        // moves the bar to 420, putting the cell's left edge just right of the overlay.
        const int newValue = horizontalScrollBar()->value() + visualRect(current).topLeft().x() - Fixed->columnWidth(0);
        horizontalScrollBar()->setValue(newValue);
    }
    return current;
}

}  // namespace korvanta
