/*
 * Writes rows to a text file, with the export running inside the dialog. The rows come either from
 * a TPnTbl list, exported with its columns as shown, or from ready-made lines with a name for the
 * file. StartOrAbort starts an export when ExportStatus is idle. While an export runs,
 * ExportStatus is esExporting and the same button, Escape and closing only ask whether to abort,
 * which sets esAbort. The list export's Abort callback pumps the event loop every half second so
 * that those requests get through. The file's folder is remembered per database user in QSettings
 * and starts the next file name.
 */
#include "TPnExport.h"

#include "TPnImport.h"
#include "db/FbClient.h"
#include "db/TDB.h"
#include "engine/transfer/TExport.h"
#include "ui/common/Common.h"
#include "ui/data/TPnTbl.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace korvanta {

QString RememberedFolder(qint64 AUserId)
{
    // The key holds the user's id. For user 7 it is "Transfer/Folder7", and no stored folder gives
    // an empty string.
    return QSettings().value(QStringLiteral("Transfer/Folder%1").arg(AUserId)).toString();
}

void RememberFolder(qint64 AUserId, const QString& AFile)
{
    // Only the file's absolute folder is kept. "/data/out/list.txt" stores "/data/out".
    QSettings().setValue(QStringLiteral("Transfer/Folder%1").arg(AUserId), QFileInfo(AFile).absolutePath());
}

TPnExport::TPnExport(TPnTbl& AList, QWidget* parent)
    : QDialog(parent), db_(AList.List.ObjList().db()), list_(&AList), name_(AList.List.Obj()->Name2())
{
    Build();
}

TPnExport::TPnExport(TDB& ADb, std::vector<QStringList> ALines, const QString& AName, QWidget* parent)
    : QDialog(parent), db_(ADb), lines_(std::move(ALines)), name_(AName)
{
    Build();
}

void TPnExport::Build()
{
    InitForm(this);
    setWindowTitle(QStringLiteral("Экспорт"));
    auto* v = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    g->addWidget(new QLabel(QStringLiteral("Файл:"), this), 0, 0);
    File = new QLineEdit(this);
    File->setObjectName(QStringLiteral("File"));
    File->installEventFilter(this);
    g->addWidget(File, 0, 1);
    Browse = new QPushButton(QStringLiteral("..."), this);
    // The button is as wide as its "..." text plus 16 pixels.
    Browse->setFixedWidth(Browse->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 16);
    g->addWidget(Browse, 0, 2);
    v->addLayout(g);
    ProgressLabel = new QLabel(this);
    v->addWidget(ProgressLabel);
    v->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Start = new QPushButton(QStringLiteral("Экспорт"), this);
    Start->setDefault(true);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    buttons->addWidget(Start);
    buttons->addWidget(close);
    v->addLayout(buttons);
    connect(Browse, &QPushButton::clicked, this, Guarded([this] { ChooseFile(); }));
    connect(Start, &QPushButton::clicked, this, Guarded([this] { StartOrAbort(); }));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // A folder chosen before starts the name.
    const QString folder = RememberedFolder(db_.CurrentUserId);
    // A remembered folder that no longer exists is ignored, and the field stays empty.
    if (!folder.isEmpty() && QDir(folder).exists())
        File->setText(QDir(folder).filePath(name_ + QStringLiteral(".txt")));
    resize(static_cast<int>(420 * UserScale()), sizeHint().height());
}

bool TPnExport::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // F2 in the file field opens the chooser, but only while Browse is visible; Export hides it
    // for the length of an export. The key is consumed.
    if (AWatched == File && AEvent->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(AEvent)->key() == Qt::Key_F2 &&
        Browse->isVisible()) {
        Guarded([this] { ChooseFile(); })();
        return true;
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

void TPnExport::ChooseFile()
{
    QFileDialog d(this);
    TextFileDialogPreset(d);
    d.setAcceptMode(QFileDialog::AcceptSave);
    // The chooser starts on the typed name, or on the list's name with ".txt" when the field is
    // empty.
    d.selectFile(File->text().isEmpty() ? name_ + QStringLiteral(".txt") : File->text());
    if (!ExecCentred(this, d) || d.selectedFiles().isEmpty())
        return;
    File->setText(d.selectedFiles().first());
    ProgressLabel->clear();
    RememberFolder(db_.CurrentUserId, File->text());
}

bool TPnExport::AskAbort()
{
    return MsgDlg(QStringLiteral("Прервать экспорт?"), MsgKind::Confirmation, QMessageBox::Yes | QMessageBox::No, this) ==
           QMessageBox::Yes;
}

void TPnExport::StartOrAbort()
{
    // During an export, this click arrives through processEvents in the Abort callback. It only
    // sets esAbort, and the export stops at its next record.
    if (ExportStatus == esExporting) {
        if (AskAbort())
            ExportStatus = esAbort;
        return;
    }
    const QString name = File->text().trimmed();
    if (name.isEmpty())
        RaiseMsg(QStringLiteral("Не указан файл для экспорта."), File);
    const QString question = QFileInfo::exists(name) ? QStringLiteral("Файл уже существует. Перезаписать его?")
                                                     : QStringLiteral("Начать экспорт?");
    if (MsgDlg(question, MsgKind::Confirmation, QMessageBox::Yes | QMessageBox::No, this) != QMessageBox::Yes)
        return;
    Export();
}

void TPnExport::Export()
{
    if (!list_) {
        WaitCursor wait;
        // The ready-made lines are written without progress or abort; the dialog waits under the
        // wait cursor.
        Written = TExport(db_).RunLines(lines_, File->text().trimmed());
        RememberFolder(db_.CurrentUserId, File->text().trimmed());
        ProgressLabel->setText(QStringLiteral("Экспортировано записей: %1. Экспорт завершен.").arg(Written));
        return;
    }
    TPnTbl& list = *list_;
    // The columns as the user sees them: in the header's order, the hidden ones left out.
    std::vector<TExportColumn> columns;
    const QHeaderView* header = list.Grid()->horizontalHeader();
    // Columns go in visual order. If the user dragged logical column 2 to the front, it is
    // exported first. Hidden sections, sections beyond the list's columns and items with a
    // negative ColNum are skipped.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int col = header->logicalIndex(visual);
        if (header->isSectionHidden(col) || col >= static_cast<int>(list.List.Columns().size()))
            continue;
        const TTblIt* it = list.List.Columns()[static_cast<size_t>(col)];
        if (it->ColNum < 0)
            continue;
        columns.push_back({list.Model->headerData(col, Qt::Horizontal).toString(), it->ColNum, it->Fld});
    }
    if (!list.IsOpen())
        list.Open();
    std::unique_ptr<FbStatement> select = list.List.PrepareSelect();
    if (!select)
        RaiseMsg(QStringLiteral("Список не открыт: экспортировать нечего."));
    TExport ex(list.List.ObjList().db());
    QElapsedTimer clock;
    clock.start();
    int seen = 0;
    auto show = [this](int n) { ProgressLabel->setText(QStringLiteral("Экспортировано записей: %1.").arg(n)); };
    ex.Progress = show;
    // Asked before each record: every half second the window answers its buttons.
    ex.Abort = [&] {
        // The first call shows 0 at once. Later calls refresh the count and pump events only once
        // 500 ms have passed since the last pump. seen counts the calls, one per record.
        if (seen == 0 || clock.elapsed() >= 500) {
            show(seen);
            QApplication::processEvents();
            clock.restart();
        }
        ++seen;
        return ExportStatus == esAbort;
    };
    ExportStatus = esExporting;
    Browse->hide();
    Start->setText(QStringLiteral("Прервать"));
    // The guard puts back the idle state, the Browse button and the button's caption both when Run
    // returns and when it throws.
    const auto restore = qScopeGuard([this] {
        ExportStatus = esSetting;
        Browse->show();
        Start->setText(QStringLiteral("Экспорт"));
    });
    WaitCursor wait;
    Written = ex.Run(*select, columns, File->text().trimmed());
    RememberFolder(db_.CurrentUserId, File->text().trimmed());
    ProgressLabel->setText(QStringLiteral("Экспортировано записей: %1. Экспорт завершен.").arg(Written));
}

void TPnExport::reject()
{
    // Escape and "Закрыть" during an export ask whether to abort instead of closing; the dialog
    // stays open until Run returns.
    if (ExportStatus == esExporting) {
        if (AskAbort())
            ExportStatus = esAbort;
        return;
    }
    QDialog::reject();
}

void TPnExport::closeEvent(QCloseEvent* e)
{
    if (ExportStatus == esExporting) {
        // Closing the window during an export is always refused; the user can only ask to abort.
        e->ignore();
        if (AskAbort())
            ExportStatus = esAbort;
        return;
    }
    QDialog::closeEvent(e);
}

}  // namespace korvanta
