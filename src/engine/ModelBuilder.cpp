/*
 * Writes the metadata rows that describe user objects, fields, links and formulas, and creates the
 * matching table, column and foreign key through TDB. Each helper returns the id of the row it
 * wrote so later calls can refer to it: an object comes before its fields, and a parent object
 * before a link to it. AddDefaultLayouts reads back what was written (FLD left-joined to DEP, and
 * OBJVALUE) and builds a list layout, one list per link, and a card from it. A link column's shown
 * field is looked up when AddDefaultLayouts runs, so a parent's template set after that call is
 * not reflected in the layout.
 */
#include "ModelBuilder.h"

#include "TCrd.h"

namespace korvanta {

qint64 ModelBuilder::AddObject(TDB& db, const QString& table, const QString& name, const QString& name2, bool tree,
                            bool hasTree)
{
    // The tree flag fills both OBJ_REF and OBJ_TREE, and the other flags start at 0.
    const qint64 id = db.InsRow("OBJ",
                                {"OBJ_TABLE", "OBJ_NAME", "OBJ_NAME2", "OBJ_REF", "OBJ_SYS", "OBJ_META", "OBJ_NOMENU",
                                 "OBJ_TREE", "OBJ_HASTREE", "OBJ_HASTMPL", "OBJ_FETCHALL"},
                                {table, name, name2, tree ? 1 : 0, 0, 0, 0, tree ? 1 : 0, hasTree ? 1 : 0, 0, 0}, true);
    // The key field is a system field (FLD_SYS 1) of type ftPK named table + "_ID", the same
    // column name CreateTable receives next, so the metadata and the schema name one column.
    db.InsRow("FLD", {"OBJ_ID", "FLD_FIELD", "FLD_NAME", "FLDTYPE_ID", "FLD_NOTNULL", "FLD_SYS"},
              {id, table + "_ID", "Код", db.FldTypeToCode(ftPK), 1, 1}, false);
    db.CreateTable(table, table + "_ID");
    return id;
}

qint64 ModelBuilder::AddField(TDB& db, qint64 objId, const QString& table, const QString& field, const QString& name,
                           TFldType type, int len, bool notNull, bool acc, const QString& sid)
{
    // A zero length and an empty sid are stored as NULL, not as 0 or an empty text.
    const qint64 id = db.InsRow("FLD",
                                {"OBJ_ID", "FLD_FIELD", "FLD_NAME", "FLDTYPE_ID", "FLD_LEN", "FLD_NOTNULL", "FLD_ACC",
                                 "FLD_SID"},
                                {objId, field, name, db.FldTypeToCode(type), len ? Value(len) : Value(),
                                 notNull ? 1 : 0, acc ? 1 : 0, sid.isEmpty() ? Value() : Value(sid)},
                                true);
    // The column is created with the same type, length and not-null flag that the FLD row records.
    db.CreateField(table, field, notNull, false, type, len);
    return id;
}

qint64 ModelBuilder::AddLink(TDB& db, qint64 objId, const QString& table, const QString& field, const QString& name,
                          qint64 parentObjId, const QString& parentTable, TFKRule rule, bool notNull, bool acc)
{
    // A link is an ftFK field with no length; its FLD row and column come from AddField like any
    // other field.
    const qint64 fld = AddField(db, objId, table, field, name, ftFK, 0, notNull, acc);
    // The DEP row ties the parent object to the new child field, with the delete rule stored as
    // its code.
    db.InsRow("DEP", {"OBJ_ID", "FLD_ID", "FKRULE_ID", "DEP_SYS", "DEP_DELTR"},
              {parentObjId, fld, db.FKRuleToCode(rule), 0, 0}, false);
    // A hierarchy made by the configurator keys its table by a generated column.
    auto q = db.CreateIBSQLS(true);  // the parent may be new in this very transaction
    // The parent's key column is looked up by type rather than assumed; with no such row (Eof) it
    // falls back to the name AddObject gives, for example parentTable "GRP" gives "GRP_ID".
    q->SetSQL(QStringLiteral("select FLD_FIELD from FLD where OBJ_ID = :OBJ_ID and FLDTYPE_ID = :FLDTYPE_ID"));
    q->SetParam(QStringLiteral("OBJ_ID"), Value(parentObjId));
    q->SetParam(QStringLiteral("FLDTYPE_ID"), db.FldTypeToCode(ftPK));
    q->ExecQuery();
    const QString parentKey = q->Eof() ? parentTable + QStringLiteral("_ID") : q->Field(0).asString();
    q->Close();
    // The foreign key is created only after the child column exists and the parent's key column is
    // known.
    db.CreateFK(table, parentTable, field, parentKey, rule);
    return fld;
}

// Each node becomes one FRMLIT row in the order given, so the caller's lft/rgt numbers must
// already form the tree. An empty constant and a zero field id are stored as NULL, and
// FRMLIT_HASPATH is 1 exactly when the node has a path.
void ModelBuilder::AddFormula(TDB& db, qint64 fldId, const std::vector<FNode>& nodes)
{
    for (const FNode& n : nodes) {
        const qint64 id = db.InsRow(
            "FRMLIT",
            {"FLD_ID", "FRMLIT_LFT", "FRMLIT_RGT", "FRMLFUNC_ID", "FLDTYPE_ID", "FRMLIT_VALUE", "FLD_ID_VALUE",
             "FRMLIT_HASPATH"},
            {fldId, n.lft, n.rgt, db.FrmlFuncToCode(n.func), db.FldTypeToCode(n.constType),
             n.constValue.isEmpty() ? Value() : Value(n.constValue), n.fldValue ? Value(n.fldValue) : Value(),
             n.path.empty() ? 0 : 1},
            true);
        // Path steps are stored under the node's new id in path order.
        for (qint64 step : n.path)
            db.InsRow("FRMLITPT", {"FRMLIT_ID", "FLD_ID"}, {id, step}, false);
    }
    // The field is flagged as computed only after all of its nodes are written.
    db.UpdRows("FLD", {"FLD_HASFRML"}, {1}, {"FLD_ID"}, {fldId}, 1);
}

namespace {

// One field read back from FLD; parentObj comes from the left-joined DEP row and stays 0 for a
// field that is not a link.
struct FieldRow {
    qint64 id;
    QString field, name;
    TFldType type;
    qint64 parentObj = 0;  // for a link
};

std::vector<FieldRow> FieldsOf(TDB& db, qint64 objId)
{
    // The key field is included and the rows follow FLD_ID order, that is, the order the fields
    // were created in.
    std::vector<FieldRow> out;
    auto q = db.CreateIBSQLS(true);
    q->SetSQL(QStringLiteral("select F.FLD_ID, F.FLD_FIELD, F.FLD_NAME, F.FLDTYPE_ID, D.OBJ_ID from FLD F "
                             "left join DEP D on D.FLD_ID = F.FLD_ID where F.OBJ_ID = :OBJ_ID order by F.FLD_ID"));
    q->SetParam(QStringLiteral("OBJ_ID"), Value(static_cast<long long>(objId)));
    for (q->ExecQuery(); !q->Eof(); q->Next())
        out.push_back({q->Field(0).asInteger(), q->Field(1).asString(), q->Field(2).asString(),
                       db.CodeToFldType(q->Field(3)), q->Field(4).isNull() ? 0 : q->Field(4).asInteger()});
    q->Close();
    return out;
}

// The field a parent is shown by: its template's first field, else its first text field.
qint64 ShownField(TDB& db, qint64 objId)
{
    auto q = db.CreateIBSQLS(true);
    // min(FLD_ID) yields a single row that is NULL when the object has no template row, which
    // sends the code to the text-field fallback.
    q->SetSQL(QStringLiteral("select min(FLD_ID) from OBJVALUE where OBJ_ID = :OBJ_ID"));
    q->SetParam(QStringLiteral("OBJ_ID"), Value(static_cast<long long>(objId)));
    q->ExecQuery();
    const Value tmpl = q->Field(0);
    q->Close();
    if (!tmpl.isNull())
        return tmpl.asInteger();
    // The fallback is the first ftStr field by FLD_ID; 0 means none, and WriteTable then writes
    // the link as a plain column.
    for (const FieldRow& f : FieldsOf(db, objId))
        if (f.type == ftStr)
            return f.id;
    return 0;
}

// For a link, the width goes on the shown sub-item, not on the link node.
struct Column {
    qint64 fld, shown;  // the field; for a link the parent's field shown (else 0)
    int width;
};

// Widths that fit what a type usually holds.
int WidthOf(TFldType t)
{
    // Any other type, for example ftInteg, gets 100.
    return t == ftStr || t == ftFK ? 180 : t == ftBool ? 70 : t == ftDate ? 90 : t == ftDateTime ? 120 : 100;
}

// Columns of a layout, numbered as a nested set under the root.
void WriteTable(TDB& db, qint64 tbl, const std::vector<Column>& columns)
{
    const QStringList cols{QStringLiteral("TBL_ID"), QStringLiteral("FLD_ID"), QStringLiteral("TBLIT_LFT"),
                           QStringLiteral("TBLIT_RGT"), QStringLiteral("TBLIT_WIDTH"), QStringLiteral("TBLIT_POS"),
                           QStringLiteral("TBLIT_SORT")};
    // Counts nested-set numbers: the root uses 1 and its rgt, a plain column 2, and a link 4 (its
    // node plus the shown child). With one plain column and one link, n = 1 + 2 + 4 = 7, so the
    // root spans 1..8, the plain column 2..3, the link 4..7 and the shown field 5..6.
    int n = 1;
    for (const Column& c : columns)
        n += c.shown ? 4 : 2;
    // The root row carries no field, width, position or sort.
    db.InsRow(QStringLiteral("TBLIT"), cols, {tbl, Value(), 1, n + 1, Value(), Value(), Value()}, true);
    int lft = 2, pos = 0;
    for (const auto& [fld, shown, width] : columns) {
        // Only the first column gets TBLIT_SORT 0; the rest get NULL.
        const Value sort = pos == 0 ? Value(0) : Value();
        if (shown) {
            // The link node and its shown child share one position; the width and sort go on the
            // child.
            db.InsRow(QStringLiteral("TBLIT"), cols, {tbl, fld, lft, lft + 3, Value(), pos, Value()}, true);
            db.InsRow(QStringLiteral("TBLIT"), cols, {tbl, shown, lft + 1, lft + 2, width, pos, sort}, true);
            lft += 4;
        } else {
            db.InsRow(QStringLiteral("TBLIT"), cols, {tbl, fld, lft, lft + 1, width, pos, sort}, true);
            lft += 2;
        }
        ++pos;
    }
}

}  // namespace

void ModelBuilder::SetTemplate(TDB& db, qint64 objId, qint64 fldId)
{
    // The OBJVALUE row is what ShownField finds, and "%s" makes the object's text that field's
    // value alone.
    db.InsRow("OBJVALUE", {"OBJ_ID", "FLD_ID", "OBJVALUE_HASPATH"}, {objId, fldId, 0}, true);
    db.UpdRows("OBJ", {"OBJ_HASTMPL", "OBJ_TMPL"}, {1, "%s"}, {"OBJ_ID"}, {objId}, 1);
}

void ModelBuilder::AddDefaultLayouts(TDB& db, qint64 objId)
{
    // The object's name becomes the card's name.
    const QString name = db.SelVals("OBJ_NAME", "OBJ", {"OBJ_ID"}, {objId}).asString();
    std::vector<FieldRow> fields;
    // The key field is left out of lists and cards.
    for (const FieldRow& f : FieldsOf(db, objId))
        if (f.type != ftPK)
            fields.push_back(f);
    // Passing a link's FLD_ID leaves that link out of the columns. ShownField is queried again on
    // every call.
    auto columnsOf = [&](qint64 skipFld) {
        std::vector<Column> columns;
        for (const FieldRow& f : fields)
            if (f.id != skipFld)
                columns.push_back({f.id, f.type == ftFK ? ShownField(db, f.parentObj) : 0, WidthOf(f.type)});
        return columns;
    };
    // The object's list.
    WriteTable(db, db.InsRow("TBL", {"OBJ_ID", "TBL_DEF", "TBL_DEV"}, {objId, 1, 0}, true), columnsOf(0));
    // Each link's list: the children of one parent, without the link itself.
    for (const FieldRow& f : fields)
        if (f.type == ftFK) {
            // AddLink writes one DEP row per link field; that row's id keys this list instead of
            // OBJ_ID, and the parent's detail tab uses it.
            const Value dep = db.SelVals("DEP_ID", "DEP", {"FLD_ID"}, {f.id});
            WriteTable(db, db.InsRow("TBL", {"DEP_ID", "TBL_DEF", "TBL_DEV"}, {dep, 1, 0}, true),
                       columnsOf(f.id));
        }
    // The card: a label and a control per field, one line of 22 pixels each.
    const int height = 16 + 22 * static_cast<int>(fields.size());
    const qint64 crd = db.InsRow("CRD", {"OBJ_ID", "CRD_NAME", "CRD_DEF", "CRD_DEV", "CRD_WIDTH", "CRD_CTRLHEIGHT",
                                         "CRD_DETHEIGHT"},
                                 {objId, name, 1, 0, 400, height, 16 + 22 * 8}, true);
    const QStringList c{"CRD_ID", "FLD_ID", "CTRLTYPE_ID", "CTRL_LFT", "CTRL_RGT", "CTRL_LLEFT", "CTRL_LTOP",
                        "CTRL_CLEFT", "CTRL_CTOP", "CTRL_CWIDTH", "CTRL_CHEIGHT"};
    // The root control spans 1..2n+2 because each field control takes two numbers, starting at 2.
    db.InsRow("CTRL", c, {crd, Value(), db.CtrlTypeToCode(ctRoot), 1, 2 * static_cast<int>(fields.size()) + 2, 0, 0, 0, 0,
                          0, 0}, true);
    int lft = 2, top = 8;
    for (const FieldRow& f : fields) {
        // A link gets an edit-with-button control and a string a plain edit; every other type is
        // mapped by FldTypeToCtrlType.
        const TCtrlType t = f.type == ftFK ? ctObjEditBtn : f.type == ftStr ? ctStrEdit : FldTypeToCtrlType(db, f.type);
        // The label sits at x 8 and 3 pixels below the row top; the control sits at x 140 with
        // size 240 x 21. Rows start at top 8 and step 22, so the third field's row top is 52.
        db.InsRow("CTRL", c, {crd, f.id, db.CtrlTypeToCode(t), lft, lft + 1, 8, top + 3, 140, top, 240, 21}, true);
        lft += 2;
        top += 22;
    }
}

void ModelBuilder::AddDetailBook(TDB& db, qint64 objId, const std::vector<qint64>& depIds)
{
    // The book takes the object's name. Tab positions start at 1 and follow depIds, and repeated
    // ids are not filtered.
    const qint64 book = db.InsRow("DETBK", {"OBJ_ID", "DETBK_NAME", "DETBK_DEF", "DETBK_DEV"},
                                  {objId, db.SelVals("OBJ_NAME", "OBJ", {"OBJ_ID"}, {objId}), 1, 0}, true);
    int pos = 0;
    for (qint64 dep : depIds)
        db.InsRow("DETBKDEP", {"DETBK_ID", "DEP_ID", "DETBKDEP_POS"}, {book, dep, ++pos}, true);
}

void ModelBuilder::GrantAll(TDB& db, qint64 userId, qint64 objId)
{
    // The same full access code is used for the user's own records and for other users' records,
    // and every flag is set to 1.
    const Value full = db.AccToCode(aFull);
    db.InsRow("UOA", {"USR_ID", "OBJ_ID", "OWNACC_ID", "NOOWNACC_ID", "UOA_MENU", "UOA_ADD", "UOA_TREE", "UOA_IMPORT",
                      "UOA_EXPORT", "UOA_TMDC", "UOA_DOUBLE", "UOA_ADVFLTR"},
              {userId, objId, full, full, 1, 1, 1, 1, 1, 1, 1, 1}, true);
}

}  // namespace korvanta
