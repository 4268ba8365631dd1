#include "TIndex.h"

#include "db/ExceptionPos.h"
#include "db/TDB.h"

namespace korvanta {

QString IndexName(const TFld& AFld, bool ADesc)
{
    return QStringLiteral("IX_%1_%2%3").arg(AFld.ObjId()).arg(AFld.Id()).arg(ADesc ? QStringLiteral("_D") : QString());
}

std::vector<TIndexInfo> ObjIndexes(TObjList& AList, const TObj* AObj)
{
    TDB& db = AList.db();
    auto q = db.CreateIBSQLS(db.ActiveTransaction());
    // Indexes of one segment only: a sort by one column reads those.
    q->SetSQL(QStringLiteral(
        "select trim(I.RDB$INDEX_NAME), trim(S.RDB$FIELD_NAME), coalesce(I.RDB$INDEX_TYPE, 0), "
        "(select count(*) from RDB$RELATION_CONSTRAINTS C where C.RDB$INDEX_NAME = I.RDB$INDEX_NAME)\n"
        "from RDB$INDICES I join RDB$INDEX_SEGMENTS S on S.RDB$INDEX_NAME = I.RDB$INDEX_NAME\n"
        "where I.RDB$RELATION_NAME = :T and I.RDB$SEGMENT_COUNT = 1 and coalesce(I.RDB$INDEX_INACTIVE, 0) = 0\n"
        "order by 1"));
    q->SetParam(QStringLiteral("T"), Value(AObj->Table()));
    std::vector<TIndexInfo> out;
    for (q->ExecQuery(); !q->Eof(); q->Next()) {
        TFld* fld = AObj->FldList.FindByField(q->Field(1).asString());
        if (!fld)
            continue;
        TIndexInfo info;
        info.Name = q->Field(0).asString();
        info.Fld = fld;
        info.Desc = q->Field(2).asInteger() == 1;
        info.Own = q->Field(3).asInteger() == 0 && info.Name == IndexName(*fld, info.Desc);
        out.push_back(info);
    }
    q->Close();
    return out;
}

bool HasSortIndex(TObjList& AList, TFld* AFld, bool ADesc)
{
    for (const TIndexInfo& i : ObjIndexes(AList, AFld->Obj))
        if (i.Fld == AFld && i.Desc == ADesc)
            return true;
    return false;
}

void AddIndex(TObjList& AList, TFld* AFld, bool ADesc)
{
    if (AFld->Virt())
        RaiseMsgFmt(QStringLiteral("Поле \"%s\" вычисляется и не хранится в таблице: индекс по нему не строится."),
                    {AFld->Name()});
    if (HasSortIndex(AList, AFld, ADesc))
        RaiseMsgFmt(QStringLiteral("У поля \"%s\" уже есть индекс %s."),
                    {AFld->Name(), ADesc ? QStringLiteral("по убыванию") : QStringLiteral("по возрастанию")});
    TDB& db = AList.db();
    ChangeTransaction tr(db);
    db.CreateIndex(IndexName(*AFld, ADesc), AFld->Obj->Table(), AFld->Field(), ADesc);
    tr.Commit();
}

void DropIndex(TObjList& AList, TFld* AFld, bool ADesc)
{
    for (const TIndexInfo& i : ObjIndexes(AList, AFld->Obj)) {
        if (i.Fld != AFld || i.Desc != ADesc)
            continue;
        if (!i.Own)
            RaiseMsgFmt(QStringLiteral("Индекс \"%s\" поля \"%s\" держит ключ или связь; его не удаляют."),
                        {i.Name, AFld->Name()});
        TDB& db = AList.db();
        ChangeTransaction tr(db);
        db.DropIndex(i.Name);
        tr.Commit();
        return;
    }
    RaiseMsgFmt(QStringLiteral("У поля \"%s\" нет индекса %s."),
                {AFld->Name(), ADesc ? QStringLiteral("по убыванию") : QStringLiteral("по возрастанию")});
}

}  // namespace korvanta
