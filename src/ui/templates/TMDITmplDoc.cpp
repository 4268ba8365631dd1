/*
 * Edits document templates: which fields each template fills and which file holds its document.
 * TTmplFldTree pairs a checkable field tree with an "Вставить" button; the button is enabled only
 * while the tree is enabled and its current row is checkable. TMDITmplDoc puts the template list
 * beside an editor. A row focus change loads the template into Tmpl, rebuilds the trees from
 * Tmpl.TblTreeList, and enables editing by the list's edit right. The field models point into
 * layouts that Tmpl owns, so they are detached before Tmpl replaces those layouts. loading_ keeps
 * combo changes made by the code from acting as a user's choice of object.
 */
#include "TMDITmplDoc.h"

#include "TFmTmplDocList.h"
#include "db/TDB.h"
#include "ui/common/Common.h"
#include "ui/common/TMyToolBar.h"
#include "ui/config/TPnObjTreeChk.h"
#include "ui/data/TFmCrd.h"
#include "ui/data/TPnTbl.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace korvanta {

// ------------------------------------------------------------ a field tree

TTmplFldTree::TTmplFldTree(TObjList& AList, const Value& ADepId, QWidget* parent) : QWidget(parent), DepId(ADepId)
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    Model = new TFldTreeChkModel(AList, this);
    Model->SetShowChecks(true);
    Tree = new QTreeView(this);
    Tree->setObjectName(QStringLiteral("FieldTree"));
    Tree->setHeaderHidden(true);
    Tree->setModel(Model);
    v->addWidget(Tree, 1);
    auto* h = new QHBoxLayout;
    InsertButton = new QPushButton(QStringLiteral("Вставить"), this);
    InsertButton->setToolTip(QStringLiteral("Отметить поле и скопировать его метку, чтобы вставить ее в документ"));
    h->addWidget(InsertButton);
    h->addStretch(1);
    v->addLayout(h);
    // The enabled check makes a double click on a row that cannot be checked, or in a disabled
    // tree, do nothing.
    auto insert = [this] {
        if (InsertButton->isEnabled() && OnInsert)
            OnInsert();
    };
    connect(InsertButton, &QPushButton::clicked, this, Guarded(insert));
    connect(Tree, &QTreeView::doubleClicked, this, Guarded(insert));
    // The button state follows the current row, and also a model reset, which happens when the
    // model gets another object.
    connect(Tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateButton(); });
    connect(Model, &QAbstractItemModel::modelReset, this, [this] { UpdateButton(); });
    UpdateButton();
}

void TTmplFldTree::UpdateButton()
{
    InsertButton->setEnabled(Tree->isEnabled() && Model->Checkable(Tree->currentIndex()));
}

// ------------------------------------------------------------ the window

TMDITmplDoc::TMDITmplDoc(TDB& db, QWidget* parent) : QWidget(parent), Tmpl(db.ObjList())
{
    TObjList& list = db.ObjList();
    TObj* tmdc = list.GetObjByTable(QStringLiteral("TMDC"));
    setWindowTitle(QStringLiteral("Шаблоны документов"));
    // When saving, any new name is allowed and ".docx" is added if none is typed. When opening,
    // only an existing file is allowed. Cancelling, or getting no selection, returns an empty
    // string.
    AskFile = [this](bool ASave) {
        QFileDialog d(this);
        DocumentDialogPreset(d);
        d.setAcceptMode(ASave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        d.setFileMode(ASave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (ASave)
            d.setDefaultSuffix(QStringLiteral("docx"));
        return ExecCentred(this, d) && !d.selectedFiles().isEmpty() ? d.selectedFiles().first() : QString();
    };
    QSplitter* split = ListBesideEditor(*this, db, tmdc, PnTbl);
    auto* right = new QWidget(split);
    QVBoxLayout* r = TitledPane(right, QStringLiteral("Документ"));
    ToolBar = new TMyToolBar(right);
    ToolBar->AddButton(btNew, QStringLiteral("Создать"), nullptr, [this] { CreateDoc(); });
    ToolBar->AddButton(btOpen, QStringLiteral("Открыть"), nullptr, [this] { OpenDoc(); });
    ToolBar->AddButton(btSave, QStringLiteral("Сохранить"), nullptr, [this] { SaveDoc(); });
    ToolBar->AddButton(btClose, QStringLiteral("Закрыть"), nullptr, [this] { CloseDoc(); });
    r->addWidget(ToolBar);
    auto* objLine = new QHBoxLayout;
    objLine->setContentsMargins(4, 2, 4, 2);
    objLine->addWidget(new QLabel(QStringLiteral("Объект:"), right));
    ObjBox = new QComboBox(right);
    ObjBox->setObjectName(QStringLiteral("ObjBox"));
    objLine->addWidget(ObjBox, 1);
    r->addLayout(objLine);
    Hint = new QLabel(right);
    Hint->setWordWrap(true);
    Hint->setContentsMargins(4, 0, 4, 2);
    r->addWidget(Hint);

    auto* trees = new QSplitter(Qt::Vertical, right);
    trees->setChildrenCollapsible(false);
    auto* top = new QWidget(trees);
    Fields = new TTmplFldTree(list, Value(), top);
    Fields->OnInsert = [this] { Insert(*Fields); };
    TitledPane(top, QStringLiteral("Поля"))->addWidget(Fields);
    auto* bottom = new QWidget(trees);
    Tables = new QTabWidget(bottom);
    TitledPane(bottom, QStringLiteral("Таблицы"))->addWidget(Tables);
    trees->addWidget(top);
    trees->addWidget(bottom);
    trees->setSizes({static_cast<int>(200 * UserScale()), static_cast<int>(200 * UserScale())});
    r->addWidget(trees, 1);

    AddEditor(*split, right, 400);

    // Only objects that are not Meta are offered. objs_ runs parallel to the combo, so combo row i
    // is objs_[i].
    for (const auto& owned : list.Objs())
        if (!owned->Meta()) {
            objs_.push_back(owned.get());
            ObjBox->addItem(owned->Name());
        }
    // ShowTrees sets the combo under loading_, so its own change does not re-set the template's
    // object.
    connect(ObjBox, &QComboBox::currentIndexChanged, this, Guarded([this](int i) {
                if (!loading_)
                    ChangeObj(i);
            }));
    connect(PnTbl, &TPnTbl::rowFocusChanged, this, Guarded([this] { FocusChanged(); }));
    // A card may have changed the template's object or file.
    connect(PnTbl, &TPnTbl::dataChanged, this, Guarded([this] {
                // A change to any other record leaves the loaded template and its trees as they
                // are.
                if (!(PnTbl->RecId() == Tmpl.FId))
                    return;
                FocusChanged();
            }));
    PnTbl->Open();
    // The template focused when the list first opens is loaded here; no focus change signal has
    // done it yet.
    FocusChanged();
}

std::vector<TTmplFldTree*> TMDITmplDoc::Trees() const
{
    // Every tab is a TTmplFldTree, because ShowTrees adds only those.
    std::vector<TTmplFldTree*> out{Fields};
    for (int i = 0; i < Tables->count(); ++i)
        out.push_back(static_cast<TTmplFldTree*>(Tables->widget(i)));
    return out;
}

void TMDITmplDoc::FocusChanged()
{
    const Value id = PnTbl->IsOpen() ? PnTbl->RecId() : Value();
    // The trees let go of the layouts before the template drops them.
    Fields->Model->SetObj(nullptr);
    Tmpl.SetId(id);
    Hint->clear();
    ShowTrees();
    // Editing needs both a focused template and the list's edit right on it.
    SetEditable(!id.isNull() && PnTbl->CanAcc(aEdit));
}

void TMDITmplDoc::ShowTrees()
{
    QScopedValueRollback guard(loading_, true);
    const auto at = std::find(objs_.begin(), objs_.end(), Tmpl.FObj);
    // The combo is cleared (index -1) when the template has no object, or has one that is not
    // offered.
    ObjBox->setCurrentIndex(at == objs_.end() ? -1 : static_cast<int>(at - objs_.begin()));
    // removeTab does not delete the page, so each old tree is deleted here.
    while (Tables->count() > 0) {
        QWidget* w = Tables->widget(0);
        Tables->removeTab(0);
        delete w;
    }
    TObjList& list = Tmpl.List;
    // When there is an object, TblTreeList's first entry is its own layout, so the list is
    // expected to be non-empty. Each further entry is one child link. With two links, the size is
    // 3 and two tabs are built.
    Fields->Model->SetObj(Tmpl.FObj, Tmpl.FObj ? Tmpl.TblTreeList.front().Tree.get() : nullptr);
    ExpandColumns(*Fields->Model, *Fields->Tree);
    for (size_t i = 1; i < Tmpl.TblTreeList.size(); ++i) {
        const TTmplDoc::Layout& l = Tmpl.TblTreeList[i];
        TDep* dep = list.GetDepById(l.DepId.asInteger());
        auto* tab = new TTmplFldTree(list, l.DepId, Tables);
        // A link tab lists the fields of the object on the link's child side, checked from that
        // link's layout.
        tab->Model->SetObj(dep->ChildFld->Obj, l.Tree.get());
        ExpandColumns(*tab->Model, *tab->Tree);
        tab->OnInsert = [this, tab] { Insert(*tab); };
        // New tabs copy the Fields tree's enabled state, so they match the current edit state.
        tab->setEnabled(Fields->isEnabled());
        Tables->addTab(tab, dep->ChildName2());
    }
}

void TMDITmplDoc::SetEditable(bool AOn)
{
    ToolBar->setEnabled(AOn);
    ObjBox->setEnabled(AOn);
    for (TTmplFldTree* t : Trees()) {
        t->setEnabled(AOn);
        t->UpdateButton();
    }
}

void TMDITmplDoc::ChangeObj(int AIndex)
{
    // An index outside objs_, -1 included, means no object. Choosing the object already set
    // changes nothing.
    TObj* obj = AIndex >= 0 && AIndex < static_cast<int>(objs_.size()) ? objs_[AIndex] : nullptr;
    if (obj == Tmpl.FObj)
        return;
    Fields->Model->SetObj(nullptr);
    Tmpl.SetObj(obj);
    ShowTrees();
    // The combo that calls this is enabled only while editing is allowed, so editing stays on. The
    // rebuilt trees get their buttons refreshed.
    SetEditable(true);
}

void TMDITmplDoc::OpenInWordProcessor()
{
    if (!OpenDocument(Tmpl.DocPath))
        RaiseMsgFmt(QStringLiteral("Не удалось открыть документ \"%s\" в текстовом редакторе."), {Tmpl.DocPath});
    Hint->setText(QStringLiteral("Документ открыт в текстовом редакторе: %1. Сохраняйте его там, "
                                 "поля и файл шаблона — кнопкой «Сохранить».")
                      .arg(Tmpl.DocPath));
}

void TMDITmplDoc::CreateDoc()
{
    const QString file = AskFile(true);
    if (file.isEmpty())
        return;
    Tmpl.CreateDoc(file);
    OpenInWordProcessor();
}

void TMDITmplDoc::OpenDoc()
{
    QString chosen;
    // The user is asked for a file only when the template has none. Otherwise an empty name is
    // passed with the template's current file in place.
    if (Tmpl.CurrentFileName().isEmpty()) {
        chosen = AskFile(false);
        if (chosen.isEmpty())
            return;
    }
    Tmpl.OpenDoc(chosen);
    OpenInWordProcessor();
}

void TMDITmplDoc::SaveDoc()
{
    // A name is asked for only when a document is open and has no file name yet. Cancelling saves
    // nothing.
    if (Tmpl.DocOpened() && Tmpl.FileName.isEmpty()) {
        const QString file = AskFile(true);
        if (file.isEmpty())
            return;
        Tmpl.FileName = file;
    }
    {
        WaitCursor wait;
        Tmpl.Save();
    }
    // The list shows the file and object saved; the trees keep what they show.
    QScopedValueRollback guard(loading_, true);
    const QSignalBlocker quiet(PnTbl);
    PnTbl->RefreshRecord(Tmpl.FId);
    Hint->setText(QStringLiteral("Шаблон сохранен."));
}

void TMDITmplDoc::CloseDoc()
{
    Tmpl.CloseDoc();
    Hint->clear();
}

void TMDITmplDoc::Insert(TTmplFldTree& ATree)
{
    const QModelIndex at = ATree.Tree->currentIndex();
    if (!ATree.Model->Checkable(at))
        return;
    // Nothing is marked when there is nowhere to paste.
    Tmpl.CheckDocOpened();
    ATree.Model->Mark(at, true);
    // The field is marked before its placeholder is made, and the placeholder for that column in
    // the tree's link goes to the clipboard.
    const QString text = Tmpl.InsertField(ATree.DepId, *ATree.Model->ColumnAt(at));
    QGuiApplication::clipboard()->setText(text);
    Hint->setText(QStringLiteral("%1 скопировано: вставьте в документ (Ctrl+V).").arg(text));
}

void TMDITmplDoc::closeEvent(QCloseEvent* e)
{
    // The list's user columns are saved whether or not the close is accepted.
    PnTbl->SaveUserColumns();
    QWidget::closeEvent(e);
}

}  // namespace korvanta
