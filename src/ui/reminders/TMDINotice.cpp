/*
 * Builds the reminders window. The constructor makes one TPnTbl tab for each pair from
 * NoticeFldPairs and sorts it descending by that pair's date field. Only the first tab is opened
 * at once; every other tab opens the first time it is selected. Each opening fixes the list's
 * filter to its pair, the current user and the clock's time at that moment. RefreshAll therefore
 * closes and reopens every list, including tabs never viewed, to move the cut-off to now.
 */
#include "TMDINotice.h"

#include "db/TDB.h"
#include "engine/reminders/TNoticeFltr.h"
#include "ui/common/Common.h"
#include "ui/data/TFmCrd.h"
#include "ui/data/TPnTbl.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace korvanta {

// ownClock_ is declared before clock_, so it exists when clock_ takes its address; with a clock
// given, ownClock_ stays empty and the caller keeps ownership.
TMDINotice::TMDINotice(TDB& ADB, TClock* AClock, QWidget* parent)
    : QWidget(parent), db_(ADB), ownClock_(AClock ? nullptr : std::make_unique<WorkstationClock>()),
      clock_(AClock ? AClock : ownClock_.get())
{
    TObjList& list = ADB.ObjList();
    FldPairList = NoticeFldPairs(list);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    Tabs = new QTabWidget(this);
    v->addWidget(Tabs);
    for (const TFldPair& pair : FldPairList) {
        TObj* obj = pair.DateFld->Obj;
        auto* p = new TPnTbl(list, Tabs);
        AttachCards(*p);
        p->InitByUser(obj, nullptr, ADB.CurrentUserId);
        // The newest due reminders first: the date column sorted descending, no other.
        for (TTblIt* it : p->List.Columns())
            if (it->Fld == pair.DateFld) {
                if (p->List.SortTblIt() != it)
                    p->SortByColumn(it);
                else if (!it->Desc())
                    p->SortByColumn(it);  // the other way
                break;
            }
        Tabs->addTab(p, obj->Name() + u'>' + pair.DateFld->Name());
        Lists.push_back(p);
    }
    connect(Tabs, &QTabWidget::currentChanged, this, Guarded([this](int i) {
                // A tab already open keeps its earlier cut-off when selected again; only
                // RefreshAll moves it.
                if (i >= 0 && !Lists[static_cast<size_t>(i)]->IsOpen())
                    OpenList(static_cast<size_t>(i));
            }));
    if (!Lists.empty())
        OpenList(0);
}

void TMDINotice::OpenList(size_t AIndex)
{
    SetNoticeFltr(Lists[AIndex]->List.FixedFltr(), FldPairList[AIndex], db_.CurrentUserId, clock_->CurrentDateTime());
    Lists[AIndex]->Open();
}

void TMDINotice::RefreshAll()
{
    for (size_t i = 0; i < Lists.size(); ++i) {
        Lists[i]->Close();
        OpenList(i);
    }
}

void RegisterReminderWindows(TWindowRegistry& registry)
{
    registry.Register(mkNotice, [](TDB& db, TObj*) -> QWidget* { return new TMDINotice(db); });
}

}  // namespace korvanta
