// Float pictures made in code for the fixture requests, handed on as PFM
// bytes, and the PFM writer they share. PFM stores the bottom row first; the
// negative scale in the header marks little-endian samples (both targets of
// this program are little-endian, so the floats are copied as they are).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "fixture_pieces.h"

namespace tarnwick::probe {

std::vector<uint8_t> encode_pfm(uint32_t width, uint32_t height, std::span<const float> rgb) {
    char header[64];
    const int length = std::snprintf(header, sizeof header, "PF\n%u %u\n-1.0\n", width, height);
    const size_t head = size_t(length);
    const size_t row_bytes = size_t(width) * 12;
    std::vector<uint8_t> out(head + rgb.size_bytes());
    std::memcpy(out.data(), header, head);
    for (uint32_t i = 0; i < height; ++i)
        std::memcpy(out.data() + head + i * row_bytes, rgb.data() + size_t(height - 1 - i) * width * 3, row_bytes);
    return out;
}

std::vector<uint8_t> quadrants_image(uint32_t n) {
    const uint32_t h = n / 2;
    std::vector<float> rgb(size_t(n) * n * 3);
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            static constexpr float colours[4][3] = {
                {0.8f, 0.05f, 0.05f}, {0.05f, 0.6f, 0.05f}, {0.9f, 0.75f, 0.05f}, {0.05f, 0.1f, 0.85f}};
            const float* c = colours[(i < h ? 0 : 2) + (j < h ? 0 : 1)];
            std::memcpy(&rgb[(size_t(i) * n + j) * 3], c, 12);
        }
    }
    return encode_pfm(n, n, rgb);
}

std::vector<uint8_t> bump_normal_map(uint32_t n) {
    constexpr float pi = 3.1415927f;
    const float c = float(n) * 0.5f;
    std::vector<float> rgb(size_t(n) * n * 3);
    for (uint32_t r = 0; r < n; ++r) {
        for (uint32_t k = 0; k < n; ++k) {
            const float x = (float(k) + 0.5f - c) / c;
            const float y = (float(r) + 0.5f - c) / c;
            const float d = std::sqrt(x * x + y * y);
            float nx = 0, ny = 0;
            if (d > 0.0001f && d < 0.8f) {
                const float s = 0.9f * std::sin(d / 0.8f * pi);
                nx = -x / d * s;
                ny = -y / d * s;
            }
            const float nz = std::sqrt(std::fmax(0.0f, 1.0f - nx * nx - ny * ny));
            float* p = &rgb[(size_t(r) * n + k) * 3];
            p[0] = nx * 0.5f + 0.5f;
            p[1] = ny * 0.5f + 0.5f;
            p[2] = nz * 0.5f + 0.5f;
        }
    }
    return encode_pfm(n, n, rgb);
}

std::vector<uint8_t> make_pfm_2x2(float a, float b, float c) {
    static constexpr char header[] = "PF\n2 2\n-1.0\n";
    std::vector<uint8_t> out(60);
    std::memcpy(out.data(), header, 12);
    for (int k = 0; k < 4; ++k) {
        const float fk = float(k);
        // Sums and products in single precision; the first pixel adds +0.0,
        // so a negative zero input is written as +0.0.
        const float pixel[3] = {a + fk * 0.01f, b + fk * 0.02f, c + fk * 0.03f};
        std::memcpy(out.data() + 12 + 12 * k, pixel, 12);
    }
    return out;
}

}  // namespace tarnwick::probe
