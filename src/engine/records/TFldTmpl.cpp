/*
 * Turns one record of an object into a short text by its value template, or lists every visible
 * record as (text, key) pairs for a combo. CreateSQL must run first: it checks the template
 * against the template fields and builds the query. GetValue and FillCombo then open that query,
 * and each row goes through Fill to produce its text. The template field positions collected in
 * ValPosList tie the query's columns to the template's slots.
 */
#include "TFldTmpl.h"

#include "db/TDB.h"

namespace korvanta {

TFldTmpl::TFldTmpl(TObjList& list, TObj* AObj) : Obj(AObj), list_(list), sql_(list), pk_(list, false) {}

bool TFldTmpl::CreateSQL(TFldTmplType AType, const Value& AId)
{
    // For a single value a bad template raises an error naming the object; a combo gets false and
    // stays empty.
    auto refuse = [&](const QString& fmt) {
        if (AType == fttValue)
            RaiseMsgFmt(fmt, {Obj->Name()});
        return false;
    };
    if (Obj->TmplFldList.empty())
        return refuse(QStringLiteral("У объекта \"%s\" не указаны поля для шаблона значения."));
    const QString tmpl = Obj->Tmpl();
    if (tmpl.isEmpty())
        return refuse(QStringLiteral("У объекта \"%s\" не указан шаблон значения."));
    // Each "%s" needs exactly one field. For example "%s (%s)" needs two template fields; with one
    // field it is refused.
    if (tmpl.count(QStringLiteral("%s")) != static_cast<qsizetype>(Obj->TmplFldList.size()))
        return refuse(QStringLiteral("У объекта \"%s\" количество значений \"%%s\" в шаблоне не соответствует количеству полей шаблона."));
    sql_.NoAcc = AType == fttValue;
    sql_.SetObj(Obj);
    // Only a combo reads the key column, so keyPos_ stays -1 for a single value.
    keyPos_ = AType == fttCombo ? sql_.AddFld(Obj->PKFld) : -1;
    ValPosList.clear();
    for (size_t i = 0; i < Obj->TmplFldList.size(); ++i) {
        const TObjValue& item = *Obj->TmplFldList[i];
        TJoin* join = sql_.AddJoin(item.Fld, item.Path, 0);
        ValPosList.push_back(sql_.AddSelFld(item.Fld, join));
        // The first template field also gives the sort order, ascending.
        if (i == 0) {
            sql_.SortSQLFld = {item.Fld, join};
            sql_.SortDesc = false;
        }
    }
    if (AType == fttValue) {
        pk_.Clear();
        pk_.AddEqual(Obj->PKFld, AId);
        sql_.AddFltr(&pk_);
    } else {
        sql_.AddHideFltrs();
    }
    return true;
}

QString TFldTmpl::Fill(const FbStatement& q) const
{
    TDB& db = list_.db();
    QString text = Obj->Tmpl();
    // Slots are filled left to right, one per template field. For "%s (%s)" with values A and B,
    // the first pass gives "A (%s)" and the second gives "A (B)". If there is no row, every slot
    // becomes empty text.
    for (size_t i = 0; i < ValPosList.size(); ++i) {
        const qsizetype slot = text.indexOf(QStringLiteral("%s"));
        if (slot < 0)
            break;
        QString value;
        if (!q.Eof()) {
            const TFld* f = Obj->TmplFldList[i]->Fld;
            const Value v = q.Field(ValPosList[i]);
            // A null value leaves its slot empty instead of printing a null.
            value = v.isNull() ? QString() : db.VarToStrByFldType(v, f->FldType(), false);
        }
        text.replace(slot, 2, value);
    }
    return text;
}

QString TFldTmpl::GetValue()
{
    auto q = sql_.OpenSelect(true);
    // Values go by the template's positions: a field named twice fills both places.
    const QString text = Fill(*q);
    q->Close();
    return text;
}

std::vector<std::pair<QString, Value>> TFldTmpl::FillCombo()
{
    // The first pair (empty text, null key) is the "nothing chosen" entry. keyPos_ is valid only
    // after CreateSQL(fttCombo).
    std::vector<std::pair<QString, Value>> out{{QString(), Value()}};
    auto q = sql_.OpenSelect(true);
    for (; !q->Eof(); q->Next())
        out.emplace_back(Fill(*q), q->Field(keyPos_));
    q->Close();
    return out;
}

QString GetValueById(TObjList& list, TObj* AObj, const Value& AId)
{
    // CreateSQL with fttValue raises on a bad template rather than returning false, so its result
    // needs no check here.
    TFldTmpl t(list, AObj);
    t.CreateSQL(fttValue, AId);
    return t.GetValue();
}

}  // namespace korvanta
