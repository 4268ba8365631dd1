#pragma once
// Brings an older database to the current version one version at a time,
// each step in its own transaction. INFO "UpdateStatus" tells every later
// client how a step ended: "1" while it runs, "0" when it is done or nothing
// of it was committed, "2" when it failed after committing part of its work.
// Each step takes the system tables from the one description at its version
// to the description at the next: tables, columns, constraints and triggers,
// the rows that describe them, the enumeration rows, the shipped layouts.
// New system rows take their keys from the sequences, so that they cannot meet
// rows users made, and a step looks for each change before it makes it: a
// step that stopped after committing part of its work can be run again.

#include <QString>
#include <functional>

namespace korvanta {

class TDB;

class TUpdateDB {
public:
    explicit TUpdateDB(TDB& db) : db_(db) {}
    // (the version the upgrade started from, 21, the version the step starts from), before each step.
    std::function<void(int, int, int)> NotifyPosition;
    // Tests break a step here: (the step's version, whether part of it is committed).
    std::function<void(int, bool)> FailPoint;
    // Set when the first step is taken up again after an interrupted or failed
    // try: whatever happens now, that step is partly done until it ends.
    bool Resuming = false;
    // The underlying failure of the last failed step, for the administrator's log.
    QString Cause;
    void Update(int AFromVer);

private:
    void RunStep(int AFromVer, int v);
    void Step(int v, bool& nothingCommitted);
    TDB& db_;
};

}  // namespace korvanta
