// Scenes built in code for the fixture requests, the geometry helpers they
// are made of, the point-light record and the landscape ground as an OBJ.
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "fixture_pieces.h"
#include "model_source.h"
#include "tarnwick/base/files.h"
#include "tarnwick/import/mesh_validate.h"
#include "tarnwick/scene/landscape.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/texture/texture_prepare.h"

namespace tarnwick::probe {

namespace {

Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

SceneTexture texture_of(std::string name, std::vector<uint8_t> bytes, bool colour) {
    SceneTexture t;
    t.name = std::move(name);
    t.source = std::move(bytes);
    t.flags = colour ? SCENE_TEXTURE_COLOUR : 0;
    return t;
}

void set_triangle_materials(Scene& scene, uint32_t material) {
    scene.triangle_materials = std::vector<uint32_t>(scene.indices.size() / 3, material);
}

}  // namespace

Scene validated(const Scene& scene) {
    Result<Scene> checked = validate_mesh(scene, nullptr, nullptr, 0);
    return checked.ok() ? std::move(checked.value()) : Scene{};
}

Material plain_material(float r, float g, float b, float roughness) {
    Material m;
    m.base_color_r = r;
    m.base_color_g = g;
    m.base_color_b = b;
    m.base_color_a = 1;
    m.metallic_factor = 0;
    m.roughness_factor = roughness;
    return m;
}

wire::LightRecord make_point_light(uint8_t flags) {
    wire::LightRecord l;
    l.type = 2;
    l.flags = flags;
    l.object = wire::LIGHT_NO_OBJECT;
    l.color[0] = l.color[1] = l.color[2] = 1;
    l.intensity = 1;
    return l;
}

void add_quad(Scene& scene, Vec3 origin, Vec3 u, Vec3 v, Vec3 normal) {
    const uint32_t b = uint32_t(scene.positions.size());
    for (const Vec3& p : {origin, add(origin, u), add(add(origin, u), v), add(origin, v)}) {
        scene.positions.push_back(p);
        scene.normals.push_back(normal);
    }
    for (const Vec2& t : {Vec2{0, 1}, Vec2{1, 1}, Vec2{1, 0}, Vec2{0, 0}}) scene.uvs.push_back(t);
    for (const uint32_t i : {b, b + 1, b + 2, b, b + 2, b + 3}) scene.indices.push_back(i);
}

void add_box(Scene& scene, float x0, float y0, float z0, float x1, float y1, float z1) {
    const float dx = x1 - x0, dy = y1 - y0, dz = z1 - z0;
    add_quad(scene, {x0, y0, z1}, {dx, 0, 0}, {0, dy, 0}, {0, 0, 1});
    add_quad(scene, {x1, y0, z0}, {-dx, 0, 0}, {0, dy, 0}, {0, 0, -1});
    add_quad(scene, {x1, y0, z1}, {0, 0, -dz}, {0, dy, 0}, {1, 0, 0});
    add_quad(scene, {x0, y0, z0}, {0, 0, dz}, {0, dy, 0}, {-1, 0, 0});
    add_quad(scene, {x0, y1, z1}, {dx, 0, 0}, {0, 0, -dz}, {0, 1, 0});
    add_quad(scene, {x0, y0, z0}, {dx, 0, 0}, {0, 0, dz}, {0, -1, 0});
}

Scene make_textured_cube() {
    Scene s;
    add_quad(s, {-0.5f, -0.5f, 0.5f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    add_quad(s, {0.5f, -0.5f, -0.5f}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1});
    add_quad(s, {0.5f, -0.5f, 0.5f}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0});
    add_quad(s, {-0.5f, -0.5f, -0.5f}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0});
    add_quad(s, {-0.5f, 0.5f, 0.5f}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0});
    add_quad(s, {-0.5f, -0.5f, -0.5f}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0});
    s.has_normals = 1;
    s.textures.push_back(texture_of("quadrants", quadrants_image(64), true));
    s.textures.push_back(texture_of("bump", bump_normal_map(64), false));
    Material m = plain_material(1, 1, 1, 1);
    m.normal_scale = 1;
    m.base_color_texture = 0;
    m.normal_texture = 1;
    s.materials = {m};
    set_triangle_materials(s, 0);
    return validated(s);
}

Scene depth_pair_scene() {
    Scene s;
    s.positions = std::vector<Vec3>{{-2, -2, -1}, {2, -2, -1}, {0, 2, -1}, {-2, -2, 1}, {2, -2, 1}, {0, 2, 1}};
    // Not the triangles' facing direction: the fixture is about depth only.
    s.normals = std::vector<Vec3>(6, Vec3{0, -1, 0});
    s.uvs = std::vector<Vec2>(6, Vec2{0, 0});
    s.indices = std::vector<uint32_t>{0, 1, 2, 3, 4, 5};
    s.has_normals = 1;
    Material dark = plain_material(0, 0, 0, 1);
    dark.emissive_r = 64.0f / 255.0f;
    dark.emissive_strength = 1;
    Material bright = dark;
    bright.emissive_r = 224.0f / 255.0f;
    s.materials = {dark, bright};
    s.triangle_materials = std::vector<uint32_t>{0, 1};
    return validated(s);
}

Scene corner_scene() {
    Scene s;
    add_quad(s, {0, -1, 0}, {0, 2, 0}, {0, 0, 2}, {1, 0, 0});
    add_quad(s, {0, -1, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 1});
    s.has_normals = 1;
    Material m = plain_material(0.6f, 0.6f, 0.6f, 1);
    m.double_sided = 0;
    s.materials = {m};
    set_triangle_materials(s, 0);
    return validated(s);
}

Scene floor_tower_scene() {
    Scene s;
    add_box(s, -0.55f, 0, -0.4f, 0.55f, 0.22f, 0.4f);
    add_box(s, -0.26f, 0.22f, -0.17f, 0.26f, 1.45f, 0.17f);
    s.has_normals = 1;
    Material m = plain_material(0.62f, 0.16f, 0.1f, 0.12f);
    m.double_sided = 0;
    s.materials = {m};
    set_triangle_materials(s, 0);
    return validated(s);
}

Scene landscape_floor_scene() {
    Scene s = floor_tower_scene();
    s.materials.push_back(plain_material(0.3f, 0.42f, 0.2f, 0.9f));
    SceneLandscape& l = s.landscape;
    // Shape, combine, seed (the word after it in the high half), feature
    // size, octaves, gain, lacunarity, warp, height scale and offset, weight.
    auto layer = [](uint32_t kind, int32_t blend, uint64_t seed, float warp, float amplitude, float bias,
                    float opacity) {
        LandscapeLayer out;
        out.kind = kind;
        out.blend = blend;
        out.seed = seed;
        out.scale = 5;
        out.octaves = 6;
        out.gain = 0.5f;
        out.lacunarity = 2;
        out.warp = warp;
        out.amplitude = amplitude;
        out.bias = bias;
        out.opacity = opacity;
        return out;
    };
    l.layers = {layer(1, 0, 7, 0, 1, 0, 1), layer(2, 1, 3 | (uint64_t{1} << 32), 0, 1.6f, 0, 1),
                layer(3, 0, 7, 0.8f, 0.4f, -0.2f, 0.5f)};
    l.size_x = 24;
    l.size_z = 24;
    l.resolution = 256;
    // The ground wears the material appended for it, not the tower's.
    l.material = uint32_t(s.materials.size() - 1);
    l.placement = Mat4{};
    l.placement.m[13] = -1.1f;
    const Bounds b = landscape_bounds(l);
    s.bounds.min_x = std::min(s.bounds.min_x, b.min_x);
    s.bounds.min_y = std::min(s.bounds.min_y, b.min_y);
    s.bounds.min_z = std::min(s.bounds.min_z, b.min_z);
    s.bounds.max_x = std::max(s.bounds.max_x, b.max_x);
    s.bounds.max_y = std::max(s.bounds.max_y, b.max_y);
    s.bounds.max_z = std::max(s.bounds.max_z, b.max_z);
    return s;
}

Scene mirror_sphere_scene(std::string_view root, bool double_sided) {
    const std::string folder = std::string(root) + "/testdata/meshes";
    const Result<std::vector<uint8_t>> bytes = read_file(std::filesystem::u8path(folder + "/mirror_sphere.gltf"));
    if (!bytes.ok()) return {};
    Result<Scene> decoded = decode_model(bytes.value(), folder, false, 0);
    if (!decoded.ok()) return {};
    Scene s = std::move(decoded.value());
    Material m = plain_material(0.78f, 0.76f, 0.72f, 0.55f);
    m.double_sided = double_sided ? 1 : 0;
    s.materials = {m};
    s.triangle_materials = std::vector<uint32_t>(s.triangle_materials.size(), 0u);
    return validated(s);
}

bool write_landscape_ground_obj(const SceneLandscape& landscape, std::string_view path) {
    constexpr uint32_t n = 256;
    std::string text = "# the landscape_floor fixture's ground, from the scene's landscape layers\n";
    text.reserve(size_t(n) * n * 40 + size_t(n - 1) * (n - 1) * 2 * 24);
    char line[128];
    for (uint32_t j = 0; j < n; ++j) {
        for (uint32_t i = 0; i < n; ++i) {
            const float x = (float(i) / 255.0f - 0.5f) * landscape.size_x;
            const float z = (float(j) / 255.0f - 0.5f) * landscape.size_z;
            const float y = landscape_height(landscape, x, z);
            const Vec4 p = mat4_mul_vec4(landscape.placement, Vec4{x, y, z, 1});
            const int k = std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", p.x, p.y, p.z);
            text.append(line, size_t(k));
        }
    }
    for (uint32_t j = 0; j + 1 < n; ++j) {
        for (uint32_t i = 0; i + 1 < n; ++i) {
            const uint32_t v = n * j + i;
            const int k = std::snprintf(line, sizeof line, "f %u %u %u\nf %u %u %u\n", v + 1, v + 257, v + 258,
                                        v + 1, v + 258, v + 2);
            text.append(line, size_t(k));
        }
    }
    const std::span bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return replace_file(std::filesystem::u8path(path), bytes).ok();
}

}  // namespace tarnwick::probe
