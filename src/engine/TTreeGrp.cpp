/*
 * Keeps a whole hierarchy table in memory as a tree of items and writes its changes back as
 * nested-set numbers. Load reads every row ordered by the left number, takes the first row as the
 * root, places each later row under it by that number, then sorts each level by caption. Add,
 * Update and Delete each run inside Write, which wraps one transaction and, on any failure,
 * reloads the tree from the database before rethrowing. Add and Delete change the tree in memory,
 * renumber it from 1 and then store the numbers of the items.
 */
#include "TTreeGrp.h"

#include "TRec.h"
#include "catalogue/NestedSet.h"
#include "db/Identifiers.h"
#include "db/TDB.h"

#include <algorithm>

namespace korvanta {

namespace {

// Hands the nested-set helpers an item's list of children; that list owns them.
auto Kids = [](TTreeGrpItem& n) -> std::vector<std::unique_ptr<TTreeGrpItem>>& { return n.TreeItemList; };

void SortByCaption(TTreeGrpItem& n)
{
    // Case-insensitive and stable, so items with equal captions keep the order they were loaded
    // in, that is, by left number.
    std::stable_sort(n.TreeItemList.begin(), n.TreeItemList.end(), [](const auto& a, const auto& b) {
        return a->Capt().compare(b->Capt(), Qt::CaseInsensitive) < 0;
    });
    for (auto& c : n.TreeItemList)
        SortByCaption(*c);
}

}  // namespace

// ----------------------------------------------------------------- items

Value TTreeGrpItem::Id() const
{
    return V(pk_->Field());
}

qint64 TTreeGrpItem::Lft() const
{
    return IdOrZero(V(lft_->Field()));
}

qint64 TTreeGrpItem::Rgt() const
{
    return IdOrZero(V(rgt_->Field()));
}

QString TTreeGrpItem::Capt() const
{
    return V(capt_->Field()).asString();
}

void TTreeGrpItem::SetCapt(const QString& ACapt)
{
    Set(capt_->Field(), ACapt);
}

// ------------------------------------------------------------------ tree

TDB& TTreeGrp::db() const
{
    return List.db();
}

std::unique_ptr<TTreeGrpItem> TTreeGrp::CreateTreeItem() const
{
    // Each item carries all fields of the object plus the four fields the tree reads; Load must
    // have set those fields first.
    auto item = std::make_unique<TTreeGrpItem>();
    item->AddAllFld(*FObj);
    item->pk_ = FldPK;
    item->lft_ = FldLft;
    item->rgt_ = FldRgt;
    item->capt_ = FldCapt;
    return item;
}

void TTreeGrp::Load(TObj* AObj)
{
    // The old tree goes first, so a failing load leaves no tree rather than a mixed one.
    RootTreeItem.reset();
    FObj = AObj;
    FldPK = AObj->PKFld;
    FldLft = AObj->GetFldBySId(QStringLiteral("Lft"));
    FldRgt = AObj->GetFldBySId(QStringLiteral("Rgt"));
    FldCapt = AObj->GetFldBySId(QStringLiteral("Name"));
    CheckIdents({AObj->Table(), FldLft->Field()});
    auto q = db().CreateIBSQLS(false);
    // Ordering by the left number puts every parent before its children, so the first row is the
    // root and each later row finds its parent already placed.
    q->SetSQL(QStringLiteral("select *\nfrom %1\norder by %2").arg(AObj->Table(), FldLft->Field()));
    for (q->ExecQuery(); !q->Eof(); q->Next()) {
        auto item = CreateTreeItem();
        item->CopyDataFrom(*q);
        if (!RootTreeItem) {
            RootTreeItem = std::move(item);
            continue;
        }
        // A row that cannot be placed breaks the structure: the query is closed and the tree
        // cleared before the message, which names the object and, when it has child dependencies,
        // the object of the first one.
        if (!PlaceByLeft(*RootTreeItem, item, Kids)) {
            q->Close();
            const TDepList children = AObj->ChildDeps();
            const QString grouped = children.empty() ? QString() : children.front()->ChildFld->Obj->Name();
            RootTreeItem.reset();
            RaiseMsgFmt(QStringLiteral("Обнаружено нарушение структуры иерархии для объекта \"%s (%s)\"."),
                        {AObj->Name(), grouped});
        }
    }
    q->Close();
    // Sorting changes only the order in memory; the numbers read from the database stay in the
    // items until Renumber runs.
    if (RootTreeItem)
        SortByCaption(*RootTreeItem);
}

std::vector<TTreeGrpItem*> TTreeGrp::Items() const
{
    std::vector<TTreeGrpItem*> out;
    // Depth-first with each item before its children, so the root comes first; an empty tree gives
    // an empty list.
    std::function<void(TTreeGrpItem&)> walk = [&](TTreeGrpItem& n) {
        out.push_back(&n);
        for (auto& c : n.TreeItemList)
            walk(*c);
    };
    if (RootTreeItem)
        walk(*RootTreeItem);
    return out;
}

TTreeGrpItem* TTreeGrp::FindById(const Value& AId) const
{
    // A linear walk over the whole tree; the first item whose key equals AId wins, and nullptr is
    // returned when none does.
    for (TTreeGrpItem* n : Items())
        if (n->Id() == AId)
            return n;
    return nullptr;
}

void TTreeGrp::Renumber()
{
    if (RootTreeItem)
        RenumberNestedSet(*RootTreeItem, 1, Kids, [this](TTreeGrpItem& n, qint64 l, qint64 r) {
            n.Set(FldLft->Field(), Value(static_cast<long long>(l)));
            n.Set(FldRgt->Field(), Value(static_cast<long long>(r)));
        });
}

void TTreeGrp::WriteNumbers(const TTreeGrpItem* skip)
{
    // One update is prepared and run once per item, its parameters named as their columns; skip
    // leaves out an item whose numbers were just posted with it.
    const QString table = FObj->Table(), lft = FldLft->Field(), rgt = FldRgt->Field(), pk = FldPK->Field();
    CheckIdents({table, lft, rgt, pk});
    auto stmt = db().CreateIBSQLC();
    stmt->SetSQL(QStringList{QStringLiteral("update %1 set").arg(table), QStringLiteral("%1 = :%1,").arg(lft),
                             QStringLiteral("%1 = :%1").arg(rgt), QStringLiteral("where"), QStringLiteral("%1 = :%1").arg(pk)}
                     .join(u'\n'));
    for (TTreeGrpItem* n : Items()) {
        if (n == skip)
            continue;
        stmt->SetParam(lft, Value(static_cast<long long>(n->Lft())));
        stmt->SetParam(rgt, Value(static_cast<long long>(n->Rgt())));
        stmt->SetParam(pk, n->Id());
        stmt->ExecQuery();
        stmt->Close();
    }
}

void TTreeGrp::Write(const std::function<void()>& step)
{
    try {
        ChangeTransaction tr(db());
        step();
        tr.Commit();
    } catch (...) {
        // The tree in memory may hold the failed change: read what the database holds.
        TObj* obj = FObj;
        try {
            // Errors of the reload are dropped so the caller sees the original failure; the tree,
            // and so every item pointer into it, is replaced.
            Load(obj);
        } catch (...) {
        }
        throw;
    }
}

TTreeGrpItem* TTreeGrp::Add(TTreeGrpItem* AParentTreeItem, std::unique_ptr<TTreeGrpItem> ANewTreeItem)
{
    // The raw pointer stays valid after the move, since the parent's list takes over the same
    // item; AParentTreeItem must not be null.
    TTreeGrpItem* added = ANewTreeItem.get();
    const Value parentId = AParentTreeItem->Id();
    Write([&] {
        added->Parent = AParentTreeItem;
        AParentTreeItem->TreeItemList.push_back(std::move(ANewTreeItem));
        // The new item gets its numbers in memory before posting, so its record is inserted with
        // them.
        Renumber();
        TRec rec(List, FObj, true);
        rec.SetDefaultValues();
        rec.CopyDataFrom(*added);
        // Post gets an empty key; the values of the posted record are then copied back into the
        // item.
        rec.RecItemByFld(FldPK)->SetValue(Value());
        rec.Post();
        rec.CopyDataTo(*added, false);
        // The other items' numbers shifted with the insertion and are stored; the new one already
        // holds its own.
        WriteNumbers(added);
    });
    return added;
}

void TTreeGrp::Update(TTreeGrpItem* ATreeItem)
{
    const QString table = FObj->Table(), capt = FldCapt->Field(), pk = FldPK->Field();
    CheckIdents({table, capt, pk});
    const Value id = ATreeItem->Id();
    const Value text = db().VarToStrByFldType(ATreeItem->V(capt), ftStr, false);
    Write([&] {
        auto stmt = db().CreateIBSQLC();
        stmt->SetSQL(QStringList{QStringLiteral("update %1").arg(table), QStringLiteral("set %1 = :%1").arg(capt),
                                 QStringLiteral("where %1 = :%1").arg(pk)}
                         .join(u'\n'));
        // An empty caption is stored as null; the key is bound as an integer.
        stmt->SetParam(capt, text.asString().isEmpty() ? Value() : text);
        stmt->SetParam(pk, Value(static_cast<long long>(id.asInteger())));
        stmt->ExecQuery();
        stmt->Close();
    });
}

void TTreeGrp::Delete(TTreeGrpItem* ATreeItem)
{
    const QString table = FObj->Table(), lft = FldLft->Field(), rgt = FldRgt->Field(), pk = FldPK->Field();
    CheckIdents({table, lft, rgt, pk});
    if (OnBeforeDelete)
        OnBeforeDelete(*ATreeItem);
    const Value id = ATreeItem->Id();
    Write([&] {
        // The numbers are read again here: another user's change since the load must not widen the range.
        const Value l = db().SelVals(lft, table, {pk}, {id});
        const Value r = db().SelVals(rgt, table, {pk}, {id});
        // Records of the objects grouped by this hierarchy leave the deleted groups.
        for (TDep* d : FObj->ChildDeps()) {
            TObj* member = d->ChildFld->Obj;
            // The hierarchy's own parent link is skipped: its rows go with the delete below.
            if (member == FObj)
                continue;
            const QString mt = member->Table(), mf = d->ChildFld->Field();
            CheckIdents({mt, mf});
            auto free = db().CreateIBSQLC();
            // Clears the group field of each member row that points into the range; deleting group
            // 4..5, for example, frees rows of every group with lft >= 4 and rgt <= 5.
            free->SetSQL(QStringList{QStringLiteral("update %1 set %2 = null").arg(mt, mf),
                                     QStringLiteral("where %1 in (select %2 from %3 where %4 >= :%4 and %5 <= :%5)")
                                         .arg(mf, pk, table, lft, rgt)}
                             .join(u'\n'));
            free->SetParam(lft, l);
            free->SetParam(rgt, r);
            free->ExecQuery();
            free->Close();
        }
        auto del = db().CreateIBSQLC();
        del->SetSQL(QStringList{QStringLiteral("delete from %1").arg(table), QStringLiteral("where %1 >= :%1").arg(lft),
                                QStringLiteral("and %1 <= :%1").arg(rgt)}
                        .join(u'\n'));
        del->SetParam(lft, l);
        del->SetParam(rgt, r);
        del->ExecQuery();
        del->Close();
        // The item and its whole subtree are destroyed with the list entry, so ATreeItem must not
        // be used afterwards; deleting the root empties the tree.
        TTreeGrpItem* parent = ATreeItem->Parent;
        if (parent) {
            auto& kids = parent->TreeItemList;
            kids.erase(std::remove_if(kids.begin(), kids.end(), [ATreeItem](const auto& k) { return k.get() == ATreeItem; }),
                       kids.end());
        } else {
            RootTreeItem.reset();
        }
        // The gap the range left is closed by renumbering, then the numbers of every remaining
        // item are written.
        Renumber();
        WriteNumbers(nullptr);
    });
}

}  // namespace korvanta
