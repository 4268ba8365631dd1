#pragma once
// The record card: a modal window built at run time from the object's card
// layout. Every control (TPnCtrl.h, TWinCtrlKinds.h) shows and edits one item
// of the card's record; the record reads, computes, checks and saves, the
// controls only show values.
// The same card in filter mode is the quick filter of a list.

#include "TPnCtrl.h"
#include "TPnTbl.h"
#include "engine/layouts/TCrd.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QHBoxLayout;

class QSplitter;

namespace korvanta {

enum TCardMode { cmAdd, cmEdit, cmFltr, cmDesig, cmCustom };

// The detail area of a card: one tab per link of the user's detail book,
// each the list of the card record's children through that link.
class TWinDetBk : public QWidget {
public:
    TWinDetBk(TObjList& AList, QWidget* parent = nullptr);
    TObjList& List;
    std::vector<class TPnTbl*> Tabs;
    std::function<void(TPnTbl&)> OnNeedParentPost, OnAfterChange;

    // False when the object's book has no links (the card shows no area then).
    bool Init(TObj* AObj, qint64 AUserId);
    void SetParentId(const Value& AId);
    void Open();
    void EnableAddBtn();
    void SaveUserColumns();
};

class TFmCrd : public QDialog {
    Q_OBJECT
public:
    TFmCrd(TObjList& AList, TObj* AObj, TCardMode AMode, QWidget* parent = nullptr);
    ~TFmCrd() override;

    TObjList& List;
    TObj* Obj;
    TCardMode CardMode;
    std::unique_ptr<TCrd> Crd;
    TPnCtrl* PnCtrl = nullptr;
    TWinDetBk* WinDetBk = nullptr;  // none when the card has no detail area
    bool NoPost = false, NoCancel = false, NoDetail = false;
    // Something of the record was written while the card was open (the
    // record itself for its details, or a detail line): true even when the
    // card is then cancelled.
    bool Saved = false;
    // After every successful OK: the record's id and whether it was new.
    std::function<void(const Value& ARecId, bool ANew)> OnCrdChange;
    // The card's record, when not a plain record of the object (a metadata
    // card brings the record that changes the schema as it saves); set before Init.
    std::function<std::unique_ptr<TRec>()> MakeRecord;
    // The card's own control for an item (TPnCtrl::OwnWinCtrl); set before Init.
    std::function<std::unique_ptr<TWinCtrl>(TPnCtrl&, TCtrl*, TWinCtrl*)> OwnWinCtrl;

    void Init();
    void InitById(qint64 ACrdId);
    void InitBySId(const QString& ACrdSId);
    void InitByUser(qint64 AUserId);
    void SetRecId(const Value& AId);
    Value RecId() const { return PnCtrl->Rec->RecId; }
    void SetDefaultValues(TDep* ADep = nullptr, const Value& AParentId = Value());
    void AddClearButton();
    // Edit mode checks the right to read the card first; true when closed with OK.
    bool Execute(QWidget* AParent);
    void ActiveControl(const QString& AField);

    // The buttons' actions (tests press them too).
    void SaveCrd();
    void Cancel();
    // A detail list needs its parent: a new record is saved first, and the
    // details then belong to its new id.
    void SaveForDetails();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    // The title bar's close button is Отмена, with its question.
    void closeEvent(QCloseEvent* e) override;
    // Sizes snap to the layout's grid: widths to 8 pixels, the control area to lines of 22.
    void resizeEvent(QResizeEvent* e) override;

    void done(int r) override;

private:
    void Build();
    // Posts the record (when it may) and tells the list; false with NoPost.
    void PostRecord();
    QPushButton* AddButton(const QString& ACaption, int APos, std::function<void()> AOnClick);
    QWidget* bottom_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
    std::vector<std::pair<int, QPushButton*>> placed_;
    double scale_ = 1.0;
    bool snapping_ = false;
};

// The record chooser: a list of the object's records; OK takes the focused one.
class TFmSelVal : public QDialog {
public:
    TFmSelVal(TObjList& AList, TObj* AObj, const QString& ACaption, QWidget* parent = nullptr);
    ~TFmSelVal() override;
    Value Value_;  // in: focused when the list opens; out: the chosen record
    bool Execute();

private:
    class TPnGrpTbl* list_;
};

// The quick filter card of an object (a list's, a pivot report's): made on
// first use and kept, so it shows what was filled in last time.
class TQuickFltrCard {
public:
    // True on OK, with the values of the controls the user filled in.
    bool Execute(TObjList& AList, TObj* AObj, QWidget* AParent, std::vector<std::pair<TFld*, Value>>& AValues);
    // The card goes (its object changed).
    void Reset() { delete card_.data(); }

private:
    QPointer<TFmCrd> card_;
};

// A list panel's windows: the record card to add and edit, the quick-filter
// card and the advanced filter editor (each made once and kept), a parent's card.
class TCardWindows : public TPnTblWindows {
public:
    explicit TCardWindows(TPnTbl& APanel) : panel_(APanel) {}
    ~TCardWindows() override;
    bool OpenCard(TPnTbl& APanel, bool AAdd) override;
    bool QuickFilter(TPnTbl& APanel) override;
    bool HasAdvFilter() const override { return static_cast<bool>(TPnTbl::AdvFltrFactory()); }
    bool AdvFilter(TPnTbl& APanel) override;
    void OpenParentCard(TObj* AObj, const Value& AId) override;
    // The advanced filter editor, once the list opened it.
    TAdvFltrEditor* AdvEditor() const { return advFltr_.get(); }

private:
    TPnTbl& panel_;
    TQuickFltrCard filterCard_;
    std::unique_ptr<TAdvFltrEditor> advFltr_;
};

// Gives a list panel these windows.
void AttachCards(TPnTbl& APanel);

// A window that edits the records of one object beside their list: the list
// (the user's layout, its cards attached) on the left of a splitter filling
// the window; AddEditor puts the editor on its right, which takes what the
// window gains in width.
QSplitter* ListBesideEditor(QWidget& AWindow, TDB& ADb, TObj* AObj, TPnTbl*& AList);
void AddEditor(QSplitter& ASplit, QWidget* AEditor, int AEditorWidth);

// The card's caption for a mode.
QString CardCaption(const TObj* AObj, TCardMode AMode);

}  // namespace korvanta
