#pragma once
// Makes a new, empty database of the current version: domains, the system
// tables with their keys, sequences, constraints and triggers, the rows that
// describe the system tables as objects, every enumeration row, the INFO and
// PARAMS rows and the administrator "admin" with the empty password.

#include "FbClient.h"
#include "SystemTables.h"
#include "Value.h"

#include <functional>

namespace korvanta {

// Refuses an existing database; on any failure the half-made file is removed.
// `report` receives a line for each stage.
// An older version (1 to 20) is made as that version had it, to be upgraded.
void CreateDatabase(const FbConnectParams& params, const std::function<void(const QString&)>& report = {},
                    int version = kDbVersion);
// The columns and values of an enumeration's row as a new database has it.
void EnumRowValues(const SysEnum& e, const SysEnumRow& r, QStringList& cols, std::vector<Value>& vals);
// A trigger that keeps FLD's count of the rules naming a field through a TRI link.
QString CountTriggerText(const QString& counter, const QString& link, qint64 depId, bool insert);
// A system table with its key constraint, and its sequence, as of a version.
QStringList CreateTableTexts(const SysTable& t, int version);
// The foreign key of a link column, and a unique key, of a system table.
QString ForeignKeyText(const SysTable& t, const SysColumn& c);
QString UniqueText(const SysTable& t, const SysUnique& u);
// Deleting an object deletes its document templates.
QString ObjTmdcTriggerText();
// FKRULE's code of a delete rule.
int FKRuleCodeOf(TFKRule r);
// The FLD row (without its key) describing a column, or the table's key column when c is null,
// as a database of that version describes it.
void FldRowValues(const SysTable& t, const SysColumn* c, int version, QStringList& cols, std::vector<Value>& vals);
// A column's type in DDL, with or without its not-null flag.
QString ColumnDefinition(const SysColumn& c, bool withNotNull = true);

}  // namespace korvanta
