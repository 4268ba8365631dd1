// The record list panel on the offscreen platform: its model checked by Qt's
// tester through every change, the buttons and keys, sorting by header, the
// count, delete and duplicate with their questions, and the user's columns.
#include "support/ListFixture.h"

#include "ui/common/Common.h"
#include "ui/common/TLongWorkWait.h"
#include "ui/data/TPnTbl.h"
#include "engine/metadata/TIndex.h"
#include "engine/records/TFltr.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QStatusBar>
#include <QKeyEvent>
#include <QMenu>
#include <QWheelEvent>
#include <QVBoxLayout>
#include <QScrollBar>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::test;

namespace {

// The windows a panel opens, as a record of what was asked for.
struct Windows : TPnTblWindows {
    explicit Windows(QStringList* opened = nullptr) : opened_(opened) {}
    bool OpenCard(TPnTbl&, bool add) override
    {
        if (opened_)
            *opened_ << (add ? "add" : "edit");
        return opened_ != nullptr;
    }
    void OpenParentCard(TObj* obj, const Value& id) override
    {
        if (opened_)
            *opened_ << obj->Table() + ":" + id.asString();
    }
    QStringList* opened_;
};

class PnTblTest : public ::testing::Test, public ListFixture {
protected:
    PnTblTest()
    {
        SetMsgDlgHook([this](const QString& text, MsgKind, QMessageBox::StandardButtons) {
            questions << text;
            return answer;
        });
    }
    ~PnTblTest() override { SetMsgDlgHook({}); }

    std::unique_ptr<TPnTbl> NewPanel()
    {
        auto p = std::make_unique<TPnTbl>(*list);
        tester = std::make_unique<QAbstractItemModelTester>(p->Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        p->InitByUser(Obj("ITEM"), nullptr, db->CurrentUserId);
        p->resize(800, 400);
        p->show();
        return p;
    }

    // A panel as the main window's central widget (it has a status bar), shown.
    TPnTbl* PanelIn(QMainWindow& main)
    {
        TPnTbl* p = NewPanel().release();
        main.setCentralWidget(p);
        main.resize(800, 400);
        main.show();
        return p;
    }

    static void Key(TPnTbl& p, int key)
    {
        QTest::keyClick(p.Grid(), static_cast<Qt::Key>(key));
    }

    static bool Enabled(TPnTbl& p, TBtnType kind)
    {
        QAction* a = p.ToolBar->Find(kind);
        return a && a->isEnabled();
    }

    std::unique_ptr<QAbstractItemModelTester> tester;
    QStringList questions;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
};

}  // namespace

TEST_F(PnTblTest, ButtonsFollowTheListAndTheFocus)
{
    auto p = NewPanel();
    EXPECT_FALSE(Enabled(*p, btReopen));
    EXPECT_FALSE(Enabled(*p, btDel));
    p->Open();
    EXPECT_TRUE(Enabled(*p, btReopen));
    EXPECT_TRUE(Enabled(*p, btCount));
    // The first line is current and selected as soon as the list opens: its buttons work, Down goes to the second.
    EXPECT_EQ(p->FocusedRow(), 0);
    EXPECT_TRUE(p->Grid()->selectionModel()->isRowSelected(0, QModelIndex()));
    EXPECT_TRUE(Enabled(*p, btDel));
    EXPECT_FALSE(Enabled(*p, btAdd));  // no card to open yet
    Key(*p, Qt::Key_Down);
    EXPECT_EQ(p->FocusedRow(), 1);
    p->FocusRow(-1);
    EXPECT_FALSE(Enabled(*p, btDel));
    QTest::mouseClick(p->Grid()->viewport(), Qt::LeftButton, {}, p->Grid()->visualRect(p->Model->index(0, 0)).center());
    EXPECT_TRUE(Enabled(*p, btDel));
    p->SetWindows(std::make_unique<Windows>());
    EXPECT_TRUE(Enabled(*p, btAdd));
    EXPECT_TRUE(Enabled(*p, btEdit));
    // Headers are the layout's captions; numbers lean right; flags show images.
    QAbstractItemModel* m = p->Model;
    EXPECT_EQ(m->headerData(3, Qt::Horizontal).toString(), "Город>Название");
    EXPECT_EQ(m->data(m->index(0, 2), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight, Qt::AlignRight);
    EXPECT_TRUE(m->data(m->index(0, 4), Qt::DisplayRole).isNull());
    EXPECT_FALSE(m->data(m->index(0, 4), Qt::DecorationRole).value<QIcon>().isNull());
    p->Close();
    EXPECT_FALSE(Enabled(*p, btDel));
    EXPECT_EQ(m->rowCount(), 0);

    // Without the right to add or to delete, neither is offered; the card still opens.
    tdb.Exec({QString("update UOA set UOA_ADD = 0, NOOWNACC_ID = %1, OWNACC_ID = %1 where USR_ID = %2 and OBJ_ID = %3")
                  .arg(db->AccToCode(aReadCrd).asInteger())
                  .arg(db->CurrentUserId)
                  .arg(Obj("ITEM")->Id())});
    p->Open();
    ASSERT_EQ(p->FocusedRow(), 0);
    EXPECT_FALSE(Enabled(*p, btAdd));
    EXPECT_FALSE(Enabled(*p, btDel));
    EXPECT_TRUE(Enabled(*p, btEdit));
}

// Ctrl+End goes to the object's last record, reading what was not read yet,
// not to the last row read so far.
TEST_F(PnTblTest, CtrlEndGoesToTheLastRecord)
{
    auto p = NewPanel();
    p->Model->FetchStep = 3;
    p->resize(800, 90);
    p->Open();
    ASSERT_FALSE(p->List.AtEnd()) << "a short grid reads a few rows first";
    const int before = p->Model->rowCount();
    EXPECT_LT(before, 10);
    Key(*p, Qt::Key_End);  // without Ctrl: the grid's own, within the rows read
    QTest::keyClick(p->Grid(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(p->List.AtEnd());
    EXPECT_EQ(p->Model->rowCount(), 10);
    EXPECT_EQ(p->FocusedRow(), 9);
    EXPECT_EQ(p->Grid()->currentIndex().row(), 9);
}

TEST_F(PnTblTest, TheGridReadsOnAsItScrollsAndShowsTheAskedRecordFirst)
{
    auto p = NewPanel();
    p->Model->FetchStep = 3;
    p->Open(Value(ids[5]));
    EXPECT_EQ(p->FocusedRow(), 0);
    EXPECT_EQ(p->RecId(), Value(ids[5]));
    QApplication::processEvents();
    // The view asked for more rows to fill itself; every record appears once.
    while (p->Model->canFetchMore(QModelIndex()))
        p->Model->fetchMore(QModelIndex());
    EXPECT_EQ(p->Model->rowCount(), 10);
    int fives = 0;
    for (int r = 0; r < p->Model->rowCount(); ++r)
        fives += p->List.RecId(r) == Value(ids[5]) ? 1 : 0;
    EXPECT_EQ(fives, 1);
}

TEST_F(PnTblTest, AHeaderClickOnADateSortsNewestFirstAndAgainOldestFirst)
{
    auto p = NewPanel();
    p->Open();
    QHeaderView* header = p->Grid()->horizontalHeader();
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    const int x = header->sectionViewportPosition(1) + header->sectionSize(1) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(p->List.RecId(0), Value(ids[9]));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(p->List.RecId(0), Value(ids[0]));
}

// A sort without an index on an object of more records than the panel's
// threshold is named in the main window's status bar before it runs; one
// with an index, or on a small object, is not.
TEST_F(PnTblTest, ASortWithoutAnIndexOnALargeObjectIsNamedInTheStatusBar)
{
    QMainWindow main;
    TPnTbl* p = PanelIn(main);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    p->UnindexedSortRows = 5;
    p->Open();
    QHeaderView* header = p->Grid()->horizontalHeader();
    auto click = [&] {
        main.statusBar()->clearMessage();
        const int x = header->sectionViewportPosition(1) + header->sectionSize(1) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        return main.statusBar()->currentMessage();
    };
    TFld* date = p->List.Columns()[1]->Fld;
    // Newest first, without an index.
    const QString first = click();
    EXPECT_TRUE(questions.isEmpty()) << questions.join('\n').toStdString();
    EXPECT_EQ(first, QString("Сортировка по полю \"%1\" идет без индекса, а записей больше 5: список открывается "
                               "не сразу. Индекс создает администратор (Конфигуратор, поля объекта).")
                           .arg(date->Name()));
    // Oldest first, with the index the administrator made.
    AddIndex(*list, date, false);
    EXPECT_EQ(click(), QString());
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // Newest first again, on what counts as a small object.
    p->UnindexedSortRows = 100;
    EXPECT_EQ(click(), QString());
    EXPECT_EQ(p->List.RecId(0), Value(ids[9]));
}

// A select that sorts every record runs off the window's thread: the window
// says so and Escape cancels it; the list is then closed, nothing is shown
// as an error, and the window and its database work as before.
TEST_F(PnTblTest, EscapeCancelsALongOpenAndLeavesTheListClosed)
{
    {
        ChangeTransaction tr(*db);
        auto q = db->CreateIBSQLC();
        q->SetRawSQL(QStringLiteral(
            "execute block as declare i integer = 0; begin while (i < 400000) do begin "
            "insert into ITEM (ITEM_ID, NAME) values (gen_id(ITEM_ID, 1), 'Товар ' || lpad(cast(mod(:i * 7919, 400009) as varchar(10) character set utf8), 44, 'ж')); "
            "i = i + 1; end end"));
        q->ExecQuery();
        tr.Commit();
    }
    QMainWindow main;
    TPnTbl* p = PanelIn(main);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QStringList said;
    // Escape pressed while the window says it works, again and again: on a
    // server the first may come before the statement does.
    QTimer escape;
    escape.setInterval(20);
    TLongWorkWait wait([&](const QString& text) {
        said << text;
        main.statusBar()->showMessage(text);
        if (text.isEmpty())
            escape.stop();
    });
    wait.ShowAfterMs = 0;
    db->SetLongWork(&wait);
    const auto detach = qScopeGuard([&] { db->SetLongWork(nullptr); });
    p->Open();
    // The first column (the name) is the sort: a click flips it to descending, without an index.
    said.clear();
    QObject::connect(&escape, &QTimer::timeout, [&] { QTest::keyClick(p->Grid(), Qt::Key_Escape); });
    wait.OnShown = [&] {
        QTest::keyClick(p->Grid(), Qt::Key_Escape);
        escape.start();
    };
    QHeaderView* header = p->Grid()->horizontalHeader();
    const int x = header->sectionViewportPosition(0) + header->sectionSize(0) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    EXPECT_EQ(said, QStringList({"Идет чтение записей… Esc — отменить", "Отмена чтения…", "", "Чтение записей отменено."}));
    EXPECT_EQ(main.statusBar()->currentMessage(), QString("Чтение записей отменено."));
    EXPECT_TRUE(questions.isEmpty()) << questions.join('\n').toStdString();
    EXPECT_FALSE(p->List.IsOpen());
    EXPECT_EQ(p->Grid()->model()->rowCount(), 0);
    EXPECT_TRUE(main.isVisible());
    // The header shows the order the layout now has, the one asked for.
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // "Обновить" opens it again; unsorted, it opens at once and reads on; the database took no harm.
    wait.OnShown = nullptr;
    p->List.SortBy(nullptr);
    QAction* reopen = p->ToolBar->Find(btReopen);
    ASSERT_TRUE(reopen);
    EXPECT_TRUE(reopen->isEnabled());
    reopen->trigger();
    EXPECT_TRUE(p->List.IsOpen());
    EXPECT_GT(p->Grid()->model()->rowCount(), 0);
    EXPECT_EQ(p->List.CountRecords(), 400010);
}

TEST_F(PnTblTest, DeleteAsksMovesTheFocusAndKeepsTheCount)
{
    auto p = NewPanel();
    p->Open();
    p->List.FetchAll();
    p->ToolBar->Find(btCount)->trigger();
    EXPECT_EQ(p->ToolBar->Find(btCount)->text(), "Кол-во: 10");
    p->FocusRow(9);
    answer = QMessageBox::No;
    Key(*p, Qt::Key_Delete);
    EXPECT_EQ(questions, QStringList{"Удалить запись?"});
    EXPECT_EQ(p->Model->rowCount(), 10);
    answer = QMessageBox::Yes;
    Key(*p, Qt::Key_Delete);  // the last line: the one before takes the focus
    EXPECT_EQ(p->Model->rowCount(), 9);
    EXPECT_EQ(p->FocusedRow(), 8);
    p->FocusRow(3);
    Key(*p, Qt::Key_Delete);  // the next line takes the focus
    EXPECT_EQ(p->FocusedRow(), 3);
    EXPECT_EQ(p->RecId(), Value(ids[4]));
    EXPECT_EQ(p->ToolBar->Find(btCount)->text(), "Кол-во: 8");
    EXPECT_EQ(tdb.Query("select count(*) from ITEM").asInteger(), 8);
    // F5 reads the list again: the count is forgotten, the first line focused.
    Key(*p, Qt::Key_F5);
    EXPECT_EQ(p->ToolBar->Find(btCount)->text(), "Кол-во");
    EXPECT_EQ(p->FocusedRow(), 0);
}

TEST_F(PnTblTest, DuplicateAsksAboutChildrenAndAddsTheCopyAboveTheLine)
{
    auto p = NewPanel();
    p->Open();
    p->FocusRow(0);
    answer = QMessageBox::Cancel;
    QAction* dup = nullptr;
    for (QAction* a : p->ToolBar->Find(btMore)->menu()->actions())
        if (a->text() == "Дублировать")
            dup = a;
    ASSERT_NE(dup, nullptr);
    dup->trigger();
    EXPECT_EQ(questions, QStringList{"Дублировать и дочерние записи?"});
    EXPECT_EQ(tdb.Query("select count(*) from ITEM").asInteger(), 10);
    answer = QMessageBox::Yes;
    dup->trigger();
    EXPECT_EQ(tdb.Query("select count(*) from ITEM").asInteger(), 11);
    EXPECT_EQ(p->FocusedRow(), 0);
    EXPECT_NE(p->RecId(), Value(ids[0]));
    EXPECT_EQ(tdb.Query(QStringLiteral("select count(*) from ITEMPART where ITEM_ID = %1").arg(p->RecId().asInteger()))
                  .asInteger(),
              3);

    // A card's save: a new record above the focused line, a changed one read again.
    qint64 added = 0;
    {
        ChangeTransaction tr(*db);
        added = db->InsRow("ITEM", {"NAME"}, {"С карточки"}, true);
        tr.Commit();
    }
    p->FocusRow(2);
    p->CrdChange(Value(added), true);
    EXPECT_EQ(p->FocusedRow(), 2);
    EXPECT_EQ(p->RecId(), Value(added));
    tdb.Exec({QStringLiteral("update ITEM set NAME = 'Изменен' where ITEM_ID = %1").arg(added)});
    p->CrdChange(Value(added), false);
    EXPECT_EQ(p->Model->data(p->Model->index(2, 0)).toString(), "Изменен");
}

TEST_F(PnTblTest, CheckedRowsAreWalkedInListOrder)
{
    auto p = NewPanel();
    p->SetCheckSupport(true);
    p->Open();
    p->List.FetchAll();
    QAbstractItemModel* m = p->Model;
    EXPECT_EQ(m->data(m->index(1, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    m->setData(m->index(4, 0), Qt::Checked, Qt::CheckStateRole);
    m->setData(m->index(1, 0), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(p->GetFirstChecked(), Value(ids[1]));
    EXPECT_EQ(p->GetNextChecked(Value(ids[1])), Value(ids[4]));
    EXPECT_TRUE(p->GetNextChecked(Value(ids[4])).isNull());

    // An editable column takes typed values into the rows only, never into the database.
    EXPECT_FALSE(p->EditableColumn(Obj("ITEMPART")->GetFldByField("NAME"), true));
    ASSERT_TRUE(p->EditableColumn(Obj("ITEM")->GetFldByField("PRICE"), true));
    EXPECT_TRUE(m->flags(m->index(0, 2)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m->flags(m->index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_EQ(m->data(m->index(0, 2), Qt::BackgroundRole).value<QColor>(), QColor(223, 223, 255));
    EXPECT_TRUE(m->setData(m->index(0, 2), "1 234,5"));
    EXPECT_EQ(m->data(m->index(0, 2)).toString(), "1 234,50");
    EXPECT_EQ(tdb.Query(QStringLiteral("select PRICE from ITEM where ITEM_ID = %1").arg(ids[0])).asDouble(), 0.0);
}

TEST_F(PnTblTest, TheUsersColumnWidthsAndOrderComeBack)
{
    {
        auto p = NewPanel();
        p->Open();
        QHeaderView* header = p->Grid()->horizontalHeader();
        header->resizeSection(0, 222);
        header->moveSection(2, 0);  // the price first
        p->SaveUserColumns();
    }
    EXPECT_GT(tdb.Query("select count(*) from TBLITUSR").asInteger(), 0);
    auto again = NewPanel();
    QHeaderView* header = again->Grid()->horizontalHeader();
    EXPECT_EQ(header->sectionSize(0), 222);
    EXPECT_EQ(header->logicalIndex(0), 2);
}

// What the user leaves as it was is not written again: a list opened and
// closed at 125 % keeps its widths to the pixel and writes no rows; a column
// moved back to its layout place is saved there.
TEST_F(PnTblTest, ColumnsComeBackAsLeftAtAnyScale)
{
    auto stored = [&](const char* what) {
        return tdb.Query(QStringLiteral("select coalesce(list(%1, ','), '') from (select %1 from TBLITUSR order by TBLIT_ID)")
                             .arg(what))
            .asString();
    };
    SetScaleChoice(1);
    const auto restore = qScopeGuard([] {
        SetScaleChoice(0);
        ApplyScaleToFonts();
    });
    for (int i = 0; i < 3; ++i) {
        auto p = NewPanel();
        p->Open();
        EXPECT_EQ(p->Grid()->horizontalHeader()->sectionSize(0), 125);  // the default 100 at 125 %
        p->SaveUserColumns();
    }
    EXPECT_EQ(tdb.Query("select count(*) from TBLITUSR").asInteger(), 0) << "nothing changed, nothing written";
    {
        auto p = NewPanel();
        p->Open();
        p->Grid()->horizontalHeader()->resizeSection(0, 201);
        p->SaveUserColumns();
    }
    const QString widths = stored("TBLITUSR_WIDTH");
    EXPECT_TRUE(widths.startsWith("161,")) << widths.toStdString();
    for (int i = 0; i < 3; ++i) {
        auto p = NewPanel();
        p->Open();
        EXPECT_EQ(p->Grid()->horizontalHeader()->sectionSize(0), 201);
        p->SaveUserColumns();
        EXPECT_EQ(stored("TBLITUSR_WIDTH"), widths);
    }
    SetScaleChoice(0);

    // Moved away and back: the layout's order is what comes back.
    {
        auto p = NewPanel();
        p->Open();
        p->Grid()->horizontalHeader()->moveSection(2, 0);
        p->SaveUserColumns();
    }
    {
        auto p = NewPanel();
        QHeaderView* header = p->Grid()->horizontalHeader();
        ASSERT_EQ(header->logicalIndex(0), 2);
        header->moveSection(0, 2);
        ASSERT_EQ(header->logicalIndex(0), 0);
        p->SaveUserColumns();
    }
    auto again = NewPanel();
    for (int c = 0; c < again->Model->columnCount(); ++c)
        EXPECT_EQ(again->Grid()->horizontalHeader()->logicalIndex(c), c);

    // An open list follows a new scale choice, and what it then stores is unchanged.
    const QString before = stored("TBLITUSR_WIDTH");
    const int second = again->Grid()->horizontalHeader()->sectionSize(1);
    SetScaleChoice(2);
    ApplyScaleToFonts();
    EXPECT_EQ(again->Grid()->horizontalHeader()->sectionSize(1), std::lround(second * 1.5));
    again->SaveUserColumns();
    EXPECT_EQ(stored("TBLITUSR_WIDTH"), before);
    SetScaleChoice(0);
    ApplyScaleToFonts();
}

// A wheel turned over the list goes to the list, even when the platform
// hands it to the control that has the focus.
TEST_F(PnTblTest, TheWheelScrollsTheListUnderThePointer)
{
    InstallWheelRedirection();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    layout->addWidget(edit);
    auto p = std::make_unique<TPnTbl>(*list, &window);
    p->InitByUser(Obj("ITEM"), nullptr, db->CurrentUserId);
    layout->addWidget(p.get());
    window.resize(600, 160);
    window.show();
    p->Open();
    p->List.FetchAll();
    edit->setFocus();
    QScrollBar* bar = p->Grid()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "more lines than the grid shows";
    const QPoint over = p->Grid()->viewport()->mapToGlobal(p->Grid()->viewport()->rect().center());
    QWheelEvent down(edit->mapFromGlobal(QPointF(over)), QPointF(over), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(edit, &down);
    EXPECT_GT(bar->value(), 0);
    // Over no list the wheel stays where it was sent.
    const int before = bar->value();
    const QPoint elsewhere = edit->mapToGlobal(edit->rect().center());
    QWheelEvent up(edit->rect().center(), QPointF(elsewhere), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(edit, &up);
    EXPECT_EQ(bar->value(), before);
    p.release();  // the window owns it now
}

TEST_F(PnTblTest, SavedFiltersAreMenuEntriesThatReopenTheList)
{
    // A permanent filter "Первые три" on the item's name and an unchecked one.
    TFltr f(*list);
    f.Set("OBJ_ID", item);
    f.Set("FLTR_NAME", "Первые три");
    f.Set("ACCF_ID", db->AccFToCode(afPerm));
    f.AddChild(nullptr, -1, Obj("ITEM")->GetFldByField("PRICE"), {}, false, fitLess, fitvConst, 2500);
    f.Save();
    auto p = NewPanel();
    p->Open();
    QMenu* menu = p->ToolBar->Find(btFltr)->menu();
    ASSERT_NE(menu, nullptr);
    QAction* entry = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Первые три")
            entry = a;
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->isChecked());
    entry->trigger();
    p->List.FetchAll();
    EXPECT_EQ(p->Model->rowCount(), 3);
    EXPECT_TRUE(p->List.FltrMenu().IsChecked(f.Id().asInteger()));
}

// A temporary filter clicked again stays checked, as it stays in force; the
// menu shows what the list applies after every click and after a reset.
TEST_F(PnTblTest, TheFilterMenuShowsTheFiltersTheListApplies)
{
    auto save = [&](const char* name, double below) {
        TFltr f(*list);
        f.Set("OBJ_ID", item);
        f.Set("FLTR_NAME", QString::fromUtf8(name));
        f.Set("ACCF_ID", db->AccFToCode(afTemp));
        f.Set("USR_ID", model.u1);
        f.AddChild(nullptr, -1, Obj("ITEM")->GetFldByField("PRICE"), {}, false, fitLess, fitvConst, below);
        f.Save();
    };
    save("Дешевые", 2500);
    save("Средние", 4500);
    auto p = NewPanel();
    p->Open();
    QMenu* menu = p->ToolBar->Find(btFltr)->menu();
    ASSERT_NE(menu, nullptr);
    auto entry = [&](const QString& text) -> QAction* {
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    };
    ASSERT_TRUE(entry("Дешевые") && entry("Средние") && entry("Сбросить"));
    const struct Step {
        const char* click;
        bool cheap, middle;
        int rows;
    } steps[] = {
        {"Дешевые", true, false, 3},
        {"Дешевые", true, false, 3},  // a second click keeps it in force, and checked
        {"Средние", false, true, 5},
        {"Сбросить", false, false, 10},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.click);
        entry(QString::fromUtf8(s.click))->trigger();
        p->List.FetchAll();
        EXPECT_EQ(p->Model->rowCount(), s.rows);
        EXPECT_EQ(entry("Дешевые")->isChecked(), s.cheap);
        EXPECT_EQ(entry("Средние")->isChecked(), s.middle);
    }
}

TEST_F(PnTblTest, KeysAndTheParentMenuReachTheWindowsTheyOpen)
{
    auto p = NewPanel();
    QStringList opened;
    p->SetWindows(std::make_unique<Windows>(&opened));
    p->Open();
    Key(*p, Qt::Key_Insert);
    Key(*p, Qt::Key_F2);  // the first line, focused at opening
    p->FocusRow(-1);
    Key(*p, Qt::Key_F2);  // no line focused: nothing
    QTest::keyClick(p->Grid(), Qt::Key_Insert, Qt::AltModifier);  // keys with Alt belong to the menus
    EXPECT_EQ(opened, QStringList({"add", "edit"}));
    p->FocusRow(0);

    // The context menu goes to the item's city: a message while it has none, then its card.
    QMenu* menu = p->findChild<QMenu*>();
    QAction* city = nullptr;
    for (QMenu* m : p->findChildren<QMenu*>())
        for (QAction* a : m->actions())
            if (a->text() == "Город")
                city = a;
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(city, nullptr);
    questions.clear();
    city->trigger();
    EXPECT_EQ(questions, QStringList{"Эта запись не привязана к объекту \"Город\" (Город)"});
    tdb.Exec({QStringLiteral("update ITEM set CITY_ID = %1 where ITEM_ID = %2").arg(model.rows["CITY:Москва"]).arg(ids[0])});
    city->trigger();
    EXPECT_EQ(opened.back(), QStringLiteral("CITY:%1").arg(model.rows["CITY:Москва"]));
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
