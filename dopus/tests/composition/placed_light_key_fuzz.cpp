// The placed-light key reader on arbitrary text: it must never crash, must
// leave its output alone when it refuses, and whatever it accepts must write
// a key that reads back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tarnwick/composition/lights/placed_light.h"

using tarnwick::dopus::PlacedLightSpec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    PlacedLightSpec untouched;
    untouched.intensity = 42;
    PlacedLightSpec out = untouched;
    if (!tarnwick::dopus::read_light_spec_key(text, out)) {
        if (!(out == untouched)) std::abort();
        return 0;
    }
    PlacedLightSpec again;
    if (!tarnwick::dopus::read_light_spec_key(tarnwick::dopus::light_spec_key(out), again)) std::abort();
    if (!(again == out)) std::abort();
    return 0;
}
