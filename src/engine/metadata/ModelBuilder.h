#pragma once
// Headless creation of user objects for tests, benchmarks and administration
// tools. Every call goes through the metadata records, as the configurator's
// cards do: each is one change of its own (rows, schema, commit, catalogue),
// so the caller holds no transaction around it.

#include "db/TDB.h"

#include <utility>
#include <vector>

namespace korvanta {

struct TTmplEntry;

struct ModelBuilder {
    // An object with its table and key field "TABLE_ID"; a tree object is a
    // hierarchy of its own (a reference flagged as a tree). Returns OBJ_ID.
    static qint64 AddObject(TDB& db, const QString& table, const QString& name, const QString& name2,
                            bool tree = false);
    // Returns FLD_ID.
    static qint64 AddField(TDB& db, qint64 objId, const QString& field, const QString& name, TFldType type,
                           int len = 0, bool notNull = false, bool acc = false, const QString& sid = QString());
    // A link field, its DEP row and its foreign key; returns FLD_ID.
    static qint64 AddLink(TDB& db, qint64 objId, const QString& field, const QString& name, qint64 parentObjId,
                          TFKRule rule, bool notNull = false, bool acc = false);
    // The group link of a reference to a hierarchy object, and the reference's hierarchy flag on.
    static qint64 AddTreeLink(TDB& db, qint64 objId, const QString& field, const QString& name, qint64 treeObjId);

    // One formula node as stored: nested-set numbers and what the node is.
    struct FNode {
        int lft, rgt;
        TFrmlFunc func = ffNone;
        TFldType constType = ftNone;
        QString constValue;
        qint64 fldValue = 0;
        std::vector<qint64> path;
    };
    static FNode Fn(int lft, int rgt, TFrmlFunc func) { return FNode{lft, rgt, func, ftNone, QString(), 0, {}}; }
    static FNode FldNode(int lft, int rgt, qint64 fld, std::vector<qint64> path = {})
    {
        return FNode{lft, rgt, ffNone, ftNone, QString(), fld, std::move(path)};
    }
    // The field's formula, given as its stored nodes.
    static void AddFormula(TDB& db, qint64 fldId, const std::vector<FNode>& nodes);

    // The object's value template: its text and the fields (with their paths) it shows.
    static void SetTemplate(TDB& db, qint64 objId, const QString& text, const std::vector<TTmplEntry>& fields);
    // Columns of an object's or a field's row that need no schema change (flags, names).
    static void SetObjValues(TDB& db, qint64 objId, const std::vector<std::pair<QString, Value>>& values);
    static void SetFldValues(TDB& db, qint64 fldId, const std::vector<std::pair<QString, Value>>& values);

    // Every right on the object for a user: a rights row, in the caller's change transaction.
    static void GrantAll(TDB& db, qint64 userId, qint64 objId);
};

}  // namespace korvanta
