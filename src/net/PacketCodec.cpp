#include "PacketCodec.h"

#include "db/ValueText.h"

#include <algorithm>
#include <cstring>

namespace korvanta {

QByteArray EncodeLine(const TPack& pack, const PacketCipher& cipher)
{
    const QByteArray b64 = cipher.Encrypt(pack.ToBytes()).toBase64();
    QByteArray line;
    line.reserve(b64.size() + b64.size() / 32 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 64) {
        if (i > 0)
            line.append("--", 2);
        line.append(b64.constData() + i, std::min<qsizetype>(64, b64.size() - i));
    }
    line.append("\r\n", 2);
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
    auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        throw PacketFormatError(QStringLiteral("Ошибка приема пакета: неверная строка Base64."), false);
    QByteArray plain;
    try {
        plain = cipher.Decrypt(decoded.decoded);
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
