#pragma once
// The pivot reports window: the saved reports on the left, the editor of the
// focused one on the right. The editor's page "Параметры" chooses the object
// and drops its fields onto rows, columns and data (dates grouped by a
// period), with the report's own filters; "Построить" shows the result on
// "Отчет", from where it is exported as shown.

#include "TPivotGrid.h"
#include "ui/common/TWindowRegistry.h"
#include "ui/data/TFmCrd.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QMenu;
class QTabWidget;
class QToolButton;

namespace korvanta {

class TFltrMenuActions;
class TFmAdvFltr;
class TMyToolBar;
class TPnObjTree;
class TPnTbl;

// A place a field of the report's field tree is dropped on: it shows the
// field with its links, a button clears it.
class TFldTarget : public QFrame {
public:
    TFldTarget(const QString& AWhat, const TPnObjTree& ATree, QWidget* parent = nullptr);
    void Show(const TPivotFld& AFld);
    void SetReadOnly(bool AOn);
    std::function<void(TFld*, const TFldList&)> OnDrop;
    std::function<void()> OnClear;
    QLabel* Text;
    QToolButton* ClearButton;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    QString what_;
    const TPnObjTree& tree_;
    bool readOnly_ = false;
};

class TPnST : public QWidget {
public:
    explicit TPnST(TObjList& AList, QWidget* parent = nullptr);
    ~TPnST() override;

    TPivot Pivot;
    // The report's key, Null while it is not saved.
    const Value& Id() const { return Pivot.Id; }
    // Loads a saved report (Null: an empty new one).
    void SetId(const Value& AId);
    void SetReadOnly(bool AOn);
    void SetAdvFltrReadOnly(bool AOn);
    // Asked for the key of a new report (its row made in the reports' list); Null when the user gave it up.
    std::function<Value()> OnNeedId;
    std::function<void()> OnNewClick;

    QTabWidget* Pages;
    TMyToolBar* ToolBar;
    QComboBox* ObjBox;
    TFldTarget* RowTarget;
    TFldTarget* ColTarget;
    TFldTarget* DatTarget;
    QComboBox* RowGrp;
    QComboBox* ColGrp;
    TPnObjTree* PnObjTree;
    TMyToolBar* ReportBar;
    TPivotGrid* Grid;

    void Build();
    void Save();
    void SaveAs();
    void Export();
    void QuickFilter();
    void AdvFilter();
    void ResetFilter();
    // The object chosen in the selector (its place there); false when the user kept the old one.
    bool ChangeObj(int AIndex);
    // A field dropped on the rows, columns or data.
    void SetFld(TPivotFld& AField, TFld* AFld, const TFldList& APath);

private:
    void FillObjects();
    void ShowFields();
    void ShowGroups();
    void BuildFilterMenu();
    void DropFilterEditors();
    TObjList& list_;
    QMenu* fltrMenu_ = nullptr;
    std::unique_ptr<TFltrMenuActions> savedFltrs_;
    TQuickFltrCard quick_;
    QPointer<TFmAdvFltr> adv_;
    std::vector<TObj*> objs_;
    QLabel* rowGrpLabel_ = nullptr;
    QLabel* colGrpLabel_ = nullptr;
    bool readOnly_ = false;
};

class TMDIST : public QWidget {
public:
    explicit TMDIST(TDB& db, QWidget* parent = nullptr);
    TPnTbl* PnTbl;
    TPnST* PnST;
    // The editor follows the focused report, with what the user may do with it.
    void FocusChanged();
    void NewReport();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    Value NeedId();
    bool needingId_ = false;
};

// The pivot reports window.
void RegisterReportWindows(TWindowRegistry& registry);

}  // namespace korvanta
