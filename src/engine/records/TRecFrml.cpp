// The record's formulas: which items read which, recalculation in the
// needed/calculating states, evaluation of every function, counters.
#include "TRec.h"

#include <QElapsedTimer>

#include "RecValues.h"
#include "db/Identifiers.h"
#include "db/TDB.h"
#include "db/ValueText.h"

#include <functional>

namespace korvanta {

using namespace recvalues;

namespace {

// Text of a value in a concatenation.
QString PlainText(const Value& v)
{
    // Floats, decimals and date-times go through the text helpers; every other kind, strings and
    // integers included, is its own asString.
    switch (v.kind()) {
    case Value::Kind::Float: return FloatToText(v.floatValue());
    case Value::Kind::Decimal: return DecimalToText(v.decimalValue());
    case Value::Kind::DateTime: return DateTimeToLongText(v.dateTimeValue().serial);
    default: return v.asString();
    }
}

// A whole serial is a bare date and anything with a fraction keeps its time: 45000 prints as a
// date, 45000.5 as a long date-time.
QString DateTimeText(const Value& v)
{
    const double serial = v.asDouble();
    return serial == std::trunc(serial) ? DateToText(serial) : DateTimeToLongText(serial);
}

// Int, Decimal and Bool are the kinds arithmetic keeps exact; a Float or a string never is.
bool Exact(const Value& v)
{
    return v.kind() == Value::Kind::Int || v.kind() == Value::Kind::Decimal || v.kind() == Value::Kind::Bool;
}

TDecimal AsDecimal(const Value& v)
{
    return v.kind() == Value::Kind::Decimal ? v.decimalValue() : TDecimal{v.asInteger(), 0};
}

// The sum or difference of two numbers: exact while both are integers or
// fixed-point numbers and the result fits, else in floating point (never
// wrapped around).
Value IntegerOrDouble(const Value& a, const Value& b, TFrmlFunc func)
{
    // Two integers add with an overflow check: 9223372036854775807 + 1 overflows and falls through
    // to the double sum below instead of wrapping.
    if (a.kind() == Value::Kind::Int && b.kind() == Value::Kind::Int) {
        qint64 out = 0;
        const bool overflow = func == ffAdd ? __builtin_add_overflow(a.intValue(), b.intValue(), &out)
                                            : __builtin_sub_overflow(a.intValue(), b.intValue(), &out);
        if (!overflow)
            return Value(static_cast<long long>(out));
    } else if (Exact(a) && Exact(b)) {
        if (const auto d = DecimalAdd(AsDecimal(a), AsDecimal(b), func == ffDed))
            return Value(*d);
    }
    return Value(func == ffAdd ? a.asDouble() + b.asDouble() : a.asDouble() - b.asDouble());
}

// A product: exact while its places fit a stored number's (a quantity times a price).
Value Product(const Value& a, const Value& b)
{
    // The decimal product is tried only when at least one side is a decimal; two integers multiply
    // below with an overflow check, and everything else, an empty DecimalMul result included,
    // becomes a double product.
    if (Exact(a) && Exact(b) && (a.kind() == Value::Kind::Decimal || b.kind() == Value::Kind::Decimal))
        if (const auto d = DecimalMul(AsDecimal(a), AsDecimal(b)))
            return Value(*d);
    if (a.kind() == Value::Kind::Int && b.kind() == Value::Kind::Int) {
        qint64 out = 0;
        if (!__builtin_mul_overflow(a.intValue(), b.intValue(), &out))
            return Value(static_cast<long long>(out));
    }
    return Value(a.asDouble() * b.asDouble());
}

// Two numbers, or a date-time against anything, compare as doubles; other pairs, such as a number
// against a string, compare as their texts, case-sensitively.
int CompareValues(const Value& a, const Value& b)
{
    if (IsNumeric(a) && IsNumeric(b)) {
        const double x = a.asDouble(), y = b.asDouble();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (a.kind() == Value::Kind::DateTime || b.kind() == Value::Kind::DateTime) {
        const double x = a.asDouble(), y = b.asDouble();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    return a.asString().compare(b.asString());
}

// How long a counter waits, in all, for its row held by another transaction.
constexpr qint64 kCounterWaitMs = 5000;

}  // namespace

// Rebuilds the dependency graph from scratch: every item first loses its formula, readers and
// state, so a second call never duplicates links. Each field with a formula is validated, an
// invalid one raising with the field's name, and its root is cloned into the item. reg then walks
// the clone, telling each item the formula reads that this item depends on it, and registering
// path reads with the link item that fetches them.
void TRec::PrepareFrmls(TDep* ADep)
{
    counted_.clear();
    for (auto& i : items_) {
        i->Frml.reset();
        i->FrmlRecItemList.clear();
        i->CalcState = csNorm;
    }
    for (auto& item : items_) {
        TFld* f = item->Fld;
        if (!f->HasFrml() || f->Frml.IsEmpty())
            continue;
        const TFrmlIt* errNode = nullptr;
        QString errMsg;
        if (!f->Frml.isValid(db(), errNode, errMsg))
            RaiseMsg(Format(QStringLiteral("Формула поля \"%s\" имеет ошибку:"), {f->Name()}) + u'\n' + errMsg);
        item->Frml = f->Frml.RootFrmlIt->Clone();
        // An ffParId root computes nothing itself. It is dropped, and only for a record created as
        // a child through ADep may it become a field read: the parent object's link to the same
        // referenced object, fetched through ADep's child field.
        if (item->Frml->Func == ffParId) {
            item->Frml.reset();
            // A child created through ADep copies the parent's reference to the same object.
            if (ADep && f != ADep->ChildFld && f->FKObj) {
                for (TDep* up : ADep->ParentObj->ParentList)
                    if (up->ParentObj == f->FKObj) {
                        auto node = std::make_unique<TFrmlIt>();
                        node->FldValue = up->ChildFld;
                        node->Path = {ADep->ChildFld};
                        item->Frml = std::move(node);
                        break;
                    }
            }
            // With no matching parent link the item keeps no formula, so nothing is registered for
            // it.
            if (!item->Frml)
                continue;
        }
        item->ForFrml = true;
        std::function<void(const TFrmlIt&, const TFrmlIt*)> reg = [&](const TFrmlIt& n, const TFrmlIt* parent) {
            if (n.IsField()) {
                // A plain field is read from its own item; a path is read through the item of its
                // first link, so that item is the one whose change makes the formula stale.
                TRecItem* reader = n.Path.empty() ? RecItemByFld(n.FldValue) : RecItemByFld(n.Path[0]);
                if (reader) {
                    reader->ForFrml = true;
                    if (std::find(reader->FrmlRecItemList.begin(), reader->FrmlRecItemList.end(), item.get()) ==
                        reader->FrmlRecItemList.end())
                        reader->FrmlRecItemList.push_back(item.get());
                    // A counter reads its parent itself; other path nodes are fetched by the link item.
                    if (!n.Path.empty() && !(parent && parent->Func == ffInc))
                        reader->AddFrmlIt(&n);
                    if (parent && parent->Func == ffInc)
                        counted_.push_back(n.FldValue);
                }
            }
            for (const auto& c : n.FrmlItList)
                reg(*c, &n);
        };
        reg(*item->Frml, nullptr);
    }
}


// Marks every formula item that reads this one, then their readers in turn. An item already csNeed
// or csCalc is not revisited, which ends the recursion on cyclic formulas.
void TRec::MarkDependents(TRecItem& item)
{
    for (TRecItem* d : item.FrmlRecItemList)
        if (d->CalcState == csNorm && d->Frml) {
            d->CalcState = csNeed;
            MarkDependents(*d);
        }
}

// csCalc during evaluation lets CalcNode see a formula reaching back to this item. The state
// returns to csNorm before SetValue, and also when evaluation throws, so no item stays in csCalc.
void TRec::CalcItem(TRecItem& item)
{
    if (item.CalcState != csNeed || !item.Frml)
        return;
    item.CalcState = csCalc;
    Value v;
    try {
        v = CalcNode(*item.Frml);
    } catch (...) {
        item.CalcState = csNorm;
        throw;
    }
    item.CalcState = csNorm;
    item.SetValue(v);
}

// Calcing is set so the SetValue calls made by CalcItem do not re-enter RecItemChanged. Items are
// visited in order, but CalcNode first computes any csNeed item it reads, so each value comes
// after the values it reads. A nested call restores the outer flag and leaves the beep to the
// outermost call.
void TRec::CalcNeeded()
{
    const bool was = Calcing;
    Calcing = true;
    try {
        for (auto& i : items_)
            if (i->CalcState == csNeed)
                CalcItem(*i);
        // A cycle was met: every formula computed with the current values; one beep says so.
        if (cycleMet_ && !was) {
            cycleMet_ = false;
            if (Beep)
                Beep();
        }
    } catch (...) {
        // On any error every pending state and the cycle flag are cleared, so the next change
        // starts with every item csNorm.
        cycleMet_ = false;
        for (auto& i : items_)
            i->CalcState = csNorm;
        Calcing = was;
        throw;
    }
    Calcing = was;
}

// With AUpdFrmlDblOnly false every formula item is marked; with it true only FLD_UPDFRMLDBL items
// and the items that read them. Under CalcOnPost the marks wait for a later CalcNeeded.
void TRec::CalcRecItems(bool AUpdFrmlDblOnly)
{
    for (auto& i : items_) {
        if (!i->Frml)
            continue;
        if (!AUpdFrmlDblOnly || i->Fld->Flag(QStringLiteral("FLD_UPDFRMLDBL"))) {
            i->CalcState = csNeed;
            if (AUpdFrmlDblOnly)
                MarkDependents(*i);
        }
    }
    if (!CalcOnPost)
        CalcNeeded();
}

// Formulas containing ffInc anywhere are left alone, since evaluating them would run Counter's
// increment in the database. Modified is then cleared on every item, so values computed for
// display do not count as edits.
void TRec::CalcForDisplay()
{
    std::function<bool(const TFrmlIt&)> counts = [&](const TFrmlIt& n) {
        if (n.Func == ffInc)
            return true;
        for (const auto& c : n.FrmlItList)
            if (counts(*c))
                return true;
        return false;
    };
    for (auto& i : items_)
        if (i->Frml && !counts(*i->Frml))
            i->CalcState = csNeed;
    CalcNeeded();
    for (auto& i : items_)
        i->Modified = false;
}

// Ignored while formulas are computing or events are off. Readers of the changed item are marked.
// With UpdForChange on, a change to an ordinary field, one that is not trigger-filled and not
// itself FLD_UPDFRML, also marks every FLD_UPDFRML formula item.
void TRec::RecItemChanged(TRecItem& ARecItem)
{
    if (Calcing || NoEvents)
        return;
    if (CalcOnPost && ARecItem.CalcState == csNeed)
        ARecItem.CalcState = csNorm;  // the value given stands
    MarkDependents(ARecItem);
    if (UpdForChange && ARecItem.Fld->TriDst() == 0 && !ARecItem.Fld->Flag(QStringLiteral("FLD_UPDFRML")))
        for (auto& i : items_)
            if (i->Frml && i->Fld->Flag(QStringLiteral("FLD_UPDFRML")))
                i->CalcState = csNeed;
    if (!CalcOnPost)
        CalcNeeded();
}

Value TRec::CalcFrml(const TFrmlIt& ARoot)
{
    return CalcNode(ARoot);
}

// A node without a function is a constant or a field read. A pending field is computed first, and
// one being computed yields its current value and records the cycle for CalcNeeded's beep. Path
// reads come from the values the link item fetched.
Value TRec::CalcNode(const TFrmlIt& n)
{
    if (!n.IsFunc()) {
        if (!n.FldValue)
            return n.ConstValue;
        TRecItem* reader = n.Path.empty() ? RecItemByFld(n.FldValue) : RecItemByFld(n.Path[0]);
        if (!reader)
            RaiseMsgFmt(QStringLiteral("В записи нет поля \"%s\"."), {n.FldValue->Name()});
        if (reader->CalcState == csNeed)
            CalcItem(*reader);
        else if (reader->CalcState == csCalc)
            cycleMet_ = true;  // the item being calculated gives its current value
        return n.Path.empty() ? reader->value() : reader->GetFldValue(&n);
    }
    const auto& kids = n.FrmlItList;
    // Arguments are evaluated only when arg is called, which lets ffIf, ffAnd and ffOr skip the
    // rest.
    auto arg = [&](size_t i) { return CalcNode(*kids.at(i)); };
    // A non-zero number becomes 1 and zero becomes 0; a non-number becomes null.
    auto truth = [](const Value& v) -> Value {
        return IsNumeric(v) ? Value(v.asDouble() != 0 ? 1 : 0) : Value();
    };
    switch (n.Func) {
    // A null on either side makes the whole sum null. Numbers add exactly where they can, and any
    // other pair joins as text. A date or date-time field on the right prints through
    // DateTimeText, so a label plus a date field holding serial 45000 reads as the label followed
    // by the date.
    case ffAdd: {
        Value r = arg(0);
        for (size_t i = 1; i < kids.size(); ++i) {
            const Value b = arg(i);
            if (r.isNull() || b.isNull()) {
                r = Value();
            } else if (IsNumeric(r) && IsNumeric(b)) {
                r = IntegerOrDouble(r, b, n.Func);
            } else {
                const bool dateField = kids[i]->IsField() &&
                                       (kids[i]->FldValue->FldType() == ftDate || kids[i]->FldValue->FldType() == ftDateTime);
                r = Value(PlainText(r) + (dateField ? DateTimeText(b) : PlainText(b)));
            }
        }
        return r;
    }
    // Subtraction never falls back to text: a non-numeric side goes through IntegerOrDouble, which
    // takes its asDouble.
    case ffDed: {
        Value r = arg(0);
        for (size_t i = 1; i < kids.size(); ++i) {
            const Value b = arg(i);
            if (r.isNull() || b.isNull())
                r = Value();
            else
                r = IntegerOrDouble(r, b, n.Func);
        }
        return r;
    }
    case ffMul: {
        Value r = arg(0);
        for (size_t i = 1; i < kids.size(); ++i) {
            const Value b = arg(i);
            r = r.isNull() || b.isNull() ? Value() : Product(r, b);
        }
        return r;
    }
    // Division is always in floating point, and a zero divisor makes the result null rather than
    // infinite: 10 / 4 gives 2.5, and 10 / 0 gives null.
    case ffDiv: {
        Value r = arg(0);
        for (size_t i = 1; i < kids.size(); ++i) {
            const Value b = arg(i);
            if (r.isNull() || b.isNull() || b.asDouble() == 0)
                r = Value();
            else
                r = Value(r.asDouble() / b.asDouble());
        }
        return r;
    }
    case ffRate: return CurrRateTable.GetRate(arg(0), arg(1));
    // Today's date as a whole serial, with the time of day cut off.
    case ffCurD: return Value(std::trunc(db().CurrentDate().serial));
    case ffCurDT: return Value(db().CurrentDateTime());
    case ffCurU: return Value(static_cast<long long>(db().CurrentUserId));
    case ffParId: return Value();
    case ffIf: {
        // Only the chosen branch is evaluated.
        const Value c = arg(0);
        // A non-numeric condition, null included, makes the result null and evaluates neither
        // branch.
        if (!IsNumeric(c))
            return Value();
        return c.asDouble() != 0 ? arg(1) : arg(2);
    }
    // Each argument is reduced by truth. And stops at the first 0, Or stops at the first value
    // that is not 0, null included, and the last value reduced is the result. So And(1, 0, x) is 0
    // without evaluating x, Or(null, 1) is null, and no arguments give null.
    case ffAnd:
    case ffOr: {
        Value r;
        for (size_t i = 0; i < kids.size(); ++i) {
            r = truth(arg(i));
            const bool zero = !r.isNull() && r.asInteger() == 0;
            if (n.Func == ffAnd ? zero : !zero)
                break;
        }
        return r;
    }
    // Two nulls are equal, and a null never equals a value.
    case ffEqual: {
        const Value a = arg(0), b = arg(1);
        if (a.isNull() || b.isNull())
            return Value(a.isNull() && b.isNull() ? 1 : 0);
        return Value(CompareValues(a, b) == 0 ? 1 : 0);
    }
    // Any comparison involving a null is false (0), not null.
    case ffGreater:
    case ffGreaterEqual:
    case ffLess:
    case ffLessEqual: {
        const Value a = arg(0), b = arg(1);
        if (a.isNull() || b.isNull())
            return Value(0);
        const int c = CompareValues(a, b);
        const bool r = n.Func == ffGreater ? c > 0 : n.Func == ffGreaterEqual ? c >= 0 : n.Func == ffLess ? c < 0 : c <= 0;
        return Value(r ? 1 : 0);
    }
    case ffEmpty: return Value(arg(0).isNull() ? 1 : 0);
    // True when the second argument's text contains the first, case-sensitively; an empty first
    // text is never contained.
    case ffContaining: {
        const QString a = arg(0).asString(), b = arg(1).asString();
        return Value(!a.isEmpty() && b.contains(a, Qt::CaseSensitive) ? 1 : 0);
    }
    case ffNot: {
        const Value a = arg(0);
        if (!IsNumeric(a))
            return Value();
        return Value(a.asDouble() == 0 ? 1 : 0);
    }
    // The second argument is negated before RoundTo, so 2 is passed as -2.
    case ffSimpleRoundTo: {
        const Value a = arg(0), b = arg(1);
        if (!IsNumeric(a) || !IsNumeric(b))
            return Value();
        return Value(RoundTo(a.asDouble(), static_cast<int>(-b.asInteger())));
    }
    // The second argument as a percentage of the first: 200 and 50 give 25. A zero or non-numeric
    // first argument gives null.
    case ffPercent: {
        const Value a = arg(0), b = arg(1);
        if (!IsNumeric(a) || a.asDouble() == 0 || !IsNumeric(b))
            return Value();
        return Value(b.asDouble() / a.asDouble() * 100);
    }
    // The first argument's share at the second's rate: 200 and 15 give 30.
    case ffNumberPercent: {
        const Value a = arg(0), b = arg(1);
        if (!IsNumeric(a) || !IsNumeric(b))
            return Value();
        return Value(a.asDouble() * b.asDouble() / 100);
    }
    // The argument is read as a date serial; weekNumber is the ISO week Qt computes.
    case ffDayOf:
    case ffWeekOf:
    case ffMonthOf:
    case ffYearOf: {
        const Value a = arg(0);
        if (!IsNumeric(a))
            return Value();
        const QDate d = DateFromSerial(a.asDouble());
        switch (n.Func) {
        case ffDayOf: return Value(d.day());
        case ffWeekOf: return Value(d.weekNumber());
        case ffMonthOf: return Value(d.month());
        default: return Value(d.year());
        }
    }
    case ffInc: return Counter(*kids.at(0));
    default:
        RaiseMsgFmt(QStringLiteral("TRec.CalcRecItem: Функция \"%s\" неизвестна системе."), {n.FuncName(db())});
    }
}

// Increments a counter column in the database and returns the new value. The first path link is
// computed if pending, and a null link gives null. With a longer path, the rest of it is followed
// in a select without rights checks, from the linked row to the row holding the counter; a missing
// holder gives null.
Value TRec::Counter(const TFrmlIt& f)
{
    TRecItem* link = RecItemByFld(f.Path.at(0));
    if (link->CalcState == csNeed)
        CalcItem(*link);
    const Value v = link->value();
    if (v.isNull())
        return Value();
    Value key = v;
    TObj* holder = f.FldValue->Obj;
    if (f.Path.size() > 1) {
        TSQL sql(List);
        sql.NoAcc = true;
        sql.SkipReadAcc = true;
        sql.SetObj(f.Path[0]->FKObj);
        TJoin* j = sql.AddJoin(f.FldValue, f.Path, 1);
        const int pos = sql.AddSelFld(j->Obj->PKFld, j);
        TFltr k(List, false);
        k.AddEqual(f.Path[0]->FKObj->PKFld, v);
        sql.AddFltr(&k);
        auto q = sql.OpenSelect(false, false, link->RefreshValuesInChangeTR);
        key = q->Eof() ? Value() : q->Field(pos);
        q->Close();
        if (key.isNull())
            return Value();
    }
    // One statement increments and reads, so two users never get the same number.
    const QString table = holder->Table(), column = f.FldValue->Field(), pk = holder->PKFld->Field();
    // Table and column names are checked before going into the statement text; only the key goes
    // in as a parameter.
    CheckIdents({table, column, pk});
    const QString sql = QStringLiteral("update %1 set %2 = %2 + 1 where %3 = :%3 and %2 is not null returning %2")
                            .arg(table, column, pk);
    Value result;
    auto run = [&](FbTransaction& tra) {
        FbStatement q(db().attachment(), tra);
        q.SetSQL(sql);
        q.SetParam(pk, key);
        q.ExecQuery();
        result = q.Eof() ? Value() : q.Field(0);
        q.Close();
    };
    // An item reading in the change transaction increments there, once and without retry, so the
    // new value stands or falls with that transaction.
    if (link->RefreshValuesInChangeTR) {
        run(db().changeTransaction());
    } else {
        // Another user's increment committed while ours waited: the engine reports an
        // update conflict, and the increment is simply tried again. A row held
        // longer (a card saving, an import) is waited for a few seconds, then
        // the user is told who holds it rather than left before a frozen card.
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            // Otherwise each try runs in a transaction of its own that commits at once. The loop
            // ends only on a usable result, a non-conflict error or the time limit.
            FbTransaction own(db().attachment(), TransactionKind::ChangeWait);
            own.Start();
            try {
                run(own);
                own.Commit();
                // No row updated while the holder keeps a counter: the row
                // was passed over in a race with another increment (seen
                // once under load); tried again like a conflict.
                if (!result.isNull() || db().SelVals(column, table, {pk}, {key}).isNull())
                    break;
            } catch (const FbError& e) {
                if (!e.IsConflict())
                    throw;
            }
            // The limit is checked only after a failed try, so a try that succeeds late still
            // returns its value.
            if (waited.elapsed() >= kCounterWaitMs) {
                const QStringList holders = db().RowHolders(table);
                RaiseMsgFmt(QStringLiteral("Значение счетчика \"%s\" не получено: запись объекта \"%s\" сейчас "
                                           "изменяет %s. Повторите сохранение позже."),
                            {f.FldValue->Name(), holder->Name(),
                             holders.isEmpty() ? QStringLiteral("другой пользователь") : holders.join(QStringLiteral(", "))});
            }
        }
    }
    return result;
}

}  // namespace korvanta
