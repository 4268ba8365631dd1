#pragma once
// An object whose card holds every kind of control, each on a field of its
// own type: two tabs in a page container, a label and a button below.
// The documentation's screenshots and the card's tests use it.

#include "db/TDB.h"

namespace korvanta::test {

// Builds SHOWCASE with its card, all the administrator's; its two links go
// to the clients' table and to a hierarchy's table, which must exist (by
// default the hierarchy of the clients).
qint64 BuildShowcase(TDB& db, const QString& clientTable = QStringLiteral("CLIENT"),
                     const QString& groupTable = QString());

}  // namespace korvanta::test
