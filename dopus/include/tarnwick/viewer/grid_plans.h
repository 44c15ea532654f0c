// How a volume file that states no layout is to be read: as a headerless
// raw grid (the layout the user gave it, else the one its name states, read
// through a detached NRRD header) or as an OctoMap tree of a node type the
// codec does not know (the remembered node layout inserted as a header
// line). The plans change no store; empty fields mean "ask the user", with
// the suggestion to offer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/viewer_base/volume_layouts.h"

namespace tarnwick::dopus {

struct RawGridPlan {
    bool is_raw = false;
    std::optional<RawGridLayout> layout;  // remembered, else named by the file
    RawGridLayout suggestion;
    uint64_t file_bytes = 0;
    std::string nrrd_header;  // empty when no layout is in effect or it does not fit
};

struct OctreeNodePlan {
    bool custom = false;
    bool header_found = false;
    std::string node_type;
    uint64_t node_count = 0;
    uint64_t data_bytes = 0;
    uint64_t line_offset = 0;
    std::optional<OctreeNodeLayout> remembered;
    OctreeNodeLayout suggestion;  // 4 payload bytes, a log-odds value at 0, no colour by default
    std::vector<uint8_t> rewritten;  // the file with the layout line, when `remembered` fits
};

// `path` may be null (then nothing is raw).
RawGridPlan plan_raw_grid(const wchar_t* path, std::span<const uint8_t> bytes);
// The same for a file known by its size alone (its head was already found
// not to be a camera raw picture).
RawGridPlan plan_raw_grid_of_size(const wchar_t* path, uint64_t file_bytes);
OctreeNodePlan plan_octree_nodes(const wchar_t* path, std::span<const uint8_t> bytes);

}  // namespace tarnwick::dopus
