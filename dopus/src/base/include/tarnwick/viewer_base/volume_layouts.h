// Layouts for the two volume files that cannot be read from their own bytes:
// a headerless raw grid (size and sample type unknown) and an OctoMap tree of
// a type the codec does not know (node layout unknown). A layout is guessed
// from the file or saved by the user, checked against the file, and handed to
// the ordinary decoders as a detached NRRD header or as one extra header line
// in the tree file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::dopus {

// Sample types 0 "uint8", 1 "int8", 2 "uint16", 3 "int16", 4 "uint32",
// 5 "int32", 6 "float", 7 "double".
struct RawGridLayout {
    uint32_t size_x = 0, size_y = 0, size_z = 0;
    uint8_t sample_type = 0;
    bool big_endian = false;
    uint64_t byte_skip = 0;
};

// Value kinds 0 none ("-"), 1 log-odds ("log"), 2 count ("count").
struct OctreeNodeLayout {
    uint32_t payload_bytes = 4;  // 1..256, before the child-mask byte
    uint8_t value_kind = 1;
    uint32_t value_offset = 0;
    bool colour_present = false;
    uint32_t colour_offset = 0;
};

struct OctomapHeader {
    bool recognised = false;
    std::string tree_type;
    uint64_t node_count = 0;
    uint64_t data_bytes = 0;
    uint64_t insertion_offset = 0;  // just after the first line's line feed
};

// 1, 2, 4 or 8 (1 for an unknown type).
uint32_t sample_bytes(uint8_t sample_type);

bool is_known_octree_type(std::string_view type);
// Reads the header of a full-form (.ot) tree within its first 4,096 bytes.
OctomapHeader scan_octomap_header(std::span<const uint8_t> file);
std::string_view trim_blanks(std::string_view text);
OctreeNodeLayout guess_octree_node_layout(const OctomapHeader& header);
bool check_octree_node_layout(const OctreeNodeLayout& layout, const OctomapHeader& header);
// The file with a "tarnwick_node ..." line after its first line.
std::vector<uint8_t> insert_octree_node_layout(std::span<const uint8_t> file, const OctomapHeader& header,
                                               const OctreeNodeLayout& layout);

// TIFF and camera raw signatures: such a file is a picture, never a grid.
bool is_camera_raw_signature(std::span<const uint8_t> head);
std::string lower_ascii(std::string_view text);
// "NNNxNNNxNNN" at `cursor` (1 to 6 digits each); the cursor moves past it.
bool parse_grid_size(std::string_view text, size_t& cursor, uint32_t& x, uint32_t& y, uint32_t& z);
// A size and type named in the file name that match the file size exactly.
std::optional<RawGridLayout> raw_layout_from_name(std::string_view file_name, uint64_t file_size);
// A cube of uint8, uint16 or float samples filling the file exactly.
std::optional<RawGridLayout> cubic_raw_layout(uint64_t file_size);
std::optional<RawGridLayout> guess_raw_layout(std::string_view file_name, uint64_t file_size);
// Sides 2..4,096, at most 2^27 samples, and the file holds them after the skip.
bool check_raw_layout(const RawGridLayout& layout, uint64_t file_size);
// A detached NRRD header that names `data_file` as its samples.
std::string write_nrrd_header(const RawGridLayout& layout, std::string_view data_file);

}  // namespace tarnwick::dopus
