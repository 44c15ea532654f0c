#include "tarnwick/image/row_box_filter.h"

#include <algorithm>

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

void RowBoxFilter::add_row_rgba8(uint32_t y, const uint32_t* pixels, const std::array<float, 256>& colour) {
    double* s = out_row(y);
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
