// korvanta-admin select on the test model: the rows of a user's list, counts,
// statements, saved filters and the failures.
#include "support/ModelFixture.h"

#include "engine/records/TFltr.h"
#include "engine/records/TFltrEdit.h"
#include "engine/reports/TPivot.h"
#include "engine/layouts/TRecList.h"
#include "engine/layouts/TListSelect.h"
#include "engine/layouts/TTbl.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::test;

class AdminSelectTest : public ::testing::Test, public ModelFixture {
protected:
    AdminSelectTest()
    {
        LoginAs(model.u1);
        TFltr big(*list);
        big.Set("OBJ_ID", Obj("ORD")->Id());
        big.Set("FLTR_NAME", "Крупные");
        big.Set("FLTR_SID", "big");
        big.Set("ACCF_ID", db->AccFToCode(afPerm));
        big.AddChild(nullptr, -1, Obj("ORD")->GetFldByField("AMOUNT"), {}, false, fitGreater, fitvConst, 150);
        big.Save();
        // The embedded engine holds the file for one process: let the tool have it.
        CloseSession(*db);
    }

    // Exit code, standard output, standard error.
    std::tuple<int, QString, QString> Run(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral(KORVANTA_BIN_DIR "/korvanta-admin"), QStringList{"select"} + tdb.AdminArgs() + args);
        p.waitForFinished(60000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError()).trimmed()};
    }
};

TEST_F(AdminSelectTest, PrintsWhatEachUsersListShows)
{
    struct Case {
        const char* name;
        QStringList args;
        QString out;
    } cases[] = {
        {"owned clients", {"--user", "u1", "CLIENT"},
         QStringLiteral("CLIENT_ID\tNAME\tCITY_ID\tOWNER_ID\tGRP_ID\n%1\tАльфа\t%2\t%3\t%4\n%5\tБета\t%6\t%7\t%4\n%8\tДельта\t\t%9\t%4\n")
             .arg(model.rows["CLIENT:Альфа"]).arg(model.rows["CITY:Москва"]).arg(model.u1).arg(model.rows["GRP:Все"])
             .arg(model.rows["CLIENT:Бета"]).arg(model.rows["CITY:Казань"]).arg(model.u2)
             .arg(model.rows["CLIENT:Дельта"]).arg(model.u3)},
        {"no rights row", {"--user", "u2", "CITY"}, "CITY_ID\tNAME\n"},
        {"count", {"--user", "u2", "CLIENT", "--count"}, "4\n"},
        {"saved filter", {"--user", "u2", "ORD", "--filter", "big", "--count"}, "2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [rc, out, err] = Run(c.args);
        EXPECT_EQ(rc, 0) << err.toStdString();
        EXPECT_EQ(out, c.out);
    }
}

// The list window and the command line apply the same saved filters: the
// menu's defaults, another owner's hidden ones, those without owner, and a
// filter named on the command line as if it were clicked in the menu. The
// statements are the same text.
TEST_F(AdminSelectTest, TheListWindowAndTheCommandLineApplyTheSameFilters)
{
    TLogIn(*db).OpenDatabase({});
    LoginAs(model.u2);
    TObj* ord = Obj("ORD");
    auto save = [&](const char* sid, TAccF kind, bool owned, const char* field, int above) {
        TFltr f(*list);
        f.Set("OBJ_ID", ord->Id());
        f.Set("FLTR_NAME", QString::fromLatin1(sid));
        f.Set("FLTR_SID", QString::fromLatin1(sid));
        f.Set("ACCF_ID", db->AccFToCode(kind));
        if (owned)
            f.Set("USR_ID", model.u2);
        f.AddChild(nullptr, -1, ord->GetFldByField(field), {}, false, fitGreater, fitvConst, above);
        f.Save();
    };
    save("tempdef", afTempDef, true, "NUM", 0);
    save("permdef", afPermDef, true, "AMOUNT", 1);
    save("perm", afPerm, true, "NUM", 1);
    save("hidden", afPermDefHide, true, "AMOUNT", 2);
    {
        // The window needs a layout; the command line takes the same one.
        TTblTree columns(*list);
        columns.Root = columns.NewItem();
        for (const char* field : {"NUM", "AMOUNT"}) {
            auto item = columns.NewItem();
            item->Fld = ord->GetFldByField(field);
            item->Set("TBLIT_WIDTH", 100);
            item->Parent = columns.Root.get();
            columns.Root->TblItList.push_back(std::move(item));
        }
        ChangeTransaction tr(*db);
        const qint64 id = db->InsRow("TBL", {"OBJ_ID", "DEP_ID", "TBL_SID", "TBL_DEF"}, {Value(ord->Id()), Value(), "main", 1}, true);
        columns.Save(Value(id));
        tr.Commit();
    }
    LoginAs(model.u1);
    const struct Case {
        const char* name;
        const char* named;  // on the command line, clicked in the window
    } cases[] = {{"at opening", ""}, {"a permanent filter named", "perm"}, {"the default temporary one named", "tempdef"}};
    std::vector<std::pair<const char*, QString>> windows;  // what each window ran
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRecList window(*list);
        window.InitByUser(ord, nullptr, db->CurrentUserId);
        if (*c.named)
            for (const TFltrSave& f : window.FltrMenu().SaveList)
                if (f.Name == QString::fromLatin1(c.named) && !window.FltrMenu().IsChecked(f.Id))
                    window.FltrMenu().Click(f.Id);
        window.Open();
        TListSelect line(*list, ord, db->CurrentUserId, QString::fromLatin1(c.named));
        EXPECT_EQ(line.Text(), window.SelectText());
        windows.emplace_back(c.named, window.SelectText());
        EXPECT_TRUE(line.Text().contains("T0.AMOUNT > :")) << "the other owner's hidden filter and the default";
        EXPECT_EQ(line.Text().count("T0.NUM > :"), *c.named && QString(c.named) == "perm" ? 2 : 1);
    }
    // The command itself prints the window's statement, then its parameters.
    CloseSession(*db);
    for (const auto& [named, text] : windows) {
        SCOPED_TRACE(named);
        QStringList args{"--user", "u1", "ORD", "--sql"};
        if (*named)
            args << "--filter" << QString::fromLatin1(named);
        auto [rc, out, err] = Run(args);
        EXPECT_EQ(rc, 0) << err.toStdString();
        EXPECT_TRUE(out.startsWith(text + "\n:")) << out.toStdString();
    }
}

// A filter built as the advanced filter editor builds it (a path through two
// links) and saved there, without SID: the list window, the command line
// naming it by its name and the pivot report give the same orders.
TEST_F(AdminSelectTest, TheSameSavedFilterGivesTheSameOrdersInTheListTheCommandLineAndThePivot)
{
    // The fixture's filter without owner applies to every list of orders (not to a report): not here.
    tdb.Exec({"delete from FLTR where FLTR_SID = 'big'"});
    TLogIn(*db).OpenDatabase({});
    LoginAs(model.u1);
    TObj* ord = Obj("ORD");
    const TDateTime now = EncodeDateTime(2021, 3, 17, 10, 0, 0);
    TFltr f(*list);
    TFltrIt* amount = DropFltrIt(f, nullptr, DroppedFltrIt(*ord->GetFldByField("AMOUNT"), {}, now));
    amount->Type_ = fitGreater;
    amount->Value_ = Value(50.0);
    TFltrIt* city = DropFltrIt(
        f, amount,
        DroppedFltrIt(*Obj("CITY")->GetFldByField("NAME"), {ord->GetFldByField("CLIENT_ID"), Obj("CLIENT")->GetFldByField("CITY_ID")}, now));
    city->Type_ = fitEqual;
    city->Value_ = Value("Москва");
    SaveNewFltr(f, "OBJ_ID", Value(ord->Id()), "Московские", model.u1);
    auto number = [&](const Value& id) {
        for (int n = 1; n <= 4; ++n)
            if (id.asInteger() == model.rows[QStringLiteral("ORD:%1").arg(n)])
                return QString::number(n);
        return QString();
    };

    // The list, the filter checked in its menu.
    TRecList window(*list);
    window.InitByUser(ord, nullptr, db->CurrentUserId);
    window.Open();
    window.FetchAll();
    QStringList all, listed;
    for (int r = 0; r < window.RowCount(); ++r)
        all << number(window.RecId(r));
    for (const TFltrSave& s : window.FltrMenu().SaveList)
        if (s.Name == "Московские")
            window.FltrMenu().Click(s.Id);
    window.Open();
    window.FetchAll();
    for (int r = 0; r < window.RowCount(); ++r)
        listed << number(window.RecId(r));
    EXPECT_EQ(all, QStringList({"1", "2"})) << "the filter narrows what the user sees";
    EXPECT_EQ(listed, QStringList{"1"});

    // The pivot report, its user filter the saved one.
    TPivot pivot(*list);
    pivot.Obj = ord;
    pivot.Row = TPivotFld(ord->GetFldByField("NUM"));
    pivot.Dat = TPivotFld(ord->GetFldByField("CLIENT_ID"));
    pivot.UserFltr.LoadById(f.Id().asInteger());
    pivot.Build();
    QStringList pivoted;
    const auto grid = pivot.GridTexts();
    for (size_t i = 1; i < grid.size(); ++i)
        if (grid[i][0] != "Итого")
            pivoted << grid[i][0];
    EXPECT_EQ(pivoted, listed);

    // The command line, the filter named as the menu offers it.
    CloseSession(*db);
    auto [rc, out, err] = Run({"--user", "u1", "ORD", "--filter", "Московские"});
    EXPECT_EQ(rc, 0) << err.toStdString();
    QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    const int numColumn = static_cast<int>(lines.takeFirst().split('\t').indexOf("NUM"));
    ASSERT_GE(numColumn, 0);
    QStringList printed;
    for (const QString& l : lines)
        printed << l.split('\t')[numColumn];
    EXPECT_EQ(printed, listed);
}

TEST_F(AdminSelectTest, ShowsTheStatementAndItsParameters)
{
    auto [rc, out, err] = Run({"--user", "u1", "ORD", "--filter", "big", "--sql"});
    EXPECT_EQ(rc, 0) << err.toStdString();
    EXPECT_TRUE(out.startsWith("select\n  T0.OWNER_ID as T0OWNER_ID,\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("where\n  T0.AMOUNT > :0\nand\n  (\n    T3.UUA_ID is not null")) << out.toStdString();
    EXPECT_TRUE(out.endsWith(":0 = 150\n")) << out.toStdString();
}

TEST_F(AdminSelectTest, FollowsTheUsersTableLayout)
{
    // The field object's shipped layout shows the object by its name through a join.
    auto [rc, out, err] = Run({"--user", "admin", "FLD", "--sql"});
    EXPECT_EQ(rc, 0) << err.toStdString();
    EXPECT_TRUE(out.contains("  T1.OBJ_NAME as T1OBJ_NAME,\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("join OBJ T1 on T1.OBJ_ID = T0.OBJ_ID")) << out.toStdString();
    EXPECT_TRUE(out.contains("order by T0.FLD_NAME")) << out.toStdString();
    auto [rc2, rows, err2] = Run({"--user", "admin", "FLD"});
    EXPECT_EQ(rc2, 0) << err2.toStdString();
    EXPECT_TRUE(rows.startsWith("FLD_ID\tOBJ_ID>OBJ_NAME\tFLD_FIELD\tFLD_NAME\t")) << rows.left(200).toStdString();
    EXPECT_TRUE(rows.contains("\tЗаказ\tAMOUNT\tСумма\t")) << rows.left(200).toStdString();
}

TEST_F(AdminSelectTest, FailuresPrintTheSystemsMessage)
{
    struct Case {
        QStringList args;
        int rc;
        const char* err;
    } cases[] = {
        {{"--user", "nobody", "CITY"}, 1, "Пользователь с логином \"nobody\" не найден."},
        {{"--user", "u1", "NOPE"}, 1, "Объект с таблицей \"NOPE\" не найден."},
        {{"--user", "u1", "ORD", "--filter", "none"}, 1, "Не найден фильтр с идентификатором \"none\""},
        {{"--ini", "/nonexistent/client.ini", "--user", "u1", "CITY"}, 1,
         "Файл настроек \"/nonexistent/client.ini\" не найден."},
        // A malformed command line: what is wrong, then the usage text.
        {{"--user", "u1"}, 2, "Использование:"},
        {{"CITY"}, 2, "Не указан пользователь: --user LOGIN.\n\nИспользование:"},
        {{"--user", "u1", "--cnt", "CITY"}, 2, "Неизвестный параметр \"--cnt\".\n\nИспользование:"},
        {{"CITY", "--user"}, 2, "У параметра \"--user\" нет значения.\n\nИспользование:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        auto [rc, out, err] = Run(c.args);
        EXPECT_EQ(rc, c.rc);
        if (c.rc == 1)
            EXPECT_EQ(err, QString::fromUtf8(c.err));
        else
            EXPECT_TRUE(err.startsWith(QString::fromUtf8(c.err))) << err.toStdString();
    }
}

TEST_F(AdminSelectTest, StatementLogNamedByTheEnvironment)
{
    QTemporaryDir dir;
    const QString logFile = dir.path() + "/sql.log";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KORVANTA_SQL_LOG", logFile);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KORVANTA_BIN_DIR "/korvanta-admin"),
            QStringList{"select"} + tdb.AdminArgs() + QStringList{"--user", "u1", "ORD", "--filter", "big", "--count"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    QFile f(logFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(f.readAll());
    // The login lookup, the catalogue queries, and the count with its bound value.
    EXPECT_TRUE(log.contains("    :USR_LOGIN = 'u1'\n")) << log.left(2000).toStdString();
    EXPECT_TRUE(log.contains("select * from OBJ order by OBJ_NAME\n"));
    EXPECT_TRUE(log.contains("select\ncount(*)\nfrom\n  ORD T0\n"));
    EXPECT_TRUE(log.contains("    :0 = 150\n"));
}
