// The records a capture is described by and hands back: what to render
// (`CaptureRequest`), what to make of the pixels (`CaptureEncode`), what came
// out (`CaptureProduct`), and the named camera places kept per user
// (`CapturePlace`, `CapturePlaces`). They are copied into a capture job's
// closure and moved back to the window; the view camera a capture renders
// through is the core's `Camera` (tarnwick/scene/camera.h), the one the pane
// renderer takes.
//
// Members whose meaning belongs to the capture operations carry neutral
// names here and only keep their defaults.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scene_state/scene_state.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::dopus {

// One tile of a tiled capture: rendered at (x, y) at the tiling's tile size
// and cut to its kept size.
struct CaptureTile {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t first_extra = 0;
    uint32_t second_extra = 0;
    uint32_t kept_width = 0;
    uint32_t kept_height = 0;
};

struct CaptureTiling {
    uint32_t tile_width = 0;
    uint32_t tile_height = 0;
    std::vector<CaptureTile> tiles;  // rendered in this order
};

// A list member of the request whose entries the capture operations define.
struct CaptureListRecord {
    std::vector<uint32_t> entries;
    std::vector<uint32_t> first_list;
    std::vector<uint32_t> second_list;
    uint32_t words[4] = {0, 0, 0, 0};
};

// What a capture renders. Every member has a defined default; the render
// settings start as the render request's own defaults, and every starter
// fills them from the view.
struct CaptureRequest {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t samples = 1;  // per pixel
    uint32_t fourth_word = 0;
    CaptureTiling tiling;
    wire::RenderSettings settings{};
    CaptureListRecord list_record;
    uint64_t first_value = 0;
    uint8_t flags[3] = {1, 1, 1};
    float numbers[3] = {1.0f, 0.0f, 1.0f};
    std::vector<uint32_t> first_list;
    uint64_t second_value = 0;
    std::vector<uint32_t> second_list;
};

// "capture: {}x{} in {} tile(s) of {}x{} at {} sample(s), background {},
// ground {}, took {:.0f} ms": the background is "transparent" when the render
// settings' background alpha is 0, else "scene"; the ground is "on" when the
// ground bit (bit 5) of the settings' flags is set. An untiled request counts
// as one tile of the frame size.
std::string capture_log_line(const CaptureRequest& request, double milliseconds);
// "capture: tile {}/{} at {},{} ({}x{} rendered, {}x{} kept)", `index` 0-based
// in the request's tile list; empty when the index is past its end.
std::string capture_tile_log_line(const CaptureRequest& request, size_t index);
// "capture: {}x{} needs {} MB of destination and it could not be allocated",
// the size of the request's RGBA8 frame in whole megabytes, rounded up.
std::string capture_allocation_log_line(const CaptureRequest& request);

// What to make of the pixels; handed beside the request, also used by the
// control look. Moving it moves the shared handle and copies the rest.
struct CaptureEncode {
    uint64_t first_value = 0;
    uint64_t second_value = 0;
    uint32_t kind = 1;
    uint32_t word = 0;
    std::shared_ptr<const void> handle;
};

// The outcome of one capture.
enum class CaptureStatus : uint32_t {
    Done = 0,
    Nothing = 1,
    Crop_Failed = 2,
    Encode_Failed = 3,
    Render_Failed = 4,
};

// What one capture hands back; made by the capture closure, taken on the UI
// thread. Moving it leaves the source's three lists and message empty.
struct CaptureProduct {
    std::vector<uint8_t> pixels;   // RGBA8, width x height
    std::vector<uint8_t> encoded;  // the encoded still (PNG or JPEG)
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t movie_frame_taken = 0;  // the frame went to a movie writer
    uint32_t jpeg_values[3] = {0, 0, 0};
    CaptureStatus status = CaptureStatus::Nothing;
    std::string message;           // the failure text
    std::vector<uint8_t> preview;  // 192 x 108 preview pixels
    uint32_t preview_width = 0;
    uint32_t preview_height = 0;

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

struct CapturePlaces {
    std::vector<CapturePlace> places;
    uint64_t value = 0;
};

}  // namespace tarnwick::dopus
