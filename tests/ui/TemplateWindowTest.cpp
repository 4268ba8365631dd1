// The document templates' chooser on the offscreen platform: from a list's
// "Еще", the templates of the list's object; "Заполнить" fills the record's
// document and opens it.
#include "support/DocxFiles.h"
#include "support/Expect.h"
#include "support/ModelFixture.h"

#include "db/TDB.h"
#include "engine/documents/TDocxDocument.h"
#include "engine/documents/TTmplDoc.h"
#include "ui/common/Common.h"
#include "ui/common/TMyToolBar.h"
#include "ui/data/TPnGrpTbl.h"
#include "ui/data/TPnTbl.h"
#include "ui/config/TPnObjTreeChk.h"
#include "ui/templates/TFmTmplDocList.h"
#include "ui/templates/TMDITmplDoc.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QMenu>
#include <QScopeGuard>
#include <QTimer>
#include <gtest/gtest.h>

using namespace korvanta;
using namespace korvanta::test;

namespace {

class TemplateWindowTest : public ::testing::Test, public ModelFixture {
protected:
    TemplateWindowTest()
    {
        SetMsgDlgHook([this](const QString& text, MsgKind, QMessageBox::StandardButtons) {
            messages << text;
            return QMessageBox::Ok;
        });
        SetDocumentOpener([this](const QString& path) {
            opened << path;
            return true;
        });
        TWindowRegistry registry;
        RegisterTemplateWindows(registry);
    }
    ~TemplateWindowTest() override
    {
        SetMsgDlgHook({});
        SetDocumentOpener({});
    }

    // A template of the object: its own fields and, for orders, its lines' table.
    Value MakeTmpl(const char* table, const QString& name, const QString& file)
    {
        TObj* obj = Obj(table);
        TTmplDoc t(*list);
        t.SetObj(obj);
        t.FileName = file;
        t.TblTreeList[0].Tree->AddColumn({}, obj->GetFldByField(obj->Table() == u"ORD" ? "NUM" : "NAME"));
        if (obj->Table() == u"ORD") {
            TDep* lines = obj->ChildDeps().GetByChiObjTable("ORDLINE");
            for (auto& l : t.TblTreeList)
                if (l.DepId == Value(lines->Id()))
                    l.Tree->AddColumn({}, Obj("ORDLINE")->GetFldByField("QTY"));
        }
        t.Save();
        tdb.Exec({QString("update TMDC set TMDC_NAME = '%1' where TMDC_ID = %2").arg(name).arg(t.FId.asInteger())});
        return t.FId;
    }

    QStringList messages, opened;
};

}  // namespace

TEST_F(TemplateWindowTest, TheChooserFillsTheRecordsDocumentAndOpensIt)
{
    QTemporaryDir dir;
    LoginAs(1);
    TDep* lines = Obj("ORD")->ChildDeps().GetByChiObjTable("ORDLINE");
    const QString file = MakeTemplate(dir, Paragraph({"Заказ № [Номер]"}) + "<w:tbl>" +
                                               Row({"[N]", QString("[%1:Количество]").arg(lines->Id()).toUtf8().constData()}) +
                                               "</w:tbl><w:p/>");
    MakeTmpl("ORD", "Счет", file);
    QTemporaryDir other;  // each template is a file of its own
    MakeTmpl("CLIENT", "Карточка клиента", MakeTemplate(other, Paragraph({"[Название]"})));
    tdb.Exec({QString("update UOA set UOA_TMDC = 1, NOOWNACC_ID = %1, OWNACC_ID = %1 where USR_ID = %2 and OBJ_ID = %3")
                  .arg(db->AccToCode(aFull).asInteger())
                  .arg(model.u1)
                  .arg(model.objs["ORD"]),
              // Templates are read under rights like any list.
              QString("insert into UOA (UOA_ID, USR_ID, OBJ_ID, NOOWNACC_ID, UOA_MENU) values (gen_id(UOA_ID, 1), %1, %2, %3, 0)")
                  .arg(model.u1)
                  .arg(Obj("TMDC")->Id())
                  .arg(db->AccToCode(aReadTbl).asInteger())});
    LoginAs(model.u1);

    // The orders' list offers the templates in its "Еще".
    TPnGrpTbl window(*list);
    window.InitByUser(Obj("ORD"), nullptr, db->CurrentUserId);
    TPnTbl& p = *window.PnTbl;
    p.Open();
    p.List.FetchAll();
    for (int r = 0; r < p.List.RowCount(); ++r)
        if (p.List.RecId(r).asInteger() == model.rows["ORD:1"])
            p.FocusRow(r);
    QAction* more = p.ToolBar->Find(btMore);
    ASSERT_TRUE(more);
    QAction* templates = nullptr;
    for (QAction* a : more->menu()->actions())
        if (a->text() == "Шаблоны документов")
            templates = a;
    ASSERT_TRUE(templates);

    bool ran = false;
    QTimer::singleShot(0, [&] {
        auto* chooser = dynamic_cast<TFmTmplDocList*>(QApplication::activeModalWidget());
        ASSERT_TRUE(chooser);
        // Closed whatever the checks below say.
        const auto close = qScopeGuard([chooser] { chooser->reject(); });
        TPnTbl& t = *chooser->PnTbl;
        t.List.FetchAll();
        ASSERT_EQ(t.List.RowCount(), 1) << "the orders' templates only";
        t.FocusRow(-1);
        EXPECT_MSG(chooser->Fill(), "Шаблон не выбран.");
        t.FocusRow(0);
        chooser->Fill();
        ran = true;
    });
    templates->trigger();
    ASSERT_TRUE(ran);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(messages.last(), "Шаблон заполнен.");
    EXPECT_TRUE(opened[0].endsWith(".docx"));
    EXPECT_EQ(Text(opened[0]), "Заказ № 1¶1|2|¶");
    EXPECT_TRUE(Text(file).contains("[Номер]")) << "the template itself is unchanged";
}

namespace {

// A field of the tree's object (top level) by its column.
QModelIndex Node(TTmplFldTree& ATree, const char* AField)
{
    TFldTreeChkModel& m = *ATree.Model;
    for (int r = 0; r < m.rowCount(); ++r)
        if (m.FldAt(m.index(r, 0))->Field() == AField)
            return m.index(r, 0);
    return {};
}

QStringList Checked(TTmplFldTree& ATree)
{
    QStringList out;
    for (int r = 0; r < ATree.Model->rowCount(); ++r) {
        const QModelIndex i = ATree.Model->index(r, 0);
        if (i.data(Qt::CheckStateRole).toInt() == Qt::Checked)
            out << ATree.Model->FldAt(i)->Field();
    }
    return out;
}

void Focus(TPnTbl& ATbl, const Value& AId)
{
    ATbl.List.FetchAll();
    for (int r = 0; r < ATbl.List.RowCount(); ++r)
        if (ATbl.List.RecId(r) == AId)
            ATbl.FocusRow(r);
}

}  // namespace

// The designer: a template's object and checked fields shown, "Вставить"
// marking a field and copying its placeholder, the document opened and made
// in the word processor, the object changed, and all of it saved.
TEST_F(TemplateWindowTest, TheDesignerEditsATemplatesFieldsFileAndObject)
{
    QTemporaryDir dir;
    LoginAs(1);
    const QString file = MakeTemplate(dir, Paragraph({"[Номер]"}));
    const Value id = MakeTmpl("ORD", "Счет", file);
    TObj* ord = Obj("ORD");
    TDep* lines = ord->ChildDeps().GetByChiObjTable("ORDLINE");
    const QString linesTab = lines->ChildName2();

    TMDITmplDoc w(*db);
    QStringList asked;
    QString answer;
    w.AskFile = [&](bool save) {
        asked << (save ? "save" : "open");
        return answer;
    };
    Focus(*w.PnTbl, id);
    QAbstractItemModelTester tester(w.Fields->Model, QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_EQ(w.ObjBox->currentText(), ord->Name());
    EXPECT_EQ(Checked(*w.Fields), QStringList{"NUM"});
    TTmplFldTree* linesTree = nullptr;
    for (TTmplFldTree* t : w.Trees())
        if (t->DepId == Value(lines->Id()))
            linesTree = t;
    ASSERT_TRUE(linesTree);
    EXPECT_EQ(w.Tables->tabText(w.Tables->indexOf(linesTree)), linesTab);
    EXPECT_EQ(Checked(*linesTree), QStringList{"QTY"});
    EXPECT_TRUE(w.ToolBar->isEnabled());

    // No document open: nothing to paste into, nothing marked.
    w.Fields->Tree->setCurrentIndex(Node(*w.Fields, "DT"));
    EXPECT_MSG(w.Insert(*w.Fields), "Документ не создан или не открыт.");
    EXPECT_EQ(Checked(*w.Fields), QStringList{"NUM"});
    // "Открыть" opens the template's own file; "Вставить" marks and copies.
    w.OpenDoc();
    EXPECT_TRUE(asked.isEmpty()) << "the template has a file";
    ASSERT_EQ(opened, QStringList{file});
    w.Insert(*w.Fields);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "[Дата]");
    linesTree->Tree->setCurrentIndex(Node(*linesTree, "PRICE"));
    linesTree->Tree->doubleClicked(linesTree->Tree->currentIndex());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("[%1:Цена]").arg(lines->Id()));
    EXPECT_TRUE(w.Hint->text().contains("Ctrl+V"));
    EXPECT_EQ(Checked(*w.Fields), (QStringList{"NUM", "DT"}));
    // A link opens onto its object's fields and has no check box of its own.
    w.Fields->Tree->setCurrentIndex(Node(*w.Fields, "CLIENT_ID"));
    EXPECT_FALSE(w.Fields->InsertButton->isEnabled());
    w.SaveDoc();
    {
        TTmplDoc again(*list);
        again.SetId(id);
        ASSERT_EQ(again.TblTreeList.size(), w.Tmpl.TblTreeList.size());
        EXPECT_EQ(again.TblTreeList[0].Tree->Root->TblItList.size(), 2u);
        for (auto& l : again.TblTreeList) {
            if (l.DepId == Value(lines->Id())) {
                EXPECT_EQ(l.Tree->Root->TblItList.size(), 2u);
            }
        }
        EXPECT_EQ(again.FileName, file);
    }

    // "Создать" writes an empty document where the user says and opens it; a dialog given up does nothing.
    answer.clear();
    w.CreateDoc();
    EXPECT_EQ(opened.size(), 1);
    answer = dir.path() + "/new.docx";
    w.CreateDoc();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.last(), answer);
    EXPECT_EQ(Text(answer), "¶");

    // Another object: its fields without checks, its links' tabs; saved with the new file.
    const int client = w.ObjBox->findText(Obj("CLIENT")->Name());
    ASSERT_GE(client, 0);
    w.ObjBox->setCurrentIndex(client);
    EXPECT_TRUE(Checked(*w.Fields).isEmpty());
    EXPECT_EQ(w.Tables->count(), static_cast<int>(w.Tmpl.TblTreeList.size()) - 1);
    w.SaveDoc();
    EXPECT_EQ(tdb.Query(QString("select count(*) from TBL where TMDC_ID = %1").arg(id.asInteger())).asInteger(), 0);
    EXPECT_EQ(tdb.Query(QString("select OBJ_ID from TMDC where TMDC_ID = %1").arg(id.asInteger())).asInteger(), Obj("CLIENT")->Id());
    EXPECT_EQ(tdb.Query(QString("select TMDC_FILE from TMDC where TMDC_ID = %1").arg(id.asInteger())).asString(), answer);
    // Focus elsewhere and back: the saved state comes back.
    w.PnTbl->FocusRow(-1);
    EXPECT_FALSE(w.ToolBar->isEnabled()) << "no template focused";
    Focus(*w.PnTbl, id);
    EXPECT_EQ(w.ObjBox->currentText(), Obj("CLIENT")->Name());
    EXPECT_FALSE(w.Tmpl.DocOpened()) << "another template's focus closes the document";
}

// A file name starting with "./" lies in the program's folder: opened there, kept relative when saved.
TEST_F(TemplateWindowTest, TheDesignerKeepsAProgramFolderNameRelative)
{
    LoginAs(1);
    const QString name = QString("korvanta-test-%1.docx").arg(QCoreApplication::applicationPid());
    const QString inProgram = QCoreApplication::applicationDirPath() + "/" + name;
    TDocxDocument::WriteNew(inProgram);
    const auto remove = qScopeGuard([&] { QFile::remove(inProgram); });
    const Value id = MakeTmpl("CLIENT", "Карточка", "./" + name);
    TMDITmplDoc w(*db);
    w.AskFile = [](bool) { return QString(); };
    Focus(*w.PnTbl, id);
    w.OpenDoc();
    ASSERT_EQ(opened, QStringList{inProgram});
    w.SaveDoc();
    EXPECT_EQ(tdb.Query(QString("select TMDC_FILE from TMDC where TMDC_ID = %1").arg(id.asInteger())).asString(), "./" + name);
    // A template without file: "Открыть" asks for one; given up, nothing is opened.
    tdb.Exec({QString("update TMDC set TMDC_FILE = null where TMDC_ID = %1").arg(id.asInteger())});
    bool asked = false;
    w.AskFile = [&](bool save) {
        asked = !save;
        return QString();
    };
    w.OpenDoc();
    EXPECT_TRUE(asked);
    EXPECT_EQ(opened.size(), 1);
}

// The designer edits only what the user's rights on templates let him edit.
TEST_F(TemplateWindowTest, TheDesignerIsReadOnlyWithoutTheEditRight)
{
    LoginAs(1);
    QTemporaryDir dir;
    const Value id = MakeTmpl("CLIENT", "Карточка", MakeTemplate(dir, Paragraph({"[Название]"})));
    const struct Case {
        TAcc level;
        bool editable;
    } cases[] = {{aReadTbl, false}, {aReadCrd, false}, {aEdit, true}, {aFull, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        LoginAs(1);
        tdb.Exec({QString("delete from UOA where USR_ID = %1 and OBJ_ID = %2").arg(model.u1).arg(Obj("TMDC")->Id()),
                  QString("insert into UOA (UOA_ID, USR_ID, OBJ_ID, NOOWNACC_ID, UOA_MENU) values (gen_id(UOA_ID, 1), %1, %2, %3, 0)")
                      .arg(model.u1)
                      .arg(Obj("TMDC")->Id())
                      .arg(db->AccToCode(c.level).asInteger())});
        LoginAs(model.u1);
        TMDITmplDoc w(*db);
        Focus(*w.PnTbl, id);
        ASSERT_EQ(w.PnTbl->RecId(), id);
        EXPECT_EQ(w.ToolBar->isEnabled(), c.editable);
        EXPECT_EQ(w.ObjBox->isEnabled(), c.editable);
        for (TTmplFldTree* t : w.Trees())
            EXPECT_EQ(t->isEnabled(), c.editable);
        w.Fields->Tree->setCurrentIndex(Node(*w.Fields, "NAME"));
        EXPECT_EQ(w.Fields->InsertButton->isEnabled(), c.editable);
    }
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The filled documents go to the temporary folder: this run's own.
    QTemporaryDir temp;
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
