// Result boxes: the small shared objects through which a detached job hands
// its result back to its window, announced by a bare message. A slot keeps
// only the newest record (a put replaces and frees what the window never
// took; a take empties it); a stack keeps every answer until the window
// takes them all. Everything here is lock-free and sequentially consistent
// but the LoadBox, whose slot the window also reads in place (below); puts
// and pushes run on job threads, takes on the UI thread. A box lives as
// long as its last holder (the window or a job) and frees what it still
// holds when it goes.
//
// Each box's `latest` (or `head`) is a plain atomic pointer that jobs and
// the window may also exchange directly; the boxes' own put and take wrap
// the operations below. The records are declared here and defined in boxes/box_records.h
// and boxes/loaded_file.h; a unit that puts or takes includes those.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "tarnwick/viewer_records/writers/latest_writer.h"

namespace tarnwick::dopus {

struct LoadedFile;
struct SavedNote;
struct SceneArrival;
struct ComposedScene;
struct ClipKeysResult;
struct PoseSolveAsk;
struct PoseSolveResult;
struct MotionEntry;
struct AddedObject;

// The slot and stack operations, over the box's atomic member. A slot owns
// the record it points at; a stack owns its chain.

// Job side: the record goes in; one the window never took is freed.
template <typename T>
void slot_put(std::atomic<T*>& latest, std::unique_ptr<T> record) {
    delete latest.exchange(record.release());
}
// Window side: what is there, or null when an earlier notice took it.
template <typename T>
std::unique_ptr<T> slot_take(std::atomic<T*>& latest) {
    return std::unique_ptr<T>(latest.exchange(nullptr));
}
// Puts unless the slot holds a record with a higher `ticket`: then the new
// one is freed. Results that may arrive out of order (an older job finishing
// after a newer one) cannot replace the newer result this way. Only records
// this call owns are read: it exchanges its record in, and when what came
// out is newer, exchanges that back, so for a moment the window may take
// the older record (its ticket tests drop it); the caller posts its notice
// in every case, so that a newer record put back is announced.
template <typename T>
void slot_put_unless_newer_held(std::atomic<T*>& latest, std::unique_ptr<T> record) {
    T* mine = record.release();
    for (;;) {
        // Once in the slot `mine` may be taken and freed at any time: its
        // ticket is read before.
        const uint64_t mine_ticket = mine->ticket;
        T* held = latest.exchange(mine);
        if (!held) return;
        if (held->ticket <= mine_ticket) {
            delete held;
            return;
        }
        // `held` is newer; `mine` is in the slot and goes when `held` is put
        // back (or a later put replaces it).
        mine = held;
    }
}

// Job side of a stack: the entry goes on top, linked through its `next`.
template <typename T>
void stack_push(std::atomic<T*>& head, std::unique_ptr<T> entry) {
    T* node = entry.release();
    T* top = head.load();
    do {
        node->next = top;
    } while (!head.compare_exchange_weak(top, node));
}
// Window side: every entry so far, newest first (the chain's order), each
// unlinked.
template <typename T>
std::vector<std::unique_ptr<T>> stack_take_all(std::atomic<T*>& head) {
    std::vector<std::unique_ptr<T>> taken;
    T* node = head.exchange(nullptr);
    while (node) {
        T* next = node->next;
        node->next = nullptr;
        taken.emplace_back(node);
        node = next;
    }
    return taken;
}
// The same, oldest first (the order of arrival).
template <typename T>
std::vector<std::unique_ptr<T>> stack_take_all_in_arrival_order(std::atomic<T*>& head) {
    std::vector<std::unique_ptr<T>> taken = stack_take_all(head);
    std::reverse(taken.begin(), taken.end());
    return taken;
}
// What a box frees when it goes.
template <typename T>
void free_slot(std::atomic<T*>& latest) {
    delete latest.exchange(nullptr);
}
template <typename T>
void free_chain(std::atomic<T*>& head) {
    T* node = head.exchange(nullptr);
    while (node) {
        T* next = node->next;
        delete node;
        node = next;
    }
}

// Boxes are made empty and held shared; none can be copied.
struct BoxBase {
    BoxBase() = default;
    BoxBase(const BoxBase&) = delete;
    BoxBase& operator=(const BoxBase&) = delete;
};

// The decode result of the window's newest open. Unlike the other boxes
// its slot is also read in place by the window (peek): its put, take and
// begin change the slot under `held_lock`, so that no job replaces or frees
// the record while the window looks at it.
struct LoadBox : BoxBase {
    ~LoadBox();
    std::atomic<LoadedFile*> latest{nullptr};
    mutable std::mutex held_lock;
    // The ticket of the newest decode; only grows.
    std::atomic<uint64_t> ticket{0};
    // Tests only: runs inside put between its ticket test and its store.
    std::function<void()> put_hook;

    // Window side, at each new decode: the new ticket goes in first, then
    // what an older decode left is freed.
    void begin(uint64_t new_ticket);
    // Whether a job with `job_ticket` should stop: a newer open replaced it.
    bool superseded(uint64_t job_ticket) const { return ticket.load() != job_ticket; }
    // Job side, with `file->ticket` stamped: puts only while the box's
    // ticket is still the job's, and never over a newer decode's record.
    // True when the job is to post VWM_DECODED; false when a newer open
    // replaced it (the record is freed).
    bool put(std::unique_ptr<LoadedFile> file);
    std::unique_ptr<LoadedFile> take();
    // Window side: `look` is called with the record the slot holds (null
    // when none), which stays in the slot; no put or begin runs meanwhile.
    template <typename Look>
    void peek(Look&& look) const {
        std::lock_guard<std::mutex> held(held_lock);
        look(static_cast<const LoadedFile*>(latest.load()));
    }
};

struct SaveBox : BoxBase {
    ~SaveBox();
    std::atomic<SavedNote*> latest{nullptr};
    std::atomic<int32_t> in_flight{0};
    void put(std::unique_ptr<SavedNote> note);
    std::unique_ptr<SavedNote> take();
};

struct SceneBox : BoxBase {
    ~SceneBox();
    std::atomic<SceneArrival*> latest{nullptr};
    std::atomic<int32_t> in_flight{0};
    void put(std::unique_ptr<SceneArrival> arrival);
    std::unique_ptr<SceneArrival> take();
};

// The highest compose ticket wins, not the last arrival.
struct ComposeBox : BoxBase {
    ~ComposeBox();
    std::atomic<ComposedScene*> latest{nullptr};
    std::atomic<int32_t> in_flight{0};
    // store_compose_result.
    void put(std::unique_ptr<ComposedScene> composed);
    std::unique_ptr<ComposedScene> take();
};
// Stores `record` unless the box holds one with a higher ticket (then
// `record` is freed); the job posts VWM_COMPOSED after it either way.
void store_compose_result(ComposeBox& box, std::unique_ptr<ComposedScene> record);

struct ClipKeysBox : BoxBase {
    ~ClipKeysBox();
    std::atomic<ClipKeysResult*> latest{nullptr};
    void put(std::unique_ptr<ClipKeysResult> keys);
    std::unique_ptr<ClipKeysResult> take();
};

struct MotionBox : BoxBase {
    ~MotionBox();
    // The newest entry.
    std::atomic<MotionEntry*> head{nullptr};
    std::atomic<int32_t> in_flight{0};
    void push(std::unique_ptr<MotionEntry> entry);
    // Oldest first, the order the window handles them in.
    std::vector<std::unique_ptr<MotionEntry>> take_all();
};

// The window counts its outstanding adds itself.
struct AddBox : BoxBase {
    ~AddBox();
    std::atomic<AddedObject*> head{nullptr};
    // Set when the window closes: the reads still running stop decoding.
    std::atomic<bool> closed{false};
    void push(std::unique_ptr<AddedObject> added);
    // The chain's order, newest first; the window sorts the batch.
    std::vector<std::unique_ptr<AddedObject>> take_all();
};

// The pose solver's writer and its newest answer. The solver reaches the
// channel only through a weak reference, so it never keeps a closed
// window's channel alive.
struct PoseSolveChannel : BoxBase {
    PoseSolveChannel();
    ~PoseSolveChannel();
    std::shared_ptr<LatestWriter<PoseSolveAsk>> writer;
    std::atomic<PoseSolveResult*> latest{nullptr};
    void put(std::unique_ptr<PoseSolveResult> result);
    std::unique_ptr<PoseSolveResult> take();
};
// Solver side: when the channel still exists, puts `result` (freeing an
// untaken older one), runs `post` (which posts VWM_POSE_SOLVED) and lets the
// channel go again; true then. When the channel is gone, frees `result`.
template <typename Post>
bool deliver_pose_result(const std::weak_ptr<PoseSolveChannel>& channel, std::unique_ptr<PoseSolveResult> result,
                         Post&& post) {
    std::shared_ptr<PoseSolveChannel> held = channel.lock();
    if (!held) return false;
    held->put(std::move(result));
    post();
    return true;
}

// The counting rule of the boxes with `in_flight`: the starting operation
// counts a job in before starting it and out again when it could not start;
// the job counts itself out after its put (or push) and post.
inline void count_job_in(std::atomic<int32_t>& in_flight) { in_flight.fetch_add(1); }
inline void count_job_out(std::atomic<int32_t>& in_flight) { in_flight.fetch_sub(1); }

}  // namespace tarnwick::dopus
