#include "tarnwick/image/unorm8.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace tarnwick {

namespace {

enum Curve { curve_srgb = 0, curve_gamma = 1, curve_none = 2 };

double srgb_curve(double v) {
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

// The conversion as its formula: clamp, curve, times 255, rounded.
uint8_t curve_byte(float value, Curve curve) {
    if (std::isnan(value)) return 0;
    double v = value < 0.0f ? 0.0 : (value > 1.0f ? 1.0 : static_cast<double>(value));
    if (curve == curve_srgb)
        v = srgb_curve(v);
    else if (curve == curve_gamma)
        v = std::pow(v, 0.45454544);
    double scaled = std::round(v * 255.0);  // half away from zero
    if (scaled < 0.0) scaled = 0.0;
    if (scaled > 255.0) scaled = 255.0;
    return static_cast<uint8_t>(scaled);
}

float float_of_bits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The byte each curve gives never falls as its input rises, so a curve is
// wholly described by the smallest float in [0, 1] that reaches each byte:
// step[k] for k = 1..255 (step[0] is never read, step[256] is past every
// float). Texture preparation converts four channels a texel; the pow the
// Windows build links (mingw-w64's x87 code) takes several hundred
// nanoseconds a call, and even glibc's made it most of a textured model's
// import. The steps come from the formula itself, on the machine
// that runs it, so both give the same byte for every float.
//
// A float in [0, 1] is found among the steps from its top 16 bits: `first`
// holds the byte of the lowest float with those bits, and one step at most
// lies above it in that bucket of 2^16 floats. A bucket spans 1/128 of the
// power of two it lies above; the steepest case, the linear curve over
// [0.5, 1], steps every 1/255 against buckets of 1/256. A curve with more
// steps in some bucket would be searched instead.
constexpr uint32_t bits_of_one = 0x3F800000u;
constexpr int bucket_shift = 16;
constexpr size_t bucket_count = (bits_of_one >> bucket_shift) + 1;

struct CurveSteps {
    std::array<float, 257> step{};
    std::array<uint8_t, bucket_count> first{};
    bool one_per_bucket = true;
};

uint8_t search_steps(const CurveSteps& s, float value) {
    // The largest k whose step is at most the value (0 below step[1]).
    uint32_t k = 0;
    for (uint32_t half = 128; half != 0; half >>= 1)
        if (s.step[k + half] <= value) k += half;
    return static_cast<uint8_t>(k);
}

CurveSteps make_steps(Curve curve) {
    CurveSteps s;
    // The non-negative floats order like their bit patterns.
    uint32_t low = 0;
    for (int k = 1; k < 256; ++k) {
        uint32_t lo = low, hi = bits_of_one;  // curve_byte(1) is 255, so the answer lies in [lo, hi]
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (curve_byte(float_of_bits(mid), curve) >= k)
                hi = mid;
            else
                lo = mid + 1;
        }
        s.step[size_t(k)] = float_of_bits(lo);
        low = lo;
    }
    s.step[256] = std::numeric_limits<float>::infinity();
    for (size_t b = 0; b < bucket_count; ++b) {
        const uint32_t lowest = uint32_t(b) << bucket_shift;
        const uint32_t highest = std::min(lowest | ((1u << bucket_shift) - 1), bits_of_one);
        s.first[b] = search_steps(s, float_of_bits(lowest));
        if (search_steps(s, float_of_bits(highest)) > s.first[b] + 1) s.one_per_bucket = false;
    }
    return s;
}

// Each made on its first use (about 7,000 evaluations of the formula).
const CurveSteps& steps(Curve curve) {
    if (curve == curve_srgb) {
        static const CurveSteps srgb = make_steps(curve_srgb);
        return srgb;
    }
    if (curve == curve_gamma) {
        static const CurveSteps gamma = make_steps(curve_gamma);
        return gamma;
    }
    static const CurveSteps none = make_steps(curve_none);
    return none;
}

const CurveSteps& curve_of(bool colour, uint32_t transfer) {
    return steps(colour || transfer == 2 ? curve_srgb : (transfer == 1 ? curve_gamma : curve_none));
}

inline uint8_t to_byte(const CurveSteps& s, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if (bits > bits_of_one) return bits <= 0x7F800000u ? 255 : 0;  // above 1 up to infinity; NaN and below 0
    if (!s.one_per_bucket) return search_steps(s, value);
    const uint32_t k = s.first[bits >> bucket_shift];
    return static_cast<uint8_t>(k + (s.step[k + 1] <= value));
}

}  // namespace

uint8_t float_to_unorm8(float value, bool colour, uint32_t transfer) {
    return to_byte(curve_of(colour, transfer), value);
}

void rgba_to_unorm8(std::span<const float> rgba, uint8_t* out, bool colour, uint32_t transfer) {
    const CurveSteps& c = curve_of(colour, transfer);
    const CurveSteps& alpha = curve_of(false, 0);
    for (size_t i = 0; i + 4 <= rgba.size(); i += 4) {
        out[i] = to_byte(c, rgba[i]);
        out[i + 1] = to_byte(c, rgba[i + 1]);
        out[i + 2] = to_byte(c, rgba[i + 2]);
        out[i + 3] = to_byte(alpha, rgba[i + 3]);
    }
}

}  // namespace tarnwick
