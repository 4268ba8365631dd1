#pragma once
// The card designer: the card layout's control tree beside the live card it
// makes. Controls are added from the tree's menu where the layout's grid
// puts them (below the focused one, in its column), moved and sized by the
// grid's steps (8 pixels across, 22 down), dragged in the tree, switched
// among kinds of the same family; "Сохранить" writes the card and its tree.

#include "engine/layouts/TCrd.h"
#include "ui/common/TNodeTreeModel.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QFrame;
class QMenu;
class QPushButton;
class QScrollArea;
class QTreeView;

namespace korvanta {

class TFmCrd;
class TMyToolBar;
class TWinCtrl;
class TWinTitle;

// The control tree: "Корень", "Вкладки" for a page control, else the caption.
class TCtrlTreeModel : public TNodeTreeModel<TCtrl> {
public:
    explicit TCtrlTreeModel(QObject* parent = nullptr) : TNodeTreeModel<TCtrl>(&TCtrl::CtrlList, parent) {}
    std::function<void(TCtrl&)> OnDropped;

protected:
    QString Text(const TCtrl& ANode) const override;
    bool CanDrop(const TCtrl& ADragged, const TCtrl& ATarget) const override;
    void Drop(TCtrl& ADragged, TCtrl& ATarget) override;
    void Dropped(TCtrl& ANode) override;
};

class TPnCrdDesig : public QWidget {
public:
    TPnCrdDesig(TObjList& AList, QWidget* parent = nullptr);
    ~TPnCrdDesig() override;

    void SetTitle(const QString& ATitle);
    // The object whose card layouts are designed.
    void SetObj(TObj* AObj);
    // Loads a card layout of the object (null: none); edits not saved are dropped.
    void SetCrdId(const Value& AId);
    TFmCrd* Card() const { return card_; }
    TCrd* Crd() const;

    TCtrl* Focused() const;
    void Focus(const TCtrl* ACtrl);
    // The live control of a layout item.
    TWinCtrl* WinCtrlOf(const TCtrl* ACtrl) const;

    // The commands (the menu's and the panel's), on the focused control.
    TCtrl* AddField(TFld* AFld);
    TCtrl* AddCtrl(TCtrlType AKind, const QString& AName = QString());
    void DeleteFocused();
    void RenameFocused(const QString& AName);
    // Control and label together (or the control alone), in pixels at 96 dpi.
    void MoveBy(int ADx, int ADy, bool AControlOnly = false);
    void SizeBy(int ADw, int ADh);
    void SetFlag(const char* AColumn, bool AOn);
    void SwitchTo(TCtrlType AKind);
    void Save();
    // After a save: the card layout's row changed (its width and heights).
    std::function<void(const Value& ACrdId)> OnSaved;
    // The fields the menu offers: not on the card, not hidden from cards.
    std::vector<TFld*> FieldsToAdd() const;
    std::unique_ptr<QMenu> CreateMenu();

    TObjList& List;
    TMyToolBar* ToolBar;
    QTreeView* Tree;
    TCtrlTreeModel* Model;
    // The parameter panel.
    QPushButton *MoveLeft, *MoveRight, *MoveUp, *MoveDown;
    QPushButton *WidthMinus, *WidthPlus, *HeightMinus, *HeightPlus;
    QPushButton *CtrlLeft, *CtrlRight;
    QCheckBox *ROAdd, *ROEdt, *Mand;
    QComboBox* Kind;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    // After a change of the layout: the live card and the tree made anew, the control focused.
    void Changed(const TCtrl* AFocus);
    // The panel follows the focused control; the live card shows it, framed.
    void ShowFocused();
    TCtrl* Insert(TCtrlType AKind, const QString& AName, TFld* AFld);
    void Ask(TCtrlType AKind);
    void AskRename();
    void WatchClicks();
    int LiveWidth(const TCtrl& ACtrl) const;
    TDB& db() const;

    TObj* obj_ = nullptr;
    TWinTitle* title_;
    QScrollArea* scroll_;
    TFmCrd* card_ = nullptr;
    QPointer<QFrame> marker_;
    bool showing_ = false;
};

}  // namespace korvanta
