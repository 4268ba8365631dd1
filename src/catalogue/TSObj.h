#pragma once
// A metadata row in memory: named values (column name and Value). Its set of
// names comes from a query's columns or from the catalogue entry of its own
// system table; typed properties of the subclasses read and write these
// values by column name.
//
// The rows of one query share one list of names (and the rows of one class
// one list of the names it adds after the columns); a row itself holds only
// its values, so a catalogue of thousands of rows stays small and quick to read.

#include "db/FbClient.h"
#include "db/Value.h"

#include <QString>
#include <QStringList>
#include <memory_resource>
#include <vector>

namespace korvanta {

class TObj;

class TSObj {
public:
    TSObj() = default;
    // Values kept in the given memory (the catalogue's, freed all at once).
    explicit TSObj(std::pmr::memory_resource* memory) : values_(memory) {}
    virtual ~TSObj() = default;

    // One named value per result column (then the subclass's virtual values).
    void AddAllFld(const FbStatement& AIBSQL);
    // AddAllFld and CopyDataFrom of the current row in one pass.
    void LoadRow(const FbStatement& AIBSQL);
    // The same of a row saved from the statement (FbStatement::RowMessage).
    void LoadRow(const FbStatement& AIBSQL, QByteArrayView ARow);
    // The named values made anew from the current row (the catalogue's reload).
    void ReplaceRow(const FbStatement& AIBSQL);
    // One named value per field of the catalogue object: flags start False,
    // everything else Null.
    void AddAllFld(const TObj& AObj);

    // The value of that name; the lookup fails with a message, Find gives null.
    Value& FldByField(const QString& AField);
    const Value& FldByField(const QString& AField) const;
    Value* FindFld(const QString& AField);
    const Value* FindFld(const QString& AField) const;
    const Value& V(const QString& AField) const { return FldByField(AField); }
    void Set(const QString& AField, const Value& AValue) { FldByField(AField) = AValue; }

    // Every column of the current row into the value of that name.
    void CopyDataFrom(const FbStatement& AIBSQL);
    // Every own value from the column AAlias + its name.
    void CopyDataFrom(const FbStatement& AIBSQL, const QString& AAlias);
    void Assign(const TSObj& ASObj);
    // An empty row takes every name and value of another (the names are shared).
    void CopyAllFrom(const TSObj& ASObj);

    // The named values in order: names first from the columns, then the added ones.
    int FldCount() const { return static_cast<int>(values_.size()); }
    const QString& FldName(int i) const { return i < names_.size() ? names_[i] : extra_[i - names_.size()]; }
    const Value& FldValue(int i) const { return values_[static_cast<size_t>(i)]; }
    Value& FldValue(int i)
    {
        ++edits_;
        return values_[static_cast<size_t>(i)];
    }

    void AddFld(const QString& AField, const Value& AValue = Value());

protected:
    // Counts every access that may change a value (a write goes through a
    // non-const access first): what a subclass derives from its values is
    // current while the count stays where it was.
    quint64 Edits() const { return edits_; }
    // Named values beyond the columns (kept after them, in this order).
    virtual void AddVirtualFlds() {}
    // Adds names that every row of the class adds: the list is shared, not copied.
    void AddFlds(const QStringList& ANames);

private:
    void CheckEmpty() const;
    int IndexOf(const QString& AField) const;
    QStringList names_;   // the columns the values were made from
    QStringList extra_;   // names added after them
    std::pmr::vector<Value> values_;
    quint64 edits_ = 0;
};

// Integer of a named value that may be Null (0 then).
inline qint64 IdOrZero(const Value& v)
{
    return v.isNull() ? 0 : v.asInteger();
}

}  // namespace korvanta
