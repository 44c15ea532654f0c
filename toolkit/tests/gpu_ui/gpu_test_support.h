// Helpers of the device tests: an off-screen target, the read-back of a
// texture through a staging copy (X screenshots never show Direct3D
// output), the CPU painter's picture of the same frame, and the comparison.
#pragma once

#include <d3d11.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tarnwick/base/com_ptr.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/gpu_ui/present_frame.h"
#include "tarnwick/gpu_ui/renderer.h"
#include "tarnwick/panel_text/panel_text.h"

namespace tarnwick::gpu_ui::testing {

using gpu_ui::read_back_texture;
using gpu_ui::render_off_screen;

inline std::vector<uint8_t> read_back(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Texture2D* texture) {
    return read_back_texture(device, context, texture);
}

// The CPU path's picture of a frame: background, the commands replayed,
// then every run lettered after the commands that precede it.
inline std::vector<uint8_t> cpu_picture(const PresentFrame& frame) {
    std::vector<uint8_t> px(size_t(frame.width) * size_t(frame.height) * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = frame.background.b;
        px[i + 1] = frame.background.g;
        px[i + 2] = frame.background.r;
        px[i + 3] = 255;
    }
    ui::Canvas canvas = ui::Canvas::over(px.data(), frame.width, frame.height);
    ui::DrawList part;
    part.ramp = frame.list.ramp;
    size_t next = 0;
    auto letter_up_to = [&](size_t i) {
        for (size_t r = 0; r < frame.runs.size(); ++r)
            if ((r < frame.run_positions.size() ? frame.run_positions[r] : 0) == i)
                panel_text::letter_text_run(canvas, frame.runs[r], frame.text_margin);
    };
    for (; next < frame.list.commands.size(); ++next) {
        letter_up_to(next);
        part.commands.assign(1, frame.list.commands[next]);
        canvas.replay(part);
    }
    for (size_t r = 0; r < frame.runs.size(); ++r)
        if ((r < frame.run_positions.size() ? frame.run_positions[r] : 0) >= frame.list.commands.size())
            panel_text::letter_text_run(canvas, frame.runs[r], frame.text_margin);
    return px;
}

struct Difference {
    int32_t largest = 0;     // largest difference of one channel
    int64_t over = 0;        // pixels with a channel more than `tolerance` off
    int32_t x = -1, y = -1;  // the first such pixel
};

inline Difference compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t width,
                          int32_t tolerance) {
    Difference d;
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
        int32_t worst = 0;
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int32_t(a[i + size_t(c)]) - b[i + size_t(c)]));
        d.largest = std::max(d.largest, worst);
        if (worst > tolerance) {
            if (d.over == 0) {
                d.x = int32_t((i / 4) % size_t(width));
                d.y = int32_t((i / 4) / size_t(width));
            }
            ++d.over;
        }
    }
    return d;
}

// With TW_GPU_PNG_DIR set, writes both pictures there as <name>_cpu.png
// and <name>_gpu.png, to look at a mismatch.
inline void write_pair(const char* name, const std::vector<uint8_t>& cpu, const std::vector<uint8_t>& gpu,
                       int32_t width, int32_t height) {
    const char* dir = std::getenv("TW_GPU_PNG_DIR");
    if (!dir) return;
    const std::vector<uint8_t>* pictures[2] = {&cpu, &gpu};
    const char* suffix[2] = {"_cpu.png", "_gpu.png"};
    for (int i = 0; i < 2; ++i) {
        const auto png = encode_png(*pictures[i], width, height, png_alpha_opaque);
        const std::string path = std::string(dir) + "/" + name + suffix[i];
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(png.data(), 1, png.size(), f);
            std::fclose(f);
        }
    }
}

}  // namespace tarnwick::gpu_ui::testing
