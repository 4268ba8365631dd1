/*
 * Presents a record list to Qt views as a flat table: row and column counts come from the list,
 * cells from its display text and values, with boolean columns drawn as check-box icons. The model
 * registers itself as the list's listener on construction and removes itself on destruction.
 * Begin/End pairs wrap resets, inserts and removals, and set changing_ so that fetching rows is
 * refused while a change is under way. Check marks in column 0 are kept in checked_ by record id
 * rather than by row. Rows that are removed lose their marks, and a record whose id is null cannot
 * be checked.
 */
#include "TRecListModel.h"

#include "db/TDB.h"

#include <QPainter>
#include <QPixmap>

namespace korvanta {

namespace {

bool RightAligned(TFldType t)
{
    // Key and integer types, plus the three Num18x types, are right-aligned; all other types are
    // left-aligned.
    return t == ftPK || t == ftFK || t == ftInteg || t == ftNum182 || t == ftNum183 || t == ftNum184;
}

QIcon MakeIcon(int kind)  // 0 false, 1 true, 2 null
{
    QPixmap p(14, 14);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(kind == 2 ? Qt::gray : Qt::darkGray, 1));
    g.setBrush(Qt::white);
    // Half-pixel coordinates centre the 1-pixel outline on whole pixels.
    g.drawRect(QRectF(1.5, 1.5, 11, 11));
    if (kind == 1) {
        g.setPen(QPen(QColor(0, 110, 0), 2));
        g.drawPolyline(QPolygonF({QPointF(3.5, 7), QPointF(6, 10), QPointF(10.5, 4)}));
    } else if (kind == 2) {
        g.setPen(QPen(Qt::gray, 2));
        g.drawLine(QPointF(4, 7), QPointF(10, 7));
    }
    return QIcon(p);
}

}  // namespace

TRecListModel::TRecListModel(TRecList& AList, QObject* parent) : QAbstractTableModel(parent), List(AList)
{
    List.SetListener(this);
}

TRecListModel::~TRecListModel()
{
    List.SetListener(nullptr);
}

QIcon TRecListModel::BoolIcon(const Value& AValue)
{
    // The three icons are made on the first call and then shared: index 0 false, 1 true, 2 null.
    static const QIcon icons[3] = {MakeIcon(0), MakeIcon(1), MakeIcon(2)};
    if (AValue.isNull())
        return icons[2];
    return icons[AValue.asBoolean() ? 1 : 0];
}

int TRecListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : List.RowCount();
}

int TRecListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(List.Columns().size());
}

QVariant TRecListModel::data(const QModelIndex& index, int role) const
{
    // Indices past the list's rows or columns give an empty value.
    if (!index.isValid() || index.row() >= List.RowCount() || index.column() >= columnCount())
        return QVariant();
    const TTblIt* it = List.Columns()[static_cast<size_t>(index.column())];
    const TFldType type = it->Fld->FldType();
    switch (role) {
    case Qt::DisplayRole:
        // Boolean columns show only the icon; the edit role still gives the text for the editor.
        return type == ftBool ? QVariant() : QVariant(List.DisplayText(index.row(), index.column()));
    case Qt::EditRole:
        return List.DisplayText(index.row(), index.column());
    case Qt::DecorationRole:
        return type == ftBool ? QVariant(BoolIcon(List.CellValue(index.row(), index.column()))) : QVariant();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter | (RightAligned(type) ? Qt::AlignRight : Qt::AlignLeft));
    case Qt::CheckStateRole:
        // Check boxes appear only in column 0, and only with CheckSupport.
        if (CheckSupport && index.column() == 0)
            return Checked(index.row()) ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    case Qt::BackgroundRole:
        // Editable columns get a light blue background.
        return it->Editable ? QVariant(QColor(223, 223, 255)) : QVariant();
    default: return QVariant();
    }
}

QVariant TRecListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QVariant();
    const TTblIt* it = List.Columns()[static_cast<size_t>(section)];
    if (role == Qt::DisplayRole)
        return it->Capt();
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter | Qt::AlignLeft);
    return QVariant();
}

Qt::ItemFlags TRecListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (CheckSupport && index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    if (List.Columns()[static_cast<size_t>(index.column())]->Editable)
        f |= Qt::ItemIsEditable;
    return f;
}

bool TRecListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= List.RowCount())
        return false;
    if (role == Qt::CheckStateRole && CheckSupport && index.column() == 0) {
        SetChecked(index.row(), value.toInt() == Qt::Checked);
        return true;
    }
    const TTblIt* it = List.Columns()[static_cast<size_t>(index.column())];
    // Only editable columns with a non-negative ColNum accept edits.
    if (role != Qt::EditRole || !it->Editable || it->ColNum < 0)
        return false;
    // The entered text is converted by the field's type through the database before it is written
    // to the cell.
    List.SetCell(index.row(), it->ColNum, List.ObjList().db().StrToVarByFldType(value.toString(), it->Fld->FldType()));
    return true;
}

bool TRecListModel::canFetchMore(const QModelIndex& parent) const
{
    // No fetching while a change is under way, while the list is closed, or after its last row.
    return !parent.isValid() && !changing_ && List.IsOpen() && !List.AtEnd();
}

void TRecListModel::fetchMore(const QModelIndex& parent)
{
    if (!parent.isValid() && !changing_)
        List.FetchMore(FetchStep);
}

// The empty reset makes views read the column count and headers again.
void TRecListModel::ColumnsChanged()
{
    BeginReset();
    EndReset();
}

void TRecListModel::BeginReset()
{
    changing_ = true;
    beginResetModel();
}

void TRecListModel::EndReset()
{
    endResetModel();
    changing_ = false;
}

void TRecListModel::BeginInsertRows(int AFirst, int ALast)
{
    changing_ = true;
    beginInsertRows(QModelIndex(), AFirst, ALast);
}

void TRecListModel::EndInsertRows()
{
    endInsertRows();
    changing_ = false;
}

void TRecListModel::BeginRemoveRows(int AFirst, int ALast)
{
    // Marks are dropped before the rows go, while RecId can still read their ids.
    for (int r = AFirst; r <= ALast; ++r)
        if (const Value key = List.RecId(r); !key.isNull())
            checked_.remove(key.asInteger());
    changing_ = true;
    beginRemoveRows(QModelIndex(), AFirst, ALast);
}

void TRecListModel::EndRemoveRows()
{
    endRemoveRows();
    changing_ = false;
}

void TRecListModel::RowChanged(int ARow)
{
    // Covers every column of the row.
    emit dataChanged(index(ARow, 0), index(ARow, columnCount() - 1));
}

bool TRecListModel::Checked(int ARow) const
{
    const Value key = List.RecId(ARow);
    return !key.isNull() && checked_.contains(key.asInteger());
}

void TRecListModel::SetChecked(int ARow, bool AOn)
{
    const Value key = List.RecId(ARow);
    if (key.isNull())
        return;
    if (AOn)
        checked_.insert(key.asInteger());
    else
        checked_.remove(key.asInteger());
    // Only the check state of column 0 is reported as changed.
    emit dataChanged(index(ARow, 0), index(ARow, 0), {Qt::CheckStateRole});
}

Value TRecListModel::FirstChecked() const
{
    for (int r = 0; r < List.RowCount(); ++r)
        if (Checked(r))
            return List.RecId(r);
    return Value();
}

Value TRecListModel::NextChecked(const Value& AAfter) const
{
    bool past = false;
    for (int r = 0; r < List.RowCount(); ++r) {
        if (past && Checked(r))
            return List.RecId(r);
        // Example: with checked rows 1 and 4, an AAfter equal to row 1's id returns row 4's id.
        // When AAfter is not found, the result is null.
        past = past || List.RecId(r) == AAfter;
    }
    return Value();
}

}  // namespace korvanta
