/*
 * Assembles SQL text for one object's table and binds its parameters. SetObj starts over: it
 * resets every list, makes the root table alias, and adds rights joins and a rights filter unless
 * NoAcc is set or the object is a meta object. Link joins, selected columns and filters are added
 * next, each filter node numbered with the join it reads and a parameter index. The Get…SQL
 * methods render text from that state, and SetFltrParams binds values under the same indices.
 * SkipReadAcc and NoAcc must be set before SetObj, and filters are held by pointer, so they must
 * outlive the statement.
 */
#include "TSQL.h"

#include "db/Identifiers.h"

#include "db/TDB.h"

#include <cmath>
#include <functional>

namespace korvanta {

namespace {
// The separator after item i of n: with n = 3 the items get a comma, a comma and nothing.
QString Comma(size_t i, size_t n)
{
    return i + 1 < n ? QStringLiteral(",") : QString();
}

}  // namespace

// The alias a selected column gets, built from its join's index and its field name.
QString TSQLFld::AliasField() const
{
    return SelectAlias(Join->Index, Fld->Field());
}

TSQL::TSQL(TObjList& list) : list_(list), hideFltrs_(std::make_unique<TFltrList>(list)), accFltr_(std::make_unique<TFltr>(list, false))
{
    Reset();
}

TSQL::~TSQL() = default;

// Clears joins, columns and filters and sets every index back to -1, so numbering restarts with
// the next SetObj.
void TSQL::Reset()
{
    flds_.clear();
    joins_.clear();
    fltrs_.clear();
    accJoins_.clear();
    LastJoinIndex = -1;
    LastParamIndex = -1;
    PKSQLFldIndex = OwnSQLFldIndex = GrpAccSQLFldIndex = UsrAccSQLFldIndex = -1;
    SortSQLFld = TSQLFld{};
    SortDesc = false;
}

// obj_ is set only once SetObj has finished, so a half-built statement still refuses to render.
void TSQL::RequireObj() const
{
    if (!obj_)
        RaiseMsg(QStringLiteral("TSQL: Объект не указан."));
}

// Rights joins are kept apart from link joins but take their alias numbers from the same NextJoin,
// so no two tables share an alias.
TJoinAcc* TSQL::AddAccJoin(TObj* AObj, TJoinAcc::Kind kind, bool left)
{
    auto j = std::make_unique<TJoinAcc>();
    j->Index = NextJoin();
    j->Obj = AObj;
    j->Left = left;
    j->kind = kind;
    accJoins_.push_back(std::move(j));
    return accJoins_.back().get();
}

// The root join is made first, so it holds the first alias. The rights part joins the object's UOA
// row for the current user and object, given as literals. When the object has an owner field and
// its owner rights are aDetail, it also joins the owner's UUA rows, the owner's USR row and that
// user's group UGA row.
void TSQL::SetObj(TObj* AObj)
{
    Reset();
    // obj_ stays null until the end, so a raise midway leaves a statement that RequireObj refuses.
    obj_ = nullptr;
    accFltr_->Clear();
    auto root = std::make_unique<TJoin>();
    root->Index = NextJoin();
    root->Obj = AObj;
    joins_.push_back(std::move(root));
    if (!SkipReadAcc)
        AObj->ReadAcc();
    if (!AObj->Meta() && !NoAcc) {
        TObjList& l = list_;
        TObj* uoa = l.GetObjByTable(QStringLiteral("UOA"));
        TJoinAcc* A = AddAccJoin(uoa, TJoinAcc::Kind::UOA, false);
        A->FKFld1 = uoa->GetFldByField(QStringLiteral("USR_ID"));
        A->Value1 = db().CurrentUserId;
        A->FKFld2 = uoa->GetFldByField(QStringLiteral("OBJ_ID"));
        A->Value2 = AObj->Id();
        TFld* owner = AObj->GetAccFld();
        TJoinAcc *B = nullptr, *BGranted = nullptr, *D = nullptr;
        if (owner && AObj->UOA->Own() == aDetail) {
            TObj* uua = l.GetObjByTable(QStringLiteral("UUA"));
            TObj* usr = l.GetObjByTable(QStringLiteral("USR"));
            TObj* uga = l.GetObjByTable(QStringLiteral("UGA"));
            // A refinement row grants only with a level that lists records; a
            // user's row holding "no access" (another client may store it)
            // overrules his group's, one holding "as the group" does not.
            QStringList granting;
            for (TAcc a : {aReadTbl, aReadCrd, aEdit, aFull})
                granting << QString::number(db().AccToCode(a).asInteger());
            const QString granted = QStringLiteral("in (%1)").arg(granting.join(QStringLiteral(", ")));
            auto uuaJoin = [&](const QString& codes) {
                TJoinAcc* j = AddAccJoin(uua, TJoinAcc::Kind::UUA, true);
                j->FKFld1 = uua->GetFldByField(QStringLiteral("UOA_ID"));
                j->Join1 = A;
                j->FKFld2 = uua->GetFldByField(QStringLiteral("USR_ID"));
                j->Join2 = Root();
                j->Join2Fld = owner;
                j->AccCodes = codes;
                return j;
            };
            // B finds any user row holding a code other than the "as group" one, that is, a row
            // that decides; BGranted finds a row that grants.
            B = uuaJoin(QStringLiteral("<> %1").arg(db().AccToCode(aAsGroup).asInteger()));
            BGranted = uuaJoin(granted);
            // The owner's user row is inner-joined when owner-less records get no access, which
            // drops them; otherwise it is left-joined.
            TJoinAcc* C = AddAccJoin(usr, TJoinAcc::Kind::USR, AObj->UOA->NoOwn() != aNoAcc);
            C->FKFld1 = usr->PKFld;
            C->Join2 = Root();
            C->Join2Fld = owner;
            D = AddAccJoin(uga, TJoinAcc::Kind::UGA, true);
            D->FKFld1 = uga->GetFldByField(QStringLiteral("UOA_ID"));
            D->Join1 = A;
            D->FKFld2 = uga->GetFldByField(QStringLiteral("USRGRP_ID"));
            D->Join2 = C;
            D->Join2Fld = usr->GetFldByField(QStringLiteral("USRGRP_ID"));
            D->AccCodes = granted;
        }
        BuildAccFltr(owner, A, B, BGranted, D);
    }
    obj_ = AObj;
}

// The rights condition takes one of three forms. Without an owner field, only the no-owner level
// must be stored. With an owner but no user refinement, a row passes if it has no owner and the
// no-owner level is stored, or has one and the owner level is stored. With refinement, it passes
// if the owner's user row grants, or no user row decides and the group row grants, or it has no
// owner while owner-less records are not barred.
void TSQL::BuildAccFltr(TFld* owner, TJoinAcc* A, TJoinAcc* B, TJoinAcc* BGranted, TJoinAcc* D)
{
    TFltr& f = *accFltr_;
    TObj* uoa = A->Obj;
    TFld* noOwn = uoa->GetFldByField(QStringLiteral("NOOWNACC_ID"));
    TFld* own = uoa->GetFldByField(QStringLiteral("OWNACC_ID"));
    const TUOA& rights = *Root()->Obj->UOA;
    // Every condition is an emptiness test: the rights condition has no parameters.
    auto empty = [&](TFltrIt* parent, int join, TFld* fld, bool notEmpty) {
        return f.AddChild(parent, join, fld, {}, notEmpty, fitEmpty, fitvNone, Value());
    };
    // "The level is stored": no access is stored as Null, but a row may hold the
    // no-access code itself (another client wrote it). The row was read just
    // now, so such a level becomes a test that never holds: the key is never empty.
    auto granted = [&](TFltrIt* parent, TFld* level, TAcc inMemory) {
        if (inMemory == aNoAcc && !rights.V(level->Field()).isNull())
            return empty(parent, 0, Root()->Obj->PKFld, false);
        return empty(parent, A->Index, level, true);
    };
    if (!owner) {
        granted(nullptr, noOwn, rights.NoOwn());
        return;
    }
    // The owner column is selected and its position kept in OwnSQLFldIndex, with the two level
    // columns below, for readers of the result.
    OwnSQLFldIndex = AddSelFld(owner, Root());
    if (!B) {
        TFltrIt* orNode = f.AddChildOr(nullptr);
        TFltrIt* a1 = f.AddChildAnd(orNode);
        granted(a1, noOwn, rights.NoOwn());
        empty(a1, 0, owner, false);
        TFltrIt* a2 = f.AddChildAnd(orNode);
        granted(a2, own, rights.Own());
        empty(a2, 0, owner, true);
        return;
    }
    GrpAccSQLFldIndex = AddSelFld(D->Obj->GetFldByField(QStringLiteral("ACC_ID")), D);
    UsrAccSQLFldIndex = AddSelFld(B->Obj->GetFldByField(QStringLiteral("ACC_ID")), B);
    // The user's row grants, or there is none that decides and the group's grants.
    TFltrIt* orNode = f.AddChildOr(nullptr);
    empty(orNode, BGranted->Index, BGranted->Obj->PKFld, true);
    TFltrIt* byGroup = f.AddChildAnd(orNode);
    empty(byGroup, B->Index, B->Obj->PKFld, false);
    empty(byGroup, D->Index, D->Obj->PKFld, true);
    if (rights.NoOwn() != aNoAcc)
        empty(orNode, 0, owner, false);
}

// Reuses the join already made for the same link from the same parent join, so a path shared by
// filters and columns is joined once. A new join is inner only for a not-null link whose parent
// join is inner; any link after a left join stays left, so an empty link never drops the row.
TJoin* TSQL::FollowLink(TFld* F, TJoin* J)
{
    for (size_t i = 1; i < joins_.size(); ++i)
        if (joins_[i]->JoinFld == F && joins_[i]->Join == J)
            return joins_[i].get();
    if (!F->FKObj)
        RaiseMsgFmt(QStringLiteral("У поля-ссылки \"%s\" нет связи с другим объектом."), {F->Name()});
    auto j = std::make_unique<TJoin>();
    j->Index = NextJoin();
    j->Obj = F->FKObj;
    j->Join = J;
    j->JoinFld = F;
    j->Left = !(F->NotNull() && !J->Left);
    joins_.push_back(std::move(j));
    return joins_.back().get();
}

// The first argument is not used. SkipFirstPath drops leading path links already stood for by the
// root: filters pass 0, while link items and counters, whose selects start at the linked object,
// pass 1.
TJoin* TSQL::AddJoin(TFld*, const TFldList& APath, int SkipFirstPath)
{
    RequireObj();
    TJoin* j = Root();
    for (size_t i = static_cast<size_t>(SkipFirstPath); i < APath.size(); ++i)
        j = FollowLink(APath[i], j);
    return j;
}

// A join with no parent join and no link field, which AddFrom leaves out of the from clause.
TJoin* TSQL::AddJoin(TObj* AObj)
{
    auto j = std::make_unique<TJoin>();
    j->Index = NextJoin();
    j->Obj = AObj;
    joins_.push_back(std::move(j));
    return joins_.back().get();
}

// Adding the same field through the same join returns the existing position; that position is the
// column index in the result, as q->Field(pos) reads it.
int TSQL::AddSelFld(TFld* AFld, TJoin* AJoin)
{
    for (size_t i = 0; i < flds_.size(); ++i)
        if (flds_[i].Fld == AFld && flds_[i].Join == AJoin)
            return static_cast<int>(i);
    flds_.push_back({AFld, AJoin});
    return static_cast<int>(flds_.size()) - 1;
}

int TSQL::AddFld(TFld* AFld)
{
    RequireObj();
    return AddSelFld(AFld, Root());
}

// Every field of each link join, the root included; rights joins are left out.
void TSQL::AddAllFld()
{
    for (const auto& j : joins_)
        for (TFld* f : j->Obj->FldList)
            AddSelFld(f, j.get());
}

// Numbers every node of the filter tree in preorder. A node with a field gets the join its path
// needs, and every node, groups and emptiness tests included, takes the next parameter index, the
// name SetFltrParams binds under.
void TSQL::AddFltr(TFltr* AFltr)
{
    RequireObj();
    std::function<void(TFltrIt&)> walk = [&](TFltrIt& n) {
        if (n.Fld)
            n.JoinIndex = AddJoin(n.Fld, n.Path, 0)->Index;
        n.ParamIndex = ++LastParamIndex;
        for (auto& c : n.FltrItList)
            walk(*c);
    };
    if (AFltr->Root)
        walk(*AFltr->Root);
    fltrs_.push_back(AFltr);
}

// Every filter is checked before any is added, so a failing one means none are added.
void TSQL::AddChosenFltrs(const std::vector<TFltr*>& AFltrs)
{
    for (TFltr* f : AFltrs)
        CheckFltr(*f);
    for (TFltr* f : AFltrs)
        AddFltr(f);
}

void TSQL::ExtractFltr(TFltr* AFltr)
{
    std::erase(fltrs_, AFltr);
}

// Replaces the hide filters added before with those saved for this object as afPermDefHide.
// Removing filters does not take back their parameter numbers; new ones continue from
// LastParamIndex.
void TSQL::AddHideFltrs()
{
    RequireObj();
    for (TFltr* f : *hideFltrs_)
        ExtractFltr(f);
    hideFltrs_->ClearTmpl();
    TFltrSaveList saved(list_);
    saved.Load(QStringLiteral("OBJ_ID"), Value(static_cast<long long>(obj_->Id())));
    std::vector<qint64> ids;
    for (const TFltrSave& s : saved)
        if (s.AccF == afPermDefHide)
            ids.push_back(s.Id);
    hideFltrs_->Load(ids);
    for (TFltr* f : *hideFltrs_)
        AddFltr(f);
}

void TSQL::AddSQLSelectFields(QStringList& ASL) const
{
    for (size_t i = 0; i < flds_.size(); ++i) {
        const TSQLFld& s = flds_[i];
        ASL << QStringLiteral("  T%1.%2 as %3%4").arg(s.Join->Index).arg(s.Fld->Field(), s.AliasField(), Comma(i, flds_.size()));
    }
}

QString TSQL::GetSelectSQL(bool ASort, bool ACount) const
{
    RequireObj();
    QStringList l{QStringLiteral("select")};
    // A count selects count(*) instead of the columns.
    if (ACount)
        l << QStringLiteral("count(*)");
    else
        AddSQLSelectFields(l);
    // Sorted by a column of its own table, the select may read the rows in
    // the order of that column's index and stop after the first screen, but
    // the engine walks an index only on the first table it reads: the user's
    // rights row, joined as an inner join, would be read first (one row), and
    // every record sorted before the first is shown. Left-joined it comes
    // after; its key being there keeps the inner join's meaning.
    const bool navigable = ASort && !ACount && SortSQLFld.Fld && SortSQLFld.Join == Root();
    AddFrom(l, navigable);
    const bool where = AddWhere(l, true);
    if (navigable)
        for (const auto& a : accJoins_)
            if (a->kind == TJoinAcc::Kind::UOA)
                l << (where ? QStringLiteral("and") : QStringLiteral("where"))
                  << QStringLiteral("  T%1.%2 is not null").arg(a->Index).arg(a->FKFld1->Field());
    // A count never carries an order: the database refuses it.
    if (ASort && !ACount && SortSQLFld.Fld)
        l << QStringLiteral("order by T%1.%2%3")
                 .arg(SortSQLFld.Join->Index)
                 .arg(SortSQLFld.Fld->Field(), SortDesc ? QStringLiteral(" desc") : QString());
    return l.join(u'\n');
}

// Link joins match the linked table's key to the parent's link field, and joins without a parent
// are skipped. The UOA row is matched by literal user and object ids and is inner unless
// ALeftRights is set. UUA and UGA rows are always left joins, limited to their access codes when
// codes are given, and the USR row follows its Left flag.
void TSQL::AddFrom(QStringList& l, bool ALeftRights) const
{
    l << QStringLiteral("from") << QStringLiteral("  %1 T%2").arg(obj_->Table()).arg(Root()->Index);
    for (size_t i = 1; i < joins_.size(); ++i) {
        const TJoin& j = *joins_[i];
        if (!j.Join) {
            continue;  // an alias reserved for a hand-written join
        }
        l << QStringLiteral("  %1join %2 T%3 on T%3.%4 = T%5.%6")
                 .arg(j.Left ? QStringLiteral("left ") : QString(), j.Obj->Table())
                 .arg(j.Index)
                 .arg(j.Obj->PKFld->Field())
                 .arg(j.Join->Index)
                 .arg(j.JoinFld->Field());
    }
    for (const auto& a : accJoins_) {
        switch (a->kind) {
        case TJoinAcc::Kind::UOA:
            l << QStringLiteral("  %1join %2 T%3 on T%3.%4 = %5 and T%3.%6 = %7")
                     .arg(ALeftRights ? QStringLiteral("left ") : QString(), a->Obj->Table())
                     .arg(a->Index)
                     .arg(a->FKFld1->Field())
                     .arg(a->Value1)
                     .arg(a->FKFld2->Field())
                     .arg(a->Value2);
            break;
        case TJoinAcc::Kind::UUA:
        case TJoinAcc::Kind::UGA:
            l << QStringLiteral("  left join %1 T%2 on T%2.%3 = T%4.%5 and T%2.%6 = T%7.%8%9")
                     .arg(a->Obj->Table())
                     .arg(a->Index)
                     .arg(a->FKFld1->Field())
                     .arg(a->Join1->Index)
                     .arg(a->Join1->Obj->PKFld->Field(), a->FKFld2->Field())
                     .arg(a->Join2->Index)
                     .arg(a->Join2Fld->Field())
                     .arg(a->AccCodes.isEmpty() ? QString()
                                                : QStringLiteral(" and T%1.ACC_ID %2").arg(a->Index).arg(a->AccCodes));
            break;
        case TJoinAcc::Kind::USR:
            l << QStringLiteral("  %1join %2 T%3 on T%3.%4 = T%5.%6")
                     .arg(a->Left ? QStringLiteral("left ") : QString(), a->Obj->Table())
                     .arg(a->Index)
                     .arg(a->FKFld1->Field())
                     .arg(a->Join2->Index)
                     .arg(a->Join2Fld->Field());
            break;
        }
    }
}

// Insert parameters are named after the fields, not after indices: a field F gives :F.
QString TSQL::GetInsertSQL() const
{
    RequireObj();
    QStringList l{QStringLiteral("insert into"), QStringLiteral("  ") + obj_->Table(), QStringLiteral("(")};
    for (size_t i = 0; i < flds_.size(); ++i)
        l << QStringLiteral("  %1%2").arg(flds_[i].Fld->Field(), Comma(i, flds_.size()));
    l << QStringLiteral(") values (");
    for (size_t i = 0; i < flds_.size(); ++i)
        l << QStringLiteral("  :%1%2").arg(flds_[i].Fld->Field(), Comma(i, flds_.size()));
    l << QStringLiteral(")");
    return l.join(u'\n');
}

// The set list binds field-named parameters and the where clause binds index-named ones; the
// rights condition is left out.
QString TSQL::GetUpdateSQL() const
{
    RequireObj();
    QStringList l{QStringLiteral("update"), QStringLiteral("  %1 T%2").arg(obj_->Table()).arg(Root()->Index),
                  QStringLiteral("set")};
    for (size_t i = 0; i < flds_.size(); ++i)
        l << QStringLiteral("  T%1.%2 = :%2%3").arg(Root()->Index).arg(flds_[i].Fld->Field(), Comma(i, flds_.size()));
    AddWhere(l, false);
    return l.join(u'\n');
}

QString TSQL::GetDeleteSQL() const
{
    RequireObj();
    QStringList l{QStringLiteral("delete"), QStringLiteral("from"),
                  QStringLiteral("  %1 T%2").arg(obj_->Table()).arg(Root()->Index)};
    AddWhere(l, false);
    return l.join(u'\n');
}

// Returns whether a where was written, so the caller continues with and. Filters that render to
// nothing are skipped without taking the where keyword.
bool TSQL::AddWhere(QStringList& lines, bool withAcc) const
{
    // The rights condition joins the filters of a select only, and only in its text.
    std::vector<const TFltr*> all(fltrs_.begin(), fltrs_.end());
    if (withAcc && accFltr_->Root)
        all.push_back(accFltr_.get());
    bool first = true;
    for (const TFltr* f : all) {
        if (!f->Root)
            continue;
        // A filter of empty groups only says nothing.
        QStringList part;
        AddSQLFltrIt(part, *f->Root, QStringLiteral("  "));
        if (part.isEmpty())
            continue;
        lines << (first ? QStringLiteral("where") : QStringLiteral("and"));
        first = false;
        lines << part;
    }
    return !first;
}

// Renders one node. No negates the node: an emptiness test becomes is not null, and a comparison
// takes its inverse, so fitGreater with No renders <=.
void TSQL::AddSQLFltrIt(QStringList& lines, const TFltrIt& n, const QString& I) const
{
    // A condition's field: a saved filter's row may have lost it.
    auto fieldRef = [&] {
        if (!n.Fld)
            RaiseMsg(QStringLiteral("TSQL.AddSQLFltrIt: У условия не указано поле."));
        return QStringLiteral("T%1.%2").arg(n.JoinIndex).arg(n.Fld->Field());
    };
    if (n.Type_ == fitEmpty) {
        lines << I + fieldRef() + u' ' + (n.No ? QStringLiteral("is not null") : QStringLiteral("is null"));
        return;
    }
    if (n.TypeOfValue != fitvNone) {
        QString op;
        switch (n.Type_) {
        case fitEqual: op = n.No ? QStringLiteral("<>") : QStringLiteral("="); break;
        case fitGreater: op = n.No ? QStringLiteral("<=") : QStringLiteral(">"); break;
        case fitGreaterEqual: op = n.No ? QStringLiteral("<") : QStringLiteral(">="); break;
        case fitLess: op = n.No ? QStringLiteral(">=") : QStringLiteral("<"); break;
        case fitLessEqual: op = n.No ? QStringLiteral(">") : QStringLiteral("<="); break;
        case fitContaining: op = n.No ? QStringLiteral("not containing") : QStringLiteral("containing"); break;
        case fitBetween:
        case fitIn:
        case fitExist:
            // These kinds have no translation; a query built without them would be invalid.
            RaiseMsgFmt(QStringLiteral("Условие вида \"%s\" не поддерживается в фильтрах. Измените фильтр."),
                        {db().FltrItTypeToName(n.Type_)});
        default:
            RaiseMsgFmt(QStringLiteral("TSQL.AddSQLFltrIt: Неизвестный тип узла дерева условий \"%s\"."),
                        {db().FltrItTypeToName(n.Type_)});
        }
        // A field comparison reads the other field from the root alias, so only fields of the
        // statement's own object are allowed.
        if (n.TypeOfValue == fitvField) {
            // Compared with another field of the same record.
            if (!n.FldValue || n.FldValue->Obj != obj_)
                RaiseMsg(QStringLiteral("Условие сравнения с полем другого объекта не поддерживается. Измените фильтр."));
            lines << I + fieldRef() + u' ' + op + QStringLiteral(" T%1.%2").arg(Root()->Index).arg(n.FldValue->Field());
            return;
        }
        // A constant or function value is bound by the node's index: node 3 renders :3.
        lines << I + fieldRef() + u' ' + op + QStringLiteral(" :%1").arg(n.ParamIndex);
        return;
    }
    if (n.Type_ != fitAnd && n.Type_ != fitOr)
        RaiseMsgFmt(QStringLiteral("TSQL.AddSQLFltrIt: Неизвестный тип узла дерева условий \"%s\"."),
                    {db().FltrItTypeToName(n.Type_)});
    const QString word = n.Type_ == fitAnd ? QStringLiteral("and") : QStringLiteral("or");
    // A group without conditions (a saved filter may hold one) adds none: "( )" is no SQL.
    std::vector<QStringList> parts;
    for (const auto& c : n.FltrItList) {
        QStringList part;
        AddSQLFltrIt(part, *c, I + QStringLiteral("  "));
        if (!part.isEmpty())
            parts.push_back(std::move(part));
    }
    if (parts.empty())
        return;
    // A group with a single remaining condition is still wrapped in parentheses.
    lines << I + u'(';
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            lines << I + word;
        lines << parts[i];
    }
    lines << I + u')';
}

// fifCurD and fifBegD both map to the day.
TDateGrp FltrItToDateGrp(TFltrItFn AFn)
{
    switch (AFn) {
    case fifCurD:
    case fifBegD: return dgDay;
    case fifBegW: return dgWeek;
    case fifBegTd: return dgDecade;
    case fifBegM: return dgMonth;
    case fifBegQ: return dgQuarter;
    case fifBegHy: return dgHalfyear;
    case fifBegY: return dgYear;
    default: RaiseMsg(QStringLiteral("FltrItToDateGrp: Неизвестная функция фильтра."));
    }
}

// AChangeTR picks the statement's transaction through CreateIBSQLS, and filter parameters are
// bound before the statement is returned.
std::unique_ptr<FbStatement> TSQL::PrepareSelect(bool ASort, bool ACount, bool AChangeTR) const
{
    auto q = db().CreateIBSQLS(AChangeTR);
    q->SetSQL(GetSelectSQL(ASort, ACount));
    SetFltrParams(*q);
    return q;
}

std::unique_ptr<FbStatement> TSQL::OpenSelect(bool ASort, bool ACount, bool AChangeTR) const
{
    auto q = PrepareSelect(ASort, ACount, AChangeTR);
    q->ExecQuery();
    return q;
}

// Walks the filters in the same order and with the same indices AddFltr gave. Emptiness tests and
// field comparisons bind nothing, and group nodes, having no field, only pass their children on.
void TSQL::SetFltrParams(FbStatement& AIBSQL) const
{
    TDB& d = db();
    bool haveNow = false;
    TDateTime now, today;
    // The current moment is read once per binding and cut to the minute, so every condition of one
    // query sees the same now and today.
    auto current = [&] {
        if (!haveNow) {
            QDateTime dt = DateTimeFromSerial(d.CurrentDateTime().serial);
            dt.setTime(QTime(dt.time().hour(), dt.time().minute()));
            now = TDateTime{SerialFromDateTime(dt)};
            today = TDateTime{std::trunc(now.serial)};
            haveNow = true;
        }
    };
    std::function<void(const TFltrIt&)> walk = [&](const TFltrIt& n) {
        if (n.Type_ == fitEmpty)
            return;
        if (n.Fld) {
            const QString name = QString::number(n.ParamIndex);
            const TFldType type = n.Fld->FldType();
            if (n.TypeOfValue == fitvConst) {
                // A constant condition without a value raises rather than binding null.
                if (n.Value_.isNull())
                    RaiseMsg(QStringLiteral("Variant is null"));
                // Date fields get the constant's whole day, while date-time fields keep the time.
                if (type == ftDate)
                    AIBSQL.SetParam(name, Value(TDateTime{std::trunc(n.Value_.asDateTime().serial)}));
                else if (type == ftDateTime)
                    AIBSQL.SetParam(name, Value(n.Value_.asDateTime()));
                else
                    AIBSQL.SetParam(name, n.Value_);
            } else if (n.TypeOfValue == fitvFunc) {
                // A link field accepts only fifCurU, which binds the current user's id.
                if (type == ftFK) {
                    if (n.Fn != fifCurU)
                        RaiseMsgFmt(QStringLiteral("TSQL.SetFltrParams: Неизвестная функция \"%s\" для поля-ссылки."),
                                    {d.FltrItFnToName(n.Fn)});
                    AIBSQL.SetParam(name, Value(static_cast<long long>(d.CurrentUserId)));
                } else if (type == ftDate || type == ftDateTime) {
                    // The lag is added in serial units: with fifCurDT, a lag of -1 gives a serial
                    // one less than now. Functions in the enum range from fifCurD to fifBegY pass
                    // the lag to StartOfThe with today's date, and the result is cut to a whole
                    // day.
                    const int lag = n.Lag.isNull() ? 0 : static_cast<int>(n.Lag.asInteger());
                    if (n.Fn == fifCurDT) {
                        current();
                        AIBSQL.SetParam(name, Value(TDateTime{now.serial + lag}));
                    } else if (n.Fn >= fifCurD && n.Fn <= fifBegY) {
                        current();
                        const TDateTime start = d.StartOfThe(today, FltrItToDateGrp(n.Fn), lag);
                        AIBSQL.SetParam(name, Value(TDateTime{std::trunc(start.serial)}));
                    } else {
                        RaiseMsgFmt(QStringLiteral("TSQL.SetFltrParams: Неизвестная функция \"%s\" для типа поля \"%s\"."),
                                    {d.FltrItFnToName(n.Fn), d.FldTypeToName(type)});
                    }
                } else {
                    RaiseMsg(QStringLiteral("TSQL.SetFltrParams: Неизвестный тип поля для функции."));
                }
            }
        }
        for (const auto& c : n.FltrItList)
            walk(*c);
    };
    for (const TFltr* f : fltrs_)
        if (f->Root)
            walk(*f->Root);
}

}  // namespace korvanta
