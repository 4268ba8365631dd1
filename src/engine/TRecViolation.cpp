// Database constraint violations turned into the system's messages.
#include "TRec.h"

#include "db/TDB.h"

namespace korvanta {

// Turns a constraint-violation error into a user-facing message raised through RaiseMsgFmt, naming
// the object and its field display names instead of the database table and column names; a message
// starting with neither known prefix is not handled here.
void TRec::MapViolation(const FbError& e) const
{
    const QString msg = e.message();
    // Quoted names are read as tokens: values may hold commas, brackets and quotes.
    auto quoted = [&](qsizetype from, qsizetype* end) -> QString {
        const qsizetype a = msg.indexOf(u'"', from);
        if (a < 0)
            return QString();
        const qsizetype b = msg.indexOf(u'"', a + 1);
        if (b < 0)
            return QString();
        if (end)
            *end = b + 1;
        return msg.mid(a + 1, b - a - 1);
    };
    auto objOf = [&](const QString& table) {
        TObj* o = List.FindObjByTable(table);
        // An unknown or empty table name falls back to obj_, so obj is never null below.
        return o ? o : obj_;
    };
    if (msg.startsWith(QStringLiteral("violation of PRIMARY or UNIQUE KEY constraint "))) {
        qsizetype pos = 0;
        // Only moves pos past the constraint name, so the next quoted token read is the table.
        quoted(0, &pos);                    // the constraint
        const QString table = quoted(pos, &pos);
        TObj* obj = objOf(table);
        QStringList parts;
        const qsizetype open = msg.indexOf(u'(', pos);
        qsizetype i = open + 1;
        // Walks the "COLUMN" = value pairs inside the parentheses; with no '(' open is -1 and
        // parts stays empty.
        while (open >= 0 && i < msg.size() && msg[i] != u')') {
            while (i < msg.size() && (msg[i] == u' ' || msg[i] == u','))
                ++i;
            // Stops at anything other than a quoted column name, such as trailing text.
            if (i >= msg.size() || msg[i] != u'"')
                break;
            qsizetype after = i;
            const QString column = quoted(i, &after);
            i = after;
            // " = " then the value: a quoted literal ('' inside) or up to ", " / ")".
            qsizetype v = msg.indexOf(u'=', i);
            if (v < 0)
                break;
            v += 1;
            while (v < msg.size() && msg[v] == u' ')
                ++v;
            qsizetype ve = v;
            // A quoted literal like 'O''Brien' steps over each doubled quote and ends just past
            // the closing one, so the value keeps its quotes.
            if (ve < msg.size() && msg[ve] == u'\'') {
                ++ve;
                while (ve < msg.size()) {
                    if (msg[ve] == u'\'' && ve + 1 < msg.size() && msg[ve + 1] == u'\'') {
                        ve += 2;
                        continue;
                    }
                    if (msg[ve] == u'\'') {
                        ++ve;
                        break;
                    }
                    ++ve;
                }
            } else {
                // An unquoted value ends at the next comma or ')'.
                while (ve < msg.size() && msg[ve] != u',' && msg[ve] != u')')
                    ++ve;
            }
            const TFld* f = obj->FldList.FindByField(column);
            parts << (f ? f->Name() : column) + QStringLiteral(" = ") + msg.mid(v, ve - v).trimmed();
            i = ve;
        }
        RaiseMsgFmt(QStringLiteral("Попытка нарушения уникальности полей (%s) объекта \"%s\"."),
                    {parts.join(QStringLiteral(", ")), obj->Name()});
    }
    if (msg.startsWith(QStringLiteral("violation of FOREIGN KEY constraint "))) {
        qsizetype pos = 0;
        const QString constraint = quoted(0, &pos);
        const QString table = quoted(pos, &pos);
        TObj* obj = objOf(table);
        // The constraint is named "FK_" + table + "_" + column.
        const QString prefix = QStringLiteral("FK_") + table + u'_';
        // For constraint FK_ORDERS_CLIENT_ID on table ORDERS the column is CLIENT_ID; a name
        // without the prefix is used whole.
        const QString column = constraint.startsWith(prefix) ? constraint.mid(prefix.size()) : constraint;
        const TFld* f = obj->FldList.FindByField(column);
        RaiseMsgFmt(QStringLiteral("Попытка нарушения целостности поля \"%s\" объекта \"%s\"."),
                    {f ? f->Name() : column, obj->Name()});
    }
}

}  // namespace korvanta
