// Control calls in a real viewer window under wine: the queue waits for the
// settings seed while job calls run ahead, an abandoned call gets nothing,
// polls of the status leave one activity entry, so does a script's call, job
// waits end with their job, a cancel stops the work behind its job, names
// from files cannot forge answer lines, the paint, weights and actors lists,
// the busy line, and get "*" gives the same text again after an undo and a
// redo (of a placement, and of a removal that composes anew).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/image.h"
#include "tarnwick/platform/activity_ring.h"
#include "tarnwick/script/node_refs.h"
#include "tarnwick/script/sentences.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "test_support.h"
#include "viewer_window/capture/export_requests.h"
#include "viewer_window/history/history.h"
#include "viewer_window/input/gizmo_drag.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/scene_edits/remove_objects.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/verbs/control_test_support.h"
#include "viewer_window/verbs/control_verbs.h"
#include "viewer_window/verbs/script_runs.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tp = tarnwick::platform;

std::shared_ptr<tp::ControlCall> call_of(tp::ControlRequestKind kind, std::string text = {}, uint64_t connection = 1) {
    tp::ControlRequest r;
    r.kind = kind;
    r.text = std::move(text);
    r.connection = connection;
    return std::make_shared<tp::ControlCall>(r);
}

std::shared_ptr<tp::ControlCall> job_call(uint32_t action, uint64_t id) {
    auto call = call_of(tp::ControlRequestKind::Job);
    auto& r = const_cast<tp::ControlRequest&>(call->request);
    r.job_action = action;
    r.job_id = id;
    return call;
}

struct Answered {
    bool answered = false;
    uint32_t status = 0;
    uint64_t revision = 0, job = 0;
    std::string text;
};

Answered answer_of(tp::ControlCall& call) {
    Answered a;
    if (call.state() != tp::ControlCall::Answered) return a;
    const tp::ControlAnswer answer = call.take_answer();
    a.answered = true;
    a.status = answer.status;
    a.revision = answer.token;
    a.job = answer.job_id;
    a.text.assign(answer.body.begin(), answer.body.end());
    return a;
}

std::string unique_ring() {
    static std::atomic<int> serial{0};
    return "tw-calls-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial.fetch_add(1));
}

// A session on `w` writing into a ring of its own.
struct Session {
    std::shared_ptr<tp::ActivityRing> ring;
    explicit Session(ViewerState& s) {
        ring = std::shared_ptr<tp::ActivityRing>(tp::ActivityRing::create(unique_ring()));
        open_control_session(s.control, ring, {});
    }
    std::vector<tp::ActivityEntry> entries() const {
        std::vector<tp::ActivityEntry> out;
        for (uint64_t n = 1; ring && n <= ring->head(); ++n) {
            tp::ActivityEntry e;
            if (ring->read(n, e)) out.push_back(e);
        }
        return out;
    }
};

// Hands the window only its control call messages (the seed stays queued).
void dispatch_control_calls(HWND w) {
    MSG msg{};
    while (PeekMessageW(&msg, w, VWM_CONTROL_CALL, VWM_CONTROL_CALL, PM_REMOVE)) DispatchMessageW(&msg);
}

}  // namespace

TEST(ControlCalls, TheQueueWaitsForTheSeedAndJobCallsRunAhead) {
    HWND w = make_viewer_window(0, 400, 300, false);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_FALSE(window_ready(s));
    Session session(s);
    ASSERT_NE(session.ring, nullptr);

    const auto first = call_of(tp::ControlRequestKind::Get, "list modes");
    const auto gone = call_of(tp::ControlRequestKind::Get, "get *", 2);
    const auto second = call_of(tp::ControlRequestKind::Status);
    const auto jobs = job_call(2, 0);
    for (const auto& call : {first, gone, second, jobs})
        ASSERT_EQ(post_shared_owner(w, VWM_CONTROL_CALL, call), PostOutcome::posted);
    dispatch_control_calls(w);
    EXPECT_EQ(first->state(), tp::ControlCall::Pending);
    EXPECT_EQ(second->state(), tp::ControlCall::Pending);
    // The job call did not wait for the seed.
    const Answered listed = answer_of(*jobs);
    ASSERT_TRUE(listed.answered);
    EXPECT_EQ(listed.text, "no jobs\n");
    // The second caller hangs up while its call waits.
    ASSERT_TRUE(gone->abandon());

    ASSERT_TRUE(pump_until([&] { return second->state() == tp::ControlCall::Answered; }));
    const Answered modes = answer_of(*first);
    ASSERT_TRUE(modes.answered);
    EXPECT_EQ(modes.text.substr(0, 9), "0 shaded\n");
    EXPECT_EQ(answer_of(*second).text.substr(0, 11), "revision 0\n");

    // One entry per performed call, numbered in the order they ran; none
    // for the abandoned call.
    const std::vector<tp::ActivityEntry> entries = session.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].phrase, "Listed the jobs.");
    EXPECT_EQ(entries[1].phrase, "Listed the modes.");
    EXPECT_EQ(entries[2].phrase, "Read the status.");
    EXPECT_LT(entries[0].group, entries[1].group);
    EXPECT_EQ(entries[2].group, entries[1].group + 1) << "the abandoned call took no number";
    DestroyWindow(w);
}

TEST(ControlCalls, PollsOfTheStatusLeaveOneEntryUntilAnotherCallComes) {
    HiddenViewer v;
    ASSERT_TRUE(pump_until([&] { return window_ready(v.s); }));
    Session session(v.s);
    const auto run = [&](tp::ControlRequestKind kind, const char* text) {
        const auto call = call_of(kind, text);
        perform_control_call(v.s, v.w, call);
        return answer_of(*call);
    };
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(run(tp::ControlRequestKind::Status, "").answered);
    EXPECT_TRUE(run(tp::ControlRequestKind::Get, "list floors").answered);
    for (int i = 0; i < 3; ++i) run(tp::ControlRequestKind::Status, "");
    std::vector<std::string> phrases;
    for (const tp::ActivityEntry& e : session.entries()) phrases.push_back(e.phrase);
    EXPECT_EQ(phrases, (std::vector<std::string>{"Read the status.", "Listed the floors.", "Read the status."}));
    // Every entry carries the window's revision.
    for (const tp::ActivityEntry& e : session.entries()) EXPECT_EQ(e.revision, v.s.scene_revision);
}

// The session log phrases a control line with the control's label and its
// values before and after, and a template by its first line: saving one
// whose body places a node moves nothing, and the log says only that it
// was saved.
TEST(ControlCalls, TheLogNamesAControlsValuesAndATemplateByItsFirstLine) {
    // A profile of its own: the two boxes' remembered setup of another test
    // would start the exposure elsewhere.
    tw_test::Profile profile;
    tw_test::TempDir dir;
    SetEnvironmentVariableW(L"TARNWICK_TEMPLATE_DIR", (dir / "Templates").wstring().c_str());
    HiddenViewer v;
    ASSERT_TRUE(pump_until([&] { return window_ready(v.s); }));
    show_two_boxes(v.s);
    commit_history_step(v.s);
    Session session(v.s);
    const struct {
        const char* batch;
        std::vector<std::string> phrases;
    } cases[] = {
        // The page is named by its rail entry's short label, as the manual names it.
        {"set tone.Exposure = 2", {"Set Tone, Exposure from 0 to 2."}},
        {"template save \"Lift\"\nplace #1 at 0 1 0\nend", {"Saved the template Lift."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.batch);
        const size_t before = session.entries().size();
        const auto call = call_of(tp::ControlRequestKind::Apply, c.batch);
        perform_control_call(v.s, v.w, call);
        ASSERT_TRUE(pump_until([&] { return call->state() == tp::ControlCall::Answered; }, 10000));
        const Answered a = answer_of(*call);
        EXPECT_EQ(a.status, 0u) << a.text;
        std::vector<std::string> phrases;
        const std::vector<tp::ActivityEntry> entries = session.entries();
        for (size_t i = before; i < entries.size(); ++i) phrases.push_back(entries[i].phrase);
        EXPECT_EQ(phrases, c.phrases);
    }
    EXPECT_EQ(scene_value(v.s, v.w, "obj.#1.t"), "0 0 0") << "saving the template moved the node";
    SetEnvironmentVariableW(L"TARNWICK_TEMPLATE_DIR", nullptr);
}

TEST(ControlCalls, ADryRunIsLoggedAsCheckedAndAFailedOneAsRefused) {
    HiddenViewer v;
    ASSERT_TRUE(pump_until([&] { return window_ready(v.s); }));
    show_two_boxes(v.s);
    commit_history_step(v.s);
    Session session(v.s);
    const struct {
        const char* batch;
        uint32_t kind;
        std::string phrase;
    } cases[] = {
        // The comment and the blank line are no lines of the batch.
        {"# lift both\nplace #1 at 0 1 0\n\nplace #2 at 0 2 0", script::activity_read,
         "Checked 2 lines without applying them."},
        {"place #1 at 0 1 0\nplace #9 at 0 2 0", script::activity_refused, "Refused: no node is #9."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.batch);
        const size_t before = session.entries().size();
        const auto call = call_of(tp::ControlRequestKind::Apply, c.batch);
        const_cast<tp::ControlRequest&>(call->request).mode = 1;
        perform_control_call(v.s, v.w, call);
        ASSERT_TRUE(pump_until([&] { return call->state() == tp::ControlCall::Answered; }, 10000));
        const std::vector<tp::ActivityEntry> entries = session.entries();
        ASSERT_EQ(entries.size(), before + 1);
        EXPECT_EQ(entries.back().kind, c.kind);
        EXPECT_EQ(entries.back().phrase, c.phrase);
    }
    EXPECT_EQ(scene_value(v.s, v.w, "obj.#1.t"), "0 0 0") << "a dry run moved a node";
}

// A batch whose lines have no sentence of their own (a node named by the
// name the batch changes is not found to phrase it afterwards) is logged by
// its count of lines and its first line, not as a bare "applied.".
TEST(ControlCalls, AnAppliedBatchWithoutPhrasesIsLoggedByItsLines) {
    HiddenViewer v;
    ASSERT_TRUE(pump_until([&] { return window_ready(v.s); }));
    show_two_boxes(v.s);
    commit_history_step(v.s);
    Session session(v.s);
    const struct {
        const char* batch;
        std::string phrase;
        const char* name;
    } cases[] = {
        {"obj.\"a.obj\".name = Lamp", "Applied 1 line: obj.\"a.obj\".name = Lamp.", "Lamp"},
        {"# both\nobj.\"Lamp\".name = Desk\n\nobj.\"b.obj\".name = Shade",
         "Applied 2 lines: obj.\"Lamp\".name = Desk.", "Desk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.batch);
        const size_t before = session.entries().size();
        const auto call = call_of(tp::ControlRequestKind::Apply, c.batch);
        perform_control_call(v.s, v.w, call);
        ASSERT_TRUE(pump_until([&] { return call->state() == tp::ControlCall::Answered; }, 10000));
        const Answered a = answer_of(*call);
        EXPECT_EQ(a.status, 0u) << a.text;
        const std::vector<tp::ActivityEntry> entries = session.entries();
        ASSERT_EQ(entries.size(), before + 1);
        EXPECT_EQ(entries.back().kind, script::activity_applied);
        EXPECT_EQ(entries.back().phrase, c.phrase);
        EXPECT_EQ(scene_value(v.s, v.w, "obj.#1.name"), c.name);
    }
}

// A text that runs as a script leaves one entry when its call is taken: a
// run by its count of lines, a check as checked; nothing of the run itself
// when it succeeds, so without it a script left no trace in the log.
TEST(ControlCalls, AScriptCallIsLoggedOnceByItsLines) {
    HiddenViewer v;
    ASSERT_TRUE(pump_until([&] { return window_ready(v.s); }));
    show_two_boxes(v.s);
    commit_history_step(v.s);
    Session session(v.s);
    const std::string script = "twd 1.0\n# lift both\nplace #1 at 0 5 0\n\nplace #2 at 0 6 0";
    const struct {
        uint32_t mode;
        uint32_t kind;
        std::string phrase;
        bool moves;
    } cases[] = {
        {1, script::activity_read, "Checked 3 lines without applying them.", false},
        {0, script::activity_applied, "Started a script of 3 lines.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phrase);
        const size_t before = session.entries().size();
        const auto call = call_of(tp::ControlRequestKind::Apply, script);
        const_cast<tp::ControlRequest&>(call->request).mode = c.mode;
        perform_control_call(v.s, v.w, call);
        ASSERT_TRUE(pump_until([&] { return call->state() == tp::ControlCall::Answered; }, 10000));
        const Answered a = answer_of(*call);
        EXPECT_EQ(a.status, 0u) << a.text;
        const std::vector<tp::ActivityEntry> entries = session.entries();
        ASSERT_EQ(entries.size(), before + 1);
        EXPECT_EQ(entries.back().kind, c.kind);
        EXPECT_EQ(entries.back().phrase, c.phrase);
        EXPECT_EQ(entries.back().detail.rfind("twd 1.0", 0), 0u) << entries.back().detail;
        EXPECT_EQ(scene_value(v.s, v.w, "obj.#1.t") != "0 0 0", c.moves) << a.text;
    }
}

TEST(ControlCalls, JobWaitsAreAnsweredWhenTheirJobEnds) {
    HiddenViewer v;
    Session session(v.s);
    ControlJob& job = add_control_job(*v.s.control, "open");
    const uint64_t id = job.id;
    const auto wait_a = job_call(0, id), wait_b = job_call(0, id);
    EXPECT_FALSE(control_job(v.s, wait_a).has_value());
    EXPECT_FALSE(control_job(v.s, wait_b).has_value());
    const auto running = control_job(v.s, job_call(2, 0));
    ASSERT_TRUE(running);
    EXPECT_EQ(std::string(running->body.begin(), running->body.end()), std::to_string(id) + " open running\n");
    const auto cancel = control_job(v.s, job_call(1, id));
    ASSERT_TRUE(cancel);
    EXPECT_EQ(std::string(cancel->body.begin(), cancel->body.end()), "cancelling job " + std::to_string(id));

    v.s.scene_revision = 5;
    update_control_job(v.s, id, 2, "the file could not be read");
    for (const auto& waited : {wait_a, wait_b}) {
        const Answered a = answer_of(*waited);
        ASSERT_TRUE(a.answered);
        EXPECT_EQ(a.status, 9u);
        EXPECT_EQ(a.text, "job " + std::to_string(id) + " open: the file could not be read");
        EXPECT_EQ(a.job, id);
        EXPECT_EQ(a.revision, 5u);
    }
    const struct {
        uint32_t action;
        uint64_t id;
        uint32_t status;
        std::string text;
    } after[] = {
        {0, id, 9, "job " + std::to_string(id) + " open: the file could not be read"},
        {1, id, 2, "job " + std::to_string(id) + " has ended"},
        {0, 99, 2, "no job 99"},
        {2, 0, 0, std::to_string(id) + " open failed the file could not be read\n"},
    };
    for (const auto& c : after) {
        const auto a = control_job(v.s, job_call(c.action, c.id));
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, c.status);
        EXPECT_EQ(std::string(a->body.begin(), a->body.end()), c.text);
    }
    // An id the session does not hold changes nothing.
    update_control_job(v.s, 1234, 1, "done");
}

// "list controls" names the panel's pages, then a page's controls; a page
// nobody has is refused with the way to find one.
TEST(ControlCalls, ListControlsNamesPagesThenTheirControls) {
    HiddenViewer v;
    ASSERT_TRUE(pump_until([&] { return window_ready(v.s); }));
    Session session(v.s);
    const auto run = [&](const char* text) {
        const auto call = call_of(tp::ControlRequestKind::Get, text);
        perform_control_call(v.s, v.w, call);
        return answer_of(*call);
    };
    const Answered pages = run("list controls");
    ASSERT_TRUE(pages.answered);
    EXPECT_EQ(pages.status, 0u) << pages.text;
    ASSERT_NE(pages.text.find(" controls\n"), std::string::npos) << pages.text;
    // The first page, `<key> "<title>" <n> controls`, lists its n controls.
    const std::string first = pages.text.substr(0, pages.text.find('\n'));
    const std::string key = first.substr(0, first.find(' '));
    const size_t count_at = first.rfind('"') + 2;
    const size_t count = std::stoul(first.substr(count_at, first.find(' ', count_at) - count_at));
    const Answered one = run(("list controls " + key).c_str());
    EXPECT_EQ(one.status, 0u) << one.text;
    EXPECT_EQ(size_t(std::count(one.text.begin(), one.text.end(), '\n')), count) << first << "\n" << one.text;
    // A page is titled as the manual titles it: the card's own title, else
    // its rail entry's short label, else the entry's tooltip.
    for (const char* page : {"sections \"Sections\"", "tone \"Tone\"", "accumulated \"Accumulated\"",
                             "volumetric \"Volumetric\"", "lighting \"Lighting\"", "values \"Move, rotate and scale\""})
        EXPECT_NE(("\n" + pages.text).find("\n" + std::string(page) + " "), std::string::npos) << page << "\n" << pages.text;

    for (const char* missing : {"list controls nowhere", "list controls no such page"}) {
        const Answered a = run(missing);
        EXPECT_EQ(a.status, 8u) << missing;
        EXPECT_EQ(a.text, "no page is called " + std::string(missing).substr(14) + "; list controls names them");
    }
}

TEST(ControlCalls, NamesFromFilesCannotForgeAnswerLines) {
    HiddenViewer v;
    show_two_boxes(v.s);
    v.s.objects[0].given_name = "Lamp\nrevision 99";
    v.s.objects[1].given_name = std::string(300, 'x') + "\x7F";
    Session session(v.s);
    const auto list = call_of(tp::ControlRequestKind::Get, "list objects");
    perform_control_call(v.s, v.w, list);
    const Answered a = answer_of(*list);
    ASSERT_TRUE(a.answered);
    size_t lines = 0;
    for (size_t at = 0; (at = a.text.find('\n', at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 2u) << a.text;
    EXPECT_EQ(a.text.find("\nrevision 99"), std::string::npos);
    EXPECT_NE(a.text.find("Lamp\xEF\xBF\xBDrevision"), std::string::npos);
    EXPECT_LT(a.text.size(), 600u) << "the long name is cut";
    // The client's program name reaches the ring made safe as well.
    perform_control_call(v.s, v.w, call_of(tp::ControlRequestKind::Hello, "evil.exe\nRead the status."));
    const std::vector<tp::ActivityEntry> entries = session.entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().phrase, "evil.exe\xEF\xBF\xBDRead the status. connected.");
    // Its going names it the same way.
    perform_control_call(v.s, v.w, call_of(tp::ControlRequestKind::CallerGone, "evil.exe\nRead the status."));
    EXPECT_EQ(session.entries().back().phrase, "evil.exe\xEF\xBF\xBDRead the status. disconnected.");
    // In a value, the first and last spaces are escaped and the ones inside
    // kept.
    v.s.objects[1].given_name = " two  words ";
    const auto get = call_of(tp::ControlRequestKind::Get, "get obj.*.name");
    perform_control_call(v.s, v.w, get);
    const Answered named = answer_of(*get);
    EXPECT_NE(named.text.find(".name = \\x20two  words\\x20\n"), std::string::npos) << named.text;
}

TEST(ControlCalls, GetStarGivesTheSameTextAfterUndoAndRedo) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    commit_history_step(s);
    Session session(s);
    const auto get_all = [&] {
        const auto call = call_of(tp::ControlRequestKind::Get, "get *");
        perform_control_call(s, v.w, call);
        return answer_of(*call);
    };
    const Answered before = get_all();
    ASSERT_TRUE(before.answered);
    EXPECT_NE(before.text.find("obj.#1.t = 0 0 0\n"), std::string::npos) << before.text;

    // The window's own edit: a gizmo drag of the first box, settled.
    s.objects[0].t.x = 0.75f;
    settle_gizmo_drag(s);
    commit_history_step(s);
    const Answered edited = get_all();
    EXPECT_EQ(edited.revision, before.revision + 1);
    ASSERT_NE(edited.text, before.text);
    EXPECT_NE(edited.text.find("obj.#1.t = 0.75 0 0\n"), std::string::npos);

    ASSERT_TRUE(undo_step(s, v.w));
    const Answered undone = get_all();
    EXPECT_EQ(undone.revision, edited.revision + 1);
    EXPECT_EQ(undone.text, before.text);
    ASSERT_TRUE(redo_step(s, v.w));
    const Answered redone = get_all();
    EXPECT_EQ(redone.revision, undone.revision + 1);
    EXPECT_EQ(redone.text, edited.text);

    // The status counts the steps.
    const std::string status = control_status(s, v.w);
    EXPECT_NE(status.find("\nundo 1 redo 0\n"), std::string::npos) << status;
    EXPECT_NE(status.find("\nobjects 2\n"), std::string::npos);
}

TEST(ControlCalls, ChangedReportsWhatMovedSinceThisCallersLastRead) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    Session session(s);
    const auto read = [&](const char* text, uint64_t caller) {
        tp::ControlRequest r;
        r.kind = tp::ControlRequestKind::Get;
        r.text = text;
        r.connection = caller;
        return control_get(s, v.w, r);
    };
    const auto text = [](const tp::ControlAnswer& a) { return std::string(a.body.begin(), a.body.end()); };
    EXPECT_EQ(text(read("changed", 1)), "baseline at revision 0\n");
    EXPECT_EQ(text(read("changed", 1)), "unchanged\n");
    s.objects[1].hidden = true;
    EXPECT_EQ(text(read("changed", 1)), "obj.#2.hidden = 1\n");
    // Another caller has a baseline of its own.
    EXPECT_EQ(text(read("changed", 2)), "baseline at revision 0\n");
    // A removed node reports its keys gone; a get moves the baseline.
    s.objects.pop_back();
    EXPECT_EQ(text(read("get obj.#1.t", 1)), "obj.#1.t = 0 0 0\n");
    EXPECT_EQ(text(read("changed", 1)), "unchanged\n");
    EXPECT_EQ(text(read("changed", 2)),
              "- obj.#2.t\n- obj.#2.r\n- obj.#2.s\n- obj.#2.hidden\n");
}

TEST(ControlCalls, IncrementalReadsAreMarkedUnchangedUntilAnEditMovesThem) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    Session session(s);
    const auto get = [&](const char* text, uint32_t incremental, uint64_t caller = 1) {
        auto call = call_of(tp::ControlRequestKind::Get, text, caller);
        const_cast<tp::ControlRequest&>(call->request).mode = incremental;
        perform_control_call(s, v.w, call);
        return answer_of(*call);
    };
    const std::string first = get("get obj.#1.t", 1).text;
    EXPECT_EQ(first, "obj.#1.t = 0 0 0\n");
    EXPECT_EQ(get("get obj.#1.t", 1).text, first + "unchanged\n");
    // Not asked for: no mark, and the non-incremental form is its own entry.
    EXPECT_EQ(get("get obj.#1.t", 0).text, first);
    EXPECT_EQ(get("get obj.#1.t", 0).text, first);
    // Another caller's first read is not unchanged.
    EXPECT_EQ(get("get obj.#1.t", 1, 2).text, first);
    s.objects[0].t.x = 0.5f;
    EXPECT_EQ(get("get obj.#1.t", 1).text, "obj.#1.t = 0.5 0 0\n");
    EXPECT_EQ(get("list objects", 1).text.find("unchanged"), std::string::npos);
    EXPECT_NE(get("list objects", 1).text.find("unchanged\n"), std::string::npos);
    // An error is neither remembered nor marked.
    EXPECT_NE(get("list nonsense", 1).status, uint32_t(tp::ControlStatus::Ok));
    const Answered again = get("list nonsense", 1);
    EXPECT_EQ(again.text.find("unchanged"), std::string::npos);

    // A full read's entry counts the lines of its body, the mark among them.
    const std::string all = get("get *", 1).text;
    const std::string marked = get("get *", 1).text;
    EXPECT_EQ(marked, all + "unchanged\n");
    const auto entries = session.entries();
    ASSERT_GE(entries.size(), 2u);
    const auto read_of = [](const std::string& body) {
        return "Read " + std::to_string(std::count(body.begin(), body.end(), '\n')) + " lines: get *.";
    };
    EXPECT_EQ(entries[entries.size() - 2].phrase, read_of(all));
    EXPECT_EQ(entries.back().phrase, read_of(marked));
}

namespace {

std::shared_ptr<tp::ControlCall> pick_call(uint64_t look, uint32_t x, uint32_t y) {
    auto call = call_of(tp::ControlRequestKind::Pick);
    auto& r = const_cast<tp::ControlRequest&>(call->request);
    r.look_id = look, r.x = x, r.y = y;
    return call;
}

std::shared_ptr<tp::ControlCall> look_call(int32_t camera, std::string body = {}) {
    auto call = call_of(tp::ControlRequestKind::Look, std::move(body));
    auto& r = const_cast<tp::ControlRequest&>(call->request);
    r.camera = camera;
    r.width = 64, r.height = 48;
    return call;
}

}  // namespace

TEST(ControlCalls, PicksCastThroughTheKeptLooksCamera) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    Session session(s);
    // A look from the front, as if it had been taken: the boxes a (x -0.5 to
    // 0.5) and b (x 2 to 3), both from y 1 to 2 and z -0.5 to 0.5.
    Camera front;
    front.eye = {0, 1.5f, 10};
    front.target = {0, 1.5f, 0};
    front.up = {0, 1, 0};
    front.fov_y_radians = 0.7f;
    front.near_z = 0.1f, front.far_z = 100;
    KeptLook look;
    look.id = 5, look.caller = 1, look.revision = s.scene_revision, look.camera = front;
    look.picture_width = look.frame_width = 100;
    look.picture_height = look.frame_height = 100;
    s.control->kept_looks.push_back(look);
    // The same view cropped to its lower right quarter: its (0, 0) is the
    // frame's (50, 50).
    KeptLook quarter = look;
    quarter.id = 6, quarter.picture_width = quarter.picture_height = 50, quarter.crop_x = quarter.crop_y = 50;
    s.control->kept_looks.push_back(quarter);
    KeptLook sheet = look;
    sheet.id = 7, sheet.contact_sheet = true;
    s.control->kept_looks.push_back(sheet);

    float bx = 0, by = 0;
    ASSERT_TRUE(project_to_pixel(front, 100, 100, {2.5f, 1.5f, 0.5f}, bx, by));
    const struct {
        uint64_t look;
        uint32_t x, y;
        uint32_t status;
        std::string head;  // the answer's first lines
    } rows[] = {
        {5, 50, 50, 0, "look 5\nnode #1 a.obj\nat "},
        {5, uint32_t(bx), uint32_t(by), 0, "look 5\nnode #2 b.obj\n"},
        {5, 0, 0, 0, "look 5\nnone\n"},
        {6, 0, 0, 0, "look 6\nnode #1 a.obj\n"},
        {6, 50, 0, 2, "50 0 lies outside look 6, 50 by 50"},
        {5, 100, 0, 2, "100 0 lies outside look 5, 100 by 100"},
        {5, 0, 4294967295u, 2, "0 4294967295 lies outside look 5, 100 by 100"},
        {7, 1, 1, 2, "look 7 is a contact sheet; pick in a look through one camera"},
        {8, 1, 1, 2, "no look 8 is kept; pick names a look's id"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.head);
        const auto call = pick_call(row.look, row.x, row.y);
        perform_control_call(s, v.w, call);
        const Answered a = answer_of(*call);
        ASSERT_TRUE(a.answered);
        EXPECT_EQ(a.status, row.status) << a.text;
        if (row.status == 0) {
            EXPECT_EQ(a.text.substr(0, row.head.size()), row.head);
            // A hit is placed and faces the look's camera.
            if (a.text.find("\nnone\n") == std::string::npos) {
                EXPECT_NE(a.text.find(" 0.5\nnormal "), std::string::npos) << a.text;
                EXPECT_NE(a.text.find(" 1\n", a.text.find("normal ")), std::string::npos) << a.text;
            }
        } else {
            EXPECT_EQ(a.text, row.head);
        }
    }
    // After the scene moved on, the pick says when its look was taken and
    // answers with the scene as it is now.
    const uint64_t then = s.scene_revision;
    s.scene_revision += 2;
    const auto later = pick_call(5, 50, 50);
    perform_control_call(s, v.w, later);
    const Answered a = answer_of(*later);
    EXPECT_EQ(a.text.substr(0, a.text.find("at ")), "look 5\nrevision " + std::to_string(then) + " then, " +
                                                        std::to_string(then + 2) + " now\nnode #1 a.obj\n");
    // The caller going leaves its looks to linger: a pick from a new
    // connection of the same client still finds them.
    perform_control_call(s, v.w, call_of(tp::ControlRequestKind::CallerGone, {}, 1));
    ASSERT_FALSE(s.control->kept_looks.empty());
    EXPECT_TRUE(s.control->kept_looks.back().caller_gone);
    const auto again = pick_call(5, 50, 50);
    perform_control_call(s, v.w, again);
    EXPECT_EQ(answer_of(*again).text.rfind("look 5\n", 0), 0u) << answer_of(*again).text;
    // Every pick left an entry naming what it found.
    const std::vector<tp::ActivityEntry> entries = session.entries();
    const bool named = std::any_of(entries.begin(), entries.end(), [](const tp::ActivityEntry& e) {
        return e.phrase.find("a.obj") != std::string::npos && e.detail == "pick 5 50 50";
    });
    EXPECT_TRUE(named);
}

TEST(ControlCalls, LooksAreRefusedBeforeAnythingStarts) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    Session session(s);
    s.animation.cameras.resize(2);
    // Each refusal is logged with the request as the client sent it.
    const struct {
        std::shared_ptr<tp::ControlCall> call;
        uint32_t status;
        const char* text;
        const char* command;
    } rows[] = {
        {look_call(3), 2, "no scene camera 3", "look 64x48 camera 3"},
        {look_call(-2, "eye 0 0 5\n"), 2, "a look from a pose names its eye and its aim", "look 64x48"},
        {look_call(-1, "aim 0 0 0\n\nlens -3\n"), 2, "line 3: a look's body holds eye, aim, lens, bone and crop lines",
         "look 64x48"},
        {look_call(-1, "crop 0.5 0 0.6 1\n"), 2, "line 1: crop x y w h, fractions of the frame inside it", "look 64x48"},
        {look_call(-3, "crop 0 0 0.5 0.5\n"), 2, "a crop is of a rendered frame: no skeleton, chrome or sheet with it",
         "look 64x48"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        perform_control_call(s, v.w, row.call);
        const Answered a = answer_of(*row.call);
        ASSERT_TRUE(a.answered);
        EXPECT_EQ(a.status, row.status);
        EXPECT_EQ(a.text, row.text);
        const std::vector<tp::ActivityEntry> entries = session.entries();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back().kind, script::activity_refused);
        EXPECT_EQ(entries.back().phrase, "Refused: " + std::string(row.text) + ".");
        EXPECT_EQ(entries.back().detail, row.command);
    }
    // Nothing was started: no job, no look pending, no look number used.
    EXPECT_TRUE(s.control->jobs.empty());
    EXPECT_FALSE(s.control->look_call);
    EXPECT_EQ(s.control->next_look, 1u);
    // While a look is being made a second one is busy.
    s.control->look_call = look_call(-1);
    const auto second = look_call(-1);
    perform_control_call(s, v.w, second);
    const Answered busy = answer_of(*second);
    EXPECT_EQ(busy.status, 3u);
    EXPECT_EQ(busy.text, "a look is being taken");
    s.control->look_call.reset();
    // A picture pane has no model to look at or pick in.
    s.content_kind = ContentKind::picture;
    for (const auto& call : {look_call(-1), pick_call(1, 0, 0)}) {
        perform_control_call(s, v.w, call);
        const Answered a = answer_of(*call);
        EXPECT_EQ(a.text, "no model is open");
    }
    s.content_kind = ContentKind::model;
}

namespace {

// Runs the thread's messages until `call` is answered or two minutes passed.
bool pump_until_answered(tp::ControlCall& call) {
    const ULONGLONG until = GetTickCount64() + 120000;
    while (call.state() != tp::ControlCall::Answered && GetTickCount64() < until) {
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(5);
    }
    return call.state() == tp::ControlCall::Answered;
}

}  // namespace

TEST(ControlCalls, AContactSheetPutsEveryCameraInItsCell) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    Session session(s);
    // Five cameras round the boxes: three columns and two rows, the sixth
    // place left grey.
    for (int i = 0; i < 5; ++i) {
        AnimCamera c;
        c.name = "cam " + std::to_string(i);
        c.eye = {float(i) - 2, 1.5f, 8};
        c.aim = {1, 1.5f, 0};
        s.animation.cameras.push_back(c);
    }
    const auto call = look_call(-3);
    auto& r = const_cast<tp::ControlRequest&>(call->request);
    r.width = 96, r.height = 54, r.format = 1, r.samples = 1;
    perform_control_call(s, v.w, call);
    ASSERT_NE(call->state(), tp::ControlCall::Answered) << "the sheet is made off the window's thread";
    ASSERT_TRUE(pump_until_answered(*call));
    const tp::ControlAnswer answer = call->take_answer();
    const std::vector<uint8_t>& png = answer.body;
    ASSERT_EQ(answer.status, 0u) << std::string(png.begin(), png.end());
    EXPECT_EQ(answer.body_kind, 3u);
    EXPECT_EQ(answer.picture_width, 96u);
    EXPECT_EQ(answer.picture_height, 54u);
    const Result<Image> image = make_stb_decoder()->decode(ByteView(png.data(), png.size()));
    ASSERT_TRUE(image.ok());
    ASSERT_EQ(image.value().width, 96u);
    // The sixth cell (column 2, row 1: x 64 to 95, y 27 to 53) is the grey
    // fill; the first cell's middle shows a box, not the grey.
    const auto grey_at = [&](uint32_t x, uint32_t y) {
        const float* p = &image.value().pixels[(size_t(y) * 96 + x) * 4];
        return std::fabs(p[0] - p[1]) < 1e-3f && std::fabs(p[1] - p[2]) < 1e-3f && p[0] < 0.03f;
    };
    EXPECT_TRUE(grey_at(80, 40));
    EXPECT_TRUE(grey_at(95, 53));
    EXPECT_FALSE(grey_at(16, 13) && grey_at(48, 13) && grey_at(80, 13));
    // A pick in the sheet is refused: it is no look through one camera.
    const auto pick = pick_call(answer.look_id, 1, 1);
    perform_control_call(s, v.w, pick);
    EXPECT_EQ(answer_of(*pick).text,
              "look " + std::to_string(answer.look_id) + " is a contact sheet; pick in a look through one camera");
    // The look's job ended well and named the sheet's size.
    ASSERT_FALSE(s.control->jobs.empty());
    EXPECT_EQ(s.control->jobs.back().message, "look " + std::to_string(answer.look_id) + " 96x54");
    // A scene camera's look is kept with that camera: its centre lies on
    // the boxes' middle, where camera 2 aims.
    const auto through = look_call(2);
    auto& t = const_cast<tp::ControlRequest&>(through->request);
    t.width = 40, t.height = 30, t.samples = 1;
    perform_control_call(s, v.w, through);
    ASSERT_TRUE(pump_until_answered(*through));
    EXPECT_EQ(answer_of(*through).status, 0u);
    ASSERT_EQ(s.control->kept_looks.size(), 2u);
    const KeptLook& kept = s.control->kept_looks.back();
    EXPECT_NEAR(kept.camera.eye.x, 0.0f, 1e-4f);
    EXPECT_NEAR(kept.camera.eye.z, 8.0f, 1e-4f);
    EXPECT_EQ(kept.picture_width, 40u);
}

TEST(ControlCalls, ACancelledLookAnswersCancelledAndKeepsNothing) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    Session session(s);
    // A slow look (many samples), its job cancelled through the job verb
    // as soon as it runs.
    const auto slow = look_call(-1);
    auto& r = const_cast<tp::ControlRequest&>(slow->request);
    r.width = 160, r.height = 120, r.samples = 64;
    perform_control_call(s, v.w, slow);
    ASSERT_TRUE(s.control->look_call) << "the look is being made";
    const uint64_t job = s.control->look_request.job;
    const auto cancel = job_call(1, job);
    perform_control_call(s, v.w, cancel);
    EXPECT_EQ(answer_of(*cancel).text, "cancelling job " + std::to_string(job));
    ASSERT_TRUE(pump_until_answered(*slow));
    const Answered a = answer_of(*slow);
    EXPECT_EQ(a.status, 7u);
    EXPECT_EQ(a.text, "the look was cancelled");
    EXPECT_EQ(a.job, job);
    EXPECT_TRUE(s.control->kept_looks.empty());
    EXPECT_FALSE(s.control->look_call);
    const ControlJob* ended = find_control_job(*s.control, job);
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(ended->state, 3);
    EXPECT_EQ(ended->message, "cancelled");
    // The activity says the look did not come back.
    const std::vector<tp::ActivityEntry> entries = session.entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().phrase, "The look did not come back: it was cancelled.");
    // The next look is made, with the next number.
    const auto next = look_call(-1);
    auto& n = const_cast<tp::ControlRequest&>(next->request);
    n.samples = 1;
    perform_control_call(s, v.w, next);
    ASSERT_TRUE(pump_until_answered(*next));
    const tp::ControlAnswer made = next->take_answer();
    EXPECT_EQ(made.status, 0u);
    EXPECT_EQ(made.look_id, 2u);
    EXPECT_EQ(made.picture_width, 64u);
    EXPECT_EQ(made.body_kind, 2u);
}

// A cancel stops the work that runs the job: an export before it renders
// ends cancelled at once, one writing its file is refused, a fit of the rig
// ends cancelled, the running script fails with "cancelled"; the cancel
// itself answers "cancelling job <id>".
TEST(ControlCalls, ACancelStopsTheWorkThatRunsTheJob) {
    HiddenViewer v;
    ViewerState& s = v.s;
    Session session(s);
    enum Work { export_reading, export_waiting, export_writing, rig_fit, script_run };
    const struct {
        Work work;
        const char* name;
        uint32_t status;   // of the cancel
        const char* text;  // of the cancel, after "job <id>" / "cancelling job <id>"
        int32_t state;     // of the job afterwards
        const char* message;
    } rows[] = {
        {export_reading, "record", 0, "", 3, "cancelled"},
        {export_waiting, "screenshot", 0, "", 3, "cancelled"},
        {export_writing, "scene", 2, " is writing its file and ends on its own", 0, ""},
        {rig_fit, "autorig", 0, "", 3, "cancelled"},
        {script_run, "script", 0, "", 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const uint64_t id = add_control_job(*s.control, row.name).id;
        const auto waiter = job_call(0, id);
        ASSERT_FALSE(control_job(s, waiter).has_value());
        std::shared_ptr<ScriptRun> run;
        switch (row.work) {
        case export_reading:
        case export_waiting:
        case export_writing:
            s.captures.export_job = ExportJob{};
            s.captures.export_job.id = id;
            s.captures.export_job.kind = row.name;
            s.captures.export_job.phase = row.work == export_reading ? 0 : row.work == export_waiting ? 1 : 3;
            break;
        case rig_fit: s.rig.fit_control_job = id; break;
        case script_run:
            run = std::make_shared<ScriptRun>();
            run->job = id;
            s.control->script = run;
            break;
        }
        const auto cancel = control_job(s, job_call(1, id));
        ASSERT_TRUE(cancel);
        EXPECT_EQ(cancel->status, row.status);
        EXPECT_EQ(cancel->job_id, id);
        const std::string text(cancel->body.begin(), cancel->body.end());
        EXPECT_EQ(text, row.status == 0 ? "cancelling job " + std::to_string(id)
                                        : "job " + std::to_string(id) + row.text);
        const ControlJob* job = find_control_job(*s.control, id);
        ASSERT_NE(job, nullptr);
        EXPECT_EQ(job->state, row.state);
        EXPECT_EQ(job->message, row.message);
        if (row.state == 3) {
            const Answered a = answer_of(*waiter);
            ASSERT_TRUE(a.answered);
            EXPECT_EQ(a.status, 7u);
            EXPECT_EQ(a.text, "job " + std::to_string(id) + " " + row.name + ": cancelled");
        } else {
            EXPECT_EQ(waiter->state(), tp::ControlCall::Pending);
        }
        switch (row.work) {
        case export_writing:
            EXPECT_EQ(s.captures.export_job.id, id) << "the writing export goes on";
            s.captures.export_job = ExportJob{};
            break;
        case rig_fit: EXPECT_EQ(s.rig.fit_control_job, 0u); break;
        case script_run:
            // The run fails with the cancel's status; its next step ends it.
            EXPECT_EQ(run->failure, "cancelled\n");
            EXPECT_EQ(run->status, tp::ControlStatus::Cancelled);
            s.control->script.reset();
            break;
        default: EXPECT_EQ(s.captures.export_job.id, 0u) << "the export ended"; break;
        }
    }

    // A rendering export goes on until its render stops; however it then
    // ends without a file, it ends cancelled.
    const uint64_t id = add_control_job(*s.control, "still").id;
    s.captures.export_job = ExportJob{};
    s.captures.export_job.id = id;
    s.captures.export_job.kind = "still";
    s.captures.export_job.phase = 2;
    const auto cancel = control_job(s, job_call(1, id));
    ASSERT_TRUE(cancel);
    EXPECT_EQ(std::string(cancel->body.begin(), cancel->body.end()), "cancelling job " + std::to_string(id));
    EXPECT_EQ(find_control_job(*s.control, id)->state, 0) << "the render has not stopped yet";
    finish_export_job(s, "the render produced no picture", false);
    EXPECT_EQ(find_control_job(*s.control, id)->state, 3);
    EXPECT_EQ(find_control_job(*s.control, id)->message, "cancelled");
}

// The end of an export leaves one entry in the activity window that says
// what became of it: the file it wrote, that it was stopped, or why nothing
// was written.
TEST(ControlCalls, AnExportsEndSaysWhatBecameOfIt) {
    HiddenViewer v;
    ViewerState& s = v.s;
    Session session(s);
    enum End { wrote, stopped, failed };
    const struct {
        End end;
        const char* kind;
        const char* error;
        uint32_t entry_kind;
        const char* phrase;
    } rows[] = {
        {wrote, "still", "", 4, "Wrote chair.png to the export folder."},
        {stopped, "record", "", 1, "Stopped the recording before it finished. Nothing was written."},
        {failed, "screenshot", "the export folder C:\\gone cannot be written", 1,
         "The screenshot was not written. The export folder C:\\gone cannot be written."},
        {failed, "sprite", "", 1, "The sprite sheet was not written."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        const uint64_t id = add_control_job(*s.control, row.kind).id;
        s.captures.export_job = ExportJob{};
        s.captures.export_job.id = id;
        s.captures.export_job.kind = row.kind;
        if (row.end == stopped) {
            ASSERT_TRUE(control_job(s, job_call(1, id)));
        } else {
            if (row.end == wrote) s.captures.export_job.written = L"C:\\exports\\chair.png";
            finish_export_job(s, row.error, false);
        }
        const std::vector<tp::ActivityEntry> entries = session.entries();
        const auto end = std::find_if(entries.begin(), entries.end(),
                                      [&](const tp::ActivityEntry& e) { return e.job == id && e.finished; });
        ASSERT_NE(end, entries.end());
        EXPECT_EQ(end->kind, row.entry_kind);
        EXPECT_EQ(end->phrase, row.phrase);
    }
}

// list paint, weights and actors read the painting state, the skin of the
// vertex nearest a point and the characters' clocks.
TEST(ControlCalls, ListPaintWeightsAndActors) {
    HiddenViewer v;
    ViewerState& s = v.s;
    Session session(s);
    const auto run = [&](const char* text) {
        const auto call = call_of(tp::ControlRequestKind::Get, text);
        perform_control_call(s, v.w, call);
        return answer_of(*call);
    };
    // Before a skin: weights is refused, paint gives the empty skin's digest.
    s.scene.positions = SharedVec<Vec3>(std::vector<Vec3>{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}});
    EXPECT_EQ(run("list weights 0 0 0").text, "the model has no skin");
    EXPECT_EQ(run("list weights 0 0 0").status, 2u);
    const std::string empty_skin = run("list paint").text;
    EXPECT_EQ(empty_skin, "painting off\nskin " + tarnwick::script::digest_text("") + "\n");

    Bone root, arm;
    root.name = "root";
    arm.name = "arm\nrevision 99";  // a name from the file cannot add a line
    arm.parent = 0;
    s.scene.bones = {root, arm};
    SkinInfluence a, b, c;
    a.bones[0] = 0, a.weights[0] = 1;
    b.bones[0] = 0, b.weights[0] = 0.25f, b.bones[1] = 1, b.weights[1] = 0.75f;
    c.bones[0] = 7, c.weights[0] = 0.5f, c.bones[1] = 1, c.weights[1] = 0.5f;  // bone 7 is no bone
    s.scene.skin = SharedVec<SkinInfluence>(std::vector<SkinInfluence>{a, b, c});

    const struct {
        const char* request;
        uint32_t status;
        std::string text;
    } rows[] = {
        {"list weights 2 0.1 0", 0, "vertex 1 at 0.1\nroot 0.25\narm\xEF\xBF\xBDrevision 99 0.75\n"},
        // (1, 1, 0) is as near to vertices 1 and 2 as to 0: the first wins.
        {"list weights 1 1 0", 0, "vertex 0 at 1.414\nroot 1\n"},
        {"list weights 0 2.5 0abc", 0, "vertex 2 at 0.5\narm\xEF\xBF\xBDrevision 99 0.5\n"},
        {"list weights 1 2", 8, "list weights x y z"},
        {"list weights 1 2 3 4", 8, "list weights x y z"},
        {"list weights a 2 3", 8, "list weights x y z"},
        {"list actors", 0, "one clock: the picked clip\nno actors\n"},
    };
    for (const auto& row : rows) {
        const Answered got = run(row.request);
        EXPECT_EQ(got.status, row.status) << row.request;
        EXPECT_EQ(got.text, row.text) << row.request;
    }
    const std::string skinned = run("list paint").text;
    EXPECT_EQ(skinned.substr(0, 13), "painting off\n");
    EXPECT_NE(skinned, empty_skin) << "the skin line follows the weights";

    // While painting: the bone, the brush, the locks, the strokes and the
    // surface.
    s.weight_painting = true;
    s.painting.hand.bone = 1;
    s.painting.hand.locks = {1, 0};
    s.painting.hand.brush.mode = BrushMode::Smooth;
    s.painting.hand.brush.radius = 24;
    std::string painting = run("list paint").text;
    // The brush line takes the brush card's values once the card is built.
    const size_t brush_at = painting.find("\nbrush ") + 1, brush_end = painting.find('\n', brush_at);
    ASSERT_NE(brush_at, 0u) << painting;
    const std::string brush = painting.substr(brush_at, brush_end + 1 - brush_at);
    if (!s.display_panel.rc.brush_sliders[0]) {
        EXPECT_EQ(brush, "brush smooth weight 1 strength 0.5 smoothing 0.5 radius 24px surface on mirror off\n");
    }
    EXPECT_NE(brush.find("px surface "), std::string::npos) << brush;
    painting.erase(brush_at, brush.size());
    EXPECT_EQ(painting.substr(0, painting.find("skin ")),
              "painting on\n"
              "bone arm\xEF\xBF\xBDrevision 99\n"
              "locked root\n"
              "strokes 0 redo no\n"
              "surface building\n")
        << painting;
    s.painting.hand.bone = 5;
    s.painting.hand.locks = {0, 0};
    const std::string unpicked = run("list paint").text;
    EXPECT_NE(unpicked.find("\nbone none\n"), std::string::npos) << unpicked;
    EXPECT_NE(unpicked.find("\nlocked none\n"), std::string::npos) << unpicked;
    s.weight_painting = false;
}

// Undoing a removal composes the scene again with the removed object's own
// model (kept among the removed objects, no file read) and then puts the
// bone transforms of the step back on the adopted scene: get "*" gives the
// text of the state it returns to, and the composition's adoption adds no
// step of its own.
TEST(ControlCalls, UndoingARemovalBringsTheObjectAndTheRigBack) {
    HiddenViewer v;
    ViewerState& s = v.s;
    SceneObjectSource a, b;
    a.path = L"C:\\nowhere\\a.obj";  // neither file exists: models come from the scene
    a.name = "a.obj";
    a.scene = box_mesh({-0.5f, 1, -0.5f}, {0.5f, 2, 0.5f});
    Bone root;
    root.name = "root";
    a.scene.bones = {root};
    a.scene.skin = SharedVec<SkinInfluence>(std::vector<SkinInfluence>(a.scene.positions.size(), [] {
        SkinInfluence i;
        i.weights[0] = 1;
        return i;
    }()));
    b.path = L"C:\\nowhere\\b.obj";
    b.name = "b.obj";
    b.scene = box_mesh({2, 1, -0.5f}, {3, 2, 0.5f});
    s.objects = {a, b};
    s.content_kind = ContentKind::model;
    s.file_path = a.path;
    const auto settled = [&] { return !composition_in_flight(s); };
    ASSERT_TRUE(compose_and_adopt(s, v.w, {}));
    ASSERT_TRUE(pump_until(settled));
    ASSERT_EQ(s.objects.size(), 2u);
    ASSERT_EQ(s.scene.bones.size(), 1u);
    Session session(s);
    const auto get_all = [&] {
        const auto call = call_of(tp::ControlRequestKind::Get, "get *");
        perform_control_call(s, v.w, call);
        return answer_of(*call);
    };

    // Two edits: the bone moved, then the second box removed (which
    // composes anew, the bone back at the model's rest).
    s.scene.bones[0].rest.translation.x = 0.5f;
    commit_history_step(s);
    ASSERT_EQ(s.undo_steps.size(), 1u);
    const Answered moved = get_all();
    s.pointer.picked_object = 1;
    ASSERT_TRUE(remove_picked_object(s, v.w));
    ASSERT_TRUE(pump_until(settled));
    ASSERT_EQ(s.objects.size(), 1u);
    ASSERT_EQ(s.undo_steps.size(), 2u);
    EXPECT_EQ(s.scene.bones[0].rest.translation.x, 0);
    EXPECT_EQ(s.removed_objects.size(), 1u);
    const Answered removed = get_all();
    ASSERT_NE(removed.text, moved.text);

    ASSERT_TRUE(undo_step(s, v.w));
    ASSERT_TRUE(pump_until(settled));
    EXPECT_EQ(s.objects.size(), 2u);
    EXPECT_TRUE(s.removed_objects.empty()) << "the box came back from the removed objects";
    EXPECT_EQ(s.scene.bones[0].rest.translation.x, 0.5f) << "the pose part follows the composition";
    EXPECT_EQ(s.undo_steps.size(), 1u);
    EXPECT_EQ(s.redo_steps.size(), 1u) << "the adoption made no step";
    const Answered undone = get_all();
    EXPECT_EQ(undone.text, moved.text);
    EXPECT_GT(undone.revision, removed.revision);

    ASSERT_TRUE(redo_step(s, v.w));
    ASSERT_TRUE(pump_until(settled));
    EXPECT_EQ(s.objects.size(), 1u);
    EXPECT_EQ(s.removed_objects.size(), 1u);
    EXPECT_EQ(s.scene.bones[0].rest.translation.x, 0);
    EXPECT_EQ(s.undo_steps.size(), 2u);
    EXPECT_TRUE(s.redo_steps.empty());
    EXPECT_EQ(get_all().text, removed.text);
}

// The removed objects keep the newest 16, each identity once.
TEST(ControlCalls, TheRemovedObjectsKeepTheNewestSixteen) {
    std::vector<SceneObjectSource> before;
    for (int32_t i = 1; i <= 20; ++i) {
        SceneObjectSource o;
        o.id = i;
        o.path = L"part.obj";
        before.push_back(o);
    }
    std::vector<SceneObjectSource> removed;
    const std::vector<SceneObjectSource> now(before.begin(), before.begin() + 2);  // 1 and 2 stay
    keep_removed_objects(removed, before, now);
    ASSERT_EQ(removed.size(), kRemovedObjectLimit);
    EXPECT_EQ(removed.front().id, 5) << "3 and 4, the oldest, went";
    EXPECT_EQ(removed.back().id, 20);
    keep_removed_objects(removed, before, now);
    std::vector<int64_t> ids;
    for (const SceneObjectSource& o : removed) ids.push_back(o.id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "an identity is kept once";
}

// The status's busy line gives the first reason that holds: a running
// script, a paint stroke, a drag, the rig placed by hand; else "no".
TEST(ControlCalls, TheBusyLineNamesTheFirstReasonThatHolds) {
    HiddenViewer v;
    ViewerState& s = v.s;
    Session session(s);
    const auto busy_line = [&] {
        const std::string status = control_status(s, v.w);
        const size_t at = status.find("\nbusy ") + 1;
        return status.substr(at, status.find('\n', at) - at);
    };
    EXPECT_EQ(busy_line(), "busy no");
    s.rig.fitting = true;
    EXPECT_EQ(busy_line(), "busy the rig is being placed by hand");
    s.pane_drag = Drag_Brush + 1;
    EXPECT_EQ(busy_line(), "busy the person is dragging");
    s.pane_drag = Drag_Brush;
    EXPECT_EQ(busy_line(), "busy a paint stroke is in progress");
    s.control->script = std::make_shared<ScriptRun>();
    EXPECT_EQ(busy_line(), "busy a script is running; job wait on it, or cancel it");
    s.control->script.reset();
    s.pane_drag = 0;
    s.rig.fitting = false;
    EXPECT_EQ(busy_line(), "busy no");
}

// A camera that follows a node names the object drawn there; with the model
// shown alone, node 0 is the model's own node.
TEST(ControlCalls, ListCamerasNamesTheObjectACameraFollows) {
    HiddenViewer v;
    ViewerState& s = v.s;
    Session session(s);
    show_two_boxes(s);
    AnimCamera still, follower;
    still.name = "Still";
    follower.name = "Follower";
    follower.aim_node = int32_t(object_row(s.objects, 1));
    ASSERT_GE(follower.aim_node, 0);
    s.animation.cameras = {still, follower};
    const auto list = [&] {
        const auto call = call_of(tp::ControlRequestKind::Get, "list cameras");
        perform_control_call(s, v.w, call);
        return answer_of(*call).text;
    };
    std::string text = list();
    const std::string first = text.substr(0, text.find('\n'));
    EXPECT_EQ(first.find(" follows"), std::string::npos) << text;
    EXPECT_NE(text.find("\n1 \"Follower\" eye "), std::string::npos) << text;
    EXPECT_NE(text.find(" follows #" + std::to_string(s.objects[1].id) + "\n"), std::string::npos) << text;

    s.objects.clear();
    s.animation.cameras[1].aim_node = 0;
    text = list();
    EXPECT_NE(text.find(" follows #" + std::to_string(s.composition.next_object_id) + "\n"), std::string::npos)
        << text;
}

// "list cameras" gives each camera's eye and lens at the playhead, so a
// keyed camera moves and "camera set" shows; a script's each over the
// cameras runs its body once for every camera.
TEST(ControlCalls, CamerasAreListedAtThePlayheadAndAScriptWalksThem) {
    HiddenViewer v;
    ViewerState& s = v.s;
    ASSERT_TRUE(pump_until([&] { return window_ready(s); }));
    Session session(s);
    show_two_boxes(s);
    commit_history_step(s);
    const auto call = [&](tp::ControlRequestKind kind, const std::string& text) {
        const auto c = call_of(kind, text);
        perform_control_call(s, v.w, c);
        EXPECT_TRUE(pump_until([&] { return c->state() == tp::ControlCall::Answered; }, 10000)) << text;
        return answer_of(*c);
    };
    const auto line_of = [&](const std::string& name) {
        const std::string text = call(tp::ControlRequestKind::Get, "list cameras").text;
        const size_t at = text.find("\"" + name + "\" ");
        return at == std::string::npos ? text : text.substr(at, text.find('\n', at) - at);
    };
    for (const char* batch : {"camera add A eye 0 0 5 aim 0 0 0", "camera add B eye 5 0 0 aim 0 0 0",
                              "camera set A eye 0 0 9 at 2"})
        ASSERT_EQ(call(tp::ControlRequestKind::Apply, batch).status, 0u) << batch;
    const struct {
        const char* time;
        std::string a;
    } times[] = {{"time 0", "\"A\" eye 0 0 5 aim 0 0 0 lens 32.97"},
                 {"time 2", "\"A\" eye 0 0 9 aim 0 0 0 lens 32.97"}};
    for (const auto& t : times) {
        SCOPED_TRACE(t.time);
        ASSERT_EQ(call(tp::ControlRequestKind::Apply, t.time).status, 0u);
        EXPECT_EQ(line_of("A").substr(0, t.a.size()), t.a);
    }

    const Answered run = call(tp::ControlRequestKind::Apply, "twd 1.0\neach c in cameras:\n  camera set $c lens 50\n");
    EXPECT_EQ(run.status, 0u) << run.text;
    for (const char* name : {"A", "B"}) EXPECT_NE(line_of(name).find(" lens 50"), std::string::npos) << line_of(name);
}

// "list clips" leaves out the clip that holds the hand-made pose (one frame
// named Pose); a file's own clip of that name with frames of its own stays.
TEST(ControlCalls, ListClipsLeavesOutTheHandMadePose) {
    HiddenViewer v;
    ViewerState& s = v.s;
    Session session(s);
    show_two_boxes(s);
    const auto clip = [](const char* name, uint32_t frames) {
        AnimClip c;
        c.name = name;
        c.frame_count = frames;
        return c;
    };
    const struct {
        std::vector<AnimClip> clips;
        std::string listed;
    } cases[] = {
        {{clip("Walk", 30), clip("Pose", 1)}, "0 \"Walk\"\n"},
        {{clip("Pose", 1)}, "no clips\n"},
        {{clip("Pose", 30)}, "0 \"Pose\"\n"},
    };
    for (const auto& c : cases) {
        s.scene.clips = c.clips;
        const auto call = call_of(tp::ControlRequestKind::Get, "list clips");
        perform_control_call(s, v.w, call);
        EXPECT_EQ(answer_of(*call).text, c.listed);
    }
}

// The camera the pane looks through is the one "list cameras" marks live
// and the status names; a camera still chosen while the pane has stopped
// looking through cameras is neither.
TEST(ControlCalls, TheLiveCameraIsTheOneThePaneLooksThrough) {
    HiddenViewer v;
    ViewerState& s = v.s;
    Session session(s);
    show_two_boxes(s);
    AnimCamera front, side;
    front.name = "Front";
    side.name = "Side";
    front.eye = {0, 0, 5};
    side.eye = {5, 0, 0};
    s.animation.cameras = {front, side};
    const auto listed = [&] {
        const auto call = call_of(tp::ControlRequestKind::Get, "list cameras");
        perform_control_call(s, v.w, call);
        return answer_of(*call).text;
    };
    const auto camera_line = [&] {
        const std::string status = control_status(s, v.w);
        const size_t at = status.find("\ncamera ") + 1;
        return status.substr(at, status.find('\n', at) - at);
    };
    s.camera_choice = 1;
    s.camera_card.looked_through = true;
    const auto line_of = [](const std::string& text, const std::string& head) {
        const size_t at = text.find(head);
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    std::string text = listed();
    EXPECT_EQ(line_of(text, "0 \"Front\"").find(" live"), std::string::npos) << text;
    EXPECT_TRUE(line_of(text, "1 \"Side\"").ends_with(" live")) << text;
    EXPECT_EQ(camera_line(), "camera through Side");

    s.camera_card.looked_through = false;
    text = listed();
    EXPECT_EQ(text.find(" live"), std::string::npos) << text;
    EXPECT_EQ(camera_line(), "camera orbit");
}
