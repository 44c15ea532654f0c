// The light probe: a 456 x 190 picture of three spheres (chrome, 18% grey,
// matte) lit by the environment map the image panel shows, rendered by the
// render helper away from the window thread and kept as a PNG in the
// per-user cache folder "probes" beside the user's environments folder. The
// cache file is named by a 64-bit hash of everything the picture depends on
// (the map's path, size and last-write time, the picture's size and the
// view's raster effects), so an edited map is rendered again and the second
// look at the same map reads the file.
//
// A ProbeJob runs one worker at a time; the worker and the job share one
// State record and nothing else, so a job taken or destroyed while its worker
// runs only asks it to stop (the worker finishes against its own State and
// its result is dropped). The window polls `done` (timer 12) and takes the
// pixels.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/platform/render_client.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/material.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::dopus {

inline constexpr int32_t kProbeWidth = 456;
inline constexpr int32_t kProbeHeight = 190;
inline constexpr int32_t kProbeSamples = 64;

// What a probe picture depends on. The path is kept as wide text (the
// system's own form of it); the cache name hashes its UTF-8 form.
struct ProbeKey {
    std::wstring path;
    uint64_t file_size = 0;
    uint64_t write_time = 0;  // the file's last-write time as the file system gives it
    int32_t env_id = 0;       // the renderer's id of the map (1 = first gallery entry); 0: it cannot name it
    int32_t width = kProbeWidth;
    int32_t height = kProbeHeight;
    int32_t raster_effects = 0;
    // A path and an id the renderer can name.
    bool usable() const { return !path.empty() && env_id != 0; }
};

// The key of the map at `path`: its size and last-write time read now
// (links followed). A path that is empty, an id of 0, or a file whose size
// or time cannot be read give an unusable key (empty path, id 0).
ProbeKey make_probe_key(std::wstring_view path, int32_t env_id, int32_t raster_effects);

// FNV-1a (64-bit, started from 0x14650fb0739d0383) over the path's UTF-8
// bytes, the size and write time (8 little-endian bytes each), then width,
// height and raster effects (4 each). The id takes no part.
uint64_t probe_key_hash(const ProbeKey& key);

// <parent of the user's environments folder>\probes; empty when there is no
// environments folder (no application-data folder).
std::wstring probes_folder();
// <probes folder>\<hash as %016llx>.png; empty for an unusable key or
// without the folder.
std::wstring probe_cache_path(const ProbeKey& key);

// The most bytes a cache file of a w x h picture may hold: the rows
// uncompressed (a filter byte each), stored-block overhead and room for the
// PNG's chunks. A larger file is not read.
uint64_t probe_png_size_limit(int32_t width, int32_t height);

// One render a probe asks for.
struct ProbeRenderCall {
    const Scene* scene = nullptr;
    const Camera* camera = nullptr;
    const wire::RenderSettings* settings = nullptr;
    uint32_t width = 0, height = 0;
    platform::CancelCallback cancel = nullptr;  // polled while the helper works
    void* user = nullptr;
};
// BGRA8 pixels, or empty when refused or cancelled.
using ProbeRenderer = std::function<std::vector<uint8_t>(const ProbeRenderCall&)>;
// The process's render service: the three default lights, pane kind (1) and
// a budget of 64 samples.
ProbeRenderer service_probe_renderer();

class ProbeJob {
public:
    // Where a job's pixels came from.
    enum Source : int32_t { None = 0, Cache = 1, Render = 2 };

    struct State {
        std::atomic<bool> cancel{false};
        std::atomic<bool> done{false};  // stored (release) once `pixels` and `source` are final
        ProbeKey key;
        std::vector<uint8_t> pixels;  // BGRA8, width x height x 4; empty when there is none
        int32_t source = None;
        ProbeRenderer renderer;  // the worker's own copy
    };

    ProbeJob() = default;
    ProbeJob(const ProbeJob&) = delete;
    ProbeJob& operator=(const ProbeJob&) = delete;
    // Asks a running worker to stop and lets the state go.
    ~ProbeJob();

    // False while a state is held (running, or finished and not taken), for
    // an unusable key, or when no worker could be had.
    bool start(const ProbeKey& key);
    // A finished job's pixels (moved out); a running one is asked to stop and
    // gives nothing. Either way the job is idle afterwards.
    std::vector<uint8_t> take();
    bool idle() const { return !state; }
    bool done() const { return state && state->done.load(std::memory_order_acquire); }
    // The finished job's source (before take), else None.
    int32_t source() const { return done() ? state->source : None; }

    std::shared_ptr<State> state;
    ProbeKey key;  // the key of the last start that passed its checks
    // Used by the next start; empty: service_probe_renderer().
    ProbeRenderer renderer;
};

// The cached picture of the key as BGRA8 (sRGB bytes, alpha 255), or empty
// when the file is missing, larger than a picture of the key's size can be,
// undecodable or of another size.
std::vector<uint8_t> load_cached_probe(const ProbeKey& key);
// Linear RGBA floats to B, G, R, 255 (values clamped to 0..1, rounded to
// the nearest code) through the curve the decoder linearised with: gamma
// 2.2 for transfer 1, else sRGB, so that the cached bytes come back as they
// were written.
std::vector<uint8_t> probe_pixels_from_linear(const std::vector<float>& rgba, uint32_t transfer = 2);
// On the worker: the cached picture, else a render through `render` (nothing
// when cancelled first) written to the cache through a temporary file and a
// rename. `source` receives where the pixels came from.
std::vector<uint8_t> compute_probe(const ProbeKey& key, ProbeJob::State& state, const ProbeRenderer& render);

wire::RenderSettings probe_render_settings(const ProbeKey& key);
// Built once per process (thread-safe), read only afterwards.
const Scene& probe_scene();
Scene build_probe_scene();
// 49 rings of 97 vertices (the last of a ring repeats its first) and 9,216
// triangles of `material`.
void add_sphere(Scene& scene, Vec3 centre, float radius, uint32_t material);
Material make_probe_material(float grey, float metallic, float roughness);
Camera probe_camera();
// The render's cancel callback: the State's cancel flag.
bool probe_cancelled(void* state);

}  // namespace tarnwick::dopus
