#pragma once
// The field chooser of the formula and value-template editors: the object's
// fields, and through each link the fields of the object it points to. The
// result is a field with the links that lead to it.

#include "catalogue/TObj.h"

#include <QDialog>

class QTreeView;

namespace korvanta {

class TFldTreeChkModel;

class TFmSelFld : public QDialog {
public:
    TFmSelFld(TObjList& AList, QWidget* parent = nullptr);
    void Init(TObj* AObj);
    // True on OK; Fld and Path then hold the choice.
    bool Execute(QWidget* AParent);
    // OK: refused without a field chosen, the window stays.
    void Accept();

    TFld* Fld = nullptr;
    TFldList Path;
    QTreeView* Tree;
    TFldTreeChkModel* Model;
};

}  // namespace korvanta
