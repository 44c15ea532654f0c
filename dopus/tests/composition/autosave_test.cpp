#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "composition/scene_files/local_time.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/scene_files/autosave.h"
#include "tarnwick/composition/scene_files/scene_file.h"
#include "test_support.h"

using namespace tarnwick;
using namespace tarnwick::dopus;
namespace fs = std::filesystem;

namespace {

std::wstring wide(const fs::path& p) { return from_fs_path(p); }

// Seconds of a local calendar time (found through the system's own local
// time, so the test holds in any time zone).
int64_t local_seconds(int year, int month, int day, int hour, int minute) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_isdst = -1;
    return int64_t(std::mktime(&parts));
}

std::vector<std::wstring> names_in(const fs::path& folder) {
    std::vector<std::wstring> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(wide(e.path().filename()));
    std::sort(out.begin(), out.end());
    return out;
}

void age(const fs::path& p, int minutes_ago) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(minutes_ago));
}

}  // namespace

TEST(Autosave, DueThirtySecondsAfterTheOpenAndTheLastAutosave) {
    struct Case {
        bool dirty;
        int64_t settled, last, now;
        bool due;
    };
    const Case cases[] = {
        {false, 10000, 0, 40000, false}, {true, 10000, 0, 40000, true},     {true, 10000, 0, 39999, false},
        {true, 10000, 20000, 50000, true}, {true, 10000, 20001, 50000, false}, {true, 40000, 0, 69999, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(autosave_due(c.dirty, c.settled, c.last, c.now), c.due) << c.settled << " " << c.last << " " << c.now;
}

// The window's one-second tick over a scene opened at 1 s of the clock: the
// first autosave comes no sooner than 30 s after the open, whenever the
// change came, and further ones no sooner than 30 s after the last; a user
// who edits without a pause is saved every 30 s, and a scene left alone is
// not saved again.
TEST(Autosave, SavedThirtySecondsAfterTheOpenAndAfterEachAutosave) {
    constexpr int64_t opened = 1000;
    struct Case {
        const char* what;
        std::vector<int64_t> edits_at_s;  // after the open
        int64_t edit_every_s;             // 0: only edits_at_s
        std::vector<int64_t> saves_at_s;  // after the open
    };
    const Case cases[] = {
        {"a change 10 s after the open", {10}, 0, {30}},
        {"and another 5 s after that autosave", {10, 35}, 0, {30, 60}},
        {"a change long after the open", {100}, 0, {100}},
        {"an edit every second", {}, 1, {30, 60, 90, 120}},
        {"an edit every 45 s", {}, 45, {45, 90}},
        {"no change", {}, 0, {}},
    };
    for (const Case& c : cases) {
        AutosaveClock clock;
        clock.started_ms = opened;
        std::vector<int64_t> saves;
        for (int64_t s = 1; s <= 120; ++s) {
            const bool edit = (c.edit_every_s > 0 && s % c.edit_every_s == 0) ||
                              std::find(c.edits_at_s.begin(), c.edits_at_s.end(), s) != c.edits_at_s.end();
            if (edit) note_scene_change(clock);
            if (take_due_autosave(clock, opened + s * 1000)) saves.push_back(s);
        }
        EXPECT_EQ(saves, c.saves_at_s) << c.what;
        EXPECT_EQ(clock.dirty, false) << c.what << ": a change was left unsaved";
    }
}

TEST(Autosave, NamesAreTheSafeStemAndTheLocalMinute) {
    const int64_t t = local_seconds(2031, 7, 4, 9, 5);
    LocalTime lt;
    ASSERT_TRUE(local_time_of(t, lt));
    struct Case {
        const wchar_t* scene;
        const wchar_t* name;
    };
    const Case cases[] = {
        {L"C:\\models\\robot.glb", L"robot 2031-07-04 0905.twscene"},
        {L"/home/u/robot.glb", L"robot 2031-07-04 0905.twscene"},
        {L"", L"scene 2031-07-04 0905.twscene"},
        {L"C:\\models\\.hidden", L".hidden 2031-07-04 0905.twscene"},
        {L"C:\\models\\a.b.c", L"a.b 2031-07-04 0905.twscene"},
        {L"C:\\models\\", L"scene 2031-07-04 0905.twscene"},
        {L"C:robot.glb", L"robot 2031-07-04 0905.twscene"},
        {L"C:\\m\\file.glb:zone", L"file 2031-07-04 0905.twscene"},
        {L"C:\\m\\*?\"<>|.glb", L"       2031-07-04 0905.twscene"},
    };
    for (const Case& c : cases) EXPECT_EQ(autosave_file_name(c.scene, t), c.name) << narrow(c.scene);
    EXPECT_EQ(file_name_safe(L"a\\b/c:d*e?f\"g<h>i|j"), L"a b c d e f g h i j");
}

TEST(Autosave, WritesListsAndPrunesByLastWriteTime) {
    tw_test::TempDir dir;
    const fs::path folder = dir / "roaming" / "autosave";
    SceneState state;
    state.exposure_ev = 2;
    const int64_t t = local_seconds(2031, 7, 4, 9, 5);

    // The folder is made; the written file is an ordinary scene file.
    const std::wstring first = write_autosave_in(wide(folder), state, L"C:\\m\\robot.glb", t);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(wide(fs::path(first).filename()), L"robot 2031-07-04 0905.twscene");
    EXPECT_EQ(open_scene_file(first).state.exposure_ev, 2.0f);
    // The same minute again replaces it in place.
    state.exposure_ev = 3;
    EXPECT_EQ(write_autosave_in(wide(folder), state, L"C:\\m\\robot.glb", t + 30), first);
    EXPECT_EQ(names_in(folder).size(), 1u);
    EXPECT_EQ(open_scene_file(first).state.exposure_ev, 3.0f);

    // Eight autosaves of "zebra", newer than the robot's; a capitalised
    // extension is neither listed nor pruned.
    age(first, 200);
    for (int i = 0; i < 8; ++i) {
        const std::wstring p = write_autosave_in(wide(folder), state, L"zebra.glb", t + 60 * (i + 1));
        ASSERT_FALSE(p.empty());
        age(p, 100 - i);
    }
    std::ofstream(folder / "zebra 1999-01-01 0000.TWSCENE") << "x";
    age(folder / "zebra 1999-01-01 0000.TWSCENE", 500);
    ASSERT_EQ(list_autosaves_in(wide(folder)).size(), 8u) << "nine files, the oldest pruned";
    EXPECT_FALSE(fs::exists(first));

    // A new scene "apple" sorts after every "zebra" by name; it is kept, and
    // the oldest zebra goes.
    const std::wstring apple = write_autosave_in(wide(folder), state, L"apple.glb", t + 3600);
    ASSERT_FALSE(apple.empty());
    EXPECT_TRUE(fs::exists(apple));
    const std::vector<std::wstring> listed = list_autosaves_in(wide(folder));
    ASSERT_EQ(listed.size(), 8u);
    EXPECT_EQ(listed.back(), apple) << "the listing sorts by name, descending";
    EXPECT_EQ(wide(fs::path(listed.front()).filename()), L"zebra 2031-07-04 0913.twscene");
    EXPECT_FALSE(fs::exists(folder / "zebra 2031-07-04 0906.twscene"));
    EXPECT_TRUE(fs::exists(folder / "zebra 1999-01-01 0000.TWSCENE"));

    EXPECT_EQ(write_autosave_in(L"", state, L"a.glb", t), L"");
    std::ofstream(dir / "plain") << "x";
    EXPECT_EQ(write_autosave_in(wide(dir / "plain"), state, L"a.glb", t), L"") << "not a directory";
    EXPECT_TRUE(list_autosaves_in(wide(dir / "none")).empty());
}

TEST(Autosave, FolderScanFindsTheScenesOfAModelNewestFirst) {
    tw_test::TempDir dir;
    std::ofstream(dir / "robot.stl") << "x";
    std::ofstream(dir / "crate.stl") << "x";
    const auto scene_of = [&](const char* model) {
        SceneState s;
        s.sources = {{narrow(wide(fs::weakly_canonical(dir / model))), 0, 0}};
        s.objects.resize(1);
        s.objects[0].src = 0;
        return s;
    };
    ASSERT_TRUE(save_scene_file(wide(dir / "old.twscene"), scene_of("robot.stl"), {}));
    ASSERT_TRUE(save_scene_file(wide(dir / "NEW.TWSCENE"), scene_of("robot.stl"), {}));
    ASSERT_TRUE(save_scene_file(wide(dir / "other.twscene"), scene_of("crate.stl"), {}));
    std::ofstream(dir / "broken.twscene") << "not a scene";
    age(dir / "old.twscene", 30);
    age(dir / "NEW.TWSCENE", 5);

    const std::vector<SceneFileEntry> found = scan_scene_folder(wide(dir.path()), wide(dir / "robot.stl"));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, L"NEW");
    EXPECT_EQ(found[1].name, L"old");
    EXPECT_EQ(fs::path(found[1].path), dir / "old.twscene");
    EXPECT_TRUE(scan_scene_folder(L"", wide(dir / "robot.stl")).empty());
    EXPECT_TRUE(scan_scene_folder(wide(dir.path()), L"").empty());

    // A scene naming a network share is listed against the same share by
    // text, never probed.
    SceneState shared;
    shared.sources = {{"\\\\server\\share\\robot.stl", 0, 0}};
    shared.objects.resize(1);
    ASSERT_TRUE(save_scene_file(wide(dir / "share.twscene"), shared, {}));
    const std::vector<SceneFileEntry> by_share = scan_scene_folder(wide(dir.path()), L"//SERVER/share/robot.stl");
    ASSERT_EQ(by_share.size(), 1u);
    EXPECT_EQ(by_share[0].name, L"share");
}
