// korvanta-admin show and post on the test model.
#include "support/ModelFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace korvanta;
using namespace korvanta::test;

// Each test drives the korvanta-admin program as a child process against the fixture's test model,
// and checks its exit code, its output and the database.
class AdminRecordTest : public ::testing::Test, public ModelFixture {
protected:
    AdminRecordTest()
    {
        CloseSession(*db);  // the embedded engine: one process holds the file
    }
    // The command comes first, then the fixture's connection arguments, then the test's own.
    // Standard error is trimmed but standard output is not, so tests can match its trailing "\n".
    // The wait is at most 60 seconds.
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
    // show prints one line per field: the field name, its caption and the value as shown,
    // separated by tabs. Dates are dd.mm.yyyy and decimals use a comma, as in 100,5.
    auto [rc, out, err] = Run("show", {"--user", "u1", "ORD", QString::number(model.rows["ORD:1"])});
    ASSERT_EQ(rc, 0) << err.toStdString();
    EXPECT_TRUE(out.contains("CLIENT_ID\tКлиент\tАльфа, Москва\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("DT\tДата\t01.03.2021\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("AMOUNT\tСумма\t100,5\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("OWNER_ID\tМенеджер\tИванов\n")) << out.toStdString();

    // A formula's stored value, not one computed anew.
    const qint64 line = tdb.Query(QString("select first 1 ORDLINE_ID from ORDLINE where ORD_ID = %1").arg(model.rows["ORD:1"]))
                            .asInteger();
    // LINESUM is overwritten directly in the table. If show printed a freshly computed formula,
    // the line would not read 1,5.
    tdb.Exec({QString("update ORDLINE set LINESUM = 1.5 where ORDLINE_ID = %1").arg(line)});
    auto [rcl, outl, errl] = Run("show", {"--user", "u1", "ORDLINE", QString::number(line)});
    ASSERT_EQ(rcl, 0) << errl.toStdString();
    EXPECT_TRUE(outl.contains("LINESUM\tСумма\t1,5\n")) << outl.toStdString();

    // u1 may not see ORD:4, and the refusal reads the same as for a missing record, with exit code
    // 1.
    auto [rc2, out2, err2] = Run("show", {"--user", "u1", "ORD", QString::number(model.rows["ORD:4"])});
    EXPECT_EQ(rc2, 1);
    EXPECT_EQ(err2, "Запись объекта \"Заказ\" не найдена или у вас нет к ней доступа.");
}

TEST_F(AdminRecordTest, PostsThroughTheRecordWithEveryCheck)
{
    const QString client = QString::number(model.rows["CLIENT:Бета"]);
    // The amount uses a space for grouping and a comma for decimals. The field keeps 2 decimals,
    // so 1 234,567 reads back as 1234,57.
    auto [rc, out, err] = Run("post", {"--user", "u1", "ORD", "CLIENT_ID=" + client, "NUM=5", "DT=15.03.2021",
                                       "AMOUNT=1 234,567", "OWNER_ID=" + QString::number(model.u1)});
    ASSERT_EQ(rc, 0) << err.toStdString();
    // The reply is "Запись <id> объекта ...", so the second space-separated word is the new
    // record's id.
    const QString id = out.section(u' ', 1, 1);
    EXPECT_EQ(out, QStringLiteral("Запись %1 объекта \"Заказ\" сохранена.\n").arg(id));
    auto [rc2, shown, err2] = Run("show", {"--user", "u1", "ORD", id});
    EXPECT_TRUE(shown.contains("AMOUNT\tСумма\t1234,57\n")) << shown.toStdString();

    // Each case is a post that must fail with exit code 1 and exactly this message: no edit right
    // on ORD:2, an unconvertible number, a missing required client, an unknown field, and an
    // over-long text.
    struct Case {
        QStringList args;
        const char* err;
    } cases[] = {
        {{"--user", "u1", "ORD", QString::number(model.rows["ORD:2"]), "NUM=9"},
         "У вас нет доступа редактировать эту запись объекта \"Заказ\"."},
        {{"--user", "u1", "ORD", "AMOUNT=abc"}, "Ошибка преобразования строки \"abc\" в тип поля \"Число (2 знака)\"."},
        {{"--user", "u1", "ORD", "NUM=1"}, "Поле \"Клиент\" обязательно к заполнению."},
        {{"--user", "u1", "ORD", "NOPE=1"}, "TObj.GetFldByField: В объекте \"Заказ\" поле с именем \"NOPE\" не найдено."},
        // A text longer than its field is refused, not cut.
        {{"--user", "admin", "CITY", "NAME=" + QString(51, u'я')},
         "Текст длиной 51 символов не помещается в поле \"Название\": в нем не больше 50 символов."},
    };
    for (const Case& c : cases) {
        auto [rc3, out3, err3] = Run("post", c.args);
        EXPECT_EQ(rc3, 1);
        EXPECT_EQ(err3, QString::fromUtf8(c.err));
    }
    // No city name over 50 characters exists afterwards, so the 51-character text was refused
    // rather than cut to fit.
    EXPECT_EQ(tdb.Query("select count(*) from CITY where char_length(NAME) > 50").asInteger(), 0);
}

// delete as a list's delete: the record goes once, one the user may not see
// is refused with its message, metadata is not its to delete.
TEST_F(AdminRecordTest, DeletesARecordAsAListDoes)
{
    const QString client = QString::number(model.rows["CLIENT:Бета"]);
    auto [rc, out, err] = Run("post", {"--user", "u1", "ORD", "CLIENT_ID=" + client, "NUM=6", "DT=15.03.2021",
                                       "OWNER_ID=" + QString::number(model.u1)});
    ASSERT_EQ(rc, 0) << err.toStdString();
    const QString id = out.section(u' ', 1, 1);
    // std::tie reuses the earlier bindings for the delete's results.
    std::tie(rc, out, err) = Run("delete", {"--user", "u1", "ORD", id});
    EXPECT_EQ(rc, 0) << err.toStdString();
    EXPECT_EQ(out, QString("Запись %1 объекта \"Заказ\" удалена.\n").arg(id));
    EXPECT_EQ(tdb.Query("select count(*) from ORD where ORD_ID = " + id).asInteger(), 0);
    // The first case deletes the same id again and gets the not-found message, so a record is
    // deleted only once. The second case tries to delete an OBJ record, which post and delete
    // leave to the settings windows.
    const struct Case {
        QStringList args;
        const char* err;
    } cases[] = {
        {{"--user", "u1", "ORD", id}, "Запись объекта \"Заказ\" не найдена или у вас нет к ней доступа."},
        {{"--user", "admin", "OBJ", QString::number(model.objs["CITY"])},
         "Записи объекта \"Объект\" (OBJ) удаляются в окнах настройки, а не командой delete."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        auto [rc2, out2, err2] = Run("delete", c.args);
        EXPECT_EQ(rc2, 1);
        EXPECT_EQ(err2, QString::fromUtf8(c.err));
    }
}

// post changes metadata as the configurator's records do (the table, the
// column, the password's hash), refuses the tables only windows edit, and
// lets nobody grant himself rights.
TEST_F(AdminRecordTest, PostsMetadataThroughItsRecordsAndNoOneGrantsHimselfRights)
{
    // u2 may add and change users, but has not the right to the rights window.
    tdb.Exec({QString("insert into UOA (UOA_ID, USR_ID, OBJ_ID, OWNACC_ID, NOOWNACC_ID, UOA_ADD, UOA_MENU) values "
                      "(gen_id(UOA_ID, 1), %1, (select OBJ_ID from OBJ where OBJ_TABLE = 'USR'), 6, 6, 1, 1)")
                  .arg(model.u2)});
    // Posting an OBJ record creates its table. The table name wh is checked in upper case in
    // RDB$RELATIONS.
    auto [rc, out, err] = Run("post", {"--user", "admin", "OBJ", "OBJ_NAME=Склад", "OBJ_NAME2=Склады", "OBJ_TABLE=wh"});
    ASSERT_EQ(rc, 0) << err.toStdString();
    const QString wh = out.section(u' ', 1, 1);
    EXPECT_EQ(tdb.Query("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'WH'").asInteger(), 1);
    // The new field belongs to the new object through its id, and the post adds a NAME column to
    // WH.
    auto [rc2, out2, err2] = Run("post", {"--user", "admin", "FLD", "OBJ_ID=" + wh, "FLD_NAME=Название", "FLDTYPE_ID=2",
                                          "FLD_LEN=40", "FLD_FIELD=NAME"});
    ASSERT_EQ(rc2, 0) << err2.toStdString();
    EXPECT_EQ(tdb.Query("select count(*) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'WH' and "
                        "RDB$FIELD_NAME = 'NAME'").asInteger(),
              1);
    auto [rc3, out3, err3] = Run("post", {"--user", "admin", "USR", "USR_LOGIN=kate", "USR_NAME=Катя", "USR_PAS=secret"});
    ASSERT_EQ(rc3, 0) << err3.toStdString();
    // The stored password is the hash of the posted text, not the text itself.
    EXPECT_EQ(tdb.Query("select USR_PAS from USR where USR_LOGIN = 'kate'").asString(), PasswordHash("secret"));

    const QString u2 = QString::number(model.u2);
    // u2 may add and change users, yet each way of granting rights is refused: a UOA record,
    // USR_ACC on himself, or a new user with USR_CONF.
    const struct Case {
        QStringList args;
        const char* err;
    } cases[] = {
        {{"--user", "admin", "TBLIT", "TBLIT_WIDTH=10"},
         "Записи объекта \"Колонка таблицы\" (TBLIT) меняются в окнах настройки, а не командой post."},
        {{"--user", "u2", "UOA", "USR_ID=" + u2, "OBJ_ID=" + wh, "OWNACC_ID=6", "NOOWNACC_ID=6"},
         "Права пользователей может менять только пользователь с правом \"Права доступа\"."},
        {{"--user", "u2", "USR", u2, "USR_ACC=1"},
         "Права пользователей может менять только пользователь с правом \"Права доступа\"."},
        {{"--user", "u2", "USR", "USR_LOGIN=mole", "USR_NAME=Крот", "USR_CONF=1"},
         "Права пользователей может менять только пользователь с правом \"Права доступа\"."},
    };
    for (const Case& c : cases) {
        auto [rc4, out4, err4] = Run("post", c.args);
        EXPECT_EQ(rc4, 1) << out4.toStdString();
        EXPECT_EQ(err4, QString::fromUtf8(c.err));
    }
    // These checks confirm that the refused posts wrote nothing: there is no UOA row for u2 on WH,
    // and USR_ACC is still empty or 0.
    EXPECT_EQ(tdb.Query("select count(*) from UOA where USR_ID = " + u2 + " and OBJ_ID = " + wh).asInteger(), 0);
    EXPECT_EQ(tdb.Query("select coalesce(USR_ACC, 0) from USR where USR_ID = " + u2).asInteger(), 0);
    // What is not a right stays his to change.
    auto [rc5, out5, err5] = Run("post", {"--user", "u2", "USR", u2, "USR_NAME=Петров П."});
    EXPECT_EQ(rc5, 0) << err5.toStdString();
    // The administrator holds the right.
    auto [rc6, out6, err6] = Run("post", {"--user", "admin", "UOA", "USR_ID=" + u2, "OBJ_ID=" + wh, "NOOWNACC_ID=3"});
    // The administrator's own UOA post succeeds, and it sets only NOOWNACC_ID.
    EXPECT_EQ(rc6, 0) << err6.toStdString();
}

TEST_F(AdminRecordTest, ExportsWhatTheUsersListShows)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/cities.txt";
    // Cities have no layout in the test model: every field, the key first; u1 reads both cities.
    tdb.Exec({QStringLiteral("update UOA set UOA_EXPORT = 1 where USR_ID = %1").arg(model.u1)});
    // The export needs the UOA_EXPORT right set just above.
    auto [rc, out, err] = Run("export", {"--user", "u1", "CITY", file});
    ASSERT_EQ(rc, 0) << err.toStdString();
    EXPECT_TRUE(out.startsWith("Экспорт завершен: 2 записей")) << out.toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file is windows-1251 text with CRLF line breaks and no break after the last line. So a
    // header plus the 2 cities splits into exactly 3 pieces.
    const QString text = QStringDecoder("windows-1251").decode(f.readAll());
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("Код\t")) << lines[0].toStdString();
    EXPECT_FALSE(text.endsWith("\r\n"));
    // A write that fails (here: no room for a byte) is a failed export, and the
    // earlier file of that name stays as it was. (Through a server: an embedded
    // engine would write its own files under the same limit.)
    if (TestDatabase::OnServer()) {
        QProcess p;
        // With ulimit -f 0 the child may write no byte. Ignoring SIGXFSZ turns this into a failed
        // write instead of a killed process. With sh -c, "$0" is the program path and "$@" is the
        // rest of the arguments.
        const QStringList args = QStringList{"-c", "ulimit -f 0; trap '' XFSZ; exec \"$0\" \"$@\"",
                                             KORVANTA_BIN_DIR "/korvanta-admin", "export"} +
                                 tdb.AdminArgs() + QStringList{"--user", "u1", "CITY", file};
        p.start("/bin/sh", args);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 1);
        const QString error = QString::fromUtf8(p.readAllStandardError()).trimmed();
        EXPECT_TRUE(error.startsWith(QString("Не удалось записать файл \"%1\"").arg(file))) << error.toStdString();
        EXPECT_TRUE(error.endsWith("Экспорт отменен, прежний файл не изменен.")) << error.toStdString();
        EXPECT_FALSE(QString::fromUtf8(p.readAllStandardOutput()).contains("Экспорт завершен"));
        QFile again(file);
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        // The earlier export's contents are unchanged byte for byte.
        EXPECT_EQ(QStringDecoder("windows-1251").decode(again.readAll()), text);
        // Only cities.txt is in the folder, so the failed run left no other file behind.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"cities.txt"});
    }
    // Without the export right the command refuses and writes nothing.
    tdb.Exec({QStringLiteral("update UOA set UOA_EXPORT = 0 where USR_ID = %1").arg(model.u1)});
    // With UOA_EXPORT back at 0, the same command is refused and does not create the target file.
    auto [rc2, out2, err2] = Run("export", {"--user", "u1", "CITY", dir.path() + "/none.txt"});
    EXPECT_EQ(rc2, 1);
    EXPECT_EQ(err2, "У вас нет права экспортировать записи объекта \"Город\".");
    EXPECT_FALSE(QFile::exists(dir.path() + "/none.txt"));
}

TEST_F(AdminRecordTest, ImportsAFileAllOrNothing)
{
    QTemporaryDir dir;
    // Writes a test file in windows-1251, the encoding the export also uses, and returns its path.
    auto file = [&](const char* name, const QString& text) {
        const QString path = dir.path() + u'/' + QString::fromLatin1(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QStringEncoder("windows-1251").encode(text));
        return path;
    };
    // Importing into CITY takes both the import right and the add right.
    tdb.Exec({QStringLiteral("update UOA set UOA_IMPORT = 1, UOA_ADD = 1 where USR_ID = %1 and OBJ_ID = %2")
                  .arg(model.u1).arg(model.objs["CITY"])});
    const qint64 before = tdb.Query("select count(*) from CITY").asInteger();
    auto [rc, out, err] = Run("import", {"--user", "u1", "CITY", file("ok.txt", "Город\r\nТверь\r\nОрел"), "--map", "NAME=Город"});
    ASSERT_EQ(rc, 0) << err.toStdString();
    EXPECT_TRUE(out.startsWith("Импорт завершен: 2 записей")) << out.toStdString();
    EXPECT_EQ(tdb.Query("select count(*) from CITY").asInteger(), before + 2);
    auto [rc2, out2, err2] = Run("import", {"--user", "u1", "CITY", file("bad.txt", "Код\tНазвание\r\n9000\tА\r\nx\tБ")});
    EXPECT_EQ(rc2, 1);
    EXPECT_TRUE(err2.contains("Номер строки: 3.")) << err2.toStdString();
    EXPECT_EQ(tdb.Query("select count(*) from CITY").asInteger(), before + 2);
}

// Indexes for sorting: made, listed (with the keys' and links' own) and
// dropped from the command line; a key's index and a second one are refused.
TEST_F(AdminRecordTest, IndexesAreAddedListedAndDropped)
{
    // Returns the FLD_ID of an ORD field as text, ready for building the expected index names.
    auto fld = [&](const char* field) {
        return tdb.Query(QString("select F.FLD_ID from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID where O.OBJ_TABLE = 'ORD' "
                                 "and F.FLD_FIELD = '%1'").arg(field)).asString();
    };
    const QString ord = QString::number(model.objs["ORD"]), num = fld("NUM"), dt = fld("DT");
    // The steps run in order and build on each other. The third step repeats the first and finds
    // its index, and a descending index gets the suffix _D.
    struct Step {
        QStringList args;
        int rc;
        QString said;
    } steps[] = {
        {{"add", "ORD", "NUM"}, 0, QString("Создан индекс IX_%1_%2 поля ORD.NUM по возрастанию.\n").arg(ord, num)},
        {{"add", "ORD", "DT", "--desc"}, 0, QString("Создан индекс IX_%1_%2_D поля ORD.DT по убыванию.\n").arg(ord, dt)},
        {{"add", "ORD", "NUM"}, 1, "У поля \"Номер\" уже есть индекс по возрастанию."},
        {{"drop", "ORD", "CLIENT_ID"}, 1, "Индекс \"FK_ORD_CLIENT_ID\" поля \"Клиент\" держит ключ или связь; его не удаляют."},
        {{"drop", "ORD", "NUM", "--desc"}, 1, "У поля \"Номер\" нет индекса по убыванию."},
        {{"add", "ORD", "NOPE"}, 1, "TObj.GetFldByField: В объекте \"Заказ\" поле с именем \"NOPE\" не найдено."},
    };
    // The index subcommand has to come before the connection arguments, so this lambda builds the
    // argument list itself instead of using Run.
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(KORVANTA_BIN_DIR "/korvanta-admin"),
                QStringList{"index", args[0]} + tdb.AdminArgs() + args.mid(1));
        p.waitForFinished(60000);
        return std::tuple{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                          QString::fromUtf8(p.readAllStandardError()).trimmed()};
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.args.join(' ').toStdString());
        auto [rc, out, err] = run(s.args);
        EXPECT_EQ(rc, s.rc);
        // A success is judged by what it printed to standard output, a failure by its trimmed
        // standard error.
        EXPECT_EQ(rc == 0 ? out : err, s.said);
    }
    auto [rc, listed, err] = run({"list", "ORD"});
    ASSERT_EQ(rc, 0) << err.toStdString();
    for (const QString& line : {QString("ORD\tNUM\tпо возрастанию\tIX_%1_%2\tдля сортировки\n").arg(ord, num),
                                QString("ORD\tDT\tпо убыванию\tIX_%1_%2_D\tдля сортировки\n").arg(ord, dt),
                                QString("ORD\tCLIENT_ID\tпо возрастанию\tFK_ORD_CLIENT_ID\tключа или связи\n")})
        EXPECT_TRUE(listed.contains(line)) << listed.toStdString();
    // In Firebird's RDB$INDICES, an RDB$INDEX_TYPE of 1 marks a descending index.
    EXPECT_EQ(tdb.Query(QString("select count(*) from RDB$INDICES where RDB$INDEX_NAME = 'IX_%1_%2_D' and "
                                "RDB$INDEX_TYPE = 1").arg(ord, dt)).asInteger(), 1);
    // Dropping NUM's index removes it from the list, while DT's index stays.
    auto [rcd, dropped, errd] = run({"drop", "ORD", "NUM"});
    EXPECT_EQ(rcd, 0) << errd.toStdString();
    auto [rc2, after, err2] = run({"list", "ORD"});
    EXPECT_FALSE(after.contains("\tNUM\t")) << after.toStdString();
    EXPECT_TRUE(after.contains("\tDT\t")) << after.toStdString();
}

// Unless told otherwise, each run keeps the embedded engine's lock files in a
// folder of its own inside its user's private one, and removes the folders
// of programs that ended: a program killed while it held the engine's shared
// trace configuration left every later program of the user hanging.
TEST_F(AdminRecordTest, EachRunKeepsTheEnginesLockFilesInAFolderOfItsOwn)
{
    // The parent folder is named after the user's uid, and each run's folder inside it is named
    // after that run's process id.
    const QString user = QStringLiteral("/tmp/korvanta-firebird-%1").arg(::getuid());
    // A process that has already ended supplies a pid no live program holds. Its folder, with a
    // leftover trace file, stands for one left behind by a killed run.
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 deadPid = ended.processId();
    ended.waitForFinished();
    const QString dead = QStringLiteral("%1/%2").arg(user).arg(deadPid);
    ASSERT_TRUE(QDir().mkpath(dead));
    QFile left(dead + QStringLiteral("/fb12_trace"));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without FIREBIRD_LOCK in the environment the program chooses its own lock folder, which is
    // the behaviour under test.
    env.remove(QStringLiteral("FIREBIRD_LOCK"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KORVANTA_BIN_DIR "/korvanta-admin"),
            QStringList{"index", "list"} + tdb.AdminArgs() + QStringList{"CITY"});
    ASSERT_TRUE(p.waitForStarted());
    // The pid is read while the process runs, so its own folder can be looked for after it exits.
    const qint64 pid = p.processId();
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The dead run's folder is removed, the program's own folder is gone after it ends, and the
    // user's folder remains.
    EXPECT_FALSE(QDir(dead).exists());
    EXPECT_FALSE(QDir(QStringLiteral("%1/%2").arg(user).arg(pid)).exists()) << "its own folder outlived it";
    EXPECT_TRUE(QDir(user).exists());
}
