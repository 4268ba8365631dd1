/*
 * Sets up a demonstration data model in an empty database and returns the number of rows it
 * inserted. It first refuses if any object already uses one of the five demo tables. It then
 * builds the model in three transactions, each committed before the next begins. The first creates
 * the objects, fields, links and a computed field. The second adds layouts, grants and detail
 * books. The third adds a second user with access rows, then clients, goods, orders and order
 * lines. Ids returned by the builders and by InsRow are passed forward to the rows that refer to
 * them.
 */
#include "DemoModel.h"

#include "ModelBuilder.h"

namespace korvanta {

int BuildDemoModel(TDB& db)
{
    using MB = ModelBuilder;
    {
        auto q = db.CreateIBSQLS(false);
        q->SetSQL(QStringLiteral("select count(*) from OBJ where OBJ_TABLE in ('CLGRP', 'CLIENT', 'GOODS', 'ORDERS', 'ORDLINE')"));
        q->ExecQuery();
        if (q->Field(0).asInteger() > 0)
            RaiseMsg(QStringLiteral("В базе уже есть объекты с таблицами демонстрационной модели."));
        q->Close();
    }
    qint64 grp, client, goods, orders, line, clientLink, orderLink;
    {
        ChangeTransaction tr(db);
        grp = MB::AddObject(db, "CLGRP", "Группа клиентов", "Группы клиентов", true);
        // The group table holds paired codes. Its root row (1, 6) encloses the two child groups
        // (2, 3) and (4, 5).
        MB::AddField(db, grp, "CLGRP", "LFT", "Левый код", ftInteg, 0, true, false, "Lft");
        MB::AddField(db, grp, "CLGRP", "RGT", "Правый код", ftInteg, 0, true, false, "Rgt");
        const qint64 grpName = MB::AddField(db, grp, "CLGRP", "NAME", "Название", ftStr, 100, false, false, "Name");
        MB::SetTemplate(db, grp, grpName);

        client = MB::AddObject(db, "CLIENT", "Клиент", "Клиенты", false, true);
        const qint64 clientName = MB::AddField(db, client, "CLIENT", "NAME", "Название", ftStr, 100, true);
        MB::AddField(db, client, "CLIENT", "PHONE", "Телефон", ftStr, 30);
        MB::AddField(db, client, "CLIENT", "EMAIL", "Эл. почта", ftStr, 60);
        MB::AddField(db, client, "CLIENT", "CITY", "Город", ftStr, 50);
        MB::AddLink(db, client, "CLIENT", "CLGRP_ID", "Группа", grp, "CLGRP", fkSetNull);
        // The client's manager link points at the object whose table is USR.
        const qint64 usr = db.SelVals("OBJ_ID", "OBJ", {"OBJ_TABLE"}, {"USR"}).asInteger();
        MB::AddLink(db, client, "CLIENT", "OWNER_ID", "Менеджер", usr, "USR", fkSetNull, false, true);
        MB::SetTemplate(db, client, clientName);

        goods = MB::AddObject(db, "GOODS", "Товар", "Товары");
        const qint64 goodsName = MB::AddField(db, goods, "GOODS", "NAME", "Название", ftStr, 100, true);
        MB::AddField(db, goods, "GOODS", "UNIT", "Ед. изм.", ftStr, 10);
        MB::AddField(db, goods, "GOODS", "PRICE", "Цена", ftNum182);
        MB::SetTemplate(db, goods, goodsName);

        orders = MB::AddObject(db, "ORDERS", "Заказ", "Заказы");
        const qint64 num = MB::AddField(db, orders, "ORDERS", "NUM", "Номер", ftInteg, 0, true);
        MB::AddField(db, orders, "ORDERS", "DT", "Дата", ftDate);
        clientLink = MB::AddLink(db, orders, "ORDERS", "CLIENT_ID", "Клиент", client, "CLIENT", fkNoAction, true);
        MB::AddField(db, orders, "ORDERS", "TOTAL", "Сумма", ftNum182);
        MB::AddField(db, orders, "ORDERS", "PAID", "Оплачен", ftBool);
        const qint64 remind = MB::AddField(db, orders, "ORDERS", "REMIND", "Напомнить", ftDateTime);
        // Marks the REMIND field with FLD_NOTICE; the final update fills REMIND for some orders.
        db.UpdRows("FLD", {"FLD_NOTICE"}, {1}, {"FLD_ID"}, {remind}, 1);
        MB::SetTemplate(db, orders, num);

        line = MB::AddObject(db, "ORDLINE", "Строка заказа", "Строки заказов");
        orderLink = MB::AddLink(db, line, "ORDLINE", "ORDERS_ID", "Заказ", orders, "ORDERS", fkCascade, true);
        MB::AddLink(db, line, "ORDLINE", "GOODS_ID", "Товар", goods, "GOODS", fkNoAction);
        const qint64 qty = MB::AddField(db, line, "ORDLINE", "QTY", "Количество", ftInteg);
        const qint64 price = MB::AddField(db, line, "ORDLINE", "PRICE", "Цена", ftNum182);
        const qint64 sum = MB::AddField(db, line, "ORDLINE", "LINESUM", "Сумма", ftNum182);
        // LINESUM is the product of QTY and PRICE. The node pairs nest like the group codes: 1 and
        // 6 enclose 2 and 3 and 4 and 5. The inserted lines store the same product.
        MB::AddFormula(db, sum, {MB::Fn(1, 6, ffMul), MB::FldNode(2, 3, qty), MB::FldNode(4, 5, price)});
        tr.Commit();
    }
    {
        ChangeTransaction tr(db);
        for (qint64 obj : {grp, client, goods, orders, line}) {
            MB::AddDefaultLayouts(db, obj);
            MB::GrantAll(db, 1, obj);
        }
        // Finds the DEP row whose FLD_ID is the given link field; each detail book is built on
        // that row.
        auto dep = [&](qint64 fld) { return db.SelVals("DEP_ID", "DEP", {"FLD_ID"}, {fld}).asInteger(); };
        MB::AddDetailBook(db, client, {dep(clientLink)});
        MB::AddDetailBook(db, orders, {dep(orderLink)});
        tr.Commit();
    }
    int rows = 0;
    ChangeTransaction tr(db);
    // Every insert goes through here, so the count covers exactly these rows and not the builder's
    // model rows. Each call returns the new row's id.
    auto ins = [&](const char* table, const QStringList& cols, const ValueList& values) {
        ++rows;
        return db.InsRow(table, cols, values, true);
    };
    const qint64 all = ins("CLGRP", {"LFT", "RGT", "NAME"}, {1, 6, "Все клиенты"});
    const qint64 whole = ins("CLGRP", {"LFT", "RGT", "NAME"}, {2, 3, "Оптовые"});
    const qint64 retail = ins("CLGRP", {"LFT", "RGT", "NAME"}, {4, 5, "Розничные"});
    // A second user who keeps his own clients and reads the rest.
    const qint64 manager = ins("USR", {"USRGRP_ID", "USR_LOGIN", "USR_NAME", "USR_PAS"},
                               {1, "manager", "Петрова Ольга", PasswordHash(QStringLiteral("1"))});
    {
        // Access levels are stored as codes, so each level is converted once here.
        const Value full = db.AccToCode(aFull), card = db.AccToCode(aReadCrd), table = db.AccToCode(aReadTbl);
        const QStringList cols{"USR_ID", "OBJ_ID", "OWNACC_ID", "NOOWNACC_ID", "UOA_MENU", "UOA_ADD", "UOA_EXPORT"};
        // Clients: by their manager — her own fully, the administrator's for reading.
        const qint64 uoa = ins("UOA", cols, {manager, client, db.AccToCode(aDetail), table, 1, 1, 1});
        // For the manager's client grant: she has full access, and user 1 can read the table.
        ins("UUA", {"UOA_ID", "USR_ID", "ACC_ID"}, {uoa, manager, full});
        ins("UUA", {"UOA_ID", "USR_ID", "ACC_ID"}, {uoa, 1, table});
        // Orders are fully open to the manager. Order lines have no menu entry or export. Goods
        // are readable as cards, and groups as cards with no menu, no adding and no export.
        ins("UOA", cols, {manager, orders, full, full, 1, 1, 1});
        ins("UOA", cols, {manager, line, full, full, 0, 1, 0});
        ins("UOA", cols, {manager, goods, card, card, 1, 0, 1});
        ins("UOA", cols, {manager, grp, card, card, 0, 0, 0});
    }
    const char* kinds[] = {"ООО", "АО", "ИП", "ЗАО", "Кафе", "Магазин"};
    const char* names[] = {"Северный ветер", "Волжские мельницы", "ТехСнаб", "Ромашка", "Уральский хлеб",
                           "Сибирская торговля", "Золотой колос", "Три пекаря", "Балтика-опт", "Дон-продукт",
                           "Березка", "Кубанский урожай", "Невский двор", "Вкусный дом", "Лавка у моста"};
    const char* cities[] = {"Москва", "Санкт-Петербург", "Казань", "Самара", "Екатеринбург", "Новосибирск",
                            "Ростов-на-Дону", "Краснодар", "Нижний Новгород", "Пермь"};
    const char* codes[] = {"495", "812", "843", "846", "343", "383", "863", "861", "831", "342"};
    std::vector<qint64> clientIds;
    for (int i = 0; i < 30; ++i) {
        // Multiplying by 7, which shares no factor with 10, makes every ten clients use each city
        // once. Example: i = 3 gives city 1 with code 812, and phone "+7 812 555-19-31".
        const int city = (i * 7) % 10;
        const QString name = QStringLiteral("%1 «%2»").arg(QString::fromUtf8(kinds[i % 6]), QString::fromUtf8(names[i % 15]));
        const QString phone = QStringLiteral("+7 %1 555-%2-%3")
                                  .arg(QString::fromUtf8(codes[city]))
                                  .arg(10 + i * 3 % 90, 2, 10, QChar(u'0'))
                                  .arg(10 + i * 7 % 90, 2, 10, QChar(u'0'));
        // Every fifth client (i % 5 == 4) goes to the root group. The others alternate: odd i to
        // retail, even i to wholesale. Every third client, starting with i = 0, belongs to the
        // manager; the rest belong to user 1.
        const qint64 group = i % 5 == 4 ? all : i % 2 ? retail : whole;
        clientIds.push_back(ins("CLIENT", {"NAME", "PHONE", "CITY", "CLGRP_ID", "OWNER_ID"},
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
    for (const G& g : goodsRows)
        goodsIds.emplace_back(ins("GOODS", {"NAME", "UNIT", "PRICE"}, {g.name, g.unit, g.price}), g.price);
    const QDate today = QDate::currentDate();
    constexpr int kOrders = 150;
    for (int i = 0; i < kOrders; ++i) {
        // Orders are two days apart and end today, so the first is dated 298 days ago. The client
        // is i * 11 modulo 30. The last 12 orders, numbers 139 to 150, are unpaid.
        const qint64 order = ins("ORDERS", {"NUM", "DT", "CLIENT_ID", "PAID"},
                                 {i + 1, Value::Date(today.addDays(-2 * (kOrders - 1 - i))),
                                  clientIds[static_cast<size_t>(i * 11) % clientIds.size()], i < kOrders - 12 ? 1 : 0});
        double total = 0;
        // Each order has 1 to 4 lines, one more for each step of i % 4. The quantity runs from 1
        // to 20. Goods are chosen by (i * 3 + k * 7) modulo 10.
        for (int k = 0; k < 1 + i % 4; ++k) {
            const auto& [g, price] = goodsIds[static_cast<size_t>(i * 3 + k * 7) % goodsIds.size()];
            const int qty = 1 + (i * 7 + k * 3) % 20;
            ins("ORDLINE", {"ORDERS_ID", "GOODS_ID", "QTY", "PRICE", "LINESUM"}, {order, g, qty, price, qty * price});
            total += qty * price;
        }
        // The total is known only after the lines are written, so it is stored with an update.
        // This update is not counted in `rows`.
        db.UpdRows("ORDERS", {"TOTAL"}, {total}, {"ORDERS_ID"}, {order}, 1);
    }
    // The two oldest unpaid orders remind today.
    db.ExecSQL("update ORDERS set REMIND = current_timestamp where PAID = 0 and NUM <= %d", {kOrders - 10});
    tr.Commit();
    // With these constants the count is 574: 3 groups, 1 user, 7 access rows, 30 clients, 10
    // goods, 150 orders and 373 lines (37 full cycles of 1 + 2 + 3 + 4 lines, plus 1 and 2).
    return rows;
}

}  // namespace korvanta
