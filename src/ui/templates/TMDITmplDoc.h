#pragma once
// The document templates' designer: the templates on the left; on the right
// the focused template's document, object and fields. The word processor is
// a program of its own: "Создать" and "Открыть" open the template's file in
// it, and "Вставить" copies a field's placeholder to paste there. The checks
// of the field trees are the fields the template fills: the object's own
// (reached through links as well) and, per child link, the columns of that
// link's table. "Сохранить" writes them with the template's file and object.

#include "engine/documents/TTmplDoc.h"
#include "ui/common/TWindowRegistry.h"

#include <QWidget>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTreeView;

namespace korvanta {

class TFldTreeChkModel;
class TMyToolBar;
class TPnTbl;

// A field tree of the template with its "Вставить".
class TTmplFldTree : public QWidget {
public:
    TTmplFldTree(TObjList& AList, const Value& ADepId, QWidget* parent = nullptr);
    const Value DepId;  // Null: the object's own fields
    TFldTreeChkModel* Model;
    QTreeView* Tree;
    QPushButton* InsertButton;
    std::function<void()> OnInsert;
    void UpdateButton();
};

class TMDITmplDoc : public QWidget {
public:
    explicit TMDITmplDoc(TDB& db, QWidget* parent = nullptr);

    TPnTbl* PnTbl;
    TTmplDoc Tmpl;
    TMyToolBar* ToolBar;
    QComboBox* ObjBox;
    TTmplFldTree* Fields;
    QTabWidget* Tables;
    // What was last copied, and where to paste it.
    QLabel* Hint;
    // Chooses a Word document to save (ASave) or to open; empty when the user
    // gave up. Tests answer in the dialog's place.
    std::function<QString(bool ASave)> AskFile;

    // The focused template loaded, with what the user may do with it.
    void FocusChanged();
    // The object chosen in the selector (its place there, -1: none).
    void ChangeObj(int AIndex);
    void CreateDoc();
    void OpenDoc();
    void SaveDoc();
    void CloseDoc();
    // The focused field of the tree marked and its placeholder copied.
    void Insert(TTmplFldTree& ATree);
    // The trees: "Поля" first, then one per tab.
    std::vector<TTmplFldTree*> Trees() const;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void ShowTrees();
    void SetEditable(bool AOn);
    void OpenInWordProcessor();
    std::vector<TObj*> objs_;
    bool loading_ = false;
};

}  // namespace korvanta
