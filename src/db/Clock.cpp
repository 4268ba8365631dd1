/*
 * Turns the workstation's local date and time into serial days; the fixed clock's date drops its
 * time of day.
 */
#include "Clock.h"

#include <cmath>

namespace korvanta {

TDateTime WorkstationClock::CurrentDate()
{
    return TDateTime{SerialFromDate(QDate::currentDate())};
}

TDateTime WorkstationClock::CurrentDateTime()
{
    return TDateTime{SerialFromDateTime(QDateTime::currentDateTime())};
}

TDateTime FixedClock::CurrentDate()
{
    return TDateTime{std::trunc(now_.serial)};
}

}  // namespace korvanta
