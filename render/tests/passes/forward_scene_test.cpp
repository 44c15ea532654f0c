// The forward scene: batches regrouped from the request's triangles, and the
// upload of a small scene on the real device (buffers, material sets with
// their defaults, pipelines, a draw with coverage, reuse and teardown).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "engine/frame/frame_environment.h"
#include "env/backdrops.h"
#include "gpu/platform.h"
#include "gpu/vk_dispatch.h"
#include "gpu_test_support.h"
#include "passes/common/backdrop.h"
#include "passes/forward/forward_sets.h"
#include "passes/forward/scene_upload.h"
#include "target/target.h"
#include "tarnwick/base/sys.h"
#include "tarnwick/wire/writer/writer.h"
#include "test_support.h"
#include "wire/request_reader.h"

namespace tarnwick::render {
namespace {

using tw_render_test::GpuTest;
using tw_render_test::half_to_float;

struct Batch_Want {
    uint32_t object, material, first_index, index_count;
};

struct Batch_Case {
    const char* name;
    uint32_t vertices;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> triangle_materials;
    uint32_t materials;
    std::vector<std::pair<uint32_t, uint32_t>> object_triangles;  // first, count
    std::vector<Batch_Want> batches;
    std::vector<uint32_t> first_batch;
    std::vector<uint32_t> triangle_ids;
};

TEST(DrawBatches, GroupByObjectThenMaterial) {
    const Batch_Case cases[] = {
        {"a short material list leaves the rest on material 0",
         4, {0, 1, 2, 1, 2, 3, 0, 2, 3}, {1}, 2, {},
         {{0, 0, 0, 6}, {0, 1, 6, 3}}, {0}, {1, 2, 0}},
        {"a material past the slots is not drawn",
         4, {0, 1, 2, 1, 2, 3}, {0, 5}, 2, {},
         {{0, 0, 0, 3}}, {0}, {0}},
        {"no materials: one slot",
         3, {0, 1, 2, 2, 1, 0}, {}, 0, {},
         {{0, 0, 0, 6}}, {0}, {0, 1}},
        {"a triangle naming a vertex past the streams is dropped",
         3, {0, 1, 2, 0, 1, 3, 2, 1, 0}, {}, 1, {},
         {{0, 0, 0, 6}}, {0}, {0, 2}},
        {"overlapping objects: the later owns; an empty object still has its first batch",
         4, {0, 1, 2, 1, 2, 3, 0, 2, 3}, {}, 1, {{0, 3}, {5, 1}, {1, 2}},
         {{0, 0, 0, 3}, {2, 0, 3, 6}}, {0, 1, 1}, {0, 1, 2}},
    };
    for (const Batch_Case& c : cases) {
        const std::vector<float> positions(size_t(c.vertices) * 3, 0.0f);
        const std::vector<wire::MaterialRecord> materials(c.materials);
        std::vector<wire::ObjectRecord> objects;
        for (auto [first, count] : c.object_triangles) {
            wire::ObjectRecord o;
            o.first_triangle = first;
            o.triangle_count = count;
            objects.push_back(o);
        }
        Request_View r;
        r.positions = positions;
        r.indices = c.indices;
        r.triangle_materials = c.triangle_materials;
        r.materials = materials;
        r.objects = objects;
        Forward_Scene scene;
        const std::vector<uint32_t> list = build_batches(scene, r);
        ASSERT_EQ(scene.batches.size(), c.batches.size()) << c.name;
        for (size_t i = 0; i < c.batches.size(); ++i) {
            EXPECT_EQ(scene.batches[i].object, c.batches[i].object) << c.name << " batch " << i;
            EXPECT_EQ(scene.batches[i].material, c.batches[i].material) << c.name << " batch " << i;
            EXPECT_EQ(scene.batches[i].first_index, c.batches[i].first_index) << c.name << " batch " << i;
            EXPECT_EQ(scene.batches[i].index_count, c.batches[i].index_count) << c.name << " batch " << i;
        }
        EXPECT_EQ(scene.first_batch, c.first_batch) << c.name;
        EXPECT_EQ(scene.batched_triangles, c.triangle_ids) << c.name;
        ASSERT_EQ(list.size(), 3 * c.triangle_ids.size()) << c.name;
        for (size_t t = 0; t < c.triangle_ids.size(); ++t)
            for (size_t k = 0; k < 3; ++k)
                EXPECT_EQ(list[3 * t + k], c.indices[3 * c.triangle_ids[t] + k]) << c.name;
        for (uint32_t v : list) EXPECT_LT(v, c.vertices) << c.name;
    }
}

TEST(DrawBatches, FlagsFeaturesAndBoxes) {
    const std::vector<float> positions = {0, 0, 0, 2, 0, 0, 0, 3, 0, 5, 5, 5};
    const std::vector<uint32_t> indices = {0, 1, 2, 1, 2, 3};
    const std::vector<uint32_t> triangle_materials = {0, 1};
    std::vector<wire::MaterialRecord> materials(2);
    materials[0].double_sided = 1;
    materials[0].emissive_r = materials[0].emissive_g = materials[0].emissive_b = 1.0f;
    materials[0].emissive_strength = 1.0f;
    materials[0].clearcoat_factor = 0.5f;
    materials[1].transmission_factor = 0.5f;
    materials[1].sheen_color_r = 0.1f;
    materials[1].specular_factor = 0.5f;
    Request_View r;
    r.positions = positions;
    r.indices = indices;
    r.triangle_materials = triangle_materials;
    r.materials = materials;
    Forward_Scene scene;
    build_batches(scene, r);
    ASSERT_EQ(scene.batches.size(), 2u);
    const Draw_Batch &a = scene.batches[0], &b = scene.batches[1];
    EXPECT_TRUE(a.two_sided);
    EXPECT_FALSE(a.blended);
    EXPECT_TRUE(a.emissive);
    EXPECT_EQ(a.features, uint32_t(Clearcoat));
    EXPECT_TRUE(b.two_sided);
    EXPECT_TRUE(b.blended);
    EXPECT_FALSE(b.emissive);
    EXPECT_EQ(b.features, uint32_t(Sheen | Specular));
    EXPECT_TRUE(scene.is_static);
    EXPECT_EQ(a.local_box, (Box6{0, 0, 0, 2, 3, 0}));
    EXPECT_EQ(b.world_box, (Box6{0, 0, 0, 5, 5, 5}));

    // With skin entries the boxes stay empty.
    const std::vector<wire::SkinVertex> skin(4);
    r.skin = skin;
    build_batches(scene, r);
    EXPECT_FALSE(scene.is_static);
    EXPECT_GT(scene.batches[0].local_box[0], scene.batches[0].local_box[3]);
}

// A large list is bounded in bands on the workers: the joined box is the
// box of one pass over all of it, NaN sides and values included (a band all
// NaN on an axis, a NaN at a band's start, the extremes in the last band).
TEST(PositionsBounds, BandsJoinAsOnePass) {
    const size_t n = 700'000;
    std::vector<float> p(3 * n);
    for (size_t v = 0; v < n; ++v) {
        p[3 * v] = v < 300'000 ? NAN : float(v % 1000);
        p[3 * v + 1] = float(v % 97) - 40.0f;
        p[3 * v + 2] = v % 262'144 == 0 ? NAN : float(v % 13);
    }
    p[3 * (n - 1) + 1] = -1000.0f;
    p[3 * (n - 2) + 2] = 2000.0f;
    Box6 one = {p[0], p[1], p[2], p[0], p[1], p[2]};
    for (size_t v = 1; v < n; ++v)
        for (size_t a = 0; a < 3; ++a) {
            const float x = p[3 * v + a];
            if (std::isnan(one[a]) || x < one[a]) one[a] = x;
            if (std::isnan(one[a + 3]) || x > one[a + 3]) one[a + 3] = x;
        }
    const Box6 banded = positions_bounds(p);
    EXPECT_EQ(banded, one);
    EXPECT_EQ(banded, (Box6{0.0f, -1000.0f, 0.0f, 999.0f, 56.0f, 2000.0f}));
    // Every x NaN: that side stays NaN, as one pass leaves it.
    for (size_t v = 0; v < n; ++v) p[3 * v] = NAN;
    const Box6 all_nan = positions_bounds(p);
    EXPECT_TRUE(std::isnan(all_nan[0]) && std::isnan(all_nan[3]));
    EXPECT_EQ(all_nan[1], -1000.0f);
}

TEST(OpaqueDraws, WireframeLineWidth) {
    struct Case {
        float width;
        uint32_t render_width, output_width;
        float want;
    };
    const Case cases[] = {{0, 100, 0, 1.5f}, {-3, 100, 100, 1.5f}, {30, 100, 0, 12}, {0.5f, 100, 0, 1},
                          {2, 2000, 1000, 4}, {3, 500, 500, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(wireframe_line_width(c.width, c.render_width, c.output_width), c.want) << c.width;
}

// A request of a small scene as the viewer writes it, read back by the
// helper's reader.
struct Written_Request {
    std::vector<uint8_t> bytes;
    Request_View view;
    Request_Scratch scratch;
};

Scene quad_scene(bool textured) {
    Scene s;
    s.positions = std::vector<Vec3>{{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    s.normals = std::vector<Vec3>{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    s.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    s.indices = std::vector<uint32_t>{0, 1, 2, 0, 2, 3};
    Material red;
    red.base_color_r = 1.0f;
    red.base_color_g = 0.25f;
    red.base_color_b = 0.0f;
    Material plain;
    red.double_sided = plain.double_sided = 0;
    if (textured) {
        plain.base_color_texture = 0;
        SceneTexture t;
        t.name = "grey";
        t.texels = std::vector<uint8_t>(4 * 4 * 4, 128);
        t.decoded_width = t.source_width = 4;
        t.decoded_height = t.source_height = 4;
        t.channels = 4;
        t.flags = SCENE_TEXTURE_COLOUR;
        s.textures.push_back(std::move(t));
    }
    s.materials = {red, plain};
    s.triangle_materials = std::vector<uint32_t>{0, 1};
    s.revision = 1;
    return s;
}

void write_and_read(const Scene& scene, Written_Request& out, float eye_z = 3.0f) {
    wire::RenderSettings settings;
    settings.output_width = 32;
    settings.output_height = 32;
    Camera camera;
    camera.eye = {0, 0, eye_z};
    camera.target = {0, 0, 0};
    camera.up = {0, 1, 0};
    camera.fov_y_radians = 1.0f;
    camera.near_z = 0.1f;
    camera.far_z = 100.0f;
    const auto rig = wire::default_light_rig();
    const std::vector<wire::LightRecord> lights(rig.begin(), rig.end());
    out.bytes = wire::write_request({.scene = scene, .camera = camera, .settings = settings, .lights = lights,
                                     .request_id = 1, .sample_budget = 1});
    ASSERT_FALSE(out.bytes.empty());
    ASSERT_EQ(read_request(out.bytes, nullptr, out.view, out.scratch), Parse_Error::None);
}

// What a full upload leaves with the pass besides the scene.
void release_pass_buffers(Forward_Pass& f, Gpu_Allocator& a) {
    forward_defaults_destroy(f.defaults, a);
    thin_walls_release(f.thin_walls, a);
    light_buffer_release(f.light_buffer, a);
    cluster_grid_release(f.cluster_grid, a);
    gpu_buffer_destroy(a, f.frame_constants);
    floor_occluder_release(f.floor_occluder);
    landscape_release(f.landscape);
}

class Forward_Scene_Gpu : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        ASSERT_EQ(render_target_create(device(), target), Vk_Error::None);
        context = &context_acquire(target->pool);
        ASSERT_EQ(context_ensure_size(target->pool, *context, 32, 32, 0, 0), Vk_Error::None);
    }
    void TearDown() override {
        if (target && context) context_release(target->pool, *context);
        render_target_destroy();
        GpuTest::TearDown();
    }
    Render_Target* target = nullptr;
    Render_Context* context = nullptr;
};

TEST_F(Forward_Scene_Gpu, UploadsAPlainSceneAndReusesIt) {
    Forward_Pass& f = target->forward;
    const uint64_t live_before = target->allocator.live_bytes;
    const Scene scene = quad_scene(true);
    Written_Request r;
    write_and_read(scene, r);
    ASSERT_EQ(place_scene_resources(f, *context, r.view), Vk_Error::None);
    const Forward_Scene& s = f.scene;
    EXPECT_TRUE(scene_resident(f, r.view.header.scene_id));
    EXPECT_FALSE(scene_resident(f, r.view.header.scene_id + 1));
    EXPECT_EQ(s.position_buffer.size, 4u * 12);
    EXPECT_EQ(s.attribute_buffer.size, 4u * 36);
    EXPECT_EQ(s.index_buffer.size, 6u * 4);
    EXPECT_EQ(s.material_buffer.size, 2u * 768);
    EXPECT_EQ(s.object_buffer.size, 112u);
    ASSERT_EQ(s.batches.size(), 2u);
    EXPECT_EQ(s.material_sets.size(), 2u);
    // The upload started the batches' pipelines without waiting; the
    // frame's first draw takes them. Single-sided materials: the other side
    // waits for a draw that needs it.
    EXPECT_TRUE(s.pipelines_pending);
    ASSERT_EQ(batch_pipelines_take(f), Vk_Error::None);
    EXPECT_FALSE(s.pipelines_pending);
    for (const Draw_Batch& b : s.batches) {
        EXPECT_NE(b.pipelines[Single_Sided], VK_NULL_HANDLE);
        EXPECT_EQ(b.pipelines[Two_Sided], VK_NULL_HANDLE);
    }
    // Same features: the batches share their pipelines.
    EXPECT_EQ(s.batches[0].pipelines[Single_Sided], s.batches[1].pipelines[Single_Sided]);
    ASSERT_EQ(s.textures.size(), 1u);
    EXPECT_NE(s.textures[0].view, VK_NULL_HANDLE);
    const std::array<float, 6> box = scene_box(f);
    EXPECT_FLOAT_EQ(box[0], -1.0f);
    EXPECT_FLOAT_EQ(box[4], 1.0f);

    // Texture views: the base map is the scene's texture; an index past the
    // textures, -1, and every slot of material 0 take the defaults.
    std::vector<wire::MaterialRecord> materials(r.view.materials.begin(), r.view.materials.end());
    materials[1].normal_texture = 7;
    materials[1].emissive_texture = -1;
    Request_View edited = r.view;
    edited.materials = materials;
    const auto with_map = material_texture_views(f, edited, 1);
    EXPECT_EQ(with_map[0], s.textures[0].view);
    EXPECT_EQ(with_map[2], f.defaults.flat_normal.view);
    EXPECT_EQ(with_map[3], f.defaults.srgb_white.view);  // binding 5, emissive
    const auto plain = material_texture_views(f, r.view, 0);
    EXPECT_EQ(plain[0], f.defaults.srgb_white.view);
    EXPECT_EQ(plain[15], f.defaults.anisotropy.view);
    const auto past = material_texture_views(f, r.view, 5);
    EXPECT_EQ(past[3], f.defaults.srgb_white.view);
    EXPECT_EQ(past[4], f.defaults.data_white.view);  // binding 6, occlusion

    // The same request again: nothing is allocated or rebuilt.
    const VkBuffer positions = s.position_buffer.buffer;
    const uint64_t live_uploaded = target->allocator.live_bytes;
    ASSERT_EQ(place_scene_resources(f, *context, r.view), Vk_Error::None);
    EXPECT_EQ(s.position_buffer.buffer, positions);
    EXPECT_EQ(target->allocator.live_bytes, live_uploaded);

    // A changed material restages in place and raises the generation.
    const uint64_t generation = s.material_generation;
    std::vector<wire::MaterialRecord> recoloured(r.view.materials.begin(), r.view.materials.end());
    recoloured[0].base_color_g = 0.75f;
    Request_View changed = r.view;
    changed.materials = recoloured;
    ASSERT_EQ(place_scene_resources(f, *context, changed), Vk_Error::None);
    EXPECT_EQ(s.position_buffer.buffer, positions);
    EXPECT_EQ(s.material_generation, generation + 1);

    // Teardown leaves nothing of the scene allocated (the defaults, the
    // thin-walls placeholder, the light buffer, the cluster grid, the frame
    // constants, the floor occluder and the landscape stay with the pass).
    scene_destroy(f);
    EXPECT_FALSE(scene_resident(f, r.view.header.scene_id));
    EXPECT_FALSE(f.scene.uploaded);
    const uint64_t pass_bytes = live_uploaded - live_before;
    EXPECT_LT(target->allocator.live_bytes, live_uploaded);
    release_pass_buffers(f, target->allocator);
    EXPECT_EQ(target->allocator.live_bytes, live_before) << pass_bytes;
    scene_destroy(f);  // harmless on an empty record
}

TEST_F(Forward_Scene_Gpu, RefusesBadTexturesAndTooFewIndices) {
    Forward_Pass& f = target->forward;
    const uint64_t live_before = target->allocator.live_bytes;
    Written_Request r;
    write_and_read(quad_scene(true), r);
    ASSERT_EQ(r.view.textures.size(), 1u);

    // A texture whose byte count is not width x height x 4.
    std::vector<wire::TextureRecord> textures(r.view.textures.begin(), r.view.textures.end());
    textures[0].width = 3;
    Request_View bad = r.view;
    bad.textures = textures;
    EXPECT_EQ(place_scene_resources(f, *context, bad), Vk_Error::Bad_Format);
    EXPECT_FALSE(f.scene.uploaded);
    // Bytes outside the materials section.
    textures[0] = r.view.textures[0];
    textures[0].byte_offset = uint32_t(r.view.materials_section.size());
    EXPECT_EQ(place_scene_resources(f, *context, bad), Vk_Error::Bad_Format);
    // A key without bytes.
    textures[0] = r.view.textures[0];
    textures[0].byte_size = 0;
    textures[0].key_lo = 9;
    EXPECT_EQ(place_scene_resources(f, *context, bad), Vk_Error::Texture_Missing);
    // Two indices are no triangle.
    Request_View short_list = r.view;
    short_list.indices = r.view.indices.first(2);
    EXPECT_EQ(place_scene_resources(f, *context, short_list), Vk_Error::Bad_Format);
    EXPECT_FALSE(f.scene.uploaded);

    release_pass_buffers(f, target->allocator);
    EXPECT_EQ(target->allocator.live_bytes, live_before);
}

TEST_F(Forward_Scene_Gpu, BadTrianglesNeverReachTheIndexBuffer) {
    Forward_Pass& f = target->forward;
    Written_Request r;
    write_and_read(quad_scene(false), r);
    std::vector<uint32_t> indices(r.view.indices.begin(), r.view.indices.end());
    indices.insert(indices.end(), {0, 1, 4000});
    Request_View view = r.view;
    view.indices = indices;
    ASSERT_EQ(place_scene_resources(f, *context, view), Vk_Error::None);
    EXPECT_EQ(f.scene.index_buffer.size, 6u * 4);
    EXPECT_EQ(f.scene.batched_triangles, (std::vector<uint32_t>{0, 1}));
}

// The uploaded quad drawn into the context's targets covers the middle of
// the frame with the red material's colour (the facing term is near 1
// there); the wireframe overlay darkens the diagonal edge between the two
// triangles.
TEST_F(Forward_Scene_Gpu, DrawsCoverage) {
    Forward_Pass& f = target->forward;
    Written_Request r;
    write_and_read(quad_scene(false), r);
    ASSERT_EQ(place_scene_resources(f, *context, r.view), Vk_Error::None);
    const std::vector<uint16_t> shaded = tw_render_test::draw_scene_and_read(f, *context, target->allocator, r.view);
    ASSERT_EQ(shaded.size(), 32u * 32 * 4);
    auto texel = [&](const std::vector<uint16_t>& p, int x, int y, int ch) {
        return half_to_float(p[size_t((y * 32 + x) * 4 + ch)]);
    };
    // Both triangles cover the middle; the corners stay clear.
    uint32_t covered = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) covered += texel(shaded, x, y, 3) > 0.5f;
    EXPECT_GT(covered, 100u);
    EXPECT_LT(covered, 32u * 32u);
    EXPECT_EQ(texel(shaded, 0, 0, 3), 0.0f);
    // Inside the red triangle (material 0, the lower right half of the
    // quad): its base colour lit by the request's rig, so green stays a
    // quarter of red and blue stays out.
    const float red = texel(shaded, 24, 24, 0);
    EXPECT_GT(red, 0.2f);
    EXPECT_NEAR(texel(shaded, 24, 24, 1) / red, 0.25f, 0.03f);
    EXPECT_NEAR(texel(shaded, 24, 24, 2), 0.0f, 0.02f);
    EXPECT_NEAR(texel(shaded, 24, 24, 3), 1.0f, 0.01f);
    EXPECT_GT(texel(shaded, 8, 8, 3), 0.5f);

    if (!device().geometry_shader) return;
    Request_View wire_view = r.view;
    wire_view.header.settings.display_mode = 1;
    const std::vector<uint16_t> lined = tw_render_test::draw_scene_and_read(f, *context, target->allocator, wire_view);
    ASSERT_EQ(lined.size(), shaded.size());
    // The shared edge runs from the quad's lower left to its upper right.
    EXPECT_LT(texel(lined, 16, 16, 0), texel(shaded, 16, 16, 0) - 0.2f);
    EXPECT_NEAR(texel(lined, 24, 20, 0), texel(shaded, 24, 20, 0), 0.01f);
}

// Seen from behind, every triangle of a material would be culled: the
// batch is marked, drawn without culling, and the message comes once.
TEST_F(Forward_Scene_Gpu, MaterialsSeenOnlyFromBehindAreDrawnDoubleSided) {
    Forward_Pass& f = target->forward;
    const Scene scene = quad_scene(false);
    Written_Request behind;
    write_and_read(scene, behind, -3.0f);
    tw_render_test::clear_log();
    ASSERT_EQ(place_scene_resources(f, *context, behind.view), Vk_Error::None);
    ASSERT_EQ(f.scene.batches.size(), 2u);
    for (const Draw_Batch& b : f.scene.batches) EXPECT_TRUE(b.culled_double_sided);
    EXPECT_TRUE(tw_render_test::log_contains("culling would remove 100% of material 0; rendering double-sided"));
    EXPECT_TRUE(tw_render_test::log_contains("culling would remove 100% of material 1; rendering double-sided"));
    tw_render_test::clear_log();
    ASSERT_EQ(place_scene_resources(f, *context, behind.view), Vk_Error::None);
    EXPECT_FALSE(tw_render_test::log_contains("culling would remove"));

    Written_Request front;
    write_and_read(scene, front);
    ASSERT_EQ(front.view.header.scene_id, behind.view.header.scene_id);
    ASSERT_EQ(place_scene_resources(f, *context, front.view), Vk_Error::None);
    for (const Draw_Batch& b : f.scene.batches) EXPECT_FALSE(b.culled_double_sided);
}

TEST_F(Forward_Scene_Gpu, VariantsDefaultsAndPlaceholdersAreMadeOnce) {
    Forward_Pass& f = target->forward;
    Written_Request r;
    write_and_read(quad_scene(false), r);
    ASSERT_EQ(place_scene_resources(f, *context, r.view), Vk_Error::None);
    ASSERT_EQ(batch_pipelines_take(f), Vk_Error::None);

    // Multisampled forms fill the batches' third and fourth fields: the
    // side of the material at once, the other when a draw asks for it.
    ASSERT_EQ(batch_pipelines_ensure(f, 4), Vk_Error::None);
    for (Draw_Batch& b : f.scene.batches) {
        ASSERT_FALSE(b.two_sided);
        EXPECT_NE(b.pipelines[Single_Sided_Ms], VK_NULL_HANDLE);
        EXPECT_EQ(b.pipelines[Two_Sided_Ms], VK_NULL_HANDLE);
        EXPECT_NE(b.pipelines[Single_Sided_Ms], b.pipelines[Single_Sided]);
        const VkPipeline two = batch_pipeline(f, b, Two_Sided_Ms, 4);
        EXPECT_NE(two, VK_NULL_HANDLE);
        EXPECT_EQ(b.pipelines[Two_Sided_Ms], two);
        EXPECT_EQ(batch_pipeline(f, b, Two_Sided_Ms, 4), two);
    }
    EXPECT_EQ(f.scene.built_samples, 4u);

    // Samples 0 builds a one-sample pipeline under its own key.
    Forward_Variant_Key zero, one;
    one.samples = 1;
    VkPipeline p0 = VK_NULL_HANDLE, p1 = VK_NULL_HANDLE;
    const size_t before = f.variants.size();
    ASSERT_EQ(forward_variant_pipeline(f, zero, p0), Vk_Error::None);
    ASSERT_EQ(forward_variant_pipeline(f, one, p1), Vk_Error::None);
    EXPECT_NE(p0, p1);
    EXPECT_EQ(f.variants.size(), before + 1);
    EXPECT_EQ(p1, f.scene.batches[0].pipelines[Single_Sided]);

    // The defaults and the thin-walls placeholder survive a second full
    // upload on the same device, a measurement buffer made in between too.
    const VkImage white = f.defaults.srgb_white.image;
    const VkBuffer placeholder = f.thin_walls.placeholder.buffer;
    ASSERT_EQ(alloc_buffer(target->allocator, f.thin_walls.measurement, 64, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false,
                           false, false),
              Vk_Error::None);
    const VkBuffer measurement = f.thin_walls.measurement.buffer;
    scene_destroy(f);
    ASSERT_EQ(place_scene_resources(f, *context, r.view), Vk_Error::None);
    EXPECT_EQ(f.defaults.srgb_white.image, white);
    EXPECT_EQ(f.thin_walls.placeholder.buffer, placeholder);
    EXPECT_EQ(f.thin_walls.measurement.buffer, measurement);
}

// A scene that stays: new placements move the objects and the boxes, a new
// skin of the same size is restaged in place, one of another size forces
// the full upload.
// Materials that differ only in their features (clearcoat, sheen) draw
// through one forward variant: no shader reads the features' constants, so
// a second variant would compile the same shader again.
TEST_F(Forward_Scene_Gpu, MaterialFeaturesShareOneVariant) {
    Forward_Pass& f = target->forward;
    Scene scene = quad_scene(false);
    scene.materials[0].clearcoat_factor = 0.5f;
    scene.materials[1].sheen_color_r = 0.25f;
    Written_Request r;
    write_and_read(scene, r);
    ASSERT_EQ(place_scene_resources(f, *context, r.view), Vk_Error::None);
    ASSERT_EQ(batch_pipelines_take(f), Vk_Error::None);
    ASSERT_EQ(f.scene.batches.size(), 2u);
    EXPECT_NE(f.scene.batches[0].features, f.scene.batches[1].features);
    EXPECT_NE(f.scene.batches[0].pipelines[Single_Sided], VK_NULL_HANDLE);
    EXPECT_EQ(f.scene.batches[0].pipelines[Single_Sided], f.scene.batches[1].pipelines[Single_Sided]);
    EXPECT_EQ(f.variants.size(), 1u);
}

TEST_F(Forward_Scene_Gpu, PlacementsAndSkinRefreshInPlace) {
    Forward_Pass& f = target->forward;
    Written_Request r;
    write_and_read(quad_scene(false), r);
    std::vector<wire::ObjectRecord> objects(1);
    objects[0].vertex_count = 4;
    objects[0].triangle_count = 2;
    std::vector<wire::PlacementRecord> placements(1);
    std::vector<wire::SkinVertex> skin(4);
    std::vector<wire::BoneRecord> bones(1);
    for (wire::SkinVertex& v : skin) {
        v.bones[0] = 9;  // past the skeleton: dropped to joint 0, weight 0
        v.weights[0] = 255;
    }
    Request_View view = r.view;
    view.objects = objects;
    view.placements = placements;
    view.placements_hash = 1;
    view.skin = skin;
    view.bones = bones;
    view.header.skin_id = 11;
    ASSERT_EQ(place_scene_resources(f, *context, view), Vk_Error::None);
    const Forward_Scene& s = f.scene;
    const VkBuffer positions = s.position_buffer.buffer;
    EXPECT_EQ(s.skin_buffer.size, 16u + 4 * 12);
    EXPECT_EQ(s.joint_buffer.size, 48u);
    EXPECT_FALSE(s.is_static);

    placements[0].m[9] = 5.0f;  // moved along x
    view.placements_hash = 2;
    ASSERT_EQ(place_scene_resources(f, *context, view), Vk_Error::None);
    EXPECT_EQ(s.position_buffer.buffer, positions);
    EXPECT_EQ(s.object_records[0].model[3], 5.0f);
    EXPECT_EQ(s.placement_hash, 2u);
    EXPECT_FLOAT_EQ(scene_box(f)[3], 6.0f);
    EXPECT_FLOAT_EQ(s.draw_bounds[0], 4.0f);

    // The same skin size under a new id: refreshed in place.
    skin[0].bones[0] = 0;
    view.header.skin_id = 12;
    ASSERT_EQ(place_scene_resources(f, *context, view), Vk_Error::None);
    EXPECT_EQ(s.position_buffer.buffer, positions);
    EXPECT_EQ(s.skin_id, 12u);

    // Fewer entries: the skin buffer no longer fits, so everything is made
    // again.
    view.skin = std::span(skin).first(2);
    view.header.skin_id = 13;
    ASSERT_EQ(place_scene_resources(f, *context, view), Vk_Error::None);
    EXPECT_EQ(s.skin_buffer.size, 16u + 2 * 12);
    EXPECT_EQ(s.skin_id, 13u);
    EXPECT_TRUE(scene_resident(f, view.header.scene_id));
}

// With level-of-detail pieces on, the upload of a skinned scene starts a
// level build from a copy of its skin: a new skin of the same size is then
// uploaded in full (the sets are built again), never written in place under
// the build or its pieces.
TEST_F(Forward_Scene_Gpu, NewSkinOfASceneWithPiecesIsUploadedInFull) {
    Forward_Pass& f = target->forward;
    struct Pieces_On {
        bool& on;
        const bool before = on;
        ~Pieces_On() { on = before; }
    } pieces_on{device().options.pieces};
    pieces_on.on = true;
    Written_Request r;
    write_and_read(quad_scene(false), r);
    std::vector<wire::SkinVertex> skin(4);
    std::vector<wire::BoneRecord> bones(1);
    for (wire::SkinVertex& v : skin) v.weights[0] = 255;
    Request_View view = r.view;
    view.skin = skin;
    view.bones = bones;
    view.header.skin_id = 31;
    ASSERT_EQ(place_scene_resources(f, *context, view), Vk_Error::None);
    const Forward_Scene& s = f.scene;
    ASSERT_TRUE(s.level_build || !s.pieces.pieces.empty());
    const uint64_t builds = f.material_set_builds;

    skin[0].weights[0] = 128;
    view.header.skin_id = 32;
    ASSERT_EQ(place_scene_resources(f, *context, view), Vk_Error::None);
    EXPECT_EQ(f.material_set_builds, builds + 1);
    EXPECT_EQ(s.skin_id, 32u);
    EXPECT_TRUE(scene_resident(f, view.header.scene_id));
}

// A skinned scene whose main clip poses the mesh stages the posed joints:
// the bone's one key lifts its vertices by 2.
TEST_F(Forward_Scene_Gpu, SkinnedSceneStagesThePosedPalette) {
    Forward_Pass& f = target->forward;
    Written_Request r;
    write_and_read(quad_scene(false), r);
    std::vector<wire::SkinVertex> skin(4);
    for (wire::SkinVertex& v : skin) v.weights[0] = 255;
    const tw_render_test::One_Bone_Clip rig = tw_render_test::one_bone_clip({{0, 2, 0}});
    Request_View view = r.view;
    view.skin = skin;
    rig.pose(view);
    view.header.skin_id = 21;
    view.header.settings.anim_clip = 0;
    view.header.settings.flags |= 1u << 27;
    ASSERT_EQ(place_scene_resources(f, *context, view), Vk_Error::None);
    ASSERT_EQ(f.scene.joint_scratch.size(), 1u);
    EXPECT_FLOAT_EQ(f.scene.joint_scratch[0][7], 2.0f);
    EXPECT_EQ(f.scene.joint_buffer.size, 48u);
    // The scene is framed where the pose draws it, not where it was sent.
    const Box6 placed = f.scene.placed_bounds;
    for (size_t axis = 0; axis < 3; ++axis) {
        const float lift = axis == 1 ? 2.0f : 0.0f;
        EXPECT_FLOAT_EQ(scene_drawn_bounds(f.scene)[axis], placed[axis] + lift) << axis;
        EXPECT_FLOAT_EQ(scene_drawn_bounds(f.scene)[axis + 3], placed[axis + 3] + lift) << axis;
    }

    // Without the pose flag the mesh keeps its bind pose, and its bounds.
    view.header.settings.flags &= ~(1u << 27);
    view.header.skin_id = 22;
    ASSERT_EQ(place_scene_resources(f, *context, view), Vk_Error::None);
    EXPECT_FLOAT_EQ(f.scene.joint_scratch[0][7], 0.0f);
    EXPECT_EQ(scene_drawn_bounds(f.scene), placed);

    // A vertex that follows no bone keeps the placed bounds in the box.
    skin[3].weights[0] = 0;
    view.header.settings.flags |= 1u << 27;
    view.header.skin_id = 23;
    ASSERT_EQ(place_scene_resources(f, *context, view), Vk_Error::None);
    EXPECT_FLOAT_EQ(scene_drawn_bounds(f.scene)[1], placed[1]);
    EXPECT_GT(scene_drawn_bounds(f.scene)[4], placed[4]);
}

// A w x h 24-bit BMP of one colour (rows padded to four bytes).
std::vector<uint8_t> bmp(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
    const uint32_t row = (w * 3 + 3) & ~3u, size = 54 + row * h;
    std::vector<uint8_t> out(size, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) out[at + size_t(k)] = uint8_t(v >> (8 * k));
    };
    out[0] = 'B', out[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    out[26] = 1, out[28] = 24;
    put32(34, row * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &out[54 + y * row + x * 3];
            p[0] = b, p[1] = g, p[2] = r;
        }
    return out;
}

std::string utf8(const std::filesystem::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

TEST(Backdrop, GalleryListsPicturesInByteOrder) {
    tw_test::TempDir dir;
    for (const char* name : {"a.png", "B.png", "SKY.JPG", "notes.txt", "c.tga"}) tw_test::write_all(dir / name, {1});
    std::filesystem::create_directory(dir / "old.png");
    const std::string folder = utf8(dir.path());
    const std::vector<Backdrop_Entry> entries = backdrop_gallery(folder);
    std::vector<std::string> stems;
    for (const Backdrop_Entry& e : entries) stems.push_back(e.stem);
    EXPECT_EQ(stems, (std::vector<std::string>{"B", "SKY", "a", "c"}));
    EXPECT_EQ(entries[0].path, folder + "/B.png");
    EXPECT_TRUE(backdrop_gallery(folder + "/missing").empty());
    EXPECT_TRUE(backdrop_gallery("").empty());
}

TEST_F(Forward_Scene_Gpu, BackdropPictureIsLoadedKeptAndReleased) {
    Forward_Pass& f = target->forward;
    tw_test::TempDir dir;
    const std::filesystem::path folder = dir.path() / "Tarnwick" / "backdrops";
    std::filesystem::create_directories(folder);
    tw_test::write_all(folder / "a_good.bmp", bmp(5, 3, 255, 0, 0));
    tw_test::write_all(folder / "b_broken.png", {1, 2, 3, 4});
    device().options.app_data = utf8(dir.path());
    Written_Request r;
    write_and_read(quad_scene(false), r);
    Request_View view = r.view;
    view.header.settings.backdrop_source = 3;
    view.header.settings.backdrop_image_id = 1;
    ASSERT_EQ(backdrop_stage(f, *context, view), Vk_Error::None);
    const VkImage first = f.backdrop.image.image;
    ASSERT_NE(first, VK_NULL_HANDLE);
    EXPECT_EQ(f.backdrop.image.width, 5u);
    EXPECT_EQ(f.backdrop.image.height, 3u);
    EXPECT_EQ(f.backdrop.image.mip_levels, 3u);
    ASSERT_EQ(backdrop_stage(f, *context, view), Vk_Error::None);
    EXPECT_EQ(f.backdrop.image.image, first);

    // An undecodable picture: reported once, the good one stays.
    tw_render_test::clear_log();
    view.header.settings.backdrop_image_id = 2;
    ASSERT_EQ(backdrop_stage(f, *context, view), Vk_Error::None);
    EXPECT_EQ(f.backdrop.image.image, first);
    EXPECT_TRUE(tw_render_test::log_contains("could not be decoded"));
    tw_render_test::clear_log();
    ASSERT_EQ(backdrop_stage(f, *context, view), Vk_Error::None);
    EXPECT_FALSE(tw_render_test::log_contains("could not be decoded"));

    // An id beyond the gallery releases the picture.
    view.header.settings.backdrop_image_id = 3;
    ASSERT_EQ(backdrop_stage(f, *context, view), Vk_Error::None);
    EXPECT_EQ(f.backdrop.image.image, VK_NULL_HANDLE);
}

}  // namespace
}  // namespace tarnwick::render
