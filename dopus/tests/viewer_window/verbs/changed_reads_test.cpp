// The changed read in a real viewer window: each caller's baseline moves
// with its reads, and whatever edits come between two changed reads, the
// answer is the difference between full key snapshots taken when the
// baseline moved and now; full gets and object lists kept between reads
// follow every edit as well.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "viewer_window/input/input_test_support.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/node_key_lines.h"
#include "viewer_window/state/object_list.h"
#include "viewer_window/verbs/control_nodes.h"
#include "viewer_window/verbs/control_verbs.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tp = tarnwick::platform;
using tarnwick::script::KeyValue;

// The setup and node pairs as a read takes them: the objects get their ids
// first.
std::vector<KeyValue> snapshot_of(ViewerState& s) {
    give_script_ids(s.content_kind, s.objects, s.composition);
    return state_snapshot(s);
}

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
    const std::vector<KeyValue> first = snapshot_of(s);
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
            if (read.ok) baseline = snapshot_of(s);
        }
        if (row.after) row.after();
        const std::vector<KeyValue> now = snapshot_of(s);
        const std::string got = read("changed", 1);
        EXPECT_EQ(got, snapshot_difference(baseline, now)) << row.what;
        if (row.expected) { EXPECT_EQ(got, row.expected) << row.what; }
        baseline = now;
    }
    // A caller that read nothing since the start sees every edit at once:
    // its baseline's rows stayed as they were while the others moved on.
    EXPECT_EQ(read("changed", 2), snapshot_difference(first, snapshot_of(s)));
    EXPECT_EQ(read("changed", 2), "unchanged\n");
}

// A full get and a list of objects keep what they spelled between reads:
// after each edit of a field either answer is spelled from, both must be
// what spelling every node afresh gives.
TEST(ChangedReads, FullReadsAndObjectListsFollowEveryEditOfTheirObjects) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_box_and_light(s, {0, 3, 0});
    {
        SceneObjectSource group;
        group.name = "stand";
        group.is_group = true;
        s.objects.push_back(std::move(group));
        assign_object_ids(s.objects, s.composition.next_object_id);
    }
    s.control = make_control_session();
    Reads read{s, v.w};
    const auto fresh_get = [&s] {
        std::string out;
        for (const KeyValue& p : snapshot_of(s)) append_assignment_line(out, p.key, p.value);
        return out.empty() ? std::string("no key matches\n") : out;
    };
    const auto fresh_list = [&s] {
        std::string out;
        give_script_ids(s.content_kind, s.objects, s.composition);
        for (const tarnwick::script::ControlNode& n : control_nodes(s)) out += tarnwick::script::object_line(n) + "\n";
        return out.empty() ? std::string("no objects\n") : out;
    };
    const auto box = [&s]() -> SceneObjectSource& { return s.objects[0]; };
    const auto lamp = [&s]() -> SceneObjectSource& { return s.objects[1]; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        std::function<void()> edit;
    } rows[] = {
        {"nothing", [] {}},
        {"a move", [&] { box().t.x = 0.5f; }},
        {"a move to -0", [&] { box().t.y = -0.0f; }},
        {"a move to NaN", [&] { box().t.z = nan; }},
        {"the same NaN again", [&] { box().t.z = nan; }},
        {"a turn", [&] { box().r.w = -1; }},
        {"a stretch", [&] { box().s.y = 2; }},
        {"a base", [&] { box().base.m[13] = 4; }},
        {"a hide", [&] { lamp().hidden = true; }},
        {"a light's intensity", [&] { lamp().light->intensity = 3; }},
        {"a light's pattern", [&] { lamp().light->kind = placed_spot, lamp().light->pattern = 2; }},
        {"a name given", [&] { box().given_name = "Crate"; }},
        {"a name given with a line feed", [&] { box().given_name = "Crate\nrevision 99"; }},
        {"a file name", [&] { lamp().name = "Lamp post"; }},
        {"a parent", [&] { box().parent = 2; }},
        {"the parent's id", [&] { s.objects[2].id = 40; }},
        {"a group no more", [&] { s.objects[2].is_group = false; }},
        {"a light taken away", [&] { lamp().light.reset(); }},
        {"a light put back", [&] { lamp().light = PlacedLightSpec{}; }},
        {"an id", [&] { box().id = 77; }},
        {"a repeated id", [&] { lamp().id = 77; }},
        {"the list reversed", [&] { std::reverse(s.objects.begin(), s.objects.end()); }},
        {"an object removed", [&] { s.objects.pop_back(); }},
        {"an object added",
         [&] {
             SceneObjectSource copy = s.objects[0];
             copy.id = 0;
             copy.t.x = 7;
             s.objects.push_back(std::move(copy));
         }},
        {"no model shown", [&] { s.content_kind = ContentKind::nothing; }},
        {"the model again", [&] { s.content_kind = ContentKind::model; }},
        {"nothing placed", [&] { s.objects.clear(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.edit();
        // Twice: the second read gives what the first kept.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(read("get *", 1), fresh_get());
            EXPECT_EQ(read("list objects", 1), fresh_list());
        }
    }
}

// An object placed without an id yet (a copy, a list put back) is named by
// the id it is given before the first read or edit line that names nodes,
// the same in every answer after.
TEST(NodeReads, AnObjectWithoutAnIdYetIsNamedByTheIdItIsGiven) {
    const struct {
        const char* line;
        bool apply;  // an edit batch, else a read
        const char* answered;  // a piece of the answer
        const char* then;      // the same caller's next answer to the same line, or none
    } cases[] = {
        {"list objects", false, "#3 ", nullptr},
        {"get obj.#3.t", false, "obj.#3.t = 7 0 0\n", nullptr},
        {"changed", false, "baseline at revision ", "unchanged\n"},
        {"keys #3", false, "no keys\n", nullptr},
        {"list digests", false, "\n#3 ", nullptr},
        {"obj.#3.hidden = 1", true, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        HiddenViewer v;
        ViewerState& s = v.s;
        show_box_and_light(s, {0, 3, 0});
        s.control = make_control_session();
        SceneObjectSource copy = s.objects[0];
        copy.id = 0;
        copy.t.x = 7;
        s.objects.push_back(std::move(copy));
        if (c.apply) {
            const Edited edited = apply_batch(s, v.w, c.line);
            EXPECT_EQ(edited.status, uint32_t(tp::ControlStatus::Ok)) << edited.text;
            EXPECT_TRUE(s.objects[2].hidden);
        } else {
            Reads read{s, v.w};
            const std::string answer = read(c.line, 1);
            EXPECT_NE(answer.find(c.answered), std::string::npos) << answer;
            if (c.then) { EXPECT_EQ(read(c.line, 1), c.then); }
        }
        EXPECT_EQ(s.objects[2].id, 3);
        EXPECT_NE(read_text(s, v.w, "list objects").find("#3 "), std::string::npos);
    }
}
