// A valid render request for the serve loop's tests: one triangle, no
// materials and the three rig lights, laid out the way the writer does.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "tarnwick/wire/manifest.h"
#include "tarnwick/wire/request.h"

namespace serve_test {

// Returns the header followed by five sections in write order; every vertex attribute and material
// byte is zero.
inline std::vector<uint8_t> triangle_request(uint32_t width, uint32_t height, uint64_t scene_id = 7) {
    using namespace tarnwick::wire;
    RequestHeader h;
    h.magic = REQUEST_MAGIC;
    h.protocol_version = PROTOCOL_VERSION;
    h.layout_digest = layout_digest();
    h.width = h.settings.output_width = width;
    h.height = h.settings.output_height = height;
    h.flags = h.settings.flags;
    h.scene_id = scene_id;
    h.sample_budget = 4;
    const float p[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint32_t i[3] = {0, 1, 2};
    std::vector<uint8_t> positions(reinterpret_cast<const uint8_t*>(p), reinterpret_cast<const uint8_t*>(p) + 36);
    std::vector<uint8_t> attributes(3 * 36, 0);
    std::vector<uint8_t> indices(reinterpret_cast<const uint8_t*>(i), reinterpret_cast<const uint8_t*>(i) + 12);
    std::vector<uint8_t> materials(16, 0);
    // A 16-byte head whose first four bytes hold the count, then one 128-byte record per light: 16
    // + 128 * 3 = 400 bytes.
    std::vector<uint8_t> lights(16 + 128 * 3, 0);
    const uint32_t count = 3;
    std::memcpy(lights.data(), &count, 4);
    const auto rig = default_light_rig();
    for (uint32_t k = 0; k < count; ++k) std::memcpy(lights.data() + 16 + 128 * k, &rig[k], sizeof rig[k]);

    std::vector<uint8_t> out(REQUEST_HEADER_BYTES);
    const auto put = [&](SectionId id, const std::vector<uint8_t>& bytes) {
        // Rounds the end up to a multiple of 16 before the slot records it. The 36 bytes of
        // positions are followed by 12 of padding, so attributes start 48 bytes after them.
        out.resize((out.size() + 15) & ~size_t{15});
        h.slot(id) = {uint32_t(out.size()), uint32_t(bytes.size())};
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    // Slots that no put call fills stay empty ranges placed just after the header.
    for (SectionSlot& s : h.sections) s = {REQUEST_HEADER_BYTES, 0};
    put(SectionId::positions, positions);
    put(SectionId::attributes, attributes);
    put(SectionId::indices, indices);
    put(SectionId::materials, materials);
    put(SectionId::lights, lights);
    out.resize((out.size() + 15) & ~size_t{15});
    // Counts the header and the closing padding too.
    h.payload_bytes = uint32_t(out.size());
    // The header goes in last, because put fills its slots and the total is known only now.
    std::memcpy(out.data(), &h, sizeof h);
    return out;
}

}  // namespace serve_test
