/*
 * Edits an object's value template as a list with one line per entry of ObjValueList, in order.
 * Each line shows the names of the link fields on the entry's path, each followed by ">", and then
 * the field's name. Adding and deleting, by toolbar or by the Insert and Delete keys, change
 * ObjValueList, set its Modified flag and call Shown, which rebuilds the model's strings from the
 * list. That keeps view rows and entries matched one to one. Execute refreshes the view before
 * running the dialog modally.
 */
#include "TWinObjValue.h"

#include "TFmSelFld.h"
#include "ui/common/Common.h"
#include "ui/common/TMyToolBar.h"

#include <QKeyEvent>
#include <QListView>
#include <QStringListModel>
#include <QVBoxLayout>

namespace korvanta {

TWinObjValue::TWinObjValue(TObjList& AList, const QString& ACaption, QWidget* parent) : QDialog(parent), List(AList)
{
    InitForm(this);
    // With no caption given, the title is the name of the object bound to the OBJVALUE table.
    setWindowTitle(ACaption.isEmpty() ? AList.GetObjByTable(QStringLiteral("OBJVALUE"))->Name() : ACaption);
    const double s = UserScale();
    resize(static_cast<int>(300 * s), static_cast<int>(300 * s));
    auto* v = new QVBoxLayout(this);
    ToolBar = new TMyToolBar(this);
    ToolBar->AddButton(btAdd, QStringLiteral("Добавить"), nullptr, [this] { Add(); });
    ToolBar->AddButton(btDel, QStringLiteral("Удалить"), nullptr, [this] { DeleteFocused(); });
    v->addWidget(ToolBar);
    Model = new QStringListModel(this);
    View = new QListView(this);
    View->setModel(Model);
    View->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->addWidget(View, 1);
    AddOkCancel(*this, *v);
}

bool TWinObjValue::Execute(QWidget* AParent)
{
    Shown();
    return ExecCentred(AParent, *this);
}

QString TWinObjValue::EntryText(const TTmplEntry& AEntry) const
{
    QString text;
    for (qint64 link : AEntry.Path)
        text += List.GetFldById(link)->Name() + u'>';
    return text + List.GetFldById(AEntry.FldId)->Name();
}

void TWinObjValue::Shown()
{
    // The current row survives the rebuild and is clamped into the new range. Row 5 with 3 lines
    // lands on row 2, and no selection (row -1) lands on row 0.
    const int row = View->currentIndex().row();
    QStringList lines;
    for (const TTmplEntry& e : ObjValueList)
        lines << EntryText(e);
    Model->setStringList(lines);
    if (!lines.isEmpty())
        View->setCurrentIndex(Model->index(std::clamp(row, 0, static_cast<int>(lines.size()) - 1)));
}

void TWinObjValue::Append(TFld* AFld, const TFldList& APath)
{
    TTmplEntry e{AFld->Id(), {}};
    for (const TFld* link : APath)
        e.Path.push_back(link->Id());
    ObjValueList.push_back(e);
    ObjValueList.Modified = true;
    Shown();
    // The appended entry is the last one, so the last row becomes current.
    View->setCurrentIndex(Model->index(Model->rowCount() - 1));
}

void TWinObjValue::Add()
{
    TFmSelFld chooser(List, this);
    chooser.Init(Obj);
    if (chooser.Execute(this))
        Append(chooser.Fld, chooser.Path);
}

void TWinObjValue::DeleteFocused()
{
    const int row = View->currentIndex().row();
    // A row index is an entry index, because Shown builds exactly one line per entry in order.
    if (row < 0 || row >= static_cast<int>(ObjValueList.size()))
        return;
    if (MsgDlg(QStringLiteral("Удалить поле?"), MsgKind::Confirmation, QMessageBox::Yes | QMessageBox::No, this) !=
        QMessageBox::Yes)
        return;
    ObjValueList.erase(ObjValueList.begin() + row);
    ObjValueList.Modified = true;
    Shown();
}

void TWinObjValue::keyPressEvent(QKeyEvent* e)
{
    // Insert and Delete do what the two toolbar buttons do; every other key goes to the dialog.
    if (e->key() == Qt::Key_Insert) {
        Guarded([this] { Add(); })();
        return;
    }
    if (e->key() == Qt::Key_Delete) {
        Guarded([this] { DeleteFocused(); })();
        return;
    }
    QDialog::keyPressEvent(e);
}

}  // namespace korvanta
