#pragma once
// The select of an object's list. One routine composes it for the list
// window and for the command line's select and export: the layout's columns
// (their joins along link groups, its sort) or, for an object without a
// layout, every field; then the filters.
//
// TListSelect is the list as one user sees it when he opens it: his table
// layout, his rights, the saved filters in force at opening as the list's
// filter menu decides them (its defaults, the hidden ones of other owners,
// those without owner) and, when named (by its name in that menu, or by
// its SID), a saved filter as if clicked in that menu.

#include "engine/records/TFltr.h"
#include "engine/records/TSQL.h"
#include "TTbl.h"

#include <memory>
#include <vector>

namespace korvanta {

// AOwn are the list's own conditions, their values set by code (the parent
// record of a detail list, a key); AChosen the filters a user chose, checked first.
void ComposeListSelect(TSQL& ASQL, TObj* AObj, TTbl* ALayout, const std::vector<TFltr*>& AOwn,
                       const std::vector<TFltr*>& AChosen);

class TListSelect {
public:
    TListSelect(TObjList& list, TObj* AObj, qint64 AUserId, const QString& AFilterSId = QString());

    struct Column {
        QString Path;     // field names from the base object, "LINK>FIELD" through a link
        QString Caption;  // the column's caption in the list
        TFld* Fld = nullptr;
        int Pos = -1;     // its place in the select
    };
    std::vector<Column> Columns;  // the key first
    bool FromLayout = false;      // the columns are a layout's (the key is not one of them)

    QString Text(bool ACount = false) const { return sql_.GetSelectSQL(true, ACount); }
    // The statement with its parameters bound, not yet run (to show them).
    std::unique_ptr<FbStatement> Prepare(bool ACount = false) const;
    // The statement run: its first row is ready.
    std::unique_ptr<FbStatement> Open(bool ACount = false) const { return sql_.OpenSelect(true, ACount); }

private:
    TObjList& list_;
    TSQL sql_;
    TTbl layout_;
    TFltrMenu menu_;
    TFltrList filters_;
    TFltr named_;
};

}  // namespace korvanta
