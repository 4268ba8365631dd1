#include "PacketCodec.h"

#include "db/ValueText.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace korvanta {

QByteArray EncodeLine(const TPack& pack, const PacketCipher& cipher)
{
    const QByteArray sealed = cipher.Encrypt(pack.ToBytes());
    // Each 48 bytes make one run of 64 characters; the runs are joined by
    // "--". They are written straight into the line.
    const qsizetype chars = (sealed.size() + 2) / 3 * 4;
    const qsizetype runs = (chars + 63) / 64;
    QByteArray line(chars + 2 * (runs - 1) + 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(line.data());
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.constData());
    for (qsizetype i = 0; i < sealed.size(); i += 48) {
        if (i > 0) {
            *out++ = '-';
            *out++ = '-';
        }
        // It ends the run with a zero byte: the next run or CR LF takes its place.
        out += EVP_EncodeBlock(out, in + i, static_cast<int>(std::min<qsizetype>(48, sealed.size() - i)));
    }
    *out++ = '\r';
    *out++ = '\n';
    return line;
}

namespace {

// The deepest nesting of arrays and objects in JSON text (UTF-8), outside strings.
int JsonDepth(QByteArrayView text)
{
    int depth = 0, deepest = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

TPack DecodeLine(const QByteArray& line, const PacketCipher& cipher)
{
    QByteArray b64;
    b64.reserve(line.size());
    qsizetype end = line.size();
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r'))
        --end;
    // "-" and the character after it stand for a line break: the runs
    // between them are taken whole.
    for (qsizetype i = 0; i < end;) {
        const char* dash = static_cast<const char*>(std::memchr(line.constData() + i, '-', end - i));
        const qsizetype stop = dash ? dash - line.constData() : end;
        b64.append(line.constData() + i, stop - i);
        i = stop + 2;
    }
    // Decoded and decrypted where they lie.
    auto decoded = QByteArray::fromBase64Encoding(std::move(b64), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        throw PacketFormatError(QStringLiteral("Ошибка приема пакета: неверная строка Base64."), false);
    QByteArray& plain = decoded.decoded;
    try {
        cipher.DecryptInPlace(plain);
    } catch (const ExceptionPos& e) {
        throw PacketFormatError(QStringLiteral("Ошибка приема пакета: ") + e.message(), false);
    }
    // The bytes are ASCII; they are read in the system's code page all the
    // same. ASCII is its own UTF-8, which the JSON reader takes: only a
    // packet with other bytes goes through the code page's converter.
    const QByteArray utf8 = IsAscii(plain) ? plain : FromCp1251(plain).toUtf8();
    if (JsonDepth(utf8) > kMaxJsonDepth)
        throw PacketFormatError(QStringLiteral("Ошибка приема пакета: слишком глубокая вложенность."), false);
    TPack pack;
    try {
        pack.SetAsUtf8(utf8);
    } catch (const ExceptionPos& e) {
        throw PacketFormatError(e.message(), true);
    }
    return pack;
}

}  // namespace korvanta
