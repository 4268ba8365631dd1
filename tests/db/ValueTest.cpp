// Values, serial dates, rounding, message formats and the parameter translation.
#include "support/Expect.h"

#include "db/ExceptionPos.h"
#include "db/FbClient.h"
#include "db/Identifiers.h"
#include "db/Value.h"
#include "db/ValueText.h"

#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

#include <cstdlib>

using namespace korvanta;

TEST(RoundTo, HalvesGoAwayFromZeroOnTheDecimalValue)
{
    // One fixed case: the input, the number of decimal places to keep, and the exact result
    // expected.
    struct Case {
        double in;
        int decimals;
        double out;
    } cases[] = {
        {1.005, 2, 1.01},   {-1.005, 2, -1.01}, {2.675, 2, 2.68},  {1.0049, 2, 1.0},
        {0.5, 0, 1.0},      {-0.5, 0, -1.0},    {9.995, 2, 10.0},  {999.9995, 3, 1000.0},
        {0.0004, 2, 0.0},   {0.005, 2, 0.01},   {1234.5, 2, 1234.5}, {1.00005, 4, 1.0001},
        {123456789012.345, 2, 123456789012.35}, {0.0, 2, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(RoundTo(c.in, c.decimals), c.out) << c.in << " at " << c.decimals;
    // Every thousandth from -100 to 100, to hundredths: the exact decimal answer each time.
    for (long long k = -100000; k <= 100000; ++k) {
        // The exact decimal answer is computed in integers on the magnitude, and then the sign is
        // put back. For k = 1005, (1005 + 5) / 10 = 101, which is 1.01. For k = -1005 the result
        // is -101. For k = 4, (4 + 5) / 10 = 0.
        const long long hundredths = (std::llabs(k) + 5) / 10 * (k < 0 ? -1 : 1);
        const double expected = hundredths == 0 ? 0.0 : static_cast<double>(hundredths) / 100;
        // ASSERT rather than EXPECT, so the first wrong k stops the loop instead of reporting up
        // to 200001 failures.
        ASSERT_EQ(RoundTo(static_cast<double>(k) / 1000, 2), expected) << k;
    }
}

// Typed text for a fixed-point field, exactly: the places it has, rounded
// half away from zero at the field's, no exponent, nothing past 64 bits.
TEST(ExactNumbers, TypedTextIsReadAtTheFieldsScale)
{
    // Units are the value scaled by ten to the field's scale. For example, "1 234,565" at scale 2
    // is 123456.5, which rounds away from zero to 123457. A comma or a point is taken as the
    // decimal mark, and spaces group the thousands. When tooLarge is true, the text is a number
    // but does not fit in 64 bits.
    const struct Case {
        const char* text;
        int scale;
        std::optional<qint64> units;  // nullopt: refused
        bool tooLarge;
    } cases[] = {
        {"2.5", 0, 3, false},
        {"2,5", 2, 250, false},
        {"-2,5", 0, -3, false},
        {"1 234,565", 2, 123457, false},
        {"1 234,564", 2, 123456, false},
        {"1\u00A0234\u202F567,5", 1, 12345675, false},  // no-break spaces as a spreadsheet writes them
        {" - 1 234 ", 0, -1234, false},
        {"+7", 0, 7, false},
        {"5 -", 0, std::nullopt, false},
        {"  ", 0, std::nullopt, false},
        {"99 999 999 999 999,9999", 4, 999999999999999999, false},
        {"922 337 203 685 477", 4, 9223372036854770000, false},
        {"922 337 203 685 478", 4, std::nullopt, true},
        {"-9 223 372 036 854 775,808", 3, std::numeric_limits<qint64>::min(), false},
        {"9 223 372 036 854 775,808", 3, std::nullopt, true},
        {"1e3", 2, std::nullopt, false},
        {"-", 2, std::nullopt, false},
        {"", 2, std::nullopt, false},
        {"12,3,4", 2, std::nullopt, false},
        {"abc", 2, std::nullopt, false},
        {"100000000000000000000000000000000000000000", 2, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The flag is reset for every case so that one case's overflow cannot leak into the next.
        bool tooLarge = false;
        const auto d = TextToDecimal(QString::fromUtf8(c.text), c.scale, &tooLarge);
        EXPECT_EQ(d.has_value(), c.units.has_value());
        // Units and scale are compared only when both the parse and the expectation produced a
        // value; a mismatch in presence is already reported by the line above.
        if (d && c.units) {
            EXPECT_EQ(d->units, *c.units);
            EXPECT_EQ(d->scale, c.scale);
        }
        EXPECT_EQ(tooLarge, c.tooLarge);
    }
    // Shown as stored, with or without the field's places and thousands.
    EXPECT_EQ(DecimalToText({999999999999999999, 4}), "99999999999999,9999");
    EXPECT_EQ(DecimalToTextFormatted({999999999999999999, 4}, 4), "99 999 999 999 999,9999");
    EXPECT_EQ(DecimalToTextFormatted({-5, 2}, 2), "-0,05");
    EXPECT_EQ(DecimalToTextFormatted({150, 2}, 0), "2");
    // As stored and as an exchange file writes it: the places it needs.
    const struct {
        // units and scale, as in {-1500, 3}, which is -1.500.
        TDecimal d;
        const char* stored;
    } texts[] = {{{-1500, 3}, "-1.5"},
                 {{0, 2}, "0"},
                 {{-5, 2}, "-0.05"},
                 {{100, 2}, "1"},
                 {{7, 0}, "7"},
                 {{1200, 0}, "1200"},
                 {{std::numeric_limits<qint64>::min(), 4}, "-922337203685477.5808"},
                 {{std::numeric_limits<qint64>::max(), 18}, "9.223372036854775807"}};
    // Storage text uses a point and only the places needed: {100, 2} gives "1", while {1200, 0}
    // keeps its integer zeros. An exchange file writes the same digits with a comma.
    for (const auto& t : texts) {
        EXPECT_EQ(DecimalToStorage(t.d), t.stored);
        QByteArray written;
        ASSERT_TRUE(AppendPlainText(Value(t.d), ftNum184, written));
        EXPECT_EQ(written, QByteArray(t.stored).replace('.', ','));
    }
    // Sums and products stay exact where doubles are not.
    EXPECT_EQ(DecimalAdd({10, 2}, {20, 2}, false)->units, 30);
    EXPECT_EQ(DecimalMul({3, 0}, {1, 1})->units, 3);
    // Values compare by amount, not by scale: 0.3 equals 0.30, and 3.00 equals the integer 3.
    EXPECT_EQ(Value(TDecimal{3, 1}), Value(TDecimal{30, 2}));
    EXPECT_EQ(Value(TDecimal{300, 2}), Value(3));
    // A sum past the qint64 range gives an empty optional rather than a wrapped number.
    EXPECT_FALSE(DecimalAdd({std::numeric_limits<qint64>::max(), 0}, {1, 0}, false).has_value());
    // A large double is written in full digits, with no exponent.
    EXPECT_EQ(FloatToStorage(1e17), "100000000000000000");
}

// Day 0 is 30 December 1899, and the fraction is the part of the day: 44270.75 is 15 March 2021 at
// 18:00, since 0.75 × 24 = 18.
TEST(SerialDates, CountDaysFromThe30thOfDecember1899)
{
    EXPECT_EQ(SerialFromDate(QDate(1899, 12, 30)), 0);
    EXPECT_EQ(SerialFromDate(QDate(2021, 3, 15)), 44270);
    EXPECT_EQ(DateFromSerial(44270.75), QDate(2021, 3, 15));
    EXPECT_EQ(DateTimeFromSerial(44270.75), QDateTime(QDate(2021, 3, 15), QTime(18, 0)));
    // Before the epoch the fraction still counts from midnight of that day.
    EXPECT_EQ(DateTimeFromSerial(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    // The reverse conversion gives -1.25 back: day -1 is 29 December, plus 0.25 of that day.
    EXPECT_DOUBLE_EQ(SerialFromDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
    // EncodeDateTime must agree with the QDateTime path, here on a leap day one second before
    // midnight.
    EXPECT_EQ(EncodeDateTime(2024, 2, 29, 23, 59, 59).serial,
              SerialFromDateTime(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59))));
}

// A digit string converts to an integer, true counts as 1, and an integer equals a double of the
// same amount. A number never equals a string, even one with the same digits. A null Value shows
// as empty text.
TEST(ValueConversions, FollowThePlatformRules)
{
    EXPECT_EQ(Value("42").asInteger(), 42);
    EXPECT_EQ(Value(true).asInteger(), 1);
    EXPECT_TRUE(Value(1) == Value(1.0));
    EXPECT_FALSE(Value(1) == Value("1"));
    EXPECT_EQ(Value(1.5).asString(), "1.5");
    EXPECT_EQ(Value().asString(), "");
    // FAIL is reached only if no exception was thrown; the catch then checks the message that was
    // raised.
    try {
        Value().asInteger();
        FAIL();
    } catch (const ExceptionPos& e) {
        EXPECT_EQ(e.message(), "Variant is null");
    }
    try {
        Value("x1").asInteger();
        FAIL();
    } catch (const ExceptionPos& e) {
        EXPECT_EQ(e.message(), "'x1' is not a valid integer value");
    }
}

// A plain %s or %d takes the next argument. An indexed %N:s takes argument N, and plain
// placeholders after it continue from N + 1.
TEST(Format, FillsPlaceholdersInOrderAndByIndex)
{
    EXPECT_EQ(Format("В таблице \"%s\" обновилось не %d записей, а %d записей.", {"T", 1, 0}),
              "В таблице \"T\" обновилось не 1 записей, а 0 записей.");
    // The first two %s take ABC and ABC_ID, and %1:s repeats argument 1.
    EXPECT_EQ(Format("alter table %s add constraint PK_%s primary key (%1:s)", {"ABC", "ABC_ID"}),
              "alter table ABC add constraint PK_ABC_ID primary key (ABC_ID)");
    // After %0:s (a) and %2:s (c), %1:s gives b, and the plain %s continues from index 2, giving c
    // again; d is never used.
    EXPECT_EQ(Format("%0:s_%2:s %1:s %s", {"a", "b", "c", "d"}), "a_c b c");
    // %% yields a single percent sign, even when there are no arguments.
    EXPECT_EQ(Format("100%%", {}), "100%");
}

TEST(TranslateParams, ReplacesNamesOutsideLiteralsAndComments)
{
    struct Case {
        const char* sql;
        const char* out;
        QStringList names;
    } cases[] = {
        {"select * from T where A = :A and B = :AB", "select * from T where A = ? and B = ?", {"A", "AB"}},
        {"update T set A = :A where A = :wA", "update T set A = ? where A = ?", {"A", "wA"}},
        {"select ':X' from T where \"a:b\" = :Y -- :Z\n and C = :X", "select ':X' from T where \"a:b\" = ? -- :Z\n and C = ?", {"Y", "X"}},
        {"select 'it''s :X' from T /* :Q */ where A = :A", "select 'it''s :X' from T /* :Q */ where A = ?", {"A"}},
        {"select A from T where A = :A or B = :A", "select A from T where A = ? or B = ?", {"A", "A"}},
        {"select * from T T0 where T0.A = :0 and T0.B >= :12", "select * from T T0 where T0.A = ? and T0.B >= ?", {"0", "12"}},
    };
    for (const Case& c : cases) {
        QStringList names;
        // The names list is filled by TranslateParams and starts empty for each case.
        EXPECT_EQ(TranslateParams(QString::fromUtf8(c.sql), names), QString::fromUtf8(c.out));
        EXPECT_EQ(names, c.names) << c.sql;
    }
}

// An identifier must be upper-case Latin letters, digits or underscores, must start with a letter,
// must be at most 31 characters long, and must not be a reserved word. The 31-character name
// passes, and the 32-character one does not.
TEST(Identifiers, AreCheckedBeforeTheyReachSql)
{
    struct Case {
        const char* name;
        bool ok;
    } cases[] = {
        {"CLIENT", true},   {"FLD_ID_VALUE", true}, {"A1_B2", true},
        {"client", false},  {"1ABC", false},        {"_ABC", false},
        {"AB C", false},    {"AB;DROP", false},     {"КЛИЕНТ", false},
        {"", false},        {"SELECT", false},      {"ORDER", false},
        {"USER", false},    {"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", true},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IdentifierProblem(QString::fromUtf8(c.name)).isEmpty(), c.ok) << c.name;
    EXPECT_EQ(IdentifierProblem("ORDER"), "Имя \"ORDER\" недопустимо: это зарезервированное слово базы данных.");
}

// Decades start on the 1st, 11th and 21st, and a lag moves by whole periods. For 15 March, the
// decade starts on 11 March; lag 2 goes through 21 March to 1 April. For 5 March, lag -3 steps
// back through 1 March, 21 February and 11 February to 1 February.
TEST(StartOfThe, PeriodStartsAndLags)
{
    struct Case {
        QDate date;
        TDateGrp grp;
        int lag;
        QDate expected;
    } cases[] = {
        {QDate(2021, 1, 31), dgDecade, 0, QDate(2021, 1, 21)},
        {QDate(2021, 1, 31), dgDecade, 1, QDate(2021, 2, 1)},
        {QDate(2021, 1, 31), dgDecade, -1, QDate(2021, 1, 11)},
        {QDate(2021, 3, 1), dgDecade, -1, QDate(2021, 2, 21)},
        {QDate(2021, 3, 15), dgDecade, 2, QDate(2021, 4, 1)},
        {QDate(2021, 3, 5), dgDecade, -3, QDate(2021, 2, 1)},
        {QDate(2021, 8, 15), dgQuarter, -1, QDate(2021, 4, 1)},
        {QDate(2021, 8, 15), dgHalfyear, 1, QDate(2022, 1, 1)},
        {QDate(2021, 8, 15), dgYear, -2, QDate(2019, 1, 1)},
        {QDate(2021, 3, 31), dgMonth, -1, QDate(2021, 2, 1)},
        {QDate(2021, 1, 3), dgWeek, 0, QDate(2020, 12, 28)},  // a Sunday: the week began on Monday
        {QDate(2021, 1, 4), dgWeek, 1, QDate(2021, 1, 11)},
    };
    // Adding 0.5 puts each input at noon, so these cases also check that a period other than a day
    // drops the time.
    for (const Case& c : cases)
        EXPECT_EQ(DateFromSerial(StartOfThe(TDateTime{SerialFromDate(c.date) + 0.5}, c.grp, c.lag).serial),
                  c.expected)
            << c.date.toString(Qt::ISODate).toStdString() << " grp " << c.grp << " lag " << c.lag;
    // A day keeps its time; a lag of one adds exactly 24 hours.
    const TDateTime noon = EncodeDateTime(2021, 3, 15, 12, 30);
    // dgDay at lag 0 returns the moment unchanged, with its time kept.
    EXPECT_EQ(StartOfThe(noon, dgDay, 0), noon);
    EXPECT_DOUBLE_EQ(StartOfThe(noon, dgDay, 1).serial, noon.serial + 1);
    // A missing grouping and an unknown value each raise their own message.
    for (auto [grp, msg] : {std::pair{dgNone, "TMain.StartOfThe: Не указана группировка даты."},
                            std::pair{static_cast<TDateGrp>(42), "TMain.StartOfThe: Неизвестная группировка даты."}}) {
        try {
            StartOfThe(noon, grp, 0);
            FAIL();
        } catch (const ExceptionPos& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(msg));
        }
    }
}

// A serial date-time is plain arithmetic on days, so a local time that the zone skips still
// encodes and decodes as written.
TEST(SerialDates, KnowNoDaylightSavingGaps)
{
    // 02:30 on 28 March 2021 does not exist in Berlin; a serial date-time has no zone.
    qputenv("TZ", "Europe/Berlin");
    // tzset makes the C library reread TZ, so the change takes effect within this process.
    tzset();
    const TDateTime t = EncodeDateTime(2021, 3, 28, 2, 30);
    EXPECT_EQ(DateTimeFromSerial(t.serial).time(), QTime(2, 30));
    // 2.5 / 24 of a day is 02:30.
    EXPECT_DOUBLE_EQ(t.serial, SerialFromDate(QDate(2021, 3, 28)) + 2.5 / 24);
    // TZ is removed and reread, so later tests do not run with the Berlin zone.
    qunsetenv("TZ");
    tzset();
}
