#include "TestModel.h"

#include "engine/metadata/ModelBuilder.h"
#include "engine/metadata/TRecMeta.h"

namespace korvanta::test {

using MB = ModelBuilder;

// Fills a database with the shared test model and records the ids in objs, flds and rows for tests
// to look up. Objects, fields, links and formulas are added one change at a time through
// ModelBuilder. A single change transaction then adds the users, rows, currency rates and rights,
// and commits them together at the end. Later steps read ids stored by earlier ones, so the
// sections must keep their order. The CLIENT template needs CITY.NAME, the formulas need the ORD
// and ORDLINE fields, and the rows need the users and groups.
void TestModel::Build(TDB& db)
{
    // The model through the metadata records, one change each, as the configurator makes it.
    const qint64 usr = db.SelVals("OBJ_ID", "OBJ", {"OBJ_TABLE"}, {"USR"}).asInteger();
    // Ids are kept under "TABLE" in objs and "TABLE.FIELD" in flds, the keys the tests use.
    const qint64 city = objs["CITY"] = MB::AddObject(db, "CITY", "Город", "Города");
    flds["CITY.NAME"] = MB::AddField(db, city, "NAME", "Название", ftStr, 50);

    // GRP holds LFT and RGT codes beside NAME; its only row, added below, gets 1..2.
    const qint64 grp = objs["GRP"] = MB::AddObject(db, "GRP", "Иерархия", "Иерархия", true);
    MB::AddField(db, grp, "LFT", "Левый код", ftInteg, 0, true, false, "Lft");
    MB::AddField(db, grp, "RGT", "Правый код", ftInteg, 0, true, false, "Rgt");
    MB::AddField(db, grp, "NAME", "Название", ftStr, 50, false, false, "Name");

    const qint64 client = objs["CLIENT"] = MB::AddObject(db, "CLIENT", "Клиент", "Клиенты");
    MB::SetObjValues(db, client, {{"OBJ_REF", true}});
    flds["CLIENT.NAME"] = MB::AddField(db, client, "NAME", "Название", ftStr, 100, true);
    flds["CLIENT.CITY_ID"] = MB::AddLink(db, client, "CITY_ID", "Город", city, fkNoAction);
    MB::AddLink(db, client, "OWNER_ID", "Менеджер", usr, fkNoAction, false, true);
    MB::AddTreeLink(db, client, "GRP_ID", "Группа", grp);
    {
        // The unique key on NAME is added in plain SQL in a transaction of its own; from then on a
        // second client with an existing name is refused.
        ChangeTransaction tr(db);
        db.ExecSQL("alter table CLIENT add constraint UK_CLIENT unique (NAME)", {});
        tr.Commit();
    }

    const qint64 ord = objs["ORD"] = MB::AddObject(db, "ORD", "Заказ", "Заказы");
    flds["ORD.CLIENT_ID"] = MB::AddLink(db, ord, "CLIENT_ID", "Клиент", client, fkCascade, true);
    MB::AddField(db, ord, "NUM", "Номер", ftInteg);
    flds["ORD.DT"] = MB::AddField(db, ord, "DT", "Дата", ftDate);
    MB::AddField(db, ord, "AMOUNT", "Сумма", ftNum182);
    MB::AddLink(db, ord, "OWNER_ID", "Менеджер", usr, fkNoAction, false, true);

    const qint64 line = objs["ORDLINE"] = MB::AddObject(db, "ORDLINE", "Строка заказа", "Строки заказа");
    flds["ORDLINE.ORD_ID"] = MB::AddLink(db, line, "ORD_ID", "Заказ", ord, fkCascade, true);
    flds["ORDLINE.QTY"] = MB::AddField(db, line, "QTY", "Количество", ftInteg);
    flds["ORDLINE.PRICE"] = MB::AddField(db, line, "PRICE", "Цена", ftNum182);

    // Formulas, a counter, currencies and the copying of lines.
    const qint64 curr = db.SelVals("OBJ_ID", "OBJ", {"OBJ_TABLE"}, {"CURR"}).asInteger();
    // CURR is looked up by table; the link's id is kept both in flds and locally for the rate
    // formula.
    const qint64 ordCurr = flds["ORD.CURR_ID"] = MB::AddLink(db, ord, "CURR_ID", "Валюта", curr, fkNoAction);
    const qint64 rate = flds["ORD.RATE"] = MB::AddField(db, ord, "RATE", "Курс", ftNum184);
    flds["ORD.LINECNT"] = MB::AddField(db, ord, "LINECNT", "Строк выдано", ftInteg);
    flds["ORD.COPY_OF"] = MB::AddLink(db, ord, "COPY_OF", "Копия заказа", ord, fkSetNull);
    MB::SetFldValues(db, flds["ORD.COPY_OF"], {{"FLD_COPYCHLD", true}});
    const qint64 sum = flds["ORDLINE.LINESUM"] = MB::AddField(db, line, "LINESUM", "Сумма", ftNum182);
    const qint64 clientName = flds["ORDLINE.CLIENTNAME"] = MB::AddField(db, line, "CLIENTNAME", "Клиент заказа", ftStr, 10);
    const qint64 lineNo = flds["ORDLINE.LINENO"] = MB::AddField(db, line, "LINENO", "Номер строки", ftInteg);
    const qint64 lineClient = flds["ORDLINE.CLIENT_ID"] = MB::AddLink(db, line, "CLIENT_ID", "Клиент", client, fkNoAction);
    MB::SetObjValues(db, line, {{"OBJ_COPYGRP", "lines"}});
    // Clients are shown as "name, city" (the city through the optional link).
    MB::SetTemplate(db, client, "%s, %s", {{flds["CLIENT.NAME"], {}}, {flds["CITY.NAME"], {flds["CLIENT.CITY_ID"]}}});
    // Builds the "TABLE.FIELD" key; std::map's operator[] inserts 0 for a key not yet added.
    auto fld = [&](const char* table, const char* field) { return flds[QStringLiteral("%1.%2").arg(table, field)]; };
    // Formula nodes nest by left and right codes: the ffMul node spans 1..6 and holds QTY at 2..3
    // and PRICE at 4..5.
    MB::AddFormula(db, sum, {MB::Fn(1, 6, ffMul), MB::FldNode(2, 3, fld("ORDLINE", "QTY")), MB::FldNode(4, 5, fld("ORDLINE", "PRICE"))});
    // One node with a path: CLIENT.NAME reached from the line through ORD_ID and then the order's
    // CLIENT_ID.
    MB::AddFormula(db, clientName, {MB::FldNode(1, 2, fld("CLIENT", "NAME"), {fld("ORDLINE", "ORD_ID"), fld("ORD", "CLIENT_ID")})});
    // ffInc spans 1..4 over the order's LINECNT reached through ORD_ID; the update further down
    // starts every counter at 0.
    MB::AddFormula(db, lineNo, {MB::Fn(1, 4, ffInc), MB::FldNode(2, 3, flds["ORD.LINECNT"], {fld("ORDLINE", "ORD_ID")})});
    MB::AddFormula(db, lineClient, {MB::Fn(1, 2, ffParId)});
    // ffRate reads the order's currency link at 2..3 and its date at 4..5.
    MB::AddFormula(db, rate, {MB::Fn(1, 6, ffRate), MB::FldNode(2, 3, ordCurr), MB::FldNode(4, 5, fld("ORD", "DT"))});

    ChangeTransaction tr(db);
    // Users and their group (the group tree: root 1..4, managers 2..3).
    db.UpdRows("USRGRP", {"USRGRP_RGT"}, {4}, {"USRGRP_ID"}, {1}, 1);
    managers = db.InsRow("USRGRP", {"USRGRP_LFT", "USRGRP_RGT", "USRGRP_NAME"}, {2, 3, "Менеджеры"}, true);
    // All three users share the hash of one password.
    const QString pas = PasswordHash("1");
    const QStringList usrCols{"USRGRP_ID", "USR_LOGIN", "USR_NAME", "USR_PAS"};
    u1 = db.InsRow("USR", usrCols, {managers, "u1", "Иванов", pas}, true);
    u2 = db.InsRow("USR", usrCols, {managers, "u2", "Петров", pas}, true);
    // u3 gets a null group, outside the managers group that u1 and u2 share.
    u3 = db.InsRow("USR", usrCols, {Value(), "u3", "Сидоров", pas}, true);

    // Data.
    for (const char* name : {"Москва", "Казань"})
        rows[QStringLiteral("CITY:") + name] = db.InsRow("CITY", {"NAME"}, {name}, true);
    const qint64 root = db.InsRow("GRP", {"LFT", "RGT", "NAME"}, {1, 2, "Все"}, true);
    rows["GRP:Все"] = root;
    struct C {
        const char* name;
        qint64 owner;
        const char* city;
    } clients[] = {{"Альфа", u1, "Москва"}, {"Бета", u2, "Казань"}, {"Гамма", 0, "Москва"}, {"Дельта", u3, nullptr}};
    for (const C& c : clients)
        rows[QStringLiteral("CLIENT:") + c.name] = db.InsRow(
            "CLIENT", {"NAME", "OWNER_ID", "CITY_ID", "GRP_ID"},
            {c.name, c.owner ? Value(c.owner) : Value(),
             c.city ? Value(rows[QStringLiteral("CITY:") + c.city]) : Value(), root},
            true);
    struct O {
        int num;
        const char* client;
        qint64 owner;
        TDateTime dt;
        double amount;
    } orders[] = {{1, "Альфа", u1, EncodeDate(2021, 3, 1), 100.5},
                  {2, "Бета", u2, EncodeDate(2021, 3, 15), 200},
                  {3, "Гамма", 0, EncodeDate(2021, 2, 28), 300},
                  {4, "Дельта", u3, EncodeDate(2021, 4, 1), 400}};
    for (const O& o : orders) {
        const qint64 id = rows[QStringLiteral("ORD:%1").arg(o.num)] = db.InsRow(
            "ORD", {"CLIENT_ID", "NUM", "DT", "AMOUNT", "OWNER_ID"},
            {rows[QStringLiteral("CLIENT:") + o.client], o.num, o.dt, o.amount, o.owner ? Value(o.owner) : Value()},
            true);
        // Each order gets one line with QTY 2 and PRICE 10.25; the line's id is not kept.
        db.InsRow("ORDLINE", {"ORD_ID", "QTY", "PRICE"}, {id, 2, 10.25}, false);
    }

    // Currencies and rates; every order may hand out line numbers.
    rows["CURR:RUB"] = db.InsRow("CURR", {"CURR_NAME", "CURR_BASE"}, {"RUB", 1}, true);
    // Only USD gets rates, two of them on different dates; RUB is the base currency.
    const qint64 usd = rows["CURR:USD"] = db.InsRow("CURR", {"CURR_NAME", "CURR_BASE"}, {"USD", 0}, true);
    db.InsRow("CURRATE", {"CURR_ID", "CURRATE_DATE", "CURRATE_VALUE"}, {usd, EncodeDate(2021, 3, 1), 74.5}, false);
    db.InsRow("CURRATE", {"CURR_ID", "CURRATE_DATE", "CURRATE_VALUE"}, {usd, EncodeDate(2021, 3, 10), 73.25}, false);
    // Every order's LINECNT starts at 0, the counter that the line-number formula reads.
    db.ExecSQL("update ORD set LINECNT = 0", {});

    // Rights.
    auto acc = [&](TAcc a) { return a == aNoAcc ? Value() : db.AccToCode(a); };
    // Each rights row sets UOA_MENU, UOA_ADD and UOA_ADVFLTR to 1 and the other flags to 0; only
    // the two access levels differ between rows.
    auto uoa = [&](qint64 user, const char* table, TAcc own, TAcc noOwn) {
        return db.InsRow("UOA",
                         {"USR_ID", "OBJ_ID", "OWNACC_ID", "NOOWNACC_ID", "UOA_MENU", "UOA_ADD", "UOA_TREE",
                          "UOA_IMPORT", "UOA_EXPORT", "UOA_TMDC", "UOA_DOUBLE", "UOA_ADVFLTR"},
                         {user, objs[table], acc(own), acc(noOwn), 1, 1, 0, 0, 0, 0, 0, 1}, true);
    };
    uoa(u1, "CITY", aNoAcc, aReadTbl);  // u2 has no row for CITY at all
    uoa(u1, "CLIENT", aFull, aNoAcc);
    uoa(u2, "CLIENT", aEdit, aReadTbl);
    // Two rows hang off u1's ORD rights: a UUA row giving u2 aReadCrd, and a UGA row giving the
    // managers group aFull.
    const qint64 u1Ord = uoa(u1, "ORD", aDetail, aNoAcc);
    db.InsRow("UUA", {"UOA_ID", "USR_ID", "ACC_ID"}, {u1Ord, u2, db.AccToCode(aReadCrd)}, false);
    db.InsRow("UGA", {"UOA_ID", "USRGRP_ID", "ACC_ID"}, {u1Ord, managers, db.AccToCode(aFull)}, false);
    // In the same way, a UUA row on u2's ORD rights gives u3 aReadTbl.
    const qint64 u2Ord = uoa(u2, "ORD", aDetail, aEdit);
    db.InsRow("UUA", {"UOA_ID", "USR_ID", "ACC_ID"}, {u2Ord, u3, db.AccToCode(aReadTbl)}, false);
    // For ORDLINE u1 has no own-access code and aFull as NOOWNACC_ID.
    uoa(u1, "ORDLINE", aNoAcc, aFull);
    tr.Commit();
}

}  // namespace korvanta::test
