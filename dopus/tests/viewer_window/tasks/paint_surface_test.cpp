// The weight-paint surface task: the UI thread never waits for a build, an
// abandoned build is released on a worker (or parked when none can be had),
// a failed build is reported rather than thrown, and only the newest task's
// surface is ever taken.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "log_capture.h"
#include "tarnwick/base/detached_work.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/state/paint_surface.h"
#include "viewer_window/tasks/paint_workers.h"

namespace tarnwick::dopus {
namespace {

struct Surface {
    int built_from = 0;  // the snapshot's vertex count
    int serial = 0;
};

// A gate the stand-in builder waits at, so that a test decides when a build ends.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

Scene model_with(int vertices, int bones) {
    Scene s;
    std::vector<Vec3> p(size_t(vertices), Vec3{1, 2, 3});
    std::vector<uint32_t> idx = {0, 1, 2};
    s.positions = SharedVec<Vec3>(std::move(p));
    s.indices = SharedVec<uint32_t>(std::move(idx));
    s.bones.resize(size_t(bones));
    s.normals = SharedVec<Vec3>(std::vector<Vec3>(size_t(vertices)));
    s.materials.resize(2);
    return s;
}

// Builds after the gate opens; counts the builds that ended.
struct Builder {
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::shared_ptr<std::atomic<int>> ended = std::make_shared<std::atomic<int>>(0);
    int serial = 0;
    bool fail = false;
    Surface operator()(const Scene& snapshot) const {
        gate->wait();
        ended->fetch_add(1);
        if (fail) throw std::runtime_error("the welded topology has no triangles");
        return Surface{int(snapshot.positions.size()), serial};
    }
};

std::chrono::milliseconds elapsed_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
}

TEST(PaintSurface, SnapshotSharesTheArraysAndCopiesOnlyBoundsAndBones) {
    const Scene model = model_with(5, 3);
    std::shared_ptr<const Scene> snap = make_paint_snapshot(model);
    EXPECT_EQ(snap->positions.identity(), model.positions.identity());
    EXPECT_EQ(snap->indices.identity(), model.indices.identity());
    EXPECT_EQ(snap->bones.size(), 3u);
    EXPECT_TRUE(snap->normals.empty());
    EXPECT_TRUE(snap->materials.empty());
}

TEST(PaintSurface, TakeNeverWaitsAndKeepsTheSurfaceOnceTaken) {
    Builder build;
    build.serial = 1;
    PaintSurfaceFuture<Surface> building =
        start_paint_surface<Surface>(make_paint_snapshot(model_with(4, 1)), build);
    std::shared_ptr<const Surface> taken;

    EXPECT_EQ(take_ready_paint_surface(building, taken), nullptr);
    EXPECT_TRUE(building.valid());
    EXPECT_STREQ(paint_surface_status(building), "building");

    build.gate->open();
    building.wait();
    EXPECT_STREQ(paint_surface_status(building), "ready");
    std::shared_ptr<const Surface> first = take_ready_paint_surface(building, taken);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->built_from, 4);
    EXPECT_FALSE(building.valid());
    EXPECT_EQ(paint_surface_status(building), nullptr);
    EXPECT_EQ(take_ready_paint_surface(building, taken), first);
}

TEST(PaintSurface, StartingTwiceAbandonsTheFirstBuildWithoutWaiting) {
    Builder first, second;
    first.serial = 1;
    second.serial = 2;
    PaintSurfaceFuture<Surface> building =
        start_paint_surface<Surface>(make_paint_snapshot(model_with(3, 1)), first);
    std::shared_ptr<const Surface> taken;

    const auto t0 = std::chrono::steady_clock::now();
    abandon_paint_surface(building);  // the first build is still held at its gate
    EXPECT_FALSE(building.valid());
    building = start_paint_surface<Surface>(make_paint_snapshot(model_with(3, 1)), second);
    EXPECT_LT(elapsed_since(t0).count(), 2000);  // returned while the first build still waits
    EXPECT_EQ(first.ended->load(), 0);

    second.gate->open();
    ASSERT_TRUE(tw_test::eventually([&] { return take_ready_paint_surface(building, taken) != nullptr; }, 10));
    EXPECT_EQ(taken->serial, 2);

    first.gate->open();  // the abandoned build ends on its own, unseen
    EXPECT_TRUE(tw_test::eventually([&] { return first.ended->load() == 1; }, 10));
    EXPECT_EQ(taken->serial, 2);
}

TEST(PaintSurface, FailedBuildIsReportedNotThrown) {
    tw_test::WarnLines::get().take();
    Builder build;
    build.fail = true;
    build.gate->open();
    PaintSurfaceFuture<Surface> building =
        start_paint_surface<Surface>(make_paint_snapshot(model_with(3, 1)), build);
    building.wait();
    std::shared_ptr<const Surface> taken;
    std::shared_ptr<const Surface> got;
    EXPECT_NO_THROW(got = take_ready_paint_surface(building, taken));
    EXPECT_EQ(got, nullptr);
    EXPECT_NO_THROW(got = take_ready_paint_surface(building, taken));  // a later dab: nothing more to take
    EXPECT_EQ(got, nullptr);
    const auto lines = tw_test::WarnLines::get().matching("rig: the weight-paint surface could not be built");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("no triangles"), std::string::npos);
}

TEST(PaintSurface, WithoutAWorkerTheFutureIsParkedNotWaitedFor) {
    drain_parked_paint_surfaces();
    Builder build;
    PaintSurfaceFuture<Surface> building =
        start_paint_surface<Surface>(make_paint_snapshot(model_with(3, 1)), build);

    set_detached_faults(detached_fault_thread | detached_fault_pool);
    const auto t0 = std::chrono::steady_clock::now();
    abandon_paint_surface(building);
    set_detached_faults(0);
    EXPECT_LT(elapsed_since(t0).count(), 2000);
    EXPECT_FALSE(building.valid());
    EXPECT_EQ(parked_paint_surface_count(), 1u);

    // The next release job takes the parked one with it.
    Builder other;
    other.gate->open();
    PaintSurfaceFuture<Surface> next = start_paint_surface<Surface>(make_paint_snapshot(model_with(3, 1)), other);
    abandon_paint_surface(next);
    EXPECT_TRUE(tw_test::eventually([] { return parked_paint_surface_count() == 0; }, 10));
    build.gate->open();
    EXPECT_TRUE(tw_test::eventually([&] { return build.ended->load() == 1; }, 10));
}


// The window's members weight painting uses, as the window's state holds them.
struct Workers {
    std::atomic<int> stops{0};
    void stop() { stops.fetch_add(1); }
};
struct PaintState {
    bool weight_painting = false;
    PaintSurfaceSlot<Surface> paint_surface;
    std::shared_ptr<Workers> paint_workers = std::make_shared<Workers>();
    int32_t busy_mode = 0;
    int resets = 0;
};

TEST(PaintWorkers, StartAndLeaveNeverWaitAndLeaveOnlyActsWhenPainting) {
    PaintState state;
    auto reset = [&state] { ++state.resets; };
    EXPECT_FALSE(leave_weight_paint(state, reset));  // not painting: nothing happens
    EXPECT_EQ(state.resets, 0);
    EXPECT_EQ(state.paint_workers->stops.load(), 0);

    const Scene model = model_with(6, 2);
    Builder first, second;
    first.serial = 1;
    second.serial = 2;
    state.weight_painting = true;
    state.busy_mode = 17;
    state.paint_surface.taken = std::make_shared<const Surface>(Surface{0, 0});  // taken in an earlier session
    const auto t0 = std::chrono::steady_clock::now();
    start_paint_surface_task(state, model, first);
    EXPECT_EQ(state.paint_surface.taken, nullptr);
    start_paint_surface_task(state, model, second);  // the first is abandoned, still building
    second.gate->open();
    ASSERT_TRUE(tw_test::eventually([&] { return take_ready_paint_surface(state) != nullptr; }, 10));
    EXPECT_EQ(state.paint_surface.taken->serial, 2);
    EXPECT_EQ(state.paint_surface.taken->built_from, 6);

    // Leaving while another build runs: nothing waits for it here.
    Builder third;
    start_paint_surface_task(state, model, third);
    EXPECT_TRUE(leave_weight_paint(state, reset));
    EXPECT_LT(elapsed_since(t0).count(), 2000);
    EXPECT_FALSE(state.weight_painting);
    EXPECT_EQ(state.paint_workers->stops.load(), 1);
    EXPECT_EQ(state.paint_surface.taken, nullptr);
    EXPECT_FALSE(state.paint_surface.building.valid());
    EXPECT_EQ(state.resets, 1);
    EXPECT_EQ(state.busy_mode, 0);

    first.gate->open();
    third.gate->open();
    EXPECT_TRUE(tw_test::eventually([&] { return first.ended->load() == 1 && third.ended->load() == 1; }, 10));

    // Another mode's number stays.
    state.weight_painting = true;
    state.busy_mode = 5;
    leave_weight_paint(state, reset);
    EXPECT_EQ(state.busy_mode, 5);
}

TEST(PaintWorkers, WeightViewCompletionOnlyPostsItsNotice) {
    const HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    std::thread job(weight_view_ready_notifier(window));
    job.join();
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(VWM_WEIGHT_VIEW_READY));
    EXPECT_EQ(msg.wParam, WPARAM(0));
    EXPECT_EQ(msg.lParam, LPARAM(0));
    DestroyWindow(window);
}

}  // namespace
}  // namespace tarnwick::dopus
