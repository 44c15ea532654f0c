// Finding a picture's sprite sheet: a description beside the picture, or an
// animated picture's own frames. Both run on a decode job (the window's
// picture pane, the plug-in's file checks).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "tarnwick/image/image.h"
#include "tarnwick/viewer_records/templates/sprite_sheet.h"

namespace tarnwick::dopus {

// The first description beside `picture` (its side files in order) that
// reads with more than one cell against a width x height sheet; kind none
// when there is none. Only regular disk files up to the limit are read.
SheetRead find_picture_sheet(const std::wstring& picture, uint32_t width, uint32_t height);

// An animated picture (a GIF, an APNG, an animated WebP or an Aseprite
// sprite of two frames or more) as a sheet of its frames laid one under the
// other: frame i is the cell at x 0, y i x the frame's height, with its
// duration; Aseprite's tags become the sheet's animations. The kind is
// aseprite for a ".aseprite" or ".ase" path (any case), else animated; none
// when the bytes hold no such animation. `strip` takes the frames' picture
// when a sheet is answered. Runs on the decode job.
SheetRead animated_picture_sheet(const std::wstring& path, std::span<const uint8_t> bytes, Image& strip);

}  // namespace tarnwick::dopus
