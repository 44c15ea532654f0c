/*
 * Reads OpenVDB files and hands at most one level set and one fog grid to the volume mesher. The
 * grid descriptors are walked first to choose them; each chosen grid is then read into its own
 * VdbTree: transform, root, inner nodes depth first, and the leaf values in a second sweep, in the
 * order the leaves were met. After the fog is meshed, the file is searched again for temperature
 * and flame grids to sample onto the density's grid. Read errors travel in the cursor's ok flag,
 * which is tested after a group of reads and before their results are used.
 */
#include "voxels/vdb.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/codecs/base/half.h"
#include "tarnwick/codecs/base/memory.h"
#include "tarnwick/codecs/inflate/zlib_stream.h"
#include "voxels/blosc.h"
#include "voxels/vdb_tree.h"

namespace tarnwick::codecs {
namespace {

constexpr uint8_t magic[8] = {0x20, 0x42, 0x44, 0x56, 0, 0, 0, 0};
// Bounds three counts taken from the file: the entries of a metadata block, the root's tiles and
// the root's children.
constexpr uint32_t max_count = 1048576;
constexpr size_t max_leaves = 4194304;
// Bits of a grid's compression word, which may be set together; if both zip and blosc are set,
// blosc is used.
constexpr uint32_t zip_bit = 1, active_mask_bit = 2, blosc_bit = 4;

// A string: a u32 length (at most 1 MiB), then that many bytes; an empty
// view (and the cursor failed) otherwise.
std::string_view vdbr_str(ByteCursor& r) {
    const uint32_t n = r.u32();
    if (n > 0x100000) r.ok = false;
    const uint8_t* p = r.ok ? r.take(n) : nullptr;
    return p ? std::string_view(reinterpret_cast<const char*>(p), n) : std::string_view();
}

struct GridMeta {
    std::string_view class_name;
    bool half = false;
    bool base_resolution = false;
};

// A null `meta` just moves the cursor past the block. Unknown keys are stepped over by their size,
// and a repeated class or half-float key overrides the earlier one. `value` is read only after the
// ok test.
void vdbr_meta(ByteCursor& r, GridMeta* meta) {
    const uint32_t count = r.u32();
    if (count > max_count) r.ok = false;
    for (uint32_t i = 0; i < count && r.ok; ++i) {
        const std::string_view key = vdbr_str(r);
        vdbr_str(r);  // the type name
        const int32_t size = r.i32();
        if (size < 0) r.ok = false;
        const uint8_t* value = r.take(size);
        if (!r.ok || !meta) continue;
        if (key == "class") meta->class_name = std::string_view(reinterpret_cast<const char*>(value), size_t(size));
        else if (key == "is_saved_as_half_float") meta->half = size >= 1 && value[0] != 0;
        else if (key == "file_base_resolution") meta->base_resolution = true;
    }
}

// `bits` has to be a multiple of 64; the callers pass 32768, 4096 or 512. The bytes are copied
// because their place in the file need not be aligned for 64-bit words. A failed read gives an
// empty vector, so r.ok has to be tested before the mask is indexed.
std::vector<uint64_t> vdbr_mask(ByteCursor& r, int64_t bits) {
    const int64_t words = bits / 64;
    const uint8_t* p = r.take(words * 8);
    if (!p) return {};
    std::vector<uint64_t> out(static_cast<size_t>(words));
    std::memcpy(out.data(), p, size_t(words) * 8);
    return out;
}

// Entry 70, for example, is bit 6 of word 1.
bool bit(const uint64_t* mask, int64_t i) { return mask[i >> 6] >> (i & 63) & 1; }

// The compressed values of n entries under `value_mask` into out[0, n).
void vdbr_data(ByteCursor& r, const VdbTree& tree, const uint64_t* value_mask, int64_t n, float* out) {
    // m says how entries without a stored value are filled: 0 with the background, 1 with its
    // negative, 2 with a value from the file. 3, 4 and 5 add a mask that picks one of two values
    // per entry: the negative or plain background, a file value or the background, or two file
    // values. With 6 all n values are stored. The fill values come first in the file, then the
    // mask, then the data.
    const uint8_t m = r.u8();
    if (!r.ok) return;
    float inactive0 = m == 0 ? tree.background : -tree.background, inactive1 = tree.background;
    if (m == 2 || m == 4 || m == 5) inactive0 = r.f32();
    if (m == 5) inactive1 = r.f32();
    std::vector<uint64_t> selection;
    if (m == 3 || m == 4 || m == 5) selection = vdbr_mask(r, n);
    if (m >= 7) r.ok = false;
    if (!r.ok) return;
    int64_t stored = n;
    // With the mask bit set, only active values are in the file. A leaf with 40 of its 512 bits
    // set stores 40 values: 160 bytes as floats, 80 as halves.
    if ((tree.compression & active_mask_bit) && m != 6) {
        stored = 0;
        for (int64_t w = 0; w < n / 64; ++w) stored += std::popcount(value_mask[w]);
    }
    std::vector<float> values(static_cast<size_t>(stored));
    // An empty set of halves takes no bytes at all, not even a length. An empty set of floats
    // still goes through the branch, which in a compressed grid reads the 8-byte length.
    if (!(tree.half && stored == 0)) {
        const int64_t bytes = stored * (tree.half ? 2 : 4);
        const uint8_t* raw = nullptr;
        ByteArray inflated;
        std::vector<uint8_t> unpacked;
        if (tree.compression & (zip_bit | blosc_bit)) {
            // A positive c is the size of a compressed block. Otherwise the data is raw and c must
            // be minus its size, such as -160 for 160 bytes.
            const int64_t c = r.i64();
            if (!r.ok) return;
            if (c <= 0) {
                // c is a file's: compared as c != -bytes, since -c overflows
                // for the smallest 64-bit value.
                if (c != -bytes) {
                    r.ok = false;
                    return;
                }
                raw = r.take(bytes);
            } else {
                const uint8_t* block = r.take(c);
                if (!block) return;
                if (tree.compression & blosc_bit) {
                    unpacked.resize(size_t(bytes));
                    if (!blosc_decompress({block, size_t(c)}, unpacked.data(), bytes)) r.ok = false;
                    raw = unpacked.data();
                } else {
                    // The length must match exactly, since the loop below reads all `bytes` bytes
                    // from the result.
                    if (!zlib_inflate({block, size_t(c)}, inflated, bytes) || inflated.length != bytes) r.ok = false;
                    raw = inflated.data;
                }
            }
        } else {
            raw = r.take(bytes);
        }
        if (r.ok && raw) {
            for (int64_t i = 0; i < stored; ++i) {
                if (tree.half) {
                    values[size_t(i)] = half_to_float(read_le16(raw + 2 * i));
                } else {
                    values[size_t(i)] = read_le_f32(raw + 4 * i);
                }
            }
        }
        // `raw` may point into `inflated`, so the release waits until the values are converted.
        // The returns above come before it is filled.
        inflated.free();
        if (!r.ok) return;
    }
    // True for a full mask and for unmasked data; in both cases the values already lie in entry
    // order.
    if (stored == n) {
        std::memcpy(out, values.data(), size_t(n) * sizeof(float));
        return;
    }
    // Stored values are packed in rising entry order: with bits 3 and 9 set, values[0] goes to
    // out[3] and values[1] to out[9], and the other entries get an inactive value.
    int64_t next = 0;
    for (int64_t i = 0; i < n; ++i) {
        if (bit(value_mask, i) && next < stored) out[i] = values[size_t(next++)];
        else out[i] = !selection.empty() && bit(selection.data(), i) ? inactive1 : inactive0;
    }
}

// Reads one inner node and what lies below it. An upper node has 32^3 entries and calls this again
// for each child, a lower node of 16^3 entries, where the recursion ends. Leaves get only their
// origin and mask here: their values follow the whole topology in the file, and `order` records
// the sequence for that sweep.
void vdb_read_inner(ByteCursor& r, VdbTree& tree, VdbOrigin origin, bool upper, std::vector<int64_t>& order) {
    const int64_t entries = upper ? 32768 : 4096;
    VdbNode node;
    node.origin = origin;
    node.child_mask = vdbr_mask(r, entries);
    const std::vector<uint64_t> value_mask = vdbr_mask(r, entries);
    if (!r.ok) return;
    node.values.resize(size_t(entries));
    vdbr_data(r, tree, value_mask.data(), entries, node.values.data());
    if (!r.ok) return;
    // The node is moved into the tree on the next line, so the loop needs its own copy of the
    // mask.
    const std::vector<uint64_t> children = node.child_mask;
    (upper ? tree.upper : tree.lower).insert_or_assign(origin, std::move(node));
    for (int64_t n = 0; n < entries && r.ok; ++n) {
        if (!bit(children.data(), n)) continue;
        if (upper) {
            // x sits in the high bits of the entry number. A lower node spans 16 leaves of 8
            // voxels, 128 a side, so entry 1057 = 1024 + 32 + 1 lies 128 along each axis from the
            // origin.
            const VdbOrigin child{origin.x + 128 * int32_t((n >> 10) & 31), origin.y + 128 * int32_t((n >> 5) & 31),
                                  origin.z + 128 * int32_t(n & 31)};
            vdb_read_inner(r, tree, child, false, order);
        } else {
            if (tree.leaves.size() >= max_leaves) {
                // Clearing ok also stops the loops of the callers, and the grid is reported as
                // unreadable.
                r.ok = false;
                break;
            }
            const VdbOrigin child{origin.x + 8 * int32_t((n >> 8) & 15), origin.y + 8 * int32_t((n >> 4) & 15),
                                  origin.z + 8 * int32_t(n & 15)};
            const uint8_t* mask = r.take(64);
            if (!mask) break;
            VdbLeaf& leaf = tree.leaves.emplace_back();
            leaf.origin = child;
            std::memcpy(leaf.value_mask, mask, 64);
            // If two leaves have the same origin, the index names the later one, while both stay
            // in tree.leaves.
            tree.leaf_index[child] = int64_t(tree.leaves.size() - 1);
            order.push_back(int64_t(tree.leaves.size() - 1));
        }
    }
}

// Expects a fresh tree: a scale map sets only the diagonal of `row`, and a translation map none of
// it, so the other entries keep their initial values.
std::string_view vdb_read_grid(std::span<const uint8_t> bytes, int64_t position, bool half_type, VdbTree& tree,
                               GridMeta& meta) {
    ByteCursor r{bytes.data(), int64_t(bytes.size()), position};
    tree.compression = r.u32();
    vdbr_meta(r, &meta);
    // Either source is enough. It has to be settled before the first node, because inner nodes
    // hold their values in the same form as leaves.
    tree.half = meta.half || half_type;
    const std::string_view map = vdbr_str(r);
    const char* const bad_transform = "vdb: the grid's transform is not one this reads";
    if (!r.ok) return bad_transform;
    auto doubles = [&](int n, double* out) {
        for (int i = 0; i < n; ++i) out[i] = r.f64();
    };
    double d[18] = {};
    if (map == "ScaleMap" || map == "UniformScaleMap") {
        // Only the first three doubles are used, but all 15 are read so that the cursor lands on
        // the buffer count.
        doubles(15, d);
        for (int a = 0; a < 3; ++a) tree.row[a][a] = float(d[a]);
    } else if (map == "ScaleTranslateMap" || map == "UniformScaleTranslateMap") {
        doubles(18, d);
        for (int a = 0; a < 3; ++a) tree.t[a] = float(d[a]), tree.row[a][a] = float(d[3 + a]);
    } else if (map == "TranslationMap") {
        doubles(3, d);
        for (int a = 0; a < 3; ++a) tree.t[a] = float(d[a]);
    } else if (map == "AffineMap") {
        doubles(16, d);
        // The 16 doubles are four rows of four, with the translation in the last row: d[5] is
        // row[1][1] and d[12] is t[0]. The fourth column is dropped.
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 3; ++c) tree.row[row][c] = float(d[row * 4 + c]);
        for (int a = 0; a < 3; ++a) tree.t[a] = float(d[12 + a]);
    } else {
        return bad_transform;
    }
    if (!r.ok) return bad_transform;
    r.i32();  // buffer count
    tree.background = r.f32();
    const uint32_t tiles = r.u32(), children = r.u32();
    // Each tile takes 17 bytes of the file and each child at least its origin.
    if (!r.ok || tiles > max_count || children > max_count || r.left() / 17 < int64_t(tiles))
        return "vdb: the root is out of range";
    tree.root_tiles.reserve(tiles);
    for (uint32_t i = 0; i < tiles; ++i) {
        VdbRootTile t;
        t.x = r.i32(), t.y = r.i32(), t.z = r.i32();
        t.value = r.f32();
        r.u8();
        tree.root_tiles.push_back(t);
    }
    std::vector<int64_t> order;
    for (uint32_t i = 0; i < children && r.ok; ++i) {
        VdbOrigin o;
        o.x = r.i32(), o.y = r.i32(), o.z = r.i32();
        if (r.ok) vdb_read_inner(r, tree, o, true, order);
    }
    if (!r.ok) return "vdb: the tree's topology runs past the file";
    for (int64_t index : order) {
        VdbLeaf& leaf = tree.leaves[size_t(index)];
        const uint8_t* mask = r.take(64);
        if (!mask) break;
        // The file repeats each leaf's mask ahead of its values; this copy replaces the one from
        // the topology and is the one the values are unpacked by.
        std::memcpy(leaf.value_mask, mask, 64);
        vdbr_data(r, tree, leaf.value_mask, 512, leaf.values);
        if (!r.ok) break;
    }
    if (!r.ok) return "vdb: a leaf's values do not decode";
    return {};
}

// The texts are views into the file's bytes, which have to outlive the descriptor and its copies.
struct Descriptor {
    std::string_view name, type;
    int64_t grid_position = 0;
    GridMeta meta;
};

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Walks the grid descriptors from the header on; `visit` sees each float
// grid whose metadata reads and returns false to stop.
template <class Visit>
std::string_view walk_descriptors(std::span<const uint8_t> bytes, Visit visit) {
    ByteCursor r{bytes.data(), int64_t(bytes.size()), 57};
    // The file's own metadata is only stepped over, to reach the grid count.
    vdbr_meta(r, nullptr);
    const int32_t count = r.i32();
    if (!r.ok || count < 1 || count > 4096) return "vdb: the file holds no grid (its grid count is not 1 to 4096)";
    for (int32_t g = 0; g < count; ++g) {
        Descriptor d;
        d.name = vdbr_str(r);
        d.type = vdbr_str(r);
        vdbr_str(r);  // instance parent
        d.grid_position = r.i64();
        r.i64();  // block position
        const int64_t end = r.i64();
        // Both positions must lie in the file and in this order, since cursors are placed by them
        // below.
        if (!r.ok || d.grid_position < 0 || end < d.grid_position || end > r.size)
            return "vdb: a grid descriptor is out of range";
        r.pos = end;
        // A prefix test, so that the type name with the "_HalfFloat" suffix passes too.
        if (!starts_with(d.type, "Tree_float_5_4_3")) continue;
        // The 4 bytes skipped are the compression word, which vdb_read_grid reads itself.
        ByteCursor m{bytes.data(), int64_t(bytes.size()), d.grid_position + 4};
        vdbr_meta(m, &d.meta);
        if (!m.ok) continue;
        if (!visit(d)) break;
    }
    return {};
}

// The tolerance is relative with a floor: 0.02 for a reference of 200, and 0.0001 for references
// up to 1. NaN fails the comparison, so such a transform is not close.
bool close_transforms(const VdbTree& a, const VdbTree& b) {
    auto near = [](float x, float reference) {
        return std::fabs(x - reference) <= std::max(1.0f, std::fabs(reference)) * 0.0001f;
    };
    for (int i = 0; i < 3; ++i) {
        if (!near(a.t[i], b.t[i])) return false;
        for (int j = 0; j < 3; ++j)
            if (!near(a.row[i][j], b.row[i][j])) return false;
    }
    return true;
}

// Samples with the size, origin, step and density length held in `mesh`, so it has to run after
// the fog is meshed. Only the first grid of each name is tried; if it does not read, has no leaves
// or sits under another transform, the channel is left as it was and no failure is reported.
void vdb_fire_channels(std::span<const uint8_t> bytes, const VdbTree& density, MeshOutput& mesh) {
    const int64_t size[3] = {mesh.grid_size[0], mesh.grid_size[1], mesh.grid_size[2]};
    for (int channel = 0; channel < 2; ++channel) {
        const std::string_view name = channel == 0 ? "temperature" : "flame";
        Grow<float>& out = channel == 0 ? mesh.temperature : mesh.flame;
        walk_descriptors(bytes, [&](const Descriptor& d) {
            if (d.name != name) return true;
            VdbTree tree;
            GridMeta meta;
            if (vdb_read_grid(bytes, d.grid_position, ends_with(d.type, "_HalfFloat"), tree, meta).empty() &&
                !tree.leaves.empty() && close_transforms(tree, density) &&
                out.reserve(mesh.density.length)) {
                out.length = mesh.density.length;
                brick_fill(tree, mesh.grid_origin, size, mesh.grid_step, out.data);
            }
            return false;
        });
    }
    volume_heat_from(mesh);
}

std::string_view decode(std::span<const uint8_t> bytes, MeshOutput& mesh, VoxCancel cancel) {
    if (bytes.size() < 8 || std::memcmp(bytes.data(), magic, 8) != 0) return "vdb: not an OpenVDB file";
    uint32_t version = 0;
    if (bytes.size() >= 12) version = read_le32(bytes.data() + 8);
    // A file of 8 to 11 bytes has no complete version word and gets the same answer as an old one.
    if (bytes.size() < 12 || version < 222) return "vdb: files older than version 222 are not read";
    bool have_level_set = false, have_fog = false;
    Descriptor level_set, fog;
    std::string_view failure = walk_descriptors(bytes, [&](const Descriptor& d) {
        if (d.meta.class_name == "level set") {
            if (!have_level_set) level_set = d, have_level_set = true;
        } else if (!have_fog || (fog.name != "density" && d.name == "density")) {
            fog = d, have_fog = true;
        }
        return true;
    });
    if (!failure.empty()) return failure;
    if (!have_level_set && !have_fog) return "vdb: the file holds no float grid";
    std::string_view remembered;
    bool produced = false;
    // The level set goes first, and both grids add to the same mesh. A grid that does not read is
    // passed over if the other gives a result, but a failed meshing ends the whole decoding.
    for (int pass = 0; pass < 2; ++pass) {
        const bool is_level_set = pass == 0;
        if (is_level_set ? !have_level_set : !have_fog) continue;
        const Descriptor& d = is_level_set ? level_set : fog;
        VdbTree tree;
        GridMeta meta;
        const std::string_view read = vdb_read_grid(bytes, d.grid_position, ends_with(d.type, "_HalfFloat"), tree, meta);
        if (!read.empty()) {
            if (remembered.empty()) remembered = read;
            continue;
        }
        // A level set needs leaves; a fog grid without any can still be drawn from the tiles of
        // its inner nodes.
        if (tree.leaves.empty() && (is_level_set || !vdb_has_node_tiles(tree))) {
            if (remembered.empty()) remembered = "vdb: the grid has no voxels";
            continue;
        }
        const std::string_view meshed = vdb_mesh(tree, is_level_set ? VdbMode::level_set : VdbMode::fog, mesh, cancel);
        if (!meshed.empty()) return meshed;
        produced = true;
        if (meta.base_resolution) mesh.z_up = true;
        if (!is_level_set) vdb_fire_channels(bytes, tree, mesh);
    }
    // At least one pass has run, and a pass that produced nothing left its text, so `remembered`
    // is not empty here when nothing was produced.
    return produced ? std::string_view() : remembered;
}

}  // namespace

// Masks, node values and unpacked blocks sit in vectors that throw when memory runs out; the catch
// turns that into a text.
std::string_view decode_vdb(std::span<const uint8_t> bytes, MeshOutput& mesh, VoxCancel cancel) {
    try {
        return decode(bytes, mesh, cancel);
    } catch (const std::bad_alloc&) {
        return "vdb: out of memory";
    }
}

}  // namespace tarnwick::codecs
