/*
 * Clears the filter and rebuilds it as the pair's due condition: date at or before the moment, and
 * owner equal to the user when there is an owner field.
 */
#include "TNoticeFltr.h"

namespace korvanta {

void SetNoticeFltr(TFltr& AFltr, const TFldPair& APair, qint64 AUserId, TDateTime ANow)
{
    AFltr.Clear();
    TFltrIt* into = nullptr;
    if (APair.OwnFld) {
        into = AFltr.AddChildAnd(nullptr);
        AFltr.AddEqual(APair.OwnFld, Value(static_cast<long long>(AUserId)), into);
    }
    AFltr.AddChild(into, -1, APair.DateFld, {}, false, fitLessEqual, fitvConst, Value(ANow));
}

}  // namespace korvanta
