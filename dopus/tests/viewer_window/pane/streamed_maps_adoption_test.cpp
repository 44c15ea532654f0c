// Which of the streamer's finished maps a viewer window takes: a map whose
// texture already holds texels of the same size is dropped (no new scene
// identity, nothing uploaded again), a map of another size is applied; and
// the frame that first shows streamed maps in a window on the Khronos Duck
// logs how long it took after they were installed.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "tarnwick/base/png_writer.h"
#include "tarnwick/viewer/window_messages.h"
#include "textured_square.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/pane/texture_stream.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/info_lines.h"
#include "viewer_window/support/viewer_test_window.h"

namespace tarnwick::dopus {
namespace {

using testing::at;
using testing::make_viewer_window;
using testing::pump_until;
using testing::send_move;

// Waits, without taking any message, for the streamer's job to finish, so
// that its notice is queued and nothing has handled it yet.
bool finished_unseen(const TextureStreamer& streamer) {
    for (int i = 0; i < 6000 && streamer.running(); ++i) Sleep(10);
    return streamer.finished();
}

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
    EXPECT_FALSE(adopt_streamed_maps(s.texture_stream, s.scene, s.objects, stream_subject(s), w))
        << "128 a side is what the map holds";
    EXPECT_EQ(s.scene.scene_id, id);
    EXPECT_EQ(s.scene.textures[0].texels.data(), texels);
    EXPECT_EQ(t.streamed_textures, 0u);

    ASSERT_TRUE(finish(256));
    EXPECT_TRUE(adopt_streamed_maps(s.texture_stream, s.scene, s.objects, stream_subject(s), w));
    EXPECT_EQ(s.scene.textures[0].decoded_width, 256u);
    EXPECT_EQ(s.scene.textures[0].texels.size(), size_t(256) * 256 * 4);
    EXPECT_NE(s.scene.scene_id, id);
    EXPECT_EQ(t.streamed_textures, 1u);
    DestroyWindow(w);
}

TEST(StreamedMapsAdoption, TheFirstFrameAfterASwapLogsItsTime) {
    const std::filesystem::path bird = testing::duck();
    if (bird.empty()) GTEST_SKIP() << "draco's test models are not at hand";
    HWND w = testing::window_showing(bird);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return s.pane_frame.frame_count > 0; }, 60000));
    ASSERT_FALSE(s.scene.textures.empty());
    const SceneTexture& map = s.scene.textures[0];
    const uint32_t side = std::max(map.decoded_width, map.decoded_height) / 2;
    ASSERT_GT(side, 0u);

    testing::InfoLines lines;
    const char* line = "stream: the frame after the swap took";
    // The streamer hands its maps to the window as streaming does.
    const StreamStep step{0, side};
    TextureStreamState& t = s.texture_stream;
    ASSERT_TRUE(t.streamer.start(s.scene, std::span<const StreamStep>(&step, 1), streaming_key(s),
                                 [w] { PostMessageW(w, VWM_TEXTURES_CHANGED, 0, 0); }));
    ASSERT_TRUE(pump_until([&] { return t.streamed_textures > 0; }, 60000)) << "the map was installed";
    EXPECT_EQ(std::max(s.scene.textures[0].decoded_width, s.scene.textures[0].decoded_height), side);
    const uint32_t frames = s.pane_frame.frame_count;
    ASSERT_TRUE(pump_until([&] { return s.pane_frame.frame_count > frames; }, 60000)) << "a frame after the swap";
    EXPECT_EQ(lines.count(line), 1u);
    EXPECT_EQ(t.swap_at, 0) << "the wait ends with that frame";

    DestroyWindow(w);
}

TEST(StreamedMapsAdoption, MapsThatFinishWhileTheViewMovesShowOnceADragEndsIt) {
    const std::filesystem::path bird = testing::duck();
    if (bird.empty()) GTEST_SKIP() << "draco's test models are not at hand";
    HWND w = testing::window_showing(bird);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    TextureStreamState& t = s.texture_stream;
    ASSERT_TRUE(pump_until([&] { return s.pane_frame.frame_count > 0 && !t.streamer.running(); }, 60000));
    ASSERT_FALSE(s.scene.textures.empty());
    const SceneTexture& map = s.scene.textures[0];
    const uint32_t side = std::max(map.decoded_width, map.decoded_height) / 2;
    ASSERT_GT(side, 0u);
    const StreamStep step{0, side};
    ASSERT_TRUE(t.streamer.start(s.scene, std::span<const StreamStep>(&step, 1), streaming_key(s),
                                 [w] { PostMessageW(w, VWM_TEXTURES_CHANGED, 0, 0); }));
    ASSERT_TRUE(finished_unseen(t.streamer));

    // A wheel notch sets the view moving; the maps' notice comes meanwhile
    // and they wait for the motion to end.
    RECT client;
    GetClientRect(w, &client);
    const int x = client.right / 2, y = client.bottom / 2;
    POINT centre{x, y};
    ClientToScreen(w, &centre);
    SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), MAKELPARAM(centre.x, centre.y));
    ASSERT_TRUE(s.frame_loop.on);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, w, VWM_TEXTURES_CHANGED, VWM_TEXTURES_CHANGED, PM_REMOVE));
    DispatchMessageW(&m);
    EXPECT_EQ(t.streamed_textures, 0u) << "the maps wait while the view moves";

    // An orbit drag takes the view over, which ends the motion, and ends.
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    EXPECT_FALSE(s.frame_loop.on);
    send_move(w, MK_LBUTTON, x + 15, y);
    send_move(w, MK_LBUTTON, x + 30, y);
    SendMessageW(w, WM_LBUTTONUP, 0, at(x + 30, y));

    // With no further input, the finished maps show.
    ASSERT_TRUE(pump_until([&] { return t.streamed_textures > 0; }, 60000)) << "the maps were never installed";
    EXPECT_EQ(std::max(s.scene.textures[0].decoded_width, s.scene.textures[0].decoded_height), side);
    const uint32_t frames = s.pane_frame.frame_count;
    EXPECT_TRUE(pump_until([&] { return s.pane_frame.frame_count > frames; }, 60000)) << "a frame with the new maps";
    DestroyWindow(w);
}

}  // namespace
}  // namespace tarnwick::dopus
