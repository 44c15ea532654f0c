// The pane renderer: one worker thread per viewer pane that takes the pane's
// newest render request, renders it through the render service and leaves
// the newest finished frame for the pane's window, which it posts. No queue:
// at most one request and one frame wait, and a newer one replaces an older
// one nobody has taken (the older is deleted unseen).
//
// A request may carry a track of future cameras (the worker renders the one
// expected on screen when the frame arrives, from the smoothed render time)
// or ask for the window's live camera (published on each draw through a
// sequence lock). Every render gives a frame, a cancelled or refused one
// included; the window reads its outcome.
//
// Handle operations run on the window's thread and never wait for the worker.
// WARN texts: "viewer: the pane's render worker could not pin its module
// (GetLastError {})", "viewer: the pane's render worker could not start
// (GetLastError {})", "viewer: the pane's render worker has no wake event
// (GetLastError {}); the request is dropped". An exception while a request is
// prepared or rendered is noted through the boundary logger (site "pane
// render worker"); that request and its frame are dropped and nothing is
// posted.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "tarnwick/platform/render_service.h"
#include "tarnwick/scene/camera.h"

namespace tarnwick::dopus {

// Seconds on the performance-counter clock (the window uses the same clock).
double now_seconds();

// The window's record of what a request asks for; defined by the viewer
// window. The renderer only hands it back with the frame.
struct PaneRequest;

using MeshRenderOutcome = platform::MeshRenderResult;

// Track entries of a request.
inline constexpr int kTrackLength = 8;

struct MeshRenderAsk {
    uint64_t serial = 0;
    platform::RenderService::PreparedMesh prepared;  // empty when `prepare` is set
    // Builds `prepared` on the worker under the renderer's cancel check.
    std::function<platform::RenderService::PreparedMesh(platform::CancelCallback cancel, void* user)> prepare;
    bool supersedable = false;  // a newer pending request stops this one's render
    HANDLE abort_event = nullptr;  // when signalled the render stops; not owned
    std::shared_ptr<void> window_token;  // only kept alive with the request
    std::shared_ptr<const PaneRequest> snapshot;
    bool predict = false;      // render the track's camera at the expected display time
    bool follow_live = false;  // render the live camera when it is not older than start_time
    std::array<Camera, kTrackLength> track{};  // entry k: the camera at start_time + k * track_step
    double start_time = 0;
    double track_step = 1.0 / 120;
    uint8_t up_axis = 0;  // 0 Y-up, otherwise Z-up
};

struct PaneFrame {
    uint64_t serial = 0;
    std::shared_ptr<const PaneRequest> snapshot;
    uint64_t prepared_key = 0;  // of a request built on the worker; 0 otherwise or when refused
    Camera camera;              // the camera rendered
    double camera_time = 0;     // seconds the camera stands for
    double finished_at = 0;     // seconds when the render returned
    MeshRenderOutcome outcome;
    double render_ms = 0;  // from just before the preparation to the render's return
    int32_t transport_wait_ms = 0;
    int32_t lock_wait_ms = 0;
    int32_t cancelled_after_ms = 0;
    int32_t cancel_ms = 0;
    int32_t abandoned_wait_ms = 0;
    // When the render's stop check first decided to stop it (0: it never
    // did) and what it saw then (kStop* bits).
    double stopped_at = 0;
    int32_t stop_word = 0;
};

// What the stop check saw when it stopped a render: the renderer was
// closing, the window cancelled, a newer request waited, the host's abort
// event was set.
inline constexpr int32_t kStopClosing = 0x1, kStopCancelled = 0x2, kStopNewerRequest = 0x4, kStopAborted = 0x8;

// Shared by the handle and the worker; lives until both let go.
struct PaneRendererShared {
    platform::RenderService* service = nullptr;
    HWND window = nullptr;
    UINT message = 0;
    std::atomic<MeshRenderAsk*> pending{nullptr};
    std::atomic<PaneFrame*> result{nullptr};
    std::atomic<bool> stop{false};
    std::atomic<bool> cancel{false};
    std::atomic<bool> rendering{false};
    std::atomic<int32_t> phase{0};  // 0 idle, 1 starting the helper, 2 preparing, 3 rendering
    HANDLE wake = nullptr;          // auto-reset
    // The request being prepared or rendered; null between requests. Read
    // only by the cancel check, which runs only while it is set.
    std::atomic<MeshRenderAsk*> current{nullptr};
    double average_seconds = 0;  // the worker's own
    // The first stop decision of the render under way (the stop check may
    // run on the threads a render's preparation spreads over).
    std::atomic<double> stopped_at{0};
    std::atomic<int32_t> stop_word{0};

    // The live camera's sequence lock: one writer, copies through relaxed
    // atomic words between release and acquire fences.
    static constexpr size_t kCameraWords = (sizeof(Camera) + 3) / 4;
    std::atomic<uint32_t> live_sequence{0};  // 0 never written, odd while written
    std::array<std::atomic<uint32_t>, kCameraWords> live_camera{};
    std::atomic<double> live_time{0};

    PaneRendererShared() = default;
    PaneRendererShared(const PaneRendererShared&) = delete;
    PaneRendererShared& operator=(const PaneRendererShared&) = delete;
    ~PaneRendererShared();

    // The newest published camera and its seconds; false when none was ever
    // published or eight attempts met a write under way.
    bool read_live_camera(Camera& camera, double& seconds) const;
};

class PaneRenderer {
public:
    PaneRenderer(platform::RenderService* service, HWND window, UINT message);
    ~PaneRenderer();  // stops the worker without waiting for it
    PaneRenderer(const PaneRenderer&) = delete;
    PaneRenderer& operator=(const PaneRenderer&) = delete;

    // Takes the request (starting the worker on first use) and wakes the
    // worker; a request still pending is deleted unseen.
    void request(std::unique_ptr<MeshRenderAsk> ask);
    bool busy() const;
    bool has_result() const;
    std::unique_ptr<PaneFrame> take_frame();
    // Drops the pending request and stops the render in flight at its next
    // cancel check.
    void cancel();
    int32_t phase() const;
    void set_live_camera(const Camera& camera, double seconds);
    bool started() const { return started_; }

private:
    std::shared_ptr<PaneRendererShared> shared_;
    bool started_ = false;
};

}  // namespace tarnwick::dopus
