#pragma once
// Brings an older database to the current version one version at a time,
// each step in its own transaction. INFO "UpdateStatus" tells every later
// client how a step ended: "1" while it runs, "0" when it is done or nothing
// of it was committed, "2" when it failed after committing part of its work.
// Each step takes the system tables from the one description at its version
// to the description at the next: tables, columns, constraints and triggers,
// the rows that describe them, the enumeration rows; the last step writes the
// shipped layouts of the current version.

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
    void Update(int AFromVer);

private:
    void RunStep(int AFromVer, int v);
    void Step(int v, bool& nothingCommitted);
    void WriteLayouts(int from, int to);
    TDB& db_;
};

}  // namespace korvanta
