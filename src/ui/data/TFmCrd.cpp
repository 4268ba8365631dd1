/*
 * Implements the record card dialog, its tabbed detail area, a list panel's card and filter
 * windows, the reusable quick-filter card, the list-beside-editor helpers and the record chooser.
 * A card must get one of its Init calls before anything else, because Build, which they end with,
 * creates PnCtrl and the detail area. OK posts the record, reports it through OnCrdChange and
 * accepts. Cancel, Escape and the close button all go through Cancel, which may keep the card
 * open. TCardWindows opens each card modally on the stack, but keeps the quick-filter card and the
 * advanced filter editor between uses.
 */
#include "TFmCrd.h"

#include "TPnGrpTbl.h"
#include "TPnTbl.h"
#include "db/TDB.h"
#include "db/ValueText.h"
#include "engine/records/TFldTmpl.h"
#include "ui/common/Common.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QScopedValueRollback>

namespace korvanta {

// cmFltr ignores the object and cmCustom accepts a null one; every other mode reads AObj's name.
QString CardCaption(const TObj* AObj, TCardMode AMode)
{
    switch (AMode) {
    case cmAdd: return AObj->Name() + QStringLiteral(" (добавление)");
    case cmEdit: return AObj->Name() + QStringLiteral(" (изменение)");
    case cmDesig: return AObj->Name() + QStringLiteral(" (настройка)");
    case cmFltr: return QStringLiteral("Фильтр");
    case cmCustom: return AObj ? AObj->Name() : QString();
    }
    return QString();
}

// ------------------------------------------------------------ card

TFmCrd::TFmCrd(TObjList& AList, TObj* AObj, TCardMode AMode, QWidget* parent)
    : QDialog(parent), List(AList), Obj(AObj), CardMode(AMode), Crd(std::make_unique<TCrd>(AList, AObj))
{
    InitForm(this);
    setWindowTitle(CardCaption(AObj, AMode));
}

TFmCrd::~TFmCrd() = default;

void TFmCrd::Init()
{
    InitByUser(List.db().CurrentUserId);
}

void TFmCrd::InitById(qint64 ACrdId)
{
    Crd->LoadById(ACrdId);
    Build();
}

void TFmCrd::InitBySId(const QString& ACrdSId)
{
    Crd->LoadBySId(ACrdSId);
    Build();
}

void TFmCrd::InitByUser(qint64 AUserId)
{
    Crd->LoadByUser(AUserId);
    Build();
}

void TFmCrd::Build()
{
    // The scale comes from the logical DPI, falling back to 96. px rounds to the nearest pixel: at
    // 1.25, px(22) = 27.5 + 0.5, truncated to 28.
    const double scale = ScaledPPI(logicalDpiX() > 0 ? logicalDpiX() : 96) / 96.0;
    scale_ = scale;
    auto px = [scale](int v) { return static_cast<int>(v * scale + 0.5); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // MakeRecord and OwnWinCtrl are read here, so they must be set before Init.
    PnCtrl = new TPnCtrl(MakeRecord ? MakeRecord() : std::make_unique<TRec>(List, Obj), this);
    PnCtrl->OwnWinCtrl = OwnWinCtrl;
    PnCtrl->Init(*Crd, scale);
    PnCtrl->setMinimumHeight(px(Crd->HeightAtr()));
    int detHeight = 0;
    // When WinDetBk::Init returns false, the widget is deleted and the card is laid out as if it
    // had no details.
    if (!NoDetail && Obj) {
        WinDetBk = new TWinDetBk(List, this);
        if (WinDetBk->Init(Obj, List.db().CurrentUserId)) {
            auto* split = new QSplitter(Qt::Vertical, this);
            split->setHandleWidth(4);
            split->setChildrenCollapsible(false);
            split->addWidget(PnCtrl);
            split->addWidget(WinDetBk);
            // Without a stored height, the detail area gets 16 + 22 × 6 = 148 unscaled pixels,
            // that is, six lines.
            detHeight = px(Crd->HeightDet() > 0 ? Crd->HeightDet() : 16 + 22 * 6);
            split->setSizes({px(Crd->HeightAtr()), detHeight});
            split->setStretchFactor(1, 1);
            layout->addWidget(split, 1);
            // The detail area's height snaps to 16 + 22 x n pixels.
            connect(split, &QSplitter::splitterMoved, this, [this, split] {
                const QList<int> sizes = split->sizes();
                const int line = static_cast<int>(22 * scale_ + 0.5), base = static_cast<int>(16 * scale_ + 0.5);
                // At scale 1, a drag to 100 gives (100 − 16 + 11) / 22 = 4 lines, so 16 + 88 =
                // 104. The upper pane gives up the difference, keeping the total unchanged, and at
                // least one line always remains.
                const int det = base + std::max(1, (sizes[1] - base + line / 2) / line) * line;
                if (det != sizes[1])
                    split->setSizes({sizes[0] + sizes[1] - det, det});
            });
            // Opening a child's card first posts this card's record, so a new parent has an id for
            // its details.
            WinDetBk->OnNeedParentPost = [this](TPnTbl&) { SaveForDetails(); };
            // Fields that aggregation triggers keep change with the children.
            WinDetBk->OnAfterChange = [this](TPnTbl&) {
                Saved = true;
                PnCtrl->Rec->RefreshArgFields();
            };
        } else {
            delete WinDetBk;
            WinDetBk = nullptr;
        }
    }
    if (!WinDetBk) {
        layout->addWidget(PnCtrl, 1);
        // Without details, a line parts the controls from the buttons.
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        layout->addWidget(line);
    }
    bottom_ = new QWidget(this);
    // One button height of 25 plus a margin of 8 above and below.
    bottom_->setFixedHeight(px(25 + 2 * 8));
    buttons_ = new QHBoxLayout(bottom_);
    buttons_->setContentsMargins(px(8), px(8), px(8), px(8));
    buttons_->setSpacing(px(8));
    buttons_->addStretch(1);
    layout->addWidget(bottom_);
    QPushButton* ok = AddButton(QStringLiteral("ОК"), 1, [this] { SaveCrd(); });
    ok->setDefault(true);
    AddButton(QStringLiteral("Отмена"), 0, [this] { Cancel(); });
    // Width defaults to 368. Height adds the control area, the button strip, 2 more pixels and,
    // with details, the detail height plus 4 for the splitter handle.
    resize(px(Crd->Width() > 0 ? Crd->Width() : 368), px(Crd->HeightAtr()) + bottom_->height() + 2 + (detHeight ? detHeight + 4 : 0));
}

QPushButton* TFmCrd::AddButton(const QString& ACaption, int APos, std::function<void()> AOnClick)
{
    auto* b = new QPushButton(ACaption, bottom_);
    b->setFixedSize(static_cast<int>(std::lround(72 * scale_)), static_cast<int>(std::lround(25 * scale_)));
    // Enter is handled by keyPressEvent, so no button takes it by being focused.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, Guarded(std::move(AOnClick)));
    // Buttons sit from the right by their position: 0 rightmost.
    placed_.emplace_back(APos, b);
    // Sorts by position in descending order and re-adds every button after the stretch. With Clear
    // 2, OK 1 and Cancel 0, the order from the left is Clear, OK, Cancel.
    std::sort(placed_.begin(), placed_.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [pos, button] : placed_)
        buttons_->removeWidget(button);
    for (const auto& [pos, button] : placed_)
        buttons_->addWidget(button);
    return b;
}

void TFmCrd::AddClearButton()
{
    AddButton(QStringLiteral("Очистить"), 2, [this] { PnCtrl->ClearValues(); });
}

void TFmCrd::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // snapping_ stops the resize made below from snapping again; nothing snaps before Build has
    // made the panel and the buttons.
    if (snapping_ || !PnCtrl || !bottom_)
        return;
    const int step = static_cast<int>(8 * scale_ + 0.5), line = static_cast<int>(22 * scale_ + 0.5);
    const int base = 2 * step;
    // Width goes to the nearest multiple of 8 × scale: at scale 1, 373 becomes (373 + 4) / 8 × 8 =
    // 376.
    const int w = std::max(step, (width() + step / 2) / step * step);
    int h = height();
    if (WinDetBk) {
        h = std::max(step, (h + step / 2) / step * step);
    } else {
        // The control area: two margins of 8 and whole lines of 22.
        const int rest = h - PnCtrl->height();
        // The rest of the height (buttons, line) is kept, and only the control area snaps. At
        // scale 1, 120 gives (120 − 16 + 11) / 22 = 5 lines, so 16 + 110 = 126.
        const int area = base + std::max(0, (PnCtrl->height() - base + line / 2) / line) * line;
        h = rest + area;
    }
    if (w != width() || h != height()) {
        snapping_ = true;
        resize(w, h);
        snapping_ = false;
    }
}

void TFmCrd::SetRecId(const Value& AId)
{
    PnCtrl->SetRecId(AId);
    if (WinDetBk) {
        // The detail lists follow the new parent id and are reopened.
        WinDetBk->SetParentId(AId);
        WinDetBk->Open();
    }
}

void TFmCrd::SetDefaultValues(TDep* ADep, const Value& AParentId)
{
    PnCtrl->SetDefaultValues(ADep, AParentId);
    if (WinDetBk)
        WinDetBk->EnableAddBtn();
}

void TFmCrd::done(int r)
{
    // accept and reject both end here, so detail column layouts are kept however the card closes.
    if (WinDetBk)
        WinDetBk->SaveUserColumns();
    QDialog::done(r);
}

bool TFmCrd::Execute(QWidget* AParent)
{
    if (CardMode == cmEdit)
        PnCtrl->Rec->CheckAcc(aReadCrd);
    if (AParent)
        CentreOver(AParent, this);
    // A kept card such as the quick-filter card may still hold Accepted from its last use.
    // Resetting it makes the close button ask again.
    setResult(QDialog::Rejected);
    NormalCursor normal;
    return exec() == QDialog::Accepted;
}

void TFmCrd::ActiveControl(const QString& AField)
{
    if (TWinCtrl* w = PnCtrl->GetWinCtrlByField(AField))
        w->ShowWC();
}

void TFmCrd::SaveCrd()
{
    PostRecord();
    // Reached only when PostRecord did not throw, so a failed save leaves the card open.
    accept();
}

void TFmCrd::SaveForDetails()
{
    // Read before PostRecord clears New; only a card whose record was new has to give its details
    // the fresh id.
    const bool wasNew = PnCtrl->Rec->New;
    PostRecord();
    if (wasNew && WinDetBk) {
        WinDetBk->SetParentId(RecId());
        WinDetBk->Open();
    }
}

void TFmCrd::PostRecord()
{
    if (NoPost)
        return;
    TRec& rec = *PnCtrl->Rec;
    // Taken before the save: a metadata record reads its row back as it saves.
    const bool wasNew = rec.New;
    // A new record is always saved, and an existing one only with the edit right. Either way, the
    // steps after this block mark the record unmodified and report it.
    if (rec.New || rec.CanAcc(aEdit)) {
        PnCtrl->CheckValues();
        try {
            WaitCursor wait;
            rec.Save();
        } catch (const ERecItemException& e) {
            // The field the record names is shown, and the message stands at it.
            if (TWinCtrl* w = PnCtrl->GetWinCtrlByFld(e.RecItem ? e.RecItem->Fld : nullptr)) {
                w->ShowWC();
                RaiseMsg(e.message(), w->WinControl);
            }
            throw;
        }
    }
    rec.New = false;
    rec.SetModifiedFalse();
    Saved = true;
    if (OnCrdChange)
        OnCrdChange(rec.RecId, wasNew);
}

void TFmCrd::Cancel()
{
    // With NoCancel, or with nothing modified, the card closes without asking; any answer but Yes
    // keeps it open.
    if (!NoCancel && PnCtrl->Modified() &&
        MsgDlg(QStringLiteral("Отменить изменения?"), MsgKind::Confirmation, QMessageBox::Yes | QMessageBox::No, this) !=
            QMessageBox::Yes)
        return;
    reject();
}

void TFmCrd::closeEvent(QCloseEvent* e)
{
    // Once OK has accepted, the close goes ahead normally.
    if (result() == QDialog::Accepted) {
        QDialog::closeEvent(e);
        return;
    }
    // Cancel decides: it may keep the card open.
    e->ignore();
    Guarded([this] { Cancel(); })();
}

void TFmCrd::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        Guarded([this] { Cancel(); })();
        return;
    }
    // Shift+Enter is not taken as OK and goes on to the controls' handling.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & Qt::ShiftModifier)) {
        Guarded([this] { SaveCrd(); })();
        return;
    }
    // The focused control's own keys: F2 for its button, F3 for a file, Backspace on a link.
    for (TWinCtrl* w : PnCtrl->All())
        if (w->WinControl && (w->WinControl->hasFocus() || w->WinControl->isAncestorOf(focusWidget()))) {
            bool done = false;
            Guarded([&] { done = w->KeyDown(e->key()); })();
            if (done)
                return;
        }
    QDialog::keyPressEvent(e);
}

// ------------------------------------------------------------ detail area

TWinDetBk::TWinDetBk(TObjList& AList, QWidget* parent) : QWidget(parent), List(AList) {}

bool TWinDetBk::Init(TObj* AObj, qint64 AUserId)
{
    TDetBk book(List);
    book.LoadByUser(AObj, AUserId);
    // The caller deletes this widget on false; the layout is made only for a book with links.
    if (!book.Loaded || book.DepList.empty())
        return false;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pages = new QTabWidget(this);
    layout->addWidget(pages);
    for (TDep* d : book.DepList) {
        auto* list = new TPnTbl(List, pages);
        // A child's card needs its parent saved first.
        struct DetailCards : TCardWindows {
            DetailCards(TPnTbl& panel, TWinDetBk& book) : TCardWindows(panel), book_(book) {}
            void BeforeCard(TPnTbl& p) override
            {
                if (book_.OnNeedParentPost)
                    book_.OnNeedParentPost(p);
            }
            TWinDetBk& book_;
        };
        list->SetWindows(std::make_unique<DetailCards>(*list, *this));
        list->InitByUser(d->ChildFld->Obj, d, AUserId);
        // Every data change in a detail list is passed on, so the card can refresh the fields
        // computed from children.
        connect(list, &TPnTbl::dataChanged, this, Guarded([this, list] {
            if (OnAfterChange)
                OnAfterChange(*list);
        }));
        pages->addTab(list, d->ChildName2());
        Tabs.push_back(list);
    }
    return true;
}

void TWinDetBk::SetParentId(const Value& AId)
{
    for (TPnTbl* t : Tabs)
        t->SetParentId(AId);
}

void TWinDetBk::Open()
{
    for (TPnTbl* t : Tabs)
        t->Open();
}

void TWinDetBk::EnableAddBtn()
{
    for (TPnTbl* t : Tabs)
        t->EnableAddBtn();
}

void TWinDetBk::SaveUserColumns()
{
    for (TPnTbl* t : Tabs)
        t->SaveUserColumns();
}

// ------------------------------------------------------------ the list's windows

TCardWindows::~TCardWindows() = default;

// Runs a modal card on the stack. Add seeds the record from the list's defaults, link and parent
// id, while edit loads the list's current record and sets UpdForChange. Returns true only on OK.
bool TCardWindows::OpenCard(TPnTbl& p, bool add)
{
    TObjList& list = p.List.ObjList();
    TFmCrd card(list, p.List.Obj(), add ? cmAdd : cmEdit, &p);
    card.Init();
    // Captures the panel by reference; this is sound only because the card does not outlive this
    // call.
    card.OnCrdChange = [&p](const Value& id, bool isNew) { p.CrdChange(id, isNew); };
    TRec& rec = *card.PnCtrl->Rec;
    if (add) {
        rec.DefaultValues = p.List.DefaultValues();
        rec.CopyChilds = true;
        card.SetDefaultValues(p.List.Dep(), p.List.ParentId());
    } else {
        WaitCursor wait;
        card.SetRecId(p.RecId());
        rec.UpdForChange = true;
    }
    if (card.Execute(&p))
        return true;
    // Cancelled after its details were saved: the row shows what the database now holds.
    if (card.Saved)
        p.RefreshRecord(card.RecId());
    return false;
}

void TCardWindows::OpenParentCard(TObj* obj, const Value& id)
{
    TFmCrd card(panel_.List.ObjList(), obj, cmEdit, &panel_);
    card.Init();
    card.PnCtrl->Rec->InclHideFltrs = true;
    card.SetRecId(id);
    card.Execute(&panel_);
}

bool TQuickFltrCard::Execute(TObjList& AList, TObj* AObj, QWidget* AParent, std::vector<std::pair<TFld*, Value>>& AValues)
{
    // card_ is a QPointer, so it turns null once the card is deleted, by Reset or with its Qt
    // parent, and a new card is built then.
    if (!card_) {
        auto* card = new TFmCrd(AList, AObj, cmFltr, AParent);
        // A filter card shows no details, saves nothing and closes without the question.
        card->NoDetail = card->NoPost = card->NoCancel = true;
        card->Init();
        card->AddClearButton();
        card->PnCtrl->AllowGrayed = true;
        card->PnCtrl->Rec->NoEvents = true;
        card->PnCtrl->DisableNotFltrFields();
        card_ = card;
    }
    if (!card_->Execute(AParent))
        return false;
    // One condition per control the user filled in.
    AValues.clear();
    // Controls the user left untouched give no condition.
    for (TWinCtrl* w : card_->PnCtrl->All())
        if (w->Fld() && w->Modified())
            AValues.emplace_back(w->Fld(), w->GetValue());
    return true;
}

bool TCardWindows::QuickFilter(TPnTbl& p)
{
    std::vector<std::pair<TFld*, Value>> values;
    if (!filterCard_.Execute(p.List.ObjList(), p.List.Obj(), &p, values))
        return false;
    // The collected values become the list's quick filter.
    p.List.SetQuickFltr(values);
    return true;
}

bool TCardWindows::AdvFilter(TPnTbl& p)
{
    // The editor is made once from the factory. Without a factory, every call returns false.
    if (!advFltr_) {
        if (!TPnTbl::AdvFltrFactory())
            return false;
        advFltr_ = TPnTbl::AdvFltrFactory()(p);
    }
    return advFltr_->Execute(p);
}

void AttachCards(TPnTbl& APanel)
{
    APanel.SetWindows(std::make_unique<TCardWindows>(APanel));
}

QSplitter* ListBesideEditor(QWidget& AWindow, TDB& ADb, TObj* AObj, TPnTbl*& AList)
{
    auto* v = new QVBoxLayout(&AWindow);
    v->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, &AWindow);
    split->setChildrenCollapsible(false);
    AList = new TPnTbl(ADb.ObjList(), split);
    AttachCards(*AList);
    // The list opens without a link, so it shows all of the object's records under the user's
    // layout.
    AList->InitByUser(AObj, nullptr, ADb.CurrentUserId);
    split->addWidget(AList);
    v->addWidget(split, 1);
    return split;
}

void AddEditor(QSplitter& ASplit, QWidget* AEditor, int AEditorWidth)
{
    ASplit.addWidget(AEditor);
    ASplit.setStretchFactor(1, 1);
    // The list starts at 260 and the editor at its given width, both scaled; stretch factor 1
    // makes the editor take any extra width.
    ASplit.setSizes({static_cast<int>(260 * UserScale()), static_cast<int>(AEditorWidth * UserScale())});
}

// ------------------------------------------------------------ record chooser

TFmSelVal::TFmSelVal(TObjList& AList, TObj* AObj, const QString& ACaption, QWidget* parent) : QDialog(parent)
{
    InitForm(this);
    setWindowTitle(ACaption.isEmpty() ? AObj->Name() : ACaption);
    auto* layout = new QVBoxLayout(this);
    list_ = new TPnGrpTbl(AList, this);
    list_->InitByUser(AObj, nullptr, AList.db().CurrentUserId);
    // The list of a metadata object gets add, edit and delete disabled.
    list_->PnTbl->DisableAddEditDel = AObj->Meta();
    // OK (or Enter) with nothing to choose says so and keeps the chooser open.
    auto choose = [this] {
        if (list_->PnTbl->FocusedRow() < 0) {
            MsgDlg(QStringLiteral("Запись не выбрана."), MsgKind::Warning, QMessageBox::Ok, this);
            return;
        }
        accept();
    };
    list_->PnTbl->ActivateOwnsDblClick = true;
    connect(list_->PnTbl, &TPnTbl::activated, this, choose);
    layout->addWidget(list_, 1);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setText(QStringLiteral("ОК"));
    box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(box, &QDialogButtonBox::accepted, this, choose);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
    // Wide enough for the columns, at least 330; as tall as the screen's proportions give, at least 300.
    const double scale = ScaledPPI(logicalDpiX() > 0 ? logicalDpiX() : 96) / 96.0;
    int width = 0;
    // Width sums the grid's columns plus 24, takes at least 330 scaled, and adds 204 more when a
    // group tree is shown.
    for (int c = 0; c < list_->PnTbl->Grid()->model()->columnCount(); ++c)
        width += list_->PnTbl->Grid()->columnWidth(c);
    width = std::max(width + 24, static_cast<int>(330 * scale));
    if (list_->PnTreeGrp)
        width += static_cast<int>(204 * scale);
    const QRect work = screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 800);
    // Height follows the screen's shape: a 1920 × 1080 work area with width 800 gives 450. The
    // floor is 300 scaled, and without a screen a 1280 × 800 area is assumed.
    const int height = std::max(static_cast<int>(static_cast<double>(work.height()) * width / work.width()),
                                static_cast<int>(300 * scale));
    // Never beyond the screen: wide columns made a chooser whose buttons were out of reach.
    resize(std::min(width, work.width()), std::min(height, work.height()));
}

TFmSelVal::~TFmSelVal()
{
    // The user's column layout is kept whenever the chooser is destroyed.
    list_->PnTbl->SaveUserColumns();
}

bool TFmSelVal::Execute()
{
    // The list opens with the incoming Value_ focused.
    list_->Open(Value_);
    NormalCursor normal;
    if (exec() != QDialog::Accepted)
        return false;
    // An empty list leaves nothing focused, and Value_ keeps its value when false is returned.
    if (list_->PnTbl->FocusedRow() < 0)
        return false;
    Value_ = list_->PnTbl->RecId();
    return true;
}

}  // namespace korvanta
