/*
 * Decodes a chunked voxel file in memory into a triangle mesh with materials and, for animated
 * scenes, per-frame parts and clip keys. `decode` checks the header and lets `walk_chunks` fill
 * one `VoxDecode` with models, palette, materials, layers and scene nodes; nothing is meshed until
 * the walk has ended, so chunks may refer to ones that come later. It then numbers the materials,
 * counts the frames and meshes either one still frame or every frame in turn. Strings stay views
 * into the input, so the bytes must outlive the decode. Failures travel up as constant texts, and
 * an empty text means success.
 */
#include "voxels/vox.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/codecs/voxels/mesh.h"
#include "voxels/palette.h"

namespace tarnwick::codecs {
namespace {

using std::string_view;

// ---------------------------------------------------------------------------
// Chunk contents are read with a ByteCursor bounded by the end of the file,
// not by a chunk's declared size.

// An int32 length, then that many bytes; an empty view (and the cursor
// failed) when the length is negative or runs past the end.
string_view vr_string(ByteCursor& r) {
    const int32_t length = r.i32();
    const uint8_t* text = r.take(length);
    return text ? string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length)) : string_view();
}

// A DICT: key and value views into the file. A key given twice keeps the
// later value, so lookups search from the back.
using Dict = std::vector<std::pair<string_view, string_view>>;

// Checked before `reserve`, so a count read from the file cannot ask for a huge allocation.
constexpr uint32_t max_dict_pairs = 4096;

// On a failure part way it returns the pairs read so far with `r.ok` cleared, so callers test the
// cursor before they keep the result.
Dict vr_dict(ByteCursor& r) {
    Dict dict;
    // Turning the signed count into an unsigned one makes a negative count huge, so the single
    // test against the maximum refuses it too.
    uint32_t count = static_cast<uint32_t>(r.i32());
    if (!r.ok) return dict;
    if (count > max_dict_pairs) {
        r.ok = false;
        return dict;
    }
    dict.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        string_view key = vr_string(r);
        string_view value = vr_string(r);
        if (!r.ok) break;
        dict.emplace_back(key, value);
    }
    return dict;
}

// The returned pointer leads into `dict` and lasts only while that vector lives unchanged; null
// means the key is absent.
const string_view* dict_find(const Dict& dict, string_view key) {
    for (auto it = dict.rbegin(); it != dict.rend(); ++it)
        if (it->first == key) return &it->second;
    return nullptr;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

string_view trim(string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// A leading decimal number of `text` (an optional sign, then what from_chars
// takes); false when there is none or it does not fit a finite float.
bool leading_float(string_view text, float& value, size_t& used) {
    size_t start = 0;
    // `from_chars` does not take a leading plus, so it is stepped over here. Without the next test
    // "+-1" would then pass as -1.
    if (!text.empty() && text[0] == '+') start = 1;
    if (start == 1 && text.size() > 1 && (text[1] == '-' || text[1] == '+')) return false;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    float parsed = 0;
    auto [ptr, ec] = std::from_chars(first, last, parsed, std::chars_format::general);
    // `from_chars` also accepts "inf" and "nan"; the finite test turns them away, so no such value
    // reaches a matrix or a material.
    if (ec != std::errc() || !std::isfinite(parsed)) return false;
    value = parsed;
    // Counted from the start of `text`, the plus sign included, so a caller can compare it with
    // the text's size to insist on a whole number.
    used = static_cast<size_t>(ptr - text.data());
    return true;
}

// A leading integer of `text`: an optional sign, then "0x" and hex digits or
// decimal digits; false when there is none or it does not fit 64 bits.
bool leading_int(string_view text, int64_t& value, size_t& used) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    // `from_chars` in base 16 does not skip a "0x" prefix itself. A bare "0x" leaves it no digits
    // and fails.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Parsed as unsigned, for which `from_chars` takes no sign, so a second sign as in "--5" is
    // refused.
    uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), magnitude, base);
    if (ec != std::errc()) return false;
    // The negative side reaches one further: -9223372036854775808 fits while +9223372036854775808
    // does not. The negation below is done on the unsigned value because negating that lowest
    // number as signed would overflow.
    if (negative ? magnitude > uint64_t(INT64_MAX) + 1 : magnitude > uint64_t(INT64_MAX)) return false;
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    used = static_cast<size_t>(ptr - text.data());
    return true;
}

// The trimmed value must be a number to its last character: "0.5x" gives the fallback, just as a
// missing key does.
float dict_float(const Dict& dict, string_view key, float fallback) {
    const string_view* found = dict_find(dict, key);
    if (!found) return fallback;
    string_view text = trim(*found);
    float value = 0;
    size_t used = 0;
    if (!leading_float(text, value, used) || used != text.size()) return fallback;
    return value;
}

// Missing and unreadable values are both 0, which callers rely on: no `_hidden` means shown and no
// `_f` means frame 0.
int64_t dict_int(const Dict& dict, string_view key) {
    const string_view* found = dict_find(dict, key);
    if (!found) return 0;
    string_view text = trim(*found);
    int64_t value = 0;
    size_t used = 0;
    if (!leading_int(text, value, used) || used != text.size()) return 0;
    return value;
}

// ---------------------------------------------------------------------------
// Matrices: 4x4 column-major, element (r, c) at c * 4 + r.

struct Mat {
    float m[16];
};

Mat identity() {
    Mat out{};
    out.m[0] = out.m[5] = out.m[10] = out.m[15] = 1;
    return out;
}

// The result applies `b` to a point first and `a` second, so a parent's matrix goes on the left.
Mat multiply(const Mat& a, const Mat& b) {
    Mat out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a.m[k * 4 + r] * b.m[c * 4 + k];
            out.m[c * 4 + r] = sum;
        }
    return out;
}

// `_r`: a packed rotation. Bits 0-1 and 2-3 give the columns of the non-zero
// entries of rows 0 and 1 (row 2 takes the remaining one); bits 4, 5, 6 negate
// rows 0, 1, 2. Anything that is not a permutation is the identity.
Mat rotation_from(string_view text) {
    // Worked example: 40 has bits 3 and 5 set, so row 0 takes column 0, row 1 takes column 2
    // negated and row 2 takes the remaining column 1; x stays, the new y is -z and the new z is y.
    int64_t packed = 0;
    size_t used = 0;
    // Unreadable text becomes 0, whose two column fields are equal, so the test below returns the
    // identity.
    if (!leading_int(trim(text), packed, used)) packed = 0;
    const uint64_t bits = static_cast<uint64_t>(packed);
    const int i0 = static_cast<int>(bits & 3), i1 = static_cast<int>((bits >> 2) & 3);
    Mat out = identity();
    if (i0 == i1 || i0 == 3 || i1 == 3) return out;
    // The three columns are 0, 1 and 2 in some order and add up to 3, so the missing one is what
    // the other two leave.
    const int i2 = 3 - i0 - i1;
    out = Mat{};
    out.m[i0 * 4 + 0] = (bits >> 4) & 1 ? -1.0f : 1.0f;
    out.m[i1 * 4 + 1] = (bits >> 5) & 1 ? -1.0f : 1.0f;
    out.m[i2 * 4 + 2] = (bits >> 6) & 1 ? -1.0f : 1.0f;
    out.m[15] = 1;
    return out;
}

// `_t`: up to three numbers separated by white space; missing ones are 0.
void translation_from(string_view text, float t[3]) {
    t[0] = t[1] = t[2] = 0;
    int axis = 0;
    size_t i = 0;
    while (axis < 3) {
        while (i < text.size() && is_space(text[i])) ++i;
        if (i >= text.size()) break;
        size_t end = i;
        while (end < text.size() && !is_space(text[end])) ++end;
        float value = 0;
        size_t used = 0;
        // A token that is not a number still uses up its axis: "5 x 7" gives 5, 0, 7. Only the
        // leading number of a token counts, so "3abc" gives 3.
        if (leading_float(text.substr(i, end - i), value, used)) t[axis] = value;
        ++axis;
        i = end;
    }
}

// ---------------------------------------------------------------------------
// Models, scene graph and the state of one decode.

struct FreeBytes {
    // The cells come from `calloc`, so they must go back through `free` and not `delete`.
    void operator()(uint8_t* p) const { std::free(p); }
};

// One model, cropped to the box around its voxels. `size` is the declared size, `box_min` the
// lowest filled corner and `extent` the box's sides, so `cells` holds `extent` cells of one
// palette index each, x fastest, with 0 for an empty cell. `cells` is null from the SIZE chunk
// until its XYZI chunk arrives.
struct VoxModel {
    int64_t extent[3] = {};
    std::unique_ptr<uint8_t, FreeBytes> cells;
    int64_t size[3] = {};
    int64_t box_min[3] = {};
    int64_t cell_count() const { return extent[0] * extent[1] * extent[2]; }
};

enum class NodeKind { Transform, Group, Shape };

// Shared by two node kinds: a transform's frames use `matrix` and leave `model` alone, a shape's
// frames do the opposite.
struct VoxFrame {
    int64_t index = 0;
    Mat matrix = identity();
    int64_t model = 0;
};

// `children` holds node ids, not pointers, because a child may be defined later in the file or not
// at all; they are looked up when the scene is collected. Shapes have no children and groups have
// no frames.
struct VoxNode {
    NodeKind kind = NodeKind::Group;
    std::vector<int64_t> children;
    std::vector<VoxFrame> frames;
    int64_t layer = 0;
    bool hidden = false;
};

struct VoxInstance {
    int64_t model = 0;
    Mat matrix;
};

// Voxel coordinates are single bytes, so no voxel could lie beyond a side of 256.
constexpr int64_t max_model_side = 256;
// The total over all models, at one byte a cell: 2^28 is sixteen full 256^3 models.
constexpr int64_t max_model_cells = int64_t(1) << 28;
constexpr int64_t max_node_frames = 1024;
constexpr int64_t max_shape_models = 1024;
// Ends the recursion when nodes form a cycle, and bounds the stack it uses.
constexpr int64_t max_collect_depth = 64;
// The depth limit alone is not enough: groups that each name the same child twice double the
// visits at every level.
constexpr int64_t max_node_visits = 1048576;
// The least an instance is charged, so that many tiny models also reach the limit: 2^32 / 65536
// allows at most 65536 instances over all frames.
constexpr int64_t min_instance_cost = 65536;
constexpr int64_t max_scene_cost = int64_t(1) << 32;
constexpr int64_t max_frames = 1024;
constexpr float scene_scale = 0.1f;

constexpr string_view text_cancelled = "vox: cancelled";
constexpr string_view text_out_of_memory = "vox: out of memory";

// The state of one decode. The chunk handlers fill the palette, models, dicts, nodes and layers;
// `build_materials` then fills `material_map`, which `mesh_frame` reads.
struct VoxDecode {
    const uint8_t* data = nullptr;
    int64_t size = 0;
    MeshOutput& mesh;
    VoxCancel cancel;

    uint32_t palette[256] = {};
    std::vector<VoxModel> models;
    int64_t model_cells = 0;
    // Kept as unparsed text under the palette index, since the palette that gives the base colour
    // may follow in a later chunk.
    std::unordered_map<int32_t, Dict> material_dicts;
    std::unordered_map<int32_t, VoxNode> nodes;
    std::unordered_map<int32_t, bool> layers;
    // From palette index to a place in `mesh.materials`, or -1 where no cell uses the index.
    int32_t material_map[256] = {};
    bool one_model_per_frame = false;
    // Runs on through all frames and is not reset between them, so an animation is charged for
    // each time it meshes a model.
    int64_t scene_cost = 0;

    VoxDecode(const uint8_t* d, int64_t s, MeshOutput& m, VoxCancel c) : data(d), size(s), mesh(m), cancel(c) {}
};

// Colours hold red in the low byte, then green, blue and alpha. Entries 1 to 215 are the cube with
// blue changing fastest (entry 2 is 0xFFCCFFFF); four ramps of ten follow from 216: red, green,
// blue and grey. 215 + 40 fills all 255 usable entries.
void default_palette(uint32_t palette[256]) {
    static const uint8_t cube[6] = {0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00};
    static const uint8_t ramp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
    palette[0] = 0;
    int entry = 1;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) {
                if (entry > 215) break;  // the cube's last colour, black, is left out
                palette[entry++] = cube[r] | uint32_t(cube[g]) << 8 | uint32_t(cube[b]) << 16 | 0xFF000000u;
            }
    for (int i = 0; i < 10; ++i) {
        uint32_t v = ramp[i];
        palette[216 + i] = v | 0xFF000000u;
        palette[226 + i] = v << 8 | 0xFF000000u;
        palette[236 + i] = v << 16 | 0xFF000000u;
        palette[246 + i] = v | v << 8 | v << 16 | 0xFF000000u;
    }
}

// ---------------------------------------------------------------------------
// Chunk handlers. Each returns an empty text or its failure; a cleared ok
// flag is turned into "vox: a chunk is malformed" by the walk.

string_view read_size(VoxDecode& s, ByteCursor& r) {
    int64_t size[3];
    for (auto& v : size) v = r.i32();
    for (auto v : size)
        if (v < 1 || v > max_model_side) return "vox: a model's size is out of range";
    VoxModel model;
    for (int a = 0; a < 3; ++a) model.size[a] = size[a];
    s.models.push_back(std::move(model));
    return {};
}

// Works in two passes over the voxels: the first finds the box they fill, the second writes them
// into a grid of just that box.
string_view read_voxels(VoxDecode& s, ByteCursor& r, int64_t content_start, int64_t content_size) {
    // Only the newest model can take voxels, and only once, so each XYZI chunk must follow its own
    // SIZE chunk.
    if (s.models.empty() || s.models.back().cells) return "vox: voxels without a size";
    VoxModel& model = s.models.back();
    const int64_t count = r.i32();
    // `content_size` has already been checked against the file, so this test lets the loops read
    // through a plain pointer. The count is held in 64 bits, so multiplying by 4 cannot overflow.
    if (count < 0 || 4 + 4 * count > content_size) return "vox: voxel count runs past the chunk";
    const uint8_t* voxels = s.data + content_start + 4;

    int64_t lo[3] = {INT64_MAX, INT64_MAX, INT64_MAX}, hi[3] = {-1, -1, -1};
    bool any = false;
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* v = voxels + 4 * i;
        // Voxels outside the declared size are dropped. The second pass must repeat exactly this
        // test, or it would write outside the box measured here.
        if (v[0] >= model.size[0] || v[1] >= model.size[1] || v[2] >= model.size[2]) continue;
        any = true;
        for (int a = 0; a < 3; ++a) {
            if (v[a] < lo[a]) lo[a] = v[a];
            if (v[a] > hi[a]) hi[a] = v[a];
        }
    }
    // With no voxel inside, the box becomes one cell at the origin that stays 0. The model then
    // still has cells, and the extents below do not come from the starting values of `lo` and
    // `hi`.
    if (!any)
        for (int a = 0; a < 3; ++a) lo[a] = hi[a] = 0;
    for (int a = 0; a < 3; ++a) {
        model.box_min[a] = lo[a];
        // Both ends count: voxels from x = 3 to x = 5 give a minimum of 3 and an extent of 3.
        model.extent[a] = hi[a] - lo[a] + 1;
    }
    const int64_t cells = model.cell_count();  // at most 256^3
    if (s.model_cells + cells > max_model_cells) return "vox: the models hold more cells than a scene may";
    s.model_cells += cells;
    // Zeroed memory makes every cell empty until a voxel is written to it.
    model.cells.reset(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(cells), 1)));
    if (!model.cells) return text_out_of_memory;
    uint8_t* out = model.cells.get();
    const int64_t ex = model.extent[0], ey = model.extent[1];
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* v = voxels + 4 * i;
        if (v[0] >= model.size[0] || v[1] >= model.size[1] || v[2] >= model.size[2]) continue;
        // With extents 3 and 2 in x and y, the cell one step from the minimum on each axis is 1 +
        // 3 * (1 + 2 * 1) = 10. Where two voxels share a cell, the later one stays.
        out[(v[0] - lo[0]) + ex * ((v[1] - lo[1]) + ey * (v[2] - lo[2]))] = v[3];
    }
    return {};
}

string_view read_palette(VoxDecode& s, int64_t content_start) {
    // These reads go past the cursor, so its checks do not cover them; 1024 bytes are 256 colours
    // of four bytes.
    if (s.size - content_start < 1024) return "vox: short palette";
    // Colour i of the chunk is palette entry i + 1; the 256th is not used.
    for (int i = 0; i < 255; ++i) s.palette[i + 1] = read_le32(s.data + content_start + 4 * i);
    return {};
}

string_view read_material(VoxDecode& s, ByteCursor& r) {
    int32_t id = r.i32();
    Dict dict = vr_dict(r);
    if (r.ok) s.material_dicts[id] = std::move(dict);
    return {};
}

string_view read_transform(VoxDecode& s, ByteCursor& r) {
    int32_t id = r.i32();
    Dict attributes = vr_dict(r);
    int64_t child = r.i32();
    r.i32();  // reserved
    int64_t layer = r.i32();
    int64_t frame_count = r.i32();
    // Bounds the loop before it starts; a cursor that fails within the loop ends it early, and the
    // node is then not stored.
    if (frame_count < 0 || frame_count > max_node_frames) return "vox: bad frame count";
    VoxNode node;
    node.kind = NodeKind::Transform;
    node.children.push_back(child);
    node.layer = layer;
    node.hidden = dict_int(attributes, "_hidden") != 0;
    for (int64_t i = 0; i < frame_count && r.ok; ++i) {
        Dict dict = vr_dict(r);
        if (!r.ok) break;
        VoxFrame frame;
        frame.index = dict_int(dict, "_f");
        Mat rotation = identity();
        if (const string_view* text = dict_find(dict, "_r")) rotation = rotation_from(*text);
        float t[3] = {0, 0, 0};
        if (const string_view* text = dict_find(dict, "_t")) translation_from(*text, t);
        frame.matrix = rotation;  // T(t) * R: the rotation's upper 3x3 with t in the fourth column
        frame.matrix.m[12] = t[0];
        frame.matrix.m[13] = t[1];
        frame.matrix.m[14] = t[2];
        node.frames.push_back(frame);
    }
    if (r.ok) s.nodes[id] = std::move(node);
    return {};
}

string_view read_group(VoxDecode& s, ByteCursor& r) {
    int32_t id = r.i32();
    // The attributes are not used, but they must be read to bring the cursor to the child count.
    vr_dict(r);
    int64_t count = r.i32();
    // Each child takes four bytes, so this test keeps `reserve` within what the file can hold and
    // means that no read in the loop runs out.
    if (count < 0 || !r.ok || 4 * count > r.left()) return "vox: bad group";
    VoxNode node;
    node.kind = NodeKind::Group;
    node.children.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) node.children.push_back(r.i32());
    s.nodes[id] = std::move(node);
    return {};
}

string_view read_shape(VoxDecode& s, ByteCursor& r) {
    int32_t id = r.i32();
    vr_dict(r);
    int64_t count = r.i32();
    if (count < 0 || count > max_shape_models) return "vox: bad shape";
    VoxNode node;
    node.kind = NodeKind::Shape;
    for (int64_t i = 0; i < count && r.ok; ++i) {
        int64_t model = r.i32();
        Dict dict = vr_dict(r);
        if (!r.ok) break;
        VoxFrame frame;
        frame.index = dict_int(dict, "_f");
        frame.model = model;
        // A frame for each model the shape lists; those without `_f` all get index 0, and
        // `frame_at` then picks the last of them.
        node.frames.push_back(frame);
    }
    if (r.ok) s.nodes[id] = std::move(node);
    return {};
}

string_view read_layer(VoxDecode& s, ByteCursor& r) {
    int32_t id = r.i32();
    Dict dict = vr_dict(r);
    // Only hidden or not is kept. A transform whose layer never appears here counts as shown.
    if (r.ok) s.layers[id] = dict_int(dict, "_hidden") != 0;
    return {};
}

string_view walk_chunks(VoxDecode& s) {
    // Skips the 8 bytes before MAIN and MAIN's own 12-byte chunk header, so its children are
    // walked as one flat list.
    int64_t p = 20;
    while (p + 12 <= s.size) {
        const uint8_t* header = s.data + p;
        // Read as signed, so a size of 2^31 or more turns negative and is refused.
        const int64_t content_size = static_cast<int32_t>(read_le32(header + 4));
        if (content_size < 0 || content_size > s.size - p - 12) return "vox: a chunk runs past the file";
        const int64_t content_start = p + 12;
        ByteCursor r{s.data, s.size, content_start};
        const string_view id(reinterpret_cast<const char*>(header), 4);
        string_view failure;
        if (id == "SIZE") failure = read_size(s, r);
        else if (id == "XYZI") failure = read_voxels(s, r, content_start, content_size);
        else if (id == "RGBA") failure = read_palette(s, content_start);
        else if (id == "MATL") failure = read_material(s, r);
        else if (id == "nTRN") failure = read_transform(s, r);
        else if (id == "nGRP") failure = read_group(s, r);
        else if (id == "nSHP") failure = read_shape(s, r);
        else if (id == "LAYR") failure = read_layer(s, r);
        if (!failure.empty()) return failure;
        if (!r.ok) return "vox: a chunk is malformed";
        // The next chunk is found from the declared size and not from where the handler stopped
        // reading, so unknown chunks and unread tails are passed over. Each step is at least 12
        // bytes, so the loop ends.
        p = content_start + content_size;
    }
    return {};
}

// ---------------------------------------------------------------------------
// Materials.

float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// `p` serves both as palette index and as material id. Without a material dict, or with a type
// none of the branches name, the rough, non-metallic defaults set first remain. The palette's
// alpha byte is not read.
VoxelMaterial material_for(const VoxDecode& s, int p) {
    const uint32_t colour = s.palette[p];
    VoxelMaterial m{};
    m.base_colour[0] = srgb_byte_to_linear(colour & 0xFF);
    m.base_colour[1] = srgb_byte_to_linear((colour >> 8) & 0xFF);
    m.base_colour[2] = srgb_byte_to_linear((colour >> 16) & 0xFF);
    m.roughness = 0.8f;
    m.ior = 1.5f;
    auto found = s.material_dicts.find(p);
    if (found == s.material_dicts.end()) return m;
    const Dict& dict = found->second;
    const string_view* kind_text = dict_find(dict, "_type");
    const string_view kind = kind_text ? *kind_text : string_view("_diffuse");
    if (kind == "_metal") {
        m.metallic = clamp01(dict_float(dict, "_metal", 1.0f));
        m.roughness = clamp01(dict_float(dict, "_rough", 0.1f));
    } else if (kind == "_glass" || kind == "_blend") {
        m.roughness = clamp01(dict_float(dict, "_rough", 0.05f));
        // `_trans` wins when present; otherwise the transmission is what `_alpha` leaves of 1, so
        // an `_alpha` of 0.25 gives 0.75 and neither key gives 1.
        m.transmission = dict_find(dict, "_trans") ? clamp01(dict_float(dict, "_trans", 1.0f))
                                                   : clamp01(1.0f - dict_float(dict, "_alpha", 0.0f));
        // The file's value is the index less 1: "0.33" becomes 1.33. Without the key the default
        // of 1.5 stays.
        if (dict_find(dict, "_ior")) m.ior = dict_float(dict, "_ior", 0.5f) + 1.0f;
    } else if (kind == "_emit") {
        float emit = dict_float(dict, "_emit", 1.0f), flux = dict_float(dict, "_flux", 0.0f);
        for (int i = 0; i < 3; ++i) m.emission[i] = m.base_colour[i];
        // An emit of 0.5 with a flux of 2 gives 0.5 * (1 + 2 * 2) = 2.5; negative values count as
        // 0.
        m.emission_strength = std::fmax(emit, 0.0f) * (1.0f + 2.0f * std::fmax(flux, 0.0f));
    }
    return m;
}

// Adds a material only for the palette indices found in some model's cells. It reads every model's
// cells, so `decode` must first have made sure that none are null.
string_view build_materials(VoxDecode& s) {
    bool used[256] = {};
    for (const VoxModel& model : s.models) {
        const uint8_t* cells = model.cells.get();
        for (int64_t i = 0, n = model.cell_count(); i < n; ++i) used[cells[i]] = true;
    }
    for (int p = 0; p < 256; ++p) s.material_map[p] = -1;
    // Starts at 1: index 0 marks an empty cell and keeps -1 in the map.
    for (int p = 1; p < 256; ++p) {
        if (!used[p]) continue;
        // Taken before the push, when the length is the place the new material will get.
        s.material_map[p] = static_cast<int32_t>(s.mesh.materials.length);
        if (!s.mesh.materials.push(material_for(s, p))) return text_out_of_memory;
    }
    return {};
}

// ---------------------------------------------------------------------------
// Scene graph layout.

// The frame in effect at frame f: the largest index not above f (the last of
// equals); when all lie above f, the first.
const VoxFrame* frame_at(const VoxNode& node, int64_t f) {
    if (node.frames.empty()) return nullptr;
    const VoxFrame* best = nullptr;
    // Frames need not be sorted, hence the full search. With indices 0, 10 and 5, frame 7 gets the
    // one at 5; matrices are held until the next frame and not blended.
    for (const VoxFrame& frame : node.frames)
        if (frame.index <= f && (!best || frame.index >= best->index)) best = &frame;
    return best ? best : &node.frames.front();
}

// Walks down from node `id`, carrying the product of the transforms above it, and adds an instance
// for each shape reached. A node reached by two paths is placed twice. Missing nodes and branches
// that are too deep are dropped silently.
void vox_collect(const VoxDecode& s, int64_t id, const Mat& parent, int64_t frame, int64_t depth,
                 std::vector<VoxInstance>& out, int64_t& visits) {
    // Counted before the test, so a walk cut short leaves `visits` above the limit, which is how
    // `instances_at` tells it from a complete one.
    ++visits;
    if (depth > max_collect_depth || visits > max_node_visits) return;
    if (id < INT32_MIN || id > INT32_MAX) return;
    auto found = s.nodes.find(static_cast<int32_t>(id));
    if (found == s.nodes.end()) return;
    const VoxNode& node = found->second;
    switch (node.kind) {
    case NodeKind::Shape:
        if (const VoxFrame* f = frame_at(node, frame)) out.push_back({f->model, parent});
        return;
    case NodeKind::Group:
        for (int64_t child : node.children) vox_collect(s, child, parent, frame, depth + 1, out, visits);
        return;
    case NodeKind::Transform: {
        // Returning here leaves out the whole subtree, not just this node; the same holds for a
        // hidden layer.
        if (node.hidden) return;
        if (node.layer >= INT32_MIN && node.layer <= INT32_MAX) {
            auto layer = s.layers.find(static_cast<int32_t>(node.layer));
            if (layer != s.layers.end() && layer->second) return;
        }
        const VoxFrame* f = frame_at(node, frame);
        const Mat matrix = f ? multiply(parent, f->matrix) : parent;
        for (int64_t child : node.children) vox_collect(s, child, matrix, frame, depth + 1, out, visits);
        return;
    }
    }
}

// Lists what frame `frame` shows: the model of that number, the scene graph from node 0, or the
// models as they are when there is no graph. False means the graph passed the visit limit.
bool instances_at(const VoxDecode& s, int64_t frame, std::vector<VoxInstance>& out) {
    if (s.one_model_per_frame) {
        out.push_back({frame, identity()});
        return true;
    }
    if (!s.nodes.empty()) {
        int64_t visits = 0;
        vox_collect(s, 0, identity(), frame, 0, out, visits);
        return visits <= max_node_visits;
    }
    for (size_t i = 0; i < s.models.size(); ++i) out.push_back({static_cast<int64_t>(i), identity()});
    return true;
}

// S * I * T(c): the model's corners, shifted by its box minimum and centred
// on half its SIZE, placed by the instance, in scene units.
Mat place_instance(const VoxModel& model, const Mat& instance) {
    Mat shift = identity();
    // The halving is in whole voxels, so corners stay on whole units: a size of 5 with a box
    // minimum of 1 shifts by 1 - 2 = -1. The box minimum puts back what cropping the grid took
    // away.
    for (int a = 0; a < 3; ++a) shift.m[12 + a] = static_cast<float>(model.box_min[a] - model.size[a] / 2);
    Mat scale = identity();
    scale.m[0] = scale.m[5] = scale.m[10] = scene_scale;
    return multiply(scale, multiply(instance, shift));
}

// Appends the geometry of one frame to the mesh. A still scene asks about cancelling before each
// instance, an animation once per frame; a still scene also passes -1 to the mesher in place of a
// frame number.
string_view mesh_frame(VoxDecode& s, int64_t frame, bool animated) {
    if (animated && s.cancel.asked()) return text_cancelled;
    std::vector<VoxInstance> instances;
    if (!instances_at(s, frame, instances)) return "vox: the scene graph names more nodes than a scene may";
    const int64_t model_count = static_cast<int64_t>(s.models.size());
    for (const VoxInstance& instance : instances) {
        // Shape nodes take their model number from the file unchecked; this is where one that
        // names no model is skipped.
        if (instance.model < 0 || instance.model >= model_count) continue;
        if (!animated && s.cancel.asked()) return text_cancelled;
        const VoxModel& model = s.models[static_cast<size_t>(instance.model)];
        int64_t cost = model.cell_count();
        // A 10 x 10 x 10 model has 1000 cells but is charged 65536.
        if (cost < min_instance_cost) cost = min_instance_cost;
        if (s.scene_cost + cost > max_scene_cost) return "vox: the scene meshes more cells than a scene may";
        s.scene_cost += cost;
        VoxelGrid grid{model.extent[0], model.extent[1], model.extent[2], model.cells.get(), model.cell_count()};
        const Mat placement = place_instance(model, instance.matrix);
        switch (mesh_voxels(grid, placement.m, s.material_map, s.mesh, animated ? frame : -1)) {
        case MeshStatus::Done: break;
        case MeshStatus::Out_Of_Memory: return text_out_of_memory;
        case MeshStatus::Too_Large: return "vox: the scene needs more than 2^31 vertices or indices";
        }
    }
    return {};
}

// ---------------------------------------------------------------------------
// Animation: every frame meshed on its own and shrunk to its pivot but
// frame 0; one rigid part per frame and a clip that switches them.

int64_t count_frames(const VoxDecode& s) {
    int64_t frames = 1;
    for (const auto& [id, node] : s.nodes)
        for (const VoxFrame& frame : node.frames)
            if (frame.index >= frames) frames = frame.index >= max_frames ? max_frames + 1 : frame.index + 1;
    return frames;
}

// Each frame's vertices are the run that `mesh_frame` has just appended, from `first` up to
// `last`, and are changed in place before the next frame is added.
string_view mesh_animation(VoxDecode& s, int64_t frame_count) {
    MeshOutput& mesh = s.mesh;
    for (int64_t f = 0; f < frame_count; ++f) {
        const int64_t first = mesh.vertex_count();
        if (string_view failure = mesh_frame(s, f, true); !failure.empty()) return failure;
        const int64_t last = mesh.vertex_count();
        // The centre of the frame's bounding box. A frame without vertices keeps 0 and still gets
        // its part, so that part number and frame number stay equal for the key loop below.
        float pivot[3] = {0, 0, 0};
        if (last > first) {
            float lo[3], hi[3];
            for (int a = 0; a < 3; ++a) lo[a] = hi[a] = mesh.positions.data[first * 3 + a];
            for (int64_t v = first; v < last; ++v)
                for (int a = 0; a < 3; ++a) {
                    float p = mesh.positions.data[v * 3 + a];
                    lo[a] = std::fmin(lo[a], p);
                    hi[a] = std::fmax(hi[a], p);
                }
            for (int a = 0; a < 3; ++a) pivot[a] = (lo[a] + hi[a]) * 0.5f;
        }
        const float shrink = f == 0 ? 1.0f : 0.0001f;
        for (int64_t v = first; v < last; ++v)
            for (int a = 0; a < 3; ++a) {
                float& p = mesh.positions.data[v * 3 + a];
                p = pivot[a] + shrink * (p - pivot[a]);
            }
        VoxelFramePart part{};
        copy_name(part.name, sizeof part.name, "frame " + std::to_string(f));
        for (int a = 0; a < 3; ++a) {
            part.pivot[a] = pivot[a];
            // At rest only frame 0 has scale 1, so the clip is not needed to show a single frame.
            part.scale[a] = f == 0 ? 1.0f : 0.0f;
            // Undoes the shrinking: with a pivot of 2, a vertex at 3 is stored as 2.0001, and
            // 2.0001 * 10000 - 20000 gives back its offset of 1. A key's scale of 1 and
            // translation of 2 then return it to 3.
            part.inverse_matrix[a * 5] = 1.0f / shrink;
            part.inverse_matrix[12 + a] = -pivot[a] / shrink;
        }
        part.inverse_matrix[15] = 1;
        if (!mesh.frame_parts.push(part)) return text_out_of_memory;
    }
    const int64_t samples = 3 * frame_count;
    mesh.sample_count = samples;
    mesh.clip_name = "Frames";
    // Room for every key at once, which the `push_reserved` calls depend on. Keys are stored
    // sample by sample, so part `k` of sample `t` is at t * frame_count + k.
    if (!mesh.frame_keys.reserve(samples * frame_count)) return text_out_of_memory;
    for (int64_t t = 0; t < samples; ++t)
        for (int64_t k = 0; k < frame_count; ++k) {
            // A frame's part shows through its three samples; the previous
            // part stays on for the first sample of the next frame.
            const bool shown = k == t / 3 || (t % 3 == 0 && t >= 3 && k == t / 3 - 1);
            // With two frames there are six samples: part 0 is on for samples 0 to 3 and part 1
            // for samples 3 to 5, so they overlap at 3.
            const float v = shown ? 1.0f : 0.0f;
            VoxelFrameKey key{};
            for (int a = 0; a < 3; ++a) {
                key.translation[a] = mesh.frame_parts.data[k].pivot[a];
                key.scale[a] = v;
            }
            mesh.frame_keys.push_reserved(key);
        }
    return {};
}

string_view decode(const uint8_t* data, int64_t size, MeshOutput& mesh, VoxCancel cancel) {
    // The size test comes first because the comparisons read up to byte 11 and the walk starts at
    // byte 20.
    if (size < 20 || std::memcmp(data, "VOX ", 4) != 0) return "vox: not a MagicaVoxel file";
    if (std::memcmp(data + 8, "MAIN", 4) != 0) return "vox: no MAIN chunk";
    auto state = std::make_unique<VoxDecode>(data, size, mesh, cancel);
    VoxDecode& s = *state;
    // Set before the walk, so an RGBA chunk replaces these colours and a file without one keeps
    // them.
    default_palette(s.palette);
    if (string_view failure = walk_chunks(s); !failure.empty()) return failure;
    if (s.models.empty()) return "vox: the file holds no model (a SIZE chunk and its XYZI voxels)";
    // Must come before `build_materials` and the meshing, which use the cells without a null test.
    for (const VoxModel& model : s.models)
        if (!model.cells) return "vox: a model has no voxels chunk";
    mesh.z_up = true;
    if (string_view failure = build_materials(s); !failure.empty()) return failure;

    int64_t frame_count = count_frames(s);
    // Several models without a scene graph are played as an animation, one model a frame, in file
    // order.
    if (s.nodes.empty() && s.models.size() >= 2) {
        frame_count = static_cast<int64_t>(s.models.size());
        s.one_model_per_frame = true;
    }
    if (frame_count > max_frames) return "vox: too many animation frames";
    string_view failure = frame_count == 1 ? mesh_frame(s, 0, false) : mesh_animation(s, frame_count);
    if (!failure.empty()) return failure;
    // Reached when, for example, every node is hidden or every model is empty.
    if (mesh.vertex_count() < 1) return "vox: nothing to draw";
    return {};
}

}  // namespace

// Nothing is rolled back on failure, so the mesh may then hold materials and geometry added before
// it. The returned text is a constant and stays valid after the call.
string_view decode_vox(std::span<const uint8_t> bytes, MeshOutput& mesh, VoxCancel cancel) {
    try {
        return decode(bytes.data(), static_cast<int64_t>(bytes.size()), mesh, cancel);
    } catch (...) {
        // Only the standard containers throw here, and only for memory.
        return text_out_of_memory;
    }
}

}  // namespace tarnwick::codecs
