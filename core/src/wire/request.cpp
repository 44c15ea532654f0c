#include "tarnwick/wire/request.h"

#include <cstring>

#include "tarnwick/wire/hash.h"

namespace tarnwick::wire {

uint64_t volume_section_bytes(uint32_t x, uint32_t y, uint32_t z, bool heat) {
    const uint64_t grid = align16(uint64_t{2} * x * y * z);  // at most 2 * 256^3 when checked
    return VOLUME_HEAD_BYTES + grid * (heat ? 2 : 1);
}

uint64_t landscape_section_bytes(uint32_t layers) {
    return LANDSCAPE_HEAD_BYTES + uint64_t{LANDSCAPE_LAYER_BYTES} * layers;
}

uint64_t request_epoch(const void* bytes, std::size_t length) {
    if (length < REQUEST_HEADER_BYTES) return 0;
    const auto* p = static_cast<const unsigned char*>(bytes);
    // Left out: sample_budget and request_id [16, 32); interaction [848, 852);
    // outline_ranges, projector_key, projector_reach [864, 904); pick_pixel and
    // pick_skip [920, 928).
    uint64_t h = FNV_OFFSET_BASIS;
    h = fnv1a64(h, p + 0, 16);
    h = fnv1a64(h, p + 32, 848 - 32);
    h = fnv1a64(h, p + 852, 864 - 852);
    h = fnv1a64(h, p + 904, 920 - 904);
    h = fnv1a64(h, p + 928, length - 928);
    return h;
}

std::array<LightRecord, RIG_LIGHT_COUNT> default_light_rig() {
    std::array<LightRecord, RIG_LIGHT_COUNT> rig{};
    for (LightRecord& light : rig) {
        light = LightRecord{};
        light.type = 1;
        light.flags = 5;
        light.object = LIGHT_NO_OBJECT;
    }
    rig[0].flags = 7;
    return rig;
}

uint32_t name_hash32(const char* data, std::size_t length) {
    return static_cast<uint32_t>(fnv1a64(FNV_OFFSET_BASIS, data, length));
}

uint32_t name_hash32(std::span<const uint8_t> name) {
    return static_cast<uint32_t>(fnv1a64(FNV_OFFSET_BASIS, name.data(), name.size()));
}

}  // namespace tarnwick::wire
