#pragma once
// Text forms of values under the system's fixed Russian settings: decimal
// comma, space as thousands separator, day.month.year dates. They do not
// depend on the machine's locale.

#include "Enums.h"
#include "Value.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <optional>

namespace korvanta {

namespace ru {
inline constexpr QChar kDecimal = u',';
inline constexpr QChar kThousands = u' ';
}  // namespace ru

// Shortest form with the decimal comma ("1234,5").
QString FloatToText(double value);
// Fixed decimals with thousands separators ("1 234,50").
QString FloatToTextFormatted(double value, int decimals);
QString IntegerToTextFormatted(qint64 value);
// An exact number: "1234,5" (its places, no exponent), or with the field's
// places and thousands separators ("1 234,50").
QString DecimalToText(TDecimal value);
QString DecimalToTextFormatted(TDecimal value, int decimals);
QString DateToText(double serial);        // "15.03.2021"
QString DateTimeToText(double serial);    // "15.03.2021 9:05"
QString DateTimeToLongText(double serial);  // "15.03.2021 9:05:07"

// Appends, in ASCII, the text that TDB::VarToStrByFldType(value, type, false)
// gives for a number, a key or a date, without making that text: exports
// write hundreds of thousands. False (nothing appended) for any other type
// or value, which then goes the general way.
bool AppendPlainText(const Value& value, TFldType type, QByteArray& out);

// Bytes in the system's code page (Windows-1251) as text. ASCII stays as it
// is and is made without the converter, whose every call costs more than a
// short value's bytes; other bytes go through `decoder` (one the caller
// keeps, or one opened here when null).
QString FromCp1251(QByteArrayView bytes, QStringDecoder* decoder = nullptr);
// Whether every byte is ASCII (the same in Windows-1251 and UTF-8).
bool IsAscii(QByteArrayView bytes);

// Parsing of entered text; nullopt when the text is not of the kind.
std::optional<double> TextToFloat(const QString& text);
// A typed number at a scale, exactly ("1 234,565" at 2 places is 1234.57,
// half away from zero): digits with one decimal comma or point, thousands
// separators, a sign; no exponent. `tooLarge` tells a number that leaves
// 64 bits from text that is no number.
std::optional<TDecimal> TextToDecimal(const QString& text, int scale, bool* tooLarge = nullptr);
std::optional<qint64> TextToInteger(const QString& text);
std::optional<double> TextToDate(const QString& text);
std::optional<double> TextToDateTime(const QString& text);

// The start of the period that holds the date, moved by lag periods.
TDateTime StartOfThe(TDateTime date, TDateGrp grp, int lag);

}  // namespace korvanta
