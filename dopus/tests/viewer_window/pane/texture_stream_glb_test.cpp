// Texture streaming on a real model: draco's milk truck and lantern side by
// side with every picture at 4096 a side (made at test time by
// stream_glb/make_stream_glb.py and named in TW_STREAM_GLB; skipped without
// it). The opening decode stays within what the first view needs, a close
// view of the truck raises the truck's map and no other, and the streamer's
// stale or cancelled jobs bring nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/texture/texture_plan.h"
#include "test_support.h"
#include "viewer_window/pane/texture_stream.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace tarnwick::dopus {
namespace {

using testing::make_viewer_window;
using testing::pump_until;

uint32_t side_of(const SceneTexture& t) { return std::max(t.decoded_width, t.decoded_height); }

TEST(TextureStreamGlb, OpensAtTheViewsNeedAndRaisesOnlyTheMapsInView) {
    const char* glb = std::getenv("TW_STREAM_GLB");
    if (!glb) GTEST_SKIP() << "TW_STREAM_GLB names no test model";
    const std::vector<uint8_t> bytes = tw_test::read_all(std::filesystem::path(widen(glb)));
    ASSERT_FALSE(bytes.empty());
    MeshDecodeOptions options;
    options.viewer = true;
    options.view_width = 800;
    options.view_height = 600;
    Result<Scene> decoded = mesh_decoders().decode(bytes, "", nullptr, nullptr, options);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    Scene scene = std::move(decoded.value());
    ASSERT_EQ(scene.textures.size(), 5u);
    ASSERT_TRUE(scene.texture_coverage);

    // Opening: every decoded map at most what the framed first view needs,
    // all of them together far below the whole pictures.
    const std::vector<double> need = opening_view_need(scene, 800, 600);
    uint64_t held = 0;
    std::vector<uint32_t> opened;
    for (size_t i = 0; i < scene.textures.size(); ++i) {
        const SceneTexture& t = scene.textures[i];
        EXPECT_EQ(std::max(t.source_width, t.source_height), 4096u) << i;
        opened.push_back(side_of(t));
        if (t.texels.empty()) continue;
        EXPECT_LE(side_of(t), still_texture_size(need[i], t.source_width, t.source_height, 4096)) << i;
        EXPECT_LT(side_of(t), 4096u) << i;
        held += t.texels.size();
    }
    EXPECT_GT(held, 0u);
    EXPECT_LE(held, uint64_t(4096) * 4096 * 4 * 4 / 4) << "a quarter of the four decoded maps at full size";

    HWND w = make_viewer_window(0, 800, 600, false);
    ASSERT_TRUE(w);
    ASSERT_TRUE(pump_until([w] { return window_ready(*viewer_state_of(w)); }));
    ViewerState& s = *viewer_state_of(w);
    s.scene = scene;
    s.content_kind = ContentKind::model;
    TextureStreamState& stream = s.texture_stream;

    // Close to the truck (at x = -50): its map grows, the lantern's (at
    // x = +50, out of view) do not.
    Camera near_truck;
    near_truck.eye = {-50, 1.5f, 7};
    near_truck.target = {-50, 1.2f, 0};
    near_truck.up = {0, 1, 0};
    near_truck.fov_y_radians = 0.6981317f;
    near_truck.near_z = 0.05f;
    near_truck.far_z = 500;
    stream_after_settle(s.texture_stream, s.scene, s.objects, stream_subject(s), w, {near_truck, 800, 600});
    ASSERT_TRUE(pump_until([&] { return stream.streamed_textures > 0 && !stream.streamer.running(); }, 120000));
    int raised = 0;
    for (size_t i = 0; i < s.scene.textures.size(); ++i) {
        const uint32_t now = side_of(s.scene.textures[i]);
        SCOPED_TRACE(i);
        if (i == 0) {
            EXPECT_GT(now, opened[i]) << "the truck's map is raised";
        } else {
            EXPECT_LE(now, opened[i]) << "a lantern map out of view is not raised";
        }
        raised += now > opened[i];
    }
    EXPECT_EQ(raised, 1);

    // The streamer on the real maps: a stale generation and a cancelled job
    // bring nothing, and the window's texels stay as they were.
    const SharedVec<uint8_t> before = s.scene.textures[1].texels;
    const StreamStep step{1, 1024};
    TextureStreamer& streamer = stream.streamer;
    ASSERT_TRUE(streamer.start(s.scene, std::span<const StreamStep>(&step, 1), 900, nullptr));
    ASSERT_TRUE(pump_until([&] { return !streamer.running(); }, 60000));
    EXPECT_TRUE(streamer.take(901).empty());
    ASSERT_TRUE(streamer.start(s.scene, std::span<const StreamStep>(&step, 1), 902, nullptr));
    streamer.cancel();
    EXPECT_TRUE(streamer.take(902).empty());
    EXPECT_EQ(s.scene.textures[1].texels.data(), before.data());
    DestroyWindow(w);
}

}  // namespace
}  // namespace tarnwick::dopus
