// The sums behind the capture, record and sprite-sheet cards' readouts:
// the still's output size against the 8192 px limit, the record's frame
// count, output size and file-size estimate, the sprite sheet's grid, and
// the texts they read as. Sizes, counts and byte estimates are worked in
// 64 bits or double and clamped before they become smaller integers, so a
// huge pane, a 1e9 s length or a NaN rate gives the limits, never a wrapped
// number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/panels/ids/capture_ids.h"

namespace tarnwick::dopus {

inline constexpr int64_t kStillLimit = 8192;
inline constexpr int64_t kLargeStillLimit = 16384;

// A still of a w x h pane at scale c (0 counts as 1, above 4 as 4) under a
// side limit d: fit = 1 when d is below the larger side, else
// max(1, d / larger side); the scale used is min(fit, c); each side is
// min(d, side x scale).
struct StillPlan {
    int32_t scale = 1;
    uint32_t width = 0, height = 0;
};
StillPlan still_plan(int64_t w, int64_t h, int32_t scale, int64_t limit);

// What the capture card shows for a pane, the requested scale and the
// "Allow sizes past 8192 px" switch. Empty size text for a pane that is not
// positive (and nothing else meant then).
struct StillSummary {
    bool pane_known = false;
    std::u16string size;         // "%u × %u"
    int32_t chosen_scale = 1;    // the scale tile selected
    int32_t largest_scale = 1;   // tiles up to this one enabled
    bool allow_large_enabled = false;
    std::u16string note;         // hidden while empty
    bool note_strong = false;    // style 1 with the large flag, else 2
};
StillSummary still_summary(int64_t w, int64_t h, int32_t scale, bool large);

// The send card's tiles: kind 0 models, 1 script, 2 still; "Send" is
// 840 + 2 x kind and "Leave" the id after it.
inline constexpr int32_t send_tile_id(int32_t kind, bool send) {
    return capture_ids::kSendTileBase + 2 * kind + (send ? 0 : 1);
}

// Record formats: 0 PNG sequence, 1 APNG, 2 GIF, 3 MP4.
const char16_t* record_format_name(int32_t format);
const char16_t* record_format_description(int32_t format);
inline uint32_t record_format_bit(int32_t format) {
    return format >= 0 && format < 32 ? uint32_t(1) << format : 0;
}
// The requested format when it is 0..3 and its bit is set, else 0.
int32_t usable_record_format(int32_t format, uint32_t available);
// Bytes per million pixel-frames: 155000 for PNG, 14500 for MP4, else 0.
uint64_t record_byte_rate(int32_t format);
// w x h x frames x rate / 1e6 for PNG and MP4 when none is 0, else 0; held
// to UINT64_MAX.
uint64_t record_size_estimate(int32_t format, uint64_t width, uint64_t height, uint64_t frames);
// "about %.1f KB" below 10 units, "about %.0f KB" from 10 up; KB, MB, GB, TB.
std::u16string byte_estimate_text(uint64_t bytes);
// Size 0 the pane, 1 512 x 512, 2 1280 x 720, 3 1920 x 1080 (others: the
// pane); MP4 sides rounded down to even numbers.
struct RecordSize {
    uint32_t width = 0, height = 0;
};
RecordSize record_output_size(int32_t size, int64_t pane_w, int64_t pane_h, int32_t format);
// "Rate" rounded and kept within 1..120 (a NaN counts as 30).
int32_t whole_record_rate(double rate);
// Samples per frame of chip 0..2 (8, 32, 64); others count as chip 1.
uint32_t record_samples(int32_t chip);

// The frame count: following the animation, floor((end - start) / anim rate
// x rate) + 1 (an animation rate not above 0 gives 0 s), else the
// turntable's frames rounded; held within 1..100000000.
int64_t record_frames(bool follows_animation, double start, double end, double anim_rate, double rate,
                      double turntable_frames);

// The record sheet's two readout lines.
struct RecordReadout {
    std::u16string frames_line, detail_line;
};
RecordReadout record_readout(int32_t format, int32_t size, uint32_t samples, int64_t frames, double rate,
                             int64_t pane_w, int64_t pane_h);

// The sprite sheet's grid: directions (4, 8 or 16 by the angles index, 8
// for one outside 0..2; plus 2 with top and bottom) x frames (1 when not
// animating) cells; columns = frames when animating with more than one,
// else cells / the largest divisor d with d x d <= cells; rows rounded up.
struct SpriteCardGrid {
    uint32_t columns = 0, rows = 0, cell = 256;
};
uint32_t sprite_angles(int32_t index);
// The columns of a sprite sheet of `cells` cells, `frames` a direction: the
// frames when there are more than one (a direction a row), else cells / the
// largest divisor d with d x d <= cells (a near-square block); 0 for none.
uint32_t sheet_grid_columns(uint32_t cells, uint32_t frames);
SpriteCardGrid sprite_grid(int32_t angles_index, bool top_and_bottom, bool animating, int32_t frames, int32_t cell_power);
std::u16string sprite_summary_text(const SpriteCardGrid& grid, bool animating, bool loops);

// Names from model files made fit for a tile or a row: control characters
// become spaces, and the text is cut to at most max_units UTF-16 units
// without splitting a surrogate pair (a lone surrogate becomes U+FFFD).
std::u16string shown_model_name(std::u16string_view name, size_t max_units = 128);
// The clip tiles' captions: with two clips or more that all share the same
// non-empty text up to and including their first '|', that prefix is left
// out of every caption; else the names as they are.
std::vector<std::u16string> clip_captions(const std::vector<std::u16string>& names);

// The step lists of the snap bar's move, turn (degrees) and resize chips,
// stepped by a click (next_step) and by the wheel (step_in_list).
inline constexpr float kSnapMoveSteps[] = {0.01f, 0.05f, 0.1f, 0.25f, 0.5f, 1.0f};
inline constexpr float kSnapTurnSteps[] = {1, 5, 10, 15, 30, 45, 90};
inline constexpr float kSnapResizeSteps[] = {0.01f, 0.05f, 0.1f, 0.25f, 0.5f};

// The next entry of a step list after the one nearest the current value
// (the first of equally near ones), the first after the last; when the
// next equals the current value, the first.
float next_step(const float* steps, size_t count, float current);

}  // namespace tarnwick::dopus
