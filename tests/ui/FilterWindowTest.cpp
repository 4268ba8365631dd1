// The advanced filter editor and the filters window on the offscreen
// platform: filters built by drops (their stored tree, the list's where
// clause and rows), each field type's parameter editor, the saved-filter
// commands, the list's "Сложный фильтр..." and F4, and the filters window's
// lists and rights.
#include "support/Expect.h"
#include "support/GrpUsrTree.h"
#include "support/ModelFixture.h"

#include "db/TDB.h"
#include "engine/layouts/TRecList.h"
#include "engine/metadata/ModelBuilder.h"
#include "engine/records/TFltrEdit.h"
#include "ui/common/Common.h"
#include "ui/data/TFmCrd.h"
#include "ui/data/TPnGrpTbl.h"
#include "ui/data/TPnObj.h"
#include "ui/data/TPnTbl.h"
#include "ui/filters/TFmAdvFltr.h"
#include "ui/filters/TMDIFltr.h"
#include "ui/rights/TAccModels.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::test;
using MB = ModelBuilder;

namespace {

class FilterWindowTest : public ::testing::Test, public ModelFixture {
protected:
    FilterWindowTest()
    {
        // A flag and a moment on the orders, so that every field type is there.
        MB::AddField(*db, model.objs["ORD"], "DONE", "Выполнен", ftBool);
        MB::AddField(*db, model.objs["ORD"], "TS", "Отметка", ftDateTime);
        list->ReloadObj(model.objs["ORD"]);
        // The administrator reads every order, client and city and may build filters.
        const qint64 full = db->AccToCode(aFull).asInteger();
        QStringList rights;
        for (const char* table : {"ORD", "CLIENT", "CITY"})
            rights << QString("update or insert into UOA (UOA_ID, USR_ID, OBJ_ID, NOOWNACC_ID, OWNACC_ID, UOA_MENU, UOA_ADD, "
                              "UOA_ADVFLTR) values (gen_id(UOA_ID, 1), 1, %1, %2, %2, 1, 1, 1) matching (USR_ID, OBJ_ID)")
                          .arg(model.objs[table])
                          .arg(full);
        tdb.Exec(rights);
        LoginAs(1);
        TWindowRegistry registry;
        RegisterFilterWindows(registry);
        SetMsgDlgHook([this](const QString& text, MsgKind, QMessageBox::StandardButtons) {
            messages << text;
            return answer;
        });
    }
    ~FilterWindowTest() override { SetMsgDlgHook({}); }

    std::unique_ptr<TFmAdvFltr> NewEditor()
    {
        auto e = std::make_unique<TFmAdvFltr>(*list, QStringLiteral("OBJ_ID"), Obj("ORD"));
        e->SetFldValue(Value(Obj("ORD")->Id()));
        e->PnCon->Clock = clock;
        fldTester = std::make_unique<QAbstractItemModelTester>(e->PnObjTree->Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        conTester = std::make_unique<QAbstractItemModelTester>(e->PnCon->Model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        return e;
    }

    // A field of the orders by its captions along the links ("Клиент>Город>Название").
    std::pair<TFldList, TFld*> Field(const QString& APath) const
    {
        TObj* obj = Obj("ORD");
        TFldList links;
        const QStringList names = APath.split('>');
        TFld* found = nullptr;
        for (int i = 0; i < names.size(); ++i) {
            found = nullptr;
            for (TFld* f : obj->FldList)
                if (f->Name() == names[i] && (i == names.size() - 1 || f->FldType() == ftFK))
                    found = f;
            if (!found)
                return {links, nullptr};
            if (i < names.size() - 1) {
                links.push_back(found);
                obj = found->FKObj;
            }
        }
        return {links, found};
    }

    // Drags the field from the editor's field tree onto a condition (none: the empty space below).
    TFltrIt* Drop(TFmAdvFltr& e, const QString& APath, TFltrIt* ATarget)
    {
        auto [links, fld] = Field(APath);
        const QModelIndex i = e.PnObjTree->Model->Find(links, fld);
        EXPECT_TRUE(i.isValid()) << APath.toStdString();
        std::unique_ptr<QMimeData> m(e.PnObjTree->Model->mimeData({i}));
        TFltrTreeModel* c = e.PnCon->Model;
        const QModelIndex on = c->IndexOf(ATarget);
        EXPECT_TRUE(c->canDropMimeData(m.get(), Qt::CopyAction, -1, -1, on));
        EXPECT_TRUE(c->dropMimeData(m.get(), Qt::CopyAction, -1, -1, on));
        return e.PnCon->GetFltrIt();
    }
    static void SetType(TFmAdvFltr& e, TFltrItType AType)
    {
        e.PnPar->Type->setCurrentIndex(e.PnPar->Type->findData(static_cast<int>(AType)));
    }
    static void SetKind(TFmAdvFltr& e, TFltrItTypeOfValue AKind)
    {
        e.PnPar->Kind->setCurrentIndex(e.PnPar->Kind->findData(static_cast<int>(AKind)));
    }
    static void Type(TFmAdvFltr& e, const QString& AText)
    {
        auto* edit = qobject_cast<QLineEdit*>(e.PnPar->ValueEditor());
        ASSERT_TRUE(edit) << "a typed value";
        edit->setText(AText);
    }

    QStringList Texts(const TFltr& f) const
    {
        QStringList out;
        std::function<void(const TFltrIt&, int)> walk = [&](const TFltrIt& n, int depth) {
            out << QString(depth * 2, u' ') + FltrItText(*db, n);
            for (const auto& c : n.FltrItList)
                walk(*c, depth + 1);
        };
        if (f.Root)
            walk(*f.Root, 0);
        return out;
    }

    // Answers the next name prompt with the text.
    static void AnswerName(const QString& AName)
    {
        QTimer::singleShot(0, [AName] {
            QWidget* w = QApplication::activeModalWidget();
            auto* edit = w ? w->findChild<QLineEdit*>(QStringLiteral("Name")) : nullptr;
            ASSERT_TRUE(edit) << "a name is asked";
            edit->setText(AName);
            static_cast<QDialog*>(w)->accept();
        });
    }

    // The order numbers a list of orders shows with the filter as its user filter.
    QList<int> Orders(const TFltr& f, QString* where = nullptr)
    {
        TRecList l(*list);
        l.InitByUser(Obj("ORD"), nullptr, db->CurrentUserId);
        l.UserFltr().Assign(f);
        l.Open();
        l.FetchAll();
        if (where)
            *where = l.SelectText();
        return Numbers(l);
    }
    QList<int> Numbers(const TRecList& l) const
    {
        QList<int> out;
        for (int r = 0; r < l.RowCount(); ++r)
            for (int n = 1; n <= 4; ++n)
                if (l.RecId(r).asInteger() == model.rows[QStringLiteral("ORD:%1").arg(n)])
                    out << n;
        std::sort(out.begin(), out.end());
        return out;
    }

    qint64 SaveFilter(const char* table, const QString& name, TAccF kind, const Value& owner, const char* field = "NUM")
    {
        TFltr f(*list);
        f.Set("OBJ_ID", Obj(table)->Id());
        f.Set("FLTR_NAME", name);
        f.Set("ACCF_ID", db->AccFToCode(kind));
        f.Set("USR_ID", owner);
        f.AddChild(nullptr, -1, Obj(table)->GetFldByField(field), {}, false, fitEmpty, fitvConst, Value());
        f.Save();
        return f.Id().asInteger();
    }

    QStringList messages;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    std::unique_ptr<QAbstractItemModelTester> fldTester, conTester;
};

}  // namespace

// Each case drops fields in order (onto a node given by its place among the
// root's children, -1 for the root, or onto the empty space) and types their
// values; the filter saved from the editor reads back as the same tree, and
// the orders' list applies it.
TEST_F(FilterWindowTest, FiltersBuiltByDropsAreStoredAndApplied)
{
    struct DropStep {
        const char* path;
        int target;  // -2: empty space; -1: the root; n: the root's n-th child
        TFltrItType type;
        const char* value;
    };
    const QString andName = db->FltrItTypeToName(fitAnd), orName = db->FltrItTypeToName(fitOr);
    const struct Case {
        const char* name;
        std::vector<DropStep> drops;
        QStringList tree;
        const char* where;
        QList<int> orders;
    } cases[] = {
        {"one condition", {{"Сумма", -2, fitGreater, "150"}}, {"Сумма > 150,00"}, "T0.AMOUNT > :", {2, 3, 4}},
        {"an and through two links",
         {{"Сумма", -2, fitGreater, "10 000"}, {"Клиент>Город>Название", -1, fitEqual, "Москва"}},
         {andName, "  Сумма > 10 000,00", "  Клиент>Город>Название = 'Москва'"},
         ".NAME = :",
         {}},
        {"an or inside the and",
         {{"Сумма", -2, fitGreater, "150"}, {"Номер", -1, fitEqual, "1"}, {"Номер", 1, fitEqual, "4"}},
         {andName, "  Сумма > 150,00", "  " + orName, "    Номер = 1", "    Номер = 4"},
         "T0.NUM = :4",
         {4}},
        {"onto the empty space: into the first root",
         {{"Сумма", -2, fitGreater, "150"}, {"Клиент>Город>Название", -2, fitEqual, "Москва"}},
         {andName, "  Сумма > 150,00", "  Клиент>Город>Название = 'Москва'"},
         ".NAME = :",
         {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = NewEditor();
        for (const DropStep& d : c.drops) {
            TFltr& f = e->GetFltr();
            TFltrIt* target = d.target == -2 ? nullptr
                              : d.target == -1 ? f.Root.get()
                                               : f.Root->FltrItList[static_cast<size_t>(d.target)].get();
            Drop(*e, QString::fromUtf8(d.path), target);
            SetType(*e, d.type);
            Type(*e, QString::fromUtf8(d.value));
        }
        EXPECT_EQ(Texts(e->GetFltr()), c.tree);
        AnswerName(QStringLiteral("Фильтр"));
        e->Save();
        const Value id = e->GetFltr().Id();
        ASSERT_FALSE(id.isNull());
        TFltr stored(*list);
        stored.LoadById(id.asInteger());
        EXPECT_EQ(Texts(stored), c.tree);
        QString where;
        EXPECT_EQ(Orders(stored, &where), c.orders);
        EXPECT_TRUE(where.contains(QString::fromUtf8(c.where))) << where.toStdString();
    }
}

// Each type's editor, what may be changed, and the node's text after a typed value.
TEST_F(FilterWindowTest, EveryFieldTypeHasItsParameterEditor)
{
    auto e = NewEditor();
    TPnPar& p = *e->PnPar;
    auto editable = [](QWidget* w) {
        if (auto* l = qobject_cast<QLineEdit*>(w))
            return !l->isReadOnly();
        return w->isEnabled();
    };
    // Nothing focused: every control read-only.
    EXPECT_EQ(p.ValueEditor(), p.StrEdit);
    EXPECT_FALSE(editable(p.StrEdit) || editable(p.No) || editable(p.Type) || editable(p.Lag));

    const struct Case {
        const char* path;
        QWidget* editor;
        int types;
        bool function;   // offers a function
        const char* typed;
        const char* text;
    } cases[] = {
        {"Код", p.IntEdit, 5, false, "7", "Код = 7"},
        {"Номер", p.IntEdit, 6, false, "12", "Номер = 12"},
        {"Сумма", p.NumEdit, 6, false, "1234,5", "Сумма = 1 234,50"},
        {"Курс", p.NumEdit, 6, false, "74,5", "Курс = 74,5000"},
        {"Клиент>Название", p.StrEdit, 7, false, "Аль", nullptr},
        {"Клиент", p.RefBox, 2, false, nullptr, nullptr},
        {"Менеджер", p.RefBox, 2, true, nullptr, nullptr},
        {"Выполнен", p.BoolEdit, 2, false, nullptr, "Выполнен = Нет"},
        {"Дата", p.DateEdit, 6, true, nullptr, "Дата = 17.03.2021"},
        {"Отметка", p.DateTimeEdit, 6, true, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        e->New();
        TFltrIt* n = Drop(*e, QString::fromUtf8(c.path), nullptr);
        ASSERT_TRUE(n);
        EXPECT_EQ(p.ValueEditor(), c.editor);
        EXPECT_EQ(p.Type->count(), c.types);
        EXPECT_EQ(p.Kind->count(), c.function ? 2 : 1);
        EXPECT_EQ(editable(p.Kind), c.function);
        EXPECT_TRUE(editable(p.No) && editable(p.Type));
        EXPECT_FALSE(editable(p.Lag)) << "a constant has no offset";
        if (c.typed)
            Type(*e, QString::fromUtf8(c.typed));
        if (c.text) {
            EXPECT_EQ(e->PnCon->Model->data(e->PnCon->Tree->currentIndex()).toString(), QString::fromUtf8(c.text));
        }
        // An emptiness test takes no value (a key is never empty).
        if (p.Type->findData(static_cast<int>(fitEmpty)) < 0)
            continue;
        SetType(*e, fitEmpty);
        EXPECT_EQ(n->Type_, fitEmpty);
        EXPECT_FALSE(editable(p.Kind));
        EXPECT_EQ(p.ValueEditor(), c.editor);
        EXPECT_FALSE(editable(c.editor == p.RefBox ? p.RefButton : c.editor));
        e->GetFltr().Check();
    }

    // A user link: the current user is its one function, the function list read-only.
    e->New();
    TFltrIt* owner = Drop(*e, QStringLiteral("Менеджер"), nullptr);
    SetKind(*e, fitvFunc);
    EXPECT_EQ(owner->TypeOfValue, fitvFunc);
    EXPECT_EQ(p.ValueEditor(), p.FnEdit);
    EXPECT_EQ(p.FnEdit->count(), 1);
    EXPECT_FALSE(editable(p.FnEdit));
    EXPECT_FALSE(editable(p.Lag));
    e->GetFltr().Check();  // the function gives the value
    EXPECT_EQ(Orders(e->GetFltr()), QList<int>{}) << "the administrator owns no order";

    // A date by function: seven functions, an offset; 0 is kept as none.
    e->New();
    TFltrIt* date = Drop(*e, QStringLiteral("Дата"), nullptr);
    SetKind(*e, fitvFunc);
    EXPECT_EQ(p.FnEdit->count(), 7);
    EXPECT_TRUE(editable(p.FnEdit) && editable(p.Lag));
    p.FnEdit->setCurrentIndex(p.FnEdit->findData(static_cast<int>(fifBegM)));
    p.Lag->setValue(-1);
    EXPECT_EQ(date->Fn, fifBegM);
    EXPECT_EQ(date->Lag, Value(-1));
    EXPECT_TRUE(FltrItText(*db, *date).endsWith(" - 1")) << FltrItText(*db, *date).toStdString();
    p.Lag->setValue(0);
    EXPECT_TRUE(date->Lag.isNull());
    SetType(*e, fitGreaterEqual);
    // From the start of last month (the clock says 17.03.2021): the orders of February on.
    p.Lag->setValue(-1);
    EXPECT_EQ(Orders(e->GetFltr()), QList<int>({1, 2, 3, 4}));
    p.Lag->setValue(0);
    EXPECT_EQ(Orders(e->GetFltr()), QList<int>({1, 2, 4}));
    // Back to a constant: the date editor again, the offset read-only.
    SetKind(*e, fitvConst);
    EXPECT_EQ(p.ValueEditor(), p.DateEdit);
    EXPECT_FALSE(editable(p.Lag));

    // The group: "and" or "or", nothing else.
    Drop(*e, QStringLiteral("Номер"), e->GetFltr().Root.get());
    e->PnCon->SetFocusFltrIt(e->GetFltr().Root.get());
    EXPECT_EQ(p.Type->count(), 2);
    EXPECT_TRUE(editable(p.Type));
    EXPECT_FALSE(editable(p.No) || editable(p.StrEdit) || editable(p.Kind));
    SetType(*e, fitOr);
    EXPECT_EQ(e->GetFltr().Root->Type_, fitOr);
}

// A linked record is chosen in the record chooser; the saved filter shows its name when loaded again.
TEST_F(FilterWindowTest, ALinkConditionIsChosenAndShownByTheLinkedRecord)
{
    auto e = NewEditor();
    Drop(*e, QStringLiteral("Клиент"), nullptr);
    QTimer::singleShot(0, [this] {
        auto* chooser = dynamic_cast<TFmSelVal*>(QApplication::activeModalWidget());
        ASSERT_TRUE(chooser);
        auto* panel = chooser->findChild<TPnTbl*>();
        ASSERT_TRUE(panel);
        panel->List.FetchAll();
        for (int r = 0; r < panel->List.RowCount(); ++r)
            if (panel->List.RecId(r).asInteger() == model.rows["CLIENT:Гамма"])
                panel->FocusRow(r);
        chooser->accept();
    });
    e->PnPar->RefButton->click();
    EXPECT_EQ(e->PnPar->RefEdit->text(), "Гамма, Москва");
    EXPECT_EQ(FltrItText(*db, *e->GetFltr().Root), "Клиент = 'Гамма, Москва'");
    EXPECT_EQ(Orders(e->GetFltr()), QList<int>{3});
    AnswerName(QStringLiteral("Гамма"));
    e->Save();
    auto again = NewEditor();
    again->Open(e->GetFltr().Id().asInteger());
    EXPECT_EQ(FltrItText(*db, *again->GetFltr().Root), "Клиент = 'Гамма, Москва'");
    EXPECT_EQ(again->PnPar->RefEdit->text(), "Гамма, Москва");
}

// "Новый", "Открыть", "Сохранить", "Сохранить как", "Переименовать",
// "Удалить"; OK refuses a condition without its value; a report's editor
// saves nothing before the report is saved.
TEST_F(FilterWindowTest, TheSavedFilterCommandsKeepTheUsersOwnFilters)
{
    const Value me(static_cast<long long>(db->CurrentUserId));
    SaveFilter("ORD", "Постоянный", afPerm, me);
    SaveFilter("ORD", "Скрытый", afPermDefHide, me);
    SaveFilter("ORD", "Чужой", afTemp, Value(model.u1));
    SaveFilter("CLIENT", "Клиентов", afNoAcc, me, "NAME");
    auto e = NewEditor();
    auto menu = [&] {
        QStringList out;
        for (QAction* a : e->OpenMenu->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : (a->isChecked() ? "* " : "") + a->text());
        return out;
    };
    EXPECT_EQ(menu(), QStringList({"Постоянный", "-", "Скрытый"}));
    EXPECT_EQ(e->windowTitle(), "Сложный фильтр");

    // A new filter: asked for its name, the user's own, no access for others.
    Drop(*e, QStringLiteral("Номер"), nullptr);
    Type(*e, "2");
    AnswerName(QStringLiteral("Мой"));
    e->Save();
    const Value id = e->GetFltr().Id();
    ASSERT_FALSE(id.isNull());
    EXPECT_TRUE(e->UpdatedFltrList);
    EXPECT_EQ(e->windowTitle(), "Сложный фильтр \"Мой\"");
    EXPECT_EQ(menu(), QStringList({"* Мой", "-", "Постоянный", "-", "Скрытый"}));
    const QString row = QString("select USR_ID || ' ' || ACCF_ID || ' ' || OBJ_ID || ' ' || FLTR_NAME from FLTR where FLTR_ID = %1").arg(id.asInteger());
    EXPECT_EQ(tdb.Query(row).asString(),
              QString("%1 %2 %3 Мой").arg(me.asInteger()).arg(db->AccFToCode(afNoAcc).asInteger()).arg(Obj("ORD")->Id()));

    // The filters window shared it meanwhile: a new name keeps that kind.
    tdb.Exec({QString("update FLTR set ACCF_ID = %1 where FLTR_ID = %2").arg(db->AccFToCode(afTemp).asInteger()).arg(id.asInteger())});
    AnswerName(QStringLiteral("Мой второй"));
    e->Rename();
    EXPECT_EQ(tdb.Query(row).asString(),
              QString("%1 %2 %3 Мой второй").arg(me.asInteger()).arg(db->AccFToCode(afTemp).asInteger()).arg(Obj("ORD")->Id()));
    // Saved whole: the changed condition is written.
    Type(*e, "3");
    e->Save();
    TFltr stored(*list);
    stored.LoadById(id.asInteger());
    EXPECT_EQ(Texts(stored), QStringList{"Номер = 3"});

    // Save as: a new filter beside the old one.
    AnswerName(QStringLiteral("Копия"));
    e->SaveAs();
    const Value copy = e->GetFltr().Id();
    EXPECT_NE(copy, id);
    EXPECT_EQ(menu(), QStringList({"* Копия", "Мой второй", "-", "Постоянный", "-", "Скрытый"})) << "by name";

    // Open the first again; delete it after its question.
    e->OpenMenu->actions()[1]->trigger();
    EXPECT_EQ(e->GetFltr().Id(), id);
    EXPECT_EQ(Texts(e->GetFltr()), QStringList{"Номер = 3"});
    answer = QMessageBox::No;
    e->Delete();
    EXPECT_EQ(messages.last(), "Удалить фильтр?");
    EXPECT_EQ(tdb.Query(QString("select count(*) from FLTR where FLTR_ID = %1").arg(id.asInteger())), Value(1));
    answer = QMessageBox::Yes;
    e->Delete();
    EXPECT_EQ(tdb.Query(QString("select count(*) from FLTR where FLTR_ID = %1").arg(id.asInteger())), Value(0));
    EXPECT_EQ(e->windowTitle(), "Сложный фильтр");
    EXPECT_FALSE(e->GetFltr().Root);
    EXPECT_EQ(menu(), QStringList({"Копия", "-", "Постоянный", "-", "Скрытый"}));

    // OK with a condition without value: refused, that condition focused.
    Drop(*e, QStringLiteral("Номер"), nullptr);
    TFltrIt* empty = Drop(*e, QStringLiteral("Сумма"), e->GetFltr().Root.get());
    e->PnCon->SetFocusFltrIt(e->GetFltr().Root.get());
    e->accept();
    EXPECT_EQ(e->result(), QDialog::Rejected);
    EXPECT_EQ(e->PnCon->GetFltrIt(), e->GetFltr().Root->FltrItList[0].get()) << "the first without value";
    EXPECT_EQ(messages.last(), "Ошибка в фильтре в условии для поля \"Номер\":\nУсловие должно иметь значение.");
    Type(*e, "1");
    e->accept();
    EXPECT_EQ(e->PnCon->GetFltrIt(), empty);
    Type(*e, "1");
    e->accept();
    EXPECT_EQ(e->result(), QDialog::Accepted);

    // A condition without value is not saved either: named, focused, nothing written.
    e->New();
    TFltrIt* unset = Drop(*e, QStringLiteral("Сумма"), nullptr);
    const Value before = tdb.Query("select count(*) from FLTR");
    e->Save();
    EXPECT_EQ(messages.last(), "Ошибка в фильтре в условии для поля \"Сумма\":\nУсловие должно иметь значение.");
    EXPECT_EQ(e->PnCon->GetFltrIt(), unset);
    EXPECT_EQ(tdb.Query("select count(*) from FLTR"), before);
    EXPECT_TRUE(e->GetFltr().Id().isNull());

    // A report not saved yet: nothing to open, nothing saved.
    TFmAdvFltr report(*list, QStringLiteral("ST_ID"), Obj("ORD"));
    report.SetFldValue(Value());
    EXPECT_TRUE(report.OpenMenu->actions().isEmpty());
    EXPECT_MSG(report.Save(), "Перед сохранением фильтра нужно сохранить отчет.");
}

// The list's "Сложный фильтр..." (and F4) opens the editor, which the list
// keeps; OK applies its filter; a filter saved there joins the list's menu.
TEST_F(FilterWindowTest, TheListsAdvancedFilterAppliesAndItsSavedFiltersJoinTheMenu)
{
    // The data window's list, as it is made there.
    TPnGrpTbl window(*list);
    window.InitByUser(Obj("ORD"), nullptr, db->CurrentUserId);
    window.resize(800, 400);
    window.show();
    TPnTbl& p = *window.PnTbl;
    p.Open();
    p.List.FetchAll();
    EXPECT_EQ(Numbers(p.List), QList<int>({1, 2, 3, 4}));
    ASSERT_TRUE(p.ToolBar->Find(btAdvFltr));
    auto entries = [&] {
        QStringList out;
        for (QAction* a : p.ToolBar->Find(btFltr)->menu()->actions())
            if (!a->isSeparator())
                out << (a->isChecked() ? "* " : "") + a->text();
        return out;
    };
    EXPECT_EQ(entries(), QStringList({"Сбросить", "Сложный фильтр..."}));

    bool ran = false;
    QTimer::singleShot(0, [&] {
        auto* e = dynamic_cast<TFmAdvFltr*>(QApplication::activeModalWidget());
        ASSERT_TRUE(e);
        Drop(*e, QStringLiteral("Сумма"), nullptr);
        SetType(*e, fitGreater);
        Type(*e, "150");
        Drop(*e, QStringLiteral("Клиент>Город>Название"), e->GetFltr().Root.get());
        Type(*e, "Москва");
        AnswerName(QStringLiteral("Москва крупные"));
        e->Save();
        ran = true;
        e->accept();
    });
    QTest::keyClick(p.Grid(), Qt::Key_F4);
    ASSERT_TRUE(ran);
    p.List.FetchAll();
    EXPECT_EQ(Numbers(p.List), QList<int>{3});
    EXPECT_EQ(entries(), QStringList({"Сбросить", "Сложный фильтр...", "Москва крупные"}));

    // Reset, then the saved filter from the menu: the same rows.
    p.ResetFilter();
    p.List.FetchAll();
    EXPECT_EQ(Numbers(p.List).size(), 4);
    p.ToolBar->Find(btFltr)->menu()->actions().last()->trigger();
    p.List.FetchAll();
    EXPECT_EQ(Numbers(p.List), QList<int>{3});
    EXPECT_EQ(entries().last(), "* Москва крупные");

    // Opened again: the editor kept its conditions; Cancel leaves the list as it is.
    QTimer::singleShot(0, [&] {
        auto* e = dynamic_cast<TFmAdvFltr*>(QApplication::activeModalWidget());
        ASSERT_TRUE(e);
        EXPECT_EQ(Texts(e->GetFltr()).size(), 3);
        // Deleted there: the menu loses it, the list its rows' filter.
        e->Delete();
        e->reject();
    });
    p.ToolBar->Find(btAdvFltr)->trigger();
    EXPECT_EQ(entries(), QStringList({"Сбросить", "Сложный фильтр..."}));
    p.List.FetchAll();
    EXPECT_EQ(Numbers(p.List).size(), 4);
}

// The filters window: the lists narrowed by user, by object and by report;
// the rights panel's kinds written when another filter is focused or the
// tab changes; a failed save is reported and keeps the window open.
TEST_F(FilterWindowTest, TheFiltersWindowNarrowsItsListsAndWritesTheKinds)
{
    const qint64 u1Orders = SaveFilter("ORD", "Заказы Иванова", afNoAcc, Value(model.u1));
    const qint64 u2Clients = SaveFilter("CLIENT", "Клиенты Петрова", afTemp, Value(model.u2), "NAME");
    const qint64 dev = SaveFilter("CLIENT", "Разработчика", afPerm, Value(), "NAME");
    tdb.Exec({QString("update FLTR set FLTR_DEV = 1 where FLTR_ID = %1").arg(dev)});
    const qint64 st = tdb.Query(QString("select gen_id(ST_ID, 1) from RDB$DATABASE")).asInteger();
    tdb.Exec({QString("insert into ST (ST_ID, OBJ_ID, ST_NAME) values (%1, %2, 'Продажи')").arg(st).arg(Obj("ORD")->Id()),
              QString("insert into FLTR (FLTR_ID, ST_ID, FLTR_NAME, USR_ID, ACCF_ID, FLTR_CHDEP) values (gen_id(FLTR_ID, 1), %1, 'Отчетный', %2, %3, 0)")
                  .arg(st).arg(model.u1).arg(db->AccFToCode(afNoAcc).asInteger())});
    const qint64 stFltr = tdb.Query("select max(FLTR_ID) from FLTR").asInteger();
    const qint64 spare = tdb.Query("select gen_id(USRGRP_ID, 1) from RDB$DATABASE").asInteger();
    tdb.Exec({"update USRGRP set USRGRP_RGT = 6 where USRGRP_ID = 1",
              QString("insert into USRGRP (USRGRP_ID, USRGRP_LFT, USRGRP_RGT, USRGRP_NAME) values (%1, 4, 5, 'Временная')").arg(spare)});

    TMDIFltr w(*db);
    w.resize(1200, 700);
    w.show();
    QAbstractItemModelTester t1(w.AccModel, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester t2(w.UsrModel, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(w.windowTitle(), "Фильтры");
    auto ids = [](TPnTbl* p) {
        p->List.FetchAll();
        QList<qint64> out;
        for (int r = 0; r < p->List.RowCount(); ++r)
            out << p->List.RecId(r).asInteger();
        std::sort(out.begin(), out.end());
        return out;
    };
    auto focusUsr = [&](TGrpUsrNodeType type, qint64 id) {
        w.UsrTree->setCurrentIndex(w.UsrModel->IndexOf(FindGrpUsr(*w.RootGrpUsrItem, type, id)));
    };
    auto focusFltr = [&](TPnTbl* p, qint64 id) {
        for (int r = 0; r < p->List.RowCount(); ++r)
            if (p->List.RecId(r).asInteger() == id)
                p->FocusRow(r);
        ASSERT_EQ(p->RecId(), Value(id));
    };
    auto checked = [&](const QModelIndex& i) { return w.AccModel->data(i, Qt::CheckStateRole); };

    // The lists change nothing: no duplicate among their commands.
    if (QAction* more = w.PnTblFltrDat->ToolBar->Find(btMore)) {
        for (QAction* a : more->menu()->actions())
            EXPECT_NE(a->text(), "Дублировать");
    }
    // Developers' filters never; every other one with no user focused.
    EXPECT_EQ(ids(w.PnTblFltrDat), QList<qint64>({u1Orders, u2Clients}));
    EXPECT_EQ(ids(w.PnTblFltrST), QList<qint64>{stFltr});
    // A user with no filters of his own empties both lists; a user narrows them to his.
    focusUsr(guntUsr, 1);
    ASSERT_TRUE(w.UsrTree->currentIndex().isValid());
    EXPECT_TRUE(ids(w.PnTblFltrDat).isEmpty());
    EXPECT_TRUE(ids(w.PnTblFltrST).isEmpty());
    EXPECT_FALSE(checked(w.AccModel->KindIndex(afNoAcc)).isValid()) << "no filter: no check element";
    focusUsr(guntUsr, model.u1);
    EXPECT_EQ(ids(w.PnTblFltrDat), QList<qint64>{u1Orders});
    EXPECT_EQ(ids(w.PnTblFltrST), QList<qint64>{stFltr});
    // A group: every owner's; an object narrows to its filters.
    focusUsr(guntGrp, model.managers);
    for (int r = 0; r < w.PnObj->Model->rowCount(); ++r)
        if (w.PnObj->Model->ObjAt(w.PnObj->Model->index(r, 0)) == Obj("CLIENT"))
            w.PnObj->View->setCurrentIndex(w.PnObj->Model->index(r, 0));
    EXPECT_EQ(ids(w.PnTblFltrDat), QList<qint64>{u2Clients});
    w.PnObj->View->setCurrentIndex(QModelIndex());
    w.PnObj->View->clearSelection();

    // An object's filter: the detail-lists box and its kind.
    for (int r = 0; r < w.PnObj->Model->rowCount(); ++r)
        if (w.PnObj->Model->ObjAt(w.PnObj->Model->index(r, 0)) == Obj("ORD"))
            w.PnObj->View->setCurrentIndex(w.PnObj->Model->index(r, 0));
    ASSERT_EQ(ids(w.PnTblFltrDat), QList<qint64>{u1Orders});
    focusFltr(w.PnTblFltrDat, u1Orders);
    EXPECT_EQ(w.AccFltr.FltrId(), Value(u1Orders));
    EXPECT_EQ(checked(w.AccModel->ChDepIndex()), Qt::Unchecked);
    EXPECT_EQ(checked(w.AccModel->KindIndex(afNoAcc)), Qt::Checked);
    w.AccModel->setData(w.AccModel->ChDepIndex(), Qt::Checked, Qt::CheckStateRole);
    // A kind for a group and one for a user: "Детальный" for all users follows.
    TOwnerNode* managers = w.AccFltr.Owners.Find(guntGrp, Value(model.managers));
    TOwnerNode* u2 = w.AccFltr.Owners.Find(guntUsr, Value(model.u2));
    auto choose = [&](TOwnerNode* o, TAccF kind) {
        std::unique_ptr<QMenu> m = w.OwnerMenu(*o);
        for (QAction* a : m->actions())
            if (a->data() == db->AccFToCode(kind).asInteger())
                a->trigger();
    };
    choose(managers, afTemp);
    choose(u2, afPermDef);
    EXPECT_EQ(checked(w.AccModel->KindIndex(afDetail)), Qt::Checked);
    EXPECT_EQ(w.AccModel->data(w.AccModel->IndexOfOwner(managers)).toString(), "(Менеджеры): " + db->AccFToName(afTemp));
    // The tab changes: the choices are written before the report's filter shows.
    w.PC->setCurrentIndex(1);
    EXPECT_EQ(w.AccFltr.FltrId(), Value(stFltr));
    EXPECT_FALSE(checked(w.AccModel->ChDepIndex()).isValid()) << "a report's filter has no detail-lists box";
    // The list shows the kind written.
    QStringList shown;
    for (int c = 0; c < static_cast<int>(w.PnTblFltrDat->List.Columns().size()); ++c)
        shown << w.PnTblFltrDat->List.DisplayText(0, c);
    EXPECT_TRUE(shown.contains(db->AccFToName(afDetail))) << shown.join('|').toStdString();
    EXPECT_EQ(tdb.Query(QString("select ACCF_ID || ' ' || FLTR_CHDEP from FLTR where FLTR_ID = %1").arg(u1Orders)).asString(),
              QString("%1 1").arg(db->AccFToCode(afDetail).asInteger()));
    EXPECT_EQ(tdb.Query(QString("select ACCF_ID from FGA where FLTR_ID = %1 and USRGRP_ID = %2").arg(u1Orders).arg(model.managers)),
              db->AccFToCode(afTemp));
    EXPECT_EQ(tdb.Query(QString("select ACCF_ID from FUA where FLTR_ID = %1 and USR_ID = %2").arg(u1Orders).arg(model.u2)),
              db->AccFToCode(afPermDef));
    // A report narrows the report filters to its own.
    w.PnTblST->List.FetchAll();
    ASSERT_EQ(w.PnTblST->List.RowCount(), 1);
    w.PnTblST->FocusRow(0);
    EXPECT_EQ(ids(w.PnTblFltrST), QList<qint64>{stFltr});

    // A group gone since the window opened: the save fails, says so and the window stays open.
    w.PC->setCurrentIndex(0);
    EXPECT_EQ(w.AccFltr.FltrId(), Value(u1Orders));
    EXPECT_EQ(w.AccModel->data(w.AccModel->IndexOfOwner(u2)).toString(), "Петров: " + db->AccFToName(afPermDef)) << "read back";
    tdb.Exec({QString("delete from USRGRP where USRGRP_ID = %1").arg(spare)});
    choose(w.AccFltr.Owners.Find(guntGrp, Value(spare)), afPerm);
    messages.clear();
    EXPECT_FALSE(w.close());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(w.AccFltr.Modified());
    EXPECT_FALSE(db->ActiveTransaction());
    choose(w.AccFltr.Owners.Find(guntGrp, Value(spare)), afNoAcc);
    EXPECT_TRUE(w.close());
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
