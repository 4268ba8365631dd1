#pragma once
// The reminders window's lists: the records of a reminder field that are due
// for a user at a moment (owned by him, when the object has an owner field),
// as a condition a list applies besides the filters of its user.

#include "TNotice.h"
#include "engine/records/TFltr.h"

namespace korvanta {

// Makes AFltr the due-records condition of the pair (what it held goes).
void SetNoticeFltr(TFltr& AFltr, const TFldPair& APair, qint64 AUserId, TDateTime ANow);

}  // namespace korvanta
