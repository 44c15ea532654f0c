// z = sqrt(max(0, 1 - x^2 - y^2)) with x = 2r - 1, y = 2g - 1. The loops run
// four pixels at a time so the compiler can vectorise them; the remainder
// goes one by one with the same formula.
#include "tarnwick/image/normal_map.h"

#include <cmath>

namespace tarnwick {

namespace {

inline float blue_of(float r, float g) {
    const float x = 2.0f * r - 1.0f, y = 2.0f * g - 1.0f;
    const float z = std::sqrt(std::max(0.0f, 1.0f - (x * x + y * y)));
    return z * 0.5f + 0.5f;
}

}  // namespace

void complete_normal_z(float* pixels, uint32_t width, uint32_t height) {
    const size_t n = size_t(width) * height;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        float* p = pixels + i * 4;
        for (int k = 0; k < 4; ++k) p[k * 4 + 2] = blue_of(p[k * 4], p[k * 4 + 1]);
    }
    for (; i < n; ++i) pixels[i * 4 + 2] = blue_of(pixels[i * 4], pixels[i * 4 + 1]);
}

void complete_normal_z_u8(uint8_t* bytes, size_t count) {
    const size_t n = count / 4;
    auto one = [](uint8_t* p) {
        const float b = blue_of(float(p[0]) / 255.0f, float(p[1]) / 255.0f);
        p[2] = uint8_t(std::trunc(b * 255.0f + 0.5f));
    };
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k) one(bytes + (i + size_t(k)) * 4);
    for (; i < n; ++i) one(bytes + i * 4);
}

}  // namespace tarnwick
