// Starting detached jobs: counts in flight always come back down (also when
// the body throws or no worker can be had), stale decodes are dropped, the
// decode still completes on the UI thread without a worker, and the
// process-wide helpers serialise and publish once.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/boxes/box_records.h"
#include "tarnwick/viewer_records/boxes/loaded_file.h"
#include "tarnwick/viewer_records/boxes/result_boxes.h"
#include "viewer_window/jobs/job_start.h"

namespace tarnwick::dopus {
namespace {

// Counts Result and Entry objects together. TearDown expects zero, so a result lost by any job,
// box or message fails the test that lost it.
std::atomic<int> g_alive{0};
// The ticket stays 0 unless the job code stamps it; the decode bodies below set the value alone.
struct Result {
    uint64_t ticket = 0;
    int value = 0;
    explicit Result(int v = 0) : value(v) { g_alive.fetch_add(1); }
    ~Result() { g_alive.fetch_sub(1); }
};
struct Entry {
    int value = 0;
    Entry* next = nullptr;
    explicit Entry(int v) : value(v) { g_alive.fetch_add(1); }
    ~Entry() { g_alive.fetch_sub(1); }
};
// Serves plain slot jobs and ticketed decodes alike; a slot job's test leaves `ticket` at 0.
struct Slot {
    std::atomic<Result*> latest{nullptr};
    std::atomic<int32_t> in_flight{0};
    std::atomic<uint64_t> ticket{0};
    // Frees a result nobody took, once the last share of the box is gone.
    ~Slot() { delete latest.exchange(nullptr); }
};
struct Stack {
    std::atomic<Entry*> head{nullptr};
    std::atomic<int32_t> in_flight{0};
    ~Stack() {
        for (Entry* e = head.exchange(nullptr); e;) {
            // Saved first, because the entry holding the link is deleted on the next line.
            Entry* n = e->next;
            delete e;
            e = n;
        }
    }
};

// Removes the messages of one id without dispatching them and returns how many there were. The out
// values are those of the last message taken.
int take_messages(HWND window, UINT message, WPARAM* last_wparam = nullptr, LPARAM* last_lparam = nullptr) {
    int n = 0;
    MSG msg;
    while (PeekMessageW(&msg, window, message, message, PM_REMOVE)) {
        ++n;
        if (last_wparam) *last_wparam = msg.wParam;
        // Asking for the lParam hands the record to the caller, and this helper then frees
        // nothing. Without it a record is deleted as a Result, so such ids must carry that type
        // here.
        if (last_lparam) *last_lparam = msg.lParam;
        else if (carries_record(message)) delete reinterpret_cast<Result*>(msg.lParam);
    }
    return n;
}

class JobStart : public ::testing::Test {
protected:
    void SetUp() override {
        // The system's STATIC class needs no registration. Its procedure is not involved, since
        // the tests peek at the posted messages and do not dispatch them.
        window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        // Cleared here as well, because a failed ASSERT can leave a test while the faults are
        // still set.
        set_detached_faults(0);
        DestroyWindow(window);
        EXPECT_TRUE(tw_test::eventually([] { return g_alive.load() == 0; }, 5)) << g_alive.load() << " leaked";
    }
    HWND window = nullptr;
};

// Both ways of getting a worker have to fail; with one of them left, the job could still start.
constexpr uint32_t no_worker = detached_fault_thread | detached_fault_pool;

TEST_F(JobStart, SlotAndStackCountsComeBackOnEveryPath) {
    enum class Body { answers, returns_nothing, throws };
    struct Case {
        const char* name;
        Body body;
        bool worker;
        // Whether a result reaches the box. The same flag decides whether a notice is expected, as
        // the two go together.
        bool put;
    };
    const Case cases[] = {
        {"answers", Body::answers, true, true},
        {"has nothing to say", Body::returns_nothing, true, false},
        {"throws", Body::throws, true, false},
        {"no worker", Body::answers, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Shared ownership lets a job outlive the code that started it; the use counts below then
        // show when it has let go.
        auto slot = std::make_shared<Slot>();
        auto stack = std::make_shared<Stack>();
        set_detached_faults(c.worker ? 0 : no_worker);
        // Copied so the closures hold a plain value and not a reference to the loop's row.
        const Body body = c.body;
        const bool slot_started = start_slot_job(slot, window, VWM_SAVED, [body]() -> std::unique_ptr<Result> {
            if (body == Body::throws) throw std::runtime_error("the save failed");
            return body == Body::answers ? std::make_unique<Result>(1) : nullptr;
        });
        const bool stack_started = start_stack_job(stack, window, VWM_MOTION_BOX, [body]() -> std::unique_ptr<Entry> {
            if (body == Body::throws) throw std::runtime_error("the list failed");
            return body == Body::answers ? std::make_unique<Entry>(2) : nullptr;
        });
        // The faults matter only while a job is being started, so they are lifted before the
        // waiting begins.
        set_detached_faults(0);
        EXPECT_EQ(slot_started, c.worker);
        EXPECT_EQ(stack_started, c.worker);
        // A count of 0 with a single owner left means the job is over and its closure is gone. The
        // message counts below would be too early before that.
        ASSERT_TRUE(tw_test::eventually([&] {
            return slot->in_flight.load() == 0 && stack->in_flight.load() == 0 && slot.use_count() == 1 &&
                   stack.use_count() == 1;
        }, 5));
        // A throwing body posts nothing with this plain Result, unlike the LoadedFile and
        // ComposedScene jobs further down, which hand back the failure.
        EXPECT_EQ(take_messages(window, VWM_SAVED), c.put ? 1 : 0);
        EXPECT_EQ(take_messages(window, VWM_MOTION_BOX), c.put ? 1 : 0);
        EXPECT_EQ(take_latest(*slot) != nullptr, c.put);
        EXPECT_EQ(take_entries(*stack).size(), c.put ? 1u : 0u);
    }
}

TEST_F(JobStart, RecordJobTellsItsWindowWhenTheBodyThrows) {
    // The second callable turns the exception's text into a record. It yields -1 only if "no
    // scenes" arrives unchanged, so the value checks the text as well as the delivery.
    ASSERT_TRUE(start_record_job<Result>(
        window, VWM_SCENE_LIST, []() -> std::unique_ptr<Result> { throw std::runtime_error("no scenes"); },
        [](const std::string& failure) { return std::make_unique<Result>(failure == "no scenes" ? -1 : -2); }));
    ASSERT_TRUE(tw_test::eventually([&] {
        MSG msg;
        // Looks without removing, so the message is still there to be counted and taken below.
        return PeekMessageW(&msg, window, VWM_SCENE_LIST, VWM_SCENE_LIST, PM_NOREMOVE) != FALSE;
    }, 5));
    LPARAM lparam = 0;
    // Passing &lparam keeps the helper from freeing the record; take_record then becomes its
    // owner.
    EXPECT_EQ(take_messages(window, VWM_SCENE_LIST, nullptr, &lparam), 1);
    std::unique_ptr<Result> got = take_record<Result>(VWM_SCENE_LIST, lparam);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->value, -1);

    // Without a failure record the job posts nothing and leaks nothing.
    std::atomic<bool> ran{false};
    // `ran` is captured by reference, so the test must see it set before the variable goes out of
    // scope.
    ASSERT_TRUE(start_record_job<Result>(window, VWM_SCENE_LIST, [&ran]() -> std::unique_ptr<Result> {
        ran = true;
        throw std::runtime_error("no scenes");
    }));
    ASSERT_TRUE(tw_test::eventually([&] { return ran.load(); }, 5));
    // The flag is set before the throw, so the job may still be unwinding. A missing message
    // cannot be waited for, hence a short fixed delay.
    Sleep(20);
    EXPECT_EQ(take_messages(window, VWM_SCENE_LIST), 0);
}

// A decode that waits at a gate, asking keep_going while it waits.
struct GatedDecode {
    // The job works on a copy of this object. Holding the flags by shared pointer lets the test
    // open the gate and read `stopped` through its own copy.
    std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> stopped = std::make_shared<std::atomic<int>>(0);
    int value = 0;
    std::unique_ptr<Result> operator()(const std::function<bool()>& keep_going) const {
        while (!open->load()) {
            // Asked on each turn of the loop, so a stopped decode ends within about one sleep and
            // returns null, which posts nothing.
            if (!keep_going()) {
                stopped->fetch_add(1);
                return nullptr;
            }
            Sleep(1);
        }
        return std::make_unique<Result>(value);
    }
};

TEST_F(JobStart, ANewerOpenStopsTheOlderDecodeAndOnlyItsResultIsAdopted) {
    auto box = std::make_shared<Slot>();
    GatedDecode first, second;
    first.value = 1;
    second.value = 2;
    box->ticket = 1;
    ASSERT_TRUE(start_ticketed_decode(box, 1, window, VWM_DECODED, nullptr, first));
    // Raising the ticket is what makes the first decode's keep_going return false. Its gate is
    // never opened, so it can end in no other way.
    box->ticket = 2;  // the second open
    // Opened before the start, so the second decode goes straight to its result.
    second.open->store(true);
    ASSERT_TRUE(start_ticketed_decode(box, 2, window, VWM_DECODED, nullptr, second));
    // One owner left means both jobs have dropped their shares, so no further notice can follow.
    ASSERT_TRUE(tw_test::eventually([&] { return first.stopped->load() == 1 && box.use_count() == 1; }, 5));
    EXPECT_EQ(take_messages(window, VWM_DECODED), 1);
    std::unique_ptr<Result> adopted = take_current(*box, 2);
    ASSERT_NE(adopted, nullptr);
    EXPECT_EQ(adopted->value, 2);
    // The body left the ticket at 0; the 2 was stamped on by the job code, and take_current
    // depends on it.
    EXPECT_EQ(adopted->ticket, 2u);

    // The request's own stop flag stops a current decode too.
    auto stop = std::make_shared<std::atomic<bool>>(true);
    // The gate stays shut and ticket 3 is current, so the stop flag, already true, is the one
    // thing that can end this decode.
    GatedDecode third;
    box->ticket = 3;
    ASSERT_TRUE(start_ticketed_decode(box, 3, window, VWM_DECODED, stop, third));
    ASSERT_TRUE(tw_test::eventually([&] { return third.stopped->load() == 1 && box.use_count() == 1; }, 5));
    EXPECT_EQ(take_messages(window, VWM_DECODED), 0);
}

TEST_F(JobStart, WindowsLoadBoxAdoptsOnlyTheNewestOpen) {
    // Two opens in quick succession through the window's own box and record:
    // the first decode finishes after the second open began and is dropped.
    auto box = std::make_shared<LoadBox>();
    auto gate = std::make_shared<std::atomic<bool>>(false);
    auto first_done = std::make_shared<std::atomic<bool>>(false);
    // Makes 1 the current ticket; it has to precede the start, or the decode would look stale from
    // the beginning.
    box->begin(1);
    ASSERT_TRUE(start_ticketed_decode(box, 1, window, VWM_DECODED, nullptr,
                                      [gate, first_done](const std::function<bool()>&) {
                                          while (!gate->load()) Sleep(1);  // ignores its stop test
                                          auto file = std::make_unique<LoadedFile>();
                                          file->kind = 3;
                                          // Set after the record is built, so the wait below knows
                                          // that a finished but outdated result really existed.
                                          first_done->store(true);
                                          return file;
                                      }));
    box->begin(2);
    ASSERT_TRUE(start_ticketed_decode(box, 2, window, VWM_DECODED, nullptr, [](const std::function<bool()>&) {
        auto file = std::make_unique<LoadedFile>();
        file->kind = 4;
        return file;
    }));
    // The second result must be in the slot before the gate opens. The older decode then finishes
    // last, and would overwrite the newer file if its ticket were not tested.
    ASSERT_TRUE(tw_test::eventually([&] { return box->latest.load() != nullptr; }, 5));
    gate->store(true);
    ASSERT_TRUE(tw_test::eventually([&] { return first_done->load() && box.use_count() == 1; }, 5));
    // One notice for two finished decodes: the stale one was dropped without a word to the window.
    EXPECT_EQ(take_messages(window, VWM_DECODED), 1);
    std::unique_ptr<LoadedFile> adopted = take_current(*box, 2);
    ASSERT_NE(adopted, nullptr);
    EXPECT_EQ(adopted->kind, 4);
    EXPECT_EQ(adopted->ticket, 2u);
}

// A decode, a composition or any slot job whose body throws still hands its
// window a failed result with the failure's text, so the open ends instead
// of showing its loading card for ever.
TEST_F(JobStart, ThrowingJobsHandBackAFailedResult) {
    // `raise` throws in the job, and `text` is what the window should be given. An exception's own
    // text is kept, except that bad_alloc gets a fixed sentence and an empty text or a thrown int
    // gets the general one.
    const struct {
        const char* name;
        std::function<void()> raise;
        const char* text;
    } cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, "not enough memory to open this file"},
        {"a decoder's error", [] { throw std::runtime_error("exr decode: truncated tile table"); },
         "exr decode: truncated tile table"},
        {"no text", [] { throw std::runtime_error(""); }, "the work stopped on an unexpected error"},
        {"not an exception", [] { throw 7; }, "the work stopped on an unexpected error"},
    };
    uint64_t ticket = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows use tickets 1 to 4 for the decode and 41 to 44 for the composition, so a ticket
        // mixed up between the two would show.
        ++ticket;
        auto box = std::make_shared<LoadBox>();
        box->begin(ticket);
        ASSERT_TRUE(start_ticketed_decode(box, ticket, window, VWM_DECODED, nullptr,
                                          [&c](const std::function<bool()>&) -> std::unique_ptr<LoadedFile> {
                                              c.raise();
                                              // Not reached, since each `raise` throws.
                                              return nullptr;
                                          }));
        ASSERT_TRUE(tw_test::eventually([&] { return box.use_count() == 1; }, 5));
        EXPECT_EQ(take_messages(window, VWM_DECODED), 1);
        std::unique_ptr<LoadedFile> failed = take_current(*box, ticket);
        ASSERT_NE(failed, nullptr);
        // A kind of 0 marks the failed result; it still carries the current ticket, or
        // take_current would not have returned it.
        EXPECT_EQ(failed->kind, 0);
        // The loaded file keeps its message as wide text, so the expected words are widened first.
        // The composition's error below is compared as it is.
        EXPECT_EQ(failed->message, widen(c.text));

        auto composed = std::make_shared<ComposeBox>();
        ASSERT_TRUE(start_compose_job(composed, 40 + ticket, window, VWM_COMPOSED,
                                      [&c]() -> std::unique_ptr<ComposedScene> {
                                          c.raise();
                                          return nullptr;
                                      }));
        ASSERT_TRUE(tw_test::eventually([&] { return composed.use_count() == 1; }, 5));
        EXPECT_EQ(take_messages(window, VWM_COMPOSED), 1);
        std::unique_ptr<ComposedScene> merge = take_latest(*composed);
        ASSERT_NE(merge, nullptr);
        EXPECT_EQ(merge->ticket, 40 + ticket);
        // `merged` holds either a scene or an error and tests false in the second case. The assert
        // has to come before error() is read.
        ASSERT_FALSE(merge->merged);
        EXPECT_EQ(merge->merged.error(), c.text);
        EXPECT_EQ(composed->in_flight.load(), 0);
    }
}

TEST_F(JobStart, RecordReadingJobsRunMarkedAndTheUiThreadNever) {
    auto slot = std::make_shared<Slot>();
    auto stack = std::make_shared<Stack>();
    auto load = std::make_shared<Slot>();
    std::atomic<int> marked{0}, unmarked{0};
    // Reads in_job() on the thread that runs the body, so the count shows how that thread was
    // marked at the time.
    auto note = [&] { (in_job() ? marked : unmarked).fetch_add(1); };
    ASSERT_TRUE(start_slot_job(slot, window, VWM_SCENE_BOX, [&] {
        note();
        return std::make_unique<Result>(1);
    }, JobFlag::in_job));
    ASSERT_TRUE(start_stack_job(stack, window, VWM_OBJECT_ADDED, [&] {
        // Called before the throw, so a failing job is counted too.
        note();
        throw std::runtime_error("the model could not be read");
        // Not reached, but it gives the lambda its return type; without it the type would be
        // deduced as void.
        return std::unique_ptr<Entry>();
    }, JobFlag::in_job));
    // Started without the flag, so its body must run unmarked.
    ASSERT_TRUE(start_slot_job(slot, window, VWM_SAVED, [&] {
        note();
        return std::unique_ptr<Result>();
    }));
    load->ticket = 1;
    // Passes no flag, yet is expected to run marked: a ticketed decode on a worker gets the mark
    // by itself.
    ASSERT_TRUE(start_ticketed_decode(load, 1, window, VWM_DECODED, nullptr, [&](const std::function<bool()>&) {
        note();
        return std::unique_ptr<Result>();
    }));
    set_detached_faults(no_worker);
    // With no worker to be had, the body runs on this thread before the call returns, and must run
    // unmarked.
    start_ticketed_decode(load, 1, window, VWM_DECODED, nullptr, [&](const std::function<bool()>&) {
        note();
        return std::unique_ptr<Result>();
    });
    set_detached_faults(0);
    // Five bodies run in all: two slot jobs, one stack job and two decodes. They use the locals by
    // reference, so each must have run before the test goes on.
    ASSERT_TRUE(tw_test::eventually([&] { return marked.load() + unmarked.load() == 5; }, 5));
    EXPECT_EQ(marked.load(), 3);  // the scene read, the add and the worker's decode
    EXPECT_EQ(unmarked.load(), 2);  // the save, and the decode on the UI thread
    EXPECT_FALSE(in_job());
    ASSERT_TRUE(tw_test::eventually([&] { return slot.use_count() == 1 && stack.use_count() == 1; }, 5));
    take_messages(window, VWM_SCENE_BOX);
}

TEST_F(JobStart, WithoutAWorkerTheDecodeRunsHereAndTakesTheSamePath) {
    auto box = std::make_shared<Slot>();
    box->ticket = 5;
    int ticks = 0;
    // Asks keep_going three times and then answers, which gives the tick count below a fixed
    // number.
    struct CountingDecode {
        std::unique_ptr<Result> operator()(const std::function<bool()>& keep_going) const {
            for (int i = 0; i < 3; ++i)
                if (!keep_going()) return nullptr;
            return std::make_unique<Result>(7);
        }
    };
    set_detached_faults(no_worker);
    // False reports that no worker was had, not that the decode failed. The last argument is
    // called at each keep_going test while the decode runs here.
    EXPECT_FALSE(start_ticketed_decode(box, 5, window, VWM_DECODED, nullptr, CountingDecode{}, [&] { ++ticks; }));
    set_detached_faults(0);
    EXPECT_EQ(ticks, 3);  // the progress card painted at each test
    // The result still goes through the box and a posted notice, so the window needs no second way
    // of taking it.
    EXPECT_EQ(take_messages(window, VWM_DECODED), 1);
    std::unique_ptr<Result> got = take_current(*box, 5);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->value, 7);
}

TEST_F(JobStart, ProcessObjectIsPublishedOnceAndLosersAreFreed) {
    static std::atomic<const Result*> glyphs{nullptr};
    std::vector<std::thread> racers;
    // Sized before the threads start, so the elements do not move, and each thread writes to its
    // own without a lock.
    std::vector<const Result*> seen(8, nullptr);
    for (size_t i = 0; i < seen.size(); ++i)
        racers.emplace_back([&, i] { seen[i] = publish_once(glyphs, [] { return std::make_unique<Result>(3); }); });
    for (std::thread& t : racers) t.join();
    ASSERT_NE(glyphs.load(), nullptr);
    for (const Result* p : seen) EXPECT_EQ(p, glyphs.load());
    // Several racers may have made an object, but one was published and the others were freed,
    // leaving a single live Result.
    EXPECT_EQ(g_alive.load(), 1);
    delete glyphs.exchange(nullptr);  // the test's own clean-up; the window's set lives for the process
}

TEST_F(JobStart, FolderNoticeOnlyWhenTheOpenerFailed) {
    struct Case {
        const char* name;
        bool worker;
        int opener;  // 1 opens, 0 fails, -1 throws
        int notices;
    };
    const Case cases[] = {
        {"opened", true, 1, 0},
        {"failed", true, 0, 1},
        {"threw", true, -1, 1},
        {"no worker", false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Captured by reference, so with a worker the test waits for it before leaving the round.
        std::atomic<bool> ran{false};
        set_detached_faults(c.worker ? 0 : no_worker);
        const int opener = c.opener;
        start_folder_job(window, VWM_FOLDER_OPENED, 4, [&ran, opener] {
            ran = true;
            if (opener < 0) throw std::runtime_error("shell");
            return opener == 1;
        });
        set_detached_faults(0);
        if (c.worker) {
            ASSERT_TRUE(tw_test::eventually([&] { return ran.load(); }, 5));
        }
        // The opener sets `ran` before its outcome is known, so the notice may come a little
        // later. The same wait gives an unwanted notice time to appear.
        Sleep(20);
        WPARAM kind = 0;
        // In the row without a worker the opener would have succeeded, yet one notice is due,
        // because nothing could be opened.
        EXPECT_EQ(take_messages(window, VWM_FOLDER_OPENED, &kind), c.notices);
        if (c.notices) {
            // The 4 given at the start comes back as the wParam, telling the window which request
            // failed.
            EXPECT_EQ(kind, WPARAM(4));
        }
    }
}

}  // namespace
}  // namespace tarnwick::dopus
