#pragma once
// Small value rules that the record's parts share (not part of the interface).

#include "db/Value.h"
#include "db/Enums.h"

#include <cmath>

namespace korvanta::recvalues {

inline bool IsNumeric(const Value& v)
{
    return v.isNumber() || v.kind() == Value::Kind::Bool;
}

// A value as a record holds it: dates as whole day numbers, date-times and
// fixed-point numbers as floating values.
inline Value ForRecord(const Value& v, TFldType type)
{
    if (v.isNull())
        return v;
    switch (type) {
    case ftDate: return Value(std::trunc(v.asDouble()));
    case ftDateTime: return Value(v.asDouble());
    default: return v.kind() == Value::Kind::DateTime ? Value(v.asDouble()) : v;
    }
}

}  // namespace korvanta::recvalues
