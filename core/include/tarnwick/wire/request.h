// The render request frame: one contiguous little-endian buffer made of the
// 1056-byte RequestHeader (with its CameraRecord, RenderSettings and the
// eleven-slot section table), placement_count 48-byte PlacementRecords, then
// the sections, each on a 16-byte boundary. Also the records inside the
// sections other than the materials section (see material.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "tarnwick/wire/material.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::wire {

// The u32 whose little-endian bytes spell the four characters.
constexpr uint32_t four_cc(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24;
}

inline constexpr uint32_t REQUEST_MAGIC = four_cc('T', 'W', 'D', 'R');
inline constexpr uint32_t PROTOCOL_VERSION = 37;
inline constexpr uint32_t REQUEST_HEADER_BYTES = 1056;
inline constexpr uint32_t PLACEMENT_BYTES = 48;
inline constexpr uint32_t MAX_PLACEMENTS = 65536;
inline constexpr uint32_t SECTION_COUNT = 11;
// The render client's limit on a request's picture side; larger sizes are
// refused by the writer, the validator and the render frame parser.
inline constexpr uint32_t MAX_REQUEST_SIDE = 4096;

inline constexpr uint32_t RIG_LIGHT_COUNT = 3;
inline constexpr uint32_t MAX_LIGHT_RECORDS = 4096;
inline constexpr uint32_t MAX_WIRE_BONES = 65535;
inline constexpr uint32_t MAX_WIRE_OBJECTS = 65536;
inline constexpr uint32_t MAX_WIRE_SPLATS = 16777216;
inline constexpr uint32_t MAX_WIRE_SPLAT_PALETTE = 1048576;
inline constexpr uint32_t MAX_WIRE_STREAM_PATH = 4096;
inline constexpr uint32_t MAX_WIRE_VOLUME_SIDE = 256;
inline constexpr uint32_t MAX_LANDSCAPE_LAYERS = 64;
inline constexpr uint32_t MIN_LANDSCAPE_RESOLUTION = 64;
inline constexpr uint32_t MAX_LANDSCAPE_RESOLUTION = 4096;
inline constexpr uint32_t VOLUME_HEAD_BYTES = 112;
inline constexpr uint32_t LANDSCAPE_HEAD_BYTES = 112;
inline constexpr uint32_t LANDSCAPE_LAYER_BYTES = 64;

enum class Up_Axis : uint32_t { Y = 0, Z = 1 };

enum class SectionId : uint32_t {
    positions = 0,
    attributes = 1,
    indices = 2,
    materials = 3,
    skin = 4,
    skeleton = 5,
    objects = 6,
    lights = 7,
    splats = 8,
    volume = 9,
    landscape = 10,
};

struct CameraRecord {
    float eye_x = 0, eye_y = 0, eye_z = 0;
    float target_x = 0, target_y = 0, target_z = 0;
    float up_x = 0, up_y = 0, up_z = 0;
    float fov_y_radians = 0;
    float near_z = 0;
    float far_z = 0;
    float aspect = 0;
    uint32_t up_axis = 0;
    uint32_t tile_x = 0;
    uint32_t tile_y = 0;
    uint32_t frame_width = 0;
    uint32_t frame_height = 0;
    uint32_t projection = 0;  // 0 perspective, 1 orthographic
    float view_half_height = 0;
    uint8_t pad[176] = {};
};

struct SectionSlot {
    uint32_t offset = 0;
    uint32_t bytes = 0;
};
static_assert(sizeof(SectionSlot) == 8);
static_assert(offsetof(SectionSlot, offset) == 0);
static_assert(offsetof(SectionSlot, bytes) == 4);

struct RequestHeader {
    uint32_t magic = 0;
    uint32_t protocol_version = 0;
    uint32_t payload_bytes = 0;
    uint32_t flags = 0;
    uint64_t sample_budget = 0;
    uint64_t request_id = 0;
    uint64_t layout_digest = 0;
    uint64_t scene_id = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    CameraRecord camera;
    RenderSettings settings;
    SectionSlot sections[SECTION_COUNT];
    uint64_t skin_id = 0;
    uint32_t placement_count = 0;
    uint32_t placement_pad = 0;
    uint64_t geometry_id = 0;
    uint64_t landscape_id = 0;

    SectionSlot& slot(SectionId id) { return sections[static_cast<uint32_t>(id)]; }
    const SectionSlot& slot(SectionId id) const { return sections[static_cast<uint32_t>(id)]; }
};

// Affine 4x3 placement stored column by column: X axis, Y axis, Z axis,
// translation.
struct PlacementRecord {
    float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
};
static_assert(sizeof(PlacementRecord) == PLACEMENT_BYTES);

struct ObjectRecord {
    uint32_t first_vertex = 0;
    uint32_t vertex_count = 0;
    uint32_t first_triangle = 0;
    uint32_t triangle_count = 0;
    uint32_t first_bone = 0;
    uint32_t bone_count = 0;
    uint32_t name_hash = 0;
    uint32_t pad = 0;
};

inline constexpr uint32_t LIGHT_NO_OBJECT = 0xFFFFFFFFu;

struct LightRecord {
    uint32_t type = 0;    // 1, 2 or 3
    uint32_t source = 0;  // 0, 1 or 2
    uint32_t flags = 0;   // bits 0 to 2; bit 0 the on switch
    uint32_t object = LIGHT_NO_OBJECT;
    float position[3] = {};
    float range = 0;
    float direction[3] = {};
    float radius = 0;
    float color[3] = {};
    float intensity = 0;
    float cone_inner = 0;
    float cone_outer = 0;
    uint32_t falloff = 0;  // 0 to 4
    uint32_t stable_key = 0;
    float half_edge_u[3] = {};
    float half_edge_v[3] = {};
    float half_edge_w[3] = {};
    uint32_t pattern = 0;  // a Gobo_Kind value; Image never travels
    uint32_t reserved[2] = {};
};

enum class Gobo_Kind : uint32_t { None = 0, Image = 1, Stripes = 2, Window = 3, Dapple = 4, Caustics = 5, Leaves = 6 };

// The fixed records of the request, as name, offset and size lists. The layout
// manifest is made of exactly these lists, and the static_asserts below pin
// the C++ records to them.
#define TARNWICK_WIRE_HEADER_FIELDS(X) \
    X(magic, 0, 4)                     \
    X(protocol_version, 4, 4)          \
    X(payload_bytes, 8, 4)             \
    X(flags, 12, 4)                    \
    X(sample_budget, 16, 8)            \
    X(request_id, 24, 8)               \
    X(layout_digest, 32, 8)            \
    X(scene_id, 40, 8)                 \
    X(width, 48, 4)                    \
    X(height, 52, 4)                   \
    X(camera, 56, 256)                 \
    X(settings, 312, 624)              \
    X(sections, 936, 88)               \
    X(skin_id, 1024, 8)                \
    X(placement_count, 1032, 4)        \
    X(placement_pad, 1036, 4)          \
    X(geometry_id, 1040, 8)            \
    X(landscape_id, 1048, 8)

#define TARNWICK_WIRE_CAMERA_FIELDS(X) \
    X(eye_x, 0, 4)                     \
    X(eye_y, 4, 4)                     \
    X(eye_z, 8, 4)                     \
    X(target_x, 12, 4)                 \
    X(target_y, 16, 4)                 \
    X(target_z, 20, 4)                 \
    X(up_x, 24, 4)                     \
    X(up_y, 28, 4)                     \
    X(up_z, 32, 4)                     \
    X(fov_y_radians, 36, 4)            \
    X(near_z, 40, 4)                   \
    X(far_z, 44, 4)                    \
    X(aspect, 48, 4)                   \
    X(up_axis, 52, 4)                  \
    X(tile_x, 56, 4)                   \
    X(tile_y, 60, 4)                   \
    X(frame_width, 64, 4)              \
    X(frame_height, 68, 4)             \
    X(projection, 72, 4)               \
    X(view_half_height, 76, 4)         \
    X(pad, 80, 176)

#define TARNWICK_WIRE_OBJECT_FIELDS(X) \
    X(first_vertex, 0, 4)              \
    X(vertex_count, 4, 4)              \
    X(first_triangle, 8, 4)            \
    X(triangle_count, 12, 4)           \
    X(first_bone, 16, 4)               \
    X(bone_count, 20, 4)               \
    X(name_hash, 24, 4)                \
    X(pad, 28, 4)

#define TARNWICK_WIRE_LIGHT_FIELDS(X) \
    X(type, 0, 4)                     \
    X(source, 4, 4)                   \
    X(flags, 8, 4)                    \
    X(object, 12, 4)                  \
    X(position, 16, 12)               \
    X(range, 28, 4)                   \
    X(direction, 32, 12)              \
    X(radius, 44, 4)                  \
    X(color, 48, 12)                  \
    X(intensity, 60, 4)               \
    X(cone_inner, 64, 4)              \
    X(cone_outer, 68, 4)              \
    X(falloff, 72, 4)                 \
    X(stable_key, 76, 4)              \
    X(half_edge_u, 80, 12)            \
    X(half_edge_v, 92, 12)            \
    X(half_edge_w, 104, 12)           \
    X(pattern, 116, 4)                \
    X(reserved, 120, 8)

static_assert(sizeof(RequestHeader) == REQUEST_HEADER_BYTES);
static_assert(sizeof(CameraRecord) == 256);
static_assert(sizeof(ObjectRecord) == 32);
static_assert(sizeof(LightRecord) == 128);
#define TARNWICK_WIRE_PIN_HEADER(field, off, size) TARNWICK_WIRE_PIN(RequestHeader, field, off, size)
#define TARNWICK_WIRE_PIN_CAMERA(field, off, size) TARNWICK_WIRE_PIN(CameraRecord, field, off, size)
#define TARNWICK_WIRE_PIN_OBJECT(field, off, size) TARNWICK_WIRE_PIN(ObjectRecord, field, off, size)
#define TARNWICK_WIRE_PIN_LIGHT(field, off, size) TARNWICK_WIRE_PIN(LightRecord, field, off, size)
TARNWICK_WIRE_HEADER_FIELDS(TARNWICK_WIRE_PIN_HEADER)
TARNWICK_WIRE_CAMERA_FIELDS(TARNWICK_WIRE_PIN_CAMERA)
TARNWICK_WIRE_OBJECT_FIELDS(TARNWICK_WIRE_PIN_OBJECT)
TARNWICK_WIRE_LIGHT_FIELDS(TARNWICK_WIRE_PIN_LIGHT)
#undef TARNWICK_WIRE_PIN_HEADER
#undef TARNWICK_WIRE_PIN_CAMERA
#undef TARNWICK_WIRE_PIN_OBJECT
#undef TARNWICK_WIRE_PIN_LIGHT

// Skin: four u16 bone indices, then four byte weights adding up to 0 or 255.
struct SkinVertex {
    uint16_t bones[4] = {};
    uint8_t weights[4] = {};
};
static_assert(sizeof(SkinVertex) == 12);
static_assert(offsetof(SkinVertex, weights) == 8);

inline constexpr uint32_t SKELETON_HEAD_BYTES = 16;
inline constexpr uint32_t POSE_KEY_BYTES = 40;

// Inverse bind matrix as affine 4x3 columns, parent (-1 root), name hash.
struct BoneRecord {
    float inverse_bind[12] = {};
    int32_t parent = -1;
    uint32_t name_hash = 0;
    uint32_t pad[2] = {};
};
static_assert(sizeof(BoneRecord) == 64);
static_assert(offsetof(BoneRecord, parent) == 48);
static_assert(offsetof(BoneRecord, name_hash) == 52);
static_assert(offsetof(BoneRecord, pad) == 56);

struct ClipRecord {
    uint32_t name_hash = 0;
    uint32_t pad0 = 0;
    float frame_rate = 0;
    uint32_t first_key_byte = 0;  // in the pose key area, a multiple of 40
    uint32_t frame_count = 0;
    uint32_t first_bone = 0;
    uint32_t bone_count = 0;
    uint32_t pad1 = 0;
};
static_assert(sizeof(ClipRecord) == 32);
static_assert(offsetof(ClipRecord, frame_rate) == 8);
static_assert(offsetof(ClipRecord, first_key_byte) == 12);
static_assert(offsetof(ClipRecord, frame_count) == 16);
static_assert(offsetof(ClipRecord, first_bone) == 20);
static_assert(offsetof(ClipRecord, bone_count) == 24);
static_assert(offsetof(ClipRecord, pad1) == 28);

// Position, opacity, the six covariance terms xx xy xz yy yz zz, colour as
// three halves.
struct SplatRecord {
    float position[3] = {};
    float opacity = 0;
    float covariance[6] = {};
    uint16_t color[3] = {};
    uint16_t pad = 0;
};
static_assert(sizeof(SplatRecord) == 48);
static_assert(offsetof(SplatRecord, opacity) == 12);
static_assert(offsetof(SplatRecord, covariance) == 16);
static_assert(offsetof(SplatRecord, color) == 40);
static_assert(offsetof(SplatRecord, pad) == 46);

inline constexpr uint32_t SPLAT_FLAG_SCENE = 1u;
inline constexpr uint32_t SPLAT_FLAG_STREAMED = 2u;
inline constexpr uint32_t SPLAT_FLAG_PALETTE = 4u;
inline constexpr uint32_t SPLAT_STREAM_HEAD_BYTES = 48;

constexpr uint64_t align16(uint64_t v) { return (v + 15) & ~uint64_t{15}; }

// u32 words of higher-order splat coefficients a splat for degree 0..3:
// 0, 5, 12, 23.
constexpr uint32_t splat_sh_words(uint32_t degree) {
    return ((degree + 1) * (degree + 1) * 3 - 2) / 2;
}
// 112 + align16(2 * x * y * z) * (2 with heat, else 1), in 64 bits.
uint64_t volume_section_bytes(uint32_t x, uint32_t y, uint32_t z, bool heat);
// 112 + 64 * layers.
uint64_t landscape_section_bytes(uint32_t layers);

// 1056 + 48 * placement_count: the end of the placements and the lowest offset
// a section may have.
constexpr uint64_t request_start_of_sections(uint32_t placement_count) {
    return REQUEST_HEADER_BYTES + uint64_t{PLACEMENT_BYTES} * placement_count;
}

// FNV-1a over what a request shows, leaving out its per-request fields
// (sample_budget, request_id, interaction, outline_ranges, projector_key,
// projector_reach, pick_pixel, pick_skip). 0 for fewer than 1056 bytes.
uint64_t request_epoch(const void* bytes, std::size_t length);

// The three rig lights of a request when no other rig is set up.
std::array<LightRecord, RIG_LIGHT_COUNT> default_light_rig();

// Low 32 bits of the FNV-1a 64 hash of the name's bytes.
uint32_t name_hash32(std::span<const uint8_t> name);
uint32_t name_hash32(const char* data, std::size_t length);

}  // namespace tarnwick::wire
