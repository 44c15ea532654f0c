// Rig files the user chooses: the suggested name, what a chosen file must
// hold to be read, and in live windows the rig of CesiumMan saved to a
// .twrig through the host's save service, loaded back onto the same mesh,
// refused on another, and a rig loaded onto a mesh without a skeleton
// written as its kept side file. The chooser is answered through its
// TARNWICK_SAVE_CHOICE / TARNWICK_OPEN_CHOICE seam (no dialog).
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/rig/rig_file.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/rig_files.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/support/test_scenes.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;

// The span points into the string's own buffer, so the string has to outlive it. The test below
// keeps its strings in the array of cases for as long as they are read.
std::span<const uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(RigFiles, TheSuggestedPathReplacesOnlyTheFileNamesExtension) {
    // Only what follows the last dot of the file name goes: "walker.tar.gz" loses ".gz" and keeps
    // ".tar". The dot in the folder "m.v2" must not count, or "walker" inside it would be cut at
    // the folder.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:\\m\\walker.glb", L"C:\\m\\walker.twrig"},
        {L"C:\\m.v2\\walker", L"C:\\m.v2\\walker.twrig"},
        {L"C:/m.v2/walker.tar.gz", L"C:/m.v2/walker.tar.twrig"},
        {L"walker", L"walker.twrig"},
    };
    for (const auto& [model, expected] : cases) EXPECT_EQ(suggested_rig_path(model), expected) << model;
}

TEST(RigFiles, AChosenFileIsReadOnlyWhenItsBonesAndWeightsHold) {
    const RigAsset good = two_bone_rig(tetrahedron());
    // Each case starts from a fresh copy of the good rig and changes one field before it is
    // written, so a refusal can only come from that field.
    auto with = [&](auto change) {
        RigAsset r = good;
        change(r);
        return write_rig(r);
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool read;
    };
    // The good rig has two bones, so 0 and 1 are the valid indices. Index 2 is the first one past
    // the end, and bone 1 with parent 1 would make a walk up the parents go on for ever.
    const Case cases[] = {
        {"a good rig", write_rig(good), true},
        {"a bone its own parent", with([](RigAsset& r) { r.bones[1].parent = 1; }), false},
        {"an influence past the bones", with([](RigAsset& r) { r.influences[0].bones[2] = 2; }), false},
        {"a NaN weight", with([](RigAsset& r) { r.influences[1].weights[3] = std::nanf(""); }), false},
        {"an infinite weight",
         with([](RigAsset& r) { r.influences[1].weights[0] = std::numeric_limits<float>::infinity(); }), false},
        {"not a rig", "TWRIG but nothing after it", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RigFileAnswer answer;
        EXPECT_EQ(read_chosen_rig(bytes_of(c.bytes), answer), c.read);
        EXPECT_EQ(answer.ok, c.read ? 1 : 0);
        // Each refused file gets the same message, whatever was wrong with it; a file that is read
        // leaves the message empty.
        EXPECT_EQ(answer.message, c.read ? L"" : kRigUnreadable);
        if (c.read) { EXPECT_EQ(answer.rig.bones.size(), 2u); }
    }
}

// Waits for the window's rig file job to answer.
bool answered(ViewerState& s) {
    // This tells only that the job ended, not that it succeeded, so callers look at the rig's
    // status afterwards.
    return pump_until([&] { return !s.rig.file_job_running; }, 30000);
}

TEST(RigFiles, CesiumMansRigIsSavedLoadedBackAndRefusedOnAnotherModel) {
    const fs::path man = cesium_man();
    if (man.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    tw_test::TempDir dir;
    DocumentHost host;
    dopus::ui::install_host(&host);
    const fs::path chosen = dir.path() / "walker rig.twrig";

    {
        ScopedVariable save(L"TARNWICK_SAVE_CHOICE", chosen.wstring());
        HWND w = window_showing(man);
        ASSERT_TRUE(w);
        ViewerState& s = *viewer_state_of(w);
        ASSERT_FALSE(s.scene.bones.empty());
        ASSERT_TRUE(rig_file_savable(s));
        EXPECT_EQ(rig_file_status_text(s), L"Not saved to a file");
        // The two texts differ here on purpose: the status text says that no file was saved, while
        // the card's line stays empty until the rig departs from the one the model came with.
        EXPECT_EQ(rig_file_line(s), L"") << "the file's own rig, unchanged";
        // Moving one bone by 1 is enough to make the line speak. The move is taken back before the
        // save, so the unchanged rig is what gets written.
        s.scene.bones[0].rest.translation.x += 1;
        EXPECT_EQ(rig_file_line(s), L"Not saved to a file");
        s.scene.bones[0].rest.translation.x -= 1;
        save_rig_file(s, w);
        ASSERT_TRUE(s.rig.file_job_running);
        // No messages are pumped between the two calls, so the second one meets a job that is
        // still marked as running.
        save_rig_file(s, w);  // ignored while the first runs
        ASSERT_TRUE(answered(s));
        EXPECT_EQ(s.rig.status, L"");
        ASSERT_TRUE(fs::exists(chosen));
        EXPECT_EQ(s.rig.file.path, chosen.wstring());
        EXPECT_TRUE(rig_matches_file(s));
        // The status text gives the whole path, the card's line below only the file name.
        EXPECT_EQ(rig_file_status_text(s), L"Saved in " + chosen.wstring());
        EXPECT_EQ(rig_file_line(s), L"Saved in walker rig.twrig");
        ASSERT_NE(s.display_panel.rc.rig_file_line, nullptr);
        EXPECT_EQ(s.display_panel.rc.rig_file_line->text, u"Saved in walker rig.twrig") << "the rig card shows it";
        s.scene.bones[0].rest.translation.x += 1;
        EXPECT_EQ(rig_file_line(s), L"Changed since saved in walker rig.twrig");
        s.scene.bones[0].rest.translation.x -= 1;
        s.rig.status = L"rig: the rig could not be written";
        // The note is shown only while its skin id equals the scene's skin revision. One higher,
        // as set below, and the line falls back to the saved file's name.
        s.rig.status_skin_id = s.scene.skin_revision;
        EXPECT_EQ(rig_file_line(s), s.rig.status) << "the last save's note, for the skin it was made for";
        s.rig.status_skin_id = s.scene.skin_revision + 1;
        EXPECT_EQ(rig_file_line(s), L"Saved in walker rig.twrig");
        s.rig.status.clear();

        // One reach value changed and set back.
        const dopus::BoneReach before = s.rig.reaches.empty() ? dopus::BoneReach{} : s.rig.reaches[0];
        // The list may be empty, so it is grown to one entry per bone before entry 0 is written.
        s.rig.reaches.resize(s.scene.bones.size());
        s.rig.reaches[0].values[0] = 2.5f;
        EXPECT_FALSE(rig_matches_file(s));
        s.rig.reaches[0] = before;
        s.rig.reaches.resize(0);
        EXPECT_TRUE(rig_matches_file(s));
        DestroyWindow(w);
    }
    // The choice read next is stored by a write that may still be under way when the window goes.
    ASSERT_TRUE(writes_settled());
    EXPECT_EQ(read_own_file_choice(OwnFile::Rig, man.wstring()).path, chosen.wstring())
        << "the saved file becomes the model's own rig file";

    // Set outside the blocks, so both windows below are offered the same file: first the model it
    // was saved from, then the tetrahedron.
    ScopedVariable open(L"TARNWICK_OPEN_CHOICE", chosen.wstring());
    {
        HWND w = window_showing(man);
        ASSERT_TRUE(w);
        ViewerState& s = *viewer_state_of(w);
        EXPECT_EQ(s.rig.file.path, chosen.wstring()) << "found again through the own-file choice";
        // The file holds the same rig as the model, so comparing bones could not show that the
        // load did anything. A new skin revision does.
        const uint64_t skin_id = s.scene.skin_revision;
        load_rig_file(s, w);
        ASSERT_TRUE(answered(s));
        EXPECT_EQ(s.rig.status, L"");
        EXPECT_NE(s.scene.skin_revision, skin_id) << "the file's weights were installed";
        EXPECT_TRUE(rig_matches_file(s));
        DestroyWindow(w);
    }
    {
        const fs::path other = dir.path() / "other.obj";
        write_tetrahedron_obj(other);
        HWND w = window_showing(other);
        ASSERT_TRUE(w);
        ViewerState& s = *viewer_state_of(w);
        load_rig_file(s, w);
        ASSERT_TRUE(answered(s));
        EXPECT_EQ(s.rig.status, kRigOtherModel);
        // A refused rig must leave the mesh as it was, without bones.
        EXPECT_TRUE(s.scene.bones.empty());
        DestroyWindow(w);
    }
}

TEST(RigFiles, ARigLoadedOntoAMeshWithoutSkeletonDropsItsClipsAndIsKept) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    DocumentHost host;
    dopus::ui::install_host(&host);
    const fs::path model = dir.path() / "tetra.obj";
    write_tetrahedron_obj(model);
    const fs::path file = dir.path() / "tetra.twrig";
    {
        // This window is opened only for its scene, from which the rig is built. The rig file is
        // written after the open, so it first counts for the next window.
        HWND w = window_showing(model);
        ASSERT_TRUE(w);
        const std::string text = write_rig(two_bone_rig(viewer_state_of(w)->scene));
        tw_test::write_all(file, std::vector<uint8_t>(text.begin(), text.end()));
        DestroyWindow(w);
    }
    // The file beside the model is applied at the open; the user's load
    // reads it again.
    ScopedVariable open(L"TARNWICK_OPEN_CHOICE", file.wstring());
    HWND w = window_showing(model);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_EQ(s.scene.bones.size(), 2u);
    EXPECT_TRUE(rig_matches_file(s));
    // The OBJ brings no clips of its own. Without this one, the check for an empty list would pass
    // even if the load dropped nothing.
    s.scene.clips.push_back(AnimClip{});
    load_rig_file(s, w);
    ASSERT_TRUE(answered(s));
    EXPECT_EQ(s.rig.status, L"");
    EXPECT_TRUE(s.scene.clips.empty());
    ASSERT_TRUE(writes_settled());
    RigAsset kept;
    // The record is looked up by the model's path, not the chosen file's, so this reads the copy
    // kept for the model.
    ASSERT_TRUE(read_document_for(rig_record_name(model.wstring(), RigFile::Kept), kept, rig_record_codec()));
    EXPECT_EQ(kept.bones.size(), 2u);
    DestroyWindow(w);
}

}  // namespace
