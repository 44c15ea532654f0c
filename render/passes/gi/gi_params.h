// The global-illumination parameters the traced illumination reads: the
// up axis, the environment's rotation and strength, whether traced
// illumination is on, the environment's diffuse share, up to four
// important lights, a per-batch albedo table and the ground's albedo, in
// 16-byte entries. Only the traced illumination of devices that trace rays
// reads them; the bytes are made here so that their layout and choices are
// tested where no such device exists.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "frame_data/frame_lights.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

inline constexpr size_t gi_light_slots = 4;
inline constexpr size_t gi_entry_bytes = 16;
// Header 2, lights 32, the albedo table (at least one entry), the ground 1.
inline constexpr size_t gi_fixed_entries = 35;

// The environment as the parameters see it.
struct Gi_Environment {
    bool valid = false;
    bool has_sun = false;
    std::array<float, 3> sun_direction{0.0f, 1.0f, 0.0f};
};
// The environment's yaw (the automatic yaw of bit 18 added when it has a
// sun) and strength (1 when not positive); 0 and 1 with bit 4 of flags or
// no environment.
std::array<float, 2> gi_environment_yaw_and_intensity(const wire::RenderSettings& settings, const Gi_Environment& env);
// 1 - min(env_diffuse_cut, 1) when the cut is positive, else 1.
float gi_diffuse_factor(float env_diffuse_cut);

// The lights the traced illumination follows, as indices into `lights`:
// the first when it shines, then, up to four in all, the others by
// intensity x luminance, positional ones divided by max(radius^2, their
// squared distance from the eye, 1e-6).
std::vector<uint32_t> gi_light_choice(std::span<const Frame_Light> lights, std::array<float, 3> eye);

// One batch's albedo entry: its colour (base colour times the texture's
// average, 8-bit sRGB unless `average_linear`) and its first triangle.
struct Gi_Part {
    std::array<float, 3> base_colour{1.0f, 1.0f, 1.0f};
    bool has_material = true;       // false: the material index is out of range (white)
    bool has_average = false;       // the base-colour texture exists and has an average
    uint32_t average_rgba8 = 0;     // 0xAABBGGRR
    bool average_linear = false;
    uint32_t first_index = 0;
};

struct Gi_Inputs {
    bool z_up = false;
    bool traced = false;
    Gi_Environment environment;
    std::span<const Frame_Light> lights;
    std::span<const Gi_Part> parts;
    std::array<float, 3> ground_albedo{0.22f, 0.22f, 0.23f};
};
// The parameter bytes: (max(parts, 1) + 35) entries.
std::vector<uint8_t> gi_parameter_bytes(const Request_View& request, const Gi_Inputs& inputs);
// Its pieces: entries 0-33 (the header and the four light records), the
// albedo table (one entry a part), and the ground's entry.
std::vector<uint8_t> gi_header_bytes(const Request_View& request, const Gi_Inputs& inputs);
std::vector<uint8_t> gi_albedo_bytes(std::span<const Gi_Part> parts);
std::array<uint8_t, gi_entry_bytes> gi_ground_bytes(const std::array<float, 3>& ground_albedo);

// What changes the header, the light records and the ground's entry: the
// settings they read, the up axis, the traced flag, the environment, the
// ground's albedo and, while traced (the lights are written only then),
// the lights and the camera's eye (the light choice weighs distances).
uint64_t gi_header_key(const Request_View& request, const Gi_Inputs& inputs);

// A draw batch as the albedo table sees it.
struct Gi_Batch {
    uint32_t material = 0;
    uint32_t first_index = 0;
};
// The albedo table's parts, one per batch: the batch's material's base
// colour, with its base-colour texture's average (`averages`, 0xAABBGGRR
// per texture, read back at upload; a texture past them has none).
std::vector<Gi_Part> gi_parts_of(std::span<const Gi_Batch> batches, std::span<const wire::MaterialRecord> materials,
                                 std::span<const wire::TextureRecord> textures, std::span<const uint32_t> averages);

}  // namespace tarnwick::render
