/*
 * Shows a pane's recorded drawing through a Direct3D 11 swap chain on a child window laid over the
 * pane. Presenter::paint runs on the pane's thread: it records a frame, sizes the child window and
 * puts the frame in a one-frame slot. A detached worker takes it from there, draws it into a
 * canvas, copies that to the back buffer and presents it. The two threads meet only in the
 * reference-counted Shared state. When the worker cannot make, resize or draw its surface, or
 * loses the device, it sets a flag and posts a message, and paint then returns false so that the
 * pane paints itself.
 */
#include "tarnwick/gpu_ui/presenter.h"

#include <d3d11.h>
#include <dxgi1_2.h>

#include <algorithm>
#include <cwchar>
#include <mutex>
#include <utility>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/gpu_ui/renderer.h"

namespace tarnwick::gpu_ui {

namespace {

constexpr wchar_t kSurfaceClass[] = L"TarnwickGpuSurface";

// Bits that make the worker act as if making the swap chain, drawing or Present had failed, so
// that each give_up path can be run without a broken device.
std::atomic<uint32_t> g_faults{0};
// Counts Shared objects from constructor to destructor, which shows whether a detached worker has
// let go of its state after stop().
std::atomic<int32_t> g_shared_alive{0};
// The tests' hook; held under its lock while it runs, so a hook taken away
// is never called again once set_present_hook returns.
std::mutex g_present_hook_lock;
PresentHook g_present_hook;

HINSTANCE this_module() {
    HMODULE module = nullptr;
    // Looking the module up by the address of surface_window_proc gives the DLL this code is
    // linked into, or the executable. The unchanged reference count means no FreeLibrary is owed.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&surface_window_proc), &module);
    return module;
}

void register_surface_class() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = surface_window_proc;
        wc.hInstance = this_module();
        wc.lpszClassName = kSurfaceClass;
        RegisterClassExW(&wc);
    });
}

// The worker's device objects. Frames are drawn into the canvas, which
// keeps the last shown picture whole (a flip-discard back buffer keeps
// nothing), and the canvas is copied to the back buffer: a frame that
// changed in part draws only that part.
struct SwapChain {
    UiDevice device;
    PanelRenderer renderer;
    ComPtr<IDXGISwapChain1> chain;
    ComPtr<ID3D11Texture2D> back_buffer;
    ComPtr<ID3D11Texture2D> canvas;
    ComPtr<ID3D11RenderTargetView> canvas_target;
    bool canvas_drawn = false;  // the canvas holds a whole frame of this size
    int32_t width = 0, height = 0;

    // Needs a live chain and device. The canvas takes its description from the back buffer because
    // CopyResource demands equal sizes and compatible formats. Clearing canvas_drawn makes the
    // next frame a whole one, as the new texture holds no picture yet.
    bool make_surface_target() {
        canvas_target.reset();
        canvas.reset();
        back_buffer.reset();
        canvas_drawn = false;
        if (FAILED(chain->GetBuffer(0, __uuidof(ID3D11Texture2D), back_buffer.put_void()))) return false;
        D3D11_TEXTURE2D_DESC desc{};
        back_buffer->GetDesc(&desc);
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_RENDER_TARGET;
        desc.CPUAccessFlags = 0;
        desc.MiscFlags = 0;
        if (FAILED(device.device->CreateTexture2D(&desc, nullptr, canvas.put()))) return false;
        return SUCCEEDED(device.device->CreateRenderTargetView(canvas.get(), nullptr, canvas_target.put()));
    }
};

bool create_ui_swap_chain(SwapChain& sc, HWND window, int32_t width, int32_t height) {
    sc.device.context.reset();
    sc.device.device.reset();
    if (g_faults.load() & presenter_fault_swap_chain) return false;
    if (!create_ui_device(false, sc.device) || !sc.renderer.create_pipeline(sc.device.device.get())) return false;
    // A swap chain has to come from the factory behind the device's own adapter, hence the walk
    // from device to adapter to factory.
    ComPtr<IDXGIDevice> dxgi;
    ComPtr<IDXGIAdapter> adapter;
    ComPtr<IDXGIFactory2> factory;
    if (FAILED(sc.device.device->QueryInterface(__uuidof(IDXGIDevice), dxgi.put_void())) ||
        FAILED(dxgi->GetAdapter(adapter.put())) ||
        FAILED(adapter->GetParent(__uuidof(IDXGIFactory2), factory.put_void())))
        return false;
    DXGI_SWAP_CHAIN_DESC1 desc{};
    // A width or height of 0 would tell DXGI to take the window's size, and sc.width would then
    // not match the buffers. A pane of 0 x 0 starts as 1 x 1 and is resized by its first real
    // frame.
    desc.Width = UINT(std::max(width, 1));
    desc.Height = UINT(std::max(height, 1));
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    // The flip model needs at least two buffers, none of them multisampled.
    desc.BufferCount = 2;
    desc.Scaling = DXGI_SCALING_STRETCH;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    desc.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
    if (FAILED(factory->CreateSwapChainForHwnd(sc.device.device.get(), window, &desc, nullptr, nullptr,
                                               sc.chain.put())))
        return false;
    // Keeps DXGI from turning Alt+Enter into a switch to full screen.
    factory->MakeWindowAssociation(window, DXGI_MWA_NO_ALT_ENTER);
    sc.width = int32_t(desc.Width);
    sc.height = int32_t(desc.Height);
    return sc.make_surface_target();
}

// Wine's version when this process runs under wine (its ntdll exports
// wine_get_version), else null.
const char* wine_version() {
    using WineGetVersion = const char*(__cdecl*)();
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return nullptr;
    auto get = reinterpret_cast<WineGetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    return get ? get() : nullptr;
}

// Wine's Direct3D 11 presents through OpenGL, and its X11 driver draws a
// child window's OpenGL frames into an offscreen (XComposite-redirected) X
// window that it copies into the top-level's X window at each swap, where
// they never show: the screen keeps what GDI painted there. The flip and
// blit swap effects alike, with or without WS_CLIPCHILDREN; a top-level
// window's frames do show, but the pane is a child of its host's window.
bool presented_frames_unseen() {
    static const bool unseen = [] {
        const char* wine = wine_version();
        if (wine)
            TW_INFO("gpu ui: under wine {} no frame presented into a child window reaches the screen; the panes paint "
                    "on the CPU (TARNWICK_GPU_UI=1 presents them on the GPU all the same)",
                    wine);
        return wine != nullptr;
    }();
    return unseen;
}

void client_size(HWND window, int32_t& width, int32_t& height) {
    RECT r{};
    GetClientRect(window, &r);
    width = int32_t(r.right - r.left);
    height = int32_t(r.bottom - r.top);
}

}  // namespace

// Held by the Presenter and by the worker's lambda; whichever lets go last frees it. The handles
// and lost_message are set before the worker starts and stay as they are, so only the three
// atomics need synchronising.
struct Presenter::Shared {
    // Owns the frame it points to. Both sides use exchange, so exactly one of them receives a
    // given pointer and has to delete it.
    std::atomic<PresentFrame*> slot{nullptr};
    std::atomic<bool> stop{false};
    std::atomic<bool> lost{false};
    HANDLE wake = nullptr;
    HWND surface = nullptr;
    HWND pane = nullptr;
    UINT lost_message = 0;

    Shared() { ++g_shared_alive; }
    ~Shared() {
        // A frame posted after the worker's last take is still here and is freed with the state.
        delete slot.exchange(nullptr);
        if (wake) CloseHandle(wake);
        --g_shared_alive;
    }
};

namespace {

void give_up(Presenter::Shared& shared) {
    // Set before the message goes out, so a pane that handles the message already sees ready()
    // return false.
    shared.lost.store(true);
    PostMessageW(shared.pane, shared.lost_message, 0, 0);
}

void present_worker(const std::shared_ptr<Presenter::Shared>& shared) {
    auto sc = std::make_unique<SwapChain>();
    int32_t w = 0, h = 0;
    client_size(shared->surface, w, h);
    if (!create_ui_swap_chain(*sc, shared->surface, w, h)) {
        TW_WARN("gpu ui: no swap chain on the pane; it keeps painting itself");
        give_up(*shared);
        return;
    }
    std::unique_ptr<PresentFrame> held;
    for (;;) {
        // stop() sets the flag before it signals the event, so a wake caused by stop() is caught
        // by the check after the wait, before another frame is drawn.
        if (shared->stop.load()) break;
        WaitForSingleObject(shared->wake, INFINITE);
        if (shared->stop.load()) break;
        std::unique_ptr<PresentFrame> frame(shared->slot.exchange(nullptr));
        // One wake can find nothing. If a second post lands after the worker woke but before its
        // exchange, the worker takes the second frame at once, and the second signal then meets an
        // empty slot.
        if (!frame) continue;
        held.reset();
        if (frame->width > 0 && frame->height > 0) {
            if (frame->width != sc->width || frame->height != sc->height) {
                // ResizeBuffers fails while a reference to a back buffer is held, so it is dropped
                // first; the canvas goes too, as it has the old size. The 0 and
                // DXGI_FORMAT_UNKNOWN keep the buffer count and format.
                sc->canvas_target.reset();
                sc->canvas.reset();
                sc->back_buffer.reset();
                sc->device.context->OMSetRenderTargets(0, nullptr, nullptr);
                if (FAILED(sc->chain->ResizeBuffers(0, UINT(frame->width), UINT(frame->height), DXGI_FORMAT_UNKNOWN,
                                                    0)) ||
                    !sc->make_surface_target()) {
                    give_up(*shared);
                    break;
                }
                sc->width = frame->width;
                sc->height = frame->height;
            }
            // Only the changed part over a canvas that holds the frame before.
            const ui::Rect part = sc->canvas_drawn ? frame->changed : ui::Rect{};
            if ((g_faults.load() & presenter_fault_draw) ||
                !sc->renderer.render_frame(sc->device.context.get(), sc->canvas_target.get(), *frame, part)) {
                give_up(*shared);
                break;
            }
            sc->canvas_drawn = true;
            sc->device.context->CopyResource(sc->back_buffer.get(), sc->canvas.get());
            {
                // Runs before Present because a flip-discard back buffer has no defined content
                // afterwards.
                std::lock_guard<std::mutex> hook_lock(g_present_hook_lock);
                if (g_present_hook) g_present_hook(*frame, sc->device.context.get(), sc->back_buffer.get());
            }
            // The interval of 1 waits for the vertical blank. Frames posted meanwhile replace one
            // another in the slot instead of queueing.
            HRESULT hr = sc->chain->Present(1, 0);
            if (g_faults.load() & presenter_fault_device_lost) hr = DXGI_ERROR_DEVICE_REMOVED;
            // Other results, such as DXGI_STATUS_OCCLUDED, leave the loop running.
            if (hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET) {
                TW_WARN("gpu ui: the device was lost; the pane paints itself again");
                give_up(*shared);
                break;
            }
        }
        held = std::move(frame);
    }
    held.reset();
    sc.reset();
}

}  // namespace

// Painting is validated without drawing and erasing is reported as done, so GDI does not cover the
// presented picture. HTTRANSPARENT hands mouse input to the pane underneath.
LRESULT CALLBACK surface_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_PAINT:
        ValidateRect(window, nullptr);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_NCHITTEST:
        return HTTRANSPARENT;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

Presenter::~Presenter() { stop(); }

// True means that the worker was launched, not that a swap chain exists; a later failure arrives
// as lost_message. Once started, further calls only report ready(). The calling thread owns the
// child window, and DestroyWindow works only on that thread, so stop() and the destructor belong
// there too.
bool Presenter::start(HWND pane, UINT lost_message) {
    if (shared_) return ready();
    register_surface_class();
    int32_t w = 0, h = 0;
    client_size(pane, w, h);
    surface_ = CreateWindowExW(WS_EX_NOPARENTNOTIFY, kSurfaceClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, w, h, pane,
                               nullptr, this_module(), nullptr);
    if (!surface_) return false;
    auto shared = std::make_shared<Shared>();
    shared->surface = surface_;
    shared->pane = pane;
    shared->lost_message = lost_message;
    shared->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    auto forget_surface = [&] {
        DestroyWindow(surface_);
        surface_ = nullptr;
        return false;
    };
    if (!shared->wake) return forget_surface();
    // The lambda copies the shared pointer, so the state outlives this Presenter while the worker
    // finishes. shared_ is set only after a successful launch.
    if (!tarnwick::run_detached([shared] { present_worker(shared); })) return forget_surface();
    shared_ = std::move(shared);
    return true;
}

bool Presenter::ready() const { return shared_ && !shared_->lost.load(); }

// Until a frame of the new size is presented, DXGI_SCALING_STRETCH stretches the last one over the
// resized window.
void Presenter::fit_surface(int32_t width, int32_t height) {
    if (!surface_) return;
    int32_t w = 0, h = 0;
    client_size(surface_, w, h);
    if (w == width && h == height) return;
    SetWindowPos(surface_, HWND_TOP, 0, 0, width, height, SWP_NOACTIVATE);
}

void Presenter::post_frame(std::unique_ptr<PresentFrame> frame) {
    if (!shared_ || !frame) return;
    frame->prepare(store_);
    // A frame the worker never took is replaced: what it changed must be
    // drawn by this one. Only this thread fills the slot, so once emptied
    // here it stays empty until the exchange below.
    if (std::unique_ptr<PresentFrame> dropped{shared_->slot.exchange(nullptr)})
        frame->changed = changed_over(*frame, *dropped);
    // The frame is in the slot before the event is signalled, so the woken worker finds it.
    delete shared_->slot.exchange(frame.release());
    SetEvent(shared_->wake);
}

// Does not wait for the worker, which ends its current frame and leaves on its own reference. Both
// members are cleared, so a second call does nothing.
void Presenter::stop() {
    if (shared_) {
        shared_->stop.store(true);
        SetEvent(shared_->wake);
        shared_.reset();
    }
    if (surface_) {
        DestroyWindow(surface_);
        surface_ = nullptr;
    }
}

GpuUiChoice gpu_ui_choice() {
    wchar_t value[8] = {};
    // Returns 0 for an unset or empty variable, the length when the value fits, and the needed
    // size otherwise. "0" gives cpu, "force" gives forced and "1" gives gpu.
    const DWORD n = GetEnvironmentVariableW(L"TARNWICK_GPU_UI", value, 8);
    if (n == 0) return presented_frames_unseen() ? GpuUiChoice::cpu : GpuUiChoice::gpu;
    // A value too long for the buffer is not one of the two words.
    if (n >= 8) return GpuUiChoice::gpu;
    if (value[0] == L'0') return GpuUiChoice::cpu;
    if (std::wcscmp(value, L"force") == 0) return GpuUiChoice::forced;
    return GpuUiChoice::gpu;
}

// False asks the caller to paint the pane itself. `started` belongs to the caller and is set
// before start(), so a failed start is not tried again at each paint.
bool Presenter::paint(uint8_t& started, HWND pane, UINT lost_message, ui::Color background, const Painter& painter) {
    const GpuUiChoice choice = gpu_ui_choice();
    if (choice == GpuUiChoice::cpu) return false;
    if (choice != GpuUiChoice::forced && !IsWindowVisible(pane)) return false;
    if (!started) {
        started = 1;
        if (!start(pane, lost_message)) return false;
    }
    if (!ready()) return false;
    int32_t w = 0, h = 0;
    client_size(pane, w, h);
    // An empty pane has nothing to show, so it counts as painted and no frame is posted.
    if (w <= 0 || h <= 0) return true;
    auto frame = new_present_frame();
    frame->width = w;
    frame->height = h;
    frame->background = background;
    frame->text_margin = ui::text_margin();
    ui::Canvas canvas = ui::Canvas::recording(&frame->list, w, h);
    ui::PaintOutput out;
    if (painter) painter(canvas, out);
    frame->runs = std::move(out.runs);
    // Each run is placed at the end of the command list: with 12 commands and 3 runs the positions
    // are 12, 12, 12.
    frame->run_positions.assign(frame->runs.size(), uint32_t(frame->list.commands.size()));
    fit_surface(w, h);
    post_frame(std::move(frame));
    return true;
}

void set_presenter_faults(uint32_t faults) { g_faults.store(faults); }
void set_present_hook(PresentHook hook) {
    // Declared outside the locked block so that the old hook is destroyed after the lock is
    // released. A hook must not call this function, as the worker holds the same non-recursive
    // mutex while the hook runs.
    PresentHook old;
    {
        std::lock_guard<std::mutex> l(g_present_hook_lock);
        old = std::exchange(g_present_hook, std::move(hook));
    }
}
int32_t presenter_states_alive() { return g_shared_alive.load(); }

}  // namespace tarnwick::gpu_ui
