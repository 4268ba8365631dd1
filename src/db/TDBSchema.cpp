// TDB: the data-definition statements for user objects. Names are checked
// before any statement runs; the caller's change transaction holds them all.
#include "TDB.h"

#include "Identifiers.h"

namespace korvanta {

namespace {
// Yields the clause text when on is set and an empty string otherwise, so an optional SQL word can
// be passed as a format argument.
QString Opt(bool on, const char* text)
{
    return on ? QString::fromLatin1(text) : QString();
}
}  // namespace

// Firebird keeps at most 255 formats of a table; past that the table cannot be
// altered at all until the database is backed up and restored.
void TDB::CheckFormats(const QString& ATable)
{
    auto q = CreateIBSQLS(ActiveTransaction());
    q->SetSQL(QStringLiteral("select RDB$FORMAT from RDB$RELATIONS where RDB$RELATION_NAME = :T"));
    q->SetParam(QStringLiteral("T"), Value(ATable));
    q->ExecQuery();
    // A missing relation or a null format counts as 0.
    const qint64 format = q->Eof() || q->Field(0).isNull() ? 0 : q->Field(0).asInteger();
    q->Close();
    // The check runs before any alter statement, so when it raises, the table is left as it was.
    if (format >= kFormatsGuard)
        RaiseMsgFmt(QStringLiteral("Структуру таблицы \"%s\" меняли уже %d раз из 255 возможных в базе Firebird.\r\n"
                                   "Чтобы менять её дальше, сделайте резервную копию базы и восстановите базу из неё "
                                   "(gbak -b, затем gbak -c): счет изменений начнется заново."),
                    {ATable, format});
}

// Makes the key column in the PK domain, a primary-key constraint named PK_<key field>, and a
// sequence named after the key field. DropTable relies on that sequence name. The constraint name
// is checked as a whole because it is built from the field name.
void TDB::CreateTable(const QString& ATable, const QString& APKField)
{
    CheckIdents({ATable, APKField, QStringLiteral("PK_") + APKField});
    ExecDDL(Format(QStringLiteral("create table %s (%s PK NOT NULL)"), {ATable, APKField}));
    ExecDDL(Format(QStringLiteral("alter table %s add constraint PK_%s primary key (%1:s)"), {ATable, APKField}));
    ExecDDL(Format(QStringLiteral("create sequence %s"), {APKField}));
}

void TDB::ClearStaleTablePages()
{
    // stale checks, in its own committed read transaction, whether any page with a relation id at
    // or above RDB$DATABASE's RDB$RELATION_ID belongs to no existing relation.
    auto stale = [&] {
        FbTransaction tra(ibdb_, TransactionKind::Read);
        tra.Start();
        FbStatement q(ibdb_, tra);
        q.SetSQL(QStringLiteral("select first 1 1 from RDB$PAGES P where P.RDB$RELATION_ID >= (select RDB$RELATION_ID "
                                "from RDB$DATABASE) and not exists (select 1 from RDB$RELATIONS R where "
                                "R.RDB$RELATION_ID = P.RDB$RELATION_ID)"));
        q.ExecQuery();
        const bool found = !q.Eof();
        q.Close();
        tra.Commit();
        return found;
    };
    // While such pages are found, a scratch table is created and then dropped, each step in its
    // own committed change transaction. At most 100 rounds run, so the loop ends even if the pages
    // remain.
    for (int guard = 0; guard < 100 && stale(); ++guard)
        for (const char* sql : {"create table KORVANTA_PAGE_GAP (X integer)", "drop table KORVANTA_PAGE_GAP"}) {
            FbTransaction tra(ibdb_, TransactionKind::Change);
            tra.Start();
            FbStatement q(ibdb_, tra);
            q.SetRawSQL(QString::fromLatin1(sql));
            q.ExecQuery();
            q.Close();
            tra.Commit();
        }
}

void TDB::CreateIndex(const QString& AName, const QString& ATable, const QString& AField, bool ADesc)
{
    CheckIdents({AName, ATable, AField});
    // Opt puts "descending " straight before "index", giving for example "create descending index
    // IX on T (F)".
    ExecDDL(Format(QStringLiteral("create %sindex %s on %s (%s)"), {Opt(ADesc, "descending "), AName, ATable, AField}));
}

void TDB::DropIndex(const QString& AName)
{
    CheckIdent(AName);
    ExecDDL(Format(QStringLiteral("drop index %s"), {AName}));
}

// Drops the table, then the sequence that CreateTable made under the key field's name.
void TDB::DropTable(const QString& ATable, const QString& APKField)
{
    CheckIdents({ATable, APKField});
    ExecDDL(Format(QStringLiteral("drop table %s"), {ATable}));
    ExecDDL(Format(QStringLiteral("drop sequence %s"), {APKField}));
}

// The SQL is built before any check runs, so an unknown type or a bad length raises before the
// names or the format count are examined. ftPK returns at once and adds no column.
void TDB::CreateField(const QString& ATable, const QString& AField, bool ANotNull, bool ADef0,
                      TFldType AFldType, int ASize)
{
    const QString notNull = Opt(ANotNull, "not null");
    const QString def0 = Opt(ADef0, "default 0");
    QString sql;
    switch (AFldType) {
    case ftPK: return;
    case ftStr:
        // Text length must be from 1 to 8191; for example, 0 or 9000 raises an error.
        if (ASize <= 0 || ASize > 8191)
            RaiseMsgFmt(QStringLiteral("Недопустимая длина текстового поля \"%s\": %d."), {AField, ASize});
        sql = Format(QStringLiteral("alter table %s add %s varchar(%d) character set UTF8 %s collate UNICODE_CI"),
                     {ATable, AField, ASize, notNull});
        break;
    case ftFK: sql = Format(QStringLiteral("alter table %s add %s FK %s"), {ATable, AField, notNull}); break;
    case ftBool:
        // Only BOOL and the numeric domains take "default 0" when ADef0 is set; the other types
        // ignore ADef0.
        sql = Format(QStringLiteral("alter table %s add %s BOOL %s %s"), {ATable, AField, def0, notNull});
        break;
    case ftInteg:
    case ftNum182:
    case ftNum183:
    case ftNum184:
        sql = Format(QStringLiteral("alter table %s add %s %s %s %s"),
                     {ATable, AField, FldTypeToDomen(AFldType), def0, notNull});
        break;
    case ftDate: sql = Format(QStringLiteral("alter table %s add %s DATE %s"), {ATable, AField, notNull}); break;
    case ftDateTime:
        sql = Format(QStringLiteral("alter table %s add %s TIMESTAMP %s"), {ATable, AField, notNull});
        break;
    default: {
        // Types inside the enum range are shown by their table name, and values outside it are
        // shown as their number.
        const bool known = AFldType >= ftNone && AFldType <= ftDateTime;
        RaiseMsgFmt(QStringLiteral("TDB.CreateField: Неизвестный тип поля \"%s\"."),
                    {known ? FldTypeToName(AFldType) : QString::number(static_cast<int>(AFldType))});
    }
    }
    CheckIdent(ATable);
    CheckNewColumn(AField);
    // The format count is checked last, just before the alter statement runs.
    CheckFormats(ATable);
    ExecDDL(sql);
}

void TDB::DropField(const QString& ATable, const QString& AField)
{
    CheckIdents({ATable, AField});
    CheckFormats(ATable);
    ExecDDL(Format(QStringLiteral("alter table %s drop %s"), {ATable, AField}));
}

void TDB::ChangeFldLen(const QString& ATable, const QString& AField, int ANewLen)
{
    CheckIdents({ATable, AField});
    // Uses the same 1 to 8191 range as CreateField.
    if (ANewLen <= 0 || ANewLen > 8191)
        RaiseMsgFmt(QStringLiteral("Недопустимая длина текстового поля \"%s\": %d."), {AField, ANewLen});
    CheckFormats(ATable);
    ExecDDL(Format(QStringLiteral("alter table %s alter %s type varchar(%d)"), {ATable, AField, ANewLen}));
}

void TDB::CreateFK(const QString& AChildObjTable, const QString& AParentObjTable,
                   const QString& AChildField, const QString& AParentObjPKField, TFKRule AFKRule)
{
    CheckIdents({AChildObjTable, AParentObjTable, AChildField, AParentObjPKField,
                 QStringLiteral("FK_") + AChildObjTable + u'_' + AChildField});
    const QString rule = FKRuleToSQL(AFKRule);
    // The indexed arguments are: %0 the child table, %1 the parent table, %2 the child field, %3
    // the parent key, and %4 the delete action. Updates of the parent key always cascade.
    ExecDDL(Format(QStringLiteral("alter table %0:s add constraint FK_%0:s_%2:s\r"
                                  "foreign key (%2:s) references %1:s(%3:s)\r"
                                  "on delete %4:s on update CASCADE"),
                   {AChildObjTable, AParentObjTable, AChildField, AParentObjPKField, rule}));
}

void TDB::CreateFKTrigger(const QString& AParentTable, const QString& AChildTable,
                          const QString& APKField, const QString& AFKField)
{
    CheckIdents({AParentTable, AChildTable, APKField, AFKField,
                 QStringLiteral("FK_") + AParentTable + u'_' + AChildTable});
    // Before each parent row is deleted, the trigger deletes the child rows whose AFKField equals
    // the old key.
    QStringList lines{Format(QStringLiteral("create trigger FK_%s_%s for %s"), {AParentTable, AChildTable, AParentTable}),
                      QStringLiteral("active before delete position 0"),
                      QStringLiteral("as"),
                      QStringLiteral("begin"),
                      QStringLiteral("  delete"),
                      Format(QStringLiteral("  from %s"), {AChildTable}),
                      Format(QStringLiteral("  where %s = OLD.%s;"), {AFKField, APKField}),
                      QStringLiteral("end")};
    ExecDDL(lines.join(u'\n'));
}

void TDB::DropFKTrigger(const QString& AParentTable, const QString& AChildTable)
{
    // The trigger name must match the one that CreateFKTrigger builds from the same two tables.
    CheckIdents({AParentTable, AChildTable, QStringLiteral("FK_") + AParentTable + u'_' + AChildTable});
    ExecDDL(Format(QStringLiteral("drop trigger FK_%s_%s"), {AParentTable, AChildTable}));
}

}  // namespace korvanta
