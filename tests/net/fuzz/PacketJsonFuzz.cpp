// libFuzzer target for what a packet says: the input is the JSON text a peer
// encrypted, so every run reaches the reading of the packet's values as the
// server and the client read them. Each must end in a value or the system's
// message; nothing undefined on the way.
#include "db/ExceptionPos.h"
#include "net/PacketCodec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const korvanta::PacketCipher cipher;
    const QByteArray json(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const korvanta::TPack pack = korvanta::DecodeLine(cipher.Encrypt(json).toBase64() + "\r\n", cipher);
        for (const char* name : {"Com", "InRetId", "OutRetId", "Res", "ErrMsg", "Date", "DateTime"}) {
            const QString key = QString::fromLatin1(name);
            if (!pack.HasPair(key))
                continue;
            try {
                pack.GetStr(key);
            } catch (const korvanta::ExceptionPos&) {
            }
            try {
                pack.GetInt(key);
            } catch (const korvanta::ExceptionPos&) {
            }
            pack.GetBool(key);
            try {
                // A date read is a date the client shows.
                korvanta::DateTimeFromSerial(pack.GetDate(key).serial);
            } catch (const korvanta::ExceptionPos&) {
            }
        }
    } catch (const korvanta::PacketFormatError&) {
    }
    return 0;
}
