// The real model files of the animation benchmarks: a path from an
// environment variable, else from the sample cache that
// tools/fetch-model-samples.sh fills, decoded with texture maps skipped.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "rig/rig_samples.h"
#include "samples.h"
#include "tarnwick/scene/scene.h"

namespace bench_support {

inline std::filesystem::path sample_path(const char* variable, const char* folder, const char* file) {
    if (const char* path = std::getenv(variable)) return path;
    const std::filesystem::path dir = tw_test::sample_folder(folder, "fetch-model-samples.sh");
    return dir.empty() ? std::filesystem::path() : dir / file;
}

inline std::optional<tarnwick::Scene> load_model(const std::filesystem::path& path) {
    if (path.empty()) return std::nullopt;
    return tw_rig_test::decode_model_file(path);
}

}  // namespace bench_support
