#pragma once
// The panel of a card's controls: the record and the control tree built
// from the card's layout. The record is given by the card: an object's
// record, or a metadata record that changes the schema as it is saved.

#include "TWinCtrl.h"

#include <QWidget>

namespace korvanta {

class TPnCtrl : public QWidget {
public:
    TPnCtrl(std::unique_ptr<TRec> ARec, QWidget* parent = nullptr);
    ~TPnCtrl() override;

    std::unique_ptr<TRec> Rec;
    std::unique_ptr<TWinCtrl> RootWinCtrl;
    TCrd* Crd = nullptr;
    double Scale = 1.0;
    bool AllowGrayed = false;

    void Init(TCrd& ACrd, double AScale);
    // The control of a layout item's kind (a secret field gets the secret's control).
    virtual std::unique_ptr<TWinCtrl> CreateWinCtrl(TCtrl* ACtrl, TWinCtrl* AParent);
    // A card's own control for an item, asked first; none: the kind's.
    std::function<std::unique_ptr<TWinCtrl>(TPnCtrl&, TCtrl*, TWinCtrl*)> OwnWinCtrl;
    // The controls made anew from the layout, after it changed (the card designer).
    void Rebuild();

    void SetRecId(const Value& AId);
    void SetDefaultValues(TDep* ADep, const Value& AParentId);
    // Every control's text is a value of its field, and mandatory ones are
    // filled; the first that is not gets the focus and names itself.
    void CheckValues();
    bool Modified() const;
    void ClearValues();
    // The rules of which controls may be edited, for the record as it is now.
    void ApplyReadOnly();
    void DisableNotFltrFields();

    TWinCtrl* GetWinCtrlByFld(const TFld* AFld) const;
    TWinCtrl* GetWinCtrlByField(const QString& AField) const;
    TWinCtrl* GetWinCtrlByCtrlSId(const QString& ASId) const;
    // Every control, depth first.
    std::vector<TWinCtrl*> All() const;

private:
    void CreateControls(TWinCtrl& AParent, TCtrl& ACtrl);
    TWinCtrl* Find(const std::function<bool(const TWinCtrl&)>& AMatch) const;
};

}  // namespace korvanta
