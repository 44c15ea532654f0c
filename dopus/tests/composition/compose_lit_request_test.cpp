// The whole path of a pane's frame: two models, a generated terrain (its
// heights from a picture beside the scene file) and a scatter standing on it, under a placed point light, composed into one
// scene whose light section puts the placed light after the (switched off)
// rig, written as one render request. With TW_WRITE_COMPOSE_FIXTURE set the
// request is saved there; the render helper's test of that file
// (render_exe.render_composed_lit) checks that the light lights the ground
// under it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>

#include "composition/lights/light_table.h"
#include "composition/lights/rig_place.h"
#include "composition/objects/compose.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/sys.h"
#include "test_support.h"
#include "tarnwick/wire/writer/writer.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

// A box of side 1 standing on y = 0, one grey material.
std::shared_ptr<const Scene> box_model(float grey) {
    std::vector<Vec3> p, n;
    std::vector<uint32_t> idx, mats;
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = -1; sign <= 1; sign += 2) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const float c2[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            Vec3 q[4];
            for (int k = 0; k < 4; ++k) {
                float pt[3];
                pt[axis] = float(sign);
                pt[u] = c2[k][0];
                pt[v] = c2[k][1];
                q[k] = {0.5f * pt[0], 0.5f + 0.5f * pt[1], 0.5f * pt[2]};
            }
            if (sign < 0) std::swap(q[1], q[3]);
            const uint32_t base = uint32_t(p.size());
            float nn[3] = {0, 0, 0};
            nn[axis] = float(sign);
            for (const Vec3& c : q) {
                p.push_back(c);
                n.push_back({nn[0], nn[1], nn[2]});
            }
            idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
            mats.insert(mats.end(), {0, 0});
        }
    auto s = std::make_shared<Scene>();
    Material m;
    m.base_color_r = m.base_color_g = m.base_color_b = grey;
    s->materials.push_back(m);
    s->positions = SharedVec<Vec3>(std::move(p));
    s->normals = SharedVec<Vec3>(std::move(n));
    s->indices = SharedVec<uint32_t>(std::move(idx));
    s->triangle_materials = SharedVec<uint32_t>(std::move(mats));
    s->bounds = {-0.5f, 0, -0.5f, 0.5f, 1, 0.5f};
    s->has_normals = 1;
    return s;
}

// A gentle grey ramp with a bump in the middle, as a 16 x 16 grey PNG.
std::vector<uint8_t> height_picture() {
    std::vector<uint8_t> grey(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const float dx = float(x) - 7.5f, dy = float(y) - 7.5f;
            grey[size_t(y * 16 + x)] = uint8_t(40 + 4 * x + int(60 * std::exp(-(dx * dx + dy * dy) / 8)));
        }
    return encode_png_channels(grey, 16, 16, 1);
}

std::vector<SceneObjectSource> composition() {
    std::vector<SceneObjectSource> list(5);
    list[0].name = "crate";
    list[0].model = box_model(0.8f);
    list[0].base.m[12] = -1.5f;
    list[1].name = "block";
    list[1].model = box_model(0.6f);
    list[1].base.m[12] = 1.5f;
    list[1].s = {1, 2, 1};
    list[2].name = "ground";
    TerrainSpec ground;
    ground.width = ground.depth = 12;
    ground.height = 0.6f;
    ground.cells = 32;
    ground.image = "height.png";
    list[2].terrain = ground;
    list[3].name = "pebbles";
    list[3].scatter = ScatterSpec{};
    list[3].scatter->count = 24;
    list[3].scatter->scale_min = list[3].scatter->scale_max = 0.2f;
    list[4].name = "lamp";
    PlacedLightSpec lamp;
    lamp.kind = placed_point;
    lamp.intensity = 60;
    lamp.colour[0] = 1.0f, lamp.colour[1] = 0.9f, lamp.colour[2] = 0.7f;
    list[4].light = lamp;
    list[4].model = std::make_shared<const Scene>(make_light_scene(lamp));
    list[4].t = {-1.5f, 3, 0};
    int32_t counter = 1;
    assign_object_ids(list, counter);
    list[3].scatter->source_id = uint32_t(list[1].id);
    list[3].scatter->terrain_id = uint32_t(list[2].id);
    return list;
}

Camera view() {
    Camera c;
    c.eye = {0, 6, 9};
    c.target = {0, 0.5f, 0};
    c.up = {0, 1, 0};
    c.fov_y_radians = 0.8f;
    c.near_z = 0.1f;
    c.far_z = 100;
    return c;
}

}  // namespace

TEST(ComposeLitRequest, ModelsTerrainAndScatterUnderAPlacedLight) {
    const tw_test::TempDir folder;
    tw_test::write_all(folder / "height.png", height_picture());
    std::vector<SceneObjectSource> list = composition();
    materialize_generated_objects(list, folder.path().generic_string());
    ASSERT_TRUE(list[2].model && list[3].model);
    EXPECT_GT(list[2].model->bounds.max_y - list[2].model->bounds.min_y, 0.1f) << "the picture shapes the ground";
    EXPECT_FALSE(list[3].model->positions.empty()) << "the scatter copies the block";

    Result<Scene> composed = compose_scene(list);
    ASSERT_TRUE(composed.ok()) << composed.error();
    Scene& scene = composed.value();
    ASSERT_EQ(scene.lights.size(), 1u);
    EXPECT_EQ(scene.lights[0].user_flag, 1);  // the placed mark survives the merge
    ASSERT_GE(scene.lights[0].node, 0);
    // Posing put the light's node where the lamp object stands.
    const Mat4& lamp_node = scene.nodes[size_t(scene.lights[0].node)].pending_transform;
    EXPECT_FLOAT_EQ(lamp_node.m[13], 3);

    LightRigRecord rig;
    rig.master = true;
    LightPlan plan = summarize_scene_tables(scene);
    EXPECT_TRUE(plan.rig);  // placed lights are not the file's
    plan.rig = false;       // the placed lamp alone
    RenderLights lights;
    build_render_lights_once(scene, rig, plan, view(), false, 0, lights);
    ASSERT_EQ(lights.records.size(), 4u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(lights.records[size_t(k)].flags & 1u, 0u);
    const wire::LightRecord& lamp = lights.records[3];
    EXPECT_EQ(lamp.flags & 1u, 1u);
    EXPECT_EQ(lamp.type, 2u);
    EXPECT_EQ(lamp.object, uint32_t(scene.lights[0].node));
    EXPECT_EQ(lamp.stable_key, light_key_hash(1, "Light", 0));

    wire::RenderSettings settings;
    settings.output_width = 160;
    settings.output_height = 120;
    settings.env_intensity = 0;
    settings.key_light_intensity = 0;
    settings.background_r = settings.background_g = settings.background_b = 0;
    settings.shadow_samples = 1;
    apply_rig_to_settings(settings, rig);
    const std::vector<uint8_t> request =
        wire::write_request({.scene = scene, .camera = view(), .settings = settings, .lights = lights.records,
                             .request_id = 1, .sample_budget = 1});
    ASSERT_FALSE(request.empty());
    if (const auto out = sys_getenv("TW_WRITE_COMPOSE_FIXTURE"); out && !out->empty()) {
        std::ofstream f(*out, std::ios::binary);
        f.write(reinterpret_cast<const char*>(request.data()), std::streamsize(request.size()));
    }
}
