// The layout manifest names every field of the six fixed request records
// (header, camera, settings, material, object, light) with its offset and
// size. The layout digest is computed from it at compile time; every request
// header and tagged frame carries the digest, and a peer built from another
// layout refuses what it receives.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/wire/hash.h"
#include "tarnwick/wire/request.h"

namespace tarnwick::wire {

struct ManifestEntry {
    std::string_view record;
    std::string_view field;
    uint32_t offset = 0;
    uint32_t size = 0;
};

namespace manifest_detail {

#define TARNWICK_WIRE_ENTRY_HEADER(f, o, s) ManifestEntry{"header", #f, o, s},
#define TARNWICK_WIRE_ENTRY_CAMERA(f, o, s) ManifestEntry{"camera", #f, o, s},
#define TARNWICK_WIRE_ENTRY_SETTINGS(f, o, s) ManifestEntry{"settings", #f, o, s},
#define TARNWICK_WIRE_ENTRY_MATERIAL(f, o, s) ManifestEntry{"material", #f, o, s},
#define TARNWICK_WIRE_ENTRY_OBJECT(f, o, s) ManifestEntry{"object", #f, o, s},
#define TARNWICK_WIRE_ENTRY_LIGHT(f, o, s) ManifestEntry{"light", #f, o, s},
inline constexpr ManifestEntry kEntries[] = {
    TARNWICK_WIRE_HEADER_FIELDS(TARNWICK_WIRE_ENTRY_HEADER)
    TARNWICK_WIRE_CAMERA_FIELDS(TARNWICK_WIRE_ENTRY_CAMERA)
    TARNWICK_WIRE_SETTINGS_FIELDS(TARNWICK_WIRE_ENTRY_SETTINGS)
    TARNWICK_WIRE_MATERIAL_FIELDS(TARNWICK_WIRE_ENTRY_MATERIAL)
    TARNWICK_WIRE_OBJECT_FIELDS(TARNWICK_WIRE_ENTRY_OBJECT)
    TARNWICK_WIRE_LIGHT_FIELDS(TARNWICK_WIRE_ENTRY_LIGHT)
};
#undef TARNWICK_WIRE_ENTRY_HEADER
#undef TARNWICK_WIRE_ENTRY_CAMERA
#undef TARNWICK_WIRE_ENTRY_SETTINGS
#undef TARNWICK_WIRE_ENTRY_MATERIAL
#undef TARNWICK_WIRE_ENTRY_OBJECT
#undef TARNWICK_WIRE_ENTRY_LIGHT

// True when the entries of `record` follow each other from offset 0 with no
// gap and no overlap and end at `size`.
constexpr bool run_covers(std::string_view record, uint32_t size) {
    uint32_t next = 0;
    for (const ManifestEntry& e : kEntries) {
        if (e.record != record) continue;
        if (e.offset != next) return false;
        next += e.size;
    }
    return next == size;
}

}  // namespace manifest_detail

inline constexpr std::size_t LAYOUT_MANIFEST_ENTRIES = 356;
static_assert(std::size(manifest_detail::kEntries) == LAYOUT_MANIFEST_ENTRIES);
static_assert(manifest_detail::run_covers("header", sizeof(RequestHeader)));
static_assert(manifest_detail::run_covers("camera", sizeof(CameraRecord)));
static_assert(manifest_detail::run_covers("settings", sizeof(RenderSettings)));
static_assert(manifest_detail::run_covers("material", sizeof(MaterialRecord)));
static_assert(manifest_detail::run_covers("object", sizeof(ObjectRecord)));
static_assert(manifest_detail::run_covers("light", sizeof(LightRecord)));

// The 356 entries in manifest order.
constexpr std::span<const ManifestEntry> layout_manifest() { return manifest_detail::kEntries; }

// FNV-1a from the offset basis over, for every entry in order, the field name's
// bytes, then the offset and the size as 4 little-endian bytes each. Record
// names take no part.
constexpr uint64_t layout_digest_of(std::span<const ManifestEntry> manifest) {
    uint64_t h = FNV_OFFSET_BASIS;
    for (const ManifestEntry& e : manifest) {
        for (char c : e.field) h = (h ^ static_cast<unsigned char>(c)) * FNV_PRIME;
        for (uint32_t word : {e.offset, e.size})
            for (int i = 0; i < 4; ++i) h = (h ^ ((word >> (8 * i)) & 0xFFu)) * FNV_PRIME;
    }
    return h;
}

// This build's layout digest.
inline constexpr uint64_t LAYOUT_DIGEST = layout_digest_of(manifest_detail::kEntries);

// The committed value is core/include/tarnwick/wire/wire_digest.inc; the
// build checks it against this one (core/tools/wire_digest_check.cpp), and
// after a layout change
//   cmake --build <build folder> --target regenerate_wire_digest
// rewrites it with layout_digest_file_text().
constexpr uint64_t layout_digest() { return LAYOUT_DIGEST; }

// The digest of the manifest as if a 4-byte settings field had been inserted
// at index `position` of the settings run (clamped to its last entry, whose
// size shrinks by 4 so the block keeps its 624 bytes).
uint64_t digest_with_inserted_field(std::size_t position);

// The contents of wire_digest.inc for this build's digest (what the
// regenerate_wire_digest target writes).
std::string layout_digest_file_text();

// Where the render helper keeps its copy of the committed digest, from the
// repository root, and that file's contents for this build's digest: the
// constant render::COMMITTED_LAYOUT_DIGEST, which the helper's wire test
// holds its own reader's digest to. Written together with wire_digest.inc.
inline constexpr const char* helper_digest_file_path = "render/wire/wire_digest.h";
std::string helper_digest_file_text();

}  // namespace tarnwick::wire
