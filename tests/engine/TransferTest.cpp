// Exchange files: the reader of tab-separated lines.
#include "support/Expect.h"

#include "engine/TStrFile.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvanta;

namespace {

// Truncates data.txt on each call, so every case reuses one path and the file holds only the bytes
// written last.
QString Write(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.path() + QStringLiteral("/data.txt");
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}

// Cyrillic cases are stored as windows-1251 bytes, and the expected lines come back as the same
// text, so the reader decodes that code page.
QByteArray Cp1251(const QString& text)
{
    QStringEncoder enc("windows-1251");
    return enc.encode(text);
}

// Copies Strings after each successful ReadLine; once reading ends, Proc() must report 100.
std::vector<QStringList> ReadAll(const QString& path)
{
    TStrFile f;
    f.OpenFile(path);
    std::vector<QStringList> lines;
    while (f.ReadLine())
        lines.push_back(f.Strings);
    EXPECT_EQ(f.Proc(), 100);
    return lines;
}

}  // namespace

TEST(TStrFile, ReadsLinesAsTheExchangeFormatDefinesThem)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        std::vector<QStringList> lines;
    } cases[] = {
        {"header only", Cp1251("Название\tГород"), {{"Название", "Город"}}},
        {"header and a line, no terminator at the end", Cp1251("Название\tГород\r\nАльфа\tМосква"),
         {{"Название", "Город"}, {"Альфа", "Москва"}}},
        {"a lone LF and a lone CR stay in the value", "A\tB\r\nx\ny\tp\rq\r\n", {{"A", "B"}, {"x\ny", "p\rq"}}},
        {"an empty value and an empty line", "A\tB\r\n\tb\r\n\r\nz", {{"A", "B"}, {"", "b"}, {""}, {"z"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadAll(Write(dir, c.bytes)), c.lines);
    }
    TStrFile missing;
    // Opening a file that does not exist throws ExceptionPos.
    EXPECT_THROW(missing.OpenFile(dir.path() + "/none.txt"), ExceptionPos);
}

TEST(TStrFile, ACrLfAcrossTheBufferRefillEndsTheLine)
{
    // The CR is byte 16384 (the last of the first buffer), the LF byte 16385.
    QTemporaryDir dir;
    QByteArray bytes = "H\r\n";
    // 16384 - 1 - 3 = 16380 x's fill bytes 3..16382, which puts the CR at 16383 and the LF at
    // 16384.
    const QByteArray longValue(16384 - 1 - bytes.size(), 'x');
    bytes += longValue + "\r\nnext";
    ASSERT_EQ(bytes[16383], '\r');
    ASSERT_EQ(bytes[16384], '\n');
    const auto lines = ReadAll(Write(dir, bytes));
    ASSERT_EQ(lines.size(), 3u);
    // The value is plain ASCII, so Latin-1 decoding gives the same text.
    EXPECT_EQ(lines[1], QStringList{QString::fromLatin1(longValue)});
    EXPECT_EQ(lines[2], QStringList{"next"});
    // A value split by the refill is joined.
    QByteArray split = QByteArray(16380, 'a') + "\tbcdefgh\r\n";
    const auto two = ReadAll(Write(dir, split));
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0][1], "bcdefgh");
}
