// Alpha storage from the edge pixels of a cut-out. A straight edge pixel
// keeps its opaque neighbours' colour (ratio 1), a premultiplied one has it
// scaled by alpha, a twice premultiplied one by alpha squared; the sums of
// squared errors of the three readings decide.
#include "tarnwick/image/analysis/alpha_edges.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

// Alpha up to kClear counts as empty and alpha from kOpaque as solid. Only values between them
// make an edge pixel, so small rounding near 0 or 1 is not taken for an edge.
constexpr float kClear = 0.02f;
constexpr float kOpaque = 0.98f;

// An edge pixel's own colour p beside n, the mean colour of the opaque pixels near it. Both go
// through the same colour conversion, so they can be compared directly.
struct Sample {
    uint64_t index = 0;
    float alpha = 0;
    float p[3] = {0, 0, 0};
    float n[3] = {0, 0, 0};
};

}  // namespace

std::u16string_view alpha_storage_name(AlphaStorage storage) {
    switch (storage) {
        case AlphaStorage::none: return u"No transparency";
        case AlphaStorage::hard_edges: return u"Hard edges";
        case AlphaStorage::straight: return u"Straight";
        case AlphaStorage::premultiplied: return u"Premultiplied";
        case AlphaStorage::premultiplied_twice: return u"Premultiplied twice";
        case AlphaStorage::unclear: return u"Unclear";
    }
    return u"Unclear";
}

// The first pass collects samples and sums the errors, the verdict follows from the sums, and a
// second pass over the samples marks fringes. The early returns skip that second pass.
AlphaEdgeReport analyse_alpha_edges(const Image& image) {
    AlphaEdgeReport report;
    const uint64_t w = image.width, h = image.height;
    if (!image.valid()) return report;
    const bool display = image.transfer == 1;
    auto colour = [&](uint64_t index, float out[3]) {
        const float* px = image.pixels.data() + index * 4;
        // A negative base with this fractional exponent would give NaN, hence the clamp to 0.
        for (int c = 0; c < 3; ++c) out[c] = display ? std::pow(std::max(0.0f, px[c]), 0.45454544f) : px[c];
    };
    auto alpha = [&](uint64_t index) { return image.pixels[index * 4 + 3]; };

    bool clear = false;
    std::vector<Sample> samples;
    double errors[3] = {0, 0, 0};
    uint64_t counted = 0;
    for (uint64_t y = 0; y < h; ++y) {
        for (uint64_t x = 0; x < w; ++x) {
            const uint64_t index = y * w + x;
            const float a = alpha(index);
            if (a <= kClear) {
                clear = true;
                continue;
            }
            // NaN fails both threshold comparisons, so it needs the a == a test to be kept out of
            // the sums.
            if (a >= kOpaque || !(a == a)) continue;
            ++report.edge_pixels;
            double sum[3] = {0, 0, 0};
            uint32_t neighbours = 0;
            // The window reaches three pixels each way and is cut at the image border. The
            // coordinates are unsigned, so y - 3 would wrap around without the test before it.
            const uint64_t y0 = y >= 3 ? y - 3 : 0, y1 = std::min(h - 1, y + 3);
            const uint64_t x0 = x >= 3 ? x - 3 : 0, x1 = std::min(w - 1, x + 3);
            for (uint64_t ny = y0; ny <= y1; ++ny)
                for (uint64_t nx = x0; nx <= x1; ++nx) {
                    const uint64_t at = ny * w + nx;
                    if (at == index || !(alpha(at) >= kOpaque)) continue;
                    float c[3];
                    colour(at, c);
                    for (int k = 0; k < 3; ++k) sum[k] += c[k];
                    ++neighbours;
                }
            // Such a pixel stays in edge_pixels but gives no sample: it has nothing to compare
            // with, or its alpha is so low that dividing by it would magnify small colour errors.
            if (neighbours == 0 || !(a >= 0.1f)) continue;
            Sample& s = samples.emplace_back();
            s.index = index;
            s.alpha = a;
            colour(index, s.p);
            for (int k = 0; k < 3; ++k) s.n[k] = float(sum[k] / neighbours);
            int k = 0;
            for (int c = 1; c < 3; ++c)
                if (s.n[c] > s.n[k]) k = c;
            // Uses the neighbours' brightest channel, as a ratio of near-black values says little.
            // With alpha 0.5, a neighbour mean of 0.8 and a pixel value of 0.4, r is 0.5, which
            // adds 0.25 to the straight error, 0 to the premultiplied one and 0.0625 to the last.
            if (s.n[k] >= 0.15f && s.p[k] >= 0.03f) {
                const float r = s.p[k] / s.n[k];
                errors[0] += double(r - 1) * double(r - 1);
                errors[1] += double(r - a) * double(r - a);
                errors[2] += double(r - a * a) * double(r - a * a);
                ++counted;
            }
        }
    }
    report.samples = samples.size();
    if (report.edge_pixels == 0) {
        report.verdict = clear ? AlphaStorage::hard_edges : AlphaStorage::none;
        return report;
    }
    // At least 16 usable ratios are needed for a verdict. An image with many edge pixels can still
    // end here if the colours around them are dark.
    if (counted <= 15) {
        report.verdict = AlphaStorage::unclear;
        return report;
    }
    // Ties go to straight first, then to premultiplied.
    if (errors[0] <= errors[1] && errors[0] <= errors[2])
        report.verdict = AlphaStorage::straight;
    else if (errors[1] <= errors[2])
        report.verdict = AlphaStorage::premultiplied;
    else
        report.verdict = AlphaStorage::premultiplied_twice;

    // The samples read back the way the verdict says; a colour still far from
    // the neighbours' is a fringe.
    const bool divide = report.verdict != AlphaStorage::straight;
    for (const Sample& s : samples) {
        float worst = 0;
        for (int c = 0; c < 3; ++c) {
            const float p = divide ? s.p[c] / s.alpha : s.p[c];
            worst = std::max(worst, std::fabs(p - s.n[c]));
        }
        if (!(worst > 0.3f)) continue;
        // The mask is allocated at the first fringe pixel, one byte per image pixel, so this pass
        // allocates nothing when it finds no fringe.
        if (report.fringe_mask.empty()) report.fringe_mask.assign(size_t(w * h), 0);
        report.fringe_mask[size_t(s.index)] = 1;
        ++report.fringe_pixels;
    }
    return report;
}

}  // namespace tarnwick
