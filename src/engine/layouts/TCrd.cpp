/*
 * Loads and saves cards (CRD) with their control trees (CTRL), and detail books (DETBK) with their
 * ordered child links (DETBKDEP). A head is read into the object's own fields by one of several
 * lookups, each through ReadHead. LoadTree then rebuilds the controls from rows ordered by their
 * left bound, placing each under its parent with PlaceByLeft. SaveTree renumbers the bounds and
 * inserts every control again. Card lookup by user falls back from the user's card to the object's
 * default card, and then to a card generated from the fields.
 */
#include "TCrd.h"
#include "TCrdPlace.h"

#include "engine/records/TRec.h"
#include "catalogue/NestedSet.h"
#include "db/TDB.h"

#include <functional>

namespace korvanta {

namespace {

// Reaches a control's children for the nested-set helpers PlaceByLeft and RenumberNestedSet.
auto Kids = [](TCtrl& n) -> std::vector<std::unique_ptr<TCtrl>>& { return n.CtrlList; };

bool FlagOf(const TSObj& row, const QString& column)
{
    // A missing column or a null value reads as false.
    const Value* v = row.FindFld(column);
    return v && !v->isNull() && v->asBoolean();
}

Value IdValue(qint64 v)
{
    return Value(static_cast<long long>(v));
}

// Runs a head query into the row; true when a row came back.
bool ReadHead(TDB& db, TSObj& row, const QString& sql, const QString& param, const Value& value)
{
    // Only the first row is copied. The parameter is optional, for SQL whose values are already
    // written into its text.
    auto q = db.CreateIBSQLS(false);
    q->SetSQL(sql);
    if (!param.isEmpty())
        q->SetParam(param, value);
    q->ExecQuery();
    const bool found = !q->Eof();
    if (found)
        row.CopyDataFrom(*q);
    q->Close();
    return found;
}

}  // namespace

TCtrlType FldTypeToCtrlType(TDB& db, TFldType AFldType)
{
    // Key and integer fields share the integer control. Any other unlisted type raises, naming the
    // type.
    switch (AFldType) {
    case ftPK:
    case ftInteg: return ctInteg;
    case ftStr: return ctStrEdit;
    case ftFK: return ctObjEditBtn;
    case ftBool: return ctCheckBx;
    case ftNum182: return ctNum182;
    case ftNum183: return ctNum183;
    case ftNum184: return ctNum184;
    case ftDate: return ctDate;
    case ftDateTime: return ctDateTime;
    default:
        RaiseMsgFmt(QStringLiteral("FldTypeToCtrlType: Неизвестный тип поля \"%s\"."), {db.FldTypeToName(AFldType)});
    }
}

QString CtrlKindName(TDB& db, TCtrlType AKind)
{
    // When the type has no name, its number is shown instead of raising.
    try {
        return db.CtrlTypeToName(AKind);
    } catch (const ExceptionPos&) {
        return QString::number(static_cast<int>(AKind));
    }
}

// -------------------------------------------------------------- controls

bool TCtrl::Flag(const QString& column) const
{
    return FlagOf(*this, column);
}

bool TCtrl::HasLabel() const
{
    // Every control bound to a field has a label, except a checkbox. The range test relies on the
    // enum order: every kind declared from ctStrEdit through ctDateTime counts as labelled.
    if (Fld && CtrlType != ctCheckBx)
        return true;
    return CtrlType == ctLabel || (CtrlType >= ctStrEdit && CtrlType <= ctDateTime);
}

// ----------------------------------------------------------------- cards

TCrd::TCrd(TObjList& list, TObj* AObj) : List(list), Obj(AObj)
{
    // A card's fields are the columns of the CRD table. OBJ_ID is preset only when an object is
    // given.
    AddAllFld(*list.GetObjByTable(QStringLiteral("CRD")));
    if (AObj)
        Set(QStringLiteral("OBJ_ID"), IdValue(AObj->Id()));
}

TDB& TCrd::db() const
{
    return List.db();
}

bool TCrd::Def() const
{
    return FlagOf(*this, QStringLiteral("CRD_DEF"));
}

bool TCrd::LoadHead(const QString& sql, const QString& param, const Value& value)
{
    if (!ReadHead(db(), *this, sql, param, value))
        return false;
    // The loaded head's OBJ_ID replaces the object given to the constructor; a null value leaves
    // no object.
    const Value obj = V(QStringLiteral("OBJ_ID"));
    Obj = obj.isNull() ? nullptr : List.GetObjById(obj.asInteger());
    LoadTree();
    return true;
}

void TCrd::LoadTree()
{
    RootCtrl.reset();
    TObj* ctrlObj = List.GetObjByTable(QStringLiteral("CTRL"));
    auto q = db().CreateIBSQLS(false);
    // Rows come in order of left bound, so each parent precedes its children. The first row
    // becomes the root, and every later row is placed below it by its bounds.
    q->SetSQL(QStringLiteral("select * from CTRL C where C.CRD_ID = %1 order by C.CTRL_LFT").arg(Id().asInteger()));
    for (q->ExecQuery(); !q->Eof(); q->Next()) {
        auto c = std::make_unique<TCtrl>();
        c->AddAllFld(*ctrlObj);
        c->CopyDataFrom(*q);
        c->CtrlType = db().CodeToCtrlType(c->V(QStringLiteral("CTRLTYPE_ID")));
        const Value fld = c->V(QStringLiteral("FLD_ID"));
        if (!fld.isNull())
            c->Fld = Obj ? Obj->GetFldById(fld.asInteger()) : List.GetFldById(fld.asInteger());
        if (!RootCtrl) {
            RootCtrl = std::move(c);
            continue;
        }
        // A row that fits nowhere under the root means broken bounds, and loading stops with the
        // card's name.
        if (!PlaceByLeft(*RootCtrl, c, Kids))
            RaiseMsgFmt(QStringLiteral("Обнаружено нарушение структуры дерева для карточки \"%s\" (объект: \"%s\")."),
                        {Name(), Obj ? Obj->Name() : QString()});
    }
    q->Close();
}

void TCrd::LoadById(qint64 AId)
{
    if (!LoadHead(QStringLiteral("select C.*\nfrom CRD C\nwhere C.CRD_ID = %1").arg(AId)))
        RaiseMsgFmt(QStringLiteral("Карточка с кодом \"%d\" не найдена."), {static_cast<long long>(AId)});
}

void TCrd::LoadBySId(const QString& ASId)
{
    // The lookup is limited to the object's cards, or to cards without an object. Since only the
    // first row is read, the lowest CRD_DEV wins among duplicates.
    const QString objLine =
        Obj ? QStringLiteral("and C.OBJ_ID = %1").arg(Obj->Id()) : QStringLiteral("and C.OBJ_ID is NULL ");
    const QString sql = QStringList{QStringLiteral("select C.*"), QStringLiteral("from CRD C"),
                                    QStringLiteral("where C.CRD_SID = :CRD_SID"), objLine, QStringLiteral("order by C.CRD_DEV")}
                            .join(u'\n');
    if (!LoadHead(sql, QStringLiteral("CRD_SID"), ASId))
        RaiseMsgFmt(QStringLiteral("Для объекта \"%s\" карточка с идентификатором \"%s\" не найдена."),
                    {Obj ? Obj->Name() : QString(), ASId});
}

void TCrd::LoadByUser(qint64 AUserId)
{
    // Without an object, the queries look for OBJ_ID 0. The lookup order is the card assigned to
    // the user, then the object's card marked CRD_DEF = 1, then a generated card.
    const qint64 obj = Obj ? Obj->Id() : 0;
    if (LoadHead(QStringList{QStringLiteral("select C.*"), QStringLiteral("from CRDUSR U"),
                             QStringLiteral("join CRD C on C.CRD_ID = U.CRD_ID"), QStringLiteral("where C.OBJ_ID = %1").arg(obj),
                             QStringLiteral("and U.USR_ID = %1").arg(AUserId)}
                     .join(u'\n')))
        return;
    if (LoadHead(QStringList{QStringLiteral("select C.*"), QStringLiteral("from CRD C"),
                             QStringLiteral("where C.OBJ_ID = %1").arg(obj), QStringLiteral("and C.CRD_DEF = 1")}
                     .join(u'\n')))
        return;
    // An object made in the configurator has no card until one is designed:
    // its records are still added and changed, on a card of all its fields.
    if (Obj && !Obj->Meta()) {
        LoadDefault();
        return;
    }
    RaiseMsgFmt(QStringLiteral("Для объекта \"%s\" карточка не найдена."), {Obj ? Obj->Name() : QString()});
}

void TCrd::LoadDefault()
{
    // Each field except the key and NoCrd fields gets a row 27 px below the previous one. The
    // label sits at x 8, 3 px lower than the control at x 120. For example, the third field's
    // control is at y 8 + 27 * 2 = 62.
    constexpr int labelLeft = 8, ctrlLeft = 120, top = 8, step = 27, height = 21;
    RootCtrl = CreateCtrl(ctRoot, 0, 0, 0, 0, 0, 0, QString());
    int row = 0;
    for (TFld* f : Obj->FldList) {
        if (f->FldType() == ftPK || f->NoCrd())
            continue;
        // An unsupported field type raises here, so the whole default card fails.
        const TCtrlType kind = FldTypeToCtrlType(db(), f->FldType());
        const bool narrow = kind == ctInteg || kind == ctNum182 || kind == ctNum183 || kind == ctNum184 || kind == ctDate;
        // Integer, numeric and date controls are 120 wide, date-time 152, and all others 240.
        const int width = narrow ? 120 : kind == ctDateTime ? 152 : 240;
        const int y = top + step * row++;
        auto c = CreateCtrl(kind, labelLeft, y + 3, ctrlLeft, y, width, height, QString());
        c->Fld = f;
        c->Set(QStringLiteral("FLD_ID"), Value(f->Id()));
        c->Set(QStringLiteral("CTRL_MAND"), Value(f->NotNull() ? 1 : 0));
        // The controls get no CTRL_ID and exist only in memory until the card is saved.
        c->Parent = RootCtrl.get();
        RootCtrl->CtrlList.push_back(std::move(c));
    }
    Set(QStringLiteral("OBJ_ID"), Value(Obj->Id()));
    // The card's width is 120 + 240 + 8 = 368. Its height leaves 8 px below the last row and is at
    // least 60: two fields give 8 + 54 + 8 = 70, and one field gives 43, raised to 60.
    Set(QStringLiteral("CRD_WIDTH"), Value(ctrlLeft + 240 + 8));
    Set(QStringLiteral("CRD_CTRLHEIGHT"), Value(std::max(top + step * row + 8, 60)));
}

std::unique_ptr<TCtrl> TCrd::CreateCtrl(TCtrlType ACtrlType, int ALLeft, int ALTop, int ACLeft, int ACTop, int ACWidth,
                                        int ACHeight, const QString& AName) const
{
    // The control gets every CTRL column, and its type is kept both as the enum and as its
    // database code. An empty name is stored as null. The control is attached to no parent here.
    auto c = std::make_unique<TCtrl>();
    c->AddAllFld(*List.GetObjByTable(QStringLiteral("CTRL")));
    c->CtrlType = ACtrlType;
    c->Set(QStringLiteral("CTRLTYPE_ID"), List.db().CtrlTypeToCode(ACtrlType));
    c->Set(QStringLiteral("CTRL_LLEFT"), ALLeft);
    c->Set(QStringLiteral("CTRL_LTOP"), ALTop);
    c->Set(QStringLiteral("CTRL_CLEFT"), ACLeft);
    c->Set(QStringLiteral("CTRL_CTOP"), ACTop);
    c->Set(QStringLiteral("CTRL_CWIDTH"), ACWidth);
    c->Set(QStringLiteral("CTRL_CHEIGHT"), ACHeight);
    c->Set(QStringLiteral("CTRL_NAME"), AName.isEmpty() ? Value() : Value(AName));
    return c;
}

void TCrd::DeleteCtrl(TCtrl* ADelCtrl)
{
    // A null control, or the root (which has no parent), is ignored.
    if (!ADelCtrl || !ADelCtrl->Parent)
        return;
    TakeChild(ADelCtrl->Parent->CtrlList, ADelCtrl);
}

void TCrd::SaveCrd()
{
    TRec rec(List, List.GetObjByTable(QStringLiteral("CRD")), true);
    // The card's current row is read by id, and only its sizes are replaced by those computed now.
    rec.AddAllToSelect();
    rec.SetRecId(Id());
    rec.RecItemByField(QStringLiteral("CRD_CTRLHEIGHT")).SetValue(HeightAtr());
    rec.RecItemByField(QStringLiteral("CRD_DETHEIGHT")).SetValue(HeightDet());
    rec.RecItemByField(QStringLiteral("CRD_WIDTH")).SetValue(Width());
    rec.Post();
}

void TCrd::SaveDesigned()
{
    // The card is checked before the transaction begins; the head and the tree are then saved
    // together or not at all.
    CheckCardBeforeSave(*this);
    ChangeTransaction tr(db());
    SaveCrd();
    SaveTree();
    tr.Commit();
}

void TCrd::SaveTree()
{
    // Every control row of the card is deleted. Each control is then inserted again with newly
    // numbered bounds.
    db().ExecSQL(QStringLiteral("delete from CTRL where CRD_ID = %d"), {static_cast<long long>(Id().asInteger())});
    if (!RootCtrl)
        return;
    RenumberNestedSet(*RootCtrl, 1, Kids, [](TCtrl& n, qint64 l, qint64 r) {
        n.Set(QStringLiteral("CTRL_LFT"), IdValue(l));
        n.Set(QStringLiteral("CTRL_RGT"), IdValue(r));
    });
    TRec rec(List, List.GetObjByTable(QStringLiteral("CTRL")), true);
    std::function<void(TCtrl&)> insert = [&](TCtrl& n) {
        rec.SetDefaultValues();
        rec.CopyDataFrom(n);
        // CTRL_ID is cleared so each insert gets a new key, which is copied back into the control.
        // FLD_ID and the type code come from the in-memory Fld and CtrlType, not from the copied
        // columns.
        rec.RecItemByField(QStringLiteral("CTRL_ID")).SetValue(Value());
        rec.RecItemByField(QStringLiteral("CRD_ID")).SetValue(Id());
        rec.RecItemByField(QStringLiteral("CTRLTYPE_ID")).SetValue(db().CtrlTypeToCode(n.CtrlType));
        rec.RecItemByField(QStringLiteral("FLD_ID")).SetValue(n.Fld ? IdValue(n.Fld->Id()) : Value());
        rec.Post();
        n.Set(QStringLiteral("CTRL_ID"), rec.RecId);
        // Each parent is posted before its children, in the same order as the ascending left
        // bounds.
        for (auto& c : n.CtrlList)
            insert(*c);
    };
    insert(*RootCtrl);
}

// ---------------------------------------------------------- detail books

TDetBk::TDetBk(TObjList& list) : List(list)
{
    AddAllFld(*list.GetObjByTable(QStringLiteral("DETBK")));
}

bool TDetBk::LoadHead(const QString& sql, const QString& param, const Value& value)
{
    // The links are cleared and Loaded is set from the lookup, so a failed lookup leaves the book
    // unloaded and SaveLinks refuses it.
    DepList.clear();
    Loaded = ReadHead(List.db(), *this, sql, param, value);
    if (!Loaded)
        return false;
    Obj = List.GetObjById(V(QStringLiteral("OBJ_ID")).asInteger());
    auto q = List.db().CreateIBSQLS(false);
    // Links are read in saved position order. Each one must be among the object's child links;
    // otherwise the query is closed and loading raises.
    q->SetSQL(QStringLiteral("select *\nfrom DETBKDEP D\nwhere D.DETBK_ID = %1\norder by DETBKDEP_POS").arg(Id().asInteger()));
    for (q->ExecQuery(); !q->Eof(); q->Next()) {
        const qint64 depId = q->FieldByName(QStringLiteral("DEP_ID")).asInteger();
        TDep* dep = nullptr;
        for (const auto& d : Obj->ChildList)
            if (d->Id() == depId)
                dep = d.get();
        if (!dep) {
            q->Close();
            RaiseMsgFmt(QStringLiteral("TDetBk.Load: Для объекта \"%s\" в наборе деталей (%d) не найдена деталь с кодом %d."),
                        {Obj->Name(), static_cast<long long>(Id().asInteger()), static_cast<long long>(depId)});
        }
        // A data object's card shows no metadata lists: a user's rights rows
        // and layouts belong to the administrator's windows.
        if (!Obj->Meta() && dep->ChildFld->Obj->Meta())
            continue;
        DepList.push_back(dep);
    }
    q->Close();
    return true;
}

TDepList TDetBk::Candidates(const TObj& AObj)
{
    TDepList out;
    // Only links whose child object exists and is not metadata are offered.
    for (TDep* d : AObj.ChildDeps())
        if (d->ChildFld && d->ChildFld->Obj && !d->ChildFld->Obj->Meta())
            out.push_back(d);
    return out;
}

void TDetBk::SaveLinks(const TDepList& ALinks)
{
    if (!Loaded)
        RaiseMsg(QStringLiteral("Набор деталей не выбран."));
    TDB& db = List.db();
    const Value book = Id();
    {
        ChangeTransaction tr(db);
        // All of the book's links are replaced by ALinks, with positions 0, 1, 2 in the order
        // given. DepList changes only after the commit.
        db.DelRows(QStringLiteral("DETBKDEP"), {QStringLiteral("DETBK_ID")}, {book});
        TRec rec(List, List.GetObjByTable(QStringLiteral("DETBKDEP")), true);
        for (size_t pos = 0; pos < ALinks.size(); ++pos) {
            rec.SetDefaultValues();
            rec.RecItemByField(QStringLiteral("DETBK_ID")).SetValue(book);
            rec.RecItemByField(QStringLiteral("DEP_ID")).SetValue(Value(ALinks[pos]->Id()));
            rec.RecItemByField(QStringLiteral("DETBKDEP_POS")).SetValue(Value(static_cast<long long>(pos)));
            rec.Post();
        }
        tr.Commit();
    }
    DepList = ALinks;
}

void TDetBk::LoadById(qint64 AId)
{
    if (!LoadHead(QStringLiteral("select D.*\nfrom DETBK D\nwhere D.DETBK_ID = %1").arg(AId)))
        RaiseMsgFmt(QStringLiteral("Набор деталей с кодом \"%d\" не найден."), {static_cast<long long>(AId)});
}

void TDetBk::LoadBySId(TObj* AObj, const QString& ASId)
{
    const QString sql = QStringList{QStringLiteral("select D.*"), QStringLiteral("from DETBK D"),
                                    QStringLiteral("where D.OBJ_ID = %1").arg(AObj->Id()),
                                    QStringLiteral("and D.DETBK_SID = :DETBK_SID")}
                            .join(u'\n');
    if (!LoadHead(sql, QStringLiteral("DETBK_SID"), ASId))
        RaiseMsgFmt(QStringLiteral("Для объекта \"%s\" набор деталей с индентификатором \"%s\" не найден."),
                    {AObj->Name(), ASId});
}

void TDetBk::LoadByUser(TObj* AObj, qint64 AUserId)
{
    // The book assigned to the user is tried first, then the object's default book. Unlike a card,
    // finding neither raises nothing: Loaded stays false.
    if (LoadHead(QStringList{QStringLiteral("select D.*"), QStringLiteral("from DETBKUSR U"),
                             QStringLiteral("join DETBK D on D.DETBK_ID = U.DETBK_ID"),
                             QStringLiteral("where D.OBJ_ID = %1").arg(AObj->Id()), QStringLiteral("and U.USR_ID = %1").arg(AUserId)}
                     .join(u'\n')))
        return;
    LoadHead(QStringList{QStringLiteral("select D.*"), QStringLiteral("from DETBK D"),
                         QStringLiteral("where D.OBJ_ID = %1").arg(AObj->Id()), QStringLiteral("and D.DETBK_DEF = 1")}
                 .join(u'\n'));
}

}  // namespace korvanta
