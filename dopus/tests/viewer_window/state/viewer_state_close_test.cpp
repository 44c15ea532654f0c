// Closing a viewer window while its jobs still run: nothing waits for them,
// each is told to stop through what it shares with the window, and what it
// shares outlives the window.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>

#include "tarnwick/base/detached_work.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;

using SurfaceHandle = std::shared_ptr<const WeightPaintSurface>;

// A surface build that runs until `go` is released.
std::future<SurfaceHandle> blocked_build(std::shared_ptr<std::latch> go, std::shared_ptr<std::atomic<bool>> ended) {
    return std::async(std::launch::async, [go, ended] {
        go->wait();
        ended->store(true);
        return SurfaceHandle();
    });
}

TEST(ViewerStateClose, JobsInFlightAreToldToStopAndKeepWhatTheyShare) {
    HWND w = make_viewer_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);

    // What running jobs hold of the window.
    s.decode_slot = std::make_shared<LoadBox>();
    s.decode_slot->ticket.store(5);
    s.decode_ticket = 5;
    std::shared_ptr<LoadBox> decode_job = s.decode_slot;
    std::shared_ptr<ComposeBox> compose_job = s.compose_box;
    std::weak_ptr<SceneBox> scene_box = s.scene_box;

    s.capture_job.state = std::make_shared<CaptureJob::State>();
    auto capture = s.capture_job.state;
    s.recording_state = std::make_shared<JobState>();
    auto recording = s.recording_state;
    s.record_stop.state = recording;
    s.shot_movie_state = std::make_shared<JobState>();
    auto movie = s.shot_movie_state;
    s.shot_run_writer = std::make_shared<RunWriter>(1, [](std::unique_ptr<RunWriteResult>) {});
    auto run_writer = s.shot_run_writer;
    s.shot_run_active = true;
    s.capture_setup.run_list = {L"a", L"b"};
    s.walk_ground = WalkGround::start(L"no-such-capture.ssog", nullptr, 0);
    std::shared_ptr<const WalkShared> walk = s.walk_ground->shared();
    // A re-bind on a one-triangle scene with one bone: a run record the close
    // must cancel, whether or not the run has ended.
    {
        Scene rigged;
        rigged.positions = SharedVec<Vec3>(std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        rigged.indices = SharedVec<uint32_t>(std::vector<uint32_t>{0, 1, 2});
        rigged.bones.resize(1);
        ASSERT_TRUE(s.autorig.start_bind(rigged, {}, true));
    }
    auto autorig = s.autorig.newest_run();
    s.paint_workers = std::make_shared<WeightViewJob>();
    s.paint_workers->start(tarnwick::dopus::testing::tetrahedron(), {});
    auto workers = s.paint_workers;
    ASSERT_TRUE(workers->running());
    // Control callers waiting: the look being captured, a queued call and a
    // call waiting on a job.
    s.control = make_control_session();
    ASSERT_NE(s.control, nullptr);
    std::vector<std::shared_ptr<platform::ControlCall>> callers;
    for (int i = 0; i < 4; ++i) callers.push_back(std::make_shared<platform::ControlCall>(platform::ControlRequest{}));
    s.control->look_call = callers[0];
    s.control->queue.push_back(callers[1]);
    add_control_job(*s.control, "render").waiters.push_back(callers[2]);
    // A job waiting on the scene when the pane is reset.
    ControlJob& placing = add_control_job(*s.control, "place");
    placing.waiters.push_back(callers[3]);
    s.control_job_wait = {placing.id, true, 2};

    // The window animates: its pacer's worker runs.
    s.frame_loop.pacer.retain(w);
    s.frame_loop.on = true;
    std::shared_ptr<FramePacer::Clock> clock = s.frame_loop.pacer.clock();

    // Destroyed in weight-paint mode while the surface is still being built.
    auto go = std::make_shared<std::latch>(1);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    s.weight_painting = true;
    s.busy_mode = 17;
    s.paint_surface.building = blocked_build(go, ended);

    ASSERT_TRUE(DestroyWindow(w));
    // The close returned while the build still runs: nothing waited for it.
    EXPECT_FALSE(ended->load());
    EXPECT_EQ(viewer_state_of(w), nullptr);

    // A running decode finds its ticket gone and drops its result.
    EXPECT_EQ(decode_job->ticket.load(), 0u);
    EXPECT_EQ(compose_job.use_count(), 1);
    EXPECT_TRUE(scene_box.expired());
    EXPECT_TRUE(capture->cancel.load());
    EXPECT_TRUE(recording->stop.load());
    EXPECT_TRUE(movie->stop.load());
    EXPECT_TRUE(run_writer->closed());
    EXPECT_FALSE(walk->keep_going.load());
    EXPECT_TRUE(autorig->cancel.load());
    // The weight-view worker is told to end, not joined.
    EXPECT_FALSE(workers->running());
    // The pacer is told to leave its wait; the clock lives on with its holder.
    if (clock->stop_event) {
        EXPECT_EQ(WaitForSingleObject(clock->stop_event, 0), WAIT_OBJECT_0);
    }
    // The worker lets go of the clock on its own thread.
    EXPECT_TRUE(pump_until([&] { return clock.use_count() == 1; }));

    const struct {
        uint32_t status;
        const char* text;
    } answers[] = {{7, "the viewer closed"}, {7, "the viewer closed"}, {7, "the viewer closed"},
                   {9, "job 2 place: the scene changed first"}};
    for (size_t i = 0; i < callers.size(); ++i) {
        ASSERT_EQ(callers[i]->state(), platform::ControlCall::Answered) << i;
        const platform::ControlAnswer a = callers[i]->take_answer();
        EXPECT_EQ(a.status, answers[i].status) << i;
        EXPECT_EQ(std::string(a.body.begin(), a.body.end()), answers[i].text) << i;
    }

    // The build ends on its own; its release job lets go of it.
    go->count_down();
    EXPECT_TRUE(pump_until([&] { return ended->load(); }));
}

TEST(ViewerStateClose, AControlLookBeingCapturedGetsAnEmptyPicture) {
    HWND w = make_viewer_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.control = make_control_session();
    auto look = std::make_shared<platform::ControlCall>(platform::ControlRequest{});
    s.control->look_call = look;
    s.capture_job.state = std::make_shared<CaptureJob::State>();
    s.capture_kind = 8;
    ASSERT_TRUE(DestroyWindow(w));
    ASSERT_EQ(look->state(), platform::ControlCall::Answered);
    const platform::ControlAnswer a = look->take_answer();
    EXPECT_EQ(a.status, 0u);
    EXPECT_TRUE(a.body.empty());
    EXPECT_EQ(a.picture_width, 0u);
}

TEST(ViewerStateClose, TheRecordIsGoneFromTheWindowBeforeItsMembersAreDestroyed) {
    HWND w = make_viewer_window();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    // A member whose destruction looks the window's record up again.
    struct Probe {
        HWND window;
        std::shared_ptr<int> seen;
        ~Probe() {
            if (seen) *seen = viewer_state_of(window) ? 1 : 0;
        }
    };
    auto seen = std::make_shared<int>(-1);
    auto probe = std::make_shared<Probe>();
    probe->window = w;
    probe->seen = seen;
    s.host_callback = std::make_unique<HostCallback>();
    s.host_callback->callback = [probe] {};
    probe.reset();
    ASSERT_TRUE(DestroyWindow(w));
    EXPECT_EQ(*seen, 0);
}

}  // namespace
