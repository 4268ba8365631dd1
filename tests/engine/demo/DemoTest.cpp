// The demonstration model: built into a new database, every object lists,
// shows its card and detail tabs, and a second build is refused.
#include "support/DocxFiles.h"
#include "support/Expect.h"
#include "support/TestDatabase.h"

#include "catalogue/TObj.h"
#include "engine/demo/DemoModel.h"
#include "engine/demo/FirstStart.h"
#include "engine/documents/TTmplDoc.h"
#include "engine/session/TLogIn.h"
#include "engine/layouts/TCrd.h"
#include "engine/layouts/TRecList.h"
#include "engine/metadata/TRecMeta.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvanta;

TEST(DemoModel, EveryObjectListsAndHasItsCard)
{
    korvanta::test::TestDatabase tdb;
    auto db = tdb.Connect();
    EXPECT_GT(BuildDemoModel(*db), 500);
    EXPECT_MSG(BuildDemoModel(*db), "В базе уже есть объекты с таблицами демонстрационной модели.");
    TObjList& list = db->ObjList();
    struct Case {
        const char* table;
        qint64 rows;
        size_t tabs;
    } cases[] = {{"CLIENT", 30, 1}, {"GOODS", 10, 0}, {"ORDERS", 150, 1}, {"ORDLINE", 373, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        TObj* obj = list.GetObjByTable(c.table);
        TRecList l(list);
        l.InitByUser(obj, nullptr, db->CurrentUserId);
        l.Open();
        l.FetchAll();
        EXPECT_EQ(static_cast<qint64>(l.RowCount()), c.rows);
        EXPECT_FALSE(l.DisplayText(0, 0).isEmpty());
        TCrd card(list, obj);
        card.LoadByUser(db->CurrentUserId);
        ASSERT_TRUE(card.RootCtrl);
        EXPECT_FALSE(card.RootCtrl->CtrlList.empty());
        TDetBk book(list);
        book.LoadByUser(obj, db->CurrentUserId);
        EXPECT_EQ(book.DepList.size(), c.tabs);
    }
    // Order lines compute their sum, the orders' triggers their sum and line count; the unpaid orders remind.
    EXPECT_EQ(tdb.Query("select count(*) from ORDLINE where LINESUM <> QTY * PRICE").asInteger(), 0);
    EXPECT_EQ(tdb.Query("select count(*) from ORDERS O where O.TOTAL <> (select sum(LINESUM) from ORDLINE L where "
                        "L.ORDERS_ID = O.ORDERS_ID) or O.LINES <> (select count(*) from ORDLINE L where "
                        "L.ORDERS_ID = O.ORDERS_ID)")
                  .asInteger(),
              0);
    // Clients and goods each sit in a tree of three groups.
    for (const char* table : {"CLIENT", "GOODS"}) {
        const TDep* tree = TreeLinkOf(list.GetObjByTable(table));
        ASSERT_NE(tree, nullptr) << table;
        EXPECT_EQ(tdb.Query(QString("select count(*) from %1").arg(tree->ParentObj->Table())).asInteger(), 3) << table;
        EXPECT_EQ(tdb.Query(QString("select count(*) from %1 where %2 is not null").arg(table, tree->ChildFld->Field()))
                      .asInteger(),
                  table == QString("CLIENT") ? 30 : 10);
    }
    EXPECT_EQ(tdb.Query("select count(*) from ORDERS where REMIND is not null").asInteger(), 2);
    // The reminders' counts read the reminder field by the index it got when it became one.
    EXPECT_EQ(tdb.Query("select count(*) from RDB$INDICES I join RDB$INDEX_SEGMENTS S on S.RDB$INDEX_NAME = "
                        "I.RDB$INDEX_NAME where I.RDB$RELATION_NAME = 'ORDERS' and S.RDB$FIELD_NAME = 'REMIND'")
                  .asInteger(),
              1);

    // The manager sees every client in the list but may change only her own.
    TLogIn(*db).AsUser("manager");
    TRecList clients(list);
    clients.InitByUser(list.GetObjByTable("CLIENT"), nullptr, db->CurrentUserId);
    clients.Open();
    clients.FetchAll();
    ASSERT_EQ(clients.RowCount(), 30u);
    int own = 0;
    for (int r = 0; r < 30; ++r)
        own += clients.CanAcc(r, aEdit) ? 1 : 0;
    EXPECT_EQ(own, 10);

    // The orders' invoice lies beside the program, named relative to it, and
    // fills an order with its lines for the manager too.
    EXPECT_EQ(tdb.Query("select TMDC_FILE from TMDC").asString(), "./templates/Счет к заказу.docx");
    TTmplDoc invoice(list);
    invoice.SetId(tdb.Query("select TMDC_ID from TMDC"));
    QTemporaryDir out;
    invoice.Fill(tdb.Query("select ORDERS_ID from ORDERS where NUM = 4"), out.filePath("4.docx"));
    const QString text = korvanta::test::Text(out.filePath("4.docx"));
    EXPECT_TRUE(text.startsWith("Счет к заказу № 4 от ")) << text.toStdString();
    EXPECT_EQ(text.count("|") / 5, 1 + 4) << "the head row and the order's four lines: " << text.toStdString();
    EXPECT_FALSE(text.contains("[")) << text.toStdString();
}

// The installed client's first start: nothing configured, so the user's own
// client.ini is written, naming a demo database of the user's own; a start
// killed halfway is finished by the next one; a file beside the program wins.
TEST(FirstStart, AClientIniAndADemoDatabaseAreMadeOnceWhereTheUserMayWrite)
{
    QTemporaryDir home;
    const ClientFolders folders{home.filePath("program"), home.filePath("config/korvanta"), home.filePath("data/korvanta")};
    QDir().mkpath(folders.program);
    QDir().mkpath(folders.data);
    // What a start killed while making the database leaves behind.
    {
        QFile half(folders.data + "/demo.fdb.part");
        ASSERT_TRUE(half.open(QIODevice::WriteOnly));
        half.write("not a database");
    }
    QStringList said;
    bool made = false;
    const QString ini = PrepareClientIni(folders, [&](const QString& s) { said << s; }, &made);
    EXPECT_TRUE(made);
    EXPECT_EQ(ini, folders.config + "/client.ini");
    EXPECT_EQ(said, QStringList{"Создается демонстрационная база данных..."});
    EXPECT_FALSE(QFileInfo::exists(folders.data + "/demo.fdb.part"));
    const FbConnectParams params = DatabaseParamsFromIni(ini);
    EXPECT_EQ(params.location, folders.data + "/demo.fdb");
    QSettings settings(ini, QSettings::IniFormat);
    EXPECT_EQ(settings.value("Info/ServerAddr").toString(), "127.0.0.1");
    EXPECT_EQ(settings.value("Info/ServerPort").toInt(), 3040);
    {
        TDB db;
        db.SetConnectParams(params);
        db.Connect();
        auto q = db.CreateIBSQLS(false);
        q->SetSQL("select count(*) from ORDERS");
        q->ExecQuery();
        EXPECT_EQ(q->Field(0).asInteger(), 150);
        q->Close();
        db.Disconnect();
    }

    // The second start reads what the first made.
    const QDateTime modified = QFileInfo(params.location).lastModified();
    said.clear();
    EXPECT_EQ(PrepareClientIni(folders, [&](const QString& s) { said << s; }, &made), ini);
    EXPECT_TRUE(said.isEmpty());
    EXPECT_FALSE(made);
    EXPECT_EQ(QFileInfo(params.location).lastModified(), modified);

    // A client.ini beside the program is an administrator's setup and wins.
    QFile beside(folders.program + "/client.ini");
    ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
    beside.write("[Info]\nDatabase=elsewhere.fdb\n");
    beside.close();
    EXPECT_EQ(PrepareClientIni(folders), folders.program + "/client.ini");
}
