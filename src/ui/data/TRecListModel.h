#pragma once
// The rows of a record list for a view: it paints from the list's own rows
// and passes on what the list tells of their changes; it holds nothing but
// the check marks and the Boolean images.

#include "engine/layouts/TRecList.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QSet>

namespace korvanta {

class TRecListModel : public QAbstractTableModel, private TRecListListener {
    Q_OBJECT
public:
    explicit TRecListModel(TRecList& AList, QObject* parent = nullptr);
    ~TRecListModel() override;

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

    // The layout's columns changed: the view asks for them again.
    void ColumnsChanged();

    bool Checked(int ARow) const;
    void SetChecked(int ARow, bool AOn);
    // The checked keys in row order: the first, then the next after a key.
    Value FirstChecked() const;
    Value NextChecked(const Value& AAfter) const;

    static QIcon BoolIcon(const Value& AValue);

private:
    void BeginReset() override;
    void EndReset() override;
    void BeginInsertRows(int AFirst, int ALast) override;
    void EndInsertRows() override;
    void BeginRemoveRows(int AFirst, int ALast) override;
    void EndRemoveRows() override;
    void RowChanged(int ARow) override;

    // A view answers a reset or an insert by asking for more rows at once,
    // inside the change; the list panel fills the view itself afterwards.
    bool changing_ = false;
    QSet<qint64> checked_;
};

}  // namespace korvanta
