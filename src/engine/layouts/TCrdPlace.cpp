/*
 * Computes where the card designer places a new control, and carries out the designer's edits of
 * the control tree: dropping a control elsewhere in the tree, switching its kind within a group,
 * and checking a card before it is saved. PlaceNewCtrl derives a label position, a rectangle and a
 * tree position from the focused control, its container and that container's other controls
 * standing in the same column. DropCtrl moves a control's unique_ptr from one CtrlList to another
 * and repoints its Parent, so Parent and list membership stay in step.
 */
#include "TCrdPlace.h"

#include "catalogue/NestedSet.h"
#include "db/TDB.h"

#include <algorithm>
#include <functional>

namespace korvanta {

namespace {

// kLine is the step from one line of controls to the next; kLineHeight is one line's height, and a
// memo's height divided by it gives the memo's line count.
constexpr int kLine = 22, kLineHeight = 21;

// How far below a control the next line starts: one line, or as many as a memo is high.
int LinesBelow(const TCtrl& c)
{
    // Example: a memo 63 high spans 63 / 21 = 3 lines, so the next line starts 66 below it; a memo
    // lower than 21 still counts as one line (22).
    return c.CtrlType == ctStrMemo ? std::max(1, c.CHeight() / kLineHeight) * kLine : kLine;
}

// The control of the container that stands in the focused one's column (the
// same control left), at or above it, of the wanted group, with the lowest label.
const TCtrl* ColumnNeighbour(const TCtrl& AContainer, const TCtrl& AFocused, bool (*AGroup)(TCtrlType))
{
    // Only the container's direct children count. The focused control itself passes the test when
    // it belongs to the group, so with nothing above it in its column it is its own neighbour.
    const TCtrl* best = nullptr;
    for (const auto& c : AContainer.CtrlList) {
        if (!AGroup(c->CtrlType) || c->CLeft() != AFocused.CLeft() || c->CTop() > AFocused.CTop())
            continue;
        // On equal label tops the first one in list order stays.
        if (!best || c->LTop() > best->LTop())
            best = c.get();
    }
    return best;
}

}  // namespace

bool IsContainerKind(TCtrlType k)
{
    return k == ctRoot || k == ctPageCon || k == ctTab;
}

bool IsEditorKind(TCtrlType k)
{
    // Relies on the enum's order: every kind declared from ctStrEdit to ctDateTime counts as an
    // editor.
    return k >= ctStrEdit && k <= ctDateTime;
}

bool IsPositionedKind(TCtrlType k)
{
    return k == ctPageCon || IsEditorKind(k) || k == ctCheckBx || k == ctButtn;
}

bool IsWidthSizedKind(TCtrlType k)
{
    return IsPositionedKind(k) && k != ctCheckBx;
}

bool IsHeightSizedKind(TCtrlType k)
{
    return k == ctPageCon || k == ctStrMemo;
}

bool IsWideEditorKind(TCtrlType k)
{
    // ctStrEdit through ctStrPhone by enum order, plus the two link kinds.
    return (k >= ctStrEdit && k <= ctStrPhone) || k == ctObjEditBtn || k == ctObjComboBox;
}

bool IsNumberEditorKind(TCtrlType k)
{
    return k == ctInteg || k == ctNum182 || k == ctNum183 || k == ctNum184;
}

bool KindHasLabel(TCtrlType k, bool AHasField)
{
    if (AHasField && k != ctCheckBx)
        return true;
    return k == ctLabel || IsEditorKind(k);
}

TCtrlPlace PlaceNewCtrl(TCtrl& F, TCtrlType AKind, bool AHasField, int AFocusedWidth)
{
    TCtrlPlace p;
    const bool fContainer = IsContainerKind(F.CtrlType);
    // The label and width neighbours are looked for among this container's controls: the focused
    // control itself when it is a container or has no parent, else its parent.
    TCtrl& container = fContainer || !F.Parent ? F : *F.Parent;
    const bool fLabel = F.HasLabel();
    const bool fPositioned = IsPositionedKind(F.CtrlType);

    // Example: a focused text edit with its label at LTop 11 and its control at CLeft 120, CTop 8
    // gives a new labelled editor LTop 11 + 22 = 33, CTop 8 + 22 = 30, CLeft 120.
    if (KindHasLabel(AKind, AHasField)) {
        const TCtrl* n = ColumnNeighbour(container, F, IsEditorKind);
        p.LLeft = n ? n->LLeft() : 8;
        // Below a labelled control the label moves down as far as that control does. In a
        // container it starts at 11. Below an unlabelled control it goes one line plus 3 below
        // that control's top.
        if (fLabel)
            p.LTop = F.LTop() + LinesBelow(F);
        else
            p.LTop = fContainer ? 11 : F.CTop() + kLine + 3;
    }
    if (IsPositionedKind(AKind)) {
        // A page control always starts at the margin 8. Other kinds take the focused control's
        // column, or 120 when the focused control has no rectangle of its own.
        p.CLeft = AKind == ctPageCon ? 8 : fPositioned ? F.CLeft() : 120;
        // Under a focused control that is neither positioned nor labelled (a container), the
        // control starts at 8. Under a labelled one it starts 19 below that label's top, which is
        // one line down less the 3 by which labels stand below their controls (11 against 8).
        if (fPositioned)
            p.CTop = F.CTop() + LinesBelow(F);
        else
            p.CTop = fLabel ? F.LTop() - 3 + kLine : 8;
    }

    // Widths by kind; a check box, a label and a tab have their own.
    if (AKind == ctButtn) {
        // Copies the focused control's width when that control is also a button, else 80.
        p.CWidth = F.CtrlType == ctButtn ? F.CWidth() : 80;
    } else if (IsWideEditorKind(AKind)) {
        const TCtrl* n = ColumnNeighbour(container, F, IsWideEditorKind);
        // Example: under a column whose lowest wide editor is 300 wide, a new edit gets 300; with
        // no such editor, 240.
        p.CWidth = n ? n->CWidth() : 240;
    } else if (AKind == ctDate) {
        p.CWidth = 120;
    } else if (AKind == ctDateTime) {
        p.CWidth = 152;
    } else if (IsNumberEditorKind(AKind)) {
        const TCtrl* n = ColumnNeighbour(container, F, IsNumberEditorKind);
        p.CWidth = n ? n->CWidth() : 120;
    } else if (AKind == ctPageCon) {
        // A focused width of 400 gives 384; a focused width under 16 gives 0, not a negative
        // width.
        p.CWidth = std::max(0, AFocusedWidth - 16);
    }
    // Heights: a page control is seven lines high, a memo (made only by
    // switching an edit's kind) starts one line high.
    if (AKind == ctPageCon)
        p.CHeight = 154;
    else if (AKind == ctStrMemo)
        p.CHeight = kLineHeight;

    // Into a container as its first control (a tab as a page control's last),
    // else right after the focused one.
    if (fContainer) {
        p.Container = &F;
        // Appending to a page control keeps its tabs in creation order. Into the root or a tab,
        // the new control goes first.
        p.Index = F.CtrlType == ctPageCon ? F.CtrlList.size() : 0;
    } else {
        p.Container = &container;
        p.Index = 0;
        // Index ends one past the focused control; if it is not among the container's controls,
        // the new one goes first.
        for (size_t i = 0; i < container.CtrlList.size(); ++i)
            if (container.CtrlList[i].get() == &F)
                p.Index = i + 1;
    }
    return p;
}

namespace {

bool Within(const TCtrl& ANode, const TCtrl& AAncestor)
{
    // Walks the Parent links up to the root; it is also true when ANode is AAncestor itself.
    for (const TCtrl* p = &ANode; p; p = p->Parent)
        if (p == &AAncestor)
            return true;
    return false;
}

std::unique_ptr<TCtrl> Take(TCtrl& ACtrl)
{
    // ACtrl must have a parent; CanDropCtrl refuses the root before this is reached.
    return TakeChild(ACtrl.Parent->CtrlList, &ACtrl);
}

size_t IndexIn(const TCtrl& AParent, const TCtrl& ACtrl)
{
    for (size_t i = 0; i < AParent.CtrlList.size(); ++i)
        if (AParent.CtrlList[i].get() == &ACtrl)
            return i;
    // Not found yields the list size, which is the append position.
    return AParent.CtrlList.size();
}

}  // namespace

bool CanDropCtrl(const TCtrl& ADragged, const TCtrl& ATarget)
{
    // A drop into its own subtree would make the control its own ancestor and cut that subtree off
    // from the root.
    if (!ADragged.Parent || &ADragged == &ATarget || Within(ATarget, ADragged))
        return false;
    // A tab moves only among the controls of its own parent.
    if (ADragged.CtrlType == ctTab)
        return ATarget.Parent == ADragged.Parent;
    return true;
}

void DropCtrl(TCtrl& ADragged, TCtrl& ATarget)
{
    if (!CanDropCtrl(ADragged, ATarget))
        return;
    TCtrl* into = nullptr;
    const TCtrl* before = nullptr;
    if (ATarget.Parent == ADragged.Parent) {
        into = ATarget.Parent;
        before = &ATarget;
    } else if (ATarget.CtrlType == ctRoot || ATarget.CtrlType == ctTab) {
        into = &ATarget;
    } else {
        into = ATarget.Parent;
        before = &ATarget;
    }
    // Among its siblings it takes the target's place, whichever side it came from.
    const bool sibling = ATarget.Parent == ADragged.Parent;
    // This is computed before removal, since Take shifts the later siblings. Example: in [A, B,
    // C], dragging A onto C: A is above C, removal leaves [B, C], C is at 1, at becomes 2, giving
    // [B, C, A]; dragging C onto A gives at 0 and [C, A, B].
    const bool fromAbove = sibling && IndexIn(*into, ADragged) < IndexIn(*into, ATarget);
    std::unique_ptr<TCtrl> moved = Take(ADragged);
    size_t at = before ? IndexIn(*into, *before) : into->CtrlList.size();
    if (fromAbove)
        ++at;
    moved->Parent = into;
    // std::min keeps the insert position within the list.
    into->CtrlList.insert(into->CtrlList.begin() + static_cast<std::ptrdiff_t>(std::min(at, into->CtrlList.size())),
                          std::move(moved));
}

std::vector<TCtrlType> InterchangeableKinds(TCtrlType k)
{
    const std::vector<TCtrlType> texts{ctStrEdit, ctStrMemo, ctStrSkype, ctStrFile, ctStrSite, ctStrEmail, ctStrPhone};
    const std::vector<TCtrlType> links{ctObjEditBtn, ctObjComboBox};
    // The returned group includes k itself.
    for (const auto& group : {texts, links})
        if (std::find(group.begin(), group.end(), k) != group.end())
            return group;
    return {};
}

void SwitchKind(TDB& db, TCtrl& ACtrl, TCtrlType AKind)
{
    const std::vector<TCtrlType> kinds = InterchangeableKinds(ACtrl.CtrlType);
    // The group is empty for any kind outside both groups, so such a kind is never switched.
    if (std::find(kinds.begin(), kinds.end(), AKind) == kinds.end())
        RaiseMsgFmt(QStringLiteral("Тип контрола \"%s\" нельзя сменить на \"%s\"."),
                    {CtrlKindName(db, ACtrl.CtrlType), CtrlKindName(db, AKind)});
    ACtrl.CtrlType = AKind;
    // The stored kind is the database's code, kept in step with the in-memory CtrlType.
    ACtrl.Set(QStringLiteral("CTRLTYPE_ID"), db.CtrlTypeToCode(AKind));
    // Any kind but a memo gets a null height.
    ACtrl.Set(QStringLiteral("CTRL_CHEIGHT"), AKind == ctStrMemo ? Value(kLineHeight) : Value());
}

void CheckCardBeforeSave(const TCrd& ACrd)
{
    // Only the USR object's card with SId Auth is checked; every other card passes.
    if (!ACrd.Obj || ACrd.Obj->Table() != u"USR" || ACrd.SId() != u"Auth")
        return;
    for (const char* field : {"USR_LOGIN", "USR_PAS"}) {
        const TFld* f = ACrd.Obj->GetFldByField(QString::fromLatin1(field));
        bool placed = false;
        // Goes through the whole tree, nested containers included, comparing field pointers;
        // std::function lets the lambda call itself.
        std::function<void(const TCtrl&)> walk = [&](const TCtrl& n) {
            placed = placed || n.Fld == f;
            for (const auto& c : n.CtrlList)
                walk(*c);
        };
        if (ACrd.RootCtrl)
            walk(*ACrd.RootCtrl);
        // Each missing field raises its own message, the login first.
        if (!placed)
            RaiseMsgFmt(QStringLiteral("Поле \"%s\" должно быть на карточке."), {f->Name()});
    }
}

}  // namespace korvanta
