// The pose solve job: a drag's asks go through the window's latest-wins
// channel, the job solves the newest, and the window takes only the answer
// to its newest ask; a window that closed gets nothing posted.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "tarnwick/anim/pose_edit.h"
#include "tarnwick/viewer_records/boxes/box_records.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "viewer_window/rig/pose_solve.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;

// Three bones standing one above the other, a unit apart.
std::vector<Bone> upright_arm() {
    std::vector<Bone> bones(3);
    const char* names[] = {"upper", "lower", "hand"};
    for (int i = 0; i < 3; ++i) {
        bones[size_t(i)].name = names[i];
        bones[size_t(i)].parent = i - 1;
        if (i > 0) bones[size_t(i)].rest.translation = {0, 1, 0};
    }
    return bones;
}

std::vector<BonePose> rest_of(const std::vector<Bone>& bones) {
    std::vector<BonePose> pose;
    for (const Bone& b : bones) pose.push_back(b.rest);
    return pose;
}

bool same_pose(const std::vector<BonePose>& a, const std::vector<BonePose>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const Vec4& p = a[i].rotation;
        const Vec4& q = b[i].rotation;
        if (std::fabs(p.x - q.x) > 1e-6f || std::fabs(p.y - q.y) > 1e-6f || std::fabs(p.z - q.z) > 1e-6f ||
            std::fabs(p.w - q.w) > 1e-6f)
            return false;
    }
    return true;
}

PoseSolveAsk ask_for(const std::vector<Bone>& bones, const Vec3& target) {
    PoseSolveAsk ask;
    ask.generation = 7;
    ask.model = 3;
    ask.pose = rest_of(bones);
    ask.joint_pass = true;
    ask.bones = std::make_shared<const std::vector<Bone>>(bones);
    ask.chain = {0, 1, 2};
    ask.target = target;
    ask.joint = 2;
    ask.reach_strength = 0.1f;
    return ask;
}

TEST(PoseSolve, TheJobSolvesTheJointAndTheReachPasses) {
    const std::vector<Bone> bones = upright_arm();
    const PoseSolveAsk ask = ask_for(bones, {1, 1, 0});
    const std::unique_ptr<PoseSolveResult> r = solve_pose(ask);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->generation, 7u);
    EXPECT_EQ(r->model, 3u);
    EXPECT_EQ(r->joint, 2);
    EXPECT_TRUE(r->joint_pass);
    EXPECT_TRUE(r->reached) << "a point within the arm's length";
    EXPECT_FALSE(same_pose(r->pose, ask.pose)) << "the arm bent";
    EXPECT_TRUE(r->has_reach);

    // A pose that does not fit the skeleton is left as it is.
    PoseSolveAsk wrong = ask;
    wrong.pose.pop_back();
    const std::unique_ptr<PoseSolveResult> w = solve_pose(wrong);
    EXPECT_FALSE(w->joint_pass);
    EXPECT_FALSE(w->has_reach);
    EXPECT_EQ(w->pose.size(), 2u);
    // No reach pass without a strength.
    PoseSolveAsk no_reach = ask;
    no_reach.reach_strength = 0;
    EXPECT_FALSE(solve_pose(no_reach)->has_reach);
}

TEST(PoseSolve, ManyAsksEndInTheAnswerToTheNewest) {
    HWND w = make_viewer_window(0, 200, 150, false);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.scene.bones = upright_arm();
    s.handles.selected_bone = 2;
    s.handles.pose.edit.begin(rest_of(s.scene.bones));
    const std::vector<BonePose> start = s.handles.pose.edit.pose;
    // Ten asks in a row from the same pose, as a drag makes them between two
    // messages; the last one's target differs.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(ask_pose_solve(s.scene, pose_solve_facts(s), s.handles.pose, s.pose_solve, w,
                                   {i < 9 ? Vec3{0.3f, 1, 0} : Vec3{-1, 1, 0}, 0.1f}));
    EXPECT_TRUE(same_pose(s.handles.pose.edit.pose, start)) << "the UI thread solved nothing itself";
    ASSERT_TRUE(pump_until([&] { return s.pose_solve.applied == s.pose_solve.requested; }, 20000));
    EXPECT_EQ(s.pose_solve.requested, 10u);

    PoseSolveAsk newest;
    newest.pose = start;
    newest.joint_pass = true;
    newest.bones = std::make_shared<const std::vector<Bone>>(s.scene.bones);
    newest.chain = s.handles.pose.edit.drag_chain(s.scene.bones);
    newest.target = {-1, 1, 0};
    EXPECT_TRUE(same_pose(s.handles.pose.edit.pose, solve_pose(newest)->pose)) << "the newest ask's answer";

    // An answer for a scene that changed since is not taken, but it answers
    // the ask: a history step waiting for it is made.
    const std::vector<BonePose> before = s.handles.pose.edit.pose;
    ASSERT_TRUE(ask_pose_solve(s.scene, pose_solve_facts(s), s.handles.pose, s.pose_solve, w, {{1, 1, 0}, 0}));
    ++s.scene_content_serial;
    s.history_commit_pending = true;
    ASSERT_TRUE(pump_until([&] { return s.pose_solve.applied == s.pose_solve.requested; }, 20000));
    EXPECT_TRUE(same_pose(s.handles.pose.edit.pose, before));
    EXPECT_FALSE(s.history_commit_pending);

    // A solve that ends after its window closed posts nothing and frees its
    // answer.
    ASSERT_TRUE(ask_pose_solve(s.scene, pose_solve_facts(s), s.handles.pose, s.pose_solve, w, {{1, 0.5f, 0}, 0.1f}));
    DestroyWindow(w);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pending_write_count() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(pending_write_count(), 0);
}

}  // namespace
