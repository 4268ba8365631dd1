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
        db.UpdRows("FLD", {"FLD_NOTICE"}, {1}, {"FLD_ID"}, {remind}, 1);
        MB::SetTemplate(db, orders, num);

        line = MB::AddObject(db, "ORDLINE", "Строка заказа", "Строки заказов");
        orderLink = MB::AddLink(db, line, "ORDLINE", "ORDERS_ID", "Заказ", orders, "ORDERS", fkCascade, true);
        MB::AddLink(db, line, "ORDLINE", "GOODS_ID", "Товар", goods, "GOODS", fkNoAction);
        const qint64 qty = MB::AddField(db, line, "ORDLINE", "QTY", "Количество", ftInteg);
        const qint64 price = MB::AddField(db, line, "ORDLINE", "PRICE", "Цена", ftNum182);
        const qint64 sum = MB::AddField(db, line, "ORDLINE", "LINESUM", "Сумма", ftNum182);
        MB::AddFormula(db, sum, {MB::Fn(1, 6, ffMul), MB::FldNode(2, 3, qty), MB::FldNode(4, 5, price)});
        tr.Commit();
    }
    {
        ChangeTransaction tr(db);
        for (qint64 obj : {grp, client, goods, orders, line}) {
            MB::AddDefaultLayouts(db, obj);
            MB::GrantAll(db, 1, obj);
        }
        auto dep = [&](qint64 fld) { return db.SelVals("DEP_ID", "DEP", {"FLD_ID"}, {fld}).asInteger(); };
        MB::AddDetailBook(db, client, {dep(clientLink)});
        MB::AddDetailBook(db, orders, {dep(orderLink)});
        tr.Commit();
    }
    int rows = 0;
    ChangeTransaction tr(db);
    auto ins = [&](const char* table, const QStringList& cols, const ValueList& values) {
        ++rows;
        return db.InsRow(table, cols, values, true);
    };
    const qint64 all = ins("CLGRP", {"LFT", "RGT", "NAME"}, {1, 6, "Все клиенты"});
    const qint64 whole = ins("CLGRP", {"LFT", "RGT", "NAME"}, {2, 3, "Оптовые"});
    const qint64 retail = ins("CLGRP", {"LFT", "RGT", "NAME"}, {4, 5, "Розничные"});
    struct C {
        const char* name;
        const char* phone;
        const char* city;
        qint64 group;
    } clients[] = {{"ООО «Северный ветер»", "+7 812 555-01-10", "Санкт-Петербург", whole},
                   {"АО «Волжские мельницы»", "+7 846 555-22-31", "Самара", whole},
                   {"ИП Соколова Анна", "+7 495 555-43-02", "Москва", retail},
                   {"Кафе «Ромашка»", "+7 843 555-17-76", "Казань", retail},
                   {"ООО «ТехСнаб»", "+7 343 555-90-12", "Екатеринбург", all}};
    std::vector<qint64> clientIds;
    for (const C& c : clients)
        clientIds.push_back(ins("CLIENT", {"NAME", "PHONE", "CITY", "CLGRP_ID"}, {c.name, c.phone, c.city, c.group}));
    struct G {
        const char* name;
        const char* unit;
        double price;
    } goodsRows[] = {{"Мука пшеничная, 50 кг", "меш.", 1450}, {"Сахар-песок, 25 кг", "меш.", 1890.5},
                     {"Масло подсолнечное, 5 л", "шт.", 620}, {"Кофе в зернах, 1 кг", "шт.", 1275},
                     {"Чай черный, 250 г", "шт.", 289.9}};
    std::vector<std::pair<qint64, double>> goodsIds;
    for (const G& g : goodsRows)
        goodsIds.emplace_back(ins("GOODS", {"NAME", "UNIT", "PRICE"}, {g.name, g.unit, g.price}), g.price);
    const QDate today = QDate::currentDate();
    for (int i = 0; i < 12; ++i) {
        const qint64 order = ins("ORDERS", {"NUM", "DT", "CLIENT_ID", "PAID"},
                                 {i + 1, Value::Date(today.addDays(-3 * (11 - i))), clientIds[static_cast<size_t>(i) % clientIds.size()],
                                  i < 9 ? 1 : 0});
        double total = 0;
        for (int k = 0; k < 1 + i % 3; ++k) {
            const auto& [g, price] = goodsIds[static_cast<size_t>(i + k) % goodsIds.size()];
            const int qty = 1 + (i * 7 + k * 3) % 10;
            ins("ORDLINE", {"ORDERS_ID", "GOODS_ID", "QTY", "PRICE", "LINESUM"}, {order, g, qty, price, qty * price});
            total += qty * price;
        }
        db.UpdRows("ORDERS", {"TOTAL"}, {total}, {"ORDERS_ID"}, {order}, 1);
    }
    // Two unpaid orders remind today.
    db.ExecSQL("update ORDERS set REMIND = current_timestamp where PAID = 0 and NUM <= 11", {});
    tr.Commit();
    return rows;
}

}  // namespace korvanta
