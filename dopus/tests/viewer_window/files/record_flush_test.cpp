// The per-file records and the settings at close: a model's arrangement,
// its setup and a settings write still pending reach the disk when the
// window closes; an arrangement is posted again only when it changed.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/scene_files/scene_file.h"
#include "tarnwick/composition/scene_files/scene_memory.h"
#include "tarnwick/rig/skin/paint_draft.h"
#include "tarnwick/scene_state/scene_state_lists.h"
#include "tarnwick/viewer/record_flush.h"
#include "tarnwick/viewer/scene_memory_store.h"
#include "tarnwick/viewer/side_records.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "test_support.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/cameras/bookmark_slots.h"
#include "viewer_window/cameras/places_saving.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/rig/model_rig.h"
#include "viewer_window/rig/weight_paint_window.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/state/open_options.h"
#include "viewer_window/state/user_files_switch.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/record_writes_landed.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;
using tarnwick::dopus::testing::ready_viewer_window;
namespace fs = std::filesystem;

// Writes a closed solid of four vertices and four faces. OBJ indices count from 1, so "f 1 3 2" is
// the base triangle and vertex 4, at y = 1, is the tip. The stream closes on return, so the file
// is complete before a test opens it.
void write_tetrahedron(const fs::path& p) {
    std::ofstream out(p, std::ios::binary);
    out << "v -0.5 0 -0.3\nv 0.5 0 -0.3\nv 0 0 0.6\nv 0 1 0\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 3 1 4\n";
}

// A file that is missing or can't be opened gives an empty string, not an error, so callers notice
// it only when their own search or comparison fails.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(RecordFlush, TheCloseWritesTheArrangementSetupAndPendingSettings) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path model = dir.path() / "chair.obj";
    write_tetrahedron(model);
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return s.opening.ready; }));
    ASSERT_TRUE(open_file(s, w, model.c_str(), OpenOptions{}));
    // Both conditions are needed: an open that is no longer pending does not by itself show that a
    // model came of it.
    ASSERT_TRUE(pump_until([&] { return !s.pending_open && s.content_kind == ContentKind::model; }, 30000));

    // Two objects: the model and a copy beside it.
    ASSERT_TRUE(seed_scene_objects(s.content_kind, s.file_path, s.scene, s.objects, s.composition));
    // Copied by value, so the new position and name leave the first object as it was.
    SceneObjectSource copy = s.objects[0];
    copy.t = {2, 0, 0};
    copy.name = "copy";
    s.objects.push_back(copy);
    // The two calls get the same arrangement, so the second can differ only through what the first
    // left in the record state and its writers.
    ASSERT_TRUE(save_scene_record_now(s.file_records, s.scene_record_writers, scene_record_save(s)));
    EXPECT_FALSE(save_scene_record_now(s.file_records, s.scene_record_writers, scene_record_save(s)))
        << "an unchanged arrangement is posted once";

    // A settings write that failed earlier waits for the timer.
    SceneState setup = s.display_panel.take_view_state();
    // 2.25 is exact in binary floating point, so it survives the trip through text and can be
    // compared for equality below.
    setup.exposure_ev = 2.25f;
    s.display_panel.take_view(setup);
    // No write really fails here: the state is set by hand. The waiting settings are plain
    // defaults without the 2.25, so finding that value in viewer.ini shows that the close took it
    // from the panel.
    s.unsaved_settings = std::make_unique<ViewerSettings>();
    s.settings_write_pending = true;
    // Moved from x = 2 to x = 3 after the last explicit save, so a 3 on disk can only come from
    // the close.
    s.objects.back().t = {3, 0, 0};
    // From here on the checks go by the files alone; the window's state is not touched again.
    DestroyWindow(w);
    ASSERT_TRUE(pump_until([] { return pending_write_count() == 0; }, 10000));

    std::string record;
    // The text is copied out because a string view need not outlive the callback.
    ASSERT_TRUE(read_scene_record_for(model.wstring(), [&](std::string_view text) {
        record = std::string(text);
        return true;
    }));
    const SceneFileLoad load = read_scene_file_text(record, dir.path().wstring());
    ASSERT_TRUE(load.ok) << load.error;
    // Stops the test here on a wrong count, since the next check indexes object 1.
    ASSERT_EQ(load.state.objects.size(), 2u);
    EXPECT_EQ(load.state.objects[1].translation[0], 3.0f) << "the close writes the arrangement as it was last";
    EXPECT_EQ(read_scene_state(load_scene_memory(model.wstring()), SceneState{}).exposure_ev, 2.25f);
    const std::string ini = read_text(profile.roaming() / "viewer.ini");
    EXPECT_NE(ini.find("exposure_ev = 2.25"), std::string::npos) << "the panel's exposure is the setting\n" << ini;
}

// With the process's user files switched off, the window keeps no record of
// the model, writes no settings and autosaves nothing.
// Every file below the folders, with its size, in a stable order; the
// recent list's pictures (made from the pane's first frames whenever they
// come), logs and caches are not per-file records and are left out.
std::vector<std::string> files_under(std::initializer_list<fs::path> roots) {
    // Each root must exist, or the directory iterator throws. An entry is path plus size, so a
    // file that grows from 10 to 12 bytes counts as a different entry, while contents are not
    // compared.
    std::vector<std::string> out;
    for (const fs::path& root : roots)
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            const std::string path = e.path().string();
            // The match is on the full path with a separator on both sides: a file named
            // history.txt stays in, while a root that itself lay below such a folder would list
            // nothing.
            if (!e.is_regular_file() || path.find("\\history\\") != std::string::npos ||
                path.find("\\logs\\") != std::string::npos || path.find("\\cache\\") != std::string::npos)
                continue;
            out.push_back(path + " " + std::to_string(e.file_size()));
        }
    // Directory iteration has no specified order, and the lists are compared element by element.
    std::sort(out.begin(), out.end());
    return out;
}

// Runs the same record calls twice, with user files off and then on. The second half shows that
// these calls do write from this state, so the silence in the first half comes from the switch.
TEST(RecordFlush, NothingIsWrittenWhileUserFilesAreOff) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path model = dir.path() / "stool.obj";
    write_tetrahedron(model);
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return s.opening.ready; }));
    ASSERT_TRUE(open_file(s, w, model.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return !s.pending_open && s.content_kind == ContentKind::model; }, 30000));
    ASSERT_TRUE(seed_scene_objects(s.content_kind, s.file_path, s.scene, s.objects, s.composition));
    SceneObjectSource copy = s.objects[0];
    copy.t = {2, 0, 0};
    // The copy makes an arrangement that this test has not saved yet, so the refusal below can't
    // be put down to an unchanged one.
    s.objects.push_back(copy);

    set_records_off(true);
    EXPECT_FALSE(save_scene_record_now(s.file_records, s.scene_record_writers, scene_record_save(s)));
    const int32_t pending = pending_write_count();
    write_settings(s, settings_writes(s), w);
    EXPECT_EQ(pending_write_count(), pending) << "no settings write was posted";
    s.scene_files.autosave.dirty = true;
    // A start of 1 against a tick at 10,000,000 leaves nearly 10,000 seconds between them, so a
    // short wait is not what holds the autosave back.
    s.scene_files.autosave.started_ms = 1;
    autosave_tick(s, w, 10'000'000);
    EXPECT_FALSE(s.scene_files.autosave_running);

    // The per-file records of the animation, the rig, the paint draft, the
    // camera places and bookmarks: none reaches the disk.
    ASSERT_TRUE(pump_until([] { return pending_write_count() == 0; }, 10000));
    // Listed only after the pending writes have drained; otherwise a late one from opening the
    // model would look like a change.
    const std::vector<std::string> before = files_under({profile.base(), dir.path()});
    // Emptied before both calls of save_animation, so the runs with the switch off and on start
    // alike.
    s.anim.saved_document.reset();
    save_animation(s);
    write_override_rig(s.file_path, s.rig, s.model_rig_writers, current_rig_asset(s));
    write_paint_draft(s.file_path, s.painting, s.paint_draft_writers, std::make_shared<const WeightPaintDraft>());
    EXPECT_FALSE(save_places(s, s.place_writers));
    EXPECT_TRUE(keep_camera_bookmark(s.opening, s.bookmark_writers, s.display_panel, 0, view_bookmark(s)))
        << "the bookmark is still kept for this run";
    // A wrongly posted write would show in the listing only once it had landed, so the queue is
    // drained before comparing.
    ASSERT_TRUE(pump_until([] { return pending_write_count() == 0; }, 10000));
    EXPECT_EQ(files_under({profile.base(), dir.path()}), before);
    set_records_off(false);

    // Switched on again, the same calls write their records and the same
    // arrangement is kept.
    s.anim.saved_document.reset();
    save_animation(s);
    write_override_rig(s.file_path, s.rig, s.model_rig_writers, current_rig_asset(s));
    write_paint_draft(s.file_path, s.painting, s.paint_draft_writers, std::make_shared<const WeightPaintDraft>());
    EXPECT_TRUE(save_places(s, s.place_writers));
    EXPECT_TRUE(keep_camera_bookmark(s.opening, s.bookmark_writers, s.display_panel, 0, view_bookmark(s)));
    // True for the arrangement refused earlier: a refusal must not be remembered as a save.
    EXPECT_TRUE(save_scene_record_now(s.file_records, s.scene_record_writers, scene_record_save(s)));
    ASSERT_TRUE(pump_until([] { return pending_write_count() == 0; }, 10000));
    const std::vector<std::string> after = files_under({profile.base(), dir.path()});
    std::string added;
    for (const std::string& f : after)
        if (std::find(before.begin(), before.end(), f) == before.end()) added += f + "\n";
    // Counts new files, not changed ones: a file that only grew appears in the added text but does
    // not raise the count.
    EXPECT_GE(after.size(), before.size() + 4) << added;
    DestroyWindow(w);
    // The close may post writes of its own; they must land before the folders are removed at the
    // end of the scope.
    ASSERT_TRUE(pump_until([] { return pending_write_count() == 0; }, 10000));
}

// What a profile's folder held when its removal began, as the removal wait
// left it.
struct RemovalView {
    fs::path folder;
    bool seen = false;
    // Starts at -1 so that a hook that never ran can't pass for "nothing unwritten".
    int32_t unwritten = -1;
    size_t part_files = 0;
    std::string scenes;
    std::string files;
};
// Global because the removal hook is a plain function without arguments and has no other way to
// hand back what it saw.
RemovalView g_removal;

// Runs in place of the usual wait while the profile is being removed. It does that same wait
// first, then notes what is left, as the folder is gone by the time the test can check.
void look_before_removal() {
    tarnwick::dopus::testing::let_record_writes_land();
    g_removal.seen = true;
    // Stranded writes are taken off the count: 3 pending with 3 stranded gives 0.
    g_removal.unwritten = pending_write_count() - stranded_write_count();
    std::error_code ec;
    // The error-code forms end the loop on a failure instead of throwing out of the removal; the
    // reason is added to the listing.
    for (auto it = fs::recursive_directory_iterator(g_removal.folder, ec); !ec && it != fs::end(it); it.increment(ec))
    {
        if (it->path().extension() == ".part") ++g_removal.part_files;
        g_removal.files += it->path().string() + "\n";
    }
    if (ec) g_removal.files += "listing stopped: " + ec.message() + "\n";
    g_removal.scenes = read_text(g_removal.folder / "Roaming" / "Tarnwick" / "scenes.ini");
}

// The close hands the model's setup to its writer and does not wait for it;
// a test that removes its profile right after DestroyWindow finds the record
// written whole and nothing left writing into the folder.
TEST(RecordFlush, AClosedWindowsLastRecordLandsBeforeItsFolderIsRemoved) {
    struct PutBack {
        // Restores the usual wait on every way out of the test, including the early return of a
        // failed ASSERT.
        ~PutBack() { tw_test::set_folder_removal_wait(&tarnwick::dopus::testing::let_record_writes_land); }
    } put_back;
    tw_test::set_folder_removal_wait(&look_before_removal);
    const std::wstring model = L"C:\\Models\\Chair.glb";
    for (int round = 0; round < 12; ++round) {
        // Runs from 0.5 in round 0 to 3.25 in round 11 in exact quarters. No round repeats a value
        // or uses the default of 0, so neither a missing nor an older record can pass.
        const float exposure = 0.5f + 0.25f * float(round);
        g_removal = RemovalView{};
        int32_t posted = 0;
        {
            // Lives in the inner block so that its removal, and with it the hook, happens at the
            // closing brace, before the checks.
            tw_test::Profile profile;
            g_removal.folder = profile.base();
            HWND w = ready_viewer_window();
            ASSERT_TRUE(w);
            ViewerState& s = *viewer_state_of(w);
            // No model file is opened; the kind and path are set by hand so that the close has a
            // model to keep the setup for.
            s.content_kind = ContentKind::model;
            s.file_path = model;
            SceneState setup = s.display_panel.take_view_state();
            setup.exposure_ev = exposure;
            s.display_panel.take_view(setup);
            DestroyWindow(w);
            // Taken straight after the close, before any wait, and used only in the failure
            // message.
            posted = pending_write_count();
        }
        ASSERT_TRUE(g_removal.seen) << "round " << round;
        EXPECT_EQ(g_removal.unwritten, 0) << "round " << round;
        EXPECT_EQ(g_removal.part_files, 0u) << "round " << round;
        const SceneLines lines = choose_scene_memory(g_removal.scenes, "", narrow(model));
        EXPECT_EQ(read_scene_state(lines, SceneState{}).exposure_ev, exposure) << "round " << round << ", posted " << posted << "\n"
                                                                               << g_removal.files << g_removal.scenes;
        EXPECT_FALSE(fs::exists(g_removal.folder)) << "round " << round;
    }
}

}  // namespace
