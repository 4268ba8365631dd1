#pragma once
// The formula editor of a computed field: the formula as a tree of nodes
// (functions with their arguments below them, fields, constants), built by
// the context menu and by dragging, checked when it closes. And the card
// that asks for a constant: its type, then the value in that type's editor.

#include "catalogue/TObj.h"
#include "ui/common/TNodeTreeModel.h"

#include <QDialog>
#include <set>

class QComboBox;
class QFormLayout;
class QMenu;
class QTreeView;

namespace korvanta {

// The nodes of a formula; a collapsed node reads as its whole sub-expression,
// an open one as itself.
class TFrmlTreeModel : public TNodeTreeModel<TFrmlIt> {
public:
    TFrmlTreeModel(TDB& ADB, TFrml& AFrml, QObject* parent = nullptr);
    std::set<const TFrmlIt*> Expanded;

protected:
    QString Text(const TFrmlIt& ANode) const override;
    bool CanDrop(const TFrmlIt& ADragged, const TFrmlIt& ATarget) const override;
    void Drop(TFrmlIt& ADragged, TFrmlIt& ATarget) override;
    void Dropped(TFrmlIt& ANode) override;

private:
    TDB& db_;
    TFrml& frml_;

public:
    std::function<void(TFrmlIt&)> OnDropped;
};

class TFmFrml : public QDialog {
public:
    TFmFrml(TObjList& AList, const QString& ACaption, QWidget* parent = nullptr);

    TObjList& List;
    TObj* Obj = nullptr;
    TFrml Frml;  // the working copy; the caller copies it back after OK
    bool Modified = false;
    QTreeView* Tree;
    TFrmlTreeModel* Model;

    // Shows the formula given to Frml; true when closed with OK.
    bool Execute(QWidget* AParent);
    TFrmlIt* FocusedFrmlIt() const;
    void Focus(const TFrmlIt* ANode);

    // The menu's three kinds of node.
    enum TNodeKind { nkFunc, nkField, nkValue };
    // The node asked of the user (a function, a field, a constant); none when cancelled.
    std::unique_ptr<TFrmlIt> AskNode(TNodeKind AKind);
    // Adds the node under the focused one (or as the root), or with AChange
    // makes the focused node that node, keeping its children.
    void Apply(std::unique_ptr<TFrmlIt> ANode, bool AChange);
    void DeleteFocused();
    // OK with its questions; stays open when one is cancelled.
    void Ok();
    // The menu as it would open over the tree now; none when it does not open.
    std::unique_ptr<QMenu> CreateMenu();

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Shown();
    QString KindCaption(TNodeKind AKind) const;
};

// The constant's card: the type (one usable in formulas), then its value
// in the editor of that type; without a type the value cannot be typed.
class TFmCrdFrmlValue : public QDialog {
public:
    TFmCrdFrmlValue(TObjList& AList, QWidget* parent = nullptr);
    TObjList& List;
    QComboBox* Type;
    QWidget* ValueControl = nullptr;

    TFldType ChosenType() const;
    void SetType(TFldType AType);
    // The value as typed, converted to the type (refused with the reason).
    Value ChosenValue() const;
    // OK: a type is required and the value must be one of it.
    void Ok();

private:
    void RebuildValue();
    QFormLayout* form_;
};

}  // namespace korvanta
