#pragma once
// The data window of an object: its record list as the user's layout shows
// it, with the group tree beside it for an object grouped by a hierarchy.

#include "ui/common/TWindowRegistry.h"

#include <QWidget>

namespace korvanta {

class TPnGrpTbl;

class TDataWindow : public QWidget {
    Q_OBJECT
public:
    TDataWindow(TDB& db, TObj* obj, QWidget* parent = nullptr);
    TPnGrpTbl* List() const { return list_; }

protected:
    // The user's column widths and order are kept when the window closes.
    void closeEvent(QCloseEvent* e) override;

private:
    TPnGrpTbl* list_;
};

// The kinds of window this family builds.
void RegisterDataWindows(TWindowRegistry& registry);

}  // namespace korvanta
