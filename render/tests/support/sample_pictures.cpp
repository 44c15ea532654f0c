/*
 * Loads sample models, compares pictures and saves them as PNG files on demand. Models pass
 * through one process-wide cache: sample_model finds the folder, decode_sample_file reads and
 * decodes, and callers get a pointer into the cache, or null on failure.
 */
#include "sample_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "samples.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/render/engine/modes/png_out.h"
#include "test_support.h"

namespace tw_render_test {

const tarnwick::Scene* draco_sample(const std::string& relative) {
    return sample_model("samples-draco-testdata", relative);
}

std::optional<tarnwick::Scene> decode_sample_file(const std::filesystem::path& file) {
    std::vector<uint8_t> bytes = tw_test::read_sample(file);
    if (bytes.empty()) return std::nullopt;
    tarnwick::MeshDecodeOptions options;
    const std::string extension = file.extension().string();
    options.extension = extension;
    tarnwick::Result<tarnwick::Scene> r =
        tarnwick::mesh_decoders().decode(bytes, file.parent_path().string(), nullptr, nullptr, options);
    if (!r.ok()) return std::nullopt;
    return std::move(r.value());
}

const tarnwick::Scene* sample_model(const std::string& folder, const std::string& relative) {
    static std::mutex lock;
    // Failures are stored as empty entries, so a model is tried once per process. Map entries stay
    // put when others are added, which keeps returned pointers valid.
    static std::map<std::string, std::optional<tarnwick::Scene>> decoded;
    // Held through decoding, so a second caller waits instead of decoding the same file again.
    const std::lock_guard<std::mutex> hold(lock);
    const std::string key = folder + "/" + relative;
    auto found = decoded.find(key);
    if (found == decoded.end()) {
        const std::filesystem::path dir = tw_test::sample_folder(folder, "fetch-model-samples.sh");
        found = decoded.emplace(key, dir.empty() ? std::nullopt : decode_sample_file(dir / relative)).first;
    }
    return found->second ? &*found->second : nullptr;
}

// Walks a's size, so b must be at least as large. Alpha is ignored.
Difference difference(const Picture& a, const Picture& b, float tolerance) {
    Difference d;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            float most = 0.0f;
            for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(a.at(x, y)[c] - b.at(x, y)[c]));
            d.largest = std::max(d.largest, most);
            // Strictly above: a largest channel difference of 0.25 at tolerance 0.25 does not
            // count.
            d.changed += most > tolerance;
            d.mean += most;
        }
    // The floor of 1 gives an empty picture a mean of 0.
    d.mean /= double(std::max(a.w * a.h, 1));
    return d;
}

void keep_picture(const Picture& p, const std::string& name) {
    const char* dir = std::getenv("TW_PICTURE_DIR");
    if (!dir || !*dir || p.pixels.empty()) return;
    std::vector<uint8_t> bgra(size_t(p.w) * size_t(p.h) * 4);
    // Clamps, applies the sRGB curve and rounds to the nearest level: 0.5 becomes about 0.735,
    // stored as 188.
    auto level = [](float v) {
        v = std::clamp(v, 0.0f, 1.0f);
        const float e = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
        return uint8_t(e * 255.0f + 0.5f);
    };
    for (size_t i = 0; i < size_t(p.w) * size_t(p.h); ++i) {
        // Red and blue change places, and alpha is written opaque whatever the source holds.
        bgra[i * 4 + 0] = level(p.pixels[i * 4 + 2]);
        bgra[i * 4 + 1] = level(p.pixels[i * 4 + 1]);
        bgra[i * 4 + 2] = level(p.pixels[i * 4 + 0]);
        bgra[i * 4 + 3] = 255;
    }
    tarnwick::render::write_png_bgra8((std::filesystem::path(dir) / (name + ".png")).string(), bgra, uint32_t(p.w),
                                      uint32_t(p.h));
}

}  // namespace tw_render_test
