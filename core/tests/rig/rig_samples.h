// The real skeletons of the rig tests: assimp's BVH and FBX test models and
// the rigged glTF figures of draco's test data (Debian source packages,
// fetched into the sample cache by tools/fetch-model-samples.sh). Each file
// is decoded once per test program; a test skips when its file is not at
// hand.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "samples.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/scene.h"

namespace tw_rig_test {

// The model file at `path` decoded (texture maps skipped), or nullopt.
inline std::optional<tarnwick::Scene> decode_model_file(const std::filesystem::path& path) {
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

// A fresh copy of sample_cache()/folder/file decoded, or nullopt.
inline std::optional<tarnwick::Scene> load_sample(const std::string& folder, const std::string& file) {
    static std::mutex mutex;
    static std::map<std::string, std::optional<tarnwick::Scene>> decoded;
    std::lock_guard<std::mutex> lock(mutex);
    const std::string key = folder + "/" + file;
    auto it = decoded.find(key);
    if (it == decoded.end()) {
        std::optional<tarnwick::Scene> scene;
        const std::filesystem::path dir = tw_test::sample_folder(folder, "fetch-model-samples.sh");
        if (!dir.empty()) scene = decode_model_file(dir / file);
        it = decoded.emplace(key, std::move(scene)).first;
    }
    return it->second;
}

}  // namespace tw_rig_test

#define TW_NEED_SAMPLE(var, folder, file)                                                         \
    std::optional<tarnwick::Scene> var = tw_rig_test::load_sample(folder, file);                  \
    if (!var) GTEST_SKIP() << folder << "/" << file << " not found under the sample cache "        \
                           << "(run tools/fetch-model-samples.sh)"
