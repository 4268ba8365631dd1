// Exchange files: the reader of tab-separated lines and the export of a list.
#include "support/Expect.h"
#include "support/ModelFixture.h"

#include "engine/transfer/TExport.h"
#include "engine/transfer/TImport.h"
#include "engine/layouts/TListSelect.h"
#include "engine/metadata/ModelBuilder.h"
#include "engine/records/TSQL.h"
#include "engine/transfer/TStrFile.h"
#include "engine/layouts/TTbl.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <QStringDecoder>
#include <gtest/gtest.h>

using namespace korvanta;

namespace {

// Every call writes the same data.txt in the given directory, so a path returned earlier now holds
// the newest bytes; tests that call it in a loop read each file before the next write.
QString Write(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.path() + QStringLiteral("/data.txt");
    QFile f(path);
    // Truncate, so a short case never keeps the tail of a longer one written before it into the
    // same file.
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}

// Returns the raw bytes without decoding, so a test can decode them by the code page itself and
// see exactly what was written.
QByteArray Read(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Test files are built from readable text through this encoder, so each case shows its values and
// not their Windows-1251 bytes.
QByteArray Cp1251(const QString& text)
{
    QStringEncoder enc("windows-1251");
    return enc.encode(text);
}

// Reads every line through TStrFile and returns each line's fields in file order; once the reader
// reports no more lines, it also checks that Proc() reports 100.
std::vector<QStringList> ReadAll(const QString& path)
{
    TStrFile f;
    f.OpenFile(path);
    std::vector<QStringList> lines;
    // Strings holds the fields of the line just read; it is copied into the vector before the next
    // ReadLine replaces it.
    while (f.ReadLine())
        lines.push_back(f.Strings);
    // EXPECT rather than ASSERT, so the lines are still returned and the caller's own comparison
    // still runs.
    EXPECT_EQ(f.Proc(), 100);
    return lines;
}

}  // namespace

TEST(TStrFile, ReadsLinesAsTheExchangeFormatDefinesThem)
{
    QTemporaryDir dir;
    // A case's expected lines are field lists. In "A\tB\r\n\tb\r\n\r\nz", the empty line is read
    // as one empty field ({""}), not as no fields, and the last line "z" counts with no CR LF
    // after it.
    struct Case {
        const char* name;
        QByteArray bytes;
        std::vector<QStringList> lines;
    } cases[] = {
        {"header only", Cp1251("Название\tГород"), {{"Название", "Город"}}},
        {"header and a line, no terminator at the end", Cp1251("Название\tГород\r\nАльфа\tМосква"),
         {{"Название", "Город"}, {"Альфа", "Москва"}}},
        {"a lone LF and a lone CR stay in the value", "A\tB\r\nx\ny\tp\rq\r\n", {{"A", "B"}, {"x\ny", "p\rq"}}},
        {"an empty value and an empty line", "A\tB\r\n\tb\r\n\r\nz", {{"A", "B"}, {"", "b"}, {""}, {"z"}}},
        {"plain ASCII values next to Cyrillic ones, the last byte below 0x80 and the first above",
         Cp1251("12\tЯкорь\t-3,5\r\nx\x7f\tЂ\t\r\n"), {{"12", "Якорь", "-3,5"}, {"x\x7f", "Ђ", ""}}},
    };
    // Each case is written to the same data.txt and read back whole before the next case
    // overwrites it.
    for (const Case& c : cases) {
        // The name goes into any failure message, so the failing case can be told apart in the
        // loop.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadAll(Write(dir, c.bytes)), c.lines);
    }
    // A reader that has opened nothing is enough to show that a missing file throws ExceptionPos
    // at OpenFile, before any line is read.
    TStrFile missing;
    EXPECT_THROW(missing.OpenFile(dir.path() + "/none.txt"), ExceptionPos);
}

TEST(TStrFile, ACrLfAcrossTheBufferRefillEndsTheLine)
{
    // The CR is byte 16384 (the last of the first buffer), the LF byte 16385.
    QTemporaryDir dir;
    QByteArray bytes = "H\r\n";
    // "H\r\n" takes 3 bytes, so the value is 16384 - 1 - 3 = 16380 'x'. Bytes 0 to 2 are the
    // header, 3 to 16382 the value, 16383 the CR and 16384 the LF.
    const QByteArray longValue(16384 - 1 - bytes.size(), 'x');
    bytes += longValue + "\r\nnext";
    // These asserts guard the arithmetic above: if the sizes were off, the test would pass without
    // putting the CR LF across the refill.
    ASSERT_EQ(bytes[16383], '\r');
    ASSERT_EQ(bytes[16384], '\n');
    const auto lines = ReadAll(Write(dir, bytes));
    // Three lines ("H", the long value, "next") show that the CR at the end of one buffer and the
    // LF at the start of the next end one line together.
    ASSERT_EQ(lines.size(), 3u);
    // The value is plain ASCII 'x', so Latin-1 gives the same text the reader decodes.
    EXPECT_EQ(lines[1], QStringList{QString::fromLatin1(longValue)});
    EXPECT_EQ(lines[2], QStringList{"next"});
    // A value split by the refill is joined.
    QByteArray split = QByteArray(16380, 'a') + "\tbcdefgh\r\n";
    // The tab is byte 16380 and "bcdefgh" takes bytes 16381 to 16387, so the first buffer ends
    // after "bcd" and "efgh" comes from the refill.
    const auto two = ReadAll(Write(dir, split));
    // One line only: a CR LF that ends the file adds no empty line after it.
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0][1], "bcdefgh");
}

namespace {

// Every export here runs as u1, so the rows written are those u1 may read.
class ExportTest : public ::testing::Test, public korvanta::test::ModelFixture {
protected:
    ExportTest() { LoginAs(model.u1); }

    // u1's orders by number: number, date, amount, and the client's name through the link.
    QByteArray Export(const QString& file, QString* error = nullptr)
    {
        TObj* ord = Obj("ORD");
        TTblTree tree(*list);
        // The root must exist before add() hangs the shown items under it.
        tree.Root = tree.NewItem();
        // Appends a new item under parent, sets its field and its parent pointer, and returns it,
        // so a link item can take children of its own.
        auto add = [&](TTblIt& parent, TFld* f) {
            parent.TblItList.push_back(tree.NewItem());
            TTblIt& it = *parent.TblItList.back();
            it.Fld = f;
            it.Parent = &parent;
            return &it;
        };
        // NUM is the sort column, so the two orders come out by number, as the expected text lists
        // them.
        add(*tree.Root, ord->GetFldByField("NUM"))->Set("TBLIT_SORT", 1);
        add(*tree.Root, ord->GetFldByField("DT"));
        add(*tree.Root, ord->GetFldByField("AMOUNT"));
        // The link item itself is not exported; only its child, the client's NAME, becomes a
        // column.
        TTblIt* client = add(*tree.Root, ord->GetFldByField("CLIENT_ID"));
        add(*client, Obj("CLIENT")->GetFldByField("NAME"));
        TSQL sql(*list);
        sql.SetObj(ord);
        // The columns below are built only after this call, from each item's ColNum.
        AddTblToSelect(sql, ord->PKFld, *tree.Root);
        std::vector<TExportColumn> columns;
        // Four columns in this order: number, date, amount under their field names, then the
        // client's name under the caption "Клиент".
        for (TTblIt* it : {tree.Root->TblItList[0].get(), tree.Root->TblItList[1].get(), tree.Root->TblItList[2].get(),
                           client->TblItList[0].get()})
            columns.push_back({it == client->TblItList[0].get() ? QStringLiteral("Клиент") : it->Fld->Name(), it->ColNum, it->Fld});
        auto q = db->CreateIBSQLS(false);
        q->SetSQL(sql.GetSelectSQL(true));
        // The filter parameters are set on the query only after its SQL, so they fit that
        // statement.
        sql.SetFltrParams(*q);
        TExport ex(*db);
        // The catch turns a refused export into an empty result, so a test can check the message
        // and the file left on disk.
        try {
            // Run returns the number of rows written; the fixture gives u1 two orders.
            EXPECT_EQ(ex.Run(*q, columns, file), 2);
        } catch (const ExceptionPos& e) {
            if (error)
                *error = e.message();
            return QByteArray();
        }
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
};

}  // namespace

// The first export gives the expected file exactly; the later ones change a client's name to show
// how special characters are written or refused.
TEST_F(ExportTest, TheFileIsWhatAUserWouldWriteByHand)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/orders.txt";
    // Windows-1251 without a byte-order mark, CR LF between records and none at the end.
    EXPECT_EQ(Export(file), Cp1251("Номер\tДата\tСумма\tКлиент\r\n1\t01.03.2021\t100,5\tАльфа\r\n2\t15.03.2021\t200\tБета"));
    // A TAB inside a value becomes a space, a CR LF an LF, a lone CR stays: the file still reads
    // back line by line. Signs of three UTF-8 bytes that the code page has ("№", "—", "€") are kept.
    tdb.Exec({"update CLIENT set NAME = 'Аль' || ascii_char(9) || 'фа' || ascii_char(13) || ascii_char(10) || 'Ко №1—€' "
              "|| ascii_char(13) || 'x' where NAME = 'Альфа'"});
    // Per the expectation, "Аль<TAB>фа<CR><LF>Ко №1—€<CR>x" is written as "Аль фа<LF>Ко
    // №1—€<CR>x": the TAB becomes a space, the CR LF an LF, and the lone CR stays.
    EXPECT_EQ(Export(file),
              Cp1251("Номер\tДата\tСумма\tКлиент\r\n1\t01.03.2021\t100,5\tАль фа\nКо №1—€\rx\r\n2\t15.03.2021\t200\tБета"));
    // Reading the file back gives four fields for the record, so the changed value neither splits
    // the line nor adds a field.
    EXPECT_EQ(ReadAll(file)[1], QStringList({"1", "01.03.2021", "100,5", "Аль фа\nКо №1—€\rx"}));
    // A character the code page lacks refuses the export: the earlier file of that name stays as it was.
    const std::vector<QStringList> before = ReadAll(file);
    // "✓" has no place in Windows-1251, and it is in the second record.
    tdb.Exec({"update CLIENT set NAME = 'Бета ✓' where NAME = 'Бета'"});
    QString error;
    // An empty result here means the export threw, as the catch in Export returns nothing else
    // empty.
    EXPECT_TRUE(Export(file, &error).isEmpty());
    EXPECT_EQ(error, "Запись 2, поле \"Клиент\": символ \"✓\" нельзя записать в файл в кодировке Windows-1251. Экспорт отменен.");
    // The old file compares equal line by line, so the failed run did not overwrite it, even in
    // part.
    EXPECT_EQ(ReadAll(file), before);
    // No other file is left in the directory beside the old one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"orders.txt"}) << "no half file beside it";
    // Also in the very first value written.
    tdb.Exec({"update CLIENT set NAME = 'ß Альфа' where NAME starting with 'Аль'"});
    // Here the character is in the first record, so the check also holds before anything has been
    // written.
    EXPECT_TRUE(Export(file, &error).isEmpty());
    EXPECT_EQ(error, "Запись 1, поле \"Клиент\": символ \"ß\" нельзя записать в файл в кодировке Windows-1251. Экспорт отменен.");
}

TEST_F(ExportTest, ManyRowsAreWrittenWholeAndInTheirOrder)
{
    // Rows enough for many batches of the reading and many writes of the file.
    QTemporaryDir dir;
    const QString file = dir.path() + "/many.txt";
    auto q = db->CreateIBSQLS(false);
    // N counts 0 to 99, and the cross join gives 100 × 100 = 10000 rows numbered A.I*100 + B.I +
    // 1. The first row (A=0, B=0) is 1 with amount 0/4 = 0; the last (A=99, B=99) is 10000 with
    // amount 99/4 = 24.75, written as "24,75".
    q->SetSQL("with recursive N(I) as (select 0 from RDB$DATABASE union all select I + 1 from N where I < 99) "
              "select A.I * 100 + B.I + 1, date '2021-01-01' + A.I, cast(B.I as numeric(18,2)) / 4, "
              "'Строка ' || (A.I * 100 + B.I + 1) from N A cross join N B order by 1");
    TObj* ord = Obj("ORD");
    // Positions 0 to 3 are the select's columns in order. The fields come from ORD and CLIENT,
    // though the query reads neither table.
    const std::vector<TExportColumn> columns{{"Номер", 0, ord->GetFldByField("NUM")},
                                             {"Дата", 1, ord->GetFldByField("DT")},
                                             {"Сумма", 2, ord->GetFldByField("AMOUNT")},
                                             {"Клиент", 3, Obj("CLIENT")->GetFldByField("NAME")}};
    TExport ex(*db);
    std::vector<int> progress;
    // Every count that Run reports is recorded, so the test can check that the last one equals the
    // rows written.
    ex.Progress = [&](int n) { progress.push_back(n); };
    EXPECT_EQ(ex.Run(*q, columns, file), 10000);
    EXPECT_EQ(progress.back(), 10000);
    const std::vector<QStringList> lines = ReadAll(file);
    // 10001 lines: the header and one line per row.
    ASSERT_EQ(lines.size(), 10001u);
    EXPECT_EQ(lines[0], QStringList({"Номер", "Дата", "Сумма", "Клиент"}));
    EXPECT_EQ(lines[1], QStringList({"1", "01.01.2021", "0", "Строка 1"}));
    EXPECT_EQ(lines[10000], QStringList({"10000", "10.04.2021", "24,75", "Строка 10000"}));
    // Every line is checked for its number and text, so a batch lost, doubled or out of order is
    // reported with its line.
    for (int i = 1; i <= 10000; ++i)
        if (lines[static_cast<size_t>(i)].value(0) != QString::number(i) ||
            lines[static_cast<size_t>(i)].value(3) != QStringLiteral("Строка %1").arg(i))
            FAIL() << "line " << i << ": " << lines[static_cast<size_t>(i)].join('|').toStdString();
}

namespace {

// The fixture grants u1 add and import rights on CITY before logging in, so the session starts
// with them.
class ImportTest : public ::testing::Test, public korvanta::test::ModelFixture {
protected:
    ImportTest()
    {
        tdb.Exec({QStringLiteral("update UOA set UOA_ADD = 1, UOA_IMPORT = 1 where USR_ID = %1 and OBJ_ID = %2")
                      .arg(model.u1).arg(model.objs["CITY"])});
        LoginAs(model.u1);
    }
    // Counting the rows of CITY directly shows what an import kept or left out.
    qint64 Cities() const { return tdb.Query("select count(*) from CITY").asInteger(); }
    // The text is encoded to Windows-1251 into the fixture's one data.txt, so each call replaces
    // the file from the call before.
    QString File(const QString& text)
    {
        return Write(dir, Cp1251(text));
    }
    // An import of a file into an object with every column paired by name.
    std::unique_ptr<TImport> Paired(const char* table, const QString& file)
    {
        auto imp = std::make_unique<TImport>(*list);
        imp->SetTarget(Obj(table));
        imp->OpenFile(file);
        imp->PairAll();
        return imp;
    }
    // The current user's list of an object, every column, written to a file; the rows written.
    qint64 ExportList(const char* table, const QString& file)
    {
        TListSelect select(*list, Obj(table), db->CurrentUserId);
        std::vector<TExportColumn> columns;
        for (const auto& c : select.Columns)
            columns.push_back({c.Caption, c.Pos, c.Fld});
        auto q = select.Prepare();
        return TExport(*db).Run(*q, columns, file);
    }
    // The temporary directory lives as long as the fixture and holds every file that a test
    // writes.
    QTemporaryDir dir;
};

}  // namespace

TEST_F(ImportTest, LinesBecomeRecordsKeysMoveTheGeneratorAndAFileGoesInOnce)
{
    const qint64 before = Cities();
    // Three records; the third holds a lone LF inside its name, so it is still one record. The
    // keys arrive out of order (1000, 1002, 1001).
    auto paired = Paired("CITY", File("Код\tНазвание\r\n1000\tТверь\r\n1002\tРязань\r\n1001\tОрел\nна Оке"));
    TImport& imp = *paired;
    std::vector<int> progress;
    // Only the first argument is recorded; its last value must be the record count.
    imp.Progress = [&](int n, int) { progress.push_back(n); };
    EXPECT_EQ(imp.Run(), 3);
    EXPECT_EQ(progress.back(), 3);
    EXPECT_EQ(Cities(), before + 3);
    EXPECT_EQ(tdb.Query("select NAME from CITY where CITY_ID = 1001").asString(), "Орел\nна Оке");  // the lone LF stays
    // The generator must reach at least 1002, the largest key in the file, even though that key
    // was not on the last line.
    EXPECT_GE(db->GetGenId("CITY_ID", 0), 1002);
    // Running the same import again is refused, and nothing is added twice.
    EXPECT_MSG(imp.Run(), "Этот файл уже импортирован.");

    // A header alone imports nothing.
    EXPECT_EQ(Paired("CITY", File("Название"))->Run(), 0);
    // A file with bare LF line ends is one long header: refused, not "0 records imported".
    const QString lf = File("Код\tНазвание\n1003\tКлин\n");
    // Paired throws while opening, so Run is never called, and the refusal is not a zero-record
    // import.
    EXPECT_MSG(Paired("CITY", lf), QString("Строки файла \"%1\" разделены символом LF без CR. В файле обмена каждая "
                                           "строка заканчивается парой CR LF (как в Windows); сохраните файл так и "
                                           "повторите импорт.")
                                       .arg(lf));
    // So is a file in UTF-8, with or without its byte order mark.
    for (const QByteArray& bytes : {QString("Код\tНазвание\r\n1004\tТула\r\n").toUtf8(),
                                    QByteArray("\xEF\xBB\xBF") + QString("Code\tName\r\n1004\tТула\r\n").toUtf8()}) {
        // Both encodings go to the same data.txt, so the message names the same path each time.
        const QString utf8 = Write(dir, bytes);
        EXPECT_MSG(Paired("CITY", utf8), QString("Файл \"%1\" записан в кодировке UTF-8, а файл обмена должен быть в "
                                                 "кодировке Windows-1251. Сохраните его в этой кодировке и повторите "
                                                 "импорт.")
                                             .arg(utf8));
    }
    // Only the three records of the first import are there; none of the refused files added a row.
    EXPECT_EQ(Cities(), before + 3);
}

TEST_F(ImportTest, AFailingLineNamesItselfAndLeavesTheObjectAsItWas)
{
    const qint64 before = Cities();
    auto paired = Paired("CITY", File("Код\tНазвание\r\n2000\tА\r\n2001\tБ\r\n2002\tВ\r\nэто не число\tГ"));
    TImport& imp = *paired;
    try {
        imp.Run();
        FAIL() << "the import went through";
    } catch (const ExceptionPos& e) {
        // The message starts with the line number and then each paired column with its value from
        // that line.
        EXPECT_TRUE(e.message().startsWith("Ошибка при импорте.\nНомер строки: 5.\nДанные для импорта:\n"
                                           "\tКод:\tэто не число\n\tНазвание:\tГ\n")) << e.message().toStdString();
    }
    // The three good lines before the failure are gone as well: the whole import is undone.
    EXPECT_EQ(Cities(), before);
    // The failed run leaves no transaction open.
    EXPECT_FALSE(db->ActiveTransaction());

    // With nothing set, Run reports what is missing in this order: the object, then the file, then
    // the pairing.
    TImport none(*list);
    EXPECT_MSG(none.Run(), "Не указан объект для импорта.");
    none.SetTarget(Obj("CITY"));
    EXPECT_MSG(none.Run(), "Не указан файл для импорта.");
    // The header "Что-то" is the caption of no CITY field, so PairAll pairs nothing.
    none.OpenFile(File("Что-то\r\nx"));
    none.PairAll();
    EXPECT_MSG(none.Run(), "Не связаны поля для импорта.");
}

TEST_F(ImportTest, AnExportedListImportsIntoAnEmptyCopyAsEqualRecords)
{
    // An empty copy of the cities: the same captions, its own table.
    qint64 copy = 0;
    {
        // The copy gets the captions of CITY, so the exported header pairs with it by name.
        copy = ModelBuilder::AddObject(*db, "CITY2", "Город (копия)", "Города (копия)");
        ModelBuilder::AddField(*db, copy, "NAME", "Название", ftStr, 50);
        ChangeTransaction tr(*db);
        // The grant inside its own transaction gives u1 full access and the right to add and
        // import; matching on user and object keeps one row per pair.
        db->ExecSQL("update or insert into UOA (UOA_ID, USR_ID, OBJ_ID, NOOWNACC_ID, UOA_ADD, UOA_IMPORT) "
                    "values (gen_id(UOA_ID, 1), %d, %d, %d, 1, 1) matching (USR_ID, OBJ_ID)",
                    {model.u1, copy, db->AccToCode(aFull).asInteger()});
        tr.Commit();
    }
    // The list reloads the new object so that Obj("CITY2") and the import can see it.
    list->ReloadObj(copy);
    // A name with an LF inside, so the copy must carry the line break through the file.
    tdb.Exec({"update CITY set NAME = 'Нижний' || ascii_char(10) || 'Новгород' where NAME = 'Казань'"});
    // Logging in again after the grant makes the session hold u1's rights on the copy.
    LoginAs(model.u1);
    const QString file = dir.path() + "/cities.txt";
    EXPECT_EQ(ExportList("CITY", file), 2);
    EXPECT_EQ(Paired("CITY2", file)->Run(), 2);
    auto rows = [&](const char* table) {
        QStringList out;
        auto r = db->CreateIBSQLS(false);
        // The key column is read as the table's name plus "_ID", so the keys of both tables are
        // compared along with the names.
        r->SetSQL(QStringLiteral("select %1_ID, NAME from %1 order by 1").arg(QLatin1String(table)));
        for (r->ExecQuery(); !r->Eof(); r->Next())
            out << r->Field(0).asString() + u'|' + r->Field(1).asString();
        r->Close();
        return out;
    };
    EXPECT_EQ(rows("CITY2"), rows("CITY"));
}

// Export writes what import reads, exactly, for every type: flags as "Да" and
// "Нет", date-times to their second and millisecond, the largest amounts in
// full, texts as they are, empty values empty.
TEST_F(ImportTest, EveryTypeTravelsThroughAnExchangeFileUnchanged)
{
    // The new objects are built while logged in as user 1; u1 logs in only after the rows are
    // inserted.
    LoginAs(1);
    std::vector<qint64> objs;
    // Two objects alike in fields and captions: ALLTYPES is filled and exported, and ALLTYPES2
    // receives the import.
    for (const char* table : {"ALLTYPES", "ALLTYPES2"}) {
        const qint64 o = ModelBuilder::AddObject(*db, table, "Все типы", "Все типы");
        ModelBuilder::AddField(*db, o, "S", "Текст", ftStr, 30);
        ModelBuilder::AddField(*db, o, "I", "Целое", ftInteg);
        ModelBuilder::AddField(*db, o, "N2", "Два знака", ftNum182);
        ModelBuilder::AddField(*db, o, "N3", "Три знака", ftNum183);
        ModelBuilder::AddField(*db, o, "N4", "Четыре знака", ftNum184);
        ModelBuilder::AddField(*db, o, "B", "Флаг", ftBool);
        ModelBuilder::AddField(*db, o, "D", "Дата", ftDate);
        ModelBuilder::AddField(*db, o, "DT", "Момент", ftDateTime);
        ModelBuilder::AddLink(*db, o, "CITY_ID", "Город", model.objs["CITY"], fkNoAction);
        ChangeTransaction tr(*db);
        // Each object gets all rights for u1 inside its own transaction, committed before the list
        // reloads it.
        ModelBuilder::GrantAll(*db, model.u1, o);
        tr.Commit();
        list->ReloadObj(o);
        objs.push_back(o);
    }
    const qint64 city = model.rows["CITY:Москва"];
    // Row 1 holds the extremes: the 32-bit integer maximum, the largest 64-bit values at scales 2,
    // 3 and 4, a flag set, a far date and a time with milliseconds. Row 2 holds the minimum, small
    // negatives and a text with spaces at both ends. Row 3 holds only its key, so all its other
    // values are null.
    tdb.Exec({QString("insert into ALLTYPES (%1, S, I, N2, N3, N4, B, D, DT, CITY_ID) values (1, 'Тверь, ул. «Мира» №1', "
                      "2147483647, 92233720368547758.07, -9223372036854775.808, 99999999999999.9999, 1, '31.12.2999', "
                      "'15.03.2021 13:45:07.123', %2)")
                  .arg(Obj("ALLTYPES")->PKFld->Field())
                  .arg(city),
              QString("insert into ALLTYPES (%1, S, I, N2, N3, N4, B, D, DT) values (2, ' с пробелами ', -2147483648, "
                      "-0.01, 0.001, -0.0001, 0, '01.01.1900', '01.01.2000 23:59:59')")
                  .arg(Obj("ALLTYPES")->PKFld->Field()),
              QString("insert into ALLTYPES (%1) values (3)").arg(Obj("ALLTYPES")->PKFld->Field())});
    // The export and the import run as u1, with the rights just granted.
    LoginAs(model.u1);
    const QString file = dir.path() + "/all.txt";
    EXPECT_EQ(ExportList("ALLTYPES", file), 3);
    // The file is decoded by the exchange code page, so the checks below see its characters.
    const QString text = QStringDecoder("windows-1251").decode(Read(file));
    EXPECT_TRUE(text.contains("\tДа\t")) << text.toStdString();
    EXPECT_TRUE(text.contains("15.03.2021 13:45:07.123")) << text.toStdString();
    // The scale-2 maximum is written in full, with a comma before its decimals.
    EXPECT_TRUE(text.contains("92233720368547758,07")) << text.toStdString();
    EXPECT_EQ(Paired("ALLTYPES2", file)->Run(), 3);
    auto rows = [&](const char* table) {
        QStringList out;
        auto r = db->CreateIBSQLS(false);
        // S is bracketed so spaces at its ends count, numbers are cast to text so their scale
        // counts, and nulls print as "<null>" rather than empty.
        r->SetSQL(QStringLiteral("select %1, '[' || S || ']', I, cast(N2 as varchar(30)), cast(N3 as varchar(30)), "
                                 "cast(N4 as varchar(30)), B, D, cast(DT as varchar(30)), CITY_ID from %2 order by 1")
                      .arg(Obj(table)->PKFld->Field(), QLatin1String(table)));
        for (r->ExecQuery(); !r->Eof(); r->Next()) {
            QStringList cells;
            for (int i = 0; i < r->FieldCount(); ++i)
                cells << (r->Field(i).isNull() ? QStringLiteral("<null>") : r->Field(i).asString());
            out << cells.join(u'|');
        }
        r->Close();
        return out;
    };
    EXPECT_EQ(rows("ALLTYPES2"), rows("ALLTYPES"));
}

// A file that cannot be what it claims is refused when it is opened, with
// what to change: UTF-8 found anywhere in it (not only in the header), lines
// ended by CR alone, an empty file; a blank line inside, or a text longer
// than its field, stops the import at its line with nothing kept.
TEST_F(ImportTest, AFileThatIsNotAnExchangeFileIsRefusedAndLosesNothing)
{
    const qint64 before = Cities();
    // msg is only the part that follows the file's name in the message; the name itself is checked
    // too.
    const struct Case {
        const char* name;
        QByteArray bytes;
        const char* msg;  // after the file's name
    } opening[] = {
        {"UTF-8 after a plain header", QString("Code\tName\r\n1004\tТула\r\n").toUtf8(),
         "\" записан в кодировке UTF-8, а файл обмена должен быть в кодировке Windows-1251."},
        {"bare CR", Cp1251("Код\tНазвание\r1005\tКлин\r"), "\" разделены символом CR без LF."},
        {"empty", QByteArray(), "\" пуст: в нем нет даже строки заголовков."},
        {"neither", QByteArray("Code\tName\r\n1\t\x98\xC3\r\n"),
         "\" записан не в кодировке Windows-1251, в которой должен быть файл обмена."},
    };
    // Each case is refused while it is opened; reaching ADD_FAILURE means the file was accepted.
    for (const Case& c : opening) {
        SCOPED_TRACE(c.name);
        const QString path = Write(dir, c.bytes);
        try {
            Paired("CITY", path);
            ADD_FAILURE() << "opened";
        } catch (const ExceptionPos& e) {
            EXPECT_TRUE(e.message().contains(path + QString::fromUtf8(c.msg))) << e.message().toStdString();
            // The message carries no CR, so the file's bytes do not leak into the text shown.
            EXPECT_FALSE(e.message().contains(u'\r'));
        }
    }
    const struct Line {
        const char* name;
        QString text;
        const char* msg;
    } lines[] = {
        {"a blank line", "Код\tНазвание\r\n3000\tА\r\n\r\n3001\tБ", "Ошибка при импорте.\nСтрока 3 файла пуста"},
        {"a text longer than its field", "Код\tНазвание\r\n3002\t" + QString(200, u'Я'),
         "Ошибка при импорте.\nНомер строки: 2."},
    };
    for (const Line& l : lines) {
        SCOPED_TRACE(l.name);
        EXPECT_MSG_STARTS(Paired("CITY", File(l.text))->Run(), QString::fromUtf8(l.msg));
    }
    // Neither failed import kept a row.
    EXPECT_EQ(Cities(), before);
    try {
        Paired("CITY", File("Код\tНазвание\r\n3002\t" + QString(200, u'Я')))->Run();
    } catch (const ExceptionPos& e) {
        // The end of the message names the text's length, 200, and the length of the NAME field as
        // the object gives it.
        EXPECT_TRUE(e.message().endsWith(QString("Текст длиной 200 символов не помещается в поле \"Название\": в нем не "
                                                 "больше %1 символов.")
                                             .arg(Obj("CITY")->GetFldByField("NAME")->Len())))
            << e.message().toStdString();
    }
}

TEST_F(ImportTest, AParentIsReadOncePerRunOfLinesUnlessTheLinesChangeIt)
{
    // ORDLINE.CLIENTNAME reads ORD>CLIENT>NAME; ORDLINE.LINENO counts in ORD.LINECNT (the model).
    tdb.Exec({QStringLiteral("update or insert into UOA (UOA_ID, USR_ID, OBJ_ID, NOOWNACC_ID, OWNACC_ID, UOA_ADD, UOA_IMPORT) "
                             "values (gen_id(UOA_ID, 1), %1, %2, %3, %3, 1, 1) matching (USR_ID, OBJ_ID)")
                  .arg(model.u1).arg(model.objs["ORDLINE"]).arg(db->AccToCode(aFull).asInteger())});
    LoginAs(model.u1);
    // Keys of the orders 1 and 2 from the fixture's model.
    const qint64 o1 = model.rows["ORD:1"], o2 = model.rows["ORD:2"];
    auto import = [&](const QString& text) {
        return Paired("ORDLINE", File(text))->Run();
    };
    // Statements run from here on are captured and counted below.
    korvanta::test::SqlLogCapture log;
    // The order changes from line to line as 1, 1, 2, 1, which makes three runs of the same order.
    EXPECT_EQ(import(QStringLiteral("Заказ\tКоличество\tЦена\r\n%1\t1\t1\r\n%1\t2\t1\r\n%2\t3\t1\r\n%1\t4\t1").arg(o1).arg(o2)), 4);
    // Counts the selects that read ORD together with its client, which is the parent read behind
    // CLIENTNAME.
    const auto reads = [&] {
        const QStringList statements = log.Statements();
        return std::count_if(statements.begin(), statements.end(), [](const QString& s) {
            return s.startsWith("select") && s.contains("from\n  ORD T0") && s.contains("CLIENT");
        });
    };
    EXPECT_EQ(reads(), 3);  // order 1, order 2, order 1 again
    // Each line's CLIENTNAME in QTY order: order 1's client is Альфа, order 2's is Бета.
    EXPECT_EQ(tdb.Query(QStringLiteral("select list(CLIENTNAME, ',') from (select CLIENTNAME from ORDLINE where QTY in (1, 2, 3, 4) "
                                       "and ORD_ID in (%1, %2) order by QTY)").arg(o1).arg(o2)).asString(),
              "Альфа,Альфа,Бета,Альфа");

    // A value the lines themselves change (the counter's) is read again for every line.
    {
        // The new SEEN field gets a formula on ORD.LINECNT through ORDLINE.ORD_ID, so it reads the
        // counter that every line raises.
        const qint64 seen = ModelBuilder::AddField(*db, model.objs["ORDLINE"], "SEEN", "Строк до", ftInteg);
        ModelBuilder::AddFormula(*db, seen, {ModelBuilder::FldNode(1, 2, model.flds["ORD.LINECNT"], {model.flds["ORDLINE.ORD_ID"]})});
    }
    EXPECT_EQ(import(QStringLiteral("Заказ\tКоличество\tЦена\r\n%1\t11\t1\r\n%1\t12\t1\r\n%1\t13\t1").arg(o1)), 3);
    // Three different SEEN values for three lines of one order: the counter was read again for
    // each line, not kept for the run.
    EXPECT_EQ(tdb.Query(QStringLiteral("select count(distinct SEEN) from ORDLINE where QTY in (11, 12, 13)")).asInteger(), 3);
}

TEST_F(ImportTest, ALinesFormulasAreComputedOnceFromItsValues)
{
    // ORDLINE.LINENO counts in ORD.LINECNT, ORDLINE.LINESUM = QTY * PRICE; the
    // order a line belongs to may come from the detail tab the import runs
    // in, from the file, or from both; a sum the file gives stands.
    tdb.Exec({QStringLiteral("update or insert into UOA (UOA_ID, USR_ID, OBJ_ID, NOOWNACC_ID, OWNACC_ID, UOA_ADD, UOA_IMPORT) "
                             "values (gen_id(UOA_ID, 1), %1, %2, %3, %3, 1, 1) matching (USR_ID, OBJ_ID)")
                  .arg(model.u1).arg(model.objs["ORDLINE"]).arg(db->AccToCode(aFull).asInteger())});
    LoginAs(model.u1);
    // The ORD to ORDLINE detail tab, through which the import can set each line's order.
    TDep* lines = Obj("ORD")->ChildDeps().GetByChiObjTable("ORDLINE");
    ASSERT_TRUE(lines);
    // Each case chooses where the order comes from and whether the file gives the sum itself.
    struct Case {
        const char* what;
        bool inTab, orderInFile, orderAsDefault, sumInFile;
    } cases[] = {{"the tab", true, false, false, false},
                 {"the tab and the file", true, true, false, false},
                 {"the file", false, true, false, true},
                 {"a default value and the file", false, true, true, false}};
    // qty keeps rising across the cases, so every case finds its own lines by QTY range.
    int qty = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 o = model.rows["ORD:3"];
        // The counter is reset so that LINENO starts at 1 in every case.
        tdb.Exec({QStringLiteral("update ORD set LINECNT = 0 where ORD_ID = %1").arg(o)});
        QString text = QStringLiteral("Количество\tЦена");
        if (c.orderInFile)
            text = QStringLiteral("Заказ\t") + text;
        if (c.sumInFile)
            text += QStringLiteral("\tСумма");
        const int first = qty;
        for (int i = 0; i < 3; ++i, ++qty) {
            text += QStringLiteral("\r\n");
            if (c.orderInFile)
                text += QStringLiteral("%1\t").arg(o);
            // Each line has a quantity of qty and a price of 2.
            text += QStringLiteral("%1\t2").arg(qty);
            if (c.sumInFile)
                text += QStringLiteral("\t7");
        }
        TImport imp(*list);
        // In the tab, the order's key is given with the target, and the file may leave the order
        // out.
        if (c.inTab)
            imp.SetTarget(lines, Value(o));
        else
            imp.SetTarget(Obj("ORDLINE"));
        if (c.orderAsDefault)
            imp.DefaultValues = {{Obj("ORDLINE")->GetFldByField("ORD_ID"), Value(o)}};
        imp.OpenFile(File(text));
        imp.PairAll();
        EXPECT_EQ(imp.Run(), 3);
        auto column = [&](const char* field) {
            return tdb.Query(QStringLiteral("select list(%1, ',') from (select %1 from ORDLINE where QTY between %2 and %3 "
                                            "order by QTY)").arg(field).arg(first).arg(qty - 1)).asString();
        };
        EXPECT_EQ(column("LINENO"), "1,2,3");
        EXPECT_EQ(tdb.Query(QStringLiteral("select LINECNT from ORD where ORD_ID = %1").arg(o)).asInteger(), 3);
        // Without a sum in the file, it is quantity × price: in the first case 100×2, 101×2 and
        // 102×2 give 200.00, 202.00 and 204.00. The sum of 7 that the file gives is kept as 7.00.
        EXPECT_EQ(column("LINESUM"), c.sumInFile ? "7.00,7.00,7.00" : QStringLiteral("%1.00,%2.00,%3.00").arg(first * 2).arg(first * 2 + 2).arg(first * 2 + 4));
    }
}
