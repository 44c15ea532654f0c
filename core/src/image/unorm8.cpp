#include "tarnwick/image/unorm8.h"

#include <array>
#include <cmath>
#include <cstring>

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
// step[k] for k = 1..255 (step[0] is never read). Texture preparation calls
// this three times a texel; the pow the Windows build links (mingw-w64's
// x87 code) takes several hundred nanoseconds a call, the search below is
// eight compares. The steps come from the formula itself, on the machine
// that runs it, so both give the same byte for every float.
struct CurveSteps {
    std::array<float, 256> step{};
};

CurveSteps make_steps(Curve curve) {
    CurveSteps s;
    // The non-negative floats order like their bit patterns.
    const uint32_t one = 0x3F800000u;
    uint32_t low = 0;
    for (int k = 1; k < 256; ++k) {
        uint32_t lo = low, hi = one;  // curve_byte(1) is 255, so the answer lies in [lo, hi]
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

}  // namespace

uint8_t float_to_unorm8(float value, bool colour, uint32_t transfer) {
    if (std::isnan(value)) return 0;
    const Curve curve = colour || transfer == 2 ? curve_srgb : (transfer == 1 ? curve_gamma : curve_none);
    const std::array<float, 256>& step = steps(curve).step;
    // The largest k whose step is at most the value (0 below step[1]).
    uint32_t k = 0;
    for (uint32_t half = 128; half != 0; half >>= 1)
        if (step[k + half] <= value) k += half;
    return static_cast<uint8_t>(k);
}

}  // namespace tarnwick
