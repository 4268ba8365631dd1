#include "TExport.h"

#include "db/TDB.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace korvanta {

namespace {

// A value as one cell of a line: no TAB, no CR LF.
QString Cell(QString text)
{
    if (text.contains(u'\r'))
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.contains(u'\t'))
        text.replace(u'\t', u' ');
    return text;
}

// The first character Windows-1251 cannot hold, or an empty text; `bytes`
// gets the encoded text. (The encoder's own error flag is not reliable on
// its first use, so the bytes are decoded back and compared.)
QString Unwritable(const QString& text, QStringEncoder& enc, QStringDecoder& dec, QByteArray& bytes)
{
    bytes = enc.encode(text);
    const QString back = dec.decode(bytes);
    if (back == text)
        return QString();
    for (qsizetype i = 0; i < text.size(); ++i)
        if (i >= back.size() || back[i] != text[i])
            return text.mid(i, text[i].isHighSurrogate() ? 2 : 1);
    return text.right(1);
}

}  // namespace

int TExport::Run(FbStatement& ASelect, const std::vector<TExportColumn>& AColumns, const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        RaiseMsgFmt(QStringLiteral("Не удалось создать файл \"%s\": %s"), {AFileName, file.errorString()});
    QStringEncoder enc("windows-1251");
    QStringDecoder dec("windows-1251");
    QByteArray bytes;
    auto refuse = [&](int record, const QString& column, const QString& ch) {
        file.close();
        file.remove();
        RaiseMsgFmt(QStringLiteral("Запись %d, поле \"%s\": символ \"%s\" нельзя записать в файл в кодировке "
                                   "Windows-1251. Экспорт отменен."),
                    {record, column, ch});
    };
    QStringList header;
    for (const TExportColumn& c : AColumns)
        header << Cell(c.Caption);
    const QString headerText = header.join(u'\t');
    if (const QString bad = Unwritable(headerText, enc, dec, bytes); !bad.isEmpty())
        refuse(0, headerText, bad);
    file.write(bytes);

    int count = 0;
    QElapsedTimer clock;
    clock.start();
    QString line;
    QStringList cells(static_cast<qsizetype>(AColumns.size()));
    for (ASelect.ExecQuery(); !ASelect.Eof(); ASelect.Next()) {
        if (Abort && Abort())
            break;
        line = QStringLiteral("\r\n");
        for (size_t i = 0; i < AColumns.size(); ++i) {
            const TExportColumn& c = AColumns[i];
            cells[static_cast<qsizetype>(i)] = Cell(db_.VarToStrByFldType(ASelect.Field(c.Pos), c.Fld->FldType(), false));
            if (i > 0)
                line += u'\t';
            line += cells[static_cast<qsizetype>(i)];
        }
        // The line is encoded whole; only a line with a character the code page lacks is looked at cell by cell.
        if (!Unwritable(line, enc, dec, bytes).isEmpty()) {
            QByteArray cellBytes;
            for (size_t i = 0; i < AColumns.size(); ++i)
                if (const QString bad = Unwritable(cells[static_cast<qsizetype>(i)], enc, dec, cellBytes); !bad.isEmpty()) {
                    ASelect.Close();
                    refuse(count + 1, AColumns[i].Caption, bad);
                }
        }
        file.write(bytes);
        ++count;
        if (Progress && clock.elapsed() >= 500) {
            Progress(count);
            clock.restart();
        }
    }
    ASelect.Close();
    file.close();
    if (Progress)
        Progress(count);
    return count;
}

}  // namespace korvanta
