#pragma once
// Where the card designer puts a new control: below the focused one, in its
// column, as wide as the editors of that column, on the 8 / 22 pixel grid of
// the cards (96 dots per inch).

#include "TCrd.h"

#include <vector>

namespace korvanta {

// The groups of control kinds the designer's rules speak of.
bool IsContainerKind(TCtrlType AKind);    // root, page control, tab
bool IsPositionedKind(TCtrlType AKind);   // page control, editors, check box, button
bool IsWidthSizedKind(TCtrlType AKind);   // the positioned kinds but the check box
bool IsHeightSizedKind(TCtrlType AKind);  // page control, memo
bool IsEditorKind(TCtrlType AKind);       // text edit … date-time
bool IsWideEditorKind(TCtrlType AKind);   // the text kinds and the link kinds
bool IsNumberEditorKind(TCtrlType AKind);
// Whether a new control of the kind is drawn with a label (a field's control
// but a check box, a label, an editor).
bool KindHasLabel(TCtrlType AKind, bool AHasField);

// A new control's place: its label, its rectangle (a width or height of 0 is
// the kind's own), and where it goes in the control tree.
struct TCtrlPlace {
    int LLeft = 0, LTop = 0;
    int CLeft = 0, CTop = 0, CWidth = 0, CHeight = 0;
    TCtrl* Container = nullptr;
    size_t Index = 0;  // among the container's controls
};

// The place of a new control of a kind, the focused control being AFocused
// (the root when nothing else is); a page control takes the focused one's
// width as shown (AFocusedWidth) less 16.
TCtrlPlace PlaceNewCtrl(TCtrl& AFocused, TCtrlType AKind, bool AHasField, int AFocusedWidth);

// ---- the designer's control tree

// Whether a control dragged in the tree may be dropped on a node: not the
// root, not onto itself or into its own controls, a tab only onto a tab beside it.
bool CanDropCtrl(const TCtrl& ADragged, const TCtrl& ATarget);
// The drop: onto a control beside it, to that control's place; onto the root
// or a tab, into it as its last control; onto any other, into that one's
// container before it. Refused drops change nothing.
void DropCtrl(TCtrl& ADragged, TCtrl& ATarget);

// The kinds a control may be switched to: the text kinds among themselves,
// the link kinds likewise; none for the others.
std::vector<TCtrlType> InterchangeableKinds(TCtrlType AKind);
// Switches the kind, keeping the field and the place: a memo starts one line
// high, every other kind at its own height.
void SwitchKind(TDB& db, TCtrl& ACtrl, TCtrlType AKind);

// What a card must hold to be saved: the users' log-in card ("Auth") its
// login and password fields.
void CheckCardBeforeSave(const TCrd& ACrd);

}  // namespace korvanta
