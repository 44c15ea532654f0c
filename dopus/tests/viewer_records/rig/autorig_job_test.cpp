/*
 * Puts the rigging job through each way a run can end and checks the state, error text and scene
 * it leaves. The scenes are built in memory: a boneless post for a fit with start, a post with two
 * bones for a re-bind with start_bind. Where the outcome matters, a test polls wait_done first and
 * then reads the state and takes the scene. A result can be taken once, and taking it returns the
 * job to idle. Refused, failed and cancelled runs hand out no scene.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/viewer_records/rig/autorig_job.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

// A closed box, outward facing.
void add_box(std::vector<Vec3>& p, std::vector<uint32_t>& t, const Vec3& lo, const Vec3& hi) {
    // The box's corners are numbered from the points already in p, so a second box in the same
    // lists would start at 8.
    const uint32_t b = uint32_t(p.size());
    p.insert(p.end(), {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                       {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}});
    // Two triangles for each of the six faces. The first face, 0 3 2 and 0 2 1, lies in z = lo.z
    // and its winding gives a normal along -z, away from the box.
    for (uint32_t i : {0, 3, 2, 0, 2, 1, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5, 3, 7,
                       6, 3, 6, 2})
        t.push_back(b + i);
}

// A tall post with one bone at its foot and one at its top.
Scene post_scene(bool bones) {
    Scene s;
    std::vector<Vec3> p;
    std::vector<uint32_t> t;
    add_box(p, t, {-0.1f, 0, -0.1f}, {0.1f, 2, 0.1f});
    // The points are folded into the bounds a new Scene starts with. The post gives -0.1 to 0.1 in
    // x and z and 0 to 2 in y. This has to come before p is moved from.
    for (const Vec3& v : p) {
        s.bounds.min_x = std::min(s.bounds.min_x, v.x);
        s.bounds.min_y = std::min(s.bounds.min_y, v.y);
        s.bounds.min_z = std::min(s.bounds.min_z, v.z);
        s.bounds.max_x = std::max(s.bounds.max_x, v.x);
        s.bounds.max_y = std::max(s.bounds.max_y, v.y);
        s.bounds.max_z = std::max(s.bounds.max_z, v.z);
    }
    s.positions = SharedVec<Vec3>(std::move(p));
    s.indices = SharedVec<uint32_t>(std::move(t));
    if (bones) {
        Bone a, b;
        a.name = "a";
        a.rest.translation = {0, 0.2f, 0};
        b.name = "b";
        // The parent is an index into s.bones, so a has to stay first in that list.
        b.parent = 0;
        b.rest.translation = {0, 1.5f, 0};
        s.bones = {a, b};
    }
    return s;
}

// Polls as the window's timer does until the run is no longer running.
bool wait_done(const AutorigJob& job) {
    // Gives up after 6000 sleeps of 10 ms, about a minute. The state is asked once more at the
    // end, so a run that finishes during the last sleep still counts.
    for (int i = 0; i < 6000 && job.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !job.running();
}

}  // namespace

TEST(AutorigJob, RebindHandsOverTheBoundCopyOnce) {
    AutorigJob job;
    const Scene s = post_scene(true);
    // One default reach for each of the post's two bones. The other tests pass an empty list,
    // which start_bind accepts as well.
    ASSERT_TRUE(job.start_bind(s, std::vector<tarnwick::BoneReach>(2), true));
    // One run at a time.
    EXPECT_FALSE(job.start_bind(s, {}, true));
    ASSERT_TRUE(wait_done(job));
    EXPECT_EQ(job.state(), AutorigJob::done);
    std::unique_ptr<Scene> result = job.take_result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->skin.size(), result->positions.size());
    EXPECT_TRUE(s.skin.empty());  // the owner's scene is untouched
    EXPECT_EQ(job.state(), AutorigJob::idle);
    EXPECT_FALSE(job.take_result());
    EXPECT_EQ(job.error(), "");
}

TEST(AutorigJob, RefusesScenesItCannotWorkOn) {
    AutorigJob job;
    EXPECT_FALSE(job.start_bind(post_scene(false), {}, true));  // no bones
    EXPECT_FALSE(job.start_bind(Scene{}, {}, true));
    // A fit does without bones but not without geometry: the boneless post is accepted by start in
    // the tests below.
    EXPECT_FALSE(job.start(Scene{}, {}, false, {}, {}));
    EXPECT_FALSE(job.running());
    EXPECT_EQ(job.state(), AutorigJob::idle);
    EXPECT_FALSE(job.take_result());
}

TEST(AutorigJob, FailedFitLeavesTheRiggersTextAndItsGuides) {
    AutorigJob job;
    AutorigGuides guides;
    guides.positions[GuideHead] = {0, 1.9f, 0};
    guides.placed[GuideHead] = 1;
    AutorigGuideAims aims;
    aims.set[GuideNeck] = 1;  // a zero direction changes no guide
    ASSERT_TRUE(job.start(post_scene(false), {}, false, guides, aims));
    EXPECT_EQ(job.error(), "");  // nothing while running
    ASSERT_TRUE(wait_done(job));
    EXPECT_EQ(job.state(), AutorigJob::failed);
    EXPECT_FALSE(job.error().empty());
    EXPECT_FALSE(job.take_result());
    // The guides can still be read after a failed run and stay until clear_guides empties them.
    const AutorigGuides kept = job.guides();
    EXPECT_EQ(kept.placed[GuideNeck], 0);
    job.clear_guides();
    EXPECT_EQ(job.guides().placed_count(), 0u);
}

TEST(AutorigJob, CancelledFitsEndIdleOrDropTheirScene) {
    // Cancelled at once: the fit fails on the cancel, no text, idle.
    {
        AutorigJob job;
        ASSERT_TRUE(job.start(post_scene(false), {}, true, {}, {}));
        job.cancel();
        EXPECT_FALSE(job.start(post_scene(false), {}, true, {}, {}));  // still running
        ASSERT_TRUE(wait_done(job));
        // The cancel may land before or after the fit is through, so the state is not pinned to
        // idle here. Either way no text and no scene come out.
        EXPECT_NE(job.state(), AutorigJob::running_state);
        EXPECT_EQ(job.error(), "");
        EXPECT_FALSE(job.take_result());
    }
    // Cancelled after a re-bind succeeded: take_result drops it.
    {
        AutorigJob job;
        ASSERT_TRUE(job.start_bind(post_scene(true), {}, true));
        ASSERT_TRUE(wait_done(job));
        job.cancel();
        EXPECT_FALSE(job.take_result());
        EXPECT_EQ(job.state(), AutorigJob::idle);
    }
    // Destroyed while running: the worker finishes on its own.
    {
        AutorigJob job;
        ASSERT_TRUE(job.start(post_scene(false), {}, true, {}, {}));
    }
}

TEST(AutorigJob, RefusedWorkerStartsNothing) {
    AutorigJob job;
    set_detached_faults(detached_fault_thread | detached_fault_pool);
    const bool started = job.start_bind(post_scene(true), {}, true);
    // The faults are cleared before the checks, because faults left on would also reach the
    // workers of later tests.
    set_detached_faults(0);
    EXPECT_FALSE(started);
    EXPECT_FALSE(job.running());
    EXPECT_EQ(job.state(), AutorigJob::idle);
}

TEST(AutorigJob, ShapeFitPublishesTheRiggedCopyAndItsSource) {
    AutorigJob job;
    int fitted_calls = 0;
    // The callback gets the fitted scene before it is handed out, so its note is part of the
    // result. The counter is a plain int captured by reference, hence it is read only after the
    // run has ended.
    ASSERT_TRUE(job.start(post_scene(false), {}, true, {}, {}, [&](Scene& s) {
        ++fitted_calls;
        s.notes.push_back("adjusted");
    }));
    ASSERT_TRUE(wait_done(job));
    ASSERT_EQ(job.state(), AutorigJob::done) << job.error();
    EXPECT_EQ(job.source(), RigSourceShape);
    std::unique_ptr<Scene> result = job.take_result();
    ASSERT_TRUE(result);
    EXPECT_EQ(fitted_calls, 1);
    ASSERT_FALSE(result->notes.empty());
    EXPECT_EQ(result->notes.back(), "adjusted");
    EXPECT_FALSE(result->bones.empty());
    EXPECT_EQ(result->skin.size(), result->positions.size());
    EXPECT_FALSE(job.take_result());
}
