// Takes the screenshots of the documentation under a real X server (Xvfb):
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bin/ui_screenshots docs/screenshots
#include "support/ServerProcess.h"
#include "support/Showcase.h"
#include "support/TestDatabase.h"

#include "engine/metadata/ModelBuilder.h"
#include "engine/demo/DemoModel.h"
#include "net/TCliCon.h"
#include "ui/data/TFmCrd.h"
#include "ui/data/TPnGrpTbl.h"
#include "ui/mainwindow/LoginDialog.h"
#include "ui/mainwindow/TMainForm.h"

#include <QApplication>
#include <QMenu>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QTabWidget>
#include <QTimer>
#include <map>

using namespace korvanta;

namespace {
void Settle(int ms = 300)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void Grab(QWidget* w, const QString& file)
{
    Settle();
    // A window's frame on the screen; a child's rectangle mapped to the screen.
    const QRect frame = w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    QPixmap shot = w->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    shot.save(file);
}
}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir config;
    // Set before QApplication, so settings go to a temporary directory instead of the real
    // configuration.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    // Shots go to the directory given as the first argument, or to the current one.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

    // Starts the server and creates the database; the client's ini file below points at both.
    test::ServerProcess server;
    const QString port = server.port;
    test::TestDatabase tdb;
    QTemporaryDir dir;
    QSettings ini(dir.path() + "/client.ini", QSettings::IniFormat);
    ini.setValue("Info/ServerAddr", "127.0.0.1");
    ini.setValue("Info/ServerPort", port);
    ini.setValue("Info/Database", tdb.path());
    // Written to disk before the form reads it.
    ini.sync();

    {
        // The demonstration model (its unpaid orders remind), and an object whose card has every kind of control.
        auto db = tdb.Connect();
        BuildDemoModel(*db);
        test::BuildShowcase(*db);
        db->Disconnect();
    }

    TMainForm form(std::make_unique<TCliCon>());
    form.db().IniPath = dir.path() + "/client.ini";
    // The login card, photographed while it waits, then answered.
    std::function<void()> answerLogin = [&] {
        auto* card = qobject_cast<TFmCrd*>(QApplication::activeModalWidget());
        if (!card) {
            QTimer::singleShot(50, answerLogin);
            return;
        }
        qobject_cast<QLineEdit*>(card->PnCtrl->GetWinCtrlByField("USR_LOGIN")->WinControl)->setText("admin");
        Grab(card, out + "/login.png");
        // Saving the card answers the login with the name typed above.
        card->SaveCrd();
    };
    QTimer::singleShot(50, answerLogin);
    form.resize(1100, 700);
    form.move(60, 40);
    form.show();
    QElapsedTimer t;
    t.start();
    // Waits at most 15 seconds for the form to finish starting; after that the run goes on
    // regardless.
    while (!form.Inited() && t.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Position and size are applied again once login is over, so the main shot always has the same
    // frame.
    form.move(60, 40);
    form.resize(1100, 700);
    TObjList& list = form.ObjList();
    form.OpenWindow(list.GetObjByTable("CLIENT"), mkData, "Клиенты");
    form.OpenWindow(list.GetObjByTable("ORDERS"), mkData, "Заказы");
    form.OpenWindow(list.GetObjByTable("GOODS"), mkData, "Товары");
    Settle();
    Grab(&form, out + "/main.png");
    // The menu is popped up, photographed, then hidden so it does not appear in later shots.
    form.menu("miData")->popup(form.mapToGlobal(QPoint(60, 20)));
    Grab(&form, out + "/data-menu.png");
    form.menu("miData")->hide();

    // The clients' window with its group tree, a group chosen.
    QWidget* clients = form.OpenWindow(list.GetObjByTable("CLIENT"), mkData, "Клиенты");
    if (auto* g = clients->findChild<TPnGrpTbl*>()) {
        if (g->PnTreeGrp)
            g->PnTreeGrp->SetFocusRecId(Value(2));
        clients->window()->resize(760, 360);
    }
    if (auto* sub = qobject_cast<QMdiSubWindow*>(clients->parentWidget())) {
        sub->resize(760, 360);
        Grab(sub, out + "/data-tree.png");
    }

    // An order's card with its lines, and a card with every kind of control.
    auto shot = [&](TObj* obj, const Value& id, const QString& file) {
        TFmCrd card(list, obj, cmEdit, &form);
        card.Init();
        card.SetRecId(id);
        card.show();
        card.move(form.geometry().center() - card.rect().center());
        Grab(&card, file);
    };
    shot(list.GetObjByTable("ORDERS"), Value(3), out + "/order-card.png");
    {
        // A new record with its default values, so every kind of control shows.
        TFmCrd card(list, list.GetObjByTable("SHOWCASE"), cmAdd, &form);
        card.Init();
        card.SetDefaultValues();
        card.show();
        card.move(form.geometry().center() - card.rect().center());
        Grab(&card, out + "/card-controls.png");
        if (auto* tabs = card.findChild<QTabWidget*>())
            tabs->setCurrentIndex(1);
        Grab(&card, out + "/card-controls-2.png");
    }
    // The record chooser of the clients.
    {
        TFmSelVal chooser(list, list.GetObjByTable("CLIENT"), QStringLiteral("Клиент"), &form);
        // Execute blocks in its own loop; the timer fires inside it, takes the shot and rejects,
        // which returns from Execute.
        QTimer::singleShot(300, [&] {
            Grab(&chooser, out + "/chooser.png");
            chooser.reject();
        });
        chooser.Execute();
    }
    form.close();
    return 0;
}
