#pragma once
// The system's variant value: null, boolean, integer, floating-point number,
// date-time, string, or an exact fixed-point number (what a numeric(18, n)
// column holds, carried as its scaled 64-bit integer so that a value that
// fits its column is never stored as another). Field values, statement
// parameters, enumeration codes and packet values travel as Values; a null
// Value is SQL NULL.
//
// Dates are serial numbers: days since 30 December 1899, the time of day as
// the fraction (as the stored data and the other clients count them).

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <variant>

namespace korvanta {

struct TDateTime {
    double serial = 0;
    bool operator==(const TDateTime&) const = default;
};

// An exact number of units of 10^-scale (scale 0 to 18).
struct TDecimal {
    qint64 units = 0;
    int scale = 0;
    bool operator==(const TDecimal&) const = default;
};

class Value {
public:
    enum class Kind { Null, Bool, Int, Float, DateTime, String, Decimal };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool v) : v_(v) {}
    Value(int v) : v_(static_cast<qint64>(v)) {}
    Value(long v) : v_(static_cast<qint64>(v)) {}
    Value(long long v) : v_(static_cast<qint64>(v)) {}
    Value(double v) : v_(v) {}
    Value(TDateTime v) : v_(v) {}
    Value(TDecimal v) : v_(v) {}
    Value(const QString& v) : v_(v) {}
    Value(const char* v) : v_(QString::fromUtf8(v)) {}

    static Value Null() { return Value(); }
    static Value Date(const QDate& d);
    static Value DateTimeOf(const QDateTime& dt);

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNull() const { return v_.index() == 0; }
    bool isString() const { return kind() == Kind::String; }
    bool isNumber() const { return kind() == Kind::Int || kind() == Kind::Float || kind() == Kind::Decimal; }

    // Conversions fail with the platform's messages: "Variant is null" for a
    // null, "'%s' is not a valid integer value" for text that is no integer.
    qint64 asInteger() const;
    double asDouble() const;
    bool asBoolean() const;
    TDateTime asDateTime() const;
    // Null gives the empty text; numbers are written in the C locale.
    QString asString() const;

    // Raw access when the kind is known.
    bool boolValue() const { return std::get<bool>(v_); }
    qint64 intValue() const { return std::get<qint64>(v_); }
    double floatValue() const { return std::get<double>(v_); }
    TDateTime dateTimeValue() const { return std::get<TDateTime>(v_); }
    const QString& stringValue() const { return std::get<QString>(v_); }
    TDecimal decimalValue() const { return std::get<TDecimal>(v_); }

    // Same kind and same content; an integer equals a float of the same value.
    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    // For the statement log and test messages: NULL, 'text', numbers.
    QString toLogText() const;

private:
    std::variant<std::monostate, bool, qint64, double, TDateTime, QString, TDecimal> v_;
};

// Serial dates.
double SerialFromDate(const QDate& d);
// A day number and a time of day; before the epoch the time still counts
// forward from that day's midnight (-1.25 is 29.12.1899 6:00).
double SerialFromDayAndTime(double day, qint64 msecsSinceMidnight);
double SerialFromDateTime(const QDateTime& dt);
QDate DateFromSerial(double serial);
QDateTime DateTimeFromSerial(double serial);  // rounded to the millisecond
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second = 0,
                         int msec = 0);

// Rounds half away from zero on the decimal value, so 1.005 gives 1.01 at two
// places: the number is taken in its shortest decimal form, not its binary one.
double RoundTo(double value, int decimals);
// 10 to the power n (n >= 0), from a table for the scales of stored numbers.
double Pow10(int n);

// Whether a number fits an exact column: an integer of `bits` bits (16, 32
// or 64) holding `decimals` decimal places (numeric(18, 2) is 64 and 2).
// Infinities and NaN never fit.
bool FitsExactColumn(double value, int bits, int decimals);
bool FitsExactColumn(qint64 value, int bits, int decimals);

// Shortest decimal form with "." ("1.5", "44270", "0.1"), never an exponent
// for the magnitudes of stored values.
QString FloatToStorage(double value);

// ---- exact fixed-point numbers (nullopt: the result leaves 64 bits)

double DecimalToDouble(TDecimal d);
// The number at another scale, rounded half away from zero when it loses places.
std::optional<TDecimal> DecimalRescale(TDecimal d, int scale);
// A floating-point number at a scale, rounded half away from zero on its decimal value.
std::optional<TDecimal> DecimalFromDouble(double value, int scale);
// Any number (integer, floating, exact) at a scale; nullopt for another kind or an overflow.
std::optional<TDecimal> DecimalOf(const Value& value, int scale);
std::optional<TDecimal> DecimalAdd(TDecimal a, TDecimal b, bool subtract);
std::optional<TDecimal> DecimalMul(TDecimal a, TDecimal b);
// Whether |units| fits an exact column of `bits` bits (16, 32 or 64).
bool DecimalFitsBits(TDecimal d, int bits);
// "-1234.5": the places it needs, no exponent ever.
QString DecimalToStorage(TDecimal d);
// The same text as characters: writes at most kDecimalChars, returns how many.
inline constexpr int kDecimalChars = 48;
int DecimalToChars(TDecimal d, char* out);

}  // namespace korvanta
