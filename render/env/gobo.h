// Gobos: the light masks the key light projects, procedural or a picture
// from the gobo folders, kept as a 512 x 512 image with mips.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "env/gallery.h"
#include "gpu/context.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::render {

enum class Gobo_Kind : uint32_t { None = 0, Image = 1, Stripes = 2, Window = 3, Dapple = 4, Caustics = 5, Leaves = 6 };

inline constexpr uint32_t gobo_side = 512;
inline constexpr size_t gobo_mask_bytes = size_t(gobo_side) * gobo_side * 4;

struct Scene_Bounds {
    bool present = false;
    float min[3] = {}, max[3] = {};
};

struct Gobo_State {
    Gpu_Allocator* allocator = nullptr;
    Gpu_Image mask;
    Gobo_Kind prepared_kind = Gobo_Kind::None;
    float prepared_phase = 0;
    uint32_t prepared_image_id = 0;
    Gobo_Kind kind = Gobo_Kind::None;
    float size = 0;
    float offset_u = 0, offset_v = 0, rotation = 0, phase = 0;
    float softness = 0, intensity = 1, repeat = 0, border = 0;
    uint32_t image_id = 0;
};

// The kind of bits 8 to 10 of the settings flags (7 counts as None).
Gobo_Kind gobo_kind_of_flags(uint32_t flags);

// Reads the gobo settings and, when the pattern, phase or picture changed,
// rebuilds and uploads the mask on the context. A picture that cannot be
// read makes the gobo inactive for this frame (logged), not an error.
Vk_Error gobo_prepare(Gobo_State& state, const Scene_Bounds& bounds, Render_Context& context,
                      const wire::RenderSettings& settings);
void gobo_destroy(Gobo_State& state);

std::string gobo_bundled_dir();
// The options' APPDATA followed by "/Tarnwick/gobos", empty without one.
std::string gobo_user_dir(const Helper_Options& options);
std::vector<std::string> gobo_scan(const std::string& folder);
std::vector<Gallery_Entry> gobo_gallery(const Helper_Options& options);
std::string gobo_for_id(const Helper_Options& options, uint32_t id);

// Decodes a picture (its size checked from the header first) into the
// 512 x 512 grey mask; false when it cannot.
bool gobo_load_mask(const std::string& path, std::span<uint8_t> pixels);
// A procedural mask; nothing when the buffer is smaller than 1 MiB.
void gobo_pattern(std::span<uint8_t> pixels, Gobo_Kind kind, float phase);

// Blits every level from the one above (all levels in transfer-destination
// layout, level 0 filled), then moves the image to shader-read.
void generate_mips(VkCommandBuffer cb, Gpu_Image& image);

}  // namespace tarnwick::render
