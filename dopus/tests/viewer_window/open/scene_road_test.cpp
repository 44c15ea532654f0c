// The scene road as a handed file takes it, and the per-file setup memory,
// in a live viewer window under wine: a scene file handed to the window is
// read on a job and built over its first model that opens (device paths
// never touched) or over the model shown; a read overtaken by another open
// is dropped; the control verb's job hears how the scene came in; the
// chooser falls back to the host; and a model's setup is kept in scenes.ini
// when the file is left and restored when it opens again.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "composition/scene_files/scene_file.h"
#include "composition/scene_files/scene_memory_store.h"
#include "scene_state/scene_state_lists.h"
#include "stores/profile.h"
#include "tarnwick/base/utf16.h"
#include "test_support.h"
#include "viewer_records/writers/latest_writer.h"
#include "viewer_window/control/control_session.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/open/open_options.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/open/setup_memory.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;
namespace fs = std::filesystem;

std::vector<uint8_t> tetrahedron_obj(float k) {
    auto n = [&](float v) { return std::to_string(v * k); };
    const std::string text = "v " + n(-0.5f) + " 0 " + n(-0.3f) + "\nv " + n(0.5f) + " 0 " + n(-0.3f) + "\nv 0 0 " +
                             n(0.6f) + "\nv 0 " + n(1.0f) + " 0\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 3 1 4\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

// One object per source, 3 apart along x.
SceneState scene_of(const std::vector<std::wstring>& models) {
    SceneState s;
    for (const std::wstring& m : models) s.sources.push_back({narrow(m), 0, 0});
    for (size_t i = 0; i < models.size(); ++i) {
        SceneObjectEntry o;
        o.src = int32_t(i);
        o.name = "object " + std::to_string(i);
        o.translation[0] = 3.0f * float(i);
        s.objects.push_back(o);
    }
    return s;
}

HWND ready_window() {
    HWND w = make_viewer_window(0, 320, 240);
    ViewerState* s = viewer_state_of(w);
    if (!s || !pump_until([s] { return s->opening.ready; })) return nullptr;
    return w;
}

bool open_settled(const ViewerState& s) { return !s.pending_open && !composition_in_flight(s); }
bool scene_settled(const ViewerState& s) { return !s.panel_notice.empty() && open_settled(s); }

struct Models {
    tw_test::TempDir dir;
    std::wstring small, big, scene;
    Models() {
        tw_test::write_all(dir / "small.obj", tetrahedron_obj(1));
        tw_test::write_all(dir / "big.obj", tetrahedron_obj(2));
        small = (dir / "small.obj").wstring();
        big = (dir / "big.obj").wstring();
        scene = (dir / "room.twscene").wstring();
    }
};

}  // namespace

TEST(SceneRoad, AHandedSceneIsBuiltOverItsFirstModelThatOpens) {
    Models m;
    // The first source names a device: it is listed missing and never
    // opened; the scene is built over the small model.
    ASSERT_TRUE(save_scene_file(m.scene, scene_of({L"\\\\.\\COM1", m.small, m.big}), {}));
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(open_file(s, w, m.scene.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return scene_settled(s) && s.objects.size() == 2; }, 30000)) << s.panel_notice;
    EXPECT_EQ(s.panel_notice, "Could not find \\\\.\\COM1");
    EXPECT_EQ(s.objects[0].name, "object 1");
    EXPECT_EQ(s.objects[1].t.x, 6.0f);
    EXPECT_EQ(s.file_path, m.scene) << "the scene file names what the pane shows";
    EXPECT_EQ(s.scene_files.path, m.scene);
    EXPECT_EQ(s.scene_files.recovered_reads, 0);

    // With a model shown the scene is built over it at once.
    const std::wstring two = (m.dir / "two.twscene").wstring();
    ASSERT_TRUE(save_scene_file(two, scene_of({m.big, m.big}), {}));
    s.panel_notice.clear();
    ASSERT_TRUE(open_file(s, w, two.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return scene_settled(s); }, 30000));
    EXPECT_EQ(s.panel_notice, "Scene loaded.");
    ASSERT_EQ(s.objects.size(), 2u);
    EXPECT_EQ(s.objects[0].model, s.objects[1].model) << "one decode for both uses";
    DestroyWindow(w);
}

TEST(SceneRoad, AReadOvertakenByAnotherOpenIsDropped) {
    Models m;
    ASSERT_TRUE(save_scene_file(m.scene, scene_of({m.small, m.big}), {}));
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(open_recovered_scene(s, w, m.scene));
    ASSERT_TRUE(open_file(s, w, m.big.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return s.scene_files.recovered_reads == 0 && open_settled(s); }, 30000));
    // Anything the dropped read would have started has had its time.
    pump_until([] { return false; }, 500);
    EXPECT_EQ(s.file_path, m.big);
    EXPECT_TRUE(s.objects.empty());
    EXPECT_TRUE(s.panel_notice.empty()) << s.panel_notice;
    DestroyWindow(w);
}

TEST(SceneRoad, TheControlJobHearsHowTheSceneCameIn) {
    Models m;
    ASSERT_TRUE(save_scene_file(m.scene, scene_of({m.small, (m.dir / "gone.obj").wstring(), m.big}), {}));
    const std::string words = "not a scene\n";
    tw_test::write_all(m.dir / "words.twscene", std::vector<uint8_t>(words.begin(), words.end()));
    const std::wstring none = (m.dir / "none.twscene").wstring();
    ASSERT_TRUE(save_scene_file(none, scene_of({(m.dir / "gone.obj").wstring()}), {}));
    struct Case {
        std::wstring path;
        int32_t state;
        const char* text;
    } cases[] = {
        {m.scene, 1, "opened the scene, 2 objects, 1 not found"},
        {(m.dir / "words.twscene").wstring(), 2, "this file is not a Tarnwick scene"},
        {none, 2, "the scene's models could not be composed"},
    };
    for (const Case& c : cases) {
        HWND w = ready_window();
        ASSERT_TRUE(w);
        ViewerState& s = *viewer_state_of(w);
        s.control = make_control_session();
        const uint64_t job = add_control_job(*s.control, "open").id;
        ASSERT_TRUE(open_scene_for_job(s, w, c.path, job));
        ASSERT_TRUE(pump_until([&] { return find_control_job(*s.control, job)->state != 0; }, 30000));
        EXPECT_EQ(find_control_job(*s.control, job)->state, c.state) << narrow(c.path);
        EXPECT_EQ(find_control_job(*s.control, job)->message, c.text);
        EXPECT_EQ(s.scene_files.scene_job, 0u);
        DestroyWindow(w);
    }
}

TEST(SceneRoad, WithoutAChooserTheHostIsAsked) {
    Models m;
    ASSERT_TRUE(save_scene_file(m.scene, scene_of({m.small}), {}));
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    struct Case {
        uint8_t answer;
        std::wstring chosen, message;
        const char* notice;
    } cases[] = {
        {0, L"", L"The host keeps its own files.", "The host keeps its own files."},
        {0, L"", L"", "This window cannot open a file chooser."},
        {1, L"", L"", "This window cannot open a file chooser."},
        {1, m.scene, L"", "Scene loaded."},
    };
    for (const Case& c : cases) {
        s.panel_notice.clear();
        s.scene_files.host_chooser_open = true;
        HostChoice choice;
        choice.kind = 2;
        choice.answer = c.answer;
        choice.first_text = c.chosen;
        choice.second_text = c.message;
        host_choice_arrived(s, w, choice);
        EXPECT_FALSE(s.scene_files.host_chooser_open);
        ASSERT_TRUE(pump_until([&] { return scene_settled(s); }, 30000));
        EXPECT_EQ(s.panel_notice, c.notice);
    }
    // No dialog can be raised (a chosen path too long to be one), and the
    // process's host (the null host) gives nothing.
    std::wstring too_long(300, L'x');
    SetEnvironmentVariableW(L"TARNWICK_OPEN_CHOICE", too_long.c_str());
    s.panel_notice.clear();
    choose_scene_to_open(s, w);
    SetEnvironmentVariableW(L"TARNWICK_OPEN_CHOICE", nullptr);
    EXPECT_EQ(s.panel_notice, "This window cannot open a file chooser.");
    DestroyWindow(w);
}

TEST(SceneRoad, AModelsSetupIsKeptWhenLeftAndRestoredWhenItOpensAgain) {
    tw_test::Profile profile;
    Models m;
    HWND w = ready_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(open_file(s, w, m.small.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return open_settled(s) && s.content_kind == 2; }, 30000));
    EXPECT_NE(s.scene_files.last_change_ms, 0) << "the autosave clock starts with the model";
    SceneState setup = s.display_panel.take_view_state();
    setup.exposure_ev = 1.75f;
    s.display_panel.take_view(setup);

    // Leaving the file keeps its setup; the next decode waits for the write.
    ASSERT_TRUE(open_file(s, w, m.big.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return open_settled(s) && s.file_path == m.big; }, 30000));
    ASSERT_TRUE(pump_until([] { return pending_write_count() == 0; }, 10000));
    const SceneLines kept = load_scene_memory(m.small);
    ASSERT_TRUE(find_value(kept, "tone.exposure_ev").has_value());
    EXPECT_EQ(read_scene_state(kept, SceneState{}).exposure_ev, 1.75f);
    EXPECT_FALSE(find_value(kept, "scene.model").has_value());
    EXPECT_FALSE(find_value(kept, "lights.rig").has_value());

    // Back to the first file: its setup comes back, and an unchanged setup
    // is not written again.
    s.display_panel.take_view(SceneState{});
    ASSERT_TRUE(open_file(s, w, m.small.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return open_settled(s) && s.file_path == m.small; }, 30000));
    EXPECT_EQ(s.display_panel.take_view_state().exposure_ev, 1.75f);
    EXPECT_FALSE(save_scene_memory_now(s));

    // A transient open (the demo scene) neither restores nor keeps.
    s.display_panel.take_view(SceneState{});
    OpenOptions transient;
    transient.options[Open_Transient] = true;
    ASSERT_TRUE(open_file(s, w, m.small.c_str(), transient));
    ASSERT_TRUE(pump_until([&] { return open_settled(s) && s.content_kind == 2; }, 30000));
    EXPECT_EQ(s.display_panel.take_view_state().exposure_ev, SceneState{}.exposure_ev);
    EXPECT_FALSE(save_scene_memory_now(s));
    DestroyWindow(w);
}
