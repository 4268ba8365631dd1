// Values to and from display, entry and storage text by field type.
#include "support/Expect.h"
#include "support/TestDatabase.h"

#include "db/TDB.h"
#include "db/ValueText.h"

#include <gtest/gtest.h>

using namespace korvanta;
using korvanta::test::TestDatabase;

class ConversionTest : public ::testing::Test {
protected:
    // The fixture builds one test database and one connection for the whole suite, and every test
    // here only calls conversion methods on that connection; both live from SetUpTestSuite until
    // TearDownTestSuite.
    static void SetUpTestSuite() { shared = new TestDatabase; db = shared->Connect().release(); }
    static void TearDownTestSuite()
    {
        // The connection is deleted before the database it was made from, the reverse of the order
        // they were created in.
        delete db;
        delete shared;
    }
    static TestDatabase* shared;
    static TDB* db;
};
TestDatabase* ConversionTest::shared = nullptr;
TDB* ConversionTest::db = nullptr;

TEST_F(ConversionTest, Display)
{
    const TDateTime day = EncodeDate(2021, 3, 15);
    const TDateTime moment = EncodeDateTime(2021, 3, 15, 9, 5, 7);
    struct Case {
        const char* name;
        Value value;
        TFldType type;
        bool format;
        const char* text;
    } cases[] = {
        {"null", Value(), ftNum182, true, ""},
        {"text", "Привет", ftStr, false, "Привет"},
        {"true", 1, ftBool, false, "Да"},
        {"false", false, ftBool, false, "Нет"},
        {"shortest", 1234.5, ftNum182, false, "1234,5"},
        {"rounded before", 1.005, ftNum182, false, "1,01"},
        {"formatted", 1234.5, ftNum182, true, "1 234,50"},
        {"formatted three", 1234567.0005, ftNum183, true, "1 234 567,001"},
        {"negative", -1234.5, ftNum184, true, "-1 234,5000"},
        {"negative small", -0.001, ftNum182, true, "0,00"},
        {"integer", 1234567, ftInteg, false, "1234567"},
        {"integer formatted", 1234567, ftInteg, true, "1 234 567"},
        {"key formatted", -1000, ftPK, true, "-1 000"},
        {"date", day, ftDate, false, "15.03.2021"},
        {"date padded", EncodeDate(987, 1, 2), ftDate, false, "02.01.0987"},
        {"date time", moment, ftDateTime, true, "15.03.2021 9:05"},
    };
    // Each case streams its name into the failure message, so a failing row can be found among the
    // table.
    for (const Case& c : cases)
        EXPECT_EQ(db->VarToStrByFldType(c.value, c.type, c.format), QString::fromUtf8(c.text)) << c.name;
    // A boolean that holds 2 is neither Да nor Нет, so the conversion throws the message checked
    // here instead of picking one.
    EXPECT_MSG(db->VarToStrByFldType(2, ftBool, false),
               "TDB.VarToStrByFldType: Невозможно конвертировать логическое значение в строку");
    // ftNone has no text form at all, so even a plain 1 is refused.
    EXPECT_MSG(db->VarToStrByFldType(1, ftNone, false),
               "TMain.VarToStrByFldType: Для типа поля \"не указано\" преобразование невозможно.");
}

TEST_F(ConversionTest, Entry)
{
    struct Case {
        const char* text;
        TFldType type;
        Value value;
    } cases[] = {
        {"", ftInteg, Value()},
        {"abc", ftStr, "abc"},
        {"1", ftBool, 1},
        {"1 234,5", ftNum182, 1234.5},
        {"1 234,567", ftNum182, 1234.57},
        {"-0,125", ftNum182, -0.13},
        {"12 345", ftInteg, 12345},
        {"-42", ftInteg, -42},
        {"007", ftInteg, 7},
        {" 5 ", ftInteg, 5},
        {"9223372036854775807", ftInteg, Value(static_cast<long long>(9223372036854775807LL))},
        {"-9223372036854775808", ftInteg, Value(static_cast<long long>(-9223372036854775807LL - 1))},
        {"15.03.2021", ftDate, TDateTime{44270}},
        {"15.03.2021 18:00", ftDateTime, TDateTime{44270.75}},
        // Before the epoch the time of day still counts forward from that day's midnight.
        {"29.12.1899 6:00", ftDateTime, TDateTime{-1.25}},
        {"01.01.1800 18:00", ftDateTime, Value(EncodeDateTime(1800, 1, 1, 18, 0))},
    };
    // The expected values show entry rounding to the type's places: "1 234,567" as ftNum182 gives
    // 1234.57, and "-0,125" gives -0.13.
    for (const Case& c : cases)
        EXPECT_EQ(db->StrToVarByFldType(QString::fromUtf8(c.text), c.type), c.value) << c.text;
    // The round trip shows display keeps entry's rule before the epoch: -1.25 is day -1
    // (29.12.1899) plus a quarter day counted forward, so it reads back as 6:00.
    EXPECT_EQ(db->VarToStrByFldType(db->StrToVarByFldType("29.12.1899 6:00", ftDateTime), ftDateTime, false),
              "29.12.1899 6:00");
    EXPECT_MSG(db->StrToVarByFldType("abc", ftNum182), "Ошибка преобразования строки \"abc\" в тип поля \"Число (2 знака)\".");
    // 31 February passes the pattern but is no calendar day, so it is refused rather than rolled
    // into March.
    EXPECT_MSG(db->StrToVarByFldType("31.02.2021", ftDate), "Ошибка преобразования строки \"31.02.2021\" в тип поля \"Дата\".");
    EXPECT_MSG(db->StrToVarByFldType("1,5", ftInteg), "Ошибка преобразования строки \"1,5\" в тип поля \"Целое\".");
    // A lone sign, one past the largest long long, and a minus inside the digits must all throw;
    // only the fact of a throw is checked.
    for (const char* bad : {"-", "9223372036854775808", "12-3"})
        EXPECT_ANY_THROW(db->StrToVarByFldType(bad, ftInteg)) << bad;
    EXPECT_MSG(db->StrToVarByFldType("x", ftNone), "Ошибка преобразования строки \"x\" в тип поля \"не указано\".");
}

TEST_F(ConversionTest, StorageTextRoundTrips)
{
    struct Case {
        Value value;
        TFldType type;
        Value stored;
        Value back;
    } cases[] = {
        {TDateTime{44270}, ftDate, "44270", TDateTime{44270}},
        {1.5, ftNum182, "1.5", 1.5},
        {1234.5678, ftNum184, "1234.5678", 1234.5678},
        {TDateTime{44270.75}, ftDateTime, "44270.75", TDateTime{44270.75}},
        {TDateTime{-1.25}, ftDateTime, "-1.25", TDateTime{-1.25}},
        {"abc", ftStr, "abc", "abc"},
        {Value(), ftNum182, Value(), Value()},
    };
    for (const Case& c : cases) {
        // Each value goes to its storage text and back through DBStrToVarByFldType; a null stays
        // null in both directions.
        const Value stored = db->VarToDBStrByFldType(c.value, c.type);
        EXPECT_EQ(stored, c.stored) << c.stored.asString().toStdString();
        EXPECT_EQ(db->DBStrToVarByFldType(stored, c.type), c.back) << c.stored.asString().toStdString();
    }
    // A date-time comes back to whole seconds.
    const TDateTime withMs = EncodeDateTime(2021, 3, 15, 9, 5, 7, 600);
    // 9:05:07.600 comes back as 9:05:07, so the 600 ms are dropped rather than rounded up to
    // second 8.
    EXPECT_EQ(db->DBStrToVarByFldType(db->VarToDBStrByFldType(withMs, ftDateTime), ftDateTime),
              Value(EncodeDateTime(2021, 3, 15, 9, 5, 7)));
}

// AppendPlainText is a fast path that must write exactly what VarToStrByFldType gives without
// formatting, or return false and leave the rest to it.
TEST_F(ConversionTest, ThePlainTextOfExportsIsTheGeneralOne)
{
    // Numbers as a NUMERIC column returns them (units of the last place over
    // 10^n), keys, and dates across the epoch and the calendar's ends.
    std::vector<std::pair<Value, TFldType>> cases;
    // Each unit count becomes units / 10^dec, e.g. 123456 as ftNum183 is 123.456, so every value
    // is a whole number of the type's last place.
    for (long long units : {0LL, 1LL, -1LL, 5LL, 10LL, 100LL, 123456LL, -98765LL, 100000000LL, 999999999999999LL,
                            -120LL, 7000LL})
        for (TFldType t : {ftNum182, ftNum183, ftNum184}) {
            const int dec = t == ftNum182 ? 2 : t == ftNum183 ? 3 : 4;
            cases.emplace_back(Value(static_cast<double>(units) / Pow10(dec)), t);
        }
    // The integer cases stop at -9223372036854775807 and check the same text for plain integers
    // and both kinds of key.
    for (long long v : {0LL, 7LL, -42LL, 2147483647LL, -9223372036854775807LL})
        for (TFldType t : {ftInteg, ftPK, ftFK})
            cases.emplace_back(Value(v), t);
    // The dates cover day 0, the day before it, leap days, the calendar's first and last days, and
    // serials with a time part shown as ftDate.
    for (TDateTime d : {EncodeDate(2021, 3, 15), EncodeDate(1899, 12, 30), EncodeDate(1899, 12, 29),
                        EncodeDate(1600, 2, 29), EncodeDate(1, 1, 1), EncodeDate(9999, 12, 31),
                        EncodeDate(2000, 2, 29), EncodeDateTime(2024, 12, 31, 23, 59),
                        TDateTime{-1.25}, TDateTime{45000.75}})
        cases.emplace_back(Value(d), ftDate);
    for (const auto& [v, t] : cases) {
        // SCOPED_TRACE adds the value and its type number to every failure inside this iteration.
        SCOPED_TRACE(v.toLogText().toStdString() + " as " + std::to_string(t));
        QByteArray fast;
        ASSERT_TRUE(AppendPlainText(v, t, fast));
        EXPECT_EQ(QString::fromLatin1(fast), db->VarToStrByFldType(v, t, false));
    }
    // What the fast way leaves to the general one.
    QByteArray none;
    // 0.005 is not a whole number of hundredths, so the fast path declines rather than rounding it
    // itself.
    EXPECT_FALSE(AppendPlainText(Value(0.005), ftNum182, none));  // not a stored value: rounds by its digits
    EXPECT_FALSE(AppendPlainText(Value("1"), ftInteg, none));
    EXPECT_FALSE(AppendPlainText(Value(EncodeDateTime(2021, 3, 15, 9, 5)), ftDateTime, none));
    EXPECT_FALSE(AppendPlainText(Value("Москва"), ftStr, none));
    // All four refusals returned false, and none of them appended anything to the buffer.
    EXPECT_TRUE(none.isEmpty());
}
