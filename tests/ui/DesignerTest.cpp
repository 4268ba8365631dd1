// The configurator's designers on the offscreen platform: the card designer
// builds a card from its menu and panel and writes what it shows; the
// formula editor writes the rows a model file writes for the same formula,
// asks before it keeps an error or a receiver; the constant's card gives
// each type its editor; the value-template editor and the field chooser.
#include "support/Expect.h"
#include "support/ModelFixture.h"

#include "db/TDB.h"
#include "engine/metadata/ModelFile.h"
#include "engine/metadata/TFrmlEdit.h"
#include "engine/metadata/TRecMeta.h"
#include "ui/common/Common.h"
#include "ui/config/TFmCrdMeta.h"
#include "ui/config/TFmFrml.h"
#include "ui/config/TFmSelFld.h"
#include "ui/config/TPnCrdDesig.h"
#include "ui/config/TPnObjTreeChk.h"
#include "ui/config/TWinObjValue.h"
#include "ui/data/TFmCrd.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStringListModel>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::test;

namespace {

// Each test gets a fresh fixture: the constructor logs in as user 1, adds the GOODS object with
// its six fields, keeps a pointer to it and routes every message dialog through a hook. Tests read
// `messages` and queue replies in `answers`.
class DesignerTest : public ::testing::Test, public ModelFixture {
protected:
    DesignerTest()
    {
        LoginAs(1);
        // SUM1 carries a Mul formula over QTY and PRICE, while SUM2 has none. The formula test
        // builds the same product on SUM2 in the editor and compares its stored rows with SUM1's.
        ApplyModel(*list, R"({"objects": [{"table": "GOODS", "name": "Товар", "name2": "Товары", "fields": [
            {"field": "NAME", "name": "Название", "type": "Str", "length": 50},
            {"field": "NOTE", "name": "Примечание", "type": "Str", "length": 200},
            {"field": "QTY", "name": "Количество", "type": "Integ"},
            {"field": "PRICE", "name": "Цена", "type": "Num182"},
            {"field": "SUM1", "name": "Сумма", "type": "Num182",
             "formula": {"func": "Mul", "args": [{"field": "QTY"}, {"field": "PRICE"}]}},
            {"field": "SUM2", "name": "Сумма 2", "type": "Num182"}]}]})");
        goods = Obj("GOODS");
        // Every dialog text is appended to `messages`. Replies are taken from the front of
        // `answers`, one per dialog.
        SetMsgDlgHook([this](const QString& text, MsgKind, QMessageBox::StandardButtons buttons) {
            messages << text;
            if (!answers.empty()) {
                const auto a = answers.front();
                answers.erase(answers.begin());
                return a;
            }
            // With the queue empty, a question offering Yes is answered Yes and anything else Ok.
            // For example, Yes|No gives Yes. The value-template test relies on this for its second
            // delete.
            return buttons & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok;
        });
    }
    // Clears the hook so no later dialog calls a lambda that captured this destroyed fixture.
    ~DesignerTest() override { SetMsgDlgHook({}); }

    TFld* F(const char* field) const { return goods->GetFldByField(field); }

    // A card layout of the object with its root alone.
    qint64 NewCard(TObj* obj, const char* sid)
    {
        // The CRD row and its root CTRL row are written in one transaction. The key returned by
        // the first insert becomes the root's CRD_ID and the function's result.
        ChangeTransaction tr(*db);
        const qint64 id = db->InsRow("CRD", {"OBJ_ID", "CRD_SID", "CRD_WIDTH", "CRD_CTRLHEIGHT"},
                                     {obj->Id(), sid, 368, 100}, true);
        db->InsRow("CTRL", {"CRD_ID", "CTRLTYPE_ID", "CTRL_LFT", "CTRL_RGT"}, {id, db->CtrlTypeToCode(ctRoot), 1, 2}, true);
        tr.Commit();
        return id;
    }

    // The rows of a field's formula, as stored, with no keys of their own.
    QStringList FrmlRows(const TFld* f)
    {
        QStringList out;
        // In left/right numbering the lefts of n rows lie within 1..2n, so the loop probes each
        // number and skips those that are only rights. For Mul(QTY, PRICE) there are 3 rows
        // numbered root 1-6, QTY 2-3, PRICE 4-5, so lefts 1, 2 and 4 are found.
        const qint64 n = tdb.Query(QString("select count(*) from FRMLIT where FLD_ID = %1").arg(f->Id())).asInteger();
        for (qint64 lft = 1; lft <= 2 * n; ++lft) {
            const QString where = QString(" from FRMLIT where FLD_ID = %1 and FRMLIT_LFT = %2").arg(f->Id()).arg(lft);
            if (tdb.Query("select count(*)" + where).asInteger() == 0)
                continue;
            QStringList row;
            // The row's own key and its FLD_ID are left out, so two fields' formulas compare equal
            // when their shape, functions, types and values match. Each column is read with its
            // own query.
            for (const char* c : {"FRMLIT_RGT", "FRMLFUNC_ID", "FLDTYPE_ID", "FRMLIT_VALUE", "FLD_ID_VALUE", "FRMLIT_HASPATH"})
                row << tdb.Query(QString("select %1").arg(c) + where).asString();
            out << QString::number(lft) + ": " + row.join('|');
        }
        return out;
    }

    // Separators become "-" so a menu's layout can be compared as a plain list.
    static QStringList Texts(const QMenu& menu)
    {
        QStringList out;
        for (const QAction* a : menu.actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }

    TObj* goods = nullptr;
    QStringList messages;
    // Replies the dialog hook hands out in order, each used once.
    std::vector<QMessageBox::StandardButton> answers;
};

}  // namespace

// A card built in the designer: two fields, a page control with two tabs, one
// field dragged onto a tab, moved, sized and switched; saved, it reads back as
// it was laid out, and a record's card shows it.
TEST_F(DesignerTest, TheCardDesignerBuildsACardAndWritesWhatItShows)
{
    const qint64 id = NewCard(goods, "main");
    TPnCrdDesig d(*list);
    // In Fatal mode the tester checks the designer's model after every change and stops the test
    // on the first inconsistency.
    QAbstractItemModelTester tester(d.Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    d.resize(1000, 700);
    d.SetObj(goods);
    d.SetCrdId(Value(id));
    ASSERT_NE(d.Card(), nullptr);
    // A new card shows only its root, named "Корень", and that root starts focused.
    EXPECT_EQ(d.Model->data(d.Model->index(0, 0)).toString(), "Корень");
    EXPECT_EQ(d.Focused(), d.Crd()->RootCtrl.get());

    // The root's menu; the fields offered are those not on the card.
    {
        std::unique_ptr<QMenu> menu = d.CreateMenu();
        EXPECT_EQ(Texts(*menu), QStringList({"Добавить поле объекта", "Добавить панель вкладок", "Добавить метку...",
                                             "Добавить кнопку...", "Добавить флажок...", "Добавить поле строки..."}));
        // The first action's submenu has one entry per field not yet on the card.
        EXPECT_EQ(Texts(*menu->actions()[0]->menu()).size(), static_cast<qsizetype>(d.FieldsToAdd().size()));
    }
    TCtrl* name = d.AddField(F("NAME"));
    // The first field's label is at 8,11 and its editor at 120,8, 240 wide.
    EXPECT_EQ(std::tuple(name->LLeft(), name->LTop(), name->CLeft(), name->CTop(), name->CWidth()),
              std::tuple(8, 11, 120, 8, 240));
    TCtrl* qty = d.AddField(F("QTY"));
    // A line is 22 high: the label top goes from 11 to 33 and the editor top from 8 to 30. The
    // integer editor is 120 wide.
    EXPECT_EQ(std::tuple(qty->LTop(), qty->CLeft(), qty->CTop(), qty->CWidth()), std::tuple(33, 120, 30, 120))
        << "a line lower, a number editor's own width";
    EXPECT_EQ(d.Focused(), qty) << "the new control is focused";
    EXPECT_EQ(qty->Parent, d.Crd()->RootCtrl.get());
    const auto offered = d.FieldsToAdd();
    EXPECT_EQ(std::count(offered.begin(), offered.end(), F("NAME")), 0);
    ASSERT_NE(d.WinCtrlOf(qty), nullptr) << "the live card shows it";

    // A page control with two tabs, moved below the fields.
    d.Focus(d.Crd()->RootCtrl.get());
    TCtrl* pages = d.AddCtrl(ctPageCon);
    EXPECT_EQ(std::tuple(pages->CLeft(), pages->CTop(), pages->CHeight()), std::tuple(8, 8, 154));
    // The page control's width follows the live panel: its pixel width divided by Scale, rounded,
    // less 16.
    EXPECT_EQ(pages->CWidth(), static_cast<int>(std::lround(d.Card()->PnCtrl->width() / d.Card()->PnCtrl->Scale)) - 16);
    EXPECT_EQ(Texts(*d.CreateMenu()), QStringList({"Добавить вкладку...", "Удалить панель вкладок"}));
    // Each MoveDown shifts by one line of 22, so three clicks give 8 + 66 = 74. The saved shape
    // shows the page control at 8,74.
    for (int i = 0; i < 3; ++i)
        d.MoveDown->click();
    EXPECT_EQ(pages->CTop(), 8 + 3 * 22);
    TCtrl* main = d.AddCtrl(ctTab, "Основное");
    // A focused tab's menu keeps the six add entries and then offers rename and delete.
    EXPECT_EQ(Texts(*d.CreateMenu()).mid(6), QStringList({"Переименовать вкладку...", "Удалить вкладку"}));
    d.Focus(pages);
    TCtrl* more = d.AddCtrl(ctTab, "Прочее");
    ASSERT_EQ(pages->CtrlList.size(), 2u);
    EXPECT_EQ(pages->CtrlList[1].get(), more) << "a tab goes last";
    EXPECT_FALSE(d.MoveLeft->isEnabled()) << "a tab does not move";

    // The name dragged onto the first tab goes into it; a tab dragged out of its page control is refused.
    auto drag = [&](TCtrl* what, TCtrl* onto) {
        std::unique_ptr<QMimeData> m(d.Model->mimeData({d.Model->IndexOf(what)}));
        const QModelIndex target = d.Model->IndexOf(onto);
        if (!d.Model->canDropMimeData(m.get(), Qt::MoveAction, -1, 0, target))
            return false;
        d.Model->dropMimeData(m.get(), Qt::MoveAction, -1, 0, target);
        return true;
    };
    // A tab cannot leave its page control for the root.
    EXPECT_FALSE(drag(more, d.Crd()->RootCtrl.get()));
    EXPECT_TRUE(drag(name, main));
    EXPECT_EQ(name->Parent, main);
    EXPECT_EQ(d.Focused(), name);
    TWinCtrl* live = d.WinCtrlOf(name);
    ASSERT_NE(live, nullptr);
    // The live editor is reparented onto the tab's page widget as well.
    EXPECT_EQ(live->WinControl->parentWidget(), d.WinCtrlOf(main)->WinControl) << "on the tab's page";

    // The panel: a move takes the label along, the control alone leaves it; sizes by the grid.
    d.MoveRight->click();
    EXPECT_EQ(std::tuple(name->LLeft(), name->CLeft()), std::tuple(16, 128));
    d.CtrlLeft->click();
    EXPECT_EQ(std::tuple(name->LLeft(), name->CLeft()), std::tuple(16, 120));
    // Width changes by a grid step of 8: 240→248.
    d.WidthPlus->click();
    EXPECT_EQ(name->CWidth(), 248);
    EXPECT_FALSE(d.HeightPlus->isEnabled()) << "an edit is one line high";
    ASSERT_TRUE(d.Kind->isEnabled());
    EXPECT_EQ(d.Kind->count(), 7) << "the text kinds";
    // As a memo, NAME gets height 21 and can grow; one HeightPlus step of 22 gives 43.
    d.SwitchTo(ctStrMemo);
    EXPECT_EQ(std::tuple(name->CtrlType, name->CHeight()), std::tuple(ctStrMemo, 21));
    EXPECT_TRUE(d.HeightPlus->isEnabled());
    d.HeightPlus->click();
    EXPECT_EQ(name->CHeight(), 43);
    d.Mand->click();
    EXPECT_TRUE(name->Mand());
    // A field control's menu ends with its delete entry once it is mandatory too.
    EXPECT_EQ(Texts(*d.CreateMenu()).last(), "Удалить поле");

    // A check box and a label of its own; the label renamed; a button deleted.
    d.Focus(qty);
    // Focus is on QTY, a root child, so the check box is added to the root rather than to the tab.
    TCtrl* box = d.AddCtrl(ctCheckBx, "Проверено");
    EXPECT_FALSE(d.WidthPlus->isEnabled()) << "a check box is as wide as its caption";
    EXPECT_EQ(Texts(*d.CreateMenu()).mid(5), QStringList({"-", "Переименовать флажок...", "Удалить флажок"}));
    TCtrl* button = d.AddCtrl(ctButtn, "Печать");
    EXPECT_EQ(button->CWidth(), 80);
    // After a delete, focus falls back to the root.
    d.DeleteFocused();
    EXPECT_EQ(d.Focused(), d.Crd()->RootCtrl.get());
    d.Focus(box);
    TCtrl* label = d.AddCtrl(ctLabel, "Заметка");
    d.RenameFocused("Важно");
    EXPECT_EQ(label->Name(), "Важно");
    // The rename reaches both the control and the designer's tree text.
    EXPECT_EQ(d.Model->data(d.Model->IndexOf(label)).toString(), "Важно");

    // The card is widened by 64 before saving, so the saved width must equal the live width
    // divided by Scale.
    d.Card()->resize(d.Card()->width() + 64, d.Card()->height());
    d.Save();
    // Any dialog raised during Save would land in `messages`, so an empty list means it saved
    // silently.
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // A fresh TCrd loaded from the database checks what was written, not the designer's memory.
    TCrd again(*list, goods);
    again.LoadById(id);
    EXPECT_EQ(again.Width(), static_cast<int>(std::lround(d.Card()->width() / d.Card()->PnCtrl->Scale)));
    QStringList shape;
    // One line per control, indented two spaces per depth: kind, field or caption, then left,top
    // and width.
    std::function<void(const TCtrl&, int)> walk = [&](const TCtrl& c, int depth) {
        shape << QString(depth * 2, ' ') + CtrlKindName(*db, c.CtrlType) + ' ' + (c.Fld ? c.Fld->Field() : c.Name()) +
                     QString(" %1,%2 %3").arg(c.CLeft()).arg(c.CTop()).arg(c.CWidth());
        for (const auto& k : c.CtrlList)
            walk(*k, depth + 1);
    };
    walk(*again.RootCtrl, 0);
    const auto kind = [&](TCtrlType k) { return CtrlKindName(*db, k); };
    // NAME sits under the tab "Основное" as a memo at 120,8, 248 wide. Controls without an editor
    // position, such as tabs, labels and the root, read 0,0 0, and the check box is 0 wide.
    EXPECT_EQ(shape, QStringList({
                         kind(ctRoot) + "  0,0 0",
                         "  " + kind(ctPageCon) + QString("  8,74 %1").arg(pages->CWidth()),
                         "    " + kind(ctTab) + " Основное 0,0 0",
                         "      " + kind(ctStrMemo) + " NAME 120,8 248",
                         "    " + kind(ctTab) + " Прочее 0,0 0",
                         "  " + kind(ctInteg) + " QTY 120,30 120",
                         "  " + kind(ctCheckBx) + " Проверено 120,52 0",
                         "  " + kind(ctLabel) + " Важно 0,0 0",
                     }))
        << shape.join('\n').toStdString();

    // A record's card shows the layout: the name on the first tab.
    TFmCrd card(*list, goods, cmAdd);
    // A record card in add mode built from the saved layout.
    card.InitById(id);
    TWinCtrl* shown = card.PnCtrl->GetWinCtrlByField("NAME");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Kind(), ctStrMemo);
    // NAME's widget sits two levels below the tab widget, whose first tab is titled "Основное".
    EXPECT_EQ(qobject_cast<QTabWidget*>(card.PnCtrl->GetWinCtrlByField("NAME")->ParentWinCtrl->ParentWinCtrl->WinControl)
                  ->tabText(0),
              "Основное");
}

// The users' log-in card is not saved without the password field: nothing is written.
TEST_F(DesignerTest, TheLogInCardIsRefusedWithoutItsPassword)
{
    TObj* usr = Obj("USR");
    // The users' object has a card stored under the sid "Auth".
    const qint64 authId = db->SelVals("CRD_ID", "CRD", {"OBJ_ID", "CRD_SID"}, {usr->Id(), "Auth"}).asInteger();
    // Counts the stored controls of that card, so the refused save can be shown to write nothing.
    const auto controls = [&] { return tdb.Query(QString("select count(*) from CTRL where CRD_ID = %1").arg(authId)).asInteger(); };
    const qint64 before = controls();
    TPnCrdDesig d(*list);
    d.SetObj(usr);
    d.SetCrdId(Value(authId));
    TCtrl* pas = nullptr;
    for (const auto& c : d.Crd()->RootCtrl->CtrlList)
        if (c->Fld && c->Fld->Field() == "USR_PAS")
            pas = c.get();
    ASSERT_NE(pas, nullptr);
    d.Focus(pas);
    d.DeleteFocused();
    // Deleting the password field's control leaves the card without it, and Save names that field
    // in its refusal.
    EXPECT_MSG(d.Save(), QString("Поле \"%1\" должно быть на карточке.").arg(usr->GetFldByField("USR_PAS")->Name()));
    EXPECT_EQ(controls(), before);
}

// A formula built in the editor (a function from its chooser, the fields from
// the field chooser) is written as the model file writes the same formula,
// and computes.
TEST_F(DesignerTest, AFormulaBuiltInTheEditorIsStoredAsTheModelFileStoresIt)
{
    // The nested modal dialogs record what they saw here; the checks run after EditFormula
    // returns.
    QStringList steps;
    TFmCrdMeta card(*list, Obj("FLD"), cmEdit);
    card.InitMeta();
    card.SetRecId(Value(F("SUM2")->Id()));
    card.ShowRecord();
    ASSERT_TRUE(card.FormulaBtn->isEnabled());
    QTimer::singleShot(0, [&] {
        auto* editor = dynamic_cast<TFmFrml*>(QApplication::activeModalWidget());
        if (!editor) {
            steps << "no editor";
            return;
        }
        QAbstractItemModelTester tester(editor->Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        const QStringList menu = Texts(*editor->CreateMenu());
        steps << menu.join(',');
        editor->Apply(FuncFrmlIt(ffMul), false);
        for (const char* field : {"QTY", "PRICE"}) {
            // The root is refocused before each field so that both become arguments of Mul.
            editor->Focus(editor->Frml.RootFrmlIt.get());
            // This timer is armed before AskNode opens the field chooser modally. `field` is
            // captured by value because the loop variable changes.
            QTimer::singleShot(0, [&, field] {
                auto* chooser = dynamic_cast<TFmSelFld*>(QApplication::activeModalWidget());
                if (!chooser) {
                    steps << "no chooser";
                    return;
                }
                // Accepting with nothing selected throws, and its message is recorded: once per
                // field, giving steps[1] and steps[2]. The field is then selected and accepted.
                chooser->Tree->setCurrentIndex(QModelIndex());
                try {
                    chooser->Accept();
                } catch (const ExceptionPos& e) {
                    steps << e.message();
                }
                chooser->Tree->setCurrentIndex(chooser->Model->Find({}, F(field)));
                chooser->Accept();
            });
            editor->Apply(editor->AskNode(TFmFrml::nkField), false);
        }
        // Open, the root reads as its function's name; after the collapse it reads as the whole
        // expression.
        steps << editor->Model->data(editor->Model->index(0, 0)).toString();
        editor->Tree->collapse(editor->Model->index(0, 0));
        steps << editor->Model->data(editor->Model->index(0, 0)).toString();
        editor->Ok();
    });
    card.EditFormula();
    EXPECT_EQ(card.Formula->text(), F("SUM1")->Frml.Text(*db));
    card.SaveCrd();
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    ASSERT_EQ(steps.size(), 5) << steps.join('\n').toStdString();
    EXPECT_EQ(steps[0], "Добавить \"Функция\",Добавить \"Поле значения\",Добавить \"Константа\",Изменить на,Удалить");
    EXPECT_EQ(steps[1], "Нужно выделить поле.");
    EXPECT_EQ(steps[2], "Нужно выделить поле.");
    EXPECT_EQ(steps[3], db->FrmlFuncToName(ffMul)) << "an open node reads as itself";
    EXPECT_EQ(steps[4], F("SUM1")->Frml.Text(*db)) << "a closed one as its expression";

    // The object is fetched anew after the save, so F looks fields up through it as it now stands.
    goods = Obj("GOODS");
    EXPECT_EQ(FrmlRows(F("SUM2")), FrmlRows(F("SUM1")));
    // Three rows: the function and its two field arguments.
    EXPECT_EQ(FrmlRows(F("SUM2")).size(), 3);
    QString key;
    // The key column is found by its type because the model text does not name it.
    for (const TFld* f : goods->FldList)
        if (f->FldType() == ftPK)
            key = f->Field();
    // The row sets QTY 3 and PRICE 2.5, so SUM2 must compute 3 × 2.5 = 7.5.
    tdb.Exec({QString("insert into GOODS (%1, NAME, QTY, PRICE) values (7, 'a', 3, 2.5)").arg(key)});
    const Value row(7);
    TRec rec(*list, goods);
    rec.AddAllToSelect();
    rec.SetRecId(row);
    rec.CalcRecItems(false);
    EXPECT_DOUBLE_EQ(rec.RecItemByField("SUM2").value().asDouble(), 7.5);
}

// OK asks before it keeps a formula with an error, and about each receiver
// field unless told "Да для всех"; Cancel asks before it drops changes.
TEST_F(DesignerTest, TheFormulaEditorAsksBeforeItKeepsAnErrorOrAReceiver)
{
    TFmFrml editor(*list, "Формула");
    editor.Obj = goods;
    editor.Apply(FuncFrmlIt(ffMul), false);
    editor.Focus(editor.Frml.RootFrmlIt.get());
    // Mul is given only one argument, which the check at OK reports as an error.
    editor.Apply(FieldFrmlIt(F("QTY"), {}), false);
    // One argument of two: the error is named, the node focused; Cancel keeps the editor open.
    answers = {QMessageBox::Cancel};
    editor.Ok();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Формула имеет ошибку:\r\n")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].endsWith("\r\nСохранить формулу с ошибкой?"));
    // Cancel leaves the dialog unaccepted. The result is then set to -1 so the next Ok's outcome
    // is unambiguous.
    EXPECT_EQ(editor.result(), 0);
    editor.setResult(-1);
    answers = {QMessageBox::Yes};
    editor.Ok();
    EXPECT_EQ(editor.result(), QDialog::Accepted) << "kept with its error";
    EXPECT_EQ(editor.Frml.RootFrmlIt->FrmlItList.size(), 1u);

    // "Изменить на" keeps the children; dropping a node onto its own child is refused.
    editor.Focus(editor.Frml.RootFrmlIt.get());
    // Changing Mul to Add keeps its single child.
    editor.Apply(FuncFrmlIt(ffAdd), true);
    EXPECT_EQ(editor.Frml.RootFrmlIt->Func, ffAdd);
    EXPECT_EQ(editor.Frml.RootFrmlIt->FrmlItList.size(), 1u);
    {
        std::unique_ptr<QMimeData> m(editor.Model->mimeData({editor.Model->index(0, 0)}));
        // Dropping the root onto its own child would loop the tree, and the model refuses it.
        EXPECT_FALSE(editor.Model->canDropMimeData(m.get(), Qt::MoveAction, -1, 0,
                                                   editor.Model->index(0, 0, editor.Model->index(0, 0))));
    }

    // Two fields that rules keep: asked twice, or once with "Да для всех"; a path does not ask.
    for (const char* receiver : {"QTY", "PRICE"})
        F(receiver)->Set("FLD_TRIDST", Value(1));  // as a rule that keeps it counts
    TFmFrml two(*list, "Формула");
    two.Obj = goods;
    two.Apply(FuncFrmlIt(ffAdd), false);
    for (const char* field : {"QTY", "PRICE"}) {
        two.Focus(two.Frml.RootFrmlIt.get());
        two.Apply(FieldFrmlIt(F(field), {}), false);
    }
    // Answering Yes asks again for PRICE, giving two questions. YesToAll stops after the first.
    // Either way the first names QTY, the first argument.
    for (const auto& [first, asked] : {std::pair{QMessageBox::Yes, 2}, {QMessageBox::YesToAll, 1}}) {
        messages.clear();
        answers = {first, QMessageBox::Yes};
        two.Ok();
        EXPECT_EQ(messages.size(), asked);
        EXPECT_EQ(messages[0], QString("Поле \"%1\" является полем-приемником.\r\nФормула не всегда будет реагировать на "
                                       "изменения триггером в этом поле.\r\nПродолжить?")
                                   .arg(F("QTY")->Name()));
    }
    EXPECT_EQ(two.Frml.RootFrmlIt->Lft(), 1) << "numbered as stored";
    EXPECT_EQ(two.Frml.RootFrmlIt->Rgt(), 6);

    messages.clear();
    // Rejecting with changes asks first, and No keeps the dialog shown. Once Modified is cleared,
    // reject closes without asking.
    answers = {QMessageBox::No};
    two.show();
    static_cast<QDialog&>(two).reject();
    EXPECT_EQ(messages, QStringList{"Отменить изменения?"});
    EXPECT_TRUE(two.isVisible()) << "No keeps it open";
    two.Modified = false;
    static_cast<QDialog&>(two).reject();
    EXPECT_FALSE(two.isVisible());
}

// The constant's card: each type its editor, none without a type; OK wants a type and a value of it.
TEST_F(DesignerTest, TheConstantsCardGivesEachTypeItsEditor)
{
    TFmCrdFrmlValue card(*list);
    EXPECT_TRUE(qobject_cast<QLineEdit*>(card.ValueControl)->isReadOnly()) << "no type, nothing to type";
    // OK without a type names FRMLIT's FLDTYPE_ID caption as mandatory.
    EXPECT_MSG(card.Ok(), QString("Поле \"%1\" обязательно к заполнению.")
                              .arg(Obj("FRMLIT")->GetFldByField("FLDTYPE_ID")->Name()));
    const std::vector<TFldType> usable = FrmlFldTypes(*db);
    // The type list holds every usable type plus one more entry.
    EXPECT_EQ(card.Type->count(), static_cast<int>(usable.size()) + 1);
    EXPECT_EQ(std::count(usable.begin(), usable.end(), ftPK), 0);
    const struct Case {
        TFldType type;
        const char* widget;
    } cases[] = {{ftStr, "QLineEdit"}, {ftInteg, "QLineEdit"}, {ftNum182, "QLineEdit"}, {ftBool, "QCheckBox"},
                 {ftDate, "QDateEdit"}, {ftDateTime, "QDateTimeEdit"}};
    for (const Case& c : cases) {
        // Cases whose type is not usable for formulas are skipped.
        if (std::count(usable.begin(), usable.end(), c.type) == 0)
            continue;
        SCOPED_TRACE(db->FldTypeToName(c.type).toStdString());
        card.SetType(c.type);
        EXPECT_STREQ(card.ValueControl->metaObject()->className(), c.widget);
        if (auto* e = qobject_cast<QLineEdit*>(card.ValueControl)) {
            EXPECT_FALSE(e->isReadOnly());
        }
    }
    card.SetType(ftInteg);
    qobject_cast<QLineEdit*>(card.ValueControl)->setText("12");
    EXPECT_EQ(card.ChosenValue(), Value(12));
    qobject_cast<QLineEdit*>(card.ValueControl)->setText("12,5");
    // "12,5" is not an integer, so OK reports a conversion error for that text.
    EXPECT_MSG_STARTS(card.Ok(), "Ошибка преобразования строки \"12,5\"");
    card.SetType(ftDate);
    qobject_cast<QDateEdit*>(card.ValueControl)->setDate(QDate(2021, 3, 17));
    // The date is compared with the database's own conversion of its dd.MM.yyyy text.
    EXPECT_EQ(card.ChosenValue(), db->StrToVarByFldType("17.03.2021", ftDate));
}

// The value template's fields: added from the chooser (a parent's field through its link), deleted after the question.
TEST_F(DesignerTest, TheValueTemplateEditorListsFieldsWithTheirLinks)
{
    TObj* client = Obj("CLIENT");
    TFld* city = client->GetFldByField("CITY_ID");
    // The city field must link to another object for a path through it to exist.
    ASSERT_NE(city->FKObj, nullptr);
    TWinObjValue editor(*list, QString());
    EXPECT_EQ(editor.windowTitle(), Obj("OBJVALUE")->Name());
    editor.Obj = client;
    editor.Append(client->GetFldByField("NAME"), {});
    TFld* cityName = city->FKObj->FldList[1];
    // Going through `city` gives the caption "City>Name" and stores the city field's id as the
    // path.
    editor.Append(cityName, {city});
    EXPECT_EQ(editor.Model->stringList(),
              QStringList({client->GetFldByField("NAME")->Name(), city->Name() + ">" + cityName->Name()}));
    EXPECT_EQ(editor.ObjValueList[1].Path, std::vector<qint64>{city->Id()});
    EXPECT_TRUE(editor.ObjValueList.Modified);
    // The first question is answered No, which keeps both rows. The second delete meets an empty
    // queue, so the hook's default Yes removes the row.
    answers = {QMessageBox::No};
    editor.View->setCurrentIndex(editor.Model->index(0));
    editor.DeleteFocused();
    EXPECT_EQ(editor.ObjValueList.size(), 2u);
    EXPECT_EQ(messages, QStringList{"Удалить поле?"});
    editor.DeleteFocused();
    ASSERT_EQ(editor.ObjValueList.size(), 1u);
    EXPECT_EQ(editor.ObjValueList[0].FldId, cityName->Id());

    // From the object's card: its template's button opens the editor, and the card writes what it gives.
    TFmCrdMeta card(*list, Obj("OBJ"), cmEdit);
    card.InitMeta();
    card.SetRecId(Value(goods->Id()));
    card.ShowRecord();
    TWinCtrl* tmpl = card.PnCtrl->GetWinCtrlByField("OBJ_TMPL");
    ASSERT_NE(tmpl, nullptr);
    // The timer fills the editor the button opens modally and accepts it.
    QTimer::singleShot(0, [&] {
        auto* e = dynamic_cast<TWinObjValue*>(QApplication::activeModalWidget());
        if (!e)
            return;
        e->Append(F("NAME"), {});
        e->accept();
    });
    messages.clear();
    tmpl->ButtonClick();
    EXPECT_TRUE(card.PnCtrl->Modified());
    card.SaveCrd();
    ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(tdb.Query(QString("select FLD_ID from OBJVALUE where OBJ_ID = %1").arg(goods->Id())), Value(F("NAME")->Id()));
    // A fresh lookup of GOODS shows the one template field now stored.
    EXPECT_EQ(Obj("GOODS")->TmplFldList.size(), 1u);
}

int main(int argc, char** argv)
{
    // Set before the QApplication is built, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The QApplication is built first and strips Qt's own arguments from argv before gtest reads
    // the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
