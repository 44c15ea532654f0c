// The picture pane's answers to presses in its image panel: the mode chips,
// the animated picture's transport, layer and view choices, fitting and
// actual size, the reset, and saving the selected region of the picture as
// a PNG beside the original (or in Documents\Tarnwick when that folder
// cannot be written), on a detached job whose record comes back as
// VWM_IMAGE_SAVED (image_saved.h).
//
// Notes the region card shows: "The selection is off the image", "Too large
// to save at this size", "The picture could not be encoded", "Neither the
// picture's folder nor Documents\Tarnwick could be written", "Saved <file
// name>  <W> x <H>", or a host's answer.
// UI thread only, except write_region_png (the job's body).
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "tarnwick/image/image.h"
#include "tarnwick/image/image_view.h"
#include "viewer_window/image_actions/image_saved.h"

namespace tarnwick::dopus {

struct ViewerState;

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

// The plan for saving `selection` of a width x height picture at
// `save_scale`: above 1 the source grows by 2 pixels on every side (so the
// magnifier sees the selection's neighbours) and is cut to the picture;
// every product is taken in 64 bits.
RegionSavePlan plan_region_save(uint32_t width, uint32_t height, const PixelBox& selection, int32_t save_scale);

// The selected region in whole picture pixels (the set region rounded
// outwards and cut to the picture), or the whole picture without one; empty
// without a complete picture.
PixelBox shown_image_rect(const ViewerState& state);

// What the save job takes: the source pixels and how to draw them.
// What a saved picture's transparency would be laid over: `fill` 0 none, 1
// the checker, 2 the grey `level`; `premultiplied` when the picture's colours
// are read as multiplied by alpha.
struct PictureBackground {
    uint8_t fill = 0;
    bool premultiplied = false;
    uint8_t level = 0;
    bool operator==(const PictureBackground&) const = default;
};
// The image view's background choice: none while alpha alone is shown, else
// checker (choice 0), black, white or grey (choices 1 to 3).
PictureBackground picture_background(const ViewerState& state);

struct RegionSaveJob {
    Image picture;  // the source rectangle, four floats a pixel
    RegionSavePlan plan;
    // Handed over with the picture; the PNG keeps the picture's own alpha,
    // so a saved region stays as transparent as its source.
    PictureBackground background;
    int32_t drawn_with = 0;
    ExposureState tone;
    std::wstring base;      // the file name less ".png"
    std::wstring source;    // the shown file (never overwritten)
    // A host that writes no files of its own is handed the PNG instead (a
    // region when only part of the picture is saved).
    bool to_host = false;
    bool region = false;
};

// The job's body: magnifies, cuts the selection out, tone-maps, encodes and
// writes the PNG under the first free name beside the source, else in
// Documents\Tarnwick; for a host that writes no files the record keeps the
// PNG instead. A failure leaves its note in the record.
std::unique_ptr<ImageSaved> write_region_png(const RegionSaveJob& job);

// The press `id` of the image panel: true when the pane must be presented
// again.
bool apply_image_action(ViewerState& state, HWND window, unsigned id);

// Saves the selected region of the shown picture (see above). False only
// when no complete picture is shown in a picture pane.
bool save_image(ViewerState& state, HWND window);

// After a resize: the picture keeps its place relative to the pane's centre.
// False when there is no picture, the pane has no size or its size did not
// change.
bool keep_image_on_resize(HWND window, ViewerState& state);

}  // namespace tarnwick::dopus
