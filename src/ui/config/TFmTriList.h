#pragma once
// The aggregation rules of one field in one role (receiver, source, second
// source): their list, the card of a new rule, and the confirmation of a
// deletion with its choice to recalculate. A rule is not changed in place:
// it is deleted and added again.

#include "engine/metadata/TRecMeta.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace korvanta {

class TPnTbl;

class TFmTriList : public QDialog {
    Q_OBJECT
public:
    TFmTriList(TObjList& AList, TFld* AFld, TTriRole ARole, QWidget* parent = nullptr);
    TPnTbl* List;
    TFld* const Fld;
    const TTriRole Role;
    // The rules shown (the field card's counter takes it).
    int Count() const;
};

// The card of a new rule, from the side of one field.
class TFmCrdTri : public QDialog {
    Q_OBJECT
public:
    TFmCrdTri(TObjList& AList, TFld* AFld, TTriRole ARole, QWidget* parent = nullptr);
    TTriCard Card;
    QComboBox* Type;
    QComboBox* Link;
    QComboBox* Other;   // the receiver (source roles) or the source (receiver role)
    QComboBox* Other2;  // the second source, or the other source
    QSpinBox* Pos;
    QCheckBox* Recalc;
    // OK: the rule's checks, the question about formulas, then the rule and its triggers.
    void SaveCrd();
    qint64 TriId = 0;

private:
    void ToCard();
    void FromCard();
    TObjList& list_;
    bool showing_ = false;
};

// The delete's confirmation: whether the receivers are recalculated.
bool ConfirmTriDelete(QWidget* AParent, bool& ARecalc);

// The caption of a role's counter on the field card.
QString TriRoleCaption(TTriRole ARole);

}  // namespace korvanta
