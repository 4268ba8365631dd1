#pragma once
// A new database opened as its administrator, with helpers that build a model
// through the metadata records, as the configurator does.

#include "TestDatabase.h"

#include "catalogue/TObj.h"
#include "engine/session/TLogIn.h"
#include "engine/metadata/TRecMeta.h"

#include <gtest/gtest.h>

namespace korvanta::test {

class MetaFixture : public ::testing::Test {
protected:
    MetaFixture()
    {
        db = tdb.Connect();
        TLogIn(*db).OpenDatabase({});
        TLogIn(*db).AsUser(db->SelVals("USR_LOGIN", "USR", {"USR_ID"}, {1}).asString());
        list = &db->ObjList();
    }

    qint64 NewObj(const QString& name, const QString& table = QString(), bool ref = false)
    {
        TRecObj o(*list);
        o.SetDefaultValues();
        o.Set("OBJ_NAME", name);
        o.Set("OBJ_NAME2", name + "ы");
        if (!table.isEmpty())
            o.Set("OBJ_TABLE", table);
        o.Set("OBJ_REF", ref);
        o.Save();
        return o.Id();
    }
    // A new field's card filled in as a user would, not yet saved.
    void FillFld(TRecFld& f, qint64 obj, const QString& column, TFldType type, const QString& name = QString())
    {
        f.SetDefaultValues();
        f.Set("OBJ_ID", obj);
        f.Set("FLDTYPE_ID", db->FldTypeToCode(type));
        f.Set("FLD_FIELD", column);
        f.Set("FLD_NAME", name.isEmpty() ? column : name);
    }
    qint64 NewFld(qint64 obj, const QString& column, TFldType type, int len = 0, bool notNull = false,
                  const QString& name = QString())
    {
        TRecFld f(*list);
        FillFld(f, obj, column, type, name);
        if (len)
            f.Set("FLD_LEN", len);
        f.Set("FLD_NOTNULL", notNull);
        f.Save();
        return f.Id();
    }
    // A link from child to parent; returns DEP_ID.
    qint64 NewLink(qint64 parent, qint64 child, const QString& column, bool delTr = false)
    {
        TRecDep d(*list);
        d.SetDefaultValues(nullptr, Value(parent));
        d.ChildObjId = Value(child);
        d.FldField = column;
        d.Set("DEP_DELTR", delTr);
        d.Save();
        return d.Id();
    }
    // The catalogue's object, or null once it is gone.
    TObj* Obj(qint64 id) const
    {
        for (const auto& o : list->Objs())
            if (o->Id() == id)
                return o.get();
        return nullptr;
    }
    qint64 Count(const QString& sql) const { return tdb.Query(sql).asInteger(); }
    void Exec(const QString& sql) { tdb.Exec({sql}); }

    TestDatabase tdb;
    std::unique_ptr<TDB> db;
    TObjList* list = nullptr;
};

}  // namespace korvanta::test
