// Edit batches in a real viewer window under wine: refused batches with
// their texts by line and nothing changed, an applied batch as one undo
// step that undo and redo take back byte for byte, the base revision and
// the dry run, renumbered nodes kept in id order, and twd scripts checked
// off the window's thread and run as one step or put back whole.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/platform/activity_ring.h"
#include "tarnwick/script/controls.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/lists/setup_line_rules.h"
#include "test_support.h"
#include "viewer_window/history/history.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/scene_tree/scene_tree.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/control_verbs.h"
#include "viewer_window/verbs/script_runs.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tp = tarnwick::platform;

struct Edited {
    uint32_t status = 0, applied = 0, refused = 0;
    std::string text;
};

Edited edit(ViewerState& s, HWND w, const std::string& body, uint32_t mode = 0, uint64_t base = 0) {
    tp::ControlRequest r;
    r.kind = tp::ControlRequestKind::Apply;
    r.text = body;
    r.mode = mode;
    r.base = base;
    const tp::ControlAnswer a = control_edit(s, w, r);
    return {a.status, a.aux0, a.aux1, std::string(a.body.begin(), a.body.end())};
}

std::string read_text(ViewerState& s, HWND w, const std::string& what) {
    tp::ControlRequest r;
    r.kind = tp::ControlRequestKind::Get;
    r.text = what;
    const tp::ControlAnswer a = control_get(s, w, r);
    return std::string(a.body.begin(), a.body.end());
}

std::string get_all(ViewerState& s, HWND w) { return read_text(s, w, "get *"); }

std::string value_of(const std::string& text, const std::string& key) {
    const size_t at = text.find(key + " = ");
    if (at == std::string::npos) return {};
    const size_t from = at + key.size() + 3;
    return text.substr(from, text.find('\n', from) - from);
}

// Two boxes shown, their scene committed, a control session open.
void show_served_boxes(ViewerState& s) {
    show_two_boxes(s);
    commit_history_step(s);
    open_control_session(s.control, nullptr, {});
}

void pump(HWND w, int rounds = 200) {
    for (int i = 0; i < rounds; ++i) {
        MSG m;
        while (PeekMessageW(&m, w, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        Sleep(5);
    }
}

}  // namespace

TEST(EditBatch, RefusedBatchesNameEveryBadLineAndChangeNothing) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_served_boxes(s);
    const std::string before = get_all(s, v.w);
    const uint64_t revision = s.scene_revision;
    const std::string gamma = value_of(before, "tone.gamma");
    ASSERT_FALSE(gamma.empty()) << before;
    const auto like = [&](const std::string& key) { return key + " holds a value like " + value_of(before, key); };

    const struct {
        const char* body;
        uint32_t status;
        std::string text;
        uint32_t refused;
    } rows[] = {
        {"obj.#1.s = 1 0 1", 2, "line 1: a scale of zero cannot be undone by a scale\n", 1},
        {"obj.#1.s = 1 -0 1", 2, "line 1: a scale of zero cannot be undone by a scale\n", 1},
        {"obj.#1.t = 1 2", 2, "line 1: t takes three numbers\n", 1},
        // A number past the float range would become an infinity.
        {"obj.#1.t = 1 2 1e39", 2, "line 1: t takes three numbers\n", 1},
        {"obj.#1.t = 1 2 nan", 2, "line 1: t takes three numbers\n", 1},
        {"obj.#1.r = 0 0 0 0", 2, "line 1: r is a zero quaternion\n", 1},
        {"obj.#1.r = 0 0 1", 2, "line 1: r takes a quaternion, x y z w\n", 1},
        {"obj.#1.hidden = true", 2, "line 1: hidden takes 0 or 1\n", 1},
        {"obj.#1.name = \"\"", 2, "line 1: a name cannot be empty\n", 1},
        {"obj.#1.colour = 1 1 1", 2, "line 1: #1 is not a light\n", 1},
        {"obj.#1.base = 1 0 0", 2, "line 1: base takes sixteen numbers, column by column\n", 1},
        {"obj.#9.t = 0 0 0", 2, "line 1: no node is #9\n", 1},
        {"obj.#1.id = 2", 2, "line 1: #2 is another node's\n", 1},
        {"obj.#1.id = 0", 2, "line 1: id takes a whole number from 1\n", 1},
        {"obj.#1.id = 7\nobj.#2.id = 7", 2, "line 2: #7 is another node's\n", 1},
        {"no.such.key = 1", 2, "line 1: no key is called no.such.key\n", 1},
        {"tone.gamma = 1 2", 2, "line 1: tone.gamma holds a value like " + gamma + ": a number from 1 to 3\n", 1},
        {"tone.gamma = bright", 2, "line 1: tone.gamma holds a value like " + gamma + ": a number from 1 to 3\n", 1},
        // Out of its range, by the value's own form, or by a choice's list.
        {"floor.scale = -1", 2, "line 1: " + like("floor.scale") + ": a number from 0 to 8\n", 1},
        {"spin.frames = 0", 2, "line 1: " + like("spin.frames") + ": a whole number from 1 to 100000\n", 1},
        {"light.key_color = -1 0 0", 2, "line 1: " + like("light.key_color") + ": three numbers each from 0 to 1\n", 1},
        {"floor.material = 42", 2, "line 1: floor.material has no entry numbered 42; it takes neutral, marble, tiles, "
         "wood, planks, metal, rock, ground and 5 more; list floors names them\n", 1},
        {"scene.variant = 99", 2,
            "line 1: scene.variant has no entry numbered 99; it takes none; list variants names them\n", 1},
        {"scene.display_mode = x ray", 2, "line 1: scene.display_mode has no entry called x ray; it takes shaded, "
         "wireframe, normals, uv, albedo, depth, geometric normals, tangents and 16 more; list modes names them\n", 1},
        // Values the panel would drop: a picture gobo without its picture,
        // a switch of lights the model does not have.
        {"gobo.kind = 1", 2,
            "line 1: " + like("gobo.kind") + ": 1 shows a picture of the gobo gallery, which gobo.image names in "
            "the same batch\n", 1},
        {"lights.file = 1", 2, "line 1: " + like("lights.file") + ": the model has no lights of its own\n", 1},
        {"lights.glowing = 0", 2, "line 1: " + like("lights.glowing") + ": the model has no glowing parts\n", 1},
        {"lights.member.count = 3", 2,
            "line 1: lights.member.count is read-only: a light is switched with the light verb, as list lights "
            "names it\n", 1},
        {"scene.model = x.obj", 2, "line 1: scene.model is read-only: the open file is changed with open, not set\n",
            1},
        {"remove #1", 2, "line 1: the opened file is closed, not removed\n", 1},
        {"remove", 2, "line 1: remove names one node, as #id or a quoted name\n", 1},
        {"remove #1 #2", 2, "line 1: remove names one node, as #id or a quoted name\n", 1},
        {"remove #x", 2, "line 1: #x is not a node; a node is #id or a quoted name\n", 1},
        {"remove #0", 2, "line 1: #0 is not a node; a node is #id or a quoted name\n", 1},
        {"remove \"nobody\"", 2, "line 1: no node is called \"nobody\"\n", 1},
        {"duplicate #2 as", 2, "line 1: duplicate <node> [as <name>]\n", 1},
        {"group #2 #2 as A", 2, "line 1: #2 is named twice\n", 1},
        {"group #2 as A", 2, "line 1: group names two nodes or more\n", 1},
        {"group #1 #2 as", 2, "line 1: group ... as <name>, the name last\n", 1},
        {"group #1 #2 as A B", 2, "line 1: group ... as <name>, the name last\n", 1},
        {"ungroup #2", 2, "line 1: #2 is not a group\n", 1},
        {"attach #2 to #2", 2, "line 1: #2 hangs under #2\n", 1},
        {"attach #1 to #2", 2, "line 1: the opened file stands where it is; attach the others to it\n", 1},
        {"detach #2", 2, "line 1: #2 follows nothing\n", 1},
        {"place #2 at 1 2", 2, "line 1: place <node> at {point}\n", 1},
        {"turn #2 0 90 zero", 2, "line 1: turn <node> x y z, in degrees\n", 1},
        {"on floor", 2, "line 1: on floor <node>\n", 1},
        {"lay flat", 2, "line 1: the largest flat face is not measured yet\n", 1},
        {"select", 2, "line 1: select <node> or select none\n", 1},
        {"frame #3", 2, "line 1: no node is #3\n", 1},
        {"camera look Nobody", 2, "line 1: no camera is called Nobody; list cameras names them\n", 1},
        {"key #2 t at 1", 2, "line 1: #2 is not a light; a model keys tx ty tz rx ry rz sx sy sz vis\n", 1},
        // A verb that no viewer takes.
        {"frob #2", 2, "line 1: no verb is called frob\n", 1},
        {"set nosuch.Thing = 1", 2, "line 1: no page is called nosuch; list controls names them\n", 1},
        // Several refusals, parse refusals first, each by its line.
        {"obj.#1.t = 0 1 0\nfrob\n\n# a comment\nobj.#2.s = 0 1 1\nremove #1", 2,
         "line 2: no verb is called frob\nline 5: a scale of zero cannot be undone by a scale\n"
         "line 6: the opened file is closed, not removed\n",
         3},
        {"undo\nobj.#1.t = 0 1 0", 2, "line 1: undo and redo stand in a batch of their own\n", 1},
        {"# only a comment\n\n   \n", 8, "the batch holds no lines", 0},
        {"", 8, "the batch holds no lines", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        const Edited e = edit(s, v.w, row.body);
        EXPECT_EQ(e.status, row.status);
        EXPECT_EQ(e.text, row.text);
        EXPECT_EQ(e.refused, row.refused);
        EXPECT_EQ(e.applied, 0u);
        EXPECT_EQ(get_all(s, v.w), before);
        EXPECT_EQ(s.scene_revision, revision);
    }
    // A line feed or a control byte a client puts in a value stays on its
    // line of the refusal.
    const Edited forged = edit(s, v.w, "no.such\rkey = 1");
    EXPECT_EQ(forged.text.find('\r'), std::string::npos) << forged.text;
    EXPECT_EQ(std::count(forged.text.begin(), forged.text.end(), '\n'), 1);
    EXPECT_TRUE(s.undo_steps.empty());
}

TEST(EditBatch, AnAppliedBatchIsOneUndoStepThatUndoAndRedoTakeBack) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_served_boxes(s);
    const std::string before = get_all(s, v.w);
    const uint64_t revision = s.scene_revision;

    // The base revision and the dry run change nothing.
    EXPECT_EQ(edit(s, v.w, "obj.#2.t = 0 1 0", 2, revision + 5).text,
              "the scene is at revision " + std::to_string(revision));
    EXPECT_EQ(edit(s, v.w, "obj.#2.t = 0 1 0", 3, revision + 5).status, 4u);
    const Edited dry = edit(s, v.w, "obj.#2.t = 0 1 0", 1);
    EXPECT_EQ(dry.status, 0u);
    EXPECT_EQ(dry.text, "would apply 1 lines\n");
    EXPECT_EQ(dry.applied, 0u);
    EXPECT_EQ(get_all(s, v.w), before);
    EXPECT_EQ(s.scene_revision, revision);

    const Edited e = edit(s, v.w,
                          "obj.#2.t = 0 1 0\nturn #2 0 45 0\nturn #2 0 45 0\nobj.#1.name = Base\ntone.gamma = 1.8",
                          2, revision);
    EXPECT_EQ(e.status, 0u) << e.text;
    EXPECT_EQ(e.applied, 5u);
    const std::string after = get_all(s, v.w);
    EXPECT_EQ(value_of(after, "obj.#2.t"), "0 1 0");
    EXPECT_EQ(value_of(after, "obj.#1.name"), "Base");
    EXPECT_EQ(value_of(after, "tone.gamma"), "1.79999995");
    // Two turns of 45 degrees about Y are one of 90.
    const std::string r = value_of(after, "obj.#2.r");
    float q[4] = {};
    ASSERT_EQ(std::sscanf(r.c_str(), "%f %f %f %f", &q[0], &q[1], &q[2], &q[3]), 4) << r;
    EXPECT_NEAR(q[1], 0.7071068f, 1e-5f);
    EXPECT_NEAR(q[3], 0.7071068f, 1e-5f);
    EXPECT_EQ(s.undo_steps.size(), 1u);
    EXPECT_EQ(s.scene_revision, revision + 1);

    // The same value again is no step.
    const Edited same = edit(s, v.w, "obj.#2.t = 0 1 0");
    EXPECT_EQ(same.status, 0u);
    EXPECT_EQ(same.applied, 1u);
    EXPECT_EQ(s.undo_steps.size(), 1u);

    const Edited undone = edit(s, v.w, "undo");
    EXPECT_EQ(undone.status, 0u) << undone.text;
    EXPECT_EQ(undone.applied, 1u);
    EXPECT_EQ(get_all(s, v.w), before);
    EXPECT_EQ(s.scene_revision, revision + 2);
    const Edited redone = edit(s, v.w, "redo");
    EXPECT_EQ(redone.status, 0u);
    EXPECT_EQ(get_all(s, v.w), after);
    EXPECT_EQ(s.scene_revision, revision + 3);

    // With one step to take back, the batch stops at the undo that finds
    // nothing: partial, that line named, and the redo after it not run.
    const Edited three = edit(s, v.w, "undo\nundo\nredo");
    EXPECT_EQ(three.status, 1u);
    EXPECT_EQ(three.applied, 1u);
    EXPECT_EQ(three.refused, 1u);
    EXPECT_EQ(three.text, "line 2: nothing to undo\n");
    EXPECT_EQ(get_all(s, v.w), before);
    EXPECT_EQ(s.redo_steps.size(), 1u);
    const Edited none = edit(s, v.w, "undo");
    EXPECT_EQ(none.status, 2u);
    EXPECT_EQ(none.text, "line 1: nothing to undo\n");
}

// The boxes the verbs read follow the parts they measure: after a move, an
// undo and a hide that hands the first part to the other box, each box is
// measured afresh, and the window keeps one measure per part,
// all of the current scene content.
TEST(EditBatch, BoxesFollowTheirPartsThroughMovesAndHiding) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_served_boxes(s);
    const auto kept_current = [&](size_t parts) {
        if (s.part_bounds.entries.size() != parts) return false;
        return std::all_of(s.part_bounds.entries.begin(), s.part_bounds.entries.end(),
                           [&](const PartBoundsEntry& e) { return e.revision == s.scene_content_serial; });
    };
    const std::string two = "#1 min -0.5 1 -0.5 max 0.5 2 0.5\n#2 min 2 1 -0.5 max 3 2 0.5\n";
    EXPECT_EQ(read_text(s, v.w, "list boxes"), two);
    EXPECT_TRUE(kept_current(2));

    ASSERT_EQ(edit(s, v.w, "obj.#1.t = 0 3 0").status, 0u);
    EXPECT_EQ(read_text(s, v.w, "list boxes"), "#1 min -0.5 4 -0.5 max 0.5 5 0.5\n#2 min 2 1 -0.5 max 3 2 0.5\n");
    EXPECT_TRUE(kept_current(2));
    ASSERT_EQ(edit(s, v.w, "undo").status, 0u);
    EXPECT_EQ(read_text(s, v.w, "list boxes"), two);

    // Hidden, the first box leaves its part to the second.
    const Edited hidden = edit(s, v.w, "obj.#1.hidden = 1");
    ASSERT_EQ(hidden.status, 0u) << hidden.text;
    ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, 20000));
    ASSERT_EQ(s.scene.nodes.size(), 1u);
    EXPECT_EQ(read_text(s, v.w, "list boxes"), "#2 min 2 1 -0.5 max 3 2 0.5\n");
    EXPECT_TRUE(kept_current(1));
}

TEST(EditBatch, NodeVerbsActOnTheObjectsTheyName) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_served_boxes(s);
    // The second box's bottom centre (2.5, 1, 0) goes to the point.
    Edited e = edit(s, v.w, "place #2 at 5 0 5");
    ASSERT_EQ(e.status, 0u) << e.text;
    EXPECT_EQ(value_of(get_all(s, v.w), "obj.#2.t"), "2.5 -1 5");
    // The scene list shows the pick, and the objects card acts on it.
    e = edit(s, v.w, "select #2");
    EXPECT_EQ(s.pointer.picked_object, 1);
    EXPECT_EQ(panel_picked_object(s), 1);
    e = edit(s, v.w, "select none");
    EXPECT_EQ(s.pointer.picked_object, -1);
    EXPECT_EQ(panel_picked_object(s), -1);
    // A node named by its name.
    e = edit(s, v.w, "obj.\"b.obj\".hidden = 1");
    EXPECT_EQ(e.status, 0u) << e.text;
    pump(v.w, 20);
    // A group over both, then dissolved: the members hang under nothing
    // again.
    e = edit(s, v.w, "group #1 #2 as Pair");
    ASSERT_EQ(e.status, 0u) << e.text;
    EXPECT_EQ(e.text, "+ #3 Pair\n");
    pump(v.w, 20);
    EXPECT_EQ(value_of(get_all(s, v.w), "obj.#2.parent"), "#3");
    e = edit(s, v.w, "ungroup #3");
    ASSERT_EQ(e.status, 0u) << e.text;
    EXPECT_EQ(e.text, "");
    pump(v.w, 20);
    const std::string after = get_all(s, v.w);
    EXPECT_EQ(after.find(".parent = "), std::string::npos) << after;
    EXPECT_EQ(after.find("obj.#3."), std::string::npos) << after;
    EXPECT_EQ(value_of(after, "obj.#2.t"), "2.5 -1 5") << "ungrouping keeps where a member stands";
}

// A line's expressions read the nodes' boxes: an anchor of a node, in an
// edit batch and in a script run, and a node that is not there refuses
// the line and changes nothing.
TEST(EditBatch, ExpressionsReadTheAnchorsOfTheNodes) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_served_boxes(s);
    // The first box spans 1..2 in y around the axis: its top is (0, 2, 0),
    // where the second box's bottom centre (2.5, 1, 0) goes.
    Edited e = edit(s, v.w, "place #2 at (#1.top)");
    ASSERT_EQ(e.status, 0u) << e.text;
    EXPECT_EQ(value_of(get_all(s, v.w), "obj.#2.t"), "-2.5 1 0");
    // One number of a point: the first box is 1 high.
    e = edit(s, v.w, "place #2 at {0 (#1.size.y) 0}");
    ASSERT_EQ(e.status, 0u) << e.text;
    EXPECT_EQ(value_of(get_all(s, v.w), "obj.#2.t"), "-2.5 0 0");

    const std::string before = get_all(s, v.w);
    e = edit(s, v.w, "place #2 at (#9.top)");
    EXPECT_NE(e.status, 0u);
    EXPECT_NE(e.text.find("#9"), std::string::npos) << e.text;
    EXPECT_EQ(get_all(s, v.w), before);

    // A script run reads them the same way, after its earlier line moved
    // the first box up by 4: its top is then (0, 6, 0).
    tp::ControlRequest r;
    r.kind = tp::ControlRequestKind::Apply;
    r.text = "twd 1.0\nplace #1 at 0 5 0\nplace #2 at (#1.top)\n";
    auto call = std::make_shared<tp::ControlCall>(r);
    perform_control_call(s, v.w, call);
    for (int i = 0; i < 400 && call->state() == tp::ControlCall::Pending; ++i) pump(v.w, 1);
    ASSERT_EQ(call->state(), tp::ControlCall::Answered);
    const tp::ControlAnswer a = call->take_answer();
    EXPECT_EQ(a.status, 0u) << std::string(a.body.begin(), a.body.end());
    const std::string after = get_all(s, v.w);
    EXPECT_EQ(value_of(after, "obj.#1.t"), "0 4 0");
    EXPECT_EQ(value_of(after, "obj.#2.t"), "-2.5 5 0");
}

// The anchors of a node's box stand on the model's own up axis, and
// "pivot" is the node's origin in the world, not its box's centre.
TEST(EditBatch, AnchorsFollowTheUpAxisAndThePivotIsTheNodesOrigin) {
    {
        HiddenViewer v;
        ViewerState& s = v.s;
        show_served_boxes(s);
        // The first box stands on its origin, its box 1..2 above it: the
        // second box's bottom centre (2.5, 1, 0) goes to (0, 0, 0).
        const Edited e = edit(s, v.w, "place #2 at (#1.pivot)");
        ASSERT_EQ(e.status, 0u) << e.text;
        EXPECT_EQ(value_of(get_all(s, v.w), "obj.#2.t"), "-2.5 -1 0");
    }
    // An STL file stands with z up: the top of its 12 x 8 x 4.5 box is 4.5
    // above its bottom, along z.
    HiddenViewer v;
    ViewerState& s = v.s;
    ASSERT_TRUE(pump_until([&] { return window_ready(s); }));
    const std::wstring path = tw_test::testdata("meshes/box_12x8x4.stl").wstring();
    ASSERT_EQ(SendMessageW(v.w, kHostLoadMessage, 0, LPARAM(path.c_str())), TRUE);
    ASSERT_TRUE(pump_until([&] { return !s.pending_open && s.content_kind == ContentKind::model; }, 20000));
    ASSERT_TRUE(s.scene.z_up);
    open_control_session(s.control, nullptr, {});
    const std::string node = "#" + std::to_string(s.composition.next_object_id);
    const Edited e = edit(s, v.w, "place " + node + " at (" + node + ".top)");
    ASSERT_EQ(e.status, 0u) << e.text;
    EXPECT_EQ(value_of(get_all(s, v.w), "obj." + node + ".t"), "0 0 4.5");
}

// "frame" brings the pane's camera onto a node without an undo step; "lay
// flat" turns the opened file onto its measured face inside the batch's one
// step.
TEST(EditBatch, FrameAndLayFlatLines) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_served_boxes(s);
    const size_t steps = s.undo_steps.size();
    const uint64_t revision = s.scene_revision;
    // The second box's centre (2.5, 1.5, 0) against the scene's (1.25, 1.5,
    // 0); its bounding sphere is 0.866 against the scene's 1.887.
    Edited e = edit(s, v.w, "frame #2");
    ASSERT_EQ(e.status, 0u) << e.text;
    const OrbitPose& orbit = s.view_cameras.orbit_target;
    EXPECT_FLOAT_EQ(orbit.offset.x, 1.25f);
    EXPECT_FLOAT_EQ(orbit.offset.y, 0);
    EXPECT_NEAR(orbit.zoom, 2.179f, 0.002f);
    EXPECT_EQ(s.undo_steps.size(), steps);
    EXPECT_EQ(s.scene_revision, revision);

    // The opened file's face pointing along +x goes down: a quarter turn
    // about z; with the place line, one
    // step that undo takes back whole.
    const std::string before = get_all(s, v.w);
    s.placement.flat_face.measured = true;
    s.placement.flat_face.normal = {1, 0, 0};
    s.placement.flat_face.frame = s.scene.nodes.empty() ? Mat4{} : s.scene.nodes[0].pending_transform;
    e = edit(s, v.w, "lay flat\nplace #2 at 5 0 5");
    ASSERT_EQ(e.status, 0u) << e.text;
    const std::string laid = get_all(s, v.w);
    float r[4] = {};
    ASSERT_EQ(std::sscanf(value_of(laid, "obj.#1.r").c_str(), "%f %f %f %f", r, r + 1, r + 2, r + 3), 4) << laid;
    EXPECT_NEAR(r[0], 0, 1e-4);
    EXPECT_NEAR(r[1], 0, 1e-4);
    EXPECT_NEAR(std::fabs(r[2]), 0.70711f, 1e-4);
    EXPECT_NEAR(std::fabs(r[3]), 0.70711f, 1e-4);
    EXPECT_LT(r[2] * r[3], 0) << "+x turned down, not up";
    EXPECT_EQ(s.undo_steps.size(), steps + 1);
    ASSERT_EQ(edit(s, v.w, "undo").status, 0u);
    EXPECT_EQ(get_all(s, v.w), before);
}

// A camera key while the view glides to a framing: the glide ends where it
// was going and the key turns the orbit from there, which the pane shows at
// once; the view stays an orbit.
TEST(EditBatch, ACameraKeyDuringAGlideTurnsTheOrbitItGlidesTo) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_served_boxes(s);
    ASSERT_EQ(edit(s, v.w, "frame #2").status, 0u);
    ASSERT_TRUE(s.glide.active) << "the framing glides";
    const Edited e = edit(s, v.w, "cam.azimuth = 1.2");
    ASSERT_EQ(e.status, 0u) << e.text;
    EXPECT_FALSE(s.glide.active);
    EXPECT_FALSE(s.view_cameras.free_camera);
    const OrbitPose& shown = s.view_cameras.orbit_shown;
    EXPECT_FLOAT_EQ(shown.yaw, 1.2f);
    EXPECT_FLOAT_EQ(shown.offset.x, 1.25f) << "the framing's pivot";
    EXPECT_NEAR(shown.zoom, 2.179f, 0.002f);
    const std::string after = get_all(s, v.w);
    EXPECT_EQ(value_of(after, "cam.free"), "0");
    EXPECT_EQ(value_of(after, "cam.azimuth"), "1.20000005");
}

// "attach ... joint": the follower rides the named joint of the target's
// own skeleton; a name the skeleton lacks, or a target without one, is
// refused by line and nothing changes.
TEST(EditBatch, AttachLinesNameAJointOfTheTarget) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    Scene rigged = box_mesh({-0.5f, 1, -0.5f}, {0.5f, 2, 0.5f});
    rigged.bones.resize(2);
    rigged.bones[0].name = "hip";
    rigged.bones[1].name = "hand";
    rigged.bones[1].parent = 0;
    s.objects[0].scene = std::move(rigged);
    show_model(s, compose_scene(s.objects).value());
    commit_history_step(s);
    open_control_session(s.control, nullptr, {});
    const std::string before = get_all(s, v.w);

    const struct {
        const char* body;
        const char* text;
    } refused[] = {
        {"attach #2 to #1 joint elbow", "line 1: #1 has no joint called elbow; list bones names them\n"},
        {"attach #1 to #2 joint hip", "line 1: the opened file stands where it is; attach the others to it\n"},
        {"obj.#2.t = 0 5 0\nattach #1 to #2 joint hand\nattach #2 to #1 joint \"\"",
         "line 2: the opened file stands where it is; attach the others to it\n"
         "line 3: #1 has no joint called ; list bones names them\n"},
        {"attach #2 to #1 bone hand", "line 1: attach <node> to <node> [joint <name>]\n"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.body);
        const Edited e = edit(s, v.w, row.body);
        EXPECT_EQ(e.status, 2u);
        EXPECT_EQ(e.text, row.text);
        EXPECT_EQ(get_all(s, v.w), before);
    }

    const Edited e = edit(s, v.w, "attach #2 to #1 joint hand");
    ASSERT_EQ(e.status, 0u) << e.text;
    EXPECT_EQ(s.objects[1].parent, 0);
    EXPECT_EQ(s.objects[1].carried_bone, 1) << "the hand, counted in the target's own bones";
    EXPECT_EQ(value_of(get_all(s, v.w), "obj.#2.parent"), "#1");
}

TEST(EditBatch, ATargetWithoutASkeletonHasNoJoints) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_served_boxes(s);
    const Edited e = edit(s, v.w, "attach #2 to #1 joint hip");
    EXPECT_EQ(e.status, 2u);
    EXPECT_EQ(e.text, "line 1: #1 has no skeleton\n");
}

TEST(EditBatch, ARenumberedNodeKeepsTheObjectsInIdOrder) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    // #1, #2 and a third box #3 hanging under #1.
    SceneObjectSource c = s.objects[1];
    c.id = 0;
    c.path = L"c.obj";
    c.parent = 0;
    s.objects.push_back(c);
    assign_object_ids(s.objects, s.composition.next_object_id);
    ASSERT_EQ(s.objects[2].id, 3);
    const auto ids = [&] {
        std::vector<int32_t> out;
        for (const SceneObjectSource& o : s.objects) out.push_back(o.id);
        return out;
    };
    std::vector<SceneObjectSource> kept;
    // Above every other id: stays where it was.
    s.objects[0].id = 10;
    EXPECT_FALSE(reorder_after_renumber(s.objects, s.pointer.picked_object, 0, kept));
    // Above every other id again.
    s.objects[1].id = 20;
    EXPECT_FALSE(reorder_after_renumber(s.objects, s.pointer.picked_object, 1, kept));
    // #3 -> #5 would go before #10, its parent: not moved.
    s.objects[2].id = 5;
    EXPECT_FALSE(reorder_after_renumber(s.objects, s.pointer.picked_object, 2, kept));
    EXPECT_EQ(ids(), (std::vector<int32_t>{10, 20, 5}));
    // #20 -> #4 goes before the first greater id, #10; the child's parent
    // index and the pick follow their objects.
    s.objects[1].id = 4;
    kept = s.objects;
    s.pointer.picked_object = 0;
    EXPECT_TRUE(reorder_after_renumber(s.objects, s.pointer.picked_object, 1, kept));
    EXPECT_EQ(ids(), (std::vector<int32_t>{4, 10, 5}));
    EXPECT_EQ(s.objects[2].parent, 1) << "the child still hangs under #10";
    EXPECT_EQ(kept[0].id, 4);
    EXPECT_EQ(s.pointer.picked_object, 1);
}

TEST(ScriptCheck, ACellIsCutWithItsLineNumbersKept) {
    const struct {
        const wchar_t* text;
        int32_t line;
        const wchar_t* cell;
        const wchar_t* label;
    } rows[] = {
        {L"twd 1.0\na\n## First\nturn #1 0 1 0\n#\nx\n## Second\ny\n", 2, L"twd 1.0\n\n## First\nturn #1 0 1 0\n#\nx\n",
         L"First"},
        {L"## Top  cell  \nturn #1 0 1 0\n## B\n", 0, L"## Top  cell  \nturn #1 0 1 0\n", L"Top  cell"},
        {L"a\nb\n## Last\nc", 2, L"twd 1.0\n\n## Last\nc\n", L"Last"},
        {L"a\nb\n", 1, L"", L""},
        {L"a\n", 5, L"", L""},
    };
    for (const auto& row : rows) {
        ScriptParsed p;
        p.wide_text = row.text;
        p.cell_line = row.line;
        p.take_cell();
        EXPECT_EQ(p.wide_text, row.cell) << row.line;
        EXPECT_EQ(p.log_label, row.label);
    }
    // A fault in the cell's second line keeps its line of the notebook.
    ScriptParsed p;
    p.wide_text = L"twd 1.0\n\n\n\n\n## Cell\nturn #1 0 1 0\nfrob\n";
    p.cell_line = 5;
    check_script(p);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error.rfind("line 8: ", 0), 0u) << p.error;
}

TEST(ScriptRuns, AScriptRunsAsOneStepOrIsPutBackWhole) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_served_boxes(s);
    ASSERT_NE(s.control, nullptr);
    const std::string before = get_all(s, v.w);

    const auto run = [&](const std::string& text) {
        tp::ControlRequest r;
        r.kind = tp::ControlRequestKind::Apply;
        r.text = text;
        auto call = std::make_shared<tp::ControlCall>(r);
        perform_control_call(s, v.w, call);
        for (int i = 0; i < 400 && call->state() == tp::ControlCall::Pending; ++i) pump(v.w, 1);
        Edited e;
        if (call->state() != tp::ControlCall::Answered) return e;
        const tp::ControlAnswer a = call->take_answer();
        e = {a.status, a.aux0, a.aux1, std::string(a.body.begin(), a.body.end())};
        return e;
    };

    const Edited ok = run("twd 1.0\nturn #2 0 90 0\nobj.#2.t = 0 2 0\neach n in models:\n  obj.$n.name = M\n");
    EXPECT_EQ(ok.status, 0u) << ok.text;
    EXPECT_EQ(ok.applied, 4u);
    const std::string after = get_all(s, v.w);
    EXPECT_EQ(value_of(after, "obj.#2.t"), "0 2 0");
    EXPECT_EQ(value_of(after, "obj.#1.name"), "M");
    EXPECT_EQ(s.undo_steps.size(), 1u) << "the whole run is one step";

    // A failing line puts the scene back where the run began.
    const Edited bad = run("twd 1.0\nobj.#2.t = 9 9 9\nobj.#1.s = 0 0 0\n");
    EXPECT_EQ(bad.status, 2u);
    EXPECT_EQ(bad.text, "line 3: a scale of zero cannot be undone by a scale\n");
    EXPECT_EQ(get_all(s, v.w), after);
    EXPECT_EQ(s.undo_steps.size(), 1u);
    EXPECT_FALSE(s.control->script);

    // Past the unroll cap nothing runs.
    std::string many = "twd 1.0\n";
    for (int i = 0; i < 4097; ++i) many += "obj.#2.t = 0 " + std::to_string(i) + " 0\n";
    const Edited capped = run(many);
    EXPECT_EQ(capped.status, 2u);
    EXPECT_NE(capped.text.find("the script unrolls past 4096 lines"), std::string::npos) << capped.text.substr(0, 200);
    EXPECT_EQ(get_all(s, v.w), after);

    ASSERT_TRUE(undo_step(s, v.w));
    EXPECT_EQ(get_all(s, v.w), before);
}

// A control line reaches the panel's own widget, and the panel's setup
// comes back into the scene keys as one undo step.
TEST(EditBatch, ControlLinesSetThePanelsOwnControls) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_served_boxes(s);
    const std::string before = get_all(s, v.w);
    const struct {
        const char* body;
        uint32_t status;
        std::string text;
    } refused[] = {
        {"set tone.Gamma = 9", 2, "line 1: Gamma takes 1 to 3\n"},
        {"set tone.Gamma = high", 2, "line 1: Gamma takes a number, 1 to 3\n"},
        {"set tone.NoSuchControl = 1", 2, "line 1: no control on tone is called NoSuchControl\n"},
        {"press tone.Gamma = 1", 2, "line 1: press takes no value\n"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.body);
        const Edited e = edit(s, v.w, row.body);
        EXPECT_EQ(e.status, row.status);
        EXPECT_EQ(e.text, row.text);
        EXPECT_EQ(get_all(s, v.w), before);
    }
    const Edited e = edit(s, v.w, "set tone.Gamma = 1.9");
    EXPECT_EQ(e.status, 0u) << e.text;
    EXPECT_EQ(value_of(get_all(s, v.w), "tone.gamma"), "1.89999998");
    EXPECT_EQ(s.undo_steps.size(), 1u);
}

// Every control of the panel's catalogue has a path of its own, as "list
// controls <page>" writes it, and a set or press of that path reaches that
// control and no other.
TEST(EditBatch, EveryControlOfTheCatalogueHasAPathOfItsOwn) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_served_boxes(s);
    const std::vector<tarnwick::script::ControlDesc> all = control_pages(s);
    ASSERT_GT(all.size(), 100u);
    std::vector<std::string> seen;
    for (size_t i = 0; i < all.size();) {
        size_t end = i;
        while (end < all.size() && all[end].page == all[i].page) ++end;
        const std::span<const tarnwick::script::ControlDesc> page(all.data() + i, end - i);
        for (const tarnwick::script::ControlDesc& c : page) {
            const std::string path = tarnwick::script::control_path_of(page, c);
            tarnwick::script::ControlPath parsed;
            std::string error;
            ASSERT_TRUE(tarnwick::script::parse_control_path(path, parsed, error)) << path << ": " << error;
            const std::string folded = tarnwick::script::fold_label(parsed.page) + "." + tarnwick::script::fold_label(parsed.section) +
                                       "." + tarnwick::script::fold_label(parsed.words);
            EXPECT_EQ(std::count(seen.begin(), seen.end(), folded), 0) << path << " names two controls";
            seen.push_back(folded);
            if (!tarnwick::script::is_settable(c.kind) && !tarnwick::script::is_pressable(c.kind)) continue;
            const int32_t found = tarnwick::script::resolve_control(all, parsed, !tarnwick::script::is_settable(c.kind), error);
            EXPECT_EQ(found, int32_t(&c - all.data())) << path << ": " << error;
        }
        i = end;
    }
}

// A script whose first line opens a file runs from the default setup: the
// camera and the floor go back to theirs too, unless the file brings its own
// viewpoint, whose view and floor the run keeps as it opened them (a capture
// one stands in opens with the floor and the grid off).
TEST(ScriptRuns, ARunFromTheDefaultsKeepsTheViewOfAFileThatBringsOne) {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    // Two splats of a .splat file: position, scale, colour, quaternion.
    std::vector<uint8_t> splats;
    for (const float x : {0.0f, 1.0f}) {
        const float values[6] = {x, 0, 0, 0.1f, 0.1f, 0.1f};
        const uint8_t* p = reinterpret_cast<const uint8_t*>(values);
        splats.insert(splats.end(), p, p + sizeof values);
        splats.insert(splats.end(), {200, 100, 50, 255, 255, 128, 128, 128});
    }
    tw_test::write_all(dir / "plain.splat", splats);
    tw_test::write_all(dir / "walk.splat", splats);
    const std::string spawn = R"({"spawn": {"position": [0, 1, 5], "target": [0, 1, 0]}})";
    tw_test::write_all(dir / "walk.splat.spawn.json", std::vector<uint8_t>(spawn.begin(), spawn.end()));

    const auto default_of = [](const std::string& key) {
        for (const SceneLine& line : current_setup_lines(SceneState{}))
            if (line.key == key) return line.value;
        return std::string();
    };
    const struct {
        const char* file;
        bool keeps_view;
    } cases[] = {{"plain.splat", false}, {"walk.splat", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        HiddenViewer v;
        ViewerState& s = v.s;
        ASSERT_TRUE(pump_until([&] { return s.opening.ready; }, 20000));
        show_served_boxes(s);
        ASSERT_EQ(edit(s, v.w, "floor.on = 1\nfloor.grid = 1\ncam.elevation = 0.9").status, 0u);
        const std::string before = get_all(s, v.w);
        ASSERT_EQ(value_of(before, "floor.on"), "1");

        std::string path;
        for (const char ch : (dir / c.file).string()) path += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
        tp::ControlRequest r;
        r.kind = tp::ControlRequestKind::Apply;
        r.text = "twd 1.0\nopen \"" + path + "\" replace\n";
        auto call = std::make_shared<tp::ControlCall>(r);
        perform_control_call(s, v.w, call);
        ASSERT_TRUE(pump_until([&] { return call->state() == tp::ControlCall::Answered; }, 30000));
        const tp::ControlAnswer a = call->take_answer();
        ASSERT_EQ(a.status, 0u) << std::string(a.body.begin(), a.body.end());
        const auto settled = [&] { return !s.pending_open && !composition_in_flight(s) && !s.control->script; };
        ASSERT_TRUE(pump_until(settled, 30000));
        EXPECT_EQ(s.scene.own_view, c.keeps_view);

        const std::string after = get_all(s, v.w);
        for (const char* key : {"floor.on", "floor.grid"}) {
            SCOPED_TRACE(key);
            EXPECT_EQ(value_of(after, key), c.keeps_view ? "0" : default_of(key));
        }
        // The view: the file's own viewpoint, whose eye stands 1 up and 5
        // away from its target; else the default orbit, not the one the
        // edit turned.
        if (c.keeps_view) {
            EXPECT_EQ(value_of(after, "cam.free"), "1");
            EXPECT_EQ(value_of(after, "cam.eye_y"), "1");
            EXPECT_NEAR(std::hypot(std::stod(value_of(after, "cam.eye_x")), std::stod(value_of(after, "cam.eye_z"))), 5.0, 1e-4);
        } else {
            for (const char* key : {"cam.free", "cam.elevation", "cam.eye_z"}) {
                SCOPED_TRACE(key);
                EXPECT_EQ(value_of(after, key), default_of(key));
            }
        }
    }
}

// A script whose caller hangs up while it runs is cancelled and its
// changes are put back.
TEST(ScriptRuns, ACallerThatHangsUpCancelsItsRun) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_served_boxes(s);
    const std::string before = get_all(s, v.w);
    std::string text = "twd 1.0\n";
    for (int i = 0; i < 4000; ++i) text += "obj.#2.t = 0 " + std::to_string(i % 13) + " 0\n";
    tp::ControlRequest r;
    r.kind = tp::ControlRequestKind::Apply;
    r.text = text;
    r.connection = 5;
    auto call = std::make_shared<tp::ControlCall>(r);
    perform_control_call(s, v.w, call);
    // One message at a time until the run is installed and stepping.
    for (int i = 0; i < 2000 && !(s.control->script && s.control->script->applied > 0); ++i) {
        MSG m;
        if (PeekMessageW(&m, v.w, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        else Sleep(2);
    }
    ASSERT_TRUE(s.control->script) << "the run finished within its first slices";
    const uint64_t job = s.control->script->job;
    tp::ControlRequest gone;
    gone.kind = tp::ControlRequestKind::CallerGone;
    gone.connection = 5;
    perform_control_call(s, v.w, std::make_shared<tp::ControlCall>(gone));
    EXPECT_FALSE(s.control->script);
    EXPECT_EQ(get_all(s, v.w), before);
    const ControlJob* ended = find_control_job(*s.control, job);
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(ended->state, 3) << ended->message;
    EXPECT_EQ(ended->message, "its caller went away");
    EXPECT_TRUE(s.undo_steps.empty());
    pump(v.w, 20);
}

TEST(EditBatch, ABatchThatOutlastsItsCallersWaitIsPutBackWhole) {
    // A light added (a composition), a node moved and a key set: each kind
    // of change must go when the batch is put back.
    const std::string batch = "obj.#2.t = 0 1 0\ntone.gamma = 1.8\nadd light point at 1 2 3";
    const struct {
        const char* name;
        uint64_t handed_ago_ms, wait_ms;
        bool given_up;  // the server gave the call up while the batch ran
        bool applied;
    } cases[] = {
        {"the wait ran out before the batch began", 5000, 1000, false, false},
        {"nine tenths of the wait are gone", 950, 1000, false, false},
        {"the caller gave up while the batch ran", 0, 600000, true, false},
        {"time enough", 0, 600000, false, true},
        {"no wait known", 0, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HiddenViewer v;
        ViewerState& s = v.s;
        show_served_boxes(s);
        const std::string before = get_all(s, v.w);
        const size_t steps = s.undo_steps.size(), objects = s.objects.size();
        tp::ControlRequest r;
        r.kind = tp::ControlRequestKind::Apply;
        r.text = batch;
        auto call = std::make_shared<tp::ControlCall>(r);
        call->set_wait(GetTickCount64() - c.handed_ago_ms, c.wait_ms);
        if (c.given_up) {
            // The dispatch drops a call given up before it runs; one given
            // up while it runs is met at the hold before the commit.
            ASSERT_TRUE(call->abandon());
            const tp::ControlAnswer a = control_edit(s, v.w, call->request, call.get());
            EXPECT_FALSE(call->answer(a));
        } else {
            perform_control_call(s, v.w, call);
            // An applied batch that composes is answered once its
            // composition is adopted, with the revision that left.
            for (int i = 0; i < 400 && call->state() != tp::ControlCall::Answered; ++i) pump(v.w, 1);
            ASSERT_EQ(call->state(), tp::ControlCall::Answered);
            const tp::ControlAnswer a = call->take_answer();
            if (c.applied) { EXPECT_EQ(a.token, s.scene_revision); }
            const std::string text(a.body.begin(), a.body.end());
            if (c.applied) {
                EXPECT_EQ(a.status, uint32_t(tp::ControlStatus::Ok)) << text;
                EXPECT_EQ(a.aux0, 3u);
            } else {
                EXPECT_EQ(a.status, uint32_t(tp::ControlStatus::InternalError));
                EXPECT_EQ(text, kBatchTooLong);
                EXPECT_EQ(a.aux0, 0u);
            }
        }
        pump(v.w);
        const std::string after = get_all(s, v.w);
        if (c.applied) {
            EXPECT_EQ(value_of(after, "obj.#2.t"), "0 1 0");
            EXPECT_EQ(s.objects.size(), objects + 1);
            EXPECT_EQ(s.undo_steps.size(), steps + 1);
        } else {
            EXPECT_EQ(after, before);
            EXPECT_EQ(s.objects.size(), objects);
            EXPECT_EQ(s.undo_steps.size(), steps);
        }
    }
}
