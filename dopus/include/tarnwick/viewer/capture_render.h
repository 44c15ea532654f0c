// The body of a capture: the frame rendered through the render service,
// tile by tile when it is larger than one render may be, stitched into one
// destination buffer, then cut to the kept rectangle, handed to a movie
// writer, marked with the joints, shrunk for a preview and encoded as a
// still. It runs on the capture job's thread with its own copies of what it
// reads; the window only sees the product.
//
// Log lines: INFO "capture: tile {}/{} at {},{} ({}x{} rendered, {}x{}
// kept)" for each tile of a tiled frame and "capture: {}x{} in {} tile(s) of
// {}x{} at {} sample(s), background {}, ground {}, took {:.0f} ms" at the
// end; WARN "capture: {}x{} needs {} MB of destination and it could not be
// allocated" and "capture: a {}x{} tile came back with {} bytes, {} expected
// - treating it as cancelled".
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "tarnwick/platform/render_service.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/viewer_records/capture/capture_records.h"
#include "tarnwick/viewer_records/capture/movie_writer.h"

namespace tarnwick::dopus {

// What stops a capture: its own cancel flag, or the host's abort event
// (signalled: stop). Either may be absent.
struct CaptureCancel {
    const std::atomic<bool>* flag = nullptr;
    HANDLE abort_event = nullptr;
};
// The cancel test handed to the render service (`user` is a CaptureCancel).
bool capture_cancelled(void* user);

// One tile (a camera whose tile window is set) of the request's tile size,
// rendered again while the service says the picture is still refining (40 ms
// apart, at most 50 times). Exactly tile_width x tile_height x 4 bytes, or
// nothing (refused, cancelled, or a reply of another size).
std::vector<uint8_t> render_tile(platform::RenderService& service, const Scene& scene, const Camera& camera,
                                 const CaptureRequest& request, CaptureCancel& cancel);
// The whole frame: every tile's kept rectangle copied into one buffer; the
// progress counter holds the tiles done. Nothing when a tile gives nothing
// or the destination cannot be had.
std::vector<uint8_t> render_capture(platform::RenderService& service, const Scene& scene, const Camera& camera,
                                    const CaptureRequest& request, CaptureCancel& cancel,
                                    std::atomic<uint32_t>* progress);

// Everything a capture closure owns.
struct CaptureRun {
    std::shared_ptr<const Scene> scene;
    Camera camera{};
    CaptureRequest request;
    PixelRect rect;
    CaptureEncode encode;
    bool still_wanted = false;
    bool preview_wanted = false;
    bool alpha = false;  // keep the frame's alpha in the still
    std::shared_ptr<MovieWriter> writer;
    std::shared_ptr<std::atomic<uint32_t>> progress;
    HANDLE abort_event = nullptr;
    std::shared_ptr<void> abort_owner;  // keeps the abort event open
};

// The capture: render, crop, feed the writer, encode. Status Nothing when
// cancelled or nothing came back without a reason, Render_Failed with the
// service's reason, Crop_Failed, Encode_Failed; Done otherwise.
CaptureProduct run_capture(platform::RenderService& service, const CaptureRun& run, const std::atomic<bool>& cancel);

// Draws the joints into a width x height frame seen through `camera`: a dark
// wide pass, then a light thin one, each a line to the parent and a disc at
// the joint; alpha is left as it is.
void draw_joint_overlay(std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, const Camera& camera,
                        const std::vector<CaptureJoint>& joints);

}  // namespace tarnwick::dopus
