/*
 * Adds the SHOWCASE object to a model: one field for each entry of a fixed table of columns and
 * types, and links to a client table and a hierarchy table. It then grants user 1 everything on it
 * and posts a default card whose controls are CTRL rows. The controls' left and right codes nest,
 * each pair inside its parent's. The root spans 1..46 and the container 2..41, and the container
 * holds tabs 3..22 and 23..40. So the order and count of the ctrl calls fix both the tree and the
 * codes.
 */
#include "Showcase.h"

#include "engine/metadata/ModelBuilder.h"
#include "engine/metadata/TRecMeta.h"

#include <map>

namespace korvanta::test {

qint64 BuildShowcase(TDB& db, const QString& clientTable, const QString& groupTable)
{
    using MB = ModelBuilder;
    const qint64 showcase = MB::AddObject(db, "SHOWCASE", "Образец", "Образцы");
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
        ids[f.field] = MB::AddField(db, showcase, f.field, f.name, f.type, f.len);
    // The links need the client object's id, so it is looked up from the table name.
    const qint64 clientObj = db.SelVals("OBJ_ID", "OBJ", {"OBJ_TABLE"}, {clientTable}).asInteger();
    QString groups = groupTable;
    // With no group table given, the hierarchy is the table of an object with OBJ_TREE = 1 that
    // one of the client's fields links to; only the first row of the query is read.
    if (groups.isEmpty()) {
        auto q = db.CreateIBSQLS(false);
        q->SetSQL("select P.OBJ_TABLE from DEP D join FLD F on F.FLD_ID = D.FLD_ID join OBJ P on P.OBJ_ID = D.OBJ_ID "
                  "where F.OBJ_ID = :OBJ_ID and P.OBJ_TREE = 1");
        q->SetParam("OBJ_ID", Value(clientObj));
        q->ExecQuery();
        groups = q->Field(0).asString();
        q->Close();
    }
    const qint64 groupObj = db.SelVals("OBJ_ID", "OBJ", {"OBJ_TABLE"}, {groups}).asInteger();
    ids["CLIENT_ID"] = MB::AddLink(db, showcase, "CLIENT_ID", "Клиент", clientObj, fkNoAction);
    ids["CLGRP_ID"] = MB::AddLink(db, showcase, "CLGRP_ID", "Группа", groupObj, fkNoAction);
    // The grant, the card and all its controls go in one change transaction, committed at the end.
    ChangeTransaction tr(db);
    MB::GrantAll(db, 1, showcase);
    const qint64 crd = PostSysRow(db.ObjList(), "CRD", {"OBJ_ID", "CRD_NAME", "CRD_DEF", "CRD_WIDTH", "CRD_CTRLHEIGHT"},
                                  {showcase, "Образец", 1, 392, 376});
    const QStringList c{"CRD_ID", "FLD_ID", "CTRLTYPE_ID", "CTRL_NAME", "CTRL_LFT", "CTRL_RGT", "CTRL_LLEFT",
                        "CTRL_LTOP", "CTRL_CLEFT", "CTRL_CTOP", "CTRL_CWIDTH", "CTRL_CHEIGHT"};
    // Posts one CTRL row. The label sits at left 8, three below the control's top, and by default
    // the control is 21 high and 248 wide at left 112. A null field or name is stored as null.
    auto ctrl = [&](const char* field, TCtrlType t, const char* name, int lft, int rgt, int top, int height = 21,
                    int left = 112, int width = 248) {
        PostSysRow(db.ObjList(), "CTRL", c,
                   {crd, field ? Value(ids[field]) : Value(), db.CtrlTypeToCode(t), name ? Value(name) : Value(), lft,
                    rgt, 8, top + 3, left, top, width, height});
    };
    // The root, a container with two tabs, then a label and a button below it.
    ctrl(nullptr, ctRoot, nullptr, 1, 46, 0);
    // The container is 300 high and 376 wide at left 8; its codes enclose both tabs.
    ctrl(nullptr, ctPageCon, nullptr, 2, 41, 8, 300, 8, 376);
    ctrl(nullptr, ctTab, "Основное", 3, 22, 0);
    // Each control takes the next pair of codes and a row 26 lower: NAME gets 4..5 at top 8 and
    // CLIENT_ID 6..7 at top 34. The ninth, MOMENT, gets 20..21 at top 216, the last pair inside
    // the tab's 3..22.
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
    // The second tab restarts at code 24 and top 8; after its six controls lft is 36 and top 164,
    // where the memo goes.
    lft = 24, top = 8;
    for (auto [field, kind] : {std::pair{"PHONE", ctStrPhone}, std::pair{"EMAIL", ctStrEmail},
                               std::pair{"SKYPE", ctStrSkype}, std::pair{"SITE", ctStrSite},
                               std::pair{"FILEPATH", ctStrFile}, std::pair{"ACTIVE", ctCheckBx}}) {
        ctrl(field, kind, nullptr, lft, lft + 1, top);
        lft += 2;
        top += 26;
    }
    ctrl("NOTE", ctStrMemo, nullptr, lft, lft + 1, top, 72);
    // The label and the button take codes outside the container's 2..41 but inside the root's
    // 1..46, and tops below the container's 300.
    ctrl(nullptr, ctLabel, "Карточка показывает все виды полей.", 42, 43, 314);
    ctrl(nullptr, ctButtn, "Кнопка", 44, 45, 342, 25, 284, 100);
    tr.Commit();
    return showcase;
}

}  // namespace korvanta::test
