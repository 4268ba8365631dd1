/*
 * Keeps rows of values in a compact byte form. Each row is encoded into a scratch buffer as one
 * tagged field per column, then copied to the tail of a list of large blocks. An index holds each
 * row's place: block number in the high 32 bits, offset in the low 32. Replace, Insert and SetCell
 * write a new copy and repoint the index, while Erase and Truncate only drop index entries, so
 * block space comes back only on Reset. Reading a cell walks the row from its start, skipping
 * earlier fields by their tags.
 */
#include "TRowStore.h"

#include "db/FbClient.h"

#include <cmath>
#include <cstring>

namespace korvanta {

namespace {

// Each field starts with one of these tags; a null or a Boolean is the tag alone, so Skip and
// Decode need no length for them.
enum Tag : unsigned char {
    tNull,
    tFalse,
    tTrue,
    tInt,       // zigzag varint
    tFloat,     // 8 bytes
    tDay,       // a date-time without a fraction: zigzag varint of the serial
    tDateTime,  // 8 bytes
    tText,      // varint length, UTF-8
    tDecimal,   // scale byte, zigzag varint of the units
};

// A new block holds 1 MiB, or one row when that row is larger, so a row never spans two blocks.
constexpr size_t kBlockSize = size_t(1) << 20;

// Seven bits per byte, low bits first, with the high bit set on all but the last: 300 becomes 0xAC
// 0x02. A 64-bit value takes at most ten bytes.
unsigned char* PutVarint(unsigned char* p, uint64_t v)
{
    while (v >= 0x80) {
        *p++ = static_cast<unsigned char>(v | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<unsigned char>(v);
    return p;
}

// Folds the sign into the low bit so small negatives stay short: 0→0, -1→1, 1→2, -2→3.
uint64_t Zigzag(int64_t v)
{
    return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}

int64_t Unzigzag(uint64_t v)
{
    return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
}

uint64_t GetVarint(const unsigned char*& p)
{
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const unsigned char b = *p++;
        v |= static_cast<uint64_t>(b & 0x7f) << shift;
        if (!(b & 0x80))
            return v;
    }
}

double GetDouble(const unsigned char*& p)
{
    double d;
    std::memcpy(&d, p, sizeof d);
    p += sizeof d;
    return d;
}

// Moves p past one whole field, its tag included.
void Skip(const unsigned char*& p)
{
    switch (*p++) {
    case tInt:
    case tDay: GetVarint(p); break;
    case tFloat:
    case tDateTime: p += sizeof(double); break;
    case tText: {
        const uint64_t n = GetVarint(p);
        p += n;
        break;
    }
    case tDecimal:
        ++p;
        GetVarint(p);
        break;
    default: break;
    }
}

// p is a copy, so the caller's pointer stays at the field's tag; Row calls Skip afterwards on that
// same start.
Value Decode(const unsigned char* p)
{
    switch (*p++) {
    case tFalse: return Value(false);
    case tTrue: return Value(true);
    case tInt: return Value(static_cast<long long>(Unzigzag(GetVarint(p))));
    case tFloat: return Value(GetDouble(p));
    case tDay: return Value(TDateTime{static_cast<double>(Unzigzag(GetVarint(p)))});
    case tDateTime: return Value(TDateTime{GetDouble(p)});
    case tText: {
        const uint64_t n = GetVarint(p);
        return Value(QString::fromUtf8(reinterpret_cast<const char*>(p), static_cast<qsizetype>(n)));
    }
    case tDecimal: {
        const int scale = *p++;
        return Value(TDecimal{Unzigzag(GetVarint(p)), scale});
    }
    default: return Value();
    }
}

}  // namespace

// Drops every row and block for a new column count; scratch_ keeps its capacity for the next rows.
void TRowStore::Reset(int AColumns)
{
    columns_ = AColumns;
    blocks_.clear();
    index_.clear();
    index_.shrink_to_fit();
}

// Grows scratch_ at least twofold, so encoding costs amortised constant copying. A resize moves
// the buffer, which is why writers recompute used_ from scratch_.data() instead of keeping an
// older pointer.
unsigned char* TRowStore::Room(size_t AMore)
{
    if (scratch_.size() < used_ + AMore)
        scratch_.resize(std::max(scratch_.size() * 2, used_ + AMore));
    return reinterpret_cast<unsigned char*>(scratch_.data()) + used_;
}

void TRowStore::Put(unsigned char ATag, uint64_t AVarint)
{
    // 11 bytes: the tag plus the longest varint.
    unsigned char* p = Room(11);
    *p++ = ATag;
    used_ = static_cast<size_t>(PutVarint(p, AVarint) - reinterpret_cast<unsigned char*>(scratch_.data()));
}

void TRowStore::PutBytes(unsigned char ATag, const void* AData, size_t ASize)
{
    unsigned char* p = Room(1 + ASize);
    *p = ATag;
    if (ASize > 0)  // a null or a Boolean has no bytes (and no pointer to them)
        std::memcpy(p + 1, AData, ASize);
    used_ += 1 + ASize;
}

void TRowStore::Encode(const Value& AValue)
{
    switch (AValue.kind()) {
    case Value::Kind::Null: PutBytes(tNull, nullptr, 0); break;
    case Value::Kind::Bool: PutBytes(AValue.boolValue() ? tTrue : tFalse, nullptr, 0); break;
    case Value::Kind::Int: Put(tInt, Zigzag(AValue.intValue())); break;
    case Value::Kind::Float: {
        const double d = AValue.floatValue();
        PutBytes(tFloat, &d, sizeof d);
        break;
    }
    case Value::Kind::DateTime: {
        // A whole serial takes tDay. Example: 45000.0 zigzags to 90000, one tag byte and three
        // varint bytes. The 1e15 bound keeps the cast to int64_t exact. Negative zero stays a
        // double, since it would decode as +0.
        const double d = AValue.dateTimeValue().serial;
        // Dates are whole days: three bytes instead of eight.
        if (d == std::floor(d) && std::fabs(d) < 1e15 && !(d == 0 && std::signbit(d)))
            Put(tDay, Zigzag(static_cast<int64_t>(d)));
        else
            PutBytes(tDateTime, &d, sizeof d);
        break;
    }
    case Value::Kind::String: EncodeText(AValue.stringValue().toUtf8()); break;
    case Value::Kind::Decimal: {
        const TDecimal dec = AValue.decimalValue();
        // 12 bytes: tag, scale and the longest varint.
        unsigned char* p = Room(12);
        *p++ = tDecimal;
        *p++ = static_cast<unsigned char>(dec.scale);
        used_ = static_cast<size_t>(PutVarint(p, Zigzag(dec.units)) - reinterpret_cast<unsigned char*>(scratch_.data()));
        break;
    }
    }
}

void TRowStore::EncodeText(QByteArrayView AUtf8)
{
    const size_t n = static_cast<size_t>(AUtf8.size());
    unsigned char* p = Room(11 + n);
    *p++ = tText;
    p = PutVarint(p, n);
    std::memcpy(p, AUtf8.data(), n);
    used_ = static_cast<size_t>(p + n - reinterpret_cast<unsigned char*>(scratch_.data()));
}

void TRowStore::EncodeRow(const std::vector<Value>& ARow)
{
    // Columns the vector lacks are stored as nulls; values beyond columns_ are dropped.
    used_ = 0;
    for (int i = 0; i < columns_; ++i)
        Encode(static_cast<size_t>(i) < ARow.size() ? ARow[static_cast<size_t>(i)] : Value());
}

uint64_t TRowStore::Store()
{
    const size_t n = used_;
    // When the last block lacks room, the rest of it stays unused and a fresh block is started.
    if (blocks_.empty() || blocks_.back().size - blocks_.back().used < n) {
        Block b;
        b.size = std::max(kBlockSize, n);
        b.data = std::make_unique_for_overwrite<unsigned char[]>(b.size);
        blocks_.push_back(std::move(b));
    }
    Block& b = blocks_.back();
    std::memcpy(b.data.get() + b.used, scratch_.data(), n);
    // Example: a row at offset 4096 of the third block is stored as (2 << 32) | 4096.
    const uint64_t at = (static_cast<uint64_t>(blocks_.size() - 1) << 32) | b.used;
    b.used += n;
    return at;
}

void TRowStore::Append(const FbStatement& AQuery, QByteArrayView ARow)
{
    used_ = 0;
    for (int i = 0; i < columns_; ++i) {
        QByteArrayView text;
        // Text columns are copied as their UTF-8 bytes, without building a Value first.
        if (AQuery.FieldUtf8In(ARow, i, text))
            EncodeText(text);
        else
            Encode(AQuery.FieldIn(ARow, i));
    }
    index_.push_back(Store());
}

void TRowStore::Append(const std::vector<Value>& ARow)
{
    EncodeRow(ARow);
    index_.push_back(Store());
}

void TRowStore::Insert(int ARow, const std::vector<Value>& AValues)
{
    EncodeRow(AValues);
    // Only the index shifts; the encoded bytes stay where Store put them.
    index_.insert(index_.begin() + ARow, Store());
}

void TRowStore::Replace(int ARow, const std::vector<Value>& AValues)
{
    EncodeRow(AValues);
    index_.at(static_cast<size_t>(ARow)) = Store();
}

void TRowStore::SetCell(int ARow, int ACol, const Value& AValue)
{
    // The whole row is decoded and stored again as a fresh copy. The old bytes stay in their block
    // until Reset.
    std::vector<Value> row = Row(ARow);
    row.at(static_cast<size_t>(ACol)) = AValue;
    Replace(ARow, row);
}

void TRowStore::Erase(int ARow)
{
    // Only the index entry goes; the row's bytes stay in their block.
    index_.erase(index_.begin() + ARow);
}

void TRowStore::Truncate(int ARow)
{
    index_.resize(static_cast<size_t>(ARow));
}

const unsigned char* TRowStore::Begin(int ARow) const
{
    const uint64_t at = index_.at(static_cast<size_t>(ARow));
    return blocks_[static_cast<size_t>(at >> 32)].data.get() + (at & 0xffffffffu);
}

Value TRowStore::At(int ARow, int ACol) const
{
    // A column outside the range reads as null. A row outside the range throws std::out_of_range
    // from index_.at in Begin.
    if (ACol < 0 || ACol >= columns_)
        return Value();
    const unsigned char* p = Begin(ARow);
    // Cost grows with the column's position, since each earlier field is walked.
    for (int i = 0; i < ACol; ++i)
        Skip(p);
    return Decode(p);
}

std::vector<Value> TRowStore::Row(int ARow) const
{
    std::vector<Value> row;
    row.reserve(static_cast<size_t>(columns_));
    const unsigned char* p = Begin(ARow);
    for (int i = 0; i < columns_; ++i) {
        row.push_back(Decode(p));
        Skip(p);
    }
    return row;
}

size_t TRowStore::Bytes() const
{
    // Counts every block's full size and the index's capacity, not just the bytes in use.
    size_t n = index_.capacity() * sizeof(uint64_t);
    for (const Block& b : blocks_)
        n += b.size;
    return n;
}

}  // namespace korvanta
