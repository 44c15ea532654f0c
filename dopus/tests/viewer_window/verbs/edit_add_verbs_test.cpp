// "add model", "add light", "aim" and "open" lines in a real viewer window:
// their refusals by line with nothing changed, a light added and aimed as
// one undo step each that undo takes back byte for byte, and the notes of
// an aim that cannot turn the light. Opening and adding files through their
// jobs is tested through the real pipe (ServingViewer.*).
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <string>
#include <vector>

#include "viewer_window/history/history.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/object_list.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/control_nodes.h"
#include "viewer_window/verbs/control_verbs.h"
#include "viewer_window/verbs/edit_add_verbs.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tp = tarnwick::platform;

Edited edit(ViewerState& s, HWND w, const std::string& body, uint32_t mode = 0) {
    return apply_batch(s, w, body, mode);
}
std::string get_all(ViewerState& s, HWND w) { return scene_text(s, w); }
void pump(HWND w) { pump_messages(w); }

// Two boxes and a spot light #3 above them, their scene committed, a
// control session open.
void show_boxes_and_light(HiddenViewer& v) {
    ViewerState& s = v.s;
    show_two_boxes(s);
    commit_history_step(s);
    open_control_session(s.control, nullptr, {});
    const Edited added = edit(s, v.w, "add light spot as Lamp at 0 5 0 aim #1");
    ASSERT_EQ(added.status, uint32_t(tp::ControlStatus::Ok)) << added.text;
    ASSERT_EQ(added.text, "+ #3 Lamp\n");
    pump(v.w);
}

const SceneObjectSource* object_of(const ViewerState& s, int32_t id) {
    for (const SceneObjectSource& o : s.objects)
        if (o.id == id) return &o;
    return nullptr;
}

}  // namespace

TEST(EditAddLines, RefusedLinesNameTheirFaultAndChangeNothing) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_boxes_and_light(v);
    const std::string before = get_all(s, v.w);
    const uint64_t revision = s.scene_revision;
    const size_t jobs = s.control->jobs.size();
    const std::string add_model = "add model <path> [as <name>] [at x y z]";
    const std::string add_light = "add light point|spot|sun|area [as <name>] [at x y z] [aim x y z | aim <node>]";
    const std::string aim = "aim <light> at x y z, or aim <light> at <node>";
    const std::string neither = "open takes a model or a scene file, and ";
    const struct {
        const char* body;
        std::string text;
    } rows[] = {
        {"add", add_model},
        {"add light", add_model},
        {"add light lamp", add_light},
        {"add light point as Key at 1 2", add_light},
        {"add light point at 1 2 nan", add_light},
        {"add light sun aim #9", "no node is #9"},
        {"add light area aim", add_light},
        {"add model", add_model},
        {"add model x.glb at 1 2", add_model},
        {"add model x.glb at 1 2 inf", add_model},
        {"add model x.glb size 2", add_model},
        {"add model x.glb as", add_model},
        {"add model \"\"", "add names the model's path"},
        {"aim #3 at 1 2", aim},
        {"aim #3 at nan 0 0", aim},
        {"aim #3", aim},
        {"aim #9 at 1 2 3", "no node is #9"},
        {"aim #3 at #9", "no node is #9"},
        {"aim #2 at 1 2 3", "#2 is not a light"},
        {"aim #3 at #3", "a light cannot aim at itself"},
        {"open", "open <path> [replace]"},
        {"open a.glb b", "open <path> [replace]"},
        {"open \"\"", "open names the file's path"},
        {"open notes", neither + "this file is neither"},
        {"open kit/photo.PNG", neither + ".png is neither"},
        // A scene's extension is compared as written.
        {"open kit/house.TWSCENE", neither + ".twscene is neither"},
        {"open a.glb", "the scene holds work an open would replace; open a.glb replace opens over it"},
        // Devices and pipes are refused by their names, before any job.
        {"open CON replace", "CON is a device, not a file"},
        {"open con.obj replace", "con.obj is a device, not a file"},
        {"open LPT1.glb replace", "LPT1.glb is a device, not a file"},
        {"open kit/nul.twscene replace", "kit/nul.twscene is a device, not a file"},
        {"open //./PhysicalDrive0 replace", "//./PhysicalDrive0 is a device, not a file"},
        {"open //./pipe/Tarnwick.Control.1 replace", "//./pipe/Tarnwick.Control.1 is a device, not a file"},
        {"open //?/GLOBALROOT/Device/Null replace", "//?/GLOBALROOT/Device/Null is a device, not a file"},
        {"add model COM1.glb", "COM1.glb is a device, not a file"},
        {"add model //./CONIN$ at 0 0 0", "//./CONIN$ is a device, not a file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body);
        const Edited e = edit(s, v.w, row.body);
        EXPECT_EQ(e.status, uint32_t(tp::ControlStatus::Refused));
        EXPECT_EQ(e.text, "line 1: " + row.text + "\n");
    }
    EXPECT_EQ(edit(s, v.w, "open a.glb replace\nobj.#1.t = 0 0 0").text, "line 1: open stands in a batch of its own\n");
    EXPECT_EQ(edit(s, v.w, "add model x.glb\nremove #2").text, "line 1: add lines stand in a batch of their own\n");
    // Sound lines: a dry run starts nothing.
    for (const char* line : {"open kit/floor.GLB replace", "open house.twscene replace", "open console.glb replace",
                             "open kit/com10.obj replace", "add model x.glb as X at 1 2 3",
                             "add light spot", "add light sun as \"\" aim 0 0 0", "aim #3 at #1"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(edit(s, v.w, line, 1).text, "would apply 1 lines\n");
    }
    EXPECT_EQ(get_all(s, v.w), before);
    EXPECT_EQ(s.scene_revision, revision);
    EXPECT_EQ(s.control->jobs.size(), jobs);
}

TEST(EditAddLines, LightsAreAddedAndAimedAsOneUndoStepEach) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    commit_history_step(s);
    open_control_session(s.control, nullptr, {});
    const std::string boxes = get_all(s, v.w);
    const Edited added = edit(s, v.w, "add light spot as Lamp at 0 5 0 aim #1");
    ASSERT_EQ(added.text, "+ #3 Lamp\n");
    pump(v.w);
    const SceneObjectSource* lamp = object_of(s, 3);
    ASSERT_NE(lamp, nullptr);
    ASSERT_TRUE(lamp->light.has_value());
    EXPECT_EQ(lamp->light->kind, 1);
    // Aimed at the first box's centre (0, 1.5, 0) from (0, 5, 0): straight down.
    EXPECT_NEAR(lamp->light->direction[1], -1.0f, 1e-5f);
    const std::string lit = get_all(s, v.w);
    EXPECT_NE(lit, boxes);

    const Edited aimed = edit(s, v.w, "aim #3 at 0 5 4");
    EXPECT_EQ(aimed.status, uint32_t(tp::ControlStatus::Ok)) << aimed.text;
    EXPECT_EQ(aimed.text, "");
    pump(v.w);
    lamp = object_of(s, 3);
    ASSERT_NE(lamp, nullptr);
    EXPECT_NEAR(lamp->light->direction[2], 1.0f, 1e-5f);
    const std::string turned = get_all(s, v.w);
    EXPECT_NE(turned, lit);

    // At its own place: a note, and the light stays.
    EXPECT_EQ(edit(s, v.w, "aim #3 at 0 5 0").text, "line 1: the light stands where it would aim\n");
    EXPECT_EQ(get_all(s, v.w), turned);

    // Undo takes each step back byte for byte, redo gives them again.
    const struct {
        const char* line;
        const std::string& scene;
    } travels[] = {{"undo", lit}, {"undo", boxes}, {"redo", lit}, {"redo", turned}};
    for (const auto& travel : travels) {
        SCOPED_TRACE(travel.line);
        ASSERT_EQ(edit(s, v.w, travel.line).status, uint32_t(tp::ControlStatus::Ok));
        pump(v.w);
        EXPECT_EQ(get_all(s, v.w), travel.scene);
    }

    // A light without a place stands above and in front of its target;
    // without an aim it faces the model's centre.
    const Edited sun = edit(s, v.w, "add light sun");
    EXPECT_EQ(sun.text, "+ #4 Sun\n");
    pump(v.w);
    const SceneObjectSource* made = object_of(s, 4);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->light.has_value());
    const float* d = made->light->direction;
    EXPECT_TRUE(std::isfinite(d[0]) && std::isfinite(d[1]) && std::isfinite(d[2]));
    EXPECT_LT(d[1], 0.0f) << "the sun does not shine down on the model";
}

// Where a line's relative path points: the running script's folder first,
// else, for an added model, the shown file's; absolute paths, shares and
// library names stay as written, and an open outside a script keeps the
// client's path.
TEST(EditAddLines, RelativePathsStartInTheScriptsOrTheShownFilesFolder) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_boxes_and_light(v);
    s.file_path = L"C:\\models\\a.stl";
    give_script_ids(s.content_kind, s.objects, s.composition);
    const std::vector<tarnwick::script::ControlNode> nodes = control_nodes(s);
    const struct {
        const wchar_t* script;
        std::vector<std::string> words;
        std::wstring path;
    } rows[] = {
        {L"", {"add", "model", "b.glb"}, L"C:\\models\\b.glb"},
        {L"", {"add", "model", "../kit/./b.glb"}, L"C:\\kit\\b.glb"},
        {L"", {"add", "model", "D:\\b.glb"}, L"D:\\b.glb"},
        {L"", {"add", "model", "\\\\server\\share\\b.glb"}, L"\\\\server\\share\\b.glb"},
        {L"", {"add", "model", "library:chairs/one"}, L"library:chairs/one"},
        {L"", {"open", "b.glb", "replace"}, L"b.glb"},
        {L"C:\\scripts", {"add", "model", "b.glb"}, L"C:\\scripts\\b.glb"},
        {L"C:\\scripts", {"open", "kit\\b.glb", "replace"}, L"C:\\scripts\\kit\\b.glb"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.words[2]);
        s.control->batch_script_folder = row.script;
        VerbPlan plan;
        EXPECT_EQ(plan_add_line(s, row.words, nodes, plan), "");
        EXPECT_EQ(plan.path, row.path);
    }
    s.control->batch_script_folder.clear();
}
