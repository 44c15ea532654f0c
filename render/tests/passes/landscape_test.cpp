// The landscape: the plan of shaping runs and erosion passes (and how a long
// one is cut into submissions), the heights the GPU shapes against the CPU
// height function, the record kept across uploads, the resolution limits of
// the readback and erosion objects, and the fixture's picture (landscape
// drawn, and shadowed under the tower).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/frame/place_request.h"
#include "frame_data/frame_constants.h"
#include "frame_data/frame_lights.h"
#include "frame_data/frame_math.h"
#include "gpu_test_support.h"
#include "passes/landscape/landscape.h"
#include "sample_pictures.h"
#include "target/target.h"
#include "tarnwick/base/sys.h"
#include "tarnwick/render/engine/modes/png_out.h"
#include "tarnwick/scene/landscape.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/writer/writer.h"
#include "test_support.h"
#include "wire/request_reader.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::GpuTest;

// Builds a shaping layer of which the tests vary kind, blend, seed, warp, amplitude, bias and
// opacity. Scale, octaves, gain and lacunarity stay the same throughout, so a difference in the
// heights comes from the arguments.
LandscapeLayer shaping(uint32_t kind, int32_t blend, uint64_t seed, float warp, float amplitude, float bias,
                       float opacity) {
    LandscapeLayer l;
    l.kind = kind;
    l.blend = blend;
    l.seed = seed;
    l.scale = 5;
    l.octaves = 5;
    l.gain = 0.5f;
    l.lacunarity = 2;
    l.warp = warp;
    l.amplitude = amplitude;
    l.bias = bias;
    l.opacity = opacity;
    return l;
}

// Kind 10 takes the drop parameters and any other kind the slide parameters. In both tables
// parameter 0 is the iteration count, a float like the rest, which is how the clamping test can
// pass a NaN or 2.9 through it.
LandscapeLayer erosion(uint32_t kind, float iterations, uint64_t seed = 5) {
    LandscapeLayer l{};
    l.kind = kind;
    l.seed = seed;
    const float drops[8] = {iterations, 0.05f, 4, 0.3f, 0.3f, 0.01f, 0, 1};
    const float slides[8] = {iterations, 30, 0.5f, 0, 0, 0, 0, 1};
    for (int i = 0; i < 8; ++i) set_layer_param(l, i, kind == 10 ? drops[i] : slides[i]);
    return l;
}

// Parameter 0 is the surface selector: with -1 the layer is a plain colour taken from the seed,
// read as 0xRRGGBB. Callers that want a library or user surface overwrite both afterwards.
LandscapeLayer surface_layer() {
    LandscapeLayer l{};
    l.kind = 20;
    set_layer_param(l, 0, -1);
    l.seed = 0x336699;
    return l;
}

// Lays the layers out as the wire does, 64 bytes each. The copy takes its length from that 64, so
// it holds only while LandscapeLayer is exactly 64 bytes. Tests keep the result in a named vector
// for as long as a view or plan uses it.
std::vector<uint8_t> bytes_of(const std::vector<LandscapeLayer>& layers) {
    std::vector<uint8_t> out(layers.size() * 64);
    std::memcpy(out.data(), layers.data(), out.size());
    return out;
}

// Reads one value out of a step's push constants. The position is a byte offset, not a word index,
// so 4 is the second 32-bit word. Copying the bytes out avoids any question of alignment or
// aliasing.
template <typename T>
T word_at(const Landscape_Step& s, size_t at) {
    T v{};
    std::memcpy(&v, s.push.data() + at, sizeof v);
    return v;
}

// The size bytes for plans whose extent is not looked at; the plan copies the real ones into bytes
// 16-23 of each step's push constants, as the next test checks.
constexpr std::array<uint8_t, 8> no_size{};

// --- The plan -------------------------------------------------------------

TEST(LandscapePlan, DropCountsGroupsAndVertexCounts) {
    // The expected numbers follow from the resolution r. Drops are r * r / 1024 rounded down but
    // at least 1: 1000 gives 976. Groups are the K for which K * K groups of 64 hold them: 976
    // needs 16 groups, so K is 4. Vertices are six per quad of a grid of at most 1024 points a
    // side, so 2000 and 4096 both give 1023 * 1023 * 6, and a single point gives none.
    struct Case {
        uint32_t r, drops, groups, vertices;
    };
    const Case cases[] = {
        {1, 1, 1, 0},
        {32, 1, 1, 31 * 31 * 6},
        {256, 64, 1, 255 * 255 * 6},
        {1000, 976, 4, 999 * 999 * 6},
        {2000, 3906, 8, 1023 * 1023 * 6},
        {2048, 4096, 8, 1023 * 1023 * 6},
        {4096, 16384, 16, 1023 * 1023 * 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(landscape_drop_count(c.r), c.drops) << c.r;
        EXPECT_EQ(landscape_drop_groups(c.r), c.groups) << c.r;
        EXPECT_EQ(landscape_vertex_count(c.r), c.vertices) << c.r;
    }
}

// Checks the order of the steps and the push constants in them. The shaping list has the four
// layers shaping, shaping, erosion, shaping at indices 0 to 3, and each run is a half-open range
// of those indices: 0-2 before the erosion and 3-4 after it.
TEST(LandscapePlan, RunsAreCutByErosionLayersThatIndexTheShapingList) {
    // Surface layers are not in the list, so the second run's words count
    // without them.
    const std::vector<LandscapeLayer> layers = {shaping(1, 0, 1, 0, 1, 0, 1), surface_layer(),
                                                shaping(2, 1, 2, 0, 1, 0, 1), erosion(10, 2, (7ull << 32) | 9),
                                                shaping(3, 0, 3, 0, 1, 0, 1)};
    Request_View view;
    const std::vector<uint8_t> all = bytes_of(layers);
    view.landscape.layers = all;
    view.landscape.layer_count = uint32_t(layers.size());
    const std::vector<uint8_t> list = landscape_shaping_list(view);
    ASSERT_EQ(list.size(), 4u * 64u);
    // The two floats as little-endian bytes: 0x41800000 is 16 and 0x41200000 is 10. They are read
    // back from bytes 16 and 20 of each step below.
    const std::array<uint8_t, 8> size = {0, 0, 0x80, 0x41, 0, 0, 0x20, 0x41};  // 16, 10

    const std::vector<Landscape_Step> on = landscape_plan(list, 64, size, true);
    // run 0-2, Start, 2 x (Drops, Settle), Finish, run 3-4.
    ASSERT_EQ(on.size(), 8u);
    // The value ~0u stands for a shaping run, which has no erosion pass number; its second word
    // holds the layer count instead, so the loop compares that word for erosion steps alone.
    const uint32_t expect_pass[8] = {~0u, 0, 10, 11, 10, 11, 8, ~0u};
    for (size_t i = 0; i < on.size(); ++i) {
        EXPECT_EQ(on[i].erode, expect_pass[i] != ~0u) << i;
        if (on[i].erode) {
            EXPECT_EQ(word_at<uint32_t>(on[i], 4), expect_pass[i]) << i;
        }
        EXPECT_EQ(word_at<uint32_t>(on[i], 0), 64u);
        EXPECT_EQ(word_at<float>(on[i], 16), 16.0f);
        EXPECT_EQ(word_at<float>(on[i], 20), 10.0f);
    }
    EXPECT_EQ(word_at<uint32_t>(on[0], 4), 4u);  // layers in the list
    EXPECT_EQ(word_at<uint32_t>(on[0], 8), 0u);
    EXPECT_EQ(word_at<uint32_t>(on[0], 12), 2u);
    EXPECT_EQ(word_at<uint32_t>(on[7], 8), 3u);
    EXPECT_EQ(word_at<uint32_t>(on[7], 12), 4u);
    // 64 texels over 8 groups in x comes to 8 texels a group. The drop pass is sized differently:
    // 4 drops fit in a single group, hence the 1 expected for step 2.
    EXPECT_EQ(on[0].groups_x, 8u);
    // The drops: iteration words, K x K groups, the seed and the drop count.
    EXPECT_EQ(word_at<uint32_t>(on[2], 8), 0u);
    EXPECT_EQ(word_at<uint32_t>(on[4], 8), 1u);
    EXPECT_EQ(on[2].groups_x, 1u);
    // The 64-bit seed is folded to 32 bits: the low half, 9, is combined by exclusive or with the
    // high half, 7, times a constant, in wrapping unsigned arithmetic. Seeds that differ only in
    // their high half therefore still give different words.
    EXPECT_EQ(word_at<uint32_t>(on[1], 12), 9u ^ (7u * 0x9E3779B9u));
    EXPECT_EQ(word_at<float>(on[1], 24), 2.0f);   // the layer's bytes 16-31
    EXPECT_EQ(word_at<float>(on[1], 48), 1.0f);   // its bytes 44-47
    EXPECT_EQ(word_at<float>(on[1], 52), 4.0f);   // D = 64^2 / 1024

    // Without erosion the erosion layer is skipped.
    const std::vector<Landscape_Step> off = landscape_plan(list, 64, size, false);
    // The two shaping runs are not joined when the erosion between them drops out, and the second
    // still starts at 3, because the indices count positions in the list and the erosion layer
    // keeps its place there.
    ASSERT_EQ(off.size(), 2u);
    EXPECT_FALSE(off[0].erode || off[1].erode);
    EXPECT_EQ(word_at<uint32_t>(off[1], 8), 3u);
}

// An erosion gives one Start, one Finish and two steps per iteration. The count is cut to a whole
// number and held to 0-2000: -3, 0 and NaN give 2 steps, 2.9 gives 2 + 2 * 2 = 6, and 5000 gives 2
// + 2 * 2000 = 4002.
TEST(LandscapePlan, IterationCountsAreClampedAndSlidesComeInPairs) {
    struct Case {
        uint32_t kind;
        float iterations;
        size_t steps;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {10, -3, 2}, {10, 0, 2}, {10, nan, 2}, {10, 2.9f, 2 + 2 * 2}, {10, 5000, 2 + 2 * 2000}, {11, 3, 2 + 2 * 3},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> list = bytes_of({erosion(c.kind, c.iterations)});
        const std::vector<Landscape_Step> plan = landscape_plan(list, 32, no_size, true);
        // An erosion first works on the flat field the empty run writes.
        ASSERT_EQ(plan.size(), c.steps + 1) << c.iterations;
        EXPECT_FALSE(plan[0].erode);
        // The run's end index is 0, the same as its start, so it applies no layer and just writes
        // the flat field. This is the one step added to each expected count.
        EXPECT_EQ(word_at<uint32_t>(plan[0], 12), 0u);
        // Step 0 is the empty run and step 1 is Start, so the first slide iteration is steps 2 and
        // 3, passes 6 and 7. The size check keeps both indices inside the plan.
        if (c.kind == 11 && plan.size() > 3) {
            EXPECT_EQ(word_at<uint32_t>(plan[2], 4), 6u);
            EXPECT_EQ(word_at<uint32_t>(plan[3], 4), 7u);
        }
        EXPECT_EQ(word_at<uint32_t>(plan.back(), 4), 8u);
    }
}

// A break is the index of a submission's first step, and the submission runs up to the next break
// or the end of the plan. Both erosions at 2000 iterations give 1 + 4002 + 4002 = 8005 steps, and
// the two resolutions put very different work into each of them.
TEST(LandscapePlan, LongErosionIsCutIntoSubmissionsWithinTheBudget) {
    for (uint32_t r : {64u, 2048u}) {
        const std::vector<uint8_t> list = bytes_of({shaping(1, 0, 1, 0, 1, 0, 1), erosion(10, 2000), erosion(11, 2000)});
        const std::vector<Landscape_Step> plan = landscape_plan(list, r, no_size, true);
        const std::vector<size_t> breaks = landscape_plan_breaks(plan);
        ASSERT_GT(breaks.size(), 1u) << r;
        EXPECT_EQ(breaks[0], 0u);
        for (size_t b = 0; b < breaks.size(); ++b) {
            const size_t end = b + 1 < breaks.size() ? breaks[b + 1] : plan.size();
            // Breaks must rise strictly: an equal pair would be an empty submission, and a falling
            // one would make the unsigned count below wrap around.
            ASSERT_GT(end, breaks[b]);
            uint64_t work = 0;
            for (size_t i = breaks[b]; i < end; ++i) work += plan[i].work;
            EXPECT_LE(end - breaks[b], landscape_submission_dispatches) << r;
            // A single dispatch may exceed the work budget alone, never two.
            if (end - breaks[b] > 1) {
                EXPECT_LE(work, landscape_submission_work) << r;
            }
        }
    }
    // Without erosion the plan is one run, and its only break is the 0 that starts it. A short
    // plan therefore goes out as one submission.
    const std::vector<uint8_t> small = bytes_of({shaping(1, 0, 1, 0, 1, 0, 1)});
    EXPECT_EQ(landscape_plan_breaks(landscape_plan(small, 256, no_size, true)), std::vector<size_t>{0});
}

// --- The frame constants -----------------------------------------------------

TEST(LandscapeConstants, TransformHeadValuesAndSurfaceLayers) {
    // Fills the constants from a hand-made record and request, without a device. The record sits
    // inside the pass, and its keys, image handle, head and surface slots are set directly to the
    // states the function has to tell apart.
    auto forward = std::make_unique<Forward_Pass>();
    Landscape_Record& l = forward->landscape;
    // Local: scale 2, then move by (1, 2, 3); placement 1 turns a quarter
    // about y and moves by (5, 0, 0).
    Landscape_View lv;
    lv.resolution = 2000;
    lv.style = 1;
    // Sixteen floats in column order: the scale is on the diagonal and the move is in elements 12
    // to 14.
    const float local[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    std::memcpy(lv.placement, local, sizeof local);
    lv.extent[0] = 24, lv.extent[1] = 20;
    wire::PlacementRecord placements[2];
    // Twelve floats as four columns of three: the images of x, y and z, then the move. A point (x,
    // y, z) becomes (z + 5, y, -x).
    const float turn[12] = {0, 0, -1, 0, 1, 0, 1, 0, 0, 5, 0, 0};
    std::memcpy(placements[1].m, turn, sizeof turn);

    std::vector<LandscapeLayer> layers;
    auto surface = [&](float selector, uint64_t value) {
        LandscapeLayer s = surface_layer();
        set_layer_param(s, 0, selector);
        s.seed = value;
        // These go into parameters 1 to 11, in an order that differs from the output's: height
        // band, slope band, then the two softnesses. So the -0.5 comes out as entry 3, between the
        // two bands. Some values lie out of range on purpose to show the clamping.
        const float p[11] = {-1, 4, 10, 40, -0.5f, 6, 1.5f, -0.2f, 0.4f, 0.6f, 0.001f};
        for (int i = 0; i < 11; ++i) set_layer_param(s, i + 1, p[i]);
        layers.push_back(s);
    };
    surface(-1, 0xFF8000);  // a plain colour
    surface(3.7f, 0);       // library 3, resident in slot 5
    surface(4, 0);          // library 4, not resident
    surface(13, 0);         // no such library surface
    surface(0, 0);          // a user surface without its hash
    surface(0, 77);         // user 77, resident in slot 2
    // It goes in at index 1, behind the first surface layer, so that position in the list and
    // position among the surface layers differ from there on.
    layers.insert(layers.begin() + 1, shaping(1, 0, 1, 0, 1, 0, 1));  // not a surface layer
    const std::vector<uint8_t> bytes = bytes_of(layers);
    lv.layers = bytes;
    lv.layer_count = uint32_t(layers.size());
    Request_View request;
    request.landscape = lv;
    request.placements = placements;
    // Each slot is found by its key, a library number with hash 0 or library 0 with a user hash,
    // and counts only while it is resident. The selector 3.7 is cut to 3 and finds slot 5.
    l.surfaces.slots[5] = {{3, 0}, true};
    l.surfaces.slots[2] = {{0, 77}, true};
    l.surfaces.slots[4] = {{4, 0}, false};  // staged, not yet copied in

    Frame_Constants fc;
    // Not this request's heights yet: everything zero.
    l.requested_key = 2;
    l.applied_key = 1;
    // A made-up handle that stands for a shaped image. No Vulkan call may be given it, and it is
    // set back to null at the end of the test, before the record is destroyed.
    l.height.image = reinterpret_cast<VkImage>(uintptr_t(1));
    l.head = landscape_head_of(lv);
    fc.landscape_world[0] = 9;
    landscape_constants_into(fc, l, request);
    EXPECT_EQ(fc.landscape_world[0], 0.0f);
    EXPECT_EQ(fc.landscape_layer_count[0], 0.0f);

    l.applied_key = 2;
    landscape_constants_into(fc, l, request);
    // The constants hold the matrix as sixteen plain floats, 64 bytes, which are copied into a
    // Mat4 to run a point through it. The inverse is then checked by taking the same point back.
    const Mat4 world = [&] {
        Mat4 m;
        std::memcpy(m.m, fc.landscape_world, 64);
        return m;
    }();
    // Local (1, 0, 0) -> (3, 2, 3) -> turned to (3, 2, -3) -> moved to (8, 2, -3).
    const Vec4 p = mat4_apply(world, {1, 0, 0, 1});
    EXPECT_NEAR(p.x, 8, 1e-5f);
    EXPECT_NEAR(p.y, 2, 1e-5f);
    EXPECT_NEAR(p.z, -3, 1e-5f);
    EXPECT_EQ(p.w, 1.0f);
    Mat4 inverse;
    std::memcpy(inverse.m, fc.landscape_inverse, 64);
    const Vec4 back = mat4_apply(inverse, p);
    EXPECT_NEAR(back.x, 1, 1e-5f);
    EXPECT_NEAR(back.z, 0, 1e-5f);
    EXPECT_EQ(fc.landscape_head[0], 24.0f);
    EXPECT_EQ(fc.landscape_head[1], 20.0f);
    EXPECT_EQ(fc.landscape_head[2], 2000.0f);
    // The grid points drawn per side: the resolution of 2000 is capped at 1024, in step with the
    // 1023 * 1023 quads expected of the vertex count.
    EXPECT_EQ(fc.landscape_head[3], 1024.0f);

    ASSERT_EQ(fc.landscape_layer_count[0], 6.0f);
    const float grey = 0.5f;
    struct Want {
        float slot, r, g, b;
    };
    // Slot -1 is a plain colour and -2 a surface that cannot be shown: not resident, not in the
    // library, or without a hash. The colour is turned from sRGB to linear: 0xFF gives 1, and 0x80
    // is 128 / 255 = 0.502, which becomes 0.2159. The other layers carry grey.
    const Want want[6] = {{-1, 1.0f, 0.21586050f, 0.0f}, {5, grey, grey, grey}, {-2, grey, grey, grey},
                          {-2, grey, grey, grey},        {-2, grey, grey, grey}, {2, grey, grey, grey}};
    for (int k = 0; k < 6; ++k) {
        const float* e = fc.landscape_layers + 16 * k;
        EXPECT_EQ(e[0], want[k].slot) << k;
        // Height band and softness, slope band and softness.
        EXPECT_EQ(e[1], -1.0f);
        EXPECT_EQ(e[2], 4.0f);
        EXPECT_EQ(e[3], 0.0f);  // a negative softness is 0
        EXPECT_EQ(e[4], 10.0f);
        EXPECT_EQ(e[5], 40.0f);
        EXPECT_EQ(e[6], 6.0f);
        // Strength, flow, deposit, breakup clamped to 0-1; the tile at least 0.01.
        EXPECT_EQ(e[7], 1.0f);
        EXPECT_EQ(e[8], 0.0f);
        EXPECT_EQ(e[9], 0.4f);
        EXPECT_EQ(e[10], 0.6f);
        EXPECT_EQ(e[11], 0.01f);
        EXPECT_NEAR(e[12], want[k].r, 1e-6f) << k;
        EXPECT_NEAR(e[13], want[k].g, 1e-6f) << k;
        EXPECT_NEAR(e[14], want[k].b, 1e-6f) << k;
        // The index counts surface layers only. Counted over the whole list, the second entry
        // would say 2, because of the shaping layer inserted before it.
        EXPECT_EQ(e[15], float(k));
    }
    l.height.image = VK_NULL_HANDLE;
}

// --- On the GPU -------------------------------------------------------------

Scene ground_scene(std::vector<LandscapeLayer> layers, int32_t resolution) {
    // A scene for the GPU tests: a little geometry of its own and a landscape of 12 by 10 with the
    // given layers. The sides differ so that swapping x and z would show in the heights.
    Scene s;
    // A small quad at the origin: the request's own geometry.
    s.positions = std::vector<Vec3>{{-0.3f, 0, -0.3f}, {0.3f, 0, -0.3f}, {0.3f, 0, 0.3f}, {-0.3f, 0, 0.3f}};
    s.normals = std::vector<Vec3>(4, Vec3{0, 1, 0});
    s.uvs = std::vector<Vec2>(4, Vec2{0, 0});
    s.indices = std::vector<uint32_t>{0, 2, 1, 0, 3, 2};
    s.triangle_materials = std::vector<uint32_t>{0, 0};
    s.has_normals = 1;
    Material m;
    m.base_color_r = 0.4f, m.base_color_g = 0.5f, m.base_color_b = 0.3f;
    s.materials.push_back(m);
    s.bounds.min_x = s.bounds.min_z = -0.3f;
    s.bounds.max_x = s.bounds.max_z = 0.3f;
    s.bounds.min_y = 0, s.bounds.max_y = 0.01f;
    s.revision = 1;
    s.landscape.layers = std::move(layers);
    s.landscape.size_x = 12;
    s.landscape.size_z = 10;
    s.landscape.resolution = resolution;
    return s;
}

using Built = tw_render_test::Built_Request;

// Writes the scene into a request with a fixed camera that looks down at the origin. A fatal
// assertion leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop
// as well.
void build(Built& out, const Scene& scene, uint32_t w, uint32_t h) {
    Camera camera;
    camera.eye = {0, 9, 9};
    camera.target = {0, 0, 0};
    camera.fov_y_radians = 0.9f;
    camera.near_z = 0.1f;
    camera.far_z = 100;
    wire::RenderSettings s;
    s.output_width = w;
    s.output_height = h;
    s.background_a = 1;
    s.backdrop_source = 0;
    s.flags &= ~((1u << 5) | (1u << 6) | (1u << 7));
    ASSERT_TRUE(tw_render_test::write_built(out, scene, camera, s));
}

class LandscapeGpu : public GpuTest {
protected:
    // Drops what the placed requests keep before the base class tears down, so that neither
    // accumulated pictures nor a changed memory budget reach the next test.
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
    std::vector<float> render(Request_View& r) { return tw_render_test::render_picture(device(), r); }
    // Repeated calls must give the device's one target: the tests render first and then read the
    // record the rendering left in it, and they hold references to that record across later
    // renders.
    Render_Target& target() {
        Render_Target* t = nullptr;
        EXPECT_EQ(render_target_create(device(), t), Vk_Error::None);
        return *t;
    }
    // The heights the last shaping copied back, row by row.
    std::vector<float> heights() {
        Render_Target& t = target();
        const Landscape_Record& l = t.forward.landscape;
        // Returns an empty vector when there is no readback, which is the case above a resolution
        // of 2048. Callers check the size or compare the whole vector.
        if (!l.readback.buffer || !l.readback.allocation.mapped) return {};
        // Makes the GPU's writes visible to the CPU. On memory that is not host-coherent, the copy
        // below could otherwise read stale values.
        allocation_invalidate(t.allocator, l.readback.allocation);
        std::vector<float> out(size_t(l.resolution) * l.resolution);
        std::memcpy(out.data(), l.readback.allocation.mapped, out.size() * 4);
        return out;
    }
};

// The height the CPU gives for texel (i, j). The first and last texels lie on the edges: with 64
// texels over 12, i = 0 is x = -6 and i = 63 is x = 6. The resolution must be at least 2, or the
// division is by zero. The long erosion test takes this as the ground before erosion.
float cpu_height(const Scene& s, uint32_t r, uint32_t i, uint32_t j) {
    const float last = float(r - 1);
    const float x = (float(i) / last - 0.5f) * s.landscape.size_x;
    const float z = (float(j) / last - 0.5f) * s.landscape.size_z;
    return landscape_height(s.landscape, x, z);
}

TEST_F(LandscapeGpu, ShapedHeightsMatchTheCpuHeightFunction) {
    // Three shaping kinds, warp, every blend, a surface layer in between
    // and an erosion layer without iterations (two runs, the second
    // starting from the first one's heights).
    const Scene scene = ground_scene({shaping(1, 0, 7, 0, 1, 0, 1), surface_layer(),
                                      shaping(2, 1, 3 | (1ull << 32), 0, 1.6f, 0, 1), erosion(10, 0),
                                      shaping(3, 0, 7, 0.8f, 0.4f, -0.2f, 0.5f), shaping(1, 2, 11, 0, 1.5f, 0.2f, 1),
                                      shaping(2, 3, 12, 0.3f, 1.0f, 0.5f, 0.7f), shaping(3, 4, 13, 0, 0.6f, 0, 0.25f)},
                                     64);
    Built req;
    ASSERT_NO_FATAL_FAILURE(build(req, scene, 32, 24));
    // The heights come back with the picture, as the serve loop asks for
    // them, and are those in the readback.
    std::vector<float> pixels(size_t(req.view.width) * req.view.height * 4);
    // All bits set is a NaN when read as a float, and a NaN equals nothing, so a texel left
    // unwritten makes the comparison with the readback fail.
    std::vector<uint32_t> preview(64u * 64u, 0xFFFFFFFFu);
    // Starts at a value that neither outcome gives: 64 when the heights are delivered, 0 when they
    // are not.
    int32_t side = -1;
    Place_Outputs out;
    out.picture_floats = pixels;
    out.preview = preview;
    out.preview_side = &side;
    ASSERT_EQ(place_request(device(), req.view, out), Vk_Error::None);
    ASSERT_EQ(side, 64);
    std::vector<float> h(preview.size());
    // The preview carries the bits of the floats in 32-bit integers, so they are copied as bytes;
    // a conversion by value would change them.
    std::memcpy(h.data(), preview.data(), h.size() * 4);
    EXPECT_EQ(h, heights());
    float worst = 0, spread_lo = 1e9f, spread_hi = -1e9f;
    for (uint32_t j = 0; j < 64; ++j)
        for (uint32_t i = 0; i < 64; ++i) {
            const float want = cpu_height(scene, 64, i, j);
            worst = std::max(worst, std::fabs(h[j * 64 + i] - want));
            spread_lo = std::min(spread_lo, want), spread_hi = std::max(spread_hi, want);
        }
    EXPECT_LT(worst, 1e-4f) << "heights span " << spread_lo << " to " << spread_hi;
    // Guards the comparison above: if the layers came out almost flat, a GPU that did next to
    // nothing could match the CPU as well.
    EXPECT_GT(spread_hi - spread_lo, 0.3f);
    const Landscape_Record& l = target().forward.landscape;
    // Equal keys say that the requested landscape is the one in the height image, and that the
    // readback was copied from that same shaping and not from an earlier one.
    EXPECT_EQ(l.applied_key, l.requested_key);
    EXPECT_EQ(l.readback_key, l.applied_key);
    EXPECT_EQ(l.last_shape_submissions, 1u);
    EXPECT_EQ(target().forward.landscape_index_count, 63u * 63u * 6u);
    // An area too small for them gets none.
    std::vector<uint32_t> small(64u * 63u);
    out.preview = small;
    ASSERT_EQ(place_request(device(), req.view, out), Vk_Error::None);
    EXPECT_EQ(side, 0);
}

// Shaping is tied to the landscape's key and not to the scene's. The reference follows the live
// record, while image, key and counter are copied out as values, so that the state after each
// later upload can be compared with them.
TEST_F(LandscapeGpu, AnotherUploadOnTheSameDeviceKeepsTheShapedLandscape) {
    const Scene first = ground_scene({shaping(1, 0, 7, 0, 1, 0, 1)}, 64);
    Built a;
    ASSERT_NO_FATAL_FAILURE(build(a, first, 32, 24));
    render(a.view);
    const Landscape_Record& l = target().forward.landscape;
    const VkImage image = l.height.image;
    const uint64_t applied = l.applied_key;
    const uint64_t shapings = l.shapings;
    ASSERT_NE(applied, 0u);
    // Other geometry, the same landscape: a full upload, and no shaping.
    Scene second = first;
    second.positions = std::vector<Vec3>{{-0.5f, 0, -0.3f}, {0.3f, 0, -0.3f}, {0.3f, 0, 0.3f}, {-0.3f, 0, 0.3f}};
    second.revision = 2;
    Built b;
    ASSERT_NO_FATAL_FAILURE(build(b, second, 32, 24));
    // Makes sure the second request counts as another scene. With equal ids, the unchanged
    // landscape below would prove nothing about a new upload.
    ASSERT_NE(b.view.header.scene_id, a.view.header.scene_id);
    render(b.view);
    EXPECT_EQ(l.height.image, image);
    EXPECT_EQ(l.applied_key, applied);
    EXPECT_EQ(l.shapings, shapings);
    // A changed layer is shaped again.
    Scene third = second;
    third.landscape.layers[0].amplitude = 2;
    Built c;
    ASSERT_NO_FATAL_FAILURE(build(c, third, 32, 24));
    render(c.view);
    EXPECT_NE(l.applied_key, applied);
    EXPECT_EQ(l.shapings, shapings + 1);
}

// 400 drop and 120 slide iterations give 1 + 802 + 242 = 1045 steps, which do not fit in one
// submission. The height must still be complete and readable once the picture is back.
TEST_F(LandscapeGpu, LongErosionIsShapedOverSeveralSubmissions) {
    const Scene scene = ground_scene({shaping(1, 0, 7, 0, 1.5f, 0, 1), erosion(10, 400), erosion(11, 120)}, 64);
    Built req;
    ASSERT_NO_FATAL_FAILURE(build(req, scene, 32, 24));
    render(req.view);
    const Landscape_Record& l = target().forward.landscape;
    EXPECT_GT(l.last_shape_submissions, 1u);
    EXPECT_EQ(l.applied_key, l.requested_key);
    const std::vector<float> h = heights();
    ASSERT_EQ(h.size(), 64u * 64u);
    float moved = 0;
    for (uint32_t j = 0; j < 64; ++j)
        for (uint32_t i = 0; i < 64; ++i) {
            // Has to come before the maximum: std::max keeps its first argument when the second is
            // a NaN, so a broken texel would otherwise go unnoticed.
            ASSERT_TRUE(std::isfinite(h[j * 64 + i])) << i << "," << j;
            moved = std::max(moved, std::fabs(h[j * 64 + i] - cpu_height(scene, 64, i, j)));
        }
    // The upper bound is as important as the lower one: an erosion that runs away gives finite
    // heights too, but moves the ground further than the shaping layer's amplitude of 1.5.
    EXPECT_GT(moved, 1e-3f) << "the erosion changed nothing";
    EXPECT_LT(moved, 1.5f);
}

// Works on a record of its own, without drawing. The height image is made at both sizes, while the
// readback and the erosion objects stop after 2048, so code that uses them has to allow for their
// absence.
TEST_F(LandscapeGpu, ReadbackAndErosionObjectsExistUpTo2048Only) {
    Render_Target& t = target();
    Landscape_Record record;
    ASSERT_EQ(landscape_ensure(record, device(), t.allocator), Vk_Error::None);
    const std::vector<uint8_t> layers = bytes_of({shaping(1, 0, 1, 0, 1, 0, 1), erosion(11, 3)});
    for (const auto& [r, kept] : {std::pair{2048u, true}, std::pair{2049u, false}}) {
        Request_View view;
        view.landscape.resolution = r;
        view.landscape.layer_count = 2;
        view.landscape.layers = layers;
        ASSERT_EQ(landscape_size(record, r), Vk_Error::None) << r;
        ASSERT_EQ(landscape_work(record, view), Vk_Error::None) << r;
        EXPECT_EQ(record.resolution, r);
        EXPECT_EQ(record.height.width, r);
        EXPECT_EQ(record.readback.buffer != VK_NULL_HANDLE, kept) << r;
        EXPECT_EQ(record.erosion_resolution == r, kept) << r;
        EXPECT_EQ(record.erosion_buffer.buffer != VK_NULL_HANDLE, kept) << r;
        if (kept) {
            // Eight bytes per texel and four more: 2048 * 2048 * 8 + 4 = 33554436. The product is
            // formed in 64 bits.
            EXPECT_EQ(record.erosion_buffer.size, uint64_t(r) * r * 8 + 4);
        }
        // The next resolution starts from an empty record.
        landscape_release(record);
        // Releasing also clears the record's device, so it has to be prepared again before the
        // next sizing.
        ASSERT_EQ(landscape_ensure(record, device(), t.allocator), Vk_Error::None);
    }
    landscape_release(record);
    EXPECT_EQ(record.device, nullptr);
}

TEST_F(LandscapeGpu, ImagesBeyondTheMemoryBudgetFailTheSizingCleanly) {
    // An allocator of its own with a budget of 8 MiB makes the failure certain on any GPU and
    // leaves the shared target's allocator alone.
    Gpu_Allocator small = allocator_init_forced(device(), 8ull << 20);
    {
        Landscape_Record record;
        ASSERT_EQ(landscape_ensure(record, device(), small), Vk_Error::None);
        // Any equal, non-zero keys would do. They make the record look shaped, so the zeros below
        // prove that a failed sizing takes that claim back.
        record.requested_key = record.applied_key = 5;
        // 4096 x 4096 heights alone are 64 MiB.
        EXPECT_EQ(landscape_size(record, 4096), Vk_Error::Out_Of_Device_Memory);
        EXPECT_EQ(record.height.image, VK_NULL_HANDLE);
        EXPECT_EQ(record.normal.image, VK_NULL_HANDLE);
        EXPECT_EQ(record.requested_key, 0u);
        EXPECT_EQ(record.applied_key, 0u);
        // A size that fits still works afterwards.
        EXPECT_EQ(landscape_size(record, 256), Vk_Error::None);
        EXPECT_EQ(record.resolution, 256u);
        // The record's images come from the small allocator, so they are given back before that
        // allocator is destroyed.
        landscape_release(record);
    }
    allocator_destroy(small);
}

// The first, small request sets up the cascades while there is still memory. The second needs new
// images at 2048 and fails in the middle of a frame, which must not leave the shadow layers half
// replaced.
TEST_F(LandscapeGpu, MemoryPressureInsideAFrameKeepsTheCascadeLayers) {
    Built plain, large;
    ASSERT_NO_FATAL_FAILURE(build(plain, ground_scene({shaping(1, 0, 7, 0, 1, 0, 1)}, 64), 32, 24));
    ASSERT_NO_FATAL_FAILURE(build(large, ground_scene({shaping(1, 0, 7, 0, 1, 0, 1)}, 2048), 32, 24));
    render(plain.view);
    Render_Target& t = target();
    const int64_t layers = t.forward.shadow.layer_count;
    ASSERT_GT(layers, 0);
    // Nothing more fits: the large landscape's images are refused while the
    // frame is drawn; the frame's cascades stay whole and the frame says so.
    t.allocator.forced_budget = t.allocator.vram_committed;
    t.allocator.vram_budget = t.allocator.vram_committed;
    // Emptied just before the request, so that the message looked for below can only come from it.
    tw_render_test::clear_log();
    std::vector<float> pixels(size_t(large.view.width) * large.view.height * 4);
    Place_Outputs out;
    out.picture_floats = pixels;
    EXPECT_EQ(place_request(device(), large.view, out), Vk_Error::Out_Of_Device_Memory);
    EXPECT_EQ(t.forward.shadow.layer_count, layers);
    EXPECT_FALSE(t.forward.shadow.prepared);
    EXPECT_TRUE(tw_render_test::log_contains("GPU memory ran short while a frame was drawn")) << tw_render_test::log_text();
}

// --- The fixture's picture ---------------------------------------------------

// The fixture: a tower (two boxes at the origin) standing in a noise
// landscape whose placement only moves it down.
struct Fixture_Ground {
    SceneLandscape landscape;
    Vec3 offset;
    // Takes a world position back by the offset, asks the CPU height function and lifts the
    // result. This is right only for a placement that moves without turning or scaling, which the
    // test checks before using it.
    float height(float x, float z) const { return landscape_height(landscape, x - offset.x, z - offset.z) + offset.y; }
    Vec3 at(float x, float z) const { return {x, height(x, z), z}; }
    // The slopes come from central differences 0.02 to either side, and the vector (-slope x, 1,
    // -slope z) is then brought to length 1. Ground that rises by 1 per unit of x gives about
    // (-0.71, 0.71, 0).
    Vec3 normal(float x, float z) const {
        const float e = 0.02f;
        const Vec3 n{-(height(x + e, z) - height(x - e, z)) / (2 * e), 1.0f,
                     -(height(x, z + e) - height(x, z - e)) / (2 * e)};
        const float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        return {n.x / l, n.y / l, n.z / l};
    }
};

bool in_tower(Vec3 p) {
    const bool base = std::fabs(p.x) <= 0.55f && p.y >= 0 && p.y <= 0.22f && std::fabs(p.z) <= 0.4f;
    const bool column = std::fabs(p.x) <= 0.26f && p.y >= 0.22f && p.y <= 1.45f && std::fabs(p.z) <= 0.17f;
    return base || column;
}

// Whether the segment from a to b passes through the tower, or under the
// ground (ends excluded).
bool through_tower(Vec3 a, Vec3 b) {
    // Samples the segment at 600 steps and leaves out three at each end, so a point lying on a
    // surface does not block itself. On the 30-unit segments towards the light a step is 0.05,
    // well below the tower's thinnest side of 0.22.
    const int steps = 600;
    for (int i = 3; i < steps - 3; ++i) {
        const float t = float(i) / float(steps);
        if (in_tower({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t})) return true;
    }
    return false;
}
bool under_ground(const Fixture_Ground& g, Vec3 a, Vec3 b) {
    const int steps = 600;
    for (int i = 3; i < steps - 3; ++i) {
        const float t = float(i) / float(steps);
        const Vec3 p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
        // The margin of 0.01 keeps a segment that leaves the ground at a shallow angle from being
        // counted as buried by rounding.
        if (p.y < g.height(p.x, p.z) - 0.01f) return true;
    }
    return false;
}
bool segment_blocked(const Fixture_Ground& g, Vec3 a, Vec3 b) { return through_tower(a, b) || under_ground(g, a, b); }

// Projects a world point to a pixel, with y turned over because picture rows run downwards. The
// result is not held to the picture, so callers clamp it or check it.
std::pair<int, int> pixel_of(const Request_View& r, Vec3 p) {
    const Vec4 c = mat4_apply(view_projection_of(r), {p.x, p.y, p.z, 1.0f});
    return {int((c.x / c.w + 1.0f) * 0.5f * float(r.width)), int((1.0f - c.y / c.w) * 0.5f * float(r.height))};
}

float brightness(const std::vector<float>& px, const Request_View& r, std::pair<int, int> at) {
    float sum = 0;
    // A 3 x 3 average keeps single-texel shadow edges out of the figure.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            // Pixels beyond the edge are replaced by the nearest one inside, so nine values are
            // summed even in a corner and the division by 9 holds.
            const int x = std::clamp(at.first + dx, 0, int(r.width) - 1);
            const int y = std::clamp(at.second + dy, 0, int(r.height) - 1);
            const float* p = &px[(size_t(y) * r.width + size_t(x)) * 4];
            sum += 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
        }
    return sum / 9;
}

TEST_F(LandscapeGpu, FixtureDrawsTheLandscapeWithTheTowerShadowOnIt) {
    Built req;
    const std::vector<uint8_t> bytes = tw_test::read_all(tw_test::testdata("wire/landscape_floor.twire"));
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(tw_render_test::read_built(req, bytes));
    Request_View& view = req.view;
    ASSERT_GT(view.landscape.layer_count, 0u);

    Fixture_Ground ground;
    ground.landscape.layers.resize(view.landscape.layers.size() / 64);
    std::memcpy(ground.landscape.layers.data(), view.landscape.layers.data(), view.landscape.layers.size());
    ground.landscape.size_x = view.landscape.extent[0];
    ground.landscape.size_z = view.landscape.extent[1];
    ground.landscape.resolution = int32_t(view.landscape.resolution);
    const float* m = view.landscape.placement;
    // The fixture's placement is a plain move.
    for (int i = 0; i < 12; ++i) ASSERT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
    ground.offset = {m[12], m[13], m[14]};

    const std::vector<float> px = render(view);
    if (const auto out = sys_getenv("TW_WRITE_LANDSCAPE_PICTURE"); out && !out->empty())
        write_f32_dump(*out, px, view.width, view.height);
    Frame_Light_List list;
    light_list_into(list, view);
    const Vec3 d{list.backing[0].direction[0], list.backing[0].direction[1], list.backing[0].direction[2]};
    // The direction runs from the light to the scene, so a light from above has a negative y. The
    // negated vector is the one used for facing.
    ASSERT_LT(d.y, -0.1f);
    const Vec3 toward_light{-d.x, -d.y, -d.z};
    const Vec3 eye{view.header.camera.eye_x, view.header.camera.eye_y, view.header.camera.eye_z};

    // A ground point the camera sees in the middle of the tower's shadow
    // (every point 0.1 around it shadowed too).
    auto towards_light = [&](Vec3 p) { return Vec3{p.x - d.x * 30, p.y - d.y * 30, p.z - d.z * 30}; };
    // The point must be outside the tower itself and have the tower between it and the light. The
    // tower alone is tested here, so a fold of the ground does not pass for its shadow.
    auto tower_shadowed = [&](float x, float z) {
        const Vec3 p = ground.at(x, z);
        return !in_tower(p) && through_tower(p, towards_light(p));
    };
    bool found = false;
    Vec3 shadowed{};
    for (float x = -2.5f; x <= 2.5f && !found; x += 0.05f)
        for (float z = -2.5f; z <= 2.5f && !found; z += 0.05f) {
            if (!tower_shadowed(x, z)) continue;
            bool inner = true;
            // Eight points on a circle of 0.1, 45 degrees (0.785) apart, must be shadowed too.
            // This keeps the sample away from the soft edge of the shadow.
            for (int k = 0; k < 8 && inner; ++k)
                inner = tower_shadowed(x + 0.1f * std::cos(0.785f * float(k)), z + 0.1f * std::sin(0.785f * float(k)));
            const Vec3 p = ground.at(x, z);
            if (inner && !segment_blocked(ground, eye, p)) {
                shadowed = p;
                found = true;
            }
        }
    // A lit point near it that faces the light at least as much.
    const float facing = std::max(0.0f, ground.normal(shadowed.x, shadowed.z).x * toward_light.x +
                                            ground.normal(shadowed.x, shadowed.z).y * toward_light.y +
                                            ground.normal(shadowed.x, shadowed.z).z * toward_light.z);
    Vec3 lit{};
    found = false;
    // Searches circles from 1.0 to 3.5 around the shadowed point, at 24 angles of 15 degrees.
    // Staying near keeps the surface and the view of both points alike.
    for (float radius = 1.0f; radius < 4.0f && !found; radius += 0.5f)
        for (int k = 0; k < 24 && !found; ++k) {
            const float a = float(k) * 0.2617994f;
            const Vec3 p = ground.at(shadowed.x + radius * std::cos(a), shadowed.z + radius * std::sin(a));
            const Vec3 n = ground.normal(p.x, p.z);
            const float f = n.x * toward_light.x + n.y * toward_light.y + n.z * toward_light.z;
            const Vec3 far{p.x + toward_light.x * 30, p.y + toward_light.y * 30, p.z + toward_light.z * 30};
            if (f >= facing && f > 0.3f && !segment_blocked(ground, p, far) && !segment_blocked(ground, eye, p)) {
                lit = p;
                found = true;
            }
        }
    ASSERT_TRUE(found) << "no visible lit point near the shadow";

    const auto s_px = pixel_of(view, shadowed), l_px = pixel_of(view, lit);
    const float dark = brightness(px, view, s_px), bright = brightness(px, view, l_px);
    if (sys_getenv("TW_WRITE_LANDSCAPE_PICTURE"))
        std::printf("shadowed %.4f at %d,%d, lit %.4f at %d,%d\n", dark, s_px.first, s_px.second, bright, l_px.first,
                    l_px.second);
    // Needed beside the ratio below: in a picture that is almost black, the ratio would compare
    // little more than noise.
    EXPECT_GT(bright, 0.05f);
    EXPECT_LT(dark, 0.6f * bright) << "shadowed " << dark << " at " << s_px.first << "," << s_px.second << ", lit "
                                   << bright << " at " << l_px.first << "," << l_px.second;

    // Without its landscape the same request shows the backdrop there.
    Request_View bare = view;
    bare.landscape = Landscape_View{};
    placed_destroy();  // the accumulation would keep the first picture
    const std::vector<float> backdrop = render(bare);
    int differing = 0, sampled = 0;
    for (float x = -6; x <= 6; x += 2)
        for (float z = -6; z <= 6; z += 2) {
            const Vec3 p = ground.at(x, z);
            // Points behind the tower or a fold are left out, since the pixel there shows whatever
            // is in front of them.
            if (segment_blocked(ground, eye, p)) continue;
            const auto at = pixel_of(view, p);
            // The border of one pixel keeps the whole 3 x 3 average inside the picture.
            if (at.first < 1 || at.second < 1 || at.first >= int(view.width) - 1 || at.second >= int(view.height) - 1)
                continue;
            ++sampled;
            if (std::fabs(brightness(px, view, at) - brightness(backdrop, view, at)) > 0.02f) ++differing;
        }
    ASSERT_GT(sampled, 10);
    // One sample may happen to match the backdrop's brightness; more than one means that ground is
    // not being drawn.
    EXPECT_GE(differing, sampled - 1) << "the landscape is missing from the picture";
}

// The landscape is drawn into the depth-normal prepass, so occlusion
// reaches it: its folds and hollows darken with occlusion on, nothing of
// it brightens, and the sky above it is untouched.
TEST_F(LandscapeGpu, OcclusionDarkensTheLandscapesHollows) {
    Built req;
    const std::vector<uint8_t> bytes = tw_test::read_all(tw_test::testdata("wire/landscape_floor.twire"));
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(tw_render_test::read_built(req, bytes));
    Request_View& view = req.view;
    view.header.settings.ao_radius = 0.25f;
    view.header.settings.ao_samples = 16;
    // Off is intensity 0 with the same radius and samples as on, so the two pictures differ in
    // this one setting. Both renders start after placed_destroy, or the second would build on the
    // first's accumulation.
    view.header.settings.ao_intensity = 0.0f;
    placed_destroy();
    const std::vector<float> off = render(view);
    view.header.settings.ao_intensity = 1.0f;
    placed_destroy();
    const std::vector<float> on = render(view);
    placed_destroy();
    for (const auto& [picture, name] : {std::pair{&off, "landscape_ao_off"}, std::pair{&on, "landscape_ao_on"}})
        tw_render_test::keep_picture({*picture, int(view.width), int(view.height)}, name);
    // The first pixel, in the corner of the picture, is taken as the sky. This relies on the
    // camera showing backdrop there and on the backdrop being one even colour, because other
    // pixels count as sky by matching it.
    const float* sky = &off[0];
    size_t ground = 0, darker = 0, brighter = 0, sky_changed = 0;
    for (size_t i = 0; i < size_t(view.width) * view.height; ++i) {
        const float* a = &off[i * 4];
        const float* b = &on[i * 4];
        for (int k = 0; k < 4; ++k) ASSERT_TRUE(std::isfinite(b[k]));
        // The sum over red, green and blue, negative where occlusion darkens. A pixel counts as
        // changed beyond 0.005, which keeps small differences between two renders out of the
        // counts.
        const float change = (b[0] - a[0]) + (b[1] - a[1]) + (b[2] - a[2]);
        if (std::fabs(a[0] - sky[0]) + std::fabs(a[1] - sky[1]) + std::fabs(a[2] - sky[2]) < 1e-4f) {
            sky_changed += std::fabs(change) > 1e-4f;
            continue;
        }
        ++ground;
        darker += change < -0.005f;
        brighter += change > 0.005f;
    }
    // The three limits go together: the ground must fill over a third of the picture for the
    // shares to mean anything, more than a twentieth of it must darken, and less than one pixel in
    // 200 may brighten.
    ASSERT_GT(ground, view.width * view.height / 3);
    EXPECT_GT(darker, ground / 20) << darker << " of " << ground << " pixels darker";
    EXPECT_LT(brighter, ground / 200) << brighter << " of " << ground << " pixels brighter";
    EXPECT_EQ(sky_changed, 0u);
}

}  // namespace
