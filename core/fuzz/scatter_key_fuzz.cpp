// The scatter key reader over arbitrary text: no crash; a key it accepts
// writes back to a key that reads to the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tarnwick/scene/scatter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tarnwick::ScatterSpec spec;
    if (!tarnwick::read_scatter_spec_key(text, spec)) return 0;
    const std::string key = tarnwick::scatter_spec_key(spec);
    tarnwick::ScatterSpec again;
    if (!tarnwick::read_scatter_spec_key(key, again) || tarnwick::scatter_spec_key(again) != key) std::abort();
    return 0;
}
