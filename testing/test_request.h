// Builds small, valid render requests by hand for the core, render and
// platform tests: every section filled with a few elements and laid out the
// way the writer does (TestRequest, full_request, minimal_request), or the
// one-triangle request of the serve and reader tests (TriangleRequest,
// triangle_request). Library tw_test_requests.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tarnwick/wire/manifest.h"
#include "tarnwick/wire/request.h"

namespace wire_test {

using namespace tarnwick::wire;
using Bytes = std::vector<uint8_t>;

inline void put_u32(Bytes& b, uint32_t v) {
    const size_t at = b.size();
    b.resize(at + 4);
    std::memcpy(b.data() + at, &v, 4);
}
inline void put_f32(Bytes& b, float v) {
    const size_t at = b.size();
    b.resize(at + 4);
    std::memcpy(b.data() + at, &v, 4);
}
template <typename T>
void put_record(Bytes& b, const T& r) {
    const size_t at = b.size();
    b.resize(at + sizeof(T));
    std::memcpy(b.data() + at, &r, sizeof(T));
}
inline void pad16(Bytes& b) { b.resize((b.size() + 15) & ~size_t{15}); }

inline void set_u32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
inline void set_f32(Bytes& b, size_t at, float v) { std::memcpy(b.data() + at, &v, 4); }
inline uint32_t get_u32(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

struct TestRequest {
    RenderSettings settings;
    std::array<Bytes, SECTION_COUNT> sections;
    std::vector<PlacementRecord> placements;

    Bytes& section(SectionId id) { return sections[static_cast<uint32_t>(id)]; }

    // The bytes in the writer's order: 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 3.
    Bytes build(uint64_t request_id = 1) const;
};

// Materials section: head, materials, textures (inline RGBA8 `w` x `h` each),
// one material index a triangle, texels.
Bytes materials_section(uint32_t material_count, uint32_t texture_count, uint32_t triangles, uint32_t w = 2,
                        uint32_t h = 2);

// The rig lights and `extra_lights` point lights.
Bytes lights_section(uint32_t extra_lights, uint32_t dropped = 0);

// Two bones (root and child), one clip "Pose" of one frame over both.
Bytes skeleton_section();

// A request that uses every section: 3 vertices, 1 triangle, 1 material with
// one 2x2 texture, skin over 2 bones, 1 object, the rig and one more light,
// 2 inline splats of degree 1, a 2x2x2 volume with heat, a 64-cell landscape.
TestRequest full_request();

// The smallest valid request: no geometry, one default material, the rig.
TestRequest minimal_request();

// A valid request with its header open to edits: one triangle, an empty
// materials section, the three rig lights, scene id 7; the sections are laid
// out positions, attributes, indices, materials, lights, and the empty ones
// point at the end of the header.
struct TriangleRequest {
    RequestHeader header;
    Bytes positions, attributes, indices, materials, lights;

    explicit TriangleRequest(uint32_t width = 64, uint32_t height = 48, uint64_t scene_id = 7);
    // `count` lights, the rig's three repeated.
    void set_lights(uint32_t count);
    LightRecord* light(uint32_t k) { return reinterpret_cast<LightRecord*>(lights.data() + 16 + 128 * k); }
    // The request bytes, with `extra_tail` zero bytes after the last section.
    Bytes finish(uint32_t extra_tail = 0) const;
};

// TriangleRequest of the given size and scene with a sample budget of 4.
Bytes triangle_request(uint32_t width, uint32_t height, uint64_t scene_id = 7);

}  // namespace wire_test

// The serve tests' name for the same builders.
namespace serve_test = wire_test;
