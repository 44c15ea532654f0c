// The hand-back forms between detached jobs and a viewer window, against a
// real (message-only) window under the system's queue: every owned payload is
// freed exactly once, by the window, by the poster when the post fails, or by
// the teardown drain; slots keep the newest (or highest-ticket) result;
// stacks keep every answer.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "tarnwick/base/detached_work.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/jobs/poster.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/jobs/drain.h"

namespace tarnwick::dopus {
namespace {

// A payload that counts how often, and by whom, it was freed.
std::atomic<int> g_alive{0};
// Counts Payload destructions alone; Entry has no part in it. SetUp and the table test set it back
// to zero, while g_alive is left running, so a payload lost anywhere shows up in TearDown.
std::atomic<int> g_freed{0};
// Copying is deleted because ownership moves by pointer here: one construction matches one
// destruction, and the two counters stay exact.
struct Payload {
    uint64_t ticket = 0;
    int value = 0;
    Payload() { g_alive.fetch_add(1); }
    explicit Payload(int v, uint64_t t = 0) : ticket(t), value(v) { g_alive.fetch_add(1); }
    Payload(const Payload&) = delete;
    Payload& operator=(const Payload&) = delete;
    ~Payload() {
        g_alive.fetch_sub(1);
        g_freed.fetch_add(1);
    }
};

// Shares g_alive with Payload but leaves g_freed alone, so checks on g_freed say nothing about
// entries.
struct Entry {
    int value = 0;
    Entry* next = nullptr;
    explicit Entry(int v) : value(v) { g_alive.fetch_add(1); }
    ~Entry() { g_alive.fetch_sub(1); }
};

// Stand-ins with the members the window's boxes have.
struct SlotBox {
    // Owns the object it points to. Whoever exchanges the pointer out becomes the owner and must
    // free it.
    std::atomic<Payload*> latest{nullptr};
    std::atomic<int32_t> in_flight{0};
    std::atomic<uint64_t> ticket{0};
    // Frees a result that no window took, which is how a put after the window's end is cleaned up
    // when the last share of the box goes.
    ~SlotBox() { delete latest.exchange(nullptr); }
};
struct StackBox {
    std::atomic<Entry*> head{nullptr};
    std::atomic<int32_t> in_flight{0};
    ~StackBox() {
        for (Entry* e = head.exchange(nullptr); e;) {
            // The link is read before the delete, since the entry's memory is gone afterwards.
            Entry* next = e->next;
            delete e;
            e = next;
        }
    }
};

// The test window: handles record messages as the viewer's procedure does,
// taking the lParam into its owner; `has_state` false is the window after its
// state was freed, which only frees. It drains at WM_NCDESTROY.
struct WindowLog {
    int records_taken = 0;
    int values_sum = 0;
    int notices = 0;
    bool has_state = true;
    size_t drained = 0;
};
// Points at the running fixture's log and is null between tests, so the window procedure tests it
// before each use.
WindowLog* g_log = nullptr;

LRESULT CALLBACK test_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message >= kFirstViewerMessage && message <= kLastViewerMessage) {
        if (carries_record(message)) {
            // Ownership is taken before any state is looked at. The record is therefore freed at
            // the end of this block even when there is no log or the window's state is gone.
            std::unique_ptr<Payload> record = take_record<Payload>(message, lparam);
            if (g_log && g_log->has_state && record) {
                ++g_log->records_taken;
                g_log->values_sum += record->value;
            }
        } else if (g_log) {
            ++g_log->notices;
        }
        return 0;
    }
    if (message == WM_NCDESTROY && g_log) {
        // Must come before the drain, which is handed this same procedure: records arriving
        // through it are then freed without being counted as taken.
        g_log->has_state = false;
        g_log->drained = drain_record_messages(window, test_procedure);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

HWND make_window() {
    // A function-local static registers the class once per process. Each test makes its own
    // window, and registering the same class name again would fail.
    static const ATOM atom = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = test_procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TarnwickHandBackTest";
        return RegisterClassExW(&wc);
    }();
    EXPECT_NE(atom, 0);
    return CreateWindowExW(0, L"TarnwickHandBackTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

void pump() {
    MSG msg;
    // The null window filter takes every message of this thread, including any left for windows
    // other than the current one.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // A quit is removed without ending the loop, so messages behind it are still handled and
        // it does not reach the next test.
        if (msg.message == WM_QUIT) continue;
        DispatchMessageW(&msg);
    }
}

// Fails its first `failures` posts with `how`, then posts for real.
class FailingPoster final : public Poster {
public:
    FailingPoster(int failures, PostOutcome how, bool window_exists = true)
        : failures_(failures), how_(how), exists_(window_exists) {}
    // Failed tries count in `posts` as well. With 3 failures set up, a record that gets through
    // shows 4 posts.
    PostOutcome post(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override {
        ++posts;
        if (failures_ > 0) {
            --failures_;
            return how_;
        }
        return system_poster().post(window, message, wparam, lparam);
    }
    // Passing false at construction makes a live window look gone, so a full queue can turn into
    // window_gone without destroying anything.
    bool window_exists(HWND window) override { return exists_ && system_poster().window_exists(window); }
    // Adds up the requested time without sleeping, so a case with 50 tries costs no real waiting.
    void pause(uint32_t ms) override {
        ++pauses;
        paused_ms += ms;
    }
    int posts = 0, pauses = 0;
    uint32_t paused_ms = 0;

private:
    int failures_;
    PostOutcome how_;
    bool exists_;
};

// Declare it after the poster it installs: locals die in reverse order, so the previous poster is
// back before the test's own one is destroyed.
class PosterScope {
public:
    explicit PosterScope(Poster* p) : previous_(set_poster(p)) {}
    ~PosterScope() { set_poster(previous_); }

private:
    Poster* previous_;
};

class HandBack : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the window exists, because creating a window already sends messages to its
        // procedure.
        g_log = &log;
        g_freed = 0;
        window = make_window();
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        if (window) DestroyWindow(window);
        // Runs while g_log is still set and takes what is left in the thread's queue, a quit
        // included.
        pump();
        g_log = nullptr;
        set_detached_faults(0);
        // Waits instead of testing once, because a detached job may still hold a payload when the
        // test body ends.
        EXPECT_TRUE(tw_test::eventually([] { return g_alive.load() == 0; }, 5)) << g_alive.load() << " payloads leaked";
    }
    WindowLog log;
    HWND window = nullptr;
};

TEST_F(HandBack, RecordIsFreedOnceByWhoeverEndsUpHoldingIt) {
    struct Case {
        const char* name;
        // 1000 is more than the largest number of tries in the table, 50, so such a case never
        // gets a real post.
        int failures;
        PostOutcome how;
        bool window_exists;
        RecordRetry retry;
        PostOutcome expected;
        int expected_posts;
        bool window_takes;
    };
    const Case cases[] = {
        {"delivered at once", 0, PostOutcome::posted, true, {}, PostOutcome::posted, 1, true},
        {"queue full three times, then delivered", 3, PostOutcome::queue_full, true, {}, PostOutcome::posted, 4, true},
        {"queue full for every try", 1000, PostOutcome::queue_full, true, {}, PostOutcome::queue_full, 50, false},
        {"queue full, then the window is gone", 1000, PostOutcome::queue_full, false, {}, PostOutcome::window_gone, 1,
         false},
        {"window gone: no retry", 1000, PostOutcome::window_gone, true, {}, PostOutcome::window_gone, 1, false},
        {"other refusal: once", 1000, PostOutcome::refused, true, {}, PostOutcome::refused, 1, false},
        {"other refusal, retried on any failure", 2, PostOutcome::refused, true, {5, 20, true}, PostOutcome::posted, 3,
         true},
        {"a single try", 1000, PostOutcome::queue_full, true, {1, 20, false}, PostOutcome::queue_full, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.records_taken = 0;
        // Both counts start again for each row, since all rows share one window and one log.
        g_freed = 0;
        FailingPoster poster(c.failures, c.how, c.window_exists);
        PosterScope scope(&poster);
        const PostOutcome got = post_record(window, VWM_SCENE_LIST, std::make_unique<Payload>(7), c.retry);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(poster.posts, c.expected_posts);
        // Every failed try that may be followed by another is paused for.
        if (c.expected_posts > 1) {
            // A delivered record is paused for after each failure: 4 posts, 3 pauses. One that is
            // given up has a pause after its last try too: 50 posts, 50 pauses.
            EXPECT_EQ(poster.pauses, c.expected == PostOutcome::posted ? c.expected_posts - 1 : c.expected_posts);
        }
        // Read before the pump on purpose. An undelivered record has already been freed by the
        // poster, while a delivered one still sits in the queue; after the pump both kinds stand
        // at one.
        EXPECT_EQ(g_freed.load(), c.window_takes ? 0 : 1);
        pump();
        EXPECT_EQ(log.records_taken, c.window_takes ? 1 : 0);
        EXPECT_EQ(g_freed.load(), 1);
    }
}

TEST_F(HandBack, UndeliveredRecordComesBackSoItsControlJobCanBeFailed) {
    FailingPoster poster(1000, PostOutcome::queue_full);
    PosterScope scope(&poster);
    PostOutcome outcome = PostOutcome::posted;
    // Unlike post_record, this form returns the record when it could not be delivered, and the
    // outcome comes through the last argument.
    std::unique_ptr<Payload> back =
        try_post_record(window, VWM_DESTINATION, std::make_unique<Payload>(3), RecordRetry{4, 20}, &outcome);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->value, 3);
    EXPECT_EQ(outcome, PostOutcome::queue_full);
    // Four tries, each followed by a 20 ms pause, ask for 80 ms in all.
    EXPECT_EQ(poster.paused_ms, 4u * 20u);
}

TEST_F(HandBack, PostToAClosedWindowFreesTheRecordAndLeavesSlotResultsInTheirBox) {
    auto box = std::make_shared<SlotBox>();
    DestroyWindow(window);
    const HWND gone = window;
    // Cleared so that TearDown does not destroy the window a second time; `gone` keeps the dead
    // handle for the posts below.
    window = nullptr;
    EXPECT_EQ(post_record(gone, VWM_LOOK_ENCODED, std::make_unique<Payload>(1)), PostOutcome::window_gone);
    EXPECT_EQ(g_freed.load(), 1);
    EXPECT_EQ(post_notice(gone, VWM_SAVED), PostOutcome::window_gone);

    // A job that outlives the window: its put stays in the box, which frees it
    // when the job lets go of the last share.
    std::weak_ptr<SlotBox> watch = box;
    // The share is moved into the closure, leaving the job as the box's one owner. `watch` sees
    // the box die without keeping it alive.
    ASSERT_TRUE(run_detached([box = std::move(box), gone] {
        hand_back_latest(*box, std::make_unique<Payload>(2), gone, VWM_SAVED);
    }));
    EXPECT_TRUE(tw_test::eventually([&] { return watch.expired(); }, 5));
    EXPECT_EQ(g_alive.load(), 0);
}

TEST_F(HandBack, TeardownDrainFreesQueuedRecordsAndKeepsTheQuit) {
    // Records of several drained ids, a notice, and a quit behind them.
    int posted = 0;
    // One id appears twice, so a drain that took a single message per id would leave a record
    // behind and fail the count.
    for (ViewerMessage id : {VWM_SETTINGS_SEED, VWM_ANIM_FILE, VWM_CONTROL_CALL, VWM_SETTINGS_SEED, VWM_SHOT_RUN}) {
        ASSERT_EQ(post_record(window, id, std::make_unique<Payload>(1)), PostOutcome::posted);
        ++posted;
    }
    ASSERT_EQ(post_notice(window, VWM_FRAME_TICK), PostOutcome::posted);
    PostQuitMessage(42);
    // Nothing has been pumped yet, so all five records are still alive in the queue.
    EXPECT_EQ(g_alive.load(), posted);

    DestroyWindow(window);
    window = nullptr;
    // Five records are drained. The frame tick is a notice with nothing to free and is not part of
    // the count.
    EXPECT_EQ(log.drained, size_t(posted));
    EXPECT_EQ(log.records_taken, 0);  // the state was gone: freed, not handled
    EXPECT_EQ(g_freed.load(), posted);
    EXPECT_EQ(g_alive.load(), 0);

    MSG msg;
    // The quit is the first message found, so neither a record nor the notice is left in front of
    // it, and its exit code 42 has survived the drain.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, WPARAM(42));
}

TEST_F(HandBack, SlotKeepsTheNewestAndEachResultIsTakenOnce) {
    SlotBox box;
    // Stands for two jobs already started; each hand-back lowers the count by one.
    box.in_flight = 2;
    hand_back_latest(box, std::make_unique<Payload>(1), window, VWM_SAVED);
    hand_back_latest(box, std::make_unique<Payload>(2), window, VWM_SAVED);
    EXPECT_EQ(g_freed.load(), 1);  // the first, replaced untaken
    EXPECT_EQ(box.in_flight.load(), 0);

    std::unique_ptr<Payload> first = take_latest(box);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->value, 2);
    EXPECT_EQ(take_latest(box), nullptr);  // the second notice finds the slot empty
}

TEST_F(HandBack, TicketedSlotDropsStaleResults) {
    // The job's ticket is compared first with the box's and then with that of the result in the
    // slot. `announced` is both the expected return value and whether a notice is posted.
    struct Case {
        const char* name;
        uint64_t box_ticket;   // the window's newest request
        uint64_t in_slot;      // 0: empty
        uint64_t job_ticket;
        bool announced;
        uint64_t slot_after;
    };
    const Case cases[] = {
        {"current job into an empty slot", 4, 0, 4, true, 4},
        {"stale job: dropped, nothing posted", 5, 0, 4, false, 0},
        {"current job replaces an older untaken result", 4, 3, 4, true, 4},
        // A newer request's result got in between the job's ticket test and
        // its put: the newer result stays.
        {"an older job never replaces a newer result", 4, 5, 4, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlotBox box;
        box.ticket = c.box_ticket;
        // The box owns this raw pointer from here on and frees it if the hand-back does not
        // replace it.
        if (c.in_slot) box.latest = new Payload(0, c.in_slot);
        // Clears notices left by earlier rows before the counter is zeroed, so each row counts its
        // own.
        pump();
        log.notices = 0;
        // In the last row job 4 matches box ticket 4 but finds result 5 in the slot. Its own
        // result is dropped, yet the call returns true and the notice goes out, because there is a
        // result to collect.
        EXPECT_EQ(hand_back_ticketed(box, std::make_unique<Payload>(9), c.job_ticket, window, VWM_DECODED),
                  c.announced);
        pump();
        EXPECT_EQ(log.notices, c.announced ? 1 : 0);
        // A plain load leaves ownership with the box, so this pointer must not be deleted here.
        Payload* now = box.latest.load();
        EXPECT_EQ(now ? now->ticket : 0, c.slot_after);
    }

    // The window adopts only the result of the open it waits for.
    SlotBox box;
    box.latest = new Payload(0, 6);
    EXPECT_EQ(take_current(box, 7), nullptr);
    EXPECT_EQ(box.latest.load(), nullptr);  // the stale one was taken and freed
    // The slot was emptied by the take above, so storing a new pointer overwrites nothing that
    // still needs freeing.
    box.latest = new Payload(0, 7);
    EXPECT_NE(take_current(box, 7), nullptr);
}

TEST_F(HandBack, StackKeepsEveryAnswerInArrivalOrder) {
    StackBox box;
    box.in_flight = 2;
    hand_back_entry(box, std::make_unique<Entry>(1), window, VWM_MOTION_BOX);
    hand_back_entry(box, std::make_unique<Entry>(2), window, VWM_MOTION_BOX);
    EXPECT_EQ(box.in_flight.load(), 0);
    // Takes the whole list in one go and returns it oldest first, each entry with its own owner.
    std::vector<std::unique_ptr<Entry>> got = take_entries(box);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]->value, 1);
    EXPECT_EQ(got[1]->value, 2);
    // The link is cleared on the way out, so no entry keeps a pointer to a neighbour that another
    // owner may free.
    EXPECT_EQ(got[0]->next, nullptr);
    EXPECT_TRUE(take_entries(box).empty());  // the second notice finds nothing
    got.clear();

    // Pushes from many jobs at once: each arrives exactly once.
    constexpr int threads = 8, per_thread = 250;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // Thread t writes the values from t * 250 to t * 250 + 249; thread 3 at i = 10 pushes
            // 760. No value repeats, so each one can serve as an index into `seen`.
            for (int i = 0; i < per_thread; ++i) push_entry(box, std::make_unique<Entry>(t * per_thread + i));
        });
    for (std::thread& th : pool) th.join();
    std::vector<std::unique_ptr<Entry>> all = take_entries(box);
    std::vector<bool> seen(threads * per_thread, false);
    for (const auto& e : all) {
        // Catches an entry delivered twice. Together with the total of 2000 below, it also proves
        // that none is missing.
        ASSERT_FALSE(seen[size_t(e->value)]);
        seen[size_t(e->value)] = true;
    }
    EXPECT_EQ(all.size(), size_t(threads * per_thread));
}

TEST_F(HandBack, CountInFlightIsTakenBackWhenNoWorkerCanBeHad) {
    auto box = std::make_shared<SlotBox>();
    // Both faults are needed, so that neither a new thread nor the pool can take the job.
    set_detached_faults(detached_fault_thread | detached_fault_pool);
    auto payload = std::make_unique<Payload>(5);
    // The payload is held by a shared pointer because capturing a unique pointer would make the
    // closure move-only.
    EXPECT_FALSE(start_counted(box->in_flight, [box, p = std::shared_ptr<Payload>(std::move(payload))] {}));
    EXPECT_EQ(box->in_flight.load(), 0);
    EXPECT_EQ(box.use_count(), 1);  // the refused closure died with its captures
    EXPECT_EQ(g_alive.load(), 0);

    set_detached_faults(0);
    const HWND w = window;
    EXPECT_TRUE(start_counted(box->in_flight,
                              [box, w] { hand_back_latest(*box, std::make_unique<Payload>(6), w, VWM_SAVED); }));
    // Waits for both conditions: the count drops inside the hand-back, while the closure still
    // holds its share of the box.
    EXPECT_TRUE(tw_test::eventually([&] { return box->in_flight.load() == 0 && box.use_count() == 1; }, 5));
    std::unique_ptr<Payload> got = take_latest(*box);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->value, 6);
}

TEST_F(HandBack, SharedOwnerAndProcessObjectForms) {
    // A control call: a heap-held shared pointer, released when undelivered.
    auto call = std::make_shared<int>(11);
    {
        FailingPoster poster(1000, PostOutcome::window_gone);
        PosterScope scope(&poster);
        EXPECT_EQ(post_shared_owner(window, VWM_CONTROL_CALL, call), PostOutcome::window_gone);
    }
    // Back to one owner, so the heap-held copy made for the message was released when the post
    // failed.
    EXPECT_EQ(call.use_count(), 1);

    // A process-wide object arrives as the same pointer, owned by nobody.
    static const int glyphs = 0;
    ASSERT_EQ(post_process_object(window, VWM_ICONS_READY, &glyphs), PostOutcome::posted);
    MSG msg;
    // Takes the message straight from the queue instead of pumping, since the window procedure
    // would count the notice and lose the pointer.
    ASSERT_TRUE(PeekMessageW(&msg, window, VWM_ICONS_READY, VWM_ICONS_READY, PM_REMOVE));
    EXPECT_EQ(reinterpret_cast<const int*>(msg.lParam), &glyphs);
}

TEST(ViewerMessages, IdsAreUniqueInRangeAndTheDrainListHoldsOnlyRecords) {
    // Works on a sorted copy because adjacent_find sees only equal neighbours.
    std::vector<ViewerMessage> ids(kDrainedRecordMessages.begin(), kDrainedRecordMessages.end());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    for (ViewerMessage id : kDrainedRecordMessages) {
        EXPECT_GE(id, kFirstViewerMessage);
        EXPECT_LE(id, kLastViewerMessage);
    }
    // A notice must not count as carrying a record: the window procedure would then take its
    // lParam as an owned pointer and delete it. For VWM_ICONS_READY that would be an object nobody
    // may free.
    for (ViewerMessage notice : {VWM_DECODED, VWM_SAVED, VWM_COMPOSED, VWM_MOTION_BOX, VWM_OBJECT_ADDED,
                                 VWM_FRAME_TICK, VWM_ICONS_READY, VWM_ANIM_SAVED})
        EXPECT_FALSE(carries_record(notice)) << std::hex << notice;
}

}  // namespace
}  // namespace tarnwick::dopus
