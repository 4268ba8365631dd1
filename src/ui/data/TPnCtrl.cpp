/*
 * Builds and drives the control tree of a card panel. Init walks the card's layout from its root
 * item. CreateWinCtrl picks a control for each item, and CreateControls makes its widget under the
 * parent's host, binds it to the record item of its field and recurses into page containers and
 * tabs. All flattens the tree depth first, and every lookup, read-only rule, check and clearing
 * runs over that flat list. SetRecId and SetDefaultValues change the record first, then refresh
 * each bound control and reapply the read-only rules.
 */
#include "TPnCtrl.h"

#include "TWinCtrlKinds.h"
#include "db/TDB.h"

namespace korvanta {

namespace {

using Maker = std::unique_ptr<TWinCtrl> (*)(TPnCtrl&, TCtrl*, TWinCtrl*);

// One instantiation per control class gives both kind tables plain function pointers of one
// signature, so a lookup is a linear scan of pairs.
template <class Kind>
std::unique_ptr<TWinCtrl> Make(TPnCtrl& owner, TCtrl* ctrl, TWinCtrl* parent)
{
    return std::make_unique<Kind>(owner, ctrl, parent);
}

// The control of each kind of layout item.
const std::pair<TCtrlType, Maker> kKinds[] = {
    {ctRoot, Make<TWinCtrlRoot>},         {ctPageCon, Make<TWinCtrlPageCon>}, {ctTab, Make<TWinCtrlTab>},
    {ctLabel, Make<TWinCtrlLabel>},       {ctButtn, Make<TWinCtrlButton>},    {ctStrEdit, Make<TWinCtrlText>},
    {ctStrMemo, Make<TWinCtrlMemo>},      {ctStrSkype, Make<TWinCtrlEdBt>},   {ctStrFile, Make<TWinCtrlEdBt>},
    {ctStrSite, Make<TWinCtrlEdBt>},      {ctStrEmail, Make<TWinCtrlEdBt>},   {ctStrPhone, Make<TWinCtrlEdBt>},
    {ctInteg, Make<TWinCtrlNumber>},      {ctNum182, Make<TWinCtrlNumber>},   {ctNum183, Make<TWinCtrlNumber>},
    {ctNum184, Make<TWinCtrlNumber>},     {ctDate, Make<TWinCtrlDate>},       {ctDateTime, Make<TWinCtrlDate>},
    {ctCheckBx, Make<TWinCtrlCheck>},
};
// A link's field takes one of these.
const std::pair<TCtrlType, Maker> kLinkKinds[] = {
    {ctObjEditBtn, Make<TWinCtrlObjEditBtn>},
    {ctObjComboBox, Make<TWinCtrlObjComboBox>},
};

}  // namespace

TPnCtrl::TPnCtrl(std::unique_ptr<TRec> ARec, QWidget* parent) : QWidget(parent), Rec(std::move(ARec)) {}

TPnCtrl::~TPnCtrl()
{
    // Controls unhook from the record before it goes.
    RootWinCtrl.reset();
}

// The choice goes in a fixed order: the card's hook, then the link kinds for a foreign-key field,
// then the secret control, then the kind table. A link field is therefore never matched against
// kKinds, and a secret link field still gets a link control.
std::unique_ptr<TWinCtrl> TPnCtrl::CreateWinCtrl(TCtrl* ACtrl, TWinCtrl* AParent)
{
    // A hook that returns null leaves the item to the default choice below.
    if (OwnWinCtrl)
        if (std::unique_ptr<TWinCtrl> own = OwnWinCtrl(*this, ACtrl, AParent))
            return own;
    const TCtrlType kind = ACtrl->CtrlType;
    TFld* f = ACtrl->Fld;
    if (f && f->FldType() == ftFK) {
        for (const auto& [k, make] : kLinkKinds)
            if (k == kind)
                return make(*this, ACtrl, AParent);
        RaiseMsgFmt(QStringLiteral("TPnCtrl.CreateWinCtrl: Неизвестный тип контрола \"%s\" для создания поля-ссылки."),
                    {CtrlKindName(Rec->db(), kind)});
    }
    // This sits before the kind table, so a secret field of any kind, for example ctStrEdit, gets
    // the password control instead of its kind's.
    if (f && f->Secret())
        return std::make_unique<TWinCtrlPas>(*this, ACtrl, AParent);
    for (const auto& [k, make] : kKinds)
        if (k == kind)
            return make(*this, ACtrl, AParent);
    RaiseUnknownKind(Rec->db(), "TWinCtrl.CreateControl", kind);
}

// Crd and Scale are stored before the early return, so Rebuild can repeat Init even for a layout
// with no root; with no root, no control is made and RootWinCtrl stays empty.
void TPnCtrl::Init(TCrd& ACrd, double AScale)
{
    Crd = &ACrd;
    Scale = AScale;
    if (!ACrd.RootCtrl)
        return;
    // The root has no parent control and builds its widget in the panel itself; every other
    // control is hosted by its parent's Host().
    RootWinCtrl = CreateWinCtrl(ACrd.RootCtrl.get(), nullptr);
    RootWinCtrl->CreateControl(this, AScale);
    CreateControls(*RootWinCtrl, *ACrd.RootCtrl);
}

void TPnCtrl::Rebuild()
{
    // The control tree goes first, while the widgets still exist; then each direct child widget of
    // the panel is deleted before Init builds everything anew.
    RootWinCtrl.reset();
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete w;
    if (Crd)
        Init(*Crd, Scale);
}

void TPnCtrl::CreateControls(TWinCtrl& AParent, TCtrl& ACtrl)
{
    for (auto& c : ACtrl.CtrlList) {
        std::unique_ptr<TWinCtrl> w = CreateWinCtrl(c.get(), &AParent);
        w->CreateControl(AParent.Host(), Scale);
        // A field with no item in the record leaves the control unbound, and SetRecId and
        // SetDefaultValues then skip it.
        if (c->Fld)
            if (TRecItem* item = Rec->RecItemByFld(c->Fld))
                w->Bind(item);
        // The reference is taken before the move, since w is empty once pushed.
        TWinCtrl& ref = *w;
        AParent.Children.push_back(std::move(w));
        // Only page containers and tabs have their nested items built; nested items of any other
        // kind are not walked.
        if (c->CtrlType == ctPageCon || c->CtrlType == ctTab)
            CreateControls(ref, *c);
    }
}

// Pre-order and without the root itself: for root → page → {tab A → label, tab B}, the list is
// page, tab A, label, tab B.
std::vector<TWinCtrl*> TPnCtrl::All() const
{
    std::vector<TWinCtrl*> out;
    std::function<void(TWinCtrl&)> walk = [&](TWinCtrl& w) {
        for (auto& c : w.Children) {
            out.push_back(c.get());
            walk(*c);
        }
    };
    if (RootWinCtrl)
        walk(*RootWinCtrl);
    return out;
}

// The first match in All's order wins; no match gives null.
TWinCtrl* TPnCtrl::Find(const std::function<bool(const TWinCtrl&)>& AMatch) const
{
    for (TWinCtrl* w : All())
        if (AMatch(*w))
            return w;
    return nullptr;
}

TWinCtrl* TPnCtrl::GetWinCtrlByFld(const TFld* AFld) const
{
    return Find([&](const TWinCtrl& w) { return w.Fld() == AFld; });
}

TWinCtrl* TPnCtrl::GetWinCtrlByField(const QString& AField) const
{
    return Find([&](const TWinCtrl& w) { return w.Fld() && w.Fld()->Field() == AField; });
}

TWinCtrl* TPnCtrl::GetWinCtrlByCtrlSId(const QString& ASId) const
{
    return Find([&](const TWinCtrl& w) { return w.Ctrl->SId() == ASId; });
}

void TPnCtrl::SetRecId(const Value& AId)
{
    Rec->SetRecId(AId);
    for (TWinCtrl* w : All())
        if (w->RecItem)
            w->RecItemChange(*w->RecItem);
    ApplyReadOnly();
}

void TPnCtrl::SetDefaultValues(TDep* ADep, const Value& AParentId)
{
    Rec->SetDefaultValues(ADep, AParentId);
    for (TWinCtrl* w : All())
        if (w->RecItem)
            w->RecItemChange(*w->RecItem);
    ApplyReadOnly();
}

// A control is read-only when its field is a primary key, a link to an object with a tree, or has
// a non-empty formula. Otherwise a new record uses the item's ROAdd flag, and an existing one uses
// ROEdt or the lack of edit access. Example: an existing record without aEdit makes every control
// read-only, while a new record ignores access.
void TPnCtrl::ApplyReadOnly()
{
    const bool isNew = Rec->New;
    const bool mayEdit = isNew || Rec->CanAcc(aEdit);
    for (TWinCtrl* w : All()) {
        TFld* f = w->Fld();
        bool ro = false;
        if (f) {
            ro = f->FldType() == ftPK || (f->FldType() == ftFK && f->FKObj && f->FKObj->Tree()) ||
                 (f->HasFrml() && !f->Frml.IsEmpty());
        }
        ro = ro || (isNew ? w->Ctrl->ROAdd() : (w->Ctrl->ROEdt() || !mayEdit));
        w->SetReadOnly(ro);
    }
}

// This only ever sets read-only, on controls of virtual fields; nothing is made editable again
// here.
void TPnCtrl::DisableNotFltrFields()
{
    for (TWinCtrl* w : All())
        if (w->Fld() && w->Fld()->Virt())
            w->SetReadOnly(true);
}

// Controls are checked in All's order. One whose text cannot be read is shown before its error is
// raised on its widget. A null value in a mandatory control is reported with its caption.
void TPnCtrl::CheckValues()
{
    for (TWinCtrl* w : All()) {
        Value v;
        try {
            v = w->GetValue();
        } catch (const ExceptionPos& e) {
            w->ShowWC();
            RaiseMsg(e.message(), w->WinControl);
        }
        if (w->Ctrl->Mand() && v.isNull()) {
            w->ShowWC();
            RaiseMsgFmt(QStringLiteral("Поле \"%s\" обязательно к заполнению."), {w->Caption()}, w->WinControl);
        }
    }
}

// Stops at the first control that reports a change.
bool TPnCtrl::Modified() const
{
    for (TWinCtrl* w : All())
        if (w->Modified())
            return true;
    return false;
}

// Controls without a field, and those of virtual fields, keep their values.
void TPnCtrl::ClearValues()
{
    for (TWinCtrl* w : All())
        if (w->Fld() && !w->Fld()->Virt()) {
            w->Clear();
            // Each cleared control then goes through UserChanged, the path of an edit by the user.
            w->UserChanged();
        }
}

}  // namespace korvanta
