// The control session under wine: the job list and its limit, the answers a
// job's waiting calls get, the queue step, a caller that goes, serving on a
// real control pipe (and refusing endpoint names that are not plain), and
// activity pushed into one ring from several windows' threads at once.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "tarnwick/base/utf16.h"
#include "viewer_window/state/control_session.h"

using namespace tarnwick::dopus;
using tarnwick::platform::ActivityEntry;
using tarnwick::platform::ControlRequest;
using tarnwick::platform::ControlRequestKind;

namespace {

// The sequence number has no effect on the tests that leave it at 0; the queue test uses it as a
// label to tell which call ran when.
std::shared_ptr<ControlCall> call_of(ControlRequestKind kind, uint64_t connection = 1, uint64_t sequence = 0) {
    ControlRequest request;
    request.kind = kind;
    request.connection = connection;
    request.sequence = sequence;
    return std::make_shared<ControlCall>(request);
}

// A stand-in for the script record, which the session only holds.
std::shared_ptr<ScriptRun> some_script(const std::shared_ptr<int>& owner) {
    // The aliasing constructor shares the count of `owner`, so releasing the script releases an
    // int and never runs a ScriptRun destructor. The pointer may be held, compared with null and
    // passed on, but no field behind it may be read.
    return std::shared_ptr<ScriptRun>(owner, reinterpret_cast<ScriptRun*>(owner.get()));
}

// Process id and serial together give each test a pipe of its own, even when two test programs run
// at once. The characters used keep it a plain endpoint name, which serving insists on.
std::wstring unique_endpoint() {
    static std::atomic<int> serial{0};
    return L"tw-session-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(serial.fetch_add(1));
}

}  // namespace

// Job, activity and call numbers all start at 1. For activity that leaves 0 free: it is what a
// push without a ring returns.
TEST(ControlSession, AFreshSessionCountsFromOneAndServesNothing) {
    const std::unique_ptr<ControlSession> session = make_control_session();
    ASSERT_NE(session, nullptr);
    EXPECT_FALSE(session->server.serving());
    EXPECT_EQ(session->next_job, 1u);
    EXPECT_EQ(session->next_activity, 1u);
    EXPECT_EQ(session->next_call, 1u);
    EXPECT_FALSE(session->activity.started());
    EXPECT_EQ(session->ring, nullptr);
}

TEST(ControlSession, EndedJobsMakeRoomOldestFirstButRunningJobsStay) {
    // Each row adds a 65th job to 64. Positions count from 0 and ids from 1, so ending position 10
    // drops id 11 and the front stays id 1, while ending 0, 5 and 63 drops only id 1 and the front
    // becomes id 2.
    struct Case {
        const char* name;
        std::vector<size_t> ended;  // positions among the first 64 that have ended
        size_t size_after;
        uint64_t first_id_after;
    };
    const Case cases[] = {
        {"all 64 still run: the list grows", {}, 65, 1},
        {"one ended: it goes", {10}, 64, 1},
        {"the oldest ended goes first, the rest stay", {0, 5, 63}, 64, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = make_control_session();
        for (int i = 0; i < 64; ++i) add_control_job(*session, "job" + std::to_string(i));
        // Set directly rather than through set_control_job_state, since only the state matters
        // here and no call waits on these jobs.
        for (size_t at : c.ended) session->jobs[at].state = 1;
        const ControlJob& added = add_control_job(*session, "new");
        // The new id is 65 in every row: ids go on counting and a dropped job's id is not given
        // out again.
        EXPECT_EQ(added.id, 65u);
        EXPECT_EQ(added.state, 0);
        EXPECT_EQ(added.code, 9);
        EXPECT_EQ(session->jobs.size(), c.size_after);
        EXPECT_EQ(session->jobs.front().id, c.first_id_after);
        // Order is kept, and no running job was dropped.
        for (size_t i = 1; i < session->jobs.size(); ++i) EXPECT_LT(session->jobs[i - 1].id, session->jobs[i].id);
        size_t running = 0;
        for (const ControlJob& job : session->jobs) running += job.state == 0;
        // The 64 jobs less the ended ones, plus the new one. In the last row that is 64 - 3 + 1 =
        // 62, and dropping an ended job does not alter it.
        EXPECT_EQ(running, 65 - c.ended.size());
    }
}

TEST(ControlSession, AJobThatChangesStateAnswersEveryWaitingCall) {
    struct Case {
        int32_t state;
        uint32_t code;
    };
    // Pairs a job's new state with the status its waiting calls must get: 1 gives 0, 3 gives 7 and
    // 2 gives 9.
    const Case cases[] = {{1, 0}, {3, 7}, {2, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        auto session = make_control_session();
        // Takes id 1, so that the "job 2" in the expected answer shows the job's own id and not a
        // fixed number.
        add_control_job(*session, "first");
        ControlJob& job = add_control_job(*session, "bake");
        // This is an initializer_list, whose backing array lives as long as the variable. The
        // calls therefore outlive their removal from the job's waiters and can be asked for their
        // answers.
        auto waiting = {call_of(ControlRequestKind::Job, 1), call_of(ControlRequestKind::Job, 2)};
        for (const auto& call : waiting) job.waiters.push_back(call);
        set_control_job_state(job, c.state, "done here");
        EXPECT_EQ(job.state, c.state);
        // The waiters must be gone after the change, or a later change of state would try to
        // answer the same calls again.
        EXPECT_TRUE(job.waiters.empty());
        for (const auto& call : waiting) {
            ASSERT_EQ(call->state(), ControlCall::Answered);
            const auto answer = call->take_answer();
            EXPECT_EQ(answer.status, c.code);
            EXPECT_EQ(std::string(answer.body.begin(), answer.body.end()), "job 2 bake: done here");
        }
    }
    auto session = make_control_session();
    // An id that is not in the list gives null rather than a new job; the first job added then
    // answers to id 1.
    EXPECT_EQ(find_control_job(*session, 1), nullptr);
    add_control_job(*session, "a");
    EXPECT_NE(find_control_job(*session, 1), nullptr);
}

// Drives the queue step with plain lambdas for the window's idleness, the running of a call and
// the script step, so no window is needed.
TEST(ControlSession, TheQueueRunsCallsInArrivalOrderOnceTheWindowIsIdleAndJobCallsAtOnce) {
    auto session = make_control_session();
    // Captured by reference, so flipping it changes what the queue step sees from the next call
    // on.
    bool idle = false;
    std::vector<uint64_t> ran;
    int script_steps = 0;
    auto step = [&](std::shared_ptr<ControlCall> call) {
        run_control_queue(
            *session, std::move(call), [&] { return idle; },
            [&](const std::shared_ptr<ControlCall>& c) { ran.push_back(c->request.sequence); },
            [&] { ++script_steps; });
    };
    step(call_of(ControlRequestKind::Apply, 1, 1));
    step(call_of(ControlRequestKind::Get, 1, 2));
    step(call_of(ControlRequestKind::Job, 1, 3));  // runs before the waiting ones
    EXPECT_EQ(ran, (std::vector<uint64_t>{3}));
    // The job call neither waited nor let the others through: calls 1 and 2 are still queued
    // because the window is not idle.
    EXPECT_EQ(session->queue.size(), 2u);

    idle = true;
    // A null call adds nothing to the queue and only runs what is waiting, which must come out in
    // arrival order, 1 before 2.
    step(nullptr);  // the bare nudge
    EXPECT_EQ(ran, (std::vector<uint64_t>{3, 1, 2}));
    EXPECT_TRUE(session->queue.empty());
    // None of the four steps so far had a script in the session, so the script step must not have
    // been called, not even by the one that emptied the queue.
    EXPECT_EQ(script_steps, 0);

    const auto owner = std::make_shared<int>(0);
    session->script = some_script(owner);
    step(call_of(ControlRequestKind::Status, 1, 4));
    EXPECT_EQ(ran.back(), 4u);
    // With a script held, one pass of the queue both runs the new call and gives the script one
    // step.
    EXPECT_EQ(script_steps, 1);
}

TEST(ControlSession, ACallerThatGoesTakesItsRecordsAndScriptAlongAndLeavesItsLooks) {
    auto session = make_control_session();
    // The look in progress belongs to connection 7. Its cancel flag is shared, so setting it is
    // how the session tells whoever does the work to stop.
    session->look_call = call_of(ControlRequestKind::Look, 7);
    session->look_request.cancel = std::make_shared<std::atomic<bool>>(false);
    // Two records for connection 7 with one for 8 between them: removal has to find each match,
    // not just the first or a run of neighbours.
    session->caller_waits = {CallerWaits{7, {}, {}}, CallerWaits{8, {}, {}}, CallerWaits{7, {}, {}}};
    session->kept_looks = {KeptLook{.id = 1, .caller = 8}, KeptLook{.id = 2, .caller = 7}};
    const auto owner = std::make_shared<int>(0);
    session->script = some_script(owner);

    std::vector<std::pair<std::string, int32_t>> ended;
    int nudges = 0;
    // The first lambda says that the script belongs to connection 7. The other two only record how
    // the script was ended and how often the window was nudged.
    auto gone = [&](uint64_t caller) {
        control_caller_gone(
            *session, caller, [](const ScriptRun&, uint64_t c) { return c == 7; },
            [&](std::string_view text, int32_t code) { ended.emplace_back(std::string(text), code); },
            [&] { ++nudges; });
    };

    gone(8);  // another caller: its records only
    EXPECT_FALSE(session->look_request.cancel->load());
    EXPECT_EQ(session->caller_waits.size(), 2u);
    // A kept look is not removed with its caller, only marked, so both are still in the list after
    // each departure.
    ASSERT_EQ(session->kept_looks.size(), 2u);
    EXPECT_TRUE(session->kept_looks[0].caller_gone);
    EXPECT_FALSE(session->kept_looks[1].caller_gone);
    EXPECT_NE(session->script, nullptr);
    EXPECT_TRUE(ended.empty());

    gone(7);
    EXPECT_TRUE(session->look_request.cancel->load());
    EXPECT_TRUE(session->caller_waits.empty());
    ASSERT_EQ(session->kept_looks.size(), 2u);
    EXPECT_TRUE(session->kept_looks[1].caller_gone);
    EXPECT_EQ(session->script, nullptr);
    // The script is ended once, with the reason and code its end is reported under, and the
    // session no longer holds it. Connection 8 leaving earlier added nothing here.
    EXPECT_EQ(ended, (std::vector<std::pair<std::string, int32_t>>{{"caller-gone", 7}}));
    EXPECT_EQ(nudges, 1);
}

TEST(ControlSession, ServingOnceWritesThePipeNameBackAndOpensTheRing) {
    const std::wstring endpoint = unique_endpoint();
    std::unique_ptr<ControlSession> session;
    int reads = 0;
    ControlSessionHooks hooks;
    // No client connects in this test, so the hook is here for the start to hold, not to be
    // called.
    hooks.on_call = [](const std::shared_ptr<ControlCall>&) { return false; };
    hooks.start_reads = [&] { ++reads; };
    StartControlRequest request;
    // The request takes a bare pointer, so the endpoint string has to stay alive until the start
    // has returned.
    request.endpoint = endpoint.c_str();

    ASSERT_TRUE(start_control_session(session, request, hooks));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(request.result, 0);
    // The expected name is built the way a client would do it, from the endpoint by
    // control_pipe_name, so both sides must arrive at the same pipe.
    const std::string pipe = tarnwick::platform::control_pipe_name(tarnwick::narrow(endpoint));
    EXPECT_EQ(std::wstring(request.pipe_name), tarnwick::widen(pipe));
    EXPECT_TRUE(session->server.serving());
    ASSERT_NE(session->ring, nullptr);
    EXPECT_TRUE(session->activity.started());
    EXPECT_EQ(reads, 1);

    // The second start finds it serving and starts nothing.
    StartControlRequest again;
    again.endpoint = endpoint.c_str();
    EXPECT_TRUE(start_control_session(session, again, hooks));
    EXPECT_EQ(again.result, 0);
    // The reads hook runs on the first start only. A second run would start the reads twice for
    // one session.
    EXPECT_EQ(reads, 1);
}

TEST(ControlSession, EndpointNamesThatAreNotPlainAreRefused) {
    // 64 characters are the most a name may have. A dot is accepted inside a name but not in
    // front, and separators, spaces and letters outside ASCII are refused. The empty name counts
    // as plain.
    struct Case {
        std::wstring endpoint;
        bool plain;
    };
    const Case cases[] = {
        {L"", true},
        {L"render-farm_2.b", true},
        {std::wstring(64, L'a'), true},
        {std::wstring(65, L'a'), false},
        {L"..\\..\\pipe\\other", false},
        {L"a\\b", false},
        {L"a/b", false},
        {L".hidden", false},
        {L"two words", false},
        {L"caf\u00e9", false},
    };
    ControlSessionHooks hooks;
    int reads = 0;
    hooks.on_call = [](const std::shared_ptr<ControlCall>&) { return false; };
    hooks.start_reads = [&] { ++reads; };
    for (const Case& c : cases) {
        SCOPED_TRACE(tarnwick::narrow(c.endpoint));
        EXPECT_EQ(is_plain_endpoint_name(c.endpoint), c.plain);
        // Plain names are only put to the name check; starting is tried with the refused ones, so
        // this test opens no pipe.
        if (c.plain) continue;
        std::unique_ptr<ControlSession> session;
        StartControlRequest request;
        request.endpoint = c.endpoint.c_str();
        // A mark that must still be there afterwards: a refused start leaves the caller's pipe
        // name buffer as it was.
        request.pipe_name[0] = L'k';
        // Drops the warnings gathered so far, so that the count of one below belongs to this row
        // alone.
        tw_test::WarnLines::get().take();
        EXPECT_FALSE(start_control_session(session, request, hooks));
        EXPECT_EQ(request.result, 2);
        EXPECT_EQ(request.pipe_name[0], L'k');
        // The session exists even after a refusal, so it can be looked into here; it just doesn't
        // serve.
        EXPECT_FALSE(session->server.serving());
        EXPECT_EQ(tw_test::WarnLines::get().matching("control: the endpoint name is not a plain name").size(), 1u);
    }
    EXPECT_EQ(reads, 0);
}

TEST(ControlSession, ServingGoesOnWithoutARingThatCannotBeMade) {
    const std::wstring endpoint = unique_endpoint();
    std::unique_ptr<ControlSession> session;
    ControlSessionHooks hooks;
    hooks.on_call = [](const std::shared_ptr<ControlCall>&) { return false; };
    // Takes the place of the real ring maker and fails. The start must still succeed, leave the
    // activity log unstarted and warn exactly once. The reads hook is left empty, which the start
    // has to accept too.
    hooks.open_ring = [](const std::string&) { return std::unique_ptr<ActivityRing>(); };
    StartControlRequest request;
    request.endpoint = endpoint.c_str();
    tw_test::WarnLines::get().take();
    EXPECT_TRUE(start_control_session(session, request, hooks));
    EXPECT_TRUE(session->server.serving());
    EXPECT_EQ(session->ring, nullptr);
    EXPECT_FALSE(session->activity.started());
    EXPECT_EQ(tw_test::WarnLines::get()
                  .matching("control: the activity ring could not be made; the activity window will be empty")
                  .size(),
              1u);
}

TEST(ControlSession, AHubCallSharesTheHubsRing) {
    const std::string name = "tw-session-hub-" + std::to_string(GetCurrentProcessId());
    const std::shared_ptr<ActivityRing> hub_ring(ActivityRing::create(name));
    ASSERT_NE(hub_ring, nullptr);
    std::unique_ptr<ControlSession> session;
    int reads = 0;
    ASSERT_TRUE(open_control_session(session, hub_ring, [&] { ++reads; }));
    EXPECT_EQ(session->ring, hub_ring);
    ControlSession* const first = session.get();
    // Opening again succeeds but changes nothing: the session object stays the same, the null ring
    // does not replace the one held, and the reads are not started a second time.
    EXPECT_TRUE(open_control_session(session, nullptr, [&] { ++reads; }));
    EXPECT_EQ(session.get(), first);
    EXPECT_EQ(session->ring, hub_ring);
    EXPECT_EQ(reads, 1);
}

TEST(ControlSession, PushesFromSeveralWindowsThreadsIntoOneRingAreSerialised) {
    const std::string name = "tw-session-ring-" + std::to_string(GetCurrentProcessId());
    const std::shared_ptr<ActivityRing> ring(ActivityRing::create(name));
    ASSERT_NE(ring, nullptr);
    constexpr int kThreads = 4;
    constexpr int kEach = 64;
    // Sized before the threads start and never resized after, so each thread can append to its own
    // inner list without a lock.
    std::vector<std::vector<uint64_t>> numbers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each window's own log, all sharing the hub's ring.
            ActivityWriter log;
            log.start(ring);
            for (int i = 0; i < kEach; ++i) {
                ActivityEntry entry;
                entry.phrase = "window " + std::to_string(t) + " entry " + std::to_string(i);
                // Length and letter differ by entry and by thread, so an entry mixed from two
                // writers could not match what is expected when it is read back.
                entry.detail = std::string(200 + i, char('a' + t));
                numbers[t].push_back(log.write(entry));
            }
        });
    // The number lists are read without a lock below, which is only right once every writer has
    // finished.
    for (std::thread& t : threads) t.join();

    std::set<uint64_t> all;
    for (const auto& list : numbers) all.insert(list.begin(), list.end());
    // 4 threads of 64 entries give 256 numbers. All distinct, with 1 the smallest and 256 the
    // largest, they leave no gap and no number given twice.
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
    EXPECT_EQ(*all.begin(), 1u);
    EXPECT_EQ(*all.rbegin(), uint64_t(kThreads * kEach));
    EXPECT_EQ(ring->head(), uint64_t(kThreads * kEach));
    // The newest 128 read back whole, each with its own words.
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i) {
            const uint64_t n = numbers[t][i];
            // With the head at 256, number 128 is skipped because 128 + 128 reaches it, and 129 is
            // the first one read. Older entries may have been overwritten, so nothing is asked of
            // them.
            if (n + 128 <= ring->head()) continue;
            ActivityEntry read;
            ASSERT_TRUE(ring->read(n, read));
            EXPECT_EQ(read.phrase, "window " + std::to_string(t) + " entry " + std::to_string(i));
            EXPECT_EQ(read.detail, std::string(200 + i, char('a' + t)));
        }
    // Without a ring the push writes nothing and returns 0, which can't be mistaken for an entry,
    // since those count from 1.
    EXPECT_EQ(push_activity_serialised(nullptr, ActivityEntry{}), 0u);
}
