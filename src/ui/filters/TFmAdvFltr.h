#pragma once
// The advanced filter editor ("Сложный фильтр"): fields dragged from the
// object's field tree into a tree of conditions, each condition's operator,
// kind of value, value, function and offset set in the parameter panel
// below, and the commands that keep the filter under a name. The caller
// keeps the editor, so the conditions stay between openings, and takes a
// copy of the filter on OK. Nothing is written but by the save commands.

#include "TPnObjTree.h"
#include "db/Clock.h"
#include "engine/records/TFltr.h"
#include "ui/common/TNodeTreeModel.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QLineEdit;
class QMenu;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class QTreeView;

namespace korvanta {

class TMyToolBar;
class TWinTitle;

// The conditions as a tree; fields of the editor's own field tree are dropped onto it.
class TFltrTreeModel : public TNodeTreeModel<TFltrIt> {
public:
    TFltrTreeModel(TDB& db, const TFldTreeModel& AFields, QObject* parent = nullptr);
    // A field dropped on a node, or on empty space (none).
    std::function<void(TFld*, const TFldList&, TFltrIt*)> OnDropFld;

    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    QStringList mimeTypes() const override { return fields_.mimeTypes(); }
    bool canDropMimeData(const QMimeData* AData, Qt::DropAction, int, int, const QModelIndex&) const override;
    bool dropMimeData(const QMimeData* AData, Qt::DropAction AAction, int row, int column,
                      const QModelIndex& parent) override;

protected:
    QString Text(const TFltrIt& ANode) const override;
    bool Movable() const override { return false; }
    bool CanDrop(const TFltrIt&, const TFltrIt&) const override { return false; }
    void Drop(TFltrIt&, TFltrIt&) override {}

private:
    TDB& db_;
    const TFldTreeModel& fields_;
};

// The conditions panel: the edited filter and its tree.
class TPnCon : public QWidget {
public:
    TPnCon(TObjList& AList, const TFldTreeModel& AFields, QWidget* parent = nullptr);
    TFltr Fltr;
    TFltrTreeModel* Model;
    QTreeView* Tree;

    void Clear();
    // A saved filter, with the display texts of its linked records.
    void LoadFltr(qint64 AId);
    // The filter changed outside the panel (a copy put in): shown anew.
    void Reshow();
    TFltrIt* GetFltrIt() const;
    void SetFocusFltrIt(TFltrIt* AFltrIt);
    // The focused node's text after its parameters changed.
    void UpdateCurrent();
    // A field dropped on a node (none: the first root).
    void DropFld(TFld* AFld, const TFldList& APath, TFltrIt* ATarget);
    void DeleteFocused();
    std::function<void()> OnChange, OnDrop;
    // The clock of a dropped date's preset (the workstation's unless a test sets one).
    TClock* Clock = &ownClock_;

private:
    WorkstationClock ownClock_;
};

// The parameter panel of the focused condition.
class TPnPar : public QWidget {
public:
    TPnPar(TObjList& AList, QWidget* parent = nullptr);
    // Shows the node (none: an empty, read-only panel) without telling of a change.
    void SetFltrIt(TFltrIt* AFltrIt);
    void SetValueFocus();
    // The editor the value is shown in now.
    QWidget* ValueEditor() const;
    // A parameter changed: the node holds it already.
    std::function<void()> OnChange;

    QCheckBox* No;
    QComboBox* Type;
    QComboBox* Kind;
    QStackedWidget* Values;
    QLineEdit* StrEdit;
    QLineEdit* IntEdit;
    QLineEdit* NumEdit;
    QDateEdit* DateEdit;
    QDateTimeEdit* DateTimeEdit;
    QCheckBox* BoolEdit;
    QWidget* RefBox;  // the record picker: the chosen record's text and its button
    QLineEdit* RefEdit;
    QToolButton* RefButton;
    QComboBox* FnEdit;
    QSpinBox* Lag;

private:
    QWidget* EditorFor(const TFltrIt* ANode) const;
    void ShowEditable();
    void Changed(bool AReselect);
    void ChooseRecord();
    Value EditorValue() const;
    void ShowValue();
    TObjList& list_;
    TFltrIt* it_ = nullptr;
    bool setting_ = false;
    Value refId_;
    QString refText_;
};

class TFmAdvFltr : public QDialog {
public:
    // AFld: the column of FLTR the context's filters are kept under (OBJ_ID, DEP_ID or ST_ID).
    TFmAdvFltr(TObjList& AList, const QString& AFld, TObj* AObj, QWidget* parent = nullptr);
    ~TFmAdvFltr() override;

    // The context's key (Null: a report not saved yet); the saved filters are read anew.
    void SetFldValue(const Value& AValue);
    bool Execute(QWidget* AParent);
    TFltr& GetFltr() { return PnCon->Fltr; }
    // The editor saved, renamed or deleted a saved filter: the caller's filter menu is rebuilt.
    bool UpdatedFltrList = false;

    TObj* Obj;
    QString Fld;
    Value FldValue;
    TFltrSaveList FltrSaveList;
    TMyToolBar* ToolBar;
    QMenu* OpenMenu;
    TPnObjTree* PnObjTree;
    TPnCon* PnCon;
    TPnPar* PnPar;

    void New();
    void Open(qint64 AId);
    void Save();
    void SaveAs();
    void Rename();
    void Delete();
    // Validates the filter; a faulty condition is focused and its error shown, the window stays open.
    void accept() override;

private:
    void ReloadList();
    void Saved();
    void ShowCaption();
    void MarkCurrent();
    bool AskName(const QString& ACaption, QString& AName);
    TObjList& list_;
    std::vector<std::pair<QAction*, qint64>> openActions_;
};

}  // namespace korvanta
