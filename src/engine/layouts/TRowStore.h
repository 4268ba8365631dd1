#pragma once
// The rows a list has read, packed: each value as a tag byte and a few bytes
// (an integer or a date by its significant bytes, a text as its UTF-8), the
// rows one after another in large blocks, and an index of where each begins.
// A list read to the end of ten million records then holds about what the
// records' own data takes, where a Value per cell took several times that.
// A changed row is written again at the end; its old bytes stay until the
// store is cleared.

#include "db/Value.h"

#include <QByteArrayView>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvanta {

class FbStatement;

class TRowStore {
public:
    TRowStore() = default;
    TRowStore(const TRowStore&) = delete;
    TRowStore& operator=(const TRowStore&) = delete;

    // Empties the store for rows of this many values.
    void Reset(int AColumns);
    int Columns() const { return columns_; }
    int Size() const { return static_cast<int>(index_.size()); }

    // A row of the statement (its current one or one saved from it,
    // FbStatement::RowMessage), its first Columns() columns.
    void Append(const FbStatement& AQuery, QByteArrayView ARow);
    void Append(const std::vector<Value>& ARow);
    void Insert(int ARow, const std::vector<Value>& AValues);
    void Replace(int ARow, const std::vector<Value>& AValues);
    void SetCell(int ARow, int ACol, const Value& AValue);
    void Erase(int ARow);
    // The last rows appended, from ARow on, taken out again.
    void Truncate(int ARow);

    Value At(int ARow, int ACol) const;
    std::vector<Value> Row(int ARow) const;

    // What the store holds in memory: its blocks and its index.
    size_t Bytes() const;

private:
    // Writes the row encoded in scratch_ into the blocks; returns where it begins.
    uint64_t Store();
    // Room for AMore bytes after the used part of scratch_.
    unsigned char* Room(size_t AMore);
    void Put(unsigned char ATag, uint64_t AVarint);
    void PutBytes(unsigned char ATag, const void* AData, size_t ASize);
    void Encode(const Value& AValue);
    void EncodeText(QByteArrayView AUtf8);
    void EncodeRow(const std::vector<Value>& ARow);
    const unsigned char* Begin(int ARow) const;

    struct Block {
        std::unique_ptr<unsigned char[]> data;
        size_t size = 0, used = 0;
    };
    int columns_ = 0;
    std::vector<Block> blocks_;
    // Block number in the high 32 bits, offset in it in the low ones.
    std::vector<uint64_t> index_;
    // The row being encoded: its first used_ bytes.
    std::string scratch_;
    size_t used_ = 0;
};

}  // namespace korvanta
