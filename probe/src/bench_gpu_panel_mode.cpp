// --bench --gpu-panel: what a full-screen panel costs to show each way. A
// 1920 x 1080 window holds a panel of 200 widgets (buttons, sliders,
// toggles, labels); the CPU path paints it into a BGRA buffer, letters its
// text and blits it; the GPU path records it, posts it to the presenter and
// counts the frames the worker presents. The renderer alone (record, draw
// into an off-screen target, wait for the GPU) shows what presenting adds.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "probe.h"
#include "tarnwick/gpu_ui/presenter.h"
#include "tarnwick/gpu_ui/renderer.h"
#include "tarnwick/panel_text/panel_text.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/layout.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/widget.h"

namespace tarnwick::probe {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kW = 1920, kH = 1080;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Fifty rounds of four widgets give the 200, and the row wraps them across the window. Ids run
// 100-149, 200-249 and 300-349, so no two widgets given one share it. Layout happens once here;
// the CPU, presenter and renderer timings then paint this same tree.
void build_panel(ui::WidgetRoot& root) {
    auto row = std::make_unique<ui::Row>();
    row->wrap = true;
    row->pad_left = row->pad_top = row->pad_right = row->pad_bottom = 12;
    row->gap = 10;
    for (int i = 0; i < 50; ++i) {
        auto* b = row->add(std::make_unique<ui::Button>());
        b->id = 100 + i;
        // The letter wraps after Z: i = 27 gives "Button B".
        b->text = u"Button " + std::u16string(1, char16_t(u'A' + i % 26));
        b->fixed_width = 140;
        auto* s = row->add(std::make_unique<ui::Slider>());
        s->id = 200 + i;
        s->label = u"Exposure";
        // Values cycle through 0.0 to 0.9, so i = 37 gives 0.7 and neighbouring sliders differ.
        s->value = float(i % 10) / 10.0f;
        s->fixed_width = 420;
        auto* t = row->add(std::make_unique<ui::Toggle>());
        t->id = 300 + i;
        t->label = u"Show grid";
        t->on = i % 2 == 0;
        t->fixed_width = 200;
        auto* l = row->add(std::make_unique<ui::Label>());
        l->text = u"Frame " + std::u16string(1, char16_t(u'0' + i % 10)) + u" of the session";
        l->fixed_width = 220;
    }
    // The root takes ownership of the row and, through it, of the widgets, and must hold the tree
    // before layout is asked for.
    root.set_root(std::move(row));
    root.layout({0, 0, kW, kH});
}

LRESULT CALLBACK window_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

// Drains what is queued for this thread's windows and returns without blocking, so it can sit
// inside a timed loop.
void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

}  // namespace

int bench_gpu_panel_mode(int argc, char** argv) {
    int frames = 300;
    // Options start at argv[3], and the loop bound guarantees that a value follows. Text that is
    // no number reads as 0 and is raised to 10, the least count run.
    for (int i = 3; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(10, std::atoi(argv[i + 1]));

    panel_text::start_panel_text();
    if (!panel_text::wait_for_panel_text(60000)) {
        std::fprintf(stderr, "--bench --gpu-panel: %s\n", panel_text::panel_text_failure().c_str());
        return 1;
    }
    // Measure and margin are set before build_panel lays the tree out. The margin of 2 must agree
    // with the 2 handed to letter_text_run and with text_margin in the renderer-alone frames.
    ui::set_canvas_text_measure(panel_text::measure_panel_text);
    ui::set_text_margin(2);

    WNDCLASSW wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TarnwickProbeGpuPanel";
    RegisterClassW(&wc);
    // A popup without a border has a client area equal to its full size, so the panel gets exactly
    // kW x kH pixels.
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"gpu panel", WS_POPUP | WS_VISIBLE, 0, 0, kW, kH, nullptr,
                                  nullptr, wc.hInstance, nullptr);
    if (!window) {
        std::fprintf(stderr, "--bench --gpu-panel: no window (GetLastError %lu)\n", GetLastError());
        return 1;
    }
    ui::WidgetRoot root;
    build_panel(root);
    const ui::Color background{30, 32, 38, 1};
    // Holds the root by reference, so the root must outlive the presenter's use of it.
    auto painter = [&](ui::Canvas& canvas, ui::PaintOutput& out) { root.paint(canvas, out); };

    // CPU: paint, letter, blit.
    std::vector<uint8_t> pixels(size_t(kW) * kH * 4);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
    bmi.bmiHeader.biWidth = kW;
    // A negative height makes the bitmap top-down: the first row of the buffer is the top row on
    // screen. A positive one would show the panel upside down.
    bmi.bmiHeader.biHeight = -kH;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    HDC dc = GetDC(window);
    size_t commands = 0, runs = 0;
    auto cpu_frame = [&] {
        // The buffer is reused, so it is refilled every frame; otherwise widgets would blend over
        // the previous picture. Bytes go in B, G, R, A order, with alpha fixed at 255.
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = background.b;
            pixels[i + 1] = background.g;
            pixels[i + 2] = background.r;
            pixels[i + 3] = 255;
        }
        ui::Canvas canvas = ui::Canvas::over(pixels.data(), kW, kH);
        ui::PaintOutput out;
        root.paint(canvas, out);
        // Painting returns text as runs instead of pixels, so lettering follows the paint and
        // lands on top of the widgets.
        for (const ui::TextRun& run : out.runs) panel_text::letter_text_run(canvas, run, 2);
        runs = out.runs.size();
        SetDIBitsToDevice(dc, 0, 0, kW, kH, 0, 0, 0, kH, pixels.data(), &bmi, DIB_RGB_COLORS);
    };
    // One frame outside the clock absorbs first-use costs and sets the run count printed at the
    // end.
    cpu_frame();
    // The CPU path gets a fifth of the frames: 300 gives 60, while 40 would give 8 and is raised
    // to 10.
    const int cpu_frames = std::max(frames / 5, 10);
    auto t0 = Clock::now();
    for (int i = 0; i < cpu_frames; ++i) {
        cpu_frame();
        pump();
    }
    const double cpu_fps = cpu_frames / seconds_since(t0);
    ReleaseDC(window, dc);

    // GPU: each frame waits for its present (lock step), then posting as
    // fast as the UI thread records (latest wins).
    std::atomic<int64_t> presented{0};
    // The hook refers to locals of this function, so it must be cleared before they go. The count
    // is atomic because this thread polls it while frames are being presented; the command count
    // is stored before the increment that announces the frame.
    gpu_ui::set_present_hook([&](const gpu_ui::PresentFrame& f, ID3D11DeviceContext*, ID3D11Texture2D*) {
        commands = f.list.commands.size();
        ++presented;
    });
    gpu_ui::Presenter presenter;
    uint8_t started = 0;
    if (!presenter.paint(started, window, WM_APP + 1, background, painter)) {
        std::fprintf(stderr, "--bench --gpu-panel: the presenter did not start\n");
        return 1;
    }
    // Waits until the count reaches n, 30 seconds pass or the presenter is no longer ready. The
    // final comparison tells success from the other two. Messages are pumped meanwhile so the
    // window stays responsive.
    auto wait_for = [&](int64_t n) {
        const auto limit = Clock::now() + std::chrono::seconds(30);
        while (presented.load() < n && Clock::now() < limit && presenter.ready()) {
            pump();
            Sleep(0);
        }
        return presented.load() >= n;
    };
    // Waiting for the first frame here keeps the presenter's start out of both rates below.
    if (!wait_for(1)) {
        std::fprintf(stderr, "--bench --gpu-panel: no frame was presented\n");
        return 1;
    }
    t0 = Clock::now();
    for (int i = 0; i < frames; ++i) {
        // Read before posting: a count read afterwards could already include the new frame, and
        // the wait would then be for one that nobody posted. With 7 presented, the loop waits for
        // 8.
        const int64_t before = presented.load();
        presenter.paint(started, window, WM_APP + 1, background, painter);
        if (!wait_for(before + 1)) break;
    }
    const double lockstep_fps = double(frames) / seconds_since(t0);
    const int64_t before = presented.load();
    t0 = Clock::now();
    int posted = 0;
    // This phase runs for a fixed time, not a fixed number of frames. Posts may outnumber
    // presents: 900 posts and 180 presents in 3 seconds would print 60 presented and 300 posted
    // per second.
    while (seconds_since(t0) < 3.0) {
        presenter.paint(started, window, WM_APP + 1, background, painter);
        ++posted;
        pump();
    }
    const double elapsed = seconds_since(t0);
    const double stream_fps = double(presented.load() - before) / elapsed;
    // The order matters: the presenter stops first, then the hook is cleared, and the window it
    // was given goes last.
    presenter.stop();
    Sleep(200);
    gpu_ui::set_present_hook(nullptr);
    DestroyWindow(window);

    // The renderer alone on a device of its own.
    double render_fps = 0;
    {
        gpu_ui::UiDevice device;
        gpu_ui::PanelRenderer renderer;
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = kW;
        desc.Height = kH;
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.BindFlags = D3D11_BIND_RENDER_TARGET;
        ComPtr<ID3D11Texture2D> texture;
        ComPtr<ID3D11RenderTargetView> target;
        ComPtr<ID3D11Query> done;
        // An event query signals once the GPU has finished the commands issued before its End
        // call.
        D3D11_QUERY_DESC query{D3D11_QUERY_EVENT, 0};
        // The chain stops at the first step that fails; the block is then skipped and the rate
        // prints as 0.0.
        if (gpu_ui::create_ui_device(false, device) && renderer.create_pipeline(device.device.get()) &&
            SUCCEEDED(device.device->CreateTexture2D(&desc, nullptr, texture.put())) &&
            SUCCEEDED(device.device->CreateRenderTargetView(texture.get(), nullptr, target.put())) &&
            SUCCEEDED(device.device->CreateQuery(&query, done.put()))) {
            // The store lives outside the lambda, so whatever prepare keeps in it carries over
            // from frame to frame.
            gpu_ui::PictureStore store;
            auto one = [&] {
                auto frame = gpu_ui::new_present_frame();
                frame->width = kW;
                frame->height = kH;
                frame->background = background;
                frame->text_margin = 2;
                // This canvas records commands into the frame's list rather than writing pixels,
                // and the list is complete once paint returns.
                ui::Canvas canvas = ui::Canvas::recording(&frame->list, kW, kH);
                ui::PaintOutput out;
                root.paint(canvas, out);
                frame->runs = std::move(out.runs);
                // Sized from the frame's runs, so it must follow the move above. Every run gets
                // the final command count, one past the last command: after 400 commands each
                // position is 400, which places text after the shapes as on the CPU path.
                frame->run_positions.assign(frame->runs.size(), uint32_t(frame->list.commands.size()));
                frame->prepare(store);
                renderer.render_frame(device.context.get(), target.get(), *frame);
                // End marks the point to wait for. GetData with flags 0 also flushes the context,
                // so the queued work is submitted and the loop can finish.
                device.context->End(done.get());
                BOOL finished = FALSE;
                while (device.context->GetData(done.get(), &finished, sizeof(finished), 0) != S_OK) Sleep(0);
            };
            // An untimed frame first, so the first draw's set-up stays out of the rate.
            one();
            t0 = Clock::now();
            for (int i = 0; i < frames; ++i) one();
            render_fps = frames / seconds_since(t0);
        }
    }

    // The command count comes from the last frame the present hook saw, the run count from the CPU
    // path.
    std::printf("panel: 1920 x 1080, 200 widgets, %zu draw commands, %zu text runs\n", commands, runs);
    std::printf("cpu painter (paint, letter, blit):        %8.1f frames/s\n", cpu_fps);
    std::printf("gpu renderer alone (draw, wait for it):   %8.1f frames/s\n", render_fps);
    std::printf("gpu presenter, one frame at a time:       %8.1f frames/s\n", lockstep_fps);
    std::printf("gpu presenter, posting continuously:      %8.1f frames/s presented (%.1f posted/s)\n", stream_fps,
                posted / elapsed);
    return 0;
}

}  // namespace tarnwick::probe
