// The document templates' chooser on the offscreen platform: from a list's
// "Еще", the templates of the list's object; "Заполнить" fills the record's
// document and opens it.
#include "support/DocxFiles.h"
#include "support/Expect.h"
#include "support/ModelFixture.h"

#include "db/TDB.h"
#include "engine/documents/TTmplDoc.h"
#include "ui/common/Common.h"
#include "ui/common/TMyToolBar.h"
#include "ui/data/TPnGrpTbl.h"
#include "ui/data/TPnTbl.h"
#include "ui/templates/TFmTmplDocList.h"

#include <QApplication>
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
        for (auto& l : t.TblTreeList)
            l.Tree->Root = l.Tree->NewItem();
        TTblTree& own = *t.TblTreeList[0].Tree;
        Column(own, *own.Root, obj->GetFldByField(obj->Table() == u"ORD" ? "NUM" : "NAME"));
        if (obj->Table() == u"ORD") {
            TDep* lines = obj->ChildDeps().GetByChiObjTable("ORDLINE");
            for (auto& l : t.TblTreeList)
                if (l.DepId == Value(lines->Id()))
                    Column(*l.Tree, *l.Tree->Root, Obj("ORDLINE")->GetFldByField("QTY"));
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

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
