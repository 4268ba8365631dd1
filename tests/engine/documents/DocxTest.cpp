// Filling Word documents: placeholders split across runs, line breaks,
// repeated table rows, and nothing searched twice.
#include "support/Expect.h"
#include "support/DocxFiles.h"
#include "support/ModelFixture.h"

#include "engine/documents/TDocxDocument.h"
#include "engine/documents/TTmplDoc.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <QFile>
#include <QTemporaryDir>
#include <QProcess>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <sstream>
#include <zip.h>

using namespace korvanta;
using namespace korvanta::test;

TEST(TDocxDocument, FillsFieldsAndRepeatsRowsOfEveryTableOfALink)
{
    QTemporaryDir dir;
    const QByteArray body =
        Paragraph({"Счет для ", "[Кли", "ент]", ", адрес: [Адрес]."}) + Paragraph({"[Примечание]"}) +
        "<w:tbl>" + Row({"№", "Товар", "Сумма"}) + Row({"[N]", "[7:Товар]", "[7:Сумма]"}) + "</w:tbl>" +
        "<w:tbl>" + Row({"[7:Товар]"}) + "</w:tbl>" +
        "<w:tbl>" + Row({"[9:Платеж]"}) + "</w:tbl>";
    const QString tpl = MakeTemplate(dir, body);
    TDocxDocument doc;
    doc.Open(tpl);
    // A value holding another placeholder is not replaced again; line breaks become breaks.
    doc.FillFields({{"Клиент", "ООО \"Альфа\" [Адрес]"}, {"Адрес", "Москва"}, {"Примечание", "первая\r\nвторая"}});
    doc.FillRows(7, {{{"Товар", "Чай"}, {"Сумма", "10"}}, {{"Товар", "Кофе"}, {"Сумма", "20"}}});
    doc.FillRows(9, {});
    const QString out = dir.path() + "/filled.docx";
    doc.SaveAs(out);
    EXPECT_EQ(Text(out), "Счет для ООО \"Альфа\" [Адрес], адрес: Москва.¶первая\nвторая¶"
                         "№|Товар|Сумма|1|Чай|10|2|Кофе|20|Чай|Кофе|");
    // The value stays in the first run of the placeholder, with its formatting.
    EXPECT_TRUE(Entry(out, "word/document.xml").contains("<w:b/></w:rPr><w:t xml:space=\"preserve\">ООО"));
    // A template becomes a document; other parts are copied as they were; the template is unchanged.
    EXPECT_TRUE(Entry(out, "[Content_Types].xml").contains("wordprocessingml.document.main+xml"));
    EXPECT_EQ(Entry(out, "_rels/.rels"), QByteArray(kRels));
    EXPECT_TRUE(Text(tpl).contains("[Кли"));
}

// Real forms: a caption with brackets of its own, two rows of one link in a
// table, a lines table inside a frame table (repeated itself, not the frame),
// and the same frame with no lines (no crash, the frame stays).
TEST(TDocxDocument, PlaceholdersFillWhereRealFormsPutThem)
{
    QTemporaryDir dir;
    const QByteArray frame = "<w:tbl><w:tr><w:tc>" + Paragraph({"Заказ [Номер]"}) + "<w:tbl>" + Row({"[N]", "[7:Товар [шт]]"}) +
                             "</w:tbl></w:tc></w:tr></w:tbl>";
    const QByteArray body = Paragraph({"[Товар [шт]]: [Кол", "-во]"}) +
                            "<w:tbl>" + Row({"[7:Товар [шт]]"}) + Row({"[7:Сумма]"}) + "</w:tbl>" + frame;
    const struct Case {
        const char* name;
        std::vector<QMap<QString, QString>> lines;
        const char* text;
    } cases[] = {
        {"two lines",
         {{{"Товар [шт]", "Чай"}, {"Сумма", "10"}}, {{"Товар [шт]", "Кофе"}, {"Сумма", "20"}}},
         "Мешки: 5¶Чай|Кофе|10|20|Заказ 121|Чай|2|Кофе||"},
        {"no lines", {}, "Мешки: 5¶Заказ 12|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDocxDocument doc;
        doc.Open(MakeTemplate(dir, body));
        doc.FillFields({{"Товар [шт]", "Мешки"}, {"Кол-во", "5"}, {"Номер", "12"}});
        doc.FillRows(7, c.lines);
        const QString out = dir.path() + "/filled.docx";
        doc.SaveAs(out);
        EXPECT_EQ(Text(out), QString::fromUtf8(c.text));
    }
    // A missing template is called missing.
    TDocxDocument doc;
    EXPECT_MSG(doc.Open(dir.path() + "/none.docx"), QString("Файл шаблона \"%1/none.docx\" не найден.").arg(dir.path()));
}

// A placeholder is found whatever its letter case (the caption written as it
// stands wins over another that differs only in case); the headers and
// footers get the record's fields, a child table there stays as it is.
TEST(TDocxDocument, PlaceholdersMatchInAnyCaseAlsoInHeadersAndFooters)
{
    QTemporaryDir dir;
    const QByteArray hdr = "<w:hdr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" +
                           Paragraph({"Заказ [номер]"}) + "<w:tbl>" + Row({"[7:Товар]"}) + "</w:tbl></w:hdr>";
    const QByteArray ftr = "<w:ftr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" +
                           Paragraph({"[КЛИЕНТ], [Код]/[КОД]"}) + "</w:ftr>";
    const QString tpl = MakeTemplate(dir, Paragraph({"[Номер] от [дата]"}) + "<w:tbl>" + Row({"[n]", "[7:ТОВАР]"}) + "</w:tbl>",
                                     {{"word/header1.xml", hdr}, {"word/footer2.xml", ftr}});
    TDocxDocument doc;
    doc.Open(tpl);
    doc.FillFields({{"Номер", "12"}, {"Дата", "01.02.2026"}, {"Клиент", "Альфа"}, {"Код", "к"}, {"КОД", "К"}});
    doc.FillRows(7, {{{"Товар", "Чай"}}, {{"Товар", "Кофе"}}});
    const QString out = dir.path() + "/filled.docx";
    doc.SaveAs(out);
    EXPECT_EQ(Text(out), "12 от 01.02.2026¶1|Чай|2|Кофе|");
    EXPECT_EQ(Text(out, "word/header1.xml"), "Заказ 12¶[7:Товар]|");
    EXPECT_EQ(Text(out, "word/footer2.xml"), "Альфа, к/К¶");
}

// A new document, empty or with a body, is a Word document the filling reads.
TEST(TDocxDocument, ANewDocumentIsWrittenAndReadBack)
{
    QTemporaryDir dir;
    const QString empty = dir.path() + "/empty.docx", filled = dir.path() + "/new.docx";
    TDocxDocument::WriteNew(empty);
    EXPECT_EQ(Text(empty), "¶");
    EXPECT_TRUE(Entry(empty, "[Content_Types].xml").contains("wordprocessingml.document.main+xml"));
    TDocxDocument::WriteNew(filled, Paragraph({"Счет  № ", "[Номер]"}));
    TDocxDocument doc;
    doc.Open(filled);
    doc.FillFields({{"Номер", "7"}});
    doc.SaveAs(filled);
    EXPECT_EQ(Text(filled), "Счет  № 7¶");
}

TEST(TDocxDocument, AChildPlaceholderOutsideATableIsRefused)
{
    QTemporaryDir dir;
    TDocxDocument doc;
    doc.Open(MakeTemplate(dir, Paragraph({"Итого: [7:Сумма]"})));
    EXPECT_MSG(doc.FillRows(7, {}), "Поле \"[7:Сумма]\" должно быть в таблице.");
    const QString notWord = dir.path() + "/x.docx";
    QFile f(notWord);
    f.open(QIODevice::WriteOnly);
    f.write("plain text");
    f.close();
    EXPECT_MSG(doc.Open(notWord), QStringLiteral("Файл \"%1\" не является документом Word (.docx).").arg(notWord));
}

namespace {

class TmplDocTest : public ::testing::Test, public korvanta::test::ModelFixture {};

}  // namespace

TEST_F(TmplDocTest, ATemplateIsSavedReadBackAndFilledFromARecordAndItsChildren)
{
    QTemporaryDir dir;
    TObj* ord = Obj("ORD");
    TDep* lines = ord->ChildDeps().GetByChiObjTable("ORDLINE");
    const QByteArray dep = QByteArray::number(lines->Id());
    const QString file = MakeTemplate(
        dir, Paragraph({"Заказ № [Номер] от [Дата], [Клиент>Название]"}) +
                 // As a word processor writes a table: its properties and its grid first.
                 "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"1000\"/>"
                 "<w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid>" + Row({"№", "Кол.", "Цена"}) +
                 Row({"[N]", "[" + dep + ":Количество]", "[" + dep + ":Цена]"}) + "</w:tbl><w:p/>");
    LoginAs(1);
    TTmplDoc t(*list);
    t.SetObj(ord);
    t.FileName = file;
    TTblTree& own = *t.TblTreeList[0].Tree;
    own.AddColumn({}, ord->GetFldByField("NUM"));
    own.AddColumn({}, ord->GetFldByField("DT"));
    own.AddColumn({ord->GetFldByField("CLIENT_ID")}, Obj("CLIENT")->GetFldByField("NAME"));
    auto childLayout = std::find_if(t.TblTreeList.begin(), t.TblTreeList.end(),
                                    [&](const auto& l) { return l.DepId == Value(lines->Id()); });
    ASSERT_NE(childLayout, t.TblTreeList.end());
    TTblTree& rows = *childLayout->Tree;
    rows.AddColumn({}, Obj("ORDLINE")->GetFldByField("QTY"));
    rows.AddColumn({}, Obj("ORDLINE")->GetFldByField("PRICE"));
    t.Save();
    // Layouts without columns get no row: one for the order, one for its lines.
    EXPECT_EQ(tdb.Query(QStringLiteral("select count(*) from TBL where TMDC_ID = %1").arg(t.FId.asInteger())).asInteger(), 2);

    LoginAs(model.u1);
    TTmplDoc again(*list);
    again.SetId(t.FId);
    EXPECT_EQ(again.FileName, file);
    EXPECT_EQ(again.FObj, ord);
    const QString out = dir.path() + "/order.docx";
    again.Fill(Value(model.rows["ORD:1"]), out);
    EXPECT_EQ(Text(out), "Заказ № 1 от 01.03.2021, Альфа¶№|Кол.|Цена|1|2|10,25|¶");
    EXPECT_MSG(again.Fill(Value(424242), out), "Запись с данными не найдена.");
    // The filled document never takes its template's place.
    EXPECT_MSG(again.Fill(Value(model.rows["ORD:1"]), file),
               QString("Заполненный документ нельзя записать поверх его шаблона \"%1\".").arg(file));
    EXPECT_TRUE(Text(file).contains("[Номер]"));
    // A number keeps its thousands together: a narrow cell does not break it there.
    tdb.Exec({QString("update ORDLINE set PRICE = 1234567.5 where ORD_ID = %1").arg(model.rows["ORD:1"])});
    again.Fill(Value(model.rows["ORD:1"]), out);
    const QString nbsp(QChar(0x00A0));
    EXPECT_TRUE(Text(out).contains("1" + nbsp + "234" + nbsp + "567,50")) << Text(out).toStdString();
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty()) {
        again.FileName = dir.path() + "/old.doc";
        EXPECT_MSG(again.Fill(Value(model.rows["ORD:1"]), out),
                   QStringLiteral("Шаблон \"%1\" не в формате .docx: для его преобразования нужен LibreOffice, а он не "
                                  "установлен. Сохраните шаблон в формате .docx.").arg(again.FileName));
    } else {
        // Where LibreOffice is installed: the word processor reads the filled document, and
        // templates kept as .doc or .rtf are converted and filled alike.
        QTemporaryDir converted;
        auto convert = [&](const QString& file, const QString& to) {
            QProcess p;
            p.start(soffice, {"--headless", "--convert-to", to, "--outdir", converted.path(), file});
            p.waitForFinished(180000);
            return QDir(converted.path()).filePath(QFileInfo(file).completeBaseName() + "." + to.section(':', 0, 0));
        };
        QFile text(convert(out, "txt:Text"));
        ASSERT_TRUE(text.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(text.readAll()).contains("Заказ № 1 от 01.03.2021, Альфа"));
        for (const char* format : {"doc", "rtf"}) {
            SCOPED_TRACE(format);
            again.FileName = convert(file, format);
            again.Fill(Value(model.rows["ORD:1"]), out);
            EXPECT_EQ(Text(out), "Заказ № 1 от 01.03.2021, Альфа¶№|Кол.|Цена|1|2|1" + nbsp + "234" + nbsp + "567,50|¶");
        }
    }
    ASSERT_FALSE(QCoreApplication::applicationDirPath().isEmpty());
    for (const char* relative : {".\\t.docx", "./t.docx"})
        EXPECT_EQ(TTmplDoc::ExpandFileName(relative), QCoreApplication::applicationDirPath() + "/t.docx");
    EXPECT_EQ(TTmplDoc::ExpandFileName("/srv/t.docx"), "/srv/t.docx");
}
