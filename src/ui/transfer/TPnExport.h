#pragma once
// The export window of a list: the file, "Экспорт", the records written so
// far, and "Прервать" while it runs (the file then holds the records written
// before, whole).

#include "ui/common/TWindowRegistry.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace korvanta {

class TPnTbl;

class TPnExport : public QDialog {
public:
    // A list's records as it shows them.
    TPnExport(TPnTbl& AList, QWidget* parent = nullptr);
    // A grid's lines of texts as shown (a pivot report's), the first its
    // captions; AName is the file's suggested name.
    TPnExport(TDB& ADb, std::vector<QStringList> ALines, const QString& AName, QWidget* parent = nullptr);

    enum TExportStatus { esSetting, esExporting, esAbort };
    TExportStatus ExportStatus = esSetting;
    QLineEdit* File;
    QPushButton* Browse;
    QPushButton* Start;  // "Экспорт", "Прервать" while running
    QLabel* ProgressLabel;

    void ChooseFile();
    // "Экспорт" with its questions, or "Прервать" while running.
    void StartOrAbort();
    // Records written by the last export.
    int Written = 0;

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void Build();
    void Export();
    bool AskAbort();
    TDB& db_;
    TPnTbl* list_ = nullptr;
    std::vector<QStringList> lines_;
    QString name_;
};

// The lists' "Экспорт" and "Импорт" and the main menu's import window.
void RegisterTransferWindows(TWindowRegistry& registry);

// The folder of the user's last export or import file (kept between runs).
QString RememberedFolder(qint64 AUserId);
void RememberFolder(qint64 AUserId, const QString& AFile);

}  // namespace korvanta
