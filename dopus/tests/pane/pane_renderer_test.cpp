// The pane renderer's worker: newest request wins, supersedable renders stop
// for a newer request, cancel and abort, camera prediction and the live
// camera, a renderer destroyed mid-render, and frames from the real render
// helper through the render service.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "tarnwick/import/mesh_validate.h"
#include "tarnwick/viewer/pane.h"
#include "tarnwick/wire/request.h"

using namespace tarnwick;
using namespace tarnwick::dopus;
using platform::RenderService;

namespace {

constexpr UINT kFrameMessage = WM_APP + 0x54;

// A service whose helper is missing: every render is refused at once, so the
// worker's own behaviour shows without a GPU.
RenderService& refusing_service() {
    static std::unique_ptr<RenderService> service = [] {
        platform::RenderServiceOptions o;
        o.helper_path = L"C:\\no\\such\\folder\\tarnwick_render.exe";
        return RenderService::create(o);
    }();
    return *service;
}

class Window {
public:
    Window() { hwnd = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr); }
    ~Window() { DestroyWindow(hwnd); }
    // Pumps the frame messages for up to `ms`; true once `count` arrived
    // since the last call.
    bool wait_posts(int count, int ms = 20000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (posts < count) {
            MSG msg;
            while (PeekMessageW(&msg, hwnd, kFrameMessage, kFrameMessage, PM_REMOVE)) ++posts;
            if (posts >= count) break;
            if (std::chrono::steady_clock::now() > until) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_POSTMESSAGE);
        }
        posts -= count;
        return true;
    }
    HWND hwnd = nullptr;
    int posts = 0;
};

Camera camera_at(float x) {
    Camera c;
    c.eye = {x, 0, 5};
    c.target = {x, 0, 0};
    c.up = {0, 1, 0};
    c.fov_y_radians = 0.7f;
    c.near_z = 0.1f;
    c.far_z = 100;
    return c;
}

// What one test request's preparation saw.
struct Probe {
    std::atomic<bool> entered{false};
    std::atomic<bool> saw_cancel{false};
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Probe() { CloseHandle(gate); }
};

// Prepares nothing; waits for the gate (or up to `ms`), noting whether the
// cancel check turned true, and returns as soon as it does when `obey`.
std::unique_ptr<MeshRenderAsk> gated_ask(uint64_t serial, std::shared_ptr<Probe> probe, int ms = 20000,
                                         bool obey = true) {
    auto ask = std::make_unique<MeshRenderAsk>();
    ask->serial = serial;
    ask->track[0] = camera_at(float(serial));
    ask->window_token = probe;
    ask->prepare = [probe = probe.get(), ms, obey](platform::CancelCallback cancel, void* user) {
        probe->entered = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until && WaitForSingleObject(probe->gate, 1) != WAIT_OBJECT_0) {
            if (cancel(user)) {
                probe->saw_cancel = true;
                if (obey) break;
            }
        }
        return RenderService::PreparedMesh();
    };
    return ask;
}

std::unique_ptr<MeshRenderAsk> plain_ask(uint64_t serial) {
    auto ask = std::make_unique<MeshRenderAsk>();
    ask->serial = serial;
    ask->track[0] = camera_at(float(serial));
    return ask;
}

}  // namespace

TEST(PaneRenderer, NewestRequestWinsAndTheOlderFrameIsDropped) {
    Window window;
    PaneRenderer pane(&refusing_service(), window.hwnd, kFrameMessage);
    EXPECT_FALSE(pane.started());
    auto first = std::make_shared<Probe>();
    pane.request(gated_ask(1, first));
    EXPECT_TRUE(pane.started());
    ASSERT_TRUE(tw_test::eventually([&] { return first->entered.load(); }));
    EXPECT_TRUE(pane.busy());

    auto second = std::make_shared<Probe>(), third = std::make_shared<Probe>(), fourth = std::make_shared<Probe>();
    std::weak_ptr<Probe> second_watch = second, third_watch = third;
    pane.request(gated_ask(2, std::move(second)));
    pane.request(gated_ask(3, std::move(third)));
    EXPECT_TRUE(second_watch.expired()) << "a replaced request was kept";
    pane.request(gated_ask(4, fourth));
    EXPECT_TRUE(third_watch.expired());
    SetEvent(fourth->gate);
    SetEvent(first->gate);

    // Two frames before the window takes any: the older is gone, two posts.
    ASSERT_TRUE(window.wait_posts(2));
    EXPECT_TRUE(fourth->entered.load());
    std::unique_ptr<PaneFrame> frame = pane.take_frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->serial, 4u);
    EXPECT_EQ(frame->prepared_key, 0u);  // preparation gave nothing to render
    EXPECT_EQ(pane.take_frame(), nullptr);
    EXPECT_FALSE(pane.has_result());
    EXPECT_TRUE(tw_test::eventually([&] { return !pane.busy(); }));
}

// The window takes "not busy and no frame waiting" to mean its request is
// gone and asks again; between a request and its frame that must never show.
TEST(PaneRenderer, ARequestIsBusyOrAnsweredUntilItsFrameIsTaken) {
    Window window;
    PaneRenderer pane(&refusing_service(), window.hwnd, kFrameMessage);
    int gaps = 0;
    for (uint64_t serial = 1; serial <= 300; ++serial) {
        pane.request(plain_ask(serial));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!pane.has_result() && std::chrono::steady_clock::now() < until)
            if (!pane.busy() && !pane.has_result()) ++gaps;
        std::unique_ptr<PaneFrame> frame = pane.take_frame();
        ASSERT_NE(frame, nullptr) << serial;
        EXPECT_EQ(frame->serial, serial);
    }
    EXPECT_EQ(gaps, 0);
    window.wait_posts(300, 2000);
}

TEST(PaneRenderer, SupersedableRendersStopForANewerRequest) {
    for (bool supersedable : {true, false}) {
        SCOPED_TRACE(supersedable);
        Window window;
        PaneRenderer pane(&refusing_service(), window.hwnd, kFrameMessage);
        auto first = std::make_shared<Probe>();
        // The non-supersedable one runs its 300 ms to the end.
        auto ask = gated_ask(1, first, supersedable ? 20000 : 300);
        ask->supersedable = supersedable;
        pane.request(std::move(ask));
        ASSERT_TRUE(tw_test::eventually([&] { return first->entered.load(); }));
        auto second = std::make_shared<Probe>();  // held until the first frame is taken
        pane.request(gated_ask(2, second));
        ASSERT_TRUE(window.wait_posts(1));
        std::unique_ptr<PaneFrame> frame = pane.take_frame();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->serial, 1u);  // posted, with nothing rendered
        EXPECT_TRUE(frame->outcome.pixels.empty());
        EXPECT_EQ(first->saw_cancel.load(), supersedable);
        SetEvent(second->gate);
        ASSERT_TRUE(window.wait_posts(1));
        frame = pane.take_frame();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->serial, 2u);
    }
}

TEST(PaneRenderer, CancelDropsThePendingRequestAndStopsTheRenderOnce) {
    Window window;
    PaneRenderer pane(&refusing_service(), window.hwnd, kFrameMessage);
    auto first = std::make_shared<Probe>(), pending = std::make_shared<Probe>();
    std::weak_ptr<Probe> pending_watch = pending;
    pane.request(gated_ask(1, first));
    ASSERT_TRUE(tw_test::eventually([&] { return first->entered.load(); }));
    pane.request(gated_ask(2, std::move(pending)));
    pane.cancel();
    EXPECT_TRUE(pending_watch.expired());
    ASSERT_TRUE(window.wait_posts(1));
    EXPECT_TRUE(first->saw_cancel.load());
    EXPECT_EQ(pane.take_frame()->serial, 1u);

    // The flag is cleared when the next request starts.
    auto next = std::make_shared<Probe>();
    SetEvent(next->gate);
    pane.request(gated_ask(3, next));
    ASSERT_TRUE(window.wait_posts(1));
    EXPECT_FALSE(next->saw_cancel.load());
    EXPECT_EQ(pane.take_frame()->serial, 3u);

    // A signalled abort event stops a render too.
    auto aborted = std::make_shared<Probe>();
    const HANDLE abort = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    auto ask = gated_ask(4, aborted);
    ask->abort_event = abort;
    pane.request(std::move(ask));
    ASSERT_TRUE(window.wait_posts(1));
    EXPECT_TRUE(aborted->saw_cancel.load());
    CloseHandle(abort);
}

TEST(PaneRenderer, PredictionPicksTheTrackCameraOfTheExpectedDisplayTime) {
    Window window;
    PaneRenderer pane(&refusing_service(), window.hwnd, kFrameMessage);
    struct Case {
        double start_offset;  // start_time - now, seconds
        float eye_x;          // expected, within 0.1
        double camera_offset; // camera_time - start_time, within 0.1
    };
    // With a one-second step: 3.5 s ago lies between entries 3 and 4; a
    // start in the future clamps to entry 0, one long past to entry 7.
    const Case cases[] = {{-3.5, 3.5f, 3.5}, {+50.0, 0.0f, 0.0}, {-100.0, 7.0f, 7.0}};
    uint64_t serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start_offset);
        auto ask = plain_ask(++serial);
        for (int k = 0; k < kTrackLength; ++k) ask->track[size_t(k)] = camera_at(float(k));
        ask->predict = true;
        ask->track_step = 1.0;
        ask->start_time = now_seconds() + c.start_offset;
        const double start = ask->start_time;
        pane.request(std::move(ask));
        ASSERT_TRUE(window.wait_posts(1));
        std::unique_ptr<PaneFrame> frame = pane.take_frame();
        ASSERT_NE(frame, nullptr);
        EXPECT_NEAR(frame->camera.eye.x, c.eye_x, 0.1f);
        EXPECT_NEAR(frame->camera.target.x, c.eye_x, 0.1f);
        EXPECT_NEAR(frame->camera_time - start, c.camera_offset, 0.1);
        EXPECT_GE(frame->finished_at, start < now_seconds() ? start : 0);
    }
}

TEST(PaneRenderer, FollowsTheLiveCameraOnlyWhenItIsNewEnough) {
    Window window;
    PaneRenderer pane(&refusing_service(), window.hwnd, kFrameMessage);
    auto follow = [&](double start_time) {
        auto ask = plain_ask(1);
        ask->follow_live = true;
        ask->start_time = start_time;
        pane.request(std::move(ask));
        EXPECT_TRUE(window.wait_posts(1));
        return pane.take_frame();
    };
    // Never published: entry 0 of the track.
    std::unique_ptr<PaneFrame> frame = follow(0);
    ASSERT_NE(frame, nullptr);
    EXPECT_FLOAT_EQ(frame->camera.eye.x, 1.0f);

    pane.set_live_camera(camera_at(42), 10.0);
    frame = follow(9.5);
    ASSERT_NE(frame, nullptr);
    EXPECT_FLOAT_EQ(frame->camera.eye.x, 42.0f);
    EXPECT_DOUBLE_EQ(frame->camera_time, 10.0);
    frame = follow(10.5);  // the live camera is older than the request
    ASSERT_NE(frame, nullptr);
    EXPECT_FLOAT_EQ(frame->camera.eye.x, 1.0f);
    EXPECT_DOUBLE_EQ(frame->camera_time, 10.5);
}

TEST(PaneRenderer, DestroyedMidRenderPostsNothingAndLetsGo) {
    Window window;
    auto probe = std::make_shared<Probe>();
    std::weak_ptr<Probe> watch = probe;
    {
        PaneRenderer pane(&refusing_service(), window.hwnd, kFrameMessage);
        pane.request(gated_ask(1, std::move(probe)));
        ASSERT_TRUE(tw_test::eventually([&] { return !watch.expired() && watch.lock()->entered.load(); }));
    }
    EXPECT_TRUE(tw_test::eventually([&] { return watch.expired(); })) << "the worker kept the request";
    EXPECT_FALSE(window.wait_posts(1, 300));
}

TEST(PaneRenderer, AnExceptionInPreparationIsNotedAndAnsweredAndTheWorkerGoesOn) {
    Window window;
    PaneRenderer pane(&refusing_service(), window.hwnd, kFrameMessage);
    tw_test::WarnLines::get().take();
    auto ask = plain_ask(1);
    ask->prepare = [](platform::CancelCallback, void*) -> RenderService::PreparedMesh {
        throw std::runtime_error("the scene went away");
    };
    pane.request(std::move(ask));
    ASSERT_TRUE(tw_test::eventually(
        [] { return !tw_test::WarnLines::get().matching("boundary: pane render worker").empty(); }));
    EXPECT_TRUE(tw_test::eventually([&] { return !pane.busy(); }));
    // The window hears of it: a refused frame with the failure's text.
    ASSERT_TRUE(window.wait_posts(1));
    std::unique_ptr<PaneFrame> failed = pane.take_frame();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->serial, 1u);
    EXPECT_TRUE(failed->outcome.refused);
    EXPECT_EQ(failed->outcome.reason, "the scene went away");
    EXPECT_TRUE(failed->outcome.pixels.empty());
    pane.request(plain_ask(2));
    ASSERT_TRUE(window.wait_posts(1));
    EXPECT_EQ(pane.take_frame()->serial, 2u);
}

#ifdef TW_RENDER_EXE
namespace {

const Scene& triangle_scene() {
    static const Scene scene = [] {
        Scene s;
        s.positions = SharedVec<Vec3>(std::vector<Vec3>{{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0}});
        s.indices = SharedVec<uint32_t>(std::vector<uint32_t>{0, 1, 2});
        return validate_mesh(std::move(s), nullptr, nullptr, 1).value();
    }();
    return scene;
}

// A service on the real helper with a deadline a cold software device under
// wine meets.
std::unique_ptr<RenderService> helper_service() {
    platform::RenderServiceOptions options;
    const std::string narrow = TW_RENDER_EXE;
    options.helper_path.assign(narrow.begin(), narrow.end());
    options.deadline_override_ms = 120000;
    return RenderService::create(options);
}

// The triangle in the middle of a dark frame of side x side, without a
// floor (the view's top would reach down to the ground and fill the
// corners), prepared on the worker.
std::unique_ptr<MeshRenderAsk> triangle_ask(RenderService& service, uint64_t serial, int32_t samples,
                                            uint32_t side = 32) {
    wire::RenderSettings settings;
    settings.background_r = settings.background_g = settings.background_b = 0;
    settings.background_a = 1;
    settings.flags &= ~0xE0u;
    const Camera camera = frame_bounds_default(triangle_scene().bounds, false, 1.0f, 0.6981317f, 0);
    auto ask = std::make_unique<MeshRenderAsk>();
    ask->serial = serial;
    ask->track.fill(camera);
    ask->start_time = now_seconds();
    RenderService* s = &service;
    ask->prepare = [s, camera, settings, samples, side](platform::CancelCallback cancel, void* user) {
        const auto rig = wire::default_light_rig();
        return s->prepare_mesh(triangle_scene(), camera, settings, rig, 0, side, side, cancel, user,
                               platform::Render_Pane, samples);
    };
    return ask;
}

}  // namespace

// The real helper: a request prepared on the worker renders the model into
// the middle of a dark frame, and a predicted camera is rendered from the
// same prepared request.
TEST(PaneRendererWithHelper, RendersFramesThroughTheRenderService) {
    std::unique_ptr<RenderService> service = helper_service();
    Window window;
    auto pane = std::make_unique<PaneRenderer>(service.get(), window.hwnd, kFrameMessage);
    auto prepare_ask = [&](uint64_t serial) { return triangle_ask(*service, serial, 1); };
    pane->request(prepare_ask(1));
    ASSERT_TRUE(window.wait_posts(1, 150000));
    std::unique_ptr<PaneFrame> frame = pane->take_frame();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->outcome.pixels.size(), 32u * 32 * 4) << frame->outcome.reason;
    EXPECT_NE(frame->prepared_key, 0u);
    EXPECT_GT(frame->render_ms, 0.0);
    const uint8_t* corner = &frame->outcome.pixels[0];
    const uint8_t* middle = &frame->outcome.pixels[(16 * 32 + 16) * 4];
    EXPECT_LT(corner[0] + corner[1] + corner[2], 30);
    EXPECT_GT(middle[0] + middle[1] + middle[2], 60);
    EXPECT_EQ(pane->phase(), 0);

    auto predicted = prepare_ask(2);
    predicted->predict = true;
    pane->request(std::move(predicted));
    ASSERT_TRUE(window.wait_posts(1, 150000));
    frame = pane->take_frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->serial, 2u);
    EXPECT_EQ(frame->outcome.pixels.size(), 32u * 32 * 4) << frame->outcome.reason;
    pane.reset();
    platform::destroy_render_service(std::move(service));
}

// A window closed while its long still is drawn: the helper stops that frame
// within a sample or two of the pane's end (the helper counts a heartbeat at
// each sample boundary it checks), and the same helper draws the next
// window's frame.
TEST(PaneRendererWithHelper, ALongStillEndsWithinASampleOrTwoWhenItsPaneGoes) {
    constexpr int32_t kLongStill = 1024;
    std::unique_ptr<RenderService> service = helper_service();
    Window window;
    auto pane = std::make_unique<PaneRenderer>(service.get(), window.hwnd, kFrameMessage);
    pane->request(triangle_ask(*service, 1, 1));  // the helper's cold start
    ASSERT_TRUE(window.wait_posts(1, 150000));
    ASSERT_FALSE(pane->take_frame()->outcome.pixels.empty());
    const DWORD helper = service->helper_process_id();
    const uint32_t spawns = service->helper_spawns();

    pane->request(triangle_ask(*service, 2, kLongStill, 256));
    ASSERT_TRUE(tw_test::eventually([&] { return service->helper_progress() >= 2; }, 120))
        << "the long still never passed its first sample boundaries";
    const uint64_t at_close = service->helper_progress();
    pane.reset();

    // The next window's frame waits for the helper; the heartbeats of the
    // cancelled still are read until this frame's request resets them.
    std::atomic<bool> next_done{false};
    std::vector<uint8_t> next;
    std::thread next_window([&] {
        next = service->render_default_rig(triangle_scene(), camera_at(0), wire::RenderSettings{}, 32, 32, nullptr,
                                           nullptr, platform::Render_Pane, 1);
        next_done = true;
    });
    uint64_t last = at_close;
    while (!next_done) {
        const uint64_t now = service->helper_progress();
        if (now < last) break;
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    next_window.join();
    EXPECT_LE(last, at_close + 2) << "the still went on past its pane's end";
    EXPECT_LT(last, uint64_t(kLongStill) / 2);
    EXPECT_EQ(next.size(), 32u * 32 * 4) << RenderService::last_refusal_reason();
    EXPECT_EQ(service->helper_process_id(), helper);
    EXPECT_EQ(service->helper_spawns(), spawns);
    platform::destroy_render_service(std::move(service));
}
#endif
