// USD and Alembic import of one generated mesh of about one million
// triangles (a 708 x 708 grid of quads): as usda text, as a usdc crate and
// as an Alembic archive, beside the OBJ import of the same mesh as the
// reference. TW_USD_BENCH_FILE=PATH also writes the usdc file, for timing
// other readers on it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "import/crate_writer.h"
#include "import/ogawa_writer.h"
#include "tarnwick/base/log.h"
#include "tarnwick/import/mesh_importers.h"
#include "tarnwick/scene/mesh_budget.h"

using namespace tarnwick;

namespace {

// Builds one grid mesh as flat arrays, serialises it into four file images in memory, and times
// how long a decoder takes to turn each image back into a scene. The arrays and the images are
// function-local statics, built on first use. Each benchmark hands its image to import as an
// argument, so that work is done before the timing loop starts. The decoders therefore read the
// same topology, and their times can be compared.
constexpr int side = 708;

struct Grid {
    std::vector<float> points;
    std::vector<int32_t> counts, indices;
};

// Built once and shared by the four serialisers. There are side + 1 = 709 points along each edge,
// 502,681 in all, stored as x, y, z triples.
const Grid& grid() {
    static const Grid g = [] {
        Grid out;
        for (int y = 0; y <= side; ++y)
            for (int x = 0; x <= side; ++x)
                out.points.insert(out.points.end(), {float(x) / side, float(y) / side, 0.01f * float((x * y) % 7)});
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                // A row holds side + 1 points, so the point above a is a + 709. For x = 0, y = 1
                // the quad is 709, 710, 1419, 1418, which goes round the outline; swapping the
                // last two would give a crossed quad.
                const int32_t a = y * (side + 1) + x;
                out.counts.push_back(4);
                out.indices.insert(out.indices.end(), {a, a + 1, a + side + 2, a + side + 1});
            }
        return out;
    }();
    return g;
}

const std::string& usda() {
    static const std::string text = [] {
        const Grid& g = grid();
        std::string s = "#usda 1.0\ndef Mesh \"Grid\" {\n point3f[] points = [";
        // Points are flat, so the step is three floats. std::to_string writes six decimals, so
        // 1/708 becomes 0.001412 in the text, while the crate and the archive are given the floats
        // themselves.
        for (size_t i = 0; i < g.points.size(); i += 3)
            s += "(" + std::to_string(g.points[i]) + ", " + std::to_string(g.points[i + 1]) + ", " +
                 std::to_string(g.points[i + 2]) + "), ";
        s += "]\n int[] faceVertexCounts = [";
        for (int32_t c : g.counts) s += std::to_string(c) + ", ";
        s += "]\n int[] faceVertexIndices = [";
        for (int32_t i : g.indices) s += std::to_string(i) + ", ";
        return s + "]\n}\n";
    }();
    return text;
}

const std::vector<uint8_t>& usdc() {
    static const std::vector<uint8_t> bytes = [] {
        const Grid& g = grid();
        crate_test::CrateWriter w;
        w.spec(0, 7, {});
        // Paths are made parent first: the index returned here is the parent of the three property
        // paths below.
        const uint32_t mesh = w.path(0, "Grid");
        w.spec(mesh, 6, {{"typeName", w.inline_token("Mesh")}});
        w.spec(w.path(mesh, "points", true), 1, {{"default", w.float3s(g.points)}});
        w.spec(w.path(mesh, "faceVertexCounts", true), 1, {{"default", w.ints(g.counts, true)}});
        w.spec(w.path(mesh, "faceVertexIndices", true), 1, {{"default", w.ints(g.indices, true)}});
        return w.finish();
    }();
    return bytes;
}

const std::vector<uint8_t>& abc() {
    static const std::vector<uint8_t> bytes = [] {
        using namespace ogawa_test;
        const Grid& g = grid();
        OgawaWriter w;
        const Prop p = w.array_prop("P", pod_float, 3, {packed(g.points)});
        const Prop f = w.array_prop(".faceIndices", pod_i32, 1, {packed(g.indices)});
        const Prop c = w.array_prop(".faceCounts", pod_i32, 1, {packed(g.counts)});
        // The archive is put together from the inside out, because each call needs what the inner
        // one returned: properties, then the .geom compound, then the mesh object, then the object
        // that lists it as a child.
        const uint64_t mesh = w.object(w.compound_group({w.compound_prop(".geom", {p, f, c})}), {});
        return w.finish(w.object(0, {{"grid", "schema=AbcGeom_PolyMesh_v1", mesh}}), {{1.0, {0.0}}});
    }();
    return bytes;
}

const std::string& obj() {
    static const std::string text = [] {
        const Grid& g = grid();
        std::string s;
        for (size_t i = 0; i < g.points.size(); i += 3)
            s += "v " + std::to_string(g.points[i]) + " " + std::to_string(g.points[i + 1]) + " " +
                 std::to_string(g.points[i + 2]) + "\n";
        // OBJ counts vertices from 1, hence the + 1 on each index. The first quad, 0, 1, 710, 709,
        // is written as "f 1 2 711 710".
        for (size_t i = 0; i < g.indices.size(); i += 4)
            s += "f " + std::to_string(g.indices[i] + 1) + " " + std::to_string(g.indices[i + 1] + 1) + " " +
                 std::to_string(g.indices[i + 2] + 1) + " " + std::to_string(g.indices[i + 3] + 1) + "\n";
        return s;
    }();
    return text;
}

// Bytes is std::string for the text forms and std::vector<uint8_t> for the binary ones; both offer
// data() and size(), which is all the span needs. The span does not own the bytes, so file must
// outlive the loop, as the statics do.
template <typename Bytes>
void import(benchmark::State& state, std::unique_ptr<MeshDecoder> decoder, const Bytes& file) {
    // Set before the loop, so that log output does not become part of the measured time.
    set_log_threshold(log_off);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    for (auto _ : state) {
        // A new budget for each pass, so no state in it carries over from the pass before.
        MeshBudget budget(true, 1);
        Result<Scene> r = decoder->decode(bytes, "", budget, nullptr, nullptr);
        if (!r.ok()) state.SkipWithError(std::string(r.error()).c_str());
        else state.counters["triangles"] = double(r->indices.size() / 3);
    }
}

void BM_UsdaImport(benchmark::State& state) { import(state, make_usd_decoder(), usda()); }
void BM_UsdcImport(benchmark::State& state) { import(state, make_usd_decoder(), usdc()); }
void BM_AbcImport(benchmark::State& state) { import(state, make_abc_decoder(), abc()); }
void BM_ObjImportSameMesh(benchmark::State& state) { import(state, make_obj_decoder(), obj()); }

}  // namespace

BENCHMARK(BM_UsdaImport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UsdcImport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AbcImport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjImportSameMesh)->Unit(benchmark::kMillisecond);

// usdc is passed as a function and not called here, which leaves it to the helper to ask for the
// bytes.
int main(int argc, char** argv) { return bench_support::main_writing_input(argc, argv, "TW_USD_BENCH_FILE", usdc); }
