#include "TListSelect.h"

#include "db/TDB.h"

#include <functional>

namespace korvanta {

void ComposeListSelect(TSQL& ASQL, TObj* AObj, TTbl* ALayout, const std::vector<TFltr*>& AOwn,
                       const std::vector<TFltr*>& AChosen)
{
    if (ALayout && ALayout->TblTree.Root) {
        AddTblToSelect(ASQL, AObj->PKFld, *ALayout->TblTree.Root);
    } else {
        for (TFld* f : AObj->FldList)
            if (!f->Virt())
                ASQL.AddFld(f);
        ASQL.PKSQLFldIndex = ASQL.AddFld(AObj->PKFld);
    }
    for (TFltr* f : AOwn)
        ASQL.AddFltr(f);
    ASQL.AddChosenFltrs(AChosen);
}

TListSelect::TListSelect(TObjList& list, TObj* AObj, qint64 AUserId, const QString& AFilterSId)
    : list_(list), sql_(list), layout_(list), menu_(list), filters_(list), named_(list)
{
    sql_.SetObj(AObj);
    try {
        layout_.LoadByUser(AObj, nullptr, AUserId);
    } catch (const ExceptionPos&) {
        layout_.Loaded = false;  // an object without a layout lists every field
    }
    // A layout made in memory for an object that has none is the windows' stand-in: here every field is listed.
    FromLayout = layout_.Loaded && layout_.TblTree.Root && !layout_.TblTree.TblId.isNull();
    menu_.Load(QStringLiteral("OBJ_ID"), Value(static_cast<long long>(AObj->Id())), true);
    bool namedInMenu = false;
    if (!AFilterSId.isEmpty()) {
        // A filter the menu offers under that name (the editor's filters have no SID), else by its SID.
        qint64 id = 0;
        for (const TFltrSave& s : menu_.SaveList)
            if (!id && s.Name == AFilterSId && menu_.Visible(s))
                id = s.Id;
        if (id)
            named_.LoadById(id);
        else
            named_.LoadBySId(AFilterSId);
        id = named_.V(QStringLiteral("FLTR_ID")).asInteger();
        for (const TFltrSave& s : menu_.SaveList)
            if (s.Id == id && menu_.Visible(s)) {
                namedInMenu = true;
                if (!menu_.IsChecked(id))
                    menu_.Click(id);
            }
    }
    filters_.Load(menu_.IdsInForce());
    std::vector<TFltr*> filters(filters_.begin(), filters_.end());
    // A filter named on the command line that the menu does not offer (another
    // user's temporary one, say) still narrows the list.
    if (!AFilterSId.isEmpty() && !namedInMenu)
        filters.push_back(&named_);
    ComposeListSelect(sql_, AObj, FromLayout ? &layout_ : nullptr, {}, filters);

    if (FromLayout) {
        Columns.push_back({AObj->PKFld->Field(), AObj->PKFld->Name(), AObj->PKFld, sql_.PKSQLFldIndex});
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
                Columns.push_back({f->Field(), f->Name(), f, sql_.AddFld(f)});  // already there: its place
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
