// A thumbnail's key-light shadow is drawn at the texels its picture needs
// (a corner of the cascade layer) rather than over the whole layer, and a
// thumbnail of more triangles than pixels draws its floor occluder, shadow
// casters, mirror and probe coverage from the coarse stream; the picture
// must stay close to the one the whole layer and the whole mesh give. Real models:
// draco's Duck and CesiumMan (fetched by tools/fetch-model-samples.sh;
// skipped with a message when absent) and a generated 10,000-triangle STL.
// A pane's frame (a wide-shadow request) is drawn as before, to the bit.
// A pane's supersampled still traces its reflections and works out its
// occlusion at the output size: its picture stays as close to the one made
// at the drawn size. And the
// still the pane settles on after its preview is the one it settled on
// without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/frame/place_request.h"
#include "gpu_test_support.h"
#include "passes/forward/scene_upload.h"
#include "samples.h"
#include "target/target.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/settle_preview.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::Built_Request;
using tw_render_test::GpuTest;

std::optional<Scene> decode(const std::vector<uint8_t>& bytes, const char* extension) {
    if (bytes.empty()) return std::nullopt;
    MeshDecodeOptions options;
    options.extension = extension;
    Result<Scene> r = mesh_decoders().decode(bytes, "", nullptr, nullptr, options);
    if (!r.ok()) return std::nullopt;
    return std::move(r.value());
}

std::optional<Scene> draco_sample(const char* relative, const char* extension = ".glb") {
    const std::filesystem::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
    if (dir.empty()) return std::nullopt;
    return decode(tw_test::read_sample(dir / relative), extension);
}

// A binary STL of a rippled height grid, 100 x 50 quads (10,000
// triangles) unless asked for more: ridges that shadow the troughs beside
// them.
std::vector<uint8_t> rippled_stl(int columns = 100, int rows = 50) {
    std::vector<uint8_t> out(80, 0);
    auto put = [&](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    const uint32_t count = uint32_t(columns * rows * 2);
    put(&count, 4);
    auto point = [&](int i, int j) {
        const float x = float(i) / float(columns) * 2.0f - 1.0f, y = float(j) / float(rows) - 0.5f;
        return std::array<float, 3>{x, y, 0.08f * std::sin(9.0f * x) * std::cos(7.0f * y)};
    };
    auto triangle = [&](std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c) {
        const float normal[3] = {};
        const uint16_t attributes = 0;
        put(normal, 12);
        put(a.data(), 12);
        put(b.data(), 12);
        put(c.data(), 12);
        put(&attributes, 2);
    };
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            triangle(point(i, j), point(i + 1, j), point(i + 1, j + 1));
            triangle(point(i, j), point(i + 1, j + 1), point(i, j + 1));
        }
    return out;
}

// A GLB of `nodes` nodes in a square layout, each with a mesh of its own
// (a rippled grid of columns x rows quads, positions and 32-bit indices),
// as the race's 1,024-node model is written.
std::vector<uint8_t> tiles_glb(int nodes, int columns, int rows) {
    std::vector<uint8_t> bin;
    auto put = [&](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bin.insert(bin.end(), b, b + n);
    };
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= columns; ++i) {
            const float x = float(i) / float(columns) * 2.0f - 1.0f, z = float(j) / float(rows) * 1.6f - 0.8f;
            const float y = 0.08f * std::sin(x * 9.0f) * std::cos(z * 7.0f) + 0.15f * std::exp(-4.0f * (x * x + z * z));
            const float p[3] = {x, y, z};
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], p[a]);
                hi[a] = std::max(hi[a], p[a]);
            }
            put(p, 12);
        }
    const size_t positions_bytes = bin.size();
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            const uint32_t a = uint32_t(j * (columns + 1) + i), b = a + 1, c = a + uint32_t(columns) + 1, d = c + 1;
            const uint32_t corners[6] = {a, c, b, b, c, d};
            put(corners, sizeof corners);
        }
    const size_t indices_bytes = bin.size() - positions_bytes;
    const int vertices = (columns + 1) * (rows + 1), index_count = columns * rows * 6;
    const int side = int(std::ceil(std::sqrt(double(nodes))));
    // Every mesh reads the one grid through views of its own.
    std::string views, accessors, meshes, node_list, scene_nodes;
    for (int n = 0; n < nodes; ++n) {
        const char* comma = n ? "," : "";
        views += fmt::format("{}{{\"buffer\":0,\"byteOffset\":0,\"byteLength\":{}}},{{\"buffer\":0,"
                             "\"byteOffset\":{},\"byteLength\":{}}}",
                             comma, positions_bytes, positions_bytes, indices_bytes);
        accessors += fmt::format("{}{{\"bufferView\":{},\"componentType\":5126,\"count\":{},\"type\":\"VEC3\","
                                 "\"min\":[{},{},{}],\"max\":[{},{},{}]}},{{\"bufferView\":{},"
                                 "\"componentType\":5125,\"count\":{},\"type\":\"SCALAR\"}}",
                                 comma, 2 * n, vertices, lo[0], lo[1], lo[2], hi[0], hi[1], hi[2], 2 * n + 1,
                                 index_count);
        meshes += fmt::format("{}{{\"primitives\":[{{\"attributes\":{{\"POSITION\":{}}},\"indices\":{}}}]}}",
                              comma, 2 * n, 2 * n + 1);
        const int x = n % side, z = n / side;
        node_list += fmt::format("{}{{\"mesh\":{},\"translation\":[{},0,{}]}}", comma, n,
                                 2.1 * (x - side / 2.0), 1.7 * (z - side / 2.0));
        scene_nodes += fmt::format("{}{}", comma, n);
    }
    std::string json = fmt::format(
        "{{\"asset\":{{\"version\":\"2.0\"}},\"scene\":0,\"scenes\":[{{\"nodes\":[{}]}}],\"nodes\":[{}],"
        "\"meshes\":[{}],\"buffers\":[{{\"byteLength\":{}}}],\"bufferViews\":[{}],\"accessors\":[{}]}}",
        scene_nodes, node_list, meshes, bin.size(), views, accessors);
    while (json.size() % 4) json += ' ';
    while (bin.size() % 4) bin.push_back(0);
    std::vector<uint8_t> out;
    auto word = [&](uint32_t v) {
        const auto* b = reinterpret_cast<const uint8_t*>(&v);
        out.insert(out.end(), b, b + 4);
    };
    word(0x46546C67u);  // "glTF"
    word(2);
    word(uint32_t(12 + 8 + json.size() + 8 + bin.size()));
    word(uint32_t(json.size()));
    word(0x4E4F534Au);  // "JSON"
    out.insert(out.end(), json.begin(), json.end());
    word(uint32_t(bin.size()));
    word(0x004E4942u);  // "BIN\0"
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
}

struct Model {
    const char* name;
    std::optional<Scene> scene;
};

const std::vector<Model>& models() {
    static const std::vector<Model> list = [] {
        std::vector<Model> m;
        m.push_back({"Duck", draco_sample("KhronosSampleModels/Duck/glTF_Binary/Duck.glb")});
        m.push_back({"CesiumMan", draco_sample("CesiumMan/glTF_Binary/CesiumMan.glb")});
        m.push_back({"rippled STL", decode(rippled_stl(), ".stl")});
        return m;
    }();
    return list;
}

// A thumbnail's request: 256 px, supersampled twice, the floor and the
// default rig, neither wide-shadow bit (a quick render clears them).
wire::RenderSettings thumbnail_settings() {
    wire::RenderSettings s;
    s.output_width = s.output_height = 256;
    s.supersample = 2;
    s.flags &= ~0x20001u;
    return s;
}

// How far apart two BGRA pictures are, over the colour channels.
struct Difference {
    double mean = 0;      // levels of 255
    double within_8 = 0;  // share of pixels with no channel more than 8 levels apart
    bool identical = false;
};

Difference difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Difference d;
    d.identical = a == b;
    const size_t pixels = a.size() / 4;
    uint64_t sum = 0, close = 0;
    for (size_t p = 0; p < pixels; ++p) {
        int worst = 0;
        for (size_t ch = 0; ch < 3; ++ch) {
            const int e = std::abs(int(a[p * 4 + ch]) - int(b[p * 4 + ch]));
            sum += uint64_t(e);
            worst = std::max(worst, e);
        }
        if (worst <= 8) ++close;
    }
    d.mean = pixels ? double(sum) / double(pixels * 3) : 0;
    d.within_8 = pixels ? double(close) / double(pixels) : 0;
    return d;
}

// What a frame drew: its picture, the texels of a side of the cascade
// layer, and the triangles of the coarse stream its passes drew (0: the
// whole mesh).
struct Drawn {
    std::vector<uint8_t> pixels;
    uint32_t texels = 0;
    uint64_t coarse_triangles = 0;
    uint32_t reflection_scale = 0;  // drawn pixels a side per reflection result pixel
};

class ThumbnailShadow : public GpuTest {
protected:
    void TearDown() override {
        placed_destroy();
        device().options.thumbnail_shadow = true;
        device().options.thumbnail_passes = true;
        GpuTest::TearDown();
    }
    // The picture of a fresh helper frame, and the texels of a side of
    // the cascade layer it was drawn in.
    std::vector<uint8_t> render(const Scene& scene, const wire::RenderSettings& settings, bool fitted,
                                uint32_t& texels) {
        Drawn d = draw(scene, settings, fitted, true);
        texels = d.texels;
        return std::move(d.pixels);
    }
    // `budget` 0 keeps the request's own sample budget.
    Drawn draw(const Scene& scene, const wire::RenderSettings& settings, bool fitted_shadow, bool coarse_passes,
               uint32_t budget = 0) {
        placed_destroy();
        device().options.thumbnail_shadow = fitted_shadow;
        device().options.thumbnail_passes = coarse_passes;
        return next_frame(scene, settings, budget);
    }
    // A frame of the same helper as the one before, and whether it was a
    // settle preview.
    Drawn next_frame(const Scene& scene, const wire::RenderSettings& settings, uint32_t budget = 0,
                     bool* settle_preview = nullptr) {
        const Camera camera = frame_bounds_default(scene.bounds, scene.z_up != 0, 1.0f, 0.6981317f, 0);
        Built_Request req;
        EXPECT_TRUE(tw_render_test::write_built(req, scene, camera, settings));
        if (budget) req.view.header.sample_budget = budget;
        std::vector<uint8_t> pixels(size_t(settings.output_width) * settings.output_height * 4, 0);
        Place_Outputs out;
        out.picture_bgra = pixels;
        out.settle_preview = settle_preview;
        EXPECT_EQ(place_request(device(), req.view, out), Vk_Error::None);
        Render_Target* target = nullptr;
        EXPECT_EQ(render_target_create(device(), target), Vk_Error::None);
        Drawn d;
        d.texels = target ? target->forward.shadow.cascades.resolution : 0;
        const Coarse_Stream* coarse = target ? coarse_stream_of(target->forward.scene) : nullptr;
        d.coarse_triangles = coarse ? coarse->triangles : 0;
        d.reflection_scale = target ? target->frame.ssr.scale : 0;
        d.pixels = std::move(pixels);
        return d;
    }
};

// The thumbnail's shadow at its own texels against the whole layer: a mean
// difference of at most 2 levels and 99% of pixels within 8 levels, and
// the smaller layer really drawn.
TEST_F(ThumbnailShadow, ThumbnailPicturesStayCloseToTheWholeLayersPicture) {
    ASSERT_TRUE(models().back().scene) << "the generated STL did not decode";
    for (const Model& m : models()) {
        SCOPED_TRACE(m.name);
        if (!m.scene) {
            std::printf("%s not at hand (run tools/fetch-model-samples.sh); skipped\n", m.name);
            continue;
        }
        uint32_t whole = 0, fitted = 0;
        const std::vector<uint8_t> full = render(*m.scene, thumbnail_settings(), false, whole);
        const std::vector<uint8_t> reduced = render(*m.scene, thumbnail_settings(), true, fitted);
        EXPECT_EQ(whole, cascade_map_size);
        EXPECT_LT(fitted, whole);
        const Difference d = difference(full, reduced);
        std::printf("%s: layer %u of %u texels, mean difference %.3f levels, %.3f%% of pixels within 8\n", m.name,
                    fitted, whole, d.mean, 100.0 * d.within_8);
        EXPECT_LE(d.mean, 2.0);
        EXPECT_GE(d.within_8, 0.99);
    }
}

// A pane's frame asks for wide shadows (bit 17): it keeps the whole layer
// and its picture, whatever the thumbnail switch says; so does a capture's
// large frame.
TEST_F(ThumbnailShadow, PaneFramesKeepTheWholeLayer) {
    ASSERT_TRUE(models().back().scene) << "the generated STL did not decode";
    const Scene& scene = *models().back().scene;
    struct Case {
        const char* what;
        uint32_t side;
        uint32_t supersample;
    };
    for (const Case& c : {Case{"pane", 256, 1}, Case{"capture", 1024, 1}}) {
        SCOPED_TRACE(c.what);
        wire::RenderSettings s = thumbnail_settings();
        s.output_width = s.output_height = c.side;
        s.supersample = c.supersample;
        s.flags |= 0x20000u;
        uint32_t off = 0, on = 0;
        const std::vector<uint8_t> before = render(scene, s, false, off);
        const std::vector<uint8_t> after = render(scene, s, true, on);
        EXPECT_EQ(off, cascade_map_size);
        EXPECT_EQ(on, cascade_map_size);
        EXPECT_TRUE(difference(before, after).identical);
    }
}

// The thumbnail race's models of more triangles than a 256 px thumbnail has
// pixels: its rippled grids of a million and of 100,000 triangles (as its
// STLs), its 1,024 nodes, and draco's DragonAttenuation and bunny.
const std::vector<Model>& large_models() {
    static const std::vector<Model> list = [] {
        std::vector<Model> m;
        m.push_back({"rippled STL of 1,000,000 triangles", decode(rippled_stl(1000, 500), ".stl")});
        m.push_back({"1,024 nodes of 1,024 triangles", decode(tiles_glb(1024, 32, 16), ".glb")});
        m.push_back({"rippled STL of 100,000 triangles", decode(rippled_stl(250, 200), ".stl")});
        m.push_back({"DragonAttenuation",
                     draco_sample("KhronosSampleModels/DragonAttenuation/glTF_Binary/DragonAttenuation.glb")});
        m.push_back({"bun_zipper", draco_sample("bun_zipper.ply", ".ply")});
        return m;
    }();
    return list;
}

// A thumbnail of more triangles than pixels against the whole mesh's
// picture: the same bounds as the shadow layer's, and the coarse stream
// really drawn (fewer triangles than the mesh) where the rule takes it.
TEST_F(ThumbnailShadow, CoarsePassesStayCloseToTheWholeMeshsPicture) {
    for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(large_models()[i].scene) << large_models()[i].name << " did not decode";
    for (const Model& m : large_models()) {
        SCOPED_TRACE(m.name);
        if (!m.scene) {
            std::printf("%s not at hand (run tools/fetch-model-samples.sh); skipped\n", m.name);
            continue;
        }
        const Drawn whole = draw(*m.scene, thumbnail_settings(), true, false);
        const Drawn coarse = draw(*m.scene, thumbnail_settings(), true, true);
        EXPECT_EQ(whole.coarse_triangles, 0u);
        const uint64_t triangles = m.scene->indices.size() / 3;
        // The generated grids are thinned; a sample whose triangles are
        // about its pixels' size keeps too many to be worth a stream.
        if (&m - large_models().data() < 3) {
            EXPECT_GT(coarse.coarse_triangles, 0u);
            EXPECT_LE(coarse.coarse_triangles * 4, triangles * 3);
        }
        const Difference d = difference(whole.pixels, coarse.pixels);
        std::printf("%s: %llu of %llu triangles, mean difference %.3f levels, %.3f%% of pixels within 8\n", m.name,
                    static_cast<unsigned long long>(coarse.coarse_triangles),
                    static_cast<unsigned long long>(triangles), d.mean, 100.0 * d.within_8);
        EXPECT_LE(d.mean, 2.0);
        EXPECT_GE(d.within_8, 0.99);
    }
}

// A pane's frame and a capture-sized one of the million triangles draw the
// whole mesh, to the bit, whatever the switch says.
TEST_F(ThumbnailShadow, PaneFramesKeepTheWholeMesh) {
    ASSERT_TRUE(large_models().front().scene) << "the generated STL did not decode";
    const Scene& scene = *large_models().front().scene;
    for (const uint32_t side : {256u, 1024u}) {
        SCOPED_TRACE(side);
        wire::RenderSettings s = thumbnail_settings();
        s.output_width = s.output_height = side;
        s.supersample = 1;
        s.flags |= 0x20000u;
        const Drawn off = draw(scene, s, true, false);
        const Drawn on = draw(scene, s, true, true);
        EXPECT_EQ(on.coarse_triangles, 0u);
        EXPECT_TRUE(difference(off.pixels, on.pixels).identical);
    }
}

// A pane's still as the pane asks it (wide shadows, supersampled twice, two
// samples, so that the second reflects the first) with its screen-space
// reflections traced and filtered at the output size against the drawn
// size: within the thumbnail's bounds on the race's models.
// The models a pane's still is tried on: the thumbnail's, the race's
// 100,000-triangle grid and draco's DragonAttenuation; those not at hand
// are left out with a message.
std::vector<const Model*> still_models() {
    std::vector<const Model*> list;
    for (const Model& m : models()) list.push_back(&m);
    for (const size_t i : {size_t(2), size_t(3)}) list.push_back(&large_models()[i]);
    std::vector<const Model*> at_hand;
    for (const Model* m : list) {
        if (m->scene) at_hand.push_back(m);
        else std::printf("%s not at hand (run tools/fetch-model-samples.sh); skipped\n", m->name);
    }
    return at_hand;
}

class SupersampledStill : public ThumbnailShadow {
protected:
    void TearDown() override {
        device().options.ssr_output_size = true;
        device().options.ao_output_size = true;
        ThumbnailShadow::TearDown();
    }
    std::vector<uint8_t> draw_still(const Scene& scene, bool reflections_at_output_size) {
        device().options.ssr_output_size = reflections_at_output_size;
        wire::RenderSettings s = thumbnail_settings();
        s.flags |= 0x20000u;
        Drawn d = draw(scene, s, true, true, 2);
        EXPECT_EQ(d.reflection_scale, reflections_at_output_size ? 2u : 1u);
        return std::move(d.pixels);
    }
};

TEST_F(SupersampledStill, ReflectionsAtTheOutputSizeStayCloseToTheDrawnSizes) {
    for (const Model* m : still_models()) {
        SCOPED_TRACE(m->name);
        const std::vector<uint8_t> drawn = draw_still(*m->scene, false);
        const std::vector<uint8_t> output = draw_still(*m->scene, true);
        const Difference d = difference(drawn, output);
        std::printf("%s: mean difference %.3f levels, %.3f%% of pixels within 8\n", m->name, d.mean,
                    100.0 * d.within_8);
        EXPECT_LE(d.mean, 2.0);
        EXPECT_GE(d.within_8, 0.99);
    }
}

// The same still at a 640 x 640 output (drawn at 1280 x 1280: above 512 a
// side the occlusion of a still at its output size otherwise works at the
// drawn size) with its occlusion worked out at the output size against the
// drawn size: within the same bounds.
TEST_F(SupersampledStill, OcclusionAtTheOutputSizeStaysCloseToTheDrawnSizes) {
    for (const Model* m : still_models()) {
        SCOPED_TRACE(m->name);
        wire::RenderSettings s = thumbnail_settings();
        s.flags |= 0x20000u;
        s.output_width = s.output_height = 640;
        device().options.ao_output_size = false;
        const Drawn drawn = draw(*m->scene, s, true, true, 2);
        device().options.ao_output_size = true;
        const Drawn output = draw(*m->scene, s, true, true, 2);
        const Difference d = difference(drawn.pixels, output.pixels);
        std::printf("%s: occlusion at the output size, mean difference %.3f levels, %.3f%% of pixels within 8\n",
                    m->name, d.mean, 100.0 * d.within_8);
        // The switch reached the frame: the two pictures are not the same.
        EXPECT_FALSE(d.identical);
        EXPECT_LE(d.mean, 2.0);
        EXPECT_GE(d.within_8, 0.99);
    }
}

// The pane's still after a drag, asked with its settle preview: the
// preview (every pass at one sample) is nearer the still than the moving
// frame of the same view, and the still that follows it is, to the bit,
// the still a drag ends on without one. On the glass dragon the switch
// from the moving frame to the still wrote the ground's set while the
// still's first sample was in flight (the validation layer's count).
TEST_F(SupersampledStill, TheStillAfterItsPreviewIsTheStillAfterAMove) {
    for (const Model* m : still_models()) {
        SCOPED_TRACE(m->name);
        wire::RenderSettings still = thumbnail_settings();
        still.flags |= 0x20000u;
        wire::RenderSettings moving = still, previewed = still;
        moving.interaction = 3;
        previewed.interaction = wire::INTERACTION_SETTLE_PREVIEW;
        const Drawn moved = draw(*m->scene, moving, true, true, 1);
        const Drawn today = next_frame(*m->scene, still, 2);
        draw(*m->scene, moving, true, true, 1);
        bool preview = false, again = true;
        const Drawn first = next_frame(*m->scene, previewed, 2, &preview);
        const Drawn settled = next_frame(*m->scene, previewed, 2, &again);
        EXPECT_TRUE(preview);
        EXPECT_FALSE(again);
        const Difference a = difference(today.pixels, moved.pixels), p = difference(today.pixels, first.pixels);
        std::printf("%s: from the still, the moving frame %.3f levels (%.3f%% of pixels within 8), the preview "
                    "%.3f (%.3f%%)\n",
                    m->name, a.mean, 100.0 * a.within_8, p.mean, 100.0 * p.within_8);
        EXPECT_LT(p.mean, a.mean);
        EXPECT_GT(p.within_8, a.within_8);
        EXPECT_TRUE(difference(today.pixels, settled.pixels).identical);
    }
}

}  // namespace
