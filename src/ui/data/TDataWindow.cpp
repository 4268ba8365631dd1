/*
 * Wraps a group-and-record list for one object as a registered data window; the list opens at once
 * for the current user.
 */
#include "TDataWindow.h"

#include "TPnGrpTbl.h"
#include "db/TDB.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace korvanta {

TDataWindow::TDataWindow(TDB& db, TObj* obj, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list_ = new TPnGrpTbl(db.ObjList(), this);
    layout->addWidget(list_);
    // Must run before Open.
    list_->InitByUser(obj, nullptr, db.CurrentUserId);
    list_->Open();
    setFocusProxy(list_);
}

void TDataWindow::closeEvent(QCloseEvent* e)
{
    // Saves the user's column layout before closing.
    list_->PnTbl->SaveUserColumns();
    QWidget::closeEvent(e);
}

void RegisterDataWindows(TWindowRegistry& registry)
{
    registry.Register(mkData, [](TDB& db, TObj* obj) -> QWidget* {
        if (!obj)
            RaiseMsg(QStringLiteral("Окну данных нужен объект."));
        return new TDataWindow(db, obj);
    });
}

}  // namespace korvanta
