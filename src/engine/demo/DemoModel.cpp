/*
 * Builds the demonstration data set: the model from a file carried in the program's resources,
 * then clients, goods, orders and their lines, two groups in each of the two hierarchies, the
 * second user's password and an invoice template for orders. BuildDemoModel applies the model and
 * then calls BuildDemoData. BuildDemoData writes its records in one transaction and, after that
 * commit, makes the template in DemoTemplate from the text InvoiceBody builds. Both refuse a
 * database that already holds the model or its records, and when the object list is not loaded
 * they open the database and log in as the user whose key is 1.
 */
#include "DemoModel.h"

#include "engine/documents/TDocxDocument.h"
#include "engine/documents/TTmplDoc.h"
#include "engine/session/TLogIn.h"
#include "engine/metadata/ModelBuilder.h"
#include "engine/metadata/ModelFile.h"
#include "engine/metadata/TRecMeta.h"
#include "catalogue/TObj.h"
#include "db/Identifiers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace korvanta {

namespace {

// A row of a table whose key column is not TABLE_ID (a hierarchy's table).
qint64 Insert(TDB& db, TObj& obj, const QStringList& cols, const ValueList& vals)
{
    // The key comes from the object's generator before the insert and is bound with the other
    // values, each parameter named as its column; vals must hold at least as many values as cols,
    // in the same order.
    const qint64 id = obj.GetGenId(1);
    QStringList names{obj.PKFld->Field()}, params{u':' + obj.PKFld->Field()};
    for (const QString& c : cols) {
        names << c;
        params << u':' + c;
    }
    // Table and column names go into the statement text, so each one is checked first.
    CheckIdent(obj.Table());
    for (const QString& n : names)
        CheckIdent(n);
    auto q = db.CreateIBSQLC();
    q->SetSQL(QStringLiteral("insert into %1 (%2) values (%3)").arg(obj.Table(), names.join(QStringLiteral(", ")),
                                                                    params.join(QStringLiteral(", "))));
    q->SetParam(obj.PKFld->Field(), Value(id));
    for (qsizetype i = 0; i < cols.size(); ++i)
        q->SetParam(cols[i], vals[static_cast<size_t>(i)]);
    q->ExecQuery();
    q->Close();
    return id;
}

// Two groups under the root of an object's hierarchy; returns their keys.
std::pair<qint64, qint64> TwoGroups(TDB& db, TObj& obj, const QString& first, const QString& second)
{
    // The hierarchy's root is its row with left number 1; its right number becomes 6, so it
    // encloses the new groups 2..3 and 4..5 and the tree reads root 1..6 over both. This holds
    // only while the root is the tree's one row.
    TObj& tree = *TreeLinkOf(obj)->ParentObj;
    const QString lft = tree.GetFldBySId(QStringLiteral("Lft"))->Field(), rgt = tree.GetFldBySId(QStringLiteral("Rgt"))->Field(),
                  name = tree.GetFldBySId(QStringLiteral("Name"))->Field();
    db.ExecSQL(QStringLiteral("update %s set %s = 6 where %s = 1"), {tree.Table(), rgt, lft});
    // Elements of a braced list are evaluated in order, so first is inserted, with 2..3, before
    // second.
    return {Insert(db, tree, {lft, rgt, name}, {2, 3, first}), Insert(db, tree, {lft, rgt, name}, {4, 5, second})};
}

// An order's invoice: the order's fields and a table of its lines.
QByteArray InvoiceBody(qint64 ALinesDep)
{
    // Child placeholders carry the link's key and a colon, so link 17 gives "[17:...]", the prefix
    // FillRows looks for; "[N]" there becomes the row number.
    const QByteArray d = QByteArray::number(ALinesDep) + ':';
    // halfPoints is Word's font size in half-points, so 32 gives 16-point text; 0 leaves the size
    // out.
    auto run = [](const QByteArray& text, bool bold = false, int halfPoints = 0) {
        QByteArray props;
        if (bold)
            props += "<w:b/>";
        if (halfPoints)
            props += "<w:sz w:val=\"" + QByteArray::number(halfPoints) + "\"/>";
        return "<w:r>" + (props.isEmpty() ? QByteArray() : "<w:rPr>" + props + "</w:rPr>") +
               "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
    };
    auto para = [](const QByteArray& runs, const char* align = nullptr) {
        return "<w:p>" + (align ? QByteArray("<w:pPr><w:jc w:val=\"") + align + "\"/></w:pPr>" : QByteArray()) + runs + "</w:p>";
    };
    // Column widths in twentieths of a point; their sum, 600 + 4600 + 1200 + 1500 + 1700 = 9600,
    // matches the table width set below.
    const int widths[] = {600, 4600, 1200, 1500, 1700};
    auto row = [&](const std::vector<QByteArray>& cells, bool head) {
        QByteArray r = "<w:tr>";
        // Column 0 is centered, column 1 keeps the default alignment and the rest are
        // right-aligned; a row must have at most five cells, one per width.
        for (size_t i = 0; i < cells.size(); ++i)
            r += "<w:tc><w:tcPr><w:tcW w:w=\"" + QByteArray::number(widths[i]) + "\" w:type=\"dxa\"/></w:tcPr>" +
                 para(run(cells[i], head), i == 1 ? nullptr : i == 0 ? "center" : "right") + "</w:tc>";
        return r + "</w:tr>";
    };
    QByteArray border;
    // A single line on every outer edge and between all rows and columns.
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
        border += QByteArray("<w:") + side + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>";
    QByteArray grid;
    for (int w : widths)
        grid += "<w:gridCol w:w=\"" + QByteArray::number(w) + "\"/>";
    // Bracketed texts are placeholders filled by caption; the second table row holds the link's
    // placeholders and is the one repeated for each order line.
    return para(run("Счет к заказу № [Номер] от [Дата]", true, 32), "center") + para({}) +
           para(run("Покупатель: ", true) + run("[Клиент>Название]")) + para(run("Город: ", true) + run("[Клиент>Город]")) +
           para({}) + "<w:tbl><w:tblPr><w:tblW w:w=\"9600\" w:type=\"dxa\"/><w:tblBorders>" + border +
           "</w:tblBorders></w:tblPr><w:tblGrid>" + grid + "</w:tblGrid>" +
           row({"№", "Товар", "Кол-во", "Цена", "Сумма"}, true) +
           row({"[N]", "[" + d + "Товар>Название]", "[" + d + "Количество]", "[" + d + "Цена]", "[" + d + "Сумма]"}, false) +
           "</w:tbl>" + para({}) + para(run("Итого: ", true) + run("[Сумма]", true) + run(" руб. (позиций: [Строк])"), "right") +
           para({}) + para(run("Менеджер ____________________"));
}

// The invoice template of orders: its file in the program's folder when it
// may be written there (named relative to it, so every client of this
// installation finds it), else in the user's data folder beside the demo
// database of a first start.
void DemoTemplate(TDB& db)
{
    TObjList& list = db.ObjList();
    TObj* orders = list.GetObjByTable(QStringLiteral("ORDERS"));
    TDep* lines = orders->ChildDeps().GetByChiObjTable(QStringLiteral("ORDLINE"));
    const QString fileName = QStringLiteral("Счет к заказу.docx");
    // Kept relative to the program's folder while a writable templates folder can be made there;
    // otherwise an absolute path in the user's data folder.
    QString stored = QStringLiteral("./templates/") + fileName;
    QDir folder(QCoreApplication::applicationDirPath());
    if (!folder.mkpath(QStringLiteral("templates")) || !QFileInfo(folder.filePath(QStringLiteral("templates"))).isWritable()) {
        folder.setPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/korvanta"));
        folder.mkpath(QStringLiteral("templates"));
        stored = folder.filePath(QStringLiteral("templates/") + fileName);
    }
    // The file is written under the stored name expanded to a full path, before the template
    // record refers to it.
    TDocxDocument::WriteNew(TTmplDoc::ExpandFileName(stored), InvoiceBody(lines->Id()));
    TTmplDoc t(list);
    t.SetObj(orders);
    t.FileName = stored;
    TObj* client = list.GetObjByTable(QStringLiteral("CLIENT"));
    TObj* goods = list.GetObjByTable(QStringLiteral("GOODS"));
    TObj* line = lines->ChildFld->Obj;
    // The first table tree belongs to the order itself: its own four columns, then the client's
    // name and city reached through CLIENT_ID.
    TTblTree& own = *t.TblTreeList.front().Tree;
    for (const char* f : {"NUM", "DT", "TOTAL", "LINES"})
        own.AddColumn({}, orders->GetFldByField(QString::fromLatin1(f)));
    for (const char* f : {"NAME", "CITY"})
        own.AddColumn({orders->GetFldByField(QStringLiteral("CLIENT_ID"))}, client->GetFldByField(QString::fromLatin1(f)));
    // Only the entry of the ORDLINE link gets the line columns: the goods name through GOODS_ID
    // and three of the line's own fields.
    for (auto& l : t.TblTreeList)
        if (l.DepId == Value(static_cast<long long>(lines->Id()))) {
            l.Tree->AddColumn({line->GetFldByField(QStringLiteral("GOODS_ID"))}, goods->GetFldByField(QStringLiteral("NAME")));
            for (const char* f : {"QTY", "PRICE", "LINESUM"})
                l.Tree->AddColumn({}, line->GetFldByField(QString::fromLatin1(f)));
        }
    // Saving gives the template its key FId, which the rename below uses.
    t.Save();
    ChangeTransaction tr(db);
    db.UpdRows(QStringLiteral("TMDC"), {QStringLiteral("TMDC_NAME")}, {QStringLiteral("Счет к заказу")},
               {QStringLiteral("TMDC_ID")}, {t.FId}, 1);
    // The manager fills it from her orders: she reads the templates (a system
    // object, whose rights the model file does not carry).
    const Value manager = db.SelVals(QStringLiteral("USR_ID"), QStringLiteral("USR"), {QStringLiteral("USR_LOGIN")},
                                     {QStringLiteral("manager")});
    // No rights row is written when the database has no manager login.
    if (!manager.isNull())
        db.InsRow(QStringLiteral("UOA"), {QStringLiteral("USR_ID"), QStringLiteral("OBJ_ID"), QStringLiteral("NOOWNACC_ID")},
                  {manager, Value(static_cast<long long>(list.GetObjByTable(QStringLiteral("TMDC"))->Id())), db.AccToCode(aReadTbl)},
                  true);
    tr.Commit();
}

}  // namespace

QByteArray DemoModelFile()
{
    // Read from the program's Qt resources; a build without the file raises a message rather than
    // returning nothing.
    QFile f(QStringLiteral(":/demo/model.json"));
    if (!f.open(QIODevice::ReadOnly))
        RaiseMsg(QStringLiteral("Файл демонстрационной модели не встроен в программу."));
    return f.readAll();
}

int BuildDemoModel(TDB& db)
{
    // Without a loaded object list or a current user, opens the database and logs in with the
    // login of user 1.
    if (!db.ObjList().Loaded() || db.CurrentUserId == 0) {
        TLogIn(db).OpenDatabase({});
        TLogIn(db).AsUser(db.SelVals(QStringLiteral("USR_LOGIN"), QStringLiteral("USR"), {QStringLiteral("USR_ID")}, {1}).asString());
    }
    // An ORDLINE object already present means the model was applied; nothing is changed then.
    if (db.ObjList().FindObjByTable(QStringLiteral("ORDLINE")))
        RaiseMsg(QStringLiteral("В базе уже есть объекты с таблицами демонстрационной модели."));
    ApplyModel(db.ObjList(), DemoModelFile());
    // The count returned is that of BuildDemoData.
    return BuildDemoData(db);
}

int BuildDemoData(TDB& db)
{
    TObjList& list = db.ObjList();
    if (!list.Loaded()) {
        TLogIn(db).OpenDatabase({});
        TLogIn(db).AsUser(db.SelVals(QStringLiteral("USR_LOGIN"), QStringLiteral("USR"), {QStringLiteral("USR_ID")}, {1}).asString());
    }
    // All four tables of the model must have objects; otherwise the message tells how to apply the
    // model first.
    for (const char* t : {"CLIENT", "GOODS", "ORDERS", "ORDLINE"})
        if (!list.FindObjByTable(QString::fromLatin1(t)))
            RaiseMsg(QStringLiteral("В базе нет демонстрационной модели. Сначала примените ее: "
                                    "korvanta-admin model apply --db БАЗА demo/model.json"));
    {
        // Any client row means records were made before, so the data is written only once.
        auto q = db.CreateIBSQLS(false);
        q->SetSQL(QStringLiteral("select count(*) from CLIENT"));
        q->ExecQuery();
        const bool has = q->Field(0).asInteger() > 0;
        q->Close();
        if (has)
            RaiseMsg(QStringLiteral("В демонстрационной модели уже есть записи."));
    }
    TObj& clientObj = *list.GetObjByTable(QStringLiteral("CLIENT"));
    TObj& goodsObj = *list.GetObjByTable(QStringLiteral("GOODS"));
    const QString clientGrp = TreeLinkOf(clientObj)->ChildFld->Field(), goodsGrp = TreeLinkOf(goodsObj)->ChildFld->Field();
    // Key of the clients' hierarchy root, the row whose left number is 1; clients that belong to
    // no group get it.
    const qint64 all = db.SelVals(TreeLinkOf(clientObj)->ParentObj->PKFld->Field(), TreeLinkOf(clientObj)->ParentObj->Table(),
                                  {TreeLinkOf(clientObj)->ParentObj->GetFldBySId(QStringLiteral("Lft"))->Field()}, {1})
                           .asInteger();
    // Counts inserted rows: ins adds one per call, and the four groups are added by hand since
    // TwoGroups inserts without it.
    int rows = 0;
    ChangeTransaction tr(db);
    auto ins = [&](const char* table, const QStringList& cols, const ValueList& values) {
        ++rows;
        return db.InsRow(table, cols, values, true);
    };
    const auto [whole, retail] = TwoGroups(db, clientObj, QStringLiteral("Оптовые"), QStringLiteral("Розничные"));
    const auto [grocery, drinks] = TwoGroups(db, goodsObj, QStringLiteral("Бакалея"), QStringLiteral("Напитки"));
    rows += 4;
    // The second user and the rights come with the model; his password is the demo's.
    const qint64 manager = db.SelVals(QStringLiteral("USR_ID"), QStringLiteral("USR"), {QStringLiteral("USR_LOGIN")},
                                      {QStringLiteral("manager")})
                               .asInteger();
    // The manager's password is stored as the hash of "1".
    db.UpdRows(QStringLiteral("USR"), {QStringLiteral("USR_PAS")}, {PasswordHash(QStringLiteral("1"))},
               {QStringLiteral("USR_ID")}, {manager}, 1);
    const char* kinds[] = {"ООО", "АО", "ИП", "ЗАО", "Кафе", "Магазин"};
    const char* names[] = {"Северный ветер", "Волжские мельницы", "ТехСнаб", "Ромашка", "Уральский хлеб",
                           "Сибирская торговля", "Золотой колос", "Три пекаря", "Балтика-опт", "Дон-продукт",
                           "Березка", "Кубанский урожай", "Невский двор", "Вкусный дом", "Лавка у моста"};
    const char* cities[] = {"Москва", "Санкт-Петербург", "Казань", "Самара", "Екатеринбург", "Новосибирск",
                            "Ростов-на-Дону", "Краснодар", "Нижний Новгород", "Пермь"};
    const char* codes[] = {"495", "812", "843", "846", "343", "383", "863", "861", "831", "342"};
    std::vector<qint64> clientIds;
    for (int i = 0; i < 30; ++i) {
        // Since 7 and 10 share no factor, (i * 7) % 10 runs through all ten cities every ten
        // clients: i = 0, 1, 2, 3 give cities 0, 7, 4, 1.
        const int city = (i * 7) % 10;
        // Kind and name cycle by 6 and 15; the second fifteen also get their city, so i = 15 gives
        // kind 3, name 0 and a city suffix.
        const QString name = QStringLiteral("%1 «%2»").arg(QString::fromUtf8(kinds[i % 6]), QString::fromUtf8(names[i % 15]));
        // Each pair of digits is 10 plus a remainder modulo 90, so it stays within 10..99; i = 4
        // gives 555-22-38.
        const QString phone = QStringLiteral("+7 %1 555-%2-%3")
                                  .arg(QString::fromUtf8(codes[city]))
                                  .arg(10 + i * 3 % 90, 2, 10, QChar(u'0'))
                                  .arg(10 + i * 7 % 90, 2, 10, QChar(u'0'));
        // Every fifth client (i % 5 == 4) stays at the root, the others go to retail when odd and
        // whole when even: i = 9 root, i = 3 retail, i = 6 whole.
        const qint64 group = i % 5 == 4 ? all : i % 2 ? retail : whole;
        // Clients with i divisible by 3, ten of the thirty, belong to the manager, the rest to
        // user 1.
        clientIds.push_back(ins("CLIENT", {"NAME", "PHONE", "CITY", clientGrp, "OWNER_ID"},
                                {i < 15 ? name : name + QStringLiteral(" (%1)").arg(QString::fromUtf8(cities[city])), phone,
                                 QString::fromUtf8(cities[city]), group, i % 3 == 0 ? manager : 1}));
    }
    struct G {
        const char* name;
        const char* unit;
        double price;
    } goodsRows[] = {{"Мука пшеничная, 50 кг", "меш.", 1450},  {"Сахар-песок, 25 кг", "меш.", 1890.5},
                     {"Масло подсолнечное, 5 л", "шт.", 620},  {"Кофе в зернах, 1 кг", "шт.", 1275},
                     {"Чай черный, 250 г", "шт.", 289.9},     {"Крупа гречневая, 1 кг", "шт.", 98.4},
                     {"Рис длиннозерный, 1 кг", "шт.", 124},   {"Соль поваренная, 1 кг", "шт.", 21.5},
                     {"Дрожжи сухие, 100 г", "шт.", 76},       {"Молоко сухое, 25 кг", "меш.", 8950}};
    std::vector<std::pair<qint64, double>> goodsIds;
    for (const G& g : goodsRows) {
        // Goods whose names start with either of two words go to the drinks group, all others to
        // grocery.
        const bool drink = QString::fromUtf8(g.name).startsWith(QStringLiteral("Кофе")) ||
                           QString::fromUtf8(g.name).startsWith(QStringLiteral("Чай"));
        goodsIds.emplace_back(ins("GOODS", {"NAME", "UNIT", "PRICE", goodsGrp}, {g.name, g.unit, g.price, drink ? drinks : grocery}),
                              g.price);
    }
    const QDate today = QDate::currentDate();
    constexpr int kOrders = 150;
    for (int i = 0; i < kOrders; ++i) {
        // Order i is dated 2 * (149 - i) days back, so the first is 298 days old and the last is
        // today; its client is clientIds[(i * 11) % 30], and the last 12 orders, numbers 139 to
        // 150, are unpaid.
        const qint64 order = ins("ORDERS", {"NUM", "DT", "CLIENT_ID", "PAID"},
                                 {i + 1, Value::Date(today.addDays(-2 * (kOrders - 1 - i))),
                                  clientIds[static_cast<size_t>(i * 11) % clientIds.size()], i < kOrders - 12 ? 1 : 0});
        // One to four lines per order by i % 4, goods index (i * 3 + k * 7) % 10 and quantity 1 +
        // (i * 7 + k * 3) % 20, so 1..20; i = 5 gives two lines, goods 5 and 2, quantities 16 and
        // 19.
        for (int k = 0; k < 1 + i % 4; ++k) {
            const auto& [g, price] = goodsIds[static_cast<size_t>(i * 3 + k * 7) % goodsIds.size()];
            const int qty = 1 + (i * 7 + k * 3) % 20;
            // The order's sum and line count follow by its triggers.
            ins("ORDLINE", {"ORDERS_ID", "GOODS_ID", "QTY", "PRICE", "LINESUM"}, {order, g, qty, price, qty * price});
        }
    }
    // The two oldest unpaid orders remind today.
    db.ExecSQL("update ORDERS set REMIND = current_timestamp where PAID = 0 and NUM <= %d", {kOrders - 10});
    tr.Commit();
    // The template is made after the commit, with a transaction of its own.
    DemoTemplate(db);
    return rows + 1;
}

}  // namespace korvanta
