/*
 * Holds and converts one field's value inside a record. TypedValue and TypedNumber turn text into
 * a value of a field's type, and Convert brings any value set on the item to the form its column
 * stores. SetValue stores that value, refreshes what the item's link reads, and tells the record
 * through RecItemChanged unless the item is being initialised. For a link item, AddFrmlIt grows
 * one select on the linked object with each column a formula reads through it. RefreshFldValues
 * runs that select whenever the link's value is set, optionally reusing the last result for the
 * same key.
 */
#include "TRec.h"

#include "RecValues.h"
#include "db/TDB.h"
#include "db/ValueText.h"

#include <algorithm>

namespace korvanta {

using namespace recvalues;

// Reads text for a field as lists and exchange files give it. Strings longer than the field are
// refused, and fixed-point text becomes a decimal at the field's places. Everything else, integers
// and unknown flag words included, goes to StrToVarByFldType.
Value TypedValue(TDB& db, const TFld& fld, const QString& text)
{
    const TFldType type = fld.FldType();
    if (type == ftStr && fld.Len() > 0 && text.size() > fld.Len())
        RaiseMsgFmt(QStringLiteral("Текст длиной %d символов не помещается в поле \"%s\": в нем не больше %d символов."),
                    {static_cast<long long>(text.size()), fld.Name(), static_cast<long long>(fld.Len())});
    // A flag as lists and exchange files show it.
    if (type == ftBool) {
        const QString t = text.trimmed();
        if (t.compare(QStringLiteral("Да"), Qt::CaseInsensitive) == 0)
            return Value(1);
        if (t.compare(QStringLiteral("Нет"), Qt::CaseInsensitive) == 0)
            return Value(0);
    }
    if (type == ftNum182 || type == ftNum183 || type == ftNum184 || type == ftInteg) {
        bool tooLarge = false;
        const auto d = TextToDecimal(text, type == ftInteg ? 0 : type == ftNum182 ? 2 : type == ftNum183 ? 3 : 4, &tooLarge);
        // An integer field also refuses a value that fails FitsExactColumn with 32 and 0, as
        // Convert does.
        if (tooLarge || (type == ftInteg && d && !FitsExactColumn(d->units, 32, 0)))
            RaiseMsgFmt(QStringLiteral("Значение %s слишком велико для поля \"%s\"."), {text.trimmed(), fld.Name()});
        // A fixed-point number read at its field's places is the value itself: no second reading.
        if (d && type != ftInteg && !text.isEmpty())
            return Value(*d);
    }
    return db.StrToVarByFldType(text, type);
}

Value TypedNumber(TFldType type, const QString& fieldName, const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return Value();
    const int scale = type == ftNum182 ? 2 : type == ftNum183 ? 3 : type == ftNum184 ? 4 : 0;
    auto refuse = [&](const QString& why) { RaiseMsgFmt(why, {t, fieldName}); };
    const QString noNumber = type == ftInteg ? QStringLiteral("Значение \"%s\" не является целым числом (поле \"%s\").")
                                             : QStringLiteral("Значение \"%s\" не является числом (поле \"%s\").");
    bool tooLarge = false;
    const auto d = TextToDecimal(t, scale, &tooLarge);
    // Past this check d is set unless tooLarge is true, and the test below reads tooLarge first,
    // so d is dereferenced only when set.
    if (!d && !tooLarge)
        refuse(noNumber);
    // Places beyond the field's are refused, not rounded; trailing zeros are no places.
    const qsizetype point = std::max(t.indexOf(u','), t.indexOf(u'.'));
    if (point >= 0) {
        int places = 0, kept = 0;
        for (qsizetype i = point + 1; i < t.size(); ++i)
            if (t[i].isDigit()) {
                ++places;
                if (t[i] != u'0')
                    kept = places;
            }
        if (kept > scale) {
            if (type == ftInteg)
                refuse(noNumber);
            RaiseMsgFmt(QStringLiteral("Значение \"%s\" не помещается в поле \"%s\": в нем %d знака после запятой."),
                        {t, fieldName, static_cast<long long>(scale)});
        }
    }
    if (tooLarge || (type == ftInteg && !FitsExactColumn(d->units, 32, 0)))
        refuse(QStringLiteral("Значение %s слишком велико для поля \"%s\"."));
    if (type == ftInteg)
        return Value(static_cast<long long>(d->units));
    return Value(*d);
}

TRecItem::TRecItem(TRec& rec, TFld* fld) : Rec(rec), Fld(fld) {}

TRecItem::~TRecItem() = default;

// Brings a value to its field's column form; null always passes unchanged.
Value TRecItem::Convert(const Value& v) const
{
    if (v.isNull())
        return v;
    switch (Fld->FldType()) {
    // A flag takes a Bool, or a number or numeric text equal to 0 or 1: 1 and "1" give 1, while 2
    // raises.
    case ftBool: {
        if (v.kind() == Value::Kind::Bool)
            return Value(v.boolValue() ? 1 : 0);
        bool ok = IsNumeric(v);
        double d = 0;
        if (!ok && v.isString()) {
            d = v.stringValue().trimmed().toDouble(&ok);
        } else if (ok) {
            d = v.asDouble();
        }
        if (ok && (d == 0 || d == 1))
            return Value(static_cast<int>(d));
        RaiseMsgFmt(QStringLiteral("TRecItem.SetValue: Недопустимое значение \"%s\" для логического поля \"%s\"."),
                    {v.asString(), Fld->Name()});
    }
    // For keys and integers, integer and flag values are range-checked, and a string stays a
    // string for a key or link but not for an integer. A decimal is rescaled to no places, and
    // anything else is read as a double and rounded.
    case ftPK:
    case ftFK:
    case ftInteg: {
        if (v.kind() == Value::Kind::Int || v.kind() == Value::Kind::Bool) {
            CheckFits(FitsExactColumn(v.asInteger(), 32, 0), v);
            return v.kind() == Value::Kind::Bool ? Value(v.asInteger()) : v;
        }
        if (Fld->FldType() != ftInteg && v.isString())
            return v;
        if (v.kind() == Value::Kind::Decimal) {
            const auto d = DecimalRescale(v.decimalValue(), 0);
            CheckFits(d && FitsExactColumn(d->units, 32, 0), v);
            return Value(static_cast<long long>(d->units));
        }
        const double d = v.asDouble();
        CheckFits(FitsExactColumn(d, 32, 0), v);
        return Value(static_cast<long long>(RoundTo(d, 0)));
    }
    case ftNum182:
    case ftNum183:
    case ftNum184: {
        // Held exactly, as the column holds it: scaled to its places, half away from zero.
        const int decimals = Fld->FldType() == ftNum182 ? 2 : Fld->FldType() == ftNum183 ? 3 : 4;
        if (v.isString()) {
            bool tooLarge = false;
            const auto d = TextToDecimal(v.stringValue(), decimals, &tooLarge);
            CheckFits(!tooLarge, v);
            if (!d)
                return Value(v.asDouble());  // the platform's conversion message
            return Value(*d);
        }
        const auto d = DecimalOf(v, decimals);
        CheckFits(d.has_value(), v);
        return Value(*d);
    }
    // A date keeps only the whole-day part of its serial: 45000.75 becomes 45000.
    case ftDate: return Value(std::trunc(v.asDouble()));
    case ftDateTime: return Value(v.asDouble());
    default: return v;
    }
}

// Raises when fits is false. A non-finite number gets the not-a-number message; anything else gets
// the too-large message, with the value shown as text.
void TRecItem::CheckFits(bool fits, const Value& v) const
{
    if (fits)
        return;
    const double d = v.isString() ? 0 : v.asDouble();
    if (!v.isString() && !std::isfinite(d))
        RaiseMsgFmt(QStringLiteral("Значение поля \"%s\" не является числом (возможно, деление на очень малое число)."),
                    {Fld->Name()});
    RaiseMsgFmt(QStringLiteral("Значение %s слишком велико для поля \"%s\"."),
                {v.kind() == Value::Kind::Int       ? IntegerToTextFormatted(v.intValue())
                 : v.kind() == Value::Kind::Decimal ? DecimalToTextFormatted(v.decimalValue(), 0)
                 : v.isString()                      ? v.stringValue()
                                                     : FloatToTextFormatted(d, 0),
                 Fld->Name()});
}

// The fetched link values follow every new value of a link. Outside initialisation the item is
// marked modified, a stored field is marked for insert, and the record recalculates its readers.
// The control callback is skipped while the control itself is changing the value.
void TRecItem::SetValue(const Value& AValue)
{
    value_ = Convert(AValue);
    if (!FldValueList.empty())
        RefreshFldValues();
    if (!init_) {
        Modified = true;
        if (!Fld->Virt())
            ForInsert = true;
        Rec.RecItemChanged(*this);
    }
    if (!WinCtrlChanging && OnChangeForWinCtrl)
        OnChangeForWinCtrl(*this);
}

// Loads a value without marking it modified or notifying the record; ForInsert comes from the
// caller and is kept. OldValue records the loaded value. init_ is cleared again if conversion
// throws, so later SetValue calls notify as usual.
void TRecItem::InitValue(const Value& AValue, bool AForInsert)
{
    init_ = true;
    ForInsert = AForInsert;
    try {
        SetValue(AValue);
    } catch (...) {
        init_ = false;
        throw;
    }
    OldValue = value_;
    init_ = false;
}

// The exception carries the item, so the caller can point at the empty field.
void TRecItem::CheckEmpty() const
{
    if (value_.isNull())
        throw ERecItemException(Format(QStringLiteral("Поле \"%s\" обязательно к заполнению."), {Fld->Name()}),
                                const_cast<TRecItem*>(this));
}

// Called once for each path node that reads through this link. The select is built on first use,
// on the linked object without rights checks, and filtered by its key with a placeholder that
// RefreshFldValues fills. The path is joined after its first element, which is this link itself,
// and a field read through the same join shares one column.
void TRecItem::AddFrmlIt(const TFrmlIt* AFrmlIt)
{
    cachedFor_ = Value();  // the values read are about to change
    if (!sql_) {
        if (!Fld->FKObj)
            RaiseMsgFmt(QStringLiteral("У поля-ссылки \"%s\" нет связи с другим объектом."), {Fld->Name()});
        sql_ = std::make_unique<TSQL>(Rec.List);
        sql_->NoAcc = true;
        sql_->SkipReadAcc = true;
        sql_->SetObj(Fld->FKObj);
        pkFltr_ = std::make_unique<TFltr>(Rec.List, false);
        pkFltr_->AddEqual(Fld->FKObj->PKFld, Value());
        sql_->AddFltr(pkFltr_.get());
    }
    TJoin* join = sql_->AddJoin(AFrmlIt->FldValue, AFrmlIt->Path, 1);
    for (TFldValue& v : FldValueList)
        if (v.Fld == AFrmlIt->FldValue && v.Join == join) {
            v.FrmlItList.push_back(AFrmlIt);
            return;
        }
    TFldValue v;
    v.Fld = AFrmlIt->FldValue;
    v.Join = join;
    v.Column = sql_->AddSelFld(AFrmlIt->FldValue, join);
    v.FrmlItList.push_back(AFrmlIt);
    FldValueList.push_back(v);
}

// Returns the fetched value of the column registered for this formula node; a node never
// registered through AddFrmlIt raises.
Value TRecItem::GetFldValue(const TFrmlIt* AFrmlIt) const
{
    for (const TFldValue& v : FldValueList)
        for (const TFrmlIt* n : v.FrmlItList)
            if (n == AFrmlIt)
                return v.value;
    RaiseMsg(QStringLiteral("Ошибка при получении значения поля-ссылки - не найден элемент формулы."));
}

// A null link, or one that no formula reads through, clears every fetched value. The shape,
// meaning the counts of joins and columns, tells whether cached values and prepared text still
// match the select.
void TRecItem::RefreshFldValues()
{
    if (value_.isNull() || !sql_) {
        for (TFldValue& v : FldValueList)
            v.value = Value();
        return;
    }
    const std::pair<size_t, size_t> shape(sql_->JoinList().size(), sql_->SQLFldList().size());
    // With ReuseParentValues on, a link set again to the key of the last fetch reuses the cached
    // values without a query.
    if (Rec.ReuseParentValues && cachedFor_ == value_ && cachedShape_ == shape && cached_.size() == FldValueList.size()) {
        for (size_t i = 0; i < cached_.size(); ++i)
            FldValueList[i].value = cached_[i];
        return;
    }
    pkFltr_->Root->Value_ = value_;
    // The statement is prepared once and run for every value the link takes
    // (an import sets the same link on thousands of lines).
    if (!fetch_ || fetchInChange_ != RefreshValuesInChangeTR) {
        fetch_ = Rec.db().CreateIBSQLS(RefreshValuesInChangeTR);
        fetchInChange_ = RefreshValuesInChangeTR;
    }
    FbStatement* q = fetch_.get();
    if (fetchSQL_.isEmpty() || shape != fetchShape_) {
        fetchSQL_ = sql_->GetSelectSQL(false);
        fetchShape_ = shape;
    }
    q->SetSQL(fetchSQL_);
    sql_->SetFltrParams(*q);
    q->ExecQuery();
    // The link's row must exist; an empty result raises with the field's name.
    if (q->Eof())
        RaiseMsgFmt(QStringLiteral("Ошибка при подготовке формулы. Запрос значений для поля \"%s\" вернул пустой результат."),
                    {Fld->Name()});
    for (TFldValue& v : FldValueList)
        v.value = ForRecord(q->Field(v.Column), v.Fld->FldType());
    q->Close();
    // The old cache is dropped before deciding whether the new values may be kept.
    cachedFor_ = Value();
    if (Rec.ReuseParentValues) {
        // Fields that aggregation triggers or this record's counters change as lines go in are read anew.
        bool steady = true;
        for (const TFldValue& v : FldValueList)
            steady = steady && v.Fld->TriDst() == 0 && !Rec.Increments(v.Fld);
        if (steady) {
            cachedFor_ = value_;
            cachedShape_ = shape;
            cached_.clear();
            for (const TFldValue& v : FldValueList)
                cached_.push_back(v.value);
        }
    }
}

}  // namespace korvanta
