// What the pane does with a frame that came back without a picture: a frame
// the graphics card missed (the pane's first one too) is asked again while
// retries are left; a still that keeps missing while the pane shows a frame
// of the same scene leaves that frame up; anything else shows the status
// card with the reason, which goes once a later frame is the pane's current
// picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tarnwick/base/log.h"
#include "tarnwick/viewer/pane.h"
#include "tarnwick/viewer/state_record.h"
#include "tarnwick/viewer/window.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/paint/frame_arrival.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/info_lines.h"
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
        {"a first frame with retries left is asked again", false, 0, false, kScene, false, 1, kShownKey},
        {"a first moving frame with retries left is asked again", true, 2, false, kScene, false, 3, kShownKey},
        {"a first frame past its retries shows the card", false, 3, false, kScene, true, 3, kShownKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND w = make_viewer_window(0, 320, 240);
        ASSERT_TRUE(w);
        ViewerState& s = *viewer_state_of(w);
        s.content_kind = ContentKind::model;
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
        if (!c.card) { EXPECT_EQ(p.requested_key, 0u) << "the view is asked again, or not at all"; }
        if (c.frame_shown) { EXPECT_EQ(p.frame_shown, !c.card); }
        DestroyWindow(w);
    }
}

// A frame for the shown model of a pane of width x height, as the render
// worker hands it back: its pixels, or none with the time-budget refusal.
std::unique_ptr<PaneFrame> worker_frame(const ViewerState& s, uint64_t key, uint32_t width, uint32_t height,
                                        bool drawn) {
    auto request = std::make_shared<PaneRequest>();
    request->key = key;
    request->scene_id = s.scene.scene_id;
    request->path = s.file_path;
    request->interactive = true;
    request->samples = 1;
    request->width = width;
    request->height = height;
    auto frame = std::make_unique<PaneFrame>();
    frame->snapshot = request;
    if (drawn) {
        frame->outcome.pixels.assign(size_t(width) * height * 4, uint8_t(60));
        frame->render_ms = 20;
    } else {
        frame->outcome.refused = true;
        frame->outcome.retryable = true;
        frame->outcome.reason = "the graphics card did not finish this frame inside the pane's time budget";
    }
    return frame;
}

// Under load the moving frames of a model already shown miss the pane's
// time budget four times in a row: the card says so over the picture while
// that view waits, and the next frame drawn takes it away once the pane
// shows it, for good.
TEST(FrameArrival, AFrameDrawnAfterTheBudgetCardTakesTheCardAway) {
    using namespace tarnwick::dopus::testing;
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    RECT client{};
    GetClientRect(v.w, &client);
    int32_t pw = 0, ph = 0;
    pane_area_of(s, client.right, client.bottom, pw, ph);
    ASSERT_GT(pw, 0);
    ASSERT_GT(ph, 0);
    const uint32_t w = uint32_t(pw), h = uint32_t(ph);
    s.pane_frame.resizing = false;  // the window's first sizing is over

    // A picture of an earlier view is up; the paint asks for this one.
    land_pane_frame(s, v.w, worker_frame(s, 5, w, h, true));
    ASSERT_TRUE(s.pane_frame.frame_shown);
    pane_content(s, v.w, pw, ph, GetTickCount64());
    const uint64_t view = s.pane_frame.requested_key;
    s.pane_renderer.reset();  // what it would draw is landed by hand below
    ASSERT_NE(view, 0u);
    ASSERT_NE(view, 5u);

    for (int miss = 1; miss <= 4; ++miss) {
        SCOPED_TRACE(miss);
        s.pane_frame.requested_key = view;
        land_pane_frame(s, v.w, worker_frame(s, view, w, h, false));
        EXPECT_EQ(s.cannot_open_card.kind == PaneStatusCard::CannotOpen, miss == 4);
    }
    EXPECT_TRUE(pane_content(s, v.w, pw, ph, GetTickCount64()).status_card) << "the refusal is not shown";
    EXPECT_FALSE(s.pane_renderer) << "the view waiting for its frame was asked again";

    land_pane_frame(s, v.w, worker_frame(s, view, w, h, true));
    ASSERT_TRUE(s.pane_frame.frame_shown);
    ASSERT_EQ(s.pane_frame.shown_key, view);
    const PaneContent shown = pane_content(s, v.w, pw, ph, GetTickCount64());
    EXPECT_FALSE(shown.status_card) << "the card stays over the picture";
    EXPECT_EQ(s.cannot_open_card.kind, PaneStatusCard::None);
    ASSERT_TRUE(shown.picture);
    EXPECT_EQ((*shown.picture)[0], 60);
    EXPECT_FALSE(s.pane_renderer) << "a view already shown was asked again";

    // The user turns the model: while that frame is drawn the picture shows
    // without the card.
    s.view_cameras.orbit_shown.yaw += 0.3f;
    s.view_cameras.orbit_target.yaw += 0.3f;
    EXPECT_FALSE(pane_content(s, v.w, pw, ph, GetTickCount64()).status_card) << "the card came back";
    EXPECT_NE(s.pane_frame.requested_key, view) << "the turned view was not asked";
    s.pane_renderer.reset();
}

// A scene that turns or plays asks a new view at every paint, so the frame
// that lands is never the view the pane asks by then: the card of the
// missed frames goes with the first frame drawn after them all the same.
TEST(FrameArrival, TheBudgetCardGoesWithTheNextFrameDrawnWhileTheViewMoves) {
    using namespace tarnwick::dopus::testing;
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    RECT client{};
    GetClientRect(v.w, &client);
    int32_t pw = 0, ph = 0;
    pane_area_of(s, client.right, client.bottom, pw, ph);
    ASSERT_GT(pw, 0);
    ASSERT_GT(ph, 0);
    const uint32_t w = uint32_t(pw), h = uint32_t(ph);
    s.pane_frame.resizing = false;

    land_pane_frame(s, v.w, worker_frame(s, 5, w, h, true));
    pane_content(s, v.w, pw, ph, GetTickCount64());
    const uint64_t view = s.pane_frame.requested_key;
    s.pane_renderer.reset();
    ASSERT_NE(view, 0u);
    for (int miss = 1; miss <= 4; ++miss) {
        s.pane_frame.requested_key = view;
        land_pane_frame(s, v.w, worker_frame(s, view, w, h, false));
    }
    ASSERT_EQ(s.cannot_open_card.kind, PaneStatusCard::CannotOpen);

    // The view moves on and is asked; then the frame of the earlier view
    // is drawn.
    s.view_cameras.orbit_shown.yaw += 0.3f;
    s.view_cameras.orbit_target.yaw += 0.3f;
    EXPECT_TRUE(pane_content(s, v.w, pw, ph, GetTickCount64()).status_card);
    const uint64_t turned = s.pane_frame.requested_key;
    s.pane_renderer.reset();
    ASSERT_NE(turned, view);
    land_pane_frame(s, v.w, worker_frame(s, view, w, h, true));
    EXPECT_EQ(s.cannot_open_card.kind, PaneStatusCard::None) << "the card outlives the frame drawn after it";
    const PaneContent shown = pane_content(s, v.w, pw, ph, GetTickCount64());
    EXPECT_FALSE(shown.status_card) << "the card stays over the picture";
    ASSERT_TRUE(shown.picture);
    EXPECT_EQ((*shown.picture)[0], 60);
    s.pane_renderer.reset();
}

}  // namespace

namespace {

using tarnwick::dopus::testing::InfoLines;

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
        // No render was timed before this press: its instants never happened.
        EXPECT_TRUE(log.has("Instants: paint->cancel -1.0 ms, cancel->return -1.0 ms, return->button -1.0 ms"))
            << c.wait_s;
    }
}

// A frame as the worker hands it back for request `id` of the shown model.
std::unique_ptr<PaneFrame> frame_for(const ViewerState& s, uint64_t id, bool interactive, uint32_t width,
                                     uint32_t height, bool drawn) {
    auto request = std::make_shared<PaneRequest>();
    request->id = id;
    request->key = 1000 + id;
    request->scene_id = s.scene.scene_id;
    request->path = s.file_path;
    request->interactive = interactive;
    request->samples = 1;
    request->width = width;
    request->height = height;
    auto frame = std::make_unique<PaneFrame>();
    frame->snapshot = request;
    if (drawn) frame->outcome.pixels.assign(size_t(width) * height * 4, uint8_t(60));
    frame->render_ms = 8;
    return frame;
}

// An orbit press takes the timing of the render in flight; when that render
// comes back, its stop and its return complete the copy, which the grab's
// report and the state query then tell.
TEST(FrameArrival, AGrabTellsOfTheRenderInFlightAtThePress) {
    using namespace tarnwick::dopus::testing;
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    RECT client{};
    GetClientRect(v.w, &client);
    int32_t pw = 0, ph = 0;
    pane_area_of(s, client.right, client.bottom, pw, ph);
    ASSERT_GT(pw, 0);
    ASSERT_GT(ph, 0);
    const uint32_t w = uint32_t(pw), h = uint32_t(ph);
    PaneFrameState& p = s.pane_frame;
    p.resizing = false;
    land_pane_frame(s, v.w, worker_frame(s, 5, w, h, true));

    // The paint asks for this view's still and stamps its timing.
    const double before = now_seconds();
    pane_content(s, v.w, pw, ph, GetTickCount64());
    s.pane_renderer.reset();  // what it would draw is landed by hand below
    ASSERT_NE(p.requested_key, 0u);
    const uint64_t still = p.request_counter;
    EXPECT_EQ(p.timing_request, still);
    EXPECT_GE(p.timing.paint_time, before);
    EXPECT_EQ(p.timing.samples, int32_t(p.asked_samples));
    EXPECT_EQ(p.timing.cancel_mode, 0) << "a still is not stopped for a newer view";
    EXPECT_EQ(p.timing.return_time, 0.0);

    // The press while it renders.
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(pw / 2, ph / 2));
    ASSERT_EQ(s.pane_drag, Drag_Orbit);
    const GrabProbe& probe = s.pointer.probe;
    ASSERT_TRUE(probe.waiting);
    EXPECT_EQ(probe.timing.paint_time, p.timing.paint_time);
    EXPECT_EQ(probe.timing.samples, p.timing.samples);
    EXPECT_EQ(probe.timing.return_time, 0.0) << "it had not come back at the press";

    // It comes back stopped: the window cancelled it 2 ms after the press
    // and it returned 3 ms later, with the transport's times.
    auto back = frame_for(s, still, false, w, h, false);
    back->stopped_at = probe.press_time + 0.002;
    back->finished_at = probe.press_time + 0.005;
    back->render_ms = 12.5;
    back->stop_word = kStopCancelled;
    back->cancelled_after_ms = 3;
    back->cancel_ms = 2;
    back->abandoned_wait_ms = 1;
    back->transport_wait_ms = 4;
    back->lock_wait_ms = 5;
    land_pane_frame(s, v.w, std::move(back));
    ASSERT_TRUE(probe.waiting) << "a frame asked before the press does not answer it";
    EXPECT_EQ(probe.timing.return_time, probe.press_time + 0.005);
    EXPECT_EQ(probe.timing.queue_word, kStopCancelled);

    // The drag's first paint asks a moving frame, which a newer view stops.
    pane_content(s, v.w, pw, ph, GetTickCount64());
    s.pane_renderer.reset();
    ASSERT_GT(p.request_counter, still);
    EXPECT_EQ(p.timing.cancel_mode, 1) << "a moving frame yields to the next view";
    // Its frame answers the grab; the copy stays the one of the press.
    land_pane_frame(s, v.w, frame_for(s, p.request_counter, true, w, h, true));
    ASSERT_FALSE(probe.waiting);
    const GrabProbe& closed = s.pointer.last_probe;
    EXPECT_EQ(closed.timing.render_ms, 12.5);

    InfoLines log;
    report_grab_wait(closed, true);
    EXPECT_TRUE(log.has("In flight when it arrived: a " + std::to_string(p.timing.samples) +
                        "-sample render that could yield to none, which took 12.5 ms and had the queue at 0x2 when it "
                        "decided. Transport: noticing 3 ms, stopping 2 ms, draining 1 ms, service gate 5 ms, "
                        "transport gate 4 ms."));
    EXPECT_TRUE(log.has("cancel->return 3.0 ms, return->button -5.0 ms")) << "it returned 5 ms after the button";

    ViewerStateRecord r = blank_state_record();
    ASSERT_EQ(send_viewer_request(v.w, kStateQueryMessage, 0, &r), 1);
    namespace f = state_record;
    EXPECT_EQ(state_field<int32_t>(r, f::kProbeInflightSamples), closed.timing.samples);
    EXPECT_EQ(state_field<int32_t>(r, f::kProbeCancelMode), 0);
    EXPECT_EQ(state_field<float>(r, f::kProbeInflightMs), 12.5f);
    const int32_t transport[6] = {kStopCancelled, 3, 2, 1, 4, 5};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(state_field<int32_t>(r, f::kProbeTransport + 4 * i), transport[i]) << i;
    EXPECT_NEAR(state_field<float>(r, f::kProbeIntervals + 4), 3.0f, 1e-3f);
    EXPECT_NEAR(state_field<float>(r, f::kProbeIntervals + 8), -5.0f, 1e-3f);
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(pw / 2, ph / 2));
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
        set_busy_text(s.progress_text, s.cannot_open_card, step.kind);
        EXPECT_EQ(s.cannot_open_card.message, step.card) << step.kind;
    }
    static const char kHeld[] = "Rendering the capture\xE2\x80\xA6";
    s.progress_text = kHeld;
    set_busy_text(s.progress_text, s.cannot_open_card, 3);
    EXPECT_EQ(s.progress_text, kHeld);
    DestroyWindow(w);
}

}  // namespace
