/*
 * Designs one card layout on a live card. On the left, a tree of the layout's controls (a
 * TCtrlTreeModel whose top is the card's root control) stands above a panel of move, size, flag
 * and kind controls. On the right, a scroll area holds a TFmCrd built in design mode by SetCrdId.
 * Each command changes the focused control's stored values, then calls Changed, which rebuilds the
 * live widgets, resets the tree and focuses a control again. ShowFocused fits the panel to the
 * focused control and frames it on the card, an event filter turns clicks on the card into tree
 * focus, and Save stores the card's sizes at 96 dots per inch.
 */
#include "TPnCrdDesig.h"

#include "db/TDB.h"
#include "engine/layouts/TCrdPlace.h"
#include "ui/common/Common.h"
#include "ui/common/TMyToolBar.h"
#include "ui/data/TFmCrd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QSplitter>
#include <QTabBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace korvanta {

namespace {

// One press moves or sizes by kStep horizontally and kLine vertically, in the layout's units;
// SizeBy also keeps widths at least kStep and heights at least kLine - 1, that is 21.
constexpr int kStep = 8, kLine = 22;

bool OnCard(const TCtrl& ARoot, const TFld* AFld)
{
    // Depth-first over the whole control tree: a field counts as on the card if a control at any
    // depth is bound to it.
    if (ARoot.Fld == AFld)
        return true;
    for (const auto& c : ARoot.CtrlList)
        if (OnCard(*c, AFld))
            return true;
    return false;
}

bool LinkToHierarchy(const TFld* f)
{
    // True for a foreign key whose target object is a tree; for such a field the panel locks the
    // read-only and mandatory flags.
    return f && f->FldType() == ftFK && f->FKObj && f->FKObj->Tree();
}

// What the designer calls a control of each kind, in its menu and its questions.
struct TKindWords {
    TCtrlType kind;
    const char* add;     // menu item
    const char* adding;  // the name's question
    const char* renaming;
    const char* renameItem;
    const char* deleteItem;
};
// The last entry is the fallback for kinds not listed; its rename texts are null, so those kinds
// are offered no rename.
const TKindWords kWords[] = {
    {ctTab, "Добавить вкладку...", "Добавление вкладки", "Переименование вкладки", "Переименовать вкладку...",
     "Удалить вкладку"},
    {ctLabel, "Добавить метку...", "Добавление метки", "Переименование метки", "Переименовать метку...",
     "Удалить метку"},
    {ctButtn, "Добавить кнопку...", "Добавление кнопки", "Переименование кнопки", "Переименовать кнопку...",
     "Удалить кнопку"},
    {ctCheckBx, "Добавить флажок...", "Добавление флажка", "Переименование флажка", "Переименовать флажок...",
     "Удалить флажок"},
    {ctStrEdit, "Добавить поле строки...", "Добавление поля строки", nullptr, nullptr, "Удалить поле"},
};
const TKindWords& WordsOf(TCtrlType k)
{
    for (const TKindWords& w : kWords)
        if (w.kind == k)
            return w;
    // Linear search; a kind not in the table, such as another editor kind, gets the string field's
    // words.
    return kWords[std::size(kWords) - 1];  // every editor is a field
}

}  // namespace

// ------------------------------------------------------------ the tree

QString TCtrlTreeModel::Text(const TCtrl& ANode) const
{
    // The root and the tab container have fixed captions; a field-bound control shows its field's
    // name instead of its own.
    if (ANode.CtrlType == ctRoot)
        return QStringLiteral("Корень");
    if (ANode.CtrlType == ctPageCon)
        return QStringLiteral("Вкладки");
    return ANode.Fld ? ANode.Fld->Name() : ANode.Name();
}

bool TCtrlTreeModel::CanDrop(const TCtrl& ADragged, const TCtrl& ATarget) const
{
    return CanDropCtrl(ADragged, ATarget);
}

void TCtrlTreeModel::Drop(TCtrl& ADragged, TCtrl& ATarget)
{
    DropCtrl(ADragged, ATarget);
}

void TCtrlTreeModel::Dropped(TCtrl& ANode)
{
    // The designer sets OnDropped to Changed, so a drag in the tree rebuilds the live card and
    // refocuses the dropped control.
    if (OnDropped)
        OnDropped(ANode);
}

// ------------------------------------------------------------ the designer

TPnCrdDesig::TPnCrdDesig(TObjList& AList, QWidget* parent) : QWidget(parent), List(AList)
{
    const double s = UserScale();
    // The designer's own widget sizes are scaled by UserScale and rounded: 200 at 1.25 gives 250.
    auto px = [s](int v) { return static_cast<int>(v * s + 0.5); };
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    title_ = new TWinTitle(this);
    title_->hide();
    v->addWidget(title_);
    ToolBar = new TMyToolBar(this);
    ToolBar->AddButton(btSave, QStringLiteral("Сохранить"), nullptr, [this] { Save(); });
    v->addWidget(ToolBar);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    v->addWidget(split, 1);
    auto* left = new QSplitter(Qt::Vertical, split);
    left->setChildrenCollapsible(false);
    Model = new TCtrlTreeModel(this);
    Tree = MovableTree(left, Model, QStringLiteral("CtrlTree"));
    Tree->installEventFilter(this);

    auto* panel = new QWidget(left);
    auto* pv = new QVBoxLayout(panel);
    pv->setContentsMargins(px(4), px(4), px(4), px(4));
    auto button = [this](QWidget* AParent, const char* AName, const QString& AText, std::function<void()> AOnClick) {
        auto* b = new QPushButton(AText, AParent);
        b->setObjectName(QString::fromLatin1(AName));
        // Auto-repeat lets a held button step again and again; each step runs one command and one
        // rebuild.
        b->setAutoRepeat(true);
        connect(b, &QPushButton::clicked, this, Guarded(std::move(AOnClick)));
        return b;
    };
    auto* coords = new QGroupBox(QStringLiteral("Координаты"), panel);
    auto* cg = new QGridLayout(coords);
    MoveLeft = button(coords, "MoveLeft", QStringLiteral("◀"), [this] { MoveBy(-kStep, 0); });
    MoveRight = button(coords, "MoveRight", QStringLiteral("▶"), [this] { MoveBy(kStep, 0); });
    MoveUp = button(coords, "MoveUp", QStringLiteral("▲"), [this] { MoveBy(0, -kLine); });
    MoveDown = button(coords, "MoveDown", QStringLiteral("▼"), [this] { MoveBy(0, kLine); });
    cg->addWidget(MoveUp, 0, 1);
    cg->addWidget(MoveLeft, 1, 0);
    cg->addWidget(MoveRight, 1, 2);
    cg->addWidget(MoveDown, 2, 1);
    pv->addWidget(coords);
    auto* sizes = new QGroupBox(QStringLiteral("Размеры"), panel);
    auto* sg = new QGridLayout(sizes);
    WidthMinus = button(sizes, "WidthMinus", QStringLiteral("−"), [this] { SizeBy(-kStep, 0); });
    WidthPlus = button(sizes, "WidthPlus", QStringLiteral("+"), [this] { SizeBy(kStep, 0); });
    HeightMinus = button(sizes, "HeightMinus", QStringLiteral("−"), [this] { SizeBy(0, -kLine); });
    HeightPlus = button(sizes, "HeightPlus", QStringLiteral("+"), [this] { SizeBy(0, kLine); });
    sg->addWidget(new QLabel(QStringLiteral("Ширина:"), sizes), 0, 0);
    sg->addWidget(WidthMinus, 0, 1);
    sg->addWidget(WidthPlus, 0, 2);
    sg->addWidget(new QLabel(QStringLiteral("Высота:"), sizes), 1, 0);
    sg->addWidget(HeightMinus, 1, 1);
    sg->addWidget(HeightPlus, 1, 2);
    pv->addWidget(sizes);
    auto* alone = new QGroupBox(QStringLiteral("Позиция контрола"), panel);
    auto* ag = new QHBoxLayout(alone);
    // These pass AControlOnly, so the control moves and its label stays; the arrows above move
    // both.
    CtrlLeft = button(alone, "CtrlLeft", QStringLiteral("◀"), [this] { MoveBy(-kStep, 0, true); });
    CtrlRight = button(alone, "CtrlRight", QStringLiteral("▶"), [this] { MoveBy(kStep, 0, true); });
    ag->addWidget(CtrlLeft);
    ag->addWidget(CtrlRight);
    pv->addWidget(alone);
    auto flag = [this, panel, pv](const char* AName, const QString& AText, const char* AColumn) {
        auto* c = new QCheckBox(AText, panel);
        c->setObjectName(QString::fromLatin1(AName));
        connect(c, &QCheckBox::toggled, this, Guarded([this, AColumn](bool on) {
                    // While ShowFocused sets the boxes, showing_ is true, so its setChecked calls
                    // do not write back into the control.
                    if (!showing_)
                        SetFlag(AColumn, on);
                }));
        pv->addWidget(c);
        return c;
    };
    ROAdd = flag("ROAdd", QStringLiteral("Только чтение при добавлении"), "CTRL_ROADD");
    ROEdt = flag("ROEdt", QStringLiteral("Только чтение при изменении"), "CTRL_ROEDT");
    Mand = flag("Mand", QStringLiteral("Требовать заполнения"), "CTRL_MAND");
    pv->addWidget(new QLabel(QStringLiteral("Тип контрола:"), panel));
    Kind = new QComboBox(panel);
    Kind->setObjectName(QStringLiteral("Kind"));
    // activated fires on the user's choice only, so ShowFocused clearing and refilling the combo
    // never switches a control's kind.
    connect(Kind, &QComboBox::activated, this, Guarded([this] {
                if (Kind->currentData().isValid())
                    SwitchTo(static_cast<TCtrlType>(Kind->currentData().toInt()));
            }));
    pv->addWidget(Kind);
    pv->addStretch(1);
    left->addWidget(Tree);
    left->addWidget(panel);
    left->setSizes({px(200), px(400)});
    left->setStretchFactor(1, 1);

    scroll_ = new QScrollArea(split);
    scroll_->setObjectName(QStringLiteral("CardArea"));
    // The card keeps its own size rather than the area's: the user sizes it by its grip, and Save
    // stores that size.
    scroll_->setWidgetResizable(false);
    // The card stands out from the area around it, as a window on a desk.
    scroll_->setBackgroundRole(QPalette::Dark);
    split->addWidget(left);
    split->addWidget(scroll_);
    split->setSizes({px(228), px(600)});
    split->setStretchFactor(1, 1);

    connect(Tree->selectionModel(), &QItemSelectionModel::currentChanged, this, Guarded([this] { ShowFocused(); }));
    connect(Tree, &QWidget::customContextMenuRequested, this, Guarded([this](const QPoint& p) {
                if (std::unique_ptr<QMenu> menu = CreateMenu())
                    menu->exec(Tree->viewport()->mapToGlobal(p));
            }));
    Model->OnDropped = [this](TCtrl& c) { Changed(&c); };
    ShowFocused();
}

TPnCrdDesig::~TPnCrdDesig()
{
    // The model lets go of the card's control tree before the widgets, the card among them, are
    // destroyed.
    Model->SetTop(nullptr);
}

TDB& TPnCrdDesig::db() const
{
    return List.db();
}

void TPnCrdDesig::SetTitle(const QString& ATitle)
{
    title_->SetTitle(ATitle);
    title_->show();
}

void TPnCrdDesig::SetObj(TObj* AObj)
{
    if (obj_ != AObj)
        SetCrdId(Value());
    obj_ = AObj;
}

TCrd* TPnCrdDesig::Crd() const
{
    return card_ ? card_->Crd.get() : nullptr;
}

void TPnCrdDesig::SetCrdId(const Value& AId)
{
    // Teardown order: the tree lets go of the control nodes, and the marker, which lives among the
    // card's widgets, is deleted before the card itself.
    Model->SetTop(nullptr);
    delete marker_;
    delete card_;
    card_ = nullptr;
    // Nothing is built for a null id or without an object; the panel is then refreshed for an
    // empty tree.
    if (!AId.isNull() && obj_) {
        auto* card = new TFmCrd(List, obj_, cmDesig, nullptr);
        card->NoPost = card->NoCancel = true;
        try {
            card->InitById(AId.asInteger());
        } catch (...) {
            // If the layout cannot be read, the half-built card is deleted, the panel shows the
            // empty state and the error goes on to the caller; card_ stays null.
            delete card;
            ShowFocused();
            throw;
        }
        card_ = card;
        // Not the card's own buttons: the designer saves.
        for (QPushButton* b : card_->findChildren<QPushButton*>())
            if (!card_->PnCtrl->isAncestorOf(b))
                b->hide();
        if (card_->WinDetBk)
            card_->WinDetBk->setEnabled(false);
        scroll_->setWidget(card_);
        // A frame inside the area, sized by its corner grip: the card's width and heights are saved.
        card_->setWindowFlags(Qt::SubWindow);
        card_->setSizeGripEnabled(true);
        card_->setAutoFillBackground(true);
        card_->show();
        // The tree gets the new root, is fully expanded and focuses the root, and the click filter
        // is installed on the fresh widgets.
        Model->SetTop(card_->Crd->RootCtrl.get());
        Tree->expandAll();
        Focus(card_->Crd->RootCtrl.get());
        WatchClicks();
    }
    ShowFocused();
}

TCtrl* TPnCrdDesig::Focused() const
{
    return Model->NodeAt(Tree->currentIndex());
}

void TPnCrdDesig::Focus(const TCtrl* ACtrl)
{
    Tree->setCurrentIndex(Model->IndexOf(ACtrl));
    ShowFocused();
}

TWinCtrl* TPnCrdDesig::WinCtrlOf(const TCtrl* ACtrl) const
{
    // The root is matched directly, other controls by a linear search of PnCtrl's live controls;
    // nullptr without a card or a match.
    if (!card_ || !card_->PnCtrl->RootWinCtrl || !ACtrl)
        return nullptr;
    if (card_->PnCtrl->RootWinCtrl->Ctrl == ACtrl)
        return card_->PnCtrl->RootWinCtrl.get();
    for (TWinCtrl* w : card_->PnCtrl->All())
        if (w->Ctrl == ACtrl)
            return w;
    return nullptr;
}

// A control's width as shown, at 96 dots per inch.
int TPnCrdDesig::LiveWidth(const TCtrl& ACtrl) const
{
    const TWinCtrl* w = WinCtrlOf(&ACtrl);
    // The root is measured by PnCtrl; any other control by its widget, else its host, else width
    // 0.
    const QWidget* widget = ACtrl.CtrlType == ctRoot ? card_->PnCtrl : w ? (w->WinControl ? w->WinControl : w->Host()) : nullptr;
    // Live pixels are divided by the card's scale and rounded: 300 pixels at scale 1.5 give 200.
    return widget ? static_cast<int>(std::lround(widget->width() / card_->PnCtrl->Scale)) : 0;
}

void TPnCrdDesig::Changed(const TCtrl* AFocus)
{
    if (!card_)
        return;
    // Rebuild replaces the live widgets, so the marker goes first and the click filter is
    // installed again; setting the top to null and back makes the tree read the changed control
    // tree anew.
    delete marker_;
    card_->PnCtrl->Rebuild();
    WatchClicks();
    Model->SetTop(nullptr);
    Model->SetTop(card_->Crd->RootCtrl.get());
    Tree->expandAll();
    Focus(AFocus);
}

// ---- the focused control

void TPnCrdDesig::ShowFocused()
{
    const QScopedValueRollback guard(showing_, true);
    const TCtrl* f = Focused();
    const TCtrlType k = f ? f->CtrlType : ctNone;
    ToolBar->Find(btSave)->setEnabled(card_);
    // The move arrows are for kinds placed by coordinates or having a label; the control-only
    // arrows are for placed kinds alone.
    const bool moves = f && (IsPositionedKind(k) || f->HasLabel());
    for (QPushButton* b : {MoveLeft, MoveRight, MoveUp, MoveDown})
        b->setEnabled(moves);
    WidthMinus->setEnabled(IsWidthSizedKind(k));
    WidthPlus->setEnabled(IsWidthSizedKind(k));
    HeightMinus->setEnabled(IsHeightSizedKind(k));
    HeightPlus->setEnabled(IsHeightSizedKind(k));
    CtrlLeft->setEnabled(IsPositionedKind(k));
    CtrlRight->setEnabled(IsPositionedKind(k));
    const TFld* fld = f ? f->Fld : nullptr;
    if (fld) {
        // For a field-bound control the field decides: a primary key or a tree link locks both
        // read-only flags, and a NOT NULL field or a tree link disables the mandatory flag.
        const bool locked = fld->FldType() == ftPK || LinkToHierarchy(fld);
        ROAdd->setEnabled(!locked);
        ROEdt->setEnabled(!locked);
        Mand->setEnabled(!fld->NotNull() && !LinkToHierarchy(fld));
    } else {
        // Without a field the kind decides: editors, check boxes and buttons can be read-only;
        // only editors and check boxes can be mandatory.
        ROAdd->setEnabled(IsEditorKind(k) || k == ctCheckBx || k == ctButtn);
        ROEdt->setEnabled(ROAdd->isEnabled());
        Mand->setEnabled(IsEditorKind(k) || k == ctCheckBx);
    }
    ROAdd->setChecked(f && f->ROAdd());
    ROEdt->setChecked(f && f->ROEdt());
    Mand->setChecked(f && f->Mand());
    Kind->clear();
    // The combo lists the kinds the control can become; with none, it shows the current kind alone
    // and is disabled.
    const std::vector<TCtrlType> kinds = InterchangeableKinds(k);
    for (TCtrlType kind : kinds)
        Kind->addItem(CtrlKindName(db(), kind), static_cast<int>(kind));
    if (f && kinds.empty() && k != ctNone)
        Kind->addItem(CtrlKindName(db(), k), static_cast<int>(k));
    Kind->setCurrentIndex(Kind->findData(static_cast<int>(k)));
    Kind->setEnabled(!kinds.empty());

    // The live card shows the control: its tabs made current, a frame around it.
    delete marker_;
    TWinCtrl* w = WinCtrlOf(f);
    if (!w || k == ctRoot)
        return;
    // Walking up from the control, each enclosing tab is made the current page of its container,
    // so the framed control is visible.
    for (TWinCtrl* p = w; p; p = p->ParentWinCtrl)
        if (p->Kind() == ctTab && p->ParentWinCtrl)
            if (auto* con = qobject_cast<QTabWidget*>(p->ParentWinCtrl->WinControl))
                con->setCurrentWidget(p->WinControl);
    QRect r;
    QWidget* host = nullptr;
    // A tab is framed by its label only; another control by its widget, joined with its label when
    // it has one, and the frame is then parented to the label's parent.
    if (w->WinControl && k != ctTab) {
        r = w->WinControl->geometry();
        host = w->WinControl->parentWidget();
    }
    if (w->LabelControl) {
        r = r.isNull() ? w->LabelControl->geometry() : r.united(w->LabelControl->geometry());
        host = w->LabelControl->parentWidget();
    }
    if (!host)
        return;
    marker_ = new QFrame(host);
    marker_->setObjectName(QStringLiteral("DesignMarker"));
    marker_->setStyleSheet(QStringLiteral("QFrame#DesignMarker { border: 2px dashed #c62828; background: transparent; }"));
    marker_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The frame stands 3 pixels outside that rectangle and lets mouse events through to the card.
    marker_->setGeometry(r.adjusted(-3, -3, 3, 3));
    marker_->show();
    marker_->raise();
    scroll_->ensureWidgetVisible(marker_, 8, 8);
}

// A click on the live card picks the control under it; the card itself takes no input.
void TPnCrdDesig::WatchClicks()
{
    if (!card_)
        return;
    // The filter covers only the widgets existing now, so it must be installed again after every
    // rebuild.
    card_->PnCtrl->installEventFilter(this);
    for (QWidget* w : card_->PnCtrl->findChildren<QWidget*>())
        w->installEventFilter(this);
}

bool TPnCrdDesig::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == Tree && AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(AEvent)->key();
        const TCtrl* f = Focused();
        // F2 renames only tabs and labels not bound to a field; Delete needs a parent, so the root
        // cannot be deleted.
        if (key == Qt::Key_F2 && f && !f->Fld && (f->CtrlType == ctTab || f->CtrlType == ctLabel)) {
            Guarded([this] { AskRename(); })();
            return true;
        }
        if (key == Qt::Key_Delete && f && f->Parent) {
            Guarded([this] { DeleteFocused(); })();
            return true;
        }
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(AWatched);
    if (!card_ || !widget || !card_->PnCtrl->isAncestorOf(widget))
        return false;
    const QEvent::Type t = AEvent->type();
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) {
        // The tab bar still turns the pages.
        if (qobject_cast<QTabBar*>(widget))
            return false;
        // A press picks the control whose widget or label is the nearest ancestor of the clicked
        // widget, counting parent steps up to PnCtrl. An editor matched one step up beats its
        // container three steps up; a click matching no control focuses the root.
        const TWinCtrl* best = nullptr;
        int depth = 1 << 30;
        for (TWinCtrl* w : card_->PnCtrl->All()) {
            for (QWidget* part : {w->WinControl, static_cast<QWidget*>(w->LabelControl)}) {
                int d = 0;
                for (QWidget* p = widget; p && p != card_->PnCtrl; p = p->parentWidget(), ++d)
                    if (p == part) {
                        if (d < depth) {
                            depth = d;
                            best = w;
                        }
                        break;
                    }
            }
        }
        Guarded([this, best] { Focus(best ? best->Ctrl : card_->Crd->RootCtrl.get()); })();
        return true;
    }
    // Releases, moves and keys are swallowed so the card takes no input, except on tab bars; wheel
    // events always pass through.
    if (t == QEvent::MouseButtonRelease || t == QEvent::MouseMove || t == QEvent::KeyPress || t == QEvent::Wheel)
        return !qobject_cast<QTabBar*>(widget) && t != QEvent::Wheel;
    return false;
}

// ---- the commands

std::vector<TFld*> TPnCrdDesig::FieldsToAdd() const
{
    std::vector<TFld*> out;
    const TCrd* crd = Crd();
    if (!crd || !obj_ || !crd->RootCtrl)
        return out;
    // The fields follow the object's FldList order, less those marked NoCrd and those already on
    // the card.
    for (TFld* f : obj_->FldList)
        if (!f->NoCrd() && !OnCard(*crd->RootCtrl, f))
            out.push_back(f);
    return out;
}

TCtrl* TPnCrdDesig::AddField(TFld* AFld)
{
    return Insert(FldTypeToCtrlType(db(), AFld->FldType()), QString(), AFld);
}

TCtrl* TPnCrdDesig::AddCtrl(TCtrlType AKind, const QString& AName)
{
    return Insert(AKind, AName, nullptr);
}

TCtrl* TPnCrdDesig::Insert(TCtrlType AKind, const QString& AName, TFld* AFld)
{
    TCrd* crd = Crd();
    TCtrl* f = Focused();
    if (!crd || !f)
        return nullptr;
    const bool field = AFld;
    // The placement comes from the focused control and its live width; it gives the container and
    // the index where the new control goes.
    const TCtrlPlace p = PlaceNewCtrl(*f, AKind, field, LiveWidth(*f));
    std::unique_ptr<TCtrl> c =
        crd->CreateCtrl(AKind, p.LLeft, p.LTop, p.CLeft, p.CTop, p.CWidth, p.CHeight, AName);
    // What the kind has not is stored as nothing.
    if (!KindHasLabel(AKind, field)) {
        c->Set(QStringLiteral("CTRL_LLEFT"), Value());
        c->Set(QStringLiteral("CTRL_LTOP"), Value());
    }
    if (!IsPositionedKind(AKind)) {
        c->Set(QStringLiteral("CTRL_CLEFT"), Value());
        c->Set(QStringLiteral("CTRL_CTOP"), Value());
    }
    // A zero width or height from the placement is stored as null too.
    if (p.CWidth == 0)
        c->Set(QStringLiteral("CTRL_CWIDTH"), Value());
    if (p.CHeight == 0)
        c->Set(QStringLiteral("CTRL_CHEIGHT"), Value());
    if (AFld) {
        c->Fld = AFld;
        c->Set(QStringLiteral("FLD_ID"), Value(static_cast<long long>(AFld->Id())));
        // What the record computes or keeps itself is not typed; what must be there is asked for.
        const bool pk = AFld->FldType() == ftPK;
        // A primary key, a field with a positive FLD_TRIDST, or one whose formula uses an external
        // field starts read-only on add and edit; NOT NULL fields other than the primary key start
        // mandatory.
        const bool readOnly = pk || IdOrZero(AFld->V(QStringLiteral("FLD_TRIDST"))) > 0 || AFld->Frml.HasExtFld();
        c->Set(QStringLiteral("CTRL_ROADD"), readOnly ? Value(1) : Value());
        c->Set(QStringLiteral("CTRL_ROEDT"), readOnly ? Value(1) : Value());
        c->Set(QStringLiteral("CTRL_MAND"), AFld->NotNull() && !pk ? Value(1) : Value());
    }
    c->Parent = p.Container;
    TCtrl* added = c.get();
    Model->BeginChange();
    auto& list = p.Container->CtrlList;
    // An index past the end is clamped to the list size, so the control is appended.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(p.Index, list.size())), std::move(c));
    Model->EndChange();
    Changed(added);
    return added;
}

void TPnCrdDesig::DeleteFocused()
{
    TCtrl* f = Focused();
    if (!f || !f->Parent)
        return;
    const TCtrl* parent = f->Parent;
    delete marker_;
    Model->BeginChange();
    Crd()->DeleteCtrl(f);
    Model->EndChange();
    Changed(parent);
}

void TPnCrdDesig::RenameFocused(const QString& AName)
{
    TCtrl* f = Focused();
    if (!f)
        return;
    f->Set(QStringLiteral("CTRL_NAME"), AName.isEmpty() ? Value() : Value(AName));
    Changed(f);
}

void TPnCrdDesig::Ask(TCtrlType AKind)
{
    QString name;
    // A cancelled prompt or a blank name adds nothing; the name is stored trimmed.
    if (!PromptString(this, QString::fromUtf8(WordsOf(AKind).adding), name, 100) || name.trimmed().isEmpty())
        return;
    AddCtrl(AKind, name.trimmed());
}

void TPnCrdDesig::AskRename()
{
    const TCtrl* f = Focused();
    // Kinds without rename words, the field editors, cannot be renamed.
    if (!f || !WordsOf(f->CtrlType).renaming)
        return;
    QString name = f->Name();
    if (PromptString(this, QString::fromUtf8(WordsOf(f->CtrlType).renaming), name, 100))
        RenameFocused(name.trimmed());
}

void TPnCrdDesig::MoveBy(int ADx, int ADy, bool AControlOnly)
{
    TCtrl* f = Focused();
    if (!f)
        return;
    // The label moves unless AControlOnly is set; the control moves only for positioned kinds. A
    // move that takes either past an edge is refused whole: with LLeft 4 and a step of -8, neither
    // part moves.
    const bool label = !AControlOnly && f->HasLabel();
    const bool control = IsPositionedKind(f->CtrlType);
    // Nothing goes past the card's top or left edge.
    if ((label && (f->LLeft() + ADx < 0 || f->LTop() + ADy < 0)) ||
        (control && (f->CLeft() + ADx < 0 || f->CTop() + ADy < 0)))
        return;
    if (label) {
        f->Set(QStringLiteral("CTRL_LLEFT"), f->LLeft() + ADx);
        f->Set(QStringLiteral("CTRL_LTOP"), f->LTop() + ADy);
    }
    if (control) {
        f->Set(QStringLiteral("CTRL_CLEFT"), f->CLeft() + ADx);
        f->Set(QStringLiteral("CTRL_CTOP"), f->CTop() + ADy);
    }
    Changed(f);
}

void TPnCrdDesig::SizeBy(int ADw, int ADh)
{
    TCtrl* f = Focused();
    if (!f)
        return;
    // Width stops at kStep and height at kLine - 1; Changed runs even when no value changed, so
    // the card is rebuilt anyway.
    if (ADw && IsWidthSizedKind(f->CtrlType) && f->CWidth() + ADw >= kStep)
        f->Set(QStringLiteral("CTRL_CWIDTH"), f->CWidth() + ADw);
    if (ADh && IsHeightSizedKind(f->CtrlType) && f->CHeight() + ADh >= kLine - 1)
        f->Set(QStringLiteral("CTRL_CHEIGHT"), f->CHeight() + ADh);
    Changed(f);
}

void TPnCrdDesig::SetFlag(const char* AColumn, bool AOn)
{
    if (TCtrl* f = Focused())
        f->Set(QString::fromLatin1(AColumn), AOn ? Value(1) : Value());
}

void TPnCrdDesig::SwitchTo(TCtrlType AKind)
{
    TCtrl* f = Focused();
    if (!f || f->CtrlType == AKind)
        return;
    SwitchKind(db(), *f, AKind);
    Changed(f);
}

void TPnCrdDesig::Save()
{
    TCrd* crd = Crd();
    if (!crd)
        return;
    const double scale = card_->PnCtrl->Scale;
    // Live pixels go back to 96 dots per inch: a card 900 pixels wide at scale 1.5 is stored as
    // 600.
    auto at96 = [scale](int v) { return Value(static_cast<long long>(std::lround(v / scale))); };
    CheckCardBeforeSave(*crd);
    crd->Set(QStringLiteral("CRD_WIDTH"), at96(card_->width()));
    crd->Set(QStringLiteral("CRD_CTRLHEIGHT"), at96(card_->PnCtrl->height()));
    if (card_->WinDetBk)
        crd->Set(QStringLiteral("CRD_DETHEIGHT"), at96(card_->WinDetBk->height()));
    {
        WaitCursor wait;
        crd->SaveDesigned();
    }
    // OnSaved gets the layout's id; the configurator uses it to refresh that row.
    if (OnSaved)
        OnSaved(crd->Id());
}

std::unique_ptr<QMenu> TPnCrdDesig::CreateMenu()
{
    const TCtrl* f = Focused();
    if (!f || !card_)
        return nullptr;
    const TCtrlType k = f->CtrlType;
    // A kind outside these groups is reported through RaiseMsgFmt with its name.
    if (!(IsContainerKind(k) || IsEditorKind(k) || k == ctCheckBx || k == ctLabel || k == ctButtn))
        RaiseMsgFmt(QStringLiteral("TFmCrdDes.CreatePM: Неизвестный тип контрола \"%s\"."), {CtrlKindName(db(), k)});
    auto menu = std::make_unique<QMenu>(this);
    auto item = [this, &menu](const QString& AText, std::function<void()> AAction) {
        return menu->addAction(AText, this, Guarded(std::move(AAction)));
    };
    if (k == ctPageCon) {
        item(QString::fromUtf8(WordsOf(ctTab).add), [this] { Ask(ctTab); });
        item(QStringLiteral("Удалить панель вкладок"), [this] { DeleteFocused(); });
        return menu;
    }
    QMenu* fields = menu->addMenu(QStringLiteral("Добавить поле объекта"));
    for (TFld* fld : FieldsToAdd())
        fields->addAction(fld->Name(), this, Guarded([this, fld] { AddField(fld); }));
    // The field submenu is disabled when every field is already on the card or marked NoCrd.
    fields->setEnabled(!fields->isEmpty());
    // A tab container can be added only at the root or inside a tab.
    if (k == ctRoot || k == ctTab)
        item(QStringLiteral("Добавить панель вкладок"), [this] { AddCtrl(ctPageCon, QString()); });
    for (TCtrlType kind : {ctLabel, ctButtn, ctCheckBx, ctStrEdit})
        item(QString::fromUtf8(WordsOf(kind).add), [this, kind] { Ask(kind); });
    // The root's menu ends after the add items: it cannot be renamed or deleted.
    if (k == ctRoot)
        return menu;
    if (k == ctCheckBx || k == ctButtn)
        menu->addSeparator();
    const TKindWords& words = WordsOf(k);
    if (words.renameItem && !f->Fld)
        item(QString::fromUtf8(words.renameItem), [this] { AskRename(); });
    item(QString::fromUtf8(words.deleteItem), [this] { DeleteFocused(); });
    return menu;
}

}  // namespace korvanta
