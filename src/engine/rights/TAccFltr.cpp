/*
 * Edits the rights of one saved filter: the FLTR row's kind for all users and its FLTR_CHDEP flag,
 * plus the per-group FGA and per-user FUA rows through the shared owner tree. SetFltrId saves what
 * is pending, resets and loads; every setter does nothing while no filter is set. Save writes the
 * head only when it changed, then the owner rows, in one transaction, and hands new keys to the
 * nodes after the commit.
 */
#include "TAccFltr.h"

#include "db/FbClient.h"
#include "db/TDB.h"
#include "engine/metadata/TRecMeta.h"
#include "engine/records/TRec.h"

namespace korvanta {

namespace {
// The kinds of a filter for one group's or one user's lists.
const TOwnerRows kOwnerRows{QStringLiteral("FGA"), QStringLiteral("FUA"), QStringLiteral("FLTR_ID"), QStringLiteral("ACCF_ID")};
}  // namespace

TOwnerLevels TAccFltr::Levels(TDB& db)
{
    TOwnerLevels l;
    // Start levels mean no FGA or FUA row is stored for that group or user.
    l.GrpStart = afNoAcc;
    l.UsrStart = afAsGroup;
    l.GrpLevels = {afNoAcc, afTemp, afTempDef, afPerm, afPermDef, afPermDefHide};
    l.UsrLevels = {afAsGroup, afTemp, afTempDef, afPerm, afPermDef, afPermDefHide};
    l.Name = [&db](int a) { return db.AccFToName(static_cast<TAccF>(a)); };
    l.Code = [&db](int a) { return db.AccFToCode(static_cast<TAccF>(a)); };
    l.FromCode = [&db](const Value& v) { return static_cast<int>(db.CodeToAccF(v)); };
    return l;
}

TAccFltr::TAccFltr(TObjList& AList, const TGrpUsrNode& ARoot) : List(AList), Owners(ARoot, Levels(AList.db())) {}

void TAccFltr::SetFltrId(const Value& AId)
{
    // The previous filter's changes are saved before its state is cleared.
    Save();
    Owners.Reset();
    headModified_ = false;
    hasChDep_ = chDep_ = false;
    accF_ = afNone;
    fltrId_ = AId;
    Load();
}

void TAccFltr::Load()
{
    if (fltrId_.isNull())
        return;
    TDB& db = List.db();
    auto q = db.CreateIBSQLS(false);
    q->SetSQL(QStringLiteral("select OBJ_ID, ACCF_ID, FLTR_CHDEP from FLTR where FLTR_ID = :FLTR_ID"));
    q->SetParam(QStringLiteral("FLTR_ID"), fltrId_);
    q->ExecQuery();
    // A missing filter raises; the statement is closed first.
    if (q->Eof()) {
        q->Close();
        RaiseMsgFmt(QStringLiteral("Фильтр с кодом %d не найден."), {static_cast<long long>(fltrId_.asInteger())});
    }
    // Only a filter with an OBJ_ID, an object's filter, has the detail-list flag.
    hasChDep_ = !q->FieldByName(QStringLiteral("OBJ_ID")).isNull();
    const Value chDep = q->FieldByName(QStringLiteral("FLTR_CHDEP"));
    // The flag is on only for the value 1; null or any other value reads as off.
    chDep_ = hasChDep_ && !chDep.isNull() && chDep.asInteger() == 1;
    const Value code = q->FieldByName(QStringLiteral("ACCF_ID"));
    q->Close();
    accF_ = db.CodeToAccF(code);
    // Neither none nor "as group" is a valid kind for all users; a null code is reported as 0.
    if (accF_ == afNone || accF_ == afAsGroup)
        RaiseMsgFmt(QStringLiteral("Неизвестное право доступа для всех AccF с кодом %d"),
                    {static_cast<long long>(code.isNull() ? 0 : code.asInteger())});
    LoadOwnerRows(List, Owners, kOwnerRows, fltrId_);
}

void TAccFltr::SetChDep(bool AOn)
{
    if (!hasChDep_ || fltrId_.isNull())
        return;
    chDep_ = AOn;
    headModified_ = true;
}

void TAccFltr::SetAccF(TAccF AAccF)
{
    if (fltrId_.isNull())
        return;
    accF_ = AAccF;
    headModified_ = true;
}

void TAccFltr::SetOwnerKind(TOwnerNode& ANode, TAccF AAccF)
{
    if (fltrId_.isNull())
        return;
    Owners.SetLevel(ANode, AAccF);
    // Any per-owner kind turns the kind for all users into afDetail and marks the head changed.
    SetAccF(afDetail);
}

void TAccFltr::Save()
{
    if (fltrId_.isNull() || !Modified())
        return;
    TDB& db = List.db();
    std::vector<std::pair<TOwnerNode*, Value>> keys;  // given to the nodes once committed
    {
        ChangeTransaction tr(db);
        if (headModified_) {
            TRec head(List, List.GetObjByTable(QStringLiteral("FLTR")), true);
            head.AddToSelect({QStringLiteral("ACCF_ID"), QStringLiteral("FLTR_CHDEP")});
            head.NoAcc = true;
            head.SetRecId(fltrId_);
            head.RecItemByField(QStringLiteral("ACCF_ID")).SetValue(db.AccFToCode(accF_));
            // FLTR_CHDEP is written only for an object's filter.
            if (hasChDep_)
                head.RecItemByField(QStringLiteral("FLTR_CHDEP")).SetValue(Value(chDep_ ? 1 : 0));
            head.Post();
        }
        keys = SaveOwnerRows(List, Owners, kOwnerRows, fltrId_);
        tr.Commit();
    }
    for (auto& [node, key] : keys)
        node->RecId = key;
    Owners.ForEach([](TOwnerNode& n) { n.Modified = false; });
    headModified_ = false;
}

}  // namespace korvanta
