#pragma once
// The filter window's rights on one saved filter, without its window: the
// kind for all users, whether an object's filter is offered on the detail
// lists of its links, and the kinds per group and per user when the kind is
// detailed. Changes are held until Save, which writes them in one
// transaction and reports a failure; memory follows only the commit.

#include "TGrpUsr.h"

namespace korvanta {

class TAccFltr {
public:
    TAccFltr(TObjList& AList, const TGrpUsrNode& ARoot);
    TObjList& List;
    TOwnerTree Owners;

    // Saves what is pending for the filter shown so far, then loads this one (Null: none).
    void SetFltrId(const Value& AId);
    const Value& FltrId() const { return fltrId_; }
    // An object's filter (not a link's or a report's) may be offered on detail lists.
    bool HasChDep() const { return hasChDep_; }
    bool ChDep() const { return chDep_; }
    TAccF AccF() const { return accF_; }

    void SetChDep(bool AOn);
    void SetAccF(TAccF AAccF);
    // A kind for one group or user; the kind for all users becomes detailed.
    void SetOwnerKind(TOwnerNode& ANode, TAccF AAccF);
    bool Modified() const { return headModified_ || Owners.Modified(); }
    void Save();

    // The kinds of owner trees of filter rights.
    static TOwnerLevels Levels(TDB& db);

private:
    void Load();
    Value fltrId_;
    bool hasChDep_ = false, chDep_ = false, headModified_ = false;
    TAccF accF_ = afNone;
};

}  // namespace korvanta
