#pragma once
// Records of the metadata tables. Saving one turns the row change into the
// schema change it stands for (a table, a column, a foreign key, a hierarchy,
// a trigger), all in one change transaction; the catalogue follows only
// after the commit, so a failed save leaves both as they were. Deleting
// refuses what is still in use and reports every use.

#include "engine/layouts/TRecList.h"
#include "engine/records/TRec.h"
#include "db/TDB.h"

#include <functional>
#include <memory>
#include <vector>

namespace korvanta {

// The base of the metadata records: value access by column name and the
// save that the cards' OK and the model file share.
class TRecMeta : public TRec {
public:
    TRecMeta(TObjList& list, const QString& table);
    const Value& Val(const QString& field) const { return RecItemByField(field).value(); }
    void Set(const QString& field, const Value& v) { RecItemByField(field).SetValue(v); }
    // Opens the row for editing (every column read); a card's SetRecId does the same.
    void Open(qint64 id) { SetRecId(Value(id)); }
    void SetRecId(const Value& AValue) override;
    // The card's OK: checks, posts, changes the schema, commits, updates the catalogue.
    void Save() override = 0;
    qint64 Id() const { return RecId.asInteger(); }
    // Tests break a save here, between its schema's commit and the rows that
    // can be written only after it (a new flag's values, a hierarchy's root).
    std::function<void()> FailPoint;

    // The id of a new row, drawn once, before the row names itself after it.
    qint64 DrawId();

protected:
    // After the row is read: what the card holds besides its columns.
    virtual void Opened(qint64 /*id*/) {}
    TObj& ObjOf(const Value& objId) const;
    // An existing row keeps these columns: a changed one is refused, naming
    // it, with "у существующего <what>" ("поля", "объекта", "связи").
    void RefuseChanged(std::initializer_list<const char*> columns, const QString& what);
    // A new row's key, and a name made of it when none was given (a given one is upper-cased).
    void NameAfterId(const QString& column, const QString& prefix);
};

// One field of a value template: the field and the links that lead to it.
struct TTmplEntry {
    qint64 FldId = 0;
    std::vector<qint64> Path;
    bool operator==(const TTmplEntry&) const = default;
};

// The fields of an object's value template as the card edits them.
class TObjValueList : public std::vector<TTmplEntry> {
public:
    bool Modified = false;
    void Assign(const std::vector<TTmplEntry>& AList)
    {
        Modified = Modified || static_cast<const std::vector<TTmplEntry>&>(*this) != AList;
        std::vector<TTmplEntry>::operator=(AList);
    }
};

// OBJ_TMPL: besides its text, the template's field list.
class TRecItemObjTmpl : public TRecItem {
public:
    using TRecItem::TRecItem;
    TObjValueList ObjValueList;
};

class TRecObj : public TRecMeta {
public:
    explicit TRecObj(TObjList& list);
    void AssignNewId() override;
    void SetDefaultValues(TDep* ADep = nullptr, const Value& AParentId = Value()) override;
    void RecItemChanged(TRecItem& item) override;
    void Save() override;
    // The hierarchy flag is the administrator's only for a reference other than the users.
    bool TreeEditable() const;

    // A new object's key column; empty: "FLD" + the key field's id.
    QString KeyField;
    // The value template's fields, kept by the OBJ_TMPL item.
    TObjValueList& Tmpl() const;
    // Raised when the save removes a hierarchy, before its table goes.
    std::function<void()> OnDropTree;
    // The hierarchy object the save made, else 0.
    qint64 NewTreeObjId = 0;

protected:
    std::unique_ptr<TRecItem> CreateRecItem(TFld* AFld) override;
    void Opened(qint64 id) override;

private:
    bool oldHasTree_ = false;
    void CreateTree(qint64 objId, const QString& table);
    void DropTree(TObj& obj);
};

class TRecFld : public TRecMeta {
public:
    explicit TRecFld(TObjList& list);
    void AssignNewId() override;
    void SetDefaultValues(TDep* ADep = nullptr, const Value& AParentId = Value()) override;
    void RecItemChanged(TRecItem& item) override;
    void Save() override;

    // The card's own items: a link's parent object and delete rule, the formula.
    Value ParentObjId;
    TFKRule Rule = fkNone;
    TFrml Frml;
    bool FrmlModified = false;
    void SetParentObj(const Value& objId);
    void SetFrml(std::unique_ptr<TFrmlIt> root);

protected:
    void Opened(qint64 id) override;

private:
    QString proposedName_;
    int oldLen_ = 0;
};

// A link seen from its parent: DEP.OBJ_ID is the parent, the link field lives in the child.
class TRecDep : public TRecMeta {
public:
    explicit TRecDep(TObjList& list);
    void SetDefaultValues(TDep* ADep = nullptr, const Value& AParentId = Value()) override;
    void Save() override;

    Value ChildObjId;
    QString FldField, FldName;
    bool FldNotNull = false;

protected:
    void Opened(qint64 id) override;

private:
    bool oldDelTr_ = false;
};

// Card layouts, table layouts and detail books: the first of an object is its
// default; a new card layout gets its size and its root control.
class TRecLayout : public TRecMeta {
public:
    TRecLayout(TObjList& list, const QString& table);
    void SetDefaultValues(TDep* ADep = nullptr, const Value& AParentId = Value()) override;
    void Save() override;

private:
    bool FirstOfItsOwner();
};

// A user: the password is stored as its hash, never as typed.
class TRecUsr : public TRecMeta {
public:
    explicit TRecUsr(TObjList& list);
    void Post() override;
    void Save() override;
};

// The record that saves a row of a metadata table as its schema change
// (objects, fields, links, layouts, users); null for other tables.
std::unique_ptr<TRecMeta> MakeMetaRecord(TObjList& list, const QString& table);

// A row of a system table through a record of its object, in the caller's
// change transaction: the items of layouts and the rows of rights, which have
// no schema behind them. Returns the new key.
qint64 PostSysRow(TObjList& list, const QString& table, const QStringList& columns, const ValueList& values);

// A record of any object written from outside a window (korvanta-admin
// post), in a transaction of its own: metadata through the record that makes
// its schema change (objects, fields, links, layouts), a user through his own
// (the password stored as its hash); the other metadata tables belong to the
// configurator's windows and are refused, the rights rows go through their
// check. Returns the record's key.
Value PostRecord(TObjList& list, TObj* obj, const Value& id, const std::vector<std::pair<TFld*, Value>>& values);
// Deletes a data object's record as the user's rights allow, in a
// transaction of its own, with the messages of a list's delete.
void DeleteRecord(TObjList& list, TObj* obj, const Value& id);


// The link of an object to its hierarchy, or none.
const TDep* TreeLinkOf(const TObj& obj);
const TDep* TreeLinkOf(const TObj* obj);

// ---- deleting metadata (the check runs before anything is written)

// The usage report of an object, a field, a link or a hierarchy: empty when unused.
QStringList ObjUsage(TDB& db, qint64 objId);
QStringList FldUsage(TDB& db, const TFld& fld);
QStringList DepUsage(TDB& db, const TDep& dep);
QStringList TreeUsage(TDB& db, const TObj& obj);

// The checks refuse, with every use, what the deletes would refuse; they write nothing.
void CheckDeleteObj(TObjList& list, qint64 objId);
void CheckDeleteFld(TObjList& list, qint64 fldId);
void CheckDeleteDep(TObjList& list, qint64 depId);
void CheckDeleteLayout(TObjList& list, const QString& table, qint64 id);
void DeleteObj(TObjList& list, qint64 objId);
void DeleteFld(TObjList& list, qint64 fldId);
void DeleteDep(TObjList& list, qint64 depId);
// Card layouts, table layouts, detail books: the system ones stay.
void DeleteLayout(TObjList& list, const QString& table, qint64 id);
// How a list of a metadata table deletes its rows (empty for other tables).
TRowDeleter MetaDeleter(TObjList& list, const QString& table);

// ---- aggregation rules

struct TTriRule {
    TTriType Type = ttAddSum;
    TDep* Dep = nullptr;  // none for a same-record rule
    TFld* DFld = nullptr;
    TFld* SFld = nullptr;
    TFld* S2Fld = nullptr;
    int Pos = 0;
};
// The database names of a rule's triggers.
TTriNames TriNames(const TTriRule& rule);
// The refusals of the trigger card, in its order; raised before anything is written.
void CheckTriRule(TDB& db, const TTriRule& rule);
// Whether the receiver is read by formulas (the card then asks before going on).
bool TriReceiverInFormulas(TDB& db, const TTriRule& rule);
// Posts the TRI row and the triggers in one transaction; returns TRI_ID.
qint64 AddTriRule(TObjList& list, const TTriRule& rule, bool recalc);
void DeleteTriRule(TObjList& list, qint64 triId, bool recalc);
TTriRule LoadTriRule(TObjList& list, qint64 triId, int* ver = nullptr, bool* sys = nullptr);

// The trigger card opened from one of a field's three counters: which role
// the field plays decides what each chooser offers, what is locked and what
// must be filled.
enum class TTriRole { Receiver, Source, Source2 };

// The link from the rules to the fields that the trigger list of a role
// follows: the receiver's, the first source's or the second source's.
TDep* TriListLink(TObjList& list, TTriRole role);

class TTriCard {
public:
    TTriCard(TTriRole role, TFld* fld) : Role(role), Fld(fld) {}
    const TTriRole Role;
    TFld* const Fld;
    // What the card holds besides its own field.
    bool HasType = false;
    TTriType Type = ttAddSum;
    TDep* Dep = nullptr;
    TFld* Other = nullptr;   // receiver (source roles) or source (receiver role)
    TFld* Other2 = nullptr;  // the second source (receiver role) or the other source (source roles)
    int Pos = 0;

    // The types offered: a source, or a receiver not of integer type, cannot count.
    std::vector<TTriType> Types() const;
    // The links offered: the object's child links for a receiver, its parent links for a source.
    std::vector<TDep*> Links() const;
    bool LinkLocked() const;
    // The object whose fields the receiver chooser, and the source choosers, offer.
    TObj* ReceiverObj() const;
    TObj* SourceObj() const;
    // Fields of that kind a chooser may take: receivers are numbers, sources numbers or flags.
    static bool ReceiverType(TFldType t);
    static bool SourceType(TFldType t);
    bool OtherLocked() const;
    bool Other2Locked() const;
    bool PosLocked() const;
    // The rule as it would be saved; the missing mandatory choice raises its message.
    TTriRule Rule() const;
};

}  // namespace korvanta
