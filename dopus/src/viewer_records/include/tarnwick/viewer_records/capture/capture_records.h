// The records a capture is described by and hands back: what to render
// (`CaptureRequest`), what to make of the pixels (`CaptureEncode`), what came
// out (`CaptureProduct`), and the named camera places kept per user
// (`CapturePlace`, `CapturePlaces`). They are copied into a capture job's
// closure and moved back to the window; the view camera a capture renders
// through is the core's `Camera` (tarnwick/scene/camera.h), the one the pane
// renderer takes.
//
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/scene/camera.h"
#include "tarnwick/scene_state/scene_state.h"
#include "tarnwick/viewer_records/capture/pixel_look.h"
#include "tarnwick/wire/request.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::dopus {

// What a capture is for; the window routes the product by it.
enum class CaptureDest : int32_t {
    Clipboard = 0,         // pixels
    Still = 1,             // an encoded still
    RecordFrame = 2,       // an encoded still, one frame of a PNG sequence
    RecordMovieFrame = 3,  // nothing kept: the frame goes to the recording's writer
    MovieFinish = 4,       // the recording's writer closed on the job
    SpriteCell = 5,        // pixels
    RunFrame = 6,          // an encoded still, also fed to the run's writer when it has one
    RunMovieFinish = 7,    // the run's writer closed on the job
    LookPicture = 8,       // an encoded still and a small preview
    LookSheetCell = 9,     // pixels
};
// True for the destinations whose capture encodes a still (1, 2, 6, 8).
bool capture_wants_still(CaptureDest dest);

// The part of the rendered frame a capture keeps; a zero side keeps it all.
struct PixelRect {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    bool whole() const { return width == 0 || height == 0; }
};

// The size of a captured frame: the pane times a whole scale, each side held
// to the long-side limit; `clamped` when the asked-for scale did not fit.
struct CaptureFit {
    uint32_t width = 0, height = 0;
    uint32_t scale = 1;
    bool clamped = false;
};

// One tile of a tiled capture: its render window starts at (render_x,
// render_y) of the full frame and is the plan's tile size; it supplies the
// frame's keep rectangle.
struct CaptureTile {
    uint32_t render_x = 0, render_y = 0;
    uint32_t keep_x = 0, keep_y = 0;
    uint32_t keep_width = 0, keep_height = 0;
};

struct TilePlan {
    uint32_t tile_width = 0, tile_height = 0;  // every tile renders at this size
    std::vector<CaptureTile> tiles;            // row by row, left to right
};

// What a capture renders: the frame size, its tiles, the render settings of
// one tile, its lights (with the rig word the render service takes beside
// them) and the samples a pixel.
struct CaptureRequest {
    CaptureFit fit;
    TilePlan plan;
    wire::RenderSettings settings{};
    std::vector<wire::LightRecord> lights;
    uint32_t rig_word = 0;
    uint32_t samples = 256;
    // Under the pixel look the plan and the settings are those of the
    // look's small frame, which the capture snaps and blows up to `fit`.
    PixelLookFrame pixel;
    bool valid() const { return fit.width != 0 && fit.height != 0 && samples != 0 && !plan.tiles.empty(); }
};

// "capture: {}x{} in {} tile(s) of {}x{} at {} sample(s), background {},
// ground {}, took {:.0f} ms": the background is "transparent" when the render
// settings' background alpha is 0, else "scene"; the ground is "on" when the
// ground bit (bit 5) of the settings' flags is set.
std::string capture_log_line(const CaptureRequest& request, double milliseconds);
// "capture: tile {}/{} at {},{} ({}x{} rendered, {}x{} kept)", `index` 0-based
// in the request's tile list; empty when the index is past its end.
std::string capture_tile_log_line(const CaptureRequest& request, size_t index);
// "capture: {}x{} needs {} MB of destination and it could not be allocated",
// the size of the request's RGBA8 frame in whole megabytes, rounded up.
std::string capture_allocation_log_line(const CaptureRequest& request);

// A bone drawn onto a still: a world position and the index of its parent
// (negative or out of range: none).
struct CaptureJoint {
    float x = 0, y = 0, z = 0;
    int32_t parent = -1;
};

// The byte ceiling a shot's JPEG must meet (the encoder lowers quality, then
// size).
struct JpegLimits {
    uint64_t max_bytes = 0;
};

// How a capture's still is encoded.
struct CaptureEncode {
    int32_t kind = 0;  // 1 JPEG, anything else PNG
    std::shared_ptr<const JpegLimits> jpeg_limits;
    uint32_t still_too = 1;    // a frame a movie writer took is also encoded
    int32_t jpeg_quality = 0;  // 1-100; below 1 means 90
    std::shared_ptr<const std::vector<CaptureJoint>> joints;
};

// The outcome of one capture.
enum class CaptureStatus : uint32_t {
    Done = 0,
    Nothing = 1,        // cancelled, nothing rendered, or the closure threw
    Crop_Failed = 2,
    Encode_Failed = 3,
    Render_Failed = 4,  // refused; the message says why
};

// What one capture hands back; made by the capture closure, taken on the UI
// thread. Moving it leaves the source's three lists and message empty.
struct CaptureProduct {
    std::vector<uint8_t> pixels;   // BGRA8 premultiplied, width x height; empty once encoded
    std::vector<uint8_t> encoded;  // the encoded still (PNG or JPEG)
    uint32_t width = 0;
    uint32_t height = 0;
    bool movie_frame_taken = false;  // a movie writer accepted the frame
    uint32_t written_width = 0, written_height = 0;  // a size-capped JPEG's final size
    bool over_ceiling = false;                        // ... still above its ceiling
    CaptureStatus status = CaptureStatus::Nothing;
    std::string message;           // why the render was refused
    std::vector<uint8_t> preview;  // at most 192 x 108, same layout
    uint32_t preview_width = 0;
    uint32_t preview_height = 0;
    PixelLookCache pixel_palette;  // the pixel look's palette as the capture left it

    CaptureProduct() = default;
    CaptureProduct(const CaptureProduct&) = default;
    CaptureProduct& operator=(const CaptureProduct&) = default;
    CaptureProduct(CaptureProduct&& other) noexcept;
    CaptureProduct& operator=(CaptureProduct&& other) noexcept;
};

// One named camera place of the places store (which writes the six numbers
// with "%.6g", the flag with "%d", then the name).
struct CapturePlace {
    std::wstring name;
    float position[3] = {0, 0, 0};
    // The scene state's default orbit: 35 degrees around, 25 up, a 40-degree
    // field of view (radians).
    float yaw = default_orbit_azimuth;
    float pitch = default_orbit_elevation;
    float fov = default_field_of_view;
    int32_t flag = 0;
};

// A capture's places in the user's order (the store keeps at most 64) and
// the index of the one it opens at, -1 for none. The flag of a place is 1
// when walk mode was on as it was saved.
struct CapturePlaces {
    std::vector<CapturePlace> places;
    int32_t start = -1;
};

}  // namespace tarnwick::dopus
