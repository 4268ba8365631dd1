#pragma once
// Table, column, constraint, sequence and trigger names reach SQL text only
// after this check: upper-case Latin letters, digits and "_", a letter first,
// no Firebird reserved word, at most 31 bytes.

#include <QString>
#include <initializer_list>

namespace korvanta {

constexpr int kMaxIdentifierLength = 31;
// A new column leaves room in generated selects for the alias "T" + join
// number (up to three digits) + column name.
constexpr int kMaxColumnLength = kMaxIdentifierLength - 4;

// Empty when the name is acceptable, otherwise the user's message.
QString IdentifierProblem(const QString& name);
bool IsReservedWord(const QString& name);
// Raises the message of IdentifierProblem.
void CheckIdent(const QString& name);
void CheckIdents(std::initializer_list<QString> names);
// The check of a new column's name: an identifier that also fits the aliases of selects.
void CheckNewColumn(const QString& name);

// The alias of a selected column: "T" + join number + column name. A longer
// column (made by another client) is shortened to a prefix and a checksum of
// its whole name, so that every alias fits and stays unique.
QString SelectAlias(int joinIndex, const QString& column);

}  // namespace korvanta
