#pragma once
// The reminders window ("Напоминания"): a tab per reminder field, captioned
// "Объект>Поле", each the list of the records due for the logged-in user
// (his own, when the object has an owner field), newest first.

#include "engine/reminders/TNotice.h"
#include "ui/common/TWindowRegistry.h"

#include <QWidget>

class QTabWidget;

namespace korvanta {

class TPnTbl;

class TMDINotice : public QWidget {
    Q_OBJECT
public:
    // Due up to the workstation's time (a test gives its own clock).
    TMDINotice(TDB& ADB, TClock* AClock = nullptr, QWidget* parent = nullptr);
    std::vector<TFldPair> FldPairList;
    QTabWidget* Tabs;
    std::vector<TPnTbl*> Lists;

public slots:
    // Every list read again, due up to now.
    void RefreshAll();

private:
    void OpenList(size_t AIndex);
    TDB& db_;
    std::unique_ptr<TClock> ownClock_;
    TClock* clock_;
};

void RegisterReminderWindows(TWindowRegistry& registry);

}  // namespace korvanta
