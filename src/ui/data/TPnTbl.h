#pragma once
// The record list panel: a toolbar, an optional title line and a grid of the
// records of one object (or of one parent's children through a link). The
// rows, statements and commands are the core's record list; the panel adds
// the buttons and their states, the keys, the menus, the sort by header, the
// check boxes, dragging, in-place editing and the user's column widths.
//
// The record card, the quick filter card and the advanced filter editor
// are windows of their own; the panel reaches them through one small
// interface (TPnTblWindows), hears back from a saved card through CrdChange
// and tells its owner of changes by signals.

#include "TRecListModel.h"
#include "ui/common/TMyToolBar.h"

#include <QTableView>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QDialog;
class QMenu;

namespace korvanta {

class TRecListView;
class TPnTbl;

// The windows a list panel opens. A panel without them adds and edits nothing.
class TPnTblWindows {
public:
    virtual ~TPnTblWindows() = default;
    // The record card, to add or to edit the focused record: true when it closed with OK.
    virtual bool OpenCard(TPnTbl& APanel, bool AAdd) = 0;
    // The quick filter card: true with a new user filter.
    virtual bool QuickFilter(TPnTbl& /*APanel*/) { return false; }
    // The advanced filter editor, when there is one: true with a new user filter.
    virtual bool HasAdvFilter() const { return false; }
    virtual bool AdvFilter(TPnTbl& /*APanel*/) { return false; }
    // A parent record's card.
    virtual void OpenParentCard(TObj* /*AObj*/, const Value& /*AId*/) {}
    // Before a card opens on a list of a parent's children: the parent is saved
    // first (a failure refuses the card).
    virtual void BeforeCard(TPnTbl& /*APanel*/) {}
};

// A command another family of windows adds to every list's "Еще" menu (import,
// export): offered for an object by the user's rights, run on the list.
struct TListCommand {
    QString Caption;
    std::function<bool(const TObj&)> Offered;
    std::function<void(class TPnTbl&)> Run;
    bool Writes = false;  // adds or changes records: not offered on lists that add and edit nothing
};

// A list's advanced filter editor: made by the filters' family of windows on
// the list's first use and kept with the list, so its conditions stay.
class TAdvFltrEditor {
public:
    virtual ~TAdvFltrEditor() = default;
    // True when it closed with OK: the list's user filter is then the editor's.
    virtual bool Execute(TPnTbl& APanel) = 0;
    // The editor's window, once made.
    virtual QDialog* Dialog() const = 0;
};
using TAdvFltrFactory = std::function<std::unique_ptr<TAdvFltrEditor>(TPnTbl&)>;

class TPnTbl : public QWidget {
    Q_OBJECT
public:
    // Who makes the lists' advanced filter editors; none: the lists offer none.
    static void SetAdvFltrFactory(TAdvFltrFactory AFactory);
    static const TAdvFltrFactory& AdvFltrFactory();
    // The commands of the lists made from now on, in the order added; one per caption.
    static void AddListCommand(TListCommand ACommand);
    static const std::vector<TListCommand>& ListCommands();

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

    // As a click on the column's header: sorted by it (a date newest first), or the other way when it already is.
    void SortByColumn(TTblIt* AColumn);
    // Reads the rows not read yet and focuses the last (Ctrl+End), where the
    // view alone would stop at the last row read so far.
    void GotoEnd();
    // A sort without an index on an object of more records than this is
    // named in the main window's status bar.
    qint64 UnindexedSortRows = 100000;
    void Add();
    void Edit();
    void Delete();
    void Duplicate();
    void Count();
    void ResetFilter();
    // The saved filters changed (the editor saved, renamed or deleted one):
    // the menu offers them anew, the entries still offered keep their checks.
    void ReloadSavedFilters();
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
    // Asks before a record is deleted, instead of the yes/no question (a rule
    // asks whether to recalculate): false keeps the record.
    std::function<bool(const Value& AId)> ConfirmDelete;
    bool UseUserColumns = true;

    // The windows this panel opens (set before the list is initialised, for
    // the advanced filter's menu entry).
    void SetWindows(std::unique_ptr<TPnTblWindows> AWindows);
    TPnTblWindows* Windows() const { return windows_.get(); }
    // A double click (or Enter) on a line: the panel's owner takes it when it
    // asks to; otherwise the record's card opens.
    bool ActivateOwnsDblClick = false;

    void UpdateButtons();
    void UpdateCountCaption();
    // Add works before the list is open (a new card's details, before the record exists).
    void EnableAddBtn();

signals:
    // A card or a command changed the list's records.
    void dataChanged();
    // The focused row (current and selected) is another, or shows another record.
    void rowFocusChanged();
    // The user confirmed the deletion of the focused record; it goes next.
    void aboutToDelete(const Value& AId);
    void sortColumnChanged(TTblIt* AItem);
    void activated();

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
    // Tells of a focused row (current and selected) that is another than last told.
    void NoteFocus();
    int focusedRow_ = -1;
    Value focusedId_;

    TWinTitle* title_ = nullptr;
    TRecListView* grid_;
    QMenu* fltrMenu_ = nullptr;
    int ppi_ = 0;  // the density the columns are laid out at
    std::unique_ptr<class TFltrMenuActions> savedFltrs_;
    QMenu* contextMenu_ = nullptr;
    bool addEnabled_ = false;
    // The last open was cancelled or failed: "Обновить" and a sort open the list again.
    bool reopenable_ = false;
    std::unique_ptr<TPnTblWindows> windows_;
};

}  // namespace korvanta
