/*
 * Writes the rows of every shipped layout for one version through a row sink: table layouts with
 * their column trees, cards with their controls, detail books with their tabs, the login card, the
 * filter lists and the field card's trigger lists. Writer walks the system tables that exist at
 * that version in a fixed order. It hands out keys from its own counters, which start at zero, and
 * reads field, link and object keys through ShippedKeys. Run returns the highest key used in each
 * sequence, so the caller can move the sequences past them. Table items and controls are numbered
 * as nested sets, a root first and each node's children inside its bounds.
 */
#include "ShippedLayouts.h"

#include <algorithm>
#include <functional>

namespace korvanta {

namespace {

// Control kinds by their codes in CTRLTYPE.
constexpr int kRoot = 1, kStrEdit = 4, kInteg = 5, kNum182 = 6, kCheckBox = 7, kNum183 = 8, kNum184 = 9,
              kObjEditBtn = 10, kDate = 11, kDateTime = 12;

// The card grid at 96 dots per inch: label at 8, control at 120, rows 27 apart.
constexpr int kLabelLeft = 8, kLabelWidth = 108, kCtrlLeft = 120, kRowHeight = 21, kRowStep = 27, kTop = 8;
// The control's left edge plus the widest control plus a margin: 120 + 240 + 8 = 368.
constexpr int kCardWidth = 120 + 240 + 8;

// Primary keys show as integer edits, and a type the switch does not name falls back to a string
// edit.
int CtrlKind(ColType t)
{
    switch (t) {
    case ColType::Str: return kStrEdit;
    case ColType::FK: return kObjEditBtn;
    case ColType::Bool: return kCheckBox;
    case ColType::Integ:
    case ColType::PK: return kInteg;
    case ColType::Num182: return kNum182;
    case ColType::Num183: return kNum183;
    case ColType::Num184: return kNum184;
    case ColType::Date: return kDate;
    case ColType::Timestamp: return kDateTime;
    }
    return kStrEdit;
}

// Texts and links are wide, dates middling, numbers narrow.
int CtrlWidth(int kind)
{
    switch (kind) {
    case kInteg:
    case kNum182:
    case kNum183:
    case kNum184: return 120;
    case kDate:
    case kDateTime: return 152;
    default: return 240;
    }
}

// Type codes count from 1, so the extras table is indexed by code minus one.
int ColumnWidth(ColType t)
{
    return FldTypeExtras()[static_cast<size_t>(FldTypeCodeOf(t) - 1)].colWidth;
}

class Writer {
public:
    Writer(int version, const ShippedKeys& keys, const RowSink& insert) : version_(version), keys_(keys), insert_(insert) {}

    std::map<QString, int> Run()
    {
        std::vector<const SysTable*> tables;
        for (const SysTable& t : SystemTables())
            if (t.existsAt(version_))
                tables.push_back(&t);
        // The field object's two table layouts keep the keys 9 and 10 (its own and
        // the object's list of fields); every other layout takes the next free key.
        const SysTable& fld = *FindSystemTable(QStringLiteral("FLD"));
        const SysTable& obj = *FindSystemTable(QStringLiteral("OBJ"));
        for (const SysTable* t : tables) {
            const int key = t == &fld ? 9 : NextTblKey();
            Table(key, *t, nullptr, nullptr, QString(), true);
        }
        for (const SysTable* t : tables)
            Card(*t);
        // The field object's developer card, found by the upgrade steps next to the ordinary one.
        Card(fld, true);
        for (const SysTable* t : tables)
            DetailBook(*t, tables, fld, obj);
        LoginCard();
        FilterLayouts();
        TriggerLists();
        // TBL_ID reports at least 10, so the sequence never hands out the reserved keys 9 and 10,
        // even when no layout took them; the other counters already hold the last key they gave.
        return {{QStringLiteral("TBL_ID"), std::max(maxTbl_, 10)},
                {QStringLiteral("TBLIT_ID"), tblIt_},
                {QStringLiteral("CRD_ID"), crd_},
                {QStringLiteral("CTRL_ID"), ctrl_},
                {QStringLiteral("DETBK_ID"), detBk_},
                {QStringLiteral("DETBKDEP_ID"), detBkDep_}};
    }

private:
    // When ShippedKeys has an object callback, it overrides the object key carried by the system
    // table.
    int ObjId(const SysTable& t) const { return keys_.obj ? keys_.obj(t) : t.objId; }

    // Skips 9 and 10 whether or not they are used later; after 8 the next key is 11.
    int NextTblKey()
    {
        do
            ++tbl_;
        while (tbl_ == 9 || tbl_ == 10);
        return tbl_;
    }

    // forTable picks the noTbl flag and otherwise noCrd, and the columns keep their declared
    // order.
    std::vector<const SysColumn*> Columns(const SysTable& t, bool forTable) const
    {
        std::vector<const SysColumn*> out;
        for (const SysColumn& c : t.columns)
            if (c.existsAt(version_) && !(forTable ? c.noTbl : c.noCrd))
                out.push_back(&c);
        return out;
    }

    // A table layout: a column per column of the table (but `skip`, the link
    // to the parent of a child list); a link shows its parent's name through
    // a group.
    void Table(int key, const SysTable& t, const SysTable* parentOfLink, const SysColumn* skip, const QString& sid,
               bool def, const std::vector<QString>& only = {})
    {
        // Tracked apart from tbl_ because the reserved keys 9 and 10 come in here without going
        // through NextTblKey.
        maxTbl_ = std::max(maxTbl_, key);
        // A child list is tied to its link (DEP_ID) instead of to an object, so exactly one of the
        // two is set.
        const Value obj = parentOfLink ? Value() : Value(ObjId(t));
        const Value dep = parentOfLink ? Value(keys_.dep(t, skip->name)) : Value();
        insert_(QStringLiteral("TBL"),
                {QStringLiteral("TBL_ID"), QStringLiteral("OBJ_ID"), QStringLiteral("DEP_ID"), QStringLiteral("TBL_SID"),
                 QStringLiteral("TBL_DEF"), QStringLiteral("TBL_SYS")},
                {key, obj, dep, sid.isEmpty() ? Value() : Value(sid), def ? 1 : 0, 1});
        struct Item {
            Value fld;
            int width;
            bool sort;
            std::vector<Item> kids;
        };
        std::vector<Item> items;
        bool sorted = false;
        for (const SysColumn* c : Columns(t, true)) {
            // only filters the columns but does not reorder them: items still follow the table's
            // column order.
            if (c == skip || (!only.empty() && std::find(only.begin(), only.end(), c->name) == only.end()))
                continue;
            const SysTable* parent = c->type == ColType::FK ? FindSystemTable(c->refTable) : nullptr;
            // A link to a table with a template column becomes a group with one child that shows
            // that column; the group carries no width and is never the sort column.
            if (parent && parent->tmplAt(version_)) {
                Item group{keys_.fld(t, c->name), 0, false, {}};
                group.kids.push_back({keys_.fld(*parent, parent->tmplColumn), ColumnWidth(ColType::Str), false, {}});
                items.push_back(group);
                continue;
            }
            // At most one item sorts: the template column, or, when there is none, the first
            // string column.
            const bool sort = !sorted && (c->name == t.tmplColumn || (t.tmplColumn.isEmpty() && c->type == ColType::Str));
            sorted = sorted || sort;
            items.push_back({keys_.fld(t, c->name), ColumnWidth(c->type), sort, {}});
        }
        // Numbered depth first from the root at 1.
        int next = 1;
        const QStringList cols{QStringLiteral("TBLIT_ID"), QStringLiteral("TBL_ID"), QStringLiteral("FLD_ID"),
                               QStringLiteral("TBLIT_LFT"), QStringLiteral("TBLIT_RGT"), QStringLiteral("TBLIT_WIDTH"),
                               QStringLiteral("TBLIT_SORT")};
        // Each node spans two numbers plus two per child. With two plain columns and one link
        // group the sizes are 2, 2 and 4, so the root spans 1..10, the items span 2..3 and 4..5,
        // the group spans 6..9 and its child spans 7..8.
        auto size = [](const Item& i) { return 2 + 2 * static_cast<int>(i.kids.size()); };
        int total = 2;
        for (const Item& i : items)
            total += size(i);
        insert_(QStringLiteral("TBLIT"), cols, {++tblIt_, key, Value(), next, total, Value(), Value()});
        ++next;
        for (const Item& i : items) {
            const int lft = next++;
            const int self = ++tblIt_;
            const int rgt = lft + size(i) - 1;
            // Only leaves carry a width; a group's width stays null.
            insert_(QStringLiteral("TBLIT"), cols,
                    {self, key, i.fld, lft, rgt, i.kids.empty() ? Value(i.width) : Value(), i.sort ? Value(1) : Value()});
            for (const Item& k : i.kids) {
                const int kl = next++;
                insert_(QStringLiteral("TBLIT"), cols, {++tblIt_, key, k.fld, kl, kl + 1, k.width, Value()});
                ++next;
            }
            next = rgt + 1;
        }
    }

    // A card: a labelled control per column, one under the other.
    void Card(const SysTable& t, bool developer = false)
    {
        const std::vector<const SysColumn*> columns = Columns(t, false);
        const int key = ++crd_;
        // With five columns the height is 8 + 5*27 + 8 = 151.
        const int height = kTop + static_cast<int>(columns.size()) * kRowStep + kTop;
        // The developer card is flagged CRD_DEV and is not the default card (CRD_DEF 0).
        insert_(QStringLiteral("CRD"),
                {QStringLiteral("CRD_ID"), QStringLiteral("OBJ_ID"), QStringLiteral("CRD_NAME"), QStringLiteral("CRD_DEF"),
                 QStringLiteral("CRD_DEV"), QStringLiteral("CRD_SYS"), QStringLiteral("CRD_WIDTH"),
                 QStringLiteral("CRD_CTRLHEIGHT"), QStringLiteral("CRD_DETHEIGHT")},
                {key, ObjId(t), t.name, developer ? 0 : 1, developer ? 1 : 0, 1, kCardWidth, height, 0});
        Controls(key, t, columns);
    }

    void Controls(int card, const SysTable& t, const std::vector<const SysColumn*>& columns)
    {
        const QStringList cols{QStringLiteral("CTRL_ID"),    QStringLiteral("CRD_ID"),     QStringLiteral("FLD_ID"),
                               QStringLiteral("CTRLTYPE_ID"), QStringLiteral("CTRL_LFT"),   QStringLiteral("CTRL_RGT"),
                               QStringLiteral("CTRL_CLEFT"),  QStringLiteral("CTRL_CTOP"),  QStringLiteral("CTRL_CWIDTH"),
                               QStringLiteral("CTRL_CHEIGHT"), QStringLiteral("CTRL_LLEFT"), QStringLiteral("CTRL_LTOP"),
                               QStringLiteral("CTRL_LWIDTH"), QStringLiteral("CTRL_LHEIGHT"), QStringLiteral("CTRL_MAND"),
                               QStringLiteral("CTRL_ROADD"), QStringLiteral("CTRL_ROEDT")};
        const int n = static_cast<int>(columns.size());
        // The root control spans everything: with n columns it takes 1 and 2n+2, and each
        // following control takes a pair, 2 and 3, then 4 and 5, and so on.
        insert_(QStringLiteral("CTRL"), cols,
                {++ctrl_, card, Value(), kRoot, 1, 2 * n + 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, Value(), Value()});
        int lft = 2, top = kTop;
        for (const SysColumn* c : columns) {
            const int kind = CtrlKind(c->type);
            // Check boxes carry their own caption, so their label fields stay null.
            const bool label = kind != kCheckBox;
            // Mandatory only when NOT NULL comes without a default of 0; booleans are never
            // mandatory.
            const bool mand = c->notNull && !c->def0 && c->type != ColType::Bool;
            // Since version 11 what a trigger writes is not typed on a card.
            const Value readOnly = c->triggerKept && version_ >= 11 ? Value(1) : Value();
            // One value sets read-only both on adding and on editing, and the label sits 3 below
            // the control's top.
            insert_(QStringLiteral("CTRL"), cols,
                    {++ctrl_, card, keys_.fld(t, c->name), kind, lft, lft + 1, kCtrlLeft, top, CtrlWidth(kind), kRowHeight,
                     label ? Value(kLabelLeft) : Value(), label ? Value(top + 3) : Value(),
                     label ? Value(kLabelWidth) : Value(), label ? Value(17) : Value(), mand ? 1 : 0, readOnly,
                     readOnly});
            lft += 2;
            top += kRowStep;
        }
    }

    // A tab per child list whose rows belong to the record (a cascading link),
    // each with the link's own table layout.
    void DetailBook(const SysTable& parent, const std::vector<const SysTable*>& tables, const SysTable& fld,
                    const SysTable& obj)
    {
        std::vector<std::pair<const SysTable*, const SysColumn*>> tabs;
        for (const SysTable* child : tables) {
            if (child == &parent)
                continue;
            // Every link of the child that cascades from this parent becomes a tab, so a child
            // with two such links gives two tabs; a table's links to itself are skipped.
            for (const SysColumn& c : child->columns)
                if (c.existsAt(version_) && c.type == ColType::FK && c.refTable == parent.table && c.onDelete == fkCascade)
                    tabs.emplace_back(child, &c);
        }
        if (tabs.empty())
            return;
        // A parent with no cascading child gets no book.
        const int book = ++detBk_;
        insert_(QStringLiteral("DETBK"),
                {QStringLiteral("DETBK_ID"), QStringLiteral("OBJ_ID"), QStringLiteral("DETBK_SID"), QStringLiteral("DETBK_NAME"),
                 QStringLiteral("DETBK_DEF"), QStringLiteral("DETBK_SYS")},
                {book, ObjId(parent), QStringLiteral("main"), parent.name, 1, 1});
        int pos = 0;
        // Tab positions count from 1, in the order the tables are listed.
        for (const auto& [child, link] : tabs) {
            insert_(QStringLiteral("DETBKDEP"),
                    {QStringLiteral("DETBKDEP_ID"), QStringLiteral("DETBK_ID"), QStringLiteral("DEP_ID"), QStringLiteral("DETBKDEP_POS")},
                    {++detBkDep_, book, keys_.dep(*child, link->name), ++pos});
            const bool fieldsOfObject = &parent == &obj && child == &fld;
            // The object's list of fields keeps the reserved key 10, and every other tab layout
            // takes the next free key.
            Table(fieldsOfObject ? 10 : NextTblKey(), *child, &parent, link, QString(), true);
        }
    }

    // The login card of the user object, found by its identifier.
    void LoginCard()
    {
        const SysTable& usr = *FindSystemTable(QStringLiteral("USR"));
        std::vector<const SysColumn*> columns;
        // Picked by name, in the table's column order, whatever the version.
        for (const SysColumn& c : usr.columns)
            if (c.name == u"USR_LOGIN" || c.name == u"USR_PAS")
                columns.push_back(&c);
        const int key = ++crd_;
        // A fixed two-row height, 8 + 2*27 + 8 = 70; this card is not the object's default and is
        // found by its SID.
        insert_(QStringLiteral("CRD"),
                {QStringLiteral("CRD_ID"), QStringLiteral("OBJ_ID"), QStringLiteral("CRD_SID"), QStringLiteral("CRD_NAME"),
                 QStringLiteral("CRD_DEF"), QStringLiteral("CRD_SYS"), QStringLiteral("CRD_WIDTH"),
                 QStringLiteral("CRD_CTRLHEIGHT"), QStringLiteral("CRD_DETHEIGHT")},
                {key, ObjId(usr), QStringLiteral("Auth"), QStringLiteral("Авторизация"), 0, 1, kCardWidth,
                 kTop + 2 * kRowStep + kTop, 0});
        Controls(key, usr, columns);
    }

    // The filter object's lists in the filters window: by object and by report.
    void FilterLayouts()
    {
        const SysTable& fltr = *FindSystemTable(QStringLiteral("FLTR"));
        // Versions before 15 ship neither list.
        if (version_ < 15)
            return;
        // Both lists are non-default layouts, told apart by their SIDs.
        Table(NextTblKey(), fltr, nullptr, nullptr, QStringLiteral("data"), false,
              {QStringLiteral("FLTR_NAME"), QStringLiteral("OBJ_ID"), QStringLiteral("USR_ID"), QStringLiteral("ACCF_ID")});
        Table(NextTblKey(), fltr, nullptr, nullptr, QStringLiteral("st"), false,
              {QStringLiteral("FLTR_NAME"), QStringLiteral("ST_ID"), QStringLiteral("USR_ID"), QStringLiteral("ACCF_ID")});
    }

    // The field card's trigger lists: the rules in which a field is the
    // receiver, the source or the second source, each over its link.
    void TriggerLists()
    {
        const SysTable& tri = *FindSystemTable(QStringLiteral("TRI"));
        const SysTable& fld = *FindSystemTable(QStringLiteral("FLD"));
        if (!tri.existsAt(version_))
            return;
        // Each name is looked up among the trigger columns, and only a link that does not cascade
        // is laid out here, as a child list under the field object; DetailBook covers the
        // cascading links.
        for (const char* name : {"DFLD_ID", "SFLD_ID", "S2FLD_ID"})
            for (const SysColumn& c : tri.columns)
                if (c.name == QLatin1String(name) && c.existsAt(version_) && c.onDelete != fkCascade)
                    Table(NextTblKey(), tri, &fld, &c, QString(), true);
    }

    int version_;
    // keys_ and insert_ are references, valid only during the WriteShippedLayouts call that owns
    // this Writer.
    const ShippedKeys& keys_;
    const RowSink& insert_;
    // Each counter holds the last key handed out in its sequence and starts at zero, so the first
    // key is 1; maxTbl_ also counts the reserved keys.
    int tbl_ = 0, maxTbl_ = 0, tblIt_ = 0, crd_ = 0, ctrl_ = 0, detBk_ = 0, detBkDep_ = 0;
};

}  // namespace

// A new Writer is made for each call, so every call numbers its keys from 1 again.
std::map<QString, int> WriteShippedLayouts(int version, const ShippedKeys& keys, const RowSink& insert)
{
    return Writer(version, keys, insert).Run();
}

}  // namespace korvanta
