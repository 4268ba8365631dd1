/*
 * Turns a database error from a failed write or delete into the system's message, naming the
 * object and its fields instead of the table and its columns. RaiseWriteViolation maps the error's
 * table to its object through the list, then either splits a unique key's text with KeyParts into
 * column and value pairs or takes the column from a link constraint's name. RaiseDeleteViolation
 * names the object whose records still refer to the row, or reports a table in use.
 * RaiseWriteViolation returns without a message only when the error carries no violation;
 * RaiseDeleteViolation returns when neither of its cases matches.
 */
#include "Violation.h"

#include "catalogue/TObj.h"
#include "db/FbClient.h"
#include "db/ExceptionPos.h"

#include <QStringList>

namespace korvanta {

namespace {

// The key's columns and values as the engine writes them: ("A" = 1, "B" = 'it''s').
// Names are quoted; a value is a quoted literal ('' inside) or runs to ", " or ")".
std::vector<std::pair<QString, QString>> KeyParts(const QString& key)
{
    // Parsing stops at the first malformed part and returns the pairs read so far, so an
    // unreadable key yields fewer or no pairs rather than an error.
    std::vector<std::pair<QString, QString>> parts;
    qsizetype i = key.indexOf(u'(');
    if (i < 0)
        return parts;
    ++i;
    while (i < key.size() && key[i] != u')') {
        while (i < key.size() && (key[i] == u' ' || key[i] == u','))
            ++i;
        if (i >= key.size() || key[i] != u'"')
            break;
        const qsizetype nameEnd = key.indexOf(u'"', i + 1);
        if (nameEnd < 0)
            break;
        const QString column = key.mid(i + 1, nameEnd - i - 1);
        qsizetype v = key.indexOf(u'=', nameEnd);
        if (v < 0)
            break;
        ++v;
        while (v < key.size() && key[v] == u' ')
            ++v;
        qsizetype end = v;
        // A quoted value keeps its quotes and doubled quotes: for ("A" = 1, "B" = 'it''s') the
        // pairs are A with 1 and B with 'it''s'. The doubled quote is skipped as a pair, so only a
        // lone quote ends the literal.
        if (end < key.size() && key[end] == u'\'') {
            for (++end; end < key.size(); ++end) {
                if (key[end] == u'\'' && end + 1 < key.size() && key[end + 1] == u'\'') {
                    ++end;
                    continue;
                }
                if (key[end] == u'\'') {
                    ++end;
                    break;
                }
            }
        } else {
            while (end < key.size() && key[end] != u',' && key[end] != u')')
                ++end;
        }
        parts.emplace_back(column, key.mid(v, end - v).trimmed());
        i = end;
    }
    return parts;
}

}  // namespace

void RaiseWriteViolation(TObjList& list, TObj* obj, const FbError& e)
{
    const FbError::Violation kind = e.violation();
    if (kind == FbError::Violation::None)
        return;
    const QString table = e.tableName();
    // The table named by the error wins over the passed object, so a violation raised in another
    // object's table is reported against that object.
    if (TObj* o = list.FindObjByTable(table))
        obj = o;
    if (kind == FbError::Violation::Unique) {
        QStringList parts;
        for (const auto& [column, value] : KeyParts(e.keyValue())) {
            // A column with no matching field is shown by its raw column name.
            const TFld* f = obj->FldList.FindByField(column);
            parts << (f ? f->Name() : column) + QStringLiteral(" = ") + value;
        }
        RaiseMsgFmt(QStringLiteral("Попытка нарушения уникальности полей (%s) объекта \"%s\"."),
                    {parts.join(QStringLiteral(", ")), obj->Name()});
    }
    // A link's constraint is named "FK_" + table + "_" + column.
    const QString constraint = e.constraintName();
    // For table ORDERS and constraint FK_ORDERS_CLIENT the column is CLIENT. A name without the
    // prefix is looked up whole. Any violation other than a unique one reaches this message.
    const QString prefix = QStringLiteral("FK_") + table + u'_';
    const QString column = constraint.startsWith(prefix) ? constraint.mid(prefix.size()) : constraint;
    const TFld* f = obj->FldList.FindByField(column);
    RaiseMsgFmt(QStringLiteral("Попытка нарушения целостности поля \"%s\" объекта \"%s\"."),
                {f ? f->Name() : column, obj->Name()});
}

void RaiseDeleteViolation(TObjList& list, const FbError& e)
{
    if (e.violation() == FbError::Violation::ForeignKey) {
        // The link's table: the object whose records still refer to this one.
        const QString table = e.tableName();
        const TObj* child = list.FindObjByTable(table);
        RaiseMsgFmt(QStringLiteral("Данную запись нельзя удалить, т.к. она используется в объекте \"%s\"."),
                    {child ? child->Name() : table});
    }
    if (e.IsObjectInUse())
        RaiseMsg(QStringLiteral("Из этого объекта были прочитаны данные. Прелогиньтесь, чтобы удалить его.\n") + e.message());
}

}  // namespace korvanta
