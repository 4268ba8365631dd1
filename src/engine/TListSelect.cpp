/*
 * Sets up the select behind one user's list of an object's records. The columns come from the
 * user's table layout when one loads with a root; otherwise they come from every non-virtual
 * field. Hidden filters and an optional filter found by its sid are added to the same TSQL, and
 * Prepare builds a statement from that text with the filter parameters bound.
 */
#include "TListSelect.h"

#include "db/TDB.h"

#include <functional>

namespace korvanta {

TListSelect::TListSelect(TObjList& list, TObj* AObj, qint64 AUserId, const QString& AFilterSId)
    : list_(list), sql_(list), layout_(list), filter_(list)
{
    sql_.SetObj(AObj);
    try {
        layout_.LoadByUser(AObj, nullptr, AUserId);
    } catch (const ExceptionPos&) {
        layout_.Loaded = false;  // an object without a layout lists every field
    }
    // A layout is used only when it loaded and has a root item.
    FromLayout = layout_.Loaded && layout_.TblTree.Root;
    if (FromLayout) {
        sql_.AddTbl(AObj->PKFld, *layout_.TblTree.Root);
        // The key column comes first, so each row carries its record id.
        Columns.push_back({AObj->PKFld->Field(), AObj->PKFld->Name(), AObj->PKFld, sql_.PKSQLFldIndex});
        // Group items add their field name and '>' to the prefix, so a column under group CLIENT
        // is named "CLIENT>NAME".
        std::function<void(TTblIt&, const QString&)> walk = [&](TTblIt& n, const QString& prefix) {
            for (auto& c : n.TblItList) {
                if (c->IsGroup())
                    walk(*c, prefix + c->Fld->Field() + u'>');
                else if (c->Fld)
                    Columns.push_back({prefix + c->Fld->Field(), c->Capt(), c->Fld, c->ColNum});
            }
        };
        walk(*layout_.TblTree.Root, QString());
    } else {
        for (TFld* f : AObj->FldList)
            if (!f->Virt())
                Columns.push_back({f->Field(), f->Name(), f, sql_.AddFld(f)});
    }
    sql_.AddHideFltrs();
    if (!AFilterSId.isEmpty()) {
        filter_.LoadBySId(AFilterSId);
        // The filter is checked before it is added to the select.
        CheckFltr(filter_);
        sql_.AddFltr(&filter_);
    }
}

std::unique_ptr<FbStatement> TListSelect::Prepare(bool ACount) const
{
    auto q = list_.db().CreateIBSQLS(false);
    q->SetSQL(Text(ACount));
    sql_.SetFltrParams(*q);
    return q;
}

}  // namespace korvanta
