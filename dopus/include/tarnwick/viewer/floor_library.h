// The user's own floor materials: pictures (with optional "_rough" and
// "_normal" companions) and .zip packs of them dropped into the user's floors
// folder are prepared once into maps the render helper reads
// (prepared\<key16>_albedo.png, _normal.png, swatches\<key16>.png and
// <key16>.name), listed by name, removed to the Recycle Bin, and the folder shown in the
// shell. A floor is known by its key, the hash of its colour picture's
// bytes. The folder is the only state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tarnwick/image/image_registry.h"

namespace tarnwick::dopus {

// Source files and zip members above this are skipped before they are read.
inline constexpr uint64_t floor_source_cap = 268435456;  // 256 MiB

struct FloorSource {
    std::filesystem::path path;  // the picture or the pack
    uint64_t key = 0;
    std::vector<uint8_t> colour, roughness, normal;  // the last two may be empty
};

struct FloorEntry {
    uint64_t key = 0;
    std::string name;         // the .name file's first line, else the key's 16 digits
    std::string source_path;  // <user floors>\<name>
    bool selected = false, pending = false;
};

struct FloorPrepareResult {
    uint32_t prepared = 0;
    uint32_t failed = 0;
    std::string first_error;  // "NAME: ..." or "NAME's maps could not be written"
};

// ".png", ".jpg", ".jpeg", ".webp", ".gif", ".bmp", ".tif", ".tiff", ".tga".
bool is_floor_colour_picture(const std::string& name);
// The first "<stem><suffix><ext>" beside the picture over the picture
// extensions in order; empty when none is a regular file.
std::filesystem::path find_floor_companion(const std::filesystem::path& picture, const std::wstring& suffix);
// A pack with exactly one colour picture (in any folder of it) and its
// companions, matched by stem; false for anything else.
bool read_floor_zip(const std::filesystem::path& zip, FloorSource& out);
// The folder's sources whose albedo is not prepared yet, in walk order.
std::vector<FloorSource> collect_unprepared_floors(const std::filesystem::path& folder);

// Prepares every source without a prepared albedo (slow: a background job).
FloorPrepareResult prepare_floors(const ImageDecoderRegistry& decoders);
uint32_t count_unprepared_floors();
// The prepared floors, sorted by name.
std::vector<FloorEntry> scan_floor_library();
bool is_user_floor(uint64_t key);
// The floor's prepared files and its source with companions (when still
// there) to the Recycle Bin; only plain files of the user's floors folder.
bool delete_user_floor(uint64_t key);
bool open_user_floors_folder();
// <prepared>\<key16>.name
std::string floor_name_path(uint64_t key);

}  // namespace tarnwick::dopus
