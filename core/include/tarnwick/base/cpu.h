// What the processor and the operating system let vector code use. Queried
// once per process (thread-safe) and cached.
#pragma once

namespace tarnwick {

struct CpuFeatures {
    bool sse2 = false;
    bool ssse3 = false;
    // AVX2 reported by the processor, and the 256-bit register state saved
    // by the operating system (OSXSAVE, AVX, XCR0 bits 1 and 2).
    bool avx2 = false;
};

const CpuFeatures& cpu_features();

}  // namespace tarnwick
