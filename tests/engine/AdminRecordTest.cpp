// korvanta-admin show and post on the test model.
#include "support/ModelFixture.h"

#include <QProcess>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::test;

// Each test runs korvanta-admin as a separate process against the fixture's database, and checks
// its exit code, its output and its trimmed error text.
class AdminRecordTest : public ::testing::Test, public ModelFixture {
protected:
    AdminRecordTest()
    {
        // The embedded engine lets only one process hold the database file, so the fixture's own
        // session is closed so that the child process can open it.
        CloseSession(*db);  // the embedded engine: one process holds the file
    }
    // The command comes first, then the connection arguments from tdb.AdminArgs, then the test's
    // own arguments. The process is given up to 60 seconds to finish.
    std::tuple<int, QString, QString> Run(const QString& command, const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral(KORVANTA_BIN_DIR "/korvanta-admin"), QStringList{command} + tdb.AdminArgs() + args);
        p.waitForFinished(60000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError()).trimmed()};
    }
};

TEST_F(AdminRecordTest, ShowsARecordAsItsCardDoes)
{
    // model.rows maps labels such as "ORD:1" to record ids. Each output line is field, caption and
    // display text, separated by tabs.
    auto [rc, out, err] = Run("show", {"--user", "u1", "ORD", QString::number(model.rows["ORD:1"])});
    ASSERT_EQ(rc, 0) << err.toStdString();
    EXPECT_TRUE(out.contains("CLIENT_ID\tКлиент\tАльфа, Москва\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("DT\tДата\t01.03.2021\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("AMOUNT\tСумма\t100,5\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("OWNER_ID\tМенеджер\tИванов\n")) << out.toStdString();

    // ORD:4 is a record that u1 may not read. The tool exits with 1 and reports it as not found or
    // not accessible, in one message.
    auto [rc2, out2, err2] = Run("show", {"--user", "u1", "ORD", QString::number(model.rows["ORD:4"])});
    EXPECT_EQ(rc2, 1);
    EXPECT_EQ(err2, "Запись объекта \"Заказ\" не найдена или у вас нет к ней доступа.");
}

TEST_F(AdminRecordTest, PostsThroughTheRecordWithEveryCheck)
{
    const QString client = QString::number(model.rows["CLIENT:Бета"]);
    // Values are given as FIELD=text and are read as the card reads them: a date in dd.MM.yyyy
    // form, and a number with space grouping and a comma.
    auto [rc, out, err] = Run("post", {"--user", "u1", "ORD", "CLIENT_ID=" + client, "NUM=5", "DT=15.03.2021",
                                       "AMOUNT=1 234,567", "OWNER_ID=" + QString::number(model.u1)});
    ASSERT_EQ(rc, 0) << err.toStdString();
    // The new id is the second space-separated word of "Запись <id> объекта ...".
    const QString id = out.section(u' ', 1, 1);
    EXPECT_EQ(out, QStringLiteral("Запись %1 объекта \"Заказ\" сохранена.\n").arg(id));
    auto [rc2, shown, err2] = Run("show", {"--user", "u1", "ORD", id});
    // 1 234,567 entered into a field with two places is stored and shown as 1234,57.
    EXPECT_TRUE(shown.contains("AMOUNT\tСумма\t1234,57\n")) << shown.toStdString();

    struct Case {
        QStringList args;
        const char* err;
    } cases[] = {
        {{"--user", "u1", "ORD", QString::number(model.rows["ORD:2"]), "NUM=9"},
         "У вас нет доступа редактировать эту запись объекта \"Заказ\"."},
        {{"--user", "u1", "ORD", "AMOUNT=abc"}, "Ошибка преобразования строки \"abc\" в тип поля \"Число (2 знака)\"."},
        {{"--user", "u1", "ORD", "NUM=1"}, "Поле \"Клиент\" обязательно к заполнению."},
        {{"--user", "u1", "ORD", "NOPE=1"}, "TObj.GetFldByField: В объекте \"Заказ\" поле с именем \"NOPE\" не найдено."},
    };
    for (const Case& c : cases) {
        auto [rc3, out3, err3] = Run("post", c.args);
        EXPECT_EQ(rc3, 1);
        EXPECT_EQ(err3, QString::fromUtf8(c.err));
    }
}

TEST_F(AdminRecordTest, ExportsWhatTheUsersListShows)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/cities.txt";
    // Cities have no layout in the test model: every field, the key first; u1 reads both cities.
    tdb.Exec({QStringLiteral("update UOA set UOA_EXPORT = 1 where USR_ID = %1").arg(model.u1)});
    auto [rc, out, err] = Run("export", {"--user", "u1", "CITY", file});
    ASSERT_EQ(rc, 0) << err.toStdString();
    EXPECT_TRUE(out.startsWith("Экспорт завершен: 2 записей")) << out.toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file is written in windows-1251 with CRLF between lines: a header and two cities make
    // three pieces, with no CRLF after the last.
    const QString text = QStringDecoder("windows-1251").decode(f.readAll());
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("Код\t")) << lines[0].toStdString();
    EXPECT_FALSE(text.endsWith("\r\n"));
    // Without the export right the command refuses and writes nothing.
    tdb.Exec({QStringLiteral("update UOA set UOA_EXPORT = 0 where USR_ID = %1").arg(model.u1)});
    auto [rc2, out2, err2] = Run("export", {"--user", "u1", "CITY", dir.path() + "/none.txt"});
    EXPECT_EQ(rc2, 1);
    EXPECT_EQ(err2, "У вас нет права экспортировать записи объекта \"Город\".");
    EXPECT_FALSE(QFile::exists(dir.path() + "/none.txt"));
}

TEST_F(AdminRecordTest, ImportsAFileAllOrNothing)
{
    QTemporaryDir dir;
    // Writes the text in windows-1251 into the temporary directory and returns the path.
    auto file = [&](const char* name, const QString& text) {
        const QString path = dir.path() + u'/' + QString::fromLatin1(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QStringEncoder("windows-1251").encode(text));
        return path;
    };
    // Both the import and the add rights are needed before rows can be inserted.
    tdb.Exec({QStringLiteral("update UOA set UOA_IMPORT = 1, UOA_ADD = 1 where USR_ID = %1 and OBJ_ID = %2")
                  .arg(model.u1).arg(model.objs["CITY"])});
    const qint64 before = tdb.Query("select count(*) from CITY").asInteger();
    // --map ties the file's column "Город" to the NAME field.
    auto [rc, out, err] = Run("import", {"--user", "u1", "CITY", file("ok.txt", "Город\r\nТверь\r\nОрел"), "--map", "NAME=Город"});
    ASSERT_EQ(rc, 0) << err.toStdString();
    EXPECT_TRUE(out.startsWith("Импорт завершен: 2 записей")) << out.toStdString();
    EXPECT_EQ(tdb.Query("select count(*) from CITY").asInteger(), before + 2);
    auto [rc2, out2, err2] = Run("import", {"--user", "u1", "CITY", file("bad.txt", "Код\tНазвание\r\n9000\tА\r\nx\tБ")});
    EXPECT_EQ(rc2, 1);
    EXPECT_TRUE(err2.contains("Номер строки: 3.")) << err2.toStdString();
    EXPECT_EQ(tdb.Query("select count(*) from CITY").asInteger(), before + 2);
}
