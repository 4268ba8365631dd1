/*
 * Converts a Value between its kinds and keeps dates and exact numbers in fixed forms. Dates are
 * day serials counted from 1899-12-30, with the fraction as the time of day. Exact numbers are
 * TDecimal, a 64-bit unit count with a decimal scale; they are computed in 128-bit integers and
 * give nullopt on overflow. RoundTo decides the decimal rounding of doubles, and
 * DecimalFromDouble, FitsExactColumn and comparisons between Float and exact values go through it.
 * FloatToStorage and DecimalToStorage give the text that asString returns.
 */
#include "Value.h"

#include "ExceptionPos.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <cmath>
#include <cstring>
#include <string>

namespace korvanta {

namespace {
// This is serial day 0, so 1900-01-01 is serial 2.
const QDate kSerialEpoch(1899, 12, 30);
}

Value Value::Date(const QDate& d)
{
    // An invalid date becomes null rather than a serial.
    return d.isValid() ? Value(TDateTime{SerialFromDate(d)}) : Value();
}

Value Value::DateTimeOf(const QDateTime& dt)
{
    return dt.isValid() ? Value(TDateTime{SerialFromDateTime(dt)}) : Value();
}

qint64 Value::asInteger() const
{
    switch (kind()) {
    // Null raises rather than reading as zero.
    case Kind::Null: RaiseMsg(QStringLiteral("Variant is null"));
    case Kind::Bool: return boolValue() ? 1 : 0;
    case Kind::Int: return intValue();
    // Floats round half away from zero: 2.5 gives 3 and -2.5 gives -3.
    case Kind::Float: return static_cast<qint64>(std::llround(floatValue()));
    // Date-times keep only their day, truncated toward zero: 45000.75 gives 45000.
    case Kind::DateTime: return static_cast<qint64>(std::trunc(dateTimeValue().serial));
    // Decimals round half away from zero at scale 0: 12.5 (125 at scale 1) gives 13.
    case Kind::Decimal: return DecimalRescale(decimalValue(), 0)->units;
    case Kind::String: {
        bool ok = false;
        // Surrounding spaces are allowed; any other text that does not parse raises.
        qint64 v = stringValue().trimmed().toLongLong(&ok);
        if (!ok)
            RaiseMsgFmt(QStringLiteral("'%s' is not a valid integer value"), {stringValue()});
        return v;
    }
    }
    return 0;
}

double Value::asDouble() const
{
    switch (kind()) {
    case Kind::Null: RaiseMsg(QStringLiteral("Variant is null"));
    case Kind::Bool: return boolValue() ? 1 : 0;
    case Kind::Int: return static_cast<double>(intValue());
    case Kind::Float: return floatValue();
    case Kind::DateTime: return dateTimeValue().serial;
    case Kind::Decimal: return DecimalToDouble(decimalValue());
    case Kind::String: {
        bool ok = false;
        double v = stringValue().trimmed().toDouble(&ok);
        if (!ok)
            RaiseMsgFmt(QStringLiteral("'%s' is not a valid floating point value"), {stringValue()});
        return v;
    }
    }
    return 0;
}

bool Value::asBoolean() const
{
    switch (kind()) {
    case Kind::Null: RaiseMsg(QStringLiteral("Variant is null"));
    case Kind::Bool: return boolValue();
    case Kind::String: {
        const QString s = stringValue().trimmed();
        if (s.compare(u"true", Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(u"false", Qt::CaseInsensitive) == 0)
            return false;
        // A string other than true or false is read as an integer, so "1" is true and "2.5"
        // raises.
        return asInteger() != 0;
    }
    // Int, Float, Decimal and DateTime values are true when nonzero.
    default: return asDouble() != 0;
    }
}

TDateTime Value::asDateTime() const
{
    if (kind() == Kind::DateTime)
        return dateTimeValue();
    if (kind() == Kind::String) {
        // Strings must be in ISO 8601 form.
        QDateTime dt = QDateTime::fromString(stringValue(), Qt::ISODate);
        if (!dt.isValid())
            RaiseMsgFmt(QStringLiteral("Could not convert variant of type (String) into type (Date)"), {});
        return TDateTime{SerialFromDateTime(dt)};
    }
    // Other kinds are taken as a serial number, and null raises inside asDouble.
    return TDateTime{asDouble()};
}

QString Value::asString() const
{
    switch (kind()) {
    case Kind::Null: return QString();
    case Kind::Bool: return boolValue() ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Int: return QString::number(intValue());
    case Kind::Float: return FloatToStorage(floatValue());
    // A date-time is written as its serial number, not as a date.
    case Kind::DateTime: return FloatToStorage(dateTimeValue().serial);
    case Kind::String: return stringValue();
    case Kind::Decimal: return DecimalToStorage(decimalValue());
    }
    return QString();
}

bool Value::operator==(const Value& other) const
{
    if (isNumber() && other.isNumber()) {
        if (kind() == Kind::Int && other.kind() == Kind::Int)
            return intValue() == other.intValue();
        // Exact numbers compare exactly, at the larger of their scales.
        const bool exact = kind() != Kind::Float && other.kind() != Kind::Float;
        // Int 2 against Decimal 2.50 (250 at scale 2) compares 200 with 250, so they are unequal.
        // If rescaling overflows, the doubles decide.
        if (exact) {
            const int scale = std::max(kind() == Kind::Decimal ? decimalValue().scale : 0,
                                       other.kind() == Kind::Decimal ? other.decimalValue().scale : 0);
            const auto a = DecimalOf(*this, scale), b = DecimalOf(other, scale);
            if (a && b)
                return a->units == b->units;
        }
        // Any comparison that involves a Float goes by doubles.
        return asDouble() == other.asDouble();
    }
    // Values that are not numbers compare by their stored kind and value.
    return v_ == other.v_;
}

QString Value::toLogText() const
{
    switch (kind()) {
    case Kind::Null: return QStringLiteral("NULL");
    case Kind::String: {
        QString s = stringValue();
        // Apostrophes are doubled SQL-style, so O'Neil gives 'O''Neil'.
        s.replace(u'\'', QStringLiteral("''"));
        return u'\'' + s + u'\'';
    }
    case Kind::DateTime: {
        QDateTime dt = DateTimeFromSerial(dateTimeValue().serial);
        return u'\'' + dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + u'\'';
    }
    default: return asString();
    }
}

double SerialFromDate(const QDate& d)
{
    return static_cast<double>(kSerialEpoch.daysTo(d));
}

double SerialFromDayAndTime(double day, qint64 msecsSinceMidnight)
{
    const double frac = msecsSinceMidnight / 86400000.0;
    // For a day before the epoch the time is subtracted: day -1 at 06:00 gives -1.25, so the
    // fraction's magnitude is the time of day either way.
    return day >= 0 ? day + frac : day - frac;
}

double SerialFromDateTime(const QDateTime& dt)
{
    return SerialFromDayAndTime(SerialFromDate(dt.date()), dt.time().msecsSinceStartOfDay());
}

QDate DateFromSerial(double serial)
{
    // Truncation keeps the day for negative serials too: -1.25 gives 1899-12-29.
    return kSerialEpoch.addDays(static_cast<qint64>(std::trunc(serial)));
}

QDateTime DateTimeFromSerial(double serial)
{
    double days = std::trunc(serial);
    // The fraction's magnitude is the time of day, matching SerialFromDayAndTime.
    double frac = std::fabs(serial - days);
    qint64 ms = std::llround(frac * 86400000.0);
    QDate d = kSerialEpoch.addDays(static_cast<qint64>(days));
    // A time that rounds up to a full day carries into the date.
    if (ms >= 86400000) {
        d = d.addDays(1);
        ms -= 86400000;
    }
    // Serial dates know no time zone: UTC keeps every time of day valid (no
    // daylight-saving gaps) and spares a time-zone lookup per value.
    return QDateTime(d, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)), Qt::UTC);
}

TDateTime EncodeDate(int year, int month, int day)
{
    return TDateTime{SerialFromDate(QDate(year, month, day))};
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    return TDateTime{SerialFromDateTime(
        QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::UTC))};
}

double Pow10(int n)
{
    static constexpr double table[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                       1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    // Powers 0 to 18 come from the exact table, the others from pow.
    return n >= 0 && n <= 18 ? table[n] : std::pow(10.0, n);
}

double RoundTo(double value, int decimals)
{
    // Infinity and NaN pass through unchanged.
    if (!std::isfinite(value))
        return value;
    // Away from a half, rounding the binary value gives the decimal result:
    // only numbers close to a half need their decimal digits (most do not).
    if (decimals >= 0 && decimals <= 15) {
        const double p = Pow10(decimals);
        const double scaled = value * p;
        if (std::fabs(scaled) < 1e15) {
            const double below = std::floor(scaled);
            const double frac = scaled - below;
            // 2.344 to 2 places gives 234.4 with fraction 0.4, so the result is 2.34. A fraction
            // within 1e-6 of a half goes to the decimal path below.
            if (std::fabs(frac - 0.5) > 1e-6) {
                const double r = frac < 0.5 ? below : below + 1;
                // A zero result is returned as +0.0, never as -0.0.
                return r == 0 ? 0.0 : r / p;
            }
        }
    }
    // The shortest round-trip decimal form is the number the user meant.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string s(buf, res.ptr);
    // s = [-]d[.ddd]e[+-]xx
    bool neg = false;
    size_t pos = 0;
    if (s[0] == '-') {
        neg = true;
        pos = 1;
    }
    size_t epos = s.find('e');
    // 2.675 to 2 places gives the text 2.675e+00, so digits is 2675, exp is 0 and keep is 3. The
    // digit '5' rounds 267 up to 268, which is read back from 268e-2 as 2.68.
    int exp = std::stoi(s.substr(epos + 1));
    std::string digits;
    for (size_t i = pos; i < epos; ++i)
        if (s[i] != '.')
            digits += s[i];
    // value = 0.digits * 10^(exp+1); keep the digits before position exp+1+decimals.
    int keep = exp + 1 + decimals;
    // The first digit lies below the rounding position, so the value rounds to zero.
    if (keep < 0)
        return 0.0;
    // There are no digits beyond the kept places, so the value is already exact at this precision.
    if (keep >= static_cast<int>(digits.size()))
        return value;
    bool up = digits[keep] >= '5';
    std::string kept = digits.substr(0, keep);
    // With keep 0 nothing is kept: 0.6 to 0 places rounds "0" up to "1".
    if (kept.empty())
        kept = "0";
    // Increment the decimal string when rounding up.
    if (up) {
        int i = static_cast<int>(kept.size()) - 1;
        // Carries run through nines: "199" becomes "200" and "99" becomes "100".
        while (i >= 0 && kept[i] == '9') {
            kept[i] = '0';
            --i;
        }
        if (i < 0)
            kept.insert(kept.begin(), '1');
        else
            kept[i] = static_cast<char>(kept[i] + 1);
    }
    // Result = kept * 10^(-decimals)
    std::string text = (neg ? "-" : "") + kept + "e" + std::to_string(-decimals);
    double out = 0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out == 0 ? 0.0 : out;
}

namespace {
qint64 ScaledLimit(int bits, int decimals)
{
    // The largest positive value of a signed 16-, 32- or 64-bit column, shortened by one digit per
    // decimal place: 32 bits with 2 decimals gives 21474836.
    qint64 limit = bits == 16 ? 32767 : bits == 32 ? 2147483647 : std::numeric_limits<qint64>::max();
    for (int i = 0; i < decimals; ++i)
        limit /= 10;
    return limit;
}
}  // namespace

bool FitsExactColumn(double value, int bits, int decimals)
{
    if (!std::isfinite(value))
        return false;
    // The stored value is the rounded one; compared in doubles, the limit
    // itself is never reached exactly, so the test stays on the safe side.
    const double r = std::fabs(RoundTo(value, decimals));
    // For 16 and 32 bits the +1 lets fractional values below the next whole number pass, such as
    // 21474836.47 at 32 bits and 2 decimals. At 64 bits nothing is added.
    return r < static_cast<double>(ScaledLimit(bits, decimals)) + (bits == 64 ? 0.0 : 1.0);
}

bool FitsExactColumn(qint64 value, int bits, int decimals)
{
    const qint64 limit = ScaledLimit(bits, decimals);
    // The negative side gets one extra value only for whole numbers: 32 bits with 0 decimals spans
    // -2147483648 to 2147483647, while with decimals the range is symmetric.
    return value <= limit && value >= -limit - (decimals == 0 ? 1 : 0);
}

QString FloatToStorage(double value)
{
    char buf[64];
    double a = std::fabs(value);
    std::to_chars_result res;
    // Stored magnitudes (up to the 64-bit columns' 9.2e18) are written out in full.
    if (a != 0 && (a >= 1e19 || a < 1e-6))
        res = std::to_chars(buf, buf + sizeof buf, value);
    else
        res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    // to_chars with the fixed format is still the shortest round-trip form.
    return QString::fromLatin1(buf, res.ptr - buf);
}

// ------------------------------------------------------ exact numbers

namespace {

using Wide = __int128;

std::optional<TDecimal> FromWide(Wide units, int scale)
{
    // Narrows a 128-bit result; anything outside the int64 range becomes nullopt.
    if (units > std::numeric_limits<qint64>::max() || units < std::numeric_limits<qint64>::min())
        return std::nullopt;
    return TDecimal{static_cast<qint64>(units), scale};
}

Wide WidePow10(int n)
{
    Wide p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

}  // namespace

double DecimalToDouble(TDecimal d)
{
    return d.scale == 0 ? static_cast<double>(d.units) : static_cast<double>(d.units) / Pow10(d.scale);
}

std::optional<TDecimal> DecimalRescale(TDecimal d, int scale)
{
    if (scale == d.scale)
        return d;
    if (scale > d.scale)
        return FromWide(static_cast<Wide>(d.units) * WidePow10(scale - d.scale), scale);
    const Wide p = WidePow10(d.scale - scale);
    Wide q = static_cast<Wide>(d.units) / p;
    const Wide r = static_cast<Wide>(d.units) % p;
    // Half away from zero.
    if (2 * (r < 0 ? -r : r) >= p)
        q += d.units < 0 ? -1 : 1;
    return FromWide(q, scale);
}

std::optional<TDecimal> DecimalFromDouble(double value, int scale)
{
    if (!std::isfinite(value))
        return std::nullopt;
    // Rounding first gives the decimal digits RoundTo chooses, so 2.675 at scale 2 becomes 268
    // units rather than 267.
    const double r = RoundTo(value, scale);
    const double scaled = r * Pow10(scale);
    // Beyond 2^63 no double is an int64; below 2^53 the product is exact enough to round.
    if (std::fabs(scaled) >= 9.2233720368547758e18)
        return std::nullopt;
    return TDecimal{static_cast<qint64>(std::llround(scaled)), scale};
}

std::optional<TDecimal> DecimalOf(const Value& value, int scale)
{
    switch (value.kind()) {
    case Value::Kind::Bool:
    // Bool counts as 0 or 1 at scale 0. Kinds other than Bool, Int, Decimal and Float have no
    // exact form.
    case Value::Kind::Int: return DecimalRescale(TDecimal{value.asInteger(), 0}, scale);
    case Value::Kind::Decimal: return DecimalRescale(value.decimalValue(), scale);
    case Value::Kind::Float: return DecimalFromDouble(value.floatValue(), scale);
    default: return std::nullopt;
    }
}

std::optional<TDecimal> DecimalAdd(TDecimal a, TDecimal b, bool subtract)
{
    // 1.5 (15 at scale 1) plus 0.25 (25 at scale 2) is 150 + 25 = 175 at scale 2.
    const int scale = std::max(a.scale, b.scale);
    const auto x = DecimalRescale(a, scale), y = DecimalRescale(b, scale);
    if (!x || !y)
        return std::nullopt;
    const Wide sum = subtract ? static_cast<Wide>(x->units) - y->units : static_cast<Wide>(x->units) + y->units;
    return FromWide(sum, scale);
}

std::optional<TDecimal> DecimalMul(TDecimal a, TDecimal b)
{
    // Scales add: 1.5 times 0.25 is 15 × 25 = 375 at scale 3, which is 0.375. A combined scale
    // past 18 gives nullopt.
    const int scale = a.scale + b.scale;
    if (scale > 18)
        return std::nullopt;
    return FromWide(static_cast<Wide>(a.units) * b.units, scale);
}

bool DecimalFitsBits(TDecimal d, int bits)
{
    const qint64 limit = bits == 16 ? 32767 : bits == 32 ? 2147483647 : std::numeric_limits<qint64>::max();
    // Checks the raw units against the signed range of the bit width, whatever the scale.
    return d.units <= limit && d.units >= -limit - 1;
}

int DecimalToChars(TDecimal d, char* out)
{
    // Digits from the last: the fraction without its trailing zeros, the
    // point, the whole part (at least "0"), the sign.
    char buf[kDecimalChars];
    char* p = buf + sizeof buf;
    const bool neg = d.units < 0;
    // The magnitude of any 64-bit number, the least included, fits 64 unsigned
    // bits, where a division by ten is a multiplication.
    quint64 u = neg ? 0 - static_cast<quint64>(d.units) : static_cast<quint64>(d.units);
    bool inFraction = false;
    // -12050 at scale 3 (-12.050) skips the trailing 0, writes 5 and then 0, and gives -12.05. A
    // fraction of all zeros writes no point.
    for (int place = 0; place < d.scale; ++place) {
        const char digit = static_cast<char>('0' + static_cast<int>(u % 10));
        u /= 10;
        if (inFraction || digit != '0') {
            *--p = digit;
            inFraction = true;
        }
    }
    if (inFraction)
        *--p = '.';
    do {
        *--p = static_cast<char>('0' + static_cast<int>(u % 10));
        u /= 10;
    } while (u > 0);
    if (neg)  // a negative number has a digit other than 0: never "-0"
        *--p = '-';
    const int n = static_cast<int>(buf + sizeof buf - p);
    // out must hold kDecimalChars characters. No terminator is written; the character count is
    // returned instead.
    std::memcpy(out, p, static_cast<size_t>(n));
    return n;
}

QString DecimalToStorage(TDecimal d)
{
    char text[kDecimalChars];
    // The length returned by DecimalToChars bounds the text.
    return QString::fromLatin1(text, DecimalToChars(d, text));
}

}  // namespace korvanta
