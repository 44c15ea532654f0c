// "joint", "bone" and "rig" lines on draco's CesiumMan in a live window:
// their refusals by line with nothing changed, a bone added and removed, a
// joint moved, a bone's reach and the rigid binding set, each one undo step
// that undo takes back and redo gives again; and the refusals of a model
// without a skeleton.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/script/script_text.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/edit_lines_support.h"
#include "viewer_window/verbs/edit_rig_verbs.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tp = tarnwick::platform;

struct Row {
    std::string body;
    std::string text;
};

// Bone names, parents and joint places (to 0.1 mm: a skin bind that lands
// later may round a bind matrix again), the reach and falloff of `bone` and
// the rigid switch: what an undo of a rig line puts back.
std::string skeleton_text(const ViewerState& s, int32_t bone = 0) {
    // The joint places come from the inverse bind matrices, so the text tells where the joints
    // were bound, whatever pose the model plays at the moment.
    std::string out;
    char b[96];
    for (const Bone& j : s.scene.bones) {
        const Vec3 at = mat4_inverse(j.inverse_bind).translation();
        std::snprintf(b, sizeof b, " %d %.4f %.4f %.4f\n", j.parent, double(at.x), double(at.y), double(at.z));
        // The name is appended outside the buffer, so a long name cannot crowd the parent and the
        // three coordinates out of its 96 characters.
        out += j.name + b;
    }
    // The reach list may be shorter than the bone list. A bone past its end counts as reach 1 and
    // falloff 1, so with an empty list bone 3 reads "reach 1 falloff 1 ...". values[0] is the
    // reach and values[1] the falloff.
    const float reach = size_t(bone) < s.rig.reaches.size() ? s.rig.reaches[size_t(bone)].values[0] : 1.0f;
    const float falloff = size_t(bone) < s.rig.reaches.size() ? s.rig.reaches[size_t(bone)].values[1] : 1.0f;
    std::snprintf(b, sizeof b, "reach %g falloff %g rigid %d\n", double(reach), double(falloff), int(s.rig.bind_flags[1]));
    return out + b;
}

void expect_refused(ViewerState& s, HWND w, const std::vector<Row>& rows) {
    const std::string before = skeleton_text(s) + scene_text(s, w);
    const uint64_t revision = s.scene_revision;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        const Edited e = apply_batch(s, w, row.body);
        EXPECT_EQ(e.status, uint32_t(tp::ControlStatus::Refused));
        EXPECT_EQ(e.text, "line 1: " + row.text + "\n");
    }
    EXPECT_EQ(skeleton_text(s) + scene_text(s, w), before);
    EXPECT_EQ(s.scene_revision, revision);
}

// The batch's text past the "job <id> rebind" line a started bind ends
// it with.
std::string past_rebind(const std::string& text) {
    // "+ bone 5 Tail\njob 7 rebind\n" comes back as "+ bone 5 Tail\n", and "job 7 rebind\n" alone
    // as "". The tail " rebind\n" is 8 characters long, and the size is tested before the
    // subtraction so that a shorter text cannot wrap it. A job line of another kind, such as "job
    // 7 autorig\n", is left in the text.
    const size_t at = text.rfind("job ");
    if (at == std::string::npos || text.size() < 8 || text.compare(text.size() - 8, 8, " rebind\n") != 0) return text;
    return text.substr(0, at);
}

// The bind place of a joint, read the way skeleton_text reads it. `bone` must be a valid index: a
// -1 from a failed name lookup would reach far past the list.
Vec3 joint_at(const ViewerState& s, int32_t bone) {
    return mat4_inverse(s.scene.bones[size_t(bone)].inverse_bind).translation();
}

}  // namespace

// The joint, bone and reach lines are well formed, so what refuses them is the model and not their
// wording. The last two rows show that "rig character" and "rig remove" answer with reasons of
// their own instead of the missing skeleton.
TEST(EditRigLines, RefusedLinesOnAModelWithoutASkeleton) {
    HiddenViewer v;
    show_two_boxes(v.s);
    commit_history_step(v.s);
    open_control_session(v.s.control, nullptr, {});
    expect_refused(v.s, v.w,
                   {{"joint Head centre", "the model has no skeleton"},
                    {"bone add Head", "the model has no skeleton"},
                    {"rig reach Head 1", "the model has no skeleton"},
                    {"rig character", "a rigged model on disk is what becomes a character"},
                    {"rig remove", "no fit is there to remove"}});
}

// `steps` collects the skeleton text after every accepted batch, and the two loops at the end walk
// that list back by undo and forward by redo. This works only while one accepted batch is one
// history step and a refused one is none, so a batch added here needs its own entry in `steps`.
TEST(EditRigLines, BonesAndJointsOfCesiumManChangeAsOneUndoStepEach) {
    const std::filesystem::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's test models are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(model);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    // The window may still be busy with a rig job of its own after opening. The test starts from
    // an idle rig, so that a landing bind does not alter what is compared below.
    ASSERT_TRUE(pump_until([&] { return !s.autorig.running(); }, 60000));
    open_control_session(s.control, nullptr, {});
    commit_history_step(s);
    ASSERT_GE(s.scene.bones.size(), 3u);
    // Lines name bones by name: joints the file left unnamed are named here.
    for (size_t i = 0; i < s.scene.bones.size(); ++i)
        if (s.scene.bones[i].name.empty()) s.scene.bones[i].name = "joint " + std::to_string(i);
    // The names were written straight into the scene, past the edit verbs. Committing them here
    // makes them part of the state that the first bone line is undone to, which is what steps[0]
    // holds.
    commit_history_step(s);
    // The first bone without a parent and the first bone with one. Both are needed: removing the
    // root is refused, while the limb serves as parent, as the joint that moves and as the bone
    // whose reach is set.
    int32_t root = -1, limb = -1;
    for (size_t i = 0; i < s.scene.bones.size(); ++i) {
        if (s.scene.bones[i].parent < 0 && root < 0) root = int32_t(i);
        if (s.scene.bones[i].parent >= 0 && limb < 0) limb = int32_t(i);
    }
    ASSERT_GE(root, 0);
    ASSERT_GE(limb, 0);
    // As a line writes them: quoted when they hold a space.
    const std::string root_name = tarnwick::script::quote_word(s.scene.bones[size_t(root)].name);
    // A name given above, such as "joint 1", holds a space and would be split into two words
    // unquoted. Refusals print the name without quotes, which is why the row on a name already
    // taken reads it from the scene.
    const std::string bone = tarnwick::script::quote_word(s.scene.bones[size_t(limb)].name);
    const std::string joint_form = "joint <bone> at x y z [alone], or joint <bone> centre|refit|mirror";
    const std::string bone_form = "bone add <bone> [as <name>] [at x y z], or bone remove <bone>";
    const std::string rig_form = "rig reach|falloff <bone> <amount> | rig rigid on|off | rig remove | rig character";
    // Two kinds of form are expected. Where the word that picks the action is absent or unknown,
    // the whole form of the verb is given; once "bone add", "bone remove", "rig reach", "rig
    // falloff" or "rig rigid" is recognised, its own shorter form is. Amounts must be finite, and
    // a reach below zero is refused.
    expect_refused(s, w,
                   {{"joint", joint_form},
                    {"joint " + bone, joint_form},
                    {"joint Nobody centre", "no bone is called Nobody; list bones names them"},
                    {"joint " + bone + " at 0 1.7", joint_form},
                    {"joint " + bone + " at 0 1.7 nan", joint_form},
                    {"joint " + bone + " at 0 1.7 0 apart", joint_form},
                    {"joint " + bone + " spin", joint_form},
                    {"joint " + bone + " centre now", joint_form},
                    {"bone", bone_form},
                    {"bone grow " + bone, bone_form},
                    {"bone remove " + root_name, "the root holds the rig and is not removed"},
                    {"bone remove " + bone + " now", "bone remove <bone>"},
                    {"bone add " + bone + " as " + root_name,
                     "a bone is called " + s.scene.bones[size_t(root)].name + " already"},
                    {"bone add " + bone + " at 1 2", "bone add <bone> [as <name>] [at x y z]"},
                    {"bone add " + bone + " size 2", "bone add <bone> [as <name>] [at x y z]"},
                    {"rig", rig_form},
                    {"rig dance", rig_form},
                    {"rig reach " + bone + " -1", "rig reach <bone> <amount>"},
                    {"rig falloff " + bone + " inf", "rig falloff <bone> <amount>"},
                    {"rig reach " + bone, "rig reach <bone> <amount>"},
                    {"rig rigid maybe", "rig rigid on|off"},
                    {"rig remove", "no fit is there to remove"}});

    // steps[0] is the state before any accepted line. The refused rows above must have left no
    // history step, or the last undo would not arrive here.
    std::vector<std::string> steps = {skeleton_text(s, limb)};
    const size_t bones = s.scene.bones.size();
    // Without a name the model names the bone.
    const Edited added = apply_batch(s, w, "bone add " + bone + " at 0 1 0");
    ASSERT_EQ(added.status, uint32_t(tp::ControlStatus::Ok)) << added.text;
    // A new bone goes to the end of the list, so the old count is its index: with 19 bones before,
    // the answer begins "+ bone 19 ".
    ASSERT_EQ(s.scene.bones.size(), bones + 1);
    EXPECT_EQ(added.text, "+ bone " + std::to_string(bones) + " " + s.scene.bones[bones].name + "\n");
    EXPECT_EQ(s.scene.bones[bones].parent, limb);
    // The coordinates after "at" are the joint's place in the model, not an offset from the
    // parent: y reads 1 although the bone hangs on the limb.
    EXPECT_NEAR(joint_at(s, int32_t(bones)).y, 1.0f, 1e-4f);
    steps.push_back(skeleton_text(s, limb));

    const Edited named = apply_batch(s, w, "bone add " + bone + " as Tail");
    // The answer is compared whole, without past_rebind, so this also holds that adding the bone
    // names no bind job. The same goes for the removal below, which answers with nothing at all.
    ASSERT_EQ(named.text, "+ bone " + std::to_string(bones + 1) + " Tail\n");
    steps.push_back(skeleton_text(s, limb));
    ASSERT_EQ(apply_batch(s, w, "bone remove Tail").text, "");
    // Removal is its own history step, so steps[3] repeats the bones of steps[1]; undoing it must
    // bring Tail back as steps[2] has it.
    EXPECT_EQ(s.scene.bone_index("Tail"), -1);
    steps.push_back(skeleton_text(s, limb));

    const Vec3 before = joint_at(s, limb);
    const Edited moved = apply_batch(s, w, "joint " + bone + " at 0.1 0.2 0.3 alone");
    // Moving a joint may start a bind of the skin, whose job line carries a changing number. It is
    // cut off before the text is compared.
    ASSERT_EQ(past_rebind(moved.text), "");
    EXPECT_NEAR(joint_at(s, limb).x, 0.1f, 1e-4f);
    // Without this a limb that already stood at x = 0.1 would pass the check above without having
    // moved.
    EXPECT_NE(joint_at(s, limb).x, before.x);
    steps.push_back(skeleton_text(s, limb));
    // The same line again has nothing to move and is refused. It leaves no history step, so
    // nothing is added to `steps` for it.
    EXPECT_EQ(apply_batch(s, w, "joint " + bone + " at 0.1 0.2 0.3 alone").text,
              "line 1: the joint stands where it would go\n");

    // The move may have left a bind running. It is waited out so that the reach line begins from
    // an idle rig.
    ASSERT_TRUE(pump_until([&] { return !s.autorig.running(); }, 60000));
    ASSERT_EQ(past_rebind(apply_batch(s, w, "rig reach " + bone + " 0.5\nrig rigid off").text), "");
    // The list is indexed right below and may be shorter than the bones as long as no reach was
    // set, hence the hard stop.
    ASSERT_GT(s.rig.reaches.size(), size_t(limb));
    EXPECT_EQ(s.rig.reaches[size_t(limb)].values[0], 0.5f);
    EXPECT_EQ(s.rig.bind_flags[1], 0);
    // Two lines in one batch gave one history step, so one entry is added for both. A single undo
    // must take back the reach and the rigid switch together.
    steps.push_back(skeleton_text(s, limb));
    ASSERT_TRUE(pump_until([&] { return !s.autorig.running(); }, 60000));

    // `i-- > 0` tests before it counts down. With six entries i starts at 5 and the body sees 4,
    // 3, 2, 1, 0: five undos, each compared with the state before the step it took back.
    for (size_t i = steps.size() - 1; i-- > 0;) {
        ASSERT_EQ(apply_batch(s, w, "undo").status, uint32_t(tp::ControlStatus::Ok));
        EXPECT_EQ(skeleton_text(s, limb), steps[i]) << "after an undo to step " << i;
    }
    // Starts at 1, since the undos above ended at steps[0] and the first redo leads to steps[1].
    for (size_t i = 1; i < steps.size(); ++i) {
        ASSERT_EQ(apply_batch(s, w, "redo").status, uint32_t(tp::ControlStatus::Ok));
        EXPECT_EQ(skeleton_text(s, limb), steps[i]) << "after a redo to step " << i;
    }
    // Redoing the reach may leave a bind to run, and it is waited out before the window goes.
    ASSERT_TRUE(pump_until([&] { return !s.autorig.running(); }, 60000));
    DestroyWindow(w);
}

namespace {

// A copy of the skin's raw bytes. It stays as it was when a later bind or undo replaces the skin,
// and comparing two of them finds any change in a bone index or a weight, with no tolerance. A
// model without a skin gives an empty string.
std::string skin_bytes(const ViewerState& s) {
    return std::string(reinterpret_cast<const char*>(s.scene.skin.data()), s.scene.skin.size() * sizeof(SkinInfluence));
}

}  // namespace

TEST(EditRigLines, UndoGivesTheSkinBackWithItsRigAndRedoBindsAgain) {
    const std::filesystem::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's test models are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(model);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    // Waits for rig_job_settled instead of only for running() to turn false, because a bind can
    // also be pending while none runs, as `rebind_pending` tells.
    const auto wait_settled = [&] { return pump_until([&] { return rig_job_settled(s); }, 60000); };
    ASSERT_TRUE(wait_settled());
    open_control_session(s.control, nullptr, {});
    commit_history_step(s);
    // With an empty skin all the byte strings below would be equal and say nothing about the
    // binds.
    ASSERT_FALSE(s.scene.skin.empty());
    // Lines take a bone by its number as well as by its name, so this test need not name the
    // model's joints first. The number matches reaches[1], read at the end.
    const std::string bone = "1";
    const std::string skin0 = skin_bytes(s);
    // Kept beside the bytes because the undo must give back the old skin under its old revision,
    // not equal weights under a new one.
    const uint64_t version0 = s.scene.skin_revision;

    ASSERT_EQ(past_rebind(apply_batch(s, w, "rig reach " + bone + " 0.05").text), "");
    ASSERT_TRUE(wait_settled());
    const std::string skin1 = skin_bytes(s);
    ASSERT_NE(skin1, skin0) << "the bind at the new reach weighs the skin otherwise";

    // Undo: the skin it had, at once, and no bind to run.
    ASSERT_EQ(apply_batch(s, w, "undo").status, uint32_t(tp::ControlStatus::Ok));
    EXPECT_EQ(s.scene.skin_revision, version0);
    EXPECT_EQ(skin_bytes(s), skin0);
    // No messages are pumped between the undo and these checks, so they see what the undo itself
    // did and not what a bind brought in later.
    EXPECT_FALSE(s.autorig.running());
    EXPECT_FALSE(s.rig.rebind_pending);
    // Redo: the skin its bind weighed, at once as well.
    ASSERT_EQ(apply_batch(s, w, "redo").status, uint32_t(tp::ControlStatus::Ok));
    EXPECT_EQ(skin_bytes(s), skin1);
    EXPECT_FALSE(s.autorig.running());

    // Undone while its bind runs: that bind is dropped and lands nowhere;
    // redone at once: the step was left with its bind still to run, and
    // that bind, asked for while the dropped one winds down, runs after it.
    ASSERT_EQ(past_rebind(apply_batch(s, w, "rig reach " + bone + " 3").text), "");
    // Nothing is pumped from the reach line to the redo, so the bind at reach 3 has not landed
    // when the undo comes. The skin must still be the one weighed at 0.05.
    ASSERT_EQ(apply_batch(s, w, "undo").status, uint32_t(tp::ControlStatus::Ok));
    EXPECT_EQ(skin_bytes(s), skin1);
    ASSERT_EQ(apply_batch(s, w, "redo").status, uint32_t(tp::ControlStatus::Ok));
    ASSERT_TRUE(wait_settled());
    // The skin was skin1 right after the undo, so a difference here can only come from the bind
    // that the redo left to run.
    EXPECT_NE(skin_bytes(s), skin1) << "the bind at reach 3 never ran";
    ASSERT_GT(s.rig.reaches.size(), 1u);
    EXPECT_EQ(s.rig.reaches[1].values[0], 3.0f);
    DestroyWindow(w);
}

// Refusals go through whole batches, but the sound lines are only planned, never applied. The two
// boxes therefore serve for both, and no fit is started.
TEST(EditRigLines, AutorigLinesReadTheirGuidesAndLandmarksOrNameTheirFault) {
    HiddenViewer v;
    show_two_boxes(v.s);
    commit_history_step(v.s);
    open_control_session(v.s.control, nullptr, {});
    const std::string form = "autorig [shape] [guides <Name> x y z, ...] [landmarks x y z; ...]";
    expect_refused(v.s, v.w,
                   {{"autorig shape extra", form},
                    {"autorig guides Nose 0 1 0", "no guide joint is called Nose; they are Head, Neck, Hips, ShoulderL ... AnkleR"},
                    {"autorig guides Head 0 x 0", "a guide is <Name> x y z, guides apart by ,"},
                    {"autorig guides Head 0 1 inf,", "a guide is <Name> x y z, guides apart by ,"},
                    {"autorig landmarks 0 0 nan", "a landmark is x y z, landmarks apart by ;"},
                    // Two words are no landmark, and they begin no section.
                    {"autorig landmarks 0 0", form},
                    {"autorig\ntime 1", "autorig stands in a batch of its own"}});

    // Separators may touch the number or stand apart, and one may trail at the end. Joint names
    // match without regard to case, and the side may be written out in front: "left-shoulder" is
    // ShoulderL, joint 3, and "Right ankle" is AnkleR, joint 12. The word "guides" with nothing
    // behind it is accepted and places none.
    const struct {
        const char* line;
        std::vector<int> guides;  // the joints placed
        size_t landmarks;
        bool shape;
    } sound[] = {
        {"autorig", {}, 0, false},
        {"autorig guides", {}, 0, false},
        {"autorig shape guides Head 0 1.7 0, Neck 0 1.5 0", {0, 1}, 0, true},
        {"autorig guides left-shoulder 0 1.4 0 , \"Right ankle\" 0 0 0", {3, 12}, 0, false},
        {"autorig landmarks 0 0 0; 1 1 1;", {}, 2, false},
        {"autorig landmarks 0 0 0 ; 1 1 1 guides hips 0 1 0", {2}, 2, false},
    };
    for (const auto& row : sound) {
        SCOPED_TRACE(row.line);
        std::vector<std::string> words;
        std::string error;
        ASSERT_TRUE(tarnwick::script::split_words(row.line, words, error));
        // A fresh plan for every row, so that guides placed by one line are not counted for the
        // next.
        VerbPlan plan;
        ASSERT_EQ(plan_autorig_line(v.s, words, plan), "");
        std::vector<int> placed;
        // Walks the joints by index, so the expected lists stand in rising order whatever order
        // the line named them in.
        for (int g = 0; g < int(kGuideCount); ++g)
            if (plan.guides.placed[size_t(g)]) placed.push_back(g);
        EXPECT_EQ(placed, row.guides);
        EXPECT_EQ(plan.landmarks.size(), row.landmarks);
        EXPECT_EQ(plan.fit_shape, row.shape);
    }
    // Neck is written before Head on purpose: positions are filed by joint, so Head's numbers must
    // land at index 0 and Neck's at 1. All the values are exact in binary, which is why they are
    // compared without a tolerance.
    std::vector<std::string> words;
    std::string error;
    ASSERT_TRUE(tarnwick::script::split_words("autorig guides Neck 0 1.5 0, Head 0.25 1.75 -0.5", words, error));
    VerbPlan plan;
    ASSERT_EQ(plan_autorig_line(v.s, words, plan), "");
    EXPECT_EQ(plan.guides.positions[0].x, 0.25f);
    EXPECT_EQ(plan.guides.positions[0].z, -0.5f);
    EXPECT_EQ(plan.guides.positions[1].y, 1.5f);
}

// The fit landing is read through the pipe (ServingViewer); here the job
// that a stopped fit leaves must end too, or its waiters wait for ever.
TEST(EditRigLines, AnAutorigLineRunsTheFitAsAControlJobThatEndsWhenTheFitStops) {
    const std::filesystem::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's test models are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(model);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return !s.autorig.running(); }, 60000));
    open_control_session(s.control, nullptr, {});
    commit_history_step(s);
    const size_t bones = s.scene.bones.size();
    const Edited started = apply_batch(s, w, "autorig");
    ASSERT_EQ(started.status, uint32_t(tp::ControlStatus::Ok)) << started.text;
    // Checked before the number is read, as std::stoull throws on text that does not begin with
    // digits. From "job 12 autorig\n" the text past the fourth character is read up to the space
    // and gives 12.
    ASSERT_EQ(started.text.rfind("job ", 0), 0u) << started.text;
    const uint64_t id = std::stoull(started.text.substr(4));
    EXPECT_EQ(started.text, "job " + std::to_string(id) + " autorig\n");
    // If the fit were not running, the refusal of a second autorig and the cancel below would test
    // nothing.
    ASSERT_TRUE(s.autorig.running());
    EXPECT_EQ(apply_batch(s, w, "autorig").text, "line 1: a fit or a re-bind is running\n");
    cancel_rig_job(s);
    // The predicate calls sync_rig_binding itself on every turn, so the end of the fit is taken
    // over here without relying on the window's timer. The job is looked up anew each time instead
    // of keeping a pointer while messages run.
    ASSERT_TRUE(pump_until([&] { sync_rig_binding(s); return find_control_job(*s.control, id)->state != 0; }, 60000));
    const ControlJob* job = find_control_job(*s.control, id);
    // A job's state is 0 while it runs, 1 once it is done and 2 when it was stopped.
    EXPECT_EQ(job->state, 2);
    EXPECT_EQ(job->message, "the fit was stopped");
    // Zero means that no control job waits for a fit any more; a number left here would tie a
    // later fit to a job that has ended.
    EXPECT_EQ(s.rig.fit_control_job, 0u);
    EXPECT_EQ(s.scene.bones.size(), bones) << "a stopped fit changes nothing";
    DestroyWindow(w);
}

// A batch that starts a skin bind names it as a job, which ends once the
// skin is weighed; a batch that binds nothing names no job; an autorig of
// the rig the store keeps ends at once.
TEST(EditRigLines, ARebindAndAnAutorigOfTheStoredRigAreJobsOfTheirOwn) {
    const std::filesystem::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's test models are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(model);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return rig_job_settled(s); }, 60000));
    open_control_session(s.control, nullptr, {});
    commit_history_step(s);
    // The request is built by hand because apply_batch hands back only the status and the text,
    // and the job number of the answer is needed here.
    platform::ControlRequest r;
    r.kind = platform::ControlRequestKind::Apply;
    r.text = "rig reach 1 0.5\nrig falloff 1 2";
    const platform::ControlAnswer a = control_edit(s, w, r);
    ASSERT_EQ(a.status, uint32_t(tp::ControlStatus::Ok));
    ASSERT_NE(a.job_id, 0u);
    // Two rig lines in one batch share one bind and so one job line. The number in the text must
    // be the one in the answer's job_id.
    EXPECT_EQ(std::string(a.body.begin(), a.body.end()), "job " + std::to_string(a.job_id) + " rebind\n");
    const ControlJob* job = find_control_job(*s.control, a.job_id);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->name, "rebind");
    EXPECT_EQ(job->state, 0);
    // The rig timer takes the bind when it lands.
    ASSERT_TRUE(pump_until([&] { return find_control_job(*s.control, a.job_id)->state != 0; }, 60000));
    // Looked up again after the pumping instead of trusting the pointer from before it.
    job = find_control_job(*s.control, a.job_id);
    EXPECT_EQ(job->state, 1);
    EXPECT_EQ(job->message, "re-bound " + std::to_string(s.scene.bones.size()) + " bones");
    EXPECT_EQ(s.rig.bind_control_job, 0u);
    // A line that touches no rig answers with an empty text, so a client can take a job line as
    // the sign that there is something to wait for.
    EXPECT_EQ(apply_batch(s, w, "time 0.5").text, "") << "nothing was bound";

    // "autorig" on a model that wears the rig the store keeps for its file
    // fits nothing: its job ends at once. A line with a shape, or a kept rig
    // of other bones, runs the fit.
    const size_t bones = s.scene.bones.size();
    ASSERT_GT(bones, 1u);
    // The middle row shows that asking for a shape runs the fit even with a matching kept rig; the
    // last shows that one differing bone name is enough to run it.
    const struct {
        const char* line;
        bool renamed;  // the kept rig's last bone has another name
        bool fits;
    } rows[] = {{"autorig", false, false}, {"autorig shape", false, true}, {"autorig", true, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.line) + (row.renamed ? ", other bones kept" : ""));
        // Set anew for every row: the kept rig is the model's own rig under the model's own path,
        // which is the case where nothing needs fitting. The renamed row then alters its copy
        // alone, and the bones of the scene keep their names.
        s.rig.last_saved = current_rig_asset(s);
        s.rig.last_saved_path = s.file_path;
        if (row.renamed) s.rig.last_saved->bones.back().name += "_other";
        const Edited started = apply_batch(s, w, row.line);
        ASSERT_EQ(started.status, uint32_t(tp::ControlStatus::Ok)) << started.text;
        ASSERT_EQ(started.text.rfind("job ", 0), 0u) << started.text;
        const uint64_t id = std::stoull(started.text.substr(4));
        EXPECT_EQ(started.text, "job " + std::to_string(id) + " autorig\n");
        const ControlJob* fit = find_control_job(*s.control, id);
        ASSERT_NE(fit, nullptr);
        EXPECT_EQ(s.autorig.running(), row.fits);
        // The job must have ended already, with no message pumped since the line was applied. Its
        // number is still handed out, so a client can wait for it as for any other.
        if (!row.fits) {
            EXPECT_EQ(fit->state, 1);
            EXPECT_EQ(fit->message, std::to_string(bones) + " bones, from the rig store");
            continue;
        }
        EXPECT_EQ(fit->state, 0);
        // Whether the fit starts is all that matters here, so it is stopped instead of awaited.
        // Both conditions are needed before the next row, which would otherwise be refused because
        // a fit is running.
        cancel_rig_job(s);
        ASSERT_TRUE(pump_until([&] { return rig_job_settled(s) && find_control_job(*s.control, id)->state != 0; },
                               60000));
    }
    DestroyWindow(w);
}

namespace {

// The path of the walk recording, or an empty path when the folder or the file is not there; the
// caller skips its test on an empty one.
std::filesystem::path bvh_walk() {
    const std::filesystem::path dir = tw_test::sample_folder("samples-assimp-bvh", "fetch-model-samples.sh");
    if (dir.empty() || !std::filesystem::exists(dir / "01_01.bvh")) return {};
    return dir / "01_01.bvh";
}

}  // namespace

// The boxes come first and need no sample files, so their refusals are tested even where the rest
// is skipped. Their rows name a walk.bvh that is not set up here, and the refusal is still about
// the node.
TEST(EditRigLines, MotionLinesPutAClipOnTheCharacterAsAJobEach) {
    HiddenViewer boxes;
    show_two_boxes(boxes.s);
    commit_history_step(boxes.s);
    open_control_session(boxes.s.control, nullptr, {});
    const std::string form = "motion <node> <library name | path> [clip <n>] [as <label>]";
    expect_refused(boxes.s, boxes.w,
                   {{"motion", form},
                    {"motion #1", form},
                    {"motion #9 walk.bvh", "no node is #9"},
                    {"motion #1 walk.bvh", "#1 has no skeleton"}});

    const std::filesystem::path model = cesium_man();
    const std::filesystem::path walk = bvh_walk();
    if (model.empty() || walk.empty()) GTEST_SKIP() << "draco's CesiumMan or assimp's BVH samples are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(model);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return !s.autorig.running(); }, 60000));
    open_control_session(s.control, nullptr, {});
    commit_history_step(s);
    // The sample folder's path may hold spaces and must reach the verb as one word.
    const std::string path = tarnwick::script::quote_word(walk.string());
    expect_refused(s, w,
                   {{"motion #1 " + path + " clip 1.5", form},
                    {"motion #1 " + path + " clip -1", form},
                    {"motion #1 " + path + " as", form},
                    {"motion #1 " + path + " speed 2", form},
                    {"motion #1 " + path + "\ntime 1", "motion lines stand in a batch of their own"}});
    // Taken after the refused rows, so that exactly one clip more means the accepted line and
    // nothing else.
    const size_t clips = s.scene.clips.size();
    const Edited started = apply_batch(s, w, "motion #1 " + path + " as Walk");
    ASSERT_EQ(started.status, uint32_t(tp::ControlStatus::Ok)) << started.text;
    ASSERT_EQ(started.text.rfind("job ", 0), 0u) << started.text;
    const uint64_t id = std::stoull(started.text.substr(4));
    // The label given with "as" names the job, and further down it names the motion's entry in the
    // document too.
    EXPECT_EQ(started.text, "job " + std::to_string(id) + " motion Walk\n");
    ASSERT_TRUE(pump_until([&] { return find_control_job(*s.control, id)->state != 0; }, 120000));
    const ControlJob* job = find_control_job(*s.control, id);
    EXPECT_EQ(job->state, 1) << job->message;
    EXPECT_NE(job->message.find("Walk"), std::string::npos) << job->message;
    EXPECT_EQ(s.scene.clips.size(), clips + 1);

    // An actor line gives its clock to the motion on that character, in the
    // document, as one undo step.
    commit_history_step(s);
    // Finds the entry afresh at every call. An undo or redo may rebuild the list, so a pointer
    // kept across one could dangle. Null when no motion is called Walk.
    const auto walk_entry = [&]() -> const ::tarnwick::MotionEntry* {
        for (const ::tarnwick::MotionEntry& m : s.animation.motions)
            if (m.name == "Walk") return &m;
        return nullptr;
    };
    ASSERT_NE(walk_entry(), nullptr);
    EXPECT_FALSE(walk_entry()->timed);
    ASSERT_EQ(apply_batch(s, w, "actor #1 clip 0").status, uint32_t(tp::ControlStatus::Ok));
    EXPECT_FALSE(walk_entry()->timed) << "a clip alone sets no clock";
    ASSERT_EQ(apply_batch(s, w, "actor #1 start 2 speed 0.5").status, uint32_t(tp::ControlStatus::Ok));
    ASSERT_NE(walk_entry(), nullptr);
    EXPECT_TRUE(walk_entry()->timed);
    EXPECT_EQ(walk_entry()->start, 2.0f);
    EXPECT_EQ(walk_entry()->speed, 0.5f);
    // The line gave no loop, so the entry keeps looping while its start and speed change.
    EXPECT_TRUE(walk_entry()->loop);
    ASSERT_EQ(apply_batch(s, w, "undo").status, uint32_t(tp::ControlStatus::Ok));
    // One undo takes back the start and speed line and no more: the motion itself is still in the
    // list, merely without a clock.
    EXPECT_FALSE(walk_entry()->timed);
    ASSERT_EQ(apply_batch(s, w, "redo").status, uint32_t(tp::ControlStatus::Ok));
    EXPECT_TRUE(walk_entry()->timed);
    DestroyWindow(w);
}

namespace {

// The body of a read, returned without a look at the status, so the text of a refused read would
// come back like any other.
std::string listed(ViewerState& s, HWND w, const std::string& what) {
    tp::ControlRequest r;
    r.kind = tp::ControlRequestKind::Get;
    r.text = what;
    const tp::ControlAnswer a = control_get(s, w, r);
    return std::string(a.body.begin(), a.body.end());
}

}  // namespace

// "actor" lines keep a character's own clock: refused by line with nothing
// changed, a clip alone leaving the clock unset, then start, speed and loop
// setting it; each line one undo step, and undo and redo giving the same
// lists and scene back byte for byte.
TEST(EditRigLines, ActorLinesKeepTheCharactersOwnClockAsOneStepEach) {
    HiddenViewer boxes;
    show_two_boxes(boxes.s);
    commit_history_step(boxes.s);
    open_control_session(boxes.s.control, nullptr, {});
    const std::string form(kActorForm);
    expect_refused(boxes.s, boxes.w,
                   {{"actor", form},
                    {"actor #1", form},
                    {"actor #9 start 1", "no node is #9"},
                    {"actor #1 start 1", "#1 has no skeleton"}});

    const std::filesystem::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's test models are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(model);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return !s.autorig.running(); }, 60000));
    open_control_session(s.control, nullptr, {});
    commit_history_step(s);
    ASSERT_FALSE(s.scene.clips.empty());
    // The number of clips is also the first clip number out of range: with one clip, "clip 1" is
    // refused with the form.
    const std::string clips = std::to_string(s.scene.clips.size());
    expect_refused(s, w,
                   {{"actor #1 speed 0", form},
                    {"actor #1 speed -2", form},
                    {"actor #1 speed nan", form},
                    {"actor #1 start inf", form},
                    {"actor #1 start -1", form},
                    {"actor #1 start", form},
                    {"actor #1 loop maybe", form},
                    {"actor #1 clip -1", form},
                    {"actor #1 clip " + clips, form},
                    {"actor #1 pace 2", form}});
    EXPECT_EQ(listed(s, w, "list actors"), "one clock: the picked clip\nno actors\n");

    // A clip another skeleton plays is refused by its number as written.
    AnimClip other = s.scene.clips[0];
    // A clip that begins at bone 3 does not belong to the character of #1. It is pushed to the
    // end, so its number is the old count; written as "1.0" for a model of one clip, it must be
    // echoed as "1.0" and not as "1".
    other.first_bone = 3;
    s.scene.clips.push_back(other);
    expect_refused(s, w, {{"actor #1 clip " + clips + ".0", "clip " + clips + ".0 belongs to another character"}});
    // Taken out again before the scene text and the reference to clip 0 are read below, as growing
    // the list may have moved the clips.
    s.scene.clips.pop_back();

    const std::string first = scene_text(s, w);
    const AnimClip& clip = s.scene.clips[0];
    // The second number is one past the last bone: a clip from bone 0 over 19 bones is listed as
    // "bones 0..19".
    const std::string row = "bones " + std::to_string(clip.first_bone) + ".." +
                            std::to_string(clip.first_bone + clip.bone_count) + " clip 0 \"" + clip.name + "\"";
    // The fraction of a clip number is dropped, not rounded: 0.7 plays clip 0. A motion line is
    // stricter and refuses "clip 1.5".
    ASSERT_EQ(apply_batch(s, w, "actor #1 clip 0.7").status, uint32_t(tp::ControlStatus::Ok));
    EXPECT_EQ(listed(s, w, "list actors"), row + " start 0 speed 1 loop\n");
    ASSERT_EQ(s.anim.actor_clocks.size(), 1u);
    EXPECT_FALSE(s.anim.actor_clocks[0].set) << "a clip alone sets no clock";
    const Edited timed = apply_batch(s, w, "actor #1 start 1.5 speed 0.5 loop off");
    ASSERT_EQ(timed.status, uint32_t(tp::ControlStatus::Ok)) << timed.text;
    // A clock that does not loop is listed as "hold".
    const std::string set_list = row + " start 1.5 speed 0.5 hold\n";
    EXPECT_EQ(listed(s, w, "list actors"), set_list);
    EXPECT_TRUE(s.anim.actor_clocks[0].set);
    {
        // The pane plays the character on its clock: at 2.5 s a clip started
        // at 1.5 s at half speed is 0.5 s in.
        s.anim_time = 2.5;
        // The settings are read as the pane would draw them, so this covers the way from the
        // stored clock to the time the character is posed at.
        const wire::RenderSettings pane = pane_render_settings(s, 64, 64);
        ASSERT_GE(pane.actor_count, 1u);
        EXPECT_EQ(pane.actor_clip[0], 0u);
        // (2.5 - 1.5) * 0.5 = 0.5 seconds into the clip. Looping is off, so a clip shorter than
        // that stands at its end, which the minimum allows for.
        EXPECT_NEAR(pane.actor_time[0], std::min(0.5f, clip.duration), 1e-5f);
    }
    ASSERT_EQ(apply_batch(s, w, "actor #1 speed 2").status, uint32_t(tp::ControlStatus::Ok));
    // A later line changes the values it names and merges them into the clock that is there: the
    // speed becomes 2, while the start at 1.5 and the hold stay.
    EXPECT_EQ(listed(s, w, "list actors"), row + " start 1.5 speed 2 hold\n") << "the other values stay";
    ASSERT_EQ(s.anim.actor_clocks.size(), 1u) << "one clock a character";

    // Three actor lines were accepted, so three undos lead back: to speed 0.5, to the clip alone,
    // and to no actors.
    ASSERT_EQ(apply_batch(s, w, "undo").status, uint32_t(tp::ControlStatus::Ok));
    EXPECT_EQ(listed(s, w, "list actors"), set_list);
    ASSERT_EQ(apply_batch(s, w, "undo").status, uint32_t(tp::ControlStatus::Ok));
    EXPECT_EQ(listed(s, w, "list actors"), row + " start 0 speed 1 loop\n");
    ASSERT_EQ(apply_batch(s, w, "undo").status, uint32_t(tp::ControlStatus::Ok));
    EXPECT_EQ(listed(s, w, "list actors"), "one clock: the picked clip\nno actors\n");
    EXPECT_EQ(pane_render_settings(s, 64, 64).actor_count, 0u) << "back on the picked clip's one clock";
    EXPECT_EQ(scene_text(s, w), first);
    // Two redos in one batch bring back the clip and then its clock, but not the speed of 2, so
    // the list must be the one from before that line.
    ASSERT_EQ(apply_batch(s, w, "redo\nredo").status, uint32_t(tp::ControlStatus::Ok));
    EXPECT_EQ(listed(s, w, "list actors"), set_list);

    // A clock given no clip of its own times the clip its character plays.
    ASSERT_EQ(apply_batch(s, w, "undo\nundo").status, uint32_t(tp::ControlStatus::Ok));
    // The next line must start from no actor at all, or the clip listed after it could be one left
    // over from the lines before.
    ASSERT_EQ(listed(s, w, "list actors"), "one clock: the picked clip\nno actors\n");
    ASSERT_EQ(apply_batch(s, w, "actor #1 start 1 speed 1.2").status, uint32_t(tp::ControlStatus::Ok));
    EXPECT_EQ(listed(s, w, "list actors"), row + " start 1 speed 1.2 loop\n");
    DestroyWindow(w);
}

// "joint <bone> mirror" moves the bone's twin to its mirror image: the line
// reports a move and the skin is bound again, though the joint named stays.
TEST(EditRigLines, MirrorMovesTheTwinAndTheSkinFollows) {
    // A small rig built by hand, so that the places before and after the mirroring are known
    // numbers.
    HiddenViewer v;
    ViewerState& s = v.s;
    Scene scene = box_mesh({-1, 0, -0.2f}, {1, 2, 0.2f});
    // Builds a bone whose rest pose is a plain shift from its parent; the rest of the bone keeps
    // its defaults.
    const auto bone = [](const char* name, int32_t parent, Vec3 t) {
        Bone b;
        b.name = name;
        b.parent = parent;
        b.rest.translation = t;
        return b;
    };
    // The hands stand alike about x = 0; the right shoulder does not.
    scene.bones = {bone("root", -1, {0, 1, 0}), bone("upperarm_l", 0, {0.2f, 0.5f, 0}),
                   bone("upperarm_r", 0, {-0.3f, 0.5f, 0}), bone("hand_l", 1, {0.3f, 0, 0}),
                   bone("hand_r", 2, {-0.2f, 0, 0})};
    // Adding the shifts up, the shoulders stand at x = 0.2 and -0.3 and the hands at 0.5 and -0.5.
    std::vector<Mat4> world;
    pose_world_matrices(scene.bones, {}, world);
    // The inverse binds must agree with the rest pose, since joint_at and the refusal checks on
    // joints work with bind places. `world` has one matrix for every bone, in the same order.
    for (size_t i = 0; i < world.size(); ++i) scene.bones[i].inverse_bind = mat4_inverse(world[i]);
    // Every vertex hangs wholly on the root. The weights are crude, but the model then has a skin,
    // so there is something to bind again when a joint moves.
    std::vector<SkinInfluence> influences(scene.positions.size());
    for (SkinInfluence& i : influences) i.bones[0] = 0, i.weights[0] = 1;
    scene.skin = SharedVec<SkinInfluence>(std::move(influences));
    show_model(s, scene);
    commit_history_step(s);
    open_control_session(s.control, nullptr, {});

    // Copied before the line runs, to show afterwards that the joint named in it stayed where it
    // was.
    const Vec3 named = joint_at(s, 1);
    const Edited mirrored = apply_batch(s, v.w, "joint upperarm_l mirror");
    EXPECT_EQ(past_rebind(mirrored.text), "");
    // The left shoulder's 0.2 mirrored about x = 0 is -0.2, so the right one moves in from -0.3.
    EXPECT_NEAR(joint_at(s, 2).x, -0.2f, 1e-4f) << "the right shoulder did not move to the left one's image";
    EXPECT_NEAR(joint_at(s, 1).x, named.x, 1e-6f);
    // Nothing is pumped after the line, so the bind may be running, waiting to start or not yet
    // taken over. Any of the three shows that it was asked for.
    EXPECT_TRUE(s.autorig.running() || s.rig.rebind_pending || s.rig.bind_outstanding) << "the skin is bound again";
    // Refused now that the twin stands at the mirror image. The named joint did not move the first
    // time either, so it is the twin's place that decides.
    EXPECT_EQ(apply_batch(s, v.w, "joint upperarm_l mirror").text, "line 1: the joint stands where it would go\n");
}
