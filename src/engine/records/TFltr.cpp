/*
 * Loads, saves, copies and checks filter trees, and keeps the lists of filters shown in filter
 * menus. LoadById or LoadBySId reads the head row, then LoadTree rebuilds the node tree from
 * nested-set bounds and path steps. Save writes the head and all nodes again inside one
 * transaction, and updates ids in memory only after the commit. TFltrSaveList selects the saved
 * filters the current user may use. TFltrMenu keeps which of them are checked and which apply
 * without a check.
 */
#include "TFltr.h"

#include <algorithm>

#include "TRec.h"
#include "catalogue/NestedSet.h"
#include "db/TDB.h"

#include <functional>

namespace korvanta {

namespace {
// Child accessor handed to the nested-set helpers, which place and renumber nodes through it.
auto Kids = [](TFltrIt& n) -> std::vector<std::unique_ptr<TFltrIt>>& { return n.FltrItList; };

// Depth-first, parent before children; a null root visits nothing.
void Walk(TFltrIt* node, const std::function<void(TFltrIt&)>& f)
{
    if (!node)
        return;
    f(*node);
    for (auto& c : node->FltrItList)
        Walk(c.get(), f);
}
}  // namespace

QString TFltrIt::PathFld() const
{
    return Path.TextPath() + (Fld ? Fld->Name() : QString());
}

void TFltrIt::CopyNode(const TFltrIt& src)
{
    // A node without columns yet takes the source's column set along with its values. Otherwise
    // only the values are assigned. Parent and children are never copied.
    if (FldCount() == 0)
        CopyAllFrom(src);
    else
        Assign(src);
    Id = src.Id;
    lft_ = src.lft_;
    rgt_ = src.rgt_;
    Type_ = src.Type_;
    TypeOfValue = src.TypeOfValue;
    Fn = src.Fn;
    Fld = src.Fld;
    FldValue = src.FldValue;
    Dep = src.Dep;
    No = src.No;
    Value_ = src.Value_;
    SId = src.SId;
    Lag = src.Lag;
    Path = src.Path;
    RefValue = src.RefValue;
    JoinIndex = src.JoinIndex;
    ParamIndex = src.ParamIndex;
}

TFltr::TFltr(TObjList& list, bool withHead) : List(list)
{
    // Without the FLTR object, or with withHead false, the filter has no head columns until a load
    // adds them from the query.
    if (!withHead)
        return;
    if (const TObj* head = list.FindObjByTable(QStringLiteral("FLTR")))
        AddAllFld(*head);
}

void TFltr::LoadById(qint64 AId)
{
    auto q = db().CreateIBSQLS(false);
    q->SetSQL(QStringLiteral("select F.*\nfrom FLTR F\nwhere F.FLTR_ID = :FLTR_ID"));
    q->SetParam(QStringLiteral("FLTR_ID"), Value(static_cast<long long>(AId)));
    q->ExecQuery();
    // A missing filter raises an error, so the tree is never loaded for an id that does not exist.
    if (q->Eof())
        RaiseMsgFmt(QStringLiteral("Не найден фильтр с кодом \"%d\""), {static_cast<long long>(AId)});
    // Columns are added from the query only on the first load; later loads reuse them.
    if (FldCount() == 0)
        AddAllFld(*q);
    // The head must be copied before LoadTree, because LoadTree reads Id() to select the nodes.
    CopyDataFrom(*q);
    q->Close();
    LoadTree();
}

void TFltr::LoadBySId(const QString& ASId)
{
    auto q = db().CreateIBSQLS(false);
    q->SetSQL(QStringLiteral("select F.*\nfrom FLTR F\nwhere F.FLTR_SID = :FLTR_SID"));
    q->SetParam(QStringLiteral("FLTR_SID"), ASId);
    q->ExecQuery();
    if (q->Eof())
        RaiseMsgFmt(QStringLiteral("Не найден фильтр с идентификатором \"%s\""), {ASId});
    if (FldCount() == 0)
        AddAllFld(*q);
    CopyDataFrom(*q);
    q->Close();
    LoadTree();
}

void TFltr::LoadTree()
{
    // Any earlier tree is dropped first, so a reload never mixes old and new nodes.
    Root.reset();
    TDB& d = db();
    auto q = d.CreateIBSQLS(false);
    auto pt = d.CreateIBSQLS(false);
    // The path query is prepared once and run again for each node that has a path. Steps come back
    // in FLTRITPT_ID order, which is the order Save wrote them.
    pt->SetSQL(QStringLiteral("select FLD_ID \nfrom FLTRITPT\nwhere FLTRIT_ID = :FLTRIT_ID\norder by FLTRITPT_ID"));
    // Rows are read by left bound, so every parent is read before its children. The first row
    // becomes the root.
    q->SetSQL(QStringLiteral("select * from FLTRIT F where F.FLTR_ID = %1 order by F.FLTRIT_LFT").arg(Id().asInteger()));
    for (q->ExecQuery(); !q->Eof(); q->Next()) {
        auto node = std::make_unique<TFltrIt>();
        node->AddAllFld(*q);
        node->CopyDataFrom(*q);
        node->Id = node->V(QStringLiteral("FLTRIT_ID"));
        node->SetLftRgt(IdOrZero(node->V(QStringLiteral("FLTRIT_LFT"))), IdOrZero(node->V(QStringLiteral("FLTRIT_RGT"))));
        node->Type_ = d.CodeToFltrItType(node->V(QStringLiteral("FLTRITTP_ID")));
        node->TypeOfValue = d.CodeToFltrItTypeOfValue(node->V(QStringLiteral("FLTRITTOV_ID")));
        node->Fn = d.CodeToFltrItFn(node->V(QStringLiteral("FLTRITFN_ID")));
        const Value no = node->V(QStringLiteral("FLTRIT_NOT"));
        // A null FLTRIT_NOT counts as false.
        node->No = !no.isNull() && no.asBoolean();
        node->SId = node->V(QStringLiteral("FLTRIT_SID")).asString();
        node->Lag = node->V(QStringLiteral("FLTRIT_LAG"));
        const Value fld = node->V(QStringLiteral("FLD_ID"));
        if (!fld.isNull()) {
            node->Fld = List.GetFldById(fld.asInteger());
            // The stored value is text. It is converted back by the type of the node's field, and
            // only for nodes that have a field.
            node->Value_ = d.DBStrToVarByFldType(node->V(QStringLiteral("FLTRIT_VALUE")), node->Fld->FldType());
        }
        const Value fv = node->V(QStringLiteral("FLD_ID_VALUE"));
        if (!fv.isNull())
            node->FldValue = List.GetFldById(fv.asInteger());
        const Value dep = node->V(QStringLiteral("DEP_ID"));
        if (!dep.isNull())
            node->Dep = List.GetDepById(dep.asInteger());
        const Value hasPath = node->V(QStringLiteral("FLTRIT_HASPATH"));
        if (!hasPath.isNull() && hasPath.asBoolean()) {
            pt->SetParam(QStringLiteral("FLTRIT_ID"), node->Id);
            for (pt->ExecQuery(); !pt->Eof(); pt->Next())
                node->Path.push_back(List.GetFldById(pt->Field(0).asInteger()));
            pt->Close();
        }
        if (!Root) {
            Root = std::move(node);
        } else if (!PlaceInNestedSet(*Root, node, Kids)) {
            Root.reset();
            RaiseMsg(QStringLiteral("Дерево фильтра испорчено."));
        }
    }
    q->Close();
}

void TFltr::Save(bool HeadOnly)
{
    TDB& d = db();
    ChangeTransaction tr(d);
    // The head through a record of FLTR: new, or updated without reading it first.
    TRec head(List, List.GetObjByTable(QStringLiteral("FLTR")), true);
    // A null id means the filter was never saved: the head row gets default values and is
    // inserted. Otherwise it is updated blindly and without rights checks.
    Value id = Id();
    if (id.isNull()) {
        head.SetDefaultValues();
    } else {
        head.NoSelect = true;
        head.SetRecId(id);
        head.NoAcc = true;
    }
    // The access kind of a saved filter is the filter window's: what memory holds may be stale.
    const bool saved = !id.isNull();
    // FLTR_ID is skipped because the record assigns it.
    for (int i = 0; i < FldCount(); ++i)
        if (FldName(i) != u"FLTR_ID" && !(saved && FldName(i) == u"ACCF_ID"))
            head.RecItemByField(FldName(i)).SetValue(FldValue(i));
    head.Post();
    id = head.RecId;
    // A new filter keeps the access kind it was given in memory. A saved one reads back the stored
    // value, which the loop above left untouched.
    const Value accF = saved ? d.SelVals(QStringLiteral("ACCF_ID"), QStringLiteral("FLTR"), {QStringLiteral("FLTR_ID")}, {id})
                             : V(QStringLiteral("ACCF_ID"));
    // All stored nodes of a saved filter are deleted and then written again from memory. A
    // head-only save leaves them in place.
    if (!HeadOnly && !Id().isNull())
        d.DelRows(QStringLiteral("FLTRIT"), {QStringLiteral("FLTR_ID")}, {id});
    std::vector<std::pair<TFltrIt*, Value>> newIds;
    if (!HeadOnly && Root) {
        // The bounds are renumbered from 1 before writing, so the stored nested set matches the
        // tree as it is now, whatever edits came before.
        RenumberNestedSet(*Root, 1, Kids, [](TFltrIt& n, qint64 l, qint64 r) { n.SetLftRgt(l, r); });
        TObj* nodes = List.GetObjByTable(QStringLiteral("FLTRIT"));
        TObj* steps = List.GetObjByTable(QStringLiteral("FLTRITPT"));
        TRec rec(List, nodes, true);
        TRec step(List, steps, true);
        // Turns an object's id into a value, or into null when there is no object.
        auto id64 = [](const TSObj* o, qint64 v) { return o ? Value(static_cast<long long>(v)) : Value(); };
        // Writes a node, then its path steps, then its children, in that order. The node's new id
        // is needed for its steps and is kept for after the commit.
        std::function<void(TFltrIt&)> insert = [&](TFltrIt& n) {
            rec.SetDefaultValues();
            auto set = [&](const char* column, const Value& v) { rec.RecItemByField(QString::fromLatin1(column)).SetValue(v); };
            set("FLTR_ID", id);
            set("FLTRIT_LFT", Value(static_cast<long long>(n.Lft())));
            set("FLTRIT_RGT", Value(static_cast<long long>(n.Rgt())));
            set("FLTRITTP_ID", d.FltrItTypeToCode(n.Type_));
            set("FLTRIT_NOT", n.No ? 1 : 0);
            set("FLTRIT_HASPATH", n.HasPath() ? 1 : 0);
            set("FLTRIT_SID", n.SId.isEmpty() ? Value() : Value(n.SId));
            set("FLD_ID", n.Fld ? id64(n.Fld, n.Fld->Id()) : Value());
            set("FLTRIT_VALUE", n.Fld ? d.VarToDBStrByFldType(n.Value_, n.Fld->FldType()) : Value());
            set("FLTRITTOV_ID", d.FltrItTypeOfValueToCode(n.TypeOfValue));
            set("FLTRITFN_ID", d.FltrItFnToCode(n.Fn));
            set("FLD_ID_VALUE", n.FldValue ? id64(n.FldValue, n.FldValue->Id()) : Value());
            set("FLTRIT_LAG", n.Lag);
            set("DEP_ID", n.Dep ? id64(n.Dep, n.Dep->Id()) : Value());
            rec.Post();
            const Value nodeId = rec.RecId;
            newIds.emplace_back(&n, nodeId);
            for (TFld* f : n.Path) {
                step.SetDefaultValues();
                step.RecItemByField(QStringLiteral("FLTRIT_ID")).SetValue(nodeId);
                step.RecItemByField(QStringLiteral("FLD_ID")).SetValue(Value(static_cast<long long>(f->Id())));
                step.Post();
            }
            for (auto& c : n.FltrItList)
                insert(*c);
        };
        insert(*Root);
    }
    // If any post fails before this point, the commit is never reached and the ids in memory keep
    // their old values.
    tr.Commit();
    // Only a committed save changes what is in memory.
    Set(QStringLiteral("FLTR_ID"), id);
    Set(QStringLiteral("ACCF_ID"), accF);
    for (auto& [node, nodeId] : newIds)
        node->Id = nodeId;
}

TFltrIt* TFltr::AddChild(TFltrIt* AParent, std::unique_ptr<TFltrIt> ANew)
{
    TFltrIt* raw = ANew.get();
    // A null parent means the root. There can be only one root, so a second one raises an error.
    if (!AParent) {
        if (Root)
            RaiseMsg(QStringLiteral("TFltr.AddChild: Корневой элемент уже создан."));
        Root = std::move(ANew);
        return raw;
    }
    // The tree owns the node from here on. The returned pointer stays valid as long as the node is
    // in the tree.
    ANew->Parent = AParent;
    AParent->FltrItList.push_back(std::move(ANew));
    return raw;
}

TFltrIt* TFltr::AddChild(TFltrIt* AParent)
{
    return AddChild(AParent, std::make_unique<TFltrIt>());
}

TFltrIt* TFltr::AddChild(TFltrIt* AParent, TFltrItType AFltrItType, TFltrItTypeOfValue ATypeOfValue)
{
    TFltrIt* n = AddChild(AParent);
    n->Type_ = AFltrItType;
    n->TypeOfValue = ATypeOfValue;
    return n;
}

TFltrIt* TFltr::AddChildAnd(TFltrIt* AParent)
{
    return AddChild(AParent, fitAnd, fitvNone);
}

TFltrIt* TFltr::AddChildOr(TFltrIt* AParent)
{
    return AddChild(AParent, fitOr, fitvNone);
}

TFltrIt* TFltr::AddChildEmpty(TFltrIt* AParent)
{
    return AddChild(AParent, fitEmpty, fitvNone);
}

// Builds a complete condition in one call. AddEqual and AddContaining use it with no path and a
// join index of -1.
TFltrIt* TFltr::AddChild(TFltrIt* AParent, int AJoinIndex, TFld* AFld, const TFldList& AFldPath, bool ANo,
                         TFltrItType AFltrItType, TFltrItTypeOfValue ATypeOfValue, const Value& AValue,
                         TFltrItFn AFn, TFld* AFldValue, const Value& ALag)
{
    TFltrIt* n = AddChild(AParent, AFltrItType, ATypeOfValue);
    n->JoinIndex = AJoinIndex;
    n->Fld = AFld;
    n->Path = AFldPath;
    n->No = ANo;
    n->Value_ = AValue;
    n->Fn = AFn;
    n->FldValue = AFldValue;
    n->Lag = ALag;
    return n;
}

void TFltr::Assign(const TFltr& AFltr)
{
    // The tree only: the head (FLTR_ID above all) stays this filter's own, so a
    // copy saved later never overwrites the filter it was copied from.
    Root.reset();
    // Each copied node points at its new parent, so the copy never refers into the source tree.
    std::function<std::unique_ptr<TFltrIt>(const TFltrIt&, TFltrIt*)> copy = [&](const TFltrIt& src, TFltrIt* parent) {
        auto n = std::make_unique<TFltrIt>();
        n->CopyNode(src);
        n->Parent = parent;
        for (const auto& c : src.FltrItList)
            n->FltrItList.push_back(copy(*c, n.get()));
        return n;
    };
    // Copying a filter with no tree leaves this one empty too.
    if (AFltr.Root)
        Root = copy(*AFltr.Root, nullptr);
}

// Returns the first match in depth-first order, or nullptr when nothing matches or there is no
// tree.
TFltrIt* TFltr::GetFltrItBySId(const QString& ASId) const
{
    TFltrIt* found = nullptr;
    Walk(Root.get(), [&](TFltrIt& n) {
        if (!found && n.SId == ASId)
            found = &n;
    });
    return found;
}

void TFltr::Check() const
{
    // Stops at the first condition without a value, parent before children, and reports that node
    // in the exception.
    Walk(Root.get(), [](TFltrIt& n) {
        // A function gives its own value (the current user, today and the like).
        if (n.Fld && n.Type_ != fitEmpty && n.TypeOfValue != fitvFunc && n.Value_.isNull())
            throw EFltrItException(QStringLiteral("Условие должно иметь значение."), &n);
    });
}

void SetQuickFltr(TFltr& AFltr, const std::vector<std::pair<TFld*, Value>>& AValues)
{
    // Values replace any earlier tree. The root is an AND of one condition per filled field. For
    // example, a text field with "ab" and an integer field with 5 give AND(contains "ab", equals
    // 5).
    AFltr.Clear();
    TFltrIt* root = AFltr.AddChildAnd(nullptr);
    for (const auto& [fld, v] : AValues) {
        if (!fld || v.isNull())
            continue;
        switch (fld->FldType()) {
        case ftStr: AFltr.AddContaining(fld, v, root); break;
        case ftPK:
        case ftFK:
        case ftBool:
        case ftInteg:
        case ftNum182:
        case ftNum183:
        case ftNum184:
        case ftDate:
        case ftDateTime: AFltr.AddEqual(fld, v, root); break;
        default: RaiseMsg(QStringLiteral("TPnTbl.btFltrClick: Неизвестный тип поля."));
        }
    }
    // If no field had a value, the filter ends with no root at all, not an empty AND.
    if (root->FltrItList.empty())
        AFltr.Clear();
}

void CheckFltr(const TFltr& AFltr, QObject* AControl)
{
    try {
        AFltr.Check();
    } catch (const EFltrItException& e) {
        // The name is quoted and followed by a space, so a message for an unnamed filter has no
        // gap or empty quotes.
        const QString name = AFltr.Name().isEmpty() ? QString() : Format(QStringLiteral("\"%s\" "), {AFltr.Name()});
        RaiseMsg(Format(QStringLiteral("Ошибка в фильтре %sв условии для поля \"%s\":"), {name, e.FltrIt->PathFld()}) +
                     u'\n' + e.message(),
                 AControl);
    }
}

void TFltrList::Load(const std::vector<qint64>& AFltrCheckList)
{
    for (qint64 id : AFltrCheckList) {
        // If LoadById raises for a missing id, the unique_ptr frees the new filter before the
        // error passes on.
        auto f = std::make_unique<TFltr>(List);
        f->LoadById(id);
        if (!f->Root)
            continue;
        // Filters loaded here are marked Tmpl. ClearTmpl and the destructor delete only those;
        // other filters in the list are never freed here.
        f->Tmpl = true;
        push_back(f.release());
    }
}

void TFltrList::ClearTmpl()
{
    // Walks backwards so that erasing an entry does not shift the entries still to be visited.
    for (int i = static_cast<int>(size()) - 1; i >= 0; --i)
        if ((*this)[i]->Tmpl) {
            delete (*this)[i];
            erase(begin() + i);
        }
}

// Returns the first filter with that string id, or nullptr.
TFltr* TFltrList::GetBySId(const QString& ASId) const
{
    for (TFltr* f : *this)
        if (f->SId() == ASId)
            return f;
    return nullptr;
}

void TFltrSaveList::Load(const QString& AFld, const Value& AFldValue)
{
    clear();
    // A null key gives an empty list without a query.
    if (AFldValue.isNull())
        return;
    // Only these three column names are accepted, because the name is written straight into the
    // SQL text.
    if (AFld != u"OBJ_ID" && AFld != u"DEP_ID" && AFld != u"ST_ID")
        RaiseMsgFmt(QStringLiteral("TFltrSaveList.Load: Недопустимое поле \"%s\"."), {AFld});
    TDB& d = List.db();
    QStringList sql{
        QStringLiteral("select F.FLTR_ID, F.FLTR_NAME, F.USR_ID, F.ACCF_ID, FUA.ACCF_ID as FUAACCF_ID, FGA.ACCF_ID as FGAACCF_ID"),
        QStringLiteral("from FLTR F"),
        QStringLiteral("left join FUA on FUA.FLTR_ID = F.FLTR_ID and FUA.USR_ID = :USR_ID"),
        QStringLiteral("left join USR on USR.USR_ID = :USR_ID"),
        QStringLiteral("left join FGA on FGA.FLTR_ID = F.FLTR_ID and FGA.USRGRP_ID = USR.USRGRP_ID")};
    // For a link's detail list, filters of the link's object marked FLTR_CHDEP = 1 are offered as
    // well as those saved for the link itself.
    if (AFld != u"DEP_ID")
        sql << Format(QStringLiteral("where F.%s = :%s"), {AFld, AFld});
    else
        sql << Format(QStringLiteral("where (F.%s = :%s or (F.OBJ_ID = (select FLD.OBJ_ID from FLD join DEP on DEP.FLD_ID = FLD.FLD_ID and DEP_ID = :%s) and F.FLTR_CHDEP = 1))"),
                      {AFld, AFld, AFld});
    // The user sees their own filters, any filter with a shared access kind, and detail-access
    // filters granted to the user (FUA) or to the user's group (FGA).
    sql << QStringLiteral("and (F.USR_ID = :USR_ID or F.ACCF_ID in (:TEMP, :TEMPDEF, :PERM, :PERMDEF, :PERMDEFHIDE) or\n"
                          "(F.ACCF_ID = :DETAIL and (FUA.ACCF_ID in (:TEMP, :TEMPDEF, :PERM, :PERMDEF, :PERMDEFHIDE) or\n"
                          "FGA.ACCF_ID in (:TEMP, :TEMPDEF, :PERM, :PERMDEF, :PERMDEFHIDE))))")
        << QStringLiteral("order by F.FLTR_NAME");
    auto q = d.CreateIBSQLS(false);
    q->SetSQL(sql.join(u'\n'));
    q->SetParam(AFld, AFldValue);
    q->SetParam(QStringLiteral("USR_ID"), Value(static_cast<long long>(d.CurrentUserId)));
    q->SetParam(QStringLiteral("TEMP"), d.AccFToCode(afTemp));
    q->SetParam(QStringLiteral("TEMPDEF"), d.AccFToCode(afTempDef));
    q->SetParam(QStringLiteral("PERM"), d.AccFToCode(afPerm));
    q->SetParam(QStringLiteral("PERMDEF"), d.AccFToCode(afPermDef));
    q->SetParam(QStringLiteral("PERMDEFHIDE"), d.AccFToCode(afPermDefHide));
    q->SetParam(QStringLiteral("DETAIL"), d.AccFToCode(afDetail));
    for (q->ExecQuery(); !q->Eof(); q->Next()) {
        try {
            TFltrSave s;
            s.Id = q->Field(0).asInteger();
            s.Name = q->Field(1).asString();
            s.UsrId = q->Field(2);
            s.AccF = d.CodeToAccF(q->Field(3));
            // A detail-access filter takes the user's grant first. It falls back to the group's
            // grant only when the user's grant converts to afNone.
            if (s.AccF == afDetail) {
                s.AccF = d.CodeToAccF(q->Field(4));
                if (s.AccF == afNone)
                    s.AccF = d.CodeToAccF(q->Field(5));
            }
            push_back(s);
        } catch (const ExceptionPos&) {
            // a row that does not convert is left out
        }
    }
    q->Close();
}

// ------------------------------------------------------------ filter menu

void TFltrMenu::Clear()
{
    SaveList.clear();
    Checked.clear();
}

const TFltrSave* TFltrMenu::Find(qint64 AId) const
{
    for (const TFltrSave& s : SaveList)
        if (s.Id == AId)
            return &s;
    return nullptr;
}

bool TFltrMenu::Visible(const TFltrSave& AFltr) const
{
    // A hidden permanent filter shows only to its owner. Temporary and permanent kinds show to
    // everyone; any other kind, such as unresolved detail access or none, is not shown.
    if (AFltr.AccF == afPermDefHide)
        return !AFltr.UsrId.isNull() && AFltr.UsrId.asInteger() == SaveList.List.db().CurrentUserId;
    return IsTemp(AFltr.AccF) || AFltr.AccF == afPerm || AFltr.AccF == afPermDef;
}

bool TFltrMenu::AnyVisible() const
{
    return std::any_of(SaveList.begin(), SaveList.end(), [&](const TFltrSave& s) { return Visible(s); });
}

bool TFltrMenu::IsChecked(qint64 AId) const
{
    return std::find(Checked.begin(), Checked.end(), AId) != Checked.end();
}

void TFltrMenu::Load(const QString& AFld, const Value& AFldValue, bool ADefaultChecks)
{
    // The checks are copied before Clear empties them, so they can be restored for filters that
    // are still offered.
    const std::vector<qint64> kept = Checked;
    Clear();
    SaveList.Load(AFld, AFldValue);
    bool tempChecked = false;
    for (const TFltrSave& s : SaveList) {
        if (!Visible(s))
            continue;
        // Only the first visible temporary default gets checked. For example, temporary defaults A
        // and B and a permanent default C give checks on A and C.
        const bool check = ADefaultChecks ? (s.AccF == afTempDef && !tempChecked) || s.AccF == afPermDef ||
                                                s.AccF == afPermDefHide
                                          : std::find(kept.begin(), kept.end(), s.Id) != kept.end();
        if (check) {
            Checked.push_back(s.Id);
            tempChecked = tempChecked || IsTemp(s.AccF);
        }
    }
}

void TFltrMenu::Click(qint64 AId)
{
    const TFltrSave* f = Find(AId);
    // An id that is not in the list is ignored.
    if (!f)
        return;
    // Clicking a checked temporary entry leaves it checked: all temporary checks are dropped and
    // this one is added back.
    if (IsTemp(f->AccF)) {
        UncheckTemp();
        Checked.push_back(AId);
    } else if (IsChecked(AId)) {
        std::erase(Checked, AId);
    } else {
        Checked.push_back(AId);
    }
}

void TFltrMenu::UncheckTemp()
{
    // Checked ids that are no longer in the list are kept, since their kind is unknown.
    std::erase_if(Checked, [&](qint64 id) {
        const TFltrSave* f = Find(id);
        return f && IsTemp(f->AccF);
    });
}

std::vector<qint64> TFltrMenu::IdsInForce() const
{
    std::vector<qint64> ids = Checked;
    const qint64 me = SaveList.List.db().CurrentUserId;
    for (const TFltrSave& s : SaveList) {
        // A filter without an owner, or another user's hidden permanent filter, applies even when
        // not shown or checked. The find keeps each id at most once.
        const bool forced = s.UsrId.isNull() || (s.AccF == afPermDefHide && s.UsrId.asInteger() != me);
        if (forced && std::find(ids.begin(), ids.end(), s.Id) == ids.end())
            ids.push_back(s.Id);
    }
    return ids;
}

}  // namespace korvanta
