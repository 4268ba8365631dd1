/*
 * Implements the shared window helpers: the message box, wheel redirection, the scale choice and
 * the application font, dialog centring, cursors, exception display, and small dialog and widget
 * builders. Three file-level variables carry state between calls. The first is the test hook that
 * MsgDlg consults before it builds a box. The second is the scale choice read by ScaledPPI and
 * UserScale, and the third is a flag that lets InitForm apply the scaled font before the first
 * form. The dialog helpers build on each other: PromptString sets up its form with InitForm and
 * AddOkCancel and runs it with ExecCentred, which, like MsgDlg, uses CentreOver and NormalCursor.
 */
#include "Common.h"

#include "TMyToolBar.h"

#include <QTreeView>
#include <QVBoxLayout>

#include <QLineEdit>

#include <QDialogButtonBox>

#include <QDialog>

#include <QCoreApplication>

#include "db/ExceptionPos.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>
#include <QWheelEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <cmath>

namespace korvanta {

namespace {
// When set, MsgDlg returns the hook's answer and builds no box.
MsgDlgHook g_hook;
// Held to 0, 1 or 2 by SetScaleChoice; 0 leaves the pixel density unchanged.
int g_scaleChoice = 0;
// Set by ApplyScaleToFonts, so InitForm applies the font itself only while no call has done so
// yet.
bool g_fontsApplied = false;
}  // namespace

void SetMsgDlgHook(MsgDlgHook hook)
{
    g_hook = std::move(hook);
}

QMessageBox::StandardButton MsgDlg(const QString& text, MsgKind kind, QMessageBox::StandardButtons buttons,
                                   QWidget* anchor)
{
    // The arrow replaces an hourglass for the duration of the question, also when the hook answers
    // it.
    NormalCursor normal;
    if (g_hook)
        return g_hook(text, kind, buttons);
    // Without an anchor the box belongs to the active window, which may be none.
    QWidget* owner = anchor ? anchor->window() : QApplication::activeWindow();
    QMessageBox box(owner);
    // The system's messages break their lines with CR LF or CR: shown as lines.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    box.setTextFormat(Qt::PlainText);
    box.setText(shown);
    box.setStandardButtons(buttons);
    switch (kind) {
    case MsgKind::Warning:
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(QStringLiteral("Внимание"));
        break;
    case MsgKind::Error:
        box.setIcon(QMessageBox::Critical);
        box.setWindowTitle(QStringLiteral("Ошибка"));
        break;
    case MsgKind::Confirmation:
        box.setIcon(QMessageBox::Question);
        box.setWindowTitle(QStringLiteral("Подтверждение"));
        break;
    case MsgKind::Information:
        box.setIcon(QMessageBox::Information);
        box.setWindowTitle(QStringLiteral("Information"));
        break;
    case MsgKind::Custom:
        box.setWindowTitle(QCoreApplication::applicationName());
        break;
    }
    const std::pair<QMessageBox::StandardButton, const char*> names[] = {
        {QMessageBox::Yes, "&Да"}, {QMessageBox::No, "&Нет"}, {QMessageBox::Cancel, "&Отмена"},
        {QMessageBox::YesToAll, "Да всем"}};
    // Only buttons present in the box are renamed; box.button returns null for the others.
    for (auto [button, caption] : names)
        if (QAbstractButton* b = box.button(button))
            b->setText(QString::fromUtf8(caption));
    box.adjustSize();
    // When anchor is null, CentreOver falls back to the box's parent, which is the owner chosen
    // above.
    CentreOver(anchor, &box);
    // With standard buttons, exec returns the code of the button that was pressed.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

namespace {

// Application-wide filter: a wheel event delivered to a widget outside the item view under the
// cursor is swallowed, and a copy is sent to that view's viewport.
class WheelRedirection : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // redirecting_ lets the copy sent below pass through this same filter without being
        // redirected again.
        if (event->type() != QEvent::Wheel || redirecting_ || !watched->isWidgetType())
            return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint at = wheel->globalPosition().toPoint();
        QAbstractItemView* view = nullptr;
        // Walks up from the widget under the cursor, stopping at its window, until an item view is
        // found.
        for (QWidget* w = QApplication::widgetAt(at); w && !view; w = w->isWindow() ? nullptr : w->parentWidget())
            view = qobject_cast<QAbstractItemView*>(w);
        auto* target = static_cast<QWidget*>(watched);
        // Events already going to the view or to a widget inside it are left alone, so normal
        // scrolling is not duplicated.
        if (!view || target == view || view->isAncestorOf(target))
            return false;
        QWidget* port = view->viewport();
        // The copy carries the position mapped into the viewport's coordinates, with the deltas,
        // buttons, modifiers and phase unchanged.
        QWheelEvent copy(port->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(), wheel->pixelDelta(),
                         wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                         wheel->source());
        redirecting_ = true;
        QApplication::sendEvent(port, &copy);
        redirecting_ = false;
        return true;
    }

private:
    bool redirecting_ = false;
};

}  // namespace

void InstallWheelRedirection()
{
    // A second call does nothing. A call made before the application exists installs nothing and
    // leaves a later call free to install. The filter is parented to qApp and is destroyed with
    // it.
    static WheelRedirection* filter = nullptr;
    if (filter || !qApp)
        return;
    filter = new WheelRedirection(qApp);
    qApp->installEventFilter(filter);
}

double UserScale()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The rounded logical density of the primary screen, or 96 when there is no screen.
    const int p = screen ? static_cast<int>(std::lround(screen->logicalDotsPerInch())) : 96;
    // Choice 1 at 96 dpi gives 120/96 = 1.25; choice 0 always gives 1.
    return p > 0 ? static_cast<double>(ScaledPPI(p)) / p : 1.0;
}

void ApplyScaleToFonts()
{
    // The font as it was at the first call; later calls start from it again, so repeated scaling
    // does not compound. Choice 1 at 96 dpi gives 9 × 1.25 = 11.25 points.
    static const QFont base = QApplication::font();
    QFont f = base;
    f.setPointSizeF(9 * UserScale());
    QApplication::setFont(f);
    // Menus take a font of their class where the platform gives them one.
    QApplication::setFont(f, "QMenu");
    QApplication::setFont(f, "QMenuBar");
    // Qt tells the open windows only once its event loop runs; a restore at
    // start-up comes before that.
    QEvent change(QEvent::ApplicationFontChange);
    for (QWidget* w : QApplication::allWidgets())
        QApplication::sendEvent(w, &change);
    g_fontsApplied = true;
}

void InitForm(QWidget* form, bool restrictedIcons)
{
    // Forms take the application's font (no font of their own), so a later
    // change of the scale reaches them too.
    if (!g_fontsApplied)
        ApplyScaleToFonts();
    // Only the minimize button is removed; the other title-bar buttons stay.
    if (restrictedIcons)
        form->setWindowFlags(form->windowFlags() & ~Qt::WindowMinimizeButtonHint);
}

int ScaleChoice()
{
    return g_scaleChoice;
}

void SetScaleChoice(int choice)
{
    // Any value outside 0..2 falls back to 0.
    g_scaleChoice = choice >= 0 && choice <= 2 ? choice : 0;
}

int ScaledPPI(int p)
{
    // Rounds halves away from zero, so 6.5 becomes 7.
    auto roundAway = [](double x) { return static_cast<int>(x < 0 ? std::ceil(x - 0.5) : std::floor(x + 0.5)); };
    switch (g_scaleChoice) {
    // Multiples of 24: p = 96 gives 120, and p = 120 gives 24 × round(6.25) = 144.
    case 1: return 24 * roundAway(p * 1.25 / 24);
    // Multiples of 48: p = 96 gives 144, and p = 120 gives 48 × round(3.75) = 192.
    case 2: return 48 * roundAway(p * 1.5 / 48);
    default: return p;
    }
}

void CentreOver(QWidget* anchor, QWidget* dialog)
{
    QWidget* over = anchor ? anchor : dialog->parentWidget();
    // With neither an anchor nor a parent, the primary screen is used; when there is no screen at
    // all, the dialog is neither resized nor moved.
    QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect work = screen->availableGeometry();
    // A dialog larger than the work area is first shrunk to fit it.
    QSize size = dialog->size().boundedTo(work.size());
    dialog->resize(size);
    QRect target = over ? QRect(over->mapToGlobal(QPoint(0, 0)), over->size()) : work;
    int x = target.left() + (target.width() - size.width()) / 2;
    int y = target.top() + (target.height() - size.height()) / 2;
    // Clamped to stay inside the work area. With a work area 1920 wide at x = 0, an 800-wide
    // dialog centred on a 400-wide anchor at x = 1700 would start at 1500 and is moved back to
    // 1120.
    x = std::max(std::min(x, work.right() + 1 - size.width()), work.left());
    y = std::max(std::min(y, work.bottom() + 1 - size.height()), work.top());
    dialog->move(x, y);
}

void TextFileDialogPreset(QFileDialog& dialog)
{
    // A file name typed without an extension gets .txt.
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.setNameFilters({QStringLiteral("Текстовые файлы (*.txt)"), QStringLiteral("Все файлы (*)")});
}

void DocumentDialogPreset(QFileDialog& dialog)
{
    dialog.setNameFilters({QStringLiteral("Документы Word (*.docx *.doc* *.rtf)")});
}

WaitCursor::WaitCursor()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

// An arrow is pushed only while some override cursor, such as WaitCursor's hourglass, is active,
// and only what was pushed is restored, so nested cursors stay balanced.
NormalCursor::NormalCursor() : pushed_(QGuiApplication::overrideCursor() != nullptr)
{
    if (pushed_)
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
}

NormalCursor::~NormalCursor()
{
    if (pushed_)
        QGuiApplication::restoreOverrideCursor();
}

void ShowException(std::exception_ptr e)
{
    try {
        // Rethrowing lets the catch clauses sort the exception by type, tried in the order
        // written.
        std::rethrow_exception(e);
    } catch (const SilentAbort&) {
    } catch (const ExceptionPos& x) {
        // Parent() serves as the anchor only when it is a widget; otherwise the box goes to the
        // active window.
        MsgDlg(x.message(), MsgKind::Error, QMessageBox::Ok, qobject_cast<QWidget*>(x.Parent()));
    } catch (const std::exception& x) {
        MsgDlg(QString::fromUtf8(x.what()), MsgKind::Error, QMessageBox::Ok);
    } catch (...) {
        MsgDlg(QStringLiteral("Неизвестная ошибка."), MsgKind::Error, QMessageBox::Ok);
    }
}

bool PromptString(QWidget* AParent, const QString& ACaption, QString& AText, int AMaxLength)
{
    QDialog d(AParent);
    InitForm(&d);
    d.setWindowTitle(ACaption);
    auto* layout = new QVBoxLayout(&d);
    auto* edit = new QLineEdit(AText, &d);
    edit->setObjectName(QStringLiteral("Name"));
    edit->setMaxLength(AMaxLength);
    edit->setMinimumWidth(300);
    layout->addWidget(edit);
    AddOkCancel(d, *layout);
    // On cancel, AText is left as it was; the layout and the line edit belong to the dialog and
    // are destroyed with it.
    if (!ExecCentred(AParent, d))
        return false;
    AText = edit->text();
    return true;
}

QDialogButtonBox* AddOkCancel(QDialog& ADialog, QBoxLayout& ALayout)
{
    // The button box is parented to the dialog, which owns it; the two captions are set here.
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &ADialog);
    box->button(QDialogButtonBox::Ok)->setText(QStringLiteral("ОК"));
    box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    QObject::connect(box, &QDialogButtonBox::accepted, &ADialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &ADialog, &QDialog::reject);
    ALayout.addWidget(box);
    return box;
}

bool ExecCentred(QWidget* AAnchor, QDialog& ADialog)
{
    // Without an anchor, the dialog keeps the position Qt gives it.
    if (AAnchor)
        CentreOver(AAnchor, &ADialog);
    NormalCursor normal;
    return ADialog.exec() == QDialog::Accepted;
}

QVBoxLayout* TitledPane(QWidget* APane, const QString& ATitle)
{
    auto* layout = new QVBoxLayout(APane);
    // No margins or spacing, so the title sits flush against the pane's edges and against the
    // content below it.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* title = new TWinTitle(APane);
    title->SetTitle(ATitle);
    layout->addWidget(title);
    return layout;
}

QTreeView* MovableTree(QWidget* AParent, QAbstractItemModel* AModel, const QString& AName)
{
    auto* t = new QTreeView(AParent);
    t->setObjectName(AName);
    t->setHeaderHidden(true);
    t->setModel(AModel);
    t->setDragEnabled(true);
    t->setAcceptDrops(true);
    t->setDropIndicatorShown(true);
    t->setDragDropMode(QAbstractItemView::DragDrop);
    // Dropping moves nodes by default; with CustomContextMenu the tree emits
    // customContextMenuRequested, which the caller connects.
    t->setDefaultDropAction(Qt::MoveAction);
    t->setContextMenuPolicy(Qt::CustomContextMenu);
    return t;
}

}  // namespace korvanta

namespace korvanta {

bool FocusLeftWindow(const QWidget* AWindow, QWidget* AOld, QWidget* ANow)
{
    // True only when both widgets are given, the old one lies inside the window and the new one
    // outside it, no modal widget is active, and the new focus is not a menu.
    return AOld && ANow && AWindow->isAncestorOf(AOld) && !AWindow->isAncestorOf(ANow) &&
           !QApplication::activeModalWidget() && !qobject_cast<QMenu*>(ANow);
}

void RepaintModel(QAbstractItemModel& AModel)
{
    // A std::function so that the lambda can call itself; the recursion depth equals the tree's
    // depth.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        const int rows = AModel.rowCount(parent);
        if (rows == 0)
            return;
        // Only column 0 of each level is reported as changed; a level with no rows ends the
        // descent.
        emit AModel.dataChanged(AModel.index(0, 0, parent), AModel.index(rows - 1, 0, parent));
        for (int r = 0; r < rows; ++r)
            walk(AModel.index(r, 0, parent));
    };
    walk(QModelIndex());
}

}  // namespace korvanta
