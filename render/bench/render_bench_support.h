// What the benchmarks that draw through the render helper's library share:
// the options record with the build's shader folder, the device, a request's bytes kept
// aligned and read, and the camera nudge that restarts accumulation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/helper_options.h"
#include "engine/frame/place_request.h"
#include "gpu/device.h"
#include "samples.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/writer/writer.h"
#include "wire/request_reader.h"

namespace render_bench {

// The helper's options as the environment sets them, with the build's
// shader folder when none is named.
inline tarnwick::render::Helper_Options bench_options() {
    tarnwick::render::Helper_Options options = tarnwick::render::read_helper_options();
#ifdef TW_SHADER_DIR
    if (!options.shader_dir) options.shader_dir = TW_SHADER_DIR;
#endif
    return options;
}

// The device of one benchmark, brought up with `options`; the placed
// frames' resources and the device go with it. Skips the benchmark when
// there is no device.
struct Bench_Device {
    tarnwick::render::Device device;
    bool up = false;
    explicit Bench_Device(benchmark::State& state, const tarnwick::render::Helper_Options& options = bench_options()) {
        up = tarnwick::render::bring_up(false, tarnwick::render::Capability_Overrides{}, options, device) ==
             tarnwick::render::Vk_Error::None;
        if (!up) state.SkipWithError("no Vulkan device");
    }
    ~Bench_Device() {
        tarnwick::render::placed_destroy();
        if (up) tarnwick::render::destroy_device(device);
    }
    Bench_Device(const Bench_Device&) = delete;
    Bench_Device& operator=(const Bench_Device&) = delete;
};

struct Request {
    std::vector<uint64_t> storage;
    size_t size = 0;
    tarnwick::render::Request_View view;
    tarnwick::render::Request_Scratch scratch;
};

// Keeps the bytes 8-byte aligned, as the helper reads them, and reads them.
inline bool read_bench_request(Request& r, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return false;
    r.size = bytes.size();
    r.storage.assign((bytes.size() + 7) / 8, 0);
    std::memcpy(r.storage.data(), bytes.data(), bytes.size());
    return tarnwick::render::read_request({reinterpret_cast<const uint8_t*>(r.storage.data()), r.size}, nullptr,
                                          r.view, r.scratch) == tarnwick::render::Parse_Error::None;
}

// A y-up camera 0.8 rad high looking at the origin from `eye`.
inline tarnwick::Camera bench_camera(tarnwick::Vec3 eye, float near_z = 0.1f, float far_z = 50.0f) {
    tarnwick::Camera c;
    c.eye = eye;
    c.target = {0, 0, 0};
    c.up = {0, 1, 0};
    c.fov_y_radians = 0.8f;
    c.near_z = near_z;
    c.far_z = far_z;
    return c;
}

// One request of the scene with one sample, under the default light rig
// unless `lights` names others, written and read as the helper reads it.
inline bool write_bench_request(Request& r, const tarnwick::Scene& scene, const tarnwick::Camera& camera,
                                const tarnwick::wire::RenderSettings& settings, uint64_t id = 1,
                                std::span<const tarnwick::wire::LightRecord> lights = {}) {
    const auto rig = tarnwick::wire::default_light_rig();
    if (lights.empty()) lights = rig;
    const auto bytes = tarnwick::wire::write_request({.scene = scene,
                                                      .camera = camera,
                                                      .settings = settings,
                                                      .lights = lights,
                                                      .request_id = id,
                                                      .sample_budget = 1});
    return read_bench_request(r, bytes);
}

// Moves the eye in both the header copy and the raw bytes the frame key is
// made from, so the next frame starts a new accumulation.
inline void nudge_camera(Request& r, float eye_x) {
    r.view.header.camera.eye_x = eye_x;
    std::memcpy(reinterpret_cast<uint8_t*>(r.storage.data()) + offsetof(tarnwick::wire::RequestHeader, camera),
                &eye_x, 4);
}

// A model of the fetched samples as the importer reads it (its textures and
// materials included): the file the environment variable names, else
// `relative` inside the draco samples; nothing when neither can be read.
inline std::optional<tarnwick::Scene> decode_sample_model(const char* variable, const char* relative) {
    std::filesystem::path file;
    if (const char* named = std::getenv(variable)) file = named;
    else {
        const auto dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
        if (dir.empty()) return std::nullopt;
        file = dir / relative;
    }
    const std::vector<uint8_t> bytes = tw_test::read_sample(file);
    if (bytes.empty()) return std::nullopt;
    tarnwick::MeshDecodeOptions options;
    const std::string extension = file.extension().string();
    options.extension = extension;
    tarnwick::Result<tarnwick::Scene> r =
        tarnwick::mesh_decoders().decode(bytes, file.parent_path().string(), nullptr, nullptr, options);
    if (!r.ok()) return std::nullopt;
    return std::move(r.value());
}

}  // namespace render_bench
