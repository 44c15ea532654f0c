// The presentation floor's pictures: one of twelve named floors from the
// "floors" folder beside the helper, or a user floor the viewer prepared
// (named by a 64-bit hash), read before the frame (env/floor_pictures.h)
// and uploaded as an albedo and a two-channel normal map into mip-mapped
// images, kept while the same floor is wanted. A floor that cannot be had
// falls back to the neutral grey with one warning.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "env/floor_pictures.h"
#include "gpu/context.h"
#include "passes/ground/ground_plan.h"
#include "tarnwick/base/result.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

enum class Floor_Material : uint32_t {
    Neutral = 0, Marble, Tiles, WoodFloor, Planks, Metal, Rock, Ground, Concrete, Showroom, Paving, Grass, Carpet
};

struct Floor_Pick {
    Floor_Material material = Floor_Material::Neutral;
    uint64_t user = 0;
    bool operator==(const Floor_Pick&) const = default;
};

struct Floor_Record {
    Gpu_Allocator* allocator = nullptr;
    Gpu_Image albedo;  // R8G8B8A8_SRGB, square, full mip chain
    Gpu_Image normal;  // R8G8_UNORM, the same size
    Floor_Pick loaded, wanted, failed;
    uint32_t loaded_size = 0;
    float scale = 0.6f;
    std::array<float, 2> rotation{1.0f, 0.0f};
    std::array<float, 2> offset{};
    std::array<float, 3> average{0.22f, 0.22f, 0.23f};
    VkImageView bound_view = VK_NULL_HANDLE;  // last written at forward binding 18
    std::vector<VkDescriptorSet> bound_sets;
    uint64_t bound_releases = 0;
};

// The stem of a named floor ("marble", ...); empty for Neutral.
const char* floor_stem(Floor_Material material);
std::string floor_hash_stem(uint64_t hash);  // 16 lowercase hex digits

// The c x c box average (c = side / target, integer) of the top-left
// target * c texels; the same picture when it is not larger than `target`.
Floor_Picture floor_downsample(const Floor_Picture& picture, uint32_t target);
// The linear average of an sRGB albedo sampled on a grid of side / 8.
std::array<float, 3> floor_average_albedo(const Floor_Picture& albedo);

// The wanted floor of the request (neutral unless the ground is the
// presentation floor).
Floor_Pick floor_pick_of(const Request_View& request, Ground_Mode mode);
// Takes the request's floor settings and pick; true when the wanted floor's
// pictures must be read (it is not held, and it did not fail before: a
// floor that failed before stays the neutral grey, Degraded_Floor).
bool floor_prepare(Floor_Record& floor, Render_Context& context, const Request_View& request, Ground_Mode mode);
// The wanted floor's two maps as read from `folder` (an empty folder: there
// is none), by the name stem (floor_stem or floor_hash_stem).
struct Floor_Files {
    std::string folder, stem;
    std::optional<Floor_Picture> albedo, normal;  // nothing when missing or undecodable
};
// Uploads the maps at the largest size up to 1024 that fits the device, or
// falls back to the neutral grey with Degraded_Floor in the context's
// degraded flags and one warning.
void floor_show(Floor_Record& floor, Render_Context& context, const Floor_Files& files);
// True when the loaded floor is the wanted one.
bool floor_ready(const Floor_Record& floor);
void floor_release(Floor_Record& floor);

}  // namespace tarnwick::render
