#include "tarnwick/viewer/pane.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "tarnwick/base/log.h"
#include "tarnwick/viewer_base/job_failure.h"

namespace tarnwick::dopus {
namespace {

using platform::RenderService;

struct WorkerStart {
    std::shared_ptr<PaneRendererShared> shared;
    HMODULE module = nullptr;
};

bool prepared_is_refused(const RenderService::PreparedMesh& prepared) {
    return !prepared || prepared->empty || !prepared->refusal_reason.empty() || !prepared->build_failure.empty();
}

// What would stop the render under way now (kStop* bits; 0: nothing).
int32_t stop_reasons(const PaneRendererShared& s) {
    int32_t word = 0;
    if (s.stop.load(std::memory_order_acquire)) word |= kStopClosing;
    if (s.cancel.load()) word |= kStopCancelled;
    if (word != 0) return word;
    const MeshRenderAsk* current = s.current.load(std::memory_order_acquire);
    if (!current) return 0;
    if (current->supersedable && s.pending.load() != nullptr) word |= kStopNewerRequest;
    if (current->abort_event && WaitForSingleObject(current->abort_event, 0) == WAIT_OBJECT_0) word |= kStopAborted;
    return word;
}

bool pane_render_cancel_check(void* user) {
    auto* shared = static_cast<PaneRendererShared*>(user);
    shared->phase.store(RenderService::render_stage());
    const int32_t word = stop_reasons(*shared);
    if (word == 0) return false;
    // The first decision is the one the frame reports.
    int32_t none = 0;
    if (shared->stop_word.compare_exchange_strong(none, word)) shared->stopped_at.store(now_seconds());
    return true;
}

// Steps from taking a request to posting its frame. The request stays owned
// by `ask`; the frame is handed to the result slot at the end.
void render_one(PaneRendererShared& s, MeshRenderAsk& ask) {
    auto frame = std::make_unique<PaneFrame>();
    frame->serial = ask.serial;
    frame->snapshot = ask.snapshot;
    frame->camera = ask.track[0];
    frame->camera_time = ask.start_time;

    s.stopped_at.store(0);
    s.stop_word.store(0);
    const auto began = std::chrono::steady_clock::now();
    if (ask.prepare) {
        ask.prepared = ask.prepare(pane_render_cancel_check, &s);
        frame->prepared_key = prepared_is_refused(ask.prepared) ? 0 : ask.prepared->prepared_hash;
    }

    if (ask.predict && ask.track_step > 0) {
        double x = (now_seconds() + s.average_seconds - ask.start_time) / ask.track_step;
        x = std::clamp(x, 0.0, double(kTrackLength - 1));
        const int i = std::min(int(x), kTrackLength - 2);
        frame->camera = lerp_camera(ask.track[size_t(i)], ask.track[size_t(i) + 1], float(x - i));
        frame->camera_time = x * ask.track_step + ask.start_time;
        ask.prepared = s.service->with_camera(ask.prepared, frame->camera, ask.up_axis != 0);
    } else if (ask.follow_live) {
        Camera live;
        double seconds = 0;
        if (s.read_live_camera(live, seconds) && seconds >= ask.start_time) {
            frame->camera = live;
            frame->camera_time = seconds;
            ask.prepared = s.service->with_camera(ask.prepared, frame->camera, ask.up_axis != 0);
        }
    }

    frame->outcome = s.service->run_prepared(ask.prepared, pane_render_cancel_check, &s);
    s.phase.store(0);
    frame->render_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    frame->finished_at = now_seconds();
    if ((ask.predict || ask.follow_live) && !frame->outcome.pixels.empty()) {
        double seconds = frame->render_ms / 1000;
        if (s.average_seconds > 0) seconds = s.average_seconds + 0.2 * (seconds - s.average_seconds);
        s.average_seconds = seconds;
    }
    // The calling thread's waits in that render, as the render service kept them.
    frame->transport_wait_ms = int32_t(std::min<uint32_t>(RenderService::slot_wait_ms(), INT32_MAX));
    frame->lock_wait_ms = int32_t(std::min<uint32_t>(RenderService::render_lock_wait_ms(), INT32_MAX));
    frame->cancelled_after_ms = int32_t(std::min<uint32_t>(RenderService::until_cancel_ms(), INT32_MAX));
    frame->cancel_ms = int32_t(std::min<uint32_t>(RenderService::cancel_ms(), INT32_MAX));
    frame->abandoned_wait_ms = int32_t(std::min<uint32_t>(RenderService::drain_ms(), INT32_MAX));
    frame->stopped_at = s.stopped_at.load();
    frame->stop_word = s.stop_word.load();

    // The frame is published before the busy flag clears: the window takes
    // "idle with no frame waiting" to mean its request is gone and asks again.
    const bool stopping = s.stop.load(std::memory_order_acquire);  // the frame goes unposted
    if (!stopping) delete s.result.exchange(frame.release());
    s.current.store(nullptr, std::memory_order_release);
    s.rendering.store(false);
    if (!stopping) PostMessageW(s.window, s.message, 0, 0);
}

void post_failed_frame(PaneRendererShared& s, const MeshRenderAsk& ask, const std::string& failure) {
    note_boundary_exception("pane render worker", failure.c_str());
    if (!s.stop.load(std::memory_order_acquire)) {
        try {
            auto frame = std::make_unique<PaneFrame>();
            frame->serial = ask.serial;
            frame->snapshot = ask.snapshot;
            frame->outcome.refused = true;
            frame->outcome.reason = failure;
            frame->finished_at = now_seconds();
            delete s.result.exchange(frame.release());
            PostMessageW(s.window, s.message, 0, 0);
        } catch (...) {
            note_boundary_exception("pane render worker", "the request and its frame were dropped");
        }
    }
    s.current.store(nullptr, std::memory_order_release);
    s.rendering.store(false);
}

DWORD WINAPI pane_render_worker(void* argument) {
    std::shared_ptr<PaneRendererShared> shared;
    HMODULE module = nullptr;
    {
        std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(argument));
        shared = std::move(start->shared);
        module = start->module;
    }
    PaneRendererShared& s = *shared;
    for (;;) {
        if (s.stop.load(std::memory_order_acquire)) break;
        // Busy from before the request leaves the pending slot, so the window
        // never sees it neither pending nor rendering.
        s.rendering.store(true);
        std::unique_ptr<MeshRenderAsk> ask(s.pending.exchange(nullptr));
        if (!ask) {
            s.rendering.store(false);
            WaitForSingleObject(s.wake, INFINITE);
            continue;
        }
        s.cancel.store(false);
        s.current.store(ask.get(), std::memory_order_release);
        try {
            render_one(s, *ask);
        } catch (...) {
            // The window still hears of the request: a refused frame with
            // the failure's text, which its status card shows.
            post_failed_frame(s, *ask, job_failure_text(std::current_exception()));
        }
        // After an exception as after a render: nothing refers to the
        // request any more when it is deleted.
        s.current.store(nullptr, std::memory_order_release);
        s.phase.store(0);
        s.rendering.store(false);
    }
    shared.reset();  // may free the shared state, still inside the pinned module
    if (module) FreeLibraryAndExitThread(module, 0);
    return 0;
}

}  // namespace

double now_seconds() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return double(f.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return double(counter.QuadPart) / frequency;
}

PaneRendererShared::~PaneRendererShared() {
    delete pending.exchange(nullptr);
    delete result.exchange(nullptr);
    if (wake) CloseHandle(wake);
}

bool PaneRendererShared::read_live_camera(Camera& camera, double& seconds) const {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const uint32_t before = live_sequence.load(std::memory_order_acquire);
        if (before == 0) return false;
        if (before & 1) continue;
        uint32_t words[kCameraWords];
        for (size_t i = 0; i < kCameraWords; ++i) words[i] = live_camera[i].load(std::memory_order_relaxed);
        const double time = live_time.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (live_sequence.load(std::memory_order_relaxed) != before) continue;
        std::memcpy(static_cast<void*>(&camera), words, sizeof(Camera));
        seconds = time;
        return true;
    }
    return false;
}

PaneRenderer::PaneRenderer(platform::RenderService* service, HWND window, UINT message)
    : shared_(std::make_shared<PaneRendererShared>()) {
    shared_->service = service;
    shared_->window = window;
    shared_->message = message;
    shared_->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

PaneRenderer::~PaneRenderer() {
    shared_->stop.store(true, std::memory_order_release);
    if (shared_->wake) SetEvent(shared_->wake);
}

void PaneRenderer::request(std::unique_ptr<MeshRenderAsk> ask) {
    PaneRendererShared& s = *shared_;
    if (!started_) {
        // A worker without its wake event could only spin or stall: it is
        // not started, and the next request tries to make the event again.
        if (!s.wake) s.wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!s.wake) {
            TW_WARN("viewer: the pane's render worker has no wake event (GetLastError {}); the request is dropped",
                    GetLastError());
            return;
        }
        started_ = true;
        auto start = std::make_unique<WorkerStart>();
        start->shared = shared_;
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                reinterpret_cast<LPCWSTR>(&pane_render_worker), &start->module)) {
            TW_WARN("viewer: the pane's render worker could not pin its module (GetLastError {})", GetLastError());
            start->module = nullptr;
        }
        const HANDLE thread = CreateThread(nullptr, 0, pane_render_worker, start.get(), 0, nullptr);
        if (!thread) {
            TW_WARN("viewer: the pane's render worker could not start (GetLastError {})", GetLastError());
            if (start->module) FreeLibrary(start->module);
            started_ = false;
            return;  // the request is deleted with `ask`
        }
        start.release();
        CloseHandle(thread);
    }
    delete s.pending.exchange(ask.release());
    SetEvent(s.wake);
}

// The pending slot is read first: the worker is busy before it empties the
// slot, so a request is always seen in one of the two.
bool PaneRenderer::busy() const { return shared_->pending.load() != nullptr || shared_->rendering.load(); }

bool PaneRenderer::has_result() const { return shared_->result.load() != nullptr; }

std::unique_ptr<PaneFrame> PaneRenderer::take_frame() {
    return std::unique_ptr<PaneFrame>(shared_->result.exchange(nullptr));
}

void PaneRenderer::cancel() {
    delete shared_->pending.exchange(nullptr);
    shared_->cancel.store(true);
}

int32_t PaneRenderer::phase() const { return shared_->phase.load(); }

void PaneRenderer::set_live_camera(const Camera& camera, double seconds) {
    PaneRendererShared& s = *shared_;
    const uint32_t sequence = s.live_sequence.load(std::memory_order_relaxed);
    s.live_sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    uint32_t words[PaneRendererShared::kCameraWords] = {};
    std::memcpy(words, &camera, sizeof(Camera));
    for (size_t i = 0; i < PaneRendererShared::kCameraWords; ++i)
        s.live_camera[i].store(words[i], std::memory_order_relaxed);
    s.live_time.store(seconds, std::memory_order_relaxed);
    s.live_sequence.store(sequence + 2, std::memory_order_release);
}

}  // namespace tarnwick::dopus
