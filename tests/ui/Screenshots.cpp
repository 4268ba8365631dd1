// Takes the screenshots of the documentation under a real X server (Xvfb):
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bin/ui_screenshots docs/screenshots
#include "support/ServerProcess.h"
#include "support/TestDatabase.h"

#include "engine/ModelBuilder.h"
#include "engine/DemoModel.h"
#include "net/TCliCon.h"
#include "ui/data/FmCrd.h"
#include "ui/data/PnGrpTbl.h"
#include "ui/mainwindow/LoginDialog.h"
#include "ui/mainwindow/MainForm.h"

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
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

    test::ServerProcess server;
    const QString port = server.port;
    test::TestDatabase tdb;
    QTemporaryDir dir;
    QSettings ini(dir.path() + "/client.ini", QSettings::IniFormat);
    ini.setValue("Info/ServerAddr", "127.0.0.1");
    ini.setValue("Info/ServerPort", port);
    ini.setValue("Info/Database", tdb.path());
    ini.sync();

    qint64 showcase = 0;
    {
        // The demonstration model (its unpaid orders remind), and an object whose card has every kind of control.
        auto db = tdb.Connect();
        BuildDemoModel(*db);
        using MB = ModelBuilder;
        ChangeTransaction tr(*db);
        showcase = MB::AddObject(*db, "SHOWCASE", "Образец", "Образцы");
        struct F {
            const char* field;
            const char* name;
            TFldType type;
            int len;
        } fields[] = {{"NAME", "Название", ftStr, 100},   {"NOTE", "Примечание", ftStr, 500},
                      {"SKYPE", "Skype", ftStr, 50},      {"FILEPATH", "Файл", ftStr, 260},
                      {"SITE", "Сайт", ftStr, 100},       {"EMAIL", "Эл. почта", ftStr, 60},
                      {"PHONE", "Телефон", ftStr, 30},    {"QTY", "Количество", ftInteg, 0},
                      {"PRICE", "Цена", ftNum182, 0},     {"WEIGHT", "Вес", ftNum183, 0},
                      {"RATE", "Курс", ftNum184, 0},      {"DT", "Дата", ftDate, 0},
                      {"MOMENT", "Время", ftDateTime, 0}, {"ACTIVE", "Активен", ftBool, 0}};
        std::map<QString, qint64> ids;
        for (const F& f : fields)
            ids[f.field] = MB::AddField(*db, showcase, "SHOWCASE", f.field, f.name, f.type, f.len);
        const qint64 clientObj = db->SelVals("OBJ_ID", "OBJ", {"OBJ_TABLE"}, {"CLIENT"}).asInteger();
        const qint64 groupObj = db->SelVals("OBJ_ID", "OBJ", {"OBJ_TABLE"}, {"CLGRP"}).asInteger();
        ids["CLIENT_ID"] = MB::AddLink(*db, showcase, "SHOWCASE", "CLIENT_ID", "Клиент", clientObj, "CLIENT", fkNoAction);
        ids["CLGRP_ID"] = MB::AddLink(*db, showcase, "SHOWCASE", "CLGRP_ID", "Группа", groupObj, "CLGRP", fkNoAction);
        MB::GrantAll(*db, 1, showcase);
        const qint64 crd = db->InsRow("CRD", {"OBJ_ID", "CRD_NAME", "CRD_DEF", "CRD_WIDTH", "CRD_CTRLHEIGHT"},
                                      {showcase, "Образец", 1, 392, 376}, true);
        const QStringList c{"CRD_ID", "FLD_ID", "CTRLTYPE_ID", "CTRL_NAME", "CTRL_LFT", "CTRL_RGT", "CTRL_LLEFT",
                            "CTRL_LTOP", "CTRL_CLEFT", "CTRL_CTOP", "CTRL_CWIDTH", "CTRL_CHEIGHT"};
        auto ctrl = [&](const char* field, TCtrlType t, const char* name, int lft, int rgt, int top, int height = 21,
                        int left = 112, int width = 248) {
            db->InsRow("CTRL", c,
                       {crd, field ? Value(ids[field]) : Value(), db->CtrlTypeToCode(t), name ? Value(name) : Value(), lft,
                        rgt, 8, top + 3, left, top, width, height},
                       true);
        };
        // The root, a container with two tabs, then a label and a button below it.
        ctrl(nullptr, ctRoot, nullptr, 1, 46, 0);
        ctrl(nullptr, ctPageCon, nullptr, 2, 41, 8, 300, 8, 376);
        ctrl(nullptr, ctTab, "Основное", 3, 22, 0);
        int lft = 4, top = 8;
        for (auto [field, kind] : {std::pair{"NAME", ctStrEdit}, std::pair{"CLIENT_ID", ctObjEditBtn},
                                   std::pair{"CLGRP_ID", ctObjComboBox}, std::pair{"QTY", ctInteg},
                                   std::pair{"PRICE", ctNum182}, std::pair{"WEIGHT", ctNum183},
                                   std::pair{"RATE", ctNum184}, std::pair{"DT", ctDate}, std::pair{"MOMENT", ctDateTime}}) {
            ctrl(field, kind, nullptr, lft, lft + 1, top);
            lft += 2;
            top += 26;
        }
        ctrl(nullptr, ctTab, "Связь", 23, 40, 0);
        lft = 24, top = 8;
        for (auto [field, kind] : {std::pair{"PHONE", ctStrPhone}, std::pair{"EMAIL", ctStrEmail},
                                   std::pair{"SKYPE", ctStrSkype}, std::pair{"SITE", ctStrSite},
                                   std::pair{"FILEPATH", ctStrFile}, std::pair{"ACTIVE", ctCheckBx}}) {
            ctrl(field, kind, nullptr, lft, lft + 1, top);
            lft += 2;
            top += 26;
        }
        ctrl("NOTE", ctStrMemo, nullptr, lft, lft + 1, top, 72);
        ctrl(nullptr, ctLabel, "Карточка показывает все виды полей.", 42, 43, 314);
        ctrl(nullptr, ctButtn, "Кнопка", 44, 45, 342, 25, 284, 100);
        tr.Commit();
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
        card->SaveCrd();
    };
    QTimer::singleShot(50, answerLogin);
    form.resize(1100, 700);
    form.move(60, 40);
    form.show();
    QElapsedTimer t;
    t.start();
    while (!form.Inited() && t.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    form.move(60, 40);
    form.resize(1100, 700);
    TObjList& list = form.ObjList();
    form.OpenWindow(list.GetObjByTable("CLIENT"), mkData, "Клиенты");
    form.OpenWindow(list.GetObjByTable("ORDERS"), mkData, "Заказы");
    form.OpenWindow(list.GetObjByTable("GOODS"), mkData, "Товары");
    Settle();
    Grab(&form, out + "/main.png");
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
        QTimer::singleShot(300, [&] {
            Grab(&chooser, out + "/chooser.png");
            chooser.reject();
        });
        chooser.Execute();
    }
    form.close();
    return 0;
}
