/*
 * Checks names before they are put into SQL text, and builds the aliases of selected columns.
 * IsReservedWord looks a name up, upper-cased, in a set built once from the word list.
 * IdentifierProblem runs its checks in a fixed order and returns the message of the first that
 * fails. CheckIdent, CheckIdents and CheckNewColumn turn that message into a raised error, and
 * CheckNewColumn adds the tighter column limit. SelectAlias keeps "T" + join number + column while
 * that fits and otherwise ends the alias with a checksum of the column.
 */
#include "Identifiers.h"

#include "ExceptionPos.h"

#include <QSet>

namespace korvanta {

namespace {
// Firebird 3 reserved words.
const char* const kReserved[] = {
    "ADD", "ADMIN", "ALL", "ALTER", "AND", "ANY", "AS", "AT", "AVG", "BEGIN", "BETWEEN", "BIGINT",
    "BIT_LENGTH", "BLOB", "BOOLEAN", "BOTH", "BY", "CASE", "CAST", "CHAR", "CHAR_LENGTH",
    "CHARACTER", "CHARACTER_LENGTH", "CHECK", "CLOSE", "COLLATE", "COLUMN", "COMMIT", "CONNECT",
    "CONSTRAINT", "CORR", "COUNT", "COVAR_POP", "COVAR_SAMP", "CREATE", "CROSS", "CURRENT",
    "CURRENT_CONNECTION", "CURRENT_DATE", "CURRENT_ROLE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
    "CURRENT_TRANSACTION", "CURRENT_USER", "CURSOR", "DATE", "DAY", "DEC", "DECIMAL", "DECLARE",
    "DEFAULT", "DELETE", "DELETING", "DETERMINISTIC", "DISCONNECT", "DISTINCT", "DOUBLE", "DROP",
    "ELSE", "END", "ESCAPE", "EXECUTE", "EXISTS", "EXTERNAL", "EXTRACT", "FALSE", "FETCH",
    "FILTER", "FLOAT", "FOR", "FOREIGN", "FROM", "FULL", "FUNCTION", "GDSCODE", "GLOBAL", "GRANT",
    "GROUP", "HAVING", "HOUR", "IN", "INDEX", "INNER", "INSENSITIVE", "INSERT", "INSERTING", "INT",
    "INTEGER", "INTO", "IS", "JOIN", "LEADING", "LEFT", "LIKE", "LONG", "LOWER", "MAX",
    "MAXIMUM_SEGMENT", "MERGE", "MIN", "MINUTE", "MONTH", "NATIONAL", "NATURAL", "NCHAR", "NO",
    "NOT", "NULL", "NUMERIC", "OCTET_LENGTH", "OF", "OFFSET", "ON", "ONLY", "OPEN", "OR", "ORDER",
    "OUTER", "OVER", "PARAMETER", "PLAN", "POSITION", "POST_EVENT", "PRECISION", "PRIMARY",
    "PROCEDURE", "REAL", "RECORD_VERSION", "RECREATE", "RECURSIVE", "REFERENCES", "REGR_AVGX",
    "REGR_AVGY", "REGR_COUNT", "REGR_INTERCEPT", "REGR_R2", "REGR_SLOPE", "REGR_SXX", "REGR_SXY",
    "REGR_SYY", "RELEASE", "RETURN", "RETURNING_VALUES", "RETURNS", "REVOKE", "RIGHT", "ROLLBACK",
    "ROW", "ROW_COUNT", "ROWS", "SAVEPOINT", "SCROLL", "SECOND", "SELECT", "SENSITIVE", "SET",
    "SIMILAR", "SMALLINT", "SOME", "SQLCODE", "SQLSTATE", "START", "STDDEV_POP", "STDDEV_SAMP",
    "SUM", "TABLE", "THEN", "TIME", "TIMESTAMP", "TO", "TRAILING", "TRIGGER", "TRIM", "TRUE",
    "UNION", "UNIQUE", "UNKNOWN", "UPDATE", "UPDATING", "UPPER", "USER", "USING", "VALUE",
    "VALUES", "VAR_POP", "VAR_SAMP", "VARCHAR", "VARIABLE", "VARYING", "VIEW", "WHEN", "WHERE",
    "WHILE", "WITH", "YEAR",
};
}  // namespace

bool IsReservedWord(const QString& name)
{
    // A function-local static is built on the first call only, and C++ makes that first
    // initialisation happen once even when several threads call at the same time.
    static const QSet<QString> words = [] {
        QSet<QString> s;
        for (const char* w : kReserved)
            s.insert(QString::fromLatin1(w));
        return s;
    }();
    // Upper-casing first lets "select" match "SELECT", so a lower-case reserved word is found when
    // this is called on its own.
    return words.contains(name.toUpper());
}

QString IdentifierProblem(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("Имя таблицы или поля не указано.");
    // A digit or "_" in the first place fails here even though the loop below would accept it.
    bool ok = name[0] >= u'A' && name[0] <= u'Z';
    for (QChar c : name)
        ok = ok && ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_');
    // The character check runs before the reserved-word check, so "select" gets the character
    // message rather than the reserved-word one.
    if (!ok)
        return Format(QStringLiteral("Имя \"%s\" недопустимо: оно должно начинаться с заглавной "
                                     "латинской буквы и состоять из заглавных латинских букв, "
                                     "цифр и знака \"_\"."),
                      {name});
    if (IsReservedWord(name))
        return Format(QStringLiteral("Имя \"%s\" недопустимо: это зарезервированное слово "
                                     "базы данных."),
                      {name});
    // Only ASCII can reach this check, so the QString length in UTF-16 units equals the byte count
    // the limit is about.
    if (name.size() > kMaxIdentifierLength)
        return Format(QStringLiteral("Имя \"%s\" недопустимо: оно длиннее %d символов."),
                      {name, kMaxIdentifierLength});
    return QString();
}

void CheckIdent(const QString& name)
{
    QString problem = IdentifierProblem(name);
    if (!problem.isEmpty())
        RaiseMsg(problem);
}

void CheckIdents(std::initializer_list<QString> names)
{
    for (const QString& n : names)
        CheckIdent(n);
}

void CheckNewColumn(const QString& name)
{
    CheckIdent(name);
    // With kMaxColumnLength at 27, a 28-character name passes CheckIdent but is refused here.
    if (name.size() > kMaxColumnLength)
        RaiseMsgFmt(QStringLiteral("Имя поля \"%s\" недопустимо: оно длиннее %d символов (в запросах к имени поля "
                                   "добавляется номер таблицы)."),
                    {name, kMaxColumnLength});
}

QString SelectAlias(int joinIndex, const QString& column)
{
    // For example, join 12 and column NAME give "T12NAME".
    const QString alias = u'T' + QString::number(joinIndex) + column;
    if (alias.size() <= kMaxIdentifierLength)
        return alias;
    // toLatin1 turns any non-Latin character into "?", so such characters all give the same
    // checksum input.
    const QByteArray latin = column.toLatin1();
    // qChecksum gives a 16-bit CRC, which is written as four zero-padded hex digits and
    // upper-cased, so the tail is always 5 characters, for example "_00AF".
    const QString tail = QStringLiteral("_%1").arg(qChecksum(latin), 4, 16, QChar(u'0')).toUpper();
    // 31 − 5 leaves the first 26 characters of the alias before the tail, so a shortened alias is
    // exactly 31 characters long.
    return alias.left(kMaxIdentifierLength - tail.size()) + tail;
}

}  // namespace korvanta
