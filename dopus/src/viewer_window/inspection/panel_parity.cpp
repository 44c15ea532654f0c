/*
 * Renders the same pane twice, once through the GPU renderer off screen and once through the CPU
 * paint into the window's own pane surface, then compares the two pictures pixel by pixel. Both
 * are cut to the client size and copied into buffers of equal layout, so one index addresses the
 * same pixel in each. The differences, their place and the timings go into the caller's record by
 * byte offset, and a stem in that record also gets both pictures written to files.
 */
#include "viewer_window/inspection/panel_parity.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tarnwick/gpu_ui/renderer.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer/inspection_records.h"
#include "viewer_window/paint/gpu_frames.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/pane/panel_raster.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {
namespace {

namespace pp = panel_parity;

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Copies bytes, so the offset need not be aligned for T. The explicit template argument at each
// call fixes how many bytes are written.
template <typename T>
void put(uint8_t* record, uint32_t offset, T value) {
    std::memcpy(record + offset, &value, sizeof value);
}

// The record's stem, up to its terminator within the field.
std::wstring stem_of(const uint8_t* record) {
    std::wstring stem;
    // The bound ends the read at the field's edge when all its units are used and no terminator is
    // present.
    for (uint32_t i = 0; i < pp::kStemUnits; ++i) {
        uint16_t unit = 0;
        std::memcpy(&unit, record + pp::kStem + i * 2, 2);
        if (unit == 0) break;
        stem.push_back(wchar_t(unit));
    }
    return stem;
}

// The first `height` rows of a picture `width` wide.
std::vector<uint8_t> top_rows(const uint8_t* pixels, int32_t width, int32_t height) {
    // Assumes four bytes a pixel and no padding between rows: 100 by 50 copies 20000 bytes, which
    // the source must hold.
    return std::vector<uint8_t>(pixels, pixels + size_t(width) * size_t(height) * 4);
}

}  // namespace

LRESULT check_panel_parity(ViewerState& s, HWND window, void* record_ptr) {
    auto* record = static_cast<uint8_t*>(record_ptr);
    // A comparison that cannot run says so in the record too: a caller
    // reusing a record must not read the previous answer's 1.
    put<uint8_t>(record, pp::kResult, 0);
    int32_t width = 0, height = 0;
    if (!client_size(window, width, height)) return 0;

    // The GPU frame, drawn off screen on a device of the check's own: the
    // presenter's worker keeps its device to itself.
    const auto frame_start = std::chrono::steady_clock::now();
    std::unique_ptr<gpu_ui::PresentFrame> frame = build_pane_frame(s, window, width, height, GetTickCount64());
    // Covers building the frame only; device creation and the off-screen drawing come later and
    // are not counted.
    const double frame_ms = ms_since(frame_start);
    // The width must match exactly because it is the row stride below, while surplus rows are
    // simply cut off.
    if (!frame || frame->width != width || frame->height < height) return 0;
    gpu_ui::UiDevice device;
    gpu_ui::PanelRenderer renderer;
    if (!gpu_ui::create_ui_device(false, device) || !renderer.create_pipeline(device.device.get())) return 0;
    const std::vector<uint8_t> drawn =
        gpu_ui::render_off_screen(device.device.get(), device.context.get(), renderer, *frame);
    if (drawn.size() < size_t(width) * size_t(height) * 4) return 0;
    const std::vector<uint8_t> gpu = top_rows(drawn.data(), width, height);

    // The CPU frame in the window's own pane context, as a paint makes it.
    const auto cpu_start = std::chrono::steady_clock::now();
    if (!compose_pane_frame(s, window, width, height, GetTickCount64())) return 0;
    // GDI may batch drawing calls, so they must be finished before the surface's bits are read
    // directly.
    GdiFlush();
    const double cpu_ms = ms_since(cpu_start);
    const DibSurface& surface = s.pane_dcs[0];
    if (!surface.bits || surface.width != width || surface.height != height) return 0;
    const std::vector<uint8_t> cpu = top_rows(static_cast<const uint8_t*>(surface.bits), width, height);

    uint64_t sum = 0;
    int32_t largest = 0, at_x = 0, at_y = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
            // The fourth byte of each pixel is left out of the comparison.
            for (size_t c = 0; c < 3; ++c) {
                const int32_t d = std::abs(int32_t(gpu[i + c]) - int32_t(cpu[i + c]));
                sum += uint64_t(d);
                // Being strict, this keeps the first pixel in row order among equals; identical
                // pictures leave 0 at 0,0.
                if (d > largest) {
                    largest = d;
                    at_x = x;
                    at_y = y;
                }
            }
        }
    const double compared = double(width) * double(height) * 3;
    put<uint8_t>(record, pp::kResult, 1);
    // Scaled to 0 to 1, unlike the largest difference, which stays in byte steps: a 2 by 1 picture
    // has 6 channels, so a sum of 306 gives 51, then 0.2.
    put<double>(record, pp::kMeanDiff, double(sum) / compared / 255.0);
    put<int32_t>(record, pp::kMaxDiff, largest);
    put<int32_t>(record, pp::kMaxAt, at_x);
    put<int32_t>(record, pp::kMaxAt + 4, at_y);
    put<int32_t>(record, pp::kCompared, width);
    put<int32_t>(record, pp::kCompared + 4, height);
    put<double>(record, pp::kFrameMs, frame_ms);
    put<double>(record, pp::kCpuMs, cpu_ms);
    put<PanelPaintStatistics>(record, pp::kStatistics, panel_statistics());
    if (const std::wstring stem = stem_of(record); !stem.empty()) {
        write_file_atomic(stem + L".gpu.bgra", gpu, true);
        write_file_atomic(stem + L".cpu.bgra", cpu, true);
    }
    return 1;
}

}  // namespace tarnwick::dopus
