/*
 * Checks the worker that renders weight views in the background: post hands it a request, the
 * callback given to start tells of a finished view, and latest returns that view. Each request is
 * told apart by its width, which comes back as the width of the view. Steered replaces the render
 * where a test must hold a pass, make it throw or see what was asked for. The waits poll for a
 * condition; fixed sleeps stand where the test shows that nothing happens.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tarnwick/viewer_records/rig/weight_view_job.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

// Three vertices, the same number request gives influences for by default. A request with another
// number is not rendered.
Scene one_triangle() {
    Scene s;
    s.positions = std::vector<Vec3>{{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
    s.indices = std::vector<uint32_t>{0, 1, 2};
    return s;
}

Camera front_camera() {
    Camera c;
    c.eye = {0, 0, 5};
    c.up = {0, 1, 0};
    c.fov_y_radians = 0.8f;
    c.near_z = 0.1f;
    c.far_z = 100;
    return c;
}

WeightViewRequest request(uint32_t width, size_t vertices = 3) {
    WeightViewRequest r;
    r.influences.resize(vertices);
    r.camera = front_camera();
    r.width = width;
    r.height = 8;
    return r;
}

// Waits up to 2000 times 5 ms, about ten seconds, and asks once more after the last sleep.
template <typename Pred>
bool eventually(Pred pred) {
    for (int i = 0; i < 2000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

// A render the test steers: it notes each width it was asked for, can hold
// a pass until released, throw on a width, and otherwise fills the view
// with its width.
struct Steered {
    // Guards asked and hold, which the test and the worker both use. throw_on has no need of it,
    // being set before the job starts.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<uint32_t> asked;
    bool hold = false;
    uint32_t throw_on = 0;

    // The function holds a pointer to this object, so a Steered has to outlive the worker. The
    // tests declare it before the job.
    WeightViewRender render() {
        return [this](const Scene&, std::span<const Mat4>, const Camera&, uint32_t w, uint32_t h, WeightView& v,
                      const std::atomic<bool>* cancel) {
            std::unique_lock<std::mutex> l(lock);
            // Noted before the wait, so that a test can see a pass has begun while it is still
            // held. The wait gives up the lock, which lets asked_count and set_hold in.
            asked.push_back(w);
            changed.notify_all();
            changed.wait(l, [&] { return !hold; });
            v.width = 0;  // half written before anything can go wrong
            if (w == throw_on) throw std::runtime_error("render failed");
            v.width = w;
            v.height = h;
            v.triangle.assign(size_t(w) * h, w);
            // False reports a cancelled pass, and its view is then not published.
            return !cancel->load();
        };
    }
    void set_hold(bool on) {
        std::lock_guard<std::mutex> l(lock);
        hold = on;
        changed.notify_all();
    }
    size_t asked_count() {
        std::lock_guard<std::mutex> l(lock);
        return asked.size();
    }
};

}  // namespace

TEST(WeightViewJob, RequestsWithoutAWorkerAreDropped) {
    WeightViewJob job;
    job.post(request(16));
    EXPECT_EQ(job.latest(), nullptr);
    std::atomic<int> shown{0};
    job.start(one_triangle(), [&] { ++shown; });
    job.post(request(16));
    ASSERT_TRUE(eventually([&] { return shown.load() == 1; }));
    ASSERT_NE(job.latest(), nullptr);
    EXPECT_EQ(job.latest()->width, 16u);
    // Two requests of width 16 were posted but only one view was made: the one posted before start
    // was dropped and not kept for the worker.
    EXPECT_EQ(job.generation(), 1u);
    job.stop();
    EXPECT_EQ(job.latest(), nullptr);
    job.post(request(32));
    EXPECT_EQ(job.latest(), nullptr);
}

TEST(WeightViewJob, NothingIsPublishedForAnEmptyPaneOrAnotherModel) {
    WeightViewJob job;
    std::atomic<int> shown{0};
    job.start(one_triangle(), [&] { ++shown; });
    job.post(request(16));
    ASSERT_TRUE(eventually([&] { return shown.load() == 1; }));
    job.post(request(0));
    job.post(request(24, 4));  // made for a model of four vertices
    job.post(request(0));
    // Nothing signals a request that is passed over, so the test gives the worker some time and
    // then checks that the count has not moved.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(shown.load(), 1);
    EXPECT_EQ(job.latest()->width, 16u);
}

TEST(WeightViewJob, OnlyTheNewestRequestIsRendered) {
    Steered steer;
    steer.hold = true;
    WeightViewJob job(steer.render());
    std::atomic<int> shown{0};
    job.start(one_triangle(), [&] { ++shown; });
    job.post(request(1));
    // The worker must be inside the first pass before the next post. Otherwise request 2 could
    // displace request 1 and the list of widths would differ.
    ASSERT_TRUE(eventually([&] { return steer.asked_count() == 1; }));
    job.post(request(2));  // displaced by the next before it is taken
    job.post(request(3));
    steer.set_hold(false);
    ASSERT_TRUE(eventually([&] { return job.latest() && job.latest()->width == 3; }));
    EXPECT_EQ(steer.asked, (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(shown.load(), 1) << "the cancelled pass published nothing";
}

TEST(WeightViewJob, AThrowNeverHalfPublishesAndTheNextStartRestarts) {
    Steered steer;
    steer.throw_on = 5;
    WeightViewJob job(steer.render());
    std::atomic<int> shown{0};
    job.start(one_triangle(), [&] { ++shown; });
    job.post(request(4));
    ASSERT_TRUE(eventually([&] { return shown.load() == 1; }));
    // Holding the view lets the test see whether the failing pass wrote into it: the render sets
    // the width to 0 before it throws.
    const std::shared_ptr<const WeightView> before = job.latest();
    job.post(request(5));  // throws inside the render: the worker ends
    ASSERT_TRUE(eventually([&] { return steer.asked_count() == 2; }));
    // The width is noted before the throw, so a count of 2 does not yet mean that the worker has
    // ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    job.post(request(6));  // waits for nobody, freed by the next start
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(job.latest(), before);
    EXPECT_EQ(job.latest()->width, 4u) << "the view in hand was not touched";
    EXPECT_EQ(steer.asked_count(), 2u);
    job.start(one_triangle(), [&] { ++shown; });
    job.post(request(7));
    ASSERT_TRUE(eventually([&] { return job.latest() && job.latest()->width == 7; }));
    EXPECT_EQ(before->width, 4u);
}

TEST(WeightViewJob, ViewsTheWindowHoldsAreNeverReused) {
    WeightViewJob job;
    std::atomic<int> shown{0};
    job.start(one_triangle(), [&] { ++shown; });
    std::vector<std::shared_ptr<const WeightView>> held;
    for (uint32_t w = 1; w <= 6; ++w) {
        job.post(request(w));
        // Waiting for each view before the next post keeps a request from being displaced, so all
        // six are rendered.
        ASSERT_TRUE(eventually([&] { return shown.load() == int(w); }));
        held.push_back(job.latest());
    }
    for (uint32_t w = 1; w <= 6; ++w) {
        EXPECT_EQ(held[w - 1]->width, w);
        EXPECT_EQ(held[w - 1]->triangle.size(), size_t(w) * 8);
    }
    // With the held pointers gone the job may use those views again, and three further passes must
    // still come out right.
    held.clear();
    for (uint32_t w = 7; w <= 9; ++w) {
        job.post(request(w));
        ASSERT_TRUE(eventually([&] { return shown.load() == int(w); }));
    }
    EXPECT_EQ(job.latest()->width, 9u);
}

TEST(WeightViewJob, StopDuringARenderPublishesNothingMore) {
    Steered steer;
    steer.hold = true;
    // Declared outside the block because the callback refers to it, and a worker may still be
    // finishing after the job is gone.
    std::atomic<int> shown{0};
    {
        WeightViewJob job(steer.render());
        job.start(one_triangle(), [&] { ++shown; });
        job.post(request(3));
        ASSERT_TRUE(eventually([&] { return steer.asked_count() == 1; }));
        job.post(request(4));
        // The render is still held here and is released two lines further down, so stop must
        // return without waiting for the pass to end.
        job.stop();
        EXPECT_EQ(job.latest(), nullptr);
        steer.set_hold(false);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(shown.load(), 0);
    EXPECT_EQ(steer.asked_count(), 1u) << "the request waiting at stop was freed, not rendered";
}
