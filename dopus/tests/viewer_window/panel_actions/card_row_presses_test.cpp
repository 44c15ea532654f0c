// The cards' own rows pressed over a shown model: the add buttons of the
// user's pictures (the note each leaves, the folder shown, a folder that
// cannot be made worded on the panel), the floor sliders reaching the view,
// "Group" under the typed name, "Stop taking commands", and the F key
// flipping the grid so that the floor card keeps it.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "stores/profile.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/text_field.h"
#include "tarnwick/ui/tree.h"
#include "tarnwick/viewer/settings_changes.h"
#include "tarnwick/viewer/shell_open.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/panel_actions/card_row_presses.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/state/window_hooks.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

bool press(ViewerState& s, HWND w, uint32_t id) { return apply_panel_action(s, w, int32_t(id)); }

// Waits, without dispatching, until the job is done or has posted its
// failure; a posted failure is handed to the window, which words it.
bool folder_failure_posted(HWND w, uint32_t id, const std::function<bool()>& job_done) {
    MSG msg;
    const auto posted = [&] { return PeekMessageW(&msg, w, VWM_FOLDER_OPENED, VWM_FOLDER_OPENED, PM_NOREMOVE) != 0; };
    for (int i = 0; i < 500 && !job_done() && !posted(); ++i) Sleep(10);
    Sleep(50);
    if (!PeekMessageW(&msg, w, VWM_FOLDER_OPENED, VWM_FOLDER_OPENED, PM_REMOVE)) return false;
    EXPECT_EQ(msg.wParam, WPARAM(id));
    DispatchMessageW(&msg);
    return true;
}

std::u16string label_text(const ui::Label* label) { return label && label->visible ? label->text : u"(hidden)"; }

struct ShellStub {
    ShellStub() { set_shell_stub(true); }
    ~ShellStub() { set_shell_stub(false); }
};

TEST(CardRowPresses, TheAddButtonsLeaveTheirNoteAndShowTheirFolder) {
    tw_test::Profile profile;
    ShellStub stub;
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    DisplayPanel& p = s.display_panel;
    const struct {
        uint32_t id;
        const char16_t* note;
        std::function<const ui::Label*()> line;
        const char* folder;  // made under the profile's Tarnwick folder
        const char16_t* failure;
        bool setting;
    } cases[] = {
        {61, kEnvironmentAddNote, [&] { return p.lc.environment_note; }, "environments",
         u"Your environments folder could not be opened.", false},
        {159, kBackdropAddNote, [&] { return p.lc.backdrop_note; }, "backdrops",
         u"Your environments folder could not be opened.", true},
        {335, kGoboAddNote, [&] { return p.lc.gobo_note; }, "gobos", u"Your gobos folder could not be opened.", true},
        {375, kFloorAddNote, [&] { return p.fc.floor_note; }, "floors", u"Your floors folder could not be opened.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        s.settings_write_pending = false;
        p.show_notice({});
        const int32_t before = shell_stub_open_count();
        ASSERT_TRUE(press(s, v.w, c.id));
        EXPECT_EQ(label_text(c.line()), c.note);
        EXPECT_EQ(s.settings_write_pending, c.setting);
        EXPECT_FALSE(folder_failure_posted(v.w, c.id, [&] { return shell_stub_open_count() == before + 1; }));
        EXPECT_EQ(shell_stub_open_count(), before + 1);
        EXPECT_TRUE(fs::is_directory(profile.roaming() / c.folder)) << c.folder;
        EXPECT_TRUE(p.notice_text.empty());
    }
    // The gobos read again replace the card's pictures; the note stays.
    ASSERT_TRUE(pump_until([&] { return s.libraries.outstanding == 0; }, 20000));
    EXPECT_EQ(label_text(p.lc.gobo_note), kGoboAddNote);

    // Where the profile's folder cannot be made, nothing reaches the shell
    // and the panel says which folder did not open.
    const fs::path blocked = profile.base() / "not a folder";
    std::ofstream(blocked, std::ios::binary) << "x";
    SetEnvironmentVariableW(L"APPDATA", blocked.c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        p.show_notice({});
        const int32_t before = shell_stub_open_count();
        ASSERT_TRUE(press(s, v.w, c.id));
        EXPECT_TRUE(folder_failure_posted(v.w, c.id, [] { return false; }));
        EXPECT_EQ(shell_stub_open_count(), before);
        EXPECT_EQ(p.notice_text, c.failure);
    }
}

TEST(CardRowPresses, TheFloorSlidersReachTheView) {
    tw_test::Profile profile;
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    FloorControls& fc = s.display_panel.fc;
    const struct {
        uint32_t id;
        ui::Slider* slider;
        float value;
        float SceneState::*field;
    } cases[] = {
        {377, fc.scale, 2.5f, &SceneState::floor_scale},
        {378, fc.pan_x, -1.25f, &SceneState::floor_offset_u},
        {379, fc.pan_y, 3.0f, &SceneState::floor_offset_v},
        {380, fc.rotation, 1.5f, &SceneState::floor_rotation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_NE(c.slider, nullptr);
        s.settings_write_pending = false;
        c.slider->value = c.value;
        ASSERT_TRUE(press(s, v.w, c.id));
        EXPECT_FLOAT_EQ(s.scene_state.*c.field, c.value);
        EXPECT_TRUE(s.settings_write_pending);
    }
}

TEST(CardRowPresses, GroupTakesTheTypedNameAndUsesItUp) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    commit_history_step(s);
    DisplayPanel& p = s.display_panel;
    ASSERT_NE(p.scene_tree, nullptr);
    ASSERT_NE(p.lists.object_name, nullptr);
    p.scene_tree->primary_id = 1;
    p.scene_tree->further_ids.clear();
    ASSERT_TRUE(press(s, v.w, scene_ids::kGroup));
    EXPECT_EQ(s.panel_notice, "Pick two or more rows to group them - hold Ctrl to add to what is picked.");
    EXPECT_EQ(s.objects.size(), 2u);

    p.scene_tree->further_ids = {0};
    p.lists.object_name->text = p.lists.object_name->edit.text = u"Both boxes";
    ASSERT_TRUE(press(s, v.w, scene_ids::kGroup));
    ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, 20000));
    ASSERT_EQ(s.objects.size(), 3u);
    EXPECT_TRUE(s.objects[2].is_group);
    EXPECT_EQ(s.objects[2].name, "Both boxes");
    EXPECT_EQ(s.objects[0].parent, 2);
    EXPECT_EQ(s.objects[1].parent, 2);
    EXPECT_TRUE(p.object_name_text().empty()) << "the name went to the group";
    EXPECT_EQ(s.panel_notice, "Grouped. Moving the group moves them all.");
}

TEST(CardRowPresses, StopTakingCommandsTurnsTheSettingOff) {
    tw_test::Profile profile;
    // Taking commands is on in the file before the window reads it: a change
    // posted after the window opened could be overwritten by the window's
    // own first write of its settings.
    tw_test::Profile::put(profile.roaming() / "viewer.ini", "take_commands = 1\nsaved = 1\n");
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    ASSERT_EQ(read_viewer_settings().take_commands, 1);
    ASSERT_TRUE(press(s, v.w, 850));
    EXPECT_EQ(read_viewer_settings().take_commands, 0) << "at once, before the file is written";
    ASSERT_TRUE(pump_until([] { return open_settings_changes() == 0; }, 10000));
    EXPECT_EQ(read_viewer_settings().take_commands, 0) << "and in the file";
}

TEST(CardRowPresses, TheFKeyFlipsTheFloorTheFloorCardShows) {
    tw_test::Profile profile;
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    DisplayPanel& p = s.display_panel;
    ASSERT_NE(p.mc.grid_toggle, nullptr);
    // Apart, the key leaves the grid alone; together, the grid follows.
    for (bool together : {false, true}) {
        p.set_floor_and_grid(together);
        for (int key = 1; key <= 2; ++key) {
            SCOPED_TRACE(std::string(together ? "together, " : "apart, ") + "press " + std::to_string(key));
            const bool floor = p.floor.on, grid = p.look.floor.grid;
            s.settings_write_pending = false;
            SendMessageW(v.w, WM_KEYDOWN, 'F', 0);
            const bool grid_after = together ? !floor : grid;
            EXPECT_EQ(p.floor.on, !floor);
            EXPECT_EQ(p.look.floor.grid, grid_after);
            EXPECT_EQ(p.mc.grid_toggle->on, grid_after);
            // What the card is read back as keeps the key's floor and grid.
            p.apply_edits();
            EXPECT_EQ(p.floor.on, !floor);
            EXPECT_EQ(p.look.floor.grid, grid_after);
            EXPECT_TRUE(s.settings_write_pending);
        }
    }
}

}  // namespace
