#pragma once
// Indexes that make a list's sort by one column quick on a large object:
// one column each, ascending or descending, made by the administrator (the
// configurator, korvanta-admin, the model file). Firebird's own catalogue
// (RDB$INDICES) is what lists them: no row of ours keeps them.

#include "catalogue/TObj.h"

#include <QString>
#include <vector>

namespace korvanta {

struct TIndexInfo {
    QString Name;
    TFld* Fld = nullptr;
    bool Desc = false;
    // Made here; otherwise a key's or a link's, which the schema keeps.
    bool Own = false;
};

// The name of the index made here on a field: IX_<object>_<field>[_D] by
// their keys, so that it stays within Firebird's 31 bytes.
QString IndexName(const TFld& AFld, bool ADesc);
QString IndexName(qint64 AObjId, qint64 AFldId, bool ADesc);

// "по возрастанию" or "по убыванию", as the messages and lists name a direction.
QString DirectionName(bool ADesc);

// Within the caller's change transaction: makes the ascending index of a
// column unless one of one segment is there already. A reminder field has
// one, for the reminders' counts read it every turn.
void EnsureAscIndex(TDB& ADb, const QString& ATable, const QString& AField, qint64 AObjId, qint64 AFldId);

// The one-column indexes of an object's table, by field (its key's and its
// links' among them), in name order.
std::vector<TIndexInfo> ObjIndexes(TObjList& AList, const TObj* AObj);

// Whether a sort by the field in that direction has an index to read.
bool HasSortIndex(TObjList& AList, TFld* AFld, bool ADesc);

// Makes the index of a field that is a column of its table; refuses a
// virtual field and one that has it already.
void AddIndex(TObjList& AList, TFld* AFld, bool ADesc);

// Drops an index made here; one that a key or a link keeps is refused.
void DropIndex(TObjList& AList, TFld* AFld, bool ADesc);

// What the status bar says when a list is sorted by a column without an
// index on an object of more than `ARows` records (reading them all before
// the first screen takes a while), or nothing. A column reached through a
// link (APath) has no index of its object to read.
QString UnindexedSortNote(TObjList& AList, TFld* AFld, bool APath, bool ADesc, qint64 ARows);

}  // namespace korvanta
