// The clearing of the vector registers' upper halves, on a processor that can
// say whether they are in use (XGETBV with ECX=1).
#include "db/VectorState.h"

#include <QSet>
#include <QString>
#include <gtest/gtest.h>

#if defined(__x86_64__)
#include <cpuid.h>

namespace {

bool CanAskTheState()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(0xd, 1, &a, &b, &c, &d))
        return false;
    return __builtin_cpu_supports("avx") && (a & (1u << 2)) != 0;
}

bool UpperHalvesInUse()
{
    unsigned lo = 0, hi = 0;
    asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
    return (lo & (1u << 2)) != 0;
}

TEST(VectorState, WhatAStringLookupLeavesInUseIsCleared)
{
    if (!CanAskTheState())
        GTEST_SKIP() << "the processor cannot say whether the upper halves are in use";
    const QSet<QString> words{QStringLiteral("SELECT"), QStringLiteral("FROM")};
    korvanta::ClearUpperVectorHalves();
    const bool found = words.contains(QStringLiteral("BENCH_ID"));
    const bool leftInUse = UpperHalvesInUse();
    EXPECT_FALSE(found);
    korvanta::ClearUpperVectorHalves();
    EXPECT_FALSE(UpperHalvesInUse());
    if (!leftInUse)
        GTEST_SKIP() << "this Qt's string hash clears the upper halves itself";
}

}  // namespace
#endif
