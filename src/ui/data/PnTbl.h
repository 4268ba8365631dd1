#pragma once
// The record list panel: a toolbar, an optional title line and a grid of the
// records of one object (or of one parent's children through a link). The
// rows, statements and commands are the core's record list; the panel adds
// the buttons and their states, the keys, the menus, the sort by header, the
// check boxes, dragging, in-place editing and the user's column widths.
//
// The record card, the quick filter card and the advanced filter editor
// are windows of their own; the panel reaches them through the hooks below
// and hears back from a saved card through CrdChange.

#include "RecListModel.h"
#include "ui/common/ToolBar.h"

#include <QTableView>
#include <QWidget>
#include <functional>
#include <memory>

class QMenu;

namespace korvanta {

class TRecListView;

class TPnTbl : public QWidget {
    Q_OBJECT
public:
    TPnTbl(TObjList& AList, QWidget* parent = nullptr);
    ~TPnTbl() override;

    TRecList List;
    TRecListModel* Model;
    TMyToolBar* ToolBar;
    QTableView* Grid() const;

    void InitById(qint64 AId);
    void InitBySId(TObj* AObj, TDep* ADep, const QString& ASId);
    void InitByUser(TObj* AObj, TDep* ADep, qint64 AUserId);
    void SetParentId(const Value& AId) { List.SetParentId(AId); }
    void SetTitle(const QString& ATitle);

    void Open(const Value& ASelectedId = Value());
    void Close();
    void Refresh();
    bool IsOpen() const { return List.IsOpen(); }

    int FocusedRow() const;
    Value RecId() const { return List.RecId(FocusedRow()); }
    void FocusRow(int ARow);
    bool CanAcc(TAcc AAcc) const { return List.CanAcc(FocusedRow(), AAcc); }

    void Add();
    void Edit();
    void Delete();
    void Duplicate();
    void Count();
    void ResetFilter();
    // A card posted a record: a new one is read and shown above the focused
    // line, a changed one is read again.
    void CrdChange(const Value& AId, bool ANew);
    // Reads the record's row again, wherever it is in the list.
    void RefreshRecord(const Value& AId);

    void SetCheckSupport(bool AOn);
    Value GetFirstChecked() const { return Model->FirstChecked(); }
    Value GetNextChecked(const Value& AAfter) const { return Model->NextChecked(AAfter); }
    // Rows may be dragged out (to a group of the group tree), by users who may edit them.
    void SetDragFrom(bool AOn);
    // Makes the column of the field editable in place; false when no column shows it.
    bool EditableColumn(const TFld* AFld, bool AEditable);
    // Writes the user's column widths and order when they changed; errors are not shown.
    void SaveUserColumns();

    bool DisableAddEditDel = false, DisableFltr = false;
    bool UseUserColumns = true;

    // Windows this panel opens: the record card (add or edit), the quick
    // filter card (true with a new UserFltr), the advanced filter editor
    // (the same), a parent's card.
    std::function<bool(TPnTbl&, bool AAdd)> OpenCard;  // true when the card closed with OK
    std::function<bool(TPnTbl&)> QuickFilter;
    std::function<bool(TPnTbl&)> AdvFilter;
    std::function<void(TObj* AObj, const Value& AId)> OpenParentCard;
    std::function<void(TPnTbl&)> OnNeedParentPost, OnChangeData, OnChangeRowFocus, OnBeforeDelete, OnDblClick;
    std::function<void(TPnTbl&, TTblIt*)> OnSortColumn;

    void UpdateButtons();
    void UpdateCountCaption();
    // Add works before the list is open (a new card's details, before the record exists).
    void EnableAddBtn();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A new scale choice reaches the open list: its columns grow or shrink with the fonts.
    void changeEvent(QEvent* event) override;

private:
    void AfterInit();
    void BuildFilterMenu();
    void BuildContextMenu();
    void AddColumns();
    // A column's width and the columns' order as stored (the user's, else the layout's).
    qint64 StoredWidth(int AColumn) const;
    std::vector<int> StoredOrder() const;
    void ShowSortMarker();
    void GoToParent(TDep* ADep);
    void OpenQuickFilter();
    void OpenAdvFilter();
    void ClickKey(TBtnType AKind);
    void FillView();
    void SyncFilterMenu();

    TWinTitle* title_ = nullptr;
    TRecListView* grid_;
    QMenu* fltrMenu_ = nullptr;
    int ppi_ = 0;  // the density the columns are laid out at
    std::vector<std::pair<QAction*, qint64>> fltrActions_;
    QMenu* contextMenu_ = nullptr;
    bool addEnabled_ = false;
};

}  // namespace korvanta
