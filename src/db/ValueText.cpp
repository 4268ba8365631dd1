/*
 * Converts values to and from their text forms under the fixed Russian settings, and parses typed
 * text back into numbers and dates. The formatters start from the storage forms in Value
 * (FloatToStorage, DecimalToStorage and the serial-date conversions) and replace the point with
 * the comma. GroupThousands adds separators only to a bare digit string, so each caller removes
 * the sign first and puts it back afterwards. The parsers share IsGroupSeparator, so ordinary,
 * no-break and narrow no-break spaces are read the same way. AppendPlainText writes bytes directly
 * for keys, fixed-point numbers and dates; when it returns false, it has appended nothing.
 */
#include "ValueText.h"

#include "ExceptionPos.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace korvanta {

namespace {

// Counts positions from the right end, so the first group may be short: for "1234567" (n = 7) a
// separator goes before i = 1 and i = 4, giving "1 234 567". The input must contain digits only,
// with no sign.
QString GroupThousands(const QString& digits)
{
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += ru::kThousands;
        out += digits[i];
    }
    return out;
}

// A space between groups of digits, as typed or as a spreadsheet writes it.
bool IsGroupSeparator(QChar c)
{
    return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F);
}

QString StripSeparators(const QString& text)
{
    QString s;
    for (QChar c : text)
        if (!IsGroupSeparator(c))
            s += c;
    return s;
}

}  // namespace

QString FloatToText(double value)
{
    QString s = FloatToStorage(value);
    s.replace(u'.', ru::kDecimal);
    return s;
}

QString FloatToTextFormatted(double value, int decimals)
{
    char buf[128];
    // The fixed format with `decimals` places does the rounding; the result is then split at the
    // point so the integer part can be grouped.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    QString s = QString::fromLatin1(buf, res.ptr - buf);
    bool neg = s.startsWith(u'-');
    if (neg)
        s.remove(0, 1);
    qsizetype dot = s.indexOf(u'.');
    QString intPart = dot < 0 ? s : s.left(dot);
    QString frac = dot < 0 ? QString() : s.mid(dot + 1);
    QString out = GroupThousands(intPart);
    if (!frac.isEmpty())
        out += ru::kDecimal + frac;
    // A value that rounds to all zeros, such as -0.001 at two places ("-0.00"), gets no minus
    // sign, so it shows as "0,00".
    bool zero = true;
    for (QChar c : intPart + frac)
        zero = zero && c == u'0';
    return (neg && !zero ? QStringLiteral("-") : QString()) + out;
}

QString DecimalToText(TDecimal value)
{
    QString s = DecimalToStorage(value);
    s.replace(u'.', ru::kDecimal);
    return s;
}

QString DecimalToTextFormatted(TDecimal value, int decimals)
{
    // If rescaling overflows 64 bits, the number is shown unformatted at its own scale instead.
    const auto d = DecimalRescale(value, decimals);
    if (!d)
        return DecimalToText(value);
    const bool neg = d->units < 0;
    // The magnitude is computed as -(units + 1) + 1 in unsigned arithmetic, so the most negative
    // qint64 does not overflow when negated.
    const quint64 a = neg ? static_cast<quint64>(-(d->units + 1)) + 1 : static_cast<quint64>(d->units);
    QString digits = QString::number(a);
    // Left-pads so at least one digit remains before the comma: 5 units at two places becomes
    // "005", split into "0" and "05", giving "0,05".
    while (digits.size() <= decimals)
        digits.prepend(u'0');
    const QString whole = digits.left(digits.size() - decimals), frac = digits.mid(digits.size() - decimals);
    QString out = GroupThousands(whole);
    if (decimals > 0)
        out += ru::kDecimal + frac;
    return (neg && a != 0 ? QStringLiteral("-") : QString()) + out;
}

std::optional<TDecimal> TextToDecimal(const QString& text, int scale, bool* tooLarge)
{
    if (tooLarge)
        *tooLarge = false;
    // Thousands separators may stand anywhere after the sign; they are
    // skipped, not copied out (trimming took those before it).
    const QStringView s = QStringView(text).trimmed();
    qsizetype i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+'))
        neg = s[i++] == u'-';
    // Digits accumulate in 128 bits. Once the value passes 2^100 it stops growing, but the
    // remaining characters are still checked, so a long number is reported as too large rather
    // than as not a number.
    __int128 units = 0;
    int places = 0, digits = 0;
    bool point = false, big = false;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        if (IsGroupSeparator(c))
            continue;
        // Either a comma or a point is accepted as the decimal mark, but only one of them may
        // appear.
        if (c == u',' || c == u'.') {
            if (point)
                return std::nullopt;
            point = true;
            continue;
        }
        if (c < u'0' || c > u'9')
            return std::nullopt;
        ++digits;
        if (point)
            ++places;
        if (units > (static_cast<__int128>(1) << 100))
            big = true;  // far past 64 bits: only the digits are still checked
        else
            units = units * 10 + (c.unicode() - u'0');
    }
    // Text made only of a sign or separators has no digits, so it is not a number.
    if (digits == 0)
        return std::nullopt;
    // To the scale: places beyond it round half away from zero.
    while (places > scale) {
        const int last = static_cast<int>(units % 10);
        units /= 10;
        --places;
        if (places == scale && last >= 5)
            ++units;  // the first dropped digit decides, half away from zero
    }
    while (places < scale && !big) {
        units *= 10;
        ++places;
        if (units > (static_cast<__int128>(1) << 100))
            big = true;
    }
    // The negative side holds one unit more.
    const __int128 limit = static_cast<__int128>(std::numeric_limits<qint64>::max()) + (neg ? 1 : 0);
    if (big || units > limit) {
        if (tooLarge)
            *tooLarge = true;
        return std::nullopt;
    }
    // Negating after the check keeps the largest negative magnitude, 2^63, representable.
    return TDecimal{static_cast<qint64>(neg ? -units : units), scale};
}

QString IntegerToTextFormatted(qint64 value)
{
    // The unsigned negation gives the magnitude of the most negative value without overflow; the
    // sign is added back by hand.
    QString digits = QString::number(value < 0 ? -static_cast<quint64>(value) : value);
    return (value < 0 ? QStringLiteral("-") : QString()) + GroupThousands(digits);
}

namespace {
// "dd.MM.yyyy" without the general date formatter: lists and exports show many dates.
QString DayText(const QDate& d)
{
    // One calendar conversion instead of three, and no printf: a list of
    // dates is written in a loop.
    int year = 0, month = 0, day = 0;
    d.getDate(&year, &month, &day);
    // Building the text this way assumes a four-digit positive year, which is why DateToText sends
    // years outside 1 to 9999 to QDate::toString.
    const char16_t text[10] = {char16_t(u'0' + day / 10),    char16_t(u'0' + day % 10),         u'.',
                               char16_t(u'0' + month / 10),  char16_t(u'0' + month % 10),       u'.',
                               char16_t(u'0' + year / 1000), char16_t(u'0' + year / 100 % 10),
                               char16_t(u'0' + year / 10 % 10), char16_t(u'0' + year % 10)};
    return QString(reinterpret_cast<const QChar*>(text), 10);
}
}  // namespace

QString DateToText(double serial)
{
    const QDate d = DateFromSerial(serial);
    if (d.year() < 1 || d.year() > 9999)
        return d.toString(QStringLiteral("dd.MM.yyyy"));
    return DayText(d);
}

namespace {

// The civil date of a day count since 1.1.1970 (proleptic Gregorian).
void CivilFromDays(qint64 z, int& y, int& m, int& d)
{
    // Shifts the day count so that each year starts on 1 March of year 0, putting the leap day at
    // the end of a year. 146097 is the number of days in a 400-year era.
    z += 719468;
    // Subtracting 146096 before dividing makes the division round toward minus infinity for days
    // before the shifted epoch.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

void AppendInteger(qint64 v, QByteArray& out)
{
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr - buf);
}

}  // namespace

bool IsAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

QString FromCp1251(QByteArrayView bytes, QStringDecoder* decoder)
{
    // ASCII bytes are the same in Latin-1 and Windows-1251, so the cheap conversion gives the same
    // text.
    if (IsAscii(bytes))
        return QString::fromLatin1(bytes);
    QStringDecoder own;
    if (!decoder) {
        own = QStringDecoder("windows-1251");
        decoder = &own;
    }
    // If the decoder could not be opened, the bytes are read as Latin-1, so the call always
    // returns text.
    return decoder->isValid() ? decoder->decode(bytes) : QString::fromLatin1(bytes);
}

bool AppendPlainText(const Value& value, TFldType type, QByteArray& out)
{
    switch (type) {
    case ftPK:
    case ftFK:
    case ftInteg:
        if (value.kind() != Value::Kind::Int)
            return false;
        AppendInteger(value.intValue(), out);
        return true;
    case ftNum182:
    case ftNum183:
    case ftNum184: {
        // An exact value is written from its own units. Only its point is replaced with the
        // decimal comma.
        if (value.kind() == Value::Kind::Decimal) {
            char text[kDecimalChars];
            const int n = DecimalToChars(value.decimalValue(), text);
            std::replace(text, text + n, '.', static_cast<char>(ru::kDecimal.unicode()));
            out.append(text, n);
            return true;
        }
        if (!value.isNumber())
            return false;
        // The stored number in units of its last place: its shortest form is
        // those digits with the decimal comma, trailing zeros dropped.
        const int dec = type == ftNum182 ? 2 : type == ftNum183 ? 3 : 4;
        const qint64 scale = static_cast<qint64>(Pow10(dec));
        const double scaled = value.asDouble() * static_cast<double>(scale);
        // This bound keeps llround within 64 bits. It also rejects NaN, since the comparison is
        // false for NaN.
        if (!(std::fabs(scaled) < 1e15))
            return false;
        const qint64 units = std::llround(scaled);
        // A stored value is the double nearest to units / 10^n (a correctly
        // rounded division); any other number needs its decimal digits to round.
        if (static_cast<double>(units) / static_cast<double>(scale) != value.asDouble())
            return false;
        const quint64 a = static_cast<quint64>(units < 0 ? -units : units);
        if (units < 0)
            out.append('-');
        AppendInteger(static_cast<qint64>(a / static_cast<quint64>(scale)), out);
        quint64 frac = a % static_cast<quint64>(scale);
        // The fraction loses its trailing zeros: 50 hundredths becomes "5", so 1890.5 is written
        // "1890,5". A whole number gets no comma at all.
        if (frac) {
            int digits = dec;
            while (frac % 10 == 0) {
                frac /= 10;
                --digits;
            }
            char buf[8];
            for (int i = digits - 1; i >= 0; --i, frac /= 10)
                buf[i] = static_cast<char>('0' + frac % 10);
            out.append(',');
            out.append(buf, digits);
        }
        return true;
    }
    case ftDate: {
        if (value.kind() != Value::Kind::DateTime)
            return false;
        const double serial = value.dateTimeValue().serial;
        // Outside this range the day count cannot yield a year from 1 to 9999, and the later cast
        // stays safe. NaN is also rejected here.
        if (!(std::fabs(serial) < 3e6))
            return false;
        int y = 0, m = 0, d = 0;
        // 25569 is the serial number of 1.1.1970. Truncating toward zero keeps the header's rule
        // for dates before the epoch: -1.25 is day -1 at 6:00. Example: 44270 - 25569 = 18701
        // days, which is 15.03.2021.
        CivilFromDays(static_cast<qint64>(std::trunc(serial)) - 25569, y, m, d);
        if (y < 1 || y > 9999)
            return false;
        const char text[10] = {char('0' + d / 10),  char('0' + d % 10),         '.',
                               char('0' + m / 10),  char('0' + m % 10),         '.',
                               char('0' + y / 1000), char('0' + y / 100 % 10), char('0' + y / 10 % 10),
                               char('0' + y % 10)};
        out.append(text, 10);
        return true;
    }
    default: return false;
    }
}

QString DateTimeToText(double serial)
{
    return DateTimeFromSerial(serial).toString(QStringLiteral("dd.MM.yyyy H:mm"));
}

QString DateTimeToLongText(double serial)
{
    return DateTimeFromSerial(serial).toString(QStringLiteral("dd.MM.yyyy H:mm:ss"));
}

std::optional<double> TextToFloat(const QString& text)
{
    QString s = StripSeparators(text.trimmed());
    s.replace(ru::kDecimal, u'.');
    if (s.isEmpty())
        return std::nullopt;
    QByteArray b = s.toLatin1();
    const char* first = b.constData();
    // from_chars does not accept a leading '+', so it is skipped here. The whole rest of the text
    // must be consumed, and "inf" and "nan" are rejected because they are not finite.
    if (*first == '+')
        ++first;
    double v = 0;
    auto res = std::from_chars(first, b.constData() + b.size(), v);
    if (res.ec != std::errc() || res.ptr != b.constData() + b.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<qint64> TextToInteger(const QString& text)
{
    // Plain digits, as an exchange file holds them, need neither trimming nor
    // the locale's parser (imports read one or more a line).
    const qsizetype n = text.size();
    // At most 18 characters: even 18 digits stay below the qint64 limit, so this loop cannot
    // overflow. Text with anything other than a leading '-' and digits falls through to the
    // general parse.
    if (n > 0 && n <= 18) {
        const bool minus = text[0] == u'-';
        qint64 v = 0;
        qsizetype i = minus ? 1 : 0;
        for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i)
            v = v * 10 + (text[i].unicode() - u'0');
        if (i == n && n > (minus ? 1 : 0))
            return minus ? -v : v;
    }
    // The general path trims the text and removes group separators before parsing.
    QString s = StripSeparators(text.trimmed());
    bool ok = false;
    qint64 v = s.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<double> TextToDate(const QString& text)
{
    const QString s = text.trimmed();
    for (const char* fmt : {"d.M.yyyy", "d.M.yy"}) {
        QDate d = QDate::fromString(s, QString::fromLatin1(fmt));
        if (d.isValid()) {
            // A two-digit year read as 1900 to 1949 is moved up a century: "1.2.30" gives 2030,
            // while "1.2.75" stays 1975.
            if (d.year() < 1950 && QString::fromLatin1(fmt).endsWith(QStringLiteral(".yy")))
                d = d.addYears(100);
            return SerialFromDate(d);
        }
    }
    return std::nullopt;
}

std::optional<double> TextToDateTime(const QString& text)
{
    const QString s = text.trimmed();
    // The text splits at the first space. With no space, the whole text is read as a date at
    // midnight.
    const qsizetype sp = s.indexOf(u' ');
    if (sp < 0)
        return TextToDate(s);
    auto date = TextToDate(s.left(sp));
    if (!date)
        return std::nullopt;
    const QString t = s.mid(sp + 1).trimmed();
    for (const char* fmt : {"H:mm:ss", "H:mm", "H:mm:ss.zzz"}) {
        QTime time = QTime::fromString(t, QString::fromLatin1(fmt));
        if (time.isValid())
            return SerialFromDayAndTime(*date, time.msecsSinceStartOfDay());
    }
    return std::nullopt;
}

TDateTime StartOfThe(TDateTime date, TDateGrp grp, int lag)
{
    const QDateTime dt = DateTimeFromSerial(date.serial);
    const QDate d = dt.date();
    QDate start;
    switch (grp) {
    case dgNone: RaiseMsg(QStringLiteral("TMain.StartOfThe: Не указана группировка даты."));
    case dgDay: {
        // For days with no lag, the value is returned unchanged, time of day included. With a lag,
        // the time is kept and only the day moves. All other groupings return midnight.
        if (lag == 0)
            return date;
        return TDateTime{SerialFromDateTime(dt.addDays(lag))};
    }
    // Qt numbers Monday as 1, so weeks start on Monday.
    case dgWeek: start = d.addDays(1 - d.dayOfWeek()); break;
    // Decades start on days 1, 11 and 21; the third decade runs to the end of the month.
    case dgDecade: start = QDate(d.year(), d.month(), d.day() <= 10 ? 1 : d.day() <= 20 ? 11 : 21); break;
    case dgMonth: start = QDate(d.year(), d.month(), 1); break;
    // Example: May gives (5 - 1) / 3 * 3 + 1 = 4, so the quarter starts on 1 April.
    case dgQuarter: start = QDate(d.year(), (d.month() - 1) / 3 * 3 + 1, 1); break;
    case dgHalfyear: start = QDate(d.year(), d.month() <= 6 ? 1 : 7, 1); break;
    case dgYear: start = QDate(d.year(), 1, 1); break;
    default: RaiseMsg(QStringLiteral("TMain.StartOfThe: Неизвестная группировка даты."));
    }
    if (lag != 0) {
        switch (grp) {
        case dgWeek: start = start.addDays(7LL * lag); break;
        case dgMonth: start = start.addMonths(lag); break;
        case dgQuarter: start = start.addMonths(3 * lag); break;
        case dgHalfyear: start = start.addMonths(6 * lag); break;
        case dgYear: start = start.addMonths(12 * lag); break;
        case dgDecade:
            for (int i = 0; i < std::abs(lag); ++i) {
                if (lag > 0)
                    start = start.day() == 21 ? QDate(start.year(), start.month(), 1).addMonths(1)
                                              : start.addDays(10);
                else
                    start = start.day() == 1 ? start.addDays(-1).addDays(21 - start.addDays(-1).day())
                                             : start.addDays(-10);
            }
            break;
        default: break;
        }
    }
    return TDateTime{SerialFromDate(start)};
}

}  // namespace korvanta
