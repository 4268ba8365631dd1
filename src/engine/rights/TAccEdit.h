#pragma once
// What the rights window edits for one user, without its window: his rights
// on one object (levels, feature flags, levels per owner), the layouts he
// gets for an object or a link, and his data menu with the windows he may
// open. Each part holds its changes until Save, which writes them in one
// transaction; memory follows only after the commit, so a failed save keeps
// every change pending and nothing in memory points at rows that are not
// there.

#include "TGrpUsr.h"

#include <array>
#include <map>
#include <set>

namespace korvanta {

// The user's rights on one object.
class TAccData {
public:
    TAccData(TObjList& AList, const TGrpUsrNode& ARoot);
    TObjList& List;
    TUOA UOA;  // its own row, never the catalogue's
    TOwnerTree Owners;

    const Value& UsrId() const { return usrId_; }
    TObj* Obj() const { return obj_; }
    // Each saves what is pending for the user and object shown so far, then loads.
    void SetUsrId(const Value& AUsrId);
    void SetObj(TObj* AObj);
    // Both a user and an object: the settings may be changed.
    bool Loaded() const { return !usrId_.isNull() && obj_; }
    // The owner levels exist only for an object with an owner field, the
    // hierarchy flag only for an object with a hierarchy.
    bool HasOwnerField() const;
    bool HasTree() const;

    void SetFlag(const QString& AColumn, bool AOn);
    // NOOWNACC_ID or OWNACC_ID.
    void SetLevel(const QString& AColumn, TAcc AAcc);
    // A level for the records of one owner; the owner levels then decide (OWNACC_ID becomes Detail).
    void SetOwnerLevel(TOwnerNode& ANode, TAcc AAcc);
    bool Modified() const { return !modified_.empty() || Owners.Modified(); }
    void Save();

    // The levels of owner trees of data rights.
    static TOwnerLevels Levels(TDB& db);

private:
    void Reset();
    void Load();
    Value usrId_;
    TObj* obj_ = nullptr;
    std::set<QString> modified_;
};

// The layouts a user gets for an object (card, table, detail book) or for a link (table).
class TAccInt {
public:
    explicit TAccInt(TObjList& AList);
    TObjList& List;

    struct TChoice {
        Value Id;  // CRD_ID, TBL_ID or DETBK_ID
        QString Caption;
        bool Checked = false;
        Value AssignId;  // the user's CRDUSR, TBLUSR or DETBKUSR row, Null when none
    };
    enum TKind { ikCrd, ikTbl, ikDetBk };
    static const char* Table(TKind AKind);
    std::array<std::vector<TChoice>, 3> Lists;

    void SetObjOrDep(TObj* AObj, TDep* ADep);
    void SetUsrId(const Value& AUsrId);
    const Value& UsrId() const { return usrId_; }
    // Check boxes are shown with a user and an object or link.
    bool Shown() const { return shown_; }
    // A user has at most one layout of a kind: checking one unchecks the others.
    void Check(TKind AKind, size_t AItem, bool AOn);
    void Save();

private:
    void LoadChoices();
    TObj* obj_ = nullptr;
    TDep* dep_ = nullptr;
    Value usrId_;
    bool shown_ = false;
};

// The user's data menu and the windows he may open.
class TAccMenu {
public:
    explicit TAccMenu(TObjList& AList);
    TObjList& List;

    struct TNode {
        QString Caption;
        TObj* Obj = nullptr;  // an object of the data menu
        QString Field;        // a flag of the user's row
        bool Checked = false, Stored = false;
        std::vector<TNode> Items;  // a heading's
    };
    // "Данные", "Отчеты", "Настройки".
    std::vector<TNode> Headings;

    void SetUsrId(const Value& AUsrId);
    const Value& UsrId() const { return usrId_; }
    void Check(TNode& ANode, bool AOn) { ANode.Checked = AOn; }
    void Save();

private:
    void ForEach(const std::function<void(TNode&)>& AVisit);
    Value usrId_;
};

}  // namespace korvanta
