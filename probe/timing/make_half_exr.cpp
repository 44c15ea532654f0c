// Writes a W x H half-float RGB, ZIP-compressed OpenEXR picture of a smooth
// scene-linear pattern with fine grain, as input for the probe's timing runs.
// Built and run by thumbnail_timing.sh; not part of the product.
#include <ImfRgbaFile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_half_exr OUT.exr WIDTH HEIGHT\n");
        return 2;
    }
    const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
    if (w <= 0 || h <= 0) return 2;
    std::vector<Imf::Rgba> pixels(size_t(w) * size_t(h));
    uint32_t seed = 1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const float grain = float(seed >> 8) / 16777216.0f * 0.05f;
            const float u = float(x) / float(w), v = float(y) / float(h);
            const float glow = 8.0f * std::exp(-40.0f * ((u - 0.7f) * (u - 0.7f) + (v - 0.3f) * (v - 0.3f)));
            pixels[size_t(y) * w + x] =
                Imf::Rgba(u + glow + grain, v * 0.8f + glow * 0.7f + grain, 0.3f + 0.2f * std::sin(u * 20.0f) + grain, 1);
        }
    }
    Imf::RgbaOutputFile file(argv[1], w, h, Imf::WRITE_RGB, 1, Imath::V2f(0, 0), 1, Imf::INCREASING_Y,
                             Imf::ZIP_COMPRESSION);
    file.setFrameBuffer(pixels.data(), 1, size_t(w));
    file.writePixels(h);
    return 0;
}
