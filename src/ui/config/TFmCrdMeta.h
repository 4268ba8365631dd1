#pragma once
// The cards and lists of the metadata tables. A metadata card is an ordinary
// card (TFmCrd) given the record that turns its row into the schema change
// (engine/metadata); it adds the items a field or a link has only on the
// card (a link's parent object and rule, the link field of a new link) and
// locks what an existing row may no longer change. A metadata list deletes
// through the same records: what is still used is refused with every use.

#include "ui/data/TFmCrd.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace korvanta {

class TRecMeta;

class TFmCrdMeta : public TFmCrd {
    Q_OBJECT
public:
    TFmCrdMeta(TObjList& AList, TObj* AObj, TCardMode AMode, QWidget* parent = nullptr);

    // Builds the card from the user's layout, with the card's own items.
    void InitMeta();
    // After SetRecId or SetDefaultValues: the card's own items show the
    // record, and the locks follow it.
    void ShowRecord();
    TRecMeta& Meta() const;

    // The card's own items (null where the card has none).
    QComboBox* ParentObj = nullptr;  // field: a link's parent object; link: the child object
    QComboBox* Rule = nullptr;       // field: a link's delete rule
    QLineEdit* FldField = nullptr;   // link: the link field's column
    QLineEdit* FldName = nullptr;    // link: the link field's caption
    QCheckBox* FldNotNull = nullptr; // link: the link field is mandatory
    QLineEdit* Formula = nullptr;    // field: the formula's text
    QPushButton* FormulaBtn = nullptr;  // field: opens the formula editor
    void EditFormula();
    // object: the value template's fields, in their editor
    void EditTemplate();
    // field: the rules it is the receiver, source or second source of; each opens their list
    QPushButton* Triggers[3] = {nullptr, nullptr, nullptr};
    void OpenTriggers(int ARole);

private:
    void BuildItems();
    void ItemsToRecord();
    void ApplyLocks();
    void Lock(const char* AField, bool ALocked);
    bool showing_ = false;
};

// Gives a list of a metadata table its cards and its delete.
void AttachMetaCards(TPnTbl& APanel);

}  // namespace korvanta
