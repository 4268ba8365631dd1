// Formulas: every function with its null, number and text rules, the text
// forms, and the validity messages, evaluated inside a record of an order.
#include "support/ModelFixture.h"

#include "engine/records/TRec.h"

#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::test;

namespace {

using Node = std::unique_ptr<TFrmlIt>;

// Builds a constant leaf. The optional type decides how Text renders it: ftNum182 prints 2.5 as
// "2,5", ftDate prints a serial as a date, and ftStr puts the text in quotes.
Node C(const Value& v, TFldType type = ftNone)
{
    auto n = std::make_unique<TFrmlIt>();
    n->ConstValue = v;
    n->ConstType = type;
    return n;
}

// Builds a field leaf. The path lists the link fields walked from the evaluated record to the
// field's table, e.g. ORDLINE.ORD_ID then ORD.CLIENT_ID to reach CLIENT.NAME. An empty path reads
// the field of the record itself.
Node Fd(TFld* f, TFldList path = {})
{
    auto n = std::make_unique<TFrmlIt>();
    n->FldValue = f;
    n->Path = std::move(path);
    return n;
}

// Builds a function node from any number of children, moved in by the fold expression in argument
// order. Children are taken by value, so callers pass the temporaries made by C, Fd or F.
template <typename... Kids>
Node F(TFrmlFunc func, Kids... kids)
{
    auto n = std::make_unique<TFrmlIt>();
    n->Func = func;
    (n->FrmlItList.push_back(std::move(kids)), ...);
    // Points each child's Parent back at the new node, so a child can find the node above it.
    for (auto& k : n->FrmlItList)
        k->Parent = n.get();
    return n;
}

}  // namespace

// Each test starts logged in as u1 with an ORD record holding its defaults, DT on 15.03.2021 and
// AMOUNT 150.5, so field leaves have fixed values to read.
class FormulaTest : public ::testing::Test, public ModelFixture {
protected:
    FormulaTest()
    {
        LoginAs(model.u1);
        rec = std::make_unique<TRec>(*list, Obj("ORD"));
        // Defaults are set first, so the two InitValue calls after them overwrite DT and AMOUNT
        // rather than being overwritten.
        rec->SetDefaultValues();
        rec->RecItemByField("DT").InitValue(EncodeDate(2021, 3, 15).serial, false);
        rec->RecItemByField("AMOUNT").InitValue(150.5, false);
    }
    // Looks up a field's metadata by table and column name, for field leaves and validity cases.
    TFld* Field(const char* table, const char* field) { return Obj(table)->GetFldByField(field); }
    std::unique_ptr<TRec> rec;
};

// Each case pairs a tree with its expected value. The loop also checks null-ness on its own, so a
// null result must come exactly where null is expected.
TEST_F(FormulaTest, EveryFunctionWithItsNullNumberAndTextRules)
{
    // Keys of the seeded currency rows: USD has dated rates, and RUB is the base currency with
    // rate 1.
    const qint64 usd = model.rows["CURR:USD"], rub = model.rows["CURR:RUB"];
    const double mar12 = EncodeDate(2021, 3, 12).serial;
    struct Case {
        const char* name;
        Node tree;
        Value expected;
    };
    std::vector<Case> cases;
    // The trees are move-only unique_ptr, so each case is moved into the vector rather than
    // copied.
    auto add = [&](const char* name, Node tree, const Value& expected) { cases.push_back({name, std::move(tree), expected}); };
    add("add numbers", F(ffAdd, C(1), C(2), C(3)), 6);
    add("add floats", F(ffAdd, C(1.5), C(2)), 3.5);
    // A text operand turns addition into concatenation, with the number written out as text.
    add("add text and number", F(ffAdd, C("№"), C(7)), "№7");
    // Floats are written with a decimal comma: 2.5 becomes "2,5".
    add("add text and float", F(ffAdd, C("x="), C(2.5)), "x=2,5");
    // A date field joins as dd.mm.yyyy, so the fixture's DT gives "15.03.2021".
    add("add text and date field", F(ffAdd, C("Дата: "), Fd(Field("ORD", "DT"))), "Дата: 15.03.2021");
    // Any null operand makes the whole sum null.
    add("add with null", F(ffAdd, C(1), C(Value())), Value());
    // Integers past 64 bits go on in floating point instead of wrapping around.
    add("add large integers", F(ffAdd, C(Value(9000000000000000000LL)), C(Value(9000000000000000000LL))), 1.8e19);
    // Subtraction likewise: −9e18 − 9e18 = −1.8e19, below the 64-bit minimum of about −9.22e18.
    add("subtract large integers", F(ffDed, C(Value(-9000000000000000000LL)), C(Value(9000000000000000000LL))), -1.8e19);
    // Subtraction folds left: 10 − 3 − 2 = 5.
    add("subtract", F(ffDed, C(10), C(3), C(2)), 5);
    add("subtract null", F(ffDed, C(Value()), C(3)), Value());
    add("multiply", F(ffMul, C(2), C(2.5)), 5.0);
    add("multiply null", F(ffMul, C(2), C(Value())), Value());
    add("divide", F(ffDiv, C(10), C(4)), 2.5);
    // Division by zero yields null rather than an error or infinity.
    add("divide by zero", F(ffDiv, C(1), C(0)), Value());
    // The USD rate on 12 March is 73.25. The next case, on 9 March, gets 74.5.
    add("rate", F(ffRate, C(usd), C(mar12)), 73.25);
    add("rate on the first date", F(ffRate, C(usd), C(EncodeDate(2021, 3, 9).serial)), 74.5);
    // The base currency has rate 1.0.
    add("base currency", F(ffRate, C(rub), C(mar12)), 1.0);
    add("rate without currency", F(ffRate, C(Value()), C(mar12)), Value());
    // The current date and time come from the fixture's clock (17.03.2021 14:25:33), so these
    // expectations do not depend on the day the test runs.
    add("current date", F(ffCurD), EncodeDate(2021, 3, 17).serial);
    add("current date and time", F(ffCurDT), EncodeDateTime(2021, 3, 17, 14, 25, 33));
    // The current user is u1, set by the fixture's LoginAs.
    add("current user", F(ffCurU), model.u1);
    add("if true", F(ffIf, C(1), C("да"), C("нет")), "да");
    add("if false", F(ffIf, C(0), C("да"), C("нет")), "нет");
    // A null condition gives null rather than either branch.
    add("if null", F(ffIf, C(Value()), C("да"), C("нет")), Value());
    // Only the chosen branch runs: the other would fail (a currency without rates).
    add("if evaluates one branch", F(ffIf, C(1), C(7), F(ffRate, C(999), C(mar12))), 7);
    // And skips null operands: 0 with null gives 0, and null with 1 gives 1. Any nonzero counts as
    // true, and the result is 1 or 0.
    add("and 0 null", F(ffAnd, C(0), C(Value())), 0);
    add("and null 1", F(ffAnd, C(Value()), C(1)), 1);
    add("and 2 3", F(ffAnd, C(2), C(3)), 1);
    // Or works likewise: one nonzero operand gives 1, and nulls are skipped.
    add("or 0 1 null", F(ffOr, C(0), C(1), C(Value())), 1);
    add("or 0 0", F(ffOr, C(0), C(0)), 0);
    // Equality compares numerically across int and float, and two nulls count as equal.
    add("equal int float", F(ffEqual, C(1), C(1.0)), 1);
    add("equal texts", F(ffEqual, C("a"), C("b")), 0);
    add("equal nulls", F(ffEqual, C(Value()), C(Value())), 1);
    add("greater", F(ffGreater, C(2), C(1)), 1);
    // A comparison with null gives 0, not null.
    add("greater null", F(ffGreater, C(Value()), C(1)), 0);
    add("greater or equal", F(ffGreaterEqual, C(1), C(1)), 1);
    add("less texts", F(ffLess, C("a"), C("b")), 1);
    add("less or equal", F(ffLessEqual, C(2), C(1)), 0);
    // Only null is empty here; zero is not.
    add("empty null", F(ffEmpty, C(Value())), 1);
    add("empty zero", F(ffEmpty, C(0)), 0);
    // Containing tests whether the first text occurs in the second. An empty first text gives 0,
    // and the match is case-sensitive: "Б" is not in "абв".
    add("containing", F(ffContaining, C("бв"), C("абв")), 1);
    add("containing empty", F(ffContaining, C(""), C("абв")), 0);
    add("containing case", F(ffContaining, C("Б"), C("абв")), 0);
    // Not maps 0 to 1 and other numbers to 0; a text gives null.
    add("not zero", F(ffNot, C(0)), 1);
    add("not number", F(ffNot, C(5)), 0);
    add("not text", F(ffNot, C("x")), Value());
    // The second argument is a power of ten: −2 rounds to hundredths (2.346 → 2.35) and 2 to
    // hundreds (1250 → 1300). Halves go away from zero (−2.5 → −3).
    add("round to hundredths", F(ffSimpleRoundTo, C(2.346), C(-2)), 2.35);
    add("round half away", F(ffSimpleRoundTo, C(-2.5), C(0)), -3.0);
    // The double nearest 1.005 lies just below it, so plain x*100 rounding would give 1.00; the
    // expected 1.01 requires rounding of the decimal value.
    add("round decimal half", F(ffSimpleRoundTo, C(1.005), C(-2)), 1.01);
    add("round to hundreds", F(ffSimpleRoundTo, C(1250), C(2)), 1300.0);
    // Percent gives the second argument's share of the first: 50 of 200 is 25. A zero base gives
    // null.
    add("percent", F(ffPercent, C(200), C(50)), 25.0);
    add("percent of zero", F(ffPercent, C(0), C(5)), Value());
    // NumberPercent takes the first argument as a percent of the second: 10% of 200 is 20.
    add("number percent", F(ffNumberPercent, C(10), C(200)), 20.0);
    add("day", F(ffDayOf, Fd(Field("ORD", "DT"))), 15);
    add("month", F(ffMonthOf, Fd(Field("ORD", "DT"))), 3);
    add("year", F(ffYearOf, Fd(Field("ORD", "DT"))), 2021);
    // Weeks follow ISO numbering: Friday 1 Jan 2021 falls in week 53 of 2020, and Tuesday 31 Dec
    // 2024 in week 1 of 2025.
    add("week at the year's start", F(ffWeekOf, C(EncodeDate(2021, 1, 1).serial)), 53);
    add("week at the year's end", F(ffWeekOf, C(EncodeDate(2024, 12, 31).serial)), 1);
    // A value with a time part gives null for its day, not the day.
    add("day of a date-time value", F(ffDayOf, F(ffCurDT)), Value());
    // A field leaf reads the fixture's record: AMOUNT 150.5 × 2 = 301.0.
    add("field", F(ffMul, Fd(Field("ORD", "AMOUNT")), C(2)), 301.0);
    for (Case& c : cases) {
        // Evaluates in the context of the fixture's ORD record, which supplies the field values
        // and the rate cache.
        const Value got = rec->CalcFrml(*c.tree);
        EXPECT_EQ(got, c.expected) << c.name << ": " << got.toLogText().toStdString();
        EXPECT_EQ(got.kind() == Value::Kind::Null, c.expected.isNull()) << c.name;
    }
}

// A second identical USD lookup must not raise the rate table's query count, so the rate is served
// from the record's cache. A date with no rate raises a message naming the currency key and the
// date.
TEST_F(FormulaTest, RatesAreCachedAndMissingRatesAreNamed)
{
    const qint64 usd = model.rows["CURR:USD"];
    const double mar12 = EncodeDate(2021, 3, 12).serial;
    rec->CalcFrml(*F(ffRate, C(usd), C(mar12)));
    // Taken after the first lookup, which may itself have queried the database.
    const int queries = rec->CurrRateTable.Queries;
    rec->CalcFrml(*F(ffRate, C(usd), C(mar12)));
    EXPECT_EQ(rec->CurrRateTable.Queries, queries);
    EXPECT_MSG(rec->CalcFrml(*F(ffRate, C(usd), C(EncodeDate(2020, 1, 1).serial))),
               QStringLiteral("Курс не найден для валюты с кодом \"%1\" на дату \"01.01.2020\".").arg(usd));
}

// A child operator gets parentheses except where it binds tighter than its parent: multiplication
// under subtraction stays bare, while division under multiplication is wrapped. Not is written
// like a call.
TEST_F(FormulaTest, TextFormsWithParenthesesAndPaths)
{
    // Text takes the database; the path below is shown through captions, as Заказ>Клиент>Название.
    TDB& d = *db;
    struct Case {
        Node tree;
        const char* text;
    };
    std::vector<Case> cases;
    cases.push_back({F(ffDed, F(ffAdd, C(1), C(2)), F(ffMul, C(3), C(4))), "(1 + 2) - 3 * 4"});
    cases.push_back({F(ffMul, F(ffAdd, C(1), C(2)), F(ffDiv, C(3), C(4))), "(1 + 2) * (3 / 4)"});
    cases.push_back({F(ffAnd, F(ffEqual, C(1), C(2)), C(1)), "(1 = 2) и 1"});
    cases.push_back({F(ffOr, F(ffNot, C(0)), C(1)), "Не(0) или 1"});
    // A field reached by a path shows each link's caption, then the field's, joined by ">".
    cases.push_back({F(ffContaining, C("а", ftStr), Fd(Field("CLIENT", "NAME"),
                                                         {Field("ORDLINE", "ORD_ID"), Field("ORD", "CLIENT_ID")})),
                     "'а' содержится в Заказ>Клиент>Название"});
    // Typed constants render by type: 2.5 as "2,5" and a date serial as 15.03.2021. The arguments
    // of Если are separated by ";".
    cases.push_back({F(ffIf, C(1), C(2.5, ftNum182), C(EncodeDate(2021, 3, 15).serial, ftDate)), "Если(1;2,5;15.03.2021)"});
    // A function without arguments shows its name alone, without brackets.
    cases.push_back({F(ffCurD), "Текущая дата"});
    for (const Case& c : cases)
        EXPECT_EQ(c.tree->Text(d), QString::fromUtf8(c.text));
}

// Each tree becomes a TFrml's root, and isValid reports whether it passes plus the message. A null
// expected message means the tree must be valid.
TEST_F(FormulaTest, ValidityMessages)
{
    TDB& d = *db;
    // LINECNT belongs to the order and is reached from a line through the ORD_ID link, held in
    // ordId.
    TFld* lineCnt = Field("ORD", "LINECNT");
    TFld* ordId = Field("ORDLINE", "ORD_ID");
    struct Case {
        Node tree;
        const char* message;
    };
    std::vector<Case> cases;
    // Argument counts: Add needs two or more, CurD none, If three, Not one and Equal two.
    cases.push_back({F(ffAdd, C(1)), "У функции должно быть 2 параметра или больше."});
    cases.push_back({F(ffCurD, C(1)), "У функции не должно быть параметров."});
    cases.push_back({F(ffIf, C(1), C(2)), "У функции должно быть 3 параметра."});
    cases.push_back({F(ffNot, C(1), C(2)), "У функции должен быть 1 параметр."});
    cases.push_back({F(ffEqual, C(1)), "У функции должно быть 2 параметра."});
    // ParId is accepted only as the formula's root; here it sits under Add.
    cases.push_back({F(ffAdd, C(1), F(ffParId)), "Функция может быть только корневым элементом иерархии формулы."});
    // Inc needs a field argument, from the parent object and of integer type. LINECNT without a
    // path fails the second rule, and AMOUNT through ORD_ID fails the third.
    cases.push_back({F(ffInc, C(1)), "У функции параметром должно быть поле."});
    cases.push_back({F(ffInc, Fd(lineCnt)), "У функции параметром должно быть поле родительского объекта."});
    cases.push_back({F(ffInc, Fd(Field("ORD", "AMOUNT"), {ordId})), "У функции параметром должно быть поле типа \"Целое\"."});
    // YearOf over a constant and a path-less field under Mul are both accepted here.
    cases.push_back({F(ffMul, F(ffYearOf, C(1)), Fd(lineCnt)), nullptr});
    // Fd takes no children, so a field with a child is built by hand; its Parent pointer is left
    // unset.
    auto fieldWithKids = Fd(lineCnt);
    fieldWithKids->FrmlItList.push_back(C(1));
    cases.push_back({std::move(fieldWithKids), "У поля не должно быть параметров."});
    for (Case& c : cases) {
        // The formula takes ownership of the tree; err is an out parameter for the failing node
        // and is not checked here.
        TFrml frml;
        frml.RootFrmlIt = std::move(c.tree);
        const TFrmlIt* err = nullptr;
        QString msg;
        const bool valid = frml.isValid(d, err, msg);
        EXPECT_EQ(valid, c.message == nullptr) << msg.toStdString();
        if (c.message) {
            EXPECT_EQ(msg, QString::fromUtf8(c.message));
        }
    }
}
