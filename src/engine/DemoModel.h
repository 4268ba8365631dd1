#pragma once
// A small trading model for a first look: client groups (a hierarchy),
// clients, goods, orders with their lines (a computed sum) and a reminder
// date, with lists, cards, detail tabs and sample records, all the
// administrator's. Built into a new database by korvanta-admin demo.

#include "db/TDB.h"

namespace korvanta {

// Returns how many records were written.
int BuildDemoModel(TDB& db);

}  // namespace korvanta
