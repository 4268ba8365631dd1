#include "TSObj.h"

#include "TObj.h"
#include "db/ExceptionPos.h"

#include <array>
#include <utility>

namespace korvanta {

void TSObj::CheckEmpty() const
{
    if (!values_.empty())
        RaiseMsg(QStringLiteral("TSObj.AddAllFld: Ошибка программиста - в объекте не должно быть полей."));
}

void TSObj::AddAllFld(const FbStatement& AIBSQL)
{
    ++edits_;
    CheckEmpty();
    names_ = AIBSQL.FieldNames();
    values_.resize(static_cast<size_t>(names_.size()));
    AddVirtualFlds();
}

void TSObj::LoadRow(const FbStatement& AIBSQL)
{
    LoadRow(AIBSQL, AIBSQL.RowMessage());
}

void TSObj::LoadRow(const FbStatement& AIBSQL, QByteArrayView ARow)
{
    ++edits_;
    CheckEmpty();
    names_ = AIBSQL.FieldNames();
    const int n = static_cast<int>(names_.size());
    values_.reserve(static_cast<size_t>(n) + 4);
    for (int i = 0; i < n; ++i)
        values_.push_back(AIBSQL.FieldIn(ARow, i));
    AddVirtualFlds();
}

void TSObj::ReplaceRow(const FbStatement& AIBSQL)
{
    names_.clear();
    extra_.clear();
    values_.clear();
    LoadRow(AIBSQL);
}

void TSObj::AddAllFld(const TObj& AObj)
{
    ++edits_;
    CheckEmpty();
    values_.reserve(AObj.FldList.size() + 4);
    for (const TFld* f : AObj.FldList) {
        names_ << f->Field();
        values_.push_back(f->FldType() == ftBool ? Value(false) : Value());
    }
    AddVirtualFlds();
}

void TSObj::AddFld(const QString& AField, const Value& AValue)
{
    ++edits_;
    extra_ << AField;
    values_.push_back(AValue);
}

void TSObj::AddFlds(const QStringList& ANames)
{
    ++edits_;
    if (extra_.isEmpty())
        extra_ = ANames;
    else
        extra_ << ANames;
    values_.resize(values_.size() + static_cast<size_t>(ANames.size()));
}

int TSObj::IndexOf(const QString& AField) const
{
    // Rows of one query share their list of names, and most lookups name a
    // column by a literal: the two addresses identify a lookup, so its answer
    // is remembered. Posting a record asks for its fields' flags many times
    // a row, and a scan of forty names each time showed in imports, as did
    // comparing the name again on every hit. A hit holds a share of the list
    // and the name it was found for: while it does, neither can change in
    // place nor be freed for another to take its address, so equal
    // addresses mean the same names.
    struct Hit {
        QStringList names;
        QStringList extra;
        QString field;
        int index = -1;
    };
    // Two places for each lookup: two that land on the same place (a matter
    // of where the allocator put a list, so of the run) take turns instead
    // of pushing each other out on every call.
    static thread_local std::array<Hit, 512> hits;
    const int n = static_cast<int>(names_.size());
    const void* names = names_.constData();
    const void* extra = extra_.constData();
    const quint64 key = reinterpret_cast<quintptr>(names) ^ (reinterpret_cast<quintptr>(AField.constData()) << 1) ^
                        (reinterpret_cast<quintptr>(extra) << 2);
    const size_t set = ((key * 0x9E3779B97F4A7C15ULL) >> 56) * 2;
    static_assert(hits.size() == 2 << 8);
    auto same = [&](const Hit& hit) {
        return hit.index >= 0 && hit.names.constData() == names && hit.names.size() == n &&
               hit.extra.constData() == extra && hit.extra.size() == extra_.size() &&
               hit.field.constData() == AField.constData() && hit.field.size() == AField.size();
    };
    if (same(hits[set]))
        return hits[set].index;
    if (same(hits[set + 1]))
        return hits[set + 1].index;
    int found = -1;
    for (int i = 0; i < n && found < 0; ++i)
        if (names_[i] == AField)
            found = i;
    for (int i = 0; i < extra_.size() && found < 0; ++i)
        if (extra_[i] == AField)
            found = n + i;
    if (found >= 0) {
        // The newer of the two stays (a swap moves no counts); the older makes way.
        std::swap(hits[set], hits[set + 1]);
        hits[set] = {names_, extra_, AField, found};
    }
    return found;
}

Value* TSObj::FindFld(const QString& AField)
{
    ++edits_;
    const int i = IndexOf(AField);
    return i < 0 ? nullptr : &values_[static_cast<size_t>(i)];
}

const Value* TSObj::FindFld(const QString& AField) const
{
    const int i = IndexOf(AField);
    return i < 0 ? nullptr : &values_[static_cast<size_t>(i)];
}

Value& TSObj::FldByField(const QString& AField)
{
    if (Value* v = FindFld(AField))
        return *v;
    RaiseMsgFmt(QStringLiteral("TSObj.FldByField: Поле \"%s\" у объекта не найдено."), {AField});
}

const Value& TSObj::FldByField(const QString& AField) const
{
    if (const Value* v = FindFld(AField))
        return *v;
    RaiseMsgFmt(QStringLiteral("TSObj.FldByField: Поле \"%s\" у объекта не найдено."), {AField});
}

void TSObj::CopyDataFrom(const FbStatement& AIBSQL)
{
    ++edits_;
    const int n = AIBSQL.FieldCount();
    const QStringList& names = AIBSQL.FieldNames();
    // Rows made from the same query have the columns in the same places.
    if (names_.constData() == names.constData() && names_.size() == names.size()) {
        for (int i = 0; i < n; ++i)
            values_[static_cast<size_t>(i)] = AIBSQL.Field(i);
        return;
    }
    for (int i = 0; i < n; ++i)
        FldByField(names[i]) = AIBSQL.Field(i);
}

void TSObj::CopyDataFrom(const FbStatement& AIBSQL, const QString& AAlias)
{
    ++edits_;
    for (int i = 0; i < FldCount(); ++i) {
        const int col = AIBSQL.FieldIndex(AAlias + FldName(i));
        if (col >= 0)
            values_[static_cast<size_t>(i)] = AIBSQL.Field(col);
    }
}

void TSObj::CopyAllFrom(const TSObj& ASObj)
{
    ++edits_;
    CheckEmpty();
    names_ = ASObj.names_;
    extra_ = ASObj.extra_;
    values_ = ASObj.values_;
}

void TSObj::Assign(const TSObj& ASObj)
{
    ++edits_;
    for (int i = 0; i < ASObj.FldCount(); ++i)
        FldByField(ASObj.FldName(i)) = ASObj.FldValue(i);
}

}  // namespace korvanta
