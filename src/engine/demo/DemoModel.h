#pragma once
// A small trading model for a first look: clients in groups (a hierarchy)
// with their manager (an owner field), goods in groups, orders with their
// lines (a line's sum by formula, the order's sum and line count kept by
// triggers) and a reminder date, with lists, cards, detail tabs and some
// hundreds of records; the administrator may do everything, a second user
// "manager" (password "1") keeps her own clients and reads the others.
// The model is the file demo/model.json (built into the program); the
// records come from korvanta-admin demo.

#include "db/TDB.h"

#include <QByteArray>

namespace korvanta {

// The model file the program carries.
QByteArray DemoModelFile();
// The records, rights and second user on a database that has the model; returns how many records were written.
int BuildDemoData(TDB& db);
// The model and the records on a new database (logs in as its administrator).
int BuildDemoModel(TDB& db);

}  // namespace korvanta
