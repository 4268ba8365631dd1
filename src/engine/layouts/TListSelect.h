#pragma once
// The select of an object's list as one user sees it when he opens it: the
// user's table layout (its columns, their joins along link groups, its sort)
// or, for an object without a layout, every field; the user's rights; the
// saved filters in force at opening, as the list's filter menu decides them
// (its defaults, the hidden ones of other owners, those without owner) and,
// when named, a saved filter as if clicked in that menu. The command line's
// select and export build the statement the list window builds.

#include "engine/records/TFltr.h"
#include "engine/records/TSQL.h"
#include "TTbl.h"

#include <memory>
#include <vector>

namespace korvanta {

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
    // A statement with the text and the filters' parameters, ready to run.
    std::unique_ptr<FbStatement> Prepare(bool ACount = false) const;

private:
    TObjList& list_;
    TSQL sql_;
    TTbl layout_;
    TFltrMenu menu_;
    TFltrList filters_;
    TFltr named_;
};

}  // namespace korvanta
