/*
 * Merges the system layouts a version ships into the database when it moves from version `from` to
 * version `to`. Shipped rebuilds the layouts of both versions, with every reference held by name.
 * ReadNames and ReadStored read the database's own system layouts and turn their ids into the same
 * names. Layouts are matched by an identity string and their items by a path built from those
 * names. Run inserts layouts that are new, leaves alone the ones the user removed, and merges the
 * rest three ways: base, stored and next. ReadNames has to run before anything that calls NameOf
 * or IdOf.
 */
#include "ShippedLayoutMerge.h"

#include "Identifiers.h"
#include "ShippedLayouts.h"
#include "TDB.h"

#include <algorithm>
#include <map>
#include <optional>

namespace korvanta {

namespace {

using Columns = std::map<QString, Value>;

// One family of layout rows: the head table, its item table, the item's
// reference that names it within its layout, and the head's columns that name
// the layout itself.
struct Kind {
    // The head and item table names, and the item column that holds the item's reference.
    QString head, item, itemRef;
    bool tree;  // items are a nested set (LFT/RGT)
    // The head columns whose values, in this order, make up the layout's identity string.
    QStringList identity;
};

// Layout::kind points into this static vector, so those pointers stay valid for the life of the
// program.
const std::vector<Kind>& Kinds()
{
    static const std::vector<Kind> kinds{
        {QStringLiteral("TBL"), QStringLiteral("TBLIT"), QStringLiteral("FLD_ID"), true,
         {QStringLiteral("OBJ_ID"), QStringLiteral("DEP_ID"), QStringLiteral("TBL_SID")}},
        {QStringLiteral("CRD"), QStringLiteral("CTRL"), QStringLiteral("FLD_ID"), true,
         {QStringLiteral("OBJ_ID"), QStringLiteral("CRD_DEV"), QStringLiteral("CRD_SID")}},
        {QStringLiteral("DETBK"), QStringLiteral("DETBKDEP"), QStringLiteral("DEP_ID"), false,
         {QStringLiteral("OBJ_ID"), QStringLiteral("DETBK_SID")}}};
    return kinds;
}

// References are held by name: a table ("OBJ"), a column or link ("TBL.OBJ_ID").
bool IsRef(const QString& column)
{
    // These three columns are compared and matched by name in both shipped and stored layouts,
    // never by id.
    return column == u"OBJ_ID" || column == u"FLD_ID" || column == u"DEP_ID";
}

struct Item {
    // Items are matched across the base, stored and next layouts by this path alone.
    QString path;  // the fields from the root down; the root's is empty
    QString ref;   // the field or link it shows, by name; empty for the root
    Columns cols;  // everything else but its key, its layout's key and its numbers
    // The key is 0 for shipped items and for items Place has put into a tree but not yet inserted;
    // MergeLayout inserts every item whose key is 0.
    qint64 key = 0;
    int lft = 0, rgt = 0;
    // Parent and kids are indexes into the layout's items vector.
    int parent = -1;
    std::vector<int> kids;
    // Removed items are only marked, not erased, so the indexes held elsewhere stay valid; Find
    // skips marked items.
    bool gone = false;
};

struct Layout {
    const Kind* kind = nullptr;
    QString identity;
    // Only shipped layouts fill refs; a stored layout keeps its reference ids inside cols.
    Columns refs;  // the identity's references, by name
    Columns cols;  // the head's other columns
    qint64 key = 0;
    std::vector<Item> items;
    std::vector<int> roots;

    // A linear search that returns the first live item with this path, so a duplicated path finds
    // only the first.
    int Find(const QString& path) const
    {
        for (size_t i = 0; i < items.size(); ++i)
            if (!items[i].gone && items[i].path == path)
                return static_cast<int>(i);
        return -1;
    }
};

using Layouts = std::map<QString, Layout>;

// Joins the head table and each identity column with "|", for example "CRD|" + object name + "|" +
// 2 + "|" + the CRD_SID value. A null *_DEV column counts as 0.
QString IdentityOf(const Kind& k, const Columns& head, const std::function<QString(const QString&, const Value&)>& name)
{
    QStringList parts{k.head};
    for (const QString& c : k.identity) {
        const auto it = head.find(c);
        const Value v = it == head.end() ? Value() : it->second;
        if (IsRef(c))
            parts << name(c, v);
        else if (c.endsWith(u"_DEV"))
            parts << QString::number(v.isNull() ? 0 : v.asInteger());
        else
            parts << v.asString();
    }
    return parts.join(u'|');
}

// Orders the items by their left numbers and links each to its parent: the
// nearest earlier item whose numbers enclose it (gaps left by deleted rows
// do no harm).
void BuildTree(Layout& l)
{
    // Non-tree items keep the order they were read in; tree items are stable-sorted by their left
    // number.
    std::vector<int> order(l.items.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    if (l.kind->tree)
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return l.items[a].lft < l.items[b].lft; });
    std::vector<int> open;
    for (int i : order) {
        Item& it = l.items[i];
        // open is the stack of items that enclose the current one. Ancestors that end before this
        // item's left number are popped. With (1,6), (2,3), (4,5): (2,3) is popped at (4,5), so
        // both get (1,6) as their parent.
        if (l.kind->tree)
            while (!open.empty() && l.items[open.back()].rgt < it.lft)
                open.pop_back();
        // For a non-tree kind, open stays empty, so every item becomes a root.
        it.parent = open.empty() ? -1 : open.back();
        if (it.parent < 0)
            l.roots.push_back(i);
        else
            l.items[it.parent].kids.push_back(i);
        // An item that shows no field is the root, or a user's own (a label, a page).
        const QString name = !it.ref.isEmpty() || it.parent < 0 ? it.ref : u'#' + QString::number(it.key);
        // A child with reference R under a root whose reference is empty gets the path "/R".
        it.path = it.parent < 0 ? name : l.items[it.parent].path + u'/' + name;
        if (l.kind->tree)
            open.push_back(i);
    }
}

// The layouts a version ships, with every reference by name.
Layouts Shipped(int version)
{
    std::vector<QString> names;
    std::map<QString, int> ids;
    // Each distinct name gets numbers 1, 2, … in order of first use, and the negated number stands
    // in for the key.
    auto symbol = [&](const QString& name) {
        const auto [it, added] = ids.emplace(name, static_cast<int>(names.size()) + 1);
        if (added)
            names.push_back(name);
        return -it->second;  // never a real key
    };
    auto column = [](const SysTable& t, const QString& c) { return t.table + u'.' + c; };
    // Both column callbacks produce the same "TABLE.COLUMN" name; the table callback produces just
    // the table name.
    ShippedKeys keys{[&](const SysTable& t, const QString& c) { return symbol(column(t, c)); },
                     [&](const SysTable& t, const QString& c) { return symbol(column(t, c)); },
                     [&](const SysTable& t) { return symbol(t.table); }};
    struct Row {
        QString table;
        Columns cols;
    };
    std::vector<Row> rows;
    WriteShippedLayouts(version, keys, [&](const QString& table, const QStringList& cols, const std::vector<Value>& values) {
        Row r{table, {}};
        for (qsizetype i = 0; i < cols.size(); ++i) {
            const Value& v = values[static_cast<size_t>(i)];
            // Decodes a reference back to its name: the key −1 gives index 0, the first name
            // recorded.
            r.cols[cols[i]] = IsRef(cols[i]) && !v.isNull() ? Value(names[static_cast<size_t>(-v.asInteger() - 1)]) : v;
        }
        rows.push_back(std::move(r));
    });
    auto byName = [](const QString&, const Value& v) { return v.asString(); };
    Layouts out;
    // Heads are read before items within each family, so byKey is complete before the items look
    // their head up.
    for (const Kind& k : Kinds()) {
        std::map<qint64, Layout*> byKey;
        for (Row& r : rows) {
            if (r.table != k.head)
                continue;
            Layout l;
            l.kind = &k;
            l.key = r.cols.at(k.head + QStringLiteral("_ID")).asInteger();
            for (auto& [c, v] : r.cols) {
                if (c == k.head + QStringLiteral("_ID"))
                    continue;
                (IsRef(c) ? l.refs : l.cols)[c] = v;
            }
            l.identity = IdentityOf(k, r.cols, byName);
            // std::map nodes never move, so the pointers stored in byKey stay valid while more
            // layouts are added to out.
            byKey[l.key] = &(out[l.identity] = std::move(l));
        }
        for (Row& r : rows) {
            if (r.table != k.item)
                continue;
            // at() throws when an item's head key is not among this family's heads.
            Layout& l = *byKey.at(r.cols.at(k.head + QStringLiteral("_ID")).asInteger());
            Item it;
            it.ref = r.cols[k.itemRef].asString();
            for (auto& [c, v] : r.cols)
                if (c != k.item + QStringLiteral("_ID") && c != k.head + QStringLiteral("_ID") && c != k.itemRef &&
                    c != k.item + QStringLiteral("_LFT") && c != k.item + QStringLiteral("_RGT"))
                    it.cols[c] = v;
            if (k.tree) {
                it.lft = static_cast<int>(r.cols.at(k.item + QStringLiteral("_LFT")).asInteger());
                it.rgt = static_cast<int>(r.cols.at(k.item + QStringLiteral("_RGT")).asInteger());
            }
            l.items.push_back(std::move(it));
        }
        // The filter on kind keeps layouts of earlier families from being built a second time,
        // which would add their roots and kids again.
        for (auto& [id, l] : out)
            if (l.kind == &k)
                BuildTree(l);
    }
    return out;
}

// Statements on the change transaction.
class Writer {
public:
    explicit Writer(TDB& db) : db_(db) {}

    // Each call prepares its own statement on the change transaction and binds every entry of
    // params by name.
    void Exec(const QString& sql, const Columns& params)
    {
        FbStatement s(db_.attachment(), db_.changeTransaction());
        s.SetSQL(sql);
        for (const auto& [n, v] : params)
            s.SetParam(n, v);
        s.ExecQuery();
        s.Close();
    }
    template <typename F>
    void Each(const QString& sql, F&& row)
    {
        FbStatement s(db_.attachment(), db_.changeTransaction());
        s.SetSQL(sql);
        for (s.ExecQuery(); !s.Eof(); s.Next())
            row(s);
        s.Close();
    }
    // An empty set sends no statement. The table and column names are checked before they are
    // formatted into the text.
    void Update(const QString& table, const QString& keyColumn, qint64 key, const Columns& set)
    {
        if (set.empty())
            return;
        CheckIdent(table);
        QStringList parts;
        Columns params{{QStringLiteral("K__"), key}};
        for (const auto& [c, v] : set) {
            CheckIdent(c);
            parts << c + QStringLiteral(" = :") + c;
            params[c] = v;
        }
        Exec(Format(QStringLiteral("update %s set %s where %s = :K__"), {table, parts.join(QStringLiteral(", ")), keyColumn}),
             params);
    }
    // The new key comes from GetGenId under the key column's name. Columns is an ordered map, so
    // the names and the parameters come out in the same order.
    qint64 Insert(const QString& table, Columns cols)
    {
        CheckIdent(table);
        const QString keyColumn = table + QStringLiteral("_ID");
        const qint64 key = db_.GetGenId(keyColumn, 1);
        cols[keyColumn] = key;
        QStringList names, params;
        for (const auto& [c, v] : cols) {
            CheckIdent(c);
            names << c;
            params << u':' + c;
        }
        Exec(Format(QStringLiteral("insert into %s (%s) values (%s)"),
                    {table, names.join(QStringLiteral(", ")), params.join(QStringLiteral(", "))}),
             cols);
        return key;
    }

private:
    TDB& db_;
};

class Merge {
public:
    // The two shipped versions are built from code alone; nothing is read from the database until
    // Run.
    Merge(TDB& db, int from, int to) : w_(db), base_(Shipped(from)), next_(Shipped(to)) {}

    // Only layouts that the next version ships are visited, so a stored layout the next version no
    // longer ships is left as it is.
    void Run()
    {
        ReadNames();
        ReadStored();
        for (auto& [identity, t] : next_) {
            const auto b = base_.find(identity);
            const auto s = stored_.find(identity);
            if (s == stored_.end()) {
                // Not shipped before: a new layout. Shipped before but not
                // stored: the user removed it, and it stays removed.
                if (b == base_.end())
                    InsertLayout(t);
                continue;
            }
            // A layout found without a shipped one before it (a step run
            // again) is taken as the user left it.
            MergeLayout(b == base_.end() ? s->second : b->second, s->second, t);
        }
    }

private:
    void ReadNames()
    {
        // OBJ_TABLE is trimmed, and so is FLD_FIELD below, so that the names match the shipped
        // ones without padding.
        w_.Each(QStringLiteral("select OBJ_ID, OBJ_TABLE from OBJ"), [&](FbStatement& q) {
            const QString table = q.Field(1).asString().trimmed();
            objName_[q.Field(0).asInteger()] = table;
            objId_[table] = q.Field(0).asInteger();
        });
        w_.Each(QStringLiteral("select F.FLD_ID, F.OBJ_ID, F.FLD_FIELD from FLD F"), [&](FbStatement& q) {
            const auto obj = objName_.find(q.Field(1).asInteger());
            // A field whose object id is unknown is named "?." + field, and it can then match no
            // shipped name.
            const QString name = (obj == objName_.end() ? QStringLiteral("?") : obj->second) + u'.' +
                                 q.Field(2).asString().trimmed();
            fldName_[q.Field(0).asInteger()] = name;
            fldId_[name] = q.Field(0).asInteger();
        });
        w_.Each(QStringLiteral("select DEP_ID, FLD_ID from DEP"), [&](FbStatement& q) {
            // A DEP row whose FLD_ID is unknown gets an empty name, and operator[] also adds that
            // id to fldName_.
            const QString name = fldName_[q.Field(1).asInteger()];
            depName_[q.Field(0).asInteger()] = name;
            depId_[name] = q.Field(0).asInteger();
        });
    }

    // An id with no known name becomes "#" + id, for example "#57", which differs from every real
    // name.
    QString NameOf(const QString& column, const Value& v) const
    {
        if (v.isNull())
            return QString();
        const std::map<qint64, QString>& m = column == u"OBJ_ID" ? objName_ : column == u"FLD_ID" ? fldName_ : depName_;
        const auto it = m.find(v.asInteger());
        return it == m.end() ? u'#' + v.asString() : it->second;
    }

    // A name that cannot be found raises an error and stops the merge; an empty or null name
    // becomes a null reference.
    Value IdOf(const QString& column, const Value& name) const
    {
        if (name.isNull() || name.asString().isEmpty())
            return Value();
        const std::map<QString, qint64>& m = column == u"OBJ_ID" ? objId_ : column == u"FLD_ID" ? fldId_ : depId_;
        const auto it = m.find(name.asString());
        if (it == m.end())
            RaiseMsgFmt(QStringLiteral("TUpdateDB: Не найдено \"%s\" для макета."), {name.asString()});
        return it->second;
    }

    // The shipped layouts as stored: system rows of each family.
    void ReadStored()
    {
        // Ordering by key makes the first of two layouts with the same identity the one with the
        // lowest key.
        for (const Kind& k : Kinds()) {
            std::map<qint64, Layout*> byKey;
            w_.Each(Format(QStringLiteral("select * from %s where %s_SYS = 1 order by %s_ID"), {k.head, k.head, k.head}),
                    [&](FbStatement& q) {
                        Columns head;
                        for (int i = 0; i < q.FieldCount(); ++i)
                            head[q.FieldName(i)] = q.Field(i);
                        const QString identity =
                            IdentityOf(k, head, [&](const QString& c, const Value& v) { return NameOf(c, v); });
                        if (stored_.count(identity))
                            return;  // the first of two alike is the shipped one
                        Layout l;
                        l.kind = &k;
                        l.identity = identity;
                        l.key = head.at(k.head + QStringLiteral("_ID")).asInteger();
                        // cols keeps every column of the row, including the key, the _SYS flag and
                        // the reference ids. Changes only looks at the columns the next version
                        // has.
                        l.cols = std::move(head);
                        byKey[l.key] = &(stored_[identity] = std::move(l));
                    });
            // A family with no system heads skips the item query.
            if (byKey.empty())
                continue;
            w_.Each(Format(QStringLiteral("select I.* from %s I join %s H on H.%s_ID = I.%s_ID where H.%s_SYS = 1"),
                           {k.item, k.head, k.head, k.head, k.head}),
                    [&](FbStatement& q) {
                        // The join also returns items of heads skipped as duplicates; the byKey
                        // lookup drops them.
                        const auto l = byKey.find(q.FieldByName(k.head + QStringLiteral("_ID")).asInteger());
                        if (l == byKey.end())
                            return;
                        Item it;
                        for (int i = 0; i < q.FieldCount(); ++i)
                            it.cols[q.FieldName(i)] = q.Field(i);
                        it.key = it.cols.at(k.item + QStringLiteral("_ID")).asInteger();
                        // The reference is turned into a name so that the item's path can match a
                        // shipped path.
                        it.ref = NameOf(k.itemRef, it.cols[k.itemRef]);
                        if (k.tree) {
                            it.lft = static_cast<int>(it.cols[k.item + QStringLiteral("_LFT")].asInteger());
                            it.rgt = static_cast<int>(it.cols[k.item + QStringLiteral("_RGT")].asInteger());
                        }
                        l->second->items.push_back(std::move(it));
                    });
            for (auto& [key, l] : byKey)
                BuildTree(*l);
        }
    }

    // References are turned back into ids. The head is inserted first, because its key has to go
    // into every item. Items keep the shipped left and right numbers as they are.
    void InsertLayout(const Layout& t)
    {
        const Kind& k = *t.kind;
        Columns head = t.cols;
        for (const auto& [c, v] : t.refs)
            head[c] = IdOf(c, v);
        const qint64 key = w_.Insert(k.head, head);
        for (const Item& it : t.items) {
            Columns cols = it.cols;
            cols[k.head + QStringLiteral("_ID")] = key;
            cols[k.itemRef] = IdOf(k.itemRef, it.ref);
            if (k.tree) {
                cols[k.item + QStringLiteral("_LFT")] = it.lft;
                cols[k.item + QStringLiteral("_RGT")] = it.rgt;
            }
            w_.Insert(k.item, cols);
        }
    }

    // The columns where the next version differs from the base and the stored
    // row still has the base's value.
    static Columns Changes(const Columns& base, const Columns& stored, const Columns& next)
    {
        Columns out;
        for (const auto& [c, v] : next) {
            const auto b = base.find(c);
            const auto s = stored.find(c);
            const Value bv = b == base.end() ? Value() : b->second;
            const Value sv = s == stored.end() ? Value() : s->second;
            if (sv == bv && !(v == sv))
                out[c] = v;
        }
        return out;
    }

    void MergeLayout(const Layout& b, Layout& s, const Layout& t)
    {
        const Kind& k = *t.kind;
        w_.Update(k.head, k.head + QStringLiteral("_ID"), s.key, Changes(b.cols, s.cols, t.cols));
        bool reshaped = false;
        // What the next version no longer ships goes, with what hangs below it.
        for (const Item& bi : b.items) {
            if (t.Find(bi.path) >= 0)
                continue;
            const int si = s.Find(bi.path);
            if (si < 0)
                continue;
            Remove(s, si);
            reshaped = true;
        }
        // A stored item gets its changed columns. An item shipped before but missing from the
        // stored layout stays removed. Anything else is placed as new.
        for (const Item& ti : t.items) {
            const int si = s.Find(ti.path);
            if (si >= 0) {
                const int bi = b.Find(ti.path);
                // A path that is stored but absent from the base uses the stored item as its base,
                // so every difference from the next version is written.
                const Item& base = bi >= 0 ? b.items[static_cast<size_t>(bi)] : s.items[static_cast<size_t>(si)];
                Columns set = Changes(base.cols, s.items[static_cast<size_t>(si)].cols, ti.cols);
                w_.Update(k.item, k.item + QStringLiteral("_ID"), s.items[static_cast<size_t>(si)].key, set);
                continue;
            }
            if (b.Find(ti.path) >= 0)
                continue;  // shipped before and removed by the user
            // Place returns false when the item has been inserted with no position (a non-tree
            // kind) or when its parent is not stored, in which case the item is dropped.
            if (Place(s, t, ti))
                reshaped = true;
        }
        if (!k.tree)
            return;
        // Renumbering is skipped only when no item moved and the numbers still run 1, 2, 3…
        // without gaps.
        if (!reshaped && !HasGaps(s))
            return;
        // A depth-first walk from 1: a root with two kids becomes (1,6), and the kids become (2,3)
        // and (4,5).
        int next = 1;
        for (int r : s.roots)
            Number(s, r, next);
        for (Item& it : s.items) {
            if (it.gone)
                continue;
            Columns cols = it.cols;
            // A key of 0 marks an item placed by Place, which is inserted only now, once its
            // numbers are known.
            if (it.key == 0) {
                cols[k.head + QStringLiteral("_ID")] = s.key;
                cols[k.itemRef] = IdOf(k.itemRef, it.ref);
                cols[k.item + QStringLiteral("_LFT")] = it.lft;
                cols[k.item + QStringLiteral("_RGT")] = it.rgt;
                it.key = w_.Insert(k.item, cols);
            } else if (cols[k.item + QStringLiteral("_LFT")].asInteger() != it.lft ||
                       cols[k.item + QStringLiteral("_RGT")].asInteger() != it.rgt) {
                w_.Update(k.item, k.item + QStringLiteral("_ID"), it.key,
                          {{k.item + QStringLiteral("_LFT"), it.lft}, {k.item + QStringLiteral("_RGT"), it.rgt}});
            }
        }
    }

    // Deletes a stored item and everything below it.
    void Remove(Layout& s, int i)
    {
        Item& it = s.items[static_cast<size_t>(i)];
        // Kids go first, and nothing is appended to items during the recursion, so the reference
        // it stays valid.
        for (int kid : it.kids)
            if (!s.items[static_cast<size_t>(kid)].gone)
                Remove(s, kid);
        it.gone = true;
        const Kind& k = *s.kind;
        w_.Exec(Format(QStringLiteral("delete from %s where %s_ID = :K"), {k.item, k.item}), {{QStringLiteral("K"), it.key}});
        // Removing the index from the parent's kids, or from roots, keeps Number and HasGaps from
        // walking this item.
        auto& siblings = it.parent < 0 ? s.roots : s.items[static_cast<size_t>(it.parent)].kids;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), i), siblings.end());
    }

    // Puts a new item of the next version under its parent, after the nearest
    // sibling before it that is stored. False when its parent is not stored.
    bool Place(Layout& s, const Layout& t, const Item& ti)
    {
        const Kind& k = *s.kind;
        Item it;
        it.path = ti.path;
        it.ref = ti.ref;
        it.cols = ti.cols;
        // Items of a non-tree kind have no position, so they are inserted straight away and need
        // no renumbering.
        if (!k.tree) {
            Columns cols = it.cols;
            cols[k.head + QStringLiteral("_ID")] = s.key;
            cols[k.itemRef] = IdOf(k.itemRef, it.ref);
            it.key = w_.Insert(k.item, cols);
            s.items.push_back(std::move(it));
            return false;
        }
        const int tParent = ti.parent;
        int parent = -1;
        if (tParent >= 0) {
            parent = s.Find(t.items[static_cast<size_t>(tParent)].path);
            if (parent < 0)
                return false;
        }
        const std::vector<int>& tSiblings = tParent < 0 ? t.roots : t.items[static_cast<size_t>(tParent)].kids;
        int after = -1;
        // Keeps the last sibling before ti in the next version that is also stored. With siblings
        // A, B, C, placing C when only A is stored gives "after A".
        for (int sib : tSiblings) {
            if (t.items[static_cast<size_t>(sib)].path == ti.path)
                break;
            const int found = s.Find(t.items[static_cast<size_t>(sib)].path);
            if (found >= 0)
                after = found;
        }
        it.parent = parent;
        const int index = static_cast<int>(s.items.size());
        s.items.push_back(std::move(it));
        // The siblings reference is taken after push_back, because push_back may reallocate items
        // and move the kids vectors.
        auto& siblings = parent < 0 ? s.roots : s.items[static_cast<size_t>(parent)].kids;
        // With no stored earlier sibling, the new item goes first among its siblings.
        const auto pos = after < 0 ? siblings.begin() : std::find(siblings.begin(), siblings.end(), after) + 1;
        siblings.insert(pos, index);
        return true;
    }

    static bool HasGaps(const Layout& s)
    {
        int next = 1;
        bool gaps = false;
        // Walks the items in the same order as Number and reports whether any stored number
        // differs from the one Number would give.
        std::function<void(int)> walk = [&](int i) {
            const Item& it = s.items[static_cast<size_t>(i)];
            gaps = gaps || it.lft != next++;
            for (int kid : it.kids)
                walk(kid);
            gaps = gaps || it.rgt != next++;
        };
        for (int r : s.roots)
            walk(r);
        return gaps;
    }

    static void Number(Layout& s, int i, int& next)
    {
        Item& it = s.items[static_cast<size_t>(i)];
        it.lft = next++;
        for (int kid : it.kids)
            Number(s, kid, next);
        it.rgt = next++;
    }

    Writer w_;
    Layouts base_, next_, stored_;
    // Filled by ReadNames; the id-to-name maps serve NameOf and the name-to-id maps serve IdOf.
    std::map<qint64, QString> objName_, fldName_, depName_;
    std::map<QString, qint64> objId_, fldId_, depId_;
};

}  // namespace

void MergeShippedLayouts(TDB& db, int from, int to)
{
    Merge(db, from, to).Run();
}

}  // namespace korvanta
