// libFuzzer target for the model file: checked against a database with the
// demo model, as `model check` and the first step of `model apply` do. Every
// file ends checked or refused with the system's message; nothing undefined.
#include "support/FuzzDatabase.h"

#include "catalogue/TObj.h"
#include "db/ExceptionPos.h"
#include "engine/metadata/ModelFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    korvanta::TDB& db = korvanta::fuzz::Database();
    try {
        korvanta::CheckModel(db.ObjList(),
                             QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    } catch (const korvanta::ExceptionPos&) {
    }
    return 0;
}
