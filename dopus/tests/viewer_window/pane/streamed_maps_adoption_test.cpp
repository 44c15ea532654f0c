// Which of the streamer's finished maps a viewer window takes: a map whose
// texture already holds texels of the same size is dropped (no new scene
// identity, nothing uploaded again), a map of another size is applied.
#include <gtest/gtest.h>

#include <vector>

#include "tarnwick/base/png_writer.h"
#include "textured_square.h"
#include "viewer_window/pane/texture_stream.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace tarnwick::dopus {
namespace {

using testing::make_viewer_window;
using testing::pump_until;

TEST(StreamedMapsAdoption, TheSameSizeIsDroppedAnotherIsApplied) {
    HWND w = make_viewer_window(0, 320, 240, false);
    ASSERT_TRUE(w);
    ASSERT_TRUE(pump_until([w] { return window_ready(*viewer_state_of(w)); }));
    ViewerState& s = *viewer_state_of(w);
    s.scene = testing::textured_square(256, 128, 91);
    s.content_kind = ContentKind::model;
    TextureStreamState& t = s.texture_stream;
    const auto finish = [&](uint32_t side) {
        const StreamStep step{0, side};
        EXPECT_TRUE(t.streamer.start(s.scene, std::span<const StreamStep>(&step, 1), streaming_key(s), nullptr));
        return pump_until([&] { return !t.streamer.running(); }, 30000);
    };

    ASSERT_TRUE(finish(128));
    const uint64_t id = s.scene.scene_id;
    const uint8_t* texels = s.scene.textures[0].texels.data();
    EXPECT_FALSE(adopt_streamed_maps(s, s.texture_stream, s.scene, w)) << "128 a side is what the map holds";
    EXPECT_EQ(s.scene.scene_id, id);
    EXPECT_EQ(s.scene.textures[0].texels.data(), texels);
    EXPECT_EQ(t.streamed_textures, 0u);

    ASSERT_TRUE(finish(256));
    EXPECT_TRUE(adopt_streamed_maps(s, s.texture_stream, s.scene, w));
    EXPECT_EQ(s.scene.textures[0].decoded_width, 256u);
    EXPECT_EQ(s.scene.textures[0].texels.size(), size_t(256) * 256 * 4);
    EXPECT_NE(s.scene.scene_id, id);
    EXPECT_EQ(t.streamed_textures, 1u);
    DestroyWindow(w);
}

}  // namespace
}  // namespace tarnwick::dopus
