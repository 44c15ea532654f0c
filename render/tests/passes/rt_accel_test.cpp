// The acceleration structures' decisions and records as tables: when a
// frame builds, keeps, rebuilds the top level or lets go; the floor's quad
// and size classes; each object's geometry ranges; the instance records;
// which requests want the structures and the traced global illumination.
// On this machine's device (no ray queries) a rendered frame builds
// nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "box_scenes.h"
#include "engine/frame/place_request.h"
#include "gpu_test_support.h"
#include "passes/ao/ao.h"
#include "passes/rt/accel.h"
#include "target/target.h"
#include "tarnwick/scene/camera.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;

// Fills in just the fields the key and plan functions are tested on. The default flags of 1 set
// bit 0; with neither bit 0 nor bit 17, accel_plan answers Destroy whatever else the request says.
Request_View request_of(uint64_t scene_id, uint64_t geometry_id, uint64_t placements_hash, uint32_t flags = 1u) {
    Request_View r;
    r.header.scene_id = scene_id;
    r.header.geometry_id = geometry_id;
    r.placements_hash = placements_hash;
    r.header.settings.flags = flags;
    return r;
}

// A floor facing straight up. The extent is the raw size, which the code under test rounds up to a
// size class, so 5 here means a half side of 8 in the key and in the quad.
Ground_Plan floor_plan(float extent, std::array<float, 3> point = {0, 0, 0}) {
    Ground_Plan p;
    p.mode = Ground_Mode::Presentation_Floor;
    p.extent = extent;
    p.point = point;
    p.normal = {0, 1, 0};
    return p;
}

TEST(RayTracingStructures, KeysAndTheFloorsSizeClass) {
    // A geometry id of 0 means none was given, and the scene id 7 stands in. A nonzero id wins, so
    // two scene ids that share one geometry id also share what is built.
    EXPECT_EQ(accel_geometry_key(request_of(7, 0, 0)), 7u);
    EXPECT_EQ(accel_geometry_key(request_of(7, 9, 0)), 9u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Size {
        float size, half;
    };
    // Sizes round up to a power of two, fractions included: 8 stays 8, 9 becomes 16 and 0.3
    // becomes 0.5. Zero, negative and NaN sizes all give 0.
    for (const Size& c : {Size{5, 8}, Size{7, 8}, Size{8, 8}, Size{9, 16}, Size{0.3f, 0.5f}, Size{0, 0}, Size{-2, 0},
                          Size{nan, 0}})
        EXPECT_EQ(floor_half_size_class(c.size), c.half) << c.size;
    // Only the presentation floor puts its place in the key.
    Ground_Plan catcher = floor_plan(5);
    // The extent stays 5 and the normal stays up, which a presentation floor would carry into the
    // key. The zeros expected below therefore come from the mode alone.
    catcher.mode = Ground_Mode::Shadow_Catcher;
    const Accel_Key k = accel_build_key(request_of(1, 0, 0), catcher);
    EXPECT_EQ(k.ground_mode, uint32_t(Ground_Mode::Shadow_Catcher));
    EXPECT_EQ(k.floor_half_size, 0.0f);
    EXPECT_EQ(k.floor_normal, (std::array<float, 3>{}));
    // A NaN never matches, not even itself.
    const Accel_Key broken = accel_build_key(request_of(1, 0, 0), floor_plan(5, {nan, 0, 0}));
    // The same object is passed twice, so a bytewise comparison would call it equal. The fields
    // have to be compared as floats.
    EXPECT_FALSE(same_accel_key(broken, broken));
}

// What each frame does, from what is built and what the request asks.
TEST(RayTracingStructures, WhenAFrameBuildsKeepsOrLetsGo) {
    // This key is made with placements hash 0, yet requests carrying 100 still plan Keep. The hash
    // is no part of the key comparison; it is held against built_transform_key instead, and a
    // difference there alone costs only the top level.
    const Accel_Key built = accel_build_key(request_of(1, 0, 0), floor_plan(5));
    Accel_Facts ready;
    ready.traces_rays = true;
    ready.wanted = true;
    ready.buffers = true;
    ready.index_count = 36;
    ready.built = true;
    ready.built_key = built;
    ready.built_transform_key = 100;
    struct Case {
        const char* name;
        Accel_Facts facts;
        Request_View request;
        Ground_Plan plan;
        Accel_Step step;
    };
    // Changes a copy, so ready stays whole and each row departs from the same state.
    auto with = [&](auto change) {
        Accel_Facts f = ready;
        change(f);
        return f;
    };
    // Missing prerequisites (buffers, a triangle's worth of indices, a tracing device, the flags)
    // give Destroy even though a matching build exists. Bit 27 wins over bit 0. When the
    // structures are not wanted, a new placements hash and a larger floor together still give
    // Keep, and only another geometry gives Destroy.
    const Case cases[] = {
        {"nothing changed", ready, request_of(1, 0, 100), floor_plan(5), Accel_Step::Keep},
        {"the floor grows from 5 to 7: the same size class", ready, request_of(1, 0, 100), floor_plan(7),
         Accel_Step::Keep},
        {"the floor grows to 9", ready, request_of(1, 0, 100), floor_plan(9), Accel_Step::Full},
        {"the floor moves", ready, request_of(1, 0, 100), floor_plan(5, {0, 1, 0}), Accel_Step::Full},
        {"only the placements changed", ready, request_of(1, 0, 101), floor_plan(5), Accel_Step::Top_Level},
        {"another geometry", ready, request_of(2, 0, 100), floor_plan(5), Accel_Step::Full},
        {"the same geometry under another scene id", ready, request_of(2, 1, 100), floor_plan(5), Accel_Step::Keep},
        {"nothing built yet", with([](Accel_Facts& f) { f.built = false; }), request_of(1, 0, 100), floor_plan(5),
         Accel_Step::Full},
        {"2 indices", with([](Accel_Facts& f) { f.index_count = 2; }), request_of(1, 0, 100), floor_plan(5),
         Accel_Step::Destroy},
        {"no scene buffers", with([](Accel_Facts& f) { f.buffers = false; }), request_of(1, 0, 100), floor_plan(5),
         Accel_Step::Destroy},
        {"a device that traces no rays", with([](Accel_Facts& f) { f.traces_rays = false; }), request_of(1, 0, 100),
         floor_plan(5), Accel_Step::Destroy},
        {"flags without bits 0 and 17", ready, request_of(1, 0, 100, 0), floor_plan(5), Accel_Step::Destroy},
        {"flags bit 17 alone", ready, request_of(1, 0, 100, 1u << 17), floor_plan(5), Accel_Step::Keep},
        {"flags bit 27", ready, request_of(1, 0, 100, 1u | (1u << 27)), floor_plan(5), Accel_Step::Destroy},
        {"not wanted: what is built stays", with([](Accel_Facts& f) { f.wanted = false; }), request_of(1, 0, 555),
         floor_plan(9), Accel_Step::Keep},
        {"not wanted and another geometry: let go", with([](Accel_Facts& f) { f.wanted = false; }),
         request_of(3, 0, 100), floor_plan(5), Accel_Step::Destroy},
    };
    for (const Case& c : cases)
        EXPECT_EQ(accel_plan(c.facts, c.request, accel_build_key(c.request, c.plan)), c.step) << c.name;
}

TEST(RayTracingStructures, TheFloorQuadLiesInItsPlane) {
    struct Case {
        std::array<float, 3> point, normal;
    };
    // The second and third normals have lengths 2 and about 1.41, so the quad comes out at the
    // right size only if the normal's length does not scale it.
    for (const Case& c : {Case{{0, 0, 0}, {0, 1, 0}}, Case{{1, 2, 3}, {0, 0, 2}}, Case{{0, -1, 0}, {1, 1, 0}}}) {
        Ground_Plan p = floor_plan(5, c.point);
        p.normal = c.normal;
        const std::array<float, 12> v = floor_quad_vertices(p);
        const float l = std::sqrt(c.normal[0] * c.normal[0] + c.normal[1] * c.normal[1] + c.normal[2] * c.normal[2]);
        for (int corner = 0; corner < 4; ++corner) {
            float height = 0, distance = 0;
            for (int k = 0; k < 3; ++k) {
                // The twelve floats are four corners of x, y, z in turn, so corner 2 starts at
                // index 6.
                const float d = v[size_t(corner * 3 + k)] - c.point[size_t(k)];
                height += d * c.normal[size_t(k)] / l;
                distance += d * d;
            }
            EXPECT_NEAR(height, 0.0f, 1e-5f) << corner;
            // Extent 5 falls in size class 8, so a corner lies 8 times the square root of 2, about
            // 11.31, from the point.
            EXPECT_NEAR(std::sqrt(distance), 8.0f * std::sqrt(2.0f), 1e-4f) << corner;  // half side 8
        }
        // Corners 0 and 2 lie opposite each other.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[size_t(k)] + v[size_t(6 + k)], 2 * c.point[size_t(k)], 1e-4f);
    }
}

TEST(RayTracingStructures, EachObjectsRangesAndItsInstance) {
    // Each span is a first index and an index count: {6, 3} is one triangle starting at index 6.
    const std::vector<Batch_Span> batches = {{0, 6}, {6, 3}, {9, 12}};
    // Object 0: batches 0 and 1; object 1: none; object 2: batch 2.
    const std::vector<uint32_t> first_batch = {0, 2, 2};
    // An object's batches run up to the next object's first batch, and the last object's to the
    // end of the list. Object 1 starts and ends at 2, so it has none.
    const auto ranges = accel_object_ranges(batches, first_batch, 21);
    ASSERT_EQ(ranges.size(), 3u);
    ASSERT_EQ(ranges[0].size(), 2u);
    EXPECT_EQ(ranges[0][0].primitive_count, 2u);
    EXPECT_EQ(ranges[0][1].primitive_count, 1u);
    // The second batch starts at index 6, and 6 times 4 bytes is 24. Object 2 starts at index 9,
    // hence 36 below.
    EXPECT_EQ(ranges[0][1].primitive_offset, 24u);  // bytes of 32-bit indices
    // An object without batches still gets one range, of zero primitives, so positions in the
    // result keep matching object numbers.
    ASSERT_EQ(ranges[1].size(), 1u);
    EXPECT_EQ(ranges[1][0].primitive_count, 0u);
    EXPECT_EQ(ranges[2][0].primitive_count, 4u);
    EXPECT_EQ(ranges[2][0].primitive_offset, 36u);
    // A scene without a per-object list: one object of every index.
    const auto whole = accel_object_ranges({}, {}, 21);
    ASSERT_EQ(whole.size(), 1u);
    // 21 indices make 7 triangles.
    EXPECT_EQ(whole[0][0].primitive_count, 7u);

    std::vector<Gpu_Object> objects(3);
    objects[2].model[3] = 5.0f;  // moved along x
    const std::vector<uint64_t> references = {0x1000, 0x2000, 0x3000};
    // The last argument is the floor's reference. When it is nonzero, one more instance follows
    // the three objects.
    const auto instances = accel_instances(objects, references, ranges, 0x9000);
    ASSERT_EQ(instances.size(), 4u);
    // The low 24 bits hold the object's number and the top 8 its visibility mask, as in Vulkan's
    // instance record.
    EXPECT_EQ(instances[0].custom_index_and_mask, 0u | (1u << 24));
    // With mask 0 no ray can hit the instance, but it keeps its place, so object 2 is still
    // instance 2.
    EXPECT_EQ(instances[1].custom_index_and_mask, 1u) << "an object without triangles is masked out";
    EXPECT_EQ(instances[2].custom_index_and_mask, 2u | (1u << 24));
    // Element 3 ends the first row in both matrices, so the x translation carries over unchanged.
    EXPECT_EQ(instances[2].transform[3], 5.0f);
    EXPECT_EQ(instances[2].reference, 0x3000u);
    EXPECT_EQ(instances[0].offset_and_flags, 1u << 24);
    // The floor takes the largest 24-bit index, which no object here has, and mask 2 where objects
    // have 1. A ray's own mask can thus select objects, the floor or, with 3, both.
    EXPECT_EQ(instances[3].custom_index_and_mask, 0xFFFFFFu | (2u << 24));
    EXPECT_EQ(instances[3].offset_and_flags, 5u << 24);
    EXPECT_EQ(instances[3].reference, 0x9000u);
    EXPECT_EQ(accel_instances(objects, references, ranges, 0).size(), 3u);
}

TEST(RayTracingStructures, WhichRequestsWantThemAndTheTracedIllumination) {
    // The smallest request the predicates accept: a camera and one triangle. The array is static
    // so that it outlives the lambda.
    auto lit = [] {
        Request_View r;
        r.header.camera.eye_z = 5.0f;
        r.header.camera.fov_y_radians = 0.8f;
        static const uint32_t triangle[3] = {0, 1, 2};
        r.indices = triangle;
        return r;
    };
    struct Case {
        const char* name;
        uint32_t raster, heavy, flags;
        // An empty optional leaves the choice to the request; true or false overrides it.
        std::optional<bool> ao_traced, gi;
        bool wanted;
    };
    // Each of the four low raster bits takes one effect away from tracing: 7 leaves only
    // transmission traced and 14 only occlusion. One traced effect is enough to want the
    // structures. Heavy bit 16 asks for traced illumination, and flags value 16 cancels that.
    const Case cases[] = {
        {"every effect traced", 0, 0, 0, {}, {}, true},
        {"only transmission traced", 7, 0, 0, {}, {}, true},
        {"all rasterised", 15, 0, 0, {}, {}, false},
        {"all rasterised, traced illumination asked", 15, 16, 0, {}, {}, true},
        {"traced illumination asked, flags bit 4", 15, 16, 16, {}, {}, false},
        {"all rasterised, TARNWICK_GI on", 15, 0, 0, {}, true, true},
        {"traced illumination asked, TARNWICK_GI 0", 15, 16, 0, {}, false, false},
        {"all rasterised, TARNWICK_AO_TRACED on", 15, 0, 0, true, {}, true},
        {"only occlusion traced, TARNWICK_AO_TRACED 0", 14, 0, 0, false, {}, false},
    };
    for (const Case& c : cases) {
        Request_View r = lit();
        r.header.settings.raster_effects = c.raster;
        r.header.settings.heavy_effects = c.heavy;
        r.header.settings.flags = c.flags;
        Helper_Options o;
        o.ao_traced = c.ao_traced;
        o.traced_gi = c.gi;
        EXPECT_EQ(rt_structures_wanted(r, o), c.wanted) << c.name;
    }
    // Traced illumination also needs its pipeline, a built scene and an
    // environment, and occlusion that is on.
    Request_View r = lit();
    r.header.settings.heavy_effects = 16;
    const Helper_Options unset;
    // All three conditions hold here; the next three lines switch off one at a time.
    EXPECT_TRUE(traced_gi_enabled(r, unset, true, true, true));
    EXPECT_FALSE(traced_gi_enabled(r, unset, false, true, true));
    EXPECT_FALSE(traced_gi_enabled(r, unset, true, false, true));
    EXPECT_FALSE(traced_gi_enabled(r, unset, true, true, false));
    Request_View off = r;
    off.header.settings.ao_samples = 0;
    EXPECT_FALSE(traced_gi_enabled(off, unset, true, true, true));
    // Starts again from r, which brings ao_samples back, so the missing heavy bit is the only
    // difference.
    off = r;
    off.header.settings.heavy_effects = 0;
    EXPECT_FALSE(traced_gi_enabled(off, unset, true, true, true));
    Helper_Options on;
    on.traced_gi = true;
    // The option switches traced illumination on although this request's heavy bit is clear.
    EXPECT_TRUE(traced_gi_enabled(off, on, true, true, true));
}

using tw_render_test::GpuTest;

// Lavapipe traces no rays: a frame on it takes the raster forms and holds
// no acceleration structure.
class RayTracingFallback : public GpuTest {
protected:
    void TearDown() override {
        // Drops the target that placed frames share, so the next test starts on a fresh one.
        placed_destroy();
        GpuTest::TearDown();
    }
};

TEST_F(RayTracingFallback, AFrameOnThisDeviceBuildsNothing) {
    // On a device that does trace rays the expectations below would not hold, so the test stops
    // here.
    ASSERT_FALSE(device().report.ray_query && device().report.tier == Tier::Enhanced)
        << "this machine's device traces rays: the traced paths need their own pictures";
    Scene scene;
    scene.materials.push_back(Material{});
    tw_render_test::add_box(scene, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 0);
    tw_render_test::finish_scene(scene);
    Camera camera;
    camera.eye = {0.0f, 1.0f, 4.0f};
    camera.up = {0.0f, 1.0f, 0.0f};
    camera.fov_y_radians = 0.7f;
    camera.near_z = 0.1f;
    camera.far_z = 50.0f;
    wire::RenderSettings s;
    // The checks read the target's state and not pixel values, so a tiny picture will do.
    s.output_width = s.output_height = 32;
    s.supersample = 1;
    tw_render_test::Built_Request req;
    const auto rig = wire::default_light_rig();
    ASSERT_TRUE(tw_render_test::write_built(req, scene, camera, s, rig, 1));
    const std::vector<float> pixels = tw_render_test::render_picture(device(), req.view);
    ASSERT_FALSE(pixels.empty());
    Render_Target* target = nullptr;
    // After a render this hands back the target the frame was drawn on, not a new one, so it has
    // to come after render_picture for the state below to be that frame's.
    ASSERT_EQ(render_target_create(device(), target), Vk_Error::None);
    EXPECT_FALSE(target->frame.rt.state.built);
    EXPECT_EQ(accel_top_level(target->frame.rt), VK_NULL_HANDLE);
    EXPECT_TRUE(target->frame.rt.state.objects.empty());
    // The occlusion (on by default) is the screen-space estimate: its sets
    // have no traced bindings and no traced program is made.
    const Ao_Pass& ao = target->frame.ao;
    EXPECT_FALSE(ao.traced_tier);
    for (const VkPipeline traced : ao.traced) EXPECT_EQ(traced, VK_NULL_HANDLE);
    EXPECT_NE(ao.estimate, VK_NULL_HANDLE);
    EXPECT_TRUE(ao.valid) << "the frame was occluded";
    EXPECT_FALSE(ao.traced_ready);
}

}  // namespace
