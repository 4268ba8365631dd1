/*
 * Names, lists, makes and drops single-column indexes that serve a list's sort, reading Firebird's
 * RDB$INDICES and RDB$INDEX_SEGMENTS rather than any table of the application. HasColumnIndex is
 * the one existence test, used by EnsureAscIndex, HasSortIndex and, through it, AddIndex and
 * UnindexedSortNote. ObjIndexes reads the indexes in full, so that DropIndex can tell one named by
 * IndexName from one that a constraint uses. AddIndex and DropIndex each open and commit their own
 * ChangeTransaction, while EnsureAscIndex runs in the caller's.
 */
#include "TIndex.h"

#include "db/ExceptionPos.h"
#include "db/Identifiers.h"
#include "db/TDB.h"

namespace korvanta {

QString IndexName(qint64 AObjId, qint64 AFldId, bool ADesc)
{
    // Example: object 12, field 345 gives "IX_12_345" ascending and "IX_12_345_D" descending.
    return QStringLiteral("IX_%1_%2%3").arg(AObjId).arg(AFldId).arg(ADesc ? QStringLiteral("_D") : QString());
}

QString IndexName(const TFld& AFld, bool ADesc)
{
    return IndexName(AFld.ObjId(), AFld.Id(), ADesc);
}

QString DirectionName(bool ADesc)
{
    return ADesc ? QStringLiteral("по убыванию") : QStringLiteral("по возрастанию");
}

namespace {

// Whether a column has an active index of its own in that direction (its
// key's or a link's counting): one query, also for a column the catalogue
// does not hold yet.
bool HasColumnIndex(TDB& ADb, const QString& ATable, const QString& AField, bool ADesc)
{
    auto q = ADb.CreateIBSQLS(ADb.ActiveTransaction());
    // Only active indexes of exactly one segment are counted, so an index of several columns
    // starting with this one does not count. In Firebird RDB$INDEX_TYPE is 1 for descending and 0
    // or null for ascending, hence the coalesce and D as 0 or 1.
    q->SetSQL(QStringLiteral("select count(*) from RDB$INDICES I join RDB$INDEX_SEGMENTS S on S.RDB$INDEX_NAME = "
                             "I.RDB$INDEX_NAME where I.RDB$RELATION_NAME = :T and S.RDB$FIELD_NAME = :F and "
                             "I.RDB$SEGMENT_COUNT = 1 and coalesce(I.RDB$INDEX_INACTIVE, 0) = 0 and "
                             "coalesce(I.RDB$INDEX_TYPE, 0) = :D"));
    q->SetParam(QStringLiteral("T"), Value(ATable));
    q->SetParam(QStringLiteral("F"), Value(AField));
    q->SetParam(QStringLiteral("D"), Value(ADesc ? 1LL : 0LL));
    q->ExecQuery();
    // Any positive count means present, whatever the index's name.
    const bool has = q->Field(0).asInteger() > 0;
    q->Close();
    return has;
}

}  // namespace

void EnsureAscIndex(TDB& ADb, const QString& ATable, const QString& AField, qint64 AObjId, qint64 AFldId)
{
    // Created only when no ascending one-column index of any name exists, so a key's own index is
    // enough.
    if (!HasColumnIndex(ADb, ATable, AField, false))
        ADb.CreateIndex(IndexName(AObjId, AFldId, false), ATable, AField, false);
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
    // AObj is dereferenced here and must not be null.
    q->SetParam(QStringLiteral("T"), Value(AObj->Table()));
    std::vector<TIndexInfo> out;
    for (q->ExecQuery(); !q->Eof(); q->Next()) {
        // Rows for columns that the object's field list does not know are skipped.
        TFld* fld = AObj->FldList.FindByField(q->Field(1).asString());
        if (!fld)
            continue;
        TIndexInfo info;
        info.Name = q->Field(0).asString();
        info.Fld = fld;
        // Type 1 is descending; 0, or null through the coalesce, is ascending.
        info.Desc = q->Field(2).asInteger() == 1;
        // Own needs both no constraint in RDB$RELATION_CONSTRAINTS using the index and exactly the
        // name IndexName gives for this field and direction. An index with that name but backing a
        // constraint is not own.
        info.Own = q->Field(3).asInteger() == 0 && info.Name == IndexName(*fld, info.Desc);
        out.push_back(info);
    }
    q->Close();
    return out;
}

bool HasSortIndex(TObjList& AList, TFld* AFld, bool ADesc)
{
    return HasColumnIndex(AList.db(), AFld->Obj->Table(), AFld->Field(), ADesc);
}

void AddIndex(TObjList& AList, TFld* AFld, bool ADesc)
{
    // A virtual field is refused before any query runs.
    if (AFld->Virt())
        RaiseMsgFmt(QStringLiteral("Поле \"%s\" вычисляется и не хранится в таблице: индекс по нему не строится."),
                    {AFld->Name()});
    // The test goes by column and direction, not by name, so a key's or a link's index also blocks
    // a new one.
    if (HasSortIndex(AList, AFld, ADesc))
        RaiseMsgFmt(QStringLiteral("У поля \"%s\" уже есть индекс %s."),
                    {AFld->Name(), DirectionName(ADesc)});
    TDB& db = AList.db();
    // The index is committed only after CreateIndex returns; an exception from it leaves before
    // Commit.
    ChangeTransaction tr(db);
    db.CreateIndex(IndexName(*AFld, ADesc), AFld->Obj->Table(), AFld->Field(), ADesc);
    tr.Commit();
}

void DropIndex(TObjList& AList, TFld* AFld, bool ADesc)
{
    // The first match in name order decides: it is either refused or dropped, and the function
    // returns.
    for (const TIndexInfo& i : ObjIndexes(AList, AFld->Obj)) {
        if (i.Fld != AFld || i.Desc != ADesc)
            continue;
        // A matching index that is not own raises at once; later matches are not tried.
        if (!i.Own)
            RaiseMsgFmt(QStringLiteral("Индекс \"%s\" поля \"%s\" держит ключ или связь; его не удаляют."),
                        {i.Name, AFld->Name()});
        TDB& db = AList.db();
        ChangeTransaction tr(db);
        db.DropIndex(i.Name);
        tr.Commit();
        return;
    }
    // Reached only when no active one-column index of this field runs in that direction.
    RaiseMsgFmt(QStringLiteral("У поля \"%s\" нет индекса %s."),
                {AFld->Name(), DirectionName(ADesc)});
}

QString UnindexedSortNote(TObjList& AList, TFld* AFld, bool APath, bool ADesc, qint64 ARows)
{
    // Empty when there is no field, or when the column is the object's own and already indexed; a
    // path column always goes on to the row count.
    if (!AFld || (!APath && HasSortIndex(AList, AFld, ADesc)))
        return QString();
    TObj* obj = AFld->Obj;
    TDB& db = AList.db();
    // The table name is checked as an identifier before being spliced into the SQL text, since a
    // table name cannot be a parameter.
    CheckIdent(obj->Table());
    // Counting stops past the threshold: a whole count is itself a full read.
    auto q = db.CreateIBSQLS(db.ActiveTransaction());
    // Example: ARows = 10000 reads at most 10001 rows; a count of 10001 is large, and anything up
    // to 10000 returns an empty note.
    q->SetSQL(QStringLiteral("select count(*) from (select first %1 1 as ONE from %2)").arg(ARows + 1).arg(obj->Table()));
    q->ExecQuery();
    const bool large = q->Field(0).asInteger() > ARows;
    q->Close();
    if (!large)
        return QString();
    return Format(QStringLiteral("Сортировка по полю \"%s\" идет без индекса, а записей больше %d: список открывается "
                                 "не сразу. Индекс создает администратор (Конфигуратор, поля объекта)."),
                  {AFld->Name(), static_cast<long long>(ARows)});
}

}  // namespace korvanta
