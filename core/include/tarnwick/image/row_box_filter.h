// The box filter that shrinks a picture into a thumbnail, fed one source row
// at a time so that a decoder never holds the whole picture in floats.
// downscale_to_fit runs through it too, so a streamed thumbnail and a full
// decode shrunk afterwards are the same average.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tarnwick/image/image.h"

namespace tarnwick {

// The sides downscale_to_fit gives a width x height picture in a w x h box:
// the scale that fits both sides, each side at least 1. Returns false (and
// leaves the sides alone) when the picture fits already or a side is 0.
bool box_fit_sides(uint32_t width, uint32_t height, uint32_t box_w, uint32_t box_h, uint32_t& out_w,
                   uint32_t& out_h);

// Box average of a width x height source into out_w x out_h (each no larger
// than the source's side). Rows may come in any order (bottom-up files feed
// them as stored); every source row must be added once before finish().
// Holds out_w x out_h x 4 doubles and a column table.
class RowBoxFilter {
public:
    RowBoxFilter(uint32_t width, uint32_t height, uint32_t out_w, uint32_t out_h);

    uint32_t out_width() const { return out_w_; }
    uint32_t out_height() const { return out_h_; }

    // Row y (from the top) of RGBA floats.
    void add_row(uint32_t y, const float* rgba);
    // Row y of 8-bit pixels, R in byte 0 up to A in byte 3; colour goes
    // through `colour` (256 entries, e.g. gamma22_table()), alpha is a / 255.
    // `opaque` says every alpha byte is 255 (the sums are the same; fewer
    // bytes are read).
    void add_row_rgba8(uint32_t y, const uint32_t* pixels, const std::array<float, 256>& colour,
                       bool opaque = false);
    // The averages as an Image (transfer, two_channel and note are the
    // caller's to set).
    Image finish() const;

private:
    // The colour and alpha tables as integers of one grid, for sums that
    // are exact (see add_row_rgba8).
    struct FixedTables {
        const float* colour = nullptr;  // the table these were made from
        bool exact = false;
        double unit = 0.0;  // the grid: a table float is its integer times unit
        std::array<uint64_t, 256> colour_units{}, alpha_units{};
    };

    double* out_row(uint32_t y);
    const FixedTables& fixed_tables(const std::array<float, 256>& colour);

    uint32_t width_, height_, out_w_, out_h_;
    uint64_t box_pixels_ = 0;       // the most source pixels an output pixel averages
    bool float_rows_ = false;       // add_row was called
    FixedTables fixed_;
    std::vector<uint32_t> column_;  // output column i spans [column_[i], column_[i + 1])
    std::vector<double> sums_;      // out_w x out_h x 4
};

}  // namespace tarnwick
