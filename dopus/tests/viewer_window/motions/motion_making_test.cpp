// Motions for the shown model: the retarget cache's key and its limit, the
// paths a recorded motion may be read from, and in a live window assimp's
// 01_01.bvh retargeted onto draco's CesiumMan, selected and playing, the
// second time from the cache without a thread; a box that lands after the
// model changed is dropped, and a file without clips says so; the clip
// card's "Add a clip file" makes the chosen file's clip under its stem;
// "list motions" offers only the library motions whose files are there.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "viewer_window/state/viewer_state.h"

#include "samples.h"
#include "services/scoped_variables.h"
#include "stores/profile.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/ids/motion_ids.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/shell_open.h"
#include "tarnwick/viewer/user_store.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/motions/motion_making.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/info_lines.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/verbs/control_verbs.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;

fs::path bvh_walk() {
    const fs::path dir = tw_test::sample_folder("samples-assimp-bvh", "fetch-model-samples.sh");
    if (dir.empty() || !fs::exists(dir / "01_01.bvh")) return {};
    return dir / "01_01.bvh";
}

TEST(MotionCache, TheKeyFollowsEverythingThatDecidesTheRetarget) {
    const Scene skeleton = rigged_tetrahedron();
    MotionAsk ask;
    ask.path = L"C:\\motions\\walk.bvh";
    const uint64_t base = motion_cache_key(ask, skeleton, false);
    EXPECT_EQ(motion_cache_key(ask, skeleton, false), base);
    struct Case {
        const char* name;
        MotionAsk ask;
        Scene skeleton;
        bool repair;
    };
    MotionAsk other_path = ask, other_clip = ask;
    other_path.path = L"C:\\motions\\run.bvh";
    other_clip.clip = 1;
    Scene z_up = skeleton, renamed = skeleton, reparented = skeleton, moved = skeleton;
    z_up.z_up = 1;
    renamed.bones[1].name = "other";
    reparented.bones[1].parent = -1;
    moved.bones[1].rest.translation.y += 0.001f;
    const Case cases[] = {
        {"another file", other_path, skeleton, false}, {"another clip", other_clip, skeleton, false},
        {"repair", ask, skeleton, true},               {"Z up", ask, z_up, false},
        {"a bone renamed", ask, renamed, false},       {"a bone reparented", ask, reparented, false},
        {"a bone moved", ask, moved, false},
    };
    for (const Case& c : cases) EXPECT_NE(motion_cache_key(c.ask, c.skeleton, c.repair), base) << c.name;
}

TEST(MotionFiles, ARecordedMotionIsReadOnlyFromALocalDiskPath) {
    // N: stands for a mapped network drive.
    set_drive_type_query([](const wchar_t* root) -> uint32_t {
        return root[0] == L'N' ? DRIVE_REMOTE : root[0] == L'C' ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
    });
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"C:\\motions\\walk.bvh", true},
        {L"C:/motions/walk.bvh", true},
        {L"N:\\motions\\walk.bvh", false},
        {L"Q:\\no drive\\walk.bvh", false},
        {L"C:\\motions\\..\\walk.bvh", false},
        {L"\\\\server\\share\\walk.bvh", false},
        {L"\\\\.\\COM1", false},
        {L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\walk.bvh", false},
        {L"motions\\walk.bvh", false},
        {L"C:\\motions\\walk.bvh:hidden", false},
        {L"", false},
    };
    for (const auto& [path, readable] : cases) EXPECT_EQ(motion_path_readable(path), readable) << path;
    set_drive_type_query(nullptr);
}

// A results box for the shown model carrying `count` made clips with keys
// first .. first + count - 1.
std::unique_ptr<dopus::MotionEntry> made_box(const ViewerState& s, uint64_t first, size_t count) {
    auto box = std::make_unique<dopus::MotionEntry>();
    box->ticket = s.scene.scene_id;
    box->bone_count = s.scene.bones.size();
    box->restoring = true;
    for (size_t i = 0; i < count; ++i) {
        MotionResult r;
        r.ok = true;
        r.ask.key = first + i;
        r.ask.name = L"clip";
        r.clip = s.scene.clips.front();
        box->results.push_back(std::move(r));
    }
    return box;
}

TEST(MotionCache, TheSeventeenthMotionDropsTheOldest) {
    HWND w = ready_viewer_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    s.scene = rigged_tetrahedron();
    s.scene.scene_id = 77;
    s.content_kind = ContentKind::model;
    push_entry(*s.motion_box, made_box(s, 1, 17));
    motion_box_landed(s, w);
    ASSERT_EQ(s.motions.cache.size(), kRetargetCacheLimit);
    EXPECT_EQ(s.motions.cache.front().key, 2u);
    EXPECT_EQ(s.motions.cache.back().key, 17u);
    EXPECT_EQ(s.scene.clips.size(), 18u);
    EXPECT_TRUE(s.animation.motions.empty()) << "restored motions are not recorded again";
    EXPECT_EQ(s.current_clip, -1) << "nor selected";

    // The same key again moves to the newest place.
    push_entry(*s.motion_box, made_box(s, 5, 1));
    motion_box_landed(s, w);
    ASSERT_EQ(s.motions.cache.size(), kRetargetCacheLimit);
    EXPECT_EQ(s.motions.cache.back().key, 5u);

    // A box for another model is dropped.
    auto stale = made_box(s, 40, 1);
    stale->ticket = 78;
    push_entry(*s.motion_box, std::move(stale));
    motion_box_landed(s, w);
    EXPECT_EQ(s.scene.clips.size(), 19u);
    DestroyWindow(w);
}

TEST(MotionMaking, AWalkFromABvhPlaysOnCesiumManAndComesBackFromTheCache) {
    const fs::path man = cesium_man(), walk = bvh_walk();
    if (man.empty() || walk.empty()) GTEST_SKIP() << "draco's or assimp's samples are not at hand";
    HWND w = window_showing(man);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_FALSE(s.scene.bones.empty());
    const size_t clips = s.scene.clips.size();

    ASSERT_TRUE(make_file_motion(s.motions, s.motion_box, w, motion_target(s), walk.wstring()));
    EXPECT_EQ(s.motions.jobs_started, 1u);
    ASSERT_TRUE(pump_until([&] { return s.scene.clips.size() == clips + 1 || !s.motions.status.empty(); }, 120000));
    ASSERT_EQ(s.scene.clips.size(), clips + 1) << narrow(s.motions.status);
    EXPECT_EQ(s.motions.status, L"Playing 01_01");
    EXPECT_EQ(s.current_clip, int32_t(clips));
    EXPECT_TRUE(s.ticks.playback.playing);
    EXPECT_GT(s.scene.clips.back().frame_count, 1u);
    ASSERT_EQ(s.animation.motions.size(), 1u);
    EXPECT_EQ(s.animation.motions[0].path, narrow(walk.wstring()));
    ASSERT_EQ(s.motions.cache.size(), 1u);

    ASSERT_TRUE(make_file_motion(s.motions, s.motion_box, w, motion_target(s), walk.wstring()));
    EXPECT_EQ(s.motions.jobs_started, 1u) << "the second comes from the cache without a thread";
    ASSERT_TRUE(pump_until([&] { return s.scene.clips.size() == clips + 2; }, 10000));
    EXPECT_EQ(s.current_clip, int32_t(clips + 1));

    // Made while the model changes: dropped.
    ASSERT_TRUE(make_file_motion(s.motions, s.motion_box, w, motion_target(s), walk.wstring()));
    s.scene.scene_id ^= 1;
    pump_until([] { return false; }, 300);
    EXPECT_EQ(s.scene.clips.size(), clips + 2);

    // A file without a clip.
    s.scene.scene_id ^= 1;
    s.motions.cache.clear();
    tw_test::TempDir dir;
    const fs::path flat = dir.path() / "flat.obj";
    write_tetrahedron_obj(flat);
    ASSERT_TRUE(make_file_motion(s.motions, s.motion_box, w, motion_target(s), flat.wstring()));
    ASSERT_TRUE(pump_until([&] { return s.motions.status == kNoClipInFile; }, 60000)) << narrow(s.motions.status);
    EXPECT_EQ(s.scene.clips.size(), clips + 2);
    DestroyWindow(w);
}

// 01_01.bvh with its left thigh flipped by 150 degrees for one frame: the
// kind of glitch a repair mends.
fs::path write_spiked_walk(const fs::path& walk, const fs::path& folder) {
    const std::vector<uint8_t> bytes = tw_test::read_all(walk);
    std::string text(bytes.begin(), bytes.end());
    size_t at = text.find("Frame Time:");
    for (int line = 0; line < 101 && at != std::string::npos; ++line) at = text.find('\n', at + 1);
    if (at == std::string::npos) return {};
    // The frame's values: the hips' six, the left hip joint's three, then
    // the left thigh's Z rotation.
    size_t value = at + 1;
    for (int k = 0; k < 9; ++k) value = text.find(' ', value) + 1;
    const size_t value_end = text.find(' ', value);
    text.replace(value, value_end - value, std::to_string(std::stod(text.substr(value, value_end - value)) + 150));
    const fs::path spiked = folder / "spiked.bvh";
    tw_test::write_all(spiked, std::vector<uint8_t>(text.begin(), text.end()));
    return spiked;
}

// The rig card's "Repair motion" decides whether a made motion is mended:
// the glitched walk made with it on (as the card starts) is mended and says
// so, the same walk made after the toggle is pressed off keeps its glitch,
// and does not come from the cache the mended one went into.
TEST(MotionMaking, RepairMotionDecidesWhetherAMadeWalkIsMended) {
    const fs::path man = cesium_man(), walk = bvh_walk();
    if (man.empty() || walk.empty()) GTEST_SKIP() << "draco's or assimp's samples are not at hand";
    tw_test::TempDir dir;
    const fs::path spiked = write_spiked_walk(walk, dir.path());
    ASSERT_FALSE(spiked.empty());
    HWND w = window_showing(man);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(s.display_panel.rc.repair && s.display_panel.rc.repair->on) << "the toggle starts on";
    InfoLines log;
    // The walks made so far, newest last.
    auto walks = [&] {
        std::vector<AnimClip> out;
        for (const AnimClip& c : s.scene.clips)
            if (c.name == "spiked") out.push_back(c);
        return out;
    };
    // A made motion is selected and plays (one made again from the
    // document is not), so the walk made by this call is the selected clip.
    auto make_walk = [&] {
        const size_t made = walks().size();
        const int32_t before = s.current_clip;
        if (!make_file_motion(s.motions, s.motion_box, w, motion_target(s), spiked.wstring())) return AnimClip{};
        const auto selected_new = [&] {
            return walks().size() > made && s.current_clip >= 0 && s.current_clip != before &&
                   size_t(s.current_clip) < s.scene.clips.size() && s.scene.clips[size_t(s.current_clip)].name == "spiked";
        };
        if (!pump_until(selected_new, 120000)) return AnimClip{};
        return s.scene.clips[size_t(s.current_clip)];
    };
    const AnimClip mended = make_walk();
    ASSERT_GT(mended.frame_count, 1u) << narrow(s.motions.status);
    EXPECT_EQ(log.count("motion: spiked mended: "), 1u);

    ASSERT_TRUE(apply_panel_action(s, w, motion_ids::kRepairMotion));
    ASSERT_FALSE(s.display_panel.rc.repair->on);
    const size_t jobs = s.motions.jobs_started;
    const AnimClip plain = make_walk();
    ASSERT_EQ(plain.frame_count, mended.frame_count) << narrow(s.motions.status);
    EXPECT_GT(s.motions.jobs_started, jobs) << "the unmended walk is made, not taken from the cache";
    EXPECT_EQ(log.count("motion: spiked mended: "), 1u) << "nothing is mended with the toggle off";
    ASSERT_EQ(plain.poses.size(), mended.poses.size());
    EXPECT_NE(std::memcmp(plain.poses.data(), mended.poses.data(), plain.poses.size() * sizeof(BonePose)), 0)
        << "the glitch stays in the unmended walk";
    DestroyWindow(w);
}

TEST(MotionMaking, AddAClipFileMakesTheChosenFilesClipUnderItsStem) {
    const fs::path man = cesium_man(), walk = bvh_walk();
    if (man.empty() || walk.empty()) GTEST_SKIP() << "draco's or assimp's samples are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(man);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    const size_t clips = s.scene.clips.size();
    set_shell_stub(true);
    struct Case {
        const char* name;
        const wchar_t* chosen;  // the chooser's answer; null: dismissed
        bool answer;
        size_t clips_after;
    };
    const std::wstring walk_path = walk.wstring();
    const Case cases[] = {
        {"nothing chosen", nullptr, true, clips},
        {"a device", L"\\\\.\\COM1", false, clips},
        {"the walk", walk_path.c_str(), true, clips + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tw_test::ScopedVariables chooser;
        chooser.set(L"TARNWICK_OPEN_CHOICE", c.chosen);
        const uint64_t jobs = s.motions.jobs_started;
        EXPECT_EQ(apply_panel_action(s, w, 580), c.answer);
        EXPECT_EQ(s.motions.jobs_started, jobs + (c.clips_after - clips)) << "a job for each clip made";
        pump_until([&] { return s.scene.clips.size() == c.clips_after; }, 120000);
        ASSERT_EQ(s.scene.clips.size(), c.clips_after) << narrow(s.motions.status);
    }
    EXPECT_EQ(s.scene.clips.back().name, "01_01");
    EXPECT_EQ(s.motions.status, L"Playing 01_01");
    set_shell_stub(false);
    DestroyWindow(w);
}

// A library folder that holds one of the catalogue's motions: "list motions"
// names that one and none of the titles whose files are not there, and a
// folder with none of them lists no motions.
TEST(MotionLibrary, ListMotionsOffersOnlyTheMotionsWhoseFilesAreThere) {
    const fs::path man = cesium_man(), walk = bvh_walk();
    if (man.empty() || walk.empty()) GTEST_SKIP() << "draco's or assimp's samples are not at hand";
    tw_test::TempDir library, characters;
    fs::create_directories(library.path() / "cmu");
    fs::copy_file(walk, library.path() / "cmu" / "Jog 01 [cmu16_35].bvh");
    const std::pair<fs::path, std::string> cases[] = {{library.path(), "\"Jog\"\n"},
                                                      {characters.path(), "no motions\n"}};
    for (const auto& [folder, listed] : cases) {
        SCOPED_TRACE(folder.string());
        tw_test::ScopedVariables env;
        env.set(L"TARNWICK_MOTION_DIR", folder.wstring().c_str());
        env.set(L"TARNWICK_CHARACTER_DIR", characters.path().wstring().c_str());
        HWND w = window_showing(man);
        ASSERT_TRUE(w);
        ViewerState& s = *viewer_state_of(w);
        // As a control session's first reads ask for it.
        open_control_session(s.control, nullptr, {});
        list_motion_library(s.motions, s.motion_box, w);
        ASSERT_TRUE(pump_until([&] { return s.motion_library.listed; }, 60000));
        platform::ControlRequest r;
        r.kind = platform::ControlRequestKind::Get;
        r.text = "list motions";
        const platform::ControlAnswer a = control_get(s, w, r);
        EXPECT_EQ(std::string(a.body.begin(), a.body.end()), listed);
        DestroyWindow(w);
    }
}

}  // namespace
