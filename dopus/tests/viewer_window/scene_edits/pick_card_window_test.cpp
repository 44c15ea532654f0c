// The move card of a real viewer window follows the picked object through
// every edit that moves it: node lines, "turn", "place", "on", laying flat,
// attaching and letting go, and undo and redo.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <string>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/axis_field.h"
#include "tarnwick/ui/number_text.h"
#include "viewer_window/history/history.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/scene_edits/pick_pose.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

// The nine texts the card should show for the pick as it now stands.
std::array<std::u16string, 9> expected_card(const ViewerState& s) {
    std::array<float, 9> v{};
    std::array<std::u16string, 9> out{};
    if (!pick_transform_values(s, v)) return out;
    for (size_t i = 0; i < 9; ++i) out[i] = ui::format_fixed(v[i], i >= 3 && i < 6 ? 1 : 3);
    return out;
}

std::array<std::u16string, 9> shown_card(const ViewerState& s) {
    std::array<std::u16string, 9> out{};
    for (size_t i = 0; i < 9; ++i)
        if (const ui::AxisField* f = s.display_panel.axis_fields[i]) out[i] = f->text;
    return out;
}

TEST(PickCard, TheMoveCardFollowsEveryEditOfThePickedObject) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    commit_history_step(s);
    open_control_session(s.control, nullptr, {});
    ASSERT_EQ(apply_batch(s, v.w, "select #2").status, 0u);
    ASSERT_EQ(s.pointer.picked_object, 1);
    EXPECT_EQ(shown_card(s), expected_card(s));

    const struct {
        const char* body;
        int32_t picked;  // the object whose placement the line changes
    } lines[] = {
        {"obj.#2.t = 0 1 0", 1},
        {"turn #2 0 90 0", 1},
        {"place #2 at 5 0 5", 1},
        {"obj.#2.t = 0 3 0\non floor #2", 1},
        {"undo", 1},
        {"redo", 1},
        {"obj.#1.t = 1 0 0\nattach #2 to #1", 1},
        {"detach #2", 1},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.body);
        const std::array<std::u16string, 9> before = shown_card(s);
        const Edited e = apply_batch(s, v.w, line.body);
        ASSERT_EQ(e.status, 0u) << e.text;
        pump_messages(v.w, 20);
        ASSERT_EQ(s.pointer.picked_object, line.picked);
        EXPECT_NE(expected_card(s), before) << "the line moved nothing";
        EXPECT_EQ(shown_card(s), expected_card(s));
    }

    // Laying the opened file flat turns it while it is picked.
    ASSERT_EQ(apply_batch(s, v.w, "select #1").status, 0u);
    s.placement.flat_face.measured = true;
    s.placement.flat_face.normal = {1, 0, 0};
    s.placement.flat_face.frame = s.scene.nodes.empty() ? Mat4{} : s.scene.nodes[0].pending_transform;
    const std::array<std::u16string, 9> upright = shown_card(s);
    const Edited laid = apply_batch(s, v.w, "lay flat");
    ASSERT_EQ(laid.status, 0u) << laid.text;
    EXPECT_NE(expected_card(s), upright);
    EXPECT_EQ(shown_card(s), expected_card(s));
}

}  // namespace
