/*
 * Shows the sorting indexes of one field as two check boxes and makes or drops them after OK. The
 * constructor reads the object's indexes, remembers which of the field's two exist in had_, and
 * locks a box whose index is not its own or whose field is virtual. Apply then compares each
 * enabled box with had_ and changes only what differs. RegisterIndexCommand puts the dialog on the
 * field list's command menu.
 */
#include "TFmIndex.h"

#include "engine/metadata/TIndex.h"
#include "ui/common/Common.h"
#include "ui/data/TPnTbl.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace korvanta {

TFmIndex::TFmIndex(TObjList& AList, TFld* AFld, QWidget* parent) : QDialog(parent), list_(AList), fld_(AFld)
{
    setWindowTitle(QStringLiteral("Индексы поля \"%1\"").arg(AFld->Name()));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Индекс ускоряет сортировку списка по полю на большом объекте."), this));
    Asc = new QCheckBox(QStringLiteral("По возрастанию"), this);
    Desc = new QCheckBox(QStringLiteral("По убыванию"), this);
    QCheckBox* boxes[] = {Asc, Desc};
    // Only this field's entries count; Desc picks the box and the slot in had_.
    for (const TIndexInfo& i : ObjIndexes(AList, AFld->Obj)) {
        if (i.Fld != AFld)
            continue;
        QCheckBox* box = boxes[i.Desc ? 1 : 0];
        had_[i.Desc ? 1 : 0] = true;
        box->setChecked(true);
        // An index the field does not own stays checked but locked, with its name in the tooltip.
        if (!i.Own) {
            box->setEnabled(false);
            box->setToolTip(QStringLiteral("Индекс \"%1\" держит ключ или связь.").arg(i.Name));
        }
    }
    for (QCheckBox* box : boxes) {
        // A virtual field gets no index box at all, whatever the indexes say.
        box->setEnabled(box->isEnabled() && !AFld->Virt());
        layout->addWidget(box);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Its own size, so that it is centred over the list as it will be shown.
    adjustSize();
}

bool TFmIndex::Apply()
{
    bool changed = false;
    QCheckBox* boxes[] = {Asc, Desc};
    for (int desc = 0; desc < 2; ++desc) {
        const bool want = boxes[desc]->isChecked();
        // Locked boxes and unchanged ones are skipped, so Apply after no changes returns false.
        if (!boxes[desc]->isEnabled() || want == had_[desc])
            continue;
        WaitCursor wait;
        if (want)
            AddIndex(list_, fld_, desc == 1);
        else
            DropIndex(list_, fld_, desc == 1);
        // had_ follows the change, so calling Apply again does nothing more.
        had_[desc] = want;
        changed = true;
    }
    return changed;
}

void RegisterIndexCommand()
{
    // Offered only on lists of the FLD table.
    TPnTbl::AddListCommand({QStringLiteral("Индексы поля..."),
                            [](const TObj& o) { return o.Table() == u"FLD"; },
                            [](TPnTbl& p) {
                                if (p.RecId().isNull())
                                    RaiseMsg(QStringLiteral("Запись не выделена."));
                                // The selected row's id is the field's id.
                                TFld* fld = p.List.ObjList().GetFldById(p.RecId().asInteger());
                                TFmIndex dialog(p.List.ObjList(), fld, &p);
                                if (ExecCentred(&p, dialog))
                                    dialog.Apply();
                            },
                            true});
}

}  // namespace korvanta
