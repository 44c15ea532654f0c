// glTF import of a GLB of about one million triangles (128 meshes of 64 x 64
// quads each with positions, normals, texture coordinates and 32-bit
// indices, under 1,024 nodes), written at start: our document parse and
// validation against tinygltf's parse of the same bytes (when its header is
// installed), and the whole import in thumbnail mode and viewer mode.
// TW_GLTF_BENCH_FILE=PATH also writes the file. TW_GLTF_BENCH_INPUT=PATH
// also times the import of that model file (any format) through the decoder
// registry in viewer mode, as the probe decodes it (BM_ModelFileImport).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_support.h"
#include "tarnwick/base/log.h"
#include "tarnwick/import/gltf/gltf_importer.h"
#include "tarnwick/import/gltf/gltf_reader.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/mesh_budget.h"

#if defined(TW_HAVE_TINYGLTF)
// Debian's package builds tinygltf as a library: the header alone declares it.
#include <tiny_gltf.h>
#endif

using namespace tarnwick;

namespace {

// Assembles a GLB file in memory and times how fast it is parsed, validated and imported.
// million_triangles_glb gathers the binary data and the JSON describing it in one pass over the
// meshes, then joins the two; the result is kept, so the benchmarks share the same bytes. The
// counts give 128 x 64 x 64 x 2 = 1,048,576 triangles. main adds one more benchmark when the
// environment names a model file.
constexpr int mesh_count = 128, grid = 64, node_count = 1024;

// Copies the value as it lies in memory, so the host must be little-endian. The argument's type
// sets the width: 0.0f adds 4 bytes where 0.0 would add 8.
template <typename T>
void append(std::vector<uint8_t>& out, const T& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof(T));
}

void put32(std::vector<uint8_t>& out, uint32_t v) { append(out, v); }

const std::vector<uint8_t>& million_triangles_glb() {
    static const std::vector<uint8_t> file = [] {
        // 65 x 65 = 4,225 vertices and 8,192 triangles, hence 24,576 indices in a mesh.
        constexpr int verts = (grid + 1) * (grid + 1), tris = grid * grid * 2;
        std::vector<uint8_t> bin;
        std::string views, accessors, meshes;
        // Offsets count from the start of the binary data. The target tells index data (34963)
        // from vertex data (34962).
        auto add_view = [&](size_t offset, size_t length, bool indices) {
            if (!views.empty()) views += ',';
            views += "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) +
                     ",\"byteLength\":" + std::to_string(length) +
                     (indices ? ",\"target\":34963}" : ",\"target\":34962}");
        };
        int view = 0;
        for (int m = 0; m < mesh_count; ++m) {
            // The start of each section is noted before it is written, so its length is the
            // distance to the next start. The data consists of 4-byte values, so the offsets stay
            // multiples of 4 without padding.
            const size_t pos_at = bin.size();
            for (int y = 0; y <= grid; ++y)
                for (int x = 0; x <= grid; ++x) append(bin, float(x)), append(bin, float(y)), append(bin, float(m));
            const size_t nrm_at = bin.size();
            for (int i = 0; i < verts; ++i) append(bin, 0.0f), append(bin, 0.0f), append(bin, 1.0f);
            const size_t uv_at = bin.size();
            for (int y = 0; y <= grid; ++y)
                for (int x = 0; x <= grid; ++x) append(bin, float(x) / grid), append(bin, float(y) / grid);
            const size_t idx_at = bin.size();
            for (int y = 0; y < grid; ++y)
                for (int x = 0; x < grid; ++x) {
                    const uint32_t a = uint32_t(y * (grid + 1) + x);
                    // Two triangles share the diagonal from a to a + 66: the first quad gives 0,
                    // 1, 66 and 0, 66, 65.
                    for (uint32_t v : {a, a + 1, a + grid + 2, a, a + grid + 2, a + grid + 1}) put32(bin, v);
                }
            // The order of these four calls sets the view numbers that the accessors name.
            add_view(pos_at, nrm_at - pos_at, false);
            add_view(nrm_at, uv_at - nrm_at, false);
            add_view(uv_at, idx_at - uv_at, false);
            add_view(idx_at, bin.size() - idx_at, true);
            const std::string n = std::to_string(verts);
            if (!accessors.empty()) accessors += ',';
            // There is one accessor for each view, under the same number, so `view` serves both
            // lists; mesh 2 uses 8 to 11. glTF requires min and max for positions, and they must
            // follow the grid: 0, 0, m to 64, 64, m.
            accessors += "{\"bufferView\":" + std::to_string(view) + ",\"componentType\":5126,\"count\":" + n +
                         ",\"type\":\"VEC3\",\"min\":[0,0," + std::to_string(m) + "],\"max\":[" +
                         std::to_string(grid) + "," + std::to_string(grid) + "," + std::to_string(m) + "]},";
            accessors += "{\"bufferView\":" + std::to_string(view + 1) + ",\"componentType\":5126,\"count\":" + n +
                         ",\"type\":\"VEC3\"},";
            accessors += "{\"bufferView\":" + std::to_string(view + 2) + ",\"componentType\":5126,\"count\":" + n +
                         ",\"type\":\"VEC2\"},";
            accessors += "{\"bufferView\":" + std::to_string(view + 3) + ",\"componentType\":5125,\"count\":" +
                         std::to_string(tris * 3) + ",\"type\":\"SCALAR\"}";
            if (!meshes.empty()) meshes += ',';
            meshes += "{\"name\":\"Grid" + std::to_string(m) + "\",\"primitives\":[{\"attributes\":{\"POSITION\":" +
                      std::to_string(view) + ",\"NORMAL\":" + std::to_string(view + 1) +
                      ",\"TEXCOORD_0\":" + std::to_string(view + 2) + "},\"indices\":" + std::to_string(view + 3) +
                      "}]}";
            view += 4;
        }
        // Node 0 is the root; nodes 1..mesh_count carry the meshes, the rest
        // are empty transforms under the root.
        std::string nodes = "{\"name\":\"Root\",\"children\":[";
        for (int i = 1; i < node_count; ++i) nodes += (i > 1 ? "," : "") + std::to_string(i);
        nodes += "]}";
        for (int i = 1; i < node_count; ++i) {
            nodes += ",{\"name\":\"Node" + std::to_string(i) + "\",\"translation\":[" + std::to_string(i % 7) +
                     ",0,0]";
            // Node 0 is the root, so node i carries mesh i - 1. Nodes 1 to 128 have meshes 0 to
            // 127, and the other 895 children have none.
            if (i <= mesh_count) nodes += ",\"mesh\":" + std::to_string(i - 1);
            nodes += "}";
        }
        // Put together after the mesh loop, because byteLength needs the final size of the binary
        // data.
        std::string json = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[" +
                           nodes + "],\"meshes\":[" + meshes + "],\"accessors\":[" + accessors +
                           "],\"bufferViews\":[" + views + "],\"buffers\":[{\"byteLength\":" +
                           std::to_string(bin.size()) + "}]}";
        while (json.size() % 4) json += ' ';
        while (bin.size() % 4) bin.push_back(0);
        std::vector<uint8_t> glb;
        // The total is the 12-byte file header, an 8-byte header for each of the two chunks, and
        // both payloads. Padding to 4 bytes, with spaces for the JSON and zeros for the binary
        // data, must come first, or these lengths would be too small.
        put32(glb, 0x46546C67u), put32(glb, 2), put32(glb, uint32_t(12 + 8 + json.size() + 8 + bin.size()));
        put32(glb, uint32_t(json.size())), put32(glb, 0x4E4F534Au);
        glb.insert(glb.end(), json.begin(), json.end());
        put32(glb, uint32_t(bin.size())), put32(glb, 0x004E4942u);
        glb.insert(glb.end(), bin.begin(), bin.end());
        return glb;
    }();
    return file;
}

void BM_GltfParseAndValidate(benchmark::State& state) {
    const std::vector<uint8_t>& file = million_triangles_glb();
    for (auto _ : state) {
        GltfDocument doc;
        GltfStatus s = parse_gltf(file, doc);
        // Validation needs a parsed document, so it runs only after success; s then holds
        // whichever step failed.
        if (s.ok()) s = validate_gltf(doc);
        if (!s.ok()) state.SkipWithError(s.reason.c_str());
        benchmark::DoNotOptimize(doc.accessors.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

#if defined(TW_HAVE_TINYGLTF)
void BM_TinyGltfLoadBinary(benchmark::State& state) {
    const std::vector<uint8_t>& file = million_triangles_glb();
    for (auto _ : state) {
        // Loader and model are new in each iteration, like the document in
        // BM_GltfParseAndValidate, so both measurements include building and freeing the result.
        tinygltf::TinyGLTF loader;
        tinygltf::Model model;
        std::string err, warn;
        if (!loader.LoadBinaryFromMemory(&model, &err, &warn, file.data(), unsigned(file.size())))
            state.SkipWithError(err.c_str());
        benchmark::DoNotOptimize(model.accessors.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_TinyGltfLoadBinary)->Unit(benchmark::kMillisecond);
#endif

// Decoder and input are ready before the timing starts, while each import gets a new budget. The
// counter is assigned, not summed, so it shows the triangles of one import.
void import(benchmark::State& state, bool viewer) {
    set_log_threshold(log_off);
    const std::vector<uint8_t>& file = million_triangles_glb();
    auto decoder = make_gltf_decoder();
    for (auto _ : state) {
        MeshBudget budget(viewer, 1);
        Result<Scene> r = decoder->decode(file, "", budget, nullptr, nullptr);
        if (!r.ok()) state.SkipWithError(std::string(r.error()).c_str());
        else state.counters["triangles"] = double(r->indices.size() / 3);
    }
}

void BM_GltfImportThumbnail(benchmark::State& state) { import(state, false); }
void BM_GltfImportViewer(benchmark::State& state) { import(state, true); }

// Uses the variable's value without a null check, so it may run only when TW_GLTF_BENCH_INPUT is
// set; main registers it on that condition. The file is read once, before the timing.
void BM_ModelFileImport(benchmark::State& state) {
    set_log_threshold(log_off);
    const char* path = std::getenv("TW_GLTF_BENCH_INPUT");
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        state.SkipWithError("TW_GLTF_BENCH_INPUT names no readable file");
        return;
    }
    std::string folder(path);
    // "models/a.glb" gives "models", and a bare file name gives an empty folder.
    folder.resize(folder.find_last_of('/') == std::string::npos ? 0 : folder.find_last_of('/'));
    MeshDecodeOptions options;
    // The dot stays part of the extension: "models/a.glb" gives ".glb".
    options.extension = std::string_view(path).substr(std::string_view(path).find_last_of('.'));
    for (auto _ : state) {
        Result<Scene> r = mesh_decoders().decode(bytes, folder, nullptr, nullptr, options);
        if (!r.ok()) {
            state.SkipWithError(std::string(r.error()).c_str());
            break;
        }
        state.counters["triangles"] = double(r->indices.size() / 3);
        state.counters["nodes"] = double(r->nodes.size());
    }
}

}  // namespace

BENCHMARK(BM_GltfParseAndValidate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GltfImportThumbnail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GltfImportViewer)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // CPU time is counted over all threads of the process, and wall-clock time sets the number of
    // iterations, so work done on threads other than the calling one is not lost.
    if (std::getenv("TW_GLTF_BENCH_INPUT"))
        benchmark::RegisterBenchmark("BM_ModelFileImport", BM_ModelFileImport)
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
    return bench_support::main_writing_input(argc, argv, "TW_GLTF_BENCH_FILE", million_triangles_glb);
}
