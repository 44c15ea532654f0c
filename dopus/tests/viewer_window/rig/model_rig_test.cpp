// The rig of the shown model: which of the kept rig, the override rig and
// the rig file applies when a model is adopted, what is written back as the
// kept ("rig-") or the override side file, the earlier skeletons kept, and
// the kept rig of an opened model without a skeleton read back from the
// store in a live window, by a plain open and by a bare one.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "services/log_capture.h"
#include "stores/profile.h"
#include "tarnwick/rig/rig_file.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/rig_files.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/rig/weight_paint_window.h"
#include "viewer_window/support/test_scenes.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;

// `Shown` only stores this path in the state and loads nothing from it; the tests that open a real
// model write one to a temporary folder.
const std::wstring kModel = L"C:\\models\\tetra.obj";

// A window whose state shows `scene` as the model at kModel, as adopted.
struct Shown {
    // The order of these two members matters: `s` is looked up from `w`, so the window must be
    // made first.
    HWND w = ready_viewer_window();
    ViewerState& s = *viewer_state_of(w);
    // Puts the scene straight into the state without opening a file. No rig is applied until
    // `adopt` is called, so a test can choose the side files first.
    explicit Shown(Scene scene) {
        s.scene = std::move(scene);
        s.content_kind = ContentKind::model;
        s.file_path = kModel;
    }
    ~Shown() { DestroyWindow(w); }
    // The digest comes from the positions of the scene as shown; a rig made for another mesh is
    // told apart by it.
    void adopt(SideRigBlock side) {
        side.model_path = kModel;
        adopt_model_rig(s.content_kind == ContentKind::model, s.file_path, s.scene, s.rig, std::move(side),
                        position_digest(s.scene));
    }
};

TEST(ModelRig, TheOwnFileTheKeptRigOrNeitherApplies) {
    const Scene mesh = tetrahedron();
    const RigAsset good = two_bone_rig(mesh);
    RigAsset other_mesh = good;
    // Flips the lowest bit of the digest and leaves the rest alone, so a refusal of this rig can
    // only come from the mesh check.
    other_mesh.mesh_digest ^= 1;
    RigAsset from_file = good;
    // The name of the second bone is the one difference from `good`, which lets the checks tell
    // which of the two rigs was applied.
    from_file.bones[1].name = "file_tip";
    struct Case {
        const char* name;
        std::optional<RigAsset> kept, file;
        bool in_sync, file_newer;
        const char* tip;  // the second bone's name after the restore, or null for no rig
        // Two separate things: whether the file's path is remembered, and whether a snapshot of
        // its content is held to compare the rig with.
        bool file_recorded, snapshot;
    };
    // The kept rig wins unless the file is newer and fits the mesh. In "a newer file of another
    // mesh" the digest differs, so "tip" stays although the file is newer; its path is still
    // recorded, but there is no snapshot. A snapshot is expected only where the applied rig equals
    // the file's: it was taken from the file, or the two are in sync.
    const Case cases[] = {
        {"kept only", good, std::nullopt, false, false, "tip", false, false},
        {"kept and an older file", good, from_file, false, false, "tip", true, false},
        {"kept and an older file equal to it", good, good, true, false, "tip", true, true},
        {"kept and a newer file", good, from_file, false, true, "file_tip", true, true},
        {"a newer file of another mesh", good, other_mesh, false, true, "tip", true, false},
        {"a file alone", std::nullopt, from_file, false, false, "file_tip", true, true},
        {"a kept rig one digest off", other_mesh, std::nullopt, false, false, nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, so no rig or file record carries over from the case before.
        Shown shown(mesh);
        SideRigBlock side;
        side.kept = c.kept;
        side.own_file = c.file;
        if (c.file) side.own_file_path = L"C:\\models\\tetra.twrig";
        side.in_sync = c.in_sync;
        side.file_newer = c.file_newer;
        shown.adopt(side);
        const ViewerState& s = shown.s;
        if (c.tip) {
            ASSERT_EQ(s.scene.bones.size(), 2u);
            EXPECT_EQ(s.scene.bones[1].name, c.tip);
            ASSERT_EQ(s.rig.reaches.size(), 2u);
            // The reach and the cleared flag below come from the rig, so they show that more than
            // its bones was restored. Without a rig the reaches are empty and the same flag is 1.
            EXPECT_EQ(s.rig.reaches[0].values[0], 1.5f);
            EXPECT_EQ(s.rig.bind_flags[1], 0) << "the rig's rigid flag";
            EXPECT_EQ(s.rig.source, 4);
            // The scene from before the rig is held as well, and it has no bones.
            ASSERT_TRUE(s.rig.pre_rig);
            EXPECT_TRUE(s.rig.pre_rig->bones.empty());
        } else {
            EXPECT_TRUE(s.scene.bones.empty());
            EXPECT_TRUE(s.rig.reaches.empty());
            EXPECT_EQ(s.rig.bind_flags[1], 1);
        }
        EXPECT_EQ(!s.rig.file.path.empty(), c.file_recorded);
        EXPECT_EQ(s.rig.file.snapshot.valid, c.snapshot);
        if (c.snapshot) { EXPECT_TRUE(rig_matches_file(s)); }
    }
}

TEST(ModelRig, AModelWithItsOwnSkeletonTakesOnlyWeightsAndWritesTheOverrideRig) {
    tw_test::Profile profile;
    Shown shown(rigged_tetrahedron());
    ViewerState& s = shown.s;
    shown.adopt({});
    RigAsset weights = current_rig_asset(s);
    // Gives every vertex wholly to bone 1, a value easily recognised in the scene and in the
    // stored record further down.
    for (SkinInfluence& i : weights.influences) i = SkinInfluence{{1, 0, 0, 0}, {1, 0, 0, 0}};
    RigAsset renamed = weights;
    // Each of the three refused rigs breaks one condition: a bone name that differs from the
    // model's, an influence on index 2, past the last bone, and one influence fewer than the mesh
    // needs.
    renamed.bones[1].name = "other";
    RigAsset past_bones = weights;
    past_bones.influences[0].bones[0] = 2;
    RigAsset short_skin = weights;
    short_skin.influences.pop_back();
    for (const RigAsset* refused : {&renamed, &past_bones, &short_skin})
        EXPECT_FALSE(apply_override_rig(s.rig, s.scene, *refused));
    // Read after the refused attempts, so the change of revision checked below is due to the
    // accepted rig alone.
    const uint64_t skin_id = s.scene.skin_revision;
    ASSERT_TRUE(apply_override_rig(s.rig, s.scene, weights));
    EXPECT_NE(s.scene.skin_revision, skin_id);
    EXPECT_EQ(s.scene.skin[0].bones[0], 1);
    EXPECT_EQ(s.scene.clips.size(), 1u) << "the clips stay";

    EXPECT_FALSE(kept_rig_due(s));
    EXPECT_FALSE(save_rig(s.rig, s.rig_record_writers, kept_rig_record(s)))
        << "no kept rig for a model that brings its skeleton";
    // Painted weights of a model with its own skeleton go to the override record. The write
    // finishes later, so it is waited for before the store is read.
    commit_painted_weights(s, shown.w);
    ASSERT_TRUE(writes_settled());
    RigAsset stored;
    // This read has to fail: it shows that nothing was stored under the kept name.
    EXPECT_FALSE(read_document_for(rig_record_name(kModel, RigFile::Kept), stored, rig_record_codec()));
    ASSERT_TRUE(read_document_for(rig_record_name(kModel, RigFile::Override), stored, rig_record_codec()));
    EXPECT_EQ(stored.influences[0].bones[0], 1);
}

TEST(ModelRig, AMeshWithoutSkeletonKeepsItsRigInTheKeptSideFile) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path model = dir.path() / "tetra.obj";
    write_tetrahedron_obj(model);
    RigAsset rig;
    {
        // The first window lives only in this block. It is gone and its writes are finished before
        // the second one opens, so the rig found there must come from the store.
        HWND w = window_showing(model);
        ASSERT_TRUE(w);
        ViewerState& s = *viewer_state_of(w);
        EXPECT_TRUE(s.scene.bones.empty());
        EXPECT_FALSE(save_rig(s.rig, s.rig_record_writers, kept_rig_record(s))) << "nothing to keep without bones";
        // Built from the scene as loaded, so that its digest matches when the same file is opened
        // again.
        rig = two_bone_rig(s.scene);
        ASSERT_TRUE(apply_rig_asset(s.scene, s.rig, rig));
        EXPECT_TRUE(kept_rig_due(s));
        ASSERT_TRUE(save_rig(s.rig, s.rig_record_writers, kept_rig_record(s)));
        DestroyWindow(w);
    }
    ASSERT_TRUE(writes_settled());
    ASSERT_TRUE(fs::exists(profile.roaming() / rig_record_name(model.wstring(), RigFile::Kept)));
    // `rfind` with position 0 looks only at the start, so a result of 0 means the name begins with
    // "rig-".
    EXPECT_EQ(rig_record_name(model.wstring(), RigFile::Kept).rfind(L"rig-", 0), 0u);

    HWND w = window_showing(model);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_EQ(s.scene.bones.size(), 2u) << "the kept rig is applied when the model opens";
    EXPECT_EQ(s.scene.bones[1].name, "tip");
    ASSERT_EQ(s.rig.reaches.size(), 2u);
    EXPECT_EQ(s.rig.reaches[1].values[0], 2.0f);
    EXPECT_TRUE(rig_file_savable(s));

    // An added copy of the same mesh gets it too, one with bones does not.
    Scene added = s.rig.pre_rig ? *s.rig.pre_rig : Scene{};
    // The scene from before the rig has the same positions and no bones, which is what the kept
    // rig needs in order to match.
    ASSERT_TRUE(added.bones.empty());
    EXPECT_TRUE(added_model_rig(model.wstring(), added));
    EXPECT_EQ(added.bones.size(), 2u);
    Scene boned = rigged_tetrahedron();
    EXPECT_FALSE(added_model_rig(model.wstring(), boned));
    DestroyWindow(w);

    // A bare open (a scene file's model, a script's step) applies it too.
    HWND bare = ready_viewer_window();
    ASSERT_TRUE(bare);
    bool ended = false, shown = false;
    OpenOptions options;
    options.options[Open_Bare] = true;
    // `ended` is kept apart from `shown` so that an open that fails ends the wait at once instead
    // of running into the 30 s limit. The callback writes to locals by reference, so it has to run
    // while this test is still waiting.
    options.then = [&](bool ok) { ended = true, shown = ok; };
    const std::wstring path = model.wstring();
    ASSERT_TRUE(open_file(*viewer_state_of(bare), bare, path.c_str(), options));
    ASSERT_TRUE(pump_until([&] { return ended; }, 30000));
    ASSERT_TRUE(shown);
    EXPECT_EQ(viewer_state_of(bare)->scene.bones.size(), 2u) << "a bare open leaves the kept rig out";
    DestroyWindow(bare);
}

TEST(ModelRig, AFailedSideFileWriteNamesItsKindAndTheModelsFileOnly) {
    tw_test::Profile profile;
    // Both places for side files are refused; with only the first one closed, the write could
    // still succeed in the other.
    profile.refuse_roaming();
    profile.refuse_fallback();
    // Empties the captured lines, so those read at the end come from this test.
    tw_test::WarnLines::get().take();
    Shown shown(tetrahedron());
    ViewerState& s = shown.s;
    shown.adopt({});
    ASSERT_TRUE(apply_rig_asset(s.scene, s.rig, two_bone_rig(s.scene)));
    // True here means only that a write was started. Its failure shows up later, in the log.
    ASSERT_TRUE(save_rig(s.rig, s.rig_record_writers, kept_rig_record(s)));
    ASSERT_TRUE(writes_settled());
    write_override_rig(s.file_path, s.rig, s.model_rig_writers, current_rig_asset(s));
    ASSERT_TRUE(writes_settled());
    const std::vector<std::string> lines = tw_test::WarnLines::get().take();
    // Compares whole lines, so a message that carried the model's folder as well would not match.
    auto logged = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(logged("rig: the rig could not be saved (tetra.obj)"));
    EXPECT_TRUE(logged("rig: the painted weights could not be saved (tetra.obj)"));
    // "tip" is a bone's name in the rig; no captured line may give away what the rig contains.
    for (const std::string& line : lines) EXPECT_EQ(line.find("tip"), std::string::npos) << line;
}

TEST(ModelRig, AtMostAHundredEarlierSkeletonsAreKept) {
    Shown shown(rigged_tetrahedron());
    ViewerState& s = shown.s;
    // The second call finds an equal skeleton already in the list and adds nothing.
    keep_rig_variant(s.scene, s.rig);
    keep_rig_variant(s.scene, s.rig);
    ASSERT_EQ(s.rig.variants.size(), 1u) << "the same names and parents are kept once";
    // Each new name makes a different skeleton. With the one kept above that is 101, one over the
    // limit, so the original drops out and "tip 1" becomes the first.
    for (int i = 1; i <= 100; ++i) {
        s.scene.bones[1].name = "tip " + std::to_string(i);
        keep_rig_variant(s.scene, s.rig);
    }
    ASSERT_EQ(s.rig.variants.size(), kRigVariantLimit);
    EXPECT_EQ(s.rig.variants.front().bones[1].name, "tip 1") << "the first went";
    EXPECT_EQ(s.rig.variants.back().bones[1].name, "tip 100");
}

}  // namespace
