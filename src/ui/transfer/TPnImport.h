#pragma once
// The import panel: the target object (or a link's child object for one
// parent), the file, the pairs of fields and file columns, "Импорт" with the
// lines imported so far, and "Прервать" while it runs. The run is all or
// nothing, and while it runs nothing else of the program takes input.

#include "engine/transfer/TImport.h"

#include <QAbstractTableModel>
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStringListModel;
class QTableView;

namespace korvanta {

class TMyToolBar;

// The target's fields with the file column each is paired with.
class TImportLinksModel : public QAbstractTableModel {
public:
    TImportLinksModel(TImport& AImport, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void Reload();

private:
    TImport& import_;
};

class TPnImport : public QWidget {
public:
    // With a close button when it stands in a window of its own.
    TPnImport(TObjList& AList, bool ACloseButton, QWidget* parent = nullptr);
    ~TPnImport() override;

    TImport Import;
    enum TImportStatus { isSetting, isImporting, isAbort, isFinished };
    TImportStatus ImportStatus = isSetting;
    bool Imported = false;

    // Every object the user may import into.
    void Init();
    // Into a link's child object for one parent, or into one object: the selector is fixed.
    void Init(TDep* ADep, const Value& AParentId);
    void Init(TObj* AObj);

    QComboBox* Target;
    QLineEdit* File;
    QPushButton* Browse;
    TMyToolBar* ToolBar;
    QTableView* Fields;
    TImportLinksModel* FieldsModel;
    QListView* FileFields;
    QStringListModel* FileFieldsModel;
    QPushButton* Start;  // "Импорт", "Прервать" while running
    QPushButton* Close = nullptr;
    QLabel* ProgressLabel;

    void SetTarget(int AIndex);
    void OpenFile(const QString& AFileName);
    void ChooseFile();
    // The toolbar's commands on the focused field and file column.
    void PairFocused();
    void ClearFocused();
    void PairAll();
    void ClearAll();
    // "Импорт" with its checks and question, or "Прервать" while running.
    void StartOrAbort();
    // Whether the window holding the panel may close (the questions of a run or of pairs made).
    bool MayClose();
    // Told after a successful import.
    std::function<void()> OnImported;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void Run();
    void Shown();
    TObjList& list_;
    std::vector<std::pair<TObj*, TDep*>> targets_;
    Value parentId_;
    bool noTarget_ = true;
};

// The import window of a list: the panel in a modal window of its own.
class TFmImport : public QDialog {
public:
    TFmImport(TObjList& AList, QWidget* parent = nullptr);
    TPnImport* Panel;

protected:
    void reject() override;
    void closeEvent(QCloseEvent* e) override;
};

}  // namespace korvanta
