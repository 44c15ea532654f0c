// --bench --composite --image PATH...: the CPU path that shows a picture in
// a pane. Each image is decoded once, then exposed, tone-mapped and panned
// into full-HD and 4K panes twenty times while the view moves three image
// pixels a frame: the time per frame, per pane pixel and the frame rate.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "probe.h"
#include "probe_shared.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/image/image_view.h"
#include "tarnwick/platform/mapped_file.h"

namespace tarnwick::probe {
namespace {

using Clock = std::chrono::steady_clock;
// The three low bytes are equal, so the fill is the same grey whichever of them is read as red or
// blue.
constexpr uint32_t background = 0xFF202020u;
constexpr uint32_t pane_sizes[2][2] = {{1920, 1080}, {3840, 2160}};
constexpr int timed_frames = 20;

void composite_image(const std::string& path) {
    const std::wstring wide = widen(path);
    // An empty widened path becomes a failed result, so one check below covers both a bad path and
    // a failed open. The mapping is declared before the decoded image and therefore outlives it.
    Result<platform::MappedFile> file =
        wide.empty() ? Result<platform::MappedFile>::failure("not UTF-8") : platform::MappedFile::open(wide.c_str());
    if (!file.ok()) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return;
    }
    ImageDecoderRegistry registry;
    register_default_image_decoders(registry);
    DecodeOutcome decoded = registry.decode(file.value().bytes());
    if (!decoded.ok()) {
        std::fprintf(stderr, "cannot decode %s: %.*s\n", path.c_str(), int(decoded.error().size()),
                     decoded.error().data());
        return;
    }
    const Image& image = decoded.value();
    std::printf("\n=== %s (%ux%u) ===\n", path.c_str(), image.width, image.height);
    std::printf("%-12s %10s %12s %12s\n", "pane", "ms/frame", "ns/pixel", "fps");
    ExposureState exposure;
    exposure.ev = 0;
    exposure.tonemap_op = 2;
    exposure.gamma = 2.2f;
    exposure.channel_view = 0;
    for (const auto& size : pane_sizes) {
        const uint32_t w = size[0], h = size[1];
        View2D view = fit_view(image, w, h);
        // This untimed render proves the pane yields pixels and keeps any first-call cost outside
        // the clock. An empty result skips only this pane size.
        if (render_view(image, exposure, view, w, h, background).empty()) {
            std::fputs("composite produced nothing\n", stderr);
            continue;
        }
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < timed_frames; ++i) {
            // Panning comes before the render, so no timed frame repeats the view already drawn
            // above.
            view.x += 3;
            if (render_view(image, exposure, view, w, h, background).empty()) break;
        }
        const double t =
            double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count()) / 1e6 / timed_frames;
        char label[32];
        std::snprintf(label, sizeof label, "%ux%u", w, h);
        // With t at 25 ms, a 1920x1080 pane has 2,073,600 pixels, which gives 12.06 ns per pixel
        // and 40 fps. A t of zero prints 0 fps instead of dividing by it.
        std::printf("%-12s %10.1f %12.2f %12.1f\n", label, t, t * 1e6 / (double(w) * h), t > 0 ? 1000.0 / t : 0.0);
    }
    std::fflush(stdout);
}

}  // namespace

int bench_composite_mode(int argc, char** argv) {
    std::vector<std::string> images;
    // Options start after the two mode words. The bound i + 1 < argc guarantees a value to read,
    // so a trailing --image is ignored, as are unknown words.
    for (int i = 3; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--image") == 0) images.emplace_back(argv[++i]);
    if (argc <= 3 || images.empty()) {
        std::fputs("--bench --composite needs at least one --image <path>\n", stderr);
        return 2;
    }
    // A file that can't be read or decoded is reported on stderr and the next one still runs; the
    // exit code stays 0.
    for (const std::string& path : images) composite_image(path);
    return 0;
}

}  // namespace tarnwick::probe
