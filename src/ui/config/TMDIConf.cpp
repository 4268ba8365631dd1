/*
 * Builds the configurator window: a splitter with the object list on the left and tabs on the
 * right, whose lists of metadata tables sometimes stand above an editor. The object list drives
 * the rest. When its focus moves, every dependent list is closed and reopened for the new object's
 * id. Each reopened list's own focus change then feeds the editors, the card designer and the
 * table layouts of the focused child link. A data change in the object list emits objChangeData,
 * which the registered window passes to the registry's ModelChanged.
 */
#include "TMDIConf.h"
#include "TFmIndex.h"

#include "TFmCrdMeta.h"
#include "TPnCrdDesig.h"
#include "TPnObjTreeChk.h"
#include "TWinDetCheckList.h"
#include "db/TDB.h"
#include "ui/common/Common.h"
#include "ui/data/TPnTbl.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace korvanta {

namespace {

// The link from a metadata table's parent to it through one of its columns.
TDep* LinkTo(TObjList& AList, const char* ATable, const char* AColumn)
{
    // Finds the table's metadata object, then among its parent links the one through the named
    // column; ("DEP", "OBJ_ID") gives the link from an object to its child links. The table must
    // be in the model, as the object found is used directly.
    TObj* child = AList.GetObjByTable(QString::fromLatin1(ATable));
    return child->ParentList.GetByFld(child->GetFldByField(QString::fromLatin1(AColumn)));
}

// Name2 of the table's metadata object serves as the caption of tabs and lists.
QString Plural(TObjList& AList, const char* ATable)
{
    return AList.GetObjByTable(QString::fromLatin1(ATable))->Name2();
}

// A list of a metadata table (of one parent's rows when a link column is
// given), with its title, its cards and its delete.
TPnTbl* MetaList(TDB& db, QWidget* parent, const char* table, const char* linkColumn, const QString& title)
{
    TObjList& list = db.ObjList();
    auto* p = new TPnTbl(list, parent);
    // The object name is the table, or the table and link column joined by a dot, so the two lists
    // of TBL are told apart as "TBL.DEP_ID" and "TBL.OBJ_ID".
    p->setObjectName(QString::fromLatin1(table) + (linkColumn ? QStringLiteral(".") + linkColumn : QString()));
    // Without a link column the list shows the whole table; with one, only the rows of the parent
    // id that OpenFor gives it later.
    p->InitByUser(list.GetObjByTable(QString::fromLatin1(table)), linkColumn ? LinkTo(list, table, linkColumn) : nullptr,
                  db.CurrentUserId);
    if (!title.isEmpty())
        p->SetTitle(title);
    AttachMetaCards(*p);
    return p;
}

// A list above an editor, parted by a splitter; the list keeps its 100 pixels.
QSplitter* Stack(QWidget* parent, std::initializer_list<QWidget*> parts, double scale)
{
    // Every part but the last starts at 100 pixels times scale, rounded, and does not stretch; the
    // last starts at 400 and takes all growth. With scale 1.5 and three parts the sizes are 150,
    // 150 and 400.
    auto* s = new QSplitter(Qt::Vertical, parent);
    s->setChildrenCollapsible(false);
    QList<int> sizes;
    int i = 0;
    for (QWidget* w : parts) {
        s->addWidget(w);
        // i is counted up before the test, so i - 1 is the index of the part just added.
        const bool last = ++i == static_cast<int>(parts.size());
        sizes << (last ? 400 : static_cast<int>(100 * scale + 0.5));
        s->setStretchFactor(i - 1, last ? 1 : 0);
    }
    s->setSizes(sizes);
    return s;
}

Value Focused(const TPnTbl& p)
{
    // A null Value stands for no row: a closed list, or one with no focused line.
    return p.IsOpen() && p.FocusedRow() >= 0 ? p.RecId() : Value();
}

void OpenFor(TPnTbl& p, const Value& AParentId)
{
    // The list is always closed first, so a null parent leaves it closed and empty rather than
    // showing the previous parent's rows.
    p.Close();
    if (AParentId.isNull())
        return;
    p.SetParentId(AParentId);
    p.Open();
}

}  // namespace

TMDIConf::TMDIConf(TDB& db, QWidget* parent) : QWidget(parent), db_(db)
{
    TObjList& list = db.ObjList();
    // When the widget reports no positive DPI, 96 is assumed; scale is ScaledPPI's result divided
    // by 96.
    const double scale = ScaledPPI(logicalDpiX() > 0 ? logicalDpiX() : 96) / 96.0;
    setWindowTitle(QStringLiteral("Конфигуратор"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    layout->addWidget(split);

    Objs = MetaList(db, split, "OBJ", nullptr, Plural(list, "OBJ"));
    split->addWidget(Objs);
    Tabs = new QTabWidget(split);
    split->addWidget(Tabs);
    split->setSizes({static_cast<int>(200 * scale + 0.5), 800});
    split->setStretchFactor(1, 1);

    // 1: the fields
    Flds = MetaList(db, Tabs, "FLD", "OBJ_ID", QString());
    Tabs->addTab(Flds, Plural(list, "FLD"));

    // 2: the child links, the table layouts of the focused one, their editor
    TDep* childLinks = LinkTo(list, "DEP", "OBJ_ID");
    DepChilds = MetaList(db, Tabs, "DEP", "OBJ_ID", QString());
    DepTbls = MetaList(db, Tabs, "TBL", "DEP_ID", Plural(list, "TBL"));
    DepTblEditor = new TPnObjTreeChkTbl(list, Tabs);
    Tabs->addTab(Stack(Tabs, {DepChilds, DepTbls, DepTblEditor}, scale),
                 childLinks->Name().isEmpty() ? QStringLiteral("Дочерние связи") : childLinks->Name());

    // 3: the parent links: the links whose field belongs to the object
    TDep* parentLinks = LinkTo(list, "DEP", "FLD_ID");
    DepParents = new TPnTbl(list, Tabs);
    DepParents->setObjectName(QStringLiteral("DEP.FLD_ID"));
    // Rows here belong to other objects' links, so adding, editing and deleting are off; the
    // parent path from FLD.OBJ_ID to DEP.FLD_ID lets the object's id select the links through its
    // fields.
    DepParents->DisableAddEditDel = true;
    DepParents->InitByUser(list.GetObjByTable(QStringLiteral("DEP")), childLinks, db.CurrentUserId);
    {
        TObj* dep = list.GetObjByTable(QStringLiteral("DEP"));
        TObj* fld = list.GetObjByTable(QStringLiteral("FLD"));
        DepParents->List.SetParentPath(fld->GetFldByField(QStringLiteral("OBJ_ID")),
                                       {dep->GetFldByField(QStringLiteral("FLD_ID"))});
    }
    Tabs->addTab(DepParents, parentLinks->Name().isEmpty() ? QStringLiteral("Родительские связи") : parentLinks->Name());

    // 4: the card layouts and the card of the focused one
    Crds = MetaList(db, Tabs, "CRD", "OBJ_ID", QString());
    CrdDesig = new TPnCrdDesig(list, Tabs);
    CrdDesig->SetTitle(QStringLiteral("Дизайнер карточки"));
    // After the designer saves, only the saved layout's row is read again.
    CrdDesig->OnSaved = [this](const Value& id) { Crds->RefreshRecord(id); };
    Tabs->addTab(Stack(Tabs, {Crds, CrdDesig}, scale), Plural(list, "CRD"));

    // 5: the table layouts (not those of document templates) and their editor
    Tbls = MetaList(db, Tabs, "TBL", "OBJ_ID", QString());
    // A fixed condition of kind fitEmpty on TMDC_ID keeps only the rows where that column is
    // empty.
    Tbls->List.FixedFltr().AddChild(nullptr, -1, Tbls->List.Obj()->GetFldByField(QStringLiteral("TMDC_ID")), {}, false,
                                    fitEmpty, fitvNone, Value());
    TblEditor = new TPnObjTreeChkTbl(list, Tabs);
    Tabs->addTab(Stack(Tabs, {Tbls, TblEditor}, scale), Plural(list, "TBL"));

    // 6: the detail books and their editor
    DetBks = MetaList(db, Tabs, "DETBK", "OBJ_ID", QString());
    DetBkEditor = new TWinDetCheckList(list, Tabs);
    // Tab 1 at this point is the child links tab, whose caption becomes the editor's title.
    DetBkEditor->SetTitle(Tabs->tabText(1));
    Tabs->addTab(Stack(Tabs, {DetBks, DetBkEditor}, scale), Plural(list, "DETBK"));

    // The wiring: who follows whose focus and changes.
    connect(Objs, &TPnTbl::rowFocusChanged, this, Guarded([this] { ObjFocusChanged(); }));
    connect(Objs, &TPnTbl::dataChanged, this, Guarded([this] { ObjDataChanged(); }));
    // The delete handlers detach the editors before the row goes, so no editor still shows what is
    // being removed.
    connect(Objs, &TPnTbl::aboutToDelete, this, [this] { TblEditor->SetObj(nullptr); });
    connect(Flds, &TPnTbl::dataChanged, this, Guarded([this] { RefreshEditors(); }));
    connect(Flds, &TPnTbl::aboutToDelete, this, [this] { TblEditor->SetTblId(Value()); });
    connect(DepChilds, &TPnTbl::rowFocusChanged, this, Guarded([this] { DepFocusChanged(); }));
    connect(DepChilds, &TPnTbl::dataChanged, this, Guarded([this] {
        DetBkEditor->SetObj(CurrentObj());
        DetBkEditor->SetDetBkId(Focused(*DetBks));
    }));
    connect(DepChilds, &TPnTbl::aboutToDelete, this, [this] { DepTblEditor->SetObj(nullptr); });
    connect(DepTbls, &TPnTbl::rowFocusChanged, this, Guarded([this] { DepTblEditor->SetTblId(Focused(*DepTbls)); }));
    connect(Crds, &TPnTbl::rowFocusChanged, this, Guarded([this] { ShowCard(); }));
    connect(Tbls, &TPnTbl::rowFocusChanged, this, Guarded([this] { TblEditor->SetTblId(Focused(*Tbls)); }));
    connect(DetBks, &TPnTbl::rowFocusChanged, this, Guarded([this] { DetBkEditor->SetDetBkId(Focused(*DetBks)); }));

    Objs->Open();  // its first line focused: the tabs follow
    setFocusProxy(Objs);
}

TMDIConf::~TMDIConf() = default;

TObj* TMDIConf::CurrentObj() const
{
    const Value id = Focused(*Objs);
    return id.isNull() ? nullptr : db_.ObjList().GetObjById(id.asInteger());
}

TDep* TMDIConf::CurrentDep() const
{
    const Value id = Focused(*DepChilds);
    return id.isNull() ? nullptr : db_.ObjList().GetDepById(id.asInteger());
}

std::vector<TPnTbl*> TMDIConf::Lists() const
{
    return {Objs, Flds, DepChilds, DepTbls, DepParents, Crds, Tbls, DetBks};
}

void TMDIConf::ObjFocusChanged()
{
    // DepTbls is closed here but left out of the reopening below: its parent is a child link, and
    // DepFocusChanged opens it once DepChilds reports its focused line.
    for (TPnTbl* p : {Flds, DepChilds, DepTbls, DepParents, Crds, Tbls, DetBks})
        p->Close();
    DepTblEditor->SetObj(nullptr);
    TObj* obj = CurrentObj();
    TblEditor->SetObj(obj);
    DetBkEditor->SetObj(obj);
    if (!obj)
        return;
    // Each list tells of its first line as it opens (and of none as it
    // closed): the link's tables, the editors and the card follow from there.
    const Value id(obj->Id());
    for (TPnTbl* p : {Flds, DepChilds, DepParents, Crds, Tbls, DetBks})
        OpenFor(*p, id);
}

void TMDIConf::ObjDataChanged()
{
    emit objChangeData();
    RefreshEditors();
    if (TObj* obj = CurrentObj()) {
        // The fields are reopened every time; the other lists are opened only when closed, so an
        // open list keeps its rows and focus.
        OpenFor(*Flds, Value(obj->Id()));
        for (TPnTbl* p : {DepChilds, DepParents, Crds, Tbls, DetBks})
            if (!p->IsOpen())
                OpenFor(*p, Value(obj->Id()));
    }
}

// The editors show the catalogue as it now is: an object or a field changed.
void TMDIConf::RefreshEditors()
{
    TblEditor->SetObj(CurrentObj());
    TblEditor->SetTblId(Focused(*Tbls));
    if (const Value id = Focused(*Objs); !id.isNull())
        Objs->RefreshRecord(id);
    if (TDep* dep = CurrentDep()) {
        // The child links' layout editor works on the object of the link's child field, or on none
        // when the link has no child field.
        DepTblEditor->SetObj(dep->ChildFld ? dep->ChildFld->Obj : nullptr);
        DepTblEditor->SetTblId(Focused(*DepTbls));
    }
    ShowCard();
}

void TMDIConf::DepFocusChanged()
{
    // The editor and the layouts are cleared first, so they stay empty when no child link is
    // focused.
    DepTblEditor->SetObj(nullptr);
    DepTbls->Close();
    TDep* dep = CurrentDep();
    if (!dep)
        return;
    DepTblEditor->SetObj(dep->ChildFld ? dep->ChildFld->Obj : nullptr);
    OpenFor(*DepTbls, Value(dep->Id()));
    DepTblEditor->SetTblId(Focused(*DepTbls));
}

TFmCrd* TMDIConf::Card() const
{
    return CrdDesig->Card();
}

// The designer shows the focused card layout.
void TMDIConf::ShowCard()
{
    TObj* obj = CurrentObj();
    CrdDesig->SetObj(obj);
    // Without an object the designer is given a null id, so it builds no card.
    CrdDesig->SetCrdId(obj ? Focused(*Crds) : Value());
}

void TMDIConf::closeEvent(QCloseEvent* e)
{
    for (TPnTbl* p : Lists())
        p->SaveUserColumns();
    Objs->Close();
    QWidget::closeEvent(e);
}

void RegisterConfigWindows(TWindowRegistry& registry)
{
    RegisterIndexCommand();
    // The registry is captured by reference, so it must outlive every configurator window; the
    // object argument is not used.
    registry.Register(mkConf, [&registry](TDB& db, TObj*) -> QWidget* {
        auto* w = new TMDIConf(db);
        QObject::connect(w, &TMDIConf::objChangeData, w, [&registry] { registry.ModelChanged(); });
        return w;
    });
}

}  // namespace korvanta
