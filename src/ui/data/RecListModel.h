#pragma once
// The rows of a record list for a view: it paints from the list's own row
// store and holds nothing but the rows it has told the view about, the
// check marks and the Boolean images. Structural changes go through it so
// that the view hears of them in order.

#include "engine/layouts/TRecList.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QSet>
#include <functional>

namespace korvanta {

class TRecListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TRecListModel(TRecList& AList, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    TRecList& List;
    bool CheckSupport = false;
    // Rows read per fetch while the view scrolls to its last line.
    int FetchStep = 3;

    // Runs a change of the whole list (open, close, a new sort) between a reset's two halves.
    void Reset(const std::function<void()>& AChange);
    // A record read by key and shown at ARow; false when the user may not see it.
    bool InsertRecord(const Value& AId, int ARow);
    void RemoveRecord(int ARow);
    void RowChanged(int ARow);
    // Rows the list read past what the view knows (a duplicate, a fetch of all).
    void SyncRows();

    bool Checked(int ARow) const;
    void SetChecked(int ARow, bool AOn);
    // The checked keys in row order: the first, then the next after a key.
    Value FirstChecked() const;
    Value NextChecked(const Value& AAfter) const;

    static QIcon BoolIcon(const Value& AValue);

private:
    int shown_ = 0;
    // A view answers a reset or an insert by asking for more rows at once,
    // inside the change; the list panel fills the view itself afterwards.
    bool changing_ = false;
    QSet<qint64> checked_;
};

}  // namespace korvanta
