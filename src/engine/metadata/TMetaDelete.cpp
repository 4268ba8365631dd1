// Deleting metadata: what is still in use is refused with a report of every
// use; what may go goes with its schema in one transaction, in an order in
// which each statement still finds what it needs.
#include "TRecMeta.h"

namespace korvanta {

namespace {

// One usage query: a heading and, for a grouped query, a line per row.
struct Use {
    // Each "%d" is replaced by the id before the query runs; a query may instead take the id
    // through a named parameter.
    QString sql;
    // Decoded as UTF-8 when added; for a grouped query it is added once, above the row lines.
    const char* heading;
    const char* line = nullptr;  // null: a count query whose heading takes the count
};

// "%s" takes a column as text, "%d" as a number, in the order of the select list.
QString FormatRow(const QString& fmt, FbStatement& q)
{
    // Example: fmt `  - в объекте "%s" %d раз(а)` with a row ("A", 3) gives `  - в объекте "A" 3
    // раз(а)`.
    QString out;
    int col = 0;
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        // Each placeholder takes the next column whatever its kind, so the placeholders must match
        // the select list in number and order; a '%' before anything else, or at the end, is
        // copied as it is.
        if (fmt[i] == u'%' && i + 1 < fmt.size() && (fmt[i + 1] == u's' || fmt[i + 1] == u'd')) {
            const Value v = q.Field(col++);
            // A null column printed as a number shows 0.
            out += fmt[i + 1] == u's' ? v.asString() : QString::number(v.isNull() ? 0 : v.asInteger());
            ++i;
        } else {
            out += fmt[i];
        }
    }
    return out;
}

void Run(TDB& db, const Use& u, qint64 id, QStringList& lines, const char* param = nullptr)
{
    auto q = db.CreateIBSQLS(false);
    // Every "%d" is replaced, so a query naming the id several times (as the DATFLD_ID, ROWFLD_ID,
    // COLFLD_ID one does) needs no parameters.
    q->SetSQL(QString(u.sql).replace(QStringLiteral("%d"), QString::number(id)));
    // Queries written with a ":NAME" parameter receive the id here instead.
    if (param)
        q->SetParam(QString::fromLatin1(param), Value(id));
    q->ExecQuery();
    if (!u.line) {
        // An empty result counts as zero, and zero adds no line, so an unused item yields nothing.
        const qint64 n = q->Eof() ? 0 : q->Field(0).asInteger();
        if (n > 0)
            lines << QString::fromUtf8(u.heading).replace(QStringLiteral("%d"), QString::number(n));
    } else if (!q->Eof()) {
        // The heading is added only when there are rows, then one formatted line per row.
        lines << QString::fromUtf8(u.heading);
        for (; !q->Eof(); q->Next())
            lines << FormatRow(QString::fromUtf8(u.line), *q);
    }
    q->Close();
}

// The field usages shared by field and link deletion, in this order: object tables, child-link
// tables, filters and filter paths of objects and of child links, formulas and their paths, value
// templates and their paths, and document templates. TreeUsage picks entries 2 to 9 by position,
// so the order matters.
const Use kCommon[] = {
    {"select T2.OBJ_NAME, count(*)\nfrom TBLIT T0\njoin TBL T1 on T1.TBL_ID = T0.TBL_ID\njoin OBJ T2 on T2.OBJ_ID = T1.OBJ_ID\n"
     "where T0.FLD_ID = %d\ngroup by T2.OBJ_NAME",
     "- используется в таблицах объектов:", "  - в объекте \"%s\" %d раз(а)"},
    {"select T3.OBJ_NAME, T5.OBJ_NAME, count(*)\nfrom TBLIT T0\njoin TBL T1 on T1.TBL_ID = T0.TBL_ID and TMDC_ID is null\n"
     "join DEP T2 on T2.DEP_ID = T1.DEP_ID\njoin OBJ T3 on T3.OBJ_ID = T2.OBJ_ID\njoin FLD T4 on T4.FLD_ID = T2.FLD_ID\n"
     "join OBJ T5 on T5.OBJ_ID = T4.OBJ_ID\nwhere T0.FLD_ID = %d\ngroup by T3.OBJ_NAME, T5.OBJ_NAME",
     "- используется в таблицах дочерних связей:", "  - в род. объекте \"%s\" в доч. объекте \"%s\" %d раз(а)"},
    {"select T2.OBJ_NAME, T3.USR_NAME, T1.FLTR_NAME, count(*)\nfrom FLTRIT T0\njoin FLTR T1 on T1.FLTR_ID = T0.FLTR_ID\n"
     "join OBJ T2 on T2.OBJ_ID = T1.OBJ_ID\nleft join USR T3 on T3.USR_ID = T1.USR_ID\nwhere T0.FLD_ID = %d\n"
     "group by T2.OBJ_NAME, T3.USR_NAME, T1.FLTR_NAME",
     "- используется в фильтрах объектов:", "  - в объекте \"%s\", у пользователя \"%s\", в фильтре \"%s\" %d раз(а)"},
    {"select T3.OBJ_NAME, T4.USR_NAME, T2.FLTR_NAME, count(*)\nfrom FLTRITPT T0\njoin FLTRIT T1 on T1.FLTRIT_ID = T0.FLTRIT_ID\n"
     "join FLTR T2 on T2.FLTR_ID = T1.FLTR_ID\njoin OBJ T3 on T3.OBJ_ID = T2.OBJ_ID\nleft join USR T4 on T4.USR_ID = T2.USR_ID\n"
     "where T0.FLD_ID = %d\ngroup by T3.OBJ_NAME, T4.USR_NAME, T2.FLTR_NAME",
     "- используется в пути к полю в фильтрах объектов:",
     "  - в объекте \"%s\", у пользователя \"%s\", в фильтре \"%s\" %d раз(а)"},
    {"select T3.OBJ_NAME, T5.OBJ_NAME, T6.USR_NAME, T1.FLTR_NAME, count(*)\nfrom FLTRIT T0\n"
     "join FLTR T1 on T1.FLTR_ID = T0.FLTR_ID\njoin DEP T2 on T2.DEP_ID = T1.DEP_ID\njoin OBJ T3 on T3.OBJ_ID = T2.OBJ_ID\n"
     "join FLD T4 on T4.FLD_ID = T2.FLD_ID\njoin OBJ T5 on T5.OBJ_ID = T4.OBJ_ID\nleft join USR T6 on T6.USR_ID = T1.USR_ID\n"
     "where T0.FLD_ID = %d\ngroup by T3.OBJ_NAME, T5.OBJ_NAME, T6.USR_NAME, T1.FLTR_NAME",
     "- используется в фильтрах дочерних связей:",
     "  - в род. объекте \"%s\" в доч. объекте \"%s\", у пользователя \"%s\", в фильтре \"%s\" %d раз(а)"},
    {"select T4.OBJ_NAME, T6.OBJ_NAME, T7.USR_NAME, T2.FLTR_NAME, count(*)\nfrom FLTRITPT T0\n"
     "join FLTRIT T1 on T1.FLTRIT_ID = T0.FLTRIT_ID\njoin FLTR T2 on T2.FLTR_ID = T1.FLTR_ID\n"
     "join DEP T3 on T3.DEP_ID = T2.DEP_ID\njoin OBJ T4 on T4.OBJ_ID = T3.OBJ_ID\njoin FLD T5 on T5.FLD_ID = T3.FLD_ID\n"
     "join OBJ T6 on T6.OBJ_ID = T5.OBJ_ID\nleft join USR T7 on T7.USR_ID = T2.USR_ID\nwhere T0.FLD_ID = %d\n"
     "group by T4.OBJ_NAME, T6.OBJ_NAME, T7.USR_NAME, T2.FLTR_NAME",
     "- используется в пути к полю в фильтрах дочерних связей:",
     "  - в род. объекте \"%s\" в доч. объекте \"%s\", у пользователя \"%s\", в фильтре \"%s\" %d раз(а)"},
    {"select T2.OBJ_NAME, T1.FLD_NAME, count(*)\nfrom FRMLIT T0\njoin FLD T1 on T1.FLD_ID = T0.FLD_ID\n"
     "join OBJ T2 on T2.OBJ_ID = T1.OBJ_ID\nwhere T0.FLD_ID_VALUE = %d\ngroup by T2.OBJ_NAME, T1.FLD_NAME",
     "- используется в формулах полей:", "  - в объекте \"%s\" в поле \"%s\" %d раз(а)"},
    {"select T3.OBJ_NAME, T2.FLD_NAME, count(*)\nfrom FRMLITPT T0\njoin FRMLIT T1 on T1.FRMLIT_ID = T0.FRMLIT_ID\n"
     "join FLD T2 on T2.FLD_ID = T1.FLD_ID\njoin OBJ T3 on T3.OBJ_ID = T2.OBJ_ID\nwhere T0.FLD_ID = %d\n"
     "group by T3.OBJ_NAME, T2.FLD_NAME",
     "- используется в пути к полю в формулах полей:", "  - в объекте \"%s\" в поле \"%s\" %d раз(а)"},
    {"select T1.OBJ_NAME, count(*)\nfrom OBJVALUE T0\njoin OBJ T1 on T1.OBJ_ID = T0.OBJ_ID\nwhere T0.FLD_ID = %d\n"
     "group by T1.OBJ_NAME",
     "- используется в шаблонах значения объектов:", "  - в объекте \"%s\" %d раз(а)"},
    {"select T2.OBJ_NAME, count(*)\nfrom OBJVALPT T0\njoin OBJVALUE T1 on T1.OBJVALUE_ID = T0.OBJVALUE_ID\n"
     "join OBJ T2 on T2.OBJ_ID = T1.OBJ_ID\nwhere T0.FLD_ID = %d\ngroup by T2.OBJ_NAME",
     "- используется в пути к полю в шаблонах значения объектов:", "  - в объекте \"%s\" %d раз(а)"},
    {"select T2.TMDC_NAME\nfrom TBLIT T0\njoin TBL T1 on T1.TBL_ID = T0.TBL_ID\njoin TMDC T2 on T2.TMDC_ID = T1.TMDC_ID\n"
     "where T0.FLD_ID = %d\ngroup by T2.TMDC_NAME",
     "- используется в шаблонах документов:", "  - в шаблоне документа \"%s\""},
};

// Runs every kCommon entry for one field id, appending lines in table order.
void CommonUsage(TDB& db, qint64 fldId, QStringList& lines)
{
    for (const Use& u : kCommon)
        Run(db, u, fldId, lines);
}

// The pivot reports whose path to a data, column or row field passes the field.
QString PivotPath(const char* table)
{
    // Example: "STDATPT" gives a query over STDATPT joined to ST listing report names. arg fills
    // only %1, and "%d" stays for Run to replace.
    return QStringLiteral("select T1.ST_NAME\nfrom %1 T0\njoin ST T1 on T1.ST_ID = T0.ST_ID\nwhere T0.FLD_ID = %d\n"
                          "order by T1.ST_NAME")
        .arg(QString::fromLatin1(table));
}

void Refuse(const QString& heading, const QStringList& lines)
{
    // With no lines the call simply returns. Otherwise the heading, which ends in CRLF, is
    // followed by every line joined with CRLF, so all reasons show at once.
    if (!lines.isEmpty())
        RaiseMsg(heading + lines.join(QStringLiteral("\r\n")));
}

void Exec(TDB& db, const QString& sql, const char* param, const Value& v)
{
    // Runs one statement with one named parameter and closes it; the caller's transaction
    // surrounds it.
    auto q = db.CreateIBSQLC();
    q->SetSQL(sql);
    q->SetParam(QString::fromLatin1(param), v);
    q->ExecQuery();
    q->Close();
}

// The cascade-delete trigger of a link names the child's table: it goes before the table or column does.
void DropDelTrigger(TDB& db, const TDep& dep)
{
    // Only links whose DelTr is set have such a trigger; both table names are needed to find it.
    if (dep.DelTr())
        db.DropFKTrigger(dep.ParentObj->Table(), dep.ChildFld->Obj->Table());
}

}  // namespace

const TDep* TreeLinkOf(const TObj& obj)
{
    // The first parent link whose parent object is a tree, in ParentList order; nullptr when there
    // is none.
    for (const TDep* d : obj.ParentList)
        if (d->ParentObj && d->ParentObj->Tree())
            return d;
    return nullptr;
}

const TDep* TreeLinkOf(const TObj* obj)
{
    // A null object gives nullptr.
    return obj ? TreeLinkOf(*obj) : nullptr;
}

// Reports child links of the object, its fields used in child-link tables and in document
// templates, and trigger rows naming its fields; an empty list means it may go.
QStringList ObjUsage(TDB& db, qint64 objId)
{
    QStringList lines;
    // Any DEP row carrying this object's id blocks deletion.
    Run(db, {"select count(*)\nfrom DEP T0\nwhere T0.OBJ_ID = :OBJ_ID", "- есть дочерние связи"}, objId, lines, "OBJ_ID");
    Run(db,
        {"select T4.OBJ_NAME, T6.OBJ_NAME, count(*)\nfrom TBLIT T0\njoin FLD T1 on T1.FLD_ID = T0.FLD_ID and T1.OBJ_ID = :OBJ_ID\n"
         "join TBL T2 on T2.TBL_ID = T0.TBL_ID and T2.TMDC_ID is null\njoin DEP T3 on T3.DEP_ID = T2.DEP_ID\n"
         "join OBJ T4 on T4.OBJ_ID = T3.OBJ_ID\njoin FLD T5 on T5.FLD_ID = T3.FLD_ID\njoin OBJ T6 on T6.OBJ_ID = T5.OBJ_ID\n"
         "group by T4.OBJ_NAME, T6.OBJ_NAME",
         "- поля используются в таблицах дочерних связей:", "  - в род. объекте \"%s\" в доч. объекте \"%s\" %d раз(а)"},
        objId, lines, "OBJ_ID");
    Run(db,
        {"select T4.TMDC_NAME, T6.OBJ_NAME, count(*)\nfrom TBLIT T0\njoin FLD T1 on T1.FLD_ID = T0.FLD_ID and T1.OBJ_ID = :OBJ_ID\n"
         "join TBL T2 on T2.TBL_ID = T0.TBL_ID and T2.TMDC_ID is not null\njoin DEP T3 on T3.DEP_ID = T2.DEP_ID\n"
         "join TMDC T4 on T4.TMDC_ID = T2.TMDC_ID\njoin FLD T5 on T5.FLD_ID = T3.FLD_ID\njoin OBJ T6 on T6.OBJ_ID = T5.OBJ_ID\n"
         "group by T4.TMDC_NAME, T6.OBJ_NAME",
         "- поля используются в шаблонах документов:", "  - в шаблоне документа \"%s\" в доч. объекте \"%s\" %d раз(а)"},
        objId, lines, "OBJ_ID");
    // The join uses OR over three columns, so a trigger naming two of the object's fields counts
    // twice.
    Run(db,
        {"select count(*)\nfrom TRI T0\njoin FLD T1 on T1.FLD_ID = T0.SFLD_ID or T1.FLD_ID = T0.S2FLD_ID or T1.FLD_ID = T0.DFLD_ID\n"
         "where T1.OBJ_ID = :OBJ_ID",
         "- поля используются в триггерах %d раз(а)"},
        objId, lines, "OBJ_ID");
    return lines;
}

QStringList FldUsage(TDB& db, const TFld& fld)
{
    QStringList lines;
    const qint64 id = fld.Id();
    // A system field always gets a line, so it is refused even when nothing else uses it.
    if (fld.Sys())
        lines << QStringLiteral("- системное поле");
    Run(db, {"select count(*) from CTRL where FLD_ID = %d", "- используется в карточках %d раз(а)"}, id, lines);
    // One line per pivot report using the field directly as its data, row or column field.
    Run(db, {"select ST_NAME\nfrom ST T0\nwhere T0.DATFLD_ID = %d or T0.ROWFLD_ID = %d or T0.COLFLD_ID = %d",
             "- используется в сводных таблицах:", "  - в сводной таблице \"%s\""},
        id, lines);
    const std::pair<const char*, const char*> paths[] = {
        {"STDATPT", "- используется в пути к полю данных в сводных таблицах:"},
        {"STCOLPT", "- используется в пути к полю столбца в сводных таблицах:"},
        {"STROWPT", "- используется в пути к полю строки в сводных таблицах:"}};
    // Three path tables, each with its own heading, sharing one line format.
    for (const auto& [table, heading] : paths)
        Run(db, {PivotPath(table), heading, "  - в сводной таблице \"%s\""}, id, lines);
    CommonUsage(db, id, lines);
    // Trigger rows naming the field in any of the three columns, then triggers attached to links
    // whose DEP row has this FLD_ID.
    Run(db, {"select count(*)\nfrom TRI T0\nwhere T0.SFLD_ID = %d or T0.DFLD_ID = %d or T0.S2FLD_ID = %d",
             "- используется в триггерах %d раз(а)"},
        id, lines);
    Run(db, {"select count(*)\nfrom DEP T0\njoin TRI T1 on T1.DEP_ID = T0.DEP_ID\nwhere FLD_ID = %d",
             "- используется в триггерах как поле связи %d раз(а)"},
        id, lines);
    return lines;
}

QStringList DepUsage(TDB& db, const TDep& dep)
{
    QStringList lines;
    // Counts trigger rows attached to the link itself.
    Run(db, {"select count(*)\nfrom TRI T0\nwhere T0.DEP_ID = :DEP_ID", "- связь используются в триггерах %d раз(а)"},
        dep.Id(), lines, "DEP_ID");
    // Everything after that is checked on the child field that carries the link.
    const qint64 fld = dep.ChildFld->Id();
    CommonUsage(db, fld, lines);
    Run(db,
        {"select T2.OBJ_NAME, count(*)\nfrom CTRL T0\njoin FLD T1 on T1.FLD_ID = T0.FLD_ID\njoin OBJ T2 on T2.OBJ_ID = T1.OBJ_ID\n"
         "where T0.FLD_ID = :FLD_ID\ngroup by T2.OBJ_NAME",
         "- поле связи используется в карточках объектов:", "  - в объекте \"%s\" %d раз(а)"},
        fld, lines, "FLD_ID");
    // Unlike FldUsage, pivot paths here are grouped by the pivot's object with a count, not listed
    // by report name.
    const std::pair<const char*, const char*> paths[] = {
        {"select T2.OBJ_NAME, count(*)\nfrom STDATPT T0\njoin ST T1 on T1.ST_ID = T0.ST_ID\njoin OBJ T2 on T2.OBJ_ID = T1.OBJ_ID\n"
         "where T0.FLD_ID = %d\ngroup by T2.OBJ_NAME",
         "- поле связи используется в пути к полю данных в сводных таблицах:"},
        {"select T2.OBJ_NAME, count(*)\nfrom STCOLPT T0\njoin ST T1 on T1.ST_ID = T0.ST_ID\njoin OBJ T2 on T2.OBJ_ID = T1.OBJ_ID\n"
         "where T0.FLD_ID = %d\ngroup by T2.OBJ_NAME",
         "- поле связи используется в пути к полю столбца в сводных таблицах:"},
        {"select T2.OBJ_NAME, count(*)\nfrom STROWPT T0\njoin ST T1 on T1.ST_ID = T0.ST_ID\njoin OBJ T2 on T2.OBJ_ID = T1.OBJ_ID\n"
         "where T0.FLD_ID = %d\ngroup by T2.OBJ_NAME",
         "- поле связи используется в пути к полю строки в сводных таблицах:"}};
    for (const auto& [sql, heading] : paths)
        Run(db, {sql, heading, "  - в объекте \"%s\" %d раз(а)"}, fld, lines);
    return lines;
}

QStringList TreeUsage(TDB& db, const TObj& obj)
{
    QStringList lines;
    // Only an object with a tree parent link has anything to report; otherwise the list stays
    // empty.
    const TDep* link = TreeLinkOf(obj);
    if (!link)
        return lines;
    // treeId is the tree object, and grp is the child field that links this object to it.
    const qint64 treeId = link->ParentObj->Id(), grp = link->ChildFld->Id();
    // Any field of the tree object used in any object's table blocks deletion.
    Run(db,
        {"select T2.OBJ_NAME, count(*)\nfrom TBLIT T0\njoin TBL T1 on T1.TBL_ID = T0.TBL_ID\njoin OBJ T2 on T2.OBJ_ID = T1.OBJ_ID\n"
         "join FLD T3 on T3.FLD_ID = T0.FLD_ID\nwhere T3.OBJ_ID = %d\ngroup by T2.OBJ_NAME",
         "- используется в таблицах объектов:", "  - в объекте \"%s\" %d раз(а)"},
        treeId, lines);
    Run(db,
        {"select T3.OBJ_NAME, T5.OBJ_NAME, count(*)\nfrom TBLIT T0\njoin TBL T1 on T1.TBL_ID = T0.TBL_ID and TMDC_ID is null\n"
         "join DEP T2 on T2.DEP_ID = T1.DEP_ID\njoin OBJ T3 on T3.OBJ_ID = T2.OBJ_ID\njoin FLD T4 on T4.FLD_ID = T2.FLD_ID\n"
         "join OBJ T5 on T5.OBJ_ID = T4.OBJ_ID\njoin FLD T6 on T6.FLD_ID = T0.FLD_ID\nwhere T6.OBJ_ID = %d\n"
         "group by T3.OBJ_NAME, T5.OBJ_NAME",
         "- используется в таблицах дочерних связей:", "  - в род. объекте \"%s\" в доч. объекте \"%s\" %d раз(а)"},
        treeId, lines);
    Run(db,
        {"select T2.OBJ_NAME, count(*)\nfrom CTRL T0\njoin FLD T1 on T1.FLD_ID = T0.FLD_ID\njoin OBJ T2 on T2.OBJ_ID = T1.OBJ_ID\n"
         "where T0.FLD_ID = :FLD_ID\ngroup by T2.OBJ_NAME",
         "- используется в карточках объектов:", "  - в объекте \"%s\" %d раз(а)"},
        grp, lines, "FLD_ID");
    // Filters, formulas, pivot reports and value templates that read the group
    // field would be left pointing at a column that is gone.
    QStringList more;
    // Entries 2 to 9 of kCommon: filters and their paths, formulas and their paths, value
    // templates and their paths. The two table entries and the last one, document templates, are
    // left out.
    for (size_t i = 2; i < std::size(kCommon) - 1; ++i)
        Run(db, kCommon[i], grp, more);
    for (const char* table : {"STDATPT", "STCOLPT", "STROWPT"})
        Run(db, {PivotPath(table), "- используется в сводных таблицах:", "  - в сводной таблице \"%s\""}, grp, more);
    Run(db, {"select ST_NAME\nfrom ST T0\nwhere T0.DATFLD_ID = %d or T0.ROWFLD_ID = %d or T0.COLFLD_ID = %d",
             "- используется в сводных таблицах:", "  - в сводной таблице \"%s\""},
        grp, more);
    // These lines follow the table and card lines. The same pivot heading may appear up to four
    // times, once per query with rows.
    lines << more;
    return lines;
}

void CheckDeleteObj(TObjList& list, qint64 objId)
{
    // The result of GetObjById is dereferenced at once, so the id must name a loaded object.
    if (list.GetObjById(objId)->Sys())
        RaiseMsg(QStringLiteral("Системный объект удалить нельзя."));
    // Every usage line is raised in one message, after the system check.
    Refuse(QStringLiteral("Объект не может быть удален по следующим причинам:\r\n"), ObjUsage(list.db(), objId));
}

void DeleteObj(TObjList& list, qint64 objId)
{
    TDB& db = list.db();
    TObj* obj = list.GetObjById(objId);
    // The check runs before any transaction opens, so a refusal changes nothing.
    CheckDeleteObj(list, objId);
    std::vector<qint64> parents;
    const TDep* treeLink = TreeLinkOf(obj);
    // Captured before the rows go, for dropping the tree's table and reloading it afterwards.
    const TObj* tree = treeLink ? treeLink->ParentObj : nullptr;
    {
        ChangeTransaction tr(db);
        // Each parent link's delete trigger names this object's table, so it is dropped before
        // DropTable; parent ids are kept for the reloads.
        for (const TDep* d : obj->ParentList) {
            DropDelTrigger(db, *d);
            parents.push_back(d->ParentObj->Id());
        }
        // Formula items belonging to the object's fields go first.
        Exec(db, QStringLiteral("delete from FRMLIT where FLD_ID in\n(select FLD_ID from FLD where OBJ_ID = :OBJ_ID)"), "OBJ_ID",
             Value(objId));
        // The links' rows go while their fields still say which they are.
        auto q = db.CreateIBSQLC();
        q->SetSQL(QStringLiteral("delete from DEP where FLD_ID in (select FLD_ID from FLD where OBJ_ID = :OBJ_ID and "
                                 "FLDTYPE_ID = :FLDTYPE_ID)"));
        q->SetParam(QStringLiteral("OBJ_ID"), Value(objId));
        // ftFK is turned into the database's type code so that only link fields match.
        q->SetParam(QStringLiteral("FLDTYPE_ID"), db.FldTypeToCode(ftFK));
        q->ExecQuery();
        q->Close();
        // Value templates name fields of their own object: they go before the fields do.
        Exec(db, QStringLiteral("delete from OBJVALUE where OBJ_ID = :OBJ_ID"), "OBJ_ID", Value(objId));
        // The tree's value templates go as well, since its table and OBJ row are removed below.
        if (tree)
            Exec(db, QStringLiteral("delete from OBJVALUE where OBJ_ID = :OBJ_ID"), "OBJ_ID", Value(tree->Id()));
        Exec(db, QStringLiteral("delete from OBJ where OBJ_ID = :OBJ_ID"), "OBJ_ID", Value(objId));
        // The catalogue row first, then the table, which is dropped together with its primary key
        // column name.
        db.DropTable(obj->Table(), obj->PKFld->Field());
        // The tree's table and OBJ row go after the object's, in the same transaction.
        if (tree) {
            db.DropTable(tree->Table(), tree->PKFld->Field());
            Exec(db, QStringLiteral("delete from OBJ where OBJ_ID = :OBJ_ID"), "OBJ_ID", Value(tree->Id()));
        }
        tr.Commit();
    }
    // Ids are read before the reloads, which work by id. The tree is reloaded once and skipped
    // among the parents, and 0 means there is no tree.
    const qint64 treeId = tree ? tree->Id() : 0;
    list.ReloadObj(objId);
    if (treeId)
        list.ReloadObj(treeId);
    for (qint64 p : parents)
        if (p != treeId)
            list.ReloadObj(p);
}

void CheckDeleteFld(TObjList& list, qint64 fldId)
{
    Refuse(QStringLiteral("Поле не может быть удалено по следующим причинам:\r\n"),
           FldUsage(list.db(), *list.GetFldById(fldId)));
}

void DeleteFld(TObjList& list, qint64 fldId)
{
    TDB& db = list.db();
    TFld* fld = list.GetFldById(fldId);
    CheckDeleteFld(list, fldId);
    TObj* obj = fld->Obj;
    const TDep* link = nullptr;
    // If several parent links used the same field, the last one in ParentList is kept.
    for (const TDep* d : obj->ParentList)
        if (d->ChildFld == fld)
            link = d;
    const qint64 objId = obj->Id(), parentId = link ? link->ParentObj->Id() : 0;
    {
        ChangeTransaction tr(db);
        if (link)
            DropDelTrigger(db, *link);
        // A virtual field has no column, so only its FLD row is deleted.
        if (!fld->Virt())
            db.DropField(obj->Table(), fld->Field());
        Exec(db, QStringLiteral("delete from FLD where FLD_ID = :FLD_ID"), "FLD_ID", Value(fldId));
        tr.Commit();
    }
    // When the field carried a link, the parent object is reloaded as well as the field's own
    // object.
    list.ReloadObj(objId);
    if (parentId)
        list.ReloadObj(parentId);
}

void CheckDeleteDep(TObjList& list, qint64 depId)
{
    const TDep* dep = list.GetDepById(depId);
    if (dep->Sys())
        RaiseMsg(QStringLiteral("Системную связь удалить нельзя."));
    Refuse(QStringLiteral("Связь не может быть удалена по следующим причинам:\r\n"), DepUsage(list.db(), *dep));
}

void DeleteDep(TObjList& list, qint64 depId)
{
    TDB& db = list.db();
    TDep* dep = list.GetDepById(depId);
    CheckDeleteDep(list, depId);
    // The ids are read before the transaction; the reloads after it use these ids, not the
    // pointer.
    const qint64 parentId = dep->ParentObj->Id(), childId = dep->ChildFld->Obj->Id(), fldId = dep->ChildFld->Id();
    {
        ChangeTransaction tr(db);
        DropDelTrigger(db, *dep);
        // The link's row first: deleting its field would take it along.
        Exec(db, QStringLiteral("delete from DEP where DEP_ID = :DEP_ID"), "DEP_ID", Value(depId));
        // Then the column and, last, the field's FLD row.
        db.DropField(dep->ChildFld->Obj->Table(), dep->ChildFld->Field());
        Exec(db, QStringLiteral("delete from FLD where FLD_ID = :FLD_ID"), "FLD_ID", Value(fldId));
        tr.Commit();
    }
    list.ReloadObj(childId);
    list.ReloadObj(parentId);
}

void CheckDeleteLayout(TObjList& list, const QString& table, qint64 id)
{
    TDB& db = list.db();
    // Only these three layout tables are accepted, each with its own refusal text.
    const std::pair<const char*, const char*> refusals[] = {{"CRD", "Системную карточку удалить нельзя."},
                                                            {"TBL", "Системную таблицу удалить нельзя."},
                                                            {"DETBK", "Системный набор вкладок удалить нельзя."}};
    const char* refusal = nullptr;
    for (const auto& [t, msg] : refusals)
        if (table == QLatin1String(t))
            refusal = msg;
    // Any other table name raises before a query runs.
    if (!refusal)
        RaiseMsgFmt(QStringLiteral("Таблица \"%s\" не хранит макетов."), {table});
    // Example: table "CRD" and id 7 reads CRD_SYS from CRD where CRD_ID = 7.
    const Value sys = db.SelVals(table + QStringLiteral("_SYS"), table, {table + QStringLiteral("_ID")}, {id});
    // A null flag counts as not system.
    if (!sys.isNull() && sys.asBoolean())
        RaiseMsg(QString::fromUtf8(refusal));
}

void DeleteLayout(TObjList& list, const QString& table, qint64 id)
{
    // The check repeats here, so a direct call also refuses system layouts.
    CheckDeleteLayout(list, table, id);
    TDB& db = list.db();
    ChangeTransaction tr(db);
    // Deletes the row by the table's _ID column inside its own change transaction.
    db.DelRows(table, {table + QStringLiteral("_ID")}, {id}, 1);
    tr.Commit();
}

TRowDeleter MetaDeleter(TObjList& list, const QString& table)
{
    // Row keys arrive as Value and are turned into integers for the functions above.
    auto key = [](const Value& id) { return id.asInteger(); };
    // Every returned lambda keeps this pointer, so the list must outlive the deleter.
    TObjList* l = &list;
    if (table == u"OBJ")
        return {[=](const Value& id) { CheckDeleteObj(*l, key(id)); }, [=](const Value& id) { DeleteObj(*l, key(id)); }};
    if (table == u"FLD")
        return {[=](const Value& id) { CheckDeleteFld(*l, key(id)); }, [=](const Value& id) { DeleteFld(*l, key(id)); }};
    if (table == u"DEP")
        return {[=](const Value& id) { CheckDeleteDep(*l, key(id)); }, [=](const Value& id) { DeleteDep(*l, key(id)); }};
    // The layout lambdas capture the table name by copy, so it outlives the caller's string.
    if (table == u"CRD" || table == u"TBL" || table == u"DETBK")
        return {[=](const Value& id) { CheckDeleteLayout(*l, table, key(id)); },
                [=](const Value& id) { DeleteLayout(*l, table, key(id)); }};
    // Any other table gets an empty TRowDeleter.
    return {};
}

}  // namespace korvanta
