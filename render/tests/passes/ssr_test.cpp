// Screen-space reflections: dispatch sizes, switches, the slot's capture
// history and the frame constants as tables, and a glowing box on a
// polished slab rendered with and without them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "box_scenes.h"
#include "engine/frame/place_request.h"
#include "gpu_test_support.h"
#include "passes/ssr/ssr.h"
#include "sample_pictures.h"
#include "target/target.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::GpuTest;
using tw_render_test::Picture;

// Checks the reflection pass in two ways. The first tests call its sizing, switch, history and
// constant functions directly with hand-made values, so a wrong number is found without drawing.
// The later ones go through ScreenReflectionPicture, render a scene twice with a switch in
// device().options turned in between, and compare the pictures. Those options outlive a render, so
// a test sets what it varies before drawing and TearDown puts it back. Every picture ends with
// placed_destroy, so two pictures share no frame state.
TEST(ScreenReflection, DispatchSizesAndCaptureSide) {
    struct Case {
        uint32_t w, h;
        std::array<uint32_t, 2> trace, filter;
    };
    // The expected trace groups cover 8 pixels a side and the filter groups 16, both rounded up so
    // that a partial group is still dispatched: 1080 / 16 = 67.5 gives 68, and 17 x 9 gives 3 x 2
    // and 2 x 1. Plain division would leave the far edges undone.
    for (const Case& c : {Case{1920, 1080, {240, 135}, {120, 68}}, Case{1, 1, {1, 1}, {1, 1}},
                          Case{17, 9, {3, 2}, {2, 1}}, Case{16, 16, {2, 2}, {1, 1}}}) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        EXPECT_EQ(ssr_trace_groups(c.w, c.h), c.trace);
        EXPECT_EQ(ssr_filter_groups(c.w, c.h), c.filter);
    }
    EXPECT_EQ(ssr_capture_side(10), 16u);
    EXPECT_EQ(ssr_capture_side(0), 16u);
    EXPECT_EQ(ssr_capture_side(640), 640u);
    // Reflections at the output size only for a frame drawn at exactly
    // twice it both ways.
    EXPECT_EQ(ssr_result_scale(1024, 768, 512, 384, true), 2u);
    EXPECT_EQ(ssr_result_scale(1024, 768, 512, 384, false), 1u);
    EXPECT_EQ(ssr_result_scale(512, 384, 512, 384, true), 1u);
    EXPECT_EQ(ssr_result_scale(1024, 767, 512, 384, true), 1u);
    // Zero is twice zero, so the size comparison alone would answer 2; an empty frame must still
    // get 1.
    EXPECT_EQ(ssr_result_scale(0, 0, 0, 0, true), 1u);
}

TEST(ScreenReflection, BounceSwitch) {
    Helper_Options on, off;
    off.ssr_bounce = false;
    EXPECT_EQ(ssr_bounce_switch(false, on), 1.0f);
    EXPECT_EQ(ssr_bounce_switch(false, off), 0.0f);
    EXPECT_EQ(ssr_bounce_switch(true, on), 0.0f) << "traced global illumination bounces the light itself";
}

TEST(ScreenReflection, CaptureKeptOnlyWhileTheHostInteractsWithTheSameScene) {
    struct Case {
        bool interacting;
        uint64_t scene, hash;
        bool kept;
    };
    // The slot starts valid with scene 7 and hash 9. The first case matches both while
    // interacting; the others change one input each, so a dropped capture can be laid to that
    // input alone.
    for (const Case& c : {Case{true, 7, 9, true}, Case{false, 7, 9, false}, Case{true, 8, 9, false},
                          Case{true, 7, 10, false}}) {
        SCOPED_TRACE(testing::Message() << c.interacting << " " << c.scene << " " << c.hash);
        Ssr_Capture slot;
        slot.valid = true;
        slot.scene_id = 7;
        slot.placements_hash = 9;
        ssr_history_update(slot, c.interacting, c.scene, c.hash);
        EXPECT_EQ(slot.valid, c.kept);
        // The new scene and hash are stored even when the capture is dropped. Otherwise a capture
        // made later in this slot would be compared with the old values on the next frame and
        // dropped again.
        EXPECT_EQ(slot.scene_id, c.scene);
        EXPECT_EQ(slot.placements_hash, c.hash);
    }
}

TEST(ScreenReflection, FrameConstantsAndPriming) {
    Ssr_Pass pass;
    Frame_Constants k;
    k.ssr_reach = 5.0f;
    ssr_constants_into(k, pass, 0, 3.0f);
    EXPECT_EQ(k.ssr_reach, 0.0f) << "no capture this frame: nothing to reach";
    EXPECT_EQ(k.ssr_history, 0.0f);

    // A slot with a capture (its handle is only looked at, never used).
    pass.on = true;
    pass.resolve_on = true;
    Ssr_Capture& slot = pass.slots[2];
    // A non-null handle marks the slot as allocated. That is separate from slot.valid, which is
    // still false here: the reach is given, but the history stays 0 until a capture has been made.
    slot.image.image = reinterpret_cast<VkImage>(uintptr_t(1));
    // Each element holds its own index, so a shifted or transposed copy shows up: element 4 must
    // arrive as 4. Element 5 is then spoiled with a NaN and must arrive as 0.
    for (int i = 0; i < 16; ++i) slot.view_projection.m[i] = float(i);
    slot.view_projection.m[5] = std::numeric_limits<float>::quiet_NaN();
    ssr_constants_into(k, pass, 2, 3.0f);
    EXPECT_EQ(k.ssr_reach, 6.0f);
    EXPECT_EQ(k.ssr_history, 0.0f) << "allocated but not yet captured";
    EXPECT_EQ(k.ssr_resolve_on, 1.0f);
    EXPECT_EQ(k.reflection_matrix[4], 4.0f);
    EXPECT_EQ(k.reflection_matrix[5], 0.0f) << "a NaN never reaches the shaders";
    ssr_constants_into(k, pass, 2, std::numeric_limits<float>::infinity());
    EXPECT_EQ(k.ssr_reach, 0.0f);
    ssr_constants_into(k, pass, 9, 3.0f);
    EXPECT_EQ(k.ssr_reach, 0.0f) << "a slot past the four";

    // Priming: on, no capture yet, nothing accumulated, the host dragging.
    Request_View r;
    r.header.settings.interaction = 2;
    // The baseline, with all conditions met. Each check after it breaks one of them, and the
    // broken one is put back before the next, so each false has a single cause.
    EXPECT_TRUE(ssr_needs_priming(pass, 2, 0, r));
    EXPECT_FALSE(ssr_needs_priming(pass, 2, 1, r)) << "samples already accumulated";
    r.header.settings.interaction = 1;
    EXPECT_FALSE(ssr_needs_priming(pass, 2, 0, r)) << "orbiting without dragging";
    r.header.settings.interaction = 2;
    slot.valid = true;
    EXPECT_FALSE(ssr_needs_priming(pass, 2, 0, r)) << "a capture to reflect already";
    pass.on = false;
    slot.valid = false;
    EXPECT_FALSE(ssr_needs_priming(pass, 2, 0, r));
    slot.image.image = VK_NULL_HANDLE;

    // Jitter is checked per component: the NaN becomes 0 while the 0.25 beside it is kept. r was
    // given only its interaction, so the matrix check below also covers a request without a
    // camera.
    const Ssr_Trace_Push push = ssr_trace_push_of(r, {NAN, 0.25f}, 64, 32, 3, 1.0f);
    EXPECT_EQ(push.jitter[0], 0.0f);
    EXPECT_EQ(push.jitter[1], 0.25f);
    EXPECT_EQ(push.size[0], 64.0f);
    EXPECT_EQ(push.size[1], 32.0f);
    EXPECT_EQ(push.samples, 3.0f);
    for (float v : push.view_projection) EXPECT_TRUE(std::isfinite(v));
}

// A polished metal slab with a glowing red box standing on it.
Scene box_on_slab() {
    Scene scene;
    Material slab;
    slab.base_color_r = slab.base_color_g = slab.base_color_b = 0.9f;
    slab.metallic_factor = 1.0f;
    slab.roughness_factor = 0.05f;
    Material glow;
    glow.base_color_r = 0.9f;
    glow.base_color_g = glow.base_color_b = 0.05f;
    // Only red is emitted, so the box's reflection raises red far more than green or blue, the
    // mark by which the picture test tells a reflection from other changes.
    glow.emissive_r = 1.0f;
    glow.emissive_strength = 2.0f;
    scene.materials = {slab, glow};
    tw_render_test::add_box(scene, {-3.0f, -0.1f, -3.0f}, {3.0f, 0.0f, 3.0f}, 0);
    tw_render_test::add_box(scene, {-0.5f, 0.0f, -0.5f}, {0.5f, 1.0f, 0.5f}, 1);
    tw_render_test::finish_scene(scene);
    return scene;
}

class ScreenReflectionPicture : public GpuTest {
protected:
    // Runs after a failed ASSERT too, which may have left a switch off. The options belong to the
    // device, so they are set back to true here, and the placed resources go before the base class
    // tears down.
    void TearDown() override {
        device().options.ssr = true;
        device().options.ssr_filter = true;
        placed_destroy();
        GpuTest::TearDown();
    }
    Picture render(uint32_t budget, uint32_t interaction, uint32_t supersample = 1) {
        static const Scene scene = box_on_slab();
        Camera camera;
        camera.eye = {0.0f, 1.3f, 4.5f};
        camera.target = {0.0f, 0.2f, 0.0f};
        camera.up = {0.0f, 1.0f, 0.0f};
        camera.fov_y_radians = 0.7f;
        camera.near_z = 0.1f;
        camera.far_z = 50.0f;
        wire::RenderSettings s;
        s.output_width = 128;
        s.output_height = 96;
        s.flags = 0x00740000;  // no floor, no jitter
        s.supersample = supersample;
        // Bloom would spread the box's glow over its surroundings and occlusion would darken the
        // slab near it; with both at zero they cannot blur the comparison.
        s.bloom_intensity = 0.0f;
        s.ao_intensity = 0.0f;
        s.interaction = interaction;
        tw_render_test::Built_Request req;
        const auto rig = wire::default_light_rig();
        EXPECT_TRUE(tw_render_test::write_built(req, scene, camera, s, rig));
        req.view.header.sample_budget = budget;
        Picture p;
        p.w = int(s.output_width);
        p.h = int(s.output_height);
        p.pixels = tw_render_test::render_picture(device(), req.view);
        // Dropping the placed state makes the next render a first frame again, with no capture or
        // samples taken over from this one.
        placed_destroy();
        return p;
    }
};

// The slab shows the box's red where reflections are on, in the part of
// the picture below the box; the rest of the frame stays as it was. Both
// ways a first frame gets a capture: a second sample, or the unaccumulated
// frame drawn first while the host drags; and the same where the frame is
// supersampled, its reflections traced at the output size.
TEST_F(ScreenReflectionPicture, SlabReflectsTheBoxOnlyWithReflections) {
    struct Case {
        const char* name;
        uint32_t budget, interaction, supersample;
    };
    for (const Case& c : {Case{"second_sample", 2, 0, 1}, Case{"primed", 1, 2, 1},
                          Case{"second_sample_supersampled", 2, 0, 2}}) {
        SCOPED_TRACE(c.name);
        device().options.ssr = false;
        const Picture off = render(c.budget, c.interaction, c.supersample);
        device().options.ssr = true;
        const Picture on = render(c.budget, c.interaction, c.supersample);
        ASSERT_FALSE(on.pixels.empty());
        tw_render_test::keep_picture(off, std::string("ssr_off_") + c.name);
        tw_render_test::keep_picture(on, std::string("ssr_on_") + c.name);
        size_t redder = 0, other = 0;
        // Starts at the height, below the last row, so the first reddened pixel lowers it. If none
        // is found it stays there, and the redder count is what fails.
        int top_changed = on.h;
        for (int y = 0; y < on.h; ++y)
            for (int x = 0; x < on.w; ++x) {
                const float* a = off.at(x, y);
                const float* b = on.at(x, y);
                for (int k = 0; k < 4; ++k) ASSERT_TRUE(std::isfinite(b[k]));
                const float dr = b[0] - a[0], dg = b[1] - a[1], db = b[2] - a[2];
                if (std::abs(dr) + std::abs(dg) + std::abs(db) < 0.02f) continue;
                // Red must lead by more than twice the stronger of green and blue: changes of
                // 0.10, 0.03, 0.01 count as red (0.10 > 0.06), while 0.10, 0.06, 0.01 do not (0.10
                // < 0.12).
                if (dr > 0.02f && dr > 2.0f * std::max(dg, db)) {
                    ++redder;
                    top_changed = std::min(top_changed, y);
                } else {
                    ++other;
                }
            }
        EXPECT_GT(redder, 40u) << "the box's reflection on the slab";
        EXPECT_LT(other, redder / 4 + 8) << "changes other than the red reflection";
        EXPECT_GT(top_changed, on.h / 3) << "the reflection lies in the lower part, on the slab";
    }
}

// On draco's milk truck (fetched by tools/fetch-model-samples.sh; skipped
// when absent) reflections change only the model's own pixels, never the
// background, and leave no NaN.
TEST_F(ScreenReflectionPicture, TruckChangesOnlyItsOwnPixels) {
    const Scene* scene = tw_render_test::draco_sample("CesiumMilkTruck/glTF/CesiumMilkTruck.gltf");
    if (!scene) GTEST_SKIP() << "draco's test data not found under ~/.cache/tarnwick/src (run tools/fetch-model-samples.sh)";
    auto render_truck = [&](bool reflections) {
        device().options.ssr = reflections;
        wire::RenderSettings s;
        s.output_width = s.output_height = 160;
        s.flags = 0x00740000;  // no floor, no jitter
        s.supersample = 1;
        s.bloom_intensity = 0.0f;
        s.ao_intensity = 0.0f;
        s.interaction = 2;
        const Camera camera = frame_bounds_default(scene->bounds, scene->z_up != 0, 1.0f, 0.6981317f, 0);
        tw_render_test::Built_Request req;
        EXPECT_TRUE(tw_render_test::write_built(req, *scene, camera, s));
        Picture p;
        p.w = int(s.output_width);
        p.h = int(s.output_height);
        if (req.size) p.pixels = tw_render_test::render_picture(device(), req.view);
        placed_destroy();
        return p;
    };
    const Picture off = render_truck(false);
    const Picture on = render_truck(true);
    ASSERT_FALSE(on.pixels.empty());
    tw_render_test::keep_picture(off, "CesiumMilkTruck_ssr_off");
    tw_render_test::keep_picture(on, "CesiumMilkTruck_ssr_on");
    // The corner pixel stands for the background, which relies on the camera framing the model so
    // that the corner stays free.
    const float* bg = off.at(0, 0);
    for (int y = 0; y < on.h; ++y)
        for (int x = 0; x < on.w; ++x) {
            const float* a = off.at(x, y);
            const float* b = on.at(x, y);
            for (int k = 0; k < 4; ++k) ASSERT_TRUE(std::isfinite(b[k]));
            // Judged from the picture without reflections. A background pixel that reflections
            // painted over is therefore still taken as background, and its change is caught.
            const bool background = std::abs(a[0] - bg[0]) + std::abs(a[1] - bg[1]) + std::abs(a[2] - bg[2]) < 1e-4f;
            if (background) {
                EXPECT_LT(std::abs(b[0] - a[0]) + std::abs(b[1] - a[1]) + std::abs(b[2] - a[2]), 1e-4f)
                    << "a background pixel changed at " << x << ", " << y;
            }
        }
}

// With the trace and filter off the capture is still made, but nothing is
// reflected: the frame is the one without reflections.
TEST_F(ScreenReflectionPicture, FilterOffReflectsNothing) {
    device().options.ssr = false;
    // Two samples, as in the second_sample case above where reflections do show, so a matching
    // picture here is due to the filter switch.
    const Picture off = render(2, 0);
    device().options.ssr = true;
    device().options.ssr_filter = false;
    const Picture filtered_off = render(2, 0);
    ASSERT_FALSE(filtered_off.pixels.empty());
    EXPECT_LT(tw_render_test::difference(off, filtered_off, 0.01f).changed, 4u);
}

}  // namespace
