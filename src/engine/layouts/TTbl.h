#pragma once
// Table layouts: a TBL row per layout of an object (or of a link's child
// list), its tree of columns in TBLIT (a link column is a group of columns
// of the parent), and per user the width and position of each column
// (TBLITUSR). Loaded by id, by identifier or for a user (the user's choice,
// else the default), saved whole.

#include "catalogue/TObj.h"
#include "engine/records/TSQL.h"

#include <memory>
#include <vector>

namespace korvanta {

// The current user's width and position of one column (TBLITUSR); Id is Null
// while the user has no row.
class TTblItUsr : public TSObj {
public:
    Value Id() const { return V(QStringLiteral("TBLITUSR_ID")); }
    Value Width() const { return V(QStringLiteral("TBLITUSR_WIDTH")); }
    Value Pos() const { return V(QStringLiteral("TBLITUSR_POS")); }
    void SetWidth(const Value& v) { Set(QStringLiteral("TBLITUSR_WIDTH"), v); }
    void SetPos(const Value& v) { Set(QStringLiteral("TBLITUSR_POS"), v); }
};

// A column of a layout, or a group: an item whose field is a link holds
// columns of the link's parent object.
class TTblIt : public TSObj {
public:
    Value Id() const { return V(QStringLiteral("TBLIT_ID")); }
    Value TblId() const { return V(QStringLiteral("TBL_ID")); }
    qint64 Lft() const { return IdOrZero(V(QStringLiteral("TBLIT_LFT"))); }
    qint64 Rgt() const { return IdOrZero(V(QStringLiteral("TBLIT_RGT"))); }
    QString Name() const { return V(QStringLiteral("TBLIT_NAME")).asString(); }
    Value Width() const { return V(QStringLiteral("TBLIT_WIDTH")); }
    Value Pos() const { return V(QStringLiteral("TBLIT_POS")); }
    Value SortPos() const { return V(QStringLiteral("TBLIT_SORT")); }
    bool Desc() const;

    TFld* Fld = nullptr;
    TTblIt* Parent = nullptr;
    std::vector<std::unique_ptr<TTblIt>> TblItList;
    std::unique_ptr<TTblItUsr> TblItUsr;  // always present
    int ColNum = -1;      // the select position (the SQL builder sets it)
    bool Editable = false;

    // A link column with columns of its parent below it.
    bool IsGroup() const { return Fld && Fld->FldType() == ftFK && !TblItList.empty(); }
    // The item's name, else the field names from the topmost group down to it, joined by ">".
    QString Capt() const;
    // The link fields of the groups above the item, outermost first.
    void GetPath(TFldList& APath) const;
    // The user's width and position where the user has them, else the layout's.
    Value EffectiveWidth() const;
    Value EffectivePos() const;
};

class TTblTree {
public:
    explicit TTblTree(TObjList& list) : List(list) {}
    TObjList& List;
    std::unique_ptr<TTblIt> Root;
    Value TblId;

    // The columns of a layout with the current user's overrides.
    void Load(const Value& ATblId);
    // Rewrites the column tree in the caller's change transaction: the items
    // are numbered depth first and inserted with new keys, parents first.
    void Save();
    void Save(const Value& ATblId);
    // The layout editor's save: the column tree rewritten in a transaction of its own.
    void SaveLayout(const Value& ATblId);
    // The current user's widths and positions, each column's row inserted or
    // updated, in a transaction of its own; new keys are taken back after the commit.
    void SaveUsrData();
    void Clear() { Root.reset(); }
    // A new item with every column of TBLIT, all Null.
    std::unique_ptr<TTblIt> NewItem() const;

    // The layout editor's marks on a field tree. A field is reached along the
    // links of APath, outermost first (empty for the object's own fields).
    TTblIt* FindColumn(const TFldList& APath, const TFld* AFld) const;
    // Marking a field: its column, and a group for each link of the path that
    // has none yet, each in its parent's list (the root made when missing).
    TTblIt* AddColumn(const TFldList& APath, TFld* AFld);
    // Unmarking: the column goes, and every group left without columns with
    // it, the root last.
    void RemoveColumn(TTblIt* AItem);
    // One column at most is sorted: sorting one clears the sort of any other;
    // Sort::None clears its own.
    enum class Sort { None, Ascending, Descending };
    void SetSort(TTblIt* AItem, Sort ASort);
    // The sorted column, or null.
    TTblIt* SortedColumn() const;

private:
    TDB& db() const { return List.db(); }
};

class TTbl : public TSObj {
public:
    explicit TTbl(TObjList& list);
    TObjList& List;

    Value Id() const { return V(QStringLiteral("TBL_ID")); }
    Value ObjId() const { return V(QStringLiteral("OBJ_ID")); }
    Value DepId() const { return V(QStringLiteral("DEP_ID")); }
    QString SId() const { return V(QStringLiteral("TBL_SID")).asString(); }

    TObj* Obj = nullptr;
    TDep* Dep = nullptr;
    bool Loaded = false;
    TTblTree TblTree;

    // The object whose records the layout lists (for a link's layout, the child's).
    TObj* GetObj() const;

    void LoadById(qint64 AId);
    void LoadBySId(TObj* AObj, TDep* ADep, const QString& ASId);
    // The user's layout, else the default one, else (an object that has none
    // yet) one made in memory: a column per field shown in tables.
    void LoadByUser(TObj* AObj, TDep* ADep, qint64 AUserId);
    // The layout made in memory; false when there is nothing to show.
    bool LoadDefault(TObj* AObj, TDep* ADep);

private:
    // Runs the head query; true when a row was found (and the tree loaded).
    bool LoadHead(const QString& sql, const QString& param = QString(), const Value& value = Value());
};

// How the layout editor's field tree names a field's node: the field's name,
// with the column's own caption and its sort in parentheses.
QString ColumnNodeText(const TFld& AFld, const TTblIt* AColumn);

// A layout's select: the key, then every column of the layout, joined along
// its link groups; each column learns its select position (ColNum) and the
// sorted column sets the select's order.
void AddTblToSelect(TSQL& sql, TFld* APKFld, TTblIt& ARoot);

}  // namespace korvanta
