// The database object against a real embedded database: connecting and its
// checks, the statement routines, the change transaction and the statement log.
#include "support/Expect.h"
#include "support/TestDatabase.h"

#include "db/CreateDatabase.h"
#include "db/ReadAlongside.h"
#include "db/TDB.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvanta;
using korvanta::test::SqlLogCapture;
using korvanta::test::TestDatabase;

namespace {

void SetInfoRaw(const TestDatabase& tdb, const char* sid, const QString& value)
{
    // Writes the INFO value with a statement of its own, outside TDB, so a test can store values
    // TDB would refuse, such as a prodid that is not a number. The value and the sid are pasted
    // into the text exactly as given.
    tdb.Exec({QStringLiteral("update INFO set INFO_VALUE = '%1' where INFO_SID = '%2'").arg(value, QLatin1String(sid))});
}

}  // namespace

TEST(TDBConnect, RefusesForeignNewerOrBrokenDatabases)
{
    // Each case writes prodid, dbver and UpdateStatus before connecting. The first case, 1, 21 and
    // 0, is the state that connects, and each other case changes one value from it.
    struct Case {
        const char* name;
        QString prodid, dbver, status;
        const char* message;  // empty: connects
    } cases[] = {
        {"current", "1", "21", "0", ""},
        {"foreign product", "2", "21", "0", "Обнаружена чужая база."},
        {"too new", "1", "22", "0", "Обнаружена слишком новая база."},
        {"upgrade running or stopped half way", "1", "21", "1",
         "База сейчас обновляется. Запустите программу позже.\nЕсли обновление было прервано, администратор может "
         "завершить его командой \"korvanta-admin upgrade\" (она сначала делает резервную копию базы)."},
        {"damaged", "1", "21", "2",
         "База испорчена последним обновлением.\nАдминистратор может завершить обновление командой \"korvanta-admin "
         "upgrade\" или восстановить базу из резервной копии, сделанной перед обновлением."},
        {"unknown state", "1", "21", "7", "База находится в неизвестном состоянии \"Код: 7\". Обратитесь к разработчикам."},
        {"prodid not a number", "x", "21", "0", "'x' is not a valid integer value"},
        {"status not a number", "1", "21", "?", "'?' is not a valid integer value"},
    };
    // A fresh database for each case keeps one case's INFO values out of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDatabase tdb;
        SetInfoRaw(tdb, "prodid", c.prodid);
        SetInfoRaw(tdb, "dbver", c.dbver);
        SetInfoRaw(tdb, "UpdateStatus", c.status);
        TDB db;
        db.SetConnectParams(tdb.params());
        // An empty expected message means the connection must succeed.
        if (QString::fromUtf8(c.message).isEmpty()) {
            db.Connect();
            EXPECT_TRUE(db.Connected);
        } else {
            EXPECT_MSG(db.Connect(), QString::fromUtf8(c.message));
            // After a refusal, neither the Connected flag nor an open attachment is left behind.
            EXPECT_FALSE(db.Connected);
            EXPECT_FALSE(db.attachment().isOpen());
        }
    }
}

TEST(TDBConnect, RefusesAGuidThatDoesNotParse)
{
    TestDatabase tdb;
    SetInfoRaw(tdb, "guid", "{not-a-guid}");
    TDB db;
    db.SetConnectParams(tdb.params());
    // An unparsable guid is refused with the stored text quoted, and GuidStr stays empty rather
    // than holding the bad value.
    EXPECT_MSG(db.Connect(), "Идентификатор базы (параметр \"guid\" таблицы INFO) испорчен: \"{not-a-guid}\". "
                             "Обратитесь к администратору.");
    EXPECT_FALSE(db.Connected);
    EXPECT_TRUE(db.GuidStr.isEmpty());
}

TEST(TDBConnect, ForeignProductIsRefusedBeforeAnythingElseIsRead)
{
    TestDatabase tdb;
    SetInfoRaw(tdb, "prodid", "2");
    SqlLogCapture log;
    TDB db;
    db.SetConnectParams(tdb.params());
    EXPECT_MSG(db.Connect(), "Обнаружена чужая база.");
    // Only one statement was logged, so the product check is the first read, and its refusal stops
    // everything after it.
    EXPECT_EQ(log.Statements().size(), 1);
}

TEST(TDBConnect, VersionOneSkipsTheStatusCheck)
{
    TestDatabase tdb;
    SetInfoRaw(tdb, "dbver", "1");
    SetInfoRaw(tdb, "UpdateStatus", "2");  // would refuse, but version 1 has no status yet
    TDB db;
    db.SetConnectParams(tdb.params());
    // Not refused as damaged: the upgrade starts.
    std::vector<int> steps;
    // Every progress position the upgrade reports is recorded. A first position of 1 shows that
    // the upgrade path began, instead of the status check refusing the database.
    db.NotifyPosition = [&](int, int, int pos) { steps.push_back(pos); };
    try {
        // An ExceptionPos raised during the upgrade is swallowed, since the test only asks whether
        // the upgrade started.
        db.Connect();
    } catch (const ExceptionPos&) {
    }
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), 1);
}

TEST(TDBConnect, NewGuidIsCommittedEvenWhenALaterCheckFails)
{
    TestDatabase tdb;
    SetInfoRaw(tdb, "dbver", "22");
    TDB db;
    db.SetConnectParams(tdb.params());
    // The refusal for a database that is too new comes after a GUID has already been written and
    // committed.
    EXPECT_MSG(db.Connect(), "Обнаружена слишком новая база.");
    const QString stored = tdb.Query("select INFO_VALUE from INFO where INFO_SID = 'guid'").asString();
    // 38 characters are the 36 of a UUID's text plus the two braces checked next.
    EXPECT_EQ(stored.size(), 38);
    EXPECT_TRUE(stored.startsWith(u'{') && stored.endsWith(u'}'));
    EXPECT_EQ(stored, db.GuidStr);

    // The next connection keeps the stored GUID.
    SetInfoRaw(tdb, "dbver", "21");
    TDB again;
    again.SetConnectParams(tdb.params());
    // With dbver back at 21, the connection succeeds. It reads the stored GUID instead of making a
    // new one, and parses that GUID into Guid.
    again.Connect();
    EXPECT_EQ(again.GuidStr, stored);
    EXPECT_EQ(again.Guid, QUuid::fromString(stored));
}

TEST(TDBConnect, DisconnectClosesAndAllowsReconnect)
{
    TestDatabase tdb;
    auto db = tdb.Connect();
    db->StartTransaction();
    db->InsRow("CURR", {"CURR_NAME"}, {"EUR"}, false);
    db->Disconnect();  // ends the open change transaction with a rollback
    EXPECT_FALSE(db->Connected);
    EXPECT_FALSE(db->ActiveTransaction());
    // The same object reconnects; a count of 0 shows that the insert was never committed.
    db->Connect();
    EXPECT_EQ(tdb.Query("select count(*) from CURR").asInteger(), 0);
}

TEST(TDBLogin, MatchesLoginAndHash)
{
    TestDatabase tdb;
    auto db = tdb.Connect();
    // The stored admin hash is that of the empty password; a match sets the current user's id and
    // name.
    EXPECT_TRUE(db->Login("admin", PasswordHash("")));
    EXPECT_EQ(db->CurrentUserId, 1);
    EXPECT_EQ(db->CurrentUserName, "Администратор");
    // A failed login resets the user to id 0 and an empty name, so a wrong password does not leave
    // the previous user in place.
    EXPECT_FALSE(db->Login("admin", PasswordHash("wrong")));
    EXPECT_EQ(db->CurrentUserId, 0);
    EXPECT_EQ(db->CurrentUserName, "");
    // Logins compare without regard to case, as every text column does.
    EXPECT_TRUE(db->Login("ADMIN", PasswordHash("")));
}

TEST(PasswordHash, IsSha1OfWindows1251BytesInBase64)
{
    // ASCII text has the same bytes in Windows-1251, so these expectations are the plain SHA-1 of
    // those bytes in base64.
    EXPECT_EQ(PasswordHash(""), "2jxv1g1nWw0hTu/nzXZLeN/RZqe=");
    EXPECT_EQ(PasswordHash("abc"), "qZs+LnfWnPs2YfGwvWKTgQeC5O4=");
    // "пароль" in Windows-1251 is EF E0 F0 EE EB FC.
    EXPECT_EQ(PasswordHash("пароль"), QString::fromLatin1(QCryptographicHash::hash(
                                          QByteArray("\xEF\xE0\xF0\xEE\xEB\xFC"), QCryptographicHash::Sha1)
                                          .toBase64()));
}

TEST(TDBStatements, SelValsReadsOneValue)
{
    TestDatabase tdb;
    auto db = tdb.Connect();
    // SelVals selects one column where each condition column equals its value, with the conditions
    // joined by "and", as the logged text in StatementLogShowsTextAndParameters shows.
    EXPECT_EQ(db->SelVals("PARAMS_CONFNAME", "PARAMS", {"PARAMS_ID"}, {1}).asString(),
              "Универсальная программа учета");
    // A lookup that matches no row is an error, not a null.
    EXPECT_MSG(db->SelVals("USR_NAME", "USR", {"USR_LOGIN"}, {"nobody"}),
               "TMain.SelVals: Запрос вернул пустой результат.");
    // A matching row with a null column gives null, not a failure.
    EXPECT_TRUE(db->SelVals("USRGRP_ID", "USR", {"USR_LOGIN", "USR_ID"}, {"admin", 1}).asInteger() == 1);
    EXPECT_TRUE(db->SelVals("FLD_SID", "FLD", {"FLD_ID"}, {1}).isNull());
    // Text compares without regard to case.
    EXPECT_EQ(db->SelVals("USR_ID", "USR", {"USR_NAME"}, {"АДМИНИСТРАТОР"}).asInteger(), 1);
}

TEST(TDBStatements, InsRowWithAndWithoutReturnedKey)
{
    TestDatabase tdb;
    auto db = tdb.Connect();
    db->StartTransaction();
    // With the last argument true, InsRow returns the key given to the new row; with false, it
    // returns 0.
    const qint64 id = db->InsRow("CURR", {"CURR_NAME", "CURR_BASE"}, {"RUB", 1}, true);
    EXPECT_GT(id, 0);
    EXPECT_EQ(db->InsRow("CURR", {"CURR_NAME", "CURR_BASE"}, {"USD", 0}, false), 0);
    db->CommitTransaction();
    EXPECT_EQ(db->SelVals("CURR_NAME", "CURR", {"CURR_ID"}, {id}).asString(), "RUB");
    // The key without a returned id came from the same sequence.
    EXPECT_EQ(db->SelVals("CURR_ID", "CURR", {"CURR_NAME"}, {"USD"}).asInteger(), id + 1);
}

TEST(TDBStatements, UpdRowsUsesSeparateWhereParameters)
{
    TestDatabase tdb;
    auto db = tdb.Connect();
    db->StartTransaction();
    const qint64 id = db->InsRow("CURR", {"CURR_NAME"}, {"RUB"}, true);
    SqlLogCapture log;
    // One column both in the set list and in the condition.
    db->UpdRows("CURR", {"CURR_NAME"}, {"RUR"}, {"CURR_NAME"}, {"RUB"}, 1);
    db->CommitTransaction();
    // Condition parameters carry a "w" prefix, so :CURR_NAME binds the new value "RUR" and
    // :wCURR_NAME binds the old value "RUB" without clashing. The last argument, 1, is the number
    // of rows the update must touch.
    EXPECT_EQ(log.Statements().value(0), "update CURR set\nCURR_NAME = :CURR_NAME\nwhere\nCURR_NAME = :wCURR_NAME");
    EXPECT_EQ(db->SelVals("CURR_NAME", "CURR", {"CURR_ID"}, {id}).asString(), "RUR");
}

TEST(TDBStatements, CountMismatchLeavesTheTransactionForTheCallerToRollBack)
{
    TestDatabase tdb;
    auto db = tdb.Connect();
    {
        // Both rows leave CURR_BASE unset; the check after each rollback expects both of them to
        // read 0.
        ChangeTransaction tr(*db);
        db->InsRow("CURR", {"CURR_NAME"}, {"RUB"}, false);
        db->InsRow("CURR", {"CURR_NAME"}, {"USD"}, false);
        tr.Commit();
    }
    // Each call expects one row, but its condition matches two rows or none. ExecSQL fills %d with
    // 1 and expects 3 rows where only 2 exist.
    struct Case {
        const char* name;
        std::function<void(TDB&)> call;
        const char* message;
    } cases[] = {
        {"update",
         [](TDB& d) { d.UpdRows("CURR", {"CURR_BASE"}, {1}, {"CURR_BASE"}, {0}, 1); },
         "В таблице \"CURR\" обновилось не 1 записей, а 2 записей."},
        {"update none",
         [](TDB& d) { d.UpdRows("CURR", {"CURR_BASE"}, {1}, {"CURR_NAME"}, {"GBP"}, 1); },
         "В таблице \"CURR\" обновилось не 1 записей, а 0 записей."},
        {"delete",
         [](TDB& d) { d.DelRows("CURR", {"CURR_BASE"}, {0}, 1); },
         "В таблице \"CURR\" удалилось не 1 записей, а 2 записей."},
        {"exec",
         [](TDB& d) { d.ExecSQL("update CURR set CURR_BASE = %d", {1}, 3); },
         "Не удалось обновить нужное количество записей (2 из 3)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db->StartTransaction();
        EXPECT_MSG(c.call(*db), QString::fromUtf8(c.message));
        // The mismatch is raised after the statement has run, with the transaction still open, so
        // undoing its changes is up to the caller.
        ASSERT_TRUE(db->ActiveTransaction());
        db->RollbackTransaction();
        // Nothing of the failed statement survives the rollback.
        EXPECT_EQ(tdb.Query("select count(*) from CURR where CURR_BASE = 0").asInteger(), 2);
    }
}

TEST(TDBStatements, ChangeTransactionRollsBackWhenLeftByAnException)
{
    TestDatabase tdb;
    auto db = tdb.Connect();
    try {
        ChangeTransaction tr(*db);
        // This insert succeeds, and it is undone together with the failing insert below.
        db->InsRow("CURR", {"CURR_NAME"}, {"RUB"}, false);
        db->InsRow("CURRATE", {"CURR_ID", "CURRATE_DATE", "CURRATE_VALUE"}, {999, EncodeDate(2021, 1, 1), 1.5},
                   false);  // no currency 999: a foreign-key violation
        tr.Commit();
        // This line is reached only if the second insert did not throw.
        FAIL();
    } catch (const FbError& e) {
        EXPECT_TRUE(e.message().contains("FK_CURRATE_CURR_ID")) << e.message().toStdString();
    }
    // Leaving the block through the exception destroyed the uncommitted ChangeTransaction, which
    // rolled back: no transaction stays open, and the first currency is gone.
    EXPECT_FALSE(db->ActiveTransaction());
    EXPECT_EQ(tdb.Query("select count(*) from CURR").asInteger(), 0);
}

TEST(TDBStatements, ValuesRoundTripThroughColumns)
{
    TestDatabase tdb;
    auto db = tdb.Connect();
    db->StartTransaction();
    // Single and double quotes both come back unchanged.
    const qint64 curr = db->InsRow("CURR", {"CURR_NAME"}, {"Рубль 'тест' \"кавычки\""}, true);
    const TDateTime day = EncodeDate(2021, 3, 15);
    // 1.00005 lies halfway between 1.0000 and 1.0001 in the four-decimal column; rounding away
    // from zero stores 1.0001, which is checked below.
    db->InsRow("CURRATE", {"CURR_ID", "CURRATE_DATE", "CURRATE_VALUE"}, {curr, day, 1.00005}, false);
    db->CommitTransaction();
    EXPECT_EQ(db->SelVals("CURR_NAME", "CURR", {"CURR_ID"}, {curr}).asString(), "Рубль 'тест' \"кавычки\"");
    Value date = db->SelVals("CURRATE_DATE", "CURRATE", {"CURR_ID"}, {curr});
    ASSERT_EQ(date.kind(), Value::Kind::DateTime);
    // EncodeDate(2021, 3, 15) gives serial 44270, and the date column returns that same serial.
    EXPECT_EQ(date.dateTimeValue().serial, 44270);
    // A four-decimal column keeps the decimal value, rounded half away from zero.
    EXPECT_DOUBLE_EQ(db->SelVals("CURRATE_VALUE", "CURRATE", {"CURR_ID"}, {curr}).asDouble(), 1.0001);
    // A date column keeps the day of a moment, before the base date too.
    for (const auto& [moment, expected] : std::vector<std::pair<double, double>>{{44270.75, 44270}, {-1.25, -1}, {0.5, 0}}) {
        // Each moment is written and read back with its fraction dropped toward zero: 44270.75
        // gives 44270, -1.25 gives -1 rather than -2, and 0.5 gives 0.
        db->StartTransaction();
        db->UpdRows("CURRATE", {"CURRATE_DATE"}, {TDateTime{moment}}, {"CURR_ID"}, {curr});
        db->CommitTransaction();
        EXPECT_EQ(db->SelVals("CURRATE_DATE", "CURRATE", {"CURR_ID"}, {curr}).dateTimeValue().serial, expected) << moment;
    }
}

TEST(TDBStatements, ASavedRowReadsAsItDidWhileTheStatementReadsOn)
{
    TestDatabase tdb;
    auto db = tdb.Connect();
    auto q = db->CreateIBSQLS(false);
    // The union gives two rows. Column 4 is null in the first row and 5 in the second, and column
    // 6 is a text blob.
    q->SetSQL(QStringLiteral(
        "select cast(1 as integer) I, cast('один' as varchar(20)) S, cast(2.5 as numeric(18,2)) N, "
        "cast('2021-03-15' as date) D, cast(null as integer) Z, cast(0.25 as double precision) F, "
        "cast('текст' as blob sub_type text) B from RDB$DATABASE "
        "union all select 2, 'два', -3.75, '2021-03-16', 5, 1e10, 'другой' from RDB$DATABASE"));
    q->ExecQuery();
    // RowMessage exposes the current row's raw buffer, which is copied here into a QByteArray that
    // outlives the move to the next row.
    const QByteArray first = q->RowMessage().toByteArray();
    std::vector<Value> firstValues;
    // The first six values are read from the live row, to be compared later with what the saved
    // buffer yields.
    for (int i = 0; i < 6; ++i)
        firstValues.push_back(q->Field(i));
    EXPECT_EQ(q->Field(6).asString(), "текст");
    q->Next();
    ASSERT_FALSE(q->Eof());
    const QByteArray second = q->RowMessage().toByteArray();
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // FieldIn decodes a column from a given buffer. The first row's copy still yields its own
        // values after Next, and the second row's copy matches the live row.
        EXPECT_EQ(q->FieldIn(first, i), firstValues[static_cast<size_t>(i)]);
        EXPECT_EQ(q->FieldIn(second, i), q->Field(i));
    }
    EXPECT_EQ(q->FieldIn(first, 1).asString(), "один");
    EXPECT_TRUE(q->FieldIn(first, 4).isNull());
    EXPECT_EQ(q->FieldIn(second, 4).asInteger(), 5);
    // A blob needs the connection, which a saved row may be read without.
    EXPECT_MSG(q->FieldIn(first, 6), "Column 6 of a saved row is a blob");
    // A buffer cut down to 8 bytes is refused instead of being decoded.
    EXPECT_MSG(q->FieldIn(first.left(8), 0), "The row does not belong to the statement");
    q->Close();
}

TEST(TDBStatements, RowsReadAlongsideArriveWholeInOrderAndAFailureStopsThem)
{
    TestDatabase tdb;
    auto db = tdb.Connect();
    auto q = db->CreateIBSQLS(false);
    // Ten thousand rows: many batches for the other thread; with a blob
    // column the rows are taken on the reading thread, the blob read as it comes.
    const QString rows = QStringLiteral(
        "with recursive N(I) as (select 0 from RDB$DATABASE union all select I + 1 from N where I < 99) "
        "select A.I * 100 + B.I + 1, 'Строка ' || (A.I * 100 + B.I + 1)%1 from N A cross join N B order by 1");
    // The query runs twice: once with nothing in place of %1, and once with a blob column added as
    // the third column.
    for (const QString& blob : {QString(), QStringLiteral(", cast('Текст' as blob sub_type text)")}) {
        SCOPED_TRACE(blob.toStdString());
        // N counts from 0 to 99, and crossing two copies gives 100 × 100 = 10,000 rows numbered
        // A.I * 100 + B.I + 1, from 1 to 10,000, in that order.
        q->SetSQL(rows.arg(blob));
        q->ExecQuery();
        std::vector<qint64> seen;
        QStringList texts;
        // ReadAlongside hands each row's buffer to the callback and returns how many rows were
        // taken; FieldIn decodes from that buffer.
        const qint64 read = ReadAlongside(*q, [&](QByteArrayView row) {
            seen.push_back(q->FieldIn(row, 0).asInteger());
            // Rows 1000, 2000, and so on up to 10000 each save one text, giving 10 texts. Without
            // the blob, the text is column 1's "Строка n"; with it, the text is the blob in column
            // 2.
            if (seen.back() % 1000 == 0)
                texts << q->FieldIn(row, blob.isEmpty() ? 1 : 2).asString();
        });
        q->Close();
        EXPECT_EQ(read, 10000);
        ASSERT_EQ(seen.size(), 10000u);
        // Checks that each position holds its own number, so no row was lost, doubled or
        // reordered.
        for (size_t i = 0; i < seen.size(); ++i)
            if (seen[i] != static_cast<qint64>(i) + 1)
                FAIL() << "row " << i << " is " << seen[i];
        EXPECT_EQ(texts.size(), 10);
        EXPECT_EQ(texts.value(9), blob.isEmpty() ? "Строка 10000" : "Текст");
        // A refusal of the taking ends the reading and is raised where it was asked for.
        q->ExecQuery();
        qint64 taken = 0;
        EXPECT_MSG(ReadAlongside(*q,
                                 [&](QByteArrayView) {
                                     // The 300th row taken raises an error. ReadAlongside rethrows
                                     // it, and the count stays at 300, so no row after it reached
                                     // the callback.
                                     if (++taken == 300)
                                         RaiseMsg(QStringLiteral("Хватит"));
                                 }),
                   "Хватит");
        q->Close();
        EXPECT_EQ(taken, 300);
        // So does the caller's own stop, before the row it is asked about.
        q->ExecQuery();
        taken = 0;
        // Before each next row, the stop callback receives the number of rows taken so far. It
        // allows n from 0 to 699 and refuses at 700, so 700 rows are taken and 700 is returned.
        EXPECT_EQ(ReadAlongside(*q, [&](QByteArrayView) { ++taken; }, [](qint64 n) { return n < 700; }), 700);
        q->Close();
        EXPECT_EQ(taken, 700);
    }
}

TEST(TDBStatements, NumbersOutsideTheColumnAreRefusedBeforeTheyAreWritten)
{
    TestDatabase tdb;
    auto db = tdb.Connect();
    ChangeTransaction tr(*db);
    const qint64 curr = db->InsRow("CURR", {"CURR_NAME"}, {"EUR"}, true);
    const TDateTime day = EncodeDate(2021, 3, 15);
    // numeric(18, 4) holds 922 337 203 685 477 at most; an integer column 2 147 483 647.
    EXPECT_MSG(db->InsRow("CURRATE", {"CURR_ID", "CURRATE_DATE", "CURRATE_VALUE"}, {curr, day, 1e15}, false),
               "Значение 1000000000000000 не помещается в столбец \"CURRATE_VALUE\".");
    // An integer value is checked the same way as the double 1e15 above.
    EXPECT_MSG(db->InsRow("CURRATE", {"CURR_ID", "CURRATE_DATE", "CURRATE_VALUE"}, {curr, day, Value(1000000000000000LL)}, false),
               "Значение 1000000000000000 не помещается в столбец \"CURRATE_VALUE\".");
    // 3,000,000,000 exceeds 2,147,483,647, the most the integer column CURR_ID can hold.
    EXPECT_MSG(db->InsRow("CURRATE", {"CURR_ID", "CURRATE_DATE", "CURRATE_VALUE"}, {Value(3000000000LL), day, 1.5}, false),
               "Значение 3000000000 не помещается в столбец \"CURR_ID\".");
    // 922337203685476.5 is just under the numeric(18, 4) limit. It goes through in the same
    // transaction that the three refusals left open.
    db->InsRow("CURRATE", {"CURR_ID", "CURRATE_DATE", "CURRATE_VALUE"}, {curr, day, 922337203685476.5}, false);
    tr.Commit();
    // The stored value reads back equal to the double that was written.
    EXPECT_EQ(db->SelVals("CURRATE_VALUE", "CURRATE", {"CURR_ID"}, {curr}), Value(922337203685476.5));
}

TEST(TDBStatements, GeneratorsAndInfo)
{
    TestDatabase tdb;
    auto db = tdb.Connect();
    // GetGenId adds its step to the sequence and returns the result. Step 0 reads the value
    // unchanged, so the next step-1 call gives now + 1.
    const qint64 now = db->GetGenId("CURR_ID", 0);
    EXPECT_EQ(db->GetGenId("CURR_ID", 1), now + 1);
    db->StartTransaction();
    // After the sequence is set to 100, the next step-1 call returns 101.
    db->SetGenId("CURR_ID", 100);
    db->CommitTransaction();
    EXPECT_EQ(db->GetGenId("CURR_ID", 1), 101);

    EXPECT_EQ(db->GetInfo("dbver"), "21");
    // A parameter that does not exist is an error naming it.
    EXPECT_MSG(db->GetInfo("nothing"), "TMain.GetInfo: Параметр \"nothing\" не найден в БД.");
    // With the last argument true, SetInfo leaves no transaction open, whether it succeeds or
    // fails.
    db->SetInfo("UpdateStatus", "0", true);
    EXPECT_FALSE(db->ActiveTransaction());
    EXPECT_MSG(db->SetInfo("nothing", "1", true), "TMain.SetInfo: Параметр \"nothing\" не найден в БД.");
    EXPECT_FALSE(db->ActiveTransaction());
}

TEST(TDBStatements, RefuseUnsafeNamesBeforeAnyStatementRuns)
{
    TestDatabase tdb;
    auto db = tdb.Connect();
    SqlLogCapture log;
    db->StartTransaction();
    // Names are checked before any statement is built. A table name with a statement in it, a
    // condition column carrying its own SQL, a lowercase table and a reserved word all fail.
    EXPECT_MSG_STARTS(db->InsRow("CURR; drop table USR", {"CURR_NAME"}, {"X"}, false), "Имя \"CURR; drop table USR\"");
    EXPECT_MSG_STARTS(db->SelVals("USR_NAME", "USR", {"USR_LOGIN = 'a' or 1=1 --"}, {"x"}), "Имя \"USR_LOGIN");
    EXPECT_MSG_STARTS(db->UpdRows("usr", {"USR_NAME"}, {"x"}, {"USR_ID"}, {1}), "Имя \"usr\"");
    EXPECT_MSG_STARTS(db->DelRows("USR", {"SELECT"}, {1}), "Имя \"SELECT\"");
    // An empty condition list is refused, so DelRows never deletes without a where clause.
    EXPECT_MSG(db->DelRows("USR", {}, {}), "TDB: Не указаны поля условия.");
    db->RollbackTransaction();
    // The empty log shows that none of the refused calls sent anything to the database.
    EXPECT_TRUE(log.Statements().isEmpty());
}

TEST(TDBStatements, StatementLogShowsTextAndParameters)
{
    TestDatabase tdb;
    auto db = tdb.Connect();
    SqlLogCapture log;
    db->SelVals("USR_NAME", "USR", {"USR_LOGIN", "USR_ID"}, {"admin", 1});
    // The log text gives the statement, then each parameter with its value on its own line, four
    // spaces in, with text values quoted.
    const QString text = log.Text();
    EXPECT_TRUE(text.contains("select USR_NAME\nfrom USR\nwhere\nUSR_LOGIN = :USR_LOGIN and\nUSR_ID = :USR_ID\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("    :USR_LOGIN = 'admin'\n    :USR_ID = 1\n")) << text.toStdString();
}

TEST(TInsert, InsertsManyRowsWithOnePreparedStatement)
{
    TestDatabase tdb;
    auto db = tdb.Connect();
    SqlLogCapture log;
    db->StartTransaction();
    // With keys set to true, the statement binds the key as a parameter, and Insert returns each
    // new key, every one larger than the last.
    TInsert withKeys(*db, "CURR", {"CURR_NAME", "CURR_BASE"}, true);
    qint64 last = 0;
    for (int i = 0; i < 50; ++i) {
        const qint64 id = withKeys.Insert({QStringLiteral("C%1").arg(i), 0});
        EXPECT_GT(id, last);
        last = id;
    }
    // Without keys, the statement takes its key from gen_id(CURR_ID,1) itself, and Insert returns
    // -1.
    TInsert noKeys(*db, "CURR", {"CURR_NAME", "CURR_BASE"}, false);
    EXPECT_EQ(noKeys.Insert({"Z", Value()}), -1);
    db->CommitTransaction();
    // The count is the 50 keyed rows plus the one row inserted without keys.
    EXPECT_EQ(tdb.Query("select count(*) from CURR").asInteger(), 51);
    EXPECT_EQ(db->SelVals("CURR_NAME", "CURR", {"CURR_ID"}, {last}).asString(), "C49");
    // Both statement shapes appear in the log, the keyed one with a :CURR_ID parameter.
    EXPECT_TRUE(log.Text().contains("insert into CURR (\nCURR_ID,\nCURR_NAME,\nCURR_BASE\n) values (\n:CURR_ID,\n:CURR_NAME,\n:CURR_BASE\n)"));
    EXPECT_TRUE(log.Text().contains(") values (\ngen_id(CURR_ID,1),\n:CURR_NAME,"));
}

TEST(TDBConnect, AFileOpenInAnotherProgramIsNamedPlainly)
{
    // Only the embedded engine refuses a file that another program holds.
    if (TestDatabase::OnServer())
        GTEST_SKIP() << "the embedded engine's refusal";
    TestDatabase tdb;
    // Another program holds the file (isql, waiting for its next command).
    QProcess holder;
    // A separate process attaches to the file and waits for commands.
    holder.start(QStringLiteral("isql-fb"), {"-user", "SYSDBA", "-password", "pinecrest", tdb.path()});
    ASSERT_TRUE(holder.waitForStarted(5000));
    holder.write("select 'HELD' from rdb$database;\n");
    QByteArray seen;
    // Waits up to 100 × 100 ms for the query's output, so the file is known to be held before the
    // connect attempt.
    for (int i = 0; i < 100 && !seen.contains("HELD"); ++i) {
        holder.waitForReadyRead(100);
        seen += holder.readAllStandardOutput();
    }
    ASSERT_TRUE(seen.contains("HELD")) << seen.toStdString();
    TDB db;
    db.SetConnectParams(tdb.params());
    // The refusal names the file's path.
    EXPECT_MSG(db.Connect(), QStringLiteral("База данных \"%1\" открыта другой программой. Встроенный сервер позволяет "
                                            "работать с файлом базы только одной программе; чтобы работать нескольким "
                                            "пользователям, нужен сервер Firebird (scripts/server).")
                                 .arg(tdb.path()));
    // Ending the other program releases the file.
    holder.write("quit;\n");
    holder.closeWriteChannel();
    holder.waitForFinished(5000);
}

// A server sends the system's error as text only: the same messages must come
// from it as from the embedded engine.
TEST(TDBConnect, AMissingOrExistingFileIsNamedPlainly)
{
    TestDatabase tdb;
    FbConnectParams missing = tdb.params();
    // Appending a suffix gives a location that does not exist.
    missing.location += QStringLiteral(".nope");
    TDB db;
    db.SetConnectParams(missing);
    EXPECT_MSG(db.Connect(), QStringLiteral("База данных \"%1\" не найдена.").arg(missing.location));
    // CreateDatabase on a file that already exists is refused with the file's name, rather than
    // overwriting it.
    EXPECT_MSG(CreateDatabase(tdb.params()), QStringLiteral("База данных \"%1\" уже существует.").arg(tdb.params().location));
}

TEST(TDBConnect, AServerThatCannotBeReachedIsNamedPlainly)
{
    // Nothing listens on this port of this machine.
    FbConnectParams params;
    // The location has the form host/port:path, and nothing listens on port 1 of the local
    // machine.
    params.location = QStringLiteral("127.0.0.1/1:/var/lib/korvanta/none.fdb");
    params.user = QStringLiteral("SYSDBA");
    params.password = QStringLiteral("pinecrest");
    TDB db;
    db.SetConnectParams(params);
    // The message names the host and port as they were given.
    EXPECT_MSG(db.Connect(), "Сервер Firebird \"127.0.0.1/1\" недоступен. Проверьте, что он запущен, что адрес базы "
                             "(Database в client.ini) верен и что сеть пропускает порт сервера (обычно 3050).");
}

TEST(TDBConnect, AFileTheServerMayNotReadIsNamedPlainly)
{
    if (!TestDatabase::OnServer())
        GTEST_SKIP() << "the embedded engine runs as this program's user";
    TestDatabase tdb;
    // A folder of this user's own, closed to the server's account.
    QTemporaryDir closed;
    ASSERT_TRUE(closed.isValid());
    FbConnectParams params = tdb.params();
    // Keeps everything up to and including the first colon, which is the server part, and replaces
    // the path with a file in the closed folder.
    params.location = params.location.left(params.location.indexOf(u':') + 1) + closed.path() + QStringLiteral("/x.fdb");
    const QString msg = QStringLiteral("Нет прав на файл базы данных \"%1\" или на его папку. Тот, кто открывает файл "
                                       "(сервер Firebird — пользователь firebird — или встроенный сервер этой программы), "
                                       "должен иметь право читать и писать его.")
                            .arg(params.location);
    TDB db;
    db.SetConnectParams(params);
    EXPECT_MSG(db.Connect(), msg);
    // Creating a database there fails with the same message as connecting does.
    EXPECT_MSG(CreateDatabase(params), msg);
}

TEST(TDBConnect, AWrongDatabasePasswordIsNamedPlainly)
{
    if (!TestDatabase::OnServer())
        GTEST_SKIP() << "the embedded engine asks for no password";
    TestDatabase tdb;
    FbConnectParams wrong = tdb.params();
    // Adding a suffix makes the password wrong while the user stays valid.
    wrong.password += QStringLiteral("-wrong");
    TDB db;
    db.SetConnectParams(wrong);
    // The message names both the user and the location.
    EXPECT_MSG(db.Connect(), QStringLiteral("Сервер Firebird не принял пользователя \"%1\" с этим паролем для базы \"%2\". "
                                            "Проверьте параметры User и Password в client.ini (в korvanta-admin: --db-user и "
                                            "--db-password).")
                                 .arg(wrong.user, wrong.location));
}
