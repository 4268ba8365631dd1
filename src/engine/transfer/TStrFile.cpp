#include "TStrFile.h"

#include "db/ExceptionPos.h"
#include "db/ValueText.h"

#include <cmath>

namespace korvanta {

void TStrFile::OpenFile(const QString& AFileName)
{
    CloseFile();
    FS.setFileName(AFileName);
    if (!FS.open(QIODevice::ReadOnly))
        RaiseMsgFmt(QStringLiteral("Не удалось открыть файл \"%s\": %s"), {AFileName, FS.errorString()});
    Buf.resize(kBufSize);
    StartPos();
}

void TStrFile::CloseFile()
{
    if (FS.isOpen())
        FS.close();
    BufPos = ReadCount = consumed_ = 0;
    Strings.clear();
}

void TStrFile::StartPos()
{
    FS.seek(0);
    BufPos = ReadCount = consumed_ = 0;
}

bool TStrFile::Refill()
{
    consumed_ += ReadCount;
    ReadCount = FS.read(Buf.data(), kBufSize);
    if (ReadCount < 0)
        ReadCount = 0;
    BufPos = 0;
    return ReadCount > 0;
}

bool TStrFile::ReadLine()
{
    Strings.clear();
    if (BufPos >= ReadCount && !Refill())
        return false;
    QByteArray value;
    auto decode = [&](const char* data, qsizetype size) { Strings << FromCp1251(QByteArrayView(data, size), &cp1251_); };
    auto push = [&] {
        decode(value.constData(), value.size());
        value.clear();
    };
    for (;;) {
        if (BufPos >= ReadCount && !Refill()) {
            push();  // the last line of the file, without a terminator
            return true;
        }
        // The bytes up to the next tab or line feed are taken at once.
        const char* begin = Buf.constData() + BufPos;
        const char* end = Buf.constData() + ReadCount;
        const char* p = begin;
        while (p < end && *p != '\t' && *p != '\n')
            ++p;
        // A whole value within the buffer is read from it without a copy.
        if (value.isEmpty() && p < end && (*p == '\t' || (p > begin && p[-1] == '\r'))) {
            BufPos += p - begin + 1;
            if (*p == '\t') {
                decode(begin, p - begin);
                continue;
            }
            decode(begin, p - begin - 1);
            return true;
        }
        value.append(begin, p - begin);
        BufPos += p - begin;
        if (p == end)
            continue;
        ++BufPos;
        if (*p == '\t') {
            push();
        } else if (value.endsWith('\r')) {
            // The CR may have come with the previous refill: it is taken back here.
            value.chop(1);
            push();
            return true;
        } else {
            value += '\n';  // a bare LF is part of the value
        }
    }
}

int TStrFile::Proc() const
{
    const qint64 size = FS.size();
    if (size <= 0)
        return 100;
    return static_cast<int>(std::lround(static_cast<double>(consumed_ + BufPos) * 100.0 / static_cast<double>(size)));
}

}  // namespace korvanta
