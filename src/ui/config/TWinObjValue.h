#pragma once
// The value-template editor: the fields whose values, in order, fill an
// object's display text (each maybe in a parent object, through links).

#include "engine/metadata/TRecMeta.h"

#include <QDialog>

class QListView;
class QStringListModel;

namespace korvanta {

class TMyToolBar;

class TWinObjValue : public QDialog {
public:
    TWinObjValue(TObjList& AList, const QString& ACaption, QWidget* parent = nullptr);

    TObjList& List;
    TObj* Obj = nullptr;
    TObjValueList ObjValueList;  // the edited list; the caller copies it back after OK
    QListView* View;
    QStringListModel* Model;
    TMyToolBar* ToolBar;

    bool Execute(QWidget* AParent);
    // A line's text: the captions of the links on the way, each followed by ">", then the field's.
    QString EntryText(const TTmplEntry& AEntry) const;
    // Appends the field (with its links) as the last entry.
    void Append(TFld* AFld, const TFldList& APath);
    // "Добавить": a field from the chooser.
    void Add();
    // "Удалить", after its question.
    void DeleteFocused();
    void Shown();

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

}  // namespace korvanta
