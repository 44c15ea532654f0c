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

uint16_t float_to_half(float value) {
    uint32_t x;
    std::memcpy(&x, &value, 4);
    const uint16_t sign = static_cast<uint16_t>((x >> 16) & 0x8000u);
    const uint32_t a = x & 0x7FFFFFFFu;
    if (a > 0x7F800000u) return sign | 0x7E00u;  // NaN
    if (a >= 0x477FF000u) return sign | 0x7C00u;  // 65520 and above, infinity
    if (a >= 0x38800000u) {                        // 2^-14 and above: normal
        const uint32_t exponent = (a >> 23) - 127 + 15;
        const uint32_t mantissa = a & 0x7FFFFFu;
        uint32_t h = (exponent << 10) | (mantissa >> 13);
        const uint32_t rest = mantissa & 0x1FFFu;
        if (rest > 0x1000u || (rest == 0x1000u && (h & 1u))) ++h;
        return static_cast<uint16_t>(sign | h);
    }
    if (a >= 0x33000000u) {  // 2^-25 up to 2^-14: subnormal
        const uint32_t m = (a & 0x7FFFFFu) | 0x800000u;
        const uint32_t shift = 126 - (a >> 23);  // 14 .. 24
        uint32_t h = m >> shift;
        const uint32_t rest = m & ((1u << shift) - 1);
        const uint32_t half = 1u << (shift - 1);
        if (rest > half || (rest == half && (h & 1u))) ++h;
        return static_cast<uint16_t>(sign | h);
    }
    return sign;
}

uint32_t name_hash32(const char* data, std::size_t length) {
    return static_cast<uint32_t>(fnv1a64(FNV_OFFSET_BASIS, data, length));
}

uint32_t name_hash32(std::span<const uint8_t> name) {
    return static_cast<uint32_t>(fnv1a64(FNV_OFFSET_BASIS, name.data(), name.size()));
}

}  // namespace tarnwick::wire
