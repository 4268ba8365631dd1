#pragma once
// A database with the test model, opened and its catalogue loaded by the
// program's own log-in sequence, with a fixed server clock; tests log in as
// a chosen user.

#include "TestDatabase.h"
#include "TestModel.h"

#include "catalogue/TObj.h"
#include "engine/session/TLogIn.h"

namespace korvanta::test {

class ModelFixture {
public:
    ModelFixture() : tdb(QStringLiteral("model"), [](TDB& db) { Shared().Build(db); }), model(Shared())
    {
        db = tdb.Connect();
        auto fixed = std::make_unique<FixedClock>(EncodeDateTime(2021, 3, 17, 14, 25, 33));
        clock = fixed.get();
        db->SetClock(std::move(fixed));
        TLogIn(*db).OpenDatabase({});
        list = &db->ObjList();
    }
    void LoginAs(qint64 user)
    {
        TLogIn(*db).AsUser(db->SelVals("USR_LOGIN", "USR", {"USR_ID"}, {Value(static_cast<long long>(user))}).asString());
    }
    TObj* Obj(const char* table) const { return list->GetObjByTable(table); }
    void SetClock(TDateTime now) { clock->Set(now); }

    // The model is built once per test program; each test works on a copy.
    static TestModel& Shared()
    {
        static TestModel built;
        return built;
    }

    TestDatabase tdb;
    std::unique_ptr<TDB> db;
    TestModel model;
    TObjList* list = nullptr;
    FixedClock* clock = nullptr;
};

}  // namespace korvanta::test
