// The text of the user store "layouts.ini": the one-line forms of the
// layouts given to volume files that state none (a headerless raw grid, an
// OctoMap tree of an unknown node type), the store's records and the merge of
// its two copies. Pure functions; the store itself is the viewer's
// (layouts.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/viewer_base/volume_layouts.h"

namespace tarnwick::dopus {

inline constexpr size_t layout_record_limit = 256;

struct LayoutRecord {
    std::string file;    // UTF-8, as the caller gave it
    std::string layout;  // format_raw_layout text, or empty
    std::string node;    // format_octree_node_layout text, or empty
    int64_t saved = 0;   // seconds since 1970 UTC of the write; 0 unknown
};

// "X Y Z TYPE BIG_ENDIAN BYTE_SKIP", e.g. "256 256 128 2 0 512".
std::string format_raw_layout(const RawGridLayout& layout);
// Exactly six numbers, sides 2..4096, type 0..7, endian 0 or 1.
std::optional<RawGridLayout> parse_raw_layout(std::string_view text);
// "NODE_BYTES OCCUPANCY OCCUPANCY_OFFSET COLOUR_OFFSET", -1 for no colour.
std::string format_octree_node_layout(const OctreeNodeLayout& layout);
// Exactly four numbers, node bytes 1..256, occupancy 0..2, offset >= 0,
// colour offset >= -1.
std::optional<OctreeNodeLayout> parse_octree_node_layout(std::string_view text);

std::vector<LayoutRecord> parse_layout_records(std::string_view text);
// The header, the version line and the records.
std::string format_layout_texts(const std::vector<LayoutRecord>& records);
// The store's text after saving one layout for `file` (`raw` picks which of
// the two texts `text` replaces): the file's record first, keeping its other
// text, then the other records that hold a layout, at most 256 in all.
std::string layouts_text_with(std::string_view old_text, std::string_view file, bool raw, std::string_view text,
                              int64_t now);
// The roaming copy's records, each LocalLow record replacing one of the same
// file that is older or joining when new; newest first, at most 256.
std::vector<LayoutRecord> merge_layout_texts(std::string_view roaming, std::string_view fallback);

}  // namespace tarnwick::dopus
