// Texture streaming after the view settles: the switch, the memory budget,
// and in a real viewer window one plan per changed view, the streamer's
// maps installed at the sides the view needs.
#include <gtest/gtest.h>

#include <vector>

#include "tarnwick/base/png_writer.h"
#include "textured_square.h"
#include "viewer_window/cards/material_variants.h"
#include "viewer_window/pane/texture_stream.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::pump_until;
using tarnwick::dopus::testing::make_viewer_window;

constexpr uint64_t MiB = 1024ull * 1024ull, GiB = 1024 * MiB;

TEST(TextureStream, TheSwitchAndTheBudget) {
    struct Switch {
        const char* value;
        bool on;
    };
    const Switch switches[] = {{nullptr, true}, {"0", false}, {"00", true}, {"1", true}, {"", true}, {"0 ", true}};
    for (const Switch& c : switches) EXPECT_EQ(texture_streaming_from(c.value), c.on) << (c.value ? c.value : "unset");

    struct Figure {
        uint64_t physical, figure;
    };
    const Figure figures[] = {{64 * GiB, 512 * MiB}, {2 * GiB, 256 * MiB}, {6 * GiB, 384 * MiB}, {0, 512 * MiB}};
    for (const Figure& c : figures) EXPECT_EQ(stream_memory_figure(c.physical), c.figure) << c.physical;

    struct Budget {
        const char* what;
        uint64_t kept, device, physical;
        uint32_t mib;
        uint64_t held, budget;
    };
    const Budget budgets[] = {
        {"the memory figure", 0, 256 * MiB, 64 * GiB, 0, 0, 512 * MiB},
        {"a larger device ceiling", 0, 1 * GiB, 64 * GiB, 0, 0, 1 * GiB},
        {"a larger kept ceiling", 3 * GiB, 1 * GiB, 2 * GiB, 0, 0, 3 * GiB},
        {"the setting caps it", 0, 256 * MiB, 64 * GiB, 300, 0, 300 * MiB},
        {"what is held comes off", 0, 256 * MiB, 2 * GiB, 0, 56 * MiB, 200 * MiB},
        {"more held than the budget", 0, 256 * MiB, 2 * GiB, 100, 101 * MiB, 0},
    };
    for (const Budget& c : budgets)
        EXPECT_EQ(stream_budget(c.kept, c.device, c.physical, c.mib, c.held), c.budget) << c.what;
}

Camera looking_from(float distance) {
    Camera c;
    c.eye = {0, 0, distance};
    c.up = {0, 1, 0};
    c.fov_y_radians = 1.5707964f;
    c.near_z = 0.01f;
    c.far_z = 100;
    return c;
}

TEST(TextureStream, OnePlanPerViewAndTheMapsInstalled) {
    // Hidden: the pane paints nothing, so no frame of its own settles.
    HWND w = make_viewer_window(0, 800, 600, false);
    ASSERT_TRUE(w);
    ASSERT_TRUE(pump_until([w] { return window_ready(*viewer_state_of(w)); }));
    ViewerState& s = *viewer_state_of(w);
    s.scene = tarnwick::dopus::testing::textured_square(512, 64, 77);
    s.content_kind = ContentKind::model;
    TextureStreamState& t = s.texture_stream;
    auto settle_until_delivered = [&](uint64_t count) {
        return pump_until([&] { return t.streamed_textures == count && !t.streamer.running(); }, 60000);
    };

    // A far view: the map loaded at 64 is raised to the streamer's least.
    stream_after_settle(s.texture_stream, s.scene, s.objects, stream_subject(s), w, {looking_from(64), 800, 600});
    EXPECT_EQ(t.plans_made, 1u);
    ASSERT_TRUE(settle_until_delivered(1));
    const uint32_t far_side = s.scene.textures[0].decoded_width;
    EXPECT_GT(far_side, 64u);
    EXPECT_LT(far_side, 512u);
    EXPECT_EQ(s.scene.textures[0].texels.size(), size_t(far_side) * far_side * 4);
    EXPECT_FALSE(s.scene.textures[0].source.empty()) << "the map can stream again";

    // The settle right after the maps arrived plans nothing; the next one
    // plans for the new model state (nothing to change), and the same view
    // again plans nothing.
    stream_after_settle(s.texture_stream, s.scene, s.objects, stream_subject(s), w, {looking_from(64), 800, 600});
    EXPECT_EQ(t.plans_made, 1u);
    stream_after_settle(s.texture_stream, s.scene, s.objects, stream_subject(s), w, {looking_from(64), 800, 600});
    EXPECT_EQ(t.plans_made, 2u);
    EXPECT_FALSE(t.streamer.running());
    stream_after_settle(s.texture_stream, s.scene, s.objects, stream_subject(s), w, {looking_from(64), 800, 600});
    EXPECT_EQ(t.plans_made, 2u);
    // Another frame size, another setting: plans again.
    stream_after_settle(s.texture_stream, s.scene, s.objects, stream_subject(s), w, {looking_from(64), 640, 480});
    EXPECT_EQ(t.plans_made, 3u);
    s.scene_state.look.texture.budget = 300;
    stream_after_settle(s.texture_stream, s.scene, s.objects, stream_subject(s), w, {looking_from(64), 640, 480});
    EXPECT_EQ(t.plans_made, 4u);
    EXPECT_FALSE(t.streamer.running());

    // Close up the map is wanted whole: 512 a side.
    const uint64_t scene_id = s.scene.scene_id;
    stream_after_settle(s.texture_stream, s.scene, s.objects, stream_subject(s), w, {looking_from(1), 1000, 1000});
    EXPECT_EQ(t.plans_made, 5u);
    ASSERT_TRUE(settle_until_delivered(2));
    EXPECT_EQ(s.scene.textures[0].decoded_width, 512u);
    EXPECT_EQ(s.scene.textures[0].texels.size(), size_t(512) * 512 * 4);
    EXPECT_NE(s.scene.scene_id, scene_id) << "the pane uploads the new maps";
    DestroyWindow(w);
}

TEST(TextureStream, MapsDroppedByAnEditWhileTheyDecodedArePlannedAgain) {
    HWND w = make_viewer_window(0, 800, 600, false);
    ASSERT_TRUE(w);
    ASSERT_TRUE(pump_until([w] { return window_ready(*viewer_state_of(w)); }));
    ViewerState& s = *viewer_state_of(w);
    // Two variants that keep the square's one material and map.
    s.scene = tarnwick::dopus::testing::textured_square(2048, 64, 78);
    s.scene.variant_names = {"plain", "also plain"};
    VariantMapping mapping;
    mapping.triangle_count = 2, mapping.materials = {0, 0};
    s.scene.variant_mappings = {mapping};
    s.content_kind = ContentKind::model;
    TextureStreamState& t = s.texture_stream;

    // The settled view plans; while the map decodes, a variant is chosen,
    // a new identity of the same model, and the frame that shows it
    // settles while the job still runs.
    stream_after_settle(t, s.scene, s.objects, stream_subject(s), w, {looking_from(64), 800, 600});
    ASSERT_TRUE(t.streamer.running());
    s.display_panel.variant_choice = 1;
    ASSERT_TRUE(apply_material_variant(s.scene_state, s.scene, w, s.content_kind == ContentKind::model,
                                       s.display_panel.variant_choice));
    stream_after_settle(t, s.scene, s.objects, stream_subject(s), w, {looking_from(64), 800, 600});
    EXPECT_EQ(t.plans_made, 1u) << "no plan while a job runs";

    // The finished maps belong to the model before the edit and are not
    // installed; the view is planned again and its maps arrive.
    ASSERT_TRUE(pump_until([&] { return t.streamed_textures == 1 && !t.streamer.running(); }, 60000))
        << "the view's maps never came";
    EXPECT_EQ(t.plans_made, 2u);
    EXPECT_GT(s.scene.textures[0].decoded_width, 64u);
    DestroyWindow(w);
}

}  // namespace
