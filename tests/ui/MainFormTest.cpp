// The main window's log-in sequence against the real server service and a
// real database, with the login prompt and message boxes answered by the test.
#include "support/ServerProcess.h"
#include "support/TestDatabase.h"
#include "support/TestModel.h"

#include "net/TCliCon.h"
#include "ui/common/Common.h"
#include "engine/demo/DemoModel.h"
#include "ui/data/TFmCrd.h"
#include "ui/data/TPnGrpTbl.h"
#include "ui/mainwindow/TMainForm.h"
#include "engine/metadata/ModelBuilder.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QMessageBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::test;

namespace {

// Each test gets a fresh server process, test database and temporary directory, all built before
// the constructor body runs because it uses them. Message-box texts and login-prompt calls are
// collected in the two lists so the tests can compare what the user would have seen.
class MainFormTest : public ::testing::Test {
protected:
    // Adds a user "guest" with password "g" and no rights, points client.ini at this test's
    // server, and answers every message box with Ok so nothing waits for a person.
    MainFormTest()
    {
        // A user with no rights at all besides logging in.
        auto db = tdb.Connect();
        // The insert is committed before disconnecting so that the server's own connection finds
        // the guest user at login.
        ChangeTransaction tr(*db);
        db->InsRow("USR", {"USR_LOGIN", "USR_NAME", "USR_PAS"}, {"guest", "Гость", PasswordHash("g")}, true);
        tr.Commit();
        db->Disconnect();
        WriteIni("127.0.0.1", server.port);
        // The hook records only the text; kind and buttons are ignored, and Ok is returned for
        // every box.
        SetMsgDlgHook([this](const QString& text, MsgKind, QMessageBox::StandardButtons) {
            messages << text;
            return QMessageBox::Ok;
        });
    }
    // Clears the hook, whose lambda captures this, so it is not called after the fixture is gone.
    ~MainFormTest() override { SetMsgDlgHook({}); }

    // Writes the Info group the client reads at login: server address and port, plus the test
    // database's path and credentials. sync flushes the file so a form created right afterwards
    // reads the new values.
    void WriteIni(const QString& addr, const QString& port)
    {
        QSettings ini(iniPath(), QSettings::IniFormat);
        ini.setValue("Info/ServerAddr", addr);
        ini.setValue("Info/ServerPort", port);
        ini.setValue("Info/Database", tdb.path());
        ini.setValue("Info/User", tdb.params().user);
        ini.setValue("Info/Password", tdb.params().password);
        ini.sync();
    }
    // client.ini lives in the temporary directory and disappears with the fixture.
    QString iniPath() const { return dir.path() + "/client.ini"; }

    // Builds a form on a new client connection, aimed at the test ini, whose login prompt is
    // scripted. Each answer is "login:password"; every call first records "attempt:login" as the
    // form filled it in, then takes the next answer. With answers {"admin:x"} the first call
    // records "1:" and sets admin/x; with none left it returns false, which stands for the user
    // cancelling.
    std::unique_ptr<TMainForm> NewForm(QStringList answers)
    {
        auto form = std::make_unique<TMainForm>(std::make_unique<TCliCon>());
        form->db().IniPath = iniPath();
        // mutable lets takeFirst consume the lambda's own copy of the answers, so each form has
        // its own queue.
        form->LoginPrompt = [answers, this](QString& login, QString& password, int attempt) mutable {
            prompts << QStringLiteral("%1:%2").arg(attempt).arg(login);
            if (answers.isEmpty())
                return false;
            // value() gives an empty string for a missing part, so "admin:" yields login admin
            // with an empty password.
            const QStringList pair = answers.takeFirst().split(u':');
            login = pair.value(0);
            password = pair.value(1);
            return true;
        };
        return form;
    }

    // Keeps the given action names that are visible, in the order given, so the result compares
    // directly with an expected list.
    static QStringList Visible(TMainForm& f, const QStringList& names)
    {
        QStringList out;
        for (const QString& n : names)
            if (f.action(n)->isVisible())
                out << n;
        return out;
    }

    // Texts of the Data menu's actions in menu order, with "-" for each separator, so the whole
    // layout compares as one list.
    static QStringList DataItems(TMainForm& f)
    {
        QStringList out;
        for (QAction* a : f.menu("miData")->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }

    ServerProcess server;
    TestDatabase tdb;
    QTemporaryDir dir;
    // Message texts in the order the hook received them.
    QStringList messages;
    // One "attempt:login" entry per prompt call.
    QStringList prompts;
};

// Action names of the five top-level menus whose visibility reflects the user's rights.
const QStringList kMenus{"miData", "miService", "miImport", "miRep", "miSettings"};

}  // namespace

// After the third wrong answer the sequence gives up. The prompt entries show the attempt number
// rising and, from the second attempt on, the login typed before already filled in.
TEST_F(MainFormTest, ThreeWrongPasswordsLeaveTheProgramLoggedOut)
{
    auto form = NewForm({"admin:x", "admin:y", "admin:z"});
    form->LogIn();
    // QStringList(3, text) is three copies of the same wrong-login message, one per failed
    // attempt.
    EXPECT_EQ(messages, QStringList(3, "Неправильный логин или пароль."));
    EXPECT_EQ(prompts, QStringList({"1:", "2:admin", "3:admin"}));
    EXPECT_FALSE(form->Inited());
    EXPECT_FALSE(form->db().Connected);
    EXPECT_FALSE(form->db().attachment().isOpen());
    EXPECT_FALSE(form->db().ServerConnected());
    EXPECT_TRUE(Visible(*form, kMenus).isEmpty());
}

// busy reports whether the application-wide override cursor is the wait cursor at the moment a
// prompt or box appears.
TEST_F(MainFormTest, TheUserTypesUnderTheOrdinaryCursor)
{
    // The hourglass belongs to the database work only: never over the prompt
    // or the wrong-password box while the user reads and types.
    auto busy = [] {
        const QCursor* c = QGuiApplication::overrideCursor();
        return c && c->shape() == Qt::WaitCursor;
    };
    QStringList seen;
    // Replaces the fixture's hook for this test only, so messages stays empty; the destructor
    // still clears it.
    SetMsgDlgHook([&](const QString&, MsgKind, QMessageBox::StandardButtons) {
        seen << (busy() ? "box: busy" : "box: normal");
        return QMessageBox::Ok;
    });
    auto form = NewForm({});
    int attempts = 0;
    // Attempt 1 sends a wrong password, every later one an empty password, which the other tests
    // use for admin. Expected order: prompt, wrong-password box, prompt again.
    form->LoginPrompt = [&](QString& login, QString& password, int) {
        seen << (busy() ? "prompt: busy" : "prompt: normal");
        login = "admin";
        password = ++attempts == 1 ? "wrong" : "";
        return true;
    };
    form->LogIn();
    EXPECT_TRUE(form->Inited());
    EXPECT_EQ(seen, QStringList({"prompt: normal", "box: normal", "prompt: normal"}));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Logs in as admin, checks title, user label and menus, then logs in again through the menu as
// guest and expects every top-level menu hidden.
TEST_F(MainFormTest, MenusFollowTheUsersRights)
{
    auto form = NewForm({"admin:"});
    form->LogIn();
    ASSERT_TRUE(form->Inited());
    EXPECT_EQ(form->windowTitle(), "Универсальная программа учета");
    EXPECT_EQ(form->userLabel()->text(), "Пользователь: Администратор");
    // An item whose window no family builds is not shown, whatever the rights.
    const QStringList settings{"miConf", "miAcc", "miFltr", "miTmplDoc", "miParams"};
    EXPECT_EQ(Visible(*form, kMenus), QStringList({"miData", "miService", "miImport", "miRep", "miSettings"}))
        << "the administrator may import into his objects";
    EXPECT_EQ(Visible(*form, settings), settings);
    // Registers a builder returning a plain widget for each of the three kinds; BuildMenus must
    // run again for the menus to take them into account.
    for (int kind : {mkSumTable, mkFltr, mkTmplDoc})
        form->Windows().Register(kind, [](TDB&, TObj*) { return new QWidget; });
    form->BuildMenus();
    EXPECT_EQ(Visible(*form, kMenus), kMenus);
    // Objects that are not reference books first, then the reference books, each in catalogue order.
    EXPECT_EQ(DataItems(*form), QStringList({"Курсы валют", "Параметры", "Шаблоны документов", "-", "Валюты",
                                             "Группы пользователей", "Пользователи"}));
    EXPECT_EQ(Visible(*form, settings), settings);
    EXPECT_EQ(form->action("miConf")->text(), "Конфигуратор");
    EXPECT_EQ(form->action("miSumTable")->text(), "Сводные таблицы");

    // "Авторизация..." closes every child window and logs in again, here as a user without rights.
    form->action("miData_USR")->trigger();
    form->action("miConf")->trigger();
    EXPECT_EQ(form->mdiArea()->subWindowList().size(), 2);
    // Replaces the scripted prompt with one that always answers with the guest user made in the
    // constructor.
    form->LoginPrompt = [](QString& login, QString& password, int) {
        login = "guest";
        password = "g";
        return true;
    };
    form->action("miLogin")->trigger();
    ASSERT_TRUE(form->Inited());
    EXPECT_TRUE(form->mdiArea()->subWindowList().isEmpty());
    EXPECT_TRUE(Visible(*form, kMenus).isEmpty());
    EXPECT_EQ(form->userLabel()->text(), "Пользователь: Гость");
    EXPECT_TRUE(messages.isEmpty());
}

// With no field flagged for reminders the counter stays hidden; after a TASK object with such a
// field and one overdue row is added, a second login shows it.
TEST_F(MainFormTest, TheReminderCounterShowsDueReminders)
{
    auto form = NewForm({"admin:"});
    form->LogIn();
    ASSERT_TRUE(form->Inited());
    auto* counter = form->findChild<QToolButton*>("tbNotice");
    EXPECT_FALSE(counter->isVisibleTo(form.get()));  // no reminder field, no counter
    EXPECT_FALSE(form->Notice().Running());

    {
        auto db = tdb.Connect();
        const qint64 task = ModelBuilder::AddObject(*db, "TASK", "Задача", "Задачи");
        const qint64 due = ModelBuilder::AddField(*db, task, "DUE", "Срок", ftDateTime);
        ModelBuilder::SetFldValues(*db, due, {{"FLD_NOTICE", true}});
        ChangeTransaction rows(*db);
        // The due date is a day in the past, so the row is already due when the second login looks
        // for reminders.
        db->InsRow("TASK", {"DUE"}, {Value(TDateTime{SerialFromDateTime(QDateTime::currentDateTime().addDays(-1))})}, true);
        rows.Commit();
        db->Disconnect();
    }
    form->LoginPrompt = [](QString& login, QString& password, int) {
        login = "admin";
        password.clear();
        return true;
    };
    form->LogIn();
    ASSERT_TRUE(form->Inited());
    EXPECT_TRUE(counter->isVisibleTo(form.get()));
    // The count arrives through the event loop, so the test spins it for at most 5000 ms until the
    // text shows one reminder.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000 && counter->text() != "Напоминаний: 1")
        QApplication::processEvents();
    EXPECT_EQ(counter->text(), "Напоминаний: 1");
    EXPECT_TRUE(counter->styleSheet().contains("red"));
    // Clicking the counter is expected to drop its red style; LogOut then hides it and stops the
    // notice checks.
    counter->click();
    EXPECT_TRUE(counter->styleSheet().isEmpty());
    form->LogOut();
    EXPECT_FALSE(counter->isVisibleTo(form.get()));
    EXPECT_FALSE(form->Notice().Running());
}

// With no LoginPrompt the form shows its own card; the test fills it twice, first with a wrong
// password and then with guest's.
TEST_F(MainFormTest, TheLoginIsTheUsersAuthCard)
{
    auto form = NewForm({});
    form->LoginPrompt = nullptr;  // the program's own card
    QStringList typed{"guest:wrong", "guest:g"};
    QStringList captions;
    // Declared as std::function and captured by reference so the lambda can schedule itself again.
    std::function<void()> answer = [&] {
        auto* card = qobject_cast<TFmCrd*>(QApplication::activeModalWidget());
        if (!card) {
            // LogIn blocks while the card runs modally, so this timer fires from the card's event
            // loop; until the card is active the check repeats every 10 ms.
            QTimer::singleShot(10, answer);
            return;
        }
        captions << card->windowTitle();
        const QStringList pair = typed.takeFirst().split(u':');
        qobject_cast<QLineEdit*>(card->PnCtrl->GetWinCtrlByField("USR_LOGIN")->WinControl)->setText(pair[0]);
        qobject_cast<QLineEdit*>(card->PnCtrl->GetWinCtrlByField("USR_PAS")->WinControl)->setText(pair[1]);
        // Saving the login card submits the typed pair; the final count of guest rows staying 1
        // shows it did not insert a user row.
        card->SaveCrd();
        if (!typed.isEmpty())
            QTimer::singleShot(10, answer);
    };
    QTimer::singleShot(10, answer);
    form->LogIn();
    ASSERT_TRUE(form->Inited());
    EXPECT_EQ(form->userLabel()->text(), "Пользователь: Гость");
    EXPECT_EQ(captions, QStringList({"Авторизация", "Авторизация"}));
    EXPECT_EQ(messages, QStringList{"Неправильный логин или пароль."});
    EXPECT_EQ(tdb.Query("select count(*) from USR where USR_LOGIN = 'guest'").asInteger(), 1);  // nothing posted
}

TEST_F(MainFormTest, ParametersAreEditedOnTheirCard)
{
    auto form = NewForm({"admin:"});
    form->LogIn();
    ASSERT_TRUE(form->Inited());
    // The single-shot timer is armed before the menu action because the parameters card opens
    // modally inside trigger() and only its event loop can run the timer.
    QTimer::singleShot(0, [] {
        auto* card = qobject_cast<TFmCrd*>(QApplication::activeModalWidget());
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->windowTitle(), "Параметры (изменение)");
        qobject_cast<QLineEdit*>(card->PnCtrl->GetWinCtrlByField("PARAMS_CONFNAME")->WinControl)->setText("Склад");
        card->SaveCrd();
    });
    form->action("miParams")->trigger();
    EXPECT_EQ(form->windowTitle(), "Склад");
    EXPECT_EQ(tdb.Query("select PARAMS_CONFNAME from PARAMS").asString(), "Склад");
}

// Builds the demo model in the database before login, then adds an order with two lines through
// the cards and checks sums in the database and the list.
TEST_F(MainFormTest, AnOrderWithTwoLinesIsAddedFromTheMenuOnTheDemo)
{
    {
        auto db = tdb.Connect();
        BuildDemoModel(*db);
        db->Disconnect();
    }
    auto form = NewForm({"admin:"});
    form->LogIn();
    ASSERT_TRUE(form->Inited());
    form->action("miData_ORDERS")->trigger();
    ASSERT_FALSE(form->mdiArea()->subWindowList().isEmpty());
    auto* orders = form->mdiArea()->subWindowList().back()->widget()->findChild<TPnGrpTbl*>();
    ASSERT_NE(orders, nullptr);
    const qint64 client = tdb.Query("select min(CLIENT_ID) from CLIENT").asInteger();
    const qint64 goods = tdb.Query("select min(GOODS_ID) from GOODS").asInteger();
    // Runs fn on the modal card with this caption once it is shown (the card may
    // wait for the server's date first, which runs the events meanwhile).
    std::function<void(const QString&, std::function<void(TFmCrd*)>, int)> onCard =
        [&](const QString& title, std::function<void(TFmCrd*)> fn, int tries) {
            // The first try runs at once, later ones every 20 ms; after 250 failed tries, about 5
            // s, the assertion stops waiting for the titled card.
            QTimer::singleShot(tries ? 20 : 0, [&, title, fn, tries] {
                auto* c = qobject_cast<TFmCrd*>(QApplication::activeModalWidget());
                if (c && c->windowTitle() == title)
                    return fn(c);
                ASSERT_LT(tries, 250) << "no card " << title.toStdString();
                onCard(title, fn, tries + 1);
            });
        };
    // A line's card: the goods, a quantity and a price typed, then OK.
    auto line = [&](int qty, const char* price) {
        onCard("Строка заказа (добавление)", [&, qty, price](TFmCrd* c) {
            // The goods reference is set on the record directly, while quantity and price are
            // typed into their editors; price uses a decimal comma.
            c->PnCtrl->Rec->RecItemByField("GOODS_ID").SetValue(Value(goods));
            qobject_cast<QLineEdit*>(c->PnCtrl->GetWinCtrlByField("QTY")->WinControl)->setText(QString::number(qty));
            qobject_cast<QLineEdit*>(c->PnCtrl->GetWinCtrlByField("PRICE")->WinControl)->setText(price);
            c->SaveCrd();
        }, 0);
    };
    // The order's card: number and client, two lines added in its detail tab, then OK.
    onCard("Заказ (добавление)", [&](TFmCrd* c) {
        qobject_cast<QLineEdit*>(c->PnCtrl->GetWinCtrlByField("NUM")->WinControl)->setText("1001");
        c->PnCtrl->Rec->RecItemByField("CLIENT_ID").SetValue(Value(client));
        ASSERT_NE(c->WinDetBk, nullptr);
        TPnTbl& lines = *c->WinDetBk->Tabs[0];
        line(3, "10,5");
        lines.Add();  // the order is saved first, then the line's card opens
        line(2, "100");
        lines.Add();
        // Fetches every row before counting, so rowCount covers both lines.
        lines.List.FetchAll();
        EXPECT_EQ(lines.Model->rowCount(), 2);
        // The order's sum and line count, kept by its triggers, show on the card without reopening it.
        EXPECT_EQ(c->PnCtrl->Rec->RecItemByField("TOTAL").value().asDouble(), 231.5);
        EXPECT_EQ(c->PnCtrl->Rec->RecItemByField("LINES").value().asInteger(), 2);
        c->SaveCrd();
    }, 0);
    // The order card's watcher was scheduled earlier; Add opens the order's card and returns only
    // after it is saved.
    orders->PnTbl->Add();
    // The number 1001 appears in the grid with digit grouping, as "1 001".
    EXPECT_EQ(orders->PnTbl->Model->data(orders->PnTbl->Model->index(orders->PnTbl->FocusedRow(), 0)).toString(), "1 001");
    EXPECT_EQ(tdb.Query("select count(*) from ORDERS where NUM = 1001").asInteger(), 1);
    // Each line's amount by its formula.
    EXPECT_EQ(tdb.Query("select list(LINESUM, ';') from (select L.LINESUM from ORDLINE L join ORDERS O on O.ORDERS_ID = "
                        "L.ORDERS_ID where O.NUM = 1001 order by L.LINESUM)")
                  .asString(),
              "31.50;200.00");
    // The order's sum read back in the list.
    int total = -1;
    // Finds the list column bound to the TOTAL field, since its position is not fixed here; total
    // stays -1 if none matches.
    const auto& columns = orders->PnTbl->List.Columns();
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i]->Fld && columns[i]->Fld->Field() == "TOTAL")
            total = static_cast<int>(i);
    ASSERT_GE(total, 0);
    // The grid shows the total with a decimal comma, while the database query above gives dotted
    // amounts.
    EXPECT_EQ(orders->PnTbl->Model->data(orders->PnTbl->Model->index(orders->PnTbl->FocusedRow(), total)).toString(), "231,50");
}

// Opening the same kind for the same object returns the existing window and brings it back from
// minimized; another object gets its own window.
TEST_F(MainFormTest, OneWindowPerKindAndObject)
{
    auto form = NewForm({"admin:"});
    form->LogIn();
    TObj* usr = form->ObjList().GetObjByTable("USR");
    QWidget* first = form->OpenWindow(usr, mkData, "Пользователи");
    first->parentWidget()->showMinimized();
    EXPECT_EQ(form->OpenWindow(usr, mkData, "Пользователи"), first);
    EXPECT_FALSE(first->parentWidget()->isMinimized());
    EXPECT_NE(form->OpenWindow(form->ObjList().GetObjByTable("CURR"), mkData, "Валюты"), first);
    EXPECT_EQ(form->mdiArea()->subWindowList().size(), 2);
    try {
        // Kind 9 has no window builder, so OpenWindow must throw; FAIL is reached only if it
        // returns.
        form->OpenWindow(nullptr, 9);
        FAIL();
    } catch (const ExceptionPos& e) {
        EXPECT_EQ(e.message(), "Неизвестный тип MDI-окна.");
    }
}

// A window opened over a maximized one opens maximized, as MDI windows do,
// and the close button then closes the new one; over a normal one it cascades.
TEST_F(MainFormTest, ANewWindowFollowsTheStateOfTheActiveOne)
{
    // Shown, the form logs in by itself.
    auto form = NewForm({"admin:"});
    // Shown, the form starts the login itself; the wait below ends once the prompt has been called
    // and the login action is enabled again.
    form->resize(1000, 700);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts.isEmpty() && form->action("miLogin")->isEnabled(); }));
    TObjList& list = form->ObjList();
    // Each pass closes both windows at its end, so the second pass starts from an empty MDI area.
    for (bool maximized : {true, false}) {
        SCOPED_TRACE(maximized ? "over a maximized window" : "over a normal one");
        QWidget* first = form->OpenWindow(list.GetObjByTable("USR"), mkData, "Пользователи");
        if (maximized)
            first->parentWidget()->showMaximized();
        QWidget* second = form->OpenWindow(list.GetObjByTable("CURR"), mkData, "Валюты");
        // Lets the MDI area activate and lay out the new child before its state and size are
        // checked.
        QApplication::processEvents();
        auto* sub = static_cast<QMdiSubWindow*>(second->parentWidget());
        ASSERT_EQ(form->mdiArea()->activeSubWindow(), sub);
        EXPECT_EQ(sub->isMaximized(), maximized);
        if (maximized)
            EXPECT_EQ(sub->size(), form->mdiArea()->viewport()->size());
        else
            EXPECT_LT(sub->width(), form->mdiArea()->viewport()->width());
        // The active window's close closes the window that was just opened.
        form->mdiArea()->activeSubWindow()->close();
        QApplication::processEvents();
        ASSERT_EQ(form->mdiArea()->subWindowList().size(), 1);
        EXPECT_EQ(form->mdiArea()->subWindowList().front()->widget(), first);
        EXPECT_EQ(first->parentWidget()->isMaximized(), maximized) << "the other window keeps its state";
        first->parentWidget()->close();
        QApplication::processEvents();
    }
}

// Listening on port 0 gets a free port from the system; closing it at once leaves a port where
// nothing listens, so the connection is refused.
TEST_F(MainFormTest, UnreachableServerIsNamedAndNothingStaysOpen)
{
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const QString port = QString::number(closed.serverPort());
    closed.close();
    WriteIni("127.0.0.1", port);
    auto form = NewForm({"admin:"});
    try {
        form->LogIn();
        FAIL();
    } catch (const ExceptionPos& e) {
        EXPECT_EQ(e.message(), "Не удалось подключиться к серверу \"127.0.0.1\".");
    }
    EXPECT_FALSE(form->Inited());
    EXPECT_FALSE(form->db().ServerConnected());
    EXPECT_FALSE(form->db().attachment().isOpen());
    // A missing client.ini is named as missing, not as a server with an empty address.
    QFile::remove(iniPath());
    try {
        form->LogIn();
        FAIL();
    } catch (const ExceptionPos& e) {
        EXPECT_EQ(e.message(), QString("Файл настроек \"%1\" не найден.").arg(iniPath()));
    }
    EXPECT_FALSE(form->db().ServerConnected());
}

// The prompt tries to close the form and start a second login; both must wait, and the form closes
// only once the sequence ends.
TEST_F(MainFormTest, ClosingDuringLoginWaitsForTheSequence)
{
    auto form = NewForm({});
    form->show();
    bool closedDuringPrompt = false;
    form->LoginPrompt = [&](QString&, QString&, int) {
        form->close();  // refused for now
        form->action("miLogin")->trigger();  // and no second sequence starts
        // Records that the form was still visible while the prompt was open, which shows the close
        // was deferred.
        closedDuringPrompt = form->isVisible();
        return false;
    };
    EXPECT_TRUE(WaitFor([&] { return !form->isVisible(); }));
    EXPECT_TRUE(closedDuringPrompt);
    EXPECT_FALSE(form->db().attachment().isOpen());
}

// Closing the form stores its settings under the database's GUID; a second form then reads the
// remembered login and a corrected scale.
TEST_F(MainFormTest, SettingsRoundTripPerDatabase)
{
    auto form = NewForm({"admin:"});
    form->show();
    WaitFor([&] { return form->Inited(); });
    ASSERT_TRUE(form->Inited());
    const QString guid = form->db().GuidStr;
    form->setGeometry(100, 80, 500, 300);
    form->SetScale(2);
    form->close();
    QSettings s("Korvanta", "Korvanta");
    s.beginGroup(guid);
    // The stored density is the logical DPI times the pixel ratio, rounded: 96 × 1.25 gives 120.
    const int p = static_cast<int>(std::lround(form->logicalDpiX() * form->devicePixelRatioF()));
    EXPECT_EQ(s.value("DPI").toInt(), p) << "the screen's own density";
    // Width is kept as at 96 dpi: a 500-pixel window at 120 dpi is stored as 400.
    EXPECT_EQ(s.value("Width").toInt(), 500 * 96 / p);
    EXPECT_EQ(s.value("Scale").toInt(), 2);
    EXPECT_EQ(s.value("LastLogin").toString(), "admin");
    EXPECT_EQ(s.value("Configuration").toString(), "Универсальная программа учета");
    // A stored scale out of range counts as 0; the remembered login is offered.
    s.setValue("Scale", 5);
    s.sync();
    auto again = NewForm({"admin:"});
    again->LogIn();
    EXPECT_EQ(ScaleChoice(), 0);
    EXPECT_TRUE(again->action("miScaleDef")->isChecked());
    EXPECT_EQ(prompts.last(), "1:admin");
}

// The scale choice reaches the fonts of every window, menus too; a move to a
// screen of another density turns it back to the screen's own.
TEST_F(MainFormTest, TheScaleChoiceScalesFontsAndAScreenOfAnotherDensityResetsIt)
{
    // For each choice the base size of 9 points is scaled by ScaledPPI(p)/p: at 96 dpi choice 1
    // gives 9 × 120 / 96 = 11.25, choice 2 gives 13.5.
    auto form = NewForm({"admin:"});
    form->show();
    WaitFor([&] { return form->Inited(); });
    ASSERT_TRUE(form->Inited());
    const int p = form->logicalDpiX();
    for (int choice : {1, 2, 0}) {
        SCOPED_TRACE(choice);
        form->SetScale(choice);
        const double points = 9.0 * ScaledPPI(p) / p;
        EXPECT_DOUBLE_EQ(form->font().pointSizeF(), points);
        EXPECT_DOUBLE_EQ(form->menu("miData")->font().pointSizeF(), points);
        // A dialog set up with InitForm must get the same scaled font as the main window and its
        // menus.
        QDialog dialog(form.get());
        InitForm(&dialog);
        EXPECT_DOUBLE_EQ(dialog.font().pointSizeF(), points);
    }
    form->SetScale(1);
    form->ScreenDensityChanged(p);  // the same density: kept
    EXPECT_EQ(ScaleChoice(), 1);
    // A density change of 24 dpi resets the choice to 0 and the font to 9 points.
    form->ScreenDensityChanged(p + 24);
    EXPECT_EQ(ScaleChoice(), 0);
    EXPECT_TRUE(form->action("miScaleDef")->isChecked());
    EXPECT_DOUBLE_EQ(form->font().pointSizeF(), 9.0);
}

// Nothing stored gives 75 % of the primary screen, 1200 × 750, centred on it at (200, 125). A
// 2000-wide window is cut to 85 % of 1600, 1360. One at (1500, 900) is pulled in so its corner
// meets the work area: 1600 − 400 = 1200, 960 − 300 = 660. On a 120 dpi screen stored values grow
// by 120/96: 400 becomes 500, 80 becomes 100.
TEST(RestoreBounds, DefaultsTheWorkAreaAndTheDensities)
{
    const QRect primary(0, 0, 1600, 1000), work(0, 0, 1600, 960);
    struct Case {
        const char* name;
        StoredBounds stored;
        int screenDpi;
        QRect expected;
    } cases[] = {
        {"nothing stored: 75 %, centred", {}, 96, QRect(200, 125, 1200, 750)},
        {"kept", {10, 20, 800, 600, 96}, 96, QRect(10, 20, 800, 600)},
        {"no density stored counts as 96", {10, 20, 800, 600, {}}, 96, QRect(10, 20, 800, 600)},
        {"too wide: 85 % of the work area", {0, 0, 2000, 600, 96}, 96, QRect(0, 0, 1360, 600)},
        {"sticking out right and below", {1500, 900, 400, 300, 96}, 96, QRect(1200, 660, 400, 300)},
        {"left of and above the work area", {-50, -40, 400, 300, 96}, 96, QRect(0, 0, 400, 300)},
        {"left at 120 dpi, back on it", {80, 64, 400, 240, 120}, 120, QRect(100, 80, 500, 300)},
        {"left at 120 dpi, back on a 96 dpi screen", {80, 64, 400, 240, 120}, 96, QRect(100, 80, 400, 240)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RestoreBounds(c.stored, primary, work, c.screenDpi), c.expected) << c.name;
    // What is stored for a window at 120 dpi comes back on that screen as it was.
    const StoredBounds saved = SavedBounds(QRect(100, 80, 500, 300), 120);
    EXPECT_EQ(saved.width.toInt(), 400);
    EXPECT_EQ(saved.dpi.toInt(), 120);
    EXPECT_EQ(RestoreBounds(saved, primary, work, 120), QRect(100, 80, 500, 300));
}

// ScaledPPI depends on the global scale choice, so each case sets it first; 96 dpi maps to 96, 120
// and 144 for choices 0 to 2.
TEST(ScaledPPI, ChoicesOnCommonDensities)
{
    struct Case {
        int p, choice, expected;
    } cases[] = {{96, 0, 96}, {96, 1, 120}, {96, 2, 144}, {120, 1, 144}, {120, 2, 192}, {144, 1, 192}, {144, 2, 240}};
    for (const Case& c : cases) {
        SetScaleChoice(c.choice);
        EXPECT_EQ(ScaledPPI(c.p), c.expected) << c.p << " " << c.choice;
    }
    // An out-of-range choice is stored as 0, which also leaves the global choice at its default.
    SetScaleChoice(7);
    EXPECT_EQ(ScaleChoice(), 0);
}

int main(int argc, char** argv)
{
    // Pointing XDG_CONFIG_HOME at a temporary directory keeps the settings QSettings writes on
    // this run apart from the user's and removes them at exit.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());  // settings of this run only
    // The QApplication exists before any test runs, since every widget test needs it.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
