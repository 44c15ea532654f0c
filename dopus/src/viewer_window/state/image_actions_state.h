// The records the window state keeps for viewer_window/image_actions/image_actions.h
// (the functions that act on them are declared there).
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "tarnwick/image/image.h"
#include "tarnwick/image/image_view.h"
#include "tarnwick/viewer_records/capture/region_export.h"
#include "viewer_window/state/image_saved_state.h"

namespace tarnwick::dopus {

// The picture pane's view settings the image panel's presses choose.
struct ImageViewSettings {
    int32_t save_scale = 1;    // 1..4 ("SAVED AT"); 0 counts as 1
    int32_t drawn_with = 0;    // 0 nearest, 1 Scale2x, 2 xBR ("DRAWN WITH")
    int32_t frame_strip = -1;  // -1 all frames, else 0..63
    int32_t layer = 0;         // 0..15
    int32_t layer_option = 0;  // 0 or 1
    int32_t four_way = 0;      // 0..3
    std::array<float, 4> view_record{};  // the panel's mode value, zoom and two display values
    bool premultiplied = false, mark_fringes = false, onion_skin = false;
    // The pane size the picture's place was last kept for.
    uint32_t pane_width = 0, pane_height = 0;
};

// A rectangle of picture pixels.
struct PixelBox {
    uint32_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PixelBox&) const = default;
};

// The source rectangle and the output of a region save.
struct RegionSavePlan {
    enum Outcome : uint8_t { ok = 0, off_image = 1, too_large = 2 } outcome = ok;
    PixelBox source;               // the selection grown by the margin, cut to the picture
    uint32_t scale = 1;            // 1..4
    uint32_t offset_x = 0, offset_y = 0;  // the selection inside the scaled source
    uint32_t out_width = 0, out_height = 0;
};

// Scaled saves above this many output pixels are refused.
inline constexpr uint64_t kMaxScaledSavePixels = 16777216;  // 2^24

// What the save job takes: the source pixels and how to draw them.
struct RegionSaveJob {
    Image picture;  // the source rectangle, four floats a pixel
    RegionSavePlan plan;
    // What the PNG does with the picture's transparency, as the view shows it.
    BackgroundOptions background;
    int32_t drawn_with = 0;
    ExposureState tone;
    std::wstring base;      // the file name less ".png"
    std::wstring source;    // the shown file (never overwritten)
    // A host that writes no files of its own is handed the PNG instead (a
    // region when only part of the picture is saved).
    bool to_host = false;
    bool region = false;
};

}  // namespace tarnwick::dopus
