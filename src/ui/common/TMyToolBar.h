#pragma once
// The toolbar of the list panels and editors: buttons and submenus found by
// their kind, a split button whose main part acts itself, and one hook that
// every click passes first (the panel takes the keyboard focus there). And
// the title line above a panel.

#include <QLabel>
#include <QToolBar>
#include <functional>
#include <vector>

class QMenu;
class QToolButton;

namespace korvanta {

enum TBtnType {
    btAdd, btEdit, btDel, btReopen, btClose, btSave, btSaveAs, btFltr, btAdvFltr, btExecute, btNew, btOther,
    btMore, btSep, btCount, btOpen
};

class TMyToolBar : public QToolBar {
    Q_OBJECT
public:
    explicit TMyToolBar(QWidget* parent = nullptr);

    // A button, or an entry of a submenu when `menu` is given.
    QAction* AddButton(TBtnType AKind, const QString& ACaption, QMenu* AMenu, std::function<void()> AOnClick);
    // A button with a menu; a split button's main part acts by itself.
    QMenu* AddMenuButton(TBtnType AKind, const QString& ACaption, bool ASplit, std::function<void()> AOnClick = {});
    void AddSep();
    // The first action of that kind, submenus searched depth first; none when absent.
    QAction* Find(TBtnType AKind) const;
    QToolButton* Button(TBtnType AKind) const;
    void EnableAll(bool AOn);
    // Runs before every click's own handler.
    std::function<void()> OnBtnClick;

private:
    struct Entry {
        TBtnType kind;
        QAction* action;
    };
    QAction* Hook(QAction* a, TBtnType kind, std::function<void()> onClick);
    std::vector<Entry> entries_;
};

// A caption line above a panel.
class TWinTitle : public QLabel {
public:
    explicit TWinTitle(QWidget* parent = nullptr);
    void SetTitle(const QString& ATitle) { setText(QLatin1Char(' ') + ATitle); }
};

}  // namespace korvanta
