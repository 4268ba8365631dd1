// The pivot reports window on the offscreen platform: what the rights on
// reports offer, fields dropped from the report's field tree, the object
// changed with its question, the result grid's model, a report saved and
// loaded again.
#include "support/Expect.h"
#include "support/ModelFixture.h"

#include "db/TDB.h"
#include "ui/common/Common.h"
#include "ui/common/TMyToolBar.h"
#include "ui/data/TPnTbl.h"
#include "ui/filters/TPnObjTree.h"
#include "ui/reports/TMDIST.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPalette>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::test;

namespace {

// Each test gets a fresh fixture: the constructor routes every message dialog into messages and
// answers it with answer, so no question waits for a click on the offscreen platform.
class ReportWindowTest : public ::testing::Test, public ModelFixture {
protected:
    ReportWindowTest()
    {
        // The hook reads answer when the dialog is raised, not when the hook is set, so a test can
        // change answer between two questions and each gets the value in force at that moment.
        SetMsgDlgHook([this](const QString& text, MsgKind, QMessageBox::StandardButtons) {
            messages << text;
            return answer;
        });
    }
    // The hook captures this, so it is cleared before the fixture goes and nothing can call into a
    // destroyed test.
    ~ReportWindowTest() override { SetMsgDlgHook({}); }

    // The user's rights on the reports' object and that he reads orders and clients.
    // Without a rights row on reports (none can be given but by korvanta-admin) he may do everything with them.
    void Rights(qint64 user, TAcc level, bool add, bool exportRight = true, bool row = true)
    {
        // Every statement is collected first and run by one tdb.Exec call.
        QStringList sql;
        // Converts a level to the integer code the UOA columns store.
        const auto code = [&](TAcc a) { return db->AccToCode(a).asInteger(); };
        // The same level goes to both the not-own and the own columns; matching on (USR_ID,
        // OBJ_ID) replaces an earlier row, so a later call for the same user changes his rights
        // instead of adding a second row.
        sql << QString("update or insert into UOA (UOA_ID, USR_ID, OBJ_ID, NOOWNACC_ID, OWNACC_ID, UOA_MENU, UOA_ADD, UOA_EXPORT) "
                       "values (gen_id(UOA_ID, 1), %1, %2, %3, %3, 1, %4, %5) matching (USR_ID, OBJ_ID)")
                   .arg(user)
                   .arg(Obj("ST")->Id())
                   .arg(code(level))
                   .arg(add ? 1 : 0)
                   .arg(exportRight ? 1 : 0);
        // Orders are the reports' object and clients and cities are reached through its links, so
        // full rights here keep the field tree readable whatever the rights on reports are.
        for (const char* table : {"ORD", "CLIENT", "CITY"})
            sql << QString("update or insert into UOA (UOA_ID, USR_ID, OBJ_ID, NOOWNACC_ID, OWNACC_ID, UOA_MENU) "
                           "values (gen_id(UOA_ID, 1), %1, %2, %3, %3, 1) matching (USR_ID, OBJ_ID)")
                       .arg(user)
                       .arg(model.objs[table])
                       .arg(code(aFull));
        sql << QString("update USR set USR_ST = 1 where USR_ID = %1").arg(user);
        // With row false the upsert above is undone, leaving the user with no rights row on
        // reports at all.
        if (!row)
            sql << QString("delete from UOA where USR_ID = %1 and OBJ_ID = %2").arg(user).arg(Obj("ST")->Id());
        tdb.Exec(sql);
        // The login comes after the rows are written, so the session starts with these rights.
        LoginAs(user);
    }
    // Inserts a report on orders whose data field is the amount, commits it in its own transaction
    // and returns its id.
    qint64 NewReport(const char* name)
    {
        ChangeTransaction tr(*db);
        // The report row is committed here, before any window is created and reads the reports
        // list.
        const qint64 id = db->InsRow("ST", {"ST_NAME", "OBJ_ID", "DATFLD_ID"}, {name, model.objs["ORD"], Obj("ORD")->GetFldByField("AMOUNT")->Id()}, true);
        tr.Commit();
        return id;
    }
    static void Focus(TMDIST& w, qint64 id)
    {
        // All rows are fetched before counting, so a report past the first fetched rows is found
        // too; when no row matches, nothing is focused.
        w.PnTbl->List.FetchAll();
        for (int r = 0; r < w.PnTbl->List.RowCount(); ++r)
            if (w.PnTbl->List.RecId(r).asInteger() == id)
                w.PnTbl->FocusRow(r);
    }
    // A field dragged from the editor's field tree onto a target, as the mouse does.
    static void DropOn(TPnST& e, TFldTarget& target, const TFldList& path, TFld* fld)
    {
        // The index is looked up by the link path and the field, so the same field reached by
        // another path is a different node.
        const QModelIndex i = e.PnObjTree->Model->Find(path, fld);
        // An ASSERT in a void helper returns only from the helper; the calling test goes on, but
        // the failure is recorded.
        ASSERT_TRUE(i.isValid());
        std::unique_ptr<QMimeData> m(e.PnObjTree->Model->mimeData({i}));
        // Both events go through sendEvent, so they are handled at once, in order, with no mouse
        // or event loop involved.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, m.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &enter);
        // The drop is sent only after the target has accepted the enter event, as a real drag
        // would require.
        ASSERT_TRUE(enter.isAccepted()) << "a field of the report's own tree";
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, m.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &drop);
    }
    static bool Enabled(TMyToolBar* bar, TBtnType kind)
    {
        QAction* a = bar->Find(kind);
        // A button missing from the toolbar counts as disabled.
        return a && a->isEnabled();
    }

    // Texts of every message dialog shown during the test, in order.
    QStringList messages;
    // Button returned to each question; Yes unless a test changes it.
    QMessageBox::StandardButton answer = QMessageBox::Yes;
};

}  // namespace

// Who may do what: a focused report by its rights, none focused by the right to add.
TEST_F(ReportWindowTest, TheRightsOnReportsDecideWhatTheWindowOffers)
{
    // Each case sets the user's level, add and export rights, and whether a report is focused or a
    // new one started, then lists what the window must offer. row defaults to true, so only the
    // last two cases remove the rights row on reports.
    const struct Case {
        const char* name;
        TAcc level;
        bool add, exportRight, focused;
        bool editable, newEnabled, advEnabled, exportShown;
        bool row = true;
    } cases[] = {
        {"editor of reports, one focused", aFull, true, true, true, true, true, true, true},
        {"reader of cards, no add", aReadCrd, false, true, true, false, false, true, true},
        {"reader of the table only", aReadTbl, false, false, true, false, false, false, false},
        {"none focused, may add", aReadTbl, true, true, false, true, true, true, true},
        {"none focused, may not add", aFull, false, true, false, false, false, false, true},
        {"no rights row on reports, one focused", aNoAcc, false, false, true, true, true, true, true, false},
        {"no rights row on reports, none focused", aNoAcc, false, false, false, true, true, true, true, false},
    };
    // One report serves every case; only the user's rights change between them.
    const qint64 id = NewReport("Продажи");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rights(model.u1, c.level, c.add, c.exportRight, c.row);
        // A new window per case, so it reads the rights just written.
        TMDIST w(*db);
        w.resize(1000, 600);
        if (c.focused)
            Focus(w, id);
        else
            w.NewReport();
        TPnST& e = *w.PnST;
        // A focused report shows its id; a new report has a null id.
        EXPECT_EQ(e.Id(), c.focused ? Value(id) : Value());
        EXPECT_EQ(e.ObjBox->isEnabled(), c.editable);
        EXPECT_EQ(Enabled(e.ToolBar, btSave), c.editable);
        EXPECT_EQ(e.PnObjTree->isEnabled(), c.editable);
        EXPECT_EQ(Enabled(e.ToolBar, btNew), c.newEnabled);
        EXPECT_EQ(Enabled(e.ToolBar, btSaveAs), c.newEnabled);
        EXPECT_EQ(Enabled(e.ToolBar, btAdvFltr), c.advEnabled);
        // Export counts as shown when the report bar holds any action. For example, the reader of
        // cards keeps export and the advanced filter, but may neither edit, create nor save under
        // another name.
        EXPECT_EQ(e.ReportBar->actions().size() > 0, c.exportShown);
        EXPECT_EQ(e.Pages->currentIndex(), 0) << "the parameters first";
    }
}

// Fields dropped from the report's tree; the object changed after its
// question (the report's saved filters go); a report saved and read again.
TEST_F(ReportWindowTest, FieldsAreDroppedTheObjectChangesAfterItsQuestionAndTheReportKeeps)
{
    Rights(model.u1, aFull, true);
    const qint64 id = NewReport("Продажи");
    TMDIST w(*db);
    w.resize(1000, 600);
    Focus(w, id);
    TPnST& e = *w.PnST;
    TObj* ord = Obj("ORD");
    // The focused report opens with its object and its stored amount field; the row target shows
    // its placeholder.
    EXPECT_EQ(e.ObjBox->currentText(), ord->Name());
    EXPECT_EQ(e.RowTarget->Text->text(), "Перетащите сюда поле строк");
    EXPECT_EQ(e.DatTarget->Text->text(), "Сумма");

    // Rows: the client's city through two links; columns: the date, by month at first.
    DropOn(e, *e.RowTarget, {ord->GetFldByField("CLIENT_ID"), Obj("CLIENT")->GetFldByField("CITY_ID")}, Obj("CITY")->GetFldByField("NAME"));
    EXPECT_EQ(e.RowTarget->Text->text(), "Клиент>Город>Название");
    EXPECT_FALSE(e.RowGrp->isVisibleTo(&e)) << "a text is not grouped";
    // An empty path means a field of the report's own object.
    DropOn(e, *e.ColTarget, {}, ord->GetFldByField("DT"));
    EXPECT_TRUE(e.ColGrp->isVisibleTo(&e));
    EXPECT_EQ(e.Pivot.Col.Grp, dgMonth);
    // setCurrentIndex alone does not emit activated, so the signal is emitted by hand as a user's
    // choice would.
    e.ColGrp->setCurrentIndex(e.ColGrp->findData(static_cast<int>(dgQuarter)));
    emit e.ColGrp->activated(e.ColGrp->currentIndex());
    EXPECT_EQ(e.Pivot.Col.Grp, dgQuarter);
    // Building switches to the result page.
    e.Build();
    EXPECT_EQ(e.Pages->currentIndex(), 1);
    EXPECT_EQ(e.Grid->Model->rowCount(), 4) << "Москва, Казань, no city, Итого";
    // The saved report is read back into a separate pivot, so the check sees what the database
    // holds rather than the editor's state.
    e.Save();
    {
        TPivot stored(*list);
        stored.SetId(Value(id));
        EXPECT_EQ(stored.Row.Path.size(), 2u);
        EXPECT_EQ(stored.Col.Grp, dgQuarter);
    }
    // The row field cleared by its button.
    e.RowTarget->ClearButton->click();
    // The clear button drops the field and its path together.
    EXPECT_FALSE(e.Pivot.Row.Fld);
    EXPECT_TRUE(e.Pivot.Row.Path.empty());

    // Another object while the report has a saved filter: asked, No keeps everything.
    tdb.Exec({QString("insert into FLTR (FLTR_ID, ST_ID, FLTR_NAME, USR_ID, ACCF_ID, FLTR_CHDEP) values (gen_id(FLTR_ID, 1), %1, 'Свой', %2, %3, 0)")
                  .arg(id)
                  .arg(model.u1)
                  .arg(db->AccFToCode(afNoAcc).asInteger())});
    const int clients = e.ObjBox->findText(Obj("CLIENT")->Name());
    ASSERT_GE(clients, 0);
    // No refuses the change.
    answer = QMessageBox::No;
    e.ObjBox->setCurrentIndex(clients);
    emit e.ObjBox->activated(clients);
    // The question counts the report's saved filters; here exactly one.
    EXPECT_EQ(messages.value(0), "Для изменении объекта требуется удалить 1 сохраненных фильтров. Удалить и продолжить?");
    EXPECT_EQ(e.Pivot.Obj, ord);
    // The combo box goes back to orders along with the object.
    EXPECT_EQ(e.ObjBox->currentText(), ord->Name()) << "the choice goes back";
    // Refusing deletes nothing.
    EXPECT_EQ(tdb.Query(QString("select count(*) from FLTR where ST_ID = %1").arg(id)), Value(1));
    // With Yes the same choice goes through and the saved filter is deleted.
    answer = QMessageBox::Yes;
    e.ObjBox->setCurrentIndex(clients);
    emit e.ObjBox->activated(clients);
    EXPECT_EQ(e.Pivot.Obj, Obj("CLIENT"));
    EXPECT_EQ(tdb.Query(QString("select count(*) from FLTR where ST_ID = %1").arg(id)), Value(0));
    // The data field belonged to orders, so it is cleared; the field tree is rebuilt for clients.
    EXPECT_FALSE(e.Pivot.Dat.Fld) << "the fields go with the object";
    EXPECT_EQ(e.PnObjTree->Model->Obj(), Obj("CLIENT"));
    // With no data field the build stops with its message.
    EXPECT_MSG(e.Build(), "Для построения отчета необходимо выбрать поле данных.");
}

// The result as the grid shows it: captions, right-aligned numbers, the
// totals in the button-face colour, the caption column in place, widths.
TEST_F(ReportWindowTest, TheGridShowsTheMatrixWithItsTotals)
{
    Rights(model.u1, aFull, true);
    TMDIST w(*db);
    w.resize(1000, 600);
    // Shown, so column widths and the caption column's visibility are computed for a visible
    // widget.
    w.show();
    TPnST& e = *w.PnST;
    // Fatal mode aborts at the first inconsistency in any model change during the whole test.
    QAbstractItemModelTester tester(e.Grid->Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    TObj* ord = Obj("ORD");
    // With no object chosen, building and both filters only show their message.
    EXPECT_MSG(e.Build(), "Для построения отчета необходимо выбрать объект.");
    EXPECT_MSG(e.AdvFilter(), "Для использования фильтра необходимо выбрать объект.");
    EXPECT_MSG(e.QuickFilter(), "Для использования фильтра необходимо выбрать объект.");
    e.ObjBox->setCurrentIndex(e.ObjBox->findText(ord->Name()));
    emit e.ObjBox->activated(e.ObjBox->currentIndex());
    DropOn(e, *e.RowTarget, {ord->GetFldByField("CLIENT_ID")}, Obj("CLIENT")->GetFldByField("NAME"));
    DropOn(e, *e.ColTarget, {}, ord->GetFldByField("DT"));
    DropOn(e, *e.DatTarget, {}, ord->GetFldByField("AMOUNT"));
    e.Build();
    TPivotGridModel& m = *e.Grid->Model;
    // Four orders: Гамма in February, Альфа and Бета in March, Дельта in April.
    ASSERT_EQ(m.columnCount(), 5);
    EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString(), "Название");
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString(), "02 мес. 2021");
    EXPECT_EQ(m.headerData(3, Qt::Horizontal).toString(), "04 мес. 2021");
    EXPECT_EQ(m.headerData(4, Qt::Horizontal).toString(), "Итого");
    // Four clients and the total row.
    ASSERT_EQ(m.rowCount(), 5);
    // Rows are ordered by their total, largest first: Дельта's 400,00 heads the list.
    EXPECT_EQ(m.data(m.index(0, 0)).toString(), "Дельта") << "largest total first";
    EXPECT_EQ(m.data(m.index(0, 3)).toString(), "400,00");
    // A client with no order in a month shows an empty cell, not zero.
    EXPECT_EQ(m.data(m.index(0, 1)).toString(), "");
    EXPECT_EQ(m.data(m.index(4, 0)).toString(), "Итого");
    // Grand total with a space between thousands and a comma before the decimals.
    EXPECT_EQ(m.data(m.index(4, 4)).toString(), "1 000,50");
    // Masked to the horizontal bits, so a vertical alignment flag does not change the comparison.
    const auto align = [&](int r, int c) { return m.data(m.index(r, c), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask; };
    EXPECT_EQ(align(0, 0), Qt::AlignLeft) << "a text caption";
    EXPECT_EQ(align(0, 1), Qt::AlignRight);
    const QColor face = QApplication::palette().color(QPalette::Button);
    // Both the total row and the total column take the button-face colour; an ordinary cell
    // returns no background at all.
    EXPECT_EQ(m.data(m.index(4, 1), Qt::BackgroundRole).value<QColor>(), face);
    EXPECT_EQ(m.data(m.index(0, 4), Qt::BackgroundRole).value<QColor>(), face);
    EXPECT_FALSE(m.data(m.index(0, 1), Qt::BackgroundRole).isValid());
    EXPECT_TRUE(e.Grid->Fixed->isVisibleTo(e.Grid)) << "the captions stay in place";
    const QFontMetrics fm(e.Grid->horizontalHeader()->font());
    for (int c = 0; c < m.columnCount(); ++c)
        EXPECT_GE(e.Grid->columnWidth(c), fm.horizontalAdvance(m.headerData(c, Qt::Horizontal).toString()) + 12);
    // The caption column is capped at 200 pixels scaled by the user's scale.
    EXPECT_LE(e.Grid->columnWidth(0), static_cast<int>(200 * UserScale()));

    // Without a row or column field: one cell, captioned by the data field, no caption column.
    e.RowTarget->ClearButton->click();
    e.ColTarget->ClearButton->click();
    // With both fields cleared the result is one cell holding the grand total.
    e.Build();
    EXPECT_EQ(m.columnCount(), 1);
    EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString(), "Сумма");
    EXPECT_EQ(m.data(m.index(0, 0)).toString(), "1 000,50");
    EXPECT_FALSE(e.Grid->Fixed->isVisibleTo(e.Grid));
}

// A saved filter chosen in the report's filter menu stays in force, and
// marked, through every build.
TEST_F(ReportWindowTest, TheFilterMenusMarksLastAcrossBuilds)
{
    Rights(model.u1, aFull, true);
    const qint64 id = NewReport("Продажи");
    // A saved filter of the report, which its filter menu lists by name.
    tdb.Exec({QString("insert into FLTR (FLTR_ID, ST_ID, FLTR_NAME, USR_ID, ACCF_ID, FLTR_CHDEP) values (gen_id(FLTR_ID, 1), %1, 'Свой', %2, %3, 0)")
                  .arg(id)
                  .arg(model.u1)
                  .arg(db->AccFToCode(afNoAcc).asInteger())});
    TMDIST w(*db);
    Focus(w, id);
    TPnST& e = *w.PnST;
    QAction* menu = e.ToolBar->Find(btFltr);
    ASSERT_TRUE(menu && menu->menu());
    QAction* own = nullptr;
    // If several entries share the name, the last one is taken.
    for (QAction* a : menu->menu()->actions())
        if (a->text() == "Свой")
            own = a;
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->isChecked());
    // Triggering checks the entry and puts the filter in force.
    own->trigger();
    ASSERT_TRUE(own->isChecked());
    TObj* ord = Obj("ORD");
    DropOn(e, *e.RowTarget, {ord->GetFldByField("CLIENT_ID")}, Obj("CLIENT")->GetFldByField("NAME"));
    // Two builds in a row: neither may uncheck the entry or change the set of filters in force.
    for (int build = 1; build <= 2; ++build) {
        SCOPED_TRACE(build);
        e.Build();
        EXPECT_TRUE(own->isChecked());
        EXPECT_EQ(e.Pivot.FltrMenu.IdsInForce().size(), 1u);
    }
}

int main(int argc, char** argv)
{
    // The platform is chosen when QApplication is constructed, so the variable is set before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
