// The configurator on the offscreen platform: the lists follow the focused
// object and link, an object and its fields are made through the cards
// alone and their records are listed, a field still in use is not deleted,
// and the layout editors write what they show.
#include "support/Expect.h"
#include "support/ModelFixture.h"

#include "db/SqlLog.h"
#include "engine/metadata/ModelFile.h"
#include "ui/common/Common.h"
#include "ui/config/TFmCrdMeta.h"
#include "ui/config/TFmIndex.h"
#include "engine/metadata/TIndex.h"
#include "ui/config/TFmTriList.h"
#include "ui/config/TMDIConf.h"
#include "ui/config/TPnObjTreeChk.h"
#include "ui/config/TWinDetCheckList.h"
#include "ui/data/TDataWindow.h"
#include "ui/data/TPnGrpTbl.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QListWidget>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTableView>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::test;

namespace {

// Each test gets a fresh fixture: the constructor logs in and installs a message hook, so commands
// that would show a message or ask a question run without a box, and every text they show ends up
// in messages for the test to check.
class ConfTest : public ::testing::Test, public ModelFixture {
protected:
    ConfTest()
    {
        LoginAs(1);  // the administrator
        // Every question is answered Yes, so deletes and confirmations go ahead; the text is still
        // kept, so a test can assert which question was asked (the delete test expects exactly
        // "Удалить запись?") or that none was.
        SetMsgDlgHook([this](const QString& text, MsgKind, QMessageBox::StandardButtons) {
            messages << text;
            return QMessageBox::Yes;
        });
    }
    // The hook captures this, so it is cleared here and cannot be called after the fixture is
    // gone.
    ~ConfTest() override { SetMsgDlgHook({}); }

    // Focuses the row of a record; false when the list does not show it.
    static bool Focus(TPnTbl& p, qint64 id)
    {
        // Every row is fetched before the scan, so the search covers the whole list and not only
        // the rows read so far.
        p.List.FetchAll();
        for (int r = 0; r < p.List.RowCount(); ++r)
            if (p.List.RecId(r) == Value(id)) {
                // The first matching row is focused. Focusing is what makes the configurator's
                // dependent lists and editors follow, and the other tests rely on that.
                p.FocusRow(r);
                return true;
            }
        // Callers wrap this in ASSERT_TRUE, so a record the list does not show stops the test
        // instead of leaving some other row focused.
        return false;
    }

    static std::vector<qint64> Keys(const TPnTbl& p)
    {
        std::vector<qint64> out;
        for (int r = 0; r < p.List.RowCount(); ++r)
            out.push_back(p.List.RecId(r).asInteger());
        return out;
    }

    // The card the next command opens is filled and confirmed; a refusal is kept.
    void OnCard(std::function<void(TFmCrdMeta&)> fill)
    {
        // singleShot(0) queues the fill until the event loop next spins, which happens inside the
        // modal loop of the card that the next command opens. OnCard must therefore be called
        // before that command. The lambda holds a copy of fill because it runs after OnCard has
        // returned.
        QTimer::singleShot(0, [this, fill] {
            // If the command opened no card, "no card" goes into messages, so the test's check on
            // messages fails.
            auto* card = qobject_cast<TFmCrdMeta*>(QApplication::activeModalWidget());
            if (!card) {
                messages << "no card";
                return;
            }
            // A save that fails throws ExceptionPos. Its text is recorded and the card is
            // rejected, so the modal loop ends, the command returns and the test can report the
            // refusal.
            try {
                fill(*card);
                card->SaveCrd();
            } catch (const ExceptionPos& e) {
                messages << e.message();
                card->reject();
            }
        });
    }

    static void Type(TFmCrdMeta& card, const char* field, const QString& text)
    {
        // The control is looked up by the record field it shows. ASSERT_NE inside a void helper
        // returns only from this helper, so a missing field is reported but the caller goes on.
        TWinCtrl* w = card.PnCtrl->GetWinCtrlByField(QString::fromLatin1(field));
        ASSERT_NE(w, nullptr) << field;
        // This assumes the control is a QLineEdit; the text is set on the widget, as if typed.
        qobject_cast<QLineEdit*>(w->WinControl)->setText(text);
    }
    // A chooser's pick, or a check box's click: the control takes the value as the user gives it.
    static void Choose(TFmCrdMeta& card, const char* field, const Value& v)
    {
        TWinCtrl* w = card.PnCtrl->GetWinCtrlByField(QString::fromLatin1(field));
        ASSERT_NE(w, nullptr) << field;
        // SetValue alone only stores the value. UserChanged then runs the card's reactions to a
        // user edit, such as enabling ParentObj when the link type is chosen, which the field loop
        // checks.
        w->SetValue(v);
        w->UserChanged();
    }
    static void Pick(QComboBox& combo, const QString& text)
    {
        // findText gives -1 for a missing entry; the assert stops before setCurrentIndex(-1) would
        // clear the combo.
        const int i = combo.findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        combo.setCurrentIndex(i);
    }

    // Holds every message the hook saw, plus the notes the helpers add ("no card", "no list",
    // exception texts). Most tests end by requiring it to be empty.
    QStringList messages;
};

}  // namespace

// Which list and editor follow which event.
TEST_F(ConfTest, TheWiringFollowsTheFocusedObjectLinkAndLayouts)
{
    // A table layout and a detail book of orders to focus.
    const qint64 ord = model.objs["ORD"];
    {
        // The layout rows go straight into the metadata tables and are committed before TMDIConf
        // is built, so the window reads them when it opens.
        ChangeTransaction tr(*db);
        db->InsRow("TBL", {"OBJ_ID", "TBL_SID", "TBL_DEF"}, {ord, "main", 1}, true);
        db->InsRow("DETBK", {"OBJ_ID", "DETBK_SID", "DETBK_DEF"}, {ord, "main", 1}, true);
        db->InsRow("CRD", {"OBJ_ID", "CRD_SID", "CRD_DEF", "CRD_WIDTH", "CRD_CTRLHEIGHT"}, {ord, "main", 1, 368, 120}, true);
        tr.Commit();
    }
    // The window is shown and sized so that a real mouse click can land on a row of the object
    // grid.
    TMDIConf conf(*db);
    conf.resize(1000, 600);
    conf.show();
    // The tester checks the tree model's consistency on every change for the rest of the test;
    // Fatal mode aborts on the first violation.
    QAbstractItemModelTester tester(conf.TblEditor->Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    TObj* order = list->GetObjById(ord);
    TDep* lines = nullptr;
    // Looks among the order's child links for the one whose child field belongs to ORDLINE, the
    // order-lines link of the shared model.
    for (TDep* d : order->ChildDeps())
        if (d->ChildFld->Obj->Table() == u"ORDLINE")
            lines = d;
    ASSERT_NE(lines, nullptr);
    // The layout's key is read back by object and name, because the insert above did not keep it.
    const qint64 tbl = db->SelVals("TBL_ID", "TBL", {"OBJ_ID", "TBL_SID"}, {ord, "main"}).asInteger();

    // Each step pairs an event with its expected effect. The steps run in order and build on the
    // state left by the ones before, so the child link can only be focused once the order is the
    // current object.
    const struct Step {
        const char* event;
        std::function<void()> act;
        std::function<void()> effect;
    } steps[] = {
        {"an object is clicked",
         [&] {
             // A click makes the line current before it selects it: the lists follow all the same.
             conf.Objs->List.FetchAll();
             // row stays -1 if the list does not show the order, and the ASSERT_GE then ends this
             // act.
             int row = -1;
             for (int r = 0; r < conf.Objs->List.RowCount(); ++r)
                 if (conf.Objs->List.RecId(r) == Value(ord))
                     row = r;
             ASSERT_GE(row, 0);
             QTableView* grid = conf.Objs->Grid();
             // Scrolling first makes visualRect give a point inside the viewport; a row out of
             // view would give a rect the click misses.
             grid->scrollTo(conf.Objs->Model->index(row, 0));
             // A real mouse click rather than FocusRow, so the path a user takes is the one
             // tested.
             QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(conf.Objs->Model->index(row, 0)).center());
         },
         [&] {
             EXPECT_EQ(conf.CurrentObj(), order);
             conf.Flds->List.FetchAll();
             EXPECT_EQ(conf.Flds->List.RowCount(), static_cast<int>(order->FldList.size()));
             EXPECT_TRUE(conf.DepChilds->IsOpen());
             conf.DepChilds->List.FetchAll();
             EXPECT_EQ(conf.DepChilds->List.RowCount(), static_cast<int>(order->ChildDeps().size()));
             conf.DepParents->List.FetchAll();
             // DepParents is counted against ParentList, the links whose field is the order's own.
             EXPECT_EQ(conf.DepParents->List.RowCount(), static_cast<int>(order->ParentList.size()))
                 << "the links whose field is the order's";
             EXPECT_EQ(conf.Crds->List.RowCount(), 1);
             EXPECT_EQ(conf.Tbls->List.RowCount(), 1);
             EXPECT_EQ(conf.DetBks->List.RowCount(), 1);
             EXPECT_EQ(conf.TblEditor->Obj(), order);
             // The detail-book editor offers one entry per candidate link of the order.
             EXPECT_EQ(conf.DetBkEditor->Links->count(), static_cast<int>(TDetBk::Candidates(*order).size()));
         }},
        {"a table layout is focused",
         [&] { ASSERT_TRUE(Focus(*conf.Tbls, tbl)); },
         [&] {
             EXPECT_EQ(conf.TblEditor->TblId(), Value(tbl));
             // Check boxes show only while a layout is focused; the ORDLINE step expects them
             // gone, because it has no layout.
             EXPECT_TRUE(conf.TblEditor->Model->ShowChecks());
         }},
        {"a card layout is focused",
         [&] { conf.Crds->FocusRow(0); },
         [&] { ASSERT_NE(conf.Card(), nullptr); }},
        {"a detail book is focused",
         [&] { conf.DetBks->FocusRow(0); },
         [&] { EXPECT_TRUE(conf.DetBkEditor->Links->item(0)->flags() & Qt::ItemIsUserCheckable); }},
        {"a child link is focused",
         [&] { ASSERT_TRUE(Focus(*conf.DepChilds, lines->Id())); },
         [&] {
             EXPECT_EQ(conf.CurrentDep(), lines);
             // Focusing a child link opens the layouts of its child object, and the link's table
             // editor turns to ORDLINE.
             EXPECT_TRUE(conf.DepTbls->IsOpen());
             EXPECT_EQ(conf.DepTblEditor->Obj(), lines->ChildFld->Obj);
         }},
        {"another object is focused",
         [&] { ASSERT_TRUE(Focus(*conf.Objs, model.objs["ORDLINE"])); },
         [&] {
             // Switching the object clears the state that belonged to the old one: the current
             // link, the link editor and the card preview.
             EXPECT_EQ(conf.CurrentDep(), nullptr) << "order lines have no child links";
             EXPECT_EQ(conf.DepTblEditor->Obj(), nullptr);
             EXPECT_EQ(conf.TblEditor->Obj(), list->GetObjById(model.objs["ORDLINE"]));
             EXPECT_EQ(conf.TblEditor->TblId(), Value()) << "order lines have no table layout";
             EXPECT_FALSE(conf.TblEditor->Model->ShowChecks());
             EXPECT_EQ(conf.Card(), nullptr);
         }},
    };
    // SCOPED_TRACE tags any failure with the event. An ASSERT inside an act returns only from that
    // lambda, so the effects still run and report what followed.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.event);
        s.act();
        s.effect();
    }
    // An empty list also shows that no helper recorded an error and that no question came up
    // during the wiring.
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

// An object with a text, a number and a link field, made through the cards
// alone; the main window hears of it, and its records are listed as "Данные" lists them.
TEST_F(ConfTest, AnObjectMadeThroughTheCardsAloneListsItsRecords)
{
    TMDIConf conf(*db);
    // The spy counts emissions of objChangeData; adding the object must emit it at least once.
    QSignalSpy changed(&conf, &TMDIConf::objChangeData);
    OnCard([](TFmCrdMeta& c) {
        Type(c, "OBJ_NAME", "Склад");
        Type(c, "OBJ_NAME2", "Склады");
        // The table is typed in lower case; the lookup below by "WH" finds it, so the stored name
        // is upper case.
        Type(c, "OBJ_TABLE", "wh");
    });
    conf.Objs->Add();
    ASSERT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    EXPECT_GE(changed.count(), 1);
    TObj* wh = list->FindObjByTable("WH");
    ASSERT_NE(wh, nullptr);
    ASSERT_EQ(conf.CurrentObj(), wh) << "the new object is the focused one: row " << conf.Objs->FocusedRow() << " of "
                                     << conf.Objs->List.RowCount() << ", " << conf.CurrentObj()->Table().toStdString()
                                     << " " << conf.Objs->List.RecId(0).asInteger() << " vs " << wh->Id();

    const struct Field {
        const char* name;
        TFldType type;
        const char* parent;  // a link's object, by name
    } fields[] = {{"Название", ftStr, nullptr}, {"Вместимость", ftInteg, nullptr}, {nullptr, ftFK, "Город"}};
    for (const Field& f : fields) {
        SCOPED_TRACE(db->FldTypeToName(f.type).toStdString());
        // f is captured by reference; the queued fill runs during Add in this same iteration,
        // while f is still the current field.
        OnCard([&](TFmCrdMeta& c) {
            if (f.name)
                Type(c, "FLD_NAME", QString::fromUtf8(f.name));
            Choose(c, "FLDTYPE_ID", db->FldTypeToCode(f.type));
            // ParentObj is enabled only for a link type; this is checked after Choose so the
            // reaction has already run.
            EXPECT_EQ(c.ParentObj->isEnabled(), f.type == ftFK);
            if (f.parent)
                Pick(*c.ParentObj, QString::fromUtf8(f.parent));
        });
        conf.Flds->Add();
        ASSERT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    }
    // Index 0 is the key, and indexes 1 to 3 follow the order the fields were added, so 3 is the
    // city link.
    ASSERT_EQ(wh->FldList.size(), 4u) << "the key and three fields";
    TFld* city = wh->FldList[3];
    EXPECT_EQ(city->Name(), "Город") << "a link's caption is proposed from its object";
    ASSERT_NE(city->FKObj, nullptr);
    EXPECT_EQ(city->FKObj->Table(), "CITY");
    EXPECT_EQ(city->FKRule(), fkSetNull) << "the city is no reference: deleting one clears the link";
    EXPECT_EQ(wh->FldList[1]->Len(), 50) << "a text's length follows its type";
    // Queries the Firebird system tables: WH must have exactly one foreign key, the one made for
    // the city link.
    EXPECT_EQ(tdb.Query("select count(*) from RDB$RELATION_CONSTRAINTS where RDB$RELATION_NAME = 'WH' "
                        "and RDB$CONSTRAINT_TYPE = 'FOREIGN KEY'")
                  .asInteger(),
              1);
    conf.Flds->List.FetchAll();
    EXPECT_EQ(conf.Flds->List.RowCount(), 4);

    // Its table layout: made on its card, its columns marked in the editor.
    OnCard([](TFmCrdMeta& c) { Type(c, "TBL_SID", "main"); });
    conf.Tabs->setCurrentIndex(4);
    conf.Tbls->Add();
    ASSERT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    // The layout made on the card becomes the one the editor shows.
    ASSERT_FALSE(conf.TblEditor->TblId().isNull()) << "the new layout is the one edited";
    for (TFld* f : {wh->FldList[1], wh->FldList[2]})
        conf.TblEditor->Model->Mark(conf.TblEditor->Model->Find({}, f), true);
    conf.TblEditor->Model->Mark(conf.TblEditor->Model->Find({city}, Obj("CITY")->GetFldByField("NAME")), true);
    conf.TblEditor->Save();

    // A record of it, listed in its data window with the city's name.
    {
        // The record is written through TRec, as the application writes it, with the defaults set
        // before the three values.
        TRec rec(*list, wh);
        rec.SetDefaultValues();
        rec.RecItemByFld(wh->FldList[1])->SetValue("Главный");
        rec.RecItemByFld(wh->FldList[2])->SetValue(40);
        // The link takes the key of the model's Казань row.
        rec.RecItemByFld(city)->SetValue(model.rows["CITY:Казань"]);
        rec.Save();
    }
    TDataWindow data(*db, wh);
    TPnTbl& rows = *data.List()->PnTbl;
    rows.List.FetchAll();
    ASSERT_EQ(rows.List.RowCount(), 1);
    // The texts of every cell in row 0 are collected, so the checks do not depend on column order.
    QStringList shown;
    for (int c = 0; c < rows.Model->columnCount(); ++c)
        shown << rows.Model->data(rows.Model->index(0, c)).toString();
    EXPECT_TRUE(shown.contains("Главный")) << shown.join("|").toStdString();
    EXPECT_TRUE(shown.contains("Казань")) << shown.join("|").toStdString();
}

// A field still in use is not deleted: the message names every use, and
// nothing changes; an unused one goes with its column.
TEST_F(ConfTest, AFieldInUseIsNotDeletedAndTheMessageNamesItsUses)
{
    TMDIConf conf(*db);
    // The object is focused first, so the field list holds ORDLINE's fields.
    ASSERT_TRUE(Focus(*conf.Objs, model.objs["ORDLINE"]));
    ASSERT_TRUE(Focus(*conf.Flds, model.flds["ORDLINE.QTY"]));
    // QTY is used once, in the LINESUM formula QTY * PRICE. The refusal lists each use on its own
    // line, joined by \r\n.
    EXPECT_MSG(conf.Flds->Delete(), "Поле не может быть удалено по следующим причинам:\r\n"
                                    "- используется в формулах полей:\r\n"
                                    "  - в объекте \"Строка заказа\" в поле \"Сумма\" 1 раз(а)");
    // The refusal comes before the delete question, so the hook never ran.
    EXPECT_TRUE(messages.isEmpty()) << "refused before the question";
    EXPECT_NE(list->GetFldById(model.flds["ORDLINE.QTY"]), nullptr);

    // CLIENTNAME is used by no formula, so it can go.
    ASSERT_TRUE(Focus(*conf.Flds, model.flds["ORDLINE.CLIENTNAME"]));
    const int before = conf.Flds->List.RowCount();
    conf.Flds->Delete();
    EXPECT_EQ(messages, QStringList{"Удалить запись?"});
    EXPECT_EQ(conf.Flds->List.RowCount(), before - 1);
    EXPECT_EQ(Obj("ORDLINE")->FldList.FindById(model.flds["ORDLINE.CLIENTNAME"]), nullptr);
    // The column is gone from the database table too, not only from the metadata.
    EXPECT_EQ(tdb.Query("select count(*) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'ORDLINE' "
                        "and RDB$FIELD_NAME = 'CLIENTNAME'")
                  .asInteger(),
              0);
}

// The field list's "Индексы поля..." shows a field's indexes for sorting and
// makes or drops them on OK; a link's own index is shown and kept.
TEST_F(ConfTest, TheFieldIndexesAreMadeAndDroppedFromTheFieldList)
{
    // Without this registration ListCommands would not hold the index command, and the check below
    // would fail.
    RegisterIndexCommand();  // as the main window's registration of the configurator does
    TMDIConf conf(*db);
    ASSERT_TRUE(Focus(*conf.Objs, model.objs["ORDLINE"]));
    bool offered = false;
    // Scans every list command for the index caption offered for the field list's object.
    for (const TListCommand& c : TPnTbl::ListCommands())
        offered |= c.Caption == "Индексы поля..." && c.Offered(*conf.Flds->List.Obj());
    EXPECT_TRUE(offered);
    TFld* qty = list->GetFldById(model.flds["ORDLINE.QTY"]);
    {
        // QTY starts with no sort index, so both boxes are clear.
        TFmIndex dialog(*list, qty);
        EXPECT_FALSE(dialog.Asc->isChecked());
        EXPECT_FALSE(dialog.Desc->isChecked());
        dialog.Desc->setChecked(true);
        // Apply returns true when it changed something; the second call finds the state already
        // matching and returns false.
        EXPECT_TRUE(dialog.Apply());
        EXPECT_FALSE(dialog.Apply()) << "nothing more to do";
    }
    EXPECT_TRUE(HasSortIndex(*list, qty, true));
    EXPECT_FALSE(HasSortIndex(*list, qty, false));
    {
        TFmIndex dialog(*list, qty);
        EXPECT_TRUE(dialog.Desc->isChecked());
        dialog.Desc->setChecked(false);
        // Clearing the box and applying drops the descending index again.
        dialog.Apply();
    }
    EXPECT_FALSE(HasSortIndex(*list, qty, true));
    // ORD_ID is a link field: its ascending index is shown checked but disabled, so it cannot be
    // dropped here.
    TFmIndex link(*list, list->GetFldById(model.flds["ORDLINE.ORD_ID"]));
    EXPECT_TRUE(link.Asc->isChecked());
    EXPECT_FALSE(link.Asc->isEnabled());
}

// The table layout editor writes the columns marked in its tree, in the
// order and widths of its preview, with one sort; the detail-book editor
// writes its tabs in their order.
TEST_F(ConfTest, TheLayoutEditorsWriteWhatTheyShow)
{
    const qint64 ord = model.objs["ORD"];
    qint64 tbl = 0, book = 0;
    {
        ChangeTransaction tr(*db);
        tbl = db->InsRow("TBL", {"OBJ_ID", "TBL_SID", "TBL_DEF"}, {ord, "main", 1}, true);
        book = db->InsRow("DETBK", {"OBJ_ID", "DETBK_SID", "DETBK_DEF"}, {ord, "main", 1}, true);
        tr.Commit();
    }
    TMDIConf conf(*db);
    ASSERT_TRUE(Focus(*conf.Objs, ord));
    ASSERT_TRUE(Focus(*conf.Tbls, tbl));
    TPnObjTreeChkTbl& ed = *conf.TblEditor;
    TObj* order = Obj("ORD");
    TFldTreeChkModel& m = *ed.Model;
    // Find takes the path of link fields and the target field; it gives an invalid index when the
    // tree does not hold that node.
    const QModelIndex num = m.Find({}, order->GetFldByField("NUM"));
    // Path: the order's CLIENT_ID, then the client's CITY_ID, ending at the city's NAME.
    const QModelIndex cityName = m.Find({order->GetFldByField("CLIENT_ID"), Obj("CLIENT")->GetFldByField("CITY_ID")},
                                        Obj("CITY")->GetFldByField("NAME"));
    ASSERT_TRUE(num.isValid());
    ASSERT_TRUE(cityName.isValid()) << "a field two links away";
    // Link nodes carry no check box; only the fields reached through them do.
    EXPECT_FALSE(m.flags(m.Find({}, order->GetFldByField("CLIENT_ID"))) & Qt::ItemIsUserCheckable) << "a link has no box";
    // Each accepted mark adds a preview column, which gives two columns after these two calls.
    EXPECT_TRUE(m.setData(num, Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(m.setData(cityName, Qt::Checked, Qt::CheckStateRole));
    ASSERT_EQ(ed.PreviewModel->columnCount(), 2);
    // A column reached through links is headed by the captions along its path, joined by ">".
    EXPECT_EQ(ed.PreviewModel->headerData(1, Qt::Horizontal).toString(), "Клиент>Город>Название");
    // The city first, wider; sorted by the number, descending.
    ed.Preview->horizontalHeader()->moveSection(1, 0);
    ed.Preview->setColumnWidth(1, 260);
    ed.SetSort(num, TTblTree::Sort::Descending);
    EXPECT_EQ(m.data(num).toString(), "Номер (сортировка по убыванию)");
    ed.Save();
    // Read again (and again after another layout was shown), the preview shows the stored order.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(ed.PreviewModel->columnCount(), 2);
        EXPECT_EQ(ed.PreviewModel->headerData(0, Qt::Horizontal).toString(), "Клиент>Город>Название");
        EXPECT_EQ(ed.PreviewModel->headerData(1, Qt::Horizontal).toString(), "Номер");
        // A null id empties the preview to zero columns.
        ed.SetTblId(Value());
        EXPECT_EQ(ed.PreviewModel->columnCount(), 0);
        ed.SetTblId(Value(tbl));
    }

    // A separate TTblTree reads the stored layout, so positions, sort and width are checked as
    // written, not as the editor holds them.
    TTblTree saved(*list);
    saved.Load(Value(tbl));
    TTblIt* n = saved.FindColumn({}, order->GetFldByField("NUM"));
    TTblIt* c = saved.FindColumn({order->GetFldByField("CLIENT_ID"), Obj("CLIENT")->GetFldByField("CITY_ID")},
                                 Obj("CITY")->GetFldByField("NAME"));
    ASSERT_NE(n, nullptr);
    ASSERT_NE(c, nullptr);
    // The city was dragged to visual position 0, so the stored Pos values are 0 for the city and 1
    // for the number.
    EXPECT_EQ(c->Pos(), Value(0));
    EXPECT_EQ(n->Pos(), Value(1));
    EXPECT_EQ(saved.SortedColumn(), n);
    EXPECT_TRUE(n->Desc());
    EXPECT_EQ(c->Width(), Value(260));
    // Unmarking takes the column and its link groups.
    m.setData(m.Find({order->GetFldByField("CLIENT_ID"), Obj("CLIENT")->GetFldByField("CITY_ID")},
                     Obj("CITY")->GetFldByField("NAME")),
              Qt::Unchecked, Qt::CheckStateRole);
    ed.Save();
    saved.Load(Value(tbl));
    ASSERT_EQ(saved.Root->TblItList.size(), 1u);

    // The book: two marked links, dragged into the other order.
    ASSERT_TRUE(Focus(*conf.DetBks, book));
    TWinDetCheckList& bk = *conf.DetBkEditor;
    ASSERT_GE(bk.Links->count(), 2);
    // Each checked link adds a tab to Order, so two checks give two tabs.
    bk.Links->item(0)->setCheckState(Qt::Checked);
    bk.Links->item(1)->setCheckState(Qt::Checked);
    ASSERT_EQ(bk.Order->count(), 2);
    // The window is shown and the tab selected so the tab bar is laid out with a real size;
    // processEvents runs that layout.
    conf.resize(1000, 700);
    conf.show();
    conf.Tabs->setCurrentIndex(5);
    QApplication::processEvents();
    EXPECT_GT(bk.Order->height(), 0) << "the tabs are seen";
    // The marked tabs are taken before the move, so the saved book must hold them in reverse
    // order.
    const TDepList marked = bk.Tabs();
    bk.Order->moveTab(1, 0);
    bk.Save();
    TDetBk reread(*list);
    reread.LoadById(book);
    EXPECT_EQ(reread.DepList, TDepList({marked[1], marked[0]}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

// A rule made from the field card: the order's sum follows its lines, and the
// card's counter shows the rule; deleting it (with recalculation) takes the sums back.
TEST_F(ConfTest, ARuleMadeFromTheFieldCardKeepsTheParentsSum)
{
    TObj* ord = Obj("ORD");
    TFld* amount = ord->GetFldByField("AMOUNT");
    TObj* lines = Obj("ORDLINE");
    const qint64 order = model.rows["ORD:1"];
    // The line sums are made consistent and AMOUNT is cleared, so any later value can only come
    // from the rule's recalculation.
    tdb.Exec({QStringLiteral("update ORDLINE set LINESUM = QTY * PRICE where ORD_ID = %1").arg(order),
              QStringLiteral("update ORD set AMOUNT = null where ORD_ID = %1").arg(order)});
    // A positive sum shows that the order has lines with amounts.
    const double before = tdb.Query(QStringLiteral("select sum(LINESUM) from ORDLINE where ORD_ID = %1").arg(order)).asDouble();
    ASSERT_GT(before, 0);
    // A card on the FLD metadata record in edit mode, showing AMOUNT; Triggers[0] is its receiver
    // button.
    TFmCrdMeta card(*list, Obj("FLD"), cmEdit);
    card.InitMeta();
    card.SetRecId(Value(amount->Id()));
    card.ShowRecord();
    ASSERT_TRUE(card.Triggers[0]->isEnabled()) << "a number may receive";
    EXPECT_EQ(card.Triggers[0]->text(), "Приемник: 0");
    // Nested timers: the outer one runs inside the trigger list's modal loop opened by
    // OpenTriggers. It queues the inner one before calling Add, so the inner one runs inside the
    // rule card's loop that Add opens.
    QTimer::singleShot(0, [&] {
        auto* triggers = qobject_cast<TFmTriList*>(QApplication::activeModalWidget());
        if (!triggers) {
            messages << "no list";
            return;
        }
        QTimer::singleShot(0, [&] {
            auto* rule = qobject_cast<TFmCrdTri*>(QApplication::activeModalWidget());
            if (!rule) {
                messages << "no rule card";
                return;
            }
            rule->Type->setCurrentIndex(rule->Type->findData(static_cast<int>(ttAddSum)));
            EXPECT_TRUE(rule->Link->isEnabled());
            // Picks the link whose text starts with the order lines' plural name; if several
            // match, the last one wins.
            for (int i = 0; i < rule->Link->count(); ++i)
                if (rule->Link->itemText(i).startsWith(lines->Name2()))
                    rule->Link->setCurrentIndex(i);
            // "Сумма" is the lines' LINESUM field, the value to be added up.
            rule->Other->setCurrentIndex(rule->Other->findText("Сумма"));
            try {
                rule->SaveCrd();
            } catch (const ExceptionPos& e) {
                messages << e.message();
                rule->reject();
            }
        });
        triggers->List->Add();
        // Once the rule card is saved, the list holds one rule. Rejecting the list ends
        // OpenTriggers.
        EXPECT_EQ(triggers->Count(), 1);
        triggers->reject();
    });
    card.OpenTriggers(0);
    ASSERT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    EXPECT_EQ(card.Triggers[0]->text(), "Приемник: 1");
    EXPECT_FALSE(card.PnCtrl->Modified()) << "the rule is saved by itself, not by the card";
    // Saving the rule recalculated AMOUNT over the existing lines, so it equals the sum taken
    // before.
    EXPECT_DOUBLE_EQ(tdb.Query(QStringLiteral("select AMOUNT from ORD where ORD_ID = %1").arg(order)).asDouble(), before)
        << "recalculated over the lines there were";
    // The lines are changed by plain SQL, and AMOUNT still follows. The rule therefore takes
    // effect on database writes, not only on the application's.
    tdb.Exec({QStringLiteral("update ORDLINE set QTY = QTY + 1, LINESUM = (QTY + 1) * PRICE where ORD_ID = %1").arg(order)});
    EXPECT_DOUBLE_EQ(tdb.Query(QStringLiteral("select AMOUNT from ORD where ORD_ID = %1").arg(order)).asDouble(),
                     tdb.Query(QStringLiteral("select sum(LINESUM) from ORDLINE where ORD_ID = %1").arg(order)).asDouble());

    // Deleted from the list, with recalculation: the sums go back.
    QTimer::singleShot(0, [&] {
        auto* triggers = qobject_cast<TFmTriList*>(QApplication::activeModalWidget());
        if (!triggers) {
            messages << "no list";
            return;
        }
        // Accepts whichever dialog Delete opens. The final check expects the sum recalculated,
        // with AMOUNT null or 0.
        QTimer::singleShot(0, [] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                d->accept();
        });
        triggers->List->FocusRow(0);
        triggers->List->Delete();
        EXPECT_EQ(triggers->Count(), 0);
        triggers->reject();
    });
    card.OpenTriggers(0);
    ASSERT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    EXPECT_EQ(card.Triggers[0]->text(), "Приемник: 0");
    // coalesce lets the check pass whether the removed rule leaves AMOUNT null or zero.
    EXPECT_DOUBLE_EQ(tdb.Query(QStringLiteral("select coalesce(AMOUNT, 0) from ORD where ORD_ID = %1").arg(order)).asDouble(), 0);
}

// The window makes an object with the statements "model apply" runs for the
// same object: the writes of both, side by side in the statement log, differ
// in nothing but the keys they were given and the table's name.
TEST_F(ConfTest, TheWindowWritesAnObjectAsTheModelFileDoes)
{
    QTemporaryDir dir;
    // Pulls the write statements out of a log and normalises them. The table becomes <T> and every
    // digit run becomes #, so keys and the two table names compare equal.
    auto writes = [](const QString& file, const QString& table) {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        QStringList out;
        // Static, so the patterns are compiled once across both calls; they match a statement that
        // begins with a write keyword, in any case.
        static const QRegularExpression write(QStringLiteral("^(insert|update|delete|create|alter|drop|recreate|set)\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression number(QStringLiteral("\\d+"));
        // A statement's line starts with its time; its parameters follow, indented.
        bool inWrite = false;
        for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
            QString text = line;
            // A line starting with "[" begins a statement. The time prefix up to "] " is cut off,
            // and the rest decides whether the statement is a write.
            if (text.startsWith(u'[')) {
                text = text.mid(text.indexOf(QStringLiteral("] ")) + 2);
                inWrite = write.match(text).hasMatch();
            } else if (!text.startsWith(QStringLiteral("    :"))) {
                inWrite = inWrite && !text.isEmpty();
            }
            if (inWrite)
                out << text.trimmed().replace(table, QStringLiteral("<T>")).replace(number, QStringLiteral("#"));
        }
        return out;
    };
    // Through the cards.
    SqlLog::SetFile(dir.path() + "/window.log");
    {
        TMDIConf conf(*db);
        OnCard([](TFmCrdMeta& c) {
            Type(c, "OBJ_NAME", "Склад");
            Type(c, "OBJ_NAME2", "Склады");
            Type(c, "OBJ_TABLE", "WH");
        });
        conf.Objs->Add();
        // Two fields, each given as field name, caption and type, and each added through its own
        // card.
        for (const auto& [field, name, type] : {std::tuple{"NAME", "Название", ftStr}, {"CAP", "Вместимость", ftInteg}}) {
            OnCard([&](TFmCrdMeta& c) {
                Type(c, "FLD_FIELD", field);
                Type(c, "FLD_NAME", QString::fromUtf8(name));
                Choose(c, "FLDTYPE_ID", db->FldTypeToCode(type));
            });
            conf.Flds->Add();
        }
    }
    ASSERT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    // Through the model file, into another table.
    SqlLog::SetFile(dir.path() + "/model.log");
    // The same object as a model file, under WH2. The text length 50 is given explicitly to match
    // what the card sets for a text field.
    ApplyModel(*list, R"({"objects": [{"table": "WH2", "name": "Склад", "name2": "Склады", "fields": [
        {"field": "NAME", "name": "Название", "type": "Str", "length": 50},
        {"field": "CAP", "name": "Вместимость", "type": "Integ"}]}]})");
    // An empty name stops the statement logging before the logs are read.
    SqlLog::SetFile(QString());
    const QStringList window = writes(dir.path() + "/window.log", "WH"), file = writes(dir.path() + "/model.log", "WH2");
    ASSERT_FALSE(window.isEmpty());
    // Compared up to the shorter length, so the first differing line is reported with its index
    // before the sizes are checked.
    for (qsizetype i = 0; i < std::min(window.size(), file.size()); ++i)
        ASSERT_EQ(window[i], file[i]) << "line " << i;
    EXPECT_EQ(window.size(), file.size());
}

int main(int argc, char** argv)
{
    // The platform is set before QApplication is built, since it is chosen at construction; the
    // widgets then need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
