/*
 * Builds a cross-tab report and stores its definition. Build turns the object, axes, data field
 * and filters into one select, reads every record, and groups the records here rather than in the
 * database. Each Axis maps a read value to a row or column index, and the Builder adds whole units
 * of the data field's last decimal place into the cells. Finish then orders the date axes and
 * fills their gaps, appends the totals, orders the other axes by total, and writes RowList, which
 * GridTexts turns into grid text. The storage half loads and saves the definition in ST and its
 * three path tables, and copies saved filters to a new id.
 */
#include "TPivot.h"

#include "engine/records/TRec.h"
#include "engine/records/TSQL.h"
#include "db/TDB.h"
#include "db/ValueText.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>
#include <unordered_map>

namespace korvanta {

namespace {

// Bool, integer and the three fixed-point types are summed; a data field of any other type is
// counted instead, one per record.
bool Summable(TFldType t)
{
    return t == ftBool || t == ftInteg || t == ftNum182 || t == ftNum183 || t == ftNum184;
}

// Gives the decimal places of a fixed-point type and 0 for everything else, so bool and integer
// sums get a scale of 1.
int ScaleOf(TFldType t)
{
    return t == ftNum182 ? 2 : t == ftNum183 ? 3 : t == ftNum184 ? 4 : 0;
}

// Hashes the Value keys of the axis maps; only the bucket depends on it, because equal hashes just
// cost an equality comparison.
struct ValueHash {
    size_t operator()(const Value& v) const
    {
        switch (v.kind()) {
        case Value::Kind::Null: return 0;
        case Value::Kind::Bool: return v.boolValue() ? 1 : 2;
        // An integer equals a float of the same value: both hash as the number.
        case Value::Kind::Int: return std::hash<double>{}(static_cast<double>(v.intValue()));
        case Value::Kind::Float: return std::hash<double>{}(v.floatValue());
        // The XOR with a constant moves a date away from the number that has the same serial.
        case Value::Kind::DateTime: return std::hash<double>{}(v.dateTimeValue().serial) ^ 0x9e3779b9u;
        case Value::Kind::String: return qHash(v.stringValue());
        // A decimal is hashed through its double, the same way Int and Float are.
        case Value::Kind::Decimal: return std::hash<double>{}(v.asDouble());
        }
        // Reached only when the kind is none of the listed cases.
        return 0;
    }
};

// Keys in ascending order: null first, then numbers, dates, texts.
int CompareKeys(const Value& a, const Value& b)
{
    // Two nulls are equal, and a null sorts before any other key.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : a.isNull() ? -1 : 1;
    if (a.isString() && b.isString())
        return a.stringValue().compare(b.stringValue());
    // A text sorts after every non-text key.
    if (a.isString() != b.isString())
        return a.isString() ? 1 : -1;
    // Numbers and dates both compare by their double value, so a date compares by its serial.
    const double x = a.asDouble(), y = b.asDouble();
    return x < y ? -1 : x > y ? 1 : 0;
}

// Indexes of text keys by their bytes as the database sent them. A report
// looks up two keys for every record read, and a node-based map spent a
// tenth of a million-record report finding them: here the keys sit in one
// buffer and the slots in one array (open addressing, at most half full).
class ByteKeys {
public:
    // The index stored for the bytes, or -1.
    int Find(std::string_view key, quint64 hash) const
    {
        // Nothing has been inserted yet, so no slot array exists.
        if (slots_.empty())
            return -1;
        // The slot count is 64 and then doubles, so it is always a power of two and the mask wraps
        // any probe position.
        const size_t mask = slots_.size() - 1;
        // Linear probing; it ends because Insert keeps the table at most half full, so an empty
        // slot always exists.
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            // An empty slot ends the probe: the key was never inserted.
            if (s.index < 0)
                return -1;
            // The hash and length are checked first, so memcmp runs only on a likely match.
            if (s.hash == hash && s.length == key.size() &&
                std::memcmp(bytes_.data() + s.offset, key.data(), key.size()) == 0)
                return s.index;
        }
    }

    void Insert(std::string_view key, quint64 hash, int index)
    {
        // Grows before the table would pass half full: the first insert (0+1)*2 > 0 makes 64
        // slots; the 33rd, (32+1)*2 = 66 > 64, makes 128.
        if ((count_ + 1) * 2 > slots_.size())
            Grow();
        // The slot keeps an offset into bytes_, not a pointer, so reallocating bytes_ as it grows
        // leaves older slots valid.
        Place({hash, bytes_.size(), key.size(), index});
        bytes_.append(key);
        ++count_;
    }

    // Computed once per lookup; the stored hash lets Grow re-place slots without rehashing the
    // bytes.
    static quint64 Hash(std::string_view key) { return qHash(QByteArrayView(key.data(), static_cast<qsizetype>(key.size()))); }

private:
    struct Slot {
        quint64 hash = 0;
        size_t offset = 0, length = 0;
        // An index of -1 marks an empty slot, so a stored index must be zero or more.
        int index = -1;
    };

    void Place(const Slot& slot)
    {
        const size_t mask = slots_.size() - 1;
        size_t i = slot.hash & mask;
        while (slots_[i].index >= 0)
            i = (i + 1) & mask;
        slots_[i] = slot;
    }

    void Grow()
    {
        // The fresh array is swapped in and every used old slot is placed again; the key bytes
        // stay where they are in bytes_.
        std::vector<Slot> old(slots_.empty() ? 64 : slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& s : old)
            if (s.index >= 0)
                Place(s);
    }

    std::vector<Slot> slots_;
    std::string bytes_;
    size_t count_ = 0;
};

// Raises with the data field's name; callers run it after a 64-bit add has overflowed.
[[noreturn]] void TooLarge(const TFld* dat)
{
    RaiseMsgFmt(QStringLiteral("Итог отчета по полю \"%s\" слишком велик."), {dat->Name()});
}

}  // namespace

// True for date and date-time fields, which are grouped into periods; false when there is no
// field.
bool TPivotFld::IsDate() const
{
    return Fld && (Fld->FldType() == ftDate || Fld->FldType() == ftDateTime);
}

// One axis of the matrix (rows or columns) while it is built: its keys and
// captions, and where a value read from the database lands.
struct TPivot::Axis {
    // The axis field with its path and date group.
    TPivotFld F;
    // Through a link, KeyPos selects the linked record's key and ValPos its shown value, which
    // becomes the caption; for a plain or date field the two are the same.
    int KeyPos = -1, ValPos = -1;  // positions in the select
    std::vector<Value> Keys, Capts;
    // Set by AddTotals once the Итого line is appended, so ValueOrder keeps that line last.
    bool HasTotal = false;

    // The index of the row (column) for a line read; a date value is first
    // turned into the start of its period. The caption is read only for a
    // key not met before.
    int IndexOf(const FbStatement& q, TDB& db)
    {
        // Without a field, the whole axis is one null key at index 0.
        if (!F.Fld)
            return Find(Value(), [] { return Value(); }, db);
        // A date is grouped by its value and gets its caption from DateCaption; any other key
        // reads its caption from ValPos only when the key is new.
        auto find = [&] {
            return F.IsDate() ? Find(q.Field(ValPos), [] { return Value(); }, db)
                              : Find(q.Field(KeyPos), [&] { return q.Field(ValPos); }, db);
        };
        // A key is looked up by its bytes as read: no value is made for a key
        // met before. (A date's key is its value: KeyPos is ValPos.)
        QByteArrayView bytes;
        // When the bytes can't be had, the lookup goes through Values.
        if (!q.FieldBytes(KeyPos, bytes))
            return find();
        const std::string_view key(bytes.data(), static_cast<size_t>(bytes.size()));
        const quint64 hash = ByteKeys::Hash(key);
        // A key met before returns here without any Value being made.
        if (const int i = byBytes_.Find(key, hash); i >= 0)
            return i;
        const int i = find();
        // Remembers the bytes, so later records with the same key skip Find.
        byBytes_.Insert(key, hash, i);
        return i;
    }

    // The caption of a period: its date for days, its number, the group's
    // short name and the year otherwise (weeks by ISO week and week-year).
    Value DateCaption(const Value& key, TDB& db) const
    {
        // Captions use the calendar date of the period start.
        const QDate d = DateFromSerial(key.asDateTime().serial);
        // Day and year captions carry no group name.
        const QString s = F.Grp == dgDay || F.Grp == dgYear ? QString() : db.DateGrpToShort(F.Grp);
        auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QChar(u'0')); };
        switch (F.Grp) {
        case dgDay: return Value(DateToText(key.asDateTime().serial));
        case dgWeek: {
            int weekYear = 0;
            // ISO numbering, so days early in a year can belong to the last week of the previous
            // week-year; the week-year is printed.
            const int week = d.weekNumber(&weekYear);
            return Value(QStringLiteral("%1 %2 %3").arg(two(week), s).arg(weekYear));
        }
        case dgDecade: {
            // Days 1–10 are decade 1, 11–20 decade 2, the rest decade 3; day 15 gives 2.
            const int decade = d.day() <= 10 ? 1 : d.day() <= 20 ? 2 : 3;
            return Value(QStringLiteral("%1 %2 %3.%4").arg(decade).arg(s).arg(d.month()).arg(d.year()));
        }
        case dgMonth: return Value(QStringLiteral("%1 %2 %3").arg(two(d.month()), s).arg(d.year()));
        // The month sets the quarter: month 5 gives (5-1)/3+1 = 2.
        case dgQuarter: return Value(QStringLiteral("%1 %2 %3").arg((d.month() - 1) / 3 + 1).arg(s).arg(d.year()));
        case dgHalfyear: return Value(QStringLiteral("%1 %2 %3").arg(d.month() <= 6 ? 1 : 2).arg(s).arg(d.year()));
        case dgYear: return Value(d.year());
        // Any other group is captioned by the period start itself.
        default: return Value(db.StartOfThe(key.asDateTime(), F.Grp, 0));  // raises for no group
        }
    }

private:
    // Two maps: every raw value read goes to an index, and so does every period key, so that many
    // dates within one period share one row or column.
    template <class ReadCaption>
    int Find(const Value& raw, ReadCaption readCaption, TDB& db)
    {
        if (auto it = byRaw_.find(raw); it != byRaw_.end())
            return it->second;
        Value k = raw, capt;
        if (F.IsDate()) {
            if (!raw.isNull()) {
                // The round trip through QDate drops the time of day before the period start is
                // taken.
                const double day = SerialFromDate(DateFromSerial(raw.asDateTime().serial));
                // Offset 0 gives the start of the period holding the day; a null date keeps a null
                // key and an empty caption.
                k = Value(db.StartOfThe(TDateTime{day}, F.Grp, 0));
                capt = DateCaption(k, db);
            }
        } else {
            // Reads the caption only for a raw value not met before.
            capt = readCaption();
        }
        int i;
        // A new raw value whose period is already known, such as another day of the same month,
        // reuses that index.
        if (auto it = byKey_.find(k); it != byKey_.end()) {
            i = it->second;
        } else {
            i = static_cast<int>(Keys.size());
            Keys.push_back(k);
            Capts.push_back(capt);
            byKey_.emplace(k, i);
        }
        // Later reads of this raw value return at once.
        byRaw_.emplace(raw, i);
        return i;
    }

    // Raw value read (a date, or the key) -> index; period start -> index.
    std::unordered_map<Value, int, ValueHash> byRaw_, byKey_;
    ByteKeys byBytes_;
};

// The matrix while it is built: exact sums in the data field's decimal places.
class TPivot::Builder {
public:
    // Has tells an empty cell from a zero sum; V is the sum in units of the last decimal place.
    struct Cell {
        bool Has = false;
        qint64 V = 0;
    };

    // The data field must be set; counting_ follows Summable and scale_ is 10 to the power of the
    // type's decimal places.
    Builder(TDB& db, const TPivotFld& dat) : db_(db), dat_(dat), counting_(!Summable(dat.Fld->FldType())),
        digits_(ScaleOf(dat.Fld->FldType())), scale_(Pow10(digits_)) {}

    Axis Rows, Cols;
    std::vector<std::vector<Cell>> Cells;  // [row][column]; a row may be shorter

    // Indexes arrive in read order, so rows and columns are grown on demand; a sum beyond the
    // 64-bit range raises instead of wrapping.
    void Add(int r, int c, qint64 v)
    {
        if (static_cast<size_t>(r) >= Cells.size())
            Cells.resize(static_cast<size_t>(r) + 1);
        auto& row = Cells[static_cast<size_t>(r)];
        if (static_cast<size_t>(c) >= row.size())
            row.resize(static_cast<size_t>(c) + 1);
        Cell& cell = row[static_cast<size_t>(c)];
        if (__builtin_add_overflow(cell.V, v, &cell.V))
            TooLarge(dat_.Fld);
        cell.Has = true;
    }

    // A data value in units of its last decimal place.
    qint64 Units(const Value& v) const
    {
        // When counting, each record adds one.
        if (counting_)
            return 1;
        // An integer is multiplied by the scale: 7 in a two-place field gives 700.
        if (v.kind() == Value::Kind::Int)
            return v.intValue() * static_cast<qint64>(scale_);
        // A bool's scale is 1, so true adds 1 and false adds 0.
        if (v.kind() == Value::Kind::Bool)
            return v.boolValue() ? 1 : 0;
        // A decimal is rescaled exactly; if DecimalRescale gives nothing, the value falls through
        // to the rounded double.
        if (v.kind() == Value::Kind::Decimal)
            if (const auto d = DecimalRescale(v.decimalValue(), digits_))
                return d->units;
        // Rounded to the nearest unit, halves away from zero: 0.125 with two places gives
        // llround(12.5) = 13.
        return std::llround(v.asDouble() * scale_);
    }

    // The order of the steps matters: cells are padded to the full grid first, so every index
    // below is valid. Date axes are ordered and gap-filled before the totals, so the inserted
    // periods get total cells; the other axes are ordered after the totals, because their order
    // depends on them.
    void Finish(std::vector<std::vector<Value>>& out, const QString& rowFldName)
    {
        const size_t nr = Rows.Keys.size(), nc = Cols.Keys.size();
        Cells.resize(nr);
        for (auto& row : Cells)
            row.resize(nc);
        if (Rows.F.IsDate())
            Reorder(Rows, DateOrder(Rows), true);
        if (Cols.F.IsDate())
            Reorder(Cols, DateOrder(Cols), false);
        AddTotals();
        if (Rows.F.Fld && !Rows.F.IsDate())
            Reorder(Rows, ValueOrder(Rows, true), true);
        if (Cols.F.Fld && !Cols.F.IsDate())
            Reorder(Cols, ValueOrder(Cols, false), false);
        Emit(out, rowFldName);
    }

private:
    // Ascending by period, the empty date first; every missing period between
    // the first and the last dated one inserted (index -1 with its key).
    std::vector<std::pair<int, Value>> DateOrder(const Axis& a) const
    {
        // The stable sort puts the null date first and keeps equal keys in read order.
        std::vector<int> idx(a.Keys.size());
        std::iota(idx.begin(), idx.end(), 0);
        std::stable_sort(idx.begin(), idx.end(),
                         [&](int x, int y) { return CompareKeys(a.Keys[x], a.Keys[y]) < 0; });
        std::vector<std::pair<int, Value>> order;
        std::optional<double> prev;
        int filled = 0;
        for (int i : idx) {
            const Value& key = a.Keys[static_cast<size_t>(i)];
            if (!key.isNull()) {
                const double k = key.asDateTime().serial;
                // From the second dated key on, each period between the previous key and this one
                // is inserted: months one and four get months two and three.
                if (prev) {
                    for (double next = db_.StartOfThe(TDateTime{*prev}, a.F.Grp, 1).serial; next < k;
                         next = db_.StartOfThe(TDateTime{next}, a.F.Grp, 1).serial) {
                        // Raises before the axis would hold more than kPivotMaxPeriods periods,
                        // counting existing keys plus the ones inserted so far.
                        if (++filled + static_cast<int>(a.Keys.size()) > kPivotMaxPeriods)
                            RaiseMsgFmt(QStringLiteral("Отчет по полю \"%s\" получился бы длиннее %d периодов: "
                                                       "выберите более крупную группировку даты или ограничьте записи фильтром."),
                                        {a.F.Fld->Name(), kPivotMaxPeriods});
                        // An index of -1 marks a period without records; its key comes with it in
                        // the pair.
                        order.emplace_back(-1, Value(TDateTime{next}));
                    }
                }
                prev = k;
            }
            // An existing key keeps its index; Reorder takes its key from Keys, so an empty Value
            // is passed.
            order.emplace_back(i, Value());
        }
        return order;
    }

    // Largest total first (the "Итого" line stays last); equal totals by key.
    std::vector<std::pair<int, Value>> ValueOrder(const Axis& a, bool rows) const
    {
        // The Итого line is left out of the sort and added back last.
        const size_t n = a.Keys.size() - (a.HasTotal ? 1 : 0);
        // The other axis's last line is its total; with no field there, its only line serves as
        // the total.
        const size_t lastOther = rows ? Cols.Keys.size() - 1 : Rows.Keys.size() - 1;
        auto total = [&](size_t i) -> const Cell& {
            return rows ? Cells[i][lastOther] : Cells[lastOther][i];
        };
        std::vector<int> idx(n);
        std::iota(idx.begin(), idx.end(), 0);
        std::stable_sort(idx.begin(), idx.end(), [&](int x, int y) {
            const Cell &cx = total(static_cast<size_t>(x)), &cy = total(static_cast<size_t>(y));
            // Lines with a total come before lines whose total cell is empty.
            if (cx.Has != cy.Has)
                return cx.Has;
            // Larger totals come first; ties fall to ascending key order below.
            if (cx.Has && cx.V != cy.V)
                return cx.V > cy.V;
            return CompareKeys(a.Keys[static_cast<size_t>(x)], a.Keys[static_cast<size_t>(y)]) < 0;
        });
        std::vector<std::pair<int, Value>> order;
        for (int i : idx)
            order.emplace_back(i, Value());
        if (a.HasTotal)
            order.emplace_back(static_cast<int>(n), Value());
        return order;
    }

    // Rebuilds the keys, captions and cells in the given order; each index appears at most once,
    // so moving the rows out of Cells is sound.
    void Reorder(Axis& a, const std::vector<std::pair<int, Value>>& order, bool rows)
    {
        std::vector<Value> keys, capts;
        for (const auto& [i, key] : order) {
            keys.push_back(i < 0 ? key : a.Keys[static_cast<size_t>(i)]);
            // An inserted period is captioned from its key, like every other date caption.
            capts.push_back(i < 0 ? a.DateCaption(key, db_) : a.Capts[static_cast<size_t>(i)]);
        }
        a.Keys = std::move(keys);
        a.Capts = std::move(capts);
        if (rows) {
            std::vector<std::vector<Cell>> cells;
            for (const auto& o : order)
                cells.push_back(o.first < 0 ? std::vector<Cell>(Cols.Keys.size()) : std::move(Cells[static_cast<size_t>(o.first)]));
            Cells = std::move(cells);
        } else {
            for (auto& row : Cells) {
                std::vector<Cell> r;
                for (const auto& o : order)
                    r.push_back(o.first < 0 ? Cell{} : row[static_cast<size_t>(o.first)]);
                row = std::move(r);
            }
        }
    }

    void AddTotals()
    {
        // Empty cells are skipped, and an overflowing total raises like Add does.
        auto add = [&](Cell& sum, const Cell& c) {
            if (c.Has && __builtin_add_overflow(sum.V, c.V, &sum.V))
                TooLarge(dat_.Fld);
        };
        if (Rows.F.Fld) {
            // Totals start as present zeros, so a total shows 0 even where no cell had data.
            std::vector<Cell> total(Cols.Keys.size(), Cell{true, 0});
            for (const auto& row : Cells)
                for (size_t c = 0; c < row.size(); ++c)
                    add(total[c], row[c]);
            Cells.push_back(std::move(total));
            // The total row has a null key and the caption Итого.
            Rows.Keys.emplace_back();
            Rows.Capts.emplace_back(QStringLiteral("Итого"));
            Rows.HasTotal = true;
        }
        // Runs after the total row is appended, so the total column sums it too and its last cell
        // holds the grand total.
        if (Cols.F.Fld) {
            for (auto& row : Cells) {
                Cell sum{true, 0};
                for (const Cell& c : row)
                    add(sum, c);
                row.push_back(sum);
            }
            Cols.Keys.emplace_back();
            Cols.Capts.emplace_back(QStringLiteral("Итого"));
            Cols.HasTotal = true;
        }
    }

    Value ToValue(const Cell& c) const
    {
        // An empty cell comes out as null.
        if (!c.Has)
            return Value();
        if (counting_ || scale_ == 1)
            return Value(static_cast<long long>(c.V));
        // Otherwise a decimal with the field's places: V 1235 with two places is 12.35.
        return Value(TDecimal{c.V, digits_});
    }

    // Layout: row 0 holds column keys and row 1 column captions, from column 2; column 0 holds row
    // keys and column 1 row captions, from row 2; [1][1] holds the row field's name; cells start
    // at [2][2].
    void Emit(std::vector<std::vector<Value>>& out, const QString& rowFldName) const
    {
        const size_t nr = Rows.Keys.size(), nc = Cols.Keys.size();
        out.assign(nr + 2, std::vector<Value>(nc + 2));
        out[1][1] = rowFldName.isNull() ? Value() : Value(rowFldName);
        for (size_t c = 0; c < nc; ++c) {
            out[0][c + 2] = Cols.Keys[c];
            out[1][c + 2] = Cols.Capts[c];
        }
        for (size_t r = 0; r < nr; ++r) {
            out[r + 2][0] = Rows.Keys[r];
            out[r + 2][1] = Rows.Capts[r];
            for (size_t c = 0; c < nc; ++c)
                out[r + 2][c + 2] = ToValue(Cells[r][c]);
        }
    }

    TDB& db_;
    const TPivotFld& dat_;
    bool counting_;
    int digits_;
    double scale_;
};

TPivot::TPivot(TObjList& list) : List(list), UserFltr(list), FltrMenu(list) {}

TPivot::~TPivot() = default;

TDB& TPivot::db() const
{
    return List.db();
}

// With no data field reported yet, the report counts.
bool TPivot::Counting() const
{
    return !DatRep.Fld || !Summable(DatRep.Fld->FldType());
}

void TPivot::Build()
{
    if (!Obj)
        RaiseMsg(QStringLiteral("Для построения отчета необходимо выбрать объект."));
    if (!Dat.Fld)
        RaiseMsg(QStringLiteral("Для построения отчета необходимо выбрать поле данных."));
    // Reset before the query runs, so a failed read leaves only the empty header.
    RowList.assign(2, std::vector<Value>(2));

    TSQL sql(List);
    sql.SetObj(Obj);
    Builder b(db(), Dat);
    b.Rows.F = Row;
    b.Cols.F = Col;
    // Each axis that has a field gets a join along its path and its select positions; an axis
    // without one stays a single line.
    for (Axis* a : {&b.Rows, &b.Cols}) {
        if (!a->F.Fld)
            continue;
        TJoin* j = sql.AddJoin(a->F.Fld, a->F.Path);
        a->ValPos = sql.AddSelFld(a->F.Fld, j);
        // Through a link the row is the linked record, not its shown text.
        a->KeyPos = a->F.Path.empty() || a->F.IsDate() ? a->ValPos : sql.AddSelFld(j->Obj->PKFld, j);
    }
    TJoin* datJoin = sql.AddJoin(Dat.Fld, Dat.Path);
    const int datPos = sql.AddSelFld(Dat.Fld, datJoin);
    const bool summing = Summable(Dat.Fld->FldType());
    TFltr notNull(List, false), notZero(List, false);
    // Only a summed report gets the two extra conditions on the data field; a counted one reads
    // every record the filters let through.
    if (summing) {
        notNull.AddChild(nullptr, datJoin->Index, Dat.Fld, Dat.Path, true, fitEmpty, fitvNone, Value());
        notZero.AddChild(nullptr, datJoin->Index, Dat.Fld, Dat.Path, true, fitEqual, fitvConst, Value(0));
        sql.AddFltr(&notNull);
        sql.AddFltr(&notZero);
    }
    sql.AddHideFltrs();
    // The filters in force as a list of the object applies them.
    TFltrList saved(List);
    saved.Load(FltrMenu.IdsInForce());
    std::vector<TFltr*> chosen;
    // The user's own filter goes first, and only when it has a root; the saved filters in force
    // follow it.
    if (UserFltr.Root)
        chosen.push_back(&UserFltr);
    chosen.insert(chosen.end(), saved.begin(), saved.end());
    sql.AddChosenFltrs(chosen);

    // The records are read and grouped here, not by the database: its text
    // comparison merges "Груши" and "груши" (and picks one spelling), and its
    // GROUP BY was the slower of the two on the benchmark.
    auto q = db().CreateIBSQLS(false);
    StringPool pool;
    q->SetStringPool(&pool);
    SQL = sql.GetSelectSQL(false);
    q->SetSQL(SQL);
    sql.SetFltrParams(*q);
    TDB& tdb = db();
    // Each record adds its data in units, or 1 when counting, to the cell of its row and column.
    for (q->ExecQuery(); !q->Eof(); q->Next())
        b.Add(b.Rows.IndexOf(*q, tdb), b.Cols.IndexOf(*q, tdb), summing ? b.Units(q->Field(datPos)) : 1);
    q->Close();
    // A report without a row field has a null name in [1][1].
    b.Finish(RowList, Row.Fld ? Row.Fld->Name() : QString());
    // Records the settings RowList was built with, so GridTexts follows them even if Row, Col or
    // Dat change later.
    RowRep = Row;
    ColRep = Col;
    DatRep = Dat;
}

std::vector<QStringList> TPivot::GridTexts(bool AThousands) const
{
    std::vector<QStringList> lines;
    // Nothing to show before a Build has written RowList.
    if (RowList.size() < 2)
        return lines;
    TDB& d = db();
    const size_t nc = RowList[0].size();
    const bool counting = Counting();
    // A value as the grid shows it; a number without its thousands apart when asked.
    auto shown = [&](const Value& v, TFldType t) {
        QString text = d.VarToStrByFldType(v, t, true);
        // The separator is removed only from numeric types, and only when thousands are not
        // wanted.
        if (!AThousands && (t == ftPK || t == ftFK || t == ftInteg || t == ftNum182 || t == ftNum183 || t == ftNum184))
            text.remove(ru::kThousands);
        return text;
    };
    auto cellText = [&](const Value& v) {
        if (v.isNull())
            return QString();
        // Counts and bool sums are shown as plain integers.
        if (counting || DatRep.Fld->FldType() == ftBool)
            return QString::number(v.asInteger());
        return shown(v, DatRep.Fld->FldType());
    };
    QStringList head;
    if (RowRep.Fld)
        head << RowList[1][1].asString();
    for (size_t c = 2; c < nc; ++c) {
        const Value& capt = RowList[1][c];
        // Without a column field there is one data column, headed by the count title or the data
        // field's name.
        if (!ColRep.Fld)
            head << (counting ? QStringLiteral("Количество") : DatRep.Fld->Name());
        else if (c + 1 == nc || ColRep.IsDate())
            head << capt.asString();
        else
            head << shown(capt, ColRep.Fld->FldType());
    }
    lines.push_back(head);
    for (size_t r = 2; r < RowList.size(); ++r) {
        QStringList line;
        if (RowRep.Fld) {
            const Value& capt = RowList[r][1];
            // With a row field, the last line is the Итого line, whose caption is text.
            const bool total = r + 1 == RowList.size();
            line << (total || RowRep.IsDate() ? capt.asString() : shown(capt, RowRep.Fld->FldType()));
        }
        for (size_t c = 2; c < nc; ++c)
            line << cellText(RowList[r][c]);
        lines.push_back(line);
    }
    return lines;
}

// ------------------------------------------------------------ storage

void TPivot::SetId(const Value& AId)
{
    // Everything is cleared first, so a null id leaves an empty report.
    Obj = nullptr;
    Row.Clear();
    Col.Clear();
    Dat.Clear();
    UserFltr.Clear();
    FltrMenu.Clear();
    Id = Value();
    if (AId.isNull())
        return;
    TRec rec(List, List.GetObjByTable(QStringLiteral("ST")));
    rec.AddAllToSelect();
    rec.SetRecId(AId);
    auto fld = [&](const char* field) -> TFld* {
        const Value& v = rec.RecItemByField(QString::fromLatin1(field)).value();
        // A null field id means no field.
        return v.isNull() ? nullptr : List.GetFldById(v.asInteger());
    };
    Obj = List.GetObjById(rec.RecItemByField(QStringLiteral("OBJ_ID")).AsInteger());
    Row.Fld = fld("ROWFLD_ID");
    Col.Fld = fld("COLFLD_ID");
    Dat.Fld = fld("DATFLD_ID");
    Row.Grp = db().CodeToDateGrp(rec.RecItemByField(QStringLiteral("ROWGRP_ID")).value());
    Col.Grp = db().CodeToDateGrp(rec.RecItemByField(QStringLiteral("COLGRP_ID")).value());
    Id = AId;
    // Id is set first because LoadPath selects by it.
    LoadPath(QStringLiteral("STROWPT"), Row.Path);
    LoadPath(QStringLiteral("STCOLPT"), Col.Path);
    LoadPath(QStringLiteral("STDATPT"), Dat.Path);
    FltrMenu.Load(QStringLiteral("ST_ID"), Id, true);
}

void TPivot::LoadPath(const QString& ATable, TFldList& APath)
{
    APath.clear();
    auto q = db().CreateIBSQLS(false);
    // Ordered by the table's key, so the path comes back in key order.
    q->SetSQL(Format(QStringLiteral("select FLD_ID from %s where ST_ID = :ST_ID order by %s_ID"), {ATable, ATable}));
    q->SetParam(QStringLiteral("ST_ID"), Id);
    for (q->ExecQuery(); !q->Eof(); q->Next())
        APath.push_back(List.GetFldById(q->Field(0).asInteger()));
    q->Close();
}

void TPivot::SavePath(const QString& ATable, const TFldList& APath)
{
    // The path is rewritten whole: all old rows are deleted, then one row is inserted per field.
    db().DelRows(ATable, {QStringLiteral("ST_ID")}, {Id});
    for (TFld* f : APath)
        db().InsRow(ATable, {QStringLiteral("ST_ID"), QStringLiteral("FLD_ID")}, {Id, Value(static_cast<long long>(f->Id()))}, true);
}

void TPivot::Save()
{
    if (Id.isNull())
        RaiseMsg(QStringLiteral("TPivot.Save: Отчет не имеет кода."));
    TRec rec(List, List.GetObjByTable(QStringLiteral("ST")));
    rec.AddAllToSelect();
    rec.SetRecId(Id);
    auto id = [](const TFld* f) { return f ? Value(static_cast<long long>(f->Id())) : Value(); };
    rec.RecItemByField(QStringLiteral("OBJ_ID")).SetValue(Obj ? Value(static_cast<long long>(Obj->Id())) : Value());
    rec.RecItemByField(QStringLiteral("ROWFLD_ID")).SetValue(id(Row.Fld));
    rec.RecItemByField(QStringLiteral("COLFLD_ID")).SetValue(id(Col.Fld));
    rec.RecItemByField(QStringLiteral("DATFLD_ID")).SetValue(id(Dat.Fld));
    // No date group is stored as null.
    rec.RecItemByField(QStringLiteral("ROWGRP_ID")).SetValue(Row.Grp == dgNone ? Value() : db().DateGrpToCode(Row.Grp));
    rec.RecItemByField(QStringLiteral("COLGRP_ID")).SetValue(Col.Grp == dgNone ? Value() : db().DateGrpToCode(Col.Grp));
    // The record and its three paths are written in one transaction and committed together.
    ChangeTransaction t(db());
    rec.Post();
    SavePath(QStringLiteral("STROWPT"), Row.Path);
    SavePath(QStringLiteral("STCOLPT"), Col.Path);
    SavePath(QStringLiteral("STDATPT"), Dat.Path);
    t.Commit();
}

void TPivot::SaveAs(qint64 ANewId)
{
    // Filters are copied under the old id before Id changes; a report that never had an id copies
    // none.
    if (!Id.isNull()) {
        ChangeTransaction t(db());
        CopyFltrs(Id.asInteger(), ANewId);
        t.Commit();
    }
    UserFltr.Clear();
    Id = Value(static_cast<long long>(ANewId));
    FltrMenu.Clear();
    FltrMenu.Load(QStringLiteral("ST_ID"), Id, false);
    // Writes the definition under the new id.
    Save();
}

qint64 TPivot::SavedFltrCount() const
{
    // A report without an id has no saved filters.
    if (Id.isNull())
        return 0;
    auto q = db().CreateIBSQLS(false);
    q->SetSQL(QStringLiteral("select count(*) from FLTR where ST_ID = :ST_ID"));
    q->SetParam(QStringLiteral("ST_ID"), Id);
    q->ExecQuery();
    const qint64 n = q->Field(0).asInteger();
    q->Close();
    return n;
}

void TPivot::DeleteSavedFltrs()
{
    if (Id.isNull())
        return;
    ChangeTransaction t(db());
    db().DelRows(QStringLiteral("FLTR"), {QStringLiteral("ST_ID")}, {Id});
    t.Commit();
    // Cleared only after the deletion is committed.
    FltrMenu.Clear();
}

namespace {

// Inserts again every row of ATable whose AWhere column holds AOld, with that
// column set to ANew and a new key; returns (old key, new key) in key order.
std::vector<std::pair<qint64, qint64>> CopyRows(TDB& db, const QString& ATable, const QString& AWhere, qint64 AOld,
                                                qint64 ANew, std::vector<Value>* AHasPath = nullptr)
{
    const QString pk = ATable + QStringLiteral("_ID");
    auto q = db.CreateIBSQLS(true);
    q->SetSQL(Format(QStringLiteral("select * from %s where %s = :%s order by %s"), {ATable, AWhere, AWhere, pk}));
    q->SetParam(AWhere, Value(static_cast<long long>(AOld)));
    // Rows are read in full and the query is closed before any insert, so reading and inserting
    // don't interleave.
    std::vector<std::pair<QStringList, ValueList>> rows;
    std::vector<qint64> oldIds;
    for (q->ExecQuery(); !q->Eof(); q->Next()) {
        QStringList fields;
        ValueList values;
        for (int i = 0; i < q->FieldCount(); ++i) {
            const QString& name = q->FieldName(i);
            // The key column is left out, so InsRow assigns a new key and returns it.
            if (name == pk) {
                oldIds.push_back(q->Field(i).asInteger());
                continue;
            }
            // Collected in row order, so the caller can line these values up with the returned
            // ids.
            if (AHasPath && name == u"FLTRIT_HASPATH")
                AHasPath->push_back(q->Field(i));
            fields << name;
            values.push_back(name == AWhere ? Value(static_cast<long long>(ANew)) : q->Field(i));
        }
        rows.emplace_back(std::move(fields), std::move(values));
    }
    q->Close();
    std::vector<std::pair<qint64, qint64>> ids;
    for (size_t i = 0; i < rows.size(); ++i)
        ids.emplace_back(oldIds[i], db.InsRow(ATable, rows[i].first, rows[i].second, true));
    return ids;
}

}  // namespace

void TPivot::CopyFltrs(qint64 AOldId, qint64 ANewId)
{
    TDB& d = db();
    // Each copied filter brings along its items, the paths of items whose FLTRIT_HASPATH is 1, and
    // its FGA and FUA rows.
    for (const auto& [oldF, newF] : CopyRows(d, QStringLiteral("FLTR"), QStringLiteral("ST_ID"), AOldId, ANewId)) {
        std::vector<Value> hasPath;
        const auto items = CopyRows(d, QStringLiteral("FLTRIT"), QStringLiteral("FLTR_ID"), oldF, newF, &hasPath);
        // hasPath and items come from the same rows in the same order, so index i matches item i.
        for (size_t i = 0; i < items.size(); ++i)
            if (!hasPath[i].isNull() && hasPath[i].asInteger() == 1)
                CopyRows(d, QStringLiteral("FLTRITPT"), QStringLiteral("FLTRIT_ID"), items[i].first, items[i].second);
        CopyRows(d, QStringLiteral("FGA"), QStringLiteral("FLTR_ID"), oldF, newF);
        CopyRows(d, QStringLiteral("FUA"), QStringLiteral("FLTR_ID"), oldF, newF);
    }
}

}  // namespace korvanta
