// Small panel-wide answers that need no widget: the id families' decoders,
// the four-chip rows, the tone operator and channel names, the shading
// modes that skip the tone controls, and the capture size's cost text.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tarnwick::dopus {

// id - base when that lies in 0 .. count - 1, else -1.
int32_t family_index(int32_t id, int32_t base, int32_t count);
// Any four-chip row: id - first for first .. first + 3, else -1.
int32_t chip_in_row(int32_t first, int32_t id);
// The chip of a row of four values that stands for v: the equal value
// (first match); else the smallest non-zero value above v (the earlier on
// a tie); else the last chip from the fourth back to the second whose
// value is 0; else the first chip.
int32_t chip_for_value(int32_t first, const std::array<int32_t, 4>& values, int64_t v);

// "Linear", "Reinhard", "ACES", "Filmic" for 0 .. 3; empty otherwise.
std::u16string tone_operator_name(int32_t n);
// "RGB", "R", "G", "B", "A", "Lum" for 0 .. 5; empty otherwise.
std::u16string channel_name(int32_t n);

// Shading modes that show the raw values (no tone mapping), and those that
// leave the tone card's controls out of use.
bool shading_mode_is_raw(int32_t mode);
bool shading_mode_skips_tone(int32_t mode);
// The wire modes, whose edge width the shading card offers.
bool shading_draws_wire(int32_t mode);

// The capture card's texts about large sizes, filled with 8192.
std::u16string large_size_label();
std::u16string large_size_note();
// Four bytes a pixel in MiB, the fraction dropped: "N MB, and minutes of
// work". Sizes below 0 count as 0.
std::u16string size_cost_text(int64_t width, int64_t height);

}  // namespace tarnwick::dopus
