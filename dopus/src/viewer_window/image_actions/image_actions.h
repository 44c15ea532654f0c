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
#include "viewer_window/state/image_actions_state.h"

namespace tarnwick::dopus {

namespace image {
class ImagePanel;
}

struct ViewerState;

// The plan for saving `selection` of a width x height picture at
// `save_scale`: above 1 the source grows by 2 pixels on every side (so the
// magnifier sees the selection's neighbours) and is cut to the picture;
// every product is taken in 64 bits.
RegionSavePlan plan_region_save(uint32_t width, uint32_t height, const PixelBox& selection, int32_t save_scale);

// What a save does with transparency, as the image view shows it: dropped
// while alpha alone is shown, else kept over the checker (choice 0) or laid
// over black, white or grey (choices 1 to 3).
BackgroundOptions picture_background(const ViewerState& state);

// The job's body: magnifies, cuts the selection out, tone-maps, encodes and
// writes the PNG under the first free name beside the source, else in
// Documents\Tarnwick; for a host that writes no files the record keeps the
// PNG instead. A failure leaves its note in the record.
std::unique_ptr<ImageSaved> write_region_png(const RegionSaveJob& job);

// The press `id` of the image panel: true when the pane must be presented
// again.
bool apply_image_action(ViewerState& state, HWND window, unsigned id);

// What saving the selected region of the shown picture (see above) does:
// nothing without a complete picture in a picture pane (`picture` false), a
// refusal when the selection cannot be saved, else the job.
struct ImageSave {
    bool picture = false;
    std::u16string refusal;
    std::shared_ptr<RegionSaveJob> job;
};
ImageSave image_save_of(const ViewerState& state);
// Starts the save. False only without a picture. The notes go to the
// window's image panel.
bool save_image(const ImageSave& save, image::ImagePanel& panel, HWND window);

// After a resize: the picture keeps its place relative to the pane's centre.
// False when there is no picture, the pane has no size or its size did not
// change.
bool keep_image_on_resize(HWND window, ViewerState& state);

}  // namespace tarnwick::dopus
