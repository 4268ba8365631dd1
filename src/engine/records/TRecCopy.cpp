// Copying the children of a record's source to the new record.
#include "TRec.h"

#include "RecValues.h"
#include "db/TDB.h"

namespace korvanta {

using namespace recvalues;

// Copies, for each foreign-key item flagged FLD_COPYCHLD whose value is set, the rows that point
// at that value from child objects with a copy group. The copies are attached to this record
// through those of its own child links whose target object shares that copy group. The new parent
// key is read from this record's primary-key item first, so the record must already hold its key.
// All rows of one child object are read and the select closed before any copy is posted. Each copy
// gets the defaults of its link K with the new key, then every non-null source column whose field
// name matches a target field, except the primary key, trigger-filled fields and the link itself.
// Its key is emptied before Post. Copies pass CopyChilds on and fetch link values in the change
// transaction.
void TRec::CopyChildRecords()
{
    const Value newKey = RecItemByFld(obj_->PKFld)->value();
    for (auto& item : items_) {
        TFld* f = item->Fld;
        if (f->FldType() != ftFK || !f->Flag(QStringLiteral("FLD_COPYCHLD")) || item->value().isNull() || !f->FKObj)
            continue;
        for (const auto& L : f->FKObj->ChildList) {
            TObj* C = L->ChildFld->Obj;
            if (C->CopyGrd().isEmpty())
                continue;
            // The source children, as this user may see them.
            TSQL sql(List);
            sql.SetObj(C);
            std::vector<std::pair<TFld*, int>> cols;
            for (TFld* a : C->FldList)
                if (!a->Virt())
                    cols.emplace_back(a, sql.AddFld(a));
            TFltr byParent(List, false);
            byParent.AddEqual(L->ChildFld, item->value());
            sql.AddFltr(&byParent);
            std::vector<std::vector<Value>> rows;
            auto q = sql.OpenSelect(false, false, true);
            for (; !q->Eof(); q->Next()) {
                std::vector<Value> row;
                for (auto& [a, pos] : cols)
                    row.push_back(q->Field(pos));
                rows.push_back(std::move(row));
            }
            q->Close();
            for (const auto& K : obj_->ChildList) {
                TObj* target = K->ChildFld->Obj;
                if (target->CopyGrd() != C->CopyGrd())
                    continue;
                for (const auto& row : rows) {
                    TRec copy(List, target, true);
                    copy.CopyChilds = CopyChilds;
                    for (const auto& ci : copy.items_)
                        ci->RefreshValuesInChangeTR = true;
                    copy.SetDefaultValues(K.get(), newKey);
                    for (size_t a = 0; a < cols.size(); ++a) {
                        TFld* A = cols[a].first;
                        for (TFld* B : target->FldList) {
                            // The link to the new parent is set above and is never copied over.
                            if (B == target->PKFld || B->TriDst() > 0 || B == K->ChildFld || B->Name() != A->Name())
                                continue;
                            if (!row[a].isNull())
                                copy.RecItemByFld(B)->SetValue(ForRecord(row[a], B->FldType()));
                        }
                    }
                    copy.RecItemByFld(target->PKFld)->SetValue(Value());
                    copy.Post();
                }
            }
        }
    }
}

}  // namespace korvanta
