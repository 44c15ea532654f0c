// The presentation floor's pictures: one of twelve named floors from the
// "floors" folder beside the helper, or a user floor the viewer prepared
// (named by a 64-bit hash), loaded as an albedo and a two-channel normal map
// into mip-mapped images and kept while the same floor is wanted. A floor
// that cannot be had falls back to the neutral grey with one warning.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/context.h"
#include "passes/ground/ground_plan.h"
#include "tarnwick/base/result.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

struct Forward_Pass;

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
std::string floors_dir();      // <exe folder>/floors, empty without one
std::string floor_user_dir();  // APPDATA/Tarnwick/floors/prepared, empty without APPDATA
std::string floor_hash_stem(uint64_t hash);  // 16 lowercase hex digits

struct Floor_Picture {
    std::vector<uint8_t> pixels;
    uint32_t side = 0;
    uint32_t channels = 0;
};
// A square picture with `channels` channels (4 for the albedo, 2 for a
// normal map). The size is read from the header and a picture above 16384 a
// side or 64 megapixels is refused before decoding. A normal map keeps a
// two-channel file as it is and takes R and G of a three- or four-channel
// one. Errors: "floor: <path> ..." in plain words.
Result<Floor_Picture> floor_load_png(const std::string& path, uint32_t channels);
// The c x c box average (c = side / target, integer) of the top-left
// target * c texels; the same picture when it is not larger than `target`.
Floor_Picture floor_downsample(const Floor_Picture& picture, uint32_t target);
// The linear average of an sRGB albedo sampled on a grid of side / 8.
std::array<float, 3> floor_average_albedo(const Floor_Picture& albedo);

// The wanted floor of the request (neutral unless the ground is the
// presentation floor).
Floor_Pick floor_pick_of(const Request_View& request, Ground_Mode mode);
// Loads, keeps or falls back; bit 4 of the context's degraded flags while the
// wanted floor renders as the neutral grey.
void floor_prepare(Floor_Record& floor, Render_Context& context, const Request_View& request, Ground_Mode mode);
// True when the loaded floor is the wanted one.
bool floor_ready(const Floor_Record& floor);
// Writes the albedo (or the data white default) at binding 18 of every
// forward set when it changed.
void floor_bind_albedo(Floor_Record& floor, Forward_Pass& forward);
void floor_release(Floor_Record& floor);

}  // namespace tarnwick::render
