// Every example of the grammar's EDIT table ("list grammar") on a scene made
// for them in a live window: CesiumMan copied into a folder of its own (the
// walker, with bones named as the examples name them), models and lights
// named as the examples name them, a terrain, a group, a camera and a
// motion library holding the examples' walk. Each
// example is checked as written (a dry run, or the run itself for the lines
// that hand the batch to their own verb), its "$" names standing for the
// scene's nodes as a script's names would; the scene edits among them are
// then applied, change what their row names, and one undo puts the scene
// back as it was: what a client reads and the look of the pane's view.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/script/grammar.h"
#include "tarnwick/script/script_text.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/small_predicates.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/plain_test_host.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/control_templates.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace fs = std::filesystem;
namespace tp = tarnwick::platform;

// The nodes the examples' "$" names stand for, as a script that made the
// scene would have named them.
const std::map<std::string, std::string> kNames = {
    {"front", "\"Front\""}, {"floor", "\"Floor\""},   {"roof", "\"Roof\""},   {"left", "\"Left\""},
    {"chair", "\"Chair\""}, {"subject", "\"Chair\""}, {"tree", "\"Tree\""},   {"ground", "\"Ground\""},
    {"house", "\"House\""}, {"hero", "\"Hero\""},     {"trees", "\"Trees\""},
};

// The example with its names put in; a leading "$name = " (a script's
// naming of what the line makes) is left out of the plain batch.
std::string as_batch_line(std::string_view example) {
    std::string line(example);
    if (line.rfind('$', 0) == 0) {
        const size_t eq = line.find(" = ");
        if (eq != std::string::npos && line.find(' ') == eq) line = line.substr(eq + 3);
    }
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '$') {
            out += line[i];
            continue;
        }
        size_t end = i + 1;
        while (end < line.size() && (std::isalnum(uint8_t(line[end])) || line[end] == '_')) ++end;
        const auto named = kNames.find(line.substr(i + 1, end - i - 1));
        out += named == kNames.end() ? line.substr(i, end - i) : named->second;
        i = end - 1;
    }
    return out;
}

// What the rows change, read as a client reads it.
std::string state_text(ViewerState& s, HWND w) {
    std::string out = scene_text(s, w);
    for (const char* list : {"list cameras", "list animation", "list drivers", "list layers", "list lights",
                             "list bones", "list actors", "list objects", "list paint"})
        out += std::string(list) + "\n" + read_text(s, w, list);
    return out;
}

bool settle(ViewerState& s) {
    return pump_until([&] { return !composition_in_flight(s) && rig_job_settled(s); }, 120000);
}

// A host whose windows compose scenes (the stand-alone viewer's).
class ComposingHost final : public PlainTestHost {
public:
    bool allows_composing() override { return true; }
    bool writes_own_files() override { return true; }
};

Edited must_apply(ViewerState& s, HWND w, const std::string& body) {
    const Edited e = apply_batch(s, w, body);
    EXPECT_EQ(e.status, uint32_t(tp::ControlStatus::Ok)) << body << "\n" << e.text;
    EXPECT_TRUE(settle(s));
    return e;
}

}  // namespace

TEST(GrammarExamples, EveryEditExampleRunsOnASceneMadeForThem) {
    const fs::path man = cesium_man();
    if (man.empty()) GTEST_SKIP() << "draco's test models are not at hand";
    tw_test::Profile profile;
    ComposingHost host;
    const struct HostBack {
        dopus::ui::Host* before = dopus::ui::current_host();
        ~HostBack() { dopus::ui::install_host(before); }
    } host_back;
    dopus::ui::install_host(&host);
    tw_test::TempDir dir;
    const fs::path model = dir.path() / "CesiumMan.glb";
    fs::copy_file(man, model);
    const std::string script_text = "twd 1.0\nadd light point as Porch at 0 3 0\n";
    tw_test::write_all(dir.path() / "house.twds", std::vector<uint8_t>(script_text.begin(), script_text.end()));
    HWND w = window_showing(model);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(settle(s));
    open_control_session(s.control, nullptr, {});
    // The motion library holds the title the examples name (a file of
    // clips: the walker itself).
    s.motions.library_requested = true;
    s.motions.library = {{L"Walk", model.wstring(), 0}};
    s.motion_library.entries = {L"Walk"};
    s.motion_library.listed = true;
    read_templates_detached(s, w, 0);
    ASSERT_TRUE(pump_until([&] { return !s.control->templates.empty(); }, 30000));
    commit_history_step(s);

    const std::vector<script::VerbRow> rows(script::edit_verbs().begin(), script::edit_verbs().end());
    ASSERT_EQ(rows.size(), 57u);
    const auto example = [&](std::string_view verb, std::string_view starts = {}) {
        for (const script::VerbRow& r : rows)
            if (r.verb == verb && std::string_view(r.example).find(starts) != std::string_view::npos)
                return as_batch_line(r.example);
        ADD_FAILURE() << "no example of " << verb;
        return std::string();
    };
    // The scene the examples speak of.
    const std::string hero = script::node_id_text(uint32_t(s.composition.next_object_id));
    must_apply(s, w, "obj." + hero + ".name = Hero");
    must_apply(s, w,
               "duplicate \"Hero\" as Chair\nduplicate \"Hero\" as Tree\nduplicate \"Hero\" as Desk\n"
               "duplicate \"Hero\" as Front\nduplicate \"Hero\" as Floor\nduplicate \"Hero\" as Roof\n"
               "duplicate \"Hero\" as Left");
    must_apply(s, w,
               "place \"Chair\" at 2 0.5 0\nplace \"Tree\" at -2 0 0\nplace \"Desk\" at 0 0 -2\n"
               "place \"Front\" at 0 0 2\nplace \"Floor\" at 0 0 4\nplace \"Roof\" at 2 0 4\n"
               "place \"Left\" at -2 0 4\n"
               "add light point as Lamp at 0 1.5 -2\nadd light spot as Key at 2 3 2\n"
               "add light point as Wall at 1 1 -1\nadd light point as Door at 1 1 1");
    must_apply(s, w, "group \"Wall\" \"Door\" as House");
    must_apply(s, w, "attach \"Lamp\" to \"Desk\"");
    must_apply(s, w, "add terrain as Ground size 10 10 height 0.5 seed 3 cells 16");
    // A camera added by its example needs the name free.
    const Edited camera_added = apply_batch(s, w, example("camera", "camera add"), 1);
    EXPECT_EQ(camera_added.text, "would apply 1 lines\n") << example("camera", "camera add");
    must_apply(s, w, "camera add Hero eye 3 2 3 aim 0 1 0");
    must_apply(s, w, "add light point as Spare at 3 1 3");
    ASSERT_GE(s.objects.size(), 4u);
    // The walker's bones named as the examples name them, the names of the
    // biped the fit makes (the rows run on a fitted rig through a serving
    // viewer too): its root's first two children and one of theirs.
    const auto rename_bones = [&] {
        std::vector<Bone>& bones = s.scene.bones;
        int32_t named = 0;
        for (size_t i = 1; i < bones.size() && named < 3; ++i)
            if (bones[i].parent >= 0) bones[i].name = named++ == 0 ? "spine_01" : named == 2 ? "head" : "pelvis";
        return named == 3;
    };
    ASSERT_TRUE(rename_bones());
    commit_history_step(s);

    // Every example as written: checked whole, nothing applied; the lines
    // that hand their batch to a verb of their own run.
    const std::set<std::string> own_verbs = {"template", "journal", "destination"};
    for (const script::VerbRow& row : rows) {
        const std::string line = as_batch_line(row.example);
        SCOPED_TRACE(line);
        if (std::string_view(row.example).find("camera add") == 0) continue;  // checked before Hero was made
        if (own_verbs.count(std::string(row.verb)) || line.rfind("script run", 0) == 0) {
            const Edited e = apply_batch(s, w, line);
            EXPECT_EQ(e.status, uint32_t(tp::ControlStatus::Ok)) << e.text;
            continue;
        }
        const Edited e = apply_batch(s, w, line, 1);
        // A template's run is checked as the lines it stands for.
        EXPECT_EQ(e.text, row.verb == std::string_view("run") ? "would apply 3 lines\n" : "would apply 1 lines\n");
    }
    ASSERT_TRUE(pump_until([&] { return !s.control->script; }, 60000));
    apply_batch(s, w, "journal stop");
    ASSERT_TRUE(settle(s));

    // The scene edits among them: each changes what a client reads, and one
    // undo gives the scene back.
    const std::set<std::string> edits = {"remove",  "duplicate", "group", "ungroup", "attach", "place", "turn",
                                         "on",      "lay",       "add",   "aim",     "promote", "light", "key",
                                         "unkey",   "time",      "range", "layer",   "drive",  "camera", "set",
                                         "press",   "run",       "bone",  "joint",   "rig",    "actor"};
    // The clock, the look through a camera and its cut (keyed when the
    // camera was added) are no scene edits of their own; the removal goes
    // last, since the rows before it name what it takes away.
    const std::set<std::string> no_step = {"time 1.5", "camera look Hero", "camera cut Hero at 0"};
    std::vector<script::VerbRow> applied;
    for (const script::VerbRow& row : rows)
        if (edits.count(std::string(row.verb)) && !no_step.count(as_batch_line(row.example)) &&
            as_batch_line(row.example).rfind("add model", 0) != 0)
            applied.push_back(row);
    std::stable_partition(applied.begin(), applied.end(),
                          [](const script::VerbRow& r) { return r.verb != std::string_view("remove"); });
    // The view settled before the first row's look: the pictures the scene
    // streams in land first. A look after a row's undo is the next row's
    // look before, unless a line changed the scene between them (a look of
    // this scene takes a second to render).
    Image look_before = settled_look(s, w, 96, 72);
    ASSERT_TRUE(look_before.valid());
    for (const script::VerbRow& row : applied) {
        std::string line = as_batch_line(row.example);
        // Each of these has its own row's precondition: a camera name that
        // is free, a keyed Chair to take a key off, a lamp not attached yet.
        if (line.rfind("camera add", 0) == 0) line = "camera add Second eye 3 2 3 aim \"Chair\" lens 50";
        if (line.rfind("unkey", 0) == 0) line = example("key") + "\n" + line;
        SCOPED_TRACE(line);
        if (line.rfind("attach", 0) == 0) {
            must_apply(s, w, "detach \"Lamp\"");
            look_before = Image{};
        }
        // What is still landing (the script's light) lands before the row.
        pump_messages(w, 20);
        ASSERT_TRUE(settle(s));
        rename_bones();
        commit_history_step(s);
        const std::string before = state_text(s, w);
        if (!look_before.valid()) look_before = look_picture(s, w, 96, 72);
        ASSERT_TRUE(look_before.valid());
        const size_t steps = s.undo_steps.size();
        const Edited e = apply_batch(s, w, line);
        ASSERT_EQ(e.status, uint32_t(tp::ControlStatus::Ok)) << e.text;
        EXPECT_EQ(e.text.find("line "), std::string::npos) << e.text;
        ASSERT_TRUE(settle(s));
        EXPECT_NE(state_text(s, w), before) << "the line changed nothing a client reads";
        EXPECT_EQ(s.undo_steps.size(), steps + 1);
        const Edited undone = apply_batch(s, w, "undo");
        ASSERT_EQ(undone.status, uint32_t(tp::ControlStatus::Ok)) << undone.text;
        ASSERT_TRUE(settle(s));
        rename_bones();
        EXPECT_EQ(state_text(s, w), before);
        Image look_after = look_picture(s, w, 96, 72);
        EXPECT_LT(look_difference(look_after, look_before), 0.001) << "the undo left the look";
        look_before = std::move(look_after);
    }
    DestroyWindow(w);
}
