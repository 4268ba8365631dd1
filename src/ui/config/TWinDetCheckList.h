#pragma once
// The detail-book editor: the object's child links with check boxes (a
// marked link is a tab of the book's cards) and the tabs in their order,
// dragged where they belong. "Сохранить" writes the book.

#include "engine/layouts/TCrd.h"
#include "ui/common/TMyToolBar.h"

#include <QWidget>

class QListWidget;
class QTabBar;

namespace korvanta {

class TWinDetCheckList : public QWidget {
    Q_OBJECT
public:
    TWinDetCheckList(TObjList& AList, QWidget* parent = nullptr);

    void SetObj(TObj* AObj);
    void SetDetBkId(const Value& AId);
    void SetTitle(const QString& ATitle) { title_->SetTitle(ATitle); }
    void Save();
    // The links of the tabs, in their order.
    TDepList Tabs() const;

    TMyToolBar* ToolBar;
    QListWidget* Links;
    QTabBar* Order;

private:
    void Marked(int ARow, bool AOn);
    void UpdateButtons();

    TObjList& list_;
    TObj* obj_ = nullptr;
    TDepList candidates_;
    std::unique_ptr<TDetBk> book_;
    TWinTitle* title_;
    bool loading_ = false;
};

}  // namespace korvanta
