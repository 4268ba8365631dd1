// TDB: enumeration lookups and the conversions of values by field type.
#include "TDB.h"

#include "ValueText.h"

#include <cmath>

namespace korvanta {

// Loads the table on first use through a statement object from CreateIBSQLS(false), then returns
// the same table so a lookup can be chained onto the call; once loaded() is true, later calls skip
// the query.
EnumTable& TDB::Loaded_(EnumTable& t)
{
    if (!t.loaded()) {
        auto q = CreateIBSQLS(false);
        t.Load(*q);
    }
    return t;
}

// Maps a stored code to its enum member. A null code maps to member 0 without loading the table,
// so a null column never causes a query.
int TDB::Member(EnumTable& t, const Value& code)
{
    if (code.isNull())
        return 0;
    return Loaded_(t).MemberOf(code.asInteger());
}

// Reverse of Member. In a table whose members start at 1, member 0 is the empty member and becomes
// a null Value. Any other member yields its record's Id, and Require raises toCodeMsg when the
// member is absent.
Value TDB::Code(EnumTable& t, int member)
{
    if (member == 0 && t.spec().firstMember == 1)
        return Value();
    return Value(static_cast<long long>(Loaded_(t).Require(member, t.spec().toCodeMsg).Id));
}

// Uses the same zero rule as Code, but member 0 yields the spec's noneName text. msg is the error
// Require raises when the member is absent, so each caller picks its own message.
QString TDB::Name(EnumTable& t, int member, const QString& msg)
{
    if (member == 0 && t.spec().firstMember == 1)
        return t.spec().noneName;
    return Loaded_(t).Require(member, msg).Name;
}

// The typed wrappers only cast between the enum and int. Each table's conversions therefore share
// the null and zero rules of Member, Code and Name.
TFldType TDB::CodeToFldType(const Value& c) { return static_cast<TFldType>(Member(FldTypes, c)); }
Value TDB::FldTypeToCode(TFldType m) { return Code(FldTypes, m); }
QString TDB::FldTypeToName(TFldType m) { return Name(FldTypes, m, FldTypes.spec().toNameMsg); }

qint64 TDB::FldTypeToColWidth(TFldType m)
{
    // Unlike FldTypeToLen, an absent member here raises an error instead of yielding null.
    return Loaded_(FldTypes).Require(m, QStringLiteral("TMain.FldTypeToColWidth: Тип поля не найден.")).ColWidth;
}

Value TDB::FldTypeToLen(TFldType m)
{
    // Find gives null for an absent member, and that becomes a null Value rather than an error.
    const EnumRecord* r = Loaded_(FldTypes).Find(m);
    return r ? Value(static_cast<long long>(r->Len)) : Value();
}

QString TDB::FldTypeToDomen(TFldType m)
{
    // Maps the numeric field types to the domain names used in column definitions; ftBool shares
    // the INTEG domain with ftInteg.
    switch (m) {
    case ftBool:
    case ftInteg: return QStringLiteral("INTEG");
    case ftNum182: return QStringLiteral("NUM182");
    case ftNum183: return QStringLiteral("NUM183");
    case ftNum184: return QStringLiteral("NUM184");
    default:
        // Every other type, ftStr and the date types included, raises an error that names the
        // type.
        RaiseMsgFmt(QStringLiteral("TMain.FldTypeToDomen: Недопустимый тип поля \"%s\""), {FldTypeToName(m)});
    }
}

TFKRule TDB::CodeToFKRule(const Value& c) { return static_cast<TFKRule>(Member(FKRules, c)); }
Value TDB::FKRuleToCode(TFKRule m) { return Code(FKRules, m); }
QString TDB::FKRuleToName(TFKRule m) { return Name(FKRules, m, FKRules.spec().toNameMsg); }

QString TDB::FKRuleToSQL(TFKRule m)
{
    // SQL holds the referential-action text that CreateFK puts after "on delete"; an absent rule
    // raises the table's name message.
    return Loaded_(FKRules).Require(m, FKRules.spec().toNameMsg).SQL;
}

TFrmlFunc TDB::CodeToFrmlFunc(const Value& c) { return static_cast<TFrmlFunc>(Member(FrmlFuncs, c)); }
Value TDB::FrmlFuncToCode(TFrmlFunc m) { return Code(FrmlFuncs, m); }
QString TDB::FrmlFuncToName(TFrmlFunc m) { return Name(FrmlFuncs, m, FrmlFuncs.spec().toNameMsg); }

TFltrItType TDB::CodeToFltrItType(const Value& c) { return static_cast<TFltrItType>(Member(FltrItTypes, c)); }
Value TDB::FltrItTypeToCode(TFltrItType m) { return Code(FltrItTypes, m); }
QString TDB::FltrItTypeToName(TFltrItType m) { return Name(FltrItTypes, m, FltrItTypes.spec().toNameMsg); }

QString TDB::FltrItTypeToShortName(bool ANot, TFltrItType t)
{
    // Comparison types get a symbol, and with ANot set they get the symbol of the negated
    // comparison. For example, fitGreater gives ">" and, negated, "<=".
    switch (t) {
    case fitEqual: return ANot ? QStringLiteral("<>") : QStringLiteral("=");
    case fitGreater: return ANot ? QStringLiteral("<=") : QStringLiteral(">");
    case fitGreaterEqual: return ANot ? QStringLiteral("<") : QStringLiteral(">=");
    case fitLess: return ANot ? QStringLiteral(">=") : QStringLiteral("<");
    case fitLessEqual: return ANot ? QStringLiteral(">") : QStringLiteral("<=");
    // Any other type falls back to its table name, prefixed with the negating word when ANot is
    // set.
    default: return (ANot ? QStringLiteral("не ") : QString()) + FltrItTypeToName(t);
    }
}

TFltrItTypeOfValue TDB::CodeToFltrItTypeOfValue(const Value& c)
{
    return static_cast<TFltrItTypeOfValue>(Member(FltrItTypesOfValue, c));
}
Value TDB::FltrItTypeOfValueToCode(TFltrItTypeOfValue m) { return Code(FltrItTypesOfValue, m); }
QString TDB::FltrItTypeOfValueToName(TFltrItTypeOfValue m)
{
    return Name(FltrItTypesOfValue, m, FltrItTypesOfValue.spec().toNameMsg);
}

TFltrItFn TDB::CodeToFltrItFn(const Value& c) { return static_cast<TFltrItFn>(Member(FltrItFns, c)); }
Value TDB::FltrItFnToCode(TFltrItFn m) { return Code(FltrItFns, m); }
QString TDB::FltrItFnToName(TFltrItFn m) { return Name(FltrItFns, m, FltrItFns.spec().toNameMsg); }

TCtrlType TDB::CodeToCtrlType(const Value& c) { return static_cast<TCtrlType>(Member(CtrlTypes, c)); }
Value TDB::CtrlTypeToCode(TCtrlType m) { return Code(CtrlTypes, m); }
QString TDB::CtrlTypeToName(TCtrlType m) { return Name(CtrlTypes, m, CtrlTypes.spec().toNameMsg); }

TAcc TDB::CodeToAcc(const Value& c) { return static_cast<TAcc>(Member(Accs, c)); }
Value TDB::AccToCode(TAcc m) { return Code(Accs, m); }
QString TDB::AccToName(TAcc m) { return Name(Accs, m, Accs.spec().toNameMsg); }

TAccF TDB::CodeToAccF(const Value& c) { return static_cast<TAccF>(Member(AccFs, c)); }
Value TDB::AccFToCode(TAccF m) { return Code(AccFs, m); }
QString TDB::AccFToName(TAccF m) { return Name(AccFs, m, AccFs.spec().toNameMsg); }

TDateGrp TDB::CodeToDateGrp(const Value& c) { return static_cast<TDateGrp>(Member(DateGrps, c)); }
Value TDB::DateGrpToCode(TDateGrp m) { return Code(DateGrps, m); }
QString TDB::DateGrpToName(TDateGrp m) { return Name(DateGrps, m, DateGrps.spec().toNameMsg); }

QString TDB::DateGrpToShort(TDateGrp m)
{
    // dgNone has no short form; it returns an empty string without loading the table.
    if (m == dgNone)
        return QString();
    return Loaded_(DateGrps).Require(m, DateGrps.spec().toNameMsg).Short;
}

TDateTime TDB::StartOfThe(TDateTime ADate, TDateGrp ADateGrp, int ALag)
{
    return korvanta::StartOfThe(ADate, ADateGrp, ALag);
}

// The code here is a plain integer rather than a Value, so there is no null case.
TTriType TDB::CodeToTriType(qint64 c)
{
    return static_cast<TTriType>(Loaded_(TriTypes).MemberOf(c));
}

qint64 TDB::TriTypeToCode(TTriType m)
{
    // Returns the raw Id with no zero rule, so every member passed in, 0 included, must exist in
    // the table or Require raises.
    return Loaded_(TriTypes).Require(m, TriTypes.spec().toCodeMsg).Id;
}

QString TDB::CodeToTriTypeName(qint64 c)
{
    // Searches only members ttAddSum to ttDiv. The first member whose Id equals c gives the name;
    // if none matches, toNameMsg is raised with the code.
    EnumTable& t = Loaded_(TriTypes);
    for (int m = ttAddSum; m <= ttDiv; ++m)
        if (const EnumRecord* r = t.Find(m); r && r->Id == c)
            return r->Name;
    RaiseMsgFmt(t.spec().toNameMsg, {static_cast<long long>(c)});
}

// ------------------------------------------------------------ conversions

namespace {
// Gives the number of decimal digits: 2 for ftNum182, 3 for ftNum183, and 4 for any other type.
// Only ftNum184 reaches that last case from the callers in this file.
int DecimalsOf(TFldType t)
{
    return t == ftNum182 ? 2 : t == ftNum183 ? 3 : 4;
}
}  // namespace

// Turns a value into display text for the field type. Null gives an empty string, and AFormat
// selects the formatted variants of the text helpers.
QString TDB::VarToStrByFldType(const Value& AValue, TFldType AFldType, bool AFormat)
{
    if (AValue.isNull())
        return QString();
    switch (AFldType) {
    case ftStr: return AValue.asString();
    case ftBool: {
        // Accepts either an integer 0 or 1 or a real boolean. Any other value, such as 2, raises
        // an error.
        const Value one(1), zero(0);
        if (AValue == one || (AValue.kind() == Value::Kind::Bool && AValue.boolValue()))
            return QStringLiteral("Да");
        if (AValue == zero || (AValue.kind() == Value::Kind::Bool && !AValue.boolValue()))
            return QStringLiteral("Нет");
        RaiseMsg(QStringLiteral("TDB.VarToStrByFldType: Невозможно конвертировать логическое значение в строку"));
    }
    case ftNum182:
    case ftNum183:
    case ftNum184: {
        const int dec = DecimalsOf(AFldType);
        // A value that DecimalOf can read is printed as an exact decimal. Anything else goes
        // through double, passed to RoundTo with the type's digit count before it is printed.
        if (const auto d = DecimalOf(AValue, dec))
            return AFormat ? DecimalToTextFormatted(*d, dec) : DecimalToText(*d);
        const double v = RoundTo(AValue.asDouble(), dec);
        return AFormat ? FloatToTextFormatted(v, dec) : FloatToText(v);
    }
    // Both date types are printed from the value's serial number.
    case ftDate: return DateToText(AValue.asDateTime().serial);
    case ftDateTime: return DateTimeToText(AValue.asDateTime().serial);
    case ftPK:
    case ftFK:
    case ftInteg:
        // Keys and integers print their plain string form unless formatting is asked for.
        return AFormat ? IntegerToTextFormatted(AValue.asInteger()) : AValue.asString();
    case ftNone:
    default:
        RaiseMsgFmt(QStringLiteral("TMain.VarToStrByFldType: Для типа поля \"%s\" преобразование невозможно."),
                    {FldTypeToName(AFldType)});
    }
}

// Parses text into a value of the field type. Empty text gives null, and text that cannot be
// parsed raises an error naming both the text and the type.
Value TDB::StrToVarByFldType(const QString& AValue, TFldType AFldType)
{
    if (AValue.isEmpty())
        return Value();
    // If looking up the type name itself throws ExceptionPos, that exception is swallowed and the
    // message is raised with an empty type name. The caller therefore sees the conversion error,
    // not the lookup error.
    auto fail = [&]() -> Value {
        QString typeName;
        try {
            typeName = FldTypeToName(AFldType);
        } catch (const ExceptionPos&) {
        }
        RaiseMsgFmt(QStringLiteral("Ошибка преобразования строки \"%s\" в тип поля \"%s\"."), {AValue, typeName});
    };
    switch (AFldType) {
    case ftStr: return Value(AValue);
    case ftBool:
    case ftPK:
    case ftFK:
    case ftInteg: {
        // For ftBool, text that contains a space is replaced by an empty string before parsing, so
        // it is never read as the digits it contains.
        auto v = AFldType == ftBool ? TextToInteger(AValue.contains(u' ') ? QString() : AValue)
                                    : TextToInteger(AValue);
        // All four types are stored as a 64-bit integer value, booleans included.
        return v ? Value(static_cast<long long>(*v)) : fail();
    }
    case ftNum182:
    case ftNum183:
    case ftNum184: {
        bool tooLarge = false;
        // An overflowing number gets its own "too large" message instead of the generic parse
        // failure.
        auto v = TextToDecimal(AValue, DecimalsOf(AFldType), &tooLarge);
        if (tooLarge)
            RaiseMsgFmt(QStringLiteral("Число \"%s\" слишком велико для типа поля \"%s\"."),
                        {AValue, FldTypeToName(AFldType)});
        return v ? Value(*v) : fail();
    }
    case ftDate: {
        auto v = TextToDate(AValue);
        return v ? Value(TDateTime{*v}) : fail();
    }
    case ftDateTime: {
        auto v = TextToDateTime(AValue);
        return v ? Value(TDateTime{*v}) : fail();
    }
    default: return fail();
    }
}

// Converts a value into the text form that is stored in the database. Null stays null, and any
// type not listed passes through unchanged.
Value TDB::VarToDBStrByFldType(const Value& AValue, TFldType AFldType)
{
    if (AValue.isNull())
        return Value();
    switch (AFldType) {
    case ftNum182:
    case ftNum183:
    case ftNum184: {
        // Values that DecimalOf can read are stored exactly through DecimalToStorage; others go
        // through double.
        if (const auto d = DecimalOf(AValue, DecimalsOf(AFldType)))
            return Value(DecimalToStorage(*d));
        return Value(FloatToStorage(AValue.asDouble()));
    }
    case ftDate:
        // A date keeps only its whole day count: the serial is truncated toward zero, so 45000.75
        // is stored as "45000".
        return Value(QString::number(static_cast<qint64>(std::trunc(AValue.asDateTime().serial))));
    // A date-time keeps its fractional serial, so the time of day is kept.
    case ftDateTime: return Value(FloatToStorage(AValue.asDateTime().serial));
    default: return AValue;
    }
}

// Reverse of VarToDBStrByFldType. The stored text is rewritten and then parsed by
// StrToVarByFldType, so user input and stored values share one parser.
Value TDB::DBStrToVarByFldType(const Value& AValue, TFldType AFldType)
{
    if (AValue.isNull())
        return Value();
    QString text = AValue.asString();
    switch (AFldType) {
    case ftNum182:
    case ftNum183:
    // The decimal point in stored numbers is swapped for a comma before parsing, so "12.50"
    // becomes "12,50".
    case ftNum184: text.replace(u'.', u','); break;
    case ftDate: {
        // A whole day number is turned into date text for the date parser. Text that is not an
        // integer is passed on unchanged, and the parser decides whether it is valid.
        auto n = TextToInteger(text);
        if (n)
            text = DateToText(static_cast<double>(*n));
        break;
    }
    case ftDateTime: {
        // Date-times are handled the same way, through the long date-time text form.
        auto n = TextToFloat(text);
        if (n)
            text = DateTimeToLongText(*n);
        break;
    }
    default: break;
    }
    return StrToVarByFldType(text, AFldType);
}

}  // namespace korvanta
