#include "tarnwick/image/row_box_filter.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

bool box_fit_sides(uint32_t width, uint32_t height, uint32_t box_w, uint32_t box_h, uint32_t& out_w,
                   uint32_t& out_h) {
    if (box_w == 0 || box_h == 0 || width == 0 || height == 0) return false;
    const double s = std::min(double(box_h) / height, double(box_w) / width);
    if (s >= 1.0) return false;
    out_w = uint32_t(std::max<uint64_t>(1, uint64_t(double(width) * s)));
    out_h = uint32_t(std::max<uint64_t>(1, uint64_t(double(height) * s)));
    return true;
}

// Output column i averages source columns [i * W / w, (i + 1) * W / w): with
// w <= W these spans tile the row, and likewise for rows.
RowBoxFilter::RowBoxFilter(uint32_t width, uint32_t height, uint32_t out_w, uint32_t out_h)
    : width_(width), height_(height), out_w_(out_w), out_h_(out_h), column_(size_t(out_w) + 1),
      sums_(size_t(out_w) * out_h * 4, 0.0) {
    for (uint32_t i = 0; i <= out_w_; ++i) column_[i] = uint32_t(uint64_t(i) * width_ / out_w_);
    // A span is at most one more than the ratio of the sides.
    box_pixels_ = (uint64_t(width_) / out_w_ + 1) * (uint64_t(height_) / out_h_ + 1);
}

double* RowBoxFilter::out_row(uint32_t y) {
    // The output row whose span [j * H / h, (j + 1) * H / h) holds y.
    uint64_t j = uint64_t(y) * out_h_ / height_;
    while (j + 1 < out_h_ && (j + 1) * height_ / out_h_ <= y) ++j;
    while (j > 0 && j * height_ / out_h_ > y) --j;
    return sums_.data() + j * out_w_ * 4;
}

// Each output pixel's sums are carried in locals across its span and added
// in source order, the same arithmetic as a box summed whole.
void RowBoxFilter::add_row(uint32_t y, const float* rgba) {
    float_rows_ = true;
    double* s = out_row(y);
    for (uint32_t i = 0; i < out_w_; ++i, s += 4) {
        double r = s[0], g = s[1], b = s[2], a = s[3];
        for (uint32_t x = column_[i]; x < column_[i + 1]; ++x) {
            const float* p = rgba + size_t(x) * 4;
            r += p[0], g += p[1], b += p[2], a += p[3];
        }
        s[0] = r, s[1] = g, s[2] = b, s[3] = a;
    }
}

namespace {

// a / 255 for each 8-bit alpha, the same floats as the division gives.
const std::array<float, 256>& alpha_table() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (uint32_t a = 0; a < 256; ++a) t[a] = float(a) / 255.0f;
        return t;
    }();
    return table;
}

}  // namespace

// Every float of the two tables is a whole multiple of one small power of
// two, the grid (2^-41 for gamma22_table). When a whole box's sum stays
// below 2^53 grid steps, every sum of such floats the filter makes in
// doubles is exact, so adding a row's span as integers of the grid and then
// the span's total to the box gives the very same doubles as adding the
// floats one by one, in far fewer steps. Tables with negative, infinite or
// too finely placed values, and boxes too large, keep the float-by-float
// sums.
const RowBoxFilter::FixedTables& RowBoxFilter::fixed_tables(const std::array<float, 256>& colour) {
    if (fixed_.colour == colour.data()) return fixed_;
    fixed_ = FixedTables{};
    fixed_.colour = colour.data();
    const std::array<float, 256>& alpha = alpha_table();
    // The finest grid either table needs: a float m * 2^e (0.5 <= m < 1)
    // is a multiple of 2^(e - 24).
    int grid = 0;
    double largest = 0.0;
    for (const std::array<float, 256>* table : {&colour, &alpha}) {
        for (const float v : *table) {
            if (!(v >= 0.0f) || !std::isfinite(v)) return fixed_;
            if (v == 0.0f) continue;
            int e = 0;
            std::frexp(v, &e);
            grid = std::max(grid, 24 - e);
            largest = std::max(largest, double(v));
        }
    }
    if (grid > 62) return fixed_;
    // The largest box sum in grid steps must stay below 2^53.
    if (double(box_pixels_) * std::ldexp(largest, grid) >= 0x1p53) return fixed_;
    for (size_t k = 0; k < 256; ++k) {
        fixed_.colour_units[k] = uint64_t(std::ldexp(double(colour[k]), grid));
        fixed_.alpha_units[k] = uint64_t(std::ldexp(double(alpha[k]), grid));
    }
    fixed_.unit = std::ldexp(1.0, -grid);
    fixed_.exact = true;
    return fixed_;
}

void RowBoxFilter::add_row_rgba8(uint32_t y, const uint32_t* pixels, const std::array<float, 256>& colour,
                                 bool opaque) {
    double* s = out_row(y);
    // Sums already made of float rows are not on the grid.
    const FixedTables& fixed = fixed_tables(colour);
    if (fixed.exact && !float_rows_) {
        const uint64_t* c = fixed.colour_units.data();
        const uint64_t* al = fixed.alpha_units.data();
        const double unit = fixed.unit;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pixels);
        if (opaque) {
            // Each alpha is 255: its sum is the count of pixels times its units.
            for (uint32_t i = 0; i < out_w_; ++i, s += 4) {
                uint64_t r = 0, g = 0, b = 0;
                const uint8_t* end = bytes + size_t(column_[i + 1]) * 4;
                for (const uint8_t* p = bytes + size_t(column_[i]) * 4; p != end; p += 4)
                    r += c[p[0]], g += c[p[1]], b += c[p[2]];
                s[0] += double(r) * unit, s[1] += double(g) * unit, s[2] += double(b) * unit;
                s[3] += double(uint64_t(column_[i + 1] - column_[i]) * al[255]) * unit;
            }
            return;
        }
        for (uint32_t i = 0; i < out_w_; ++i, s += 4) {
            uint64_t r = 0, g = 0, b = 0, a = 0;
            const uint8_t* end = bytes + size_t(column_[i + 1]) * 4;
            for (const uint8_t* p = bytes + size_t(column_[i]) * 4; p != end; p += 4)
                r += c[p[0]], g += c[p[1]], b += c[p[2]], a += al[p[3]];
            s[0] += double(r) * unit, s[1] += double(g) * unit, s[2] += double(b) * unit;
            s[3] += double(a) * unit;
        }
        return;
    }
    const std::array<float, 256>& alpha = alpha_table();
    for (uint32_t i = 0; i < out_w_; ++i, s += 4) {
        double r = s[0], g = s[1], b = s[2], a = s[3];
        for (uint32_t x = column_[i]; x < column_[i + 1]; ++x) {
            const uint32_t px = pixels[x];
            r += colour[px & 255], g += colour[(px >> 8) & 255], b += colour[(px >> 16) & 255];
            a += alpha[px >> 24];
        }
        s[0] = r, s[1] = g, s[2] = b, s[3] = a;
    }
}

Image RowBoxFilter::finish() const {
    Image out;
    out.width = out_w_;
    out.height = out_h_;
    out.pixels.resize(sums_.size());
    for (uint32_t j = 0; j < out_h_; ++j) {
        const uint64_t rows = (uint64_t(j) + 1) * height_ / out_h_ - uint64_t(j) * height_ / out_h_;
        for (uint32_t i = 0; i < out_w_; ++i) {
            const double count = double(rows * (column_[i + 1] - column_[i]));
            const size_t at = (size_t(j) * out_w_ + i) * 4;
            for (int c = 0; c < 4; ++c) out.pixels[at + size_t(c)] = float(sums_[at + size_t(c)] / count);
        }
    }
    return out;
}

}  // namespace tarnwick
