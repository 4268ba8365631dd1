#pragma once
// A small trading model for a first look: client groups (a hierarchy),
// clients with their manager (an owner field), goods, orders with their
// lines (a computed sum) and a reminder date, with lists, cards, detail tabs
// and some hundreds of records; the administrator may do everything, a second
// user "manager" (password "1") keeps her own clients and reads the others.
// Built into a new database by korvanta-admin demo.

#include "db/TDB.h"

namespace korvanta {

// Returns how many records were written.
int BuildDemoModel(TDB& db);

}  // namespace korvanta
