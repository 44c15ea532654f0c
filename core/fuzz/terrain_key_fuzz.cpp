// The terrain key reader over arbitrary text: no crash; a key it accepts
// writes back to a key that reads to the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tarnwick/scene/terrain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tarnwick::TerrainSpec spec;
    if (!tarnwick::read_terrain_spec_key(text, spec)) return 0;
    const std::string key = tarnwick::terrain_spec_key(spec);
    tarnwick::TerrainSpec again;
    if (!tarnwick::read_terrain_spec_key(key, again) || tarnwick::terrain_spec_key(again) != key) std::abort();
    (void)tarnwick::make_landscape(spec);
    (void)tarnwick::terrain_noise_height(spec, 1.5f, -2.5f);
    return 0;
}
