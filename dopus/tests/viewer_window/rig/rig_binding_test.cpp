// Skin binding and fitting on CesiumMan in a live window: reach changed
// three times while a bind runs starts one more bind and applies only its
// result; a bind made for a skeleton that changed meanwhile is dropped; the
// manual fit from 13 guides guessed off the mesh (Fit manually, then Fit to
// my joints) fits a new skeleton that is kept as the model's kept rig; a
// guess that comes for an older request is ignored; and every failed fit is
// reported, also one that failed before a poll saw it running; a fit an
// "autorig" line asked for fails on its job and leaves the window open to
// the next call.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <set>

#include "stores/profile.h"
#include "tarnwick/panels/ids/rig_ids.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/object_list.h"
#include "viewer_window/state/pointer_state.h"
#include "viewer_window/state/small_predicates.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/info_lines.h"
#include "viewer_window/verbs/control_verbs.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;

constexpr int32_t kJobWaitMs = 240000;

// Pumps until the job is idle and its result taken, noting every run.
bool binds_settle(ViewerState& s, std::set<const void*>& runs) {
    return pump_until(
        [&] {
            if (s.autorig.newest_run()) runs.insert(s.autorig.newest_run().get());
            return rig_job_settled(s);
        },
        kJobWaitMs);
}

TEST(RigBinding, ReachChangedThreeTimesDuringABindAppliesOnlyTheLastBind) {
    const fs::path man = cesium_man();
    if (man.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(man);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_FALSE(s.scene.bones.empty());
    const size_t bones = s.scene.bones.size();
    const uint64_t skin_id = s.scene.skin_revision;

    request_skin_bind(s.content_kind == ContentKind::model, s.scene, s.hwnd, s.rig, s.autorig);
    ASSERT_TRUE(s.autorig.running());
    EXPECT_EQ(s.rig.reaches.size(), bones);
    std::set<const void*> runs{s.autorig.newest_run().get()};
    for (float reach : {1.5f, 2.0f, 0.5f}) {
        s.rig.reaches[0].values[0] = reach;
        request_skin_bind(s.content_kind == ContentKind::model, s.scene, s.hwnd, s.rig, s.autorig);
    }
    EXPECT_TRUE(s.rig.rebind_pending || !s.autorig.running());
    ASSERT_TRUE(binds_settle(s, runs));
    EXPECT_EQ(runs.size(), 2u) << "one bind, and one more after it for the three changes";
    EXPECT_NE(s.scene.skin_revision, skin_id);
    EXPECT_EQ(s.scene.bones.size(), bones);
    EXPECT_EQ(s.rig.reaches[0].values[0], 0.5f);

    // A bone added while a bind runs: its result is for another skeleton.
    request_skin_bind(s.content_kind == ContentKind::model, s.scene, s.hwnd, s.rig, s.autorig);
    ASSERT_TRUE(s.autorig.running());
    const uint64_t before = s.scene.skin_revision;
    ASSERT_GE(s.scene.append_joint(0, "extra", {0, 0, 0}), 0);
    std::set<const void*> later;
    ASSERT_TRUE(binds_settle(s, later));
    EXPECT_EQ(s.scene.skin_revision, before) << "the stale bind was dropped";
    EXPECT_EQ(s.scene.bones.back().name, "extra");
    DestroyWindow(w);
}

// The job's poll timer runs while a bind does and stops with the poll that
// takes its result; a call that finds nothing to poll leaves no timer.
TEST(RigBinding, ThePollTimerStopsWhenTheBindIsTaken) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path model = dir.path() / "tetra.obj";
    write_tetrahedron_obj(model);
    HWND w = window_showing(model);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(apply_rig_asset(s.scene, s.rig, two_bone_rig(s.scene)));
    ASSERT_TRUE(pump_until([&] { return rig_job_settled(s); }, kJobWaitMs));
    request_skin_bind(s.content_kind == ContentKind::model, s.scene, s.hwnd, s.rig, s.autorig);
    ASSERT_TRUE(pump_until([&] { return rig_job_settled(s); }, kJobWaitMs));
    EXPECT_FALSE(KillTimer(w, kRigJobTimer)) << "the poll that took the bind stopped its timer";
    sync_rig_binding(s);
    EXPECT_FALSE(KillTimer(w, kRigJobTimer));
    // A bind started again sets the timer again.
    request_skin_bind(s.content_kind == ContentKind::model, s.scene, s.hwnd, s.rig, s.autorig);
    EXPECT_TRUE(s.rig.job_timer_set);
    ASSERT_TRUE(pump_until([&] { return rig_job_settled(s); }, kJobWaitMs));
    EXPECT_FALSE(KillTimer(w, kRigJobTimer));
    DestroyWindow(w);
}

TEST(RigBinding, TheManualFitFromThirteenGuidesFitsAndKeepsANewSkeleton) {
    const fs::path man = cesium_man();
    if (man.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(man);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    // CesiumMan's mesh without its skeleton, as a model without one is read.
    strip_to_bare_mesh(s);

    ASSERT_TRUE(apply_panel_action(s, w, rig_ids::kFitManually)) << "Fit manually";
    ASSERT_TRUE(s.rig.fitting);
    ASSERT_TRUE(s.rig.guess_started);
    ASSERT_TRUE(pump_until([&] { return s.rig.guides.placed_count() == kGuideCount; }, kJobWaitMs));

    // A guess for an older request changes nothing.
    auto stale = std::make_unique<RigManualGuides>();
    stale->request = s.rig.guide_request - 1;
    const AutorigGuides guessed = s.rig.guides;
    ASSERT_EQ(post_record(w, VWM_RIG_MANUAL, std::move(stale), RecordRetry{}), PostOutcome::posted);
    pump_until([] { return false; }, 200);
    EXPECT_EQ(s.rig.guides.positions[0].y, guessed.positions[0].y);

    // A landmark handle left in the pane goes when the fit lands.
    s.handles.landmarks[0].placed = true;
    s.handles.dragged_landmark = 0;
    // The button now reads "Fit to my joints", and fits to them.
    ASSERT_TRUE(apply_panel_action(s, w, rig_ids::kFitManually)) << "Fit to my joints";
    std::set<const void*> runs;
    ASSERT_TRUE(binds_settle(s, runs)) << s.autorig.error();
    ASSERT_GT(s.scene.bones.size(), 13u) << s.autorig.error();
    EXPECT_FALSE(s.rig.fitting);
    EXPECT_EQ(s.rig.guides.placed_count(), kGuideCount) << "the fit's guides are not the window's";
    for (const RigLandmark& m : s.handles.landmarks) EXPECT_FALSE(m.placed);
    EXPECT_EQ(s.handles.dragged_landmark, -1);
    EXPECT_TRUE(s.rig.manual_placement);
    ASSERT_TRUE(s.rig.pre_rig);
    EXPECT_TRUE(s.rig.pre_rig->bones.empty());
    EXPECT_EQ(s.rig.variants.size(), 1u) << "the skeleton before the fit is kept";
    ASSERT_TRUE(writes_settled());
    RigAsset kept;
    ASSERT_TRUE(read_document_for(rig_record_name(man.wstring(), RigFile::Kept), kept, rig_record_codec()));
    EXPECT_EQ(kept.bones.size(), s.scene.bones.size());
    DestroyWindow(w);
}

TEST(RigBinding, FitASkeletonFromThePanelFitsTheBareMesh) {
    const fs::path man = cesium_man();
    if (man.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(man);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    strip_to_bare_mesh(s);

    ASSERT_TRUE(apply_panel_action(s, w, rig_ids::kFitSkeleton)) << "Fit a skeleton";
    ASSERT_TRUE(s.autorig.running());
    EXPECT_FALSE(apply_panel_action(s, w, rig_ids::kFitSkeleton)) << "a second fit while one runs starts nothing";
    std::set<const void*> runs;
    ASSERT_TRUE(binds_settle(s, runs)) << s.autorig.error();
    EXPECT_EQ(runs.size(), 1u);
    ASSERT_GT(s.scene.bones.size(), 13u) << s.autorig.error();
    EXPECT_GT(s.scene.skin.size(), 0u);
    EXPECT_EQ(s.rig.variants.size(), 1u) << "the skeleton before the fit is kept";
    DestroyWindow(w);
}

// In a composed scene a fit carries the file's clips onto the fitted
// skeleton: CesiumMan, entered as the scene's object, fitted from the panel
// comes back with its walk driving the new bones (the fit alone drops every
// clip).
TEST(RigBinding, AFitInAComposedSceneCarriesTheFilesClipsOntoTheFittedSkeleton) {
    const fs::path man = cesium_man();
    if (man.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(man);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_FALSE(s.scene.clips.empty()) << "CesiumMan carries its walk";
    const uint32_t frames = s.scene.clips[0].frame_count;
    ASSERT_TRUE(seed_scene_objects(s.content_kind, s.file_path, s.scene, s.objects, s.composition));
    InfoLines log;

    ASSERT_TRUE(apply_panel_action(s, w, rig_ids::kFitSkeleton)) << "Fit a skeleton";
    std::set<const void*> runs;
    ASSERT_TRUE(binds_settle(s, runs)) << s.autorig.error();
    ASSERT_GT(s.scene.bones.size(), 13u) << s.autorig.error();
    EXPECT_FALSE(log.has("rig: the file's clip cannot drive the fitted skeleton at the"));
    ASSERT_EQ(s.scene.clips.size(), 1u) << "the walk came over";
    EXPECT_EQ(s.scene.clips[0].frame_count, frames);
    EXPECT_EQ(s.scene.clips[0].poses.size(), size_t(frames) * s.scene.bones.size()) << "it drives the new bones";
    DestroyWindow(w);
}

// Another model opened while "Fit a skeleton" on CesiumMan's bare mesh has
// not been taken yet: the rigged CesiumMan the fit makes does not land over
// the opened model, and the fit's guides go with it.
TEST(RigBinding, AModelOpenedWhileAFitRunsKeepsItsOwnMesh) {
    const fs::path man = cesium_man();
    if (man.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path tetra = dir.path() / "tetra.obj";
    write_tetrahedron_obj(tetra);
    HWND w = window_showing(man);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    strip_to_bare_mesh(s);
    const size_t man_vertices = s.scene.positions.size();

    ASSERT_TRUE(apply_panel_action(s, w, rig_ids::kFitSkeleton)) << "Fit a skeleton";
    ASSERT_TRUE(s.autorig.running());
    // The fit ends between two ticks of the job's poll while the other model
    // comes in: without the tick the fit's end waits for whoever looks next.
    KillTimer(w, kRigJobTimer);
    ASSERT_TRUE(open_file(s, w, tetra.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return !s.pending_open && s.file_path == tetra.wstring(); }, 60000));
    const size_t tetra_vertices = s.scene.positions.size();
    ASSERT_NE(tetra_vertices, man_vertices);

    std::set<const void*> runs;
    ASSERT_TRUE(binds_settle(s, runs));
    EXPECT_EQ(s.file_path, tetra.wstring());
    EXPECT_EQ(s.scene.positions.size(), tetra_vertices) << "the fit of CesiumMan landed on the tetrahedron";
    EXPECT_TRUE(s.scene.bones.empty());
    EXPECT_EQ(s.autorig.guides().placed_count(), 0u) << "the guides of CesiumMan's fit stayed";
    DestroyWindow(w);
}

// A tall thin post, 2 high, as an OBJ file: the rigger finds no figure in it.
void write_post_obj(const fs::path& file) {
    const std::string text =
        "v -0.1 0 -0.1\nv 0.1 0 -0.1\nv 0.1 2 -0.1\nv -0.1 2 -0.1\nv -0.1 0 0.1\nv 0.1 0 0.1\nv 0.1 2 0.1\n"
        "v -0.1 2 0.1\nf 1 4 3\nf 1 3 2\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\nf 1 5 8\nf 1 8 4\nf 2 3 7\n"
        "f 2 7 6\nf 4 8 7\nf 4 7 3\n";
    tw_test::write_all(file, std::vector<uint8_t>(text.begin(), text.end()));
}

// Two fits of a post, each ending in a failure before the window's poll
// looks (as a run started by a guide fit or a bind, which poll only on the
// timer, can): both end their line's job with the rigger's text. The second
// used to be taken for the first failure, already handled, and its job
// ended as "stopped".
TEST(RigBinding, EveryFailedFitIsReportedEvenWhenNoPollSawItRun) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path post = dir.path() / "post.obj";
    write_post_obj(post);
    HWND w = window_showing(post);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    s.control = make_control_session();
    AutorigGuides head;
    head.positions[GuideHead] = {0, 1.9f, 0};
    head.placed[GuideHead] = 1;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const uint64_t job = add_control_job(*s.control, "autorig").id;
        s.rig.fit_control_job = job;
        ASSERT_TRUE(s.autorig.start(s.scene, {}, false, head, {}));
        // No message is dispatched until the run has ended.
        for (int i = 0; i < 24000 && s.autorig.running(); ++i) Sleep(10);
        ASSERT_EQ(s.autorig.state(), AutorigJob::failed);
        sync_rig_binding(s);
        const ControlJob* ended = find_control_job(*s.control, job);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->state, 2);
        EXPECT_FALSE(s.autorig.error().empty());
        EXPECT_EQ(ended->message, s.autorig.error());
    }
    DestroyWindow(w);
}

// A fit the user started from the panel that fails sends them back to guide
// placement on the rig card, which opens again when they had closed it while
// the fit ran. The card is closed before the press: the fit of a post can
// fail before the press returns, and a close after it would then be the
// user's close of the card the failure opened. A fit that failed before any
// poll looked (as one can while the press is still running) finds the card
// not offered yet, in a window where nothing showed it: it opens all the same.
TEST(RigBinding, AFailedFitFromThePanelOpensTheRigCardOnGuidePlacement) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path post = dir.path() / "post.obj";
    write_post_obj(post);
    for (const bool before_any_poll : {false, true}) {
        SCOPED_TRACE(before_any_poll ? "failed before any poll" : "failed while polled");
        HWND w = window_showing(post);
        ASSERT_TRUE(w);
        ViewerState& s = *viewer_state_of(w);
        s.display_panel.close_popup();
        ASSERT_NE(s.display_panel.open_card, rig_ids::kCard);
        if (before_any_poll) {
            ASSERT_TRUE(s.autorig.start(s.scene, {}, false, {}, {}));
            for (int i = 0; i < 24000 && s.autorig.running(); ++i) Sleep(10);
            ASSERT_EQ(s.autorig.state(), AutorigJob::failed);
            sync_rig_binding(s);
        } else {
            ASSERT_TRUE(apply_panel_action(s, w, rig_ids::kFitSkeleton)) << "Fit a skeleton";
        }
        ASSERT_TRUE(pump_until([&] { return s.rig.fitting; }, kJobWaitMs)) << "back to guide placement";
        EXPECT_FALSE(s.autorig.error().empty());
        EXPECT_EQ(s.display_panel.open_card, rig_ids::kCard) << "the rig card shows the guides to place";
        DestroyWindow(w);
    }
}

// While guides are placed by hand, a press on one drags it; it keeps the
// eye ray through the pixel it was let go at, and the fit takes it into the
// middle of the body along that ray, not where the drag's view plane left
// it: the left wrist dragged onto the post is fitted midway through the
// post. Its mirror twin moves with it; the head stays where it was.
TEST(RigBinding, AGuideDraggedOntoTheBodyIsFittedInsideItAlongTheEyeRay) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path post = dir.path() / "post.obj";
    write_post_obj(post);
    HWND w = window_showing(post, 60000, 1000, 700);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(apply_panel_action(s, w, rig_ids::kFitManually)) << "Fit manually";
    ASSERT_TRUE(pump_until([&] { return s.rig.guides.placed_count() == kGuideCount; }, 30000))
        << s.rig.guides.placed_count() << " guides";
    uint32_t width = 0, height = 0;
    pane_size(w, width, height);
    const Camera camera = view_camera_for(s, width, height);
    const auto pixel = [&](const Vec3& p) {
        float x = 0, y = 0;
        EXPECT_TRUE(project_to_pixel(camera, width, height, p, x, y));
        return MAKELPARAM(int32_t(std::lround(x)), int32_t(std::lround(y)));
    };
    const auto apart = [](const Vec3& a, const Vec3& b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    };
    const Vec3 head = s.rig.guides.positions[GuideHead];
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, pixel(s.rig.guides.positions[GuideWristL]));
    ASSERT_EQ(s.pane_drag, int32_t(Drag_Rig_Landmark)) << "the press took the guide";
    SendMessageW(w, WM_MOUSEMOVE, MK_LBUTTON, pixel({0, 1, 0}));
    SendMessageW(w, WM_LBUTTONUP, 0, pixel({0, 1, 0}));
    const RigLandmark wrist = s.handles.landmarks[GuideWristL];
    ASSERT_TRUE(wrist.moved);
    EXPECT_TRUE(s.handles.landmarks[GuideWristR].moved) << "the twin follows";
    EXPECT_FALSE(s.handles.landmarks[GuideHead].moved);
    Vec3 inside;
    ASSERT_TRUE(s.scene.inside_point_along_ray(wrist.ray, inside)) << "the ray meets the post";
    ASSERT_GT(apart(wrist.point, inside), 0.02f) << "the drag left the guide off the middle";

    ASSERT_TRUE(apply_panel_action(s, w, rig_ids::kFitManually)) << "Fit to my joints";
    ASSERT_TRUE(pump_until([&] { return rig_job_settled(s) && (!s.rig.fitting || !s.autorig.error().empty()); }, 60000));
    ASSERT_FALSE(s.scene.bones.empty()) << "the post took the guides' skeleton: " << s.autorig.error();
    EXPECT_LT(apart(s.rig.guides.positions[GuideWristL], inside), 1e-4f)
        << "the wrist came back at " << s.rig.guides.positions[GuideWristL].x << " "
        << s.rig.guides.positions[GuideWristL].y << " " << s.rig.guides.positions[GuideWristL].z;
    EXPECT_LT(apart(s.rig.guides.positions[GuideHead], head), 1e-4f);
    DestroyWindow(w);
}

// An "autorig" line on a mesh that is no figure: its job fails with the
// rigger's text and the window stays as it was, not busy with guide
// placement that nobody at the window would end; the next edit and its undo
// go through.
TEST(RigBinding, AFailedAutorigLineLeavesTheWindowAsItWas) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path post = dir.path() / "post.obj";
    write_post_obj(post);
    HWND w = window_showing(post);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    s.control = make_control_session();
    commit_history_step(s);
    const std::string scene = scene_text(s, w);
    const size_t undo_depth = s.undo_steps.size();
    const Edited started = apply_batch(s, w, "autorig");
    ASSERT_EQ(started.status, 0u) << started.text;
    const uint64_t job = std::stoull(started.text.substr(4));
    ASSERT_TRUE(pump_until(
        [&] {
            const ControlJob* j = find_control_job(*s.control, job);
            return j && j->state != 0;
        },
        kJobWaitMs));
    const ControlJob* ended = find_control_job(*s.control, job);
    EXPECT_EQ(ended->state, 2);
    EXPECT_FALSE(ended->message.empty());
    EXPECT_EQ(ended->message, s.autorig.error());
    pump_messages(w, 20);
    const std::string status = control_status(s, w);
    EXPECT_NE(status.find("\nbusy no\n"), std::string::npos) << status;
    EXPECT_FALSE(s.rig.fitting);
    EXPECT_EQ(scene_text(s, w), scene);
    EXPECT_EQ(s.undo_steps.size(), undo_depth);
    EXPECT_EQ(apply_batch(s, w, "add light point at 0 3 0").text, "+ #2 Point light\n");
    ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, 60000));
    EXPECT_EQ(s.undo_steps.size(), undo_depth + 1);
    EXPECT_EQ(apply_batch(s, w, "undo").status, 0u);
    ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, 60000));
    EXPECT_EQ(scene_text(s, w), scene);
    EXPECT_EQ(apply_batch(s, w, "rig remove").text, "line 1: no fit is there to remove\n");
    DestroyWindow(w);
}

}  // namespace
