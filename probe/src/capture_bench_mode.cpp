// --capture-bench MODEL DIR [--frames N]: a capture end to end. A 1920 x
// 1080 still of the model through the render helper, written as still.png;
// then a turntable of N frames (default 300) at 512 x 512, rendered once and
// encoded by the movie writer as turntable.gif and turntable.png (APNG),
// with the MP4 encoder probe's answer and the time of each step. The files
// take the next free name when one is there already.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model_source.h"
#include "probe.h"
#include "probe_shared.h"
#include "tarnwick/base/files.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/platform/render_service.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/viewer_records/capture/movie_writer.h"

namespace tarnwick::probe {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* usage = "usage: tarnwick_probe --capture-bench <model> <dir> [--frames N]\n";
constexpr float field_of_view = 0.6981317f;  // 40 degrees

// Reads the clock once and keeps whole microseconds, which leaves three decimals of a millisecond.
double ms_since(Clock::time_point t) {
    return double(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t).count()) / 1000.0;
}

// Flushed at once, so each step's time appears before the next, possibly long, step begins.
void timing(const char* what, double ms) {
    std::printf("%-34s %10.1f ms\n", what, ms);
    std::fflush(stdout);
}

// One movie of the frames through the movie writer; the name written, or
// empty with the writer's error printed.
std::filesystem::path encode_movie(dopus::RecordFormat kind, const std::vector<std::vector<uint8_t>>& frames,
                                   uint32_t size, const std::filesystem::path& output) {
    dopus::MovieWriter writer(kind, size, size, 24, 0);
    // The writer is given the target twice, once complete and once without its extension:
    // dir/turntable.gif and dir/turntable.
    std::filesystem::path base = output;
    base.replace_extension();
    // finish() wants a cancel flag; this one is constant and false, so the encode runs to its end.
    const std::atomic<bool> cancel{false};
    // ok carries the first failure through: a failed start adds no frames, a failed frame ends the
    // loop, and finish() runs only if everything before it succeeded.
    bool ok = writer.start(output, base);
    for (size_t i = 0; ok && i < frames.size(); ++i) ok = writer.add_frame(frames[i]);
    ok = ok && writer.finish(cancel);
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", narrow(output.wstring()).c_str(),
                     writer.error() ? narrow(writer.error()).c_str() : "not written");
        return {};
    }
    // The writer is asked for the path because the file may have taken another name than the one
    // requested.
    return writer.written_path();
}

}  // namespace

int capture_bench_mode(int argc, char** argv) {
    // The model and the folder are required; options are read from index 4 on.
    if (argc < 4) {
        std::fputs(usage, stderr);
        return 2;
    }
    const char* model_path = argv[2];
    const std::filesystem::path dir = std::filesystem::path(widen(argv[3]));
    uint32_t frame_count = 300;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            // Text that is not a number parses as 0 and is refused by the range check, like a
            // negative count. The upper bound also keeps the conversion to uint32_t exact.
            const long n = std::strtol(argv[++i], nullptr, 10);
            if (n < 1 || n > 100000) {
                std::fputs("--frames must be 1 to 100000\n", stderr);
                return 2;
            }
            frame_count = uint32_t(n);
        } else if (std::strcmp(argv[i], "--log") != 0) {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    // The probe is asked first: its answer comes while the rest runs.
    dopus::Mp4Writer::probe_async();

    const Clock::time_point t_read = Clock::now();
    Result<std::vector<uint8_t>> bytes = read_file(std::filesystem::path(widen(model_path)));
    if (!bytes.ok()) {
        std::fprintf(stderr, "cannot read %s\n", model_path);
        return 1;
    }
    Result<Scene> decoded = decode_model(bytes.value(), model_folder(model_path), true, 0, path_extension(model_path));
    if (!decoded.ok()) {
        // The error is printed by its length, so it needs no terminating zero.
        std::fprintf(stderr, "mesh decode failed: %.*s\n", int(decoded.error().size()), decoded.error().data());
        return 1;
    }
    // A reference into decoded, which therefore has to stay alive and unmoved until the last frame
    // is rendered.
    const Scene& scene = decoded.value();
    timing("read and decode", ms_since(t_read));

    // One service renders the still and the turntable. From here on, a return has to destroy it
    // first, as the failure branches below do.
    std::unique_ptr<platform::RenderService> service = platform::RenderService::create();
    const bool z_up = scene.z_up != 0;

    // The still: rendered, encoded, written.
    const Clock::time_point t_still = Clock::now();
    // The aspect has to match the 1920 x 1080 passed to the render, or the picture would be
    // stretched.
    const Camera still_camera = frame_bounds_default(scene.bounds, z_up, 1920.0f / 1080.0f, field_of_view, 0);
    std::vector<uint8_t> still = service->render_default_rig(scene, still_camera, bench_render_settings(1920, 1080, 0),
                                                             1920, 1080, nullptr, nullptr);
    if (still.empty()) {
        // The reason is read before the service is destroyed, so that it is still the one for this
        // render.
        std::fprintf(stderr, "refused: %s\n", platform::RenderService::last_refusal_reason().c_str());
        platform::destroy_render_service(std::move(service));
        return 1;
    }
    // The returned path is the name really used, which may differ from still.png; empty means that
    // nothing was written. Encoding and writing fall inside the still's time.
    const std::filesystem::path still_path =
        dopus::write_movie_file(dir / "still.png", encode_png(still, 1920, 1080, png_alpha_opaque));
    if (still_path.empty()) {
        std::fprintf(stderr, "still.png could not be written in %s\n", argv[3]);
        platform::destroy_render_service(std::move(service));
        return 1;
    }
    timing("still 1920x1080 end to end", ms_since(t_still));
    std::printf("still: %s\n", narrow(still_path.wstring()).c_str());

    // The turntable, rendered once for both encoders.
    const uint32_t size = 512;
    std::vector<std::vector<uint8_t>> frames;
    // The frames are all kept in memory so both encoders read the same pixels and neither pays for
    // rendering. A frame is 512 x 512 x 4 bytes, or 1 MiB, so the default 300 take about 300 MiB.
    frames.reserve(frame_count);
    const Clock::time_point t_render = Clock::now();
    for (uint32_t i = 0; i < frame_count; ++i) {
        OrbitPose pose;
        // The turn is added to the pose's default yaw. With 300 frames a step is 1.2 degrees and
        // the last frame stands at 358.8, so the loop closes without showing the first view twice.
        // The product is a double before the division, so no step is lost to integer rounding.
        pose.yaw += float(2.0 * 3.14159265358979323846 * i / frame_count);
        const Camera camera = fit_camera_to_bounds(scene.bounds, z_up, 1.0f, pose, field_of_view, 0);
        std::vector<uint8_t> pixels = service->render_default_rig(scene, camera, bench_render_settings(size, size, 0),
                                                                  size, size, nullptr, nullptr, platform::Render_Pane);
        // A buffer shorter than 1,048,576 bytes counts as refused, not just an empty one, so the
        // encoders get complete frames.
        if (pixels.size() < size_t(size) * size * 4) {
            std::fprintf(stderr, "frame %u refused: %s\n", i, platform::RenderService::last_refusal_reason().c_str());
            platform::destroy_render_service(std::move(service));
            return 1;
        }
        frames.push_back(std::move(pixels));
    }
    // Encoding needs no renderer, so the service goes first. The turntable's clock is read after
    // this and includes the shutdown.
    platform::destroy_render_service(std::move(service));
    std::printf("turntable: %u frames of %ux%u\n", frame_count, size, size);
    timing("turntable render", ms_since(t_render));

    int rc = 0;
    const struct {
        dopus::RecordFormat kind;
        const char* name;
        const char* what;
    } movies[] = {{dopus::RecordFormat::gif, "turntable.gif", "gif encode and write"},
                  {dopus::RecordFormat::apng, "turntable.png", "apng encode and write"}};
    for (const auto& m : movies) {
        const Clock::time_point t = Clock::now();
        const std::filesystem::path written = encode_movie(m.kind, frames, size, dir / m.name);
        if (written.empty()) {
            // encode_movie has already printed the reason. The failure is kept for the exit code
            // and the other format is still tried.
            rc = 1;
            continue;
        }
        timing(m.what, ms_since(t));
        std::printf("%s: %s\n", m.name, narrow(written.wstring()).c_str());
    }
    // Asked at the very end, which gives the probe started at the top the whole run to answer. A
    // missing encoder is reported but does not change the exit code.
    const bool mp4 = dopus::mp4_encoder_available();
    std::printf("mp4: %s\n", mp4 ? "available" : narrow(dopus::mp4_unavailable_reason()).c_str());
    return rc;
}

}  // namespace tarnwick::probe
