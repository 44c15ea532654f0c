// The small builders behind the conformance and fixture requests: float
// pictures as PFM bytes, the geometry helpers and scenes made in code, and a
// few records. Every builder is deterministic: the same call gives the same
// bytes. A scene that fails validate_mesh (or cannot be read) comes back
// empty, with no positions; the caller says what that means.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/request.h"

namespace tarnwick::probe {

// PFM bytes of an RGB float picture: "PF\n<width> <height>\n-1.0\n" (scale
// -1: little-endian floats), then the rows bottom row first, three floats a
// pixel. `rgb` holds width * height * 3 floats, rows top first; the caller
// guarantees the count.
std::vector<uint8_t> encode_pfm(uint32_t width, uint32_t height, std::span<const float> rgb);

// An n x n picture of four coloured quadrants (top left red, top right
// green, bottom left yellow, bottom right blue), as PFM bytes.
std::vector<uint8_t> quadrants_image(uint32_t n);

// An n x n tangent-space normal map of one circular ripple (flat (0.5, 0.5,
// 1) at the centre and from radius 0.8 out), as PFM bytes.
std::vector<uint8_t> bump_normal_map(uint32_t n);

// 60 bytes: a 2 x 2 PFM whose pixel k (file order) is (a + 0.01k, b + 0.02k,
// c + 0.03k) in single precision.
std::vector<uint8_t> make_pfm_2x2(float a, float b, float c);

// The scene validate_mesh gives back for a copy (no cancel, no workers), or
// an empty scene when it refuses.
Scene validated(const Scene& scene);

// An opaque non-metal of the given colour and roughness; every other field
// the material defaults.
Material plain_material(float r, float g, float b, float roughness);

// A white point light of intensity 1 with the given flags, not tied to an
// object; every other field 0.
wire::LightRecord make_point_light(uint8_t flags);

// Appends the quad origin, origin + u, origin + u + v, origin + v with the
// normal at each corner, UVs (0,1) (1,1) (1,0) (0,0) and two triangles.
void add_quad(Scene& scene, Vec3 origin, Vec3 u, Vec3 v, Vec3 normal);

// Appends the box between the corners as six outward-facing quads (+Z, -Z,
// +X, -X, +Y, -Y): 24 vertices, 12 triangles, degenerate faces included.
void add_box(Scene& scene, float x0, float y0, float z0, float x1, float y1, float z1);

// The unit cube about the origin with a "quadrants" colour texture and a
// "bump" normal map (64 pixels a side) on one white rough material.
Scene make_textured_cube();

// Two triangles at z = -1 (dark red glow) and z = +1 (bright red glow), both
// with the normal (0, -1, 0).
Scene depth_pair_scene();

// A grey wall in the plane x = 0 meeting a floor in the plane z = 0.
Scene corner_scene();

// A red tower standing on a slab.
Scene floor_tower_scene();

// floor_tower_scene over a 24 x 24 noise landscape lowered by 1.1, with its
// own green material; the bounds take in the landscape.
Scene landscape_floor_scene();

// <root>/testdata/meshes/mirror_sphere.gltf with one grey material on every
// triangle, double-sided when asked.
Scene mirror_sphere_scene(std::string_view root, bool double_sided);

// Writes the landscape's ground as an OBJ of 256 x 256 vertices (two
// triangles a grid cell) through the landscape's placement; false when the
// file was not written (a missing folder among them).
bool write_landscape_ground_obj(const SceneLandscape& landscape, std::string_view path);

}  // namespace tarnwick::probe

namespace tarnwick::probe {

// The settings the fixture requests share. fixture_settings: the defaults
// with the bits 0xF8 cleared and 0x10000 set, size x size, no environment,
// no bloom, a near-black background. floor_settings: the same with 0x10000
// cleared and 0x68 set, floor 5 under environment `environment`.
// omni_floor_settings: floor_settings with 0x1A0000 set and the environment
// at 0.15.
wire::RenderSettings fixture_settings(uint32_t size);
wire::RenderSettings floor_settings(uint32_t size, int environment);
wire::RenderSettings omni_floor_settings(uint32_t size, int environment);

// Three point lights: a shadowed key at (1.55, 0.85, 1.15) (flags 2, plus 1
// when bit 20 of the settings flags is set) and two plain ones.
std::vector<wire::LightRecord> fixture_point_lights(uint32_t settings_flags);

// The default rig with every light's on switch cleared, and a 1.8 x 1.8
// square area light lying 1.9 above the origin.
std::vector<wire::LightRecord> panel_floor_lights();

// The 1-based position of NAME.hdr among the regular .hdr files of
// ROOT/assets/environments in byte order of their names; 0 when it is not
// there (or the folder cannot be listed).
int environment_index(std::string_view root, std::string_view name);

// --dump-wire --fixtures ROOT: builds the sixteen fixture requests from the
// scenes above and the models under ROOT/testdata, then writes each as
// ROOT/testdata/wire/NAME.twire (and the landscape's ground beside them).
// Returns the exit code: 0 when every file was written, 1 at the first
// failure (with one line on standard error).
int write_fixture_files(const std::string& root);

}  // namespace tarnwick::probe
