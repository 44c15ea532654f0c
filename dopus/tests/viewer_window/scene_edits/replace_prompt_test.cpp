// The replace prompt before a recent file replaces a scene that holds work:
// the question and its body, "Keep it" keeping the scene, "Replace" opening
// the file; a scene without work opens at once; a gone file reads the list
// again; a gallery path selects its environment instead of opening.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "stores/profile.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/notice_ids.h"
#include "test_support.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/scene_edits/replace_prompt.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/viewer_test_window.h"

namespace tarnwick::dopus {
namespace {

using testing::pump_until;
namespace fs = std::filesystem;

void list_recent(ViewerState& s, const fs::path& path) {
    RecentCardItem item;
    item.path = path.wstring();
    item.name = path.filename().wstring();
    s.file_records.recent_card = {item};
    s.display_panel.set_recent_files({RecentTile{path.filename().u16string(), false}});
}

TEST(ReplacePrompt, ARecentFileAsksBeforeReplacingWorkAndOpensOnReplace) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path model = dir / "tetra.obj";
    fs::copy_file(tw_test::testdata("meshes/asym_tetra.obj"), model);
    HWND w = testing::ready_viewer_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    testing::show_two_boxes(s);
    list_recent(s, model);
    const int32_t tile = kRecentTileBase;

    const struct {
        bool autosaved;
        const char16_t* body_end;
    } bodies[] = {
        {false, u"It has not been saved yet."},
        {true, u"It was saved for you, so you can open it again from Recent."},
    };
    for (const auto& b : bodies) {
        s.scene_files.autosave.last_autosave_ms = b.autosaved ? 1000 : 0;
        s.scene_files.autosave.dirty = false;
        ASSERT_TRUE(apply_panel_action(s, w, tile));
        EXPECT_EQ(s.confirm.open_path, model.wstring());
        EXPECT_TRUE(s.confirm.open_from_recent);
        EXPECT_TRUE(s.display_panel.prompt_shown);
        const std::u16string& body = s.display_panel.prompt_message;
        EXPECT_EQ(body.rfind(u"This scene holds ", 0), 0u) << utf16_to_utf8(body);
        EXPECT_TRUE(body.ends_with(b.body_end)) << utf16_to_utf8(body);
        EXPECT_NE(body.find(u" objects. "), std::u16string::npos) << "two boxes are objects, plural";
        // "Keep it": nothing waits, the scene stays.
        ASSERT_TRUE(apply_panel_action(s, w, int32_t(notice_ids::kPromptCancel)));
        EXPECT_TRUE(s.confirm.open_path.empty());
        EXPECT_FALSE(s.display_panel.prompt_shown);
        EXPECT_EQ(s.objects.size(), 2u);
        EXPECT_EQ(s.file_path, L"model.obj");
    }
    // A new wait drops a waiting removal; "Replace" opens the file.
    s.confirm.remove = true;
    ASSERT_TRUE(apply_panel_action(s, w, tile));
    EXPECT_FALSE(s.confirm.remove);
    ASSERT_TRUE(apply_panel_action(s, w, int32_t(notice_ids::kPromptConfirm)));
    EXPECT_TRUE(s.confirm.open_path.empty());
    ASSERT_TRUE(pump_until([&] { return !s.pending_open && s.file_path == model.wstring(); }, 30000))
        << narrow(s.file_path);
    EXPECT_TRUE(s.opening.last_open_ok);
    DestroyWindow(w);
}

TEST(ReplacePrompt, NoWorkOpensAtOnceAGoneFileOpensNothingAndAGalleryPathSelectsItsEnvironment) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    const fs::path model = dir / "tetra.obj";
    fs::copy_file(tw_test::testdata("meshes/asym_tetra.obj"), model);
    HWND w = testing::ready_viewer_window();
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);

    // A gone file: no question, nothing opens; a row beyond the list is not taken.
    testing::show_two_boxes(s);
    list_recent(s, dir / "gone.obj");
    ASSERT_TRUE(press_recent_entry(s, w, 0));
    EXPECT_FALSE(s.display_panel.prompt_shown);
    EXPECT_TRUE(s.confirm.open_path.empty());
    EXPECT_FALSE(s.pending_open);
    EXPECT_FALSE(press_recent_entry(s, w, 5));
    EXPECT_FALSE(press_recent_entry(s, w, -1));

    // A gallery path given as a list entry selects that environment.
    s.libraries.environments = {"C:\\skies\\dawn.hdr", "C:\\skies\\noon.hdr"};
    open_list_entry(s, w, L"C:\\skies\\noon.hdr");
    EXPECT_EQ(s.libraries.environment_index, 2);
    EXPECT_FALSE(s.pending_open);

    // A model alone holds no work: the recent file opens without asking.
    s.objects.clear();
    testing::show_model(s, testing::box_mesh({0, 0, 0}, {1, 1, 1}));
    list_recent(s, model);
    ASSERT_TRUE(press_recent_entry(s, w, 0));
    EXPECT_FALSE(s.display_panel.prompt_shown);
    ASSERT_TRUE(pump_until([&] { return !s.pending_open && s.file_path == model.wstring(); }, 30000))
        << narrow(s.file_path);
    DestroyWindow(w);
}

}  // namespace
}  // namespace tarnwick::dopus
