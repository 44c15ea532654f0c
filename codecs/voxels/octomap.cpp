/*
 * Turns an OctoMap octree into one dense voxel grid and meshes it. decode_octomap reads the text
 * header up to the data line, and TreeReader then walks the nodes depth first from the next byte,
 * collecting occupied leaves as cubes in units of the finest cell. The leaves' bounds decide how
 * coarse the grid must be, their colours go through the shared palette, and each leaf is painted
 * into the grid as a box of its palette index. The byte position only moves forward, so nodes must
 * be visited in the order they are stored.
 */
#include "voxels/octomap.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/codecs/voxels/mesh.h"
#include "voxels/palette.h"

namespace tarnwick::codecs {
namespace {

constexpr int max_depth = 16;
constexpr int64_t max_side = 1024;
constexpr int64_t max_grid_cells = int64_t(1) << 26;
constexpr uint32_t grey = 0xFFB0B0B0u;

enum class ValueKind { none, log_odds, count };

// The bytes a full-form node holds ahead of its child mask. size leaves out the mask byte; offsets
// count from the node's start, and a colour_offset of -1 means no colour.
struct OctoNodeLayout {
    uint32_t size = 0;
    ValueKind kind = ValueKind::none;
    uint32_t value_offset = 0;
    int32_t colour_offset = -1;
};

struct OctoLeaf {
    int32_t x, y, z, size;
    uint32_t colour;  // 0 for none
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

bool parse_u32(std::string_view s, uint32_t& out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

bool parse_node_line(std::string_view value, OctoNodeLayout& layout) {
    std::string_view fields[5];
    int n = 0;
    // A fifth field is collected only so that a line with too many is rejected.
    for (size_t i = 0; i < value.size() && n < 5;) {
        while (i < value.size() && is_space(value[i])) ++i;
        if (i >= value.size()) break;
        const size_t start = i;
        while (i < value.size() && !is_space(value[i])) ++i;
        fields[n++] = value.substr(start, i - start);
    }
    if (n != 4) return false;
    OctoNodeLayout l;
    if (!parse_u32(fields[0], l.size) || l.size > 256) return false;
    if (fields[1] == "-") l.kind = ValueKind::none;
    else if (fields[1] == "log") l.kind = ValueKind::log_odds;
    else if (fields[1] == "count") l.kind = ValueKind::count;
    else return false;
    if (!parse_u32(fields[2], l.value_offset)) return false;
    // Sums are taken in 64 bits so that a huge offset cannot wrap. In "7 log 0 4" the value takes
    // bytes 0 to 3 and the colour bytes 4 to 6, which just fits.
    if (l.kind != ValueKind::none && uint64_t(l.value_offset) + 4 > l.size) return false;
    if (fields[3] != "-") {
        uint32_t c;
        if (!parse_u32(fields[3], c) || uint64_t(c) + 3 > l.size) return false;
        l.colour_offset = int32_t(c);
    }
    layout = l;
    return true;
}

bool layout_of_type(std::string_view id, OctoNodeLayout& layout) {
    if (id == "OcTree" || id == "OcTreeStamped") layout = {4, ValueKind::log_odds, 0, -1};
    else if (id == "ColorOcTree") layout = {7, ValueKind::log_odds, 0, 4};
    else if (id == "OcTreeBase" || id == "CountingOcTree") layout = {4, ValueKind::count, 0, -1};
    else return false;
    return true;
}

// at never passes size, so size - at cannot wrap. Once good is false, the recursion unwinds
// without reading or adding more.
struct TreeReader {
    const uint8_t* data;
    size_t size;
    size_t at;
    VoxCancel cancel;
    OctoNodeLayout layout;
    Grow<OctoLeaf> leaves;
    bool good = true;
    bool out_of_memory = false;
    uint64_t nodes = 0;

    // Counts a node; every 65,536th asks the cancel callback.
    bool count_node() {
        if (++nodes % 65536 == 0 && cancel.asked()) good = false;
        return good;
    }
    void leaf(int32_t x, int32_t y, int32_t z, int32_t s, uint32_t colour) {
        if (!leaves.push({x, y, z, s, colour})) out_of_memory = true, good = false;
    }

    // s is the side of this node's cube, and a record is a 16-bit word with two bits per child.
    // Code 2 is an occupied leaf and 3 a child with a record of its own; 0 and 1 add nothing. The
    // word 0x000E at the root adds a leaf of side 32768 at the origin and descends into child 1 at
    // x = 32768.
    void add_leaf_binary(int32_t x, int32_t y, int32_t z, int32_t s, int depth) {
        if (!good) return;
        if (depth >= max_depth || size - at < 2) {
            good = false;
            return;
        }
        if (!count_node()) return;
        const uint32_t word = read_le16(data + at);
        at += 2;
        const int32_t h = s / 2;
        for (int i = 0; i < 8 && good; ++i)
            if (((word >> (2 * i)) & 3) == 2)
                leaf(x + (i & 1 ? h : 0), y + (i & 2 ? h : 0), z + (i & 4 ? h : 0), h, 0);
        // Each call consumes a child's whole subtree, so at stands at the next child's record when
        // it returns. Another order of children would misread the data.
        for (int i = 0; i < 8 && good; ++i)
            if (((word >> (2 * i)) & 3) == 3)
                add_leaf_binary(x + (i & 1 ? h : 0), y + (i & 2 ? h : 0), z + (i & 4 ? h : 0), h, depth + 1);
    }

    // A record is layout.size value bytes and one mask byte, whose bit i says that child i
    // follows. An empty mask means a leaf; the values of inner nodes are not used.
    void add_leaf_full(int32_t x, int32_t y, int32_t z, int32_t s, int depth) {
        if (!good) return;
        if (size - at < size_t(layout.size) + 1) {
            good = false;
            return;
        }
        if (!count_node()) return;
        const uint8_t* node = data + at;
        const uint8_t children = node[layout.size];
        at += layout.size + 1;
        if (children == 0) {
            // Without a value, a stored leaf counts as occupied. So do log odds of exactly 0, an
            // even chance.
            bool occupied = true;
            if (layout.kind == ValueKind::count) {
                occupied = read_le32(node + layout.value_offset) != 0;
            } else if (layout.kind == ValueKind::log_odds) {
                occupied = read_le_f32(node + layout.value_offset) >= 0;
            }
            if (!occupied) return;
            uint32_t colour = 0;
            if (layout.colour_offset >= 0) {
                const uint8_t* c = node + layout.colour_offset;
                const uint32_t rgb = read_le24(c);
                colour = rgb ? rgb | 0xFF000000u : grey;  // black means no colour was stored
            }
            leaf(x, y, z, s, colour);
            return;
        }
        // At depth 16 the side is 1 and cannot be halved, so such a node may only be a leaf. This
        // also bounds the recursion.
        if (depth >= max_depth) {
            good = false;
            return;
        }
        const int32_t h = s / 2;
        for (int i = 0; i < 8 && good; ++i)
            if (children >> i & 1)
                add_leaf_full(x + (i & 1 ? h : 0), y + (i & 2 ? h : 0), z + (i & 4 ? h : 0), h, depth + 1);
    }
};

}  // namespace

std::string_view decode_octomap(std::span<const uint8_t> bytes, MeshOutput& mesh, VoxCancel cancel) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    size_t at = 0;
    // Moves at past the newline, so after the data line it is the first byte of the tree. A last
    // line without a newline still counts.
    auto next_line = [&](std::string_view& line) {
        if (at >= text.size()) return false;
        size_t end = text.find('\n', at);
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        line = text.substr(at, end - at);
        while (!line.empty() && line.front() == '\r') line.remove_prefix(1);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        at = next;
        return true;
    };
    std::string_view line;
    if (!next_line(line)) return "octomap: not an OctoMap file";
    bool binary;
    if (line.substr(0, 28) == "# Octomap OcTree binary file") binary = true;
    else if (line.substr(0, 21) == "# Octomap OcTree file") binary = false;
    else return "octomap: not an OctoMap file";

    double resolution = 0;
    std::string_view id;
    OctoNodeLayout layout;
    bool stated_layout = false;
    bool reached_data = false;
    while (next_line(line)) {
        line = trim(line);
        if (line == "data") {
            reached_data = true;
            break;
        }
        if (line.empty() || line.front() == '#') continue;
        const size_t space = line.find(' ');
        const std::string_view key = line.substr(0, space);
        const std::string_view value = space == std::string_view::npos ? std::string_view() : trim(line.substr(space));
        if (key == "res") {
            double r = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), r);
            resolution = ec == std::errc() ? r : 0;
        } else if (key == "id") {
            id = value;
        } else if (key == "tarnwick_node") {
            if (!parse_node_line(value, layout)) return "octomap: the stated node layout does not parse";
            stated_layout = true;
        }
    }
    if (!reached_data) return "octomap: the header never reaches data";
    // The cell size must also stay a finite float once levels multiply it.
    if (!(resolution > 0) || !std::isfinite(resolution) || resolution > 1e30)
        return "octomap: the header gives no resolution";
    if (binary && at >= bytes.size()) return "octomap: the tree is empty";
    // A layout stated in the header wins over the one known for the id. The binary form needs
    // neither, as its records have a fixed size.
    if (!binary && !stated_layout && !layout_of_type(id, layout))
        return "octomap: the node layout of this tree type is not known";

    TreeReader tree{bytes.data(), bytes.size(), at, cancel, layout};
    struct Release {
        Grow<OctoLeaf>& leaves;
        ~Release() { leaves.free(); }
    } release{tree.leaves};
    if (binary) tree.add_leaf_binary(0, 0, 0, 65536, 0);
    else tree.add_leaf_full(0, 0, 0, 65536, 0);
    if (tree.out_of_memory) return "octomap: out of memory";
    if (!tree.good) return "octomap: the tree ends before its nodes do";
    if (tree.leaves.length == 0) return "octomap: no occupied cells";

    int64_t lo[3] = {INT64_MAX, INT64_MAX, INT64_MAX}, hi[3] = {INT64_MIN, INT64_MIN, INT64_MIN};
    for (int64_t i = 0; i < tree.leaves.length; ++i) {
        const OctoLeaf& l = tree.leaves.data[i];
        const int64_t p[3] = {l.x, l.y, l.z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a] + l.size);
        }
    }
    int level = 0;
    int64_t cell = 1, base[3] = {}, n[3] = {};
    // Doubles the cell until the grid fits. A single leaf filling the whole tree has 65536 / 128 =
    // 512 cells a side, 2^27 in all and too many; at 256 it has 2^24, so the loop ends there at
    // the latest.
    for (;; ++level, cell *= 2) {
        for (int a = 0; a < 3; ++a) {
            // The grid starts on a multiple of cell: lo = 100, hi = 117 and cell = 8 give base =
            // 96 and n = (21 + 7) / 8 = 3.
            base[a] = lo[a] / cell * cell;  // keys are never negative
            n[a] = (hi[a] - base[a] + cell - 1) / cell;
        }
        if (std::max({n[0], n[1], n[2]}) <= max_side && n[0] * n[1] * n[2] <= max_grid_cells) break;
    }

    VoxelPalette palette;
    struct ReleasePalette {
        VoxelPalette& p;
        ~ReleasePalette() { palette_destroy(p); }
    } release_palette{palette};
    if (!palette.colours.reserve(tree.leaves.length)) return "octomap: out of memory";
    // 0 would mean an empty cell to the palette, so leaves without a colour become grey and every
    // leaf gets an index of at least 1.
    for (int64_t i = 0; i < tree.leaves.length; ++i)
        palette.colours.push_reserved(tree.leaves.data[i].colour ? tree.leaves.data[i].colour : grey);
    uint8_t* leaf_index = static_cast<uint8_t*>(std::malloc(size_t(tree.leaves.length)));
    if (!leaf_index) return "octomap: out of memory";
    palette_resolve(palette, leaf_index);
    int32_t material_map[256];
    const int64_t cells = n[0] * n[1] * n[2];
    // calloc sets every cell to 0, the empty index, which material_map sends to -1. A failed
    // palette_materials ends in the same null check.
    uint8_t* grid = palette_materials(palette.entries, palette.count, material_map, mesh)
                        ? static_cast<uint8_t*>(std::calloc(size_t(cells), 1))
                        : nullptr;
    if (!grid) {
        std::free(leaf_index);
        return "octomap: out of memory";
    }
    for (int64_t i = 0; i < tree.leaves.length; ++i) {
        const OctoLeaf& l = tree.leaves.data[i];
        const int64_t p[3] = {l.x, l.y, l.z};
        int64_t from[3], to[3];
        for (int a = 0; a < 3; ++a) {
            from[a] = (p[a] - base[a]) / cell;
            // The last cell touched, inclusive: a leaf of side 16 at base with cell = 8 covers
            // cells 0 to 15 / 8 = 1. In a coarse grid several leaves may share a cell, and the
            // last one painted wins.
            to[a] = (p[a] + l.size - base[a] - 1) / cell;
        }
        for (int64_t z = from[2]; z <= to[2]; ++z)
            for (int64_t y = from[1]; y <= to[1]; ++y)
                std::memset(grid + from[0] + n[0] * (y + n[1] * z), leaf_index[i], size_t(to[0] - from[0] + 1));
    }
    std::free(leaf_index);
    if (cancel.asked()) {
        std::free(grid);
        return "octomap: cancelled";
    }
    const float scale = static_cast<float>(resolution * double(cell));
    // Key 32768 is the world's origin on each axis, so the grid's corner lies base - 32768 finest
    // cells away from it.
    const float transform[16] = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0,
                                 static_cast<float>(resolution * double(base[0] - 32768)),
                                 static_cast<float>(resolution * double(base[1] - 32768)),
                                 static_cast<float>(resolution * double(base[2] - 32768)), 1};
    mesh.z_up = true;
    const VoxelGrid voxel_grid{n[0], n[1], n[2], grid, cells};
    const MeshStatus status = mesh_voxels(voxel_grid, transform, material_map, mesh, -1);
    std::free(grid);
    if (status == MeshStatus::Out_Of_Memory) return "octomap: out of memory";
    if (status == MeshStatus::Too_Large) return "octomap: the mesh is too large";
    if (mesh.vertex_count() == 0) return "octomap: nothing to draw";
    return {};
}

}  // namespace tarnwick::codecs
