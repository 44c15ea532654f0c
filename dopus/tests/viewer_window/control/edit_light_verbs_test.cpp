// "light" lines on a placed light in a real viewer window: the refusals, the
// switch and the shadow set as one undo step each that undo takes back byte
// for byte, a switch that changes nothing makes no step, and the note of a
// light switched on inside a hidden group.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "viewer_window/control/control_edit.h"
#include "viewer_window/control/control_verbs.h"
#include "viewer_window/history/history.h"
#include "viewer_window/control/edit_lines_support.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/state/window_hooks.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tp = tarnwick::platform;

std::string edit(ViewerState& s, HWND w, const std::string& body) { return apply_batch(s, w, body).text; }
std::string get_all(ViewerState& s, HWND w) { return scene_text(s, w); }
void pump(HWND w) { pump_messages(w); }

const SceneObjectSource& object_of(const ViewerState& s, int32_t id) {
    for (const SceneObjectSource& o : s.objects)
        if (o.id == id) return o;
    static const SceneObjectSource none;
    return none;
}

}  // namespace

TEST(EditLightLines, PlacedLightsSwitchAndCastShadowsAsOneStepEach) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    commit_history_step(s);
    open_control_session(s.control, nullptr, {});
    ASSERT_EQ(edit(s, v.w, "add light point as \"Key lamp\" at 0 5 0"), "+ #3 Key lamp\n");
    pump(v.w);
    const std::string lit = get_all(s, v.w);
    const uint64_t revision = s.scene_revision;

    const struct {
        const char* line;
        std::string text;
    } refused[] = {
        {"light key-lamp", "light <name> on|off, or light <name> shadow on|off"},
        {"light off", "light <name> on|off, or light <name> shadow on|off"},
        {"light #2 on", "#2 is not a light"},
        {"light #9 on", "no node is #9"},
        {"light Key off", "only placed lights are switched by a line here"},
        {"light rig Key shadow off", "only placed lights are switched by a line here"},
    };
    for (const auto& row : refused) EXPECT_EQ(edit(s, v.w, row.line), "line 1: " + row.text + "\n") << row.line;
    EXPECT_EQ(s.scene_revision, revision);

    // Named as lists fold it; off hides the light, a second off does nothing.
    EXPECT_EQ(edit(s, v.w, "light key-lamp off"), "");
    pump(v.w);
    EXPECT_TRUE(object_of(s, 3).hidden);
    const std::string off = get_all(s, v.w);
    EXPECT_NE(off, lit);
    const uint64_t after_off = s.scene_revision;
    EXPECT_EQ(edit(s, v.w, "light #3 off"), "");
    pump(v.w);
    EXPECT_EQ(s.scene_revision, after_off) << "a switch that changed nothing made a step";

    EXPECT_EQ(edit(s, v.w, "light #3 shadow off"), "");
    pump(v.w);
    ASSERT_TRUE(object_of(s, 3).light.has_value());
    EXPECT_EQ(object_of(s, 3).light->casts, 0);
    EXPECT_NE(get_all(s, v.w), off);

    edit(s, v.w, "undo");
    pump(v.w);
    EXPECT_EQ(get_all(s, v.w), off);
    edit(s, v.w, "undo");
    pump(v.w);
    EXPECT_EQ(get_all(s, v.w), lit);

    // Switched on inside a hidden group: shown, with the note.
    const std::string grouped = edit(s, v.w, "group #2 #3 as G");
    ASSERT_EQ(grouped, "+ #4 G\n");
    pump(v.w);
    edit(s, v.w, "light #3 off\nobj.#4.hidden = 1");
    pump(v.w);
    EXPECT_EQ(edit(s, v.w, "light #3 on"), "line 1: the light is in a hidden group; show the group to light it\n");
    pump(v.w);
    EXPECT_FALSE(object_of(s, 3).hidden);
}
