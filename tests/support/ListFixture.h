#pragma once
// The test model with ITEM (name, date, price, a link to CITY, a flag; ten
// records, a default layout with the city's name through the link) and ITEMPART
// (children of ITEM, three under the first item); u1 may do everything with
// them, u2 only read the items' table. Lists of the record-list tests and
// of the list window's tests stand on it.

#include "ModelFixture.h"

#include "engine/metadata/ModelBuilder.h"
#include "engine/layouts/TRecList.h"

namespace korvanta::test {

class ListFixture : public ModelFixture {
public:
    ListFixture()
    {
        using MB = ModelBuilder;
        item = MB::AddObject(*db, "ITEM", "Товар", "Товары");
        MB::AddField(*db, item, "NAME", "Название", ftStr, 50);
        MB::AddField(*db, item, "DT", "Дата", ftDate);
        MB::AddField(*db, item, "PRICE", "Цена", ftNum182);
        MB::AddLink(*db, item, "CITY_ID", "Город", model.objs["CITY"], fkNoAction);
        MB::AddField(*db, item, "CHECKED", "Проверен", ftBool);
        line = MB::AddObject(*db, "ITEMPART", "Часть", "Части");
        MB::AddLink(*db, line, "ITEM_ID", "Товар", item, fkCascade, true);
        MB::AddField(*db, line, "NAME", "Название", ftStr, 50);
        {
            ChangeTransaction tr(*db);
            for (qint64 obj : {item, line, model.objs["CITY"]})
                db->ExecSQL("update or insert into UOA (UOA_ID, USR_ID, OBJ_ID, NOOWNACC_ID, OWNACC_ID, UOA_ADD, UOA_DOUBLE) "
                            "values (gen_id(UOA_ID, 1), %d, %d, %d, %d, 1, 1) matching (USR_ID, OBJ_ID)",
                            {model.u1, obj, db->AccToCode(aFull).asInteger(), db->AccToCode(aFull).asInteger()});
            db->ExecSQL("update or insert into UOA (UOA_ID, USR_ID, OBJ_ID, NOOWNACC_ID) "
                        "values (gen_id(UOA_ID, 1), %d, %d, %d) matching (USR_ID, OBJ_ID)",
                        {model.u2, item, db->AccToCode(aReadTbl).asInteger()});
            tr.Commit();
        }
        list->ReloadObj(item);
        list->ReloadObj(line);
        {
            ChangeTransaction tr(*db);
            for (int i = 0; i < 10; ++i)
                ids.push_back(db->InsRow("ITEM", {"NAME", "DT", "PRICE", "CHECKED"},
                                         {QStringLiteral("Товар %1").arg(i), EncodeDate(2024, 1, 1 + i), 1000.5 * i,
                                          i % 3 == 2 ? Value() : Value(i % 3)}, true));
            for (int i = 0; i < 3; ++i)
                db->InsRow("ITEMPART", {"ITEM_ID", "NAME"}, {ids[0], QStringLiteral("Часть %1").arg(i)}, true);
            tr.Commit();
        }
        // The list: name (sorted), date, price, and the city's name through the link.
        TObj* obj = Obj("ITEM");
        TTblTree tree(*list);
        tree.Root = tree.NewItem();
        auto column = [&](TTblIt& parent, TFld* f) {
            parent.TblItList.push_back(tree.NewItem());
            TTblIt* it = parent.TblItList.back().get();
            it->Fld = f;
            it->Parent = &parent;
            return it;
        };
        column(*tree.Root, obj->GetFldByField("NAME"))->Set("TBLIT_SORT", 0);
        column(*tree.Root, obj->GetFldByField("DT"));
        column(*tree.Root, obj->GetFldByField("PRICE"));
        column(*column(*tree.Root, obj->GetFldByField("CITY_ID")), Obj("CITY")->GetFldByField("NAME"));
        column(*tree.Root, obj->GetFldByField("CHECKED"));
        ChangeTransaction tr(*db);
        const qint64 tbl = db->InsRow("TBL", {"OBJ_ID", "TBL_SID", "TBL_DEF"}, {item, "main", 1}, true);
        tree.Save(Value(tbl));
        tr.Commit();
        LoginAs(model.u1);
    }

    std::unique_ptr<TRecList> NewList(const char* table = "ITEM")
    {
        auto l = std::make_unique<TRecList>(*list);
        l->InitByUser(Obj(table), nullptr, db->CurrentUserId);
        return l;
    }

    std::vector<qint64> Keys(const TRecList& l) const
    {
        std::vector<qint64> out;
        for (int i = 0; i < static_cast<int>(l.RowCount()); ++i)
            out.push_back(l.RecId(i).asInteger());
        return out;
    }

    qint64 item = 0, line = 0;
    std::vector<qint64> ids;  // in name order
};

}  // namespace korvanta::test
