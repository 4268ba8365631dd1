/*
 * Tree operations behind the filter editor. It lists the fields that can be dropped, builds a
 * condition for a dropped field and places it, turning a plain condition into a group when needed.
 * It deletes nodes and collapses groups left with one child, gives each node's display text, and
 * tells which editor controls apply to a node. The save, rename and delete helpers check that the
 * current user owns a saved filter before they change it. RefValue must be filled by
 * LoadFltrRefValues before FltrItText can show link conditions.
 */
#include "TFltrEdit.h"

#include "catalogue/NestedSet.h"
#include "db/TDB.h"
#include "TFldTmpl.h"

#include <algorithm>
#include <functional>

namespace korvanta {

namespace {

bool IsGroup(const TFltrIt& n)
{
    return n.Type_ == fitAnd || n.Type_ == fitOr;
}

// A link to the USR table is what makes "current user" available as a value.
bool LinksToUsers(const TFld& f)
{
    return f.FldType() == ftFK && f.FKObj && f.FKObj->Table() == u"USR";
}

// Detaches the node and returns its ownership; dropping the result destroys the node and its
// subtree. A root is taken by emptying Root.
std::unique_ptr<TFltrIt> Take(TFltr& AFltr, TFltrIt& ANode)
{
    if (!ANode.Parent)
        return std::move(AFltr.Root);
    return TakeChild(ANode.Parent->FltrItList, &ANode);
}

}  // namespace

std::vector<TFld*> FltrTreeFlds(const TObj& AObj, const TFldList& APath)
{
    std::vector<TFld*> out;
    for (TFld* f : AObj.FldList) {
        // Virtual fields and fields without a table column cannot be filtered on, so they are
        // never offered.
        if (f->Virt() || f->NoTbl())
            continue;
        // A link already on the path is not offered again at this level.
        if (f->FldType() == ftFK && std::find(APath.begin(), APath.end(), f) != APath.end())
            continue;
        out.push_back(f);
    }
    return out;
}

void LoadFltrRefValues(TFltr& AFltr)
{
    std::function<void(TFltrIt&)> walk = [&](TFltrIt& n) {
        // Only constant link conditions show a referenced record. Each one costs a query through
        // the target object's value template, and a null value gives empty text.
        if (n.Fld && n.Fld->FldType() == ftFK && n.Fld->FKObj && n.TypeOfValue == fitvConst)
            n.RefValue = n.Value_.isNull() ? QString() : GetValueById(AFltr.List, n.Fld->FKObj, n.Value_);
        for (auto& c : n.FltrItList)
            walk(*c);
    };
    if (AFltr.Root)
        walk(*AFltr.Root);
}

bool CanDropFltrFld(const TFld& AFld)
{
    // A link into a tree object cannot be dropped as a condition. Every other field can.
    return !(AFld.FldType() == ftFK && AFld.FKObj && AFld.FKObj->Tree());
}

std::unique_ptr<TFltrIt> DroppedFltrIt(const TFld& AFld, const TFldList& APath, TDateTime ANow)
{
    auto n = std::make_unique<TFltrIt>();
    n->Fld = const_cast<TFld*>(&AFld);
    n->Path = APath;
    n->No = false;
    n->TypeOfValue = fitvConst;
    n->Type_ = fitEqual;
    switch (AFld.FldType()) {
    // Text fields start as "contains". Every other type starts as "equals" a constant.
    case ftStr: n->Type_ = fitContaining; break;
    case ftFK:
        // For a link to users the current-user function is preset, while the value kind stays
        // constant until the user switches it.
        if (LinksToUsers(AFld))
            n->Fn = fifCurU;
        break;
    case ftBool: n->Value_ = Value(false); break;
    case ftDate:
        // A date keeps only the whole day of the current moment; for example serial 45000.75
        // becomes 45000.
        n->Value_ = Value(TDateTime{std::trunc(ANow.serial)});
        n->Fn = fifCurD;
        break;
    case ftDateTime:
        n->Value_ = Value(ANow);
        n->Fn = fifCurDT;
        break;
    default: break;
    }
    return n;
}

TFltrIt* DropFltrIt(TFltr& AFltr, TFltrIt* ATarget, std::unique_ptr<TFltrIt> ANew)
{
    // On an empty filter the dropped node becomes the root, and the target is ignored.
    if (!AFltr.Root)
        return AFltr.AddChild(nullptr, std::move(ANew));
    TFltrIt* target = ATarget ? ATarget : AFltr.Root.get();
    if (!IsGroup(*target)) {
        // The condition becomes a group holding itself: "and" at the top and under an "or", "or" under an "and".
        auto self = std::make_unique<TFltrIt>();
        // The condition moves into a new first child. Its id is cleared because it becomes a new
        // node, and the target node turns into the group.
        self->CopyNode(*target);
        self->Id = Value();
        const bool andGroup = !target->Parent || target->Parent->Type_ == fitOr;
        target->Fld = nullptr;
        target->FldValue = nullptr;
        target->Path.clear();
        target->No = false;
        target->TypeOfValue = fitvNone;
        target->Value_ = Value();
        target->Fn = fifNone;
        target->RefValue.clear();
        target->Lag = Value();
        target->Type_ = andGroup ? fitAnd : fitOr;
        AFltr.AddChild(target, std::move(self));
    }
    // The dropped node is always added under a group: the target itself, or the group it was just
    // turned into.
    return AFltr.AddChild(target, std::move(ANew));
}

void DeleteFltrIt(TFltr& AFltr, TFltrIt& ANode)
{
    TFltrIt* parent = ANode.Parent;
    // The taken node is destroyed here, so ANode must not be used after this call.
    Take(AFltr, ANode);
    // A group left with two or more children, or with none, stays as it is.
    if (!parent || parent->FltrItList.size() != 1)
        return;
    // A group of one: the one takes its place, with its own conditions.
    std::unique_ptr<TFltrIt> only = std::move(parent->FltrItList.front());
    parent->FltrItList.clear();
    TFltrIt* grand = parent->Parent;
    only->Parent = grand;
    if (!grand) {
        AFltr.Root = std::move(only);
        return;
    }
    for (auto& c : grand->FltrItList)
        if (c.get() == parent) {
            // Replacing the pointer destroys the emptied group, and its only child moves up. For
            // example, deleting b from AND(a, b) leaves a in the AND's place.
            c = std::move(only);
            return;
        }
}

QString FltrItText(TDB& db, const TFltrIt& n)
{
    if (IsGroup(n))
        return db.FltrItTypeToName(n.Type_);
    const QString field = n.PathFld();
    const QString op = db.FltrItTypeToShortName(n.No, n.Type_);
    if (n.Type_ == fitEmpty)
        return QStringLiteral("%1 %2").arg(field, op.toLower());
    if (n.TypeOfValue == fitvFunc) {
        QString lag;
        if (!n.Lag.isNull()) {
            const qint64 l = n.Lag.asInteger();
            // The lag is shown with its sign. A lag of 3 reads " + 3" and a lag of -2 reads " -
            // 2"; a null lag shows nothing.
            lag = l >= 0 ? QStringLiteral(" + %1").arg(l) : QStringLiteral(" - %1").arg(-l);
        }
        return QStringLiteral("%1 %2 %3%4").arg(field, op.toLower(), db.FltrItFnToName(n.Fn), lag);
    }
    const TFldType t = n.Fld ? n.Fld->FldType() : ftNone;
    if (t == ftStr)
        return QStringLiteral("%1 %2 '%3'").arg(field, op, n.Value_.isNull() ? QString() : n.Value_.asString());
    // Links show the referenced record's text from RefValue, not the raw key.
    if (t == ftFK)
        return QStringLiteral("%1 %2 '%3'").arg(field, op, n.RefValue);
    return QStringLiteral("%1 %2 %3").arg(field, op, n.Value_.isNull() ? QString() : db.VarToStrByFldType(n.Value_, t, true));
}

TFltrItOffer FltrItOffer(TDB& db, const TFltrIt* n)
{
    TFltrItOffer o;
    // With no node selected, the default offer is returned, with nothing offered or editable.
    if (!n)
        return o;
    if (IsGroup(*n)) {
        o.Types = {fitAnd, fitOr};
        o.TypeEditable = true;
        return o;
    }
    const std::vector<TFltrItType> compare{fitEqual, fitGreater, fitGreaterEqual, fitLess, fitLessEqual};
    const std::vector<TFltrItType> emptyCompare{fitEmpty, fitEqual, fitGreater, fitGreaterEqual, fitLess, fitLessEqual};
    const TFldType t = n->Fld ? n->Fld->FldType() : ftNone;
    o.Kinds = {fitvConst};
    switch (t) {
    case ftPK: o.Types = compare; break;
    case ftStr: o.Types = {fitEmpty, fitEqual, fitContaining, fitGreater, fitGreaterEqual, fitLess, fitLessEqual}; break;
    case ftFK:
        o.Types = {fitEmpty, fitEqual};
        if (LinksToUsers(*n->Fld)) {
            o.Kinds = {fitvConst, fitvFunc};
            o.Fns = {fifCurU};
        }
        break;
    case ftBool: o.Types = {fitEmpty, fitEqual}; break;
    case ftDate:
        o.Types = emptyCompare;
        o.Kinds = {fitvConst, fitvFunc};
        o.Fns = {fifCurD, fifBegW, fifBegTd, fifBegM, fifBegQ, fifBegHy, fifBegY};
        break;
    case ftDateTime:
        o.Types = emptyCompare;
        o.Kinds = {fitvConst, fitvFunc};
        o.Fns = {fifCurDT, fifBegD, fifBegW, fifBegTd, fifBegM, fifBegQ, fifBegHy, fifBegY};
        break;
    case ftInteg:
    case ftNum182:
    case ftNum183:
    case ftNum184: o.Types = emptyCompare; break;
    default:
        // A field type not listed here raises an error naming the type.
        RaiseMsgFmt(QStringLiteral("TPnPar.SetFltrIt: Неизвестный тип поля \"%s\""), {db.FldTypeToName(t)});
    }
    const bool empty = n->Type_ == fitEmpty;
    o.NoEditable = true;
    o.TypeEditable = true;
    // A choice is editable only when there are at least two options. Once the node is an emptiness
    // test, nothing about its value is editable.
    o.KindEditable = o.Kinds.size() >= 2 && !empty;
    o.FnEditable = o.Fns.size() >= 2 && !empty;
    o.LagEditable = n->TypeOfValue == fitvFunc && (t == ftDate || t == ftDateTime) && !empty;
    o.ValueEditable = !empty;
    return o;
}

void SetFltrItLag(TFltrIt& ANode, int ALag)
{
    // A lag of 0 is stored as null, which the condition treats as 0.
    ANode.Lag = ALag == 0 ? Value() : Value(static_cast<long long>(ALag));
}

void CheckOwnFltr(const TFltr& AFltr, qint64 AUserId)
{
    // A filter that was never saved belongs to whoever edits it, so it always passes.
    if (AFltr.Id().isNull())
        return;
    const Value owner = AFltr.UsrId();
    // A filter without an owner is refused too, not only one owned by another user.
    if (owner.isNull() || owner.asInteger() != AUserId)
        RaiseMsgFmt(QStringLiteral("Фильтр \"%s\" принадлежит другому пользователю: изменить или удалить его может только "
                                   "владелец. Сохраните его как свой."),
                    {AFltr.Name()});
}

void SaveNewFltr(TFltr& AFltr, const QString& AFld, const Value& AFldValue, const QString& AName, qint64 AUserId)
{
    TDB& db = AFltr.List.db();
    // The copy has its own head, so saving it inserts a new row and never touches the filter it
    // came from.
    TFltr copy(AFltr.List);
    copy.Assign(AFltr);
    copy.Set(QStringLiteral("FLTR_ID"), Value());
    copy.Set(AFld, AFldValue);
    copy.Set(QStringLiteral("USR_ID"), Value(static_cast<long long>(AUserId)));
    copy.Set(QStringLiteral("ACCF_ID"), db.AccFToCode(afNoAcc));
    copy.Set(QStringLiteral("FLTR_NAME"), AName);
    copy.Save();
    // Memory follows the committed copy.
    AFltr.Assign(copy);
    for (int i = 0; i < copy.FldCount(); ++i)
        AFltr.Set(copy.FldName(i), copy.FldValue(i));
}

void SaveOwnFltr(TFltr& AFltr, qint64 AUserId)
{
    CheckOwnFltr(AFltr, AUserId);
    AFltr.Save();
}

void RenameFltr(TFltr& AFltr, const QString& AName, qint64 AUserId)
{
    CheckOwnFltr(AFltr, AUserId);
    const Value old = AFltr.V(QStringLiteral("FLTR_NAME"));
    AFltr.Set(QStringLiteral("FLTR_NAME"), AName);
    try {
        // Only the head is written. If that fails, the old name is restored so memory still
        // matches the stored filter.
        AFltr.Save(true);
    } catch (...) {
        AFltr.Set(QStringLiteral("FLTR_NAME"), old);
        throw;
    }
}

void DeleteFltr(TFltr& AFltr, qint64 AUserId)
{
    if (AFltr.Id().isNull())
        return;
    CheckOwnFltr(AFltr, AUserId);
    TDB& db = AFltr.List.db();
    {
        ChangeTransaction tr(db);
        db.DelRows(QStringLiteral("FLTR"), {QStringLiteral("FLTR_ID")}, {AFltr.Id()});
        tr.Commit();
    }
    // With its id cleared, a later Save inserts the tree still in memory as a new filter.
    AFltr.Set(QStringLiteral("FLTR_ID"), Value());
    AFltr.Set(QStringLiteral("FLTR_NAME"), Value());
}

}  // namespace korvanta
