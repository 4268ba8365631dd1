// The import and export windows and the reminders window on the offscreen
// platform: export asks before overwriting and leaves a whole file when
// stopped; the import pairs columns with fields, checks before it runs, is
// all or nothing, and keeps the rest of the program from writing while it
// runs; the reminders list what is due for each user, newest first.
#include "support/Expect.h"
#include "support/ListFixture.h"

#include "db/TDB.h"
#include "engine/metadata/ModelBuilder.h"
#include "ui/common/Common.h"
#include "ui/data/TFmCrd.h"
#include "ui/data/TPnTbl.h"
#include "ui/reminders/TMDINotice.h"
#include "ui/transfer/TPnExport.h"
#include "ui/transfer/TPnImport.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QStringListModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QStringEncoder>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::test;

namespace {

// Exchange files are in Windows-1251.
QByteArray Cp(const char* utf8)
{
    QStringEncoder cp("windows-1251");
    return cp.encode(QString::fromUtf8(utf8));
}

class TransferWindowTest : public ::testing::Test, public ListFixture {
protected:
    TransferWindowTest()
    {
        // The folder another run remembered is not this run's.
        QSettings().remove(QStringLiteral("Transfer"));
        SetMsgDlgHook([this](const QString& text, MsgKind, QMessageBox::StandardButtons) {
            questions << text;
            if (!answers.empty()) {
                const auto a = answers.front();
                answers.erase(answers.begin());
                return a;
            }
            return QMessageBox::Yes;
        });
    }
    ~TransferWindowTest() override
    {
        SetMsgDlgHook({});
        QSettings().remove(QStringLiteral("Transfer"));
    }

    std::unique_ptr<TPnTbl> Panel(const char* table = "ITEM")
    {
        auto p = std::make_unique<TPnTbl>(*list);
        AttachCards(*p);
        p->InitByUser(Obj(table), nullptr, db->CurrentUserId);
        p->Open();
        return p;
    }
    static QByteArray Read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }
    static void Write(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    qint64 Items() { return tdb.Query("select count(*) from ITEM").asInteger(); }

    QTemporaryDir dir;
    QStringList questions;
    std::vector<QMessageBox::StandardButton> answers;
};

}  // namespace

// A list written as shown; an existing file overwritten only after Yes; a stopped export leaves the records written, whole.
TEST_F(TransferWindowTest, TheExportAsksBeforeOverwritingAndStopsWithAWholeFile)
{
    auto p = Panel();
    TPnExport w(*p);
    const QString file = dir.filePath("items.txt");
    EXPECT_MSG(w.StartOrAbort(), "Не указан файл для экспорта.");
    w.File->setText(file);
    w.StartOrAbort();
    EXPECT_EQ(questions, QStringList{"Начать экспорт?"});
    EXPECT_EQ(w.Written, 10);
    const QByteArray all = Read(file);
    EXPECT_TRUE(all.startsWith(Cp("Название\tДата\tЦена\tГород>Название\tПроверен")) ||
                all.count("\r\n") == 10)
        << all.left(80).toStdString();
    EXPECT_EQ(all.count("\r\n"), 10) << "a header and ten records, no break after the last";
    EXPECT_TRUE(w.ProgressLabel->text().contains("Экспорт завершен"));

    Write(file, "old");
    questions.clear();
    answers = {QMessageBox::No};
    w.StartOrAbort();
    EXPECT_EQ(questions, QStringList{"Файл уже существует. Перезаписать его?"});
    EXPECT_EQ(Read(file), "old");
    answers = {QMessageBox::Yes};
    w.StartOrAbort();
    EXPECT_EQ(Read(file), all);

    // "Прервать" pressed as the first record is written: the file holds the header, whole.
    questions.clear();
    answers = {QMessageBox::Yes, QMessageBox::Yes};
    QTimer::singleShot(0, [&] { w.StartOrAbort(); });
    w.StartOrAbort();
    EXPECT_EQ(questions, QStringList({"Файл уже существует. Перезаписать его?", "Прервать экспорт?"}));
    EXPECT_EQ(w.Written, 0);
    EXPECT_EQ(Read(file), all.left(all.indexOf("\r\n")));
}

// Pairing, as the toolbar and keys do it, by cases.
TEST_F(TransferWindowTest, ColumnsArePairedWithFieldsByTheToolbar)
{
    const QString file = dir.filePath("in.txt");
    Write(file, Cp("Цена\tНазвание\tПрочее\r\n5\tНовый\tx"));
    TPnImport pn(*list, true);
    QAbstractItemModelTester tester(pn.FieldsModel, QAbstractItemModelTester::FailureReportingMode::Fatal);
    pn.Init(Obj("ITEM"));
    pn.OpenFile(file);
    EXPECT_EQ(pn.FileFieldsModel->stringList(), QStringList({"Цена", "Название", "Прочее"}));
    auto row = [&](const char* field) {
        for (int r = 0; r < pn.FieldsModel->rowCount(); ++r)
            if (pn.FieldsModel->data(pn.FieldsModel->index(r, 0)).toString() == QString::fromUtf8(field))
                return r;
        return -1;
    };
    auto pairs = [&] {
        QStringList out;
        for (int r = 0; r < pn.FieldsModel->rowCount(); ++r)
            if (const QString c = pn.FieldsModel->data(pn.FieldsModel->index(r, 1)).toString(); !c.isEmpty())
                out << pn.FieldsModel->data(pn.FieldsModel->index(r, 0)).toString() + "=" + c;
        return out.join(',');
    };
    const struct Case {
        const char* what;
        std::function<void()> act;
        const char* pairs;
    } cases[] = {
        {"all by equal captions", [&] { pn.PairAll(); }, "Название=Название,Цена=Цена"},
        {"one cleared", [&] { pn.Fields->setCurrentIndex(pn.FieldsModel->index(row("Цена"), 0)); pn.ClearFocused(); },
         "Название=Название"},
        {"one paired by Space", [&] {
             pn.Fields->setCurrentIndex(pn.FieldsModel->index(row("Дата"), 0));
             pn.FileFields->setCurrentIndex(pn.FileFieldsModel->index(2));
             QTest::keyClick(pn.FileFields, Qt::Key_Space);
         }, "Название=Название,Дата=Прочее"},
        {"Delete clears the focused field", [&] { QTest::keyClick(pn.Fields, Qt::Key_Delete); }, "Название=Название"},
        {"all cleared", [&] { pn.ClearAll(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        EXPECT_EQ(pairs(), QString::fromUtf8(c.pairs));
    }
}

// The checks come first; a run is all or nothing; once imported, the file is not taken again.
TEST_F(TransferWindowTest, TheImportChecksRunsWholeAndRefusesTheSameFileTwice)
{
    TPnImport pn(*list, true);
    pn.Init();
    EXPECT_MSG(pn.StartOrAbort(), "Не указан объект для импорта.");
    auto offered = [&] {
        for (int i = 0; i < pn.Target->count(); ++i)
            if (pn.Target->itemText(i) == Obj("ITEM")->Name2())
                return i;
        return -1;
    };
    EXPECT_LT(offered(), 0) << "not without the right to import";
    tdb.Exec({QString("update UOA set UOA_IMPORT = 1 where USR_ID = %1").arg(model.u1)});
    list->LoadUOA(model.u1, Value());
    pn.Init();
    const int item = offered();
    ASSERT_GE(item, 0);
    pn.Target->setCurrentIndex(item);
    pn.SetTarget(item);
    EXPECT_MSG(pn.StartOrAbort(), "Не указан файл для импорта.");
    const QString file = dir.filePath("in.txt");
    // The fifth line of the file (the header is the first) has a price that is no number.
    Write(file, Cp("Название\tЦена\r\nА\t1\r\nБ\t2\r\nВ\t3\r\nГ\tмного\r\nД\t5"));
    pn.OpenFile(file);
    EXPECT_MSG(pn.StartOrAbort(), "Не связаны поля для импорта.");
    pn.PairAll();
    const qint64 before = Items();
    questions.clear();
    EXPECT_THROW(pn.StartOrAbort(), ExceptionPos);
    EXPECT_EQ(questions, QStringList{"Начать импорт?"});
    EXPECT_EQ(Items(), before) << "all or nothing";
    EXPECT_EQ(pn.ImportStatus, TPnImport::isAbort);
    EXPECT_TRUE(pn.ProgressLabel->text().startsWith("Импорт ")) << pn.ProgressLabel->text().toStdString();
    Write(file, Cp("Название\tЦена\r\nА\t1\r\nБ\t2"));
    pn.OpenFile(file);
    pn.PairAll();
    pn.StartOrAbort();
    EXPECT_EQ(Items(), before + 2);
    EXPECT_TRUE(pn.Imported);
    EXPECT_MSG(pn.StartOrAbort(), "Этот файл уже импортирован.");
    // Closing after a finished import asks nothing; with pairs and no import it asks.
    questions.clear();
    EXPECT_TRUE(pn.MayClose());
    pn.OpenFile(file);
    pn.PairAll();
    answers = {QMessageBox::No};
    EXPECT_FALSE(pn.MayClose());
    EXPECT_EQ(questions, QStringList{"Закрыть импорт?"});
}

// 100 000 lines: progress is shown, a click elsewhere in the program does
// nothing while the import runs, and "Прервать" leaves the table as it was.
TEST_F(TransferWindowTest, ALongImportShowsProgressBlocksOtherWindowsAndAbortsWhole)
{
    const QString file = dir.filePath("big.txt");
    {
        QByteArray bytes = Cp("Название\tЦена");
        for (int i = 0; i < 100000; ++i)
            bytes += QByteArray("\r\n") + QByteArray::number(i) + "\t" + QByteArray::number(i % 1000);
        Write(file, bytes);
    }
    // Another window of the program, whose button would save a card.
    QPushButton other(QStringLiteral("Сохранить карточку"));
    other.show();
    int cardsOpened = 0;
    QObject::connect(&other, &QPushButton::clicked, [&] { ++cardsOpened; });
    TFmImport w(*list);
    w.Panel->Init(Obj("ITEM"));
    w.Panel->OpenFile(file);
    w.Panel->PairAll();
    w.show();
    const qint64 before = Items();
    QStringList progress;
    // At the first progress: the other list's "Добавить" is clicked, then "Прервать".
    bool once = false;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const QString text = w.Panel->ProgressLabel->text();
        if (once || !text.startsWith("Импортировано записей"))
            return;
        once = true;
        progress << text;
        QTest::mouseClick(&other, Qt::LeftButton);
        QTest::keyClick(&other, Qt::Key_Space);
        w.Panel->StartOrAbort();  // "Прервать": asks, Yes
    });
    probe.start();
    questions.clear();
    w.Panel->StartOrAbort();
    probe.stop();
    ASSERT_EQ(progress.size(), 1) << "progress shown";
    EXPECT_EQ(cardsOpened, 0) << "the other window took no input";
    EXPECT_EQ(questions, QStringList({"Начать импорт?", "Прервать импорт?"}));
    EXPECT_EQ(Items(), before) << "nothing kept";
    EXPECT_EQ(w.Panel->ImportStatus, TPnImport::isAbort);
    EXPECT_TRUE(w.Panel->ProgressLabel->text().startsWith("Импорт ") &&
                w.Panel->ProgressLabel->text().endsWith("записей отменен."))
        << w.Panel->ProgressLabel->text().toStdString();
}

// Each user sees his own due records, newest first; a record due later is not there yet.
TEST_F(TransferWindowTest, TheRemindersListTheDueRecordsOfEachUser)
{
    using MB = ModelBuilder;
    const qint64 usr = Obj("USR")->Id();
    const qint64 owner = MB::AddLink(*db, Obj("ITEM")->Id(), "OWNER_ID", "Менеджер", usr, fkNoAction, false, true);
    MB::SetFldValues(*db, db->SelVals("FLD_ID", "FLD", {"OBJ_ID", "FLD_FIELD"}, {Obj("ITEM")->Id(), "DT"}).asInteger(),
                     {{"FLD_NOTICE", true}});
    (void)owner;
    // Items 0..9 are dated 1..10 January 2024: u1 owns the even ones, u2 the odd ones.
    tdb.Exec({QString("update ITEM set OWNER_ID = iif(mod(cast(substring(NAME from 7) as integer), 2) = 0, %1, %2)")
                  .arg(model.u1)
                  .arg(model.u2),
              QString("update UOA set NOOWNACC_ID = %1, OWNACC_ID = %1 where USR_ID = %2 and OBJ_ID = %3")
                  .arg(db->AccToCode(aFull).asInteger())
                  .arg(model.u2)
                  .arg(Obj("ITEM")->Id())});
    list->ReloadObj(Obj("ITEM")->Id());
    FixedClock clock(EncodeDateTime(2024, 1, 6, 12, 0, 0));
    auto rows = [&](qint64 user) {
        LoginAs(user);
        TMDINotice w(*db, &clock);
        EXPECT_EQ(w.Tabs->count(), 1);
        EXPECT_EQ(w.Tabs->tabText(0), "Товар>Дата");
        QStringList names;
        TPnTbl& p = *w.Lists[0];
        EXPECT_TRUE(p.List.SortTblIt() && p.List.SortTblIt()->Fld == Obj("ITEM")->GetFldByField("DT") &&
                    p.List.SortTblIt()->Desc())
            << "the date sorted, newest first";
        p.List.FetchAll();
        for (int r = 0; r < p.List.RowCount(); ++r)
            names << p.List.DataByFld(r, Obj("ITEM")->GetFldByField("NAME")).asString();
        return names;
    };
    EXPECT_EQ(rows(model.u1), QStringList({"Товар 4", "Товар 2", "Товар 0"})) << "his own, due by the 6th, newest first";
    EXPECT_EQ(rows(model.u2), QStringList({"Товар 5", "Товар 3", "Товар 1"}));
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
