// Small routines the display panel's card methods use over and over:
// single-widget setters, grid sizing, the timeline's channel layout, item
// order, and a few predicates. Each takes a missing widget as "nothing to
// do".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/timeline_clock.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/grid.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/text_field.h"

namespace tarnwick::dopus {

struct SlotRecord;

// The value held to the slider's range (a NaN takes the minimum).
void set_slider_clamped(ui::Slider* slider, float value);
// Makes the slider move in stops between two positive values: below low
// the track's left end (0, off), else (log2 v - log2 low) / (log2 high -
// log2 low); a track position of 0 or less gives 0. Nothing without a
// slider or for bounds that are not positive and in order.
void track_in_stops(ui::Slider* slider, float low, float high);
// The value the slider resets to.
void set_slider_default(ui::Slider* slider, float value);
// The text, caret reset, unless the field shows its caret (being edited).
void set_text_unless_editing(ui::TextField* field, std::u16string_view text);
// A time typed into a time field, once per edit: clears the field's changed
// flag and reads its text as a frame number or a timecode "H:M:S:F" at the
// settings' rate (a character beyond ASCII reads as "?", which no time
// holds). False without a field, when it was not edited, or for a text that
// is no time; the seconds are then left alone.
bool read_time_field(ui::TextField* field, const TimelineSettings& settings, double& seconds);
// Fixed height rows x cell height + (rows - 1) x gap for the width; returns
// rows x cell height (0 without a grid or for rows below 1).
int32_t grid_height_for_rows(ui::Grid* grid, const ui::Theme& theme, int32_t width, int32_t rows);
// Breaks the text into at most labels.size() lines of at most width
// characters, one per label, empties and hides the labels beyond them.
void show_text_lines(std::u16string_view text, int32_t width, const std::vector<ui::Label*>& labels);
// Appends ", " and the text (no comma right after "Required: ") when the
// bit is in the mask.
void append_requirement(std::u16string& list, uint32_t mask, uint32_t bit, std::u16string_view text);

// (code - 1 when code > 9, else code) mod 3 for codes 0..12 but 9; -1 else.
int32_t channel_column(int32_t code);
// Likewise div 3; any other code comes back unchanged.
int32_t channel_row(int32_t code);
// "X", "Y" or "Z" by channel_column; "Value" for no key (-1) or a code
// outside 0..12, and for 9.
std::u16string channel_axis_label(int32_t code);

// |a - b| <= 1e-4 x max(|a|, |b|, 1).
bool nearly_equal(float a, float b);
// A rectangle that is not empty, grown by the slop, holds the point.
bool hit_with_slop(const ui::Rect& r, int32_t px, int32_t py, int32_t slop);
// About X, then Y, then Z, by angles in degrees.
Vec3 rotate_by_euler_degrees(const Vec3& v, float ax, float ay, float az);
// The slot record equals (-1, 1, 4, 4, 0) exactly.
bool is_untouched_slot(const SlotRecord& slot);

// One of the panel's sorted items: an id, a narrow name and a number.
struct PanelItem {
    int32_t id = 0;
    std::string name;
    int32_t number = 0;
};
// Named items before unnamed ones; then by name bytewise (a prefix first);
// then by number.
bool item_less(const PanelItem& a, const PanelItem& b);
bool item_matches(const PanelItem& mark, const PanelItem& item);

// The icon of the loop-mode button for a play mode: 0 "loop_once",
// 2 "loop_pingpong", any other "loop".
const char* loop_icon_name(int32_t play_mode);

}  // namespace tarnwick::dopus
