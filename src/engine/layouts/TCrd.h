#pragma once
// Card layouts: a CRD row per layout of an object (or, found by identifier,
// of no object: the login card), the tree of its controls in CTRL with their
// rectangles at 96 dots per inch, and detail books (DETBK with DETBKDEP):
// the child lists shown as tabs under a card.

#include "catalogue/TObj.h"

#include <memory>
#include <vector>

namespace korvanta {

class TCtrl : public TSObj {
public:
    qint64 Lft() const { return IdOrZero(V(QStringLiteral("CTRL_LFT"))); }
    qint64 Rgt() const { return IdOrZero(V(QStringLiteral("CTRL_RGT"))); }
    int CLeft() const { return Int(QStringLiteral("CTRL_CLEFT")); }
    int CTop() const { return Int(QStringLiteral("CTRL_CTOP")); }
    int CWidth() const { return Int(QStringLiteral("CTRL_CWIDTH")); }
    int CHeight() const { return Int(QStringLiteral("CTRL_CHEIGHT")); }
    int LLeft() const { return Int(QStringLiteral("CTRL_LLEFT")); }
    int LTop() const { return Int(QStringLiteral("CTRL_LTOP")); }
    int LWidth() const { return Int(QStringLiteral("CTRL_LWIDTH")); }
    int LHeight() const { return Int(QStringLiteral("CTRL_LHEIGHT")); }
    QString Name() const { return V(QStringLiteral("CTRL_NAME")).asString(); }
    QString SId() const { return V(QStringLiteral("CTRL_SID")).asString(); }
    bool ROAdd() const { return Flag(QStringLiteral("CTRL_ROADD")); }
    bool ROEdt() const { return Flag(QStringLiteral("CTRL_ROEDT")); }
    bool Mand() const { return Flag(QStringLiteral("CTRL_MAND")); }

    TCtrlType CtrlType = ctNone;
    TFld* Fld = nullptr;
    TCtrl* Parent = nullptr;
    std::vector<std::unique_ptr<TCtrl>> CtrlList;

    // Whether the control is drawn with a label: field controls other than
    // check boxes, labels, and every kind from text edits to date-times.
    bool HasLabel() const;

private:
    int Int(const QString& column) const { return static_cast<int>(IdOrZero(V(column))); }
    bool Flag(const QString& column) const;
};

class TCrd : public TSObj {
public:
    // An empty card layout of the object (none: a card found by identifier only).
    TCrd(TObjList& list, TObj* AObj);
    TObjList& List;

    Value Id() const { return V(QStringLiteral("CRD_ID")); }
    QString Name() const { return V(QStringLiteral("CRD_NAME")).asString(); }
    QString SId() const { return V(QStringLiteral("CRD_SID")).asString(); }
    bool Def() const;
    int Width() const { return static_cast<int>(IdOrZero(V(QStringLiteral("CRD_WIDTH")))); }
    int HeightAtr() const { return static_cast<int>(IdOrZero(V(QStringLiteral("CRD_CTRLHEIGHT")))); }
    int HeightDet() const { return static_cast<int>(IdOrZero(V(QStringLiteral("CRD_DETHEIGHT")))); }

    TObj* Obj = nullptr;
    std::unique_ptr<TCtrl> RootCtrl;

    void LoadById(qint64 AId);
    // The card of Obj with that identifier; without Obj, a card of no object.
    void LoadBySId(const QString& ASId);
    void LoadByUser(qint64 AUserId);
    // A card of every field the object shows on cards, one under another, made in memory.
    void LoadDefault();

    // A control made in memory with its kind, label position, rectangle and caption.
    std::unique_ptr<TCtrl> CreateCtrl(TCtrlType ACtrlType, int ALLeft, int ALTop, int ACLeft, int ACTop, int ACWidth,
                                      int ACHeight, const QString& AName) const;
    void DeleteCtrl(TCtrl* ADelCtrl);
    // Width and heights of the CRD row; the control tree rewritten with new
    // keys. Both run in the caller's change transaction.
    void SaveCrd();
    void SaveTree();
    // The designer's save: what the card must hold is checked, then the card
    // row and its control tree are written in one transaction of their own.
    void SaveDesigned();

private:
    bool LoadHead(const QString& sql, const QString& param = QString(), const Value& value = Value());
    void LoadTree();
    TDB& db() const;
};

class TDetBk : public TSObj {
public:
    explicit TDetBk(TObjList& list);
    TObjList& List;

    Value Id() const { return V(QStringLiteral("DETBK_ID")); }
    QString Name() const { return V(QStringLiteral("DETBK_NAME")).asString(); }
    QString SId() const { return V(QStringLiteral("DETBK_SID")).asString(); }

    TObj* Obj = nullptr;
    TDepList DepList;  // the links shown as tabs, in position order
    bool Loaded = false;

    void LoadById(qint64 AId);
    void LoadBySId(TObj* AObj, const QString& ASId);
    // The user's book, else the default; none is no error (the card has no tabs).
    void LoadByUser(TObj* AObj, qint64 AUserId);

    // The links a data object's book may show: its child links whose child
    // object is not metadata, in the catalogue's order.
    static TDepList Candidates(const TObj& AObj);
    // The detail-book editor's save: the book's links become ALinks, in that
    // order, positions from 0, in a transaction of its own.
    void SaveLinks(const TDepList& ALinks);

private:
    bool LoadHead(const QString& sql, const QString& param = QString(), const Value& value = Value());
};

// The control kind a field gets on a new card.
TCtrlType FldTypeToCtrlType(TDB& db, TFldType AFldType);
// A kind's name for messages (its number when the database has no name for it).
QString CtrlKindName(TDB& db, TCtrlType AKind);

}  // namespace korvanta
