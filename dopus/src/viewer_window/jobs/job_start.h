// Starting a detached job of the viewer window, one starter per hand-back
// form. Each builds the closure from what it is given (the window handle,
// the inputs moved in, shared pointers to the boxes it fills), hands it to
// run_detached and, when no worker can be had, takes back what it counted
// and returns false so that the operation reports as it must (a logged
// warning, a note in the pane, a failed control job, or the work done on the
// UI thread). The closure never sees the window's state.
//
// A job whose body throws still tells its window: a slot or stack job counts
// its answer down on every path (the window would otherwise wait for it for
// ever) and, given a failure maker, hands back the failed result it builds;
// a record job posts the record its failure maker builds; the decode and
// the composition always hand back a failed result with the failure's text
// (tarnwick/viewer_base/job_failure.h).
#pragma once

#include <windows.h>

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer_base/job_failure.h"
#include "tarnwick/viewer_records/boxes/box_records.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"

namespace tarnwick::dopus {

namespace job_start_detail {
// Counts one answer down when the job's body is left, however it is left.
template <typename Box>
struct CountDownOnExit {
    Box* box;
    ~CountDownOnExit() { hand_back_detail::count_down(*box); }
};
template <typename Box>
void count_up(Box& box) {
    if constexpr (requires { box.in_flight.fetch_add(1); }) count_job_in(box.in_flight);
}
}  // namespace job_start_detail

// Record form: `produce` () -> unique_ptr<Record> runs on the job's thread;
// its record is posted (freed when undelivered, retried while the queue is
// full). When `produce` throws, `on_failure` (failure text, job_failure.h)
// -> unique_ptr<Record> (may be empty) builds the record that tells the
// window instead; without one the job ends at the detached boundary.
template <typename Record, typename Produce>
bool start_record_job(HWND window, UINT message, Produce produce,
                      std::function<std::unique_ptr<Record>(const std::string& failure)> on_failure = {},
                      RecordRetry retry = {}) {
    return run_detached([window, message, retry, produce = std::move(produce), on_failure = std::move(on_failure)] {
        std::unique_ptr<Record> record;
        if (on_failure)
            record = run_or_fail(produce, on_failure);
        else
            record = produce();
        if (record) post_record(window, message, std::move(record), retry);
    });
}

// Jobs that read per-file records (the model decode, the add-object read,
// the open-scene read) run with the per-thread `in_job` flag set, so that
// their wait for pending writes waits; the flag is cleared however the body
// ends.
enum class JobFlag : uint8_t { none, in_job };

namespace job_start_detail {

// What a job's body gave, or, when it threw and the starter gave a failure
// maker, the failed result that maker builds from the failure text.
template <typename Produce, typename Fail>
auto produce_or_fail(Produce& produce, Fail& fail) {
    if constexpr (std::is_same_v<Fail, std::nullptr_t>) {
        return produce();
    } else {
        return run_or_fail(produce, fail);
    }
}

// The slot and stack forms: the box's count of answers in flight goes up
// before the start (and back down when refused); the job hands what
// `produce` (or, when it throws, `fail`) returns to `deliver` (nothing when
// it returns null), posts the notice and counts down.
template <typename Box, typename Produce, typename Deliver, typename Fail>
bool start_counted_job(std::shared_ptr<Box> box, HWND window, UINT message, Produce produce, JobFlag flag,
                       Deliver deliver, Fail fail) {
    count_up(*box);
    Box* counted = box.get();
    const bool started = run_detached([box, window, message, flag, produce = std::move(produce),
                                       deliver = std::move(deliver), fail = std::move(fail)]() mutable {
        CountDownOnExit<Box> done{box.get()};
        std::optional<InJobScope> marked;
        if (flag == JobFlag::in_job) marked.emplace();
        auto result = produce_or_fail(produce, fail);
        if (!result) return;
        deliver(*box, std::move(result));
        post_notice(window, message);
    });
    if (!started) hand_back_detail::count_down(*counted);
    return started;
}

}  // namespace job_start_detail

// Slot form: the job puts its result into the box's latest-wins slot. With
// `fail` (failure text) -> the same result type, a body that throws still
// puts a failed result and announces it.
template <typename Box, typename Produce, typename Fail = std::nullptr_t>
bool start_slot_job(std::shared_ptr<Box> box, HWND window, UINT message, Produce produce,
                    JobFlag flag = JobFlag::none, Fail fail = nullptr) {
    return job_start_detail::start_counted_job(
        std::move(box), window, message, std::move(produce), flag,
        [](Box& b, auto result) { put_latest(b, std::move(result)); }, std::move(fail));
}

// Stack form: the job pushes one entry onto the box's stack (`fail` as for
// the slot form).
template <typename Box, typename Produce, typename Fail = std::nullptr_t>
bool start_stack_job(std::shared_ptr<Box> box, HWND window, UINT message, Produce produce,
                     JobFlag flag = JobFlag::none, Fail fail = nullptr) {
    return job_start_detail::start_counted_job(
        std::move(box), window, message, std::move(produce), flag,
        [](Box& b, auto entry) { push_entry(b, std::move(entry)); }, std::move(fail));
}

// The composition's merge (its box keeps the highest ticket): a merge that
// throws puts a failed composition with its own ticket, so that the window
// ends the composition it waits for.
template <typename Produce>
bool start_compose_job(std::shared_ptr<ComposeBox> box, uint64_t ticket, HWND window, UINT message, Produce produce,
                       JobFlag flag = JobFlag::none) {
    return start_slot_job(std::move(box), window, message, std::move(produce), flag, [ticket](const std::string& failure) {
        auto failed = std::make_unique<ComposedScene>();
        failed->ticket = ticket;
        failed->merged = error_text(failure);
        return failed;
    });
}

// The decode's keep-going test: stop when a newer open replaced this one
// (the box's ticket moved on), else what the request's stop flag says.
template <typename Box>
bool load_cancelled(const Box& box, uint64_t ticket, const std::atomic<bool>* stop) {
    if constexpr (requires { { box.superseded(ticket) } -> std::same_as<bool>; }) {
        if (box.superseded(ticket)) return true;
    } else {
        if (box.ticket.load() != ticket) return true;
    }
    return stop && stop->load();
}

namespace job_start_detail {
// A decode result that says it failed and why: kind 0 (nothing decoded)
// and the failure as its user text, for the result records that carry one.
template <typename Result>
std::unique_ptr<Result> failed_decode(const std::string& failure) {
    auto failed = std::make_unique<Result>();
    if constexpr (requires(Result& r) {
                      r.kind = 0;
                      r.message = std::wstring();
                  }) {
        failed->kind = 0;
        failed->message = widen(failure);
    }
    return failed;
}
}  // namespace job_start_detail

// The decode into the pane (ticketed slot). `decode` (keep_going) ->
// unique_ptr<Result> runs on the job's thread with a keep-going test built
// on load_cancelled; its result is stamped with the ticket and put only while
// the ticket is current, then announced with `message`. A decode that throws
// hands back a failed result the same way: kind 0 with the failure text
// ("not enough memory to open this file", or the exception's own text) as
// its message, so that the window ends the open instead of showing its
// loading card for ever. When no worker can be had the decode runs here, on
// the calling (UI) thread, with `ui_tick` called at each keep-going test
// (the progress card painted at once), and the result travels the same path:
// the slot and a notice posted to itself. On a worker the decode runs with
// `in_job` set (never on the UI thread, whose wait for pending writes must
// not wait). Returns whether it ran on a worker.
template <typename Box, typename Decode>
bool start_ticketed_decode(std::shared_ptr<Box> box, uint64_t ticket, HWND window, UINT message,
                           std::shared_ptr<const std::atomic<bool>> stop, Decode decode,
                           std::function<void()> ui_tick = {}) {
    auto job = [box, ticket, window, message, stop, decode](const std::function<void()>& tick) {
        auto keep_going = [&]() -> bool {
            if (tick) tick();
            return !load_cancelled(*box, ticket, stop.get());
        };
        using Result = typename decltype(decode(std::function<bool()>()))::element_type;
        auto result = run_or_fail([&] { return decode(std::function<bool()>(keep_going)); },
                                  [](const std::string& failure) {
                                      return job_start_detail::failed_decode<Result>(failure);
                                  });
        if (result) hand_back_ticketed(*box, std::move(result), ticket, window, message);
    };
    if (run_detached([job] {
            InJobScope marked;
            job({});
        }))
        return true;
    job(ui_tick);
    return false;
}

// A process-wide object made once by whichever job gets there first: each
// racer builds its own copy; the one whose compare-exchange wins publishes
// it, a losing racer frees its copy. The object lives for the process.
template <typename T, typename Make>
const T* publish_once(std::atomic<const T*>& slot, Make make) {
    if (const T* have = slot.load()) return have;
    std::unique_ptr<T> mine = make();
    if (!mine) return slot.load();
    const T* expected = nullptr;
    if (slot.compare_exchange_strong(expected, mine.get())) return mine.release();
    return expected;  // `mine` is freed here
}

// The completion of a shot run's writer (its result's first byte is the
// result kind): a result of kind 3 is offered up to 50 times, 20 ms apart,
// while the window exists; any other kind once, or while the queue is full.
inline RecordRetry shot_run_retry(uint8_t kind) {
    RecordRetry retry;
    if (kind == 3) retry.any_failure = true;
    return retry;
}

// Folder openers: the job runs `open` () -> bool and posts `message` with
// the folder kind in wParam only when the opener failed; when no worker can
// be had the caller's window gets the same notice at once.
template <typename Open>
bool start_folder_job(HWND window, UINT message, uint32_t kind, Open open) {
    if (run_detached([window, message, kind, open = std::move(open)] {
            bool opened = false;
            try {
                opened = open();
            } catch (...) {
                opened = false;
            }
            if (!opened) post_notice(window, message, WPARAM(kind));
        }))
        return true;
    post_notice(window, message, WPARAM(kind));
    return false;
}

}  // namespace tarnwick::dopus
