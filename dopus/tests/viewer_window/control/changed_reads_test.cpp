// The changed read in a real viewer window: each caller's baseline moves
// with its reads, and whatever edits come between two changed reads, the
// answer is the difference between full key snapshots taken when the
// baseline moved and now.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "viewer_window/control/control_session.h"
#include "viewer_window/control/control_verbs.h"
#include "viewer_window/control/node_key_lines.h"
#include "viewer_window/input/input_test_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tp = tarnwick::platform;
using control::KeyValue;

// The answer as two full snapshots give it: every key of `now` that is new
// or holds another value (the first of a repeated key compared), then "- "
// and every key of `before` that `now` lacks.
std::string snapshot_difference(const std::vector<KeyValue>& before, const std::vector<KeyValue>& now) {
    std::unordered_map<std::string, std::string> was;
    for (const KeyValue& b : before) was.emplace(b.key, b.value);
    std::unordered_set<std::string> keys;
    std::string out;
    for (const KeyValue& p : now) {
        keys.insert(p.key);
        const auto held = was.find(p.key);
        if (held == was.end() || held->second != p.value) append_assignment_line(out, p.key, p.value);
    }
    for (const KeyValue& b : before)
        if (!keys.contains(b.key)) out += "- " + b.key + "\n";
    return out.empty() ? "unchanged\n" : out;
}

struct Reads {
    ViewerState& s;
    HWND w;
    bool ok = false;
    std::string operator()(const std::string& text, uint64_t caller) {
        tp::ControlRequest r;
        r.kind = tp::ControlRequestKind::Get;
        r.text = text;
        r.connection = caller;
        const tp::ControlAnswer a = control_get(s, w, r);
        ok = a.status == uint32_t(tp::ControlStatus::Ok);
        return std::string(a.body.begin(), a.body.end());
    }
};

}  // namespace

TEST(ChangedReads, EditsBetweenReadsAreAnsweredAsFullSnapshotsWouldAnswerThem) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_box_and_light(s, {0, 3, 0});
    s.control = make_control_session();
    Reads read{s, v.w};
    ASSERT_EQ(read("changed", 1), "baseline at revision " + std::to_string(s.scene_revision) + "\n");
    read("changed", 2);
    const std::vector<KeyValue> first = state_snapshot(s);
    std::vector<KeyValue> baseline = first;
    const auto box = [&s]() -> SceneObjectSource& { return s.objects[0]; };

    struct Row {
        const char* what;
        std::function<void()> edit;
        const char* between;  // a read by the same caller, or none
        std::function<void()> after;
        const char* expected;  // or none: only the snapshots' difference
    };
    const Row rows[] = {
        {"nothing", [] {}, nullptr, nullptr, "unchanged\n"},
        {"a move", [&] { box().t.x = 0.5f; }, nullptr, nullptr, "obj.#1.t = 0.5 0 0\n"},
        {"a hide", [&] { s.objects[1].hidden = true; }, nullptr, nullptr, "obj.#2.hidden = 1\n"},
        {"a show", [&] { s.objects[1].hidden = false; }, nullptr, nullptr, "- obj.#2.hidden\n"},
        {"a light's intensity", [&] { s.objects[1].light->intensity = 3; }, nullptr, nullptr, nullptr},
        {"a light's kind and colour", [&] { s.objects[1].light->kind = uint8_t(placed_spot), s.objects[1].light->colour[1] = 0.25f; },
         nullptr, nullptr, nullptr},
        {"a name given", [&] { box().given_name = "Crate"; }, nullptr, nullptr, nullptr},
        {"a move, then a read of one key", [&] { box().t.x = 1; }, "get obj.#1.t", nullptr, "unchanged\n"},
        {"a move, a full read, another move", [&] { box().t.x = 2; }, "get *", [&] { box().t.y = 1; },
         "obj.#1.t = 2 1 0\n"},
        {"a move, list objects, and back", [&] { box().t.z = 4; }, "list objects", [&] { box().t.z = 0; },
         "obj.#1.t = 2 1 0\n"},
        {"a move and back", [&] { box().t.x = 9; }, nullptr, [&] { box().t.x = 2; }, "unchanged\n"},
        {"a move, a refused read", [&] { box().t.x = 5; }, "list nonsense", nullptr, "obj.#1.t = 5 1 0\n"},
        {"a stretch, a status read, a turn", [&] { box().s.x = 2; }, "status", [&] { box().r.w = -1; }, nullptr},
        {"the light removed", [&] { s.objects.pop_back(); }, nullptr, nullptr, nullptr},
        {"a box added",
         [&] {
             SceneObjectSource copy = box();
             copy.id = 0;
             copy.t.x = 7;
             s.objects.push_back(std::move(copy));
         },
         nullptr, nullptr, nullptr},
        {"the list reversed", [&] { std::reverse(s.objects.begin(), s.objects.end()); }, nullptr, nullptr, "unchanged\n"},
    };
    for (const Row& row : rows) {
        row.edit();
        if (row.between) {
            read(row.between, 1);
            if (read.ok) baseline = state_snapshot(s);
        }
        if (row.after) row.after();
        const std::vector<KeyValue> now = state_snapshot(s);
        const std::string got = read("changed", 1);
        EXPECT_EQ(got, snapshot_difference(baseline, now)) << row.what;
        if (row.expected) EXPECT_EQ(got, row.expected) << row.what;
        baseline = now;
    }
    // A caller that read nothing since the start sees every edit at once:
    // its baseline's rows stayed as they were while the others moved on.
    EXPECT_EQ(read("changed", 2), snapshot_difference(first, state_snapshot(s)));
    EXPECT_EQ(read("changed", 2), "unchanged\n");
}
