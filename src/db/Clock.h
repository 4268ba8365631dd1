#pragma once
// Where the current date and time come from. Formulas and filters ask the
// server service's clock (the server client implements this); the
// command line without a server uses the workstation's; tests fix the time.

#include "Value.h"

namespace korvanta {

class TClock {
public:
    virtual ~TClock() = default;
    virtual TDateTime CurrentDate() = 0;
    virtual TDateTime CurrentDateTime() = 0;
};

// The workstation's clock, as its local time shows it.
class WorkstationClock : public TClock {
public:
    TDateTime CurrentDate() override;
    TDateTime CurrentDateTime() override;
};

// A clock that shows the time it was given until it is given another.
class FixedClock : public TClock {
public:
    explicit FixedClock(TDateTime now) : now_(now) {}
    void Set(TDateTime now) { now_ = now; }
    TDateTime CurrentDate() override;
    TDateTime CurrentDateTime() override { return now_; }

private:
    TDateTime now_;
};

}  // namespace korvanta
