#include "tarnwick/base/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace tarnwick {

namespace {

CpuFeatures query() {
    CpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0, &a, &b, &c, &d)) return f;
    unsigned max_leaf = a;
    __cpuid(1, a, b, c, d);
    f.sse2 = (d >> 26) & 1;
    f.ssse3 = (c >> 9) & 1;
    bool osxsave = (c >> 27) & 1, avx = (c >> 28) & 1;
    if (osxsave && avx && max_leaf >= 7) {
        unsigned lo, hi;
        // XGETBV with ECX 0 reads XCR0; written as bytes so that no target
        // option is needed to assemble it.
        __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(0));
        bool ymm_saved = (lo & 0x6) == 0x6;
        __cpuid_count(7, 0, a, b, c, d);
        f.avx2 = ymm_saved && ((b >> 5) & 1);
    }
#endif
    return f;
}

}  // namespace

const CpuFeatures& cpu_features() {
    static const CpuFeatures features = query();
    return features;
}

}  // namespace tarnwick
