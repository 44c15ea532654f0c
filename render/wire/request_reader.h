// The render helper's reader of a render request: checks the bytes in the
// helper's own order and fills a Request_View of typed slices into them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/wire/enums.h"
#include "tarnwick/wire/material.h"
#include "tarnwick/wire/request.h"

namespace tarnwick::render {

// The members and values of the wire's CheckResult.
using Parse_Error = wire::CheckResult;

struct Splat_View {
    uint32_t count = 0, word1 = 0, flags = 0, sh_words = 0;
    std::span<const wire::SplatRecord> records;
    std::span<const uint32_t> higher_order;
    uint32_t palette_entries = 0;
    std::span<const uint32_t> palette_indices;
    std::span<const uint32_t> palette;
    std::string_view stream_path;
    const uint8_t* head = nullptr;  // the section's first byte (bounds of a stream)
};

struct Volume_View {
    uint8_t head[wire::VOLUME_HEAD_BYTES] = {};
    std::span<const uint16_t> density;
    std::span<const uint16_t> heat;
};

// The landscape section's 112-byte head as the request writer fills it,
// then its layer records. The reader refuses a head whose first and last
// reserved words are not zero; all reserved fields go to the shaping head
// unchanged.
struct Landscape_View {
    uint32_t resolution = 0, layer_count = 0;
    uint32_t reserved_a = 0;
    uint32_t style = 0;
    float placement[16] = {};  // landscape space to world space, column by column
    float extent[2] = {};      // the patch's size along x and z, centred on the local origin
    uint64_t reserved_b = 0;
    uint32_t node = 0;         // the node that holds the landscape
    uint32_t material = 0;
    uint32_t reserved_c[2] = {};
    std::span<const uint8_t> layers;
};

struct Request_View {
    wire::RequestHeader header;
    uint32_t width = 0, height = 0;
    std::span<const float> positions;  // 3 floats a vertex, as sent
    std::span<const uint8_t> attributes;  // 36 bytes a vertex, as sent
    uint64_t vertex_count = 0;
    std::span<const uint32_t> indices;
    std::span<const wire::MaterialRecord> materials;
    std::span<const wire::TextureRecord> textures;
    std::span<const uint32_t> triangle_materials;
    std::span<const uint8_t> materials_section;
    std::span<const wire::SkinVertex> skin;
    std::span<const wire::BoneRecord> bones;
    std::span<const wire::ClipRecord> clips;
    std::span<const uint8_t> pose_keys;  // 40 bytes a key
    std::span<const uint8_t> rest_pose;  // bone count keys
    std::span<const wire::ObjectRecord> objects;
    std::span<const wire::PlacementRecord> placements;
    uint64_t placements_hash = 0;
    std::span<const wire::LightRecord> lights;
    uint32_t lights_dropped = 0;
    Splat_View splats;
    Volume_View volume;
    Landscape_View landscape;
    std::span<const uint8_t> request;
};

// Two remembered requests whose geometry was checked; a request that matches
// one (same scene, skin, payload size and section table) skips the
// per-element checks.
struct Geometry_Memo {
    struct Slot {
        bool used = false;
        uint64_t scene_id = 0, skin_id = 0;
        uint32_t payload_bytes = 0;
        wire::SectionSlot sections[wire::SECTION_COUNT] = {};
    };
    Slot slots[2];
    uint32_t next = 0;
};

// The scratch storage of one request (the kept lights when some are
// dropped); it must live as long as the view.
struct Request_Scratch {
    std::vector<wire::LightRecord> lights;
};

// Checks `bytes` and fills `view`; refusals are logged on the helper's log
// stream. The bytes must be 16-byte aligned and outlive the view.
Parse_Error read_request(std::span<const uint8_t> bytes, Geometry_Memo* memo, Request_View& view,
                         Request_Scratch& scratch);

const char* parse_error_name(Parse_Error error);

}  // namespace tarnwick::render
