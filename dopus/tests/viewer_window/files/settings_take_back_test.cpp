// The settings a user changes on the display panel reach viewer.ini: the
// tooltips, the link chips, the timeline dock and a slider, pressed and
// dragged through the window's own mouse messages, are written by the
// settings timer, read back from the file, and adopted by the next window;
// a value turned back to its default is written too, and a write asked for
// before the adoption waits for it.
#include <windows.h>
#include <windowsx.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "scoped_variables.h"
#include "stores/profile.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/display/look_cards.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/toolbar.h"
#include "tarnwick/ui/widget.h"
#include "tarnwick/viewer/content_folders.h"
#include "tarnwick/viewer/record_flush.h"
#include "tarnwick/viewer/viewer_ini.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "viewer_window/galleries/window_libraries.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/live/settings_seed.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/open/settings_destinations.h"
#include "viewer_window/state/open_options.h"
#include "viewer_window/state/viewer_state.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

constexpr int32_t W = 1000, H = 760;
constexpr int32_t kTooltipsToggle = 17;
constexpr int32_t kTimelineDock = 511;

struct ReadyViewer {
    HWND w = make_viewer_window(0, W, H, false);
    ViewerState& s = *viewer_state_of(w);
    // A model opened from `model`; the timeline's entries are offered as
    // for a model with keyed tracks.
    explicit ReadyViewer(const fs::path& model) {
        pump_until([&] { return s.opening.ready; });
        if (!open_file(s, w, model.c_str(), OpenOptions{})) return;
        pump_until([&] { return !s.pending_open && s.content_kind == ContentKind::model; }, 30000);
        s.display_panel.set_keyed_tracks(true);
    }
    ReadyViewer(const ReadyViewer&) = delete;
    ReadyViewer& operator=(const ReadyViewer&) = delete;
    ~ReadyViewer() { close(); }
    void close() {
        if (!w) return;
        if (GetCapture() == w) ReleaseCapture();
        DestroyWindow(w);
        w = nullptr;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
};

LPARAM centre_of(const ui::Rect& r) { return at((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2); }

// Where the user finds control `id`: on the strip, else on the card that
// holds it (opened first); empty when it is not laid out.
ui::Rect control_rect(DisplayPanel& p, int32_t id) {
    p.layout(W, H);
    if (p.toolbar)
        for (const auto& child : p.toolbar->children)
            if (child->id == id && child->visible && !child->rect.empty()) return child->rect;
    for (const ControlEntry& e : p.card_control_list()) {
        if (e.id != id) continue;
        if (p.open_card != e.card_id) p.toggle_popup(e.card_id);
        p.layout(W, H);
        const CardSheet* sheet = p.sheet(e.card_id);
        if (!sheet || !sheet->shown) return {};
        const ui::Widget* found = ui::find_widget(sheet->root.root.get(), id);
        return found && found->visible ? found->rect : ui::Rect{};
    }
    return {};
}

void click_control(ReadyViewer& v, int32_t id) {
    const ui::Rect r = control_rect(v.s.display_panel, id);
    ASSERT_FALSE(r.empty()) << "control " << id << " is not laid out";
    const LPARAM where = centre_of(r);
    send_move(v.w, 0, GET_X_LPARAM(where), GET_Y_LPARAM(where));
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, where);
    SendMessageW(v.w, WM_LBUTTONUP, 0, where);
}

// Clicks widget `id` on whichever card holds it (opened first).
void click_on_card(ReadyViewer& v, int32_t id) {
    DisplayPanel& p = v.s.display_panel;
    for (const ControlEntry& e : p.card_control_list()) {
        if (p.open_card != e.card_id) p.toggle_popup(e.card_id);
        p.layout(W, H);
        const CardSheet* sheet = p.sheet(e.card_id);
        if (!sheet || !sheet->shown) continue;
        const ui::Widget* found = ui::find_widget(sheet->root.root.get(), id);
        if (!found || !found->visible || found->rect.empty()) continue;
        const LPARAM where = centre_of(found->rect);
        send_move(v.w, 0, GET_X_LPARAM(where), GET_Y_LPARAM(where));
        SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, where);
        SendMessageW(v.w, WM_LBUTTONUP, 0, where);
        return;
    }
    FAIL() << "widget " << id << " is on no card";
}

// Drags the tone card's exposure slider from a quarter to three quarters.
void drag_exposure(ReadyViewer& v) {
    DisplayPanel& p = v.s.display_panel;
    for (const ControlEntry& e : p.card_control_list()) {
        if (!e.card_key || std::string(e.card_key) != "tone" || e.name != u"Exposure" || e.kind != 0) continue;
        if (p.open_card != e.card_id) p.toggle_popup(e.card_id);
        p.layout(W, H);
        CardSheet* sheet = p.sheet(e.card_id);
        ASSERT_TRUE(sheet && sheet->shown);
        auto* slider = dynamic_cast<ui::Slider*>(ui::find_widget(sheet->root.root.get(), e.id));
        ASSERT_NE(slider, nullptr);
        const ui::Rect track = slider->track_rect(sheet->root.theme);
        const int32_t y = (track.y0 + track.y1) / 2;
        const int32_t x0 = track.x0 + track.width() / 4, x1 = track.x0 + track.width() * 3 / 4;
        send_move(v.w, 0, x0, y);
        SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x0, y));
        for (int32_t i = 1; i <= 10; ++i) send_move(v.w, MK_LBUTTON, x0 + (x1 - x0) * i / 10, y);
        SendMessageW(v.w, WM_LBUTTONUP, 0, at(x1, y));
        return;
    }
    FAIL() << "no exposure slider on the tone card";
}

// The settings timer's write made and landed.
bool settings_written(ReadyViewer& v) {
    return pump_until([&] { return !v.s.settings_write_pending; }, 5000) &&
           pump_until([] { return pending_write_count() == 0; }, 10000);
}

TEST(SettingsTakeBack, WhatThePanelShowsIsWrittenAndTheNextWindowAdoptsIt) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path model = dir.path() / "stool.obj";
    std::ofstream(model, std::ios::binary) << "v -0.5 0 -0.3\nv 0.5 0 -0.3\nv 0 0 0.6\nv 0 1 0\n"
                                              "f 1 3 2\nf 1 2 4\nf 2 3 4\nf 3 1 4\n";
    const auto ini_path = profile.roaming() / "viewer.ini";

    bool tooltips = true, floor_link = false, dock_link = false, timeline = false;
    float exposure = 0;
    {
        ReadyViewer a(model);
        DisplayPanel& p = a.s.display_panel;
        tooltips = p.tooltips_on;
        floor_link = p.floor.floor_and_grid;
        dock_link = p.floor.scene_and_timeline;
        timeline = p.timeline_dock_wanted;
        const float exposure_before = p.take_view_state().exposure_ev;

        click_control(a, kTooltipsToggle);
        click_control(a, toolbar_ids::kFloorAndGrid);
        click_control(a, toolbar_ids::kSceneAndTimeline);
        click_control(a, kTimelineDock);
        drag_exposure(a);
        EXPECT_NE(p.tooltips_on, tooltips) << "the tooltips toggle did not turn";
        EXPECT_NE(p.floor.floor_and_grid, floor_link);
        EXPECT_NE(p.floor.scene_and_timeline, dock_link);
        EXPECT_NE(p.timeline_dock_wanted, timeline);
        exposure = p.take_view_state().exposure_ev;
        EXPECT_GT(exposure, exposure_before) << "the drag did not move the exposure";
        tooltips = !tooltips, floor_link = !floor_link, dock_link = !dock_link, timeline = !timeline;

        // The timer writes while the window stays open.
        ASSERT_TRUE(settings_written(a));
        const ViewerSettings on_disk = parse_viewer_settings(tw_test::Profile::get(ini_path));
        EXPECT_EQ(on_disk.ui_tooltips, tooltips ? 1 : 0) << tw_test::Profile::get(ini_path);
        EXPECT_EQ(on_disk.link_floor_grid, floor_link ? 1 : 0);
        EXPECT_EQ(on_disk.link_docks, dock_link ? 1 : 0);
        EXPECT_EQ(on_disk.time_dock_open, timeline ? 1 : 0);
        EXPECT_NEAR(on_disk.exposure_ev, exposure, 1e-3f);
        EXPECT_EQ(a.s.settings.ui_tooltips, tooltips ? 1 : 0) << "the window's copy follows the panel";
    }

    // A new window adopts what was written; the floor link turned back (to
    // its default) is written at its close.
    {
        ReadyViewer b(model);
        DisplayPanel& p = b.s.display_panel;
        EXPECT_EQ(p.tooltips_on, tooltips);
        ASSERT_NE(p.mc.model_tooltips_toggle, nullptr);
        EXPECT_EQ(p.mc.model_tooltips_toggle->on, tooltips) << "the card's toggle shows another state";
        EXPECT_EQ(p.floor.floor_and_grid, floor_link);
        EXPECT_EQ(p.floor.scene_and_timeline, dock_link);
        EXPECT_EQ(p.timeline_dock_wanted, timeline);
        EXPECT_NEAR(p.take_view_state().exposure_ev, exposure, 1e-3f);
        click_control(b, toolbar_ids::kFloorAndGrid);
        EXPECT_EQ(p.floor.floor_and_grid, !floor_link);
        b.close();
        ASSERT_TRUE(pump_until([] { return pending_write_count() == 0; }, 10000));
    }
    const ViewerSettings last = parse_viewer_settings(tw_test::Profile::get(ini_path));
    EXPECT_EQ(last.link_floor_grid, floor_link ? 0 : 1) << "a value turned back was not written";
    EXPECT_EQ(last.ui_tooltips, tooltips ? 1 : 0) << "the other values stay";
}

// The window's current settings hold every value the adoption hands out as
// the panel shows it, and only those: adopting them again changes nothing.
TEST(SettingsTakeBack, TheCurrentSettingsAdoptedAgainChangeNothing) {
    HiddenViewer v;
    pump_until([&] { return v.s.opening.ready; });
    DisplayPanel& p = v.s.display_panel;
    p.set_capture_scale(3);
    p.select_record_size(2);
    p.set_record_samples(2);
    p.set_shadows(5, true, 1);
    p.snap.snap = 1;
    p.snap.move_step = 0.5f;
    p.notebook_floating = true;
    p.notebook_float_rect = {40, 50, 440, 350};
    v.s.settings.character_name = "Mara";
    const ViewerSettings now = current_viewer_settings(v.s);
    EXPECT_EQ(now.capture_scale, 3);
    EXPECT_EQ(now.record_size, 2);
    EXPECT_EQ(now.record_samples, 2);
    EXPECT_EQ(now.shadowed_lights, 5);
    EXPECT_EQ(now.contact_shadows, 1);
    EXPECT_EQ(now.soft_shadows, 1);
    EXPECT_EQ(now.snap_on, 1);
    EXPECT_EQ(now.snap_move_step, 0.5f);
    EXPECT_EQ(now.notebook_floating, 1);
    EXPECT_EQ(now.notebook_w, 400);
    EXPECT_EQ(now.notebook_h, 300);
    EXPECT_EQ(now.character_name, "Mara") << "a text no panel shows is the copy's";

    v.s.settings = now;
    apply_viewer_settings(v.s, v.w, 0);
    const ViewerSettings again = current_viewer_settings(v.s);
    EXPECT_EQ(write_viewer_settings_text(again), write_viewer_settings_text(now));
}

// A lens nobody changed writes no focal length: one written for the
// built-in field comes back a few bits off it, and the pane would then
// render every opened model's first frame again. A changed lens is written
// and adopted as the same field.
TEST(SettingsTakeBack, AnUntouchedLensWritesNoFocalLengthAndAChangedOneIsKept) {
    HiddenViewer v;
    pump_until([&] { return v.s.opening.ready; });
    ASSERT_EQ(v.s.settings.lens_focal_mm, 0.0f);
    EXPECT_EQ(current_viewer_settings(v.s).lens_focal_mm, 0.0f) << "the built-in lens was written as a length";

    DisplayPanel& p = v.s.display_panel;
    p.set_lens(0.9f);
    const ViewerSettings changed = current_viewer_settings(v.s);
    EXPECT_GT(changed.lens_focal_mm, 0.0f);
    v.s.settings = changed;
    apply_viewer_settings(v.s, v.w, 0);
    EXPECT_NEAR(v.s.camera_view.vertical_fov, 0.9f, 1e-4f);
    EXPECT_EQ(current_viewer_settings(v.s).lens_focal_mm, changed.lens_focal_mm) << "the round trip moved the lens";
}

// A write asked for before the window adopted its settings waits for them
// (it would write the built-in defaults over the user's file); once
// adopted, a value turned back to the built-in default (an exposure of 0
// over the file's 2) is written, since the write starts from the settings
// last handed to the writer, not from the defaults.
TEST(SettingsTakeBack, AWriteWaitsForTheAdoptionAndAValueTurnedBackToItsDefaultIsWritten) {
    tw_test::Profile profile;
    const auto ini_path = profile.roaming() / "viewer.ini";
    tw_test::Profile::put(ini_path, "version = 1\nexposure_ev = 2\nui.tooltips = 0\n");
    HWND w = make_viewer_window(0, 400, 300, false);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_FALSE(s.opening.ready);
    const int32_t posted = pending_write_count();
    write_settings(s, settings_writes(s), w);
    EXPECT_EQ(pending_write_count(), posted) << "a write before the adoption was posted";
    EXPECT_TRUE(s.settings_write_pending);
    ASSERT_TRUE(pump_until([&] { return s.opening.ready; }));
    EXPECT_NEAR(s.display_panel.take_view_state().exposure_ev, 2.0f, 1e-6f);
    ASSERT_TRUE(pump_until([&] { return !s.settings_write_pending; }, 5000)) << "the waiting write was never made";
    ASSERT_TRUE(pump_until([] { return pending_write_count() == 0; }, 10000));
    EXPECT_EQ(parse_viewer_settings(tw_test::Profile::get(ini_path)).ui_tooltips, 0)
        << "the user's file was overwritten";

    s.display_panel.set_exposure_value(0);
    mark_settings_dirty(s.settings_write_pending, w);
    ASSERT_TRUE(pump_until([&] { return !s.settings_write_pending; }, 5000));
    ASSERT_TRUE(pump_until([] { return pending_write_count() == 0; }, 10000));
    EXPECT_EQ(parse_viewer_settings(tw_test::Profile::get(ini_path)).exposure_ev, 0.0f)
        << tw_test::Profile::get(ini_path);
    DestroyWindow(w);
    ASSERT_TRUE(pump_until([] { return pending_write_count() == 0; }, 10000));
}

// The keys the window once left at the file's values: the environment by
// its name, its turn, the tone channel, the three capture switches, the
// user's floor and the rig lights with their gobo are shown at the start,
// come back from the panel as the user left them (a capture switch at once,
// for the next capture) and reach the next window.
TEST(SettingsTakeBack, TheEnvironmentChannelCaptureSwitchesFloorAndLightsComeBackAsLeft) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    tw_test::ScopedVariables variables;
    variables.set(L"TARNWICK_ENV_DIR", (dir.path() / "gallery").c_str());
    fs::create_directories(dir.path() / "gallery");
    for (const char* name : {"alder", "birch", "cedar"})
        std::ofstream(dir.path() / "gallery" / (std::string(name) + ".hdr"), std::ios::binary)
            << "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n" << std::string("\x80\x80\x80\x81", 4);
    const std::vector<std::string> names = environment_names();
    const int32_t birch = environment_position_of("birch", names), cedar = environment_position_of("cedar", names);
    ASSERT_GE(birch, 1);
    ASSERT_GE(cedar, 1);
    const fs::path model = dir.path() / "stool.obj";
    std::ofstream(model, std::ios::binary) << "v -0.5 0 -0.3\nv 0.5 0 -0.3\nv 0 0 0.6\nv 0 1 0\n"
                                              "f 1 3 2\nf 1 2 4\nf 2 3 4\nf 3 1 4\n";
    const auto ini_path = profile.roaming() / "viewer.ini";
    // The number names another map: the name wins.
    tw_test::Profile::put(ini_path, "version = 1\nenv_id = " + std::to_string(birch) +
                                        "\nenv_name = cedar\nenv_yaw = -1\nmesh_channel = 3\n"
                                        "capture_transparent = 0\ncapture_ground_shadow = 0\n"
                                        "capture_allow_large = 1\nfloor_user_hash = 00000000000000ab\n"
                                        "lights_on = 1\ngobo = 2\ngobo_scale = 2\n");
    {
        ReadyViewer a(model);
        DisplayPanel& p = a.s.display_panel;
        EXPECT_EQ(a.s.libraries.environment_index, cedar);
        EXPECT_EQ(p.environment_choice, cedar);
        EXPECT_NEAR(p.take_view_state().env_yaw, 2 * 3.14159265f - 1, 1e-4f);
        EXPECT_EQ(p.tone_channel, 3);
        EXPECT_FALSE(p.transparent_background());
        EXPECT_FALSE(p.keep_ground_shadow());
        EXPECT_TRUE(p.large_sizes_allowed());
        EXPECT_EQ(a.s.libraries.current_floor, 0xABu);
        EXPECT_EQ(p.lighting.rig.gobo_kind, 2u);
        EXPECT_EQ(p.lighting.rig.gobo_scale, 2.0f);
        // The libraries may land after the adoption (the first paint asks
        // for them): the environment stays.
        request_libraries(a.s.libraries, a.s.hwnd, library_environments);
        ASSERT_TRUE(pump_until([&] { return !a.s.libraries.environments.empty(); }, 10000));
        EXPECT_EQ(a.s.libraries.environment_index, cedar) << "the listed library dropped the stored environment";

        click_control(a, 30);   // Transparent background
        EXPECT_EQ(a.s.settings.capture_transparent, 1) << "the next capture would still be opaque";
        click_control(a, 134);  // Keep ground shadow, offered with a transparent background
        EXPECT_EQ(a.s.settings.capture_ground_shadow, 1);
        click_on_card(a, kChannelTileBase + 5);
        EXPECT_EQ(p.tone_channel, 5) << "the channel tile did not take the click";
        EXPECT_EQ(a.s.scene_state.tone_channel, 5) << "the pane does not show the chosen channel";
        click_on_card(a, kOperatorTileBase + 1);
        EXPECT_EQ(a.s.scene_state.tone_operator, 1) << "the pane does not use the chosen tone operator";
        p.select_environment(birch);
        a.s.libraries.environment_index = birch;
        p.set_sun_angle(1.25f);
        ThreePointLights rig = p.lighting.rig;
        rig.gobo_kind = 3;
        p.apply_light_rig(rig);
        note_settings_change(a.s.settings, a.s.settings_write_pending, shown_viewer_settings(a.s), a.w);
        ASSERT_TRUE(settings_written(a));
        const ViewerSettings on_disk = parse_viewer_settings(tw_test::Profile::get(ini_path));
        EXPECT_EQ(on_disk.env_id, birch) << tw_test::Profile::get(ini_path);
        EXPECT_EQ(on_disk.env_name, "birch");
        EXPECT_NEAR(on_disk.env_yaw, 1.25f, 1e-5f);
        EXPECT_EQ(on_disk.mesh_channel, 5);
        EXPECT_EQ(on_disk.mesh_tonemap, 1);
        EXPECT_EQ(on_disk.capture_transparent, 1);
        EXPECT_EQ(on_disk.capture_ground_shadow, 1);
        EXPECT_EQ(on_disk.capture_allow_large, 1);
        EXPECT_EQ(on_disk.floor_user_hash, "00000000000000ab") << "a floor not yet listed is kept";
        EXPECT_EQ(on_disk.lights.gobo_kind, 3u);
        EXPECT_EQ(on_disk.lights.gobo_scale, 2.0f);
    }
    {
        ReadyViewer b(model);
        DisplayPanel& p = b.s.display_panel;
        EXPECT_EQ(b.s.libraries.environment_index, birch);
        EXPECT_NEAR(p.take_view_state().env_yaw, 1.25f, 1e-5f);
        EXPECT_EQ(p.tone_channel, 5);
        EXPECT_TRUE(p.transparent_background());
        EXPECT_TRUE(p.keep_ground_shadow());
        EXPECT_EQ(p.lighting.rig.gobo_kind, 3u);
        EXPECT_EQ(b.s.settings.capture_transparent, 1);
    }
    ASSERT_TRUE(pump_until([] { return pending_write_count() == 0; }, 10000));
}

// The stored environment name is found among the library's names as it
// stands, or not at all.
TEST(SettingsTakeBack, AnEnvironmentNameIsFoundByItsExactName) {
    const std::vector<std::string> names = {"alder", "Birch", "cedar", "cedar"};
    const struct {
        const char* name;
        int32_t position;
    } cases[] = {{"", 0}, {"alder", 1}, {"cedar", 3}, {"birch", 0}, {"Birch", 2}, {"elm", 0}};
    for (const auto& c : cases) EXPECT_EQ(environment_position_of(c.name, names), c.position) << c.name;
    EXPECT_EQ(environment_position_of("alder", {}), 0);
}

}  // namespace
