#pragma once
// The benchmarks' way in: a database object logged in as the administrator
// by the program's own log-in sequence, on the workstation's clock.

#include "db/TDB.h"
#include "engine/session/TLogIn.h"

#include <memory>

namespace korvanta::bench {

inline std::unique_ptr<TDB> LoggedIn(const FbConnectParams& params)
{
    auto db = std::make_unique<TDB>();
    db->SetConnectParams(params);
    db->SetClock(std::make_unique<WorkstationClock>());
    TLogIn login(*db);
    login.OpenDatabase({});
    login.AsUser("admin");
    return db;
}

}  // namespace korvanta::bench
