// How a detached job hands its result back to the viewer window. Five forms:
//
//   record  an owned heap record in lParam. After a successful post the
//           window owns it (take_record); when the post fails the poster frees
//           it; a record still queued when the window is destroyed is freed
//           by the teardown drain (drain_record_messages).
//   slot    the job puts its result into a shared box's latest-wins slot and
//           posts a bare notice; the window takes the slot on the notice.
//   stack   the job pushes an entry onto a shared box's lock-free stack and
//           posts a bare notice; the window takes the whole chain.
//   notice  a bare message (a small value in wParam at most); nothing owned.
//   shared  a pointer to a process-wide object that is never freed.
//
// A job never holds the window's state: only its handle, copies of its inputs
// and shared pointers to the boxes it fills. Boxes name their members as the
// window's records do: `latest` (atomic pointer of a slot), `head` (atomic
// pointer of a stack, entries linked by `next`), `in_flight` (atomic 32-bit
// count of answers still to come), `ticket` (atomic 64-bit, the newest
// request). A box with its own put/push member function is used through it.
#pragma once

#include <windows.h>

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/viewer/jobs/poster.h"
#include "tarnwick/viewer/jobs/records_in_flight.h"
#include "tarnwick/viewer_records/boxes/result_boxes.h"

namespace tarnwick::dopus {

// --- record form -----------------------------------------------------------

// How often a record is offered again when the window's queue is full. The
// system refuses a post past the queue's limit; the record is retried after a
// pause while the window exists, and only then freed undelivered.
struct RecordRetry {
    uint32_t tries = 50;     // posts in all, at least 1
    uint32_t pause_ms = 20;  // between two tries (and after the last failed one)
    bool any_failure = false;  // retry every failure while the window exists, not only a full queue
};

// Posts `record` as lParam (wParam 0) through the current poster, retried as
// `retry` says; a window that is gone ends the tries at once. The record is
// registered in flight first (records_in_flight.h) and withdrawn when it was
// not delivered; refused, and nothing posted, when it cannot be registered.
// Ownership is the caller's business: the window owns the record only when
// this returns posted. `tries_used` receives the number of posts made.
PostOutcome post_owned(HWND window, UINT message, void* record, const RecordRetry& retry,
                       uint32_t* tries_used = nullptr);

// Returns the record when it was not delivered (the window is gone, its
// queue stayed full for every try, or the system refused otherwise), so that
// the caller can answer a waiting control job from it before it is freed;
// null once the window owns it.
template <typename Record>
std::unique_ptr<Record> try_post_record(HWND window, UINT message, std::unique_ptr<Record> record,
                                        const RecordRetry& retry = {}, PostOutcome* outcome = nullptr) {
    const PostOutcome got = post_owned(window, message, record.get(), retry);
    if (outcome) *outcome = got;
    if (got == PostOutcome::posted) {
        record.release();  // the window's now
        return nullptr;
    }
    return record;
}

// The common record hand-back: posts, and frees the record when the post
// fails. Returns the outcome (posted: the window has it).
template <typename Record>
PostOutcome post_record(HWND window, UINT message, std::unique_ptr<Record> record,
                        const RecordRetry& retry = {}) {
    PostOutcome outcome = PostOutcome::posted;
    std::unique_ptr<Record> undelivered = try_post_record(window, message, std::move(record), retry, &outcome);
    undelivered.reset();
    return outcome;
}

// Window side: the lParam of a record message as its owner, so that the
// record is freed on every path of the handler. Null for 0 and for a pointer
// this process did not post with `message` (a made-up lParam is never read
// or freed).
template <typename Record>
std::unique_ptr<Record> take_record(UINT message, LPARAM lparam) {
    if (!take_record_in_flight(message, lparam)) return nullptr;
    return std::unique_ptr<Record>(reinterpret_cast<Record*>(lparam));
}

// A shared object handed to the window (a control call): a heap-held shared
// pointer in lParam, released when the post fails.
template <typename T>
PostOutcome post_shared_owner(HWND window, UINT message, std::shared_ptr<T> object,
                              const RecordRetry& retry = {}) {
    return post_record(window, message, std::make_unique<std::shared_ptr<T>>(std::move(object)), retry);
}

// --- notice and shared forms -------------------------------------------------

// A bare notice; the outcome is the caller's to ignore.
PostOutcome post_notice(HWND window, UINT message, WPARAM wparam = 0);

// A process-wide object that lives for the process: nothing to free on failure.
template <typename T>
PostOutcome post_process_object(HWND window, UINT message, const T* object) {
    return current_poster().post(window, message, 0, reinterpret_cast<LPARAM>(object));
}

// --- slot form ---------------------------------------------------------------
// The slot and stack operations are the boxes' own (viewer_records/boxes):
// a box's put, take, push and take_all when it has them, else the box
// operations over its `latest` or `head` member.

namespace hand_back_detail {
template <typename Box>
void count_down(Box& box) {
    if constexpr (requires { box.in_flight.fetch_sub(1); }) count_job_out(box.in_flight);
}
}  // namespace hand_back_detail

// Puts `result` into the box's slot, freeing a result the window never took.
template <typename Box, typename Record>
void put_latest(Box& box, std::unique_ptr<Record> result) {
    if constexpr (requires { box.put(std::move(result)); }) {
        box.put(std::move(result));
    } else {
        slot_put(box.latest, std::move(result));
    }
}

// Window side: the slot's record, or null when an earlier notice took it.
template <typename Box>
auto take_latest(Box& box) {
    if constexpr (requires { box.take(); }) {
        return box.take();
    } else {
        return slot_take(box.latest);
    }
}

// Slot hand-back: put, post the bare notice (its outcome ignored: the result
// waits in the slot, and the box frees it when it dies), then count the
// answer down where the box counts them.
template <typename Box, typename Record>
void hand_back_latest(Box& box, std::unique_ptr<Record> result, HWND window, UINT message) {
    put_latest(box, std::move(result));
    post_notice(window, message);
    hand_back_detail::count_down(box);
}

// Ticketed slot (the decode): the record is stamped with the job's ticket,
// put only while the box's ticket still equals it, and never over a newer
// request's record (an older job that passed its ticket test just before a
// newer request cannot replace the newer result); otherwise it is freed here
// and nothing is posted. Returns whether the notice was posted.
template <typename Box, typename Record>
bool hand_back_ticketed(Box& box, std::unique_ptr<Record> result, uint64_t ticket, HWND window, UINT message) {
    result->ticket = ticket;
    if constexpr (requires { { box.put(std::move(result)) } -> std::same_as<bool>; }) {
        if (!box.put(std::move(result))) return false;
    } else {
        if (box.ticket.load() != ticket) return false;
        slot_put_unless_newer_held(box.latest, std::move(result));
    }
    post_notice(window, message);
    return true;
}

// Window side of a ticketed slot: the record when its ticket equals the
// ticket the window waits for; a stale one is freed unadopted.
template <typename Box>
auto take_current(Box& box, uint64_t waited_ticket) {
    auto got = take_latest(box);
    if (got && got->ticket != waited_ticket) got.reset();
    return got;
}

// --- stack form --------------------------------------------------------------

// Pushes one entry (compare-exchange of `head`, the entry's `next` set to the
// value last read).
template <typename Box, typename Entry>
void push_entry(Box& box, std::unique_ptr<Entry> entry) {
    if constexpr (requires { box.push(std::move(entry)); }) {
        box.push(std::move(entry));
    } else {
        stack_push(box.head, std::move(entry));
    }
}

// Stack hand-back: push, post the bare notice, count the answer down.
template <typename Box, typename Entry>
void hand_back_entry(Box& box, std::unique_ptr<Entry> entry, HWND window, UINT message) {
    push_entry(box, std::move(entry));
    post_notice(window, message);
    hand_back_detail::count_down(box);
}

// Window side: every entry on the stack, each unlinked from the chain, in
// the box's own order when it has take_all (the motion box's is arrival
// order; the add box's the chain's, for the window sorts its batch), else
// oldest first. Empty when an earlier notice took them.
template <typename Box>
auto take_entries(Box& box) {
    if constexpr (requires { box.take_all(); }) {
        return box.take_all();
    } else {
        return stack_take_all_in_arrival_order(box.head);
    }
}

// --- starting a job ----------------------------------------------------------

// Counts one more answer into `in_flight`, then hands `job` to run_detached;
// when no worker can be had the count is taken back at once. Returns whether
// the job will run.
template <typename Counter, typename Job>
bool start_counted(Counter& in_flight, Job&& job) {
    count_job_in(in_flight);
    if (run_detached(std::function<void()>(std::forward<Job>(job)))) return true;
    count_job_out(in_flight);
    return false;
}
}  // namespace tarnwick::dopus
