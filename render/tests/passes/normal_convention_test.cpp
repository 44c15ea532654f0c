// Normal maps and their convention: the readback rule, the switch's values,
// the texture list and material map as tables, then pictures of draco's
// Lantern (fetched by tools/fetch-model-samples.sh; skipped when absent):
// its normal map shows, and a copy whose map has its green channel turned
// over renders like the original once the measurement has found it out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "engine/frame/place_request.h"
#include "env/picture.h"
#include "gpu_test_support.h"
#include "passes/normal_convention/normal_convention.h"
#include "sample_pictures.h"
#include "samples.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/render/engine/modes/png_out.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"
#include "test_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::Built_Request;
using tw_render_test::difference;
using tw_render_test::Difference;
using tw_render_test::GpuTest;
using tw_render_test::Picture;

TEST(NormalConvention, ReadbackRuleOfRatioAndVote) {
    struct Case {
        float ratio, vote;
        bool down;
    };
    const Case cases[] = {{0.59f, 1.0f, true},   {0.6f, 1.0f, false},   {0.6f, -1.0f, true},
                          {1.6666666f, -0.1f, true}, {1.7f, -1.0f, false}, {1.0f, 0.0f, false},
                          {0.3f, 0.0f, true},    {1e6f, -5.0f, false}};
    for (const Case& c : cases)
        EXPECT_EQ(nconv_reads_green_down(c.ratio, c.vote), c.down) << c.ratio << " under " << c.vote;
}

TEST(NormalConvention, SwitchValuesAreExact) {
    struct Case {
        std::optional<std::string> value;
        uint32_t mode;
    };
    const Case cases[] = {{std::nullopt, Nconv_Default}, {"off", Nconv_Off}, {"0", Nconv_Off}, {"all", Nconv_All},
                          {"ALL", Nconv_Default},        {"Off", Nconv_Default}, {"", Nconv_Default},
                          {"1", Nconv_Default}};
    for (const Case& c : cases) EXPECT_EQ(normal_convention_mode_of(c.value), c.mode) << c.value.value_or("(unset)");
}

TEST(NormalConvention, TextureListAndMaterialMap) {
    // Materials' normal textures: 2 twice (a shared map), none, 0 (flag bit 0:
    // measured only in mode All), 3 (no image), 1 (flag bit 1), 7 (beyond).
    const std::vector<int32_t> normals = {2, -1, 2, 0, 3, 1, 7};
    const std::vector<uint8_t> has_image = {1, 1, 1, 0};
    const std::vector<uint32_t> flags = {1, 2, 0, 0};
    struct Case {
        uint32_t mode;
        std::vector<int32_t> list, map;
    };
    const Case cases[] = {
        {Nconv_Default, {2, 1}, {0, -1, 0, -1, -1, -2, -1}},
        {Nconv_All, {2, 0, 1}, {0, -1, 0, 1, -1, 2, -1}},
        {Nconv_Off, {}, {-1, -1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        const std::vector<int32_t> list = nconv_texture_list(normals, has_image, flags, c.mode);
        EXPECT_EQ(list, c.list) << "mode " << c.mode;
        EXPECT_EQ(nconv_material_map(normals, list, flags, c.mode), c.map) << "mode " << c.mode;
    }
}

TEST(NormalConvention, MipLevelAndResultsSize) {
    EXPECT_EQ(nconv_mip_level(1024, 11), 2u);
    EXPECT_EQ(nconv_mip_level(257, 9), 1u);
    EXPECT_EQ(nconv_mip_level(256, 9), 0u);
    EXPECT_EQ(nconv_mip_level(4096, 2), 1u);  // not enough levels: the last one
    EXPECT_EQ(nconv_mip_level(4096, 0), 0u);
    EXPECT_EQ(nconv_results_bytes(1), 2064u);
    EXPECT_EQ(nconv_results_bytes(3), 3u * 2056u + 8u);
}

// The Lantern decoded from `folder`; empty when it does not decode.
std::optional<Scene> decode_lantern(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / "Lantern.gltf";
    std::vector<uint8_t> bytes = tw_test::read_sample(file);
    if (bytes.empty()) return std::nullopt;
    MeshDecodeOptions options;
    options.extension = ".gltf";
    Result<Scene> r = mesh_decoders().decode(bytes, folder.string(), nullptr, nullptr, options);
    if (!r.ok()) return std::nullopt;
    return std::move(r.value());
}

class NormalMapPicture : public GpuTest {
protected:
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
    void before_bring_up() override { options_.normal_convention = mode; }
    Picture render(const Scene& scene, uint64_t request_id) {
        wire::RenderSettings s;
        s.output_width = s.output_height = 192;
        s.flags = 0x00740000;  // no floor, no jitter
        s.supersample = 1;
        s.bloom_intensity = 0.0f;
        s.ao_intensity = 0.0f;
        // Nearer than the default framing: the post and its lantern fill the
        // picture's height.
        Camera camera = frame_bounds_default(scene.bounds, scene.z_up != 0, 1.0f, 0.6981317f, 0);
        camera.eye.x = camera.target.x + (camera.eye.x - camera.target.x) * 0.6f;
        camera.eye.y = camera.target.y + (camera.eye.y - camera.target.y) * 0.6f;
        camera.eye.z = camera.target.z + (camera.eye.z - camera.target.z) * 0.6f;
        Built_Request req;
        const auto rig = wire::default_light_rig();
        EXPECT_TRUE(tw_render_test::write_built(req, scene, camera, s, rig, request_id));
        Picture p;
        p.w = p.h = 192;
        if (req.size) p.pixels = tw_render_test::render_picture(device(), req.view);
        return p;
    }
    // The original, the same without its normal map, and a copy whose normal
    // map has its green channel turned over (written beside a copy of the
    // glTF in a folder of its own).
    bool load() {
        const std::filesystem::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
        if (dir.empty() || !std::filesystem::exists(dir / "Lantern/glTF/Lantern.gltf")) return false;
        const std::filesystem::path source = dir / "Lantern/glTF";
        std::filesystem::copy(source, flipped_dir.path(), std::filesystem::copy_options::recursive);
        Result<Rgba8_Picture> map = decode_picture_file((source / "Lantern_normal.png").string());
        if (!map.ok()) return false;
        std::vector<uint8_t> bgra(map.value().pixels.size());
        for (size_t i = 0; i + 3 < bgra.size(); i += 4) {
            const uint8_t* p = &map.value().pixels[i];
            bgra[i] = p[2];
            bgra[i + 1] = uint8_t(255 - p[1]);
            bgra[i + 2] = p[0];
            bgra[i + 3] = p[3];
        }
        if (!write_png_bgra8((flipped_dir.path() / "Lantern_normal.png").string(), bgra, map.value().width,
                             map.value().height))
            return false;
        original = decode_lantern(source);
        flipped = decode_lantern(flipped_dir.path());
        if (!original || !flipped) return false;
        flat = *original;
        for (Material& m : flat->materials) m.normal_texture = -1;
        // Three scenes to the helper: a scene's revision names its content.
        flipped->revision = original->revision + 101;
        flat->revision = original->revision + 202;
        return true;
    }
    uint32_t mode = Nconv_Default;
    tw_test::TempDir flipped_dir;
    std::optional<Scene> original, flipped, flat;
};

#define TW_NEED_LANTERN() \
    if (!load()) GTEST_SKIP() << "draco's Lantern not found under ~/.cache/tarnwick/src (run tools/fetch-model-samples.sh)"

// The measurement's verdict is logged by the frame after it.
TEST_F(NormalMapPicture, TheMapShowsAndATurnedOverCopyIsMeasuredBack) {
    TW_NEED_LANTERN();
    tw_render_test::clear_log();
    const Picture a = render(*original, 11);
    const Picture none = render(*flat, 12);
    const Picture b = render(*flipped, 13);
    ASSERT_FALSE(a.pixels.empty());
    tw_render_test::keep_picture(a, "normal_map_lantern");
    tw_render_test::keep_picture(none, "normal_map_lantern_flat");
    tw_render_test::keep_picture(b, "normal_map_lantern_flipped");
    const Difference detail = difference(a, none, 0.01f);
    EXPECT_GT(detail.changed, size_t(a.w * a.h / 400)) << "the normal map changes nothing";
    render(*original, 14);
    EXPECT_TRUE(tw_render_test::log_contains("normal maps: 1 measured, 0 read green down; the file votes green up"))
        << tw_render_test::log_text();
    EXPECT_TRUE(tw_render_test::log_contains("normal maps: 1 measured, 1 read green down; the file votes green down"))
        << tw_render_test::log_text();

    // Switched off, a new copy of the turned-over map is read as stored,
    // and nothing is measured or logged.
    device().options.normal_convention = Nconv_Off;
    Scene unmeasured = *flipped;
    unmeasured.revision += 1000;
    render(unmeasured, 15);  // reads the last measurement back
    tw_render_test::clear_log();
    render(*original, 16);
    EXPECT_FALSE(tw_render_test::log_contains("normal maps:")) << tw_render_test::log_text();
}

// A quad facing the camera with a map of round bumps (the gradient of a
// height field), green up; `flip` turns the green channel over.
Scene bump_quad(bool flip, uint32_t revision) {
    Scene scene;
    const float h = 1.0f;
    scene.positions = std::vector<Vec3>{{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
    scene.normals = std::vector<Vec3>{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    // glTF texture space: v runs down the picture.
    scene.uvs = std::vector<Vec2>{{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    scene.indices = std::vector<uint32_t>{0, 1, 2, 0, 2, 3};
    scene.triangle_materials = std::vector<uint32_t>{0, 0};
    Material m;
    m.base_color_r = m.base_color_g = m.base_color_b = 0.8f;
    m.roughness_factor = 0.6f;
    m.normal_texture = 0;
    scene.materials.push_back(m);
    const uint32_t side = 128;
    std::vector<uint8_t> texels(size_t(side) * side * 4);
    const float pi = 3.14159265f, k = 2.0f * pi * 3.0f / float(side), amplitude = 0.5f;
    for (uint32_t row = 0; row < side; ++row)
        for (uint32_t col = 0; col < side; ++col) {
            // h = a sin(k col) sin(k row); x right, y up the picture.
            const float dx = amplitude * k * float(side) / 8.0f * std::cos(k * float(col)) * std::sin(k * float(row));
            const float dy_down = amplitude * k * float(side) / 8.0f * std::sin(k * float(col)) * std::cos(k * float(row));
            Vec3 n{-dx, dy_down, 1.0f};
            const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            const float g = flip ? -n.y / len : n.y / len;
            uint8_t* t = &texels[(size_t(row) * side + col) * 4];
            t[0] = uint8_t(std::lround((n.x / len * 0.5f + 0.5f) * 255.0f));
            t[1] = uint8_t(std::lround((g * 0.5f + 0.5f) * 255.0f));
            t[2] = uint8_t(std::lround((n.z / len * 0.5f + 0.5f) * 255.0f));
            t[3] = 255;
        }
    SceneTexture t;
    t.name = flip ? "bumps_green_down.png" : "bumps.png";
    t.texels = SharedVec<uint8_t>(std::move(texels));
    t.decoded_width = t.source_width = side;
    t.decoded_height = t.source_height = side;
    t.channels = 4;
    scene.textures.push_back(std::move(t));
    scene.bounds = Bounds{-h, -h, -0.01f, h, h, 0.01f};
    scene.has_normals = 1;
    scene.revision = revision;
    return scene;
}

TEST_F(NormalMapPicture, ATurnedOverBumpMapRendersLikeTheOriginal) {
    Camera camera;
    camera.eye = {0.0f, 0.0f, 3.2f};
    camera.target = {0.0f, 0.0f, 0.0f};
    camera.up = {0.0f, 1.0f, 0.0f};
    camera.fov_y_radians = 0.7f;
    camera.near_z = 0.1f;
    camera.far_z = 100.0f;
    const Scene up = bump_quad(false, 1), down = bump_quad(true, 2);
    // A request of its own (a request naming the same bytes is not drawn
    // again): its colour differs by a trace.
    Scene down_again = bump_quad(true, 3);
    down_again.materials[0].base_color_r += 1e-4f;
    Scene unbumped = bump_quad(false, 4);
    unbumped.materials[0].normal_texture = -1;
    auto draw = [&](const Scene& scene, uint64_t id) {
        wire::RenderSettings s;
        s.output_width = s.output_height = 96;
        s.flags = 0x00740000;
        s.supersample = 1;
        s.bloom_intensity = 0.0f;
        s.ao_intensity = 0.0f;
        const auto rig = wire::default_light_rig();
        Built_Request req;
        EXPECT_TRUE(tw_render_test::write_built(req, scene, camera, s, rig, id));
        Picture p;
        p.w = p.h = 96;
        if (req.size) p.pixels = tw_render_test::render_picture(device(), req.view);
        return p;
    };
    const Picture a = draw(up, 31), none = draw(unbumped, 32), b = draw(down, 33);
    ASSERT_FALSE(a.pixels.empty());
    tw_render_test::keep_picture(a, "normal_map_bumps");
    tw_render_test::keep_picture(b, "normal_map_bumps_green_down");
    device().options.normal_convention = Nconv_Off;
    const Picture c = draw(down_again, 34);
    tw_render_test::keep_picture(c, "normal_map_bumps_read_as_stored");
    const Difference detail = difference(a, none, 0.01f);
    const Difference measured_back = difference(a, b, 0.01f), read_as_stored = difference(a, c, 0.01f);
    EXPECT_GT(detail.changed, size_t(a.w * a.h / 4)) << "the bumps do not show";
    EXPECT_GT(read_as_stored.changed, size_t(a.w * a.h / 8)) << "turning green over changes nothing";
    EXPECT_LT(measured_back.changed, read_as_stored.changed / 10) << "the turned-over map was not measured back";
}

}  // namespace
