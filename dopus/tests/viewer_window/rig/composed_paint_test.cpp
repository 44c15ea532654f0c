// Weight painting on a composed scene in a live window: the painted weights
// are the shown scene's, while every object keeps its own model as it was
// read, so a composition that lands during painting must carry them over to
// the composed scene's parts.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/anim/pose_edit.h"
#include "tarnwick/composition/objects/composed_parts.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/rig/joint_points.h"
#include "viewer_window/rig/posing.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/rig/weight_paint_window.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/tasks/paint_workers.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;

// The sum is made in size_t, so a large first and count cannot wrap in 32 bits and slip past the
// bound. A range that does not fit gives an empty list.
std::vector<SkinInfluence> skin_range(const Scene& s, uint32_t first, uint32_t count) {
    if (size_t(first) + count > s.skin.size()) return {};
    return {s.skin.begin() + first, s.skin.begin() + first + count};
}

// Sizes are compared first because memcmp reads a.size() elements from both lists. The comparison
// is of bytes, so a weight that differs in its last bit counts as changed.
bool same_skin(const std::vector<SkinInfluence>& a, const std::vector<SkinInfluence>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(SkinInfluence)) == 0;
}

// Adding finishes while messages are pumped, so success needs both a longer object list and no
// composition in flight; the list alone could grow before the scene is rebuilt. A refused add or a
// minute without both gives false.
bool add_and_compose(ViewerState& s, HWND w, const fs::path& model) {
    const size_t before = s.objects.size();
    if (!add_scene_object_path(s, w, model.wstring(), PendingAdd{})) return false;
    return pump_until([&] { return s.objects.size() > before && !composition_in_flight(s); }, 60000);
}

// The character's part of the shown scene (the first part with bones).
bool character_part(const ViewerState& s, ComposedPart& out) {
    // On failure out is left as it was, so callers assert the result before they use its vertex
    // and bone offsets.
    const std::vector<ComposedPart> parts = composed_parts(s.scene, s.objects);
    if (parts.empty()) return false;
    out = parts.front();
    return true;
}

TEST(ComposedPaint, WeightsPaintedOnAComposedSceneStayWhenAModelIsAdded) {
    const fs::path man = cesium_man();
    if (man.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path tetra = dir.path() / "tetra.obj";
    write_tetrahedron_obj(tetra);
    HWND w = window_showing(man);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(add_and_compose(s, w, tetra)) << s.panel_notice;
    ASSERT_EQ(s.objects.size(), 2u);
    ComposedPart part;
    ASSERT_TRUE(character_part(s, part));
    // The stroke paints on first_bone + 1, which belongs to this character only if it has at least
    // two bones.
    ASSERT_GT(part.bone_count, 1u);

    ASSERT_TRUE(enter_weight_paint(s, w));
    // The surface a stroke works on becomes ready while messages are pumped, so painting waits
    // until it has been taken.
    ASSERT_TRUE(pump_until([&] { return take_ready_paint_surface(s) != nullptr; }, 30000));
    // A copy, since the stroke changes the skin of the shown scene; undo is compared with it at
    // the end.
    const std::vector<SkinInfluence> read = skin_range(s.scene, part.first_vertex, part.vertex_count);
    s.painting.hand.bone = int32_t(part.first_bone + 1);
    s.painting.hand.brush.weight = 1;
    s.painting.hand.brush.strength = 1;
    // The stroke's single point is the character's own first vertex, so there is something of the
    // character for it to touch.
    const Vec3 at[] = {s.scene.positions[part.first_vertex]};
    ASSERT_GT(paint_stroke(s, at, 0.5f).touched, 0u);
    const std::vector<SkinInfluence> painted = skin_range(s.scene, part.first_vertex, part.vertex_count);
    // Without this check the later comparison with the painted weights would also pass if the
    // stroke had changed nothing.
    ASSERT_FALSE(same_skin(painted, read)) << "the stroke changed weights";

    // Another model beside them: the character's weights are the painted ones.
    ASSERT_TRUE(add_and_compose(s, w, tetra)) << s.panel_notice;
    ASSERT_EQ(s.objects.size(), 3u);
    ComposedPart after;
    // The part is looked up again because its offsets belong to one composition, and the new scene
    // may place the character's vertices elsewhere.
    ASSERT_TRUE(character_part(s, after));
    EXPECT_EQ(after.vertex_count, part.vertex_count);
    EXPECT_TRUE(same_skin(skin_range(s.scene, after.first_vertex, after.vertex_count), painted))
        << "the weights painted before the model was added";
    EXPECT_TRUE(s.weight_painting);
    // The bone in hand is an index into the composed scene, so it is checked against the new
    // first_bone, not the old one.
    EXPECT_EQ(s.painting.hand.bone, int32_t(after.first_bone + 1));
    EXPECT_EQ(s.painting.painter.undo_depth(), 1u) << "the character kept its place: its stroke can be undone";
    // The new scene needs a paint surface of its own before the stroke can be undone.
    ASSERT_TRUE(pump_until([&] { return take_ready_paint_surface(s) != nullptr; }, 30000));
    ASSERT_TRUE(undo_paint_stroke(s));
    // Undo gives back the weights as read, in the rebuilt scene, so the step recorded before the
    // composition still finds the right vertices.
    EXPECT_TRUE(same_skin(skin_range(s.scene, after.first_vertex, after.vertex_count), read));
    DestroyWindow(w);
    // Pending writes must end before the profile and the temporary folder go out of scope.
    ASSERT_TRUE(writes_settled());
}

// The four slots are summed because a bone may fill more than one: bones {5, 5, 0, 0} with weights
// {0.25, 0.25, 0.5, 0} give 0.5 for bone 5. An unused slot has weight 0 and adds nothing.
float weight_on(const SkinInfluence& in, uint32_t bone) {
    float w = 0;
    for (size_t k = 0; k < 4; ++k)
        if (in.bones[k] == bone) w += in.weights[k];
    return w;
}

// Two characters; the second one's weights are painted, then the first
// leaves: the second's vertices and bones move up, and its weights, its
// bone in hand and its locks go with them.
TEST(ComposedPaint, WeightsFollowTheirBonesWhenAnEarlierCharacterLeaves) {
    const fs::path man = cesium_man();
    if (man.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(man);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(add_and_compose(s, w, man)) << s.panel_notice;
    ASSERT_EQ(s.objects.size(), 2u);
    const std::vector<ComposedPart> parts = composed_parts(s.scene, s.objects);
    // The same model twice gives an even number of parts, the first half belonging to the first
    // character, so the middle index is the second one's first part: of two parts, parts[1].
    ASSERT_EQ(parts.size() % 2, 0u);
    const ComposedPart second = parts[parts.size() / 2];
    // A first bone above 0 means that removing the earlier character really shifts the indices;
    // otherwise the test would prove nothing.
    ASSERT_GT(second.first_bone, 0u);
    ASSERT_GT(second.bone_count, 2u);

    ASSERT_TRUE(enter_weight_paint(s, w));
    ASSERT_TRUE(pump_until([&] { return take_ready_paint_surface(s) != nullptr; }, 30000));
    const uint32_t bone = second.first_bone + 1;
    ASSERT_TRUE(pick_painted_bone(s, w, bone));
    // The lock sits on a different bone from the one in hand, so the two are followed separately;
    // this is why more than two bones are required above.
    ASSERT_TRUE(flip_bone_lock(s, w, second.first_bone + 2));
    s.painting.hand.brush.weight = 1;
    s.painting.hand.brush.strength = 1;
    const Vec3 at[] = {s.scene.positions[second.first_vertex]};
    ASSERT_GT(paint_stroke(s, at, 0.5f).touched, 0u);
    const std::vector<SkinInfluence> painted = skin_range(s.scene, second.first_vertex, second.vertex_count);

    // The object list is changed directly, so the shown scene still holds both characters until
    // the composition below is adopted.
    s.objects.erase(s.objects.begin());
    // The count is read before composing: a wait on "nothing in flight" alone could not tell the
    // new scene from the old one.
    const uint64_t adopted = s.composition.adopted_count;
    ASSERT_TRUE(compose_and_adopt(s, w, nullptr));
    ASSERT_TRUE(pump_until([&] { return s.composition.adopted_count > adopted && !composition_in_flight(s); }, 60000));
    ComposedPart now;
    ASSERT_TRUE(character_part(s, now));
    ASSERT_EQ(now.first_bone, 0u);
    ASSERT_EQ(now.vertex_count, second.vertex_count);
    const std::vector<SkinInfluence> moved = skin_range(s.scene, now.first_vertex, now.vertex_count);
    ASSERT_EQ(moved.size(), painted.size());
    size_t differ = 0, on_bone = 0;
    for (size_t v = 0; v < moved.size(); ++v) {
        // Counts vertices that carry the painted bone, so that zero differences cannot come from a
        // skin without any weight on it.
        if (weight_on(painted[v], bone) > 0) ++on_bone;
        // A byte comparison would fail here, since the stored bone indices change. Bone b is
        // matched with first_bone + b instead: if the second character began at bone 19, its old
        // weight on bone 20 must now be on bone 1.
        for (uint32_t b = 0; b < second.bone_count; ++b)
            if (weight_on(moved[v], b) != weight_on(painted[v], second.first_bone + b)) ++differ;
    }
    EXPECT_GT(on_bone, 0u);
    EXPECT_EQ(differ, 0u) << "every weight on the same bone of the same character";
    // The bone in hand was first_bone + 1, and first_bone is now 0.
    EXPECT_EQ(s.painting.hand.bone, 1);
    // The locks hold one entry per bone of the scene, so the list shrinks with it and the lock set
    // on first_bone + 2 is found at index 2.
    ASSERT_EQ(s.painting.hand.locks.size(), s.scene.bones.size());
    EXPECT_EQ(s.painting.hand.locks[2], 1);
    EXPECT_EQ(s.painting.painter.undo_depth(), 0u) << "the stroke named the vertices of the scene before";
    EXPECT_TRUE(s.weight_painting);
    DestroyWindow(w);
    ASSERT_TRUE(writes_settled());
}

}  // namespace

namespace {

// Sent once, this action starts a pose session, and sent again it ends it; the test below does
// both.
constexpr int32_t kPoseCard = 423;

// Returns the poses of the whole clip, so it equals edit.pose only when the clip holds exactly one
// pose per bone. No current clip, or an index past the list, gives an empty result.
std::vector<BonePose> shown_clip_keys(const ViewerState& s) {
    if (s.current_clip < 0 || size_t(s.current_clip) >= s.scene.clips.size()) return {};
    const AnimClip& c = s.scene.clips[size_t(s.current_clip)];
    return {c.poses.begin(), c.poses.end()};
}

bool same_pose(const std::vector<BonePose>& a, const std::vector<BonePose>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(BonePose)) == 0;
}

// A character posed on the pose card keeps its pose when a model is added
// beside it; with a second character the pose grows by the newcomer's rest
// pose, and the selected joint stays selected; when that character leaves
// the pose is cut again. The pose clip stays shown after posing ends.
TEST(ComposedPose, ThePoseStaysShownWhenModelsAreAdded) {
    const fs::path man = cesium_man();
    if (man.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path tetra = dir.path() / "tetra.obj";
    write_tetrahedron_obj(tetra);
    HWND w = window_showing(man);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(add_and_compose(s, w, tetra)) << s.panel_notice;
    ASSERT_TRUE(apply_panel_action(s, w, kPoseCard));
    ASSERT_TRUE(s.pose_session.active);
    const size_t bones = s.scene.bones.size();
    ASSERT_GT(bones, 3u);
    // A reference into the window's state, so the checks after each composition see what that
    // composition did to the edit.
    PoseEdit& edit = s.handles.pose.edit;
    ASSERT_EQ(edit.pose.size(), bones);
    // The values are the sine and cosine of 22.5 degrees, a unit quaternion that turns bone 2 by
    // 45 degrees about z. A pose unlike the rest pose is needed to tell a kept pose from a reset
    // one.
    ASSERT_TRUE(edit.set_rotation(2, Vec4{0, 0, 0.3826834f, 0.9238795f}));
    after_pose_edit(s, w);
    edit.selected = 2;
    ASSERT_TRUE(pose_clip_shown(s));
    // A copy taken before any further model arrives; the later steps compare both the edit and the
    // shown clip with it.
    const std::vector<BonePose> posed = edit.pose;
    ASSERT_TRUE(same_pose(shown_clip_keys(s), posed));

    ASSERT_TRUE(add_and_compose(s, w, tetra)) << s.panel_notice;
    EXPECT_TRUE(s.pose_session.active);
    EXPECT_TRUE(same_pose(edit.pose, posed));
    EXPECT_EQ(edit.selected, 2);
    EXPECT_TRUE(pose_clip_shown(s)) << "the composed scene shows the pose clip";
    EXPECT_TRUE(same_pose(shown_clip_keys(s), posed));

    ASSERT_TRUE(add_and_compose(s, w, man)) << s.panel_notice;
    // The tetrahedra bring no bones, so two CesiumMen give exactly twice the count.
    ASSERT_EQ(s.scene.bones.size(), 2 * bones);
    ASSERT_EQ(edit.pose.size(), 2 * bones);
    // The newcomer's bones come after the existing ones, so the first half must still be the posed
    // character, byte for byte.
    EXPECT_TRUE(same_pose({edit.pose.begin(), edit.pose.begin() + long(bones)}, posed));
    for (size_t b = bones; b < 2 * bones; ++b) {
        // One component each of rotation and translation stands for the rest pose of the
        // newcomer's bones.
        EXPECT_EQ(edit.pose[b].rotation.w, s.scene.bones[b].rest.rotation.w) << b;
        EXPECT_EQ(edit.pose[b].translation.y, s.scene.bones[b].rest.translation.y) << b;
    }
    EXPECT_EQ(edit.selected, 2);
    EXPECT_TRUE(pose_clip_shown(s));
    EXPECT_TRUE(same_pose(shown_clip_keys(s), edit.pose));

    // The second character leaves with its joint held: the pose is cut.
    edit.selected = int32_t(bones + 2);
    // He was added last, so removing the last object takes him and leaves the posed character's
    // bones at the same indices.
    s.objects.pop_back();
    const uint64_t adopted = s.composition.adopted_count;
    ASSERT_TRUE(compose_and_adopt(s, w, nullptr));
    ASSERT_TRUE(pump_until([&] { return s.composition.adopted_count > adopted && !composition_in_flight(s); }, 60000));
    ASSERT_EQ(s.scene.bones.size(), bones);
    EXPECT_TRUE(same_pose(edit.pose, posed));
    EXPECT_EQ(edit.selected, -1);
    EXPECT_TRUE(same_pose(shown_clip_keys(s), posed));

    // Posing ended, the pose clip still shown: a model added keeps it shown.
    ASSERT_TRUE(apply_panel_action(s, w, kPoseCard));
    // From here no session is active to carry the pose over, so the clip itself has to survive the
    // next composition.
    ASSERT_FALSE(s.pose_session.active);
    ASSERT_TRUE(pose_clip_shown(s));
    ASSERT_TRUE(add_and_compose(s, w, tetra)) << s.panel_notice;
    EXPECT_TRUE(pose_clip_shown(s));
    EXPECT_TRUE(same_pose(shown_clip_keys(s), posed));
    DestroyWindow(w);
    ASSERT_TRUE(writes_settled());
}

}  // namespace

// A skinned figure moved beside another object: its body is drawn where
// the move puts it (the skinning applies its node's pending transform), and
// the joints the pane marks and the look draws stand there with it.
TEST(ComposedPose, TheJointsOfAMovedFigureMoveWithItsBody) {
    const fs::path man = cesium_man();
    if (man.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path tetra = dir.path() / "tetra.obj";
    write_tetrahedron_obj(tetra);
    HWND w = window_showing(man);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(add_and_compose(s, w, tetra)) << s.panel_notice;
    std::vector<Mat4> before, after;
    // Matrices are taken before and after the move and compared joint by joint, which works
    // because a move leaves the number and order of the bones alone.
    bone_points(s, before);
    ASSERT_FALSE(before.empty());
    const tarnwick::dopus::testing::Edited e = tarnwick::dopus::testing::apply_batch(s, w, "obj.#1.t = 1.2 0 0");
    ASSERT_EQ(e.status, uint32_t(platform::ControlStatus::Ok)) << e.text;
    // This wait asks only that nothing is in flight, so it also passes at once if the move starts
    // no composition.
    ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, 60000));
    bone_points(s, after);
    ASSERT_EQ(after.size(), before.size());
    for (size_t b = 0; b < before.size(); ++b) {
        const Vec3 p = before[b].translation(), q = after[b].translation();
        // The move must be applied exactly once: a shift of 0 would mean the marks stayed behind,
        // and 2.4 that the transform was counted twice.
        EXPECT_NEAR(q.x - p.x, 1.2f, 1e-3f) << "joint " << b;
        EXPECT_NEAR(q.y - p.y, 0.0f, 1e-3f) << "joint " << b;
        EXPECT_NEAR(q.z - p.z, 0.0f, 1e-3f) << "joint " << b;
    }
    DestroyWindow(w);
}
