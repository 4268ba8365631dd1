#pragma once
// The indexes of one field for sorting, as the configurator's field list
// offers them ("Еще" → "Индексы поля..."): ascending and descending, made or
// dropped on OK; a key's or a link's own index is shown and kept.

#include "catalogue/TObj.h"

#include <QDialog>

class QCheckBox;

namespace korvanta {

class TFmIndex : public QDialog {
    Q_OBJECT
public:
    TFmIndex(TObjList& AList, TFld* AFld, QWidget* parent = nullptr);
    // Makes and drops what the boxes ask for; true when anything changed.
    bool Apply();

    QCheckBox* Asc = nullptr;
    QCheckBox* Desc = nullptr;

private:
    TObjList& list_;
    TFld* fld_;
    bool had_[2] = {false, false};
};

// Adds the command to the field lists' "Еще" menu.
void RegisterIndexCommand();

}  // namespace korvanta
