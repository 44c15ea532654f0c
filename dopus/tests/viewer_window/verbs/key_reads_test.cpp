// "list layers" and "get keys" in a real viewer window: the layers with
// their switches, weights and counts, each target's channels and nothing of
// another target's, and the refusals of a target that names nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "viewer_window/control/window_scene_script.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/verbs/control_verbs.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tp = tarnwick::platform;

struct Read {
    uint32_t status = 0;
    std::string text;
};

Read read(ViewerState& s, HWND w, const std::string& what) {
    platform::ControlRequest r;
    r.kind = platform::ControlRequestKind::Get;
    r.text = what;
    const platform::ControlAnswer a = control_get(s, w, r);
    return {a.status, std::string(a.body.begin(), a.body.end())};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// The words of a line up to its first n.
std::vector<std::string> heads(const std::string& text, size_t n) {
    std::vector<std::string> out;
    for (const std::string& line : lines_of(text)) {
        size_t cut = 0;
        for (size_t i = 0; i < n && cut != std::string::npos; ++i) cut = line.find(' ', cut + (i > 0));
        out.push_back(line.substr(0, cut));
    }
    return out;
}

void expect_ok(HiddenViewer& v, const std::string& body) {
    const Edited e = apply_batch(v.s, v.w, body);
    ASSERT_EQ(e.status, uint32_t(tp::ControlStatus::Ok)) << body << ": " << e.text;
}

}  // namespace

TEST(KeyReads, LayersListTheirSwitchWeightTracksAndKeys) {
    HiddenViewer v;
    show_two_boxes(v.s);
    commit_history_step(v.s);
    open_control_session(v.s.control, nullptr, {});
    EXPECT_EQ(read(v.s, v.w, "list layers").text, "no layers\n");
    expect_ok(v, "key #1 ty 0 0; 1 2\nkey #1 tx 0 1\nkey #2 vis on Blink 0 1; 0.5 0; 1 1\nlayer add \"Soft bounce\" additive");
    // A batch's lines are checked against the scene before it.
    expect_ok(v, "layer Blink weight 0.375\nlayer Blink off");
    const Read r = read(v.s, v.w, "list layers");
    EXPECT_EQ(r.status, uint32_t(tp::ControlStatus::Ok));
    EXPECT_EQ(r.text,
              "0 \"Object\" on weight 1 2 tracks 3 keys\n"
              "1 \"Blink\" off weight 0.375 1 tracks 3 keys\n"
              "2 \"Soft bounce\" on weight 1 additive 0 tracks 0 keys\n");
}

TEST(KeyReads, OneTargetsKeysComeLayerByLayerAndNoOtherTargets) {
    HiddenViewer v;
    show_two_boxes(v.s);
    commit_history_step(v.s);
    open_control_session(v.s.control, nullptr, {});
    expect_ok(v, "key #1 ty 0 0; 1 2\nkey #1 ty on Blink 0 5\nkey #2 vis on Blink 0 1; 0.5 0\n"
                 "key light.0.intensity 0 1; 2 3\nkey light.1.intensity 0 2\n"
                 "camera add Hero eye 3 2 3 aim 0 1 0");
    expect_ok(v, "camera set Hero eye 5 2 3 at 2");

    const Read one = read(v.s, v.w, "get keys #1");
    EXPECT_EQ(one.status, uint32_t(tp::ControlStatus::Ok));
    // #1's ty in both layers it is keyed in, #2's channel left out.
    const std::vector<std::string> layers_and_tracks = [&] {
        std::vector<std::string> out;
        for (const std::string& h : heads(one.text, 1))
            if (h != "key") out.push_back(h);
        return out;
    }();
    EXPECT_EQ(layers_and_tracks, (std::vector<std::string>{"layer", "track", "layer", "track"})) << one.text;
    EXPECT_EQ(std::count(one.text.begin(), one.text.end(), '\n'), 7) << one.text;
    EXPECT_NE(one.text.find(" Object\n"), std::string::npos) << one.text;
    EXPECT_NE(one.text.find(" Blink\n"), std::string::npos) << one.text;
    EXPECT_EQ(one.text.find(" vis\n"), std::string::npos) << one.text;
    // The short form reads the same.
    EXPECT_EQ(read(v.s, v.w, "keys #1").text, one.text);

    const Read two = read(v.s, v.w, "get keys #2");
    EXPECT_NE(two.text.find(" vis\n"), std::string::npos) << two.text;
    EXPECT_EQ(two.text.find(" ty\n"), std::string::npos) << two.text;

    // Rig light 0 alone: its two keys, not light 1's.
    const Read key_light = read(v.s, v.w, "get keys light.0");
    EXPECT_EQ(std::count(key_light.text.begin(), key_light.text.end(), '\n'), 4) << key_light.text;
    const std::string fill = read(v.s, v.w, "get keys light.1").text;
    EXPECT_EQ(heads(fill, 1), (std::vector<std::string>{"layer", "track", "key"})) << fill;
    EXPECT_EQ(read(v.s, v.w, "get keys light.2").text, "no keys\n");
    EXPECT_EQ(read(v.s, v.w, "get keys light.5").text, "no keys\n");

    const Read hero = read(v.s, v.w, "get keys camera Hero");
    EXPECT_EQ(hero.status, uint32_t(tp::ControlStatus::Ok));
    EXPECT_NE(hero.text.find("track camera 0 tx\n"), std::string::npos) << hero.text;
    EXPECT_EQ(hero.text.find("track object"), std::string::npos) << hero.text;
    EXPECT_EQ(hero.text.find("track control"), std::string::npos) << "no rig light's channel: " << hero.text;

    const struct {
        const char* what;
        const char* text;
    } refused[] = {
        {"get keys #9", "no node is #9"},
        {"get keys camera Nobody", "no camera is called Nobody; list cameras names them"},
        {"get keys bone Hips", "the model has no skeleton"},
        {"get keys #0", "key names light.<n>.<field>, a node and its channel, bone, camera or control"},
    };
    for (const auto& row : refused) {
        const Read r = read(v.s, v.w, row.what);
        EXPECT_EQ(r.status, uint32_t(tp::ControlStatus::Refused)) << row.what;
        EXPECT_EQ(r.text, row.text) << row.what;
    }
    // "keys" alone is an ordinary pattern.
    EXPECT_EQ(read(v.s, v.w, "keys").text, "no key matches\n");
}

// "list keys" writes each keyed channel as the key line that makes it: the
// lines applied to a fresh viewer of the same scene give the same keys.
TEST(KeyReads, ListedKeyLinesMakeTheSameKeysAgain) {
    const std::string keyed =
        "key #1 ty 0 0; 1 2 bezier ease inout; 2.5 1 step hold\nkey #2 vis on \"Blink twice\" 0 1; 0.5 0\n"
        "key light.0.intensity 0 1; 2 3 linear tangent free in -0.5 1 out 0.5 -1 breakdown\nkey #1 rz on Sway 0 0";
    HiddenViewer a;
    show_two_boxes(a.s);
    commit_history_step(a.s);
    open_control_session(a.s.control, nullptr, {});
    EXPECT_EQ(read(a.s, a.w, "list keys").text, "no keys\n");
    expect_ok(a, keyed);
    const std::string listed = read(a.s, a.w, "list keys").text;
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 4) << listed;
    EXPECT_NE(listed.find("key #2 vis on \"Blink twice\" "), std::string::npos) << listed;

    HiddenViewer b;
    show_two_boxes(b.s);
    commit_history_step(b.s);
    open_control_session(b.s.control, nullptr, {});
    expect_ok(b, listed);
    EXPECT_EQ(read(b.s, b.w, "list keys").text, listed);
    EXPECT_EQ(read(b.s, b.w, "list layers").text, read(a.s, a.w, "list layers").text);
    for (const char* target : {"get keys #1", "get keys #2", "get keys light.0"})
        EXPECT_EQ(read(b.s, b.w, target).text, read(a.s, a.w, target).text) << target;
}

namespace {

// The lines of the sections `heads` of a written script, with each script
// variable put back as the node id it stands for.
std::string section_lines(const std::string& script, std::initializer_list<std::string_view> heads,
                          const std::vector<std::pair<std::string, std::string>>& variables) {
    std::string out;
    bool in = false;
    for (const std::string& line : lines_of(script)) {
        if (line.rfind("# ", 0) == 0) {
            in = std::find(heads.begin(), heads.end(), std::string_view(line).substr(2)) != heads.end();
            continue;
        }
        if (!in || line.empty() || line == "wait") continue;
        std::string put = line;
        for (const auto& [variable, id] : variables)
            for (size_t at = put.find(variable); at != std::string::npos; at = put.find(variable, at + id.size()))
                put.replace(at, variable.size(), id);
        out += put + "\n";
    }
    return out;
}

}  // namespace

// A scene written as a script keeps its animation: the layers, the keys,
// a camera following a node, the timeline and a rig light's driver, which
// its lines make again on a fresh viewer of the same scene; what no line
// makes is a comment.
TEST(KeyReads, AWrittenScriptsAnimationMakesTheSameAnimationAgain) {
    HiddenViewer a;
    show_two_boxes(a.s);
    commit_history_step(a.s);
    open_control_session(a.s.control, nullptr, {});
    expect_ok(a, "key #1 ty 0 0; 1 2 bezier\nkey #2 vis on Blink 0 1; 0.5 0\nlayer add Sway additive\n"
                 "key light.0.intensity 0 1; 2 3");
    expect_ok(a, "layer Blink weight 0.5\nlayer Sway off\n"
                 "camera add Side eye 0 1 5 aim 0 1 0 follow #2 lens 50 parallel unkeyed\n"
                 "range 0 48 rate 24 loop pingpong\ndrive light.1 by #2 near 2 far 6");
    give_script_ids(a.s.content_kind, a.s.objects, a.s.composition);
    const std::string script = tarnwick::script::write_scene_script(window_scene_script(a.s));
    EXPECT_NE(script.find("\n# layers and cameras\n"), std::string::npos) << script;
    EXPECT_NE(script.find("range 0 48 rate 24 loop pingpong\n"), std::string::npos) << script;
    EXPECT_NE(script.find(" lens 50 parallel unkeyed\n"), std::string::npos) << script;
    EXPECT_EQ(script.find('#' + std::string("2 ")), std::string::npos) << "nodes are named by their variables\n" << script;

    // The variables of the two boxes, as the script's statements name them.
    std::vector<std::pair<std::string, std::string>> variables;
    for (const std::string& line : lines_of(script))
        if (line.rfind("$", 0) == 0 && line.find(" = ") != std::string::npos) {
            const std::string variable = line.substr(0, line.find(" = "));
            variables.push_back({variable, "#" + std::to_string(variables.size() + 1)});
        }
    ASSERT_EQ(variables.size(), 2u) << script;
    // Longer names first, so that $a1 is not read as $a.
    std::sort(variables.begin(), variables.end(), [](const auto& x, const auto& y) { return x.first.size() > y.first.size(); });
    const std::string lines = section_lines(script, {"layers and cameras", "animation"}, variables);
    ASSERT_FALSE(lines.empty()) << script;

    HiddenViewer b;
    show_two_boxes(b.s);
    commit_history_step(b.s);
    open_control_session(b.s.control, nullptr, {});
    // As a script runs: line by line, each against the scene the last left.
    tp::ControlRequest run;
    run.kind = tp::ControlRequestKind::Apply;
    run.text = "twd 1.0\n" + lines;
    auto call = std::make_shared<tp::ControlCall>(run);
    perform_control_call(b.s, b.w, call);
    for (int i = 0; i < 400 && call->state() == tp::ControlCall::Pending; ++i) pump_messages(b.w, 1);
    ASSERT_EQ(call->state(), tp::ControlCall::Answered);
    const tp::ControlAnswer ran = call->take_answer();
    ASSERT_EQ(ran.status, uint32_t(tp::ControlStatus::Ok)) << std::string(ran.body.begin(), ran.body.end()) << lines;
    for (const char* what : {"list keys", "list layers", "list cameras", "list drivers", "get keys #1", "get keys #2"})
        EXPECT_EQ(read(b.s, b.w, what).text, read(a.s, a.w, what).text) << what << "\n" << lines;
    EXPECT_EQ(b.s.animation.settings, a.s.animation.settings);
}

// The animation as text comes in one order whatever the order its curves
// were made in: by target kind, target and property, with no curve left
// without keys.
TEST(KeyReads, TheAnimationTextOrdersItsCurves) {
    HiddenViewer v;
    show_two_boxes(v.s);
    commit_history_step(v.s);
    open_control_session(v.s.control, nullptr, {});
    expect_ok(v, "key #2 ty 0 1\nkey #1 tz 0 2\nkey #2 tx 0 3\nkey #1 tx 0 4");
    const Read r = read(v.s, v.w, "list animation");
    ASSERT_EQ(r.status, uint32_t(tp::ControlStatus::Ok)) << r.text;
    std::vector<std::string> tracks;
    for (const std::string& line : lines_of(r.text))
        if (line.rfind("track ", 0) == 0) tracks.push_back(line);
    ASSERT_EQ(tracks.size(), 4u) << r.text;
    std::vector<std::string> sorted = tracks;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(tracks, sorted) << r.text;
    // The same document read twice is the same text.
    EXPECT_EQ(read(v.s, v.w, "list animation").text, r.text);
}
