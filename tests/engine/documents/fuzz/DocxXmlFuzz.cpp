// libFuzzer target for a Word template's text: the input is the document
// part (word/document.xml) of a template, filled with a record and two
// child records and written out. Each must end in a document or the
// system's message.
#include "db/ExceptionPos.h"
#include "engine/documents/TDocxDocument.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <zip.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.docx")), out = dir.filePath(QStringLiteral("out.docx"));
    {
        int error = 0;
        zip_t* zip = zip_open(in.toLocal8Bit().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!zip)
            return 0;
        zip_source_t* src = zip_source_buffer(zip, data, size, 0);
        zip_file_add(zip, "word/document.xml", src, ZIP_FL_OVERWRITE);
        if (zip_close(zip) != 0) {
            zip_discard(zip);
            return 0;
        }
    }
    try {
        korvanta::TDocxDocument doc;
        doc.Open(in);
        doc.FillFields({{QStringLiteral("Номер"), QStringLiteral("12")}, {QStringLiteral("Примечание"), QStringLiteral("a\r\nb\t[Номер]")}});
        doc.FillRows(7, {{{QStringLiteral("Товар"), QStringLiteral("Чай")}}, {{QStringLiteral("Товар"), QStringLiteral("Кофе [N]")}}});
        doc.SaveAs(out);
    } catch (const korvanta::ExceptionPos&) {
    }
    return 0;
}
