#include "tarnwick/viewer/probe_job.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <system_error>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/files.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/image/unorm8.h"
#include "tarnwick/import/mesh_validate.h"
#include "tarnwick/viewer/content_folders.h"
#include "tarnwick/viewer/registry.h"

namespace tarnwick::dopus {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kFnvPrime = 0x100000001b3ull;
constexpr uint64_t kProbeHashStart = 0x14650fb0739d0383ull;

void hash_bytes(uint64_t& h, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * kFnvPrime;
}

void hash_le(uint64_t& h, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        const uint8_t b = uint8_t(value >> (8 * i));
        hash_bytes(h, &b, 1);
    }
}

bool pixels_fit(const std::vector<uint8_t>& pixels, const ProbeKey& key) {
    return key.width > 0 && key.height > 0 && pixels.size() == uint64_t(key.width) * uint64_t(key.height) * 4;
}

// Writes the picture to the cache through a temporary beside it and a rename,
// so two viewers on one map never read each other's half-written file. A
// failure leaves the picture uncached.
void store_probe(const ProbeKey& key, const std::vector<uint8_t>& pixels) {
    const std::wstring path = probe_cache_path(key);
    if (path.empty()) return;
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    const std::vector<uint8_t> png = encode_png(pixels, key.width, key.height, png_alpha_opaque);
    if (png.empty()) return;
    const ReplaceOutcome outcome = replace_file(fs::path(path), png);
    if (!outcome.ok())
        TW_DEBUG("probes: the picture was not cached: {}", replace_failure_text(outcome, png.size()));
}

}  // namespace

ProbeKey make_probe_key(std::wstring_view path, int32_t env_id, int32_t raster_effects) {
    ProbeKey key;
    key.raster_effects = raster_effects;
    if (path.empty() || env_id == 0) return key;
    std::error_code ec;
    const fs::path file{std::wstring(path)};
    const uintmax_t size = fs::file_size(file, ec);
    if (ec) return key;
    const fs::file_time_type time = fs::last_write_time(file, ec);
    if (ec) return key;
    key.path = std::wstring(path);
    key.file_size = uint64_t(size);
    key.write_time = uint64_t(time.time_since_epoch().count());
    key.env_id = env_id;
    return key;
}

uint64_t probe_key_hash(const ProbeKey& key) {
    uint64_t h = kProbeHashStart;
    const std::string utf8 = narrow(key.path);
    hash_bytes(h, utf8.data(), utf8.size());
    hash_le(h, key.file_size, 8);
    hash_le(h, key.write_time, 8);
    hash_le(h, uint32_t(key.width), 4);
    hash_le(h, uint32_t(key.height), 4);
    hash_le(h, uint32_t(key.raster_effects), 4);
    return h;
}

std::wstring probes_folder() {
    const std::string environments = user_environments_dir();
    if (environments.empty()) return {};
    const fs::path parent = fs::path(widen(environments)).parent_path();
    if (parent.empty()) return {};
    return (parent / L"probes").wstring();
}

std::wstring probe_cache_path(const ProbeKey& key) {
    if (!key.usable()) return {};
    const std::wstring folder = probes_folder();
    if (folder.empty()) return {};
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.png", static_cast<unsigned long long>(probe_key_hash(key)));
    return folder + L"\\" + widen(name);
}

uint64_t probe_png_size_limit(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    const uint64_t rows = (uint64_t(width) * 4 + 1) * uint64_t(height);
    // Stored deflate blocks cost 5 bytes in 65,535; the signature, header,
    // chunk frames and a few ancillary chunks fit in 64 KiB.
    return rows + rows / 65535 * 5 + 5 + 65536;
}

ProbeRenderer service_probe_renderer() {
    return [](const ProbeRenderCall& call) {
        return render_service().render_default_rig(*call.scene, *call.camera, *call.settings, call.width,
                                                   call.height, call.cancel, call.user, platform::Render_Pane,
                                                   kProbeSamples);
    };
}

ProbeJob::~ProbeJob() {
    if (state) state->cancel.store(true);
    state.reset();
}

bool ProbeJob::start(const ProbeKey& k) {
    if (state || !k.usable()) return false;
    auto shared = std::make_shared<State>();
    shared->key = k;
    shared->renderer = renderer ? renderer : service_probe_renderer();
    key = k;
    // The worker holds the State alone: the job may be taken or destroyed
    // while it runs.
    const bool started = run_detached([shared] {
        try {
            std::vector<uint8_t> pixels = compute_probe(shared->key, *shared, shared->renderer);
            shared->pixels = std::move(pixels);
        } catch (...) {
            shared->pixels.clear();
            shared->source = None;
        }
        shared->done.store(true, std::memory_order_release);
    });
    if (!started) return false;
    state = std::move(shared);
    return true;
}

std::vector<uint8_t> ProbeJob::take() {
    std::vector<uint8_t> out;
    if (!state) return out;
    if (state->done.load(std::memory_order_acquire))
        out = std::move(state->pixels);
    else
        state->cancel.store(true);
    state.reset();
    return out;
}

std::vector<uint8_t> probe_pixels_from_linear(const std::vector<float>& rgba, uint32_t transfer) {
    // The curve the decoder linearised with when it was gamma 2.2, else sRGB.
    const bool srgb = transfer != 1;
    std::vector<uint8_t> out(rgba.size() / 4 * 4);
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        out[i + 0] = float_to_unorm8(rgba[i + 2], srgb, transfer);
        out[i + 1] = float_to_unorm8(rgba[i + 1], srgb, transfer);
        out[i + 2] = float_to_unorm8(rgba[i + 0], srgb, transfer);
        out[i + 3] = 255;
    }
    return out;
}

std::vector<uint8_t> load_cached_probe(const ProbeKey& key) {
    const std::wstring path = probe_cache_path(key);
    if (path.empty()) return {};
    uint64_t size = 0;
    Result<std::vector<uint8_t>> bytes =
        read_regular_file(fs::path(path), probe_png_size_limit(key.width, key.height), size);
    if (!bytes.ok() || bytes->empty()) return {};
    DecodeOutcome decoded = image_decoders().decode(*bytes);
    if (!decoded.ok() || !decoded->valid()) return {};
    if (int64_t(decoded->width) != key.width || int64_t(decoded->height) != key.height) return {};
    return probe_pixels_from_linear(decoded->pixels, decoded->transfer);
}

std::vector<uint8_t> compute_probe(const ProbeKey& key, ProbeJob::State& state, const ProbeRenderer& render) {
    state.source = ProbeJob::None;
    if (!key.usable() || key.width <= 0 || key.height <= 0) return {};
    if (std::vector<uint8_t> cached = load_cached_probe(key); !cached.empty()) {
        state.source = ProbeJob::Cache;
        return cached;
    }
    if (state.cancel.load() || !render) return {};
    const Scene& scene = probe_scene();
    if (scene.positions.empty()) return {};
    const Camera camera = probe_camera();
    const wire::RenderSettings settings = probe_render_settings(key);
    ProbeRenderCall call;
    call.scene = &scene;
    call.camera = &camera;
    call.settings = &settings;
    call.width = uint32_t(key.width);
    call.height = uint32_t(key.height);
    call.cancel = &probe_cancelled;
    call.user = &state;
    std::vector<uint8_t> pixels = render(call);
    if (state.cancel.load() || !pixels_fit(pixels, key)) return {};
    store_probe(key, pixels);
    state.source = ProbeJob::Render;
    return pixels;
}

wire::RenderSettings probe_render_settings(const ProbeKey& key) {
    wire::RenderSettings s;
    s.output_width = uint32_t(key.width);
    s.output_height = uint32_t(key.height);
    s.env_id = uint32_t(key.env_id);
    s.raster_effects = uint32_t(key.raster_effects);
    s.flags &= ~(0x80u | 0x40000u);
    s.key_light_intensity = 0;
    s.env_yaw = 0;
    s.env_intensity = 1;
    return s;
}

const Scene& probe_scene() {
    static const Scene scene = build_probe_scene();
    return scene;
}

Scene build_probe_scene() {
    Scene scene;
    scene.materials.push_back(make_probe_material(1.0f, 1.0f, 0.03f));   // chrome
    scene.materials.push_back(make_probe_material(0.18f, 0.0f, 0.65f));  // 18% grey
    scene.materials.push_back(make_probe_material(0.8f, 0.0f, 1.0f));    // matte
    for (uint32_t i = 0; i < 3; ++i) add_sphere(scene, Vec3{(float(i) - 1.0f) * 2.5f, 1.0f, 0.0f}, 1.0f, i);
    SceneNode node;
    node.name = "probes";
    node.vertex_count = uint32_t(scene.positions.size());
    node.triangle_count = uint32_t(scene.indices.size() / 3);
    scene.nodes.push_back(node);
    Result<Scene> checked = validate_mesh(std::move(scene), nullptr, nullptr, 1);
    if (!checked.ok()) {
        TW_WARN("probes: the probe scene was refused: {}", checked.error());
        return Scene{};
    }
    return std::move(checked.value());
}

void add_sphere(Scene& scene, Vec3 centre, float radius, uint32_t material) {
    constexpr uint32_t kRings = 48, kSteps = 96;
    const uint32_t base = uint32_t(scene.positions.size());
    std::vector<Vec3>& positions = scene.positions.write();
    std::vector<Vec3>& normals = scene.normals.write();
    std::vector<uint32_t>& indices = scene.indices.write();
    std::vector<uint32_t>& materials = scene.triangle_materials.write();
    const double pi = std::numbers::pi;
    for (uint32_t r = 0; r <= kRings; ++r) {
        const double theta = double(r) / kRings * pi;
        for (uint32_t s = 0; s <= kSteps; ++s) {
            const double phi = double(s) / kSteps * 2.0 * pi;
            const Vec3 n{float(std::cos(phi) * std::sin(theta)), float(std::cos(theta)),
                         float(std::sin(phi) * std::sin(theta))};
            normals.push_back(n);
            positions.push_back(Vec3{centre.x + n.x * radius, centre.y + n.y * radius, centre.z + n.z * radius});
        }
    }
    auto v = [&](uint32_t r, uint32_t s) { return base + r * (kSteps + 1) + s; };
    for (uint32_t r = 0; r < kRings; ++r)
        for (uint32_t s = 0; s < kSteps; ++s) {
            indices.insert(indices.end(), {v(r, s), v(r + 1, s), v(r, s + 1)});
            indices.insert(indices.end(), {v(r, s + 1), v(r + 1, s), v(r + 1, s + 1)});
            materials.push_back(material);
            materials.push_back(material);
        }
}

Material make_probe_material(float grey, float metallic, float roughness) {
    Material m;
    m.base_color_r = m.base_color_g = m.base_color_b = grey;
    m.base_color_a = 1.0f;
    m.metallic_factor = metallic;
    m.roughness_factor = roughness;
    m.double_sided = 0;
    return m;
}

Camera probe_camera() {
    Camera c;
    c.eye = Vec3{0, 2.2f, 13};
    c.target = Vec3{0, 1, 0};
    c.up = Vec3{0, 1, 0};
    c.fov_y_radians = 0.55850536f;
    c.near_z = 0.1f;
    c.far_z = 100;
    c.view_half_height = 13.0f * std::tan(0.27925268f);
    return c;
}

bool probe_cancelled(void* state) {
    return state && static_cast<ProbeJob::State*>(state)->cancel.load();
}

}  // namespace tarnwick::dopus
