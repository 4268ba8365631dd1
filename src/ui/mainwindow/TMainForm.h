#pragma once
// The main window: an MDI frame whose children are the working windows. It
// runs the log-in sequence (server, database, configuration name,
// catalogue, login prompt, menus from the user's rights), opens child
// windows (one per kind and object), keeps per-database window settings and
// logs out on "Авторизация..." and on closing.

#include "catalogue/TObj.h"
#include "engine/session/TLogIn.h"
#include "engine/reminders/TNotice.h"
#include "ui/common/TLongWorkWait.h"
#include "ui/common/TWindowRegistry.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QProgressBar;
class QSettings;
class QToolButton;

namespace korvanta {


// Restoring a window's bounds from stored values: defaults, limits of the work area.
// Positions are stored at 96 dots per inch of the screen the window was on
// (`dpi`, 96 when not stored); sizes at 96 dots per inch, shown at the
// density of the screen the window comes back to.
struct StoredBounds {
    QVariant left, top, width, height, dpi;  // invalid when not stored
};
QRect RestoreBounds(const StoredBounds& stored, const QRect& primary, const QRect& workArea, int screenDpi = 96);
// The values written for a window's rectangle at the density p.
StoredBounds SavedBounds(const QRect& window, int p);

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // `link` is the connection to the server service (the packet client in the program).
    explicit TMainForm(std::unique_ptr<ServerLink> link, QWidget* parent = nullptr);
    ~TMainForm() override;

    TDB& db() { return *db_; }
    TObjList& ObjList() { return db_->ObjList(); }
    bool Inited() const { return inited_; }
    bool LoggingIn() const { return loggingIn_; }
    QString Configuration() const { return configuration_; }
    QMdiArea* mdiArea() const { return mdi_; }
    QLabel* userLabel() const { return lbLogin_; }

    void LogIn();
    void LogOut();
    void BuildMenus();
    void BuildDataMenu();
    // The kinds of child window the families of windows build.
    TWindowRegistry& Windows() { return windows_; }
    // Activates the child of that kind and object, or creates it.
    QWidget* OpenWindow(TObj* AObj, int AKind, const QString& caption = QString());

    // Asks for the login and password; false when the user cancels. The
    // program shows the login dialog; tests answer here.
    std::function<bool(QString& login, QString& password, int attempt)> LoginPrompt;

    // Per-database settings (a group per database GUID).
    void SaveWindow();
    void RestoreWindow();
    void SetScale(int choice);
    // The window went to a screen of the density p: another density than
    // before turns the scale choice back to the screen's own.
    void ScreenDensityChanged(int p);
    // "Параметры": the configuration's parameters on their card.
    void EditParams();

    QMenu* menu(const QString& objectName) const;
    QAction* action(const QString& objectName) const;
    TNotice& Notice() { return *notice_; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void CreateMenus();
    bool PromptLogin(QString& login, QString& password, int attempt);
    void ShowProgress(bool on);
    void About();
    std::unique_ptr<QSettings> Settings() const;
    // The reminder counter: the count, white on red while new ones wait to be seen.
    void ShowNotice(int count, bool isNew);
    void ShowNoticeFailure(const QString& message);
    void MarkNotice(bool on);

    // Declared before the database object, which points to it.
    std::unique_ptr<TLongWorkWait> longWork_;
    QString statusBeforeWork_;
    bool statusSaved_ = false;
    std::unique_ptr<TDB> db_;
    std::unique_ptr<TNotice> notice_;
    TUserMenuRights menuRights_;
    TWindowRegistry windows_;
    QMdiArea* mdi_;
    QLabel* lbLogin_;
    QToolButton* tbNotice_;
    QProgressBar* progress_;
    QActionGroup* scaleGroup_;
    bool inited_ = false;
    bool loggingIn_ = false;
    bool closeRequested_ = false;
    bool shownOnce_ = false;
    bool boundsRestored_ = false;
    bool restoring_ = false;
    int density_ = 0;  // of the screen the window is on; 0 until shown
    QString lastLogin_;
    QString configuration_;
};

}  // namespace korvanta
