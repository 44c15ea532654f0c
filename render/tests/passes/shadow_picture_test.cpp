// Shadows in the rendered picture: a box on a plane under the key light
// (cascades), and under a spot light (the atlas). The points where the
// shadow must fall are computed from the light as the frame builds it; the
// pixels there must be clearly darker than lit ones at the same distance.
// Also the key light's gobo over the lit plane, and the shadow stores
// themselves: layer and atlas sizing, the memory give-back, and the binding
// of the stores into the forward sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/frame/place_request.h"
#include "env/gobo.h"
#include "frame_data/frame_lights.h"
#include "frame_data/frame_math.h"
#include "gpu/platform.h"
#include "gpu/vk_dispatch.h"
#include "gpu_test_support.h"
#include "passes/gobo/gobo_binding.h"
#include "passes/shadow/shadow_pass.h"
#include "target/target.h"
#include "tarnwick/base/sys.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/writer/writer.h"
#include "wire/request_reader.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::GpuTest;

struct Mesh {
    std::vector<Vec3> positions, normals;
    std::vector<uint32_t> indices, materials;
};

void add_quad(Mesh& s, const Vec3 (&corners)[4], Vec3 normal, uint32_t material) {
    const uint32_t base = uint32_t(s.positions.size());
    for (const Vec3& c : corners) {
        s.positions.push_back(c);
        s.normals.push_back(normal);
    }
    s.indices.insert(s.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    s.materials.insert(s.materials.end(), {material, material});
}

// A box of the given centre and half extents.
void add_box(Mesh& mesh, Vec3 centre, Vec3 half) {
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = -1; sign <= 1; sign += 2) {
            float n[3] = {0, 0, 0};
            n[axis] = float(sign);
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const float c2[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            Vec3 q[4];
            for (int k = 0; k < 4; ++k) {
                float pt[3];
                pt[axis] = float(sign);
                pt[u] = c2[k][0];
                pt[v] = c2[k][1];
                q[k] = {centre.x + half.x * pt[0], centre.y + half.y * pt[1], centre.z + half.z * pt[2]};
            }
            // Counter-clockwise seen from outside.
            if (sign < 0) std::swap(q[1], q[3]);
            add_quad(mesh, q, {n[0], n[1], n[2]}, 0);
        }
}

// A 10 x 10 plane at y = 0 and a unit box standing on it at the origin,
// both light grey.
Scene box_on_plane() {
    Mesh mesh;
    const float p = 5.0f;
    add_quad(mesh, {{-p, 0, p}, {p, 0, p}, {p, 0, -p}, {-p, 0, -p}}, {0, 1, 0}, 0);
    add_box(mesh, {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f});
    Scene s;
    Material m;
    m.base_color_r = m.base_color_g = m.base_color_b = 0.8f;
    s.materials.push_back(m);
    Bounds b;
    for (const Vec3& q : mesh.positions) {
        b.min_x = std::min(b.min_x, q.x), b.min_y = std::min(b.min_y, q.y), b.min_z = std::min(b.min_z, q.z);
        b.max_x = std::max(b.max_x, q.x), b.max_y = std::max(b.max_y, q.y), b.max_z = std::max(b.max_z, q.z);
    }
    s.positions = mesh.positions;
    s.normals = mesh.normals;
    s.indices = mesh.indices;
    s.triangle_materials = mesh.materials;
    s.bounds = b;
    s.has_normals = 1;
    s.revision = 1;
    return s;
}

// A 12 x 60 plane at y = 0 running away from the camera and eleven posts
// 4 high along its middle, every 4 units; the plane and each post a node of
// their own.
Scene posts_along_a_plane() {
    Mesh mesh;
    Scene s;
    auto node = [&](uint32_t first_vertex, uint32_t first_triangle) {
        SceneNode n;
        n.name = "node " + std::to_string(s.nodes.size());
        n.first_vertex = first_vertex;
        n.vertex_count = uint32_t(mesh.positions.size()) - first_vertex;
        n.first_triangle = first_triangle;
        n.triangle_count = uint32_t(mesh.indices.size() / 3) - first_triangle;
        for (uint32_t v = first_vertex; v < mesh.positions.size(); ++v) {
            const Vec3& q = mesh.positions[v];
            n.bounds.min_x = std::min(n.bounds.min_x, q.x), n.bounds.max_x = std::max(n.bounds.max_x, q.x);
            n.bounds.min_y = std::min(n.bounds.min_y, q.y), n.bounds.max_y = std::max(n.bounds.max_y, q.y);
            n.bounds.min_z = std::min(n.bounds.min_z, q.z), n.bounds.max_z = std::max(n.bounds.max_z, q.z);
        }
        n.local_bounds = n.bounds;
        s.bounds.min_x = std::min(s.bounds.min_x, n.bounds.min_x), s.bounds.max_x = std::max(s.bounds.max_x, n.bounds.max_x);
        s.bounds.min_y = std::min(s.bounds.min_y, n.bounds.min_y), s.bounds.max_y = std::max(s.bounds.max_y, n.bounds.max_y);
        s.bounds.min_z = std::min(s.bounds.min_z, n.bounds.min_z), s.bounds.max_z = std::max(s.bounds.max_z, n.bounds.max_z);
        s.nodes.push_back(n);
    };
    add_quad(mesh, {{-6, 0, 6}, {6, 0, 6}, {6, 0, -54}, {-6, 0, -54}}, {0, 1, 0}, 0);
    node(0, 0);
    for (int k = 0; k < 11; ++k) {
        const uint32_t v = uint32_t(mesh.positions.size()), t = uint32_t(mesh.indices.size() / 3);
        add_box(mesh, {0, 2, -4.0f * float(k)}, {0.2f, 2, 0.2f});
        node(v, t);
    }
    Material m;
    m.base_color_r = m.base_color_g = m.base_color_b = 0.8f;
    s.materials.push_back(m);
    s.positions = mesh.positions;
    s.normals = mesh.normals;
    s.indices = mesh.indices;
    s.triangle_materials = mesh.materials;
    s.has_normals = 1;
    s.revision = 1;
    return s;
}

Camera picture_camera() {
    Camera c;
    c.eye = {0.0f, 7.0f, 5.0f};
    c.target = {0.0f, 0.0f, 0.0f};
    c.up = {0.0f, 1.0f, 0.0f};
    c.fov_y_radians = 0.8f;
    c.near_z = 0.1f;
    c.far_z = 100.0f;
    return c;
}

wire::RenderSettings picture_settings(uint32_t w, uint32_t h) {
    wire::RenderSettings s;
    s.output_width = w;
    s.output_height = h;
    s.background_a = 1.0f;
    s.backdrop_source = 0;
    s.flags |= 1u << 16;  // the key light alone
    s.flags &= ~((1u << 5) | (1u << 6) | (1u << 7));  // the plane is the scene's own: no ground
    s.key_light_dir_x = -1.0f;
    s.key_light_dir_y = 1.2f;
    s.key_light_dir_z = 0.0f;
    s.key_light_intensity = 2.0f;
    s.shadow_samples = 1;
    return s;
}

using Built = tw_render_test::Built_Request;

void build(Built& out, const wire::RenderSettings& settings, std::span<const wire::LightRecord> lights) {
    static const Scene scene = box_on_plane();
    ASSERT_TRUE(tw_render_test::write_built(out, scene, picture_camera(), settings, lights));
}

std::pair<int, int> pixel_of(const Request_View& r, Vec3 p) {
    const Vec4 c = mat4_apply(view_projection_of(r), {p.x, p.y, p.z, 1.0f});
    return {int((c.x / c.w + 1.0f) * 0.5f * float(r.width)), int((1.0f - c.y / c.w) * 0.5f * float(r.height))};
}

// Where the ray from `from` along `d` meets the ground y = 0.
Vec3 on_ground(Vec3 from, Vec3 d) {
    const float t = -from.y / d.y;
    return {from.x + t * d.x, 0.0f, from.z + t * d.z};
}

class ShadowPicture : public GpuTest {
protected:
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
    std::vector<float> render(Request_View& r) { return tw_render_test::render_picture(device(), r); }
    static float brightness(const std::vector<float>& px, const Request_View& r, std::pair<int, int> at) {
        const float* p = &px[(size_t(at.second) * r.width + size_t(at.first)) * 4];
        return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
    }
    // One picture of `scene` on a fresh target, with or without the cascade
    // bands, and what the key light's cascades drew for it.
    struct Drawn {
        std::vector<float> picture;
        std::array<uint64_t, 4> indices{};
        int64_t layers = 0;
        uint32_t empty = 0;
    };
    Drawn draw_with_bands(bool bands, const Scene& scene, const Camera& camera,
                          const wire::RenderSettings& settings, std::span<const wire::LightRecord> rig) {
        device().options.cascade_bands = bands;
        placed_destroy();
        Render_Target* t = nullptr;
        Drawn d;
        EXPECT_EQ(render_target_create(device(), t), Vk_Error::None);
        if (!t) return d;
        Built req;
        EXPECT_TRUE(tw_render_test::write_built(req, scene, camera, settings, rig));
        d.picture = render(req.view);
        d.indices = t->forward.shadow.layer_indices;
        d.layers = t->forward.shadow.cascades.count;
        d.empty = t->forward.shadow.empty_layers;
        return d;
    }
};

TEST_F(ShadowPicture, KeyLightCastsTheBoxShadowWhereItsDirectionPutsIt) {
    Built req;
    const auto rig = wire::default_light_rig();
    ASSERT_NO_FATAL_FAILURE(build(req, picture_settings(160, 120), rig));
    // The key's direction as the frame builds it.
    Frame_Light_List list;
    light_list_into(list, req.view);
    const Vec3 d{list.backing[0].direction[0], list.backing[0].direction[1], list.backing[0].direction[2]};
    ASSERT_LT(d.y, -0.1f) << "the key must shine downwards";
    ASSERT_TRUE(list.backing[0].casts_shadow);
    // The shadow of the box's top centre, and a point as far on the lit
    // side; both on the ground, outside the box's footprint.
    const Vec3 shadowed = on_ground({0.1f, 1.0f, 0}, d);
    const Vec3 lit{-shadowed.x, 0, -shadowed.z};
    ASSERT_GT(std::max(std::fabs(shadowed.x), std::fabs(shadowed.z)), 0.6f);
    const std::vector<float> px = render(req.view);
    const float dark = brightness(px, req.view, pixel_of(req.view, shadowed));
    const float bright = brightness(px, req.view, pixel_of(req.view, lit));
    EXPECT_GT(bright, 0.05f);
    EXPECT_LT(dark, 0.5f * bright) << "shadowed " << dark << ", lit " << bright;
    if (const auto out = sys_getenv("TW_WRITE_SHADOW_FIXTURE"); out && !out->empty()) {
        std::ofstream f(*out, std::ios::binary);
        f.write(reinterpret_cast<const char*>(req.bytes().data()), std::streamsize(req.size));
        const auto s = pixel_of(req.view, shadowed), l = pixel_of(req.view, lit);
        std::printf("shadowed pixel %d,%d lit pixel %d,%d\n", s.first, s.second, l.first, l.second);
    }
}

// The whole-scene cascade does not depend on the camera: a moved camera
// keeps the layer and still finds the shadow where the key puts it, and a
// turned key light draws the layer again (the shadow moves with it).
TEST_F(ShadowPicture, WholeSceneCascadeIsKeptForAMovedCameraAndRedrawnForATurnedKey) {
    static const Scene scene = box_on_plane();
    const auto rig = wire::default_light_rig();
    auto shadow_contrast = [&](const wire::RenderSettings& settings, const Camera& camera) {
        Built req;
        EXPECT_TRUE(tw_render_test::write_built(req, scene, camera, settings, rig));
        Frame_Light_List list;
        light_list_into(list, req.view);
        const Vec3 d{list.backing[0].direction[0], list.backing[0].direction[1], list.backing[0].direction[2]};
        const Vec3 shadowed = on_ground({0.1f, 1.0f, 0}, d);
        const Vec3 lit{-shadowed.x, 0, -shadowed.z};
        const std::vector<float> px = render(req.view);
        const float bright = brightness(px, req.view, pixel_of(req.view, lit));
        return brightness(px, req.view, pixel_of(req.view, shadowed)) / std::max(bright, 1e-6f);
    };
    wire::RenderSettings settings = picture_settings(160, 120);
    Camera camera = picture_camera();
    EXPECT_LT(shadow_contrast(settings, camera), 0.5f);
    camera.eye.x += 0.3f;
    EXPECT_LT(shadow_contrast(settings, camera), 0.5f);
    settings.key_light_dir_x = -settings.key_light_dir_x;
    EXPECT_LT(shadow_contrast(settings, camera), 0.5f);
}

// Camera-fitted cascades while the view is being moved (the interaction
// bit): the first frame fits every layer, grown, and a moved camera then
// draws only the nearest layer again while the far ones are kept,
// a turned key light or another scene draws every layer, and the moved
// frame looks like a fresh render of its view; the kept boxes are larger
// than a fresh fit's, so shadow edges may differ by a little.
TEST_F(ShadowPicture, CameraFitLayersAreKeptForAMovedCameraAndRedrawnForAKeyOrSceneChange) {
    static const Scene scene = box_on_plane();
    static const Scene moved_box = [] {
        Scene s = box_on_plane();
        std::vector<Vec3> positions(s.positions.begin(), s.positions.end());
        for (size_t i = 4; i < positions.size(); ++i) positions[i].x += 0.5f;
        s.positions = positions;
        s.revision = 2;
        return s;
    }();
    const auto rig = wire::default_light_rig();
    // Depth-range fitting off: a fresh target has no measured range, and
    // the comparison is with such a target.
    device().options.cascade_fit = false;
    wire::RenderSettings settings = picture_settings(160, 120);
    settings.flags |= 1u << 17;  // wide shadows: cascades fitted to the camera
    settings.interaction = 3;    // the view is being moved
    Render_Target* t = nullptr;
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    const Shadow_Pass& shadow = t->forward.shadow;
    std::vector<float> picture;
    auto drawn_by = [&](const Scene& s, const wire::RenderSettings& look, const Camera& camera, uint64_t scene_id) {
        Built req;
        EXPECT_TRUE(tw_render_test::write_built(req, s, camera, look, rig, scene_id));
        const uint64_t before = shadow.layers_drawn;
        picture = render(req.view);
        return shadow.layers_drawn - before;
    };
    // Layers no caster reaches are not drawn at all.
    auto cast_into = [&] { return uint64_t(shadow.layer_count - std::popcount(shadow.empty_layers)); };
    auto nearest_cast_into = [&] { return uint64_t((shadow.empty_layers & 1u) ? 0 : 1); };
    Camera camera = picture_camera();
    const uint64_t first = drawn_by(scene, settings, camera, 1);
    const uint64_t layers = uint64_t(shadow.layer_count);
    ASSERT_GE(layers, 2u) << "the device holds too few cascade layers to keep any";
    ASSERT_EQ(shadow.cascades.count, shadow.layer_count);
    EXPECT_EQ(first, cast_into());
    EXPECT_GE(first, 2u) << "the box's shadow reaches more than one layer";
    camera.eye.x += 0.05f;
    EXPECT_EQ(drawn_by(scene, settings, camera, 1), nearest_cast_into()) << "the far layers are kept";
    camera.eye.x += 0.05f;
    EXPECT_EQ(drawn_by(scene, settings, camera, 1), nearest_cast_into()) << "the far layers are kept";
    const std::vector<float> moved = picture;
    camera.eye.x += 0.05f;
    wire::RenderSettings turned = settings;
    turned.key_light_dir_z = 0.1f;
    EXPECT_EQ(drawn_by(scene, turned, camera, 1), cast_into()) << "a turned key light";
    camera.eye.x += 0.05f;
    EXPECT_EQ(drawn_by(moved_box, turned, camera, 2), cast_into()) << "another scene";

    // The kept frame against a fresh target's render of the same view.
    camera.eye.x -= 0.1f;
    placed_destroy();
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    Built fresh;
    ASSERT_TRUE(tw_render_test::write_built(fresh, scene, camera, settings, rig, 1));
    const std::vector<float> again = render(fresh.view);
    ASSERT_EQ(again.size(), moved.size());
    size_t off = 0, pixels = moved.size() / 4;
    float worst = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const float d = std::fabs(brightness(moved, fresh.view, {int(i % 160), int(i / 160)}) -
                                  brightness(again, fresh.view, {int(i % 160), int(i / 160)}));
        worst = std::max(worst, d);
        if (d > 0.02f) ++off;
    }
    // Kept boxes are coarser than a fresh fit's, so shadow edges move a
    // little; a stale or wrong layer would darken or light whole areas.
    EXPECT_LT(off, pixels / 16) << "pixels off by more than 0.02: " << off << " of " << pixels << ", worst " << worst;
}

// Camera-fitted cascades over a scene of many nodes: each layer takes only
// the nodes whose shadow can fall within its band of view distances, and the
// picture is the same, to the bit, as when every layer takes every node
// inside it. The key shines low from behind the camera, so the posts' long
// shadows run away from it, across the splits.
TEST_F(ShadowPicture, CameraFitLayersTakeOnlyTheNodesWhoseShadowsReachThem) {
    static const Scene scene = posts_along_a_plane();
    const auto rig = wire::default_light_rig();
    device().options.cascade_fit = false;
    wire::RenderSettings settings = picture_settings(160, 120);
    settings.flags |= 1u << 17;  // wide shadows: cascades fitted to the camera
    settings.key_light_dir_x = 0.2f;
    settings.key_light_dir_y = 0.6f;
    settings.key_light_dir_z = 1.0f;
    Camera camera = picture_camera();
    camera.eye = {0.0f, 3.0f, 6.0f};
    camera.target = {0.0f, 0.5f, -20.0f};
    const Drawn every = draw_with_bands(false, scene, camera, settings, rig),
                banded = draw_with_bands(true, scene, camera, settings, rig);
    ASSERT_GE(every.layers, 2) << "the device holds too few cascade layers";
    ASSERT_EQ(banded.layers, every.layers);
    uint64_t every_sum = 0, banded_sum = 0;
    for (int64_t k = 0; k < every.layers; ++k) {
        EXPECT_LE(banded.indices[size_t(k)], every.indices[size_t(k)]) << "layer " << k;
        every_sum += every.indices[size_t(k)];
        banded_sum += banded.indices[size_t(k)];
    }
    EXPECT_LT(banded_sum, every_sum);
    ASSERT_EQ(banded.picture.size(), every.picture.size());
    size_t differing = 0;
    for (size_t i = 0; i < every.picture.size(); ++i) differing += banded.picture[i] != every.picture[i];
    EXPECT_EQ(differing, 0u) << "of " << every.picture.size() << " channels";
    // The posts do cast shadows: the ground behind the nearest post is darker
    // than beside it.
    Built req;
    ASSERT_TRUE(tw_render_test::write_built(req, scene, camera, settings, rig));
    Frame_Light_List list;
    light_list_into(list, req.view);
    const Vec3 d{list.backing[0].direction[0], list.backing[0].direction[1], list.backing[0].direction[2]};
    const Vec3 shadowed = on_ground({0.0f, 2.0f, 0.0f}, d);
    const Vec3 lit{shadowed.x + 2.0f, 0.0f, shadowed.z};
    EXPECT_LT(brightness(banded.picture, req.view, pixel_of(req.view, shadowed)),
              0.5f * brightness(banded.picture, req.view, pixel_of(req.view, lit)));
}

// A layer no caster reaches is not drawn (nor even cleared): a box on the
// presentation floor, seen across a long stretch of it, leaves more layers
// empty when each layer takes only the casters whose shadow reaches its
// band, and the picture is the same, to the bit, as when every layer inside
// whose planes the box lies takes it (a layer taken for empty that the
// shadow reaches would lose it).
TEST_F(ShadowPicture, CascadeLayersNoCasterReachesAreLeftUndrawn) {
    static const Scene scene = [] {
        Mesh mesh;
        add_box(mesh, {0, 0.5f, 0}, {0.5f, 0.5f, 0.5f});
        Scene s;
        Material m;
        m.base_color_r = m.base_color_g = m.base_color_b = 0.8f;
        s.materials.push_back(m);
        s.bounds = {-0.5f, 0.0f, -0.5f, 0.5f, 1.0f, 0.5f};
        s.positions = mesh.positions;
        s.normals = mesh.normals;
        s.indices = mesh.indices;
        s.triangle_materials = mesh.materials;
        s.has_normals = 1;
        s.revision = 1;
        return s;
    }();
    const auto rig = wire::default_light_rig();
    device().options.cascade_fit = false;
    wire::RenderSettings settings = picture_settings(160, 120);
    settings.flags |= 1u << 17;  // wide shadows: cascades fitted to the camera
    settings.flags |= (1u << 5) | (1u << 6);  // the presentation floor takes the shadow
    settings.key_light_dir_x = 0.2f;
    settings.key_light_dir_y = 3.0f;
    settings.key_light_dir_z = 0.5f;
    Camera camera = picture_camera();
    camera.eye = {0.0f, 2.5f, 3.0f};
    camera.target = {0.0f, 0.0f, -12.0f};
    const Drawn every = draw_with_bands(false, scene, camera, settings, rig),
                banded = draw_with_bands(true, scene, camera, settings, rig);
    device().options.cascade_bands = true;
    ASSERT_GE(banded.layers, 2) << "the device holds too few cascade layers";
    EXPECT_EQ(banded.empty & every.empty, every.empty) << "the bands only take casters away";
    EXPECT_NE(banded.empty, every.empty) << "the bands left no further layer empty";
    ASSERT_EQ(banded.picture.size(), every.picture.size());
    size_t differing = 0;
    for (size_t i = 0; i < every.picture.size(); ++i) differing += banded.picture[i] != every.picture[i];
    EXPECT_EQ(differing, 0u) << "of " << every.picture.size() << " channels; empty layers " << banded.empty
                             << " against " << every.empty;
}

// The cascades are fitted to the scene where it is drawn: the box on its
// plane (lowered by 1, so that the scene's floor level is not 0) sent a
// hundred times larger and placed at a hundredth gets the
// cascades of the same scene sent at its size, for the whole-scene fit and
// for the fit to the camera (fitted to the positions as sent they came out
// far coarser).
TEST_F(ShadowPicture, CascadesFitTheSceneWhereItIsDrawnNotWhereItWasSent) {
    const auto rig = wire::default_light_rig();
    const bool fit_before = device().options.cascade_fit;
    auto cascades = [&](const wire::RenderSettings& settings, float sent_scale, uint64_t id) {
        placed_destroy();
        Render_Target* t = nullptr;
        EXPECT_EQ(render_target_create(device(), t), Vk_Error::None);
        if (!t) return Cascade_State{};
        Scene scene = box_on_plane();
        std::vector<Vec3> positions = scene.positions.view();
        for (Vec3& p : positions) p = {p.x * sent_scale, (p.y - 1.0f) * sent_scale, p.z * sent_scale};
        scene.positions = positions;
        scene.bounds.min_y -= 1.0f;
        scene.bounds.max_y -= 1.0f;
        for (float* b : {&scene.bounds.min_x, &scene.bounds.min_y, &scene.bounds.min_z, &scene.bounds.max_x,
                         &scene.bounds.max_y, &scene.bounds.max_z})
            *b *= sent_scale;
        SceneNode node;
        node.name = "box and plane";
        node.vertex_count = uint32_t(positions.size());
        node.triangle_count = uint32_t(scene.indices.size() / 3);
        node.pending_transform.m[0] = node.pending_transform.m[5] = node.pending_transform.m[10] = 1.0f / sent_scale;
        scene.nodes.push_back(node);
        Built req;
        EXPECT_TRUE(tw_render_test::write_built(req, scene, picture_camera(), settings, rig, id));
        render(req.view);
        return t->forward.shadow.cascades;
    };
    const struct {
        const char* name;
        bool wide;
    } fits[] = {{"the whole scene", false}, {"fitted to the camera", true}};
    uint64_t id = 60;
    for (const auto& fit : fits) {
        SCOPED_TRACE(fit.name);
        wire::RenderSettings settings = picture_settings(160, 120);
        device().options.cascade_fit = !fit.wide;
        if (fit.wide) settings.flags |= 1u << 17;  // wide shadows: cascades fitted to the camera
        const Cascade_State sent = cascades(settings, 1.0f, ++id), placed = cascades(settings, 100.0f, ++id);
        ASSERT_GT(sent.count, 0);
        ASSERT_EQ(placed.count, sent.count);
        EXPECT_EQ(placed.whole_scene, !fit.wide);
        for (int64_t k = 0; k < sent.count; ++k) {
            const Cascade_Box &a = sent.boxes[size_t(k)], &b = placed.boxes[size_t(k)];
            EXPECT_NEAR(b.texel, a.texel, 1e-3f * a.texel) << "layer " << k;
            EXPECT_NEAR(b.far - b.near, a.far - a.near, 1e-3f * (a.far - a.near)) << "layer " << k;
        }
    }
    device().options.cascade_fit = fit_before;
}

TEST_F(ShadowPicture, SpotLightCastsTheBoxShadowFromTheAtlas) {
    wire::RenderSettings settings = picture_settings(160, 120);
    settings.key_light_color_r = settings.key_light_color_g = settings.key_light_color_b = 0.0f;
    settings.flags |= 1u;  // wide shadows: further lights get atlas tiles
    const auto rig = wire::default_light_rig();
    std::vector<wire::LightRecord> lights(rig.begin(), rig.end());
    wire::LightRecord spot;
    spot.type = 3;
    spot.source = 1;
    spot.flags = 1 | 2;  // on and shadowed
    spot.object = wire::LIGHT_NO_OBJECT;
    const Vec3 at{-2.0f, 3.0f, 0.0f};
    spot.position[0] = at.x, spot.position[1] = at.y, spot.position[2] = at.z;
    const Vec3 aim{1.1f - at.x, -at.y, 0.0f};
    const float l = std::sqrt(aim.x * aim.x + aim.y * aim.y);
    spot.direction[0] = aim.x / l, spot.direction[1] = aim.y / l;
    spot.cone_inner = 0.5f;
    spot.cone_outer = 0.7f;
    spot.color[0] = spot.color[1] = spot.color[2] = 1.0f;
    spot.intensity = 30.0f;
    spot.range = 20.0f;
    spot.falloff = 1;
    lights.push_back(spot);
    Built req;
    ASSERT_NO_FATAL_FAILURE(build(req, settings, lights));
    // Beyond the box from the light: the shadow of the box's top.
    const Vec3 corner{0.5f, 1.0f, 0.0f};
    const Vec3 far_edge = on_ground(at, {corner.x - at.x, corner.y - at.y, 0});
    const Vec3 shadowed{(0.5f + far_edge.x) * 0.5f, 0, 0};
    const Vec3 lit{shadowed.x, 0, 1.2f};
    const std::vector<float> px = render(req.view);
    const float dark = brightness(px, req.view, pixel_of(req.view, shadowed));
    const float bright = brightness(px, req.view, pixel_of(req.view, lit));
    EXPECT_GT(bright, 0.05f);
    EXPECT_LT(dark, 0.5f * bright) << "shadowed " << dark << ", lit " << bright;
}

TEST_F(ShadowPicture, KeyLightGoboPatternsTheLitPlane) {
    const wire::RenderSettings plain = picture_settings(160, 120);
    wire::RenderSettings striped = plain;
    striped.flags |= uint32_t(Gobo_Kind::Stripes) << 8;
    wire::RenderSettings unreadable = plain;
    unreadable.flags |= uint32_t(Gobo_Kind::Image) << 8;
    unreadable.gobo_image_id = 4000;  // beyond any gallery
    Built without, with, failing;
    const auto rig = wire::default_light_rig();
    ASSERT_NO_FATAL_FAILURE(build(without, plain, rig));
    ASSERT_NO_FATAL_FAILURE(build(with, striped, rig));
    ASSERT_NO_FATAL_FAILURE(build(failing, unreadable, rig));
    // Points of the plane on the key's lit side of the box, away from its
    // shadow, across several stripes of the projected mask.
    std::vector<std::pair<int, int>> points;
    for (float x : {-4.0f, -3.0f, -2.0f})
        for (float z = -4.0f; z <= 3.0f; z += 0.5f) points.push_back(pixel_of(without.view, {x, 0, z}));

    const std::vector<float> base = render(without.view);
    // The lit plane under the mask, as a share of the plane without it:
    // the stripes' dark share is 0.12 of the light.
    struct Case {
        const char* what;
        float intensity, scale, border;
        float darkest_min, darkest_max, brightest_min, brightest_max;
    };
    for (const Case k : {Case{"stripes", 0.0f, 0.0f, 0.0f, 0.08f, 0.3f, 0.85f, 1.1f},
                         Case{"stripes at half intensity", 0.5f, 0.0f, 0.0f, 0.45f, 0.7f, 0.85f, 1.1f},
                         Case{"a small gobo with a full border: the points are outside it", 0.0f, 0.1f, 1.0f,
                              -0.01f, 0.05f, -0.01f, 0.05f}}) {
        wire::RenderSettings settings = striped;
        settings.gobo_intensity = k.intensity;
        settings.gobo_scale = k.scale;
        settings.gobo_border = k.border;
        Built req;
        ASSERT_NO_FATAL_FAILURE(build(req, settings, rig));
        const std::vector<float> patterned = render(req.view);
        float darkest = 1e30f, brightest = 0.0f;
        for (const auto& at : points) {
            const float lit = brightness(base, without.view, at);
            ASSERT_GT(lit, 0.05f) << "pixel " << at.first << "," << at.second;
            const float ratio = brightness(patterned, req.view, at) / lit;
            darkest = std::min(darkest, ratio);
            brightest = std::max(brightest, ratio);
        }
        EXPECT_GE(darkest, k.darkest_min) << k.what;
        EXPECT_LE(darkest, k.darkest_max) << k.what;
        EXPECT_GE(brightest, k.brightest_min) << k.what;
        EXPECT_LE(brightest, k.brightest_max) << k.what;
    }

    // The studio rig's key stands at a point and has no direction of its
    // own (the settings name the rig's records, bit 19): its mask is laid
    // along the line from it to the scene's centre and stripes the plane as
    // the directional key's does. It stands where the directional key
    // shines from.
    {
        std::array<wire::LightRecord, 3> at_point{};
        for (wire::LightRecord& r : at_point) {
            r.type = 2;
            r.object = wire::LIGHT_NO_OBJECT;
        }
        wire::LightRecord& key = at_point[0];
        key.flags = 3;  // lit, the main shadow caster
        key.position[0] = -6.4f;
        key.position[1] = 7.7f;
        key.range = 40;
        key.intensity = 200;
        key.color[0] = key.color[1] = key.color[2] = 1;
        wire::RenderSettings point_plain = plain, point_striped = striped;
        point_plain.flags |= 1u << 19;
        point_striped.flags |= 1u << 19;
        Built lit_by_point, striped_by_point;
        ASSERT_NO_FATAL_FAILURE(build(lit_by_point, point_plain, at_point));
        ASSERT_NO_FATAL_FAILURE(build(striped_by_point, point_striped, at_point));
        const std::vector<float> lit = render(lit_by_point.view);
        const std::vector<float> patterned = render(striped_by_point.view);
        float darkest = 1e30f, brightest = 0.0f;
        for (const auto& at : points) {
            const float l = brightness(lit, lit_by_point.view, at);
            ASSERT_GT(l, 0.05f) << "pixel " << at.first << "," << at.second;
            const float ratio = brightness(patterned, striped_by_point.view, at) / l;
            darkest = std::min(darkest, ratio);
            brightest = std::max(brightest, ratio);
        }
        EXPECT_LE(darkest, 0.3f) << "a point key's stripes";
        EXPECT_GE(brightest, 0.85f) << "a point key's stripes";
    }

    // A gobo whose picture cannot be read is left out, and switching the
    // gobo off binds the white default again: both render as no gobo.
    auto same_picture = [&](const std::vector<float>& px, const char* what) {
        ASSERT_EQ(px.size(), base.size());
        float worst = 0.0f;
        for (size_t i = 0; i < px.size(); ++i) worst = std::max(worst, std::fabs(px[i] - base[i]));
        EXPECT_LT(worst, 1e-3f) << what;
    };
    tw_render_test::clear_log();
    same_picture(render(failing.view), "an unreadable gobo picture");
    EXPECT_TRUE(tw_render_test::log_contains("gobo 4000 () could not be read as a mask"));
    render(with.view);
    same_picture(render(without.view), "the gobo switched off");
    Render_Target* t = nullptr;
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    EXPECT_EQ(t->forward.gobo.kind, Gobo_Kind::None);
    EXPECT_EQ(gobo_output_view(t->forward.gobo, t->forward), t->forward.defaults.data_white.view);
}

TEST_F(ShadowPicture, DepthRangeOfOneFrameFitsTheNextFramesCascades) {
    Built req;
    const auto rig = wire::default_light_rig();
    ASSERT_NO_FATAL_FAILURE(build(req, picture_settings(64, 48), rig));
    render(req.view);
    Render_Target* t = nullptr;
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    auto range_for = [&](const Request_View& next) {
        // The frame ran on some context; its slot holds the measurement.
        std::optional<std::array<float, 2>> range;
        for (uint32_t i = 0; i < t->pool.count && !range; ++i)
            range = cascade_range_from_depth(t->forward.depth_range, t->pool.contexts[i], next);
        return range;
    };
    Request_View moving = req.view;
    moving.header.settings.interaction |= 1u;
    const auto range = range_for(moving);
    ASSERT_TRUE(range.has_value());
    // From (0, 7, 5): the box's top is about 7.3 away, the plane's far
    // corners about 13.2.
    EXPECT_GT((*range)[0], 0.9f * 5.0f);
    EXPECT_LT((*range)[0], 0.9f * 8.0f);
    EXPECT_GT((*range)[1], 1.1f * 10.0f);
    EXPECT_LT((*range)[1], 1.1f * 14.0f);
    // A view being moved takes the frame before's measurement of its scene,
    // whatever that frame's camera; a still frame takes none, of its own
    // view or another. The switch off gives none.
    struct Case {
        const char* what;
        void (*change)(Request_View&);
        bool fit, found;
    };
    const Case cases[] = {
        {"moved on", [](Request_View& r) { r.header.camera.eye_x += 0.05f; }, true, true},
        {"moved on, another scene id", [](Request_View& r) { r.header.scene_id += 1; }, true, false},
        {"moved on, the fit switched off", [](Request_View&) {}, false, false},
        {"still, the same view", [](Request_View& r) { r.header.settings.interaction &= ~1u; }, true, false},
        {"still, the eye moved",
         [](Request_View& r) {
             r.header.settings.interaction &= ~1u;
             r.header.camera.eye_x += 0.05f;
         },
         true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        device().options.cascade_fit = k.fit;
        Request_View next = moving;
        k.change(next);
        EXPECT_EQ(range_for(next).has_value(), k.found);
    }
}

// A still frame does not depend on the frames drawn before it: the wide
// view looks as it does on a fresh target after a view close to the box,
// whose depths span far less, and after another look of the same view.
TEST_F(ShadowPicture, StillFrameLooksAsOnAFreshTargetWhateverWasDrawnBefore) {
    static const Scene scene = box_on_plane();
    const auto rig = wire::default_light_rig();
    wire::RenderSettings settings = picture_settings(160, 120);
    settings.flags |= 1u << 17;  // wide shadows: cascades fitted to the camera
    wire::RenderSettings brighter = settings;
    brighter.key_light_intensity *= 1.5f;
    Camera close = picture_camera();
    close.eye = {1.2f, 1.5f, 1.8f};
    const Camera wide = picture_camera();
    Render_Target* t = nullptr;
    auto drawn = [&](const Camera& camera, const wire::RenderSettings& look) {
        Built req;
        EXPECT_TRUE(tw_render_test::write_built(req, scene, camera, look, rig, 1));
        return render(req.view);
    };
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    const std::vector<float> fresh = drawn(wide, settings);
    ASSERT_GE(t->forward.shadow.cascades.count, 2) << "the device holds too few cascade layers";
    struct Before {
        const char* what;
        const Camera& camera;
        const wire::RenderSettings& look;
    };
    for (const Before& k : {Before{"after a view close to the box", close, settings},
                            Before{"after a brighter look of the same view", wide, brighter}}) {
        SCOPED_TRACE(k.what);
        placed_destroy();
        ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
        drawn(wide, settings);
        drawn(k.camera, k.look);
        const std::vector<float> again = drawn(wide, settings);
        ASSERT_EQ(again.size(), fresh.size());
        size_t off = 0;
        float worst = 0;
        for (size_t i = 0; i < fresh.size(); ++i) {
            const float d = std::fabs(again[i] - fresh[i]);
            worst = std::max(worst, d);
            if (d > 1e-5f) ++off;
        }
        EXPECT_EQ(off, 0u) << "values off: " << off << " of " << fresh.size() << ", worst " << worst;
    }
}

// The depth range over a depth image of known values, 37 x 21 (partial
// groups on two sides): the nearest and the farthest depth of any group,
// the cleared value 1.0 and NaN passed over; an image of nothing but the
// cleared value leaves the start values (all bits, 0).
TEST_F(ShadowPicture, DepthRangeIsTheNearestAndFarthestDepthOfEveryGroup) {
    Render_Target* t = nullptr;
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    Render_Context& c = t->pool.contexts[0];
    ASSERT_TRUE(c.allocator);
    constexpr uint32_t w = 37, h = 21;
    Gpu_Image depth;
    ASSERT_EQ(alloc_image_ms(*c.allocator, depth, w, h, 1, VK_FORMAT_D32_SFLOAT,
                             VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                 VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                             1),
              Vk_Error::None);
    Gpu_Buffer staging;
    ASSERT_EQ(alloc_buffer(*c.allocator, staging, w * h * 4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true, false, false),
              Vk_Error::None);
    ASSERT_TRUE(staging.allocation.mapped);
    std::swap(c.depth, depth);
    const uint32_t width = c.render_width, height = c.render_height;
    c.render_width = w;
    c.render_height = h;
    Request_View request;
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, float>> pixels;  // index, depth; every other pixel 1.0
        uint32_t nearest, farthest;
    };
    const float nan = std::nanf("");
    const std::vector<Case> cases = {
        {"nearest in the last partial group, farthest in the first",
         {{w * h - 1, 0.125f}, {3 * w + 3, 0.875f}, {10 * w + 20, 0.5f}, {5 * w + 30, nan}},
         std::bit_cast<uint32_t>(0.125f), std::bit_cast<uint32_t>(0.875f)},
        {"one surface pixel", {{17 * w + 36, 0.25f}}, std::bit_cast<uint32_t>(0.25f),
         std::bit_cast<uint32_t>(0.25f)},
        {"nothing but the cleared value", {}, 0xFFFFFFFFu, 0u},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<float> values(w * h, 1.0f);
        for (const auto& [i, d] : k.pixels) values[i] = d;
        std::memcpy(staging.allocation.mapped, values.data(), values.size() * 4);
        allocation_flush(*c.allocator, staging.allocation);
        ASSERT_EQ(begin_one_shot(c), Vk_Error::None);
        image_transition(c.command_buffer, c.depth, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                         VK_ACCESS_2_TRANSFER_WRITE_BIT);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
        region.imageExtent = {w, h, 1};
        vk.vkCmdCopyBufferToImage(c.command_buffer, staging.buffer, c.depth.image,
                                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        depth_range_record(c.command_buffer, t->forward.depth_range, c, request);
        ASSERT_EQ(submit_and_wait(c), Vk_Error::None);
        const Depth_Range_Slot& slot = t->forward.depth_range.slots[c.index & 3u];
        ASSERT_TRUE(slot.valid);
        allocation_invalidate(*slot.allocator, slot.readback.allocation);
        uint32_t bits[2];
        std::memcpy(bits, slot.readback.allocation.mapped, sizeof bits);
        EXPECT_EQ(bits[0], k.nearest);
        EXPECT_EQ(bits[1], k.farthest);
    }
    std::swap(c.depth, depth);
    c.render_width = width;
    c.render_height = height;
    gpu_image_destroy(*c.allocator, depth);
    gpu_buffer_destroy(*c.allocator, staging);
}

class ShadowStores : public GpuTest {
protected:
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
};

TEST_F(ShadowStores, LayersByBudgetAtlasSizesAndGiveBack) {
    Render_Target* t = nullptr;
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    Forward_Pass& f = t->forward;
    ASSERT_NE(f.shadow.shadow_pipeline, VK_NULL_HANDLE);
    ASSERT_NE(f.shadows.atlas.tile_pipeline, VK_NULL_HANDLE);
    ASSERT_EQ(shadow_ensure_resources(shadow_inputs(f), t->allocator), Vk_Error::None);
    const int64_t expected = std::clamp<int64_t>(int64_t(t->allocator.vram_budget >> 28), 1, 4);
    EXPECT_EQ(f.shadow.layer_count, expected);
    EXPECT_EQ(f.shadow.depth_layers.width, 2048u);
    const uint64_t generation = f.shadow.generation;
    // Unchanged allocator: nothing is made again.
    ASSERT_EQ(shadow_ensure_resources(shadow_inputs(f), t->allocator), Vk_Error::None);
    EXPECT_EQ(f.shadow.generation, generation);

    f.shadows.atlas.allocator = &t->allocator;
    struct Case {
        uint32_t asked, cells, width, height;
    };
    for (const Case c : {Case{3, 2, 1024, 512}, Case{16, 16, 2048, 2048}}) {
        atlas_release(f.shadows.atlas);
        ASSERT_EQ(atlas_alloc(f.shadows.atlas, c.asked), Vk_Error::None);
        EXPECT_EQ(f.shadows.atlas.cells, c.cells);
        EXPECT_EQ(f.shadows.atlas.depth.width, c.width);
        EXPECT_EQ(f.shadows.atlas.depth.height, c.height);
        EXPECT_NE(f.shadows.atlas.depth_view, VK_NULL_HANDLE);
    }
    f.shadows.atlas.usable = true;
    // Under pressure a 16-cell atlas becomes 4 cells, then (atlas at 4 is
    // still above 2) 2; a 2-cell atlas is left and layers are dropped.
    EXPECT_TRUE(shadow_give_back(t, 0, 1024));
    EXPECT_EQ(f.shadows.atlas.cells, 4u);
    EXPECT_EQ(f.shadows.atlas.cells_before_give_back, 16u);
    EXPECT_FALSE(shadow_give_back(t, 1, 1024));
    EXPECT_EQ(f.shadows.atlas.cells_before_give_back, 0u);
    EXPECT_TRUE(f.shadows.atlas.shrunk);
    EXPECT_TRUE(shadow_give_back(t, 0, 1024));
    EXPECT_EQ(f.shadows.atlas.cells, 2u);
    const int64_t layers = f.shadow.layer_count;
    const bool dropped = shadow_give_back(t, 0, 1024);
    EXPECT_EQ(dropped, layers >= 2);
    EXPECT_EQ(f.shadows.atlas.cells, 2u);
    if (layers >= 2) {
        EXPECT_EQ(f.shadow.layer_count, layers - 1);
    }
    shadow_give_back(t, 2, 1024);
    EXPECT_EQ(f.shadow.layers_before_give_back, 0);
    // While a context records, nothing is given.
    t->pool.contexts[0].recording = true;
    EXPECT_FALSE(shadow_give_back(t, 0, 1024));
    t->pool.contexts[0].recording = false;

    // Give until nothing is left: one layer and a 2-cell atlas stay.
    for (int i = 0; i < 8 && shadow_give_back(t, 0, 1024); ++i) {
    }
    shadow_give_back(t, 1, 1024);
    EXPECT_EQ(f.shadow.layer_count, 1);
    // A refusal with nothing to give, or with layers a frame uses, is told
    // to the frame being drawn; a refusal while recording stops earlier.
    struct Flag_Case {
        const char* what;
        bool attached, prepared, recording, flagged;
    };
    for (const Flag_Case k : {Flag_Case{"nothing to give, no frame", false, false, false, false},
                              Flag_Case{"nothing to give, a frame drawn", true, false, false, true},
                              Flag_Case{"layers in use, a frame drawn", true, true, false, true},
                              Flag_Case{"recording, a frame drawn", true, false, true, false}}) {
        t->shadow_memory_short = false;
        t->drawing = k.attached ? &t->pool.contexts[0] : nullptr;
        f.shadow.prepared = k.prepared;
        t->pool.contexts[0].recording = k.recording;
        EXPECT_FALSE(shadow_give_back(t, 0, 1024)) << k.what;
        EXPECT_EQ(t->shadow_memory_short, k.flagged) << k.what;
    }
    t->drawing = nullptr;
    f.shadow.prepared = false;
    t->pool.contexts[0].recording = false;

    // The frame drawing reports the flag once per process and clears it.
    Built req;
    ASSERT_NO_FATAL_FAILURE(build(req, picture_settings(32, 24), wire::default_light_rig()));
    const std::string line = "GPU memory ran short while a frame was drawn and the shadows had none left";
    tw_render_test::clear_log();
    for (int frame = 0; frame < 2; ++frame) {
        t->shadow_memory_short = true;
        std::vector<float> pixels(size_t(req.view.width) * req.view.height * 4);
        Place_Outputs out;
        out.picture_floats = pixels;
        req.view.header.settings.background_r = float(frame);  // a new request each time
        ASSERT_EQ(place_request(device(), req.view, out), Vk_Error::None);
        EXPECT_FALSE(t->shadow_memory_short);
        EXPECT_EQ(t->drawing, nullptr);
    }
    // Once per process: none here when an earlier test of this process
    // already said it.
    const std::vector<std::string> lines = tw_render_test::log_lines();
    EXPECT_LE(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(line) != std::string::npos; }),
              1);
}

}  // namespace
