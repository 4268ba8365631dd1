/*
 * Looks up the factory registered for a window kind and builds that window's content with it.
 */
#include "TWindowRegistry.h"

#include "db/ExceptionPos.h"

namespace korvanta {

QWidget* TWindowRegistry::Create(int AKind, TDB& db, TObj* obj) const
{
    const auto it = factories_.find(AKind);
    if (it == factories_.end())
        RaiseMsg(QStringLiteral("Неизвестный тип MDI-окна."));
    return it->second(db, obj);
}

}  // namespace korvanta
