// The whole path of a pane's frame: two models, a scatter standing on a
// generated terrain (a landscape the helper shapes, or a mesh from a height
// picture beside the scene file) and a placed point light, with the terrain
// last in the list, composed into one
// scene whose light section puts the placed light after the (switched off)
// rig and written as one render request; in the Windows build the real
// render helper renders that request in the same test, and the picture
// shows the ground in its own colour, lit under the lamp.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "run_program.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/composition/lights/light_table.h"
#include "tarnwick/composition/lights/rig_place.h"
#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/wire/writer/writer.h"
#include "test_support.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

// A box of side 1 standing on y = 0 in one colour; `materials` materials,
// the faces wearing the first.
std::shared_ptr<const Scene> box_model(float r, float g, float b, int materials = 1) {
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
    m.base_color_r = r;
    m.base_color_g = g;
    m.base_color_b = b;
    s->materials.assign(size_t(materials), m);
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

// The crate is red and the block has two materials, so that the ground,
// last in the list, comes after more materials than nodes: a landscape that
// took another part's material or placement shows.
// Without a picture the ground is a landscape of noise layers.
std::vector<SceneObjectSource> composition(const std::string& picture = {}) {
    std::vector<SceneObjectSource> list(5);
    list[0].name = "crate";
    list[0].model = box_model(0.8f, 0.05f, 0.05f);
    list[0].base.m[12] = -1.5f;
    list[1].name = "block";
    list[1].model = box_model(0.6f, 0.6f, 0.6f, 2);
    list[1].base.m[12] = 1.5f;
    list[1].s = {1, 2, 1};
    list[2].name = "pebbles";
    list[2].scatter = ScatterSpec{};
    list[2].scatter->count = 24;
    list[2].scatter->scale_min = list[2].scatter->scale_max = 0.2f;
    list[3].name = "lamp";
    PlacedLightSpec lamp;
    lamp.kind = placed_point;
    lamp.intensity = 60;
    lamp.colour[0] = 1.0f, lamp.colour[1] = 0.9f, lamp.colour[2] = 0.7f;
    list[3].light = lamp;
    list[3].model = std::make_shared<const Scene>(make_light_scene(lamp));
    list[3].t = {-1.5f, 3, 0};
    list[4].name = "ground";
    TerrainSpec ground;
    ground.width = ground.depth = 12;
    ground.height = 0.6f;
    ground.cells = 32;
    ground.image = picture;
    ground.colour[0] = 0.1f, ground.colour[1] = 0.6f, ground.colour[2] = 0.1f;
    list[4].terrain = ground;
    int32_t counter = 1;
    assign_object_ids(list, counter);
    list[2].scatter->source_id = uint32_t(list[1].id);
    list[2].scatter->terrain_id = uint32_t(list[4].id);
    return list;
}

uint32_t le32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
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
    std::vector<SceneObjectSource> list = composition();
    EXPECT_TRUE(materialize_generated_objects(list, folder.path().generic_string()).empty());
    ASSERT_TRUE(list[4].model && list[2].model);
    EXPECT_FALSE(list[4].model->landscape.layers.empty()) << "the ground is a landscape";
    EXPECT_FALSE(list[2].model->positions.empty()) << "the scatter copies the block";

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
    ASSERT_GE(request.size(), sizeof(wire::RequestHeader));

    // The landscape head names the ground's own node as its placement and
    // the ground's own (green) material.
    wire::RequestHeader header;
    std::memcpy(&header, request.data(), sizeof header);
    const wire::SectionSlot land = header.slot(wire::SectionId::landscape);
    ASSERT_GE(land.bytes, wire::LANDSCAPE_HEAD_BYTES);
    ASSERT_LE(uint64_t(land.offset) + land.bytes, request.size());
    const uint8_t* head = request.data() + land.offset;
    EXPECT_EQ(le32(head + 12), scene.landscape.node);
    EXPECT_EQ(scene.landscape.node, scene.nodes.size() - 1) << "the ground's node is the last";
    const uint32_t material = le32(head + 100);
    ASSERT_LT(material, scene.materials.size());
    EXPECT_FLOAT_EQ(scene.materials[material].base_color_g, 0.6f);
    EXPECT_FLOAT_EQ(scene.materials[material].base_color_r, 0.1f);

#ifdef TW_RENDER_EXE
    // The real helper renders the request just written.
    const std::filesystem::path request_file = folder / "composed.twire", dump_file = folder / "composed.f32";
    tw_test::write_all(request_file, request);
    const int code = tw_test::run_program({TW_RENDER_EXE, "--render", request_file.string(), "--out",
                                           dump_file.string(), "--samples", "1"},
                                          tw_test::ProgramOutput::show);
    ASSERT_EQ(code, 0);
    const std::vector<uint8_t> dump = tw_test::read_all(dump_file);
    ASSERT_GE(dump.size(), 32u);
    const uint32_t width = le32(dump.data() + 8), height = le32(dump.data() + 12);
    ASSERT_EQ(width, 160u);
    ASSERT_EQ(dump.size(), 32u + uint64_t(width) * height * 16);
    auto pixel = [&](uint32_t x, uint32_t y) {
        std::array<float, 4> p;
        std::memcpy(p.data(), dump.data() + 32 + (uint64_t(y) * width + x) * 16, 16);
        return p;
    };
    // The ground under the lamp (pixel 40 of row 80) is lit and green, not
    // another object's colour; its far corner (pixel 150 of row 110) is much
    // darker.
    const std::array<float, 4> lit = pixel(40, 80), far = pixel(150, 110);
    EXPECT_GT(lit[1], 2 * lit[0]) << "the ground wears its own colour: " << lit[0] << " " << lit[1] << " " << lit[2];
    EXPECT_LT(far[1], 0.5f * lit[1]) << "the lamp lights the ground under it";
#endif
}

// A height picture beside the scene file shapes the ground; one that cannot
// be read gives flat ground and says why.
TEST(ComposeLitRequest, AHeightPictureShapesTheGroundOrIsNoted) {
    const tw_test::TempDir folder;
    tw_test::write_all(folder / "height.png", height_picture());
    tw_test::write_all(folder / "broken.png", std::vector<uint8_t>{0x89, 'P', 'N', 'G', 1, 2, 3});
    std::vector<SceneObjectSource> list = composition("height.png");
    EXPECT_TRUE(materialize_generated_objects(list, folder.path().generic_string()).empty());
    ASSERT_TRUE(list[4].model);
    EXPECT_GT(list[4].model->bounds.max_y - list[4].model->bounds.min_y, 0.1f) << "the picture shapes the ground";

    list = composition("broken.png");
    const std::vector<std::string> notes = materialize_generated_objects(list, folder.path().generic_string());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].starts_with("terrain: ")) << notes[0];
    ASSERT_TRUE(list[4].model);
    EXPECT_EQ(list[4].model->bounds.max_y - list[4].model->bounds.min_y, 0.0f);
    EXPECT_TRUE(compose_scene(list).ok()) << "flat ground still composes";
}
