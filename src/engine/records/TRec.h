#pragma once
// One record of one object in memory while it is shown, created, duplicated,
// edited or written by code: an item per field with its current and initial
// value, loading under the user's rights, defaults, formulas recomputed as
// values change, mandatory and rights checks, and the generated insert and
// update statements with readable messages for key violations.

#include "TSQL.h"
#include "catalogue/TCurrRate.h"

#include <QHash>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace korvanta {

class TRec;

// Text typed for a field (on a card, in an exchange file, on the command
// line) as the field's value; what its type cannot take is refused, a
// number too large for the field naming the field.
Value TypedValue(TDB& db, const TFld& fld, const QString& text);

// A number typed by hand into an integer or fixed-point field, read exactly
// at the field's scale. Empty text is no value. Text that is no number, a
// fraction for an integer, more places than the field keeps or a value the
// column cannot hold is refused with a message naming the field: a card
// never stores a number other than the one its control shows.
Value TypedNumber(TFldType type, const QString& fieldName, const QString& text);

enum TCalcState { csNorm, csNeed, csCalc };

// A parent value fetched through a link item for the formulas that read it.
struct TFldValue {
    TFld* Fld = nullptr;
    TJoin* Join = nullptr;
    int Column = -1;
    Value value;
    std::vector<const TFrmlIt*> FrmlItList;
};

class TRecItem {
public:
    TRecItem(TRec& rec, TFld* fld);
    virtual ~TRecItem();

    TRec& Rec;
    TFld* Fld;
    const Value& value() const { return value_; }
    Value OldValue;
    bool Modified = false;
    bool ForInsert = false;
    bool ForCrd = false;
    bool ForFrml = false;
    bool RefreshValuesInChangeTR = false;
    bool WinCtrlChanging = false;
    TCalcState CalcState = csNorm;
    // The item's own copy of the field's formula (replaced or dropped for ParId).
    std::unique_ptr<TFrmlIt> Frml;
    std::vector<TRecItem*> FrmlRecItemList;  // items whose formulas read this one
    std::vector<TFldValue> FldValueList;
    std::function<void(TRecItem&)> OnChangeForWinCtrl;

    void SetValue(const Value& AValue);
    void InitValue(const Value& AValue, bool AForInsert);
    bool ForSelect() const { return (ForCrd || ForFrml) && !Fld->Virt(); }
    bool ForUpdate() const { return Modified && !Fld->Virt(); }
    void CheckEmpty() const;
    QString AsString() const { return value_.asString(); }
    qint64 AsInteger() const { return value_.asInteger(); }
    bool AsBoolean() const { return value_.asBoolean(); }

    void AddFrmlIt(const TFrmlIt* AFrmlIt);
    Value GetFldValue(const TFrmlIt* AFrmlIt) const;
    void RefreshFldValues();

private:
    Value Convert(const Value& AValue) const;
    // Refuses a number that the field's column cannot hold, naming the field.
    void CheckFits(bool fits, const Value& v) const;
    Value value_;
    bool init_ = false;
    std::unique_ptr<TSQL> sql_;
    std::unique_ptr<TFltr> pkFltr_;
    std::unique_ptr<FbStatement> fetch_;  // the parent values' select, prepared once
    bool fetchInChange_ = false;
    // The select's text, built again only when a formula added a join or a column.
    QString fetchSQL_;
    std::pair<size_t, size_t> fetchShape_{0, 0};
    // The last values read for a parent, while the record reuses them.
    Value cachedFor_;
    std::vector<Value> cached_;
    std::pair<size_t, size_t> cachedShape_{0, 0};
};

// The mandatory-field error, carrying the item.
class ERecItemException : public ExceptionPos {
public:
    ERecItemException(const QString& msg, TRecItem* item) : ExceptionPos(msg), RecItem(item) {}
    TRecItem* RecItem;
};

// Runs a write in the change transaction. Another user's transaction may
// hold a row that the write's triggers change (two clerks adding lines to one
// order both change its sums): the engine undoes the failed statement, so it
// runs again once that row is free, for a bounded time. A row the write
// itself changes (`table` and `key`, when it exists), held by another user,
// stays the conflict it is.
void ExecuteWrite(TDB& db, FbStatement& stmt, const QString& table = QString(), const QString& keyColumn = QString(),
                  const Value& key = Value());

class TRec {
public:
    TRec(TObjList& list, TObj* AObj, bool ASelectInChangeTrans = false);
    virtual ~TRec();

    TObjList& List;
    TObj* Obj() const { return obj_; }
    Value RecId;
    bool New = false;
    bool Calcing = false;
    bool NoSelect = false;
    bool NoAcc = false;
    // A row the system writes on the user's behalf (the rights of an
    // object's maker on it): none of his rights is asked for.
    bool SystemWrite = false;
    bool InclHideFltrs = false;
    bool CopyChilds = false;
    bool UpdForChange = false;
    // A filter card's record: typed values compute nothing.
    bool NoEvents = false;
    std::vector<std::pair<TFld*, Value>> DefaultValues;
    // An import reads a parent's values once for all the lines that name it,
    // unless a counter or an aggregation trigger changes them as lines go in.
    bool ReuseParentValues = false;
    // A record whose values are all given at once (an import's line): the
    // formulas are computed once, when the record is posted, from the values
    // given; a formula field given a value keeps it. Computed after each value,
    // a counter would count again for every value its link is given.
    bool CalcOnPost = false;
    // Whether writing this record changes the field (a counter it increments).
    bool Increments(const TFld* AFld) const;
    // The system beep of a formula cycle (the program sounds it; tests count it).
    std::function<void()> Beep;

    const std::vector<std::unique_ptr<TRecItem>>& Items() const { return items_; }
    TRecItem* RecItemByFld(const TFld* AFld) const;
    TRecItem& RecItemByField(const QString& AField) const;
    void AddToSelect(const QStringList& AFields);
    void AddAllToSelect();

    virtual void SetRecId(const Value& AValue);
    virtual void SetDefaultValues(TDep* ADep = nullptr, const Value& AParentId = Value());
    // Writes in the caller's change transaction.
    virtual void Post();
    // What a window calls: the post in a change transaction of its own,
    // committed, or rolled back on any error. Metadata records change the
    // schema and the catalogue here too.
    virtual void Save();
    virtual void Delete();
    virtual void AssignNewId();
    virtual void RecItemChanged(TRecItem& ARecItem);
    virtual void CheckMandForInsert();
    virtual void CheckMandForUpdate();
    void SetParamValue(FbStatement& AIBSQL, const TRecItem& ARecItem);
    // The value an item is written with: a text cut to the field's length, a date without its time.
    static Value ParamValueOf(const TRecItem& ARecItem);

    void CopyDataFrom(const TSObj& ASObj);
    void CopyDataTo(TSObj& ASObj, bool AllFields) const;
    void SetModifiedFalse();
    void SetAllForInsert();
    void CalcRecItems(bool AUpdFrmlDblOnly);
    // Recomputes, for showing, every formula that hands out no counter value.
    void CalcForDisplay();
    // Reads again the fields that aggregation triggers keep (a detail list changed the children).
    void RefreshArgFields();
    bool CanAcc(TAcc AAcc) const;
    void CheckAcc(TAcc AAcc, QObject* AWinControl = nullptr) const;

    // Evaluates a formula tree in this record (the item it belongs to may be none).
    Value CalcFrml(const TFrmlIt& ARoot);
    // Makes the record one of another object: its items are made anew by
    // CreateRecItem (a subclass calls it from its constructor to get its own items).
    void SetObj(TObj* AObj);
    TCurrRateTable CurrRateTable;
    TDB& db() const { return List.db(); }
    FbTransaction& SelectTransaction() const;

protected:
    // The item of a field; metadata records make items of their own kinds.
    virtual std::unique_ptr<TRecItem> CreateRecItem(TFld* AFld);

private:
    friend class TRecItem;
    void PrepareFrmls(TDep* ADep);
    void CalcItem(TRecItem& item);
    void CalcNeeded();
    void MarkDependents(TRecItem& item);
    Value CalcNode(const TFrmlIt& n);
    Value Counter(const TFrmlIt& field);
    // Runs a write of this record; `ownRow`: the record's row exists (an
    // update or a delete) and another user may hold it.
    void Execute(FbStatement& stmt, bool ownRow);
    // Rights are rows no one may grant himself (see the definition).
    void CheckRightsWrite(bool ADeleting) const;
    void CopyChildRecords();

    TObj* obj_;
    bool selectInChange_;
    std::unique_ptr<FbStatement> stmtC_;  // insert/update, prepared once per text
    std::vector<TFld*> insertCols_;       // the columns of the last insert text
    QString insertSQL_;
    std::vector<int> insertParams_;      // each column's parameter in that text
    std::vector<std::unique_ptr<TRecItem>> items_;
    QHash<const TFld*, TRecItem*> byFld_;
    std::unique_ptr<TFltr> pkFltr_;
    Value own_, grp_, usr_;  // access columns of the last loaded row
    // New records made one after another (an import, "save and new") keep the
    // formulas prepared for the first: preparing checks and copies every formula.
    bool frmlsForNew_ = false;
    TDep* frmlsDep_ = nullptr;
    bool cycleMet_ = false;  // a formula read an item that was being calculated
    std::vector<const TFld*> counted_;  // the parents' fields the formulas' counters increment
};

}  // namespace korvanta
