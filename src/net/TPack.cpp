/*
 * Builds and reads a packet's JSON object and writes it as compact ASCII JSON. The Add methods put
 * values into the root object or into a nested object passed by pointer. The Get methods find a
 * pair by name through Pair, which reports a missing name, then check the value's type and range
 * before converting it. ToBytes and GetAsString run WriteJson, which walks the tree recursively
 * and escapes every string through WriteString. SetAsUtf8 goes the other way: it parses text and
 * keeps it only when the result is an object.
 */
#include "TPack.h"

#include "db/ExceptionPos.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace korvanta {

namespace {

// A packet's names and most of its texts are ASCII: they are copied as they
// are, without the UTF-8 converter's buffer (an allocation a name otherwise).
std::string Utf8(const QString& text)
{
    // Sized at one byte per UTF-16 unit, which is exact only for pure ASCII; the first unit at
    // 0x80 or above abandons the copy, so "Com" is copied as three bytes while a Cyrillic name
    // goes through toStdString.
    std::string out(static_cast<size_t>(text.size()), '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80)
            return text.toStdString();
        out[static_cast<size_t>(i)] = static_cast<char>(c);
    }
    return out;
}

// Lets every Add and Get method take an optional nested object; a null pointer means the packet's
// own root object.
TPack::Json& Target(TPack::Json& root, TPack::Json* obj)
{
    return obj ? *obj : root;
}

void WriteString(const std::string& utf8, QByteArray& out)
{
    static const char hex[] = "0123456789ABCDEF";
    auto unicode = [&](unsigned u) {
        out += "\\u";
        out += hex[(u >> 12) & 15];
        out += hex[(u >> 8) & 15];
        out += hex[(u >> 4) & 15];
        out += hex[u & 15];
    };
    out += '"';
    // The fast path: a string with no control byte, no byte at 128 or above and none of the three
    // escaped punctuation marks is copied between the quotes untouched.
    auto plain = [](unsigned char c) { return c >= 32 && c < 128 && c != '"' && c != '/' && c != '\\'; };
    if (std::all_of(utf8.begin(), utf8.end(), plain)) {
        out.append(utf8.data(), static_cast<qsizetype>(utf8.size()));
        out += '"';
        return;
    }
    const QString text = QString::fromStdString(utf8);  // UTF-16 units, surrogate pairs included
    for (QChar qc : text) {
        const unsigned c = qc.unicode();
        switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '/': out += "\\/"; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 32 || c > 127)
                unicode(c);
            else
                out += static_cast<char>(c);
        }
    }
    out += '"';
}

template <typename Number>
void AppendNumber(Number n, QByteArray& out)
{
    char buf[64];
    // std::to_chars writes without a locale and gives the shortest text that reads back to the
    // same value, so 0.1 is written as 0.1; 64 bytes hold any 64-bit integer or double.
    const auto res = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, res.ptr - buf);
}

void Write(const TPack::Json& v, QByteArray& out)
{
    using T = TPack::Json::value_t;
    switch (v.type()) {
    // Pairs come out in insertion order because Json is nlohmann's ordered_json.
    case T::object: {
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first)
                out += ',';
            first = false;
            WriteString(it.key(), out);
            out += ':';
            Write(it.value(), out);
        }
        out += '}';
        break;
    }
    case T::array: {
        out += '[';
        bool first = true;
        for (const auto& e : v) {
            if (!first)
                out += ',';
            first = false;
            Write(e, out);
        }
        out += ']';
        break;
    }
    case T::string: WriteString(v.get_ref<const std::string&>(), out); break;
    case T::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case T::number_integer: AppendNumber(v.get<std::int64_t>(), out); break;
    case T::number_unsigned: AppendNumber(v.get<std::uint64_t>(), out); break;
    case T::number_float: AppendNumber(v.get<double>(), out); break;
    // Null, and any kind of value not handled above, is written as null.
    default: out += "null"; break;
    }
}

}  // namespace

QByteArray WriteJson(const TPack::Json& value)
{
    QByteArray out;
    out.reserve(128);  // a short packet's text is written without growing
    Write(value, out);
    return out;
}

void TPack::AddResFalse(const QString& AErrMsg)
{
    AddRes(false);
    AddErr(AErrMsg);
}

void TPack::AddStr(const QString& AName, const QString& AValue, Json* AJObject)
{
    // operator[] overwrites an existing pair of the same name in place, keeping its position; a
    // new name is appended at the end.
    Target(JObject, AJObject)[Utf8(AName)] = Utf8(AValue);
}

void TPack::AddInt(const QString& AName, qint64 AValue, Json* AJObject)
{
    Target(JObject, AJObject)[Utf8(AName)] = static_cast<std::int64_t>(AValue);
}

void TPack::AddBool(const QString& AName, bool AValue, Json* AJObject)
{
    Target(JObject, AJObject)[Utf8(AName)] = AValue;
}

void TPack::AddDate(const QString& AName, TDateTime AValue, Json* AJObject)
{
    Target(JObject, AJObject)[Utf8(AName)] = AValue.serial;
}

TPack::Json& TPack::AddArray(const QString& AName, Json* AJObject)
{
    // Any earlier value under this name is replaced by an empty array. ordered_json keeps an
    // object's pairs in a vector, so adding more pairs to the same object may leave the returned
    // reference dangling.
    Json& slot = Target(JObject, AJObject)[Utf8(AName)];
    slot = Json::array();
    return slot;
}

const TPack::Json& TPack::Pair(const QString& AName, const Json* AJObject) const
{
    const Json& obj = AJObject ? *AJObject : JObject;
    // find is called only on an object; a missing name and a target that is not an object lead to
    // the same message.
    auto it = obj.is_object() ? obj.find(Utf8(AName)) : obj.end();
    if (!obj.is_object() || it == obj.end())
        RaiseMsgFmt(QStringLiteral("В пакете нет значения \"%s\"."), {AName});
    return *it;
}

bool TPack::HasPair(const QString& AName, const Json* AJObject) const
{
    const Json& obj = AJObject ? *AJObject : JObject;
    return obj.is_object() && obj.contains(Utf8(AName));
}

bool TPack::GetRes() const
{
    // Never raises: a Res that is missing or is not a boolean reads as false.
    return HasPair(QStringLiteral("Res")) && Pair(QStringLiteral("Res"), nullptr).is_boolean() &&
           Pair(QStringLiteral("Res"), nullptr).get<bool>();
}

QString TPack::GetStr(const QString& AName, const Json* AJObject) const
{
    const Json& v = Pair(AName, AJObject);
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    // A value that is not a string is returned as its JSON text, so 42 gives "42" and true gives
    // "true".
    return QString::fromUtf8(WriteJson(v));
}

qint64 TPack::GetInt(const QString& AName, const Json* AJObject) const
{
    const Json& v = Pair(AName, AJObject);
    // A number past the 64-bit range (a huge float, an unsigned above the
    // signed maximum) has no integer to become: refused, never cast.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<qint64>(v.get<std::uint64_t>());
    // nlohmann also reports unsigned numbers as integers, hence the exclusion; an unsigned above
    // INT64_MAX falls through to the range message below.
    if (v.is_number_integer() && !v.is_number_unsigned())
        return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The bounds are -2^63 and 2^63, and the upper one is excluded because it is not a qint64.
        // The cast truncates toward zero, so 3.9 gives 3 and -3.9 gives -3.
        if (std::isfinite(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
            return static_cast<qint64>(d);
    }
    if (v.is_number())
        RaiseMsgFmt(QStringLiteral("Значение \"%s\" в пакете вне допустимого диапазона."), {AName});
    RaiseMsgFmt(QStringLiteral("Значение \"%s\" в пакете не является числом."), {AName});
}

bool TPack::GetBool(const QString& AName, const Json* AJObject) const
{
    const Json& v = Pair(AName, AJObject);
    // A value that is present but is not a boolean gives false without an error.
    return v.is_boolean() && v.get<bool>();
}

TDateTime TPack::GetDate(const QString& AName, const Json* AJObject) const
{
    const Json& v = Pair(AName, AJObject);
    // Days from 30.12.1899: the years 1 to 9999, as the dates of the system go.
    const double serial = v.is_number() ? v.get<double>() : NAN;
    // An integer JSON value is read as a double; a non-number becomes NaN and fails the finiteness
    // test.
    if (!std::isfinite(serial) || serial < -693593.0 || serial >= 2958466.0)
        RaiseMsgFmt(QStringLiteral("Значение \"%s\" в пакете не является датой."), {AName});
    return TDateTime{serial};
}

const TPack::Json& TPack::GetArray(const QString& AName, const Json* AJObject) const
{
    const Json& v = Pair(AName, AJObject);
    if (!v.is_array())
        RaiseMsgFmt(QStringLiteral("Значение \"%s\" в пакете не является массивом."), {AName});
    return v;
}

QString TPack::GetAsString() const
{
    // Latin-1 decoding is enough because WriteJson emits only ASCII bytes.
    return QString::fromLatin1(ToBytes());
}

QByteArray TPack::ToBytes() const
{
    return WriteJson(JObject);
}

void TPack::SetAsString(const QString& Value)
{
    SetAsUtf8(Value.toUtf8());
}

void TPack::SetAsUtf8(QByteArrayView AText)
{
    Json parsed;
    try {
        parsed = Json::parse(AText.begin(), AText.end());
    } catch (const Json::exception& e) {
        RaiseMsg(QStringLiteral("Ошибка создания JSON-объекта из строки: ") + QString::fromUtf8(e.what()));
    }
    // Valid JSON that is not an object, such as an array or a number, is reported with the
    // received text itself as the message.
    if (!parsed.is_object())
        RaiseMsg(QString::fromUtf8(AText));
    // The packet's object is assigned only after both checks have passed.
    JObject = std::move(parsed);
}

}  // namespace korvanta
