#include "VectorState.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace korvanta {

#if defined(__x86_64__)
namespace {

__attribute__((target("avx"))) void ClearWithAvx()
{
    _mm256_zeroupper();
}

// A processor without AVX has no upper halves to clear (and no instruction to clear them).
const bool kHasAvx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();

}  // namespace

void ClearUpperVectorHalves()
{
    if (kHasAvx)
        ClearWithAvx();
}
#else
void ClearUpperVectorHalves() {}
#endif

}  // namespace korvanta
