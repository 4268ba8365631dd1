#pragma once
// The layouts every new database ships, made from the one description of the
// system tables: a default table layout and a default card for every system
// object, a detail book with a tab per composed child list (and that link's
// own table layout), the login card "Auth", the filter object's layouts
// "data" and "st". A new database gets them under these keys; an upgrade
// step finds them by what they show (ShippedLayoutMerge), not by key.

#include "SystemTables.h"
#include "Value.h"

#include <QStringList>
#include <functional>
#include <map>
#include <vector>

namespace korvanta {

struct ShippedKeys {
    // FLD_ID of a column (the key column included) and DEP_ID of a link column.
    std::function<int(const SysTable&, const QString&)> fld;
    std::function<int(const SysTable&, const QString&)> dep;
    // OBJ_ID of a table's object; the description's own key when empty.
    std::function<int(const SysTable&)> obj;
};
using RowSink = std::function<void(const QString& table, const QStringList& cols, const std::vector<Value>& values)>;

// Writes the rows; returns the largest key written per key column ("TBL_ID" ...).
std::map<QString, int> WriteShippedLayouts(int version, const ShippedKeys& keys, const RowSink& insert);

}  // namespace korvanta
