// How much of a declared picture a file's bytes can fill, and what a
// decoder says when they fall short. A header's sides are only a claim: a
// 56-byte file may declare sixteen million pixels. Before anything is
// allocated a decoder bounds the pixels its remaining bytes could possibly
// give (for run-length and LZW bodies, the most a byte or a code expands
// to) and refuses a picture whose data cannot fill its first row or a
// quarter of it. A picture cut short past that keeps what arrived and says
// where it ends in the image's notes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/saturating.h"

namespace tarnwick {

// True when `fillable` pixels (an upper bound, may saturate) reach past the
// first row of a width x height picture and cover at least a quarter of it.
inline bool data_can_cover(uint64_t fillable, uint64_t width, uint64_t height) {
    const uint64_t pixels = saturating_mul(width, height);
    return fillable >= width && fillable >= pixels / 4 + (pixels % 4 != 0);
}

// "<format>: the file ends before its pixels", the refusal of a picture
// whose data cannot cover it.
inline std::string ends_before_pixels(std::string_view format) {
    return std::string(format) + ": the file ends before its pixels";
}

// The refusal of a picture too large for a thumbnail to read in strips:
// "the picture is 70000 x 10 pixels, more than a thumbnail reads (65536 a
// side)".
inline std::string too_large_to_stream(uint64_t width, uint64_t height, uint64_t side_limit) {
    return "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, more than a thumbnail reads (" + std::to_string(side_limit) + " a side)";
}

// The note of a picture cut short after `complete` of `rows` rows (in the
// file's order); `last_row` is where the last complete one shows, counted
// from 1 at the top: "bmp: the pixel data ends after 37 of 100 rows (the
// last complete one is row 64 from the top); the rest is left blank".
inline std::string rows_cut_short_note(std::string_view format, uint64_t complete, uint64_t rows, uint64_t last_row) {
    return std::string(format) + ": the pixel data ends after " + std::to_string(complete) + " of " + std::to_string(rows) +
           " rows (the last complete one is row " + std::to_string(last_row) + " from the top); the rest is left blank";
}

}  // namespace tarnwick
