// The real model files of the animation benchmarks: a path from an
// environment variable, else from the sample cache that
// tools/fetch-model-samples.sh fills, decoded with texture maps skipped.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "samples.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/scene.h"

namespace bench_support {

inline std::filesystem::path sample_path(const char* variable, const char* folder, const char* file) {
    if (const char* path = std::getenv(variable)) return path;
    const std::filesystem::path dir = tw_test::sample_folder(folder, "fetch-model-samples.sh");
    return dir.empty() ? std::filesystem::path() : dir / file;
}

inline std::optional<tarnwick::Scene> load_model(const std::filesystem::path& path) {
    if (path.empty()) return std::nullopt;
    const std::vector<uint8_t> bytes = tw_test::read_sample(path);
    if (bytes.empty()) return std::nullopt;
    tarnwick::MeshDecodeOptions options;
    options.skip_texture_maps = true;
    const std::string ext = path.extension().string();
    options.extension = ext;
    tarnwick::Result<tarnwick::Scene> r =
        tarnwick::mesh_decoders().decode(bytes, path.parent_path().string(), nullptr, nullptr, options);
    if (!r.ok()) return std::nullopt;
    return std::move(r.value());
}

}  // namespace bench_support
