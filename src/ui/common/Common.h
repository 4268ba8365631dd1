#pragma once
// Shared routines of every window: the message box with the system's
// captions and button names, the scale choice, dialog placement, form
// set-up, the wait cursor and the file-dialog presets.

#include <QMessageBox>
#include <QString>
#include <exception>
#include <functional>
#include <type_traits>

class QBoxLayout;
class QDialog;
class QDialogButtonBox;
class QAbstractItemModel;
class QFileDialog;
class QTreeView;
class QVBoxLayout;
class QWidget;

namespace korvanta {

enum class MsgKind { Warning = 0, Error = 1, Information = 2, Confirmation = 3, Custom = 4 };  // Custom: no icon

// Shows a modal message box and returns the button that closed it.
QMessageBox::StandardButton MsgDlg(const QString& text, MsgKind kind, QMessageBox::StandardButtons buttons,
                                   QWidget* anchor = nullptr);

// Tests answer message boxes through this hook instead of a screen.
using MsgDlgHook = std::function<QMessageBox::StandardButton(const QString& text, MsgKind kind,
                                                             QMessageBox::StandardButtons buttons)>;
void SetMsgDlgHook(MsgDlgHook hook);

void InitForm(QWidget* form, bool restrictedIcons = false);
// A mouse wheel turned over a list or tree goes to that list or tree, not
// to the control that has the focus. Installed once for the application.
void InstallWheelRedirection();
// The user's scale choice (0..2) on top of the screen's own scaling.
int ScaleChoice();
void SetScaleChoice(int choice);
// Pixels per inch to lay windows out with, for a screen density p.
int ScaledPPI(int p = 96);
// What the scale choice adds to the screen's own scale: ScaledPPI(p) / p
// for the primary screen's density p (1 for the choice 0).
double UserScale();
// The application's font (menus, lists, cards, dialogs): 9 points times
// UserScale. Windows that do not set a font of their own follow it at once.
void ApplyScaleToFonts();
void CentreOver(QWidget* anchor, QWidget* dialog);
void TextFileDialogPreset(QFileDialog& dialog);
void DocumentDialogPreset(QFileDialog& dialog);

// The hourglass while database work runs; restored however the scope ends.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
};

// The ordinary arrow while a dialog waits for the user, even when it was
// opened from inside database work that shows the hourglass.
class NormalCursor {
public:
    NormalCursor();
    ~NormalCursor();
private:
    bool pushed_;
};

// The one application-wide handler: shows the exception as an error box
// (ExceptionPos anchored at its control, a silent abort as nothing).
void ShowException(std::exception_ptr e);

// Wraps a window's action for a signal connection: an exception never
// travels through Qt's signal dispatch, it goes to ShowException. The
// signal's arguments are passed on when the action takes them.
template <typename F>
auto Guarded(F&& action)
{
    return [action = std::forward<F>(action)](auto&&... args) mutable {
        try {
            if constexpr (std::is_invocable_v<F&, decltype(args)...>)
                action(std::forward<decltype(args)>(args)...);
            else
                action();
        } catch (...) {
            ShowException(std::current_exception());
        }
    };
}

// A one-line text asked of the user; false when cancelled.
bool PromptString(QWidget* AParent, const QString& ACaption, QString& AText, int AMaxLength = 100);
// A dialog's "ОК" and "Отмена", accepting and rejecting it, at the end of its layout.
QDialogButtonBox* AddOkCancel(QDialog& ADialog, QBoxLayout& ALayout);
// Runs a modal dialog centred over its anchor (when there is one), under the
// ordinary cursor; true when it closed with OK.
bool ExecCentred(QWidget* AAnchor, QDialog& ADialog);
// A pane with a title line: what is added to the returned layout stands below it.
QVBoxLayout* TitledPane(QWidget* APane, const QString& ATitle);
// Whether the focus went from the window to another of the program: its
// deactivation (a dialog, a message or a menu opened over it does not count).
bool FocusLeftWindow(const QWidget* AWindow, QWidget* AOld, QWidget* ANow);
// Every node of a model painted anew (its checks and captions changed, not its shape).
void RepaintModel(QAbstractItemModel& AModel);
// A tree without header over a model, whose nodes are dragged within it and which has its own context menu.
QTreeView* MovableTree(QWidget* AParent, QAbstractItemModel* AModel, const QString& AName);

}  // namespace korvanta
