// Clips playing in the pane through the real render helper: draco's
// CesiumMan walks (the pane's frames, asked at the advancing time, differ
// while it plays), assimp's Spider STL has nothing to play and its pane
// stays still; keys made from the panel are autosaved as the model's side
// record and come back when the model is opened again after another one.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "samples.h"
#include "stores/profile.h"
#include "tarnwick/anim/anim_document.h"
#include "tarnwick/viewer/pane.h"
#include "tarnwick/viewer/record_flush.h"
#include "tarnwick/viewer/side_records.h"
#include "tarnwick/viewer_records/anim/anim_records.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/viewer_test_window.h"

#ifdef TW_RENDER_EXE
namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;
namespace fs = std::filesystem;

// Each test stays within the 120 s a test may take, a cold helper on a
// software device under wine included.
constexpr int32_t kFirstFrameMs = 70000;
constexpr int32_t kWalkMs = 40000;

fs::path sample(const char* folder, const char* file) {
    const fs::path dir = tw_test::sample_folder(folder, "fetch-model-samples.sh");
    if (dir.empty() || !fs::exists(dir / file)) return {};
    return dir / file;
}

size_t keys_in(const ViewerState& s) {
    size_t n = 0;
    for (const Track& t : s.animation.tracks)
        if (!is_imported(t))  // the clip's own converted keys are not the user's
            for (const Curve& c : track_curves(t)) n += c.keys.size();
    return n;
}

// Where the pane's frames stand: asked, rendering, waiting or refused.
std::string pane_requests(const ViewerState& s) {
    const PaneFrameState& p = s.pane_frame;
    const double now = now_seconds();
    std::string out = std::to_string(p.request_counter) + " requests, " + std::to_string(p.frame_count) +
                      " frames shown, one " + (p.requested_key ? "asked" : "not asked");
    if (s.pane_renderer)
        out += std::string(", the renderer ") + (s.pane_renderer->busy() ? "busy" : "idle") + " in phase " +
               std::to_string(s.pane_renderer->phase()) + (s.pane_renderer->has_result() ? " with a frame" : "");
    out += ", the last request " + std::to_string(now - p.request_started_at) + " s ago, the last frame " +
           std::to_string(now - p.frame_arrived_at) + " s ago taking " + std::to_string(p.last_render_ms) +
           " ms, the card " + std::to_string(int(s.cannot_open_card.kind)) + " '" + p.helper_text + "'" +
           (p.resizing ? ", resizing" : "");
    return out;
}

// The animation card's status line as the user reads it: empty while hidden.
std::u16string status_line(const ViewerState& s) {
    const auto* line = s.display_panel.tc.status_line;
    return line && line->visible ? line->text : std::u16string();
}

HWND ready_window() {
    SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"100000");
    HWND w = make_viewer_window(0, 320, 240);
    if (!w || !pump_until([w] { return viewer_state_of(w)->opening.ready; }, 20000)) return nullptr;
    return w;
}

// Opens the file and waits until its model is shown; with `frame`, also
// until the pane shows a frame of it.
bool open_model(ViewerState& s, HWND w, const fs::path& file, bool frame) {
    if (!open_file(s, w, file.c_str(), OpenOptions{})) return false;
    return pump_until(
        [&] {
            return !s.pending_open && s.content_kind == ContentKind::model && s.file_path == file.wstring() &&
                   (!frame || (s.shown_frame && s.pane_frame.frame_count > 0));
        },
        kFirstFrameMs);
}

TEST(ClipPlayback, AWalkChangesThePaneWhilePlaying) {
    const fs::path walker = sample("samples-draco-testdata", "CesiumMan/glTF_Binary/CesiumMan.glb");
    if (walker.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    HWND w = ready_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(open_model(s, w, walker, true)) << "the card says: " << s.pane_frame.helper_text;
    ASSERT_FALSE(s.scene.clips.empty()) << "CesiumMan carries its walk";
    EXPECT_EQ(s.current_clip, 0);
    EXPECT_EQ(status_line(s), u"") << "a model with a body at frame 0 has nothing to say";

    // Playing: frames keep coming, asked at times that move on, and the
    // picture changes.
    ASSERT_TRUE(apply_panel_action(s, w, 321));
    ASSERT_TRUE(s.ticks.playback.playing);
    EXPECT_EQ(status_line(s), u"Ray tracing pauses while a pose is applied \u00B7 frame 0 restores it");
    std::set<double> playheads;
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> frames;
    auto changed_frames = [&] {
        size_t n = 0;
        for (size_t i = 1; i < frames.size(); ++i) n += *frames[i] != *frames[i - 1] ? 1 : 0;
        return n;
    };
    const bool walked = pump_until(
        [&] {
            if (s.shown_frame && (frames.empty() || frames.back() != s.shown_frame)) {
                frames.push_back(s.shown_frame);
                playheads.insert(s.pane_frame.shown_playhead);
            }
            return changed_frames() >= 3 && playheads.size() >= 3;
        },
        kWalkMs);
    EXPECT_TRUE(walked) << frames.size() << " frames at " << playheads.size() << " times, " << changed_frames()
                        << " changed; the time is " << s.anim_time << " s, the pacer posted "
                        << s.frame_loop.pacer.clock()->ticks.load() << " ticks; " << pane_requests(s);
    EXPECT_TRUE(s.ticks.playback.playing);
    ASSERT_TRUE(apply_panel_action(s, w, 321));
    EXPECT_FALSE(s.ticks.playback.playing);
    EXPECT_EQ(s.frame_loop.pacer.retains(), 0) << "stopping lets the frame pacer go";
    DestroyWindow(w);
}

TEST(ClipPlayback, AStaticModelHasNothingToPlayAndItsPaneStaysStill) {
    const fs::path spider = sample("samples-assimp-stl", "Spider_binary.stl");
    if (spider.empty()) GTEST_SKIP() << "assimp's samples are not at hand";
    tw_test::Profile profile;
    HWND w = ready_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(open_model(s, w, spider, true)) << "the card says: " << s.pane_frame.helper_text;
    EXPECT_FALSE(apply_panel_action(s, w, 321));
    EXPECT_FALSE(s.ticks.playback.playing);
    EXPECT_EQ(s.frame_loop.pacer.retains(), 0);
    // Once the helper has refined the view, nothing more is asked.
    ASSERT_TRUE(pump_until(
        [&] {
            return !s.pane_renderer->busy() && !s.pane_renderer->has_result() && !s.pane_frame.refine_pending;
        },
        kWalkMs));
    const uint32_t still = s.pane_frame.frame_count;
    const auto still_frame = s.shown_frame;
    pump_until([] { return false; }, 2000);
    EXPECT_EQ(s.pane_frame.frame_count, still) << "a model with nothing to play asked for more frames";
    EXPECT_EQ(s.shown_frame, still_frame);
    DestroyWindow(w);
}

TEST(ClipPlayback, KeysFromThePanelComeBackAfterAnotherModel) {
    const fs::path walker = sample("samples-draco-testdata", "CesiumMan/glTF_Binary/CesiumMan.glb");
    const fs::path spider = sample("samples-assimp-stl", "Spider_binary.stl");
    if (walker.empty() || spider.empty()) GTEST_SKIP() << "draco's and assimp's samples are not at hand";
    tw_test::Profile profile;
    HWND w = ready_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(open_model(s, w, walker, false));

    // Keys from the panel at the playhead, autosaved beside the model.
    set_anim_time(s, 0.5);
    ASSERT_TRUE(apply_panel_action(s, w, 516));
    const size_t keyed = keys_in(s);
    ASSERT_GT(keyed, 0u);
    ASSERT_TRUE(finish_record_writes(20000));
    AnimAsset stored;
    ASSERT_TRUE(read_document_for(anim_record_name(walker.wstring()), stored, anim_record_codec()));

    ASSERT_TRUE(open_model(s, w, spider, false));
    EXPECT_EQ(keys_in(s), 0u) << "the keys stayed with their model";
    ASSERT_TRUE(open_model(s, w, walker, false));
    EXPECT_EQ(keys_in(s), keyed);

    // Clearing every key rewrites the record without them (its timeline
    // settings are always kept).
    ASSERT_TRUE(apply_panel_action(s, w, 696));
    ASSERT_TRUE(apply_panel_action(s, w, 469));
    EXPECT_EQ(keys_in(s), 0u);
    ASSERT_TRUE(finish_record_writes(20000));
    AnimAsset cleared;
    ASSERT_TRUE(read_document_for(anim_record_name(walker.wstring()), cleared, anim_record_codec()));
    size_t left = 0;
    for (const Track& t : cleared.tracks)
        if (!is_imported(t))
            for (const Curve& c : track_curves(t)) left += c.keys.size();
    EXPECT_EQ(left, 0u);
    DestroyWindow(w);
}

}  // namespace
#endif
