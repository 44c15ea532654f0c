// The GPU presenter: shows a pane window's painted frames through Direct3D
// 11 on a child window of the class "TarnwickGpuSurface" laid over the
// pane's client area. One worker thread a started presenter owns the device
// and a flip-discard swap chain on the child and draws the latest posted
// frame (latest wins: a frame replaced before the worker took it is freed
// undrawn); the UI thread never waits for the GPU. When the swap chain
// cannot be made, a draw fails or the device is lost, the worker gives up
// for good and posts the lost message to the pane, which stops the
// presenter and paints on the CPU again.
//
// Whether a pane uses the presenter at all is gpu_ui_choice(), below.
//
// WARN texts: "gpu ui: no swap chain on the pane; it keeps painting itself",
// "gpu ui: the device was lost; the pane paints itself again".
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "tarnwick/gpu_ui/present_frame.h"

struct ID3D11DeviceContext;
struct ID3D11Texture2D;

namespace tarnwick::gpu_ui {

inline constexpr UINT kPresenterLostMessage = 0x145C;  // the viewer's VWM_PRESENTER

// How the panes of this process paint, from TARNWICK_GPU_UI, read on every
// call (the tests change it as they go):
// - a value beginning with "0": on the CPU;
// - "force": through the presenter, even for a pane that is not visible;
// - any other value: through the presenter;
// - no value: through the presenter where its frames reach the screen, on
//   the CPU under wine, whose X11 driver never shows a frame presented into
//   a child window. The first such choice logs the INFO line "gpu ui: under
//   wine {version} no frame presented into a child window reaches the
//   screen; the panes paint on the CPU (TARNWICK_GPU_UI=1 presents them on
//   the GPU all the same)".
enum class GpuUiChoice : uint8_t { cpu, gpu, forced };
GpuUiChoice gpu_ui_choice();

class Presenter {
public:
    struct Shared;

    Presenter() = default;
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;
    ~Presenter();

    // Puts the surface child over `pane` and starts the worker. False when
    // the child, the wake event or the worker thread cannot be made. When
    // already started: ready().
    bool start(HWND pane, UINT lost_message);
    // Started and not lost.
    bool ready() const;
    // One paint through the GPU: starts the presenter the first time
    // (`started` is the caller's flag, set here; a failed start is not tried
    // again), records the painter into a frame of the pane's client size and
    // posts it. False means the caller paints on the CPU: gpu_ui_choice()
    // is cpu, the pane is not visible (unless forced), the start failed or
    // the presenter is not ready. A pane of no size answers true and posts
    // nothing.
    using Painter = std::function<void(ui::Canvas& canvas, ui::PaintOutput& out)>;
    bool paint(uint8_t& started, HWND pane, UINT lost_message, ui::Color background, const Painter& painter);
    // Sizes the surface to width x height at (0, 0) on top of its siblings
    // when its client size differs.
    void fit_surface(int32_t width, int32_t height);
    // Hands a frame to the worker (always taken; freed at once when not
    // started).
    void post_frame(std::unique_ptr<PresentFrame> frame);
    // Tells the worker to end (it finishes its current frame on its own
    // thread) and destroys the surface. Returns at once.
    void stop();

    HWND surface() const { return surface_; }
    const PictureStore& pictures() const { return store_; }

private:
    std::shared_ptr<Shared> shared_;
    HWND surface_ = nullptr;
    PictureStore store_;
};

// The window procedure of "TarnwickGpuSurface": paints nothing (the swap
// chain shows the picture) and lets the mouse through to the pane.
LRESULT CALLBACK surface_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// --- test seams ---

// Faults the worker takes as if the system had refused: no swap chain, a
// failed draw, a device removed at Present.
enum PresenterFault : uint32_t {
    presenter_fault_swap_chain = 1,
    presenter_fault_draw = 2,
    presenter_fault_device_lost = 4,
};
void set_presenter_faults(uint32_t faults);

// Called by the worker after a frame is drawn and before it is presented,
// with the back buffer; for the tests. Once set_present_hook returns, the
// hook it replaced is not running and is not called again.
using PresentHook = std::function<void(const PresentFrame& frame, ID3D11DeviceContext* context,
                                       ID3D11Texture2D* back_buffer)>;
void set_present_hook(PresentHook hook);

// Shared states alive (a worker holds its own until it has ended).
int32_t presenter_states_alive();

}  // namespace tarnwick::gpu_ui
