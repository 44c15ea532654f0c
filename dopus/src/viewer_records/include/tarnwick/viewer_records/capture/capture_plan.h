// How large a capture is and how it is cut into renders. A capture never
// renders more than 4096 pixels a side at once (the render transport's pixel
// ceiling); a larger frame is rendered in tiles, each rendered 208 pixels
// wider than the part it keeps on every side the frame allows, so effects
// that look at neighbours (bloom, ambient occlusion) match across seams. The
// tile side follows the device's memory budget.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/viewer_records/capture/capture_records.h"

namespace tarnwick::dopus {

inline constexpr uint32_t kCaptureTransportSide = 4096;
inline constexpr uint32_t kCaptureApron = 208;
// The long side of a pane capture: 16384 with large captures allowed.
uint32_t capture_side_limit(bool allow_large);

// The pane times the scale (clamped to 1..4), lowered to the largest whole
// multiple of the pane whose longer side fits `limit`; each side is then held
// to `limit` on its own. {0, 0, 1, false} for a zero pane side or limit.
CaptureFit fit_pane_multiple(uint32_t pane_width, uint32_t pane_height, uint32_t scale, uint32_t limit);
// Choice 1 512 x 512, 2 1280 x 720, 3 1920 x 1080, anything else the pane
// (scale 1, limit 8192); nothing for a zero pane side.
CaptureFit preset_frame_size(int32_t choice, uint32_t pane_width, uint32_t pane_height);
// preset_frame_size with both sides made even for MP4 (format 3).
CaptureFit record_frame_size(int32_t choice, uint32_t pane_width, uint32_t pane_height, int32_t format);

// The largest tile side, 1024..4096, that a device with `budget` bytes of
// video memory renders after its reserve (a rendered pixel costs 379 bytes of
// device memory); 1024 for an unknown (0) budget.
uint32_t tile_side_for_budget(uint64_t budget);
// The tiles of a width x height frame for renders of at most `max_side`
// (clamped to 1024..4096) a side; an empty plan for a zero side.
TilePlan plan_capture_tiles(uint32_t width, uint32_t height, uint32_t max_side);

// The w x h rectangle at (x, y) of a packed 4-byte-a-pixel frame; empty when
// a side is 0, the rectangle reaches past the frame, or the pixels are short.
std::vector<uint8_t> crop_frame(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, uint32_t x,
                                uint32_t y, uint32_t w, uint32_t h);
// A region given as fractions of the pane, in whole pixels of a width x height
// capture (rounded down), clipped to the frame; the whole frame (empty rect)
// when the region is empty or starts outside it.
PixelRect region_in_frame(float fx, float fy, float fw, float fh, uint32_t width, uint32_t height);

// The note beside a capture's outcome: " at W × H", with
// " (N× is the largest that fits)" after it when the scale was lowered.
std::u16string capture_size_note(const CaptureFit& fit);

}  // namespace tarnwick::dopus
