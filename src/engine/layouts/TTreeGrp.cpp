/*
 * Keeps a group hierarchy stored as a nested set in an object's own table, with Lft, Rgt and Name
 * fields. Load reads the rows in left-number order into a tree of TTreeGrpItem, adding a root row
 * first when the table is empty, then sorts each item's children by caption. Add, Update and
 * Delete run their statements inside Write, which commits or reloads the tree and rethrows. Add
 * and Delete lock the root row, read the affected numbers again and shift the numbers of the rows
 * after them. After Add and Delete the tree is read again, so item pointers taken before no longer
 * belong to it.
 */
#include "TTreeGrp.h"

#include "engine/records/TRec.h"
#include "catalogue/NestedSet.h"
#include "db/Identifiers.h"
#include "db/TDB.h"

#include <algorithm>

namespace korvanta {

namespace {

auto Kids = [](TTreeGrpItem& n) -> std::vector<std::unique_ptr<TTreeGrpItem>>& { return n.TreeItemList; };

void SortByCaption(TTreeGrpItem& n)
{
    // Stable and case-insensitive; only the order in memory changes, and Lft and Rgt keep the
    // stored numbers.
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
    // The field descriptors come from CreateTreeItem; an item made any other way has none to read
    // through.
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
    RootTreeItem.reset();
    FObj = AObj;
    FldPK = AObj->PKFld;
    FldLft = AObj->GetFldBySId(QStringLiteral("Lft"));
    FldRgt = AObj->GetFldBySId(QStringLiteral("Rgt"));
    FldCapt = AObj->GetFldBySId(QStringLiteral("Name"));
    // Table and column names are checked before they are formatted into the SQL below.
    CheckIdents({AObj->Table(), FldLft->Field()});
    auto q = db().CreateIBSQLS(false);
    // A hierarchy made by a program that stopped before its root went in.
    q->SetSQL(QStringLiteral("select first 1 1 from %1").arg(AObj->Table()));
    q->ExecQuery();
    const bool empty = q->Eof();
    q->Close();
    if (empty)
        InsertTreeRoot(List, *AObj);
    q->SetSQL(QStringLiteral("select *\nfrom %1\norder by %2").arg(AObj->Table(), FldLft->Field()));
    for (q->ExecQuery(); !q->Eof(); q->Next()) {
        auto item = CreateTreeItem();
        item->CopyDataFrom(*q);
        if (!RootTreeItem) {
            RootTreeItem = std::move(item);
            continue;
        }
        // A row that cannot be placed drops the whole tree before the error, so a failed load
        // leaves no root.
        if (!PlaceByLeft(*RootTreeItem, item, Kids)) {
            q->Close();
            const TDepList children = AObj->ChildDeps();
            // The message also names the object of the first child link, or nothing when there is
            // none.
            const QString grouped = children.empty() ? QString() : children.front()->ChildFld->Obj->Name();
            RootTreeItem.reset();
            RaiseMsgFmt(QStringLiteral("Обнаружено нарушение структуры иерархии для объекта \"%s (%s)\"."),
                        {AObj->Name(), grouped});
        }
    }
    q->Close();
    if (RootTreeItem)
        SortByCaption(*RootTreeItem);
}

std::vector<TTreeGrpItem*> TTreeGrp::Items() const
{
    std::vector<TTreeGrpItem*> out;
    // Pre-order, the root first; after Load, siblings come in caption order.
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
    // A linear scan over every item.
    for (TTreeGrpItem* n : Items())
        if (n->Id() == AId)
            return n;
    return nullptr;
}

void TTreeGrp::LockTree()
{
    const QString table = FObj->Table(), lft = FldLft->Field(), pk = FldPK->Field();
    CheckIdents({table, lft, pk});
    auto q = db().CreateIBSQLC();
    // The root row, the one with left number 1, is read with a lock that the change's transaction
    // holds to its end.
    q->SetSQL(QStringLiteral("select %1 from %2 where %3 = 1 with lock").arg(pk, table, lft));
    ExecuteWrite(db(), *q);
}

Value TTreeGrp::Numbers(const Value& AId, Value& ARgt)
{
    const QString table = FObj->Table(), lft = FldLft->Field(), rgt = FldRgt->Field(), pk = FldPK->Field();
    auto q = db().CreateIBSQLC();
    q->SetSQL(QStringLiteral("select %1, %2 from %3 where %4 = :%4").arg(lft, rgt, table, pk));
    q->SetParam(pk, AId);
    q->ExecQuery();
    // Both numbers are read from the same row; a missing row gives Null for both.
    const Value l = q->Eof() ? Value() : q->Field(0);
    ARgt = q->Eof() ? Value() : q->Field(1);
    q->Close();
    // The row was deleted since the load; raising inside Write makes it read the tree again.
    if (l.isNull())
        RaiseMsg(QStringLiteral("Группа удалена другим пользователем. Дерево групп прочитано заново."));
    return l;
}

void TTreeGrp::Shift(const QString& AColumn, const Value& AFrom, bool AInclusive, qint64 ABy)
{
    const QString table = FObj->Table();
    CheckIdents({table, AColumn});
    auto q = db().CreateIBSQLC();
    // The column name is formatted in; the bound and the step are parameters. AInclusive picks >=
    // or >.
    q->SetSQL(QStringLiteral("update %1 set %2 = %2 + :BY where %2 %3 :FROM")
                  .arg(table, AColumn, AInclusive ? QStringLiteral(">=") : QStringLiteral(">")));
    q->SetParam(QStringLiteral("BY"), Value(static_cast<long long>(ABy)));
    q->SetParam(QStringLiteral("FROM"), AFrom);
    q->ExecQuery();
    q->Close();
}

void TTreeGrp::CheckCaption(const QString& ACapt) const
{
    const qint64 len = FldCapt->Len();
    // A length of 0 or less means no limit; the length compared is the string's count of UTF-16
    // units.
    if (len > 0 && ACapt.size() > len)
        RaiseMsgFmt(QStringLiteral("Название группы длиннее %d символов."), {static_cast<long long>(len)});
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
        // A failing reload is ignored, so the error of the change itself reaches the caller.
        try {
            Load(obj);
        } catch (...) {
        }
        throw;
    }
}

// Every change of the numbers holds the tree (its root row) for the rest of
// its transaction and reads the numbers it moves there: another user's
// change is either committed before (and read) or waits for this one.
TTreeGrpItem* TTreeGrp::Add(TTreeGrpItem* AParentTreeItem, std::unique_ptr<TTreeGrpItem> ANewTreeItem)
{
    CheckCaption(ANewTreeItem->Capt());
    const Value parentId = AParentTreeItem->Id();
    Value added;
    Write([&] {
        LockTree();
        Value right;
        Numbers(parentId, right);
        // With a parent at 2..5: rights from 5 up gain 2 (the parent's becomes 7), lefts above 5
        // gain 2, and the new group takes 5..6 inside the parent.
        Shift(FldRgt->Field(), right, true, 2);
        Shift(FldLft->Field(), right, false, 2);
        TRec rec(List, FObj, true);
        rec.SetDefaultValues();
        rec.CopyDataFrom(*ANewTreeItem);
        // A Null key makes Post insert a new row; its key is kept to find the group after the
        // reload.
        rec.RecItemByFld(FldPK)->SetValue(Value());
        rec.RecItemByFld(FldLft)->SetValue(right);
        rec.RecItemByFld(FldRgt)->SetValue(Value(right.asInteger() + 1));
        rec.Post();
        added = rec.RecId;
    });
    // The tree is read again, so the returned pointer belongs to the new tree, and AParentTreeItem
    // no longer points into it.
    Load(FObj);
    return FindById(added);
}

void TTreeGrp::Update(TTreeGrpItem* ATreeItem)
{
    const QString table = FObj->Table(), capt = FldCapt->Field(), pk = FldPK->Field();
    CheckIdents({table, capt, pk});
    const Value id = ATreeItem->Id();
    // The caption is read from the item in memory as text; an empty one is written as Null.
    const Value text = db().VarToStrByFldType(ATreeItem->V(capt), ftStr, false);
    try {
        CheckCaption(text.asString());
    } catch (...) {
        // The tree is read again so the rejected caption does not stay in memory.
        Load(FObj);
        throw;
    }
    // Only the caption changes, so no numbers move and the tree is not locked.
    Write([&] {
        auto stmt = db().CreateIBSQLC();
        stmt->SetSQL(QStringList{QStringLiteral("update %1").arg(table), QStringLiteral("set %1 = :%1").arg(capt),
                                 QStringLiteral("where %1 = :%1").arg(pk)}
                         .join(u'\n'));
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
    // The handler runs before the transaction; an exception from it stops the delete without a
    // reload.
    if (OnBeforeDelete)
        OnBeforeDelete(*ATreeItem);
    const Value id = ATreeItem->Id();
    Write([&] {
        LockTree();
        // The numbers are read again here: another user's change since the load must not widen the range.
        Value r;
        const Value l = Numbers(id, r);
        // Records of the objects grouped by this hierarchy leave the deleted groups.
        for (TDep* d : FObj->ChildDeps()) {
            TObj* member = d->ChildFld->Obj;
            // A link from the object to itself is skipped, since its rows fall in the deleted
            // range.
            if (member == FObj)
                continue;
            const QString mt = member->Table(), mf = d->ChildFld->Field();
            CheckIdents({mt, mf});
            auto free = db().CreateIBSQLC();
            free->SetSQL(QStringList{QStringLiteral("update %1 set %2 = null").arg(mt, mf),
                                     QStringLiteral("where %1 in (select %2 from %3 where %4 >= :%4 and %5 <= :%5)")
                                         .arg(mf, pk, table, lft, rgt)}
                             .join(u'\n'));
            free->SetParam(lft, l);
            free->SetParam(rgt, r);
            ExecuteWrite(db(), *free);
        }
        auto del = db().CreateIBSQLC();
        del->SetSQL(QStringList{QStringLiteral("delete from %1").arg(table), QStringLiteral("where %1 >= :%1").arg(lft),
                                QStringLiteral("and %1 <= :%1").arg(rgt)}
                        .join(u'\n'));
        del->SetParam(lft, l);
        del->SetParam(rgt, r);
        del->ExecQuery();
        del->Close();
        // For a group at 4..9 the width is 6: the rows from 4 through 9 are deleted and every
        // number above 9 drops by 6.
        const qint64 width = r.asInteger() - l.asInteger() + 1;
        Shift(lft, r, false, -width);
        Shift(rgt, r, false, -width);
    });
    Load(FObj);
}

void InsertTreeRoot(TObjList& list, TObj& treeObj)
{
    // The root is stored in a transaction of its own, with Lft 1 and Rgt 2, so it is left empty of
    // children.
    ChangeTransaction tr(list.db());
    TRec root(list, &treeObj, true);
    root.AddAllToSelect();
    root.NoAcc = true;
    root.SetDefaultValues();
    root.RecItemByFld(treeObj.GetFldBySId(QStringLiteral("Lft")))->SetValue(1);
    root.RecItemByFld(treeObj.GetFldBySId(QStringLiteral("Rgt")))->SetValue(2);
    root.RecItemByFld(treeObj.GetFldBySId(QStringLiteral("Name")))->SetValue(QStringLiteral("Корень"));
    root.Post();
    tr.Commit();
}

}  // namespace korvanta
