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
// w <= W these spans tile the row, so each source column feeds exactly one
// output column, and likewise for rows.
RowBoxFilter::RowBoxFilter(uint32_t width, uint32_t height, uint32_t out_w, uint32_t out_h)
    : width_(width), height_(height), out_w_(out_w), out_h_(out_h), column_(width),
      sums_(size_t(out_w) * out_h * 4, 0.0) {
    for (uint32_t i = 0; i < out_w_; ++i) {
        const uint64_t x0 = uint64_t(i) * width_ / out_w_;
        const uint64_t x1 = std::max<uint64_t>(x0 + 1, uint64_t(i + 1) * width_ / out_w_);
        for (uint64_t x = x0; x < std::min<uint64_t>(x1, width_); ++x) column_[x] = i;
    }
}

double* RowBoxFilter::out_row(uint32_t y) {
    // The output row whose span [j * H / h, (j + 1) * H / h) holds y.
    uint64_t j = uint64_t(y) * out_h_ / height_;
    while (j + 1 < out_h_ && (j + 1) * height_ / out_h_ <= y) ++j;
    while (j > 0 && j * height_ / out_h_ > y) --j;
    return sums_.data() + j * out_w_ * 4;
}

void RowBoxFilter::add_row(uint32_t y, const float* rgba) {
    double* row = out_row(y);
    for (uint32_t x = 0; x < width_; ++x, rgba += 4) {
        double* s = row + size_t(column_[x]) * 4;
        s[0] += rgba[0];
        s[1] += rgba[1];
        s[2] += rgba[2];
        s[3] += rgba[3];
    }
}

void RowBoxFilter::add_row_rgba8(uint32_t y, const uint32_t* pixels, const std::array<float, 256>& colour) {
    double* row = out_row(y);
    for (uint32_t x = 0; x < width_; ++x) {
        const uint32_t px = pixels[x];
        double* s = row + size_t(column_[x]) * 4;
        s[0] += colour[px & 255];
        s[1] += colour[(px >> 8) & 255];
        s[2] += colour[(px >> 16) & 255];
        s[3] += float(px >> 24) / 255.0f;
    }
}

Image RowBoxFilter::finish() const {
    Image out;
    out.width = out_w_;
    out.height = out_h_;
    out.pixels.resize(sums_.size());
    for (uint32_t j = 0; j < out_h_; ++j) {
        const uint64_t y0 = uint64_t(j) * height_ / out_h_;
        const uint64_t y1 = std::min<uint64_t>(height_, std::max<uint64_t>(y0 + 1, uint64_t(j + 1) * height_ / out_h_));
        for (uint32_t i = 0; i < out_w_; ++i) {
            const uint64_t x0 = uint64_t(i) * width_ / out_w_;
            const uint64_t x1 = std::min<uint64_t>(width_, std::max<uint64_t>(x0 + 1, uint64_t(i + 1) * width_ / out_w_));
            const double count = double((y1 - y0) * (x1 - x0));
            const size_t at = (size_t(j) * out_w_ + i) * 4;
            for (int c = 0; c < 4; ++c) out.pixels[at + size_t(c)] = float(sums_[at + size_t(c)] / count);
        }
    }
    return out;
}

}  // namespace tarnwick
