// The rigs of a composed scene's objects: the rig each object's file gives
// it, and the rig card's "Remove skeleton" on a composition of CesiumMan and
// a mesh wearing the rig kept for its file (each object keeps or loses its
// own rig, undo and redo put either back), and on a composition whose
// opened file wears its kept rig (the other objects stay in the scene).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "stores/profile.h"
#include "tarnwick/panels/ids/rig_ids.h"
#include "viewer_window/history/history.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/rig/composition_rigs.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/object_rigs.h"
#include "viewer_window/rig/rig_files.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/rig/skeleton_edits.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/support/test_scenes.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;

constexpr int32_t kComposeWaitMs = 60000;

// The part is held without its type, so the cast relies on it being a Scene; the test reads it
// only for rigs of bones, and after checking that it is not null.
const Scene* rig_part(const NodeRig& rig) { return static_cast<const Scene*>(rig.shared_part.get()); }

// The state is filled in by hand and the paths name no file the test writes, so the outcome rests
// on the path, the kept flag and the rig alone.
TEST(CompositionRigs, EachObjectTakesTheRigItsFileGivesIt) {
    HWND w = ready_viewer_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    s.content_kind = ContentKind::model;
    s.file_path = L"C:\\models\\tetra.glb";
    const Scene read = rigged_tetrahedron();
    // This stands for the opened file's rig as it was read. Its skin id, 41, differs from the
    // revisions given to the models below (77, 78, 90, 91), so the value of a result tells which
    // source the rig came from.
    AsReadRig& as_read = s.rig.as_read;
    as_read.bones = read.bones;
    as_read.skin = read.skin;
    as_read.skin_id = 41;
    as_read.vertex_count = read.positions.size();
    as_read.in_model_pane = true;

    // The scene is taken by value, so the named scenes are copied and stay usable for further
    // rows.
    auto model_of = [](Scene scene) { return std::make_shared<const Scene>(std::move(scene)); };
    Scene painted = read;
    painted.skin_revision = 77;
    Scene extra_bone = read;
    // A third bone makes this list differ from the one read, while the painted scene keeps the
    // same bones and differs in its skin version.
    extra_bone.bones.push_back(read.bones[1]);
    extra_bone.bones.back().name = "extra";
    extra_bone.skin_revision = 78;
    Scene other_rig = read;
    other_rig.skin_revision = 90;
    Scene kept = read;
    kept.skin_revision = 91;

    struct Case {
        const char* name;
        SceneObjectSource object;
        uint8_t kind;
        uint64_t skin;          // the rig's skin version (kind 1)
        size_t bones;           // the rig's bones (kind 1)
    };
    auto object = [&](const wchar_t* path, std::shared_ptr<const Scene> model, bool kept_rig = false) {
        SceneObjectSource o;
        o.path = path;
        o.model = std::move(model);
        o.kept_rig = kept_rig;
        return o;
    };
    SceneObjectSource group;
    group.is_group = true;
    SceneObjectSource light = object(L"", nullptr);
    light.light = PlacedLightSpec{};
    // For the opened file the bones decide: with the bones as read, the object's own skin version
    // stands (77), but with a bone added the rig falls back to the one read, 41 with two bones and
    // not three. A kept rig is not the file's own, so it yields the rig of no bones.
    const Case cases[] = {
        {"a group, of no file", group, kNoRig, 0, 0},
        {"a placed light", light, kNoRig, 0, 0},
        {"the opened file with its weights painted", object(L"C:\\models\\tetra.glb", model_of(painted)), kBonesRig, 77,
         2},
        {"the opened file by another spelling", object(L"c:/MODELS/Tetra.GLB", model_of(painted)), kBonesRig, 77, 2},
        {"the opened file with a bone added", object(L"C:\\models\\tetra.glb", model_of(extra_bone)), kBonesRig, 41,
         2},
        {"another file's own rig", object(L"C:\\models\\other.glb", model_of(other_rig)), kBonesRig, 90, 2},
        {"another file wearing its kept rig", object(L"C:\\models\\other.obj", model_of(kept), true), kNoBonesRig, 0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One object at a time, so the single rig returned belongs to this row.
        s.objects = {c.object};
        const std::vector<NodeRig> rigs = file_rigs(s);
        ASSERT_EQ(rigs.size(), 1u);
        EXPECT_EQ(rigs[0].kind, c.kind);
        EXPECT_EQ(rigs[0].flag, 0) << "no file rig is a kept rig";
        // The rows without bones expect no part to compare.
        if (c.kind != kBonesRig) continue;
        ASSERT_TRUE(rig_part(rigs[0]));
        EXPECT_EQ(rigs[0].value, c.skin);
        EXPECT_EQ(rig_part(rigs[0])->skin_revision, c.skin);
        EXPECT_EQ(rig_part(rigs[0])->bones.size(), c.bones);
    }

    // The rig of no bones takes a kept rig off; the flag goes with it.
    s.objects = {object(L"C:\\models\\other.obj", model_of(kept), true), object(L"C:\\models\\b.obj", model_of(kept))};
    // Both objects now share one model, but only the first is flagged as wearing a kept rig, so
    // the same bones count as foreign to one and as the file's own to the other.
    s.objects[1].model = s.objects[0].model;
    const std::shared_ptr<const Scene> shared = s.objects[0].model;
    std::vector<NodeRig> rigs = file_rigs(s);
    // The first object must receive a new model without bones; stripping the shared one in place
    // would take the rig from the second object too.
    ASSERT_TRUE(apply_object_rigs(s.objects, rigs));
    EXPECT_FALSE(s.objects[0].kept_rig);
    EXPECT_TRUE(s.objects[0].model->bones.empty());
    EXPECT_TRUE(s.objects[0].model->skin.empty());
    EXPECT_TRUE(s.objects[0].model->clips.empty());
    EXPECT_EQ(s.objects[1].model, shared) << "an object that wears its file's rig keeps its model";
    EXPECT_EQ(shared->bones.size(), 2u) << "the shared model itself is left as it was";
    // The rigs are worked out again from the changed objects, so false shows that applying them a
    // second time is a no-op.
    EXPECT_FALSE(apply_object_rigs(s.objects, file_rigs(s))) << "nothing differs now";
    s.objects.clear();
    DestroyWindow(w);
}

// The window's scene of two objects once its composition is adopted.
bool composed(ViewerState& s, uint64_t after) {
    // The count passed in must be read before the action that composes. Read afterwards, it might
    // already include the new scene, and the wait would run out.
    return pump_until([&] { return s.composition.adopted_count > after && !composition_in_flight(s); },
                      kComposeWaitMs);
}

// The tetrahedron at `model` wears a two-bone rig kept for its file.
void keep_rig_for(const fs::path& model) {
    // A failed ASSERT leaves just this function, so callers check HasFatalFailure before they go
    // on.
    HWND w = window_showing(model);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(apply_rig_asset(s.scene, s.rig, two_bone_rig(s.scene)));
    // The rig is put on the scene first, because the record saved is built from the window's
    // state.
    ASSERT_TRUE(save_rig(s.rig, s.rig_record_writers, kept_rig_record(s)));
    DestroyWindow(w);
    // The record has to be written before another window opens the file and looks for its kept
    // rig.
    ASSERT_TRUE(writes_settled());
}

TEST(CompositionRigs, RemovingTheSkeletonOfAComposedSceneGivesEachObjectItsFilesRig) {
    const fs::path man = cesium_man();
    if (man.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path tetra = dir.path() / "tetra.obj";
    write_tetrahedron_obj(tetra);
    // The profile is created before this call, so the record is saved and later looked up under
    // the same one.
    keep_rig_for(tetra);
    if (HasFatalFailure()) return;

    HWND w = window_showing(man);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    // A copy from before the mesh is added, since composing replaces the bones of the shown scene.
    const std::vector<Bone> man_bones = s.scene.bones;
    ASSERT_FALSE(man_bones.empty());
    EXPECT_FALSE(composition_rigs_changed(s)) << "the opened file alone";

    uint64_t adopted = s.composition.adopted_count;
    ASSERT_TRUE(add_scene_object_path(s, w, tetra.wstring(), PendingAdd{}));
    ASSERT_TRUE(pump_until([&] { return s.objects.size() == 2 && !composition_in_flight(s); }, kComposeWaitMs))
        << s.panel_notice;
    ASSERT_TRUE(s.objects[1].kept_rig) << "the added mesh wears the rig kept for it";
    ASSERT_EQ(s.objects[1].effective_model().bones.size(), 2u);
    // The composed skeleton holds the bones of both objects: CesiumMan's and the two of the kept
    // rig.
    ASSERT_EQ(s.scene.bones.size(), man_bones.size() + 2);
    const size_t man_vertices = s.objects[0].effective_model().positions.size();
    EXPECT_TRUE(composition_rigs_changed(s));
    EXPECT_TRUE(rig_differs_from_kept(s));
    // The baseline is taken after the add, so the later comparison counts the removal alone.
    const size_t steps = s.undo_steps.size();

    // The kept rig comes off the mesh; CesiumMan keeps his skeleton.
    auto rigs_as_removed = [&](const char* when) {
        SCOPED_TRACE(when);
        // The object's own model must match bone for bone, while the composed scene is compared
        // with the looser same_skeleton further down.
        EXPECT_TRUE(same_bone_lists(s.objects[0].effective_model().bones, man_bones));
        EXPECT_TRUE(s.objects[1].effective_model().bones.empty());
        EXPECT_FALSE(s.objects[1].kept_rig);
        // The composition places the skeleton: its names and parents are
        // the file's.
        EXPECT_TRUE(same_skeleton(s.scene.bones, man_bones));
        // The tetrahedron has 4 vertices, so the sum shows that the mesh lost its rig but not its
        // place in the scene.
        EXPECT_EQ(s.scene.positions.size(), man_vertices + 4) << "both objects are in the scene";
        EXPECT_FALSE(composition_rigs_changed(s));
    };
    adopted = s.composition.adopted_count;
    // One action drops the rig from the objects, recomposes the scene and forgets the stored
    // record; the checks below take these in turn.
    ASSERT_TRUE(apply_panel_action_itself(s, w, rig_ids::kRemoveSkeleton));
    ASSERT_TRUE(composed(s, adopted));
    rigs_as_removed("removed");
    EXPECT_EQ(s.undo_steps.size(), steps + 1) << "the removal is one step";
    EXPECT_EQ(s.rig.bind_flags[1], 1) << "rigid binding, as at the start";
    EXPECT_TRUE(s.rig.reaches.empty());
    // The record is looked up only after the pending writes have ended, or it could still be
    // found.
    ASSERT_TRUE(writes_settled());
    RigAsset stored;
    EXPECT_FALSE(read_document_for(rig_record_name(tetra.wstring(), RigFile::Kept), stored, rig_record_codec()))
        << "the mesh's kept rig is forgotten";

    adopted = s.composition.adopted_count;
    // Undo recomposes as well, so the count is read again before it and the result is checked
    // after the new scene is adopted.
    ASSERT_TRUE(undo_step(s, w));
    ASSERT_TRUE(composed(s, adopted));
    // The flag and the bones must come back together: with the flag missing, the restored rig
    // would pass for the file's own.
    EXPECT_TRUE(s.objects[1].kept_rig);
    EXPECT_EQ(s.objects[1].effective_model().bones.size(), 2u) << "undo puts the kept rig back";
    EXPECT_TRUE(same_bone_lists(s.objects[0].effective_model().bones, man_bones));
    EXPECT_EQ(s.scene.bones.size(), man_bones.size() + 2);

    adopted = s.composition.adopted_count;
    ASSERT_TRUE(redo_step(s, w));
    ASSERT_TRUE(composed(s, adopted));
    rigs_as_removed("redone");

    // A bone given to the composed scene itself: the composition's own rig
    // comes back.
    Bone extra = s.scene.bones.back();
    extra.name = "extra";
    extra.parent = 0;
    // The bone goes into the shown scene alone and no object's model has it, so composing again
    // from the objects is enough to lose it.
    s.scene.bones.push_back(extra);
    ASSERT_TRUE(composition_rigs_changed(s));
    adopted = s.composition.adopted_count;
    ASSERT_TRUE(apply_panel_action_itself(s, w, rig_ids::kRemoveSkeleton));
    ASSERT_TRUE(composed(s, adopted));
    rigs_as_removed("the composition's bone removed");
    DestroyWindow(w);
}

// The roles are swapped here: the mesh with the kept rig is the opened file and CesiumMan is the
// added object, so going back to the opened file alone would lose him.
TEST(CompositionRigs, RemovingTheOpenedFilesKeptRigKeepsTheOtherObjectsInTheScene) {
    const fs::path man = cesium_man();
    if (man.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path tetra = dir.path() / "tetra.obj";
    write_tetrahedron_obj(tetra);
    keep_rig_for(tetra);
    if (HasFatalFailure()) return;

    HWND w = window_showing(tetra);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_EQ(s.scene.bones.size(), 2u) << "the kept rig is worn when the file opens";
    ASSERT_TRUE(add_scene_object_path(s, w, man.wstring(), PendingAdd{}));
    ASSERT_TRUE(pump_until([&] { return s.objects.size() == 2 && !composition_in_flight(s); }, kComposeWaitMs))
        << s.panel_notice;
    // His bones are taken from his own object, because the shown scene also holds the two of the
    // mesh.
    const std::vector<Bone> man_bones = s.objects[1].effective_model().bones;
    ASSERT_FALSE(man_bones.empty());
    const size_t vertices = s.scene.positions.size();
    // More than 4 vertices means the scene holds more than the tetrahedron, which gives the equal
    // count after the removal its meaning.
    ASSERT_GT(vertices, 4u);
    EXPECT_TRUE(composition_rigs_changed(s)) << "the opened file's object wears a rig its file does not have";

    ASSERT_TRUE(apply_panel_action_itself(s, w, rig_ids::kRemoveSkeleton));
    ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, kComposeWaitMs));
    EXPECT_EQ(s.scene.positions.size(), vertices) << "CesiumMan is still in the scene";
    EXPECT_TRUE(s.objects[0].effective_model().bones.empty()) << "the opened mesh is bare again";
    EXPECT_TRUE(same_bone_lists(s.objects[1].effective_model().bones, man_bones));
    // With the mesh bare, the composed skeleton consists of CesiumMan's bones alone.
    EXPECT_TRUE(same_skeleton(s.scene.bones, man_bones));
    // The scene still has bones, but they are the ones his file gives him, so they do not count as
    // a rig that can be removed.
    EXPECT_FALSE(can_leave_rig(s)) << "nothing is left to remove";
    ASSERT_TRUE(writes_settled());
    RigAsset stored;
    EXPECT_FALSE(read_document_for(rig_record_name(tetra.wstring(), RigFile::Kept), stored, rig_record_codec()));
    DestroyWindow(w);
}

}  // namespace
