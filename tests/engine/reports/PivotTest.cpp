// Pivot reports: the matrix built from records, its storage and its copies.
#include "support/Expect.h"
#include "support/ModelFixture.h"

#include "engine/metadata/ModelBuilder.h"
#include "engine/reports/TPivot.h"
#include "engine/transfer/TExport.h"

#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using namespace korvanta;

namespace {

using Grid = std::vector<QStringList>;

// One sale: what the cases fill in (null where not given).
struct Sale {
    // Amount and city default to null, so a case listing only a date and a name leaves both empty
    // in the table.
    Sale(Value dt, Value name, Value amount = Value(), Value city = Value())
        : dt(std::move(dt)), name(std::move(name)), amount(std::move(amount)), city(std::move(city)) {}
    Value dt, name, amount, city;
};

// The fixture adds a SALE object with a date, a name, an amount and a link to CITY. It gives u1
// full rights on it and logs in as u1.
class PivotTest : public ::testing::Test, public korvanta::test::ModelFixture {
protected:
    PivotTest()
    {
        sale = ModelBuilder::AddObject(*db, "SALE", "Продажа", "Продажи");
        ModelBuilder::AddField(*db, sale, "DT", "Дата", ftDate);
        ModelBuilder::AddField(*db, sale, "NAME", "Товар", ftStr, 20);
        ModelBuilder::AddField(*db, sale, "AMOUNT", "Сумма", ftNum182);
        ModelBuilder::AddLink(*db, sale, "CITY_ID", "Город", model.objs["CITY"], fkNoAction);
        ChangeTransaction tr(*db);
        // Only u1 gets an access row on SALE. u2 has none, which the rights case relies on to see
        // no records.
        db->InsRow("UOA", {"USR_ID", "OBJ_ID", "NOOWNACC_ID", "UOA_ADD"}, {model.u1, sale, db->AccToCode(aFull), 1}, false);
        tr.Commit();
        // The object is reloaded so the list sees the fields added after it was loaded.
        list->ReloadObj(sale);
        LoginAs(model.u1);
    }

    // Fill empties SALE and inserts the given sales in one transaction, so each case sees exactly
    // its own rows.
    void Fill(const std::vector<Sale>& sales)
    {
        ChangeTransaction tr(*db);
        db->ExecSQL("delete from SALE", {});
        for (const Sale& s : sales)
            db->InsRow("SALE", {"DT", "NAME", "AMOUNT", "CITY_ID"}, {s.dt, s.name, s.amount, s.city}, true);
        tr.Commit();
    }

    TFld* F(const char* table, const char* field) const { return Obj(table)->GetFldByField(field); }

    // Inserting a city returns its new id. Two calls with the same name give two distinct records.
    qint64 City(const QString& name)
    {
        ChangeTransaction tr(*db);
        const qint64 id = db->InsRow("CITY", {"NAME"}, {name}, true);
        tr.Commit();
        return id;
    }

    qint64 sale = 0;
};

Value D(int y, int m, int d)
{
    return Value(EncodeDate(y, m, d));
}

}  // namespace

TEST_F(PivotTest, TheMatrixIsWhatTheWindowShows)
{
    // Two cities share one name, so the linked-records case can show that rows follow ids and not
    // names.
    const qint64 tver1 = City("Тверь"), tver2 = City("Тверь");
    // Each case gives the sales, the row and column axes, the data field's name and the expected
    // grid texts. A text data field such as NAME is counted ("Количество"), while AMOUNT is summed
    // ("Сумма").
    struct Case {
        const char* name;
        std::vector<Sale> sales;
        TPivotFld row, col;
        const char* dat;
        Grid grid;
    } cases[] = {
        {"January and April by month: February and March are there, empty",
         {{D(2024, 1, 15), "a"}, {D(2024, 4, 3), "b"}, {D(2024, 1, 20), "c"}},
         {F("SALE", "DT"), {}, dgMonth}, {}, "NAME",
         {{"Дата", "Количество"}, {"01 мес. 2024", "2"}, {"02 мес. 2024", ""}, {"03 мес. 2024", ""},
          {"04 мес. 2024", "1"}, {"Итого", "3"}}},
        {"31 January is in decade 3, 1 February starts the next",
         {{D(2024, 1, 31), "a"}, {D(2024, 2, 1), "b"}},
         {F("SALE", "DT"), {}, dgDecade}, {}, "NAME",
         {{"Дата", "Количество"}, {"3 дек. 1.2024", "1"}, {"1 дек. 2.2024", "1"}, {"Итого", "2"}}},
        {"weeks by ISO week and week-year",
         {{D(2024, 12, 29), "a"}, {D(2024, 12, 30), "b"}, {D(2025, 1, 1), "c"}},
         {F("SALE", "DT"), {}, dgWeek}, {}, "NAME",
         {{"Дата", "Количество"}, {"52 нед. 2024", "1"}, {"01 нед. 2025", "2"}, {"Итого", "3"}}},
        {"the empty date comes first and is no start of the gaps",
         {{Value(), "a"}, {D(2024, 3, 5), "b"}, {D(2024, 5, 1), "c"}},
         {F("SALE", "DT"), {}, dgMonth}, {}, "NAME",
         {{"Дата", "Количество"}, {"", "1"}, {"03 мес. 2024", "1"}, {"04 мес. 2024", ""}, {"05 мес. 2024", "1"},
          {"Итого", "3"}}},
        {"dates before 30.12.1899 beside the empty date",
         {{Value(), "a"}, {D(1899, 11, 15), "b"}, {D(1900, 1, 10), "c"}},
         {F("SALE", "DT"), {}, dgMonth}, {}, "NAME",
         {{"Дата", "Количество"}, {"", "1"}, {"11 мес. 1899", "1"}, {"12 мес. 1899", ""}, {"01 мес. 1900", "1"},
          {"Итого", "3"}}},
        {"rows by total descending, \"Итого\" last, the grand total in the corner",
         {{D(2023, 5, 1), "a", 10}, {D(2023, 6, 1), "b", 5}, {D(2024, 2, 1), "b", 7}, {D(2024, 3, 1), "c", 1}},
         {F("SALE", "NAME")}, {F("SALE", "DT"), {}, dgYear}, "AMOUNT",
         {{"Товар", "2023", "2024", "Итого"}, {"b", "5,00", "7,00", "12,00"}, {"a", "10,00", "", "10,00"},
          {"c", "", "1,00", "1,00"}, {"Итого", "15,00", "8,00", "23,00"}}},
        {"columns of text by total descending",
         {{Value(), "a", 1}, {Value(), "b", 3}, {Value(), "b", 4}},
         {F("SALE", "DT"), {}, dgMonth}, {F("SALE", "NAME")}, "AMOUNT",
         {{"Дата", "b", "a", "Итого"}, {"", "7,00", "1,00", "8,00"}, {"Итого", "7,00", "1,00", "8,00"}}},
        {"a numeric 0 or an empty number makes no row",
         {{Value(), "x", 0}, {Value(), "y", Value()}, {Value(), "z", 2.5}},
         {F("SALE", "NAME")}, {}, "AMOUNT",
         {{"Товар", "Сумма"}, {"z", "2,50"}, {"Итого", "2,50"}}},
        {"two linked records with the same name are two rows",
         {{Value(), "a", Value(), tver1}, {Value(), "b", Value(), tver2}, {Value(), "c", Value(), tver1}},
         {F("CITY", "NAME"), {F("SALE", "CITY_ID")}}, {}, "NAME",
         {{"Название", "Количество"}, {"Тверь", "2"}, {"Тверь", "1"}, {"Итого", "3"}}},
        {"no fields: the count alone",
         {{Value(), "a"}, {Value(), "b"}},
         {}, {}, "NAME",
         {{"Количество"}, {"2"}}},
        {"no fields: the sum alone, under the data field's name",
         {{Value(), "a", 1.25}, {Value(), "b", 2}},
         {}, {}, "AMOUNT",
         {{"Сумма"}, {"3,25"}}},
    };
    // Each case refills the table and builds a fresh TPivot, so no state carries over from the
    // case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fill(c.sales);
        TPivot p(*list);
        p.Obj = Obj("SALE");
        p.Row = c.row;
        p.Col = c.col;
        p.Dat.Fld = F("SALE", c.dat);
        p.Build();
        EXPECT_EQ(p.GridTexts(), c.grid);
    }
}

// A report's rows are the values as they are spelt: upper and lower case,
// trailing spaces and an empty value each make a row of their own, whatever
// the other axis, with or without a date; sums of tenths add exactly.
TEST_F(PivotTest, RowsAreTheValuesAsTheyAreSpeltAndSumsAreExact)
{
    // There are 40 sales: the names cycle over four spellings, every fifth sale (i % 5 == 4) has
    // no name, and the amounts are tenths 0.1 to 0.7. The dates spread over the months of 2024, so
    // the year axis gives a single column.
    std::vector<Sale> sales;
    const char* names[] = {"Груши", "груши", "Груши ", "Яблоки"};
    for (int i = 0; i < 40; ++i)
        sales.push_back({D(2024, 1 + i % 12, 1), i % 5 == 4 ? Value() : Value(names[i % 4]), 0.1 * (i % 7 + 1)});
    Fill(sales);
    // The expected total is summed in whole cents, because adding the tenths as doubles is not
    // exact. Five full cycles of 1..7 give 140, the last five sales add 15, and 155 times 10 is
    // 1550 cents, that is 15,50.
    double cents = 0;
    for (int i = 0; i < 40; ++i)
        cents += 10 * (i % 7 + 1);
    // The check runs twice: once with no column axis and once with a year column.
    for (TPivotFld col : {TPivotFld(), TPivotFld(F("SALE", "DT"), {}, dgYear)}) {
        SCOPED_TRACE(col.Fld ? "with a date axis" : "without");
        TPivot p(*list);
        p.Obj = Obj("SALE");
        p.Row.Fld = F("SALE", "NAME");
        p.Col = col;
        p.Dat.Fld = F("SALE", "AMOUNT");
        p.Build();
        QStringList rows;
        // RowList's first two rows and its last row (the totals) are skipped. Column 1 holds each
        // row's key.
        for (size_t r = 2; r + 1 < p.RowList.size(); ++r)
            rows << (p.RowList[r][1].isNull() ? QStringLiteral("<пусто>") : "[" + p.RowList[r][1].asString() + "]");
        rows.sort();
        EXPECT_EQ(rows, QStringList({"<пусто>", "[Груши ]", "[Груши]", "[Яблоки]", "[груши]"}));
        // The last cell of the last row is the grand total, compared exactly with a two-place
        // decimal.
        EXPECT_EQ(p.RowList.back().back(), Value(TDecimal{static_cast<qint64>(cents), 2}));
    }
}

// Hundreds of row keys, short and long, many alike but for their last
// letters: each gets its own row and exactly its own sum.
TEST_F(PivotTest, ManyRowKeysEachKeepTheirOwnSum)
{
    std::vector<Sale> sales;
    std::map<QString, qint64> cents;
    // There are 300 keys, each used twice (sale i and sale i+300). Every third key is a bare
    // number; the others are long names that differ only in their ending.
    for (int i = 0; i < 600; ++i) {
        const int k = i % 300;
        const QString name = k % 3 == 0 ? QString::number(k) : QStringLiteral("Товар номер %1").arg(k);
        sales.push_back({D(2024, 1, 1), name, 0.01 * (i + 1)});
        // Key k collects (k+1) + (k+301) cents. For example, "Товар номер 1" expects 2 + 302 =
        // 304, that is 3,04.
        cents[name] += i + 1;
    }
    Fill(sales);
    TPivot p(*list);
    p.Obj = Obj("SALE");
    p.Row.Fld = F("SALE", "NAME");
    p.Dat.Fld = F("SALE", "AMOUNT");
    p.Build();
    std::map<QString, Value> got;
    for (size_t r = 2; r + 1 < p.RowList.size(); ++r)
        got[p.RowList[r][1].asString()] = p.RowList[r].back();
    // Exactly 300 rows means no two keys were merged and none was split.
    ASSERT_EQ(got.size(), 300u);
    for (const auto& [name, sum] : cents)
        EXPECT_EQ(got[name], Value(TDecimal{sum, 2})) << name.toStdString();
}

TEST_F(PivotTest, RefusalsNameWhatIsMissing)
{
    // The two dates, in 1800 and 2100, are three centuries apart.
    Fill({{D(1800, 1, 1), "a"}, {D(2100, 1, 1), "b"}});
    TPivot p(*list);
    // Build checks its inputs in a fixed order: object, data field, date grouping, period count.
    // Each step adds what the previous refusal names.
    EXPECT_MSG(p.Build(), "Для построения отчета необходимо выбрать объект.");
    p.Obj = Obj("SALE");
    EXPECT_MSG(p.Build(), "Для построения отчета необходимо выбрать поле данных.");
    p.Dat.Fld = F("SALE", "NAME");
    p.Row.Fld = F("SALE", "DT");
    EXPECT_MSG(p.Build(), "TMain.StartOfThe: Не указана группировка даты.");
    // Three centuries of days would be a grid nobody can read, and a walk that takes minutes.
    p.Row.Grp = dgDay;
    // By day the span is about 109 500 periods, above the 100 000 limit.
    EXPECT_MSG(p.Build(), "Отчет по полю \"Дата\" получился бы длиннее 100000 периодов: выберите более крупную "
                          "группировку даты или ограничьте записи фильтром.");
    p.Row.Grp = dgYear;
    p.Build();
    // By year, 1800 to 2100 inclusive gives 301 rows, plus the two leading rows and the total row.
    EXPECT_EQ(p.RowList.size(), 2u + 301u + 1u);

    // Two amounts near the column's limit: their sum fits no 64-bit number of cents.
    Fill({{Value(), "a", 6e16}, {Value(), "a", 6e16}});
    // The row axis goes back to the name with no grouping, and the data field to the amount, so
    // the sum is taken.
    p.Row = TPivotFld(F("SALE", "NAME"));
    p.Dat.Fld = F("SALE", "AMOUNT");
    EXPECT_MSG(p.Build(), "Итог отчета по полю \"Сумма\" слишком велик.");
}

TEST_F(PivotTest, TheUsersRightsLimitTheRecords)
{
    Fill({{Value(), "a"}, {Value(), "b"}});
    TPivot p(*list);
    p.Obj = Obj("SALE");
    p.Dat.Fld = F("SALE", "NAME");
    // The same TPivot is rebuilt after the login changes, so the user's rights are applied at
    // Build and not at construction.
    p.Build();
    EXPECT_EQ(p.GridTexts(), (Grid{{"Количество"}, {"2"}}));
    LoginAs(model.u2);  // no rights on the object: no records, no lines
    p.Build();
    EXPECT_EQ(p.GridTexts(), Grid{{}});
}

TEST_F(PivotTest, SaveLoadAndSaveAsWithTheReportsFilters)
{
    LoginAs(model.u1);
    auto newReport = [&](const char* name) {
        ChangeTransaction tr(*db);
        // Each report is an ST row tied to the SALE object, inserted before its pivot is saved
        // into it.
        const qint64 id = db->InsRow("ST", {"ST_NAME", "OBJ_ID"}, {name, sale}, true);
        tr.Commit();
        return id;
    };
    const qint64 first = newReport("Продажи по городам");
    TPivot p(*list);
    p.Id = Value(first);
    p.Obj = Obj("SALE");
    p.Row = {F("CITY", "NAME"), {F("SALE", "CITY_ID")}};
    p.Col = {F("SALE", "DT"), {}, dgQuarter};
    p.Dat.Fld = F("SALE", "AMOUNT");
    p.Save();
    // The second save replaces the first one's rows. Each report later holds a single STROWPT row.
    p.Save();  // a second save replaces the paths, it does not add to them

    TPivot loaded(*list);
    // SetId reads the saved report back from the database: the object, the axes with their paths
    // and groupings, and the data field.
    loaded.SetId(Value(first));
    EXPECT_EQ(loaded.Obj, Obj("SALE"));
    EXPECT_EQ(loaded.Row.Fld, F("CITY", "NAME"));
    EXPECT_EQ(loaded.Row.Path, TFldList{F("SALE", "CITY_ID")});
    EXPECT_EQ(loaded.Col.Fld, F("SALE", "DT"));
    EXPECT_EQ(loaded.Col.Grp, dgQuarter);
    // The row axis was saved without grouping and comes back as dgNone.
    EXPECT_EQ(loaded.Row.Grp, dgNone);
    EXPECT_TRUE(loaded.Col.Path.empty());
    EXPECT_EQ(loaded.Dat.Fld, F("SALE", "AMOUNT"));

    // A filter of the report: "city's name contains Тв", with its path, a
    // default mark for everyone, and one group and one user row.
    qint64 fltr = 0;
    {
        ChangeTransaction tr(*db);
        // The filter is bound to the report by ST_ID and marked as a default (afPermDef).
        fltr = db->InsRow("FLTR", {"ST_ID", "FLTR_NAME", "USR_ID", "ACCF_ID", "FLTR_CHDEP"},
                          {first, "Тверь", model.u1, db->AccFToCode(afPermDef), 0}, true);
        // A single tree node, bounds 1 and 2, holds "contains" with the constant "Тв" on the
        // city's name. Its path row goes through SALE.CITY_ID.
        const qint64 it = db->InsRow("FLTRIT", {"FLTR_ID", "FLTRIT_LFT", "FLTRIT_RGT", "FLTRITTP_ID", "FLTRITTOV_ID",
                                                "FLTRIT_HASPATH", "FLD_ID", "FLTRIT_VALUE"},
                                     {fltr, 1, 2, db->FltrItTypeToCode(fitContaining), db->FltrItTypeOfValueToCode(fitvConst), 1,
                                      F("CITY", "NAME")->Id(), "Тв"}, true);
        db->InsRow("FLTRITPT", {"FLTRIT_ID", "FLD_ID"}, {it, F("SALE", "CITY_ID")->Id()}, true);
        db->InsRow("FGA", {"FLTR_ID", "USRGRP_ID", "ACCF_ID"}, {fltr, model.managers, db->AccFToCode(afPerm)}, true);
        db->InsRow("FUA", {"FLTR_ID", "USR_ID", "ACCF_ID"}, {fltr, model.u2, db->AccFToCode(afTemp)}, true);
        tr.Commit();
    }
    // Only the Тверь sale (amount 1) matches the filter; the Москва sale (amount 2) does not.
    Fill({{Value(), "a", 1, City("Тверь")}, {Value(), "b", 2, City("Москва")}});
    loaded.SetId(Value(first));
    // After the reload, the default-marked filter comes checked and is applied by Build.
    EXPECT_EQ(loaded.FltrMenu.Checked, std::vector<qint64>{fltr});
    loaded.Build();
    EXPECT_EQ(loaded.GridTexts().back(), (QStringList{"Итого", "1,00", "1,00"}));  // the filter holds

    const qint64 second = newReport("Копия");
    // SaveAs writes into the existing ST row "second" and moves the pivot's Id to it.
    loaded.SaveAs(second);
    EXPECT_EQ(loaded.Id, Value(second));
    auto count = [&](const QString& sql, qint64 st) {
        return tdb.Query(sql.arg(st)).asInteger();
    };
    // Both reports hold one of each: filter, item, path step, group right, user right and row
    // path. The copy duplicates the filter's whole set of rows rather than moving them.
    for (qint64 st : {first, second}) {
        SCOPED_TRACE(st);
        EXPECT_EQ(count("select count(*) from FLTR where ST_ID = %1 and FLTR_NAME = 'Тверь'", st), 1);
        EXPECT_EQ(count("select count(*) from FLTRIT I join FLTR F on F.FLTR_ID = I.FLTR_ID where F.ST_ID = %1 and I.FLTRIT_VALUE = 'Тв'", st), 1);
        EXPECT_EQ(count("select count(*) from FLTRITPT P join FLTRIT I on I.FLTRIT_ID = P.FLTRIT_ID join FLTR F on F.FLTR_ID = I.FLTR_ID where F.ST_ID = %1", st), 1);
        EXPECT_EQ(count("select count(*) from FGA G join FLTR F on F.FLTR_ID = G.FLTR_ID where F.ST_ID = %1", st), 1);
        EXPECT_EQ(count("select count(*) from FUA U join FLTR F on F.FLTR_ID = U.FLTR_ID where F.ST_ID = %1", st), 1);
        EXPECT_EQ(count("select count(*) from STROWPT where ST_ID = %1", st), 1);
    }
    TPivot copy(*list);
    copy.SetId(Value(second));
    EXPECT_EQ(copy.Row.Path, TFldList{F("SALE", "CITY_ID")});
    ASSERT_EQ(copy.FltrMenu.SaveList.size(), 1u);
    // The copy's filter is a new row, not the first report's.
    EXPECT_NE(copy.FltrMenu.SaveList[0].Id, fltr);
    copy.Build();
    EXPECT_EQ(copy.GridTexts().back(), (QStringList{"Итого", "1,00", "1,00"}));

    // Another object for the copy: its filters go first, with their items, paths and rights; the first report keeps its own.
    EXPECT_EQ(copy.SavedFltrCount(), 1);
    // Deleting the copy's saved filters removes their items, paths and rights. The single FGA row
    // left in the whole table is the first report's.
    copy.DeleteSavedFltrs();
    EXPECT_EQ(copy.SavedFltrCount(), 0);
    EXPECT_TRUE(copy.FltrMenu.SaveList.empty());
    EXPECT_EQ(count("select count(*) from FLTR where ST_ID = %1", second), 0);
    EXPECT_EQ(count("select count(*) from FLTR where ST_ID = %1", first), 1);
    EXPECT_EQ(tdb.Query("select count(*) from FGA").asInteger(), 1);
    EXPECT_EQ(TPivot(*list).SavedFltrCount(), 0) << "a report not saved has none";
}

// The grid's export: the texts as shown, numbers without their thousands
// apart, texts (a name with spaces) untouched; Windows-1251, CR LF between lines.
TEST_F(PivotTest, TheGridIsExportedAsShownWithoutThousands)
{
    // Хлеб белый sums to 1234.5 + 10000 = 11234,50 in January, and Сыр to 3 in February.
    Fill({{D(2024, 1, 10), "Хлеб белый", 1234.5}, {D(2024, 1, 12), "Хлеб белый", 10000}, {D(2024, 2, 1), "Сыр", 3}});
    TPivot p(*list);
    p.Obj = Obj("SALE");
    p.Row.Fld = F("SALE", "NAME");
    p.Col = {F("SALE", "DT"), {}, dgMonth};
    p.Dat.Fld = F("SALE", "AMOUNT");
    p.Build();
    // The grid as shown separates thousands with a space.
    EXPECT_EQ(p.GridTexts()[1], (QStringList{"Хлеб белый", "11 234,50", "", "11 234,50"}));
    // With false, the texts come without the thousands separator; these are the lines passed to
    // the export.
    const auto lines = p.GridTexts(false);
    EXPECT_EQ(lines[1], (QStringList{"Хлеб белый", "11234,50", "", "11234,50"}));
    QTemporaryDir dir;
    const QString file = dir.filePath("grid.txt");
    EXPECT_EQ(TExport(*db).RunLines(lines, file), 3);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const QString expected = QStringLiteral("Товар\t01 мес. 2024\t02 мес. 2024\tИтого\r\n"
                                            "Хлеб белый\t11234,50\t\t11234,50\r\n"
                                            "Сыр\t\t3,00\t3,00\r\n"
                                            "Итого\t11234,50\t3,00\t11237,50");
    // The file is compared byte for byte with the Windows-1251 encoding. The lines end in CR LF,
    // and the last line has no line end after it.
    EXPECT_EQ(bytes, QStringEncoder("windows-1251").encode(expected).operator QByteArray());
}

TEST_F(PivotTest, TheCommandLinePrintsTheGrid)
{
    Fill({{D(2024, 1, 10), "a", 2.5}, {D(2024, 3, 1), "b", 1}, {D(2024, 3, 2), "a", 4}});
    qint64 id = 0;
    {
        ChangeTransaction tr(*db);
        id = db->InsRow("ST", {"ST_NAME", "OBJ_ID"}, {"Продажи", sale}, true);
        // USR_ST is set to 1 for u1 only. The later run as u2 is refused.
        db->ExecSQL("update USR set USR_ST = 1 where USR_ID = %d", {model.u1});
        tr.Commit();
    }
    TPivot p(*list);
    p.Id = Value(id);
    p.Obj = Obj("SALE");
    p.Row.Fld = F("SALE", "NAME");
    p.Col = {F("SALE", "DT"), {}, dgMonth};
    p.Dat.Fld = F("SALE", "AMOUNT");
    p.Save();
    CloseSession(*db);  // the embedded engine holds the file for one process
    auto run = [&](const char* user) {
        QProcess proc;
        proc.start(QStringLiteral(KORVANTA_BIN_DIR "/korvanta-admin"),
                   QStringList{"pivot"} + tdb.AdminArgs() + QStringList{"--user", user, QString::number(id)});
        proc.waitForFinished(60000);
        return std::tuple{proc.exitCode(), QString::fromUtf8(proc.readAllStandardOutput()),
                          QString::fromUtf8(proc.readAllStandardError()).trimmed()};
    };
    auto [rc, out, err] = run("u1");
    EXPECT_EQ(rc, 0) << err.toStdString();
    // Lines end in LF and cells are separated by tabs. February appears as a gap column: its data
    // cells are empty, but its total shows 0,00.
    EXPECT_EQ(out, "Товар\t01 мес. 2024\t02 мес. 2024\t03 мес. 2024\tИтого\n"
                   "a\t2,50\t\t4,00\t6,50\n"
                   "b\t\t\t1,00\t1,00\n"
                   "Итого\t2,50\t0,00\t5,00\t7,50\n");
    std::tie(rc, out, err) = run("u2");
    // A user without the right gets exit code 1 and the message on standard error.
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(err.toStdString(), "У вас нет права на сводные таблицы.");
}
