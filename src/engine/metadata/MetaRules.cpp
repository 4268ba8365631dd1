/*
 * Refuses a piece of the model before it is made, each check raising the system's message: text
 * lengths, key and column names, a foreign key name's length, a stored row's size and a value
 * template's count. StoredColumns reads a table's columns from the database and SizeOf sizes a
 * planned field. Both give ColumnSize entries that CheckRowSize adds up. TriRuleError checks an
 * aggregation rule's shape without the database and returns the refusal as text instead of raising
 * it.
 */
#include "MetaRules.h"

#include "db/Identifiers.h"

namespace korvanta {

void CheckTextLength(const QString& field, int len)
{
    if (len <= 0)
        RaiseMsgFmt(QStringLiteral("Длина поля \"%s\" должна быть больше нуля."), {field});
    if (len > 8191)
        RaiseMsgFmt(QStringLiteral("Длина текстового поля \"%s\" (%d) больше допустимой: не больше 8191 символа."),
                    {field, len});
}

// The key is refused if a sequence, a table, or a constraint named PK_ plus the key already
// exists. The name is first checked as a column name. For key GOODS_ID, a table GOODS_ID or a
// constraint PK_GOODS_ID refuses it.
void CheckNewKey(TDB& db, const QString& key)
{
    CheckNewColumn(key);
    auto q = db.CreateIBSQLS(false);
    q->SetSQL(QStringLiteral("select 1 from RDB$DATABASE where exists (select 1 from RDB$GENERATORS where "
                             "RDB$GENERATOR_NAME = :K) or exists (select 1 from RDB$RELATION_CONSTRAINTS where "
                             "RDB$CONSTRAINT_NAME = 'PK_' || :K) or exists (select 1 from RDB$RELATIONS where "
                             "RDB$RELATION_NAME = :K)"));
    q->SetParam(QStringLiteral("K"), key);
    q->ExecQuery();
    // The single row of RDB$DATABASE comes back only when one of the three lookups finds
    // something, so any row means the key is taken.
    const bool used = !q->Eof();
    q->Close();
    if (used)
        RaiseMsgFmt(QStringLiteral("Ключ \"%s\" уже есть в базе: у каждого объекта свой ключевой столбец."), {key});
}

void CheckColumnFree(const QString& objName, const QStringList& columns, const QString& column)
{
    if (columns.contains(column, Qt::CaseInsensitive))
        RaiseMsgFmt(QStringLiteral("Поле \"%s\" уже есть в объекте \"%s\"."), {column, objName});
}

void CheckForeignKeyName(const QString& childTable, const QString& column)
{
    const QString name = QStringLiteral("FK_") + childTable + u'_' + column;
    // The limit is measured in UTF-8 bytes, not characters, so a Cyrillic letter counts twice. For
    // table ORDERS and column CLIENT_ID the name is FK_ORDERS_CLIENT_ID, 19 bytes.
    if (name.toUtf8().size() > kMaxIdentifierLength)
        RaiseMsgFmt(QStringLiteral("Имя внешнего ключа \"%s\" длиннее %d байт: сократите имя таблицы \"%s\" или поля "
                                   "\"%s\"."),
                    {name, kMaxIdentifierLength, childTable, column});
}

ColumnSize SizeOf(TFldType type, int len)
{
    switch (type) {
    case ftStr: return {4 * len + 2, 2};  // UTF8: four bytes a character, and the length
    case ftBool: return {2, 2};
    case ftNum182:
    case ftNum183:
    case ftNum184: return {8, 8};
    case ftDateTime: return {8, 4};
    default: return {4, 4};  // keys, links, integers, dates
    }
}

// Reads each column's stored type and length in field order and turns them into the length and
// alignment that CheckRowSize adds up. A varchar adds its two length bytes.
std::vector<ColumnSize> StoredColumns(TDB& db, const QString& table)
{
    std::vector<ColumnSize> out;
    auto q = db.CreateIBSQLS(false);
    q->SetSQL(QStringLiteral("select F.RDB$FIELD_TYPE, F.RDB$FIELD_LENGTH from RDB$RELATION_FIELDS R join RDB$FIELDS F "
                             "on F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE where R.RDB$RELATION_NAME = :T order by "
                             "R.RDB$FIELD_ID"));
    q->SetParam(QStringLiteral("T"), table);
    for (q->ExecQuery(); !q->Eof(); q->Next()) {
        const int type = static_cast<int>(q->Field(0).asInteger());
        const int len = static_cast<int>(q->Field(1).asInteger());
        switch (type) {
        case 37: out.push_back({len + 2, 2}); break;  // varchar
        case 7: out.push_back({2, 2}); break;         // smallint
        case 16: out.push_back({8, 8}); break;        // bigint, numeric(18)
        case 35: out.push_back({8, 4}); break;        // timestamp
        // Other types take their stored length and align to it, at most 4. A length of zero or
        // less still aligns to 1, so CheckRowSize never divides by zero.
        default: out.push_back({len, len >= 4 ? 4 : len > 0 ? len : 1}); break;
        }
    }
    q->Close();
    return out;
}

void CheckRowSize(const QString& objName, const std::vector<ColumnSize>& columns)
{
    // The null flags come first, a bit a column in whole 32-bit words; every
    // column starts at its alignment.
    const int n = static_cast<int>(columns.size());
    // Rounds the column count up to a multiple of 32 and turns bits into bytes: three columns give
    // 32 bits, so 4 bytes.
    int offset = ((n + 31) & ~31) >> 3;
    for (const ColumnSize& c : columns) {
        // Rounds up to the column's alignment. For columns {2,2}, {8,8} and {4,4} after those 4
        // bytes: 4 ends at 6, 6 rounds to 8 and ends at 16, and 16 ends at 20.
        offset = (offset + c.align - 1) / c.align * c.align;
        offset += c.length;
    }
    if (offset > 65535)
        RaiseMsgFmt(QStringLiteral("Запись объекта \"%s\" заняла бы %d байт, а Firebird допускает не больше 65535: "
                                   "уменьшите длины текстовых полей."),
                    {objName, offset});
}

void CheckValueTemplate(const QString& objName, const QString& text, size_t fields)
{
    if (fields == 0)
        return;  // no template: the object is shown by its key
    // Only literal %s markers are counted: with two fields "%s, %s" passes and "%s" is refused.
    if (text.count(QStringLiteral("%s")) != static_cast<qsizetype>(fields))
        RaiseMsgFmt(QStringLiteral("У объекта \"%s\" количество значений \"%%s\" в шаблоне не соответствует количеству "
                                   "полей шаблона."),
                    {objName});
}

Value FormulaConst(TDB& db, const QString& text, TFldType type)
{
    try {
        return db.DBStrToVarByFldType(text, type);
    } catch (const ExceptionPos&) {
        RaiseMsgFmt(QStringLiteral("Константа формулы \"%s\" не подходит к ее типу \"%s\"."), {text, db.FldTypeToName(type)});
    }
}

bool IsReplacingTri(TTriType t)
{
    // Decided by exclusion: any type that neither sums nor counts is taken as replacing.
    return !IsSumTri(t) && !IsCntTri(t);
}

int TriFieldRank(TFldType t)
{
    // A higher rank holds more, so TriRuleError compares ranks. A boolean ranks 0, so it can be a
    // source but never a receiver.
    switch (t) {
    case ftBool: return 0;
    case ftInteg: return 1;
    case ftNum182: return 2;
    case ftNum183: return 3;
    case ftNum184: return 4;
    default: return -1;
    }
}

namespace {

bool Same(const std::optional<TriField>& a, const std::optional<TriField>& b)
{
    // An absent field is never the same as another, even another absent one, so two empty sources
    // pass the sameness checks.
    return a && b && a->id == b->id;
}

}  // namespace

// The checks run in a fixed order and the first one that fails is returned. The receiver is tested
// first because the later checks read r.d without testing it.
QString TriRuleError(const TriShape& r)
{
    auto msg = [](const char* m) { return QString::fromUtf8(m); };
    const bool sum = IsSumTri(r.type), cnt = IsCntTri(r.type);
    if (!r.d)
        return msg("Поле \"Приемник\" обязательно к заполнению.");
    if (TriFieldRank(r.d->type) < 1)
        return msg("Приемником может быть только поле целого или дробного типа.");
    for (const auto* s : {&r.s, &r.s2})
        if (*s && TriFieldRank((*s)->type) < 0)
            return msg("Источником может быть только логическое, целое или дробное поле.");
    if (cnt && !r.hasDep)
        return msg("Поле \"Связь\" обязательно к заполнению.");
    if (IsReplacingTri(r.type) && r.hasDep)
        return msg("Заменяющий триггер работает внутри одной записи: связь у него не указывается.");
    // A replacing rule combines two fields of one record, so it needs both sources. The message
    // names whichever one is missing first.
    if (IsReplacingTri(r.type) && (!r.s || !r.s2))
        return msg(!r.s ? "Поле \"Источник\" обязательно к заполнению." : "Поле \"Источник 2\" обязательно к заполнению.");
    if (sum && !r.s && !r.s2)
        return msg("Поле \"Источник\" обязательно к заполнению.");
    // The fields must live where the rule reads and writes them.
    const QString srcObj = r.hasDep ? r.depChild : r.d->obj;
    // With a link, the receiver belongs to the link's parent and the sources to its child. Without
    // a link, every field belongs to the receiver's object.
    if (r.hasDep && r.d->obj != r.depParent)
        return msg("Приемник должен быть полем родительского объекта связи.");
    // Counting rules skip this test, so their sources are not tied to the source object.
    for (const auto* s : {&r.s, &r.s2})
        if (*s && !cnt && (*s)->obj != srcObj)
            return msg(r.hasDep ? "Источник должен быть полем дочернего объекта связи."
                                : "Источник должен быть полем того же объекта.");
    if (sum) {
        // For example, an ftNum182 receiver (rank 2) summing an ftNum183 source (rank 3) is
        // refused; the reverse passes.
        if (r.s && TriFieldRank(r.d->type) < TriFieldRank(r.s->type))
            return msg("У приемника знаков после запятой должно быть больше или равно источнику.");
        if (Same(r.s, r.d))
            return msg("Поля \"Приемник\" и \"Источник\" не должны ссылаться на одно поле.");
        if (r.s2 && TriFieldRank(r.d->type) < TriFieldRank(r.s2->type))
            return msg("У приемника знаков после запятой должно быть больше или равно источнику 2.");
        if (Same(r.s2, r.d))
            return msg("Поля \"Приемник\" и \"Источник 2\" не должны ссылаться на одно поле.");
    }
    if (!cnt && Same(r.s, r.s2))
        return msg("Поля \"Источник\" и \"Источник 2\" не должны ссылаться на одно поле.");
    if (IsReplacingTri(r.type) && (Same(r.s, r.d) || Same(r.s2, r.d)))
        return msg("Приемник заменяющего триггера не может быть его источником.");
    // The rank test above lets any numeric receiver through, so a counting rule is narrowed to
    // integers here.
    if (cnt && r.d->type != ftInteg)
        return msg("В приемнике должно быть поле целого типа.");
    return {};
}

}  // namespace korvanta
