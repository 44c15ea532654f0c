// The window's own clipboard keys in a model pane: Ctrl+C copies the picked
// object, Ctrl+V pastes it beside the copied box one box width and a
// little more further per paste and picks the copy, Ctrl+D duplicates the
// picked object; each landed paste is one undo step. Keys the clipboard
// does not take go on to the next handler; the system clipboard is never
// touched. Grouping the picked objects makes one group that moves them.
#include <windows.h>

#include <gtest/gtest.h>

#include "viewer_window/history/history.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/keys/keyboard.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/scene_edits/clipboard_objects.h"
#include "viewer_window/state/window_hooks.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

constexpr UINT kC = 0x43, kV = 0x56, kD = 0x44;

// The thread's view of the Ctrl key, as GetKeyState reads it.
void hold_ctrl(bool down) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = down ? 0x80 : 0;
    SetKeyboardState(keys);
}

bool settled_with(const ViewerState& s, size_t objects) {
    return s.objects.size() == objects && !composition_in_flight(s) && s.scene.nodes.size() == objects;
}

// The system clipboard's sequence number: unchanged means nothing was put
// on it.
DWORD system_clipboard_serial() { return GetClipboardSequenceNumber(); }

TEST(ClipboardKeys, KeysTheClipboardDoesNotTakeGoOn) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    const struct {
        const char* what;
        bool ctrl;
        UINT key;
        int32_t picked;
    } cases[] = {
        {"C without Ctrl", false, kC, 1},
        {"another letter", true, 0x58, 1},
        {"C with nothing picked", true, kC, -1},
        {"V before any copy", true, kV, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hold_ctrl(c.ctrl);
        s.pointer.picked_object = c.picked;
        EXPECT_FALSE(handle_clipboard_keys(s, v.w, c.key));
    }
    // Without scene editing (a picture) even Ctrl+D is not taken.
    hold_ctrl(true);
    s.content_kind = 1;
    s.pointer.picked_object = 1;
    EXPECT_FALSE(handle_clipboard_keys(s, v.w, kD));
    hold_ctrl(false);
    EXPECT_EQ(s.objects.size(), 2u);
}

TEST(ClipboardKeys, CopyPasteTwiceAndDuplicateAreFourUndoSteps) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    commit_history_step(s);
    const DWORD serial = system_clipboard_serial();
    hold_ctrl(true);
    s.pointer.picked_object = 1;
    ASSERT_TRUE(handle_clipboard_keys(s, v.w, kC));
    EXPECT_EQ(s.panel_notice, "Copied. Ctrl+V puts it in the scene.");
    EXPECT_EQ(s.clipboard.paste_count, 0);
    ASSERT_EQ(s.clipboard.copied_objects.size(), 1u);
    EXPECT_NEAR(s.clipboard.copied_bounds.max_x - s.clipboard.copied_bounds.min_x, 1.0f, 1e-5f);
    // Two pastes: 1.15 and 2.3 box widths to the right, each copy picked.
    for (int32_t n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(handle_clipboard_keys(s, v.w, kV));
        ASSERT_TRUE(pump_until([&] { return settled_with(s, size_t(2 + n)); }, 20000)) << s.objects.size();
        EXPECT_EQ(s.clipboard.paste_count, n);
        EXPECT_EQ(s.pointer.picked_object, 1 + n);
        EXPECT_NEAR(s.objects[size_t(1 + n)].t.x, 1.15f * float(n), 1e-5f);
        EXPECT_EQ(s.objects[size_t(1 + n)].path, L"b.obj");
        EXPECT_EQ(s.panel_notice, "Duplicated, and the copy is picked.");
    }
    EXPECT_NE(s.objects[2].effective_name(), s.objects[3].effective_name());
    // Ctrl+D: the picked copy (object 3) once more, beside it.
    ASSERT_TRUE(handle_clipboard_keys(s, v.w, kD));
    ASSERT_TRUE(pump_until([&] { return settled_with(s, 5); }, 20000)) << s.objects.size();
    EXPECT_NEAR(s.objects[4].t.x, 2.3f + 1.15f, 1e-4f);
    EXPECT_EQ(s.pointer.picked_object, 4);
    EXPECT_EQ(s.clipboard.paste_count, 2) << "a duplicate is not a paste of the clipboard";
    hold_ctrl(false);
    EXPECT_EQ(s.undo_steps.size(), 3u);
    // A new copy restarts the paste count.
    hold_ctrl(true);
    ASSERT_TRUE(handle_clipboard_keys(s, v.w, kC));
    EXPECT_EQ(s.clipboard.paste_count, 0);
    hold_ctrl(false);
    for (size_t left = 4; left >= 2; --left) {
        ASSERT_TRUE(undo_step(s, v.w));
        ASSERT_TRUE(pump_until([&] { return settled_with(s, left); }, 20000)) << s.objects.size();
    }
    EXPECT_EQ(system_clipboard_serial(), serial) << "the system clipboard was written";
}

TEST(ClipboardKeys, APieceCopiesItsFileObjectWithTheOtherPiecesHidden) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    SceneObjectSource piece_a, piece_b;
    piece_a.name = "part a";
    piece_a.piece = 1, piece_a.piece_index = 0;
    piece_b.name = "part b";
    piece_b.piece = 1, piece_b.piece_index = 1;
    s.objects.push_back(piece_a);
    s.objects.push_back(piece_b);
    s.pointer.picked_object = 3;
    const PickedCopy copy = collect_picked_objects(s);
    ASSERT_EQ(copy.objects.size(), 3u);
    EXPECT_EQ(copy.objects[0].path, L"b.obj");
    EXPECT_EQ(copy.objects[0].parent, -1);
    EXPECT_TRUE(copy.objects[1].hidden) << "the piece not picked";
    EXPECT_FALSE(copy.objects[2].hidden) << "the picked piece";
    EXPECT_EQ(copy.objects[2].piece, 0) << "links relative to the copy";
}

TEST(Grouping, TwoPickedObjectsMakeOneGroupAndOneIsRefused) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    commit_history_step(s);
    const std::vector<int64_t> one = {1};
    const std::vector<SceneObjectSource> before = s.objects;
    EXPECT_EQ(group_objects(s, v.w, std::vector<int64_t>{7}, "Group"), -1);
    EXPECT_EQ(s.objects.size(), before.size()) << "a refused group left the list changed";
    EXPECT_EQ(s.panel_notice, "Those models could not be put in one scene.");
    group_picked_objects(s, v.w);  // the panel has nothing selected
    EXPECT_EQ(s.panel_notice, "Pick two or more rows to group them - hold Ctrl to add to what is picked.");
    const int32_t group = group_objects(s, v.w, std::vector<int64_t>{0, 1}, "Group");
    ASSERT_EQ(group, 2);
    ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, 20000));
    EXPECT_TRUE(s.objects[2].is_group);
    EXPECT_EQ(s.objects[2].name, "Group");
    EXPECT_EQ(s.objects[0].parent, 2);
    EXPECT_EQ(s.objects[1].parent, 2);
    EXPECT_EQ(s.pointer.picked_object, 2);
    EXPECT_EQ(s.panel_notice, "Grouped. Moving the group moves them all.");
    EXPECT_EQ(s.undo_steps.size(), 1u);
}

}  // namespace
