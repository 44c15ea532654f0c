// The ground under the model: which kind the request asks for (shadow
// catcher, presentation floor, grid only), where the plane lies and how far
// it reaches (the frame's plan), and the 116 bytes of constants every ground
// draw pushes.
#pragma once

#include <array>
#include <cstdint>

#include "base/helper_options.h"
#include "gpu/device.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

enum class Ground_Mode : uint32_t { None = 0, Shadow_Catcher = 1, Presentation_Floor = 2, Grid_Only = 3 };

struct Ground_Plan {
    Ground_Mode mode = Ground_Mode::None;
    float extent = 0.0f;      // 200 t for the scene's largest extent t
    float fade_start = 0.0f;  // 1.6 t, or wider by the horizon rule
    float fade_end = 0.0f;    // 9 t, or wider by the horizon rule
    std::array<float, 3> colour{0.22f, 0.22f, 0.23f};
    float quality = 0.9f;     // 0.45 on an Enhanced device
    bool grid = false;
    bool no_grid_lines = false;  // bit 0 of ground_flags
    float line_width = 0.0f;     // 0.03 x the fade start before the horizon rule
    std::array<float, 3> point{};
    std::array<float, 3> normal{0.0f, 1.0f, 0.0f};
    std::array<float, 4> grid_constants{0.55f, 0.02f, 0.024f, 0.032f};
    float grid_spacing = 1.0f;
};

// Flags bit 5 asks for a ground (bit 6 with an opaque background: the
// presentation floor, else the shadow catcher); bit 7 without bit 0 for the
// grid alone. None for a display mode other than shaded, wireframe and back
// faces (the options' debug view counts), and for bones without vertices.
Ground_Mode ground_mode_of(const Request_View& request, const Helper_Options& options);

// The grid spacing for a scene extent t: 1, 2 or 5 times a power of ten near
// t / 4 (1 when t is not positive).
float ground_grid_spacing(float extent);

// The plan of the frame for the scene box (min x, y, z, max x, y, z).
Ground_Plan ground_plan_of(const std::array<float, 6>& box, const Request_View& request, Tier tier,
                           const Helper_Options& options);

// The plane of a plan that draws the grid, (n.x, n.y, n.z, -n . P) for its
// normal n and point P: the grid writes no depth, so the temporal resolve
// finds its points through the plane. All zero for a plan without the grid.
std::array<float, 4> ground_plane_of(const Ground_Plan& plan);

// The camera's clipping planes widened to hold the ground: the far plane
// reaches past the ground's fade end (1.1 x fade end beyond the plan's
// point), and while the eye is above the plane the near plane comes close
// enough that no corner of the view cuts the ground off under the camera
// (0.98 of the nearest depth a corner ray meets the plane, at least
// far x 1e-4). Nothing for a plan of mode None. `width` and `height` give the
// aspect when the camera has none.
void ground_clip_planes(const Ground_Plan& plan, wire::CameraRecord& camera, uint32_t width, uint32_t height);

// The push constants of the ground draws.
struct Ground_Constants {
    float view_projection[16] = {};
    float eye[3] = {};
    float reflection_levels = 0.0f;  // 76
    float environment_on = 0.0f;     // 80
    float environment_mips = 1.0f;   // 84
    float environment_yaw = 0.0f;    // 88
    float environment_intensity = 1.0f;  // 92
    float inverse_size[2] = {};      // 96
    float jitter[2] = {};            // 104
    float focal_scale = 0.5f;        // 112
};
static_assert(sizeof(Ground_Constants) == 116);

// The mip count less one of the planar reflection target of a W x H render:
// 0 for a tile of a larger frame; else floor(log2(max(W / d, H / d, 16)))
// with d = 2, or 4 while the view moves (interaction bit 0) unless
// the options' reflect_moving_quarter is off.
uint32_t reflection_level_count(const Request_View& request, uint32_t width, uint32_t height,
                                const Helper_Options& options);

// `environment` is what the forward draws push (on, mips, yaw, intensity).
Ground_Constants ground_constants_of(const Request_View& request, uint32_t width, uint32_t height,
                                     std::array<float, 2> jitter, const std::array<float, 4>& environment,
                                     const Helper_Options& options);

}  // namespace tarnwick::render
