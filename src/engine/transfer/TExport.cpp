#include "TExport.h"

#include "db/ReadAlongside.h"
#include "db/TDB.h"
#include "db/ValueText.h"

#include <QElapsedTimer>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <functional>
#include <cstdint>

namespace korvanta {

namespace {

// A value as one cell of a line: no TAB, no CR LF.
QString Cell(QString text)
{
    // One look at the text: most values hold neither.
    const QChar* const end = text.constData() + text.size();
    if (std::find_if(text.constData(), end, [](QChar c) { return c == u'\r' || c == u'\t'; }) == end)
        return text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\t', u' ');
    return text;
}

// Windows-1251 by a table taken once from the codec: encoding each line
// through the codec and decoding it back to find what it dropped cost more
// than reading the row.
class Cp1251 {
public:
    static const Cp1251& Get()
    {
        static const Cp1251 table;
        return table;
    }

    // Appends the text's bytes; returns the place of the first character the
    // code page lacks (nothing is appended from there on), or -1.
    qsizetype Append(const QString& text, QByteArray& out) const
    {
        const qsizetype start = out.size();
        out.resize(start + text.size());
        char* dst = out.data() + start;
        const ushort* src = text.utf16();
        for (qsizetype i = 0; i < text.size(); ++i) {
            const std::int16_t b = to_[src[i]];
            if (b < 0) {
                out.resize(start + i);
                return i;
            }
            dst[i] = static_cast<char>(b);
        }
        return -1;
    }

    // Appends a text column's UTF-8 bytes as one cell (a TAB becomes a
    // space, CR LF a LF); false, with nothing appended, for bytes that are no
    // valid UTF-8 or a character the code page lacks: the general way
    // handles those (and names the character).
    bool AppendUtf8Cell(QByteArrayView utf8, QByteArray& out) const
    {
        const qsizetype start = out.size();
        out.resize(start + utf8.size());  // a cell never has more bytes than its UTF-8
        char* dst = out.data() + start;
        const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
        const auto* const end = p + utf8.size();
        while (p < end) {
            unsigned c = *p;
            if (c < 0x80) {
                ++p;
                if (c == '\t')
                    c = ' ';
                else if (c == '\r' && p < end && *p == '\n')
                    continue;
            } else if ((c & 0xE0) == 0xC0 && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
                c = ((c & 0x1F) << 6) | (p[1] & 0x3F);
                p += 2;
            } else if ((c & 0xF0) == 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
                c = ((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
                p += 3;
            } else {
                out.resize(start);
                return false;
            }
            const std::int16_t b = c < 0x80 ? static_cast<std::int16_t>(c) : to_[c];
            if (b < 0) {
                out.resize(start);
                return false;
            }
            *dst++ = static_cast<char>(b);
        }
        out.resize(dst - out.data());
        return true;
    }

private:
    Cp1251()
    {
        to_.fill(-1);
        for (int c = 0; c < 0x80; ++c)
            to_[static_cast<size_t>(c)] = static_cast<std::int16_t>(c);
        QStringDecoder dec("windows-1251");
        for (int b = 0x80; b < 0x100; ++b) {
            const char byte = static_cast<char>(b);
            const QString ch = dec.decode(QByteArrayView(&byte, 1));
            if (ch.size() == 1 && ch[0] != QChar::ReplacementCharacter)
                to_[ch[0].unicode()] = static_cast<std::int16_t>(b);
        }
    }

    std::array<std::int16_t, 0x10000> to_;
};

// The character at `i` as the user sees it (both halves of a surrogate pair).
QString CharAt(const QString& text, qsizetype i)
{
    return text.mid(i, text[i].isHighSurrogate() ? 2 : 1);
}

// A date-time to its second, or its millisecond, so that the import reads
// back the very value.
QString DateTimeCell(double serial)
{
    const QDateTime dt = DateTimeFromSerial(serial);
    const QTime t = dt.time();
    if (t.msec() != 0)
        return dt.toString(QStringLiteral("dd.MM.yyyy H:mm:ss.zzz"));
    if (t.second() != 0)
        return dt.toString(QStringLiteral("dd.MM.yyyy H:mm:ss"));
    return dt.toString(QStringLiteral("dd.MM.yyyy H:mm"));
}

// The file is written beside the target and takes its place only when every
// byte is written: a full disk or a refused record leaves an earlier file of
// that name as it was.
class TExportFile {
public:
    explicit TExportFile(const QString& AFileName) : file_(AFileName), name_(AFileName)
    {
        // Unbuffered: the export gathers its lines itself, and a failing write
        // must fail where it happens (a buffered one is lost at the commit).
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            RaiseMsgFmt(QStringLiteral("Не удалось создать файл \"%s\": %s"), {AFileName, file_.errorString()});
    }

    [[noreturn]] void Refuse(int ARecord, const QString& AColumn, const QString& AChar)
    {
        Fail();
        RaiseMsgFmt(QStringLiteral("Запись %d, поле \"%s\": символ \"%s\" нельзя записать в файл в кодировке "
                                   "Windows-1251. Экспорт отменен."),
                    {ARecord, AColumn, AChar});
    }
    void Write(const QByteArray& AData)
    {
        if (file_.write(AData) != AData.size()) {
            const QString reason = file_.errorString();
            Fail();
            RaiseMsgFmt(QStringLiteral("Не удалось записать файл \"%s\": %s. Экспорт отменен, прежний файл не изменен."),
                        {name_, reason});
        }
    }
    void Commit()
    {
        if (!file_.commit())
            RaiseMsgFmt(QStringLiteral("Не удалось записать файл \"%s\": %s. Экспорт отменен, прежний файл не изменен."),
                        {name_, file_.errorString()});
    }

private:
    void Fail()
    {
        file_.cancelWriting();
    }
    QSaveFile file_;
    QString name_;
};

}  // namespace

int TExport::RunLines(const std::vector<QStringList>& ALines, const QString& AFileName)
{
    TExportFile file(AFileName);
    const Cp1251& cp = Cp1251::Get();
    QByteArray bytes;
    for (size_t i = 0; i < ALines.size(); ++i) {
        if (i > 0)
            bytes.append("\r\n", 2);
        for (qsizetype c = 0; c < ALines[i].size(); ++c) {
            if (c > 0)
                bytes.append('\t');
            const QString cell = Cell(ALines[i][c]);
            if (const qsizetype bad = cp.Append(cell, bytes); bad >= 0)
                file.Refuse(static_cast<int>(i), i == 0 ? cell : ALines[0].value(c), CharAt(cell, bad));
        }
    }
    file.Write(bytes);
    file.Commit();
    return ALines.empty() ? 0 : static_cast<int>(ALines.size()) - 1;
}

int TExport::Run(FbStatement& ASelect, const std::vector<TExportColumn>& AColumns, const QString& AFileName)
{
    TExportFile file(AFileName);
    const Cp1251& cp = Cp1251::Get();
    QByteArray bytes;
    QStringList header;
    for (const TExportColumn& c : AColumns)
        header << Cell(c.Caption);
    const QString headerText = header.join(u'\t');
    if (const qsizetype bad = cp.Append(headerText, bytes); bad >= 0)
        file.Refuse(0, headerText, CharAt(headerText, bad));
    file.Write(bytes);

    // The lines are made and written on a second thread while the engine
    // reads on: making them cost about a fifth of the reading.
    int count = 0;
    constexpr qsizetype kFlushAt = 1 << 16;
    bytes.resize(0);
    bytes.reserve(kFlushAt + 4096);
    const auto line = [&](QByteArrayView row) {
        bytes.append("\r\n", 2);
        for (size_t i = 0; i < AColumns.size(); ++i) {
            const TExportColumn& c = AColumns[i];
            if (i > 0)
                bytes.append('\t');
            QByteArrayView utf8;
            if (c.Fld->FldType() == ftStr && ASelect.FieldUtf8In(row, c.Pos, utf8) && cp.AppendUtf8Cell(utf8, bytes))
                continue;
            const Value v = ASelect.FieldIn(row, c.Pos);
            if (v.isNull() || AppendPlainText(v, c.Fld->FldType(), bytes))
                continue;
            const QString cell = Cell(c.Fld->FldType() == ftStr && v.isString() ? v.stringValue()
                                      : c.Fld->FldType() == ftDateTime          ? DateTimeCell(v.asDateTime().serial)
                                                                               : db_.VarToStrByFldType(v, c.Fld->FldType(), false));
            if (const qsizetype bad = cp.Append(cell, bytes); bad >= 0)
                file.Refuse(count + 1, c.Caption, CharAt(cell, bad));
        }
        ++count;
        if (bytes.size() >= kFlushAt) {
            file.Write(bytes);
            bytes.resize(0);
        }
    };
    QElapsedTimer clock;
    clock.start();
    const auto keepOn = [&](qint64 read) {
        if (Abort && Abort())
            return false;
        if (Progress && read > 0 && (read & 1023) == 0 && clock.elapsed() >= 500) {
            Progress(static_cast<int>(read));
            clock.restart();
        }
        return true;
    };
    try {
        ASelect.ExecQuery();
        ReadAlongside(ASelect, line, keepOn);
    } catch (...) {
        ASelect.Close();
        throw;
    }
    ASelect.Close();
    file.Write(bytes);
    file.Commit();
    if (Progress)
        Progress(count);
    return count;
}

}  // namespace korvanta
