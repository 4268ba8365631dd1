#pragma once
// The pivot report's result grid: the matrix as the report shows it, the
// row captions in a column that stays in place while the values scroll
// (hidden without a row field), numbers right-aligned, the totals' row and
// column in the button-face colour.

#include "engine/reports/TPivot.h"

#include <QAbstractTableModel>
#include <QTableView>

namespace korvanta {

class TPivotGridModel : public QAbstractTableModel {
public:
    explicit TPivotGridModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The report was built (or cleared): its result is shown anew.
    void Show(const TPivot& APivot);
    // The first column holds the rows' captions.
    bool HasCaptionColumn() const { return captionColumn_; }
    bool IsTotalRow(int ARow) const { return totalRow_ && ARow == rowCount() - 1; }
    bool IsTotalColumn(int AColumn) const { return totalColumn_ && AColumn == columnCount() - 1; }

private:
    std::vector<QStringList> lines_;  // the captions first
    bool captionColumn_ = false, captionRight_ = false, totalRow_ = false, totalColumn_ = false;
};

class TPivotGrid : public QTableView {
public:
    explicit TPivotGrid(QWidget* parent = nullptr);
    TPivotGridModel* Model;
    // The column of the rows' captions, in place while the rest scrolls.
    QTableView* Fixed;
    // After a build: the columns fitted to their texts, each at least as wide
    // as its caption, the captions' column at most 200 (at 96 dpi).
    void FitColumns();

protected:
    void resizeEvent(QResizeEvent* e) override;
    QModelIndex moveCursor(CursorAction ACursorAction, Qt::KeyboardModifiers AModifiers) override;

private:
    void PlaceFixed();
};

}  // namespace korvanta
