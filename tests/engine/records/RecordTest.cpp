// Records against the real database: insert and update, statements that are
// not run, rounding and cutting, violations, formulas through links, the
// counter under two connections, copying children, rights.
#include "support/ModelFixture.h"

#include "engine/layouts/TCrd.h"
#include "engine/records/TRec.h"
#include "engine/metadata/TRecMeta.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <thread>

using namespace korvanta;
using namespace korvanta::test;

// Each test starts logged in as u1 and uses these helpers to make, load and write records.
class RecordTest : public ::testing::Test, public ModelFixture {
protected:
    RecordTest() { LoginAs(model.u1); }

    // Runs f in a committed change transaction (rolled back when it throws).
    template <typename F>
    void Write(F&& f)
    {
        // Commit is reached only when f returns; on a throw, the transaction leaving scope undoes
        // the work.
        ChangeTransaction tr(*db);
        f();
        tr.Commit();
    }
    // A fresh record with its table's defaults; RecId stays null until Post inserts it.
    std::unique_ptr<TRec> NewRec(const char* table)
    {
        auto r = std::make_unique<TRec>(*list, Obj(table));
        r->SetDefaultValues();
        return r;
    }
    // A second program's session on the same database, logged in as u1 (for a thread of its own).
    std::unique_ptr<TDB> OtherSession() const
    {
        auto d = std::make_unique<TDB>();
        d->SetConnectParams(tdb.params());
        // The clock is fixed to 17.03.2021, so the second session's dates agree with the
        // fixture's.
        d->SetClock(std::make_unique<FixedClock>(EncodeDate(2021, 3, 17)));
        // Opens and logs in on the new TDB, which the calling thread then uses alone.
        TLogIn session(*d);
        session.OpenDatabase({});
        session.AsUser("u1");
        return d;
    }
    // Selects every field and fetches the row by id. This raises the not-found-or-no-access
    // message for a row the user may not see.
    std::unique_ptr<TRec> Load(const char* table, const Value& id)
    {
        auto r = std::make_unique<TRec>(*list, Obj(table));
        r->AddAllToSelect();
        r->SetRecId(id);
        return r;
    }
};

// AMOUNT keeps two places on write, halves away from zero: 1.005 → 1.01 and 2.675 → 2.68. Both
// doubles lie just below their decimal values.
TEST_F(RecordTest, InsertAndUpdateReadBackEqual)
{
    auto r = NewRec("ORD");
    r->RecItemByField("CLIENT_ID").SetValue(model.rows["CLIENT:Альфа"]);
    r->RecItemByField("NUM").SetValue(77);
    r->RecItemByField("DT").SetValue(EncodeDate(2021, 5, 9).serial);
    r->RecItemByField("AMOUNT").SetValue(1.005);  // halves away from zero: 1.01
    r->RecItemByField("OWNER_ID").SetValue(model.u1);
    Write([&] { r->Post(); });
    // Post assigns RecId on insert.
    ASSERT_FALSE(r->RecId.isNull());
    auto back = Load("ORD", r->RecId);
    EXPECT_EQ(back->RecItemByField("NUM").value(), Value(77));
    EXPECT_EQ(back->RecItemByField("DT").value(), Value(EncodeDate(2021, 5, 9).serial));
    EXPECT_EQ(back->RecItemByField("AMOUNT").value(), Value(1.01));
    // Also checks the stored column, not only the record's own copy.
    EXPECT_EQ(tdb.Query(QStringLiteral("select AMOUNT from ORD where ORD_ID = %1").arg(r->RecId.asInteger())).asDouble(), 1.01);

    back->RecItemByField("AMOUNT").SetValue(2.675);
    Write([&] { back->Post(); });
    EXPECT_EQ(Load("ORD", r->RecId)->RecItemByField("AMOUNT").value(), Value(2.68));
}

// A loaded record posted unchanged sends no update. An insert lists only the key and the fields
// that were set.
TEST_F(RecordTest, UnchangedUpdateAndUntouchedDefaultsRunNothing)
{
    // The capture begins before Post, so any statement it sends is logged.
    auto r = Load("ORD", model.rows["ORD:1"]);
    SqlLogCapture log;
    Write([&] { r->Post(); });
    EXPECT_FALSE(log.Text().contains("update")) << log.Text().toStdString();

    LoginAs(1);  // the administrator may add currencies
    auto c = NewRec("CURR");
    c->RecItemByField("CURR_NAME").SetValue("EUR");
    log.Clear();
    Write([&] { c->Post(); });
    // CURR_BASE has "default 0" and was never touched: the insert leaves it to the database.
    EXPECT_TRUE(log.Text().contains("insert into\n  CURR\n(\n  CURR_ID,\n  CURR_NAME\n)")) << log.Text().toStdString();
}

// SetValue converts by field type. A logical field refuses 2 and stores true as 1, an integer
// field rounds 2.5 to 3, a date field drops the time, and AsInteger on a null integer raises.
TEST_F(RecordTest, ValuesAreConvertedByFieldType)
{
    auto c = NewRec("CURR");
    EXPECT_MSG(c->RecItemByField("CURR_BASE").SetValue(2),
               "TRecItem.SetValue: Недопустимое значение \"2\" для логического поля \"Базовая\".");
    c->RecItemByField("CURR_BASE").SetValue(true);
    EXPECT_EQ(c->RecItemByField("CURR_BASE").value(), Value(1));
    auto o = NewRec("ORD");
    o->RecItemByField("NUM").SetValue(2.5);
    EXPECT_EQ(o->RecItemByField("NUM").value(), Value(3));
    o->RecItemByField("DT").SetValue(EncodeDateTime(2021, 3, 15, 18, 30));
    EXPECT_EQ(o->RecItemByField("DT").value(), Value(EncodeDate(2021, 3, 15).serial));
    o->RecItemByField("NUM").SetValue(Value());
    EXPECT_MSG(o->RecItemByField("NUM").AsInteger(), "Variant is null");
}

TEST_F(RecordTest, NumbersTooLargeForTheirColumnAreRefusedAndNothingIsWritten)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* table;
        const char* field;
        Value value;
        const char* message;
    } cases[] = {
        {"ORD", "NUM", 1e20, "Значение 100 000 000 000 000 000 000 слишком велико для поля \"Номер\"."},
        {"ORD", "NUM", Value(3000000000LL), "Значение 3 000 000 000 слишком велико для поля \"Номер\"."},
        {"ORD", "AMOUNT", 1e17, "Значение 100 000 000 000 000 000 слишком велико для поля \"Сумма\"."},
        {"ORD", "AMOUNT", inf, "Значение поля \"Сумма\" не является числом (возможно, деление на очень малое число)."},
        {"ORD", "AMOUNT", -inf, "Значение поля \"Сумма\" не является числом (возможно, деление на очень малое число)."},
    };
    // A fresh record for each case; SetValue itself raises, before anything is posted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto r = Load(c.table, model.rows["ORD:1"]);
        EXPECT_MSG(r->RecItemByField(c.field).SetValue(c.value), QString::fromUtf8(c.message));
    }
    // The largest values that fit are kept exactly.
    auto o = Load("ORD", model.rows["ORD:1"]);
    // 2147483647 = 2^31 − 1, the largest value the integer NUM holds; 3 000 000 000 is refused.
    o->RecItemByField("NUM").SetValue(Value(2147483647LL));
    // AMOUNT is two-place fixed point in 64 bits: (2^63 − 1)/100 = 92 233 720 368 547.758…, so .75
    // is the largest value that fits.
    o->RecItemByField("AMOUNT").SetValue(92233720368547.75);
    Write([&] { o->Post(); });
    EXPECT_EQ(Load("ORD", model.rows["ORD:1"])->RecItemByField("NUM").value(), Value(2147483647LL));

    // A formula's result is checked like a typed value: the line is not written.
    const auto count = [&] { return tdb.Query("select count(*) from ORDLINE").asInteger(); };
    const qint64 before = count();
    auto line = std::make_unique<TRec>(*list, Obj("ORDLINE"));
    // The line is made under order 1 through its ORD_ID link, taking the parent's defaults.
    line->SetDefaultValues(Obj("ORDLINE")->ParentList.GetByFld(Obj("ORDLINE")->GetFldByField("ORD_ID")), model.rows["ORD:1"]);
    line->RecItemByField("QTY").SetValue(2000000);
    // Setting PRICE recomputes the line's sum, 2 000 000 × 1e14 = 2e20, and that result is
    // refused.
    EXPECT_MSG(line->RecItemByField("PRICE").SetValue(1e14),
               "Значение 200 000 000 000 000 000 000 слишком велико для поля \"Сумма\".");
    EXPECT_EQ(count(), before);

    // A currency rate posted the way the command line does.
    LoginAs(1);
    auto rate = NewRec("CURRATE");
    rate->RecItemByField("CURR_ID").SetValue(model.rows["CURR:USD"]);
    rate->RecItemByField("CURRATE_DATE").SetValue(EncodeDate(2021, 3, 20));
    // TypedValue parses text typed with space separators for the given field; 1e15 is beyond the
    // rate field.
    EXPECT_MSG(rate->RecItemByField("CURRATE_VALUE").SetValue(TypedValue(*db, *Obj("CURRATE")->GetFldByField("CURRATE_VALUE"),
                                                                         "1 000 000 000 000 000")),
               "Значение 1 000 000 000 000 000 слишком велико для поля \"Курс\".");
}

// A fixed-point value that fits its column is stored as typed, to its last
// place, however large: it travels as its column's scaled integer from the
// typed text to the statement and back, and a product of such values stays
// exact.
TEST_F(RecordTest, FixedPointValuesAreStoredAndComputedExactly)
{
    LoginAs(1);
    TFld* value = Obj("CURRATE")->GetFldByField("CURRATE_VALUE");
    // For each case, the text as typed, the column's decimal text as stored, and the text
    // formatted back.
    const struct Case {
        const char* typed;
        const char* stored;  // as the engine writes it out
        const char* shown;
    } cases[] = {
        {"99 999 999 999 999,9999", "99999999999999.9999", "99 999 999 999 999,9999"},
        {"922 337 203 685 477", "922337203685477.0000", "922 337 203 685 477,0000"},
        {"0,00005", "0.0001", "0,0001"},
        {"-12,34565", "-12.3457", "-12,3457"},
    };
    // Each case takes the next day of January 2022, so every rate is for a different date.
    int day = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto rate = NewRec("CURRATE");
        rate->RecItemByField("CURR_ID").SetValue(model.rows["CURR:USD"]);
        rate->RecItemByField("CURRATE_DATE").SetValue(EncodeDate(2022, 1, day++));
        rate->RecItemByField("CURRATE_VALUE").SetValue(TypedValue(*db, *value, QString::fromUtf8(c.typed)));
        Write([&] { rate->Post(); });
        const Value id = rate->RecId;
        // Casting to varchar reads the column's exact decimal text rather than a double.
        EXPECT_EQ(tdb.Query(QString("select cast(CURRATE_VALUE as varchar(40)) from CURRATE where CURRATE_ID = %1")
                                .arg(id.asInteger()))
                      .asString(),
                  QString::fromUtf8(c.stored));
        auto back = Load("CURRATE", id);
        // Formats back with ftNum184: four places and space separators, e.g. 0,00005 stored as
        // 0.0001 shows as "0,0001".
        EXPECT_EQ(db->VarToStrByFldType(back->RecItemByField("CURRATE_VALUE").value(), ftNum184, true),
                  QString::fromUtf8(c.shown));
    }
    // The rate has four places in 64 bits: (2^63 − 1)/10^4 = 922 337 203 685 477.5807, so 477 fits
    // and 478 does not.
    EXPECT_MSG(TypedValue(*db, *value, "922 337 203 685 478"),
               "Значение 922 337 203 685 478 слишком велико для поля \"Курс\".");

    LoginAs(model.u1);
    auto line = NewRec("ORDLINE");
    line->SetDefaultValues(Obj("ORDLINE")->ParentList.GetByFld(Obj("ORDLINE")->GetFldByField("ORD_ID")), model.rows["ORD:1"]);
    // LINESUM = QTY × PRICE: 7 × 12 345 678 901 234,56 = 86 419 752 308 641,92, checked to the
    // last cent.
    line->RecItemByField("QTY").SetValue(7);
    line->RecItemByField("PRICE").SetValue(TypedValue(*db, *Obj("ORDLINE")->GetFldByField("PRICE"), "12 345 678 901 234,56"));
    EXPECT_EQ(db->VarToStrByFldType(line->RecItemByField("LINESUM").value(), ftNum182, true), "86 419 752 308 641,92");
}

// CLIENTNAME holds ten characters, so the stored value is the first ten letters and spaces,
// "Длинное на", not a byte count that would split a letter.
TEST_F(RecordTest, LongCyrillicTextIsCutByCharactersWhenWritten)
{
    auto line = std::make_unique<TRec>(*list, Obj("ORDLINE"));
    line->SetDefaultValues(Obj("ORDLINE")->ParentList.GetByFld(Obj("ORDLINE")->GetFldByField("ORD_ID")),
                           model.rows["ORD:1"]);
    line->RecItemByField("CLIENTNAME").SetValue("Длинное название клиента");
    // The value is kept whole until it is written.
    EXPECT_EQ(line->RecItemByField("CLIENTNAME").AsString(), "Длинное название клиента");
    Write([&] { line->Post(); });
    EXPECT_EQ(tdb.Query(QStringLiteral("select CLIENTNAME from ORDLINE where ORDLINE_ID = %1").arg(line->RecId.asInteger()))
                  .asString(),
              "Длинное на");
}

TEST_F(RecordTest, ViolationsGiveTheSystemsMessagesAndRollBack)
{
    // Seeds a client with a comma, brackets and quotes in its name; the unique message must quote
    // it whole.
    LoginAs(model.u2);  // may add clients
    auto odd = NewRec("CLIENT");
    odd->RecItemByField("NAME").SetValue("Эпсилон, (тест) \"1\"");
    Write([&] { odd->Post(); });
    struct Case {
        const char* name;
        const char* table;
        std::function<void(TRec&)> fill;
        QString message;
    } cases[] = {
        {"unique", "CLIENT", [](TRec& r) { r.RecItemByField("NAME").SetValue("Альфа"); },
         "Попытка нарушения уникальности полей (Название = 'Альфа') объекта \"Клиент\"."},
        {"unique with commas and brackets", "CLIENT", [](TRec& r) { r.RecItemByField("NAME").SetValue("Эпсилон, (тест) \"1\""); },
         "Попытка нарушения уникальности полей (Название = 'Эпсилон, (тест) \"1\"') объекта \"Клиент\"."},
        {"foreign key", "CLIENT", [](TRec& r) {
             r.RecItemByField("NAME").SetValue("Новый");
             // No city has this key, so the foreign key is violated.
             r.RecItemByField("CITY_ID").SetValue(999999);
         },
         "Попытка нарушения целостности поля \"Город\" объекта \"Клиент\"."},
        {"mandatory", "CLIENT", [](TRec&) {}, "Поле \"Название\" обязательно к заполнению."},
    };
    const qint64 before = tdb.Query("select count(*) from CLIENT").asInteger();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = NewRec(c.table);
        c.fill(*r);
        // After each refusal no transaction stays open and the client count is unchanged.
        EXPECT_MSG(Write([&] { r->Post(); }), c.message);
        EXPECT_FALSE(db->ActiveTransaction());
        EXPECT_EQ(tdb.Query("select count(*) from CLIENT").asInteger(), before);
    }
}

TEST_F(RecordTest, RightsOnLoadingAndEditing)
{
    // Order 4 belongs to u3: u1 has neither a user nor a group row for him.
    EXPECT_MSG(Load("ORD", model.rows["ORD:4"]), "Запись объекта \"Заказ\" не найдена или у вас нет к ней доступа.");
    // Order 2 belongs to u2: u1 may open it but not edit it (the user row gives ReadCrd).
    auto r = Load("ORD", model.rows["ORD:2"]);
    // The user row gives read access to the card but not edit access.
    EXPECT_TRUE(r->CanAcc(aReadCrd));
    EXPECT_FALSE(r->CanAcc(aEdit));
    r->RecItemByField("NUM").SetValue(5);
    // Edit rights are checked on Post, so SetValue alone went through.
    EXPECT_MSG(Write([&] { r->Post(); }), "У вас нет доступа редактировать эту запись объекта \"Заказ\".");
    LoginAs(model.u2);
    auto city = NewRec("CITY");
    city->RecItemByField("NAME").SetValue("Тверь");
    // u2 may add clients but not cities.
    EXPECT_MSG(Write([&] { city->Post(); }), "У вас нет доступа добавлять записи в объект \"Город\".");
}

// A user who may edit users' cards cannot reach the rights through them: the
// card shows no tabs of rights rows, and a row written or deleted all the
// same is refused.
TEST_F(RecordTest, RightsRowsAreNotWrittenByAUserWithoutTheRightsWindow)
{
    LoginAs(model.u1);
    // Loads the detail tabs of u1's USR card. No tab's child object may report a Meta; the table
    // of any that does is printed.
    TDetBk book(*list);
    book.LoadByUser(Obj("USR"), model.u1);
    for (const TDep* d : book.DepList)
        EXPECT_FALSE(d->ChildFld->Obj->Meta()) << d->ChildFld->Obj->Table().toStdString();
    const QString msg = "Права пользователей может менять только пользователь с правом \"Права доступа\".";
    // A new UOA row that would grant u1 full access to ORDLINE.
    TRec grant(*list, Obj("UOA"));
    grant.SetDefaultValues();
    grant.RecItemByField("USR_ID").SetValue(model.u1);
    grant.RecItemByField("OBJ_ID").SetValue(model.objs["ORDLINE"]);
    grant.RecItemByField("NOOWNACC_ID").SetValue(db->AccToCode(aFull));
    {
        // The transaction is never committed and is undone when it leaves scope.
        ChangeTransaction tr(*db);
        EXPECT_MSG(grant.Post(), msg);
    }
    // Takes an existing UUA row belonging to one of u1's UOA rows.
    const qint64 uua = tdb.Query(QString("select first 1 U.UUA_ID from UUA U join UOA O on O.UOA_ID = U.UOA_ID where "
                                         "O.USR_ID = %1").arg(model.u1)).asInteger();
    TRec level(*list, Obj("UUA"));
    level.AddAllToSelect();
    level.SetRecId(uua);
    level.RecItemByField("ACC_ID").SetValue(db->AccToCode(aFull));
    {
        ChangeTransaction tr(*db);
        EXPECT_MSG(level.Post(), msg);
    }
    {
        ChangeTransaction tr(*db);
        EXPECT_MSG(level.Delete(), msg);
    }
    // A delete check on UGA is refused with the same message.
    EXPECT_MSG(Obj("UGA")->CheckDelete(Value(), Value(), Value()), msg);
    // The UUA row still holds ReadCrd.
    EXPECT_EQ(tdb.Query(QString("select ACC_ID from UUA where UUA_ID = %1").arg(uua)).asInteger(),
              db->AccToCode(aReadCrd).asInteger());
    // The administrator may.
    LoginAs(1);
    // Reads the row again after the login change before editing it.
    level.SetRecId(uua);
    level.RecItemByField("ACC_ID").SetValue(db->AccToCode(aEdit));
    ChangeTransaction tr(*db);
    level.Post();
    tr.Commit();
    EXPECT_EQ(tdb.Query(QString("select ACC_ID from UUA where UUA_ID = %1").arg(uua)).asInteger(),
              db->AccToCode(aEdit).asInteger());
}

TEST_F(RecordTest, FormulasThroughLinksParentReferenceAndCounter)
{
    TDep* toOrder = Obj("ORDLINE")->ParentList.GetByFld(Obj("ORDLINE")->GetFldByField("ORD_ID"));
    auto line = std::make_unique<TRec>(*list, Obj("ORDLINE"));
    // A line under order 1 takes the order's client, its client's name and the next line number.
    line->SetDefaultValues(toOrder, model.rows["ORD:1"]);
    // Through two links: the order's client's name; the parent's client copied; a line number.
    EXPECT_EQ(line->RecItemByField("CLIENTNAME").AsString(), "Альфа");
    EXPECT_EQ(line->RecItemByField("CLIENT_ID").value(), Value(model.rows["CLIENT:Альфа"]));
    // The counter is taken when defaults are set, not on Post, so the next line of order 1 gets 2.
    EXPECT_EQ(line->RecItemByField("LINENO").value(), Value(1));
    line->RecItemByField("QTY").SetValue(3);
    line->RecItemByField("PRICE").SetValue(2.5);
    // LINESUM = 3 × 2.5 = 7.5.
    EXPECT_EQ(line->RecItemByField("LINESUM").value(), Value(7.5));
    // Moving the line to another order refetches through the links.
    line->RecItemByField("ORD_ID").SetValue(model.rows["ORD:2"]);
    EXPECT_EQ(line->RecItemByField("CLIENTNAME").AsString(), "Бета");
    auto second = std::make_unique<TRec>(*list, Obj("ORDLINE"));
    second->SetDefaultValues(toOrder, model.rows["ORD:1"]);
    EXPECT_EQ(second->RecItemByField("LINENO").value(), Value(2));
    // The same record object made anew for another order, then without one, computes afresh.
    line->SetDefaultValues(toOrder, model.rows["ORD:3"]);
    EXPECT_EQ(line->RecItemByField("CLIENTNAME").AsString(), "Гамма");
    EXPECT_EQ(line->RecItemByField("CLIENT_ID").value(), Value(model.rows["CLIENT:Гамма"]));
    line->RecItemByField("QTY").SetValue(4);
    line->RecItemByField("PRICE").SetValue(1.5);
    EXPECT_EQ(line->RecItemByField("LINESUM").value(), Value(6.0));
    // Without a parent, the values reached through the link are null.
    line->SetDefaultValues();
    EXPECT_TRUE(line->RecItemByField("CLIENTNAME").value().isNull());
    EXPECT_TRUE(line->RecItemByField("CLIENT_ID").value().isNull());
    line->RecItemByField("ORD_ID").SetValue(model.rows["ORD:1"]);
    EXPECT_TRUE(line->RecItemByField("CLIENT_ID").value().isNull());  // made without a parent: no parent reference
    // Without a parent the parent reference stays empty.
    auto orphan = NewRec("ORDLINE");
    EXPECT_TRUE(orphan->RecItemByField("CLIENT_ID").value().isNull());
    EXPECT_TRUE(orphan->RecItemByField("LINENO").value().isNull());
    // The rate of the order's currency on its date.
    auto ord = NewRec("ORD");
    ord->RecItemByField("DT").SetValue(EncodeDate(2021, 3, 12).serial);
    ord->RecItemByField("CURR_ID").SetValue(model.rows["CURR:USD"]);
    // RATE looks up CURR_ID's rate on DT: USD on 12 March is 73.25.
    EXPECT_EQ(ord->RecItemByField("RATE").value(), Value(73.25));
}

TEST_F(RecordTest, AConcurrentChangeOfTheSameRecordIsReportedAndNothingIsWritten)
{
    // Another connection holds an uncommitted change of order 1.
    auto other = tdb.Connect();
    other->StartTransaction();
    // The other connection updates one row of ORD and keeps the change open.
    other->UpdRows("ORD", {"AMOUNT"}, {999.0}, {"ORD_ID"}, {model.rows["ORD:1"]}, 1);
    auto r = Load("ORD", model.rows["ORD:1"]);
    r->RecItemByField("AMOUNT").SetValue(5.0);
    r->RecItemByField("NUM").SetValue(77);
    // Post meets the held row and reports the concurrent change.
    EXPECT_MSG(Write([&] { r->Post(); }),
               "Запись изменил другой пользователь, пока вы с ней работали. Изменения не сохранены: обновите данные и "
               "повторите действие.");
    // No transaction stays open after the refusal.
    EXPECT_FALSE(db->ActiveTransaction());
    // Once the other change is undone, NUM is still the original 1.
    other->RollbackTransaction();
    EXPECT_EQ(tdb.Query(QStringLiteral("select NUM from ORD where ORD_ID = %1").arg(model.rows["ORD:1"])), Value(1));
}

// A counter whose row another user holds (his card is being saved, his
// import runs) is waited for a few seconds, then the user is told who holds
// it; the card does not freeze for minutes.
TEST_F(RecordTest, ACounterHeldByAnotherUserIsWaitedForBrieflyAndHeIsNamed)
{
    const qint64 order = model.rows["ORD:3"];
    auto other = tdb.Connect();
    // The other connection logs in as u2, whose name the message gives.
    TLogIn(*other).OpenDatabase({});
    TLogIn(*other).AsUser("u2");
    other->StartTransaction();
    // Holds order 3's LINECNT row uncommitted, the row the counter changes.
    other->UpdRows("ORD", {"LINECNT"}, {50}, {"ORD_ID"}, {order}, 1);
    LoginAs(model.u1);
    TObj* lines = Obj("ORDLINE");
    TDep* toOrder = lines->ParentList.GetByFld(lines->GetFldByField("ORD_ID"));
    TRec rec(*list, lines);
    QElapsedTimer waited;
    waited.start();
    // Taking the next LINENO must change LINECNT, so SetDefaultValues waits, then fails naming the
    // holder.
    EXPECT_MSG_STARTS(rec.SetDefaultValues(toOrder, order),
                      "Значение счетчика \"Строк выдано\" не получено: запись объекта \"Заказ\" сейчас изменяет Петров");
    // The wait lasts at least 4 and under 10 seconds.
    EXPECT_GE(waited.elapsed(), 4000);
    EXPECT_LT(waited.elapsed(), 10000);
    other->RollbackTransaction();
    // Once the row is released, the counter value is obtained.
    rec.SetDefaultValues(toOrder, order);
    EXPECT_FALSE(rec.RecItemByField("LINENO").value().isNull());
}

TEST_F(RecordTest, TwoConnectionsNeverShareACounterValue)
{
    const qint64 order = model.rows["ORD:3"];
    CloseSession(*db);
    std::vector<qint64> numbers[2];
    QString failed[2];
    // Each thread has its own session. Failures are kept as text, because an exception cannot
    // leave a thread.
    auto worker = [&](std::vector<qint64>& out, QString& failure) {
        try {
            auto d = OtherSession();
            TObjList& l = d->ObjList();
            TObj* lines = l.GetObjByTable("ORDLINE");
            TDep* toOrder = lines->ParentList.GetByFld(lines->GetFldByField("ORD_ID"));
            TRec rec(l, lines);
            // Only SetDefaultValues runs, 1000 times; each call takes a counter value without
            // posting a line.
            for (int i = 0; i < 1000; ++i) {
                rec.SetDefaultValues(toOrder, order);
                out.push_back(rec.RecItemByField("LINENO").AsInteger());
            }
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
    };
    std::thread a(worker, std::ref(numbers[0]), std::ref(failed[0])), b(worker, std::ref(numbers[1]), std::ref(failed[1]));
    a.join();
    b.join();
    EXPECT_EQ(failed[0], QString());
    EXPECT_EQ(failed[1], QString());
    std::set<qint64> all(numbers[0].begin(), numbers[0].end());
    all.insert(numbers[1].begin(), numbers[1].end());
    // 2000 distinct values from 1 to 2000 means no repeats and no gaps, and LINECNT ends at 2000.
    EXPECT_EQ(all.size(), 2000u);
    EXPECT_EQ(*all.begin(), 1);
    EXPECT_EQ(*all.rbegin(), 2000);
    EXPECT_EQ(tdb.Query(QStringLiteral("select LINECNT from ORD where ORD_ID = %1").arg(order)).asInteger(), 2000);
}

// Clerks adding lines to one order at the same time: the sum rule on the
// order changes its row for every line, and each waits for the others'
// short transactions instead of being told of a conflict. The order's sum
// and its count of lines come out exact.
TEST_F(RecordTest, ClerksAddingLinesToOneOrderAtOnceAllSucceed)
{
    const qint64 order = model.rows["ORD:1"];
    // Clears the stored amount before the sum rule is added.
    tdb.Exec({QStringLiteral("update ORD set AMOUNT = null where ORD_ID = %1").arg(order)});
    LoginAs(1);
    TObj* lines = Obj("ORDLINE");
    TDep* link = lines->ParentList.GetByFld(lines->GetFldByField("ORD_ID"));
    // The same sum rule as in the multi-program test: the order's AMOUNT follows its lines' PRICE.
    AddTriRule(*list, {ttAddSum, link, Obj("ORD")->GetFldByField("AMOUNT"), lines->GetFldByField("PRICE"), nullptr, 0},
               true);
    const qint64 before = tdb.Query(QStringLiteral("select count(*) from ORDLINE where ORD_ID = %1").arg(order)).asInteger();
    const qint64 counted = tdb.Query(QStringLiteral("select LINECNT from ORD where ORD_ID = %1").arg(order)).asInteger();
    CloseSession(*db);
    constexpr int kClerks = 4, kLines = 25;
    QStringList failures[kClerks];
    // Clerk n posts 25 lines at price n + 1.5. A refused post is recorded and the clerk goes on to
    // the next line.
    auto clerk = [&](int n) {
        try {
            auto d = OtherSession();
            TObjList& l = d->ObjList();
            TObj* ol = l.GetObjByTable("ORDLINE");
            TDep* toOrder = ol->ParentList.GetByFld(ol->GetFldByField("ORD_ID"));
            TRec rec(l, ol);
            for (int i = 0; i < kLines; ++i) {
                rec.SetDefaultValues(toOrder, order);
                rec.RecItemByField("QTY").SetValue(1);
                rec.RecItemByField("PRICE").SetValue(n + 1.5);
                try {
                    ChangeTransaction tr(*d);
                    rec.Post();
                    tr.Commit();
                } catch (const ExceptionPos& e) {
                    failures[n] << e.message();
                }
            }
        } catch (const std::exception& e) {
            failures[n] << QString::fromUtf8(e.what());
        }
    };
    std::vector<std::thread> threads;
    for (int n = 0; n < kClerks; ++n)
        threads.emplace_back(clerk, n);
    for (std::thread& t : threads)
        t.join();
    for (const QStringList& f : failures)
        EXPECT_TRUE(f.isEmpty()) << f.join("\n").toStdString();
    const QString ofOrder = QStringLiteral(" from ORDLINE where ORD_ID = %1").arg(order);
    // 4 × 25 = 100 lines. The count and LINECNT grow by 100, and AMOUNT equals the sum of the
    // prices.
    EXPECT_EQ(tdb.Query("select count(*)" + ofOrder).asInteger(), before + kClerks * kLines);
    EXPECT_EQ(tdb.Query(QStringLiteral("select O.AMOUNT - (select sum(PRICE)%1) from ORD O where ORD_ID = %2").arg(ofOrder).arg(order))
                  .asDouble(),
              0.0);
    EXPECT_EQ(tdb.Query(QStringLiteral("select LINECNT from ORD where ORD_ID = %1").arg(order)).asInteger(),
              counted + kClerks * kLines);
}

TEST_F(RecordTest, CopyingAnOrderCopiesItsLinesToTheNewOrder)
{
    const qint64 source = model.rows["ORD:1"];
    auto copy = NewRec("ORD");
    // With CopyChilds set, posting a record with COPY_OF = order 1 copies that order's one line
    // (QTY 2) to the new order.
    copy->CopyChilds = true;
    copy->RecItemByField("CLIENT_ID").SetValue(model.rows["CLIENT:Альфа"]);
    copy->RecItemByField("OWNER_ID").SetValue(model.u1);
    copy->RecItemByField("COPY_OF").SetValue(source);
    Write([&] { copy->Post(); });
    const qint64 id = copy->RecId.asInteger();
    EXPECT_EQ(tdb.Query(QStringLiteral("select count(*) from ORDLINE where ORD_ID = %1").arg(id)).asInteger(), 1);
    EXPECT_EQ(tdb.Query(QStringLiteral("select QTY from ORDLINE where ORD_ID = %1").arg(id)).asInteger(), 2);
    // The source keeps its own line.
    EXPECT_EQ(tdb.Query(QStringLiteral("select count(*) from ORDLINE where ORD_ID = %1").arg(source)).asInteger(), 1);
}

TEST_F(RecordTest, AFormulaCycleBeepsOnceAndUsesTheCurrentValue)
{
    TObj* lines = Obj("ORDLINE");
    TFld* qty = lines->GetFldByField("QTY");
    TFld* price = lines->GetFldByField("PRICE");
    // These builders leave Parent unset. list3 skips a null third child, so it also makes
    // two-child lists.
    auto node = [](TFrmlFunc func, std::vector<std::unique_ptr<TFrmlIt>> kids) {
        auto n = std::make_unique<TFrmlIt>();
        n->Func = func;
        n->FrmlItList = std::move(kids);
        return n;
    };
    auto field = [](TFld* f) {
        auto n = std::make_unique<TFrmlIt>();
        n->FldValue = f;
        return n;
    };
    auto constant = [](int v) {
        auto n = std::make_unique<TFrmlIt>();
        n->ConstValue = v;
        return n;
    };
    auto list3 = [](auto a, auto b, auto c) {
        std::vector<std::unique_ptr<TFrmlIt>> v;
        v.push_back(std::move(a));
        v.push_back(std::move(b));
        if (c)
            v.push_back(std::move(c));
        return v;
    };
    auto one = [](auto a) {
        std::vector<std::unique_ptr<TFrmlIt>> v;
        v.push_back(std::move(a));
        return v;
    };
    const qint64 order = model.rows["ORD:3"];
    TDep* toOrder = lines->ParentList.GetByFld(lines->GetFldByField("ORD_ID"));

    // A formula that reads its own field: If(Empty(QTY); 100; QTY + 1).
    qty->Frml.RootFrmlIt = node(ffIf, list3(node(ffEmpty, one(field(qty))), constant(100),
                                            node(ffAdd, list3(field(qty), constant(1), std::unique_ptr<TFrmlIt>()))));
    // FLD_HASFRML marks QTY as computed by its formula.
    qty->Set("FLD_HASFRML", 1);
    int beeps = 0;
    {
        TRec rec(*list, lines);
        // Beep counts the cycle warnings instead of sounding them.
        rec.Beep = [&] { ++beeps; };
        // QTY's formula reads QTY while computing it. The cycle beeps once and uses the current
        // null, so Empty is true and QTY is 100.
        rec.SetDefaultValues(toOrder, order);
        EXPECT_EQ(beeps, 1);
        EXPECT_EQ(rec.RecItemByField("QTY").value(), Value(100));
        // Every other formula still computes.
        EXPECT_EQ(rec.RecItemByField("CLIENTNAME").value(), Value("Гамма"));
        rec.RecItemByField("PRICE").SetValue(2.5);
        // LINESUM = 100 × 2.5 = 250.
        EXPECT_EQ(rec.RecItemByField("LINESUM").value(), Value(250.0));
    }

    // Two formulas that read each other: one beep per calculation, the rest computes.
    qty->Frml.RootFrmlIt = node(ffAdd, list3(field(price), constant(1), std::unique_ptr<TFrmlIt>()));
    price->Frml.RootFrmlIt = node(ffAdd, list3(field(qty), constant(1), std::unique_ptr<TFrmlIt>()));
    price->Set("FLD_HASFRML", 1);
    beeps = 0;
    TRec rec(*list, lines);
    rec.Beep = [&] { ++beeps; };
    rec.SetDefaultValues(toOrder, order);
    EXPECT_EQ(beeps, 1);
    // Each reads the other's current null, so null + 1 leaves both null.
    EXPECT_TRUE(rec.RecItemByField("QTY").value().isNull());
    EXPECT_TRUE(rec.RecItemByField("PRICE").value().isNull());
    EXPECT_EQ(rec.RecItemByField("CLIENTNAME").value(), Value("Гамма"));
}
