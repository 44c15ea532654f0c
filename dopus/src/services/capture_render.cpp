/*
 * Renders a still or a movie frame and turns it into encoded bytes. run_capture drives the whole:
 * render_capture draws the plan's tiles through render_tile and joins them, then come the pixel
 * look, the crop, the movie writer, the joint overlay, the preview and the encoder, in that order.
 * Between the rendering steps an empty pixel vector means cancelled or failed, and the cancel
 * state is shared by all of them.
 */
#include "tarnwick/viewer/capture_render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#include "tarnwick/base/log.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/image/codecs/jpeg_writer.h"
#include "tarnwick/image/image_view.h"
#include "tarnwick/viewer_records/capture/capture_plan.h"

namespace tarnwick::dopus {
namespace {

constexpr uint32_t kPreviewWidth = 192, kPreviewHeight = 108;
constexpr int kRefiningRetries = 50;

// Points outside the frame are dropped, so the drawing helpers need no clipping of their own. Only
// three bytes are written; the fourth, alpha, keeps its value.
void set_pixel(std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, int64_t x, int64_t y, uint8_t value) {
    if (x < 0 || y < 0 || x >= int64_t(width) || y >= int64_t(height)) return;
    uint8_t* p = pixels.data() + (size_t(y) * width + size_t(x)) * 4;
    p[0] = p[1] = p[2] = value;
}

// Covers 2 * half + 2 pixels each way, from -half to half + 1: half 0 gives a 2x2 block and half 1
// a 4x4 one.
void fill_square(std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, int64_t cx, int64_t cy, int half,
                 uint8_t value) {
    for (int64_t dy = -half; dy <= half + 1; ++dy)
        for (int64_t dx = -half; dx <= half + 1; ++dx) set_pixel(pixels, width, height, cx + dx, cy + dy, value);
}

void fill_disc(std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, float cx, float cy, int radius,
               uint8_t value) {
    const int64_t x0 = int64_t(std::floor(cx)), y0 = int64_t(std::floor(cy));
    for (int64_t dy = -radius; dy <= radius; ++dy)
        for (int64_t dx = -radius; dx <= radius; ++dx)
            if (dx * dx + dy * dy <= int64_t(radius) * radius) set_pixel(pixels, width, height, x0 + dx, y0 + dy, value);
}

}  // namespace

// Takes a void pointer because it is also passed to the render service as its cancel callback.
// Either the flag or the event cancels; the wait has a timeout of 0, so it polls and does not
// block. A null pointer means nothing can cancel.
bool capture_cancelled(void* user) {
    const auto* c = static_cast<const CaptureCancel*>(user);
    if (!c) return false;
    if (c->flag && c->flag->load(std::memory_order_acquire)) return true;
    return c->abort_event && WaitForSingleObject(c->abort_event, 0) == WAIT_OBJECT_0;
}

std::vector<uint8_t> render_tile(platform::RenderService& service, const Scene& scene, const Camera& camera,
                                 const CaptureRequest& request, CaptureCancel& cancel) {
    const uint32_t w = request.plan.tile_width, h = request.plan.tile_height;
    const auto once = [&] {
        return service.render(scene, camera, request.settings, request.lights, request.rig_word, w, h,
                              &capture_cancelled, &cancel, platform::Render_Long, int32_t(request.samples));
    };
    std::vector<uint8_t> pixels = once();
    // A frame the service calls unsettled is drawn again after a pause, at most 50 times, which
    // adds up to 2 seconds of sleep besides the rendering. After that the last frame is taken as
    // it is.
    for (int i = 0; i < kRefiningRetries && !pixels.empty() && platform::RenderService::render_unsettled() &&
                    !capture_cancelled(&cancel);
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        pixels = once();
    }
    // render_capture copies rows out of the tile by offset, so a buffer of any other size must not
    // reach it; the copy would read past its end.
    const size_t expected = size_t(w) * h * 4;
    if (pixels.size() == expected) return pixels;
    if (!pixels.empty())
        TW_WARN("capture: a {}x{} tile came back with {} bytes, {} expected - treating it as cancelled", w, h,
                pixels.size(), expected);
    return {};
}

// Returns the joined RGBA frame, or nothing if the plan is empty, memory runs out, or one tile is
// cancelled or fails. progress may be null; otherwise it holds the number of finished tiles.
std::vector<uint8_t> render_capture(platform::RenderService& service, const Scene& scene, const Camera& camera,
                                    const CaptureRequest& request, CaptureCancel& cancel,
                                    std::atomic<uint32_t>* progress) {
    const TilePlan& plan = request.plan;
    if (plan.tiles.empty()) return {};
    const auto began = std::chrono::steady_clock::now();
    // A pixel-look capture renders the look's small frame.
    const uint32_t W = request.pixel.on ? request.pixel.width : request.fit.width;
    const uint32_t H = request.pixel.on ? request.pixel.height : request.fit.height;
    std::vector<uint8_t> frame;
    try {
        // A large capture can ask for more memory than there is, so that failure is logged and
        // returned like any other instead of ending the process.
        frame.assign(size_t(W) * H * 4, 0);
    } catch (const std::bad_alloc&) {
        TW_WARN("{}", capture_allocation_log_line(request));
        return {};
    }
    for (size_t i = 0; i < plan.tiles.size(); ++i) {
        // A capture abandoned while a tile was drawn sends no further tile:
        // the helper reads a cancel only between the samples of a request,
        // so a tile sent now would keep it busy for its first sample.
        if (capture_cancelled(&cancel)) return {};
        const CaptureTile& t = plan.tiles[i];
        // A camera that is itself a region of a larger frame (a look's
        // crop) keeps that frame; its tiles are placed inside the region.
        Camera tile_camera = camera;
        // Tile offsets add up: a camera already placed at x 300 in a larger frame puts a tile with
        // render_x 512 at 812.
        tile_camera.tile_x = camera.tile_x + t.render_x;
        tile_camera.tile_y = camera.tile_y + t.render_y;
        // A frame size of 0 marks a camera that is not itself a region, so the capture's own size
        // becomes the full frame.
        tile_camera.frame_width = camera.frame_width != 0 ? camera.frame_width : W;
        tile_camera.frame_height = camera.frame_height != 0 ? camera.frame_height : H;
        const std::vector<uint8_t> tile = render_tile(service, scene, tile_camera, request, cancel);
        if (tile.empty()) return {};
        for (uint32_t row = 0; row < t.keep_height; ++row) {
            // A tile may be drawn larger than the part that is kept, and the kept part starts at
            // keep minus render. With render_x 480 and keep_x 496, the copy starts 16 pixels into
            // each tile row.
            const uint8_t* from =
                tile.data() + (size_t(t.keep_y - t.render_y + row) * plan.tile_width + (t.keep_x - t.render_x)) * 4;
            std::memcpy(frame.data() + (size_t(t.keep_y + row) * W + t.keep_x) * 4, from, size_t(t.keep_width) * 4);
        }
        if (progress) progress->store(uint32_t(i + 1), std::memory_order_release);
        if (plan.tiles.size() > 1) TW_INFO("{}", capture_tile_log_line(request, i));
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    TW_INFO("{}", capture_log_line(request, ms));
    return frame;
}

// Draws bones and joints over a finished RGBA frame, in place. Every parent index is checked
// against the list, so roots (negative) and bad indices simply get no line.
void draw_joint_overlay(std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, const Camera& camera,
                        const std::vector<CaptureJoint>& joints) {
    if (pixels.size() < size_t(width) * height * 4) return;
    struct Point {
        float x = 0, y = 0;
        bool visible = false;
    };
    std::vector<Point> at(joints.size());
    for (size_t i = 0; i < joints.size(); ++i)
        at[i].visible = project_to_pixel(camera, width, height, Vec3{joints[i].x, joints[i].y, joints[i].z},
                                         at[i].x, at[i].y);
    // The dark pass is wider than the light one and is completed first, which leaves a dark edge
    // round light lines. Drawing both for one bone at a time would let a later bone's edge cut
    // across earlier ones.
    const struct {
        uint8_t value;
        int half;
    } passes[] = {{20, 1}, {245, 0}};
    for (const auto& pass : passes) {
        for (size_t i = 0; i < joints.size(); ++i) {
            const int32_t parent = joints[i].parent;
            if (!at[i].visible || parent < 0 || size_t(parent) >= joints.size() || !at[size_t(parent)].visible)
                continue;
            const Point a = at[i], b = at[size_t(parent)];
            const float dx = b.x - a.x, dy = b.y - a.y;
            // The cap bounds the work for a joint that projects far outside the frame.
            const float span = std::min(std::max(std::fabs(dx), std::fabs(dy)), 65536.0f);
            // One step more than the whole pixels of the longer axis keeps neighbouring stamps
            // less than a pixel apart: a span of 10.4 gives 11 steps of about 0.95 pixels.
            const int steps = int(span) + 1;
            for (int k = 0; k <= steps; ++k) {
                const float f = float(k) / float(steps);
                fill_square(pixels, width, height, int64_t(std::floor(a.x + dx * f)), int64_t(std::floor(a.y + dy * f)),
                            pass.half, pass.value);
            }
        }
        for (size_t i = 0; i < joints.size(); ++i)
            if (at[i].visible) fill_disc(pixels, width, height, at[i].x, at[i].y, pass.half + 3, pass.value);
    }
}

// Each failure returns early with its own status and with the pixels cleared, so a caller should
// read the status before it uses the product. A run without a scene returns at once with the
// status the product started with.
CaptureProduct run_capture(platform::RenderService& service, const CaptureRun& run, const std::atomic<bool>& cancel) {
    CaptureProduct product;
    product.width = run.request.fit.width;
    product.height = run.request.fit.height;
    if (!run.scene) return product;
    CaptureCancel stop{&cancel, run.abort_event};
    product.pixels = render_capture(service, *run.scene, run.camera, run.request, stop, run.progress.get());
    if (product.pixels.empty()) {
        product.message = platform::RenderService::last_refusal_reason();
        // Only a refusal with a reason counts as a render failure; a cancelled capture keeps the
        // initial status even if a reason was left behind.
        if (!product.message.empty() && !capture_cancelled(&stop)) product.status = CaptureStatus::Render_Failed;
        return product;
    }
    if (run.request.pixel.on) {
        // The run is const, so the look works on a copy. The cache it fills is moved into the
        // product, from where the caller can take it.
        PixelLookFrame pixel = run.request.pixel;
        if (!finish_pixel_look_frame(pixel, product.pixels, product.width, product.height)) {
            product.pixels.clear();
            product.status = CaptureStatus::Encode_Failed;
            return product;
        }
        product.pixel_palette = std::move(pixel.cache);
    }
    if (!run.rect.whole()) {
        product.pixels = crop_frame(product.pixels, product.width, product.height, run.rect.x, run.rect.y,
                                    run.rect.width, run.rect.height);
        if (product.pixels.empty()) {
            product.status = CaptureStatus::Crop_Failed;
            return product;
        }
        product.width = run.rect.width;
        product.height = run.rect.height;
    }
    if (run.writer) {
        // The movie gets the frame before the joint overlay is drawn, so joints show only in
        // stills.
        product.movie_frame_taken = run.writer->add_frame(product.pixels);
        if (!product.movie_frame_taken) {
            product.pixels.clear();
            product.status = CaptureStatus::Encode_Failed;
            return product;
        }
        product.status = CaptureStatus::Done;
        if (!run.still_wanted || run.encode.still_too == 0) {
            product.pixels.clear();
            return product;
        }
    }
    // With neither a movie nor a still to make, the raw pixels are the result and stay in the
    // product.
    if (!run.still_wanted) {
        product.status = CaptureStatus::Done;
        return product;
    }
    if (run.encode.joints) draw_joint_overlay(product.pixels, product.width, product.height, run.camera, *run.encode.joints);
    // Made after the overlay and before encoding, so the preview shows what the still shows.
    if (run.preview_wanted) {
        Rgba8Image small = downscale_rgba8_to_fit(product.pixels.data(), product.pixels.size(), product.width,
                                                  product.height, kPreviewWidth, kPreviewHeight);
        product.preview = std::move(small.bytes);
        product.preview_width = small.width;
        product.preview_height = small.height;
    }
    if (run.encode.kind == 1) {
        if (run.encode.jpeg_limits) {
            // The capped encoder may shrink the picture to meet the byte limit, so the size
            // actually written is reported apart from the frame size.
            JpegFit fit = encode_jpeg_capped(product.pixels, product.width, product.height,
                                             run.encode.jpeg_limits->max_bytes, 90, false);
            product.encoded = std::move(fit.bytes);
            product.written_width = fit.width;
            product.written_height = fit.height;
            product.over_ceiling = fit.over_cap;
        } else {
            // A quality below 1 means unset and becomes 90, and one above 100 is held at 100: 0
            // gives 90, 140 gives 100.
            const int32_t quality = run.encode.jpeg_quality < 1 ? 90 : std::min(run.encode.jpeg_quality, 100);
            product.encoded = encode_jpeg(product.pixels, product.width, product.height, quality, false);
        }
    } else {
        product.encoded = encode_png(product.pixels, int32_t(product.width), int32_t(product.height),
                                     run.alpha ? png_alpha_premultiplied : png_alpha_opaque);
    }
    product.pixels.clear();
    product.status = product.encoded.empty() ? CaptureStatus::Encode_Failed : CaptureStatus::Done;
    return product;
}

}  // namespace tarnwick::dopus
