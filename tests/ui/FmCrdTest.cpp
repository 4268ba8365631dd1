// The record card on the offscreen platform: built from a card layout,
// values both ways, the mandatory check, cancel's question, read-only rules,
// and the card opened from a list to add a record or to filter it.
#include "support/ListFixture.h"
#include "support/Showcase.h"

#include "engine/metadata/ModelBuilder.h"
#include "ui/common/Common.h"
#include "ui/data/TFmCrd.h"
#include "ui/data/TPnTbl.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLineEdit>
#include <QFile>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::test;

namespace {

class FmCrdTest : public ::testing::Test, public ListFixture {
protected:
    FmCrdTest()
    {
        // The item's card: key, name (mandatory), date, price, city from a list, the flag.
        TObj* obj = Obj("ITEM");
        ChangeTransaction tr(*db);
        const qint64 crd = db->InsRow("CRD", {"OBJ_ID", "CRD_SID", "CRD_NAME", "CRD_DEF", "CRD_WIDTH", "CRD_CTRLHEIGHT"},
                                      {item, "main", "Товар", 1, 368, 170}, true);
        const QStringList c{"CRD_ID", "FLD_ID", "CTRLTYPE_ID", "CTRL_LFT", "CTRL_RGT", "CTRL_CLEFT", "CTRL_CTOP",
                            "CTRL_CWIDTH", "CTRL_LLEFT", "CTRL_LTOP", "CTRL_MAND"};
        db->InsRow("CTRL", c, {crd, Value(), db->CtrlTypeToCode(ctRoot), 1, 14, 0, 0, 0, 0, 0, 0}, true);
        struct C {
            const char* field;
            TCtrlType type;
            int mand;
        } controls[] = {{"ITEM_ID", ctInteg, 0}, {"NAME", ctStrEdit, 1}, {"DT", ctDate, 0},
                        {"PRICE", ctNum182, 0}, {"CITY_ID", ctObjComboBox, 0}, {"CHECKED", ctCheckBx, 0}};
        int lft = 2, top = 8;
        for (const C& k : controls) {
            TFld* f = k.field == QStringLiteral("ITEM_ID") ? obj->PKFld : obj->GetFldByField(k.field);
            db->InsRow("CTRL", c, {crd, f->Id(), db->CtrlTypeToCode(k.type), lft, lft + 1, 120, top, 240, 8, top, k.mand},
                       true);
            lft += 2;
            top += 22;
        }
        // Cities are shown by their name.
        db->ExecSQL("update OBJ set OBJ_TMPL = '%%s', OBJ_HASTMPL = 1 where OBJ_ID = %d", {model.objs["CITY"]});
        db->InsRow("OBJVALUE", {"OBJ_ID", "FLD_ID", "OBJVALUE_HASPATH"}, {model.objs["CITY"], model.flds["CITY.NAME"], 0},
                   true);
        tr.Commit();
        list->ReloadObj(model.objs["CITY"]);
        SetMsgDlgHook([this](const QString& text, MsgKind, QMessageBox::StandardButtons) {
            questions << text;
            return answer;
        });
    }
    ~FmCrdTest() override { SetMsgDlgHook({}); }

    std::unique_ptr<TFmCrd> Card(TCardMode mode)
    {
        auto card = std::make_unique<TFmCrd>(*list, Obj("ITEM"), mode);
        card->Init();
        return card;
    }
    static QLineEdit* Edit(TFmCrd& c, const char* field)
    {
        return qobject_cast<QLineEdit*>(c.PnCtrl->GetWinCtrlByField(field)->WinControl);
    }

    // The item's card gets a detail tab of its parts.
    void AddPartsTab()
    {
        TDep* parts = Obj("ITEM")->ChildDeps().front();
        ChangeTransaction tr(*db);
        const qint64 book = db->InsRow("DETBK", {"OBJ_ID", "DETBK_NAME", "DETBK_DEF"}, {item, "Части", 1}, true);
        db->InsRow("DETBKDEP", {"DETBK_ID", "DEP_ID", "DETBKDEP_POS"}, {book, parts->Id(), 1}, true);
        TTblTree tree(*list);
        tree.Root = tree.NewItem();
        tree.Root->TblItList.push_back(tree.NewItem());
        tree.Root->TblItList[0]->Fld = Obj("ITEMPART")->GetFldByField("NAME");
        tree.Root->TblItList[0]->Parent = tree.Root.get();
        tree.Save(Value(db->InsRow("TBL", {"DEP_ID", "TBL_SID", "TBL_DEF"}, {parts->Id(), "main", 1}, true)));
        tr.Commit();
    }

    QStringList questions;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
};

}  // namespace

TEST_F(FmCrdTest, AnAddCardShowsDefaultsChecksAndSaves)
{
    auto card = Card(cmAdd);
    EXPECT_EQ(card->windowTitle(), "Товар (добавление)");
    card->SetDefaultValues();
    TPnCtrl& p = *card->PnCtrl;
    EXPECT_TRUE(p.GetWinCtrlByField("ITEM_ID")->ReadOnly());  // the key is never typed
    EXPECT_FALSE(p.GetWinCtrlByField("NAME")->ReadOnly());
    auto* flag = qobject_cast<QCheckBox*>(p.GetWinCtrlByField("CHECKED")->WinControl);
    EXPECT_EQ(flag->checkState(), Qt::PartiallyChecked);  // empty until clicked
    auto* city = qobject_cast<QComboBox*>(p.GetWinCtrlByField("CITY_ID")->WinControl);
    EXPECT_EQ(city->itemText(0), "");  // the empty first entry, then the cities

    // Empty mandatory name: named, the card stays.
    Value saved;
    bool wasNew = false;
    card->OnCrdChange = [&](const Value& id, bool isNew) {
        saved = id;
        wasNew = isNew;
    };
    EXPECT_MSG(card->SaveCrd(), "Поле \"Название\" обязательно к заполнению.");
    EXPECT_NE(card->result(), QDialog::Accepted);

    Edit(*card, "NAME")->setText("Новый товар");
    Edit(*card, "PRICE")->setText("-");  // a lone minus is no number yet
    EXPECT_TRUE(p.Rec->RecItemByField("PRICE").value().isNull());
    Edit(*card, "PRICE")->setText("12.5");  // a typed point is the decimal comma
    EXPECT_EQ(Edit(*card, "PRICE")->text(), "12,5");
    EXPECT_EQ(p.Rec->RecItemByField("PRICE").value(), Value(12.5));
    flag->click();
    EXPECT_EQ(p.Rec->RecItemByField("CHECKED").value(), Value(1));
    city->setCurrentIndex(city->findText("Москва"));
    EXPECT_EQ(p.Rec->RecItemByField("CITY_ID").value(), Value(model.rows["CITY:Москва"]));
    card->SaveCrd();
    EXPECT_EQ(card->result(), QDialog::Accepted);
    EXPECT_TRUE(wasNew);
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(tdb.Query(QStringLiteral("select NAME || '|' || PRICE || '|' || CHECKED || '|' || CITY_ID from ITEM where ITEM_ID = %1")
                            .arg(saved.asInteger()))
                  .asString(),
              QStringLiteral("Новый товар|12.50|1|%1").arg(model.rows["CITY:Москва"]));
}

// Numbers typed on a card: what the field cannot hold exactly is refused at
// its control (the record holds no value meanwhile, saving names the
// control); nothing is rounded or replaced by the last valid text.
TEST_F(FmCrdTest, ATypedNumberTheFieldCannotHoldIsRefusedAtItsControl)
{
    // Integer, and the three fixed-point kinds, on a card of their own.
    using MB = ModelBuilder;
    MB::AddField(*db, item, "QTY", "Количество", ftInteg);
    MB::AddField(*db, item, "N3", "Вес", ftNum183);
    MB::AddField(*db, item, "N4", "Курс", ftNum184);
    list->ReloadObj(item);
    {
        TObj* obj = Obj("ITEM");
        ChangeTransaction tr(*db);
        db->ExecSQL("update CRD set CRD_DEF = 0 where OBJ_ID = %d", {item});
        const qint64 crd = db->InsRow("CRD", {"OBJ_ID", "CRD_SID", "CRD_NAME", "CRD_DEF", "CRD_WIDTH", "CRD_CTRLHEIGHT"},
                                      {item, "numbers", "Числа", 1, 368, 120}, true);
        const QStringList c{"CRD_ID", "FLD_ID", "CTRLTYPE_ID", "CTRL_LFT", "CTRL_RGT", "CTRL_CLEFT", "CTRL_CTOP",
                            "CTRL_CWIDTH", "CTRL_LLEFT", "CTRL_LTOP", "CTRL_MAND"};
        db->InsRow("CTRL", c, {crd, Value(), db->CtrlTypeToCode(ctRoot), 1, 12, 0, 0, 0, 0, 0, 0}, true);
        const std::pair<const char*, TCtrlType> controls[] = {
            {"NAME", ctStrEdit}, {"QTY", ctInteg}, {"PRICE", ctNum182}, {"N3", ctNum183}, {"N4", ctNum184}};
        int lft = 2;
        for (const auto& [field, type] : controls) {
            db->InsRow("CTRL", c, {crd, obj->GetFldByField(field)->Id(), db->CtrlTypeToCode(type), lft, lft + 1, 120,
                                   8 + 11 * lft, 200, 8, 8 + 11 * lft, 0}, true);
            lft += 2;
        }
        tr.Commit();
    }
    const QString tooLargeQty = "3000000000", tooLargePrice = "100000000000000000";
    const struct Case {
        const char* field;
        QString typed;
        Value value;      // held by the record when accepted
        QString refused;  // the message when refused
    } cases[] = {
        {"QTY", "2.5", {}, "Значение \"2.5\" не является целым числом (поле \"Количество\")."},
        {"QTY", "2,5", {}, "Значение \"2,5\" не является целым числом (поле \"Количество\")."},
        {"QTY", "1e3", {}, "Значение \"1e3\" не является целым числом (поле \"Количество\")."},
        {"QTY", "-", {}, "Значение \"-\" не является целым числом (поле \"Количество\")."},
        {"QTY", "", {}, ""},
        {"QTY", tooLargeQty, {}, "Значение 3000000000 слишком велико для поля \"Количество\"."},
        {"QTY", "пять", {}, "Значение \"пять\" не является целым числом (поле \"Количество\")."},
        {"QTY", "1 275", Value(1275), ""},
        {"QTY", "2,0", Value(2), ""},
        {"PRICE", "2.5", Value(TDecimal{250, 2}), ""},  // a typed point is the decimal comma
        {"PRICE", "2,5", Value(TDecimal{250, 2}), ""},
        {"PRICE", "2,555", {}, "Значение \"2,555\" не помещается в поле \"Цена\": в нем 2 знака после запятой."},
        {"PRICE", "1e3", {}, "Значение \"1e3\" не является числом (поле \"Цена\")."},
        {"PRICE", "-", {}, "Значение \"-\" не является числом (поле \"Цена\")."},
        {"PRICE", "", {}, ""},
        {"PRICE", tooLargePrice, {}, "Значение 100000000000000000 слишком велико для поля \"Цена\"."},
        {"PRICE", "abc", {}, "Значение \"abc\" не является числом (поле \"Цена\")."},
        {"N3", "2,5", Value(TDecimal{2500, 3}), ""},
        {"N3", "2,5555", {}, "Значение \"2,5555\" не помещается в поле \"Вес\": в нем 3 знака после запятой."},
        {"N3", "1e3", {}, "Значение \"1e3\" не является числом (поле \"Вес\")."},
        {"N3", "-", {}, "Значение \"-\" не является числом (поле \"Вес\")."},
        {"N3", "9223372036854776", {}, "Значение 9223372036854776 слишком велико для поля \"Вес\"."},
        {"N3", "x", {}, "Значение \"x\" не является числом (поле \"Вес\")."},
        {"N4", "2,5555", Value(TDecimal{25555, 4}), ""},
        {"N4", "922337203685477,5807", Value(TDecimal{9223372036854775807LL, 4}), ""},
        {"N4", "922337203685477,5808", {}, "Значение 922337203685477,5808 слишком велико для поля \"Курс\"."},
        {"N4", "1e3", {}, "Значение \"1e3\" не является числом (поле \"Курс\")."},
        {"N4", "", {}, ""},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(QStringLiteral("%1 <- %2").arg(k.field, k.typed).toStdString());
        const QString name = QStringLiteral("Числа %1").arg(++n);
        auto card = Card(cmAdd);
        card->SetDefaultValues();
        Edit(*card, "NAME")->setText(name);
        Edit(*card, k.field)->setText("7");  // a valid value first: never kept in place of a refused one
        Edit(*card, k.field)->setText(k.typed);
        TWinCtrl* w = card->PnCtrl->GetWinCtrlByField(k.field);
        EXPECT_EQ(w->Refused(), k.refused);
        EXPECT_EQ(card->PnCtrl->Rec->RecItemByField(k.field).value(), k.value);
        if (k.refused.isEmpty()) {
            card->SaveCrd();
            EXPECT_EQ(card->result(), QDialog::Accepted);
        } else {
            EXPECT_MSG(card->SaveCrd(), k.refused);
            EXPECT_NE(card->result(), QDialog::Accepted);
            EXPECT_EQ(tdb.Query(QStringLiteral("select count(*) from ITEM where NAME = '%1'").arg(name)).asInteger(), 0);
        }
    }
    // What was accepted is stored exactly as typed.
    EXPECT_EQ(tdb.Query("select list(N4) from ITEM where N4 is not null").asString(), "2.5555,922337203685477.5807");
}

TEST_F(FmCrdTest, AnEditCardShowsTheRecordAndAsksBeforeLosingChanges)
{
    tdb.Exec({QStringLiteral("update ITEM set CITY_ID = %1 where ITEM_ID = %2").arg(model.rows["CITY:Казань"]).arg(ids[1])});
    auto card = Card(cmEdit);
    EXPECT_EQ(card->windowTitle(), "Товар (изменение)");
    card->SetRecId(Value(ids[1]));
    EXPECT_EQ(Edit(*card, "NAME")->text(), "Товар 1");
    EXPECT_EQ(Edit(*card, "NAME")->cursorPosition(), 0) << "a loaded text shows its beginning, however long";
    // A fixed-point value as the list shows it, plain digits while it is typed in.
    QLineEdit* price = Edit(*card, "PRICE");
    EXPECT_EQ(price->text(), "1 000,50");
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason), out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(price, &in);
    EXPECT_EQ(price->text(), "1000,5");
    QApplication::sendEvent(price, &out);
    EXPECT_EQ(price->text(), "1 000,50");
    EXPECT_FALSE(card->PnCtrl->Modified()) << "showing another form is no change";
    EXPECT_EQ(Edit(*card, "ITEM_ID")->text(), QString::number(ids[1]));
    EXPECT_TRUE(card->PnCtrl->GetWinCtrlByField("ITEM_ID")->ReadOnly());
    auto* city = qobject_cast<QComboBox*>(card->PnCtrl->GetWinCtrlByField("CITY_ID")->WinControl);
    EXPECT_EQ(city->currentText(), "Казань");

    card->Cancel();  // nothing changed: nothing asked
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(card->result(), QDialog::Rejected);

    auto again = Card(cmEdit);
    again->SetRecId(Value(ids[1]));
    Edit(*again, "NAME")->setText("Другое");
    answer = QMessageBox::No;
    again->setResult(-1);
    again->Cancel();
    EXPECT_EQ(questions, QStringList{"Отменить изменения?"});
    EXPECT_EQ(again->result(), -1);  // still open

    // A reader may look, not change: every control is read-only.
    LoginAs(model.u2);
    auto read = Card(cmEdit);
    read->SetRecId(Value(ids[1]));
    EXPECT_TRUE(read->PnCtrl->GetWinCtrlByField("NAME")->ReadOnly());
    EXPECT_TRUE(Edit(*read, "NAME")->isReadOnly());
}

TEST_F(FmCrdTest, AListAddsThroughTheCardAndFiltersThroughItsFilterCard)
{
    TPnTbl p(*list);
    p.InitByUser(Obj("ITEM"), nullptr, db->CurrentUserId);
    AttachCards(p);
    p.Open();
    p.List.FetchAll();
    // While the card waits for the user, the test types and presses OK.
    auto whenModal = [](std::function<void(TFmCrd&)> act) {
        QTimer::singleShot(0, [act] {
            if (auto* card = qobject_cast<TFmCrd*>(QApplication::activeModalWidget()))
                act(*card);
        });
    };
    whenModal([](TFmCrd& c) {
        Edit(c, "NAME")->setText("С карточки");
        c.SaveCrd();
    });
    p.Add();
    EXPECT_EQ(p.FocusedRow(), 0);
    EXPECT_EQ(p.Model->data(p.Model->index(0, 0)).toString(), "С карточки");
    EXPECT_EQ(p.Model->rowCount(), 11);

    whenModal([](TFmCrd& c) {
        EXPECT_EQ(c.windowTitle(), "Фильтр");
        Edit(c, "NAME")->setText("вар 7");
        c.SaveCrd();
    });
    p.ToolBar->Find(btFltr)->trigger();
    p.List.FetchAll();
    ASSERT_EQ(p.Model->rowCount(), 1);
    EXPECT_EQ(p.List.RecId(0), Value(ids[7]));
    // The filter card keeps its values between uses.
    whenModal([](TFmCrd& c) {
        EXPECT_EQ(Edit(c, "NAME")->text(), "вар 7");
        c.reject();
    });
    p.ToolBar->Find(btFltr)->trigger();
}

// A chooser opened on an empty link focuses its first line: Enter picks it.
// With nothing to pick, Enter says so and the chooser stays open.
TEST_F(FmCrdTest, EnterInTheChooserPicksTheFocusedRecordOrSaysThereIsNone)
{
    // Once the chooser waits for the user: Enter, then close it if it is still open.
    std::function<void()> pressEnter = [&pressEnter] {
        QTimer::singleShot(10, [&pressEnter] {
            auto* modal = dynamic_cast<TFmSelVal*>(QApplication::activeModalWidget());
            if (!modal)
                return pressEnter();
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : modal, Qt::Key_Return);
            if (QApplication::activeModalWidget() == modal)
                modal->reject();
        });
    };
    {
        TFmSelVal chooser(*list, Obj("ITEM"), QString());
        pressEnter();
        EXPECT_TRUE(chooser.Execute());
        EXPECT_EQ(chooser.Value_, Value(ids[0]));
        EXPECT_TRUE(questions.isEmpty());
    }
    tdb.Exec({"delete from ITEM"});
    TFmSelVal empty(*list, Obj("ITEM"), QString());
    pressEnter();
    EXPECT_FALSE(empty.Execute());
    EXPECT_EQ(questions, QStringList{"Запись не выбрана."});
}

// Columns wider than the screen make a chooser as wide as the screen, not
// wider: its buttons stay within reach.
TEST_F(FmCrdTest, AChooserOfWideColumnsFitsTheScreen)
{
    tdb.Exec({"update TBLIT set TBLIT_WIDTH = 3000"});
    TFmSelVal chooser(*list, Obj("ITEM"), QString());
    const QRect work = chooser.screen()->availableGeometry();
    EXPECT_EQ(chooser.width(), work.width());
    EXPECT_LE(chooser.height(), work.height());
}

TEST_F(FmCrdTest, DetailTabsListTheChildrenAndANewRecordIsSavedForThem)
{
    EXPECT_EQ(Card(cmEdit)->WinDetBk, nullptr);  // no detail book: no area
    AddPartsTab();
    auto card = Card(cmEdit);
    ASSERT_NE(card->WinDetBk, nullptr);
    ASSERT_EQ(card->WinDetBk->Tabs.size(), 1u);
    card->SetRecId(Value(ids[0]));
    TPnTbl& tab = *card->WinDetBk->Tabs[0];
    tab.List.FetchAll();
    EXPECT_EQ(tab.Model->rowCount(), 3);

    auto add = Card(cmAdd);
    add->SetDefaultValues();
    TPnTbl& fresh = *add->WinDetBk->Tabs[0];
    EXPECT_FALSE(fresh.IsOpen());
    EXPECT_TRUE(fresh.ToolBar->Find(btAdd)->isEnabled());  // before the record exists
    EXPECT_MSG(add->SaveForDetails(), "Поле \"Название\" обязательно к заполнению.");
    Edit(*add, "NAME")->setText("С частями");
    add->SaveForDetails();
    ASSERT_FALSE(add->RecId().isNull());
    EXPECT_EQ(fresh.List.ParentId(), add->RecId());
    EXPECT_TRUE(fresh.IsOpen());
    EXPECT_EQ(tdb.Query(QStringLiteral("select NAME from ITEM where ITEM_ID = %1").arg(add->RecId().asInteger())).asString(),
              "С частями");
    // A later OK updates that record: it is saved once.
    const qint64 items = tdb.Query("select count(*) from ITEM").asInteger();
    Edit(*add, "NAME")->setText("С частями и ценой");
    add->SaveCrd();
    EXPECT_EQ(tdb.Query("select count(*) from ITEM").asInteger(), items);
    EXPECT_EQ(tdb.Query(QStringLiteral("select NAME from ITEM where ITEM_ID = %1").arg(add->RecId().asInteger())).asString(),
              "С частями и ценой");
}

// A card cancelled after its detail lines changed: the lines were saved,
// and the sums the database keeps from them show in the list at once.
TEST_F(FmCrdTest, ACancelledCardStillShowsWhatItsDetailsSavedInTheList)
{
    AddPartsTab();
    // The database keeps the price from the parts, as an aggregation would.
    tdb.Exec({"create trigger ITEMPART_PRICE for ITEMPART after delete as begin "
              "update ITEM set PRICE = coalesce(PRICE, 0) + 100 where ITEM_ID = old.ITEM_ID; end"});
    TPnTbl p(*list);
    p.InitByUser(Obj("ITEM"), nullptr, db->CurrentUserId);
    AttachCards(p);
    p.Open();
    ASSERT_EQ(p.RecId(), Value(ids[0]));
    EXPECT_EQ(p.Model->data(p.Model->index(0, 2)).toString(), "0,00");
    QTimer::singleShot(0, [] {
        auto* card = dynamic_cast<TFmCrd*>(QApplication::activeModalWidget());
        ASSERT_NE(card, nullptr);
        TPnTbl& tab = *card->WinDetBk->Tabs[0];
        tab.FocusRow(0);
        tab.Delete();
        card->Cancel();
    });
    p.Edit();
    EXPECT_EQ(tdb.Query(QStringLiteral("select count(*) from ITEMPART where ITEM_ID = %1").arg(ids[0])).asInteger(), 2);
    EXPECT_EQ(p.Model->data(p.Model->index(0, 2)).toString(), "100,00");
}

TEST_F(FmCrdTest, EnterConfirmsShiftEnterBreaksTheLineOfAMemo)
{
    auto card = Card(cmAdd);
    card->SetDefaultValues();
    Edit(*card, "NAME")->setText("С примечанием");
    // A memo of no field, made in memo: Shift+Enter is a line feed in it, Enter confirms the card.
    std::unique_ptr<TCtrl> memoCtrl = card->Crd->CreateCtrl(ctStrMemo, 8, 150, 120, 150, 240, 60, "Примечание");
    std::unique_ptr<TWinCtrl> made = card->PnCtrl->CreateWinCtrl(memoCtrl.get(), card->PnCtrl->RootWinCtrl.get());
    TWinCtrl& memo = *made;
    memo.CreateControl(card->PnCtrl, 1.0);
    QWidget* w = memo.WinControl;
    QTest::keyClicks(w, "two");
    QTest::keyClick(w, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(w, "lines");
    EXPECT_EQ(memo.GetValue(), Value("two\nlines"));
    EXPECT_TRUE(memo.Modified());
    card->setResult(-1);
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_EQ(card->result(), QDialog::Accepted);
}

TEST_F(FmCrdTest, SizesSnapAndTriggerKeptFieldsFollowTheChildren)
{
    auto card = Card(cmEdit);
    card->SetRecId(Value(ids[2]));
    card->show();
    card->resize(403, 251);
    QApplication::processEvents();
    EXPECT_EQ(card->width() % 8, 0);
    EXPECT_EQ((card->PnCtrl->height() - 16) % 22, 0);

    // A field kept by an aggregation trigger is read again when the card's children change.
    tdb.Exec({QStringLiteral("update FLD set FLD_TRIDST = 1 where FLD_ID = %1").arg(Obj("ITEM")->GetFldByField("PRICE")->Id())});
    list->ReloadObj(item);
    auto again = Card(cmEdit);
    again->SetRecId(Value(ids[2]));
    tdb.Exec({QStringLiteral("update ITEM set PRICE = 77 where ITEM_ID = %1").arg(ids[2])});
    again->PnCtrl->Rec->RefreshArgFields();
    EXPECT_EQ(Edit(*again, "PRICE")->text(), "77,00");
    EXPECT_EQ(Edit(*again, "NAME")->text(), "Товар 2");  // other fields are left as typed
}

// At each scale choice the card's positions, its fonts and its 72 x 25
// buttons grow alike.
TEST_F(FmCrdTest, TheScaleChoiceGrowsTheCardsFontsAndButtonsWithItsPlaces)
{
    const auto restore = qScopeGuard([] {
        SetScaleChoice(0);
        ApplyScaleToFonts();
    });
    for (int choice : {0, 1, 2}) {
        SCOPED_TRACE(choice);
        SetScaleChoice(choice);
        ApplyScaleToFonts();
        auto card = Card(cmEdit);
        const int dpi = card->logicalDpiX();
        const double scale = ScaledPPI(dpi) / 96.0;
        QPushButton* ok = nullptr;
        for (QPushButton* b : card->findChildren<QPushButton*>())
            if (b->text() == "ОК")
                ok = b;
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->size(), QSize(std::lround(72 * scale), std::lround(25 * scale)));
        EXPECT_DOUBLE_EQ(Edit(*card, "NAME")->font().pointSizeF(), 9.0 * ScaledPPI(dpi) / dpi);
        EXPECT_EQ(Edit(*card, "NAME")->x(), static_cast<int>(120 * scale + 0.5));
    }
}

TEST_F(FmCrdTest, TheCloseButtonIsCancelAndPasswordsNeverShow)
{
    auto card = Card(cmEdit);
    card->SetRecId(Value(ids[3]));
    card->show();
    Edit(*card, "NAME")->setText("Изменено");
    answer = QMessageBox::No;
    card->close();
    EXPECT_EQ(questions, QStringList{"Отменить изменения?"});
    EXPECT_TRUE(card->isVisible());  // the input is kept
    answer = QMessageBox::Yes;
    card->close();
    EXPECT_FALSE(card->isVisible());
    EXPECT_EQ(card->result(), QDialog::Rejected);
    EXPECT_EQ(tdb.Query(QStringLiteral("select NAME from ITEM where ITEM_ID = %1").arg(ids[3])).asString(), "Товар 3");

    // The login card's password: a stored one shows as some number, the empty one as nothing.
    TFmCrd login(*list, Obj("USR"), cmCustom);
    login.InitBySId("Auth");
    TWinCtrl* pas = login.PnCtrl->GetWinCtrlByField("USR_PAS");
    ASSERT_NE(pas, nullptr);
    auto* edit = qobject_cast<QLineEdit*>(pas->WinControl);
    login.PnCtrl->Rec->NoAcc = true;  // the login reads users without rights
    login.SetRecId(Value(model.u1));  // password "1"
    EXPECT_FALSE(edit->text().isEmpty());
    EXPECT_NE(edit->text(), "1");
    login.PnCtrl->Rec->NoAcc = true;
    login.SetRecId(Value(1));  // the administrator: the empty password
    EXPECT_TRUE(edit->text().isEmpty());
    edit->setText("секрет");
    EXPECT_EQ(login.PnCtrl->Rec->RecItemByField("USR_PAS").value(), Value(PasswordHash("секрет")));
    edit->clear();
    EXPECT_EQ(login.PnCtrl->Rec->RecItemByField("USR_PAS").value(), Value(PasswordHash(QString())));
}

TEST_F(FmCrdTest, EveryKindOfControlWritesItsFieldsValue)
{
    LoginAs(1);  // the model and its rights are the administrator's to give
    const qint64 showcase = BuildShowcase(*db, "CLIENT", "GRP");
    {
        ChangeTransaction tr(*db);
        ModelBuilder::GrantAll(*db, model.u1, showcase);
        tr.Commit();
    }
    list->ReloadObj(showcase);
    LoginAs(model.u1);
    TFmCrd card(*list, Obj("SHOWCASE"), cmAdd);
    card.Init();
    card.SetDefaultValues();
    TPnCtrl& p = *card.PnCtrl;
    auto line = [&](const char* field) {
        QWidget* w = p.GetWinCtrlByField(field)->WinControl;  // an edit, or an edit with its side button
        auto* e = qobject_cast<QLineEdit*>(w);
        return e ? e : w->findChild<QLineEdit*>();
    };
    auto value = [&](const char* field) { return p.Rec->RecItemByField(field).value(); };
    // Typed text, and what the record holds for it.
    struct Case {
        const char* field;
        QString typed;
        Value stored;
    } cases[] = {
        {"NAME", "Образец", Value("Образец")},
        {"PHONE", "+7 495 555-01-02", Value("+7 495 555-01-02")},
        {"EMAIL", "a@b.ru", Value("a@b.ru")},
        {"SKYPE", "anna.s", Value("anna.s")},
        {"SITE", "example.com", Value("example.com")},
        {"FILEPATH", "./Договор.docx", Value("./Договор.docx")},
        {"QTY", "-", Value()},
        {"QTY", "12", Value(12)},
        {"PRICE", "1.5", Value(1.5)},
        {"PRICE", "1,5", Value(1.5)},
        {"WEIGHT", "2,125", Value(2.125)},
        {"RATE", "73,2512", Value(73.2512)},
        {"PRICE", "", Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 <- %2").arg(c.field, c.typed).toStdString());
        QLineEdit* e = line(c.field);
        ASSERT_NE(e, nullptr);
        e->setText(c.typed);
        EXPECT_EQ(value(c.field), c.stored);
    }
    auto* memo = qobject_cast<QPlainTextEdit*>(p.GetWinCtrlByField("NOTE")->WinControl);
    memo->setPlainText("строка 1\nстрока 2");
    EXPECT_EQ(value("NOTE"), Value("строка 1\nстрока 2"));
    // Dates: checked is a value, cleared is empty.
    auto* date = p.GetWinCtrlByField("DT")->WinControl->findChild<QCheckBox*>();
    date->setChecked(true);
    EXPECT_FALSE(value("DT").isNull());
    date->setChecked(false);
    EXPECT_TRUE(value("DT").isNull());
    auto* flag = qobject_cast<QCheckBox*>(p.GetWinCtrlByField("ACTIVE")->WinControl);
    flag->click();
    EXPECT_EQ(value("ACTIVE"), Value(1));
    flag->click();
    EXPECT_EQ(value("ACTIVE"), Value(0));
    // The link to a hierarchy is chosen in its tree, never here.
    EXPECT_TRUE(p.GetWinCtrlByField("CLGRP_ID")->ReadOnly());
    card.SaveCrd();
    EXPECT_EQ(tdb.Query("select QTY || '|' || WEIGHT || '|' || RATE || '|' || NOTE from SHOWCASE").asString(),
              "12|2.125|73.2512|строка 1\nстрока 2");
}

TEST_F(FmCrdTest, TheFilterCardWritesAndComputesNothing)
{
    TPnTbl p(*list);
    p.InitByUser(Obj("ITEM"), nullptr, db->CurrentUserId);
    AttachCards(p);
    p.Open();
    const qint64 before = tdb.Query("select count(*) from ITEM").asInteger();
    QTimer::singleShot(0, [] {
        auto* card = qobject_cast<TFmCrd*>(QApplication::activeModalWidget());
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(card->PnCtrl->Rec->NoEvents);
        Edit(*card, "NAME")->setText("Товар");
        card->SaveCrd();
    });
    p.ToolBar->Find(btFltr)->trigger();
    EXPECT_EQ(tdb.Query("select count(*) from ITEM").asInteger(), before);
    p.List.FetchAll();
    EXPECT_EQ(p.List.RowCount(), static_cast<size_t>(before));
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// A card may be given its record: OK saves through that record's own Save.
TEST_F(FmCrdTest, ACardGivenItsRecordSavesThroughIt)
{
    struct Counted : TRec {
        Counted(TObjList& l, TObj* o, int& saves) : TRec(l, o), saves_(saves) {}
        void Save() override
        {
            ++saves_;
            TRec::Save();
        }
        int& saves_;
    };
    int saves = 0;
    auto card = std::make_unique<TFmCrd>(*list, Obj("ITEM"), cmAdd);
    card->MakeRecord = [&] { return std::make_unique<Counted>(*list, Obj("ITEM"), saves); };
    card->Init();
    card->SetDefaultValues();
    ASSERT_NE(dynamic_cast<Counted*>(card->PnCtrl->Rec.get()), nullptr);
    Edit(*card, "NAME")->setText("Через свою запись");
    card->SaveCrd();
    EXPECT_EQ(card->result(), QDialog::Accepted);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(tdb.Query("select count(*) from ITEM where NAME = 'Через свою запись'").asInteger(), 1);
}
