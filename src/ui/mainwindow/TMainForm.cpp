/*
 * Runs the main window: the MDI frame, the menus, a status bar holding the login label, a progress
 * bar and the reminder counter, and the log-in and log-out cycle. Window families register
 * builders in windows_, and OpenWindow either reuses the child window for a kind and object or
 * builds a new one. LogIn runs after the first show; TLogIn drives it through hooks that update
 * the status, restore the window bounds and prompt for credentials. On success, the menus follow
 * the user's rights and reminders start. Window bounds are saved per database GUID in 96-DPI units
 * together with the screen density. loggingIn_ defers any close until the login sequence has
 * returned.
 */
#include "TMainForm.h"

#include "ui/common/Common.h"
#include "ui/data/TFmCrd.h"
#include "ui/config/TMDIConf.h"
#include "ui/reminders/TMDINotice.h"
#include "ui/filters/TMDIFltr.h"
#include "ui/reports/TMDIST.h"
#include "ui/templates/TFmTmplDocList.h"
#include "ui/rights/TMDIAcc.h"
#include "ui/transfer/TPnExport.h"
#include "ui/data/TDataWindow.h"
#include "LoginDialog.h"
#include "engine/demo/FirstStart.h"
#include "Version.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>
#include <QScopeGuard>
#include <QScopedValueRollback>

namespace korvanta {

namespace {

// A child window's kind and object, kept on its content.
const char kKindProperty[] = "mdiKind";
// OpenWindow tags each child's content with these two properties and compares them to find a
// window that is already open.
const char kObjProperty[] = "mdiObj";

int RoundHalfEven(double x)
{
    // In the default rounding mode nearbyint sends halves to the even neighbour: 0.75 × 1366 =
    // 1024.5 gives 1024.
    return static_cast<int>(std::nearbyint(x));
}

// A screen's real density. Qt lays windows out in device-independent pixels
// (96 to the inch at its logical density) and multiplies them by the
// device pixel ratio on the screen.
int Density(const QScreen* screen)
{
    // Physical density is the logical DPI times the pixel ratio, for example 96 × 1.5 = 144; with
    // no screen it falls back to 96.
    return screen ? static_cast<int>(std::lround(screen->logicalDotsPerInch() * screen->devicePixelRatio())) : 96;
}

QRect Scaled(const QRect& r, qreal factor)
{
    // Each coordinate is rounded separately with halves away from zero, so 101 × 1.5 = 151.5 gives
    // 152.
    auto at = [factor](int v) { return static_cast<int>(std::lround(v * factor)); };
    return QRect(at(r.x()), at(r.y()), at(r.width()), at(r.height()));
}

}  // namespace

QRect RestoreBounds(const StoredBounds& s, const QRect& primary, const QRect& work, int screenDpi)
{
    // The position is scaled by the stored density d, because it was saved from pixels of the
    // screen it was on.
    const int d = s.dpi.isValid() && s.dpi.toInt() > 0 ? s.dpi.toInt() : 96;
    const int m = screenDpi > 0 ? screenDpi : 96;
    // Sizes are scaled by the target screen's density m: a width of 800 stored at 96 becomes 1200
    // on a 144-DPI screen. A missing size defaults to three quarters of the primary screen.
    int W = s.width.isValid() ? s.width.toInt() * m / 96 : RoundHalfEven(primary.width() * 0.75);
    int H = s.height.isValid() ? s.height.toInt() * m / 96 : RoundHalfEven(primary.height() * 0.75);
    // A missing position centres the window on the primary screen.
    int L = s.left.isValid() ? s.left.toInt() * d / 96 : (primary.width() - W) / 2;
    int T = s.top.isValid() ? s.top.toInt() * d / 96 : (primary.height() - H) / 2;
    // A window wider or taller than the work area is cut to 85% of it.
    if (W > work.width())
        W = RoundHalfEven(work.width() * 0.85);
    if (H > work.height())
        H = RoundHalfEven(work.height() * 0.85);
    // QRect::right and bottom are inclusive, hence the +1. With a work area from 0 to 1919, L 1500
    // and W 600, the window moves to L = 1920 − 600 = 1320.
    if (L + W > work.right() + 1)
        L = work.right() + 1 - W;
    // The left and top edges win over the right and bottom ones, so a window that is still too
    // large stays anchored at the work area's corner.
    if (L < work.left())
        L = work.left();
    if (T + H > work.bottom() + 1)
        T = work.bottom() + 1 - H;
    if (T < work.top())
        T = work.top();
    return QRect(L, T, W, H);
}

StoredBounds SavedBounds(const QRect& r, int p)
{
    // Stores the bounds in 96-DPI units and keeps p as the density: left 300 at 144 DPI is stored
    // as 200. A density of zero or less counts as 96.
    p = p > 0 ? p : 96;
    return {r.left() * 96 / p, r.top() * 96 / p, r.width() * 96 / p, r.height() * 96 / p, p};
}

TMainForm::TMainForm(std::unique_ptr<ServerLink> link, QWidget* parent)
    : QMainWindow(parent), db_(std::make_unique<TDB>())
{
    InitForm(this);
    setWindowTitle(QStringLiteral("Korvanta"));
    // The families of windows say which kinds they build.
    RegisterDataWindows(windows_);
    RegisterConfigWindows(windows_);
    RegisterRightsWindows(windows_);
    RegisterFilterWindows(windows_);
    RegisterReportWindows(windows_);
    RegisterTemplateWindows(windows_);
    RegisterTransferWindows(windows_);
    RegisterReminderWindows(windows_);
    // When the data model changes, the Data menu is rebuilt.
    windows_.OnModelChanged = [this] { BuildDataMenu(); };
    db_->SetServerLink(std::move(link));
    mdi_ = new QMdiArea(this);
    mdi_->setObjectName(QStringLiteral("mdiArea"));
    setCentralWidget(mdi_);
    lbLogin_ = new QLabel(QStringLiteral("Пользователь:"), this);
    lbLogin_->setObjectName(QStringLiteral("lbLogin"));
    progress_ = new QProgressBar(this);
    progress_->setMaximumWidth(240);
    progress_->setMaximumHeight(16);
    tbNotice_ = new QToolButton(this);
    tbNotice_->setObjectName(QStringLiteral("tbNotice"));
    tbNotice_->setText(QStringLiteral("Оповещения"));
    tbNotice_->setAutoRaise(true);
    statusBar()->addWidget(lbLogin_);
    statusBar()->addWidget(progress_);
    statusBar()->addPermanentWidget(tbNotice_);
    progress_->hide();
    tbNotice_->hide();
    longWork_ = std::make_unique<TLongWorkWait>([this](const QString& text) {
        if (text.isEmpty()) {
            // An empty text ends the long work. The message saved at its start comes back for 20
            // seconds; if there was none, the status line is cleared.
            statusBar()->showMessage(statusBeforeWork_, statusBeforeWork_.isEmpty() ? 0 : 20000);
            statusSaved_ = false;
            return;
        }
        // Only the first step saves the previous message, so nested steps do not overwrite it with
        // their own text.
        if (!statusSaved_)
            statusBeforeWork_ = statusBar()->currentMessage();
        statusSaved_ = true;
        statusBar()->showMessage(text);
        // Repainted at once, because the work in progress holds the event loop.
        statusBar()->repaint();
    });
    db_->SetLongWork(longWork_.get());
    notice_ = std::make_unique<TNotice>(*db_);
    connect(notice_.get(), &TNotice::Notify, this, &TMainForm::ShowNotice);
    connect(notice_.get(), &TNotice::Failed, this, &TMainForm::ShowNoticeFailure);
    // The counter counts again at once and opens the reminders, read anew.
    connect(tbNotice_, &QToolButton::clicked, this, Guarded([this] {
        MarkNotice(false);
        notice_->Update();
        // Without a reminders window kind, the click only recounts.
        if (!windows_.Has(mkNotice))
            return;
        QWidget* w = OpenWindow(nullptr, mkNotice, QStringLiteral("Напоминания"));
        // RefreshAll is called by name, so the reminders window must expose it as an invokable
        // method.
        QMetaObject::invokeMethod(w, "RefreshAll");
    }));
    CreateMenus();
}

TMainForm::~TMainForm()
{
    // Reminders stop before anything else is torn down.
    notice_->Stop();
    // The child windows hold open statements: they go before the database does.
    for (QMdiSubWindow* sub : mdi_->subWindowList())
        delete sub;
    db_->Clear();
}

void TMainForm::MarkNotice(bool on)
{
    tbNotice_->setStyleSheet(on ? QStringLiteral("QToolButton { color: white; background-color: red; }") : QString());
}

void TMainForm::ShowNotice(int count, bool isNew)
{
    // A count below one clears the red mark. A new count alerts, marks and beeps; any other count
    // leaves the mark as it was.
    if (count < 1) {
        MarkNotice(false);
    } else if (isNew) {
        QApplication::alert(this);
        MarkNotice(true);
        QApplication::beep();
    }
    tbNotice_->setText(QStringLiteral("Напоминаний: %1").arg(count));
    // The tooltip is cleared because the failure text no longer applies once a count arrives.
    tbNotice_->setToolTip(QString());
}

void TMainForm::ShowNoticeFailure(const QString& message)
{
    // The last count is no longer known: say so, and why, until a count comes again.
    MarkNotice(false);
    tbNotice_->setText(QStringLiteral("Напоминания не подсчитаны"));
    tbNotice_->setToolTip(message);
    // Only the first line of the message goes to the status bar; the full text stays in the
    // tooltip.
    statusBar()->showMessage(QStringLiteral("Напоминания не подсчитаны: ") + message.section(u'\n', 0, 0), 10000);
}

void TMainForm::CreateMenus()
{
    // A menu and its menu action share one object name, so action() finds either of them by that
    // name.
    auto addMenu = [&](const char* name, const char* caption) {
        QMenu* m = menuBar()->addMenu(QString::fromUtf8(caption));
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        return m;
    };
    auto addItem = [&](QMenu* m, const char* name, const QString& caption, std::function<void()> fn) {
        QAction* a = m->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, Guarded(std::move(fn)));
        return a;
    };
    QMenu* file = addMenu("miFile", "Файл");
    addItem(file, "miLogin", QStringLiteral("Авторизация..."), [this] {
        // A login in progress makes the item do nothing, even if it is triggered before it is
        // disabled.
        if (!loggingIn_)
            LogIn();
    });
    addItem(file, "miExit", QStringLiteral("Выход"), [this] { close(); });
    addMenu("miData", "Данные");
    QMenu* service = addMenu("miService", "Сервис");
    addItem(service, "miImport", QStringLiteral("Импорт"), [this] { OpenWindow(nullptr, mkImport, QStringLiteral("Импорт")); });
    QMenu* rep = addMenu("miRep", "Отчеты");
    addItem(rep, "miSumTable", QStringLiteral("Сводные таблицы"),
            [this] { OpenWindow(nullptr, mkSumTable, action("miSumTable")->text()); });
    QMenu* settings = addMenu("miSettings", "Настройки");
    addItem(settings, "miConf", QStringLiteral("Конфигуратор"), [this] { OpenWindow(nullptr, mkConf, action("miConf")->text()); });
    addItem(settings, "miAcc", QStringLiteral("Права доступа"), [this] { OpenWindow(nullptr, mkAcc, action("miAcc")->text()); });
    addItem(settings, "miFltr", QStringLiteral("Фильтры"), [this] { OpenWindow(nullptr, mkFltr, action("miFltr")->text()); });
    addItem(settings, "miTmplDoc", QStringLiteral("Шаблоны документов"),
            [this] { OpenWindow(nullptr, mkTmplDoc, action("miTmplDoc")->text()); });
    addItem(settings, "miParams", QStringLiteral("Параметры"), [this] { EditParams(); });
    QMenu* view = addMenu("miView", "Вид");
    scaleGroup_ = new QActionGroup(this);
    // Each item captures its own choice, 0, 1 or 2, which matches the indices SetScale accepts.
    int choice = 0;
    for (auto [name, caption] : {std::pair{"miScaleDef", "Масштаб ОС"}, std::pair{"miScale125", "Масштаб ОС + 25%"},
                                 std::pair{"miScale150", "Масштаб ОС + 50%"}}) {
        QAction* a = addItem(view, name, QString::fromUtf8(caption), [this, choice] { SetScale(choice); });
        a->setCheckable(true);
        scaleGroup_->addAction(a);
        ++choice;
    }
    // The OS scale is checked by default; RestoreWindow can change the choice later.
    action("miScaleDef")->setChecked(true);
    QMenu* help = addMenu("miHelp", "Справка");
    addItem(help, "miHomePage", QStringLiteral("Домашняя страница"),
            [] { QDesktopServices::openUrl(QUrl(QStringLiteral("https://korvanta.example/"))); });
    addItem(help, "miAbout", QStringLiteral("О программе"), [this] { About(); });
    // These stay hidden until BuildMenus shows them according to the user's rights, and LogOut
    // hides them again.
    for (const char* name : {"miData", "miService", "miImport", "miRep", "miSettings"})
        action(name)->setVisible(false);
}

QMenu* TMainForm::menu(const QString& objectName) const
{
    return menuBar()->findChild<QMenu*>(objectName);
}

// Actions are searched first; failing that, a menu's own action is returned, and null when no name
// matches.
QAction* TMainForm::action(const QString& objectName) const
{
    for (QAction* a : menuBar()->findChildren<QAction*>())
        if (a->objectName() == objectName)
            return a;
    if (QMenu* m = menu(objectName))
        return m->menuAction();
    return nullptr;
}

void TMainForm::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    if (shownOnce_)
        return;
    // The setup below runs only on the first show.
    shownOnce_ = true;
    density_ = Density(screen());
    if (QWindow* w = windowHandle())
        connect(w, &QWindow::screenChanged, this, Guarded([this](QScreen* screen) {
            if (screen)
                ScreenDensityChanged(Density(screen));
        }));
    // Paint first, then log in.
    QTimer::singleShot(0, this, Guarded([this] { LogIn(); }));
}

void TMainForm::closeEvent(QCloseEvent* e)
{
    // The log-in sequence waits in event loops: closing now would free what it uses.
    if (loggingIn_) {
        // The close is remembered, and LogIn's scope guard posts it again once the sequence has
        // returned.
        closeRequested_ = true;
        e->ignore();
        return;
    }
    // A logout happens only when the user is logged in.
    if (inited_)
        LogOut();
    CloseSession(*db_);
    // The window bounds are saved after the session closes.
    SaveWindow();
    e->accept();
}

void TMainForm::ShowProgress(bool on)
{
    progress_->setVisible(on);
    // Each show or hide also resets the bar to zero.
    progress_->setValue(0);
}

bool TMainForm::PromptLogin(QString& login, QString& password, int attempt)
{
    // LogIn holds a wait cursor; the prompt shows the normal one.
    NormalCursor normal;
    // When LoginPrompt is set, it replaces both dialogs.
    if (LoginPrompt)
        return LoginPrompt(login, password, attempt);
    // The user object's card "Auth"; a database without it gets the plain dialog.
    TObjList& list = db_->ObjList();
    if (TObj* usr = list.FindObjByTable(QStringLiteral("USR"))) {
        std::unique_ptr<TFmCrd> card;
        try {
            card = std::make_unique<TFmCrd>(list, usr, cmCustom, this);
            card->NoPost = card->NoCancel = card->NoDetail = true;
            card->InitBySId(QStringLiteral("Auth"));
        } catch (const ExceptionPos&) {
            card.reset();
        }
        TWinCtrl* loginCtrl = card ? card->PnCtrl->GetWinCtrlByField(QStringLiteral("USR_LOGIN")) : nullptr;
        TWinCtrl* passCtrl = card ? card->PnCtrl->GetWinCtrlByField(QStringLiteral("USR_PAS")) : nullptr;
        auto* loginEdit = loginCtrl ? qobject_cast<QLineEdit*>(loginCtrl->WinControl) : nullptr;
        auto* passEdit = passCtrl ? qobject_cast<QLineEdit*>(passCtrl->WinControl) : nullptr;
        // Both fields must be line edits; otherwise the plain dialog is used.
        if (loginEdit && passEdit) {
            card->setWindowTitle(card->Crd->Name());
            loginEdit->setText(login);
            // The password is never filled in beforehand.
            passEdit->clear();
            (login.isEmpty() ? loginEdit : passEdit)->setFocus();
            if (!card->Execute(this))
                return false;
            // The typed text: the login sequence hashes the password itself.
            login = loginEdit->text();
            password = passEdit->text();
            return true;
        }
    }
    LoginDialog dialog(this);
    dialog.setLogin(login);
    dialog.applyFocusRule();
    CentreOver(this, &dialog);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    login = dialog.login();
    password = dialog.password();
    return true;
}

void TMainForm::LogIn()
{
    // A second call while logging in returns at once.
    if (loggingIn_)
        return;
    loggingIn_ = true;
    QAction* miLogin = action("miLogin");
    miLogin->setEnabled(false);
    // The guard runs on every exit, exceptions included. A close requested meanwhile is posted
    // through a timer, so it runs after the stack has unwound.
    const auto done = qScopeGuard([this, miLogin] {
        loggingIn_ = false;
        miLogin->setEnabled(true);
        if (closeRequested_) {
            closeRequested_ = false;
            QTimer::singleShot(0, this, [this] { close(); });
        }
    });
    WaitCursor wait;
    setWindowTitle(QStringLiteral("Korvanta"));
    // Logging in again first logs the current user out.
    if (inited_)
        LogOut();
    LogInHooks hooks;
    hooks.Status = [this](const QString& text) {
        lbLogin_->setText(text);
        // Seen at once: the step it names holds the event loop (a first start makes its database).
        lbLogin_->repaint();
        // A single space is the idle text that LogOut and failures set; it also hides the progress
        // bar.
        if (text == u" ")
            ShowProgress(false);
    };
    hooks.Progress = [this](int min, int max, int pos) {
        ShowProgress(true);
        progress_->setRange(min, max);
        progress_->setValue(pos);
    };
    hooks.DatabaseOpened = [this] {
        // The bounds are restored only once per run of the program, when the first database opens.
        if (!boundsRestored_)
            RestoreWindow();
    };
    hooks.ConfigurationRead = [this](const QString& name) {
        configuration_ = name;
        if (auto s = Settings())
            s->setValue(QStringLiteral("Configuration"), name);
        setWindowTitle(name);
    };
    hooks.Prompt = [this](QString& login, QString& password, int attempt) {
        // The remembered login is kept per database: its GUID is known only now.
        if (attempt == 1 && login.isEmpty())
            if (auto s = Settings())
                login = s->value(QStringLiteral("LastLogin")).toString();
        return PromptLogin(login, password, attempt);
    };
    hooks.WrongPassword = [this] {
        MsgDlg(QStringLiteral("Неправильный логин или пароль."), MsgKind::Error, QMessageBox::Ok, this);
    };
    TLogIn session(*db_);
    bool ok = false;
    // On an exception the status and progress are reset and the exception is passed on.
    try {
        // An installed client on a machine where nothing is configured yet
        // starts on a demonstration database of the user's own.
        if (db_->IniPath.isEmpty()) {
            bool made = false;
            db_->IniPath = PrepareClientIni(DefaultClientFolders(), hooks.Status, &made);
            // The first prompt offers the demo's administrator, whose password is empty.
            if (made && lastLogin_.isEmpty())
                lastLogin_ = kDemoLogin;
        }
        ok = session.Run(hooks, lastLogin_);
    } catch (...) {
        ShowProgress(false);
        lbLogin_->setText(QStringLiteral(" "));
        throw;
    }
    // After a failure or a cancel the menus stay hidden, as LogOut left them.
    if (!ok)
        return;
    lastLogin_ = session.Login;
    if (auto s = Settings())
        s->setValue(QStringLiteral("LastLogin"), session.Login);
    menuRights_ = session.MenuRights;
    BuildMenus();
    notice_->Start();
    // The counter appears only if reminders actually started.
    if (notice_->Running()) {
        MarkNotice(false);
        tbNotice_->setText(QStringLiteral("Напоминаний: "));
        tbNotice_->show();
    }
}

void TMainForm::LogOut()
{
    notice_->Stop();
    // Windows are closed in reverse order so each can run its close handling, and are then deleted
    // at once.
    const auto windows = mdi_->subWindowList();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        (*it)->close();
        delete *it;
    }
    for (const char* name : {"miData", "miService", "miImport", "miRep", "miSettings"})
        action(name)->setVisible(false);
    tbNotice_->hide();
    // The Data menu is emptied here and rebuilt at the next login.
    menu("miData")->clear();
    lbLogin_->setText(QStringLiteral(" "));
    inited_ = false;
}

void TMainForm::BuildMenus()
{
    const TUserMenuRights& r = menuRights_;
    TObjList& list = db_->ObjList();
    BuildDataMenu();
    bool import = false;
    // The Import item shows when any object grants import and the import window exists.
    for (const auto& o : list.Objs())
        import = import || o->UOA->Import();
    action("miImport")->setVisible(import && windows_.Has(mkImport));
    action("miService")->setVisible(action("miImport")->isVisible());

    TObj* stObj = list.FindObjByTable(QStringLiteral("ST"));
    if (stObj)
        action("miSumTable")->setText(stObj->Name2());
    action("miSumTable")->setVisible(r.St && windows_.Has(mkSumTable));
    action("miRep")->setVisible(action("miSumTable")->isVisible());

    TObj* usr = list.GetObjByTable(QStringLiteral("USR"));
    bool anySetting = false;
    // Each setting item takes its text from the matching USR column's name when that column
    // exists, and shows only when both the right and the window kind are present.
    for (auto [item, column, on] : {std::tuple{"miConf", "USR_CONF", r.Conf && windows_.Has(mkConf)},
                                    std::tuple{"miAcc", "USR_ACC", r.Acc && windows_.Has(mkAcc)},
                                    std::tuple{"miFltr", "USR_FLTR", r.Fltr && windows_.Has(mkFltr)},
                                    std::tuple{"miTmplDoc", "USR_TMDC", r.TmplDoc && windows_.Has(mkTmplDoc)},
                                    std::tuple{"miParams", "USR_PARAMS", r.Params}}) {
        if (TFld* f = usr->FldList.FindByField(QString::fromLatin1(column)))
            action(item)->setText(f->Name());
        action(item)->setVisible(on);
        anySetting = anySetting || on;
    }
    action("miSettings")->setVisible(anySetting);
    lbLogin_->setText(usr->Name() + QStringLiteral(": ") + db_->CurrentUserName);
    inited_ = true;
}

void TMainForm::BuildDataMenu()
{
    QMenu* data = menu("miData");
    data->clear();
    TObjList& list = db_->ObjList();
    // Object rights are reloaded for the current user before the menu is filled.
    list.LoadUOA(db_->CurrentUserId, Value());
    int added = 0;
    // Called twice: first for objects that are not references, then for references, with a
    // separator in between.
    auto addObjects = [&](bool refs) {
        for (const auto& o : list.Objs()) {
            if (o->Meta() || !o->UOA->Menu() || o->Ref() != refs)
                continue;
            TObj* obj = o.get();
            QAction* a = data->addAction(obj->Name2());
            a->setObjectName(QStringLiteral("miData_") + obj->Table());
            connect(a, &QAction::triggered, this, Guarded([this, obj] { OpenWindow(obj, mkData, obj->Name2()); }));
            ++added;
        }
    };
    addObjects(false);
    if (added > 0)
        data->addSeparator();
    const int before = added;
    addObjects(true);
    // When references add nothing, the trailing separator is removed: 3 objects and 0 references
    // leave 3 items and no separator.
    if (added == before && before > 0)
        data->removeAction(data->actions().last());
    action("miData")->setVisible(added > 0);
}

QWidget* TMainForm::OpenWindow(TObj* AObj, int AKind, const QString& caption)
{
    // A window is reused when both the kind and the object pointer match; a null object stands for
    // windows without one.
    for (QMdiSubWindow* sub : mdi_->subWindowList()) {
        QWidget* child = sub->widget();
        if (child && child->property(kKindProperty).toInt() == AKind &&
            child->property(kObjProperty).value<void*>() == static_cast<void*>(AObj)) {
            if (sub->isMinimized())
                sub->showNormal();
            mdi_->setActiveSubWindow(sub);
            return child;
        }
    }
    // Held by a unique_ptr while it is set up; ownership is released only once the frame holds it.
    std::unique_ptr<QWidget> child(windows_.Create(AKind, *db_, AObj));
    child->setProperty(kKindProperty, AKind);
    child->setProperty(kObjProperty, QVariant::fromValue(static_cast<void*>(AObj)));
    child->setWindowTitle(caption);
    // A new window follows the active one: maximized over a maximized one
    // (it fills the frame and owns the frame's close button), otherwise
    // cascaded inside the frame at two thirds of it, each a step lower and to the right.
    const QMdiSubWindow* active = mdi_->currentSubWindow();
    const bool maximized = active && active->isMaximized();
    // Each new window sits 28 pixels further down and right per open window, wrapping after eight:
    // 3 windows give 84, and 8 give 0.
    const int step = 28 * (mdi_->subWindowList().size() % 8);
    const QSize area = mdi_->viewport()->size();
    QMdiSubWindow* sub = mdi_->addSubWindow(child.get());
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // Two thirds of the frame, but never smaller than 360 by 240.
    sub->setGeometry(step, step, std::max(360, area.width() * 2 / 3), std::max(240, area.height() * 2 / 3));
    sub->show();
    if (maximized) {
        // Shown over a maximized window, Qt marks the new one maximized
        // without giving it the frame's size: restore it, then maximize it.
        sub->showNormal();
        sub->showMaximized();
    }
    child->setFocus();
    return child.release();
}

void TMainForm::EditParams()
{
    // The one record of the configuration's parameters (key 1), on its card.
    TObjList& list = db_->ObjList();
    TObj* params = list.GetObjByTable(QStringLiteral("PARAMS"));
    // The parameters record is the one with key 1.
    const Value id(1);
    TFmCrd card(list, params, cmEdit, this);
    card.Init();
    card.SetRecId(id);
    if (!card.Execute(this))
        return;
    // The configuration name is read again after the edit, and the title follows it.
    configuration_ = db_->SelVals(QStringLiteral("PARAMS_CONFNAME"), QStringLiteral("PARAMS"), {QStringLiteral("PARAMS_ID")}, {id}).asString();
    setWindowTitle(configuration_);
}

std::unique_ptr<QSettings> TMainForm::Settings() const
{
    // Without a database GUID there is nowhere to keep settings, so callers skip them.
    if (db_->GuidStr.isEmpty())
        return nullptr;
    auto s = std::make_unique<QSettings>(QStringLiteral("Korvanta"), QStringLiteral("Korvanta"));
    s->beginGroup(db_->GuidStr);
    return s;
}

void TMainForm::SaveWindow()
{
    auto s = Settings();
    if (!s)
        return;
    // Codes: 1 minimized, 2 maximized, 0 normal.
    const int state = isMinimized() ? 1 : isMaximized() ? 2 : 0;
    s->setValue(QStringLiteral("State"), state);
    // The density of the screen the window is on, as its sizes are read back
    // on it; the bounds in that screen's pixels.
    const qreal dpr = devicePixelRatioF();
    const int p = Density(screen());
    // A minimized window keeps its earlier bounds. A maximized one saves its normal geometry,
    // converted to physical pixels and then to 96-DPI units.
    if (state != 1) {
        const StoredBounds b = SavedBounds(Scaled(state == 2 ? normalGeometry() : geometry(), dpr), p);
        s->setValue(QStringLiteral("Left"), b.left);
        s->setValue(QStringLiteral("Top"), b.top);
        s->setValue(QStringLiteral("Width"), b.width);
        s->setValue(QStringLiteral("Height"), b.height);
    }
    s->setValue(QStringLiteral("Scale"), ScaleChoice());
    s->setValue(QStringLiteral("DPI"), p);
}

void TMainForm::RestoreWindow()
{
    auto s = Settings();
    if (!s)
        return;
    // restoring_ stays true until the function returns, so screen changes caused by setGeometry do
    // not reset the scale.
    const QScopedValueRollback restoring(restoring_, true);
    const int stored = s->value(QStringLiteral("Scale"), 0).toInt();
    // A stored scale outside 0 to 2 falls back to 0.
    SetScale(stored >= 0 && stored <= 2 ? stored : 0);
    // Worked out in the pixels of the screen the window returns to, then set
    // in Qt's device-independent ones.
    QScreen* primary = QGuiApplication::primaryScreen();
    const qreal primaryRatio = primary ? primary->devicePixelRatio() : 1.0;
    const QRect primaryRect = primary ? Scaled(primary->geometry(), primaryRatio) : QRect(0, 0, 1024, 768);
    StoredBounds b{s->value(QStringLiteral("Left")), s->value(QStringLiteral("Top")), s->value(QStringLiteral("Width")),
                   s->value(QStringLiteral("Height")), s->value(QStringLiteral("DPI"))};
    const int d = b.dpi.isValid() && b.dpi.toInt() > 0 ? b.dpi.toInt() : 96;
    // The stored top-left corner, turned back into physical pixels with d and then into Qt
    // coordinates with the primary ratio, picks the screen the window was on.
    QScreen* at = b.left.isValid() ? QGuiApplication::screenAt(Scaled(QRect(b.left.toInt() * d / 96, b.top.toInt() * d / 96, 1, 1),
                                                                      1 / primaryRatio).topLeft())
                                   : nullptr;
    QScreen* screen = at ? at : primary;
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    const QRect work = screen ? Scaled(screen->availableGeometry(), ratio) : primaryRect;
    // The bounds are worked out in that screen's physical pixels, then divided by its ratio for
    // setGeometry.
    setGeometry(Scaled(RestoreBounds(b, primaryRect, work, Density(screen)), 1 / ratio));
    boundsRestored_ = true;
    if (s->value(QStringLiteral("State")).toInt() == 2)
        showMaximized();
}

void TMainForm::ScreenDensityChanged(int p)
{
    // The first reading (density_ 0) and changes made during a restore only record the density;
    // any other change resets the scale to the OS default.
    if (density_ > 0 && p != density_ && !restoring_)
        SetScale(0);
    density_ = p;
}

void TMainForm::SetScale(int choice)
{
    SetScaleChoice(choice);
    const char* names[] = {"miScaleDef", "miScale125", "miScale150"};
    // The choice is read back from ScaleChoice, so the checked item matches the choice that was
    // actually stored.
    action(names[ScaleChoice()])->setChecked(true);
    ApplyScaleToFonts();
}

void TMainForm::About()
{
    QDialog dialog(this);
    InitForm(&dialog, true);
    dialog.setWindowTitle(action("miAbout")->text());
    auto* form = new QFormLayout(&dialog);
    form->addRow(QStringLiteral("Версия:"), new QLabel(QStringLiteral(KORVANTA_VERSION), &dialog));
    form->addRow(QStringLiteral("Конфигурация:"), new QLabel(configuration_, &dialog));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    dialog.adjustSize();
    CentreOver(this, &dialog);
    dialog.exec();
}

}  // namespace korvanta
