// What the pane does with a frame that came back without a picture: a frame
// the graphics card missed is asked again while retries are left; a still
// that keeps missing while the pane shows a frame of the same scene leaves
// that frame up; anything else shows the status card with the reason.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tarnwick/base/log.h"
#include "pane/pane_renderer.h"
#include "viewer_window/paint/frame_arrival.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;

constexpr uint64_t kScene = 41, kStillKey = 77, kShownKey = 76;

TEST(FrameArrival, AStillThatKeepsMissingLeavesTheShownFrameUp) {
    struct Case {
        const char* name;
        bool interactive;
        int32_t retries_used;
        bool frame_shown;
        uint64_t prepared_scene;
        bool card;           // the status card shows the reason
        int32_t retries_after;
        uint64_t shown_key;  // afterwards
    } cases[] = {
        {"a still with retries left is asked again", false, 0, true, kScene, false, 1, kShownKey},
        {"a still past its retries keeps the frame", false, 3, true, kScene, false, 0, kStillKey},
        {"a moving frame past its retries shows the card", true, 3, true, kScene, true, 3, kShownKey},
        {"a frame of another scene's preparation shows the card", false, 3, true, kScene + 1, true, 3, kShownKey},
        {"no frame shown yet shows the card", false, 0, false, kScene, true, 0, kShownKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND w = make_viewer_window(0, 320, 240);
        ASSERT_TRUE(w);
        ViewerState& s = *viewer_state_of(w);
        s.content_kind = 2;
        s.file_path = L"C:\\scenes\\balls.twscene";
        s.scene.scene_id = kScene;
        PaneFrameState& p = s.pane_frame;
        if (c.frame_shown) {
            s.shown_frame = std::make_shared<const std::vector<uint8_t>>(size_t(320) * 240 * 4, uint8_t(90));
            s.frame_width = 320;
            s.frame_height = 240;
        }
        p.frame_shown = c.frame_shown;
        p.frame_from_gpu = c.frame_shown;
        p.prepared_scene_id = c.prepared_scene;
        p.prepared_path = s.file_path;
        p.missed_retries = c.retries_used;
        p.shown_key = kShownKey;
        p.requested_key = kStillKey;

        auto request = std::make_shared<PaneRequest>();
        request->key = kStillKey;
        request->scene_id = kScene;
        request->path = s.file_path;
        request->interactive = c.interactive;
        request->width = 320;
        request->height = 240;
        auto frame = std::make_unique<PaneFrame>();
        frame->snapshot = request;
        frame->outcome.refused = true;
        frame->outcome.retryable = true;
        frame->outcome.reason = "the graphics card did not finish this frame inside the pane's time budget";
        land_pane_frame(s, w, std::move(frame));

        EXPECT_EQ(s.cannot_open_card.kind == PaneStatusCard::CannotOpen, c.card);
        EXPECT_EQ(p.missed_retries, c.retries_after);
        EXPECT_EQ(p.shown_key, c.shown_key);
        if (!c.card) EXPECT_EQ(p.requested_key, 0u) << "the view is asked again, or not at all";
        if (c.frame_shown) EXPECT_EQ(p.frame_shown, !c.card);
        DestroyWindow(w);
    }
}

}  // namespace

namespace {

// The INFO lines since the capture began (one sink for the process).
struct InfoLines {
    struct Sink : tarnwick::LogSink {
        std::mutex lock;
        std::vector<std::string> lines;
        void write(const tarnwick::LogRecord& r) override {
            std::lock_guard<std::mutex> hold(lock);
            lines.push_back(r.text);
        }
    };
    static Sink& sink() {
        static Sink* s = [] {
            auto owned = std::make_unique<Sink>();
            Sink* raw = owned.get();
            tarnwick::add_log_sink(std::move(owned));
            return raw;
        }();
        return *s;
    }
    size_t start;
    InfoLines() {
        tarnwick::set_log_threshold(tarnwick::log_info);
        std::lock_guard<std::mutex> hold(sink().lock);
        start = sink().lines.size();
    }
    bool has(const std::string& text) {
        std::lock_guard<std::mutex> hold(sink().lock);
        for (size_t i = start; i < sink().lines.size(); ++i)
            if (sink().lines[i].find(text) != std::string::npos) return true;
        return false;
    }
};

// A grab answered within a frame's time is not reported; a slower one, or a
// forced report, logs its wait and what the probe measured.
TEST(FrameArrival, AGrabWaitPastAFramesTimeIsReported) {
    using namespace tarnwick::dopus;
    const struct {
        double wait_s;
        bool forced;
        const char* line;  // null: no report
    } cases[] = {
        {0.010, false, nullptr},
        {0.010, true, "viewer: the model waited 10 ms to answer a grab."},
        {0.050, false, "viewer: the model waited 50 ms to answer a grab."},
    };
    for (const auto& c : cases) {
        InfoLines log;
        GrabProbe probe;
        probe.press_time = 100;
        probe.moved_frame_time = 100 + c.wait_s;
        probe.moved_frame_ms = 7.5;
        probe.moved_frame_samples = 2;
        probe.travel = 12;
        report_grab_wait(probe, c.forced);
        if (!c.line) {
            EXPECT_FALSE(log.has("to answer a grab")) << c.wait_s;
            continue;
        }
        EXPECT_TRUE(log.has(c.line)) << c.wait_s;
        EXPECT_TRUE(log.has("of which the frame itself was 7.5 ms at 2 sample(s). The cursor had travelled 12 px"));
    }
}

}  // namespace

namespace {

// The loading card follows the render worker's phase; a capture's text is
// held, and kind 0 changes nothing.
TEST(FrameArrival, TheBusyTextFollowsTheRendersPhase) {
    using namespace tarnwick::dopus;
    HWND w = tarnwick::dopus::testing::make_viewer_window(0, 200, 150, false);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    s.progress_text = kPreparingGpuText;
    s.cannot_open_card.show(PaneStatusCard::Loading, u"Preparing the GPU\u2026");
    const struct {
        int32_t kind;
        const char16_t* card;
    } steps[] = {
        {1, u"Starting the render helper\u2026"}, {0, u"Starting the render helper\u2026"},
        {2, u"Preparing the model's textures\u2026"}, {3, u"Rendering\u2026"}, {7, u""},
    };
    for (const auto& step : steps) {
        set_busy_text(s, step.kind);
        EXPECT_EQ(s.cannot_open_card.message, step.card) << step.kind;
    }
    static const char kHeld[] = "Rendering the capture\xE2\x80\xA6";
    s.progress_text = kHeld;
    set_busy_text(s, 3);
    EXPECT_EQ(s.progress_text, kHeld);
    DestroyWindow(w);
}

}  // namespace
