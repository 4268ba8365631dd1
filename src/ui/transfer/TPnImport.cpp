/*
 * Implements the import panel, the model that shows its field-to-column pairs, and the two windows
 * that hold it. TImportLinksModel reads Import.LinkList directly, and the panel changes that list
 * and then calls Shown to reset the views. The calls run in this order: an Init overload fills
 * targets_; SetTarget has Import build LinkList for the chosen object or link; OpenFile reads the
 * file's columns; the pairing commands set each link's FileFldIndex; StartOrAbort checks
 * everything and calls Run. ImportStatus is the shared state: isImporting locks editing, isAbort
 * is what Import.Abort reports, and isFinished refuses a second run of the same file. TFmImport (a
 * list's command) and TMDIImport (the main menu) ask MayClose before they close.
 */
#include "TPnImport.h"

#include "TPnExport.h"
#include "db/TDB.h"
#include "ui/common/Common.h"
#include "ui/common/TMyToolBar.h"
#include "ui/data/TPnTbl.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSplitter>
#include <QStringListModel>
#include <QTableView>
#include <QVBoxLayout>

namespace korvanta {

// ------------------------------------------------------------ the pairs

TImportLinksModel::TImportLinksModel(TImport& AImport, QObject* parent) : QAbstractTableModel(parent), import_(AImport) {}

int TImportLinksModel::rowCount(const QModelIndex& parent) const
{
    // Each row is one entry of LinkList at the same index. The table is flat, so any valid parent
    // has no children.
    return parent.isValid() ? 0 : static_cast<int>(import_.LinkList.size());
}

int TImportLinksModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant TImportLinksModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    // The row indexes LinkList directly. Every change to LinkList is followed by Reload through
    // Shown, so the view never asks for a row the list no longer has.
    const TImport::TLink& l = import_.LinkList[static_cast<size_t>(index.row())];
    if (index.column() == 0)
        return l.Fld->Name();
    // A FileFldIndex of -1 means the field is unpaired and shows an empty cell. QStringList::value
    // also gives an empty string for an index past the file's columns.
    return l.FileFldIndex >= 0 ? import_.FileFields.value(l.FileFldIndex) : QString();
}

QVariant TImportLinksModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("Поле объекта") : QStringLiteral("Связь с полем файла");
}

// The panel edits LinkList behind the model's back, so an empty reset is the only notice the views
// get. It makes them re-read the row count and every cell.
void TImportLinksModel::Reload()
{
    beginResetModel();
    endResetModel();
}

// ------------------------------------------------------------ the panel

namespace {

// While an import runs, the rest of the program takes no input: its writes
// would go into the import's transaction and share its fate.
class TInputBlocker : public QObject {
public:
    // The filter sits on the application object, so it sees the events of every object before
    // their own handlers do. The destructor removes it, which limits the blocking to the blocker's
    // scope inside Run.
    explicit TInputBlocker(QWidget& AOpen) : open_(AOpen) { qApp->installEventFilter(this); }
    ~TInputBlocker() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        switch (AEvent->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::Close: {
            auto* w = qobject_cast<QWidget*>(AWatched);
            // Allowed are the open window itself, its descendants, and any widget of the current
            // modal window. The last case lets the "Прервать импорт?" question opened from inside
            // the run still take clicks.
            const bool inside = w && (w == &open_ || open_.isAncestorOf(w) || QApplication::activeModalWidget() == w->window());
            // Input to any other widget is eaten by returning true. A Close is also ignored, so
            // other windows stay open until the run ends. Events for objects that are not widgets
            // pass through.
            if (!inside && w) {
                if (AEvent->type() == QEvent::Close)
                    AEvent->ignore();
                return true;
            }
            return false;
        }
        default: return false;
        }
    }

private:
    QWidget& open_;
};

}  // namespace

TPnImport::TPnImport(TObjList& AList, bool ACloseButton, QWidget* parent) : QWidget(parent), Import(AList), list_(AList)
{
    auto* v = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    g->addWidget(new QLabel(AList.GetObjByTable(QStringLiteral("OBJ"))->Name() + u':', this), 0, 0);
    Target = new QComboBox(this);
    Target->setObjectName(QStringLiteral("Target"));
    g->addWidget(Target, 0, 1, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Файл:"), this), 1, 0);
    File = new QLineEdit(this);
    File->setObjectName(QStringLiteral("File"));
    File->setReadOnly(true);
    // The filters on File, Fields and FileFields route F2, Space and Delete to eventFilter below.
    File->installEventFilter(this);
    g->addWidget(File, 1, 1);
    Browse = new QPushButton(QStringLiteral("..."), this);
    Browse->setFixedWidth(Browse->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 16);
    g->addWidget(Browse, 1, 2);
    v->addLayout(g);
    ToolBar = new TMyToolBar(this);
    ToolBar->AddButton(btOther, QStringLiteral("Связать"), nullptr, [this] { PairFocused(); });
    ToolBar->AddButton(btOther, QStringLiteral("Очистить"), nullptr, [this] { ClearFocused(); });
    ToolBar->AddButton(btOther, QStringLiteral("Связать все"), nullptr, [this] { PairAll(); });
    ToolBar->AddButton(btOther, QStringLiteral("Очистить все"), nullptr, [this] { ClearAll(); });
    v->addWidget(ToolBar);
    auto* split = new QSplitter(Qt::Horizontal, this);
    FieldsModel = new TImportLinksModel(Import, this);
    Fields = new QTableView(split);
    Fields->setObjectName(QStringLiteral("Fields"));
    Fields->setModel(FieldsModel);
    Fields->setSelectionBehavior(QAbstractItemView::SelectRows);
    Fields->setSelectionMode(QAbstractItemView::SingleSelection);
    Fields->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Fields->verticalHeader()->hide();
    Fields->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    Fields->installEventFilter(this);
    FileFieldsModel = new QStringListModel(this);
    auto* filePane = new QWidget(split);
    QVBoxLayout* fileLayout = TitledPane(filePane, QStringLiteral("Поле файла"));
    FileFields = new QListView(filePane);
    fileLayout->addWidget(FileFields, 1);
    FileFields->setObjectName(QStringLiteral("FileFields"));
    FileFields->setModel(FileFieldsModel);
    FileFields->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FileFields->installEventFilter(this);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    v->addWidget(split, 1);
    auto* bottom = new QHBoxLayout;
    ProgressLabel = new QLabel(this);
    ProgressLabel->setObjectName(QStringLiteral("Progress"));
    bottom->addWidget(ProgressLabel, 1);
    Start = new QPushButton(QStringLiteral("Импорт"), this);
    bottom->addWidget(Start);
    if (ACloseButton) {
        Close = new QPushButton(QStringLiteral("Закрыть"), this);
        bottom->addWidget(Close);
    }
    v->addLayout(bottom);

    // activated fires only on the user's choice, not on clear or addItem. So filling the combo in
    // Init does not call SetTarget by itself.
    connect(Target, &QComboBox::activated, this, Guarded([this](int i) { SetTarget(i); }));
    connect(Browse, &QPushButton::clicked, this, Guarded([this] { ChooseFile(); }));
    connect(Start, &QPushButton::clicked, this, Guarded([this] { StartOrAbort(); }));
    connect(Fields, &QTableView::doubleClicked, this, Guarded([this] { PairFocused(); }));
    connect(FileFields, &QListView::doubleClicked, this, Guarded([this] { PairFocused(); }));
}

TPnImport::~TPnImport() = default;

void TPnImport::Init()
{
    targets_.clear();
    Target->clear();
    // Entry 0 is blank and is paired with {nullptr, nullptr}, so combo indexes and targets_
    // indexes stay the same. Choosing it means "no target".
    Target->addItem(QString());
    targets_.emplace_back(nullptr, nullptr);
    for (const auto& o : list_.Objs())
        if (!o->Meta() && o->UOA->Import()) {
            Target->addItem(o->Name2());
            targets_.emplace_back(o.get(), nullptr);
        }
    Target->setEnabled(true);
}

void TPnImport::Init(TDep* ADep, const Value& AParentId)
{
    // There is a single fixed entry for the link. parentId_ is kept so SetTarget can pass it to
    // Import.SetTarget. SetTarget(0) is called directly because the disabled combo never emits
    // activated.
    targets_ = {{nullptr, ADep}};
    parentId_ = AParentId;
    Target->clear();
    Target->addItem(ADep->ChildFld->Obj->Name2());
    Target->setEnabled(false);
    SetTarget(0);
}

void TPnImport::Init(TObj* AObj)
{
    targets_ = {{AObj, nullptr}};
    Target->clear();
    Target->addItem(AObj->Name2());
    Target->setEnabled(false);
    SetTarget(0);
}

void TPnImport::SetTarget(int AIndex)
{
    // An index outside targets_, such as -1, changes nothing.
    if (AIndex < 0 || static_cast<size_t>(AIndex) >= targets_.size())
        return;
    const auto [obj, dep] = targets_[static_cast<size_t>(AIndex)];
    // For the blank entry, LinkList is emptied so the table shows no fields, and noTarget_ makes
    // StartOrAbort refuse.
    noTarget_ = !obj && !dep;
    if (dep)
        Import.SetTarget(dep, parentId_);
    else if (obj)
        Import.SetTarget(obj);
    else
        Import.LinkList.clear();
    // Back to isSetting, so a file already imported may be imported again into the new target.
    ImportStatus = isSetting;
    if (!File->text().isEmpty() && !noTarget_)
        OpenFile(File->text());  // the pairs start anew for the new fields
    Shown();
}

void TPnImport::OpenFile(const QString& AFileName)
{
    // Opening any file, even the same one again, clears isFinished. The "already imported" refusal
    // therefore holds only until the file is reopened.
    ImportStatus = isSetting;
    ProgressLabel->clear();
    try {
        Import.OpenFile(AFileName);
    } catch (...) {
        File->clear();
        FileFieldsModel->setStringList({});
        Shown();
        throw;
    }
    File->setText(AFileName);
    FileFieldsModel->setStringList(Import.FileFields);
    Shown();
}

void TPnImport::ChooseFile()
{
    QFileDialog d(this);
    TextFileDialogPreset(d);
    d.setFileMode(QFileDialog::ExistingFile);
    // The dialog starts in the user's remembered folder. The folder is stored before OpenFile, so
    // it is kept even if the file then fails to open.
    const QString folder = RememberedFolder(list_.db().CurrentUserId);
    if (!folder.isEmpty())
        d.setDirectory(folder);
    // If the dialog is cancelled or nothing is chosen, the file and the pairs stay as they were.
    if (!ExecCentred(this, d) || d.selectedFiles().isEmpty())
        return;
    RememberFolder(list_.db().CurrentUserId, d.selectedFiles().first());
    OpenFile(d.selectedFiles().first());
}

void TPnImport::Shown()
{
    // A model reset drops the view's current index. The row is saved first and selected again, so
    // for example row 2 stays focused after a pairing.
    const int row = Fields->currentIndex().row();
    FieldsModel->Reload();
    if (row >= 0 && row < FieldsModel->rowCount())
        Fields->selectRow(row);
}

void TPnImport::PairFocused()
{
    // field is a LinkList index and column is an index into Import.FileFields, since
    // FileFieldsModel holds that list in the same order. Either one is -1 when nothing is focused.
    const int field = Fields->currentIndex().row(), column = FileFields->currentIndex().row();
    if (ImportStatus == isImporting || field < 0 || column < 0)
        return;
    Import.LinkList[static_cast<size_t>(field)].FileFldIndex = column;
    // A changed pair returns a finished run to isSetting, so the same file can be imported again
    // with the new pairing.
    ImportStatus = isSetting;
    Shown();
}

void TPnImport::ClearFocused()
{
    const int field = Fields->currentIndex().row();
    if (ImportStatus == isImporting || field < 0)
        return;
    Import.LinkList[static_cast<size_t>(field)].FileFldIndex = -1;
    Shown();
}

void TPnImport::PairAll()
{
    if (ImportStatus == isImporting)
        return;
    Import.PairAll();
    Shown();
}

void TPnImport::ClearAll()
{
    if (ImportStatus == isImporting)
        return;
    for (TImport::TLink& l : Import.LinkList)
        l.FileFldIndex = -1;
    Shown();
}

bool TPnImport::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(AEvent)->key();
        // F2 opens the file dialog only while Browse is visible. Run hides it, so F2 does nothing
        // during a run.
        if (AWatched == File && key == Qt::Key_F2 && Browse->isVisible()) {
            Guarded([this] { ChooseFile(); })();
            return true;
        }
        // Returning true keeps Space and Delete from the view's own key handling.
        if ((AWatched == Fields || AWatched == FileFields) && key == Qt::Key_Space) {
            Guarded([this] { PairFocused(); })();
            return true;
        }
        if (AWatched == Fields && key == Qt::Key_Delete) {
            Guarded([this] { ClearFocused(); })();
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TPnImport::StartOrAbort()
{
    // While running, the button reads "Прервать". A "Yes" only sets isAbort; the run stops at
    // Import's next call to Abort.
    if (ImportStatus == isImporting) {
        if (MsgDlg(QStringLiteral("Прервать импорт?"), MsgKind::Confirmation, QMessageBox::Yes | QMessageBox::No, this) ==
            QMessageBox::Yes)
            ImportStatus = isAbort;
        return;
    }
    // The engine's checks first, each at its control.
    if (noTarget_ || !Import.Target())
        RaiseMsg(QStringLiteral("Не указан объект для импорта."), Target);
    if (File->text().isEmpty())
        RaiseMsg(QStringLiteral("Не указан файл для импорта."), File);
    if (std::none_of(Import.LinkList.begin(), Import.LinkList.end(), [](const auto& l) { return l.FileFldIndex >= 0; }))
        RaiseMsg(QStringLiteral("Не связаны поля для импорта."), Fields);
    // isFinished is set only by a successful Run, and it is cleared by SetTarget, OpenFile and
    // PairFocused.
    if (ImportStatus == isFinished)
        RaiseMsg(QStringLiteral("Этот файл уже импортирован."));
    if (MsgDlg(QStringLiteral("Начать импорт?"), MsgKind::Confirmation, QMessageBox::Yes | QMessageBox::No, this) !=
        QMessageBox::Yes)
        return;
    Run();
}

void TPnImport::Run()
{
    ImportStatus = isImporting;
    Browse->hide();
    ToolBar->setEnabled(false);
    Target->setEnabled(false);
    // After the run, the selector is enabled again only when targets_ has more than one entry.
    // This keeps the fixed selectors of the link and object Init overloads disabled.
    const bool targetFixed = targets_.size() == 1;
    Start->setText(QStringLiteral("Прервать"));
    if (Close)
        Close->setEnabled(false);
    // The guard restores the controls on every way out of Run: success, a user abort, or a
    // rethrown error.
    const auto restore = qScopeGuard([this, targetFixed] {
        Browse->show();
        ToolBar->setEnabled(true);
        Target->setEnabled(!targetFixed);
        Start->setText(QStringLiteral("Импорт"));
        if (Close)
            Close->setEnabled(true);
    });
    int lines = 0;  // asked for, the current one included
    // Processing events here is what lets "Прервать" and its question be clicked mid-run.
    // TInputBlocker limits those clicks to this window.
    Import.Progress = [this](int n, int percent) {
        ProgressLabel->setText(QStringLiteral("Импортировано записей: %1 (%2%).").arg(n).arg(percent));
        QApplication::processEvents();
    };
    // Every half second the window answers its buttons (the progress does it).
    Import.Abort = [this, &lines] {
        ++lines;
        return ImportStatus == isAbort;
    };
    // window() is the top-level window holding the panel, so its own controls stay live while
    // every other window is blocked.
    TInputBlocker blocker(*window());
    WaitCursor wait;
    try {
        const int n = Import.Run();
        // Imported stays true once any run has succeeded. The list's command reads it after the
        // dialog to decide whether to refresh.
        Imported = true;
        ImportStatus = isFinished;
        ProgressLabel->setText(QStringLiteral("Импортировано записей: %1 (100%). Импорт завершен.").arg(n));
    } catch (const SilentAbort&) {
        // Stopped by the user: nothing to tell but the count.
        ImportStatus = isAbort;
        ProgressLabel->setText(QStringLiteral("Импорт %1 записей отменен.").arg(lines));
        return;
    } catch (...) {
        // Any other error also leaves isAbort, which allows a new run, and shows the count. The
        // error is then rethrown for the caller to report.
        ImportStatus = isAbort;
        ProgressLabel->setText(QStringLiteral("Импорт %1 записей отменен.").arg(lines));
        throw;
    }
    // OnImported is reached only after success, because both catch branches leave the method
    // first.
    if (OnImported)
        OnImported();
}

bool TPnImport::MayClose()
{
    // During a run, closing only offers to abort. It always answers false, so the window stays
    // until Run returns.
    if (ImportStatus == isImporting) {
        if (MsgDlg(QStringLiteral("Прервать импорт?"), MsgKind::Confirmation, QMessageBox::Yes | QMessageBox::No, this) ==
            QMessageBox::Yes)
            ImportStatus = isAbort;
        return false;
    }
    // The question is asked only when some pair exists and the file is not yet imported. For
    // example, after a successful run the window closes without asking.
    const bool paired =
        std::any_of(Import.LinkList.begin(), Import.LinkList.end(), [](const auto& l) { return l.FileFldIndex >= 0; });
    if (paired && ImportStatus != isFinished &&
        MsgDlg(QStringLiteral("Закрыть импорт?"), MsgKind::Confirmation, QMessageBox::Yes | QMessageBox::No, this) !=
            QMessageBox::Yes)
        return false;
    return true;
}

// ------------------------------------------------------------ the windows

TFmImport::TFmImport(TObjList& AList, QWidget* parent) : QDialog(parent)
{
    InitForm(this);
    setWindowTitle(QStringLiteral("Импорт"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    Panel = new TPnImport(AList, true, this);
    v->addWidget(Panel);
    // Close goes through reject, so Esc, the Close button and the title bar's close all pass
    // MayClose.
    connect(Panel->Close, &QPushButton::clicked, this, &QDialog::reject);
    // The size is 384×400 times the user's scale; a scale of 1.5 gives 576×600.
    const double s = UserScale();
    resize(static_cast<int>(384 * s), static_cast<int>(400 * s));
}

void TFmImport::reject()
{
    if (Panel->MayClose())
        QDialog::reject();
}

void TFmImport::closeEvent(QCloseEvent* e)
{
    if (!Panel->MayClose()) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

namespace {

// The main menu's import window: the panel offering every object the user may import into.
class TMDIImport : public QWidget {
public:
    explicit TMDIImport(TObjList& AList)
    {
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(0, 0, 0, 0);
        Panel = new TPnImport(AList, false, this);
        Panel->Init();
        v->addWidget(Panel);
    }
    TPnImport* Panel;

protected:
    void closeEvent(QCloseEvent* e) override
    {
        // may starts false, so the window stays open unless MayClose actually returned true.
        bool may = false;
        Guarded([&] { may = Panel->MayClose(); })();
        if (!may) {
            e->ignore();
            return;
        }
        QWidget::closeEvent(e);
    }
};

}  // namespace

void RegisterTransferWindows(TWindowRegistry& registry)
{
    // The command is offered for objects whose UOA allows import. It targets the list's link and
    // parent when the list has a link, and otherwise the list's object. It copies the list's
    // default values into the import and refreshes the list only after a successful run.
    TPnTbl::AddListCommand({QStringLiteral("Импорт"), [](const TObj& o) { return o.UOA->Import(); }, [](TPnTbl& p) {
                                TFmImport w(p.List.ObjList(), &p);
                                if (p.List.Dep())
                                    w.Panel->Init(p.List.Dep(), p.List.ParentId());
                                else
                                    w.Panel->Init(p.List.Obj());
                                w.Panel->Import.DefaultValues = p.List.DefaultValues();
                                ExecCentred(&p, w);
                                if (w.Panel->Imported)
                                    p.Refresh();
                            },
                            true});
    // Export opens TPnExport modally over the list, for objects whose UOA allows export.
    TPnTbl::AddListCommand({QStringLiteral("Экспорт"), [](const TObj& o) { return o.UOA->Export(); }, [](TPnTbl& p) {
                                TPnExport w(p, &p);
                                ExecCentred(&p, w);
                            }});
    // The main menu's window offers the whole database's object list. The TObj* argument is not
    // used.
    registry.Register(mkImport, [](TDB& db, TObj*) -> QWidget* { return new TMDIImport(db.ObjList()); });
}

}  // namespace korvanta
