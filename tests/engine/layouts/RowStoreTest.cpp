// The packed rows of a list give back exactly the values put in, whatever
// their kind, and keep their order through inserts, replacements and
// deletions; a typical row takes a few bytes a value.
#include "engine/layouts/TRowStore.h"

#include <gtest/gtest.h>
#include <limits>

using namespace korvanta;

namespace {

std::vector<Value> Kinds()
{
    return {
        Value(),
        Value(false),
        Value(true),
        Value(0),
        Value(-1),
        Value(static_cast<long long>(std::numeric_limits<qint64>::min())),
        Value(static_cast<long long>(std::numeric_limits<qint64>::max())),
        Value(0.1),
        Value(-0.0),
        Value(1e300),
        Value(TDateTime{46000}),
        Value(TDateTime{-5}),
        Value(TDateTime{46000.75}),
        Value(TDateTime{-0.0}),
        Value(QString()),
        Value(QStringLiteral("Счет № 1\nвторая строка")),
        Value(QString(200000, u'ж')),  // 400 KB of UTF-8: over a third of a block
        Value(TDecimal{-12345, 2}),
        Value(TDecimal{std::numeric_limits<qint64>::min(), 18}),
    };
}

}  // namespace

TEST(RowStoreTest, EveryKindOfValueComesBackAsItWasPut)
{
    const std::vector<Value> kinds = Kinds();
    TRowStore store;
    store.Reset(static_cast<int>(kinds.size()));
    // Each value in every column, so that each is read after every other kind.
    for (size_t shift = 0; shift < kinds.size(); ++shift) {
        std::vector<Value> row;
        for (size_t i = 0; i < kinds.size(); ++i)
            row.push_back(kinds[(i + shift) % kinds.size()]);
        store.Append(row);
    }
    ASSERT_EQ(store.Size(), static_cast<int>(kinds.size()));
    for (size_t shift = 0; shift < kinds.size(); ++shift) {
        const std::vector<Value> row = store.Row(static_cast<int>(shift));
        for (size_t i = 0; i < kinds.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "row " << shift << " column " << i);
            const Value& put = kinds[(i + shift) % kinds.size()];
            const Value at = store.At(static_cast<int>(shift), static_cast<int>(i));
            EXPECT_EQ(row[i].kind(), put.kind());
            EXPECT_TRUE(row[i] == put) << row[i].toLogText().toStdString();
            EXPECT_TRUE(at == put) << at.toLogText().toStdString();
            // -0.0 keeps its sign: a value shown as "-0" stays so.
            if (put.kind() == Value::Kind::Float) {
                EXPECT_EQ(std::signbit(at.floatValue()), std::signbit(put.floatValue()));
            }
            if (put.kind() == Value::Kind::DateTime) {
                EXPECT_EQ(std::signbit(at.dateTimeValue().serial), std::signbit(put.dateTimeValue().serial));
            }
        }
    }
    EXPECT_TRUE(store.At(0, -1).isNull());
    EXPECT_TRUE(store.At(0, static_cast<int>(kinds.size())).isNull());
}

TEST(RowStoreTest, RowsKeepTheirPlacesThroughInsertsChangesAndDeletes)
{
    TRowStore store;
    store.Reset(2);
    auto row = [](int key, const QString& text) { return std::vector<Value>{Value(key), Value(text)}; };
    for (int i = 0; i < 5; ++i)
        store.Append(row(i, QStringLiteral("строка %1").arg(i)));
    store.Insert(0, row(100, QStringLiteral("первая")));
    store.Insert(6, row(106, QStringLiteral("последняя")));
    store.Replace(2, row(1, QStringLiteral("изменена, и длиннее прежней")));
    store.SetCell(3, 1, Value());
    store.Erase(4);
    std::vector<QString> seen;
    for (int i = 0; i < store.Size(); ++i)
        seen.push_back(QStringLiteral("%1:%2").arg(store.At(i, 0).asInteger()).arg(store.At(i, 1).asString()));
    const std::vector<QString> expected{QStringLiteral("100:первая"), QStringLiteral("0:строка 0"),
                                        QStringLiteral("1:изменена, и длиннее прежней"), QStringLiteral("2:"),
                                        QStringLiteral("4:строка 4"), QStringLiteral("106:последняя")};
    EXPECT_EQ(seen, expected);
    store.Truncate(2);
    EXPECT_EQ(store.Size(), 2);
    store.Reset(3);
    EXPECT_EQ(store.Size(), 0);
    EXPECT_EQ(store.Columns(), 3);
}

TEST(RowStoreTest, AListsRowTakesAboutItsOwnData)
{
    // A key, a name, an amount, a date, a link's key and its name: about
    // 60 bytes of data, where a Value a cell took over 300.
    TRowStore store;
    store.Reset(6);
    const int rows = 100000;
    for (int i = 0; i < rows; ++i)
        store.Append({Value(1000000 + i), Value(QStringLiteral("Клиент %1").arg(i % 5000)),
                      Value(TDecimal{12345 + i, 2}), Value(TDateTime{46000.0 + i % 365}), Value(i % 5000),
                      Value(QStringLiteral("Город %1").arg(i % 100))});
    const double perRow = static_cast<double>(store.Bytes()) / rows;
    EXPECT_LT(perRow, 80) << perRow;
    EXPECT_EQ(store.At(rows - 1, 1).asString(), QStringLiteral("Клиент %1").arg((rows - 1) % 5000));
}
