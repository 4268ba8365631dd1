// libFuzzer target for the exchange-file reader: any bytes read as lines of
// TAB-separated values must give back, joined again, the text of the file
// (a CR LF falling across two buffer refills included).
#include "db/ExceptionPos.h"
#include "engine/transfer/TStrFile.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.txt"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(bytes);
    }
    korvanta::TStrFile file;
    file.OpenFile(path);
    QStringList lines;
    while (file.ReadLine())
        lines << file.Strings.join(u'\t');
    file.CloseFile();
    QStringDecoder cp1251("windows-1251");
    QString text = cp1251.decode(bytes);
    // The file's last line end closes its last line; it opens no empty one.
    if (text.endsWith(QStringLiteral("\r\n")))
        text.chop(2);
    if (lines.join(QStringLiteral("\r\n")) != text && !(text.isEmpty() && lines.isEmpty()))
        std::abort();
    return 0;
}
