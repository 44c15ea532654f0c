// FBX import of a binary file of about one million triangles (16 meshes of
// 250 x 125 quads each, with normals and texture coordinates by polygon
// corner), written at start: the document reader alone on one thread, and
// the whole import in thumbnail mode (at most 2 workers) and viewer mode
// (up to 16 workers). TW_FBX_BENCH_FILE=PATH also writes the file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.h"
#include "tarnwick/base/log.h"
#include "tarnwick/import/fbx/fbx_document.h"
#include "tarnwick/import/fbx/fbx_import.h"
#include "tarnwick/scene/mesh_budget.h"

using namespace tarnwick;

namespace {

class Records {
public:
    Records() {
        const char magic[] = "Kaydara FBX Binary  ";
        out_.assign(magic, magic + 20);
        out_ += std::string("\0\x1a\0", 3);
        put(7400, 4);
    }
    void begin(const std::string& name, uint32_t values) {
        open_.push_back(out_.size());
        put(0, 4), put(values, 4), put(0, 4);
        out_.push_back(char(name.size()));
        out_ += name;
        values_at_ = out_.size();
    }
    void end_values() { patch(open_.back() + 8, out_.size() - values_at_); }
    void end(bool children) {
        if (children) out_.append(13, '\0');
        patch(open_.back(), out_.size());
        open_.pop_back();
    }
    void i32(int32_t v) { out_.push_back('I'), put(uint32_t(v), 4); }
    void i64(int64_t v) { out_.push_back('L'), put(uint64_t(v), 8); }
    void str(const std::string& s) { out_.push_back('S'), put(s.size(), 4), out_ += s; }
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
    void put(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out_.push_back(char(v >> (8 * i)));
    }
    void patch(size_t at, uint64_t v) {
        for (int i = 0; i < 4; ++i) out_[at + i] = char(v >> (8 * i));
    }
    std::string out_;
    std::vector<size_t> open_;
    size_t values_at_ = 0;
};

const std::string& million_triangles() {
    static const std::string file = [] {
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
                    polygons.insert(polygons.end(), {a, a + 1, a + nx + 2, ~(a + nx + 1)});
                    for (int k = 0; k < 4; ++k) normals.insert(normals.end(), {0, 0, 1});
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
        fbx::LoadResult r = fbx::load_document(bytes_of(file), options, doc);
        if (r.status != fbx::ReadStatus::ok) state.SkipWithError(r.message.c_str());
        benchmark::DoNotOptimize(doc.meshes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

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

}  // namespace

BENCHMARK(BM_FbxReadDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FbxImportThumbnailWorkers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FbxImportViewerWorkers)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench_support::main_writing_input(argc, argv, "TW_FBX_BENCH_FILE", million_triangles);
}
