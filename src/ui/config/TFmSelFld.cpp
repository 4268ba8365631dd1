/*
 * Lets the user pick one field from a tree of an object's fields and the fields reached through
 * its links. Init loads the tree for an object and selects its first row; Execute shows the dialog
 * centred. OK or a double click on a non-link field goes through Accept, which refuses a row
 * without a field and otherwise stores the field and its link path in Fld and Path.
 */
#include "TFmSelFld.h"

#include "TPnObjTreeChk.h"
#include "db/ExceptionPos.h"
#include "ui/common/Common.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace korvanta {

TFmSelFld::TFmSelFld(TObjList& AList, QWidget* parent) : QDialog(parent)
{
    InitForm(this);
    setWindowTitle(QStringLiteral("Выбор поля"));
    const double s = UserScale();
    resize(static_cast<int>(300 * s), static_cast<int>(300 * s));
    auto* v = new QVBoxLayout(this);
    Model = new TFldTreeChkModel(AList, this);
    Tree = new QTreeView(this);
    Tree->setHeaderHidden(true);
    Tree->setModel(Model);
    v->addWidget(Tree, 1);
    QDialogButtonBox* box = AddOkCancel(*this, *v);
    // OK checks the choice first.
    disconnect(box, &QDialogButtonBox::accepted, this, nullptr);
    connect(box, &QDialogButtonBox::accepted, this, Guarded([this] { Accept(); }));
    // A field (not a link, which opens) is taken by a double click.
    connect(Tree, &QTreeView::doubleClicked, this, Guarded([this](const QModelIndex& i) {
                const TFld* f = Model->FldAt(i);
                // A link's row (ftFK) is left to open on a double click; only other fields are
                // taken.
                if (f && f->FldType() != ftFK)
                    Accept();
            }));
}

void TFmSelFld::Init(TObj* AObj)
{
    Model->SetObj(AObj);
    // An object without fields leaves no current row, so OK refuses.
    if (Model->rowCount() > 0)
        Tree->setCurrentIndex(Model->index(0, 0));
}

void TFmSelFld::Accept()
{
    const QModelIndex i = Tree->currentIndex();
    // Raised with the tree as its place, so the dialog stays open and nothing is stored.
    if (!Model->FldAt(i))
        RaiseMsg(QStringLiteral("Нужно выделить поле."), Tree);
    Fld = Model->FldAt(i);
    Path = Model->PathAt(i);
    accept();
}

bool TFmSelFld::Execute(QWidget* AParent)
{
    return ExecCentred(AParent, *this);
}

}  // namespace korvanta
