// base64 decoding over arbitrary text: every kernel gives the scalar
// kernel's answer, and what decodes re-encodes to a text that decodes alike.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/base64_kernels.h"
#include "tarnwick/base/base64.h"

// Checks the public decoder by a round trip first, then runs the kernels directly on the same text
// and holds each to the scalar result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarnwick::base64_detail;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> out;
    bool ok = tarnwick::base64_decode(text, out);
    if (!ok && !out.empty()) __builtin_trap();
    if (ok) {
        std::vector<uint8_t> again;
        if (!tarnwick::base64_decode(tarnwick::base64_encode(out), again) || again != out) __builtin_trap();
    }
    // Kernels get whole groups of four only: 10 characters give full = 8 and buffers of 6 + 32
    // bytes.
    size_t full = size / 4 * 4;
    std::vector<uint8_t> reference(full / 4 * 3 + 32), other(full / 4 * 3 + 32);
    size_t expected = decode_scalar(text.data(), full, reference.data());
    for (Kernel k : {Kernel::Ssse3, Kernel::Avx2}) {
        // Relies on Kernel's enumerators being ordered, so that those above best_kernel() are
        // skipped.
        if (k > best_kernel()) continue;
        if (decode_with(k, text.data(), full, other.data()) != expected) __builtin_trap();
        // The return value counts characters, so 8 means 6 bytes to compare; later bytes may
        // differ.
        for (size_t i = 0; i < expected / 4 * 3; ++i)
            if (other[i] != reference[i]) __builtin_trap();
    }
    return 0;
}
