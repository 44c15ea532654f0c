// FBX import of a binary file of about one million triangles (16 meshes of
// 250 x 125 quads each, with normals and texture coordinates by polygon
// corner), written at start: the document reader alone on one thread, and
// the whole import in thumbnail mode (at most 2 workers) and viewer mode
// (up to 16 workers). TW_FBX_BENCH_FILE=PATH also writes the file.
// TW_FBX_DIGEST=PATH[:PATH...] prints, instead of timing, a digest of every
// array, material, texture name, node, light, bone and clip of the scene each
// file imports to, in thumbnail and viewer mode ("bench" names the generated
// file): a change to the import can be checked to give the same scenes bit
// for bit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "tarnwick/base/log.h"
#include "tarnwick/import/fbx/fbx_document.h"
#include "tarnwick/import/fbx/fbx_import.h"
#include "tarnwick/scene/mesh_budget.h"
#include "tarnwick/wire/hash.h"

using namespace tarnwick;

namespace {

// Builds a binary FBX file in memory and feeds it to the benchmarks or to the digest mode. A
// record is written as begin, its values, end_values, any child records, then end; lengths and end
// offsets are not known at begin, so zeros go out first and are patched later. million_triangles
// drives the writer once and keeps the result, which bytes_of hands out as a span. When the digest
// variable is set, main skips the timing: print_digests imports each listed file twice, and
// scene_digest folds the scene into one 64-bit hash.
class Records {
public:
    Records() {
        const char magic[] = "Kaydara FBX Binary  ";
        // Copies 20 characters, which leaves out the literal's own terminating zero. The zeros
        // appended next belong to the format and need an explicit length, as a C string would end
        // at the first.
        out_.assign(magic, magic + 20);
        out_ += std::string("\0\x1a\0", 3);
        put(7400, 4);
    }
    // Writes end offset, value count and value length as 32-bit fields, then a one-byte name
    // length and the name. The caller must write exactly `values` values, since the count is not
    // checked, and a name can have at most 255 bytes.
    void begin(const std::string& name, uint32_t values) {
        open_.push_back(out_.size());
        put(0, 4), put(values, 4), put(0, 4);
        out_.push_back(char(name.size()));
        out_ += name;
        values_at_ = out_.size();
    }
    // Patches the third header field, 8 bytes after the record's start. values_at_ holds a single
    // position that the next begin overwrites, so this must run before a child is opened.
    void end_values() { patch(open_.back() + 8, out_.size() - values_at_); }
    // Closes the innermost open record. The end offset counts from the start of the file and
    // includes the 13 zero bytes that end a list of children, so these must be appended before the
    // patch.
    void end(bool children) {
        if (children) out_.append(13, '\0');
        patch(open_.back(), out_.size());
        open_.pop_back();
    }
    void i32(int32_t v) { out_.push_back('I'), put(uint32_t(v), 4); }
    void i64(int64_t v) { out_.push_back('L'), put(uint64_t(v), 8); }
    void str(const std::string& s) { out_.push_back('S'), put(s.size(), 4), out_ += s; }
    // Writes element count, encoding 0 (uncompressed), byte length and the elements. They are
    // copied as they lie in memory, so the host must be little-endian, and `code` must match T:
    // 'd' for double, 'i' for int32_t.
    template <typename T>
    void arr(char code, const std::vector<T>& v) {
        out_.push_back(code), put(v.size(), 4), put(0, 4), put(v.size() * sizeof(T), 4);
        out_.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
    }
    void leaf_str(const std::string& name, const std::string& value) {
        begin(name, 1), str(value), end_values(), end(false);
    }
    std::string finish() {
        out_.append(13, '\0');
        return out_;
    }

private:
    // Writes the low n bytes of v, lowest first, on any host: put(7400, 4) gives E8 1C 00 00.
    void put(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out_.push_back(char(v >> (8 * i)));
    }
    // Keeps the low 32 bits, which is enough while the file stays below 4 GiB.
    void patch(size_t at, uint64_t v) {
        for (int i = 0; i < 4; ++i) out_[at + i] = char(v >> (8 * i));
    }
    std::string out_;
    std::vector<size_t> open_;
    size_t values_at_ = 0;
};

const std::string& million_triangles() {
    // Built on the first call and kept for the life of the process, so spans over it stay valid.
    // The benchmarks call this before their timed loops.
    static const std::string file = [] {
        // 16 x 250 x 125 gives 500,000 quads, or 1,000,000 triangles.
        constexpr int meshes = 16, nx = 250, ny = 125;
        Records r;
        // Other importers refuse a file without the header record, or a model
        // without a (here empty) list of children.
        r.begin("FBXHeaderExtension", 0), r.end_values();
        r.begin("FBXHeaderVersion", 1), r.i32(1003), r.end_values(), r.end(false);
        r.begin("FBXVersion", 1), r.i32(7400), r.end_values(), r.end(false);
        r.end(true);
        r.begin("Objects", 0), r.end_values();
        for (int m = 0; m < meshes; ++m) {
            // Bytes 0 and 1 separate the object's name from its class, so the literal needs its
            // length of 7 spelled out. The ids 1000 + m and 2000 + m are what the connections
            // below refer to.
            r.begin("Model", 3), r.i64(1000 + m), r.str("Grid" + std::to_string(m) + std::string("\0\1Model", 7)),
                r.str("Mesh"), r.end_values(), r.end(true);
            r.begin("Geometry", 3), r.i64(2000 + m), r.str(std::string("\0\1Geometry", 10)), r.str("Mesh"),
                r.end_values();
            std::vector<double> vertices, normals, uvs;
            for (int y = 0; y <= ny; ++y)
                for (int x = 0; x <= nx; ++x) vertices.insert(vertices.end(), {double(x), double(y), double(m)});
            std::vector<int32_t> polygons;
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x) {
                    const int32_t a = y * (nx + 1) + x;
                    // The last corner of a polygon is stored as its bitwise complement, and the
                    // negative number marks the end. The first quad gives 0, 1, 252 and ~251 =
                    // -252.
                    polygons.insert(polygons.end(), {a, a + 1, a + nx + 2, ~(a + nx + 1)});
                    for (int k = 0; k < 4; ++k) normals.insert(normals.end(), {0, 0, 1});
                    // Corners run (x, y), (x+1, y), (x+1, y+1), (x, y+1), so x steps at k = 1 and
                    // 2, and y from k = 2 on. The order must match that of the polygon's indices,
                    // as these values are stored by corner without an index list.
                    for (int k = 0; k < 4; ++k) uvs.insert(uvs.end(), {double(x + (k == 1 || k == 2)) / nx,
                                                                       double(y + (k >= 2)) / ny});
                }
            r.begin("Vertices", 1), r.arr('d', vertices), r.end_values(), r.end(false);
            r.begin("PolygonVertexIndex", 1), r.arr('i', polygons), r.end_values(), r.end(false);
            r.begin("LayerElementNormal", 1), r.i64(0), r.end_values();
            r.leaf_str("MappingInformationType", "ByPolygonVertex");
            r.leaf_str("ReferenceInformationType", "Direct");
            r.begin("Normals", 1), r.arr('d', normals), r.end_values(), r.end(false);
            r.end(true);
            r.begin("LayerElementUV", 1), r.i64(0), r.end_values();
            r.leaf_str("MappingInformationType", "ByPolygonVertex");
            r.leaf_str("ReferenceInformationType", "Direct");
            r.begin("UV", 1), r.arr('d', uvs), r.end_values(), r.end(false);
            r.end(true);
            r.end(true);
        }
        r.end(true);
        r.begin("Connections", 0), r.end_values();
        for (int m = 0; m < meshes; ++m) {
            // A connection names the child first, then the parent: the model goes under the root,
            // id 0, and the geometry under its model.
            r.begin("C", 3), r.str("OO"), r.i64(1000 + m), r.i64(0), r.end_values(), r.end(false);
            r.begin("C", 3), r.str("OO"), r.i64(2000 + m), r.i64(1000 + m), r.end_values(), r.end(false);
        }
        r.end(true);
        return r.finish();
    }();
    return file;
}

std::span<const uint8_t> bytes_of(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

void BM_FbxReadDocument(benchmark::State& state) {
    const std::string& file = million_triangles();
    for (auto _ : state) {
        fbx::ReadOptions options;
        options.memory_limit = uint64_t(32) * file.size();
        fbx::Document doc;
        fbx::LoadResult r = fbx::load_document(bytes_of(file), options, doc, fbx::PlainArrays::view);
        if (r.status != fbx::ReadStatus::ok) state.SkipWithError(r.message.c_str());
        benchmark::DoNotOptimize(doc.meshes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

// The two import benchmarks differ only in the flag given to MeshBudget. The decoder is made once,
// outside the timing; the budget is new in each iteration, so no import meets one that an earlier
// import has been handed.
void import(benchmark::State& state, bool viewer) {
    set_log_threshold(log_off);
    const std::string& file = million_triangles();
    auto decoder = make_fbx_decoder();
    for (auto _ : state) {
        MeshBudget budget(viewer, 1);
        Result<Scene> r = decoder->decode(bytes_of(file), "", budget, nullptr, nullptr);
        if (!r.ok()) state.SkipWithError(std::string(r.error()).c_str());
        else state.counters["triangles"] = double(r->indices.size() / 3);
    }
}

void BM_FbxImportThumbnailWorkers(benchmark::State& state) { import(state, false); }
void BM_FbxImportViewerWorkers(benchmark::State& state) { import(state, true); }

class Digest {
public:
    // Hashes the length before the bytes, carrying on from the current state, so boundaries
    // between fields count: "ab" then "c" feeds in something different from "a" then "bc".
    void bytes(const void* p, size_t n) { h_ = wire::hash_bytes(wire::fnv1a64_u64(h_, n), p, n); }
    template <typename T>
    void array(const SharedVec<T>& v) {
        bytes(v.data(), v.size() * sizeof(T));
    }
    // Hashes the object's own bytes. A pointer member would add its address rather than its
    // target, and the digest would vary between runs.
    template <typename T>
    void value(const T& v) {
        bytes(&v, sizeof(T));
    }
    void text(std::string_view s) { bytes(s.data(), s.size()); }
    uint64_t result() const { return h_; }

private:
    uint64_t h_ = wire::FNV_OFFSET_BASIS;
};

// The order of the calls is part of the result, so digests compare only between builds with the
// same version of this function. A field added to Scene goes unnoticed until it is hashed here
// too. List sizes go in ahead of the elements.
uint64_t scene_digest(const Scene& s) {
    Digest d;
    d.array(s.positions), d.array(s.normals), d.array(s.indices), d.array(s.uvs), d.array(s.tangents);
    d.array(s.colors), d.array(s.triangle_materials), d.array(s.skin);
    d.value(s.bounds), d.value(s.z_up), d.value(s.has_normals), d.value(s.import_flags);
    d.value(s.materials.size());
    for (const Material& m : s.materials) d.value(m);
    d.bytes(s.alpha_from_base_texture.data(), s.alpha_from_base_texture.size());
    d.value(s.textures.size());
    for (const SceneTexture& t : s.textures) d.text(t.name), d.array(t.source), d.value(t.flags);
    d.value(s.nodes.size());
    for (const SceneNode& n : s.nodes) {
        d.text(n.name);
        d.value(n.first_vertex), d.value(n.vertex_count), d.value(n.first_triangle), d.value(n.triangle_count);
        d.value(n.first_bone), d.value(n.bone_count), d.value(n.local_transform), d.value(n.placed_transform);
        d.value(n.pending_transform), d.value(n.bounds), d.value(n.parent), d.value(n.flags), d.value(n.local_bounds);
    }
    d.value(s.lights.size());
    for (const SceneLight& l : s.lights) {
        d.text(l.name);
        d.value(l.type), d.value(l.source), d.value(l.node), d.value(l.position), d.value(l.direction);
        d.value(l.color), d.value(l.intensity), d.value(l.range), d.value(l.cone_inner), d.value(l.cone_outer);
        d.value(l.radius), d.value(l.half_edge_u), d.value(l.half_edge_v), d.value(l.half_edge_w);
    }
    d.bytes(s.light_nodes.data(), s.light_nodes.size() * sizeof(int32_t));
    d.value(s.bones.size());
    for (const Bone& b : s.bones) d.text(b.name), d.value(b.inverse_bind), d.value(b.rest), d.value(b.parent);
    d.value(s.clips.size());
    for (const AnimClip& c : s.clips) {
        d.text(c.name);
        d.value(c.duration), d.value(c.frame_count), d.value(c.first_bone), d.value(c.bone_count);
        d.array(c.poses), d.array(c.root_track), d.value(c.root_motion_bone);
    }
    d.value(s.notes.size());
    for (const std::string& n : s.notes) d.text(n);
    return d.result();
}

// A refused file still yields a line, with the decoder's reason, so refusals can be compared just
// as scenes can.
std::string digest_line(std::span<const uint8_t> bytes, bool viewer) {
    auto decoder = make_fbx_decoder();
    MeshBudget budget(viewer, 1);
    Result<Scene> r = decoder->decode(bytes, "", budget, nullptr, nullptr);
    if (!r.ok()) return "refused (" + std::string(r.error()) + ")";
    // The longest line has 16 hex digits, two counts of at most 20 digits and 24 characters of
    // text: 80, plus the final zero.
    char line[96];
    std::snprintf(line, sizeof line, "%016llx (%zu vertices, %zu triangles)",
                  static_cast<unsigned long long>(scene_digest(*r)), r->positions.size(), r->indices.size() / 3);
    return line;
}

int print_digests(std::string_view paths) {
    set_log_threshold(log_off);
    int rc = 0;
    while (!paths.empty()) {
        const size_t cut = paths.find(':');
        const std::string path(paths.substr(0, cut));
        // With no ':' left, the substr above has taken the whole rest, and the empty view ends the
        // loop.
        paths = cut == std::string_view::npos ? std::string_view() : paths.substr(cut + 1);
        // Declared outside the branch because `bytes` views it until the line is printed.
        std::vector<uint8_t> read;
        std::span<const uint8_t> bytes;
        if (path == "bench") {
            bytes = bytes_of(million_triangles());
        } else {
            std::ifstream in(path, std::ios::binary);
            read.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            // The iterators read the stream's buffer and leave its state alone, so an empty file
            // that opened is still good and goes on to the decoder. One that cannot be opened is
            // reported, and the rest of the list is still processed.
            if (!in.good() && read.empty()) {
                std::printf("%s: cannot read\n", path.c_str());
                rc = 1;
                continue;
            }
            bytes = read;
        }
        std::printf("%s: thumbnail %s viewer %s\n", path.c_str(), digest_line(bytes, false).c_str(),
                    digest_line(bytes, true).c_str());
    }
    // Is 1 if a file could not be read; a refusal by the decoder does not change it.
    return rc;
}

}  // namespace

BENCHMARK(BM_FbxReadDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FbxImportThumbnailWorkers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FbxImportViewerWorkers)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (const char* paths = std::getenv("TW_FBX_DIGEST")) return print_digests(paths);
    return bench_support::main_writing_input(argc, argv, "TW_FBX_BENCH_FILE", million_triangles);
}
