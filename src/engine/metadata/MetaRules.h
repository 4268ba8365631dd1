#pragma once
// The rules a new or changed piece of the model must meet, in one place: the
// metadata records refuse by them before their transaction starts, and the
// model file's check applies the same ones to the whole file before its
// first change, so that a file is never stopped halfway by a rule its check
// did not know. Each raises the system's message.

#include "db/TDB.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace korvanta {

// A text column holds 1 to 8191 characters.
void CheckTextLength(const QString& field, int len);

// A new object's own key column: a valid new column name that no table,
// sequence or key of the database already uses (a key is named after it).
void CheckNewKey(TDB& db, const QString& key);

// A new column of an object is not one it already has.
void CheckColumnFree(const QString& objName, const QStringList& columns, const QString& column);

// The foreign key of a link is named "FK_" + table + "_" + column: it must fit
// Firebird's 31 bytes.
void CheckForeignKeyName(const QString& childTable, const QString& column);

// What one column takes of a stored row, as Firebird lays the row out.
struct ColumnSize {
    int length = 0;
    int align = 1;
};
ColumnSize SizeOf(TFldType type, int len);
// The columns of a table as stored, in their order.
std::vector<ColumnSize> StoredColumns(TDB& db, const QString& table);
// The row of these columns fits Firebird's 64 KB; otherwise refused naming the object.
void CheckRowSize(const QString& objName, const std::vector<ColumnSize>& columns);

// An object's value template has a "%s" for each of its fields: any other
// count would break every display of links to the object.
void CheckValueTemplate(const QString& objName, const QString& text, size_t fields);

// A formula's constant as the model file writes it, in its type; a text the
// type cannot take is refused.
Value FormulaConst(TDB& db, const QString& text, TFldType type);

// An aggregation rule by the kinds of its fields, for the rules that need no
// database: a field is named by what identifies it and the object it lives in.
struct TriField {
    QString id, obj;
    TFldType type = ftNone;
};
struct TriShape {
    TTriType type = ttAddSum;
    bool hasDep = false;
    QString depParent, depChild;
    std::optional<TriField> d, s, s2;
};
// The refusal of the trigger card for this shape, or empty.
QString TriRuleError(const TriShape& r);
// A rule that replaces a field of the same record (Add, Ded, Mul, Div) rather
// than summing or counting children.
bool IsReplacingTri(TTriType t);
// Boolean, integer, then the numbers with 2, 3 and 4 places (-1 for other
// types): a receiver holds what ranks at or below it.
int TriFieldRank(TFldType t);

}  // namespace korvanta
