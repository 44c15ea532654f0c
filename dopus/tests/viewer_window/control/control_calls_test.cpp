// Control calls in a real viewer window under wine: the queue waits for the
// settings seed while job calls run ahead, an abandoned call gets nothing,
// polls of the status leave one activity entry, job waits end with their
// job, names from files cannot forge answer lines, and get "*" gives the
// same text again after an undo and a redo.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "tarnwick/platform/activity_ring.h"
#include "viewer_window/control/control_verbs.h"
#include "viewer_window/history/history.h"
#include "viewer_window/input/gizmo_drag.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/jobs/hand_back.h"
#include "viewer_window/jobs/messages.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/state/window_hooks.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tp = tarnwick::platform;

// Connection 1 is the default caller, so a test names a connection only where it needs a second
// one, as the abandoned call does with 2.
std::shared_ptr<tp::ControlCall> call_of(tp::ControlRequestKind kind, std::string text = {}, uint64_t connection = 1) {
    tp::ControlRequest r;
    r.kind = kind;
    r.text = std::move(text);
    r.connection = connection;
    return std::make_shared<tp::ControlCall>(r);
}

// The tests below use action 0 to wait for the job `id`, 1 to cancel it and 2 to list the jobs. A
// listing names no job, so it passes id 0.
std::shared_ptr<tp::ControlCall> job_call(uint32_t action, uint64_t id) {
    auto call = call_of(tp::ControlRequestKind::Job);
    auto& r = const_cast<tp::ControlRequest&>(call->request);
    r.job_action = action;
    r.job_id = id;
    return call;
}

// Test `answered` before the other fields: a call still waiting leaves them at their defaults, and
// status 0 is also what a successful call gives.
struct Answered {
    bool answered = false;
    uint32_t status = 0;
    uint64_t revision = 0, job = 0;
    std::string text;
};

// Does not wait: a call that is pending or abandoned comes back at once with `answered` false. The
// revision is carried in the answer's token.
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

// The process id keeps test programs running side by side apart, and the serial keeps the sessions
// within one program apart, so no two tests read each other's entries.
std::string unique_ring() {
    static std::atomic<int> serial{0};
    return "tw-calls-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial.fetch_add(1));
}

// A session on `w` writing into a ring of its own.
struct Session {
    // Held here as well as handed to the window's session, so a test can read back what the window
    // wrote.
    std::shared_ptr<tp::ActivityRing> ring;
    explicit Session(ViewerState& s) {
        ring = std::shared_ptr<tp::ActivityRing>(tp::ActivityRing::create(unique_ring()));
        open_control_session(s.control, ring, {});
    }
    // Entry numbers start at 1 and the head is the newest one, so the loop includes it. A number
    // that can't be read is skipped, and a ring that could not be made gives an empty list.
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

// Posts three ordinary calls and one job call before the settings seed has run, then checks what
// was answered at each stage and in which order the ring recorded it.
TEST(ControlCalls, TheQueueWaitsForTheSeedAndJobCallsRunAhead) {
    HWND w = make_viewer_window(0, 400, 300, false);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    // The precondition of the whole test: in a window that is already ready the calls would run
    // when dispatched, and the Pending checks would have nothing to show.
    ASSERT_FALSE(window_ready(s));
    Session session(s);
    ASSERT_NE(session.ring, nullptr);

    const auto first = call_of(tp::ControlRequestKind::Get, "list modes");
    // Stands between the two calls that are kept, so the numbering check at the end can tell
    // whether dropping it left a gap.
    const auto gone = call_of(tp::ControlRequestKind::Get, "get *", 2);
    const auto second = call_of(tp::ControlRequestKind::Status);
    const auto jobs = job_call(2, 0);
    for (const auto& call : {first, gone, second, jobs})
        ASSERT_EQ(post_shared_owner(w, VWM_CONTROL_CALL, call), PostOutcome::posted);
    dispatch_control_calls(w);
    // Both messages have been dispatched by now, so Pending means that the calls moved into the
    // session's queue, not that they are still in the window's message queue.
    EXPECT_EQ(first->state(), tp::ControlCall::Pending);
    EXPECT_EQ(second->state(), tp::ControlCall::Pending);
    // The job call did not wait for the seed.
    const Answered listed = answer_of(*jobs);
    ASSERT_TRUE(listed.answered);
    EXPECT_EQ(listed.text, "no jobs\n");
    // The second caller hangs up while its call waits.
    ASSERT_TRUE(gone->abandon());

    // Pumping every message lets the seed through. The last call in the queue is the one waited
    // for, so the first has been answered too once this returns.
    ASSERT_TRUE(pump_until([&] { return second->state() == tp::ControlCall::Answered; }));
    const Answered modes = answer_of(*first);
    ASSERT_TRUE(modes.answered);
    EXPECT_EQ(modes.text.substr(0, 9), "0 shaded\n");
    EXPECT_EQ(answer_of(*second).text.substr(0, 11), "revision 0\n");

    // One entry per performed call, numbered in the order they ran; none
    // for the abandoned call.
    const std::vector<tp::ActivityEntry> entries = session.entries();
    // Four calls were posted and one was abandoned, which leaves three entries. The job listing
    // comes first although it was posted last.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].phrase, "Listed the jobs.");
    EXPECT_EQ(entries[1].phrase, "Listed the modes.");
    EXPECT_EQ(entries[2].phrase, "Read the status.");
    EXPECT_LT(entries[0].group, entries[1].group);
    EXPECT_EQ(entries[2].group, entries[1].group + 1) << "the abandoned call took no number";
    DestroyWindow(w);
}

// Fourteen calls are made: ten status reads, one listing and three more status reads. A run of
// status reads counts as one entry, and the listing between the two runs is what lets the second
// one add its own.
TEST(ControlCalls, PollsOfTheStatusLeaveOneEntryUntilAnotherCallComes) {
    HiddenViewer v;
    ASSERT_TRUE(pump_until([&] { return window_ready(v.s); }));
    Session session(v.s);
    // Performs the call directly rather than posting it, so the answer is there as soon as the
    // function returns.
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

// Follows one job through two waits, a listing, a cancel and its end, then asks about it again
// once it has ended.
TEST(ControlCalls, JobWaitsAreAnsweredWhenTheirJobEnds) {
    HiddenViewer v;
    Session session(v.s);
    ControlJob& job = add_control_job(*v.s.control, "open");
    // The id is kept because everything that follows names the job by id, and the end of the job
    // is reported by id too.
    const uint64_t id = job.id;
    const auto wait_a = job_call(0, id), wait_b = job_call(0, id);
    // No value means that the call was kept with the job: the answer comes later, through the call
    // itself, when the job ends.
    EXPECT_FALSE(control_job(v.s, wait_a).has_value());
    EXPECT_FALSE(control_job(v.s, wait_b).has_value());
    const auto running = control_job(v.s, job_call(2, 0));
    ASSERT_TRUE(running);
    EXPECT_EQ(std::string(running->body.begin(), running->body.end()), std::to_string(id) + " open running\n");
    // A cancel is answered at once but ends nothing by itself. The two waits stay open until the
    // job's state is updated below.
    const auto cancel = control_job(v.s, job_call(1, id));
    ASSERT_TRUE(cancel);
    EXPECT_EQ(std::string(cancel->body.begin(), cancel->body.end()), "cancelling job " + std::to_string(id));

    // Set after the waits were made, so the 5 in their answers shows that they carry the revision
    // at the job's end and not the one at the time of asking.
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
    // An ended job stays in the list: a late wait gets the same text at once, and the listing
    // shows its state and message. Cancelling it, or waiting for an id that was never given out,
    // is answered with status 2.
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

TEST(ControlCalls, NamesFromFilesCannotForgeAnswerLines) {
    HiddenViewer v;
    show_two_boxes(v.s);
    // Written out as it stands, this name would end its line early and start another that reads
    // like the status answer's revision line.
    v.s.objects[0].given_name = "Lamp\nrevision 99";
    v.s.objects[1].given_name = std::string(300, 'x') + "\x7F";
    Session session(v.s);
    const auto list = call_of(tp::ControlRequestKind::Get, "list objects");
    perform_control_call(v.s, v.w, list);
    const Answered a = answer_of(*list);
    ASSERT_TRUE(a.answered);
    size_t lines = 0;
    // Stepping past each newline found keeps the search moving. Two objects must give two lines;
    // the newline in the first name would make it three.
    for (size_t at = 0; (at = a.text.find('\n', at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 2u) << a.text;
    EXPECT_EQ(a.text.find("\nrevision 99"), std::string::npos);
    // The control character is replaced by U+FFFD, here in its three UTF-8 bytes, so the rest of
    // the name stays readable on the same line.
    EXPECT_NE(a.text.find("Lamp\xEF\xBF\xBDrevision"), std::string::npos);
    EXPECT_LT(a.text.size(), 600u) << "the long name is cut";
    // The client's program name reaches the ring made safe as well.
    perform_control_call(v.s, v.w, call_of(tp::ControlRequestKind::Hello, "evil.exe\nRead the status."));
    const std::vector<tp::ActivityEntry> entries = session.entries();
    ASSERT_FALSE(entries.empty());
    // The text after the newline stays inside the connect phrase, so a client can't make its name
    // look like an entry for a status read.
    EXPECT_EQ(entries.back().phrase, "evil.exe\xEF\xBF\xBDRead the status. connected.");
}

TEST(ControlCalls, GetStarGivesTheSameTextAfterUndoAndRedo) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    // Makes the two boxes the state that undo returns to. This first commit does not count as a
    // step to undo: after the second one the status says "undo 1".
    commit_history_step(s);
    Session session(s);
    const auto get_all = [&] {
        const auto call = call_of(tp::ControlRequestKind::Get, "get *");
        perform_control_call(s, v.w, call);
        return answer_of(*call);
    };
    const Answered before = get_all();
    ASSERT_TRUE(before.answered);
    // Shows that the text really holds the key edited below, so that the comparisons after undo
    // and redo have something to catch.
    EXPECT_NE(before.text.find("obj.#1.t = 0 0 0\n"), std::string::npos) << before.text;

    // The window's own edit: a gizmo drag of the first box, settled.
    s.objects[0].t.x = 0.75f;
    settle_gizmo_drag(s);
    commit_history_step(s);
    const Answered edited = get_all();
    // The drag and its commit together move the revision by one. Undo and redo each add one more,
    // so the revision keeps rising, from n to n + 3 by the end, while the text goes back and forth
    // between two states.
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

// Checks fixed answers for two callers, whose baselines are told apart by the connection number
// alone.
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
    // Edited straight in the state, with no history step. The change is still reported, and the
    // revision stays 0, as the second caller's baseline line shows.
    s.objects[1].hidden = true;
    EXPECT_EQ(text(read("changed", 1)), "obj.#2.hidden = 1\n");
    // Another caller has a baseline of its own.
    EXPECT_EQ(text(read("changed", 2)), "baseline at revision 0\n");
    // A removed node reports its keys gone; a get moves the baseline.
    s.objects.pop_back();
    // Reading a single key of the first box moves this caller's whole baseline, so the removal of
    // the second box is no longer news to it.
    EXPECT_EQ(text(read("get obj.#1.t", 1)), "obj.#1.t = 0 0 0\n");
    EXPECT_EQ(text(read("changed", 1)), "unchanged\n");
    // This caller's baseline was taken while the second box was there and hidden, so the hidden
    // key is among those reported gone.
    EXPECT_EQ(text(read("changed", 2)),
              "- obj.#2.t\n- obj.#2.r\n- obj.#2.s\n- obj.#2.hidden\n");
}
