/*
 * Reads NanoVDB grids of float or quantised float voxels and turns them into a mesh. nvdb_grids
 * cuts the file into grid buffers and inflates zipped ones, nvdb_read_grid checks a buffer's
 * header and walks its root, and GridReader descends through upper and lower nodes to the leaves,
 * filling a VdbTree. decode keeps the first readable level set and the first readable fog grid and
 * hands them to vdb_mesh. The buffers must outlive the reading, since the reader works on views,
 * and offsets from the data are checked against the buffer before use.
 */
#include "voxels/nanovdb.h"

#include <cstring>
#include <new>
#include <vector>

#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/codecs/base/memory.h"
#include "tarnwick/codecs/inflate/zlib_stream.h"
#include "voxels/vdb_tree.h"

namespace tarnwick::codecs {
namespace {

constexpr size_t segment_header = 16;
constexpr size_t record_bytes = 176;
// The 672 bytes in front of the tree plus the tree's own 64; the root offset read later counts
// from byte 672.
constexpr size_t grid_header = 736;
// The file size alone does not limit memory well: a quantised leaf can take as little as 160 bytes
// in the buffer, yet it expands to 512 floats.
constexpr size_t max_leaves = 4194304;

struct GridBuffer {
    std::span<const uint8_t> bytes;
    int owned = -1;  // index into the inflated buffers, or -1 for a view
};

// Segments start with "NanoVDB2"; the tools of this platform's packages
// write "NanoVDB0" in the same place with the same layout, so both count.
bool segment_magic(const uint8_t* p) {
    return std::memcmp(p, "NanoVDB", 7) == 0 && (p[7] == '2' || p[7] == '0');
}

// Splits the file into one span per grid. A file that opens with NanoVDB1 is taken whole as a
// single bare grid; otherwise it is a chain of segments, each a header, a list of records with
// names, and then the grid data in the same order. An error anywhere in the chain refuses the
// whole file.
std::string_view nvdb_grids(std::span<const uint8_t> file, std::vector<GridBuffer>& grids,
                            std::vector<ByteArray>& inflated) {
    if (file.size() < segment_header) return "nvdb: shorter than its header";
    if (std::memcmp(file.data(), "NanoVDB1", 8) == 0) {
        grids.push_back({file, -1});
        return {};
    }
    uint64_t at = 0;
    // Throughout the loop at never passes file.size(), so the unsigned subtractions cannot wrap. A
    // tail shorter than a segment header is ignored.
    while (file.size() - at >= segment_header) {
        const uint8_t* s = file.data() + at;
        if (!segment_magic(s)) {
            // Once a grid has been found, foreign bytes after a segment end the list instead of
            // failing the file.
            if (!grids.empty()) break;
            return "nvdb: not a NanoVDB file";
        }
        const uint16_t count = read_le<uint16_t>(s + 12), codec = read_le<uint16_t>(s + 14);
        if (codec > 1) return "nvdb: Blosc-compressed files are not read";
        at += segment_header;
        // All records of a segment come before its first grid, so the sizes have to be collected
        // before any data can be located.
        std::vector<std::pair<int64_t, int64_t>> sizes;  // grid size, file size
        for (uint16_t g = 0; g < count; ++g) {
            if (file.size() - at < record_bytes) return "nvdb: the grid list runs past the file";
            const uint8_t* r = file.data() + at;
            const uint32_t name = read_le<uint32_t>(r + 136);
            if (file.size() - at - record_bytes < name) return "nvdb: the grid list runs past the file";
            sizes.push_back({read_le<int64_t>(r), read_le<int64_t>(r + 8)});
            at += record_bytes + name;
        }
        for (const auto& [grid_size, file_size] : sizes) {
            if (file_size < 1 || uint64_t(file_size) > file.size() - at) return "nvdb: the grid runs past the file";
            const std::span<const uint8_t> data = file.subspan(size_t(at), size_t(file_size));
            at += uint64_t(file_size);
            if (codec == 0) {
                grids.push_back({data, -1});
                continue;
            }
            if (file_size < 8) return "nvdb: a zipped grid is empty";
            // Deflate expands by at most 1032 to 1, and 8256 is 8 * 1032, the share of the 8 bytes
            // skipped below. A file_size of 108 thus allows 100 * 1032 = 103200 bytes. This stops
            // a false size from causing a huge allocation.
            if (grid_size < 0 || grid_size > file_size * 1032 - 8256)
                return "nvdb: a zipped grid states a size it cannot hold";
            ByteArray out;
            if (!zlib_inflate(data.subspan(8), out, grid_size) || out.length != grid_size) {
                // This buffer is not yet in inflated, so it has to be freed here; after the
                // push_back below, Release in decode takes care of it.
                out.free();
                return "nvdb: a zipped grid does not inflate";
            }
            inflated.push_back(out);
            grids.push_back({{out.data, size_t(out.length)}, int(inflated.size() - 1)});
        }
    }
    if (grids.empty()) return "nvdb: the file holds no grids";
    return {};
}

// Walks the nodes of one grid and copies them into tree. The first failure clears ok, after which
// at() refuses everything and the loops stop, so the caller needs to test ok just once at the end.
struct GridReader {
    std::span<const uint8_t> buffer;
    VdbTree& tree;
    uint32_t grid_type = 1;
    uint64_t total = 0;  // bytes of every node and leaf read so far
    bool ok = true;

    // The `bytes` at `offset` lie in the buffer and fit the running total.
    const uint8_t* at(int64_t offset, uint64_t bytes) {
        // The offset is compared with the size before it is subtracted, so the remaining length
        // cannot wrap.
        if (!ok || offset < 0 || uint64_t(offset) > buffer.size() || buffer.size() - uint64_t(offset) < bytes) {
            ok = false;
            return nullptr;
        }
        total += bytes;
        // Nodes of a proper tree do not overlap, so together they fit in the buffer. Child offsets
        // that repeat or form a loop would count the same bytes again and run into this limit,
        // which also bounds the work.
        if (total > buffer.size()) {
            ok = false;
            return nullptr;
        }
        return buffer.data() + offset;
    }

    void nvdb_leaf(int64_t offset, VdbOrigin origin) {
        if (tree.leaves.size() >= max_leaves) {
            ok = false;
            return;
        }
        const uint8_t* head = at(offset, 96);
        if (!head) return;
        int width = 0;  // code width: 1 << width bits; float leaves use none
        if (grid_type == 13) width = 2;
        else if (grid_type == 14) width = 3;
        else if (grid_type == 15) width = 4;
        else if (grid_type == 16) width = head[15] >> 5;
        if (width > 4) {
            ok = false;
            return;
        }
        // 512 codes of 1 << width bits take 64 << width bytes: width 2 means 4-bit codes in 256
        // bytes. Plain floats take 512 * 4 = 2048.
        const uint64_t block = grid_type == 1 ? 2048 : uint64_t(64) << width;
        const uint8_t* values = at(offset + 96, block);
        if (!values) return;
        // The leaf is added after both ranges have been checked, so a refused one leaves no
        // half-filled entry.
        VdbLeaf& leaf = tree.leaves.emplace_back();
        leaf.origin = origin;
        std::memcpy(leaf.value_mask, head + 16, 64);
        if (grid_type == 1) {
            std::memcpy(leaf.values, values, 2048);
        } else {
            const float minimum = read_le<float>(head + 80), quantum = read_le<float>(head + 84);
            const int bits = 1 << width;
            for (int i = 0; i < 512; ++i) {
                // Codes are packed from the low bits of little-endian words. With width 2 a word
                // holds 8 codes, so voxel 13 is in word 1 at shift (13 & 7) << 2 = 20.
                const uint32_t word = read_le<uint32_t>(values + 4 * (i >> (5 - width)));
                const uint32_t shift = uint32_t((i & ((32 >> width) - 1)) << width);
                const uint32_t code = bits == 32 ? word : (word >> shift) & ((1u << bits) - 1);
                leaf.values[i] = float(code) * quantum + minimum;
            }
        }
        tree.leaf_index[origin] = int64_t(tree.leaves.size() - 1);
    }

    // Reads an upper node of 32 entries a side or a lower one of 16, then its children. A table
    // entry is 8 bytes and holds either a tile value or the child's offset, as told by the child
    // mask.
    void nvdb_inner(int64_t offset, VdbOrigin origin, bool upper) {
        const int64_t entries = upper ? 32768 : 4096;
        const int64_t mask_at = upper ? 4128 : 544, table_at = upper ? 8256 : 1088;
        const uint8_t* node = at(offset, uint64_t(table_at + entries * 8));
        if (!node) return;
        VdbNode n;
        n.origin = origin;
        n.child_mask.resize(size_t(entries / 64));
        std::memcpy(n.child_mask.data(), node + mask_at, size_t(entries / 8));
        n.values.resize(size_t(entries));
        for (int64_t e = 0; e < entries; ++e) {
            const bool child = n.child_mask[size_t(e >> 6)] >> (e & 63) & 1;
            // Where a child hangs, the bytes are an offset and not a float, so a zero is stored in
            // their place.
            n.values[size_t(e)] = child ? 0.0f : read_le<float>(node + table_at + 8 * e);
        }
        // The node is moved into the tree on the next line, so the mask is copied first for the
        // walk over the children.
        const std::vector<uint64_t> children = n.child_mask;
        (upper ? tree.upper : tree.lower).insert_or_assign(origin, std::move(n));
        for (int64_t e = 0; e < entries && ok; ++e) {
            if (!(children[size_t(e >> 6)] >> (e & 63) & 1)) continue;
            // Child offsets count from the start of this node. The table itself was covered by
            // at() above, so it can be read directly; the child's range is checked when it is
            // visited.
            const int64_t child = offset + read_le<int64_t>(buffer.data() + offset + table_at + 8 * e);
            if (upper) {
                nvdb_inner(child,
                           {origin.x + 128 * int32_t((e >> 10) & 31), origin.y + 128 * int32_t((e >> 5) & 31),
                            origin.z + 128 * int32_t(e & 31)},
                           false);
            } else {
                nvdb_leaf(child, {origin.x + 8 * int32_t((e >> 8) & 15), origin.y + 8 * int32_t((e >> 4) & 15),
                                  origin.z + 8 * int32_t(e & 15)});
            }
        }
    }
};

// The tree of one grid buffer; `level_set` tells its class.
std::string_view nvdb_read_grid(std::span<const uint8_t> g, VdbTree& tree, bool& level_set) {
    if (g.size() < grid_header) return "nvdb: the grid is shorter than its header";
    if (std::memcmp(g.data(), "NanoVDB0", 8) != 0 && std::memcmp(g.data(), "NanoVDB1", 8) != 0)
        return "nvdb: a grid's magic is wrong";
    // The major version sits in the top 11 bits. The fixed byte positions used from here on depend
    // on it.
    if ((read_le<uint32_t>(g.data() + 16) >> 21) != 32) return "nvdb: a grid from another NanoVDB major version";
    const uint32_t type = read_le<uint32_t>(g.data() + 636);
    if (type != 1 && (type < 13 || type > 16)) return "nvdb: only float and quantised float grids are read";
    level_set = read_le<uint32_t>(g.data() + 632) == 1;
    // The grid maps index points by its linear part, row-major; the tree
    // multiplies row vectors, so its rows are the part's columns.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) tree.row[c][r] = float(read_le<double>(g.data() + 384 + 8 * (r * 3 + c)));
    for (int a = 0; a < 3; ++a) tree.t[a] = float(read_le<double>(g.data() + 528 + 8 * a));
    const int64_t root_offset = read_le<int64_t>(g.data() + 696);
    // The header check above keeps the right side from going negative. Passing it puts the root's
    // 64 bytes inside the grid, so the reads at root + 24 and root + 28 are in range.
    if (root_offset < 0 || root_offset > int64_t(g.size()) - 64 - 672) return "nvdb: the root is outside the grid";
    const int64_t root = 672 + root_offset;
    const uint32_t tiles = read_le<uint32_t>(g.data() + root + 24);
    // Dividing the space left by the 32 bytes of a tile compares counts without multiplying a
    // number from the file.
    if (tiles > 1048576 || (uint64_t(g.size()) - uint64_t(root) - 64) / 32 < tiles)
        return "nvdb: the root table runs past the grid";
    tree.background = read_le<float>(g.data() + root + 28);
    GridReader reader{g, tree, type};
    for (uint32_t i = 0; i < tiles && reader.ok; ++i) {
        const uint8_t* tile = g.data() + root + 64 + 32 * int64_t(i);
        const uint64_t key = read_le<uint64_t>(tile);
        const int64_t child = read_le<int64_t>(tile + 8);
        // The key packs three 21-bit fields, x highest, each a coordinate divided by 4096.
        // Shifting by 12 and keeping 32 bits restores the sign: 0x1FFFFF becomes 0xFFFFF000, which
        // is -4096.
        const VdbOrigin origin{int32_t(uint32_t((key >> 42) << 12)), int32_t(uint32_t(((key >> 21) & 0x1FFFFF) << 12)),
                               int32_t(uint32_t((key & 0x1FFFFF) << 12))};
        // A child offset of zero marks a tile with one constant value; other offsets count from
        // the root.
        if (child == 0) tree.root_tiles.push_back({origin.x, origin.y, origin.z, read_le<float>(tile + 20)});
        else reader.nvdb_inner(root + child, origin, true);
    }
    if (!reader.ok) return "nvdb: a node lies outside the grid";
    if (tree.leaves.empty()) return "nvdb: the grid has no voxels";
    return {};
}

std::string_view decode(std::span<const uint8_t> bytes, MeshOutput& mesh, VoxCancel cancel) {
    std::vector<GridBuffer> grids;
    std::vector<ByteArray> inflated;
    // Frees the inflated buffers on each way out of decode, exceptions included. The grid spans
    // may point into them, so they have to last through the loop below.
    struct Release {
        std::vector<ByteArray>& buffers;
        ~Release() {
            for (ByteArray& b : buffers) b.free();
        }
    } release{inflated};
    if (std::string_view t = nvdb_grids(bytes, grids, inflated); !t.empty()) return t;
    VdbTree level_set, fog;
    bool have_level_set = false, have_fog = false;
    std::string_view first;
    for (const GridBuffer& g : grids) {
        if (have_level_set && have_fog) break;
        VdbTree tree;
        bool is_level_set = false;
        std::string_view t = nvdb_read_grid(g.bytes, tree, is_level_set);
        // A second grid of a class already held is passed over. The text merely triggers the skip:
        // it cannot reach the caller, because first is returned only when no grid was accepted.
        if (t.empty() && (is_level_set ? have_level_set : have_fog)) t = "nvdb: the grid has no voxels";
        if (!t.empty()) {
            if (first.empty()) first = t;
            continue;
        }
        if (is_level_set) level_set = std::move(tree), have_level_set = true;
        else fog = std::move(tree), have_fog = true;
    }
    // nvdb_grids succeeds with at least one grid, so if none was accepted, first holds the
    // earliest refusal. With one good grid the failures of the others are dropped.
    if (!have_level_set && !have_fog) return first;
    if (have_level_set)
        if (std::string_view t = vdb_mesh(level_set, VdbMode::level_set, mesh, cancel); !t.empty()) return t;
    if (have_fog)
        if (std::string_view t = vdb_mesh(fog, VdbMode::fog, mesh, cancel); !t.empty()) return t;
    return {};
}

}  // namespace

std::string_view decode_nvdb(std::span<const uint8_t> bytes, MeshOutput& mesh, VoxCancel cancel) {
    // The vectors and maps filled while reading throw when memory runs out; here that becomes an
    // error text like the rest. By then unwinding has already run Release.
    try {
        return decode(bytes, mesh, cancel);
    } catch (const std::bad_alloc&) {
        return "nvdb: out of memory";
    }
}

}  // namespace tarnwick::codecs
