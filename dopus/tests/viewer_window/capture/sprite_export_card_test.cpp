// The sprite-sheet cards as a user meets them while exporting a walking
// man: the summary reads the grid the sheet gets (a frame column for each
// moment of the clip shown), the export button reads "Stop export" while
// the cells run and a second click stops it, the note line says how the
// last export ended, and after a picture (no model) the man opened again
// shows that note instead of "No model loaded".
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "samples.h"
#include "stores/profile.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/cards/card_table.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/sprite_export_ids.h"
#include "test_support.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/pane_menu/pane_menu.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/card_controls.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;

constexpr int32_t kRenderMs = 240000;

// The panel laid out as a paint lays it out, so that the cards show what
// the window last gave them.
void lay_out(OwnedViewer& v) {
    RECT client{};
    GetClientRect(v.w, &client);
    lay_out_panel(v.s.display_panel, v.s.captures.sprite, panel_layout_facts(v.s), client.right,
                  client.bottom);
}

bool click_export(OwnedViewer& v) {
    const ui::Rect r = card_control_rect(v.w, v.s.display_panel, sprite_export_ids::kExportSheet);
    return click_middle(v.w, r);
}

bool run_over(OwnedViewer& v) {
    return pump_until([&] { return !v.s.captures.sprite.preparing && !v.s.captures.sprite.active; }, kRenderMs);
}

std::string shown(const ui::Label* label) { return label ? utf16_to_utf8(label->text) : "(no label)"; }
std::string shown(const ui::Button* button) { return button ? utf16_to_utf8(button->text) : "(no button)"; }

TEST(SpriteExportCard, SummaryButtonAndNoteFollowTheExport) {
    const fs::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
    const fs::path man = dir / "CesiumMan" / "glTF_Binary" / "CesiumMan.glb";
    if (dir.empty() || !fs::exists(man)) GTEST_SKIP() << "the glTF samples are not at hand";
    tw_test::Profile profile;
    tw_test::TempDir beside;
    const fs::path copy = beside.path() / "man.glb";
    fs::copy_file(man, copy);
    SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"240000");

    OwnedViewer v(make_viewer_window(0, 900, 700, false));
    ASSERT_TRUE(pump_until([&] { return window_ready(v.s); }, 20000));
    ASSERT_TRUE(open_in_window(v.w, copy, kRenderMs).shown);
    ViewerState& s = v.s;
    s.settings.sprite_directions = 0;  // 4
    s.settings.sprite_frames = 2;
    s.settings.sprite_cell = 6;  // 64 px
    s.captures.sprite_samples = 2;
    const SpriteControls& sc = s.display_panel.sc;

    // Four directions of two moments of the clip: a column a moment.
    lay_out(v);
    EXPECT_EQ(shown(sc.summary).rfind("2 \u00d7 4 cells \u00b7 128 \u00d7 256 px \u00b7 ", 0), 0u) << shown(sc.summary);
    EXPECT_EQ(shown(sc.export_note), "A .json is saved beside it. The figure stays in its cell.");

    // The sprite cards are the 2D mode's: its row on the MODE card.
    ASSERT_TRUE(click_middle(v.w, card_control_rect(v.w, s.display_panel, kModeRowBase + 4)));
    ASSERT_TRUE(click_export(v)) << "the export button is not offered for the man";
    ASSERT_TRUE(run_over(v));
    lay_out(v);
    EXPECT_EQ(shown(sc.export_note), "2 \u00d7 4 cells \u2192 man_sprites.png");
    EXPECT_TRUE(fs::exists(beside.path() / "man_sprites.png"));
    EXPECT_EQ(shown(sc.export_button), "Export sheet");

    // A long sheet, stopped from its own button.
    s.settings.sprite_frames = 24;
    lay_out(v);
    ASSERT_TRUE(click_export(v));
    ASSERT_TRUE(pump_until([&] { return s.captures.sprite.active || !s.captures.sprite.preparing; }, kRenderMs));
    ASSERT_TRUE(s.captures.sprite.active) << utf16_to_utf8(s.captures.sprite.note);
    EXPECT_EQ(shown(sc.export_button), "Stop export");
    {
        // The pane's menu offers the same stop.
        const PaneMenu menu = build_pane_menu(pane_menu_inputs(s));
        EXPECT_NE(std::find(menu.labels.begin(), menu.labels.end(), L"Stop export"), menu.labels.end());
    }
    ASSERT_TRUE(click_export(v)) << "the running export cannot be stopped from its button";
    ASSERT_TRUE(run_over(v));
    EXPECT_EQ(shown(sc.export_button), "Export sheet");
    EXPECT_EQ(shown(sc.export_note), "The export was stopped.");

    // A picture has no model to draw; the man again has his last note.
    ASSERT_TRUE(open_in_window(v.w, beside.path() / "man_sprites.png", kRenderMs).shown);
    EXPECT_EQ(shown(sc.export_note), "No model loaded");
    ASSERT_TRUE(open_in_window(v.w, copy, kRenderMs).shown);
    lay_out(v);
    EXPECT_EQ(shown(sc.export_note), "The export was stopped.");

    DestroyWindow(v.w);
    v.w = nullptr;
    tw_test::wait_for_folder_writes();
}

}  // namespace
