#include "TAccFltr.h"

#include "db/FbClient.h"
#include "db/TDB.h"
#include "engine/metadata/TRecMeta.h"
#include "engine/records/TRec.h"

namespace korvanta {

TOwnerLevels TAccFltr::Levels(TDB& db)
{
    TOwnerLevels l;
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
    if (q->Eof()) {
        q->Close();
        RaiseMsgFmt(QStringLiteral("Фильтр с кодом %d не найден."), {static_cast<long long>(fltrId_.asInteger())});
    }
    hasChDep_ = !q->FieldByName(QStringLiteral("OBJ_ID")).isNull();
    const Value chDep = q->FieldByName(QStringLiteral("FLTR_CHDEP"));
    chDep_ = hasChDep_ && !chDep.isNull() && chDep.asInteger() == 1;
    const Value code = q->FieldByName(QStringLiteral("ACCF_ID"));
    q->Close();
    accF_ = db.CodeToAccF(code);
    if (accF_ == afNone || accF_ == afAsGroup)
        RaiseMsgFmt(QStringLiteral("Неизвестное право доступа для всех AccF с кодом %d"),
                    {static_cast<long long>(code.isNull() ? 0 : code.asInteger())});
    // Users who are hidden or in no group are not in the tree: their rows are not shown (nor lost).
    const struct {
        const char* sql;
        TGrpUsrNodeType type;
        const char* who;
        const char* key;
    } owners[] = {
        {"select * from FGA where FLTR_ID = :FLTR_ID", guntGrp, "USRGRP_ID", "FGA_ID"},
        {"select * from FUA\njoin USR on USR.USR_ID = FUA.USR_ID and USRGRP_ID is not null and USR_HIDE = 0\n"
         "where FLTR_ID = :FLTR_ID",
         guntUsr, "USR_ID", "FUA_ID"},
    };
    for (const auto& o : owners) {
        q->SetSQL(QString::fromLatin1(o.sql));
        q->SetParam(QStringLiteral("FLTR_ID"), fltrId_);
        for (q->ExecQuery(); !q->Eof(); q->Next()) {
            TOwnerNode* n = Owners.Find(o.type, q->FieldByName(QString::fromLatin1(o.who)));
            if (!n) {
                q->Close();
                RaiseMsg(QStringLiteral("Группа не найдена."));
            }
            n->Level = Owners.Levels.FromCode(q->FieldByName(QStringLiteral("ACCF_ID")));
            n->RecId = q->FieldByName(QString::fromLatin1(o.key));
        }
        q->Close();
    }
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
            if (hasChDep_)
                head.RecItemByField(QStringLiteral("FLTR_CHDEP")).SetValue(Value(chDep_ ? 1 : 0));
            head.Post();
        }
        TRec grp(List, List.GetObjByTable(QStringLiteral("FGA")), true);
        grp.AddAllToSelect();
        TRec usr(List, List.GetObjByTable(QStringLiteral("FUA")), true);
        usr.AddAllToSelect();
        Owners.ForEach([&](TOwnerNode& n) {
            if (!n.Modified)
                return;
            const bool user = n.Owner->NodeType == guntUsr;
            const QString table = user ? QStringLiteral("FUA") : QStringLiteral("FGA");
            const QString key = table + QStringLiteral("_ID");
            const bool start = Owners.Levels.IsStart(n.Level);
            if (!n.RecId.isNull() && start) {
                auto d = db.CreateIBSQLC();
                d->SetSQL(QStringLiteral("delete from %1 where %2 = :%2").arg(table, key));
                d->SetParam(key, n.RecId);
                ExecuteWrite(db, *d);
                d->Close();
                keys.emplace_back(&n, Value());
            } else if (!n.RecId.isNull()) {
                TRec& r = user ? usr : grp;
                r.SetRecId(n.RecId);
                r.RecItemByField(QStringLiteral("ACCF_ID")).SetValue(Owners.Levels.Code(n.Level));
                r.Post();
            } else if (!start) {
                const qint64 id = PostSysRow(List, table,
                                             {user ? QStringLiteral("USR_ID") : QStringLiteral("USRGRP_ID"),
                                              QStringLiteral("FLTR_ID"), QStringLiteral("ACCF_ID")},
                                             {n.Owner->Id, fltrId_, Owners.Levels.Code(n.Level)});
                keys.emplace_back(&n, Value(static_cast<long long>(id)));
            }
        });
        tr.Commit();
    }
    for (auto& [node, key] : keys)
        node->RecId = key;
    Owners.ForEach([](TOwnerNode& n) { n.Modified = false; });
    headModified_ = false;
}

}  // namespace korvanta
