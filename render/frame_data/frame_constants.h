// The frame constants block: the 59,504 bytes of per-frame shading constants
// nearly every shading shader of a frame reads (key light and its cascades,
// the punctual shadow table, ground and floor, cartoon shading, screen-space
// inputs, cluster views, landscape transforms). The offsets are fixed
// because the shaders read them; the block is assembled on the CPU once per
// frame and written with one buffer update before any pass reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/helper_options.h"
#include "frame_data/cluster_view.h"
#include "frame_data/frame_lights.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

struct Frame_Constants {
    float cascade_view_projection[4][16] = {};  // 0
    float cascades_on = 0;                      // 256
    float shadow_sample_scale = 1;              // 260: 1 / sqrt(shadow_samples) from 2 samples
    float soft_shadow_level = 0;                // 264
    float fixed_268 = 1.5f;                     // 268
    float key_direction[3] = {};                // 272
    float key_intensity = 0;                    // 284
    float key_color[3] = {};                    // 288
    float light_count = 0;                      // 300
    float ground_point[3] = {};                 // 304
    float ground_extent = 0;                    // 316
    float ground_fade[2] = {};                  // 320: inner, outer
    float grid_first = 0;                       // 328
    float ground_tier_factor = 0;               // 332
    float floor_color[3] = {};                  // 336
    float ground_mode = 0;                      // 348
    float grid_spacing = 0;                     // 352
    float grid_fixed[2] = {5.0f, 1.2f};         // 356
    float ground_line_flag = 0;                 // 364
    float ground_normal[3] = {};                // 368
    float grid_line_width = 0;                  // 380
    float grid_constants[3] = {};               // 384
    float zero_396 = 0;                         // 396
    float gobo_on = 0;                          // 400
    float gobo_size = 1;                        // 404
    float traced_key_shadow = 0;                // 408
    float traced_specular_occlusion = 0;        // 412
    float gobo_offset[2] = {};                  // 416
    float gobo_rotation[2] = {};                // 424: cos, sin
    float gobo_shape[4] = {};                   // 432: softness, intensity, repeat, border
    float cartoon_bands = 0;                    // 448
    float cartoon_band_softness = 0;            // 452
    float cartoon_rim_strength = 0;             // 456
    float cartoon_rim_width = 0;                // 460
    float halftone_strength = 0;                // 464
    float halftone_cell = 0;                    // 468
    float halftone_angle = 0;                   // 472
    float cartoon_mode = 0;                     // 476
    float tile[2] = {};                         // 480
    float freestyle_opacity = 0;                // 488
    float zero_492 = 0;                         // 492
    float rim_color[3] = {};                    // 496
    float cartoon_flatten = 0;                  // 508
    float floor_texture_on = 0;                 // 512
    float floor_texture_scale = 0;              // 516
    float floor_factor = 0;                     // 520
    float floor_bounce = 0;                     // 524
    float floor_transform[4] = {};              // 528: cos, sin, offset u, offset v
    float key_sample[8] = {};                   // 544: bytes 0-31 of the light shadow table
    float emissive_gain = 1;                    // 576
    float zero_580[3] = {};                     // 580
    float ssr_reach = 0;                        // 592
    float ssr_history = 0;                      // 596
    float ssr_resolve_on = 0;                   // 600
    float ssr_scale = 1;                        // 604: drawn pixels a side per reflection result pixel
    float depth_linearise[4] = {};              // 608
    float reflection_matrix[16] = {};           // 624
    float sky_visibility[4] = {};               // 688
    float overhang[2] = {};                     // 704
    float print_cut[2] = {};                    // 712
    float cluster_near = 0;                     // 720
    float cluster_log_range = 0;                // 724: ln(far / near)
    float cluster_size[2] = {};                 // 728
    float mirror_near = 0;                      // 736
    float mirror_log_range = 0;                 // 740
    float mirror_size[2] = {};                  // 744
    float culling_on = 0;                       // 752
    float orthographic = 0;                     // 756
    float zero_760[2] = {};                     // 760
    float env_diffuse_cut = 0;                  // 768
    float cascade_used = 1;                     // 772: the share of a cascade layer's side the cascades are drawn in
    float zero_776[2] = {};                     // 776
    float shadow_flag0 = 0;                     // 784
    float sample_index = 0;                     // 788
    float fixed_792 = 22.0f;                    // 792
    float contact_reach = 0;                    // 796
    float split_far[4] = {};                    // 800
    float cascade_texel[4] = {};                // 816
    float cascade_bias[4] = {};                 // 832
    float view_plane[4] = {};                   // 848
    float cascade_count = 0;                    // 864
    float fixed_868 = 0.1f;                     // 868
    float cascade_near = 0;                     // 872
    float cascades_empty = 0;                   // 876: bit k, layer k holds no caster (read as unshadowed)
    float penumbra_scale[4] = {};               // 880
    float cascade_blend[4] = {};                // 896
    float shadow_points[68] = {};               // 912: light shadow table bytes 32-303
    float shadow_planes[68] = {};               // 1184: bytes 304-575
    float shadow_faces[1632] = {};              // 1456: bytes 576-7103
    float shadow_rects[408] = {};               // 7984: bytes 7104-8735
    float sky_field[12288] = {};                // 9616
    float freestyle_line[4] = {};               // 58768: colour, width
    float floor_occlusion_box[8] = {};          // 58784
    float weights_view[4] = {};                 // 58816
    float landscape_world[16] = {};             // 58832
    float landscape_head[4] = {};               // 58896
    float landscape_inverse[16] = {};           // 58912
    float landscape_layer_count[4] = {};        // 58976
    float landscape_layers[128] = {};           // 58992
};
static_assert(sizeof(Frame_Constants) == 59504);
static_assert(offsetof(Frame_Constants, cascades_on) == 256);
static_assert(offsetof(Frame_Constants, key_direction) == 272);
static_assert(offsetof(Frame_Constants, light_count) == 300);
static_assert(offsetof(Frame_Constants, ground_normal) == 368);
static_assert(offsetof(Frame_Constants, gobo_on) == 400);
static_assert(offsetof(Frame_Constants, cartoon_bands) == 448);
static_assert(offsetof(Frame_Constants, rim_color) == 496);
static_assert(offsetof(Frame_Constants, key_sample) == 544);
static_assert(offsetof(Frame_Constants, depth_linearise) == 608);
static_assert(offsetof(Frame_Constants, sky_visibility) == 688);
static_assert(offsetof(Frame_Constants, cluster_near) == 720);
static_assert(offsetof(Frame_Constants, culling_on) == 752);
static_assert(offsetof(Frame_Constants, env_diffuse_cut) == 768);
static_assert(offsetof(Frame_Constants, cascade_used) == 772);
static_assert(offsetof(Frame_Constants, shadow_flag0) == 784);
static_assert(offsetof(Frame_Constants, split_far) == 800);
static_assert(offsetof(Frame_Constants, cascade_count) == 864);
static_assert(offsetof(Frame_Constants, cascade_blend) == 896);
static_assert(offsetof(Frame_Constants, shadow_points) == 912);
static_assert(offsetof(Frame_Constants, shadow_planes) == 1184);
static_assert(offsetof(Frame_Constants, shadow_faces) == 1456);
static_assert(offsetof(Frame_Constants, shadow_rects) == 7984);
static_assert(offsetof(Frame_Constants, sky_field) == 9616);
static_assert(offsetof(Frame_Constants, freestyle_line) == 58768);
static_assert(offsetof(Frame_Constants, floor_occlusion_box) == 58784);
static_assert(offsetof(Frame_Constants, weights_view) == 58816);
static_assert(offsetof(Frame_Constants, landscape_world) == 58832);
static_assert(offsetof(Frame_Constants, landscape_inverse) == 58912);
static_assert(offsetof(Frame_Constants, landscape_layers) == 58992);

inline constexpr uint64_t frame_constants_bytes = sizeof(Frame_Constants);

// What the frame has computed before the block is assembled. The shadow
// fields (cascades, the light shadow table, traced switches) stay zero until
// their stages fill them in the block itself.
struct Frame_Constants_Inputs {
    std::span<const Frame_Light> lights;
    const Cluster_View* camera_view = nullptr;
    const Cluster_View* mirror_view = nullptr;
    bool culling_on = false;
    uint32_t sample_index = 0;
    // Drawn pixels per output pixel: the drawn width over the output width
    // (2 for a frame supersampled twice, else 1).
    float output_scale = 1.0f;
    // The key light's fitted direction while its shadow is active; light 0's
    // direction otherwise.
    const float* fitted_key_direction = nullptr;
    // The effective display mode (Weights is 12).
    uint32_t display_mode = 0;
    // The gobo picture prepared for the kind the settings ask for, and the
    // largest extent of the scene's source bounds.
    bool gobo_prepared = false;
    float source_extent = 0;
    // An Enhanced device (the floor factor is 0 there).
    bool enhanced = false;
    // The device's options (contact reach, floor bounce, soft shadows).
    Helper_Options options;
};

// The soft-shadow level 0-3: 0 without shadow samples; else the given
// TARNWICK_SOFT_SHADOW value (negative counting as 0) or shadow_flags bits
// 1-3, capped at 3.
uint32_t soft_shadow_level_with(const Request_View& request, std::optional<int64_t> variable);
uint32_t soft_shadow_level(const Request_View& request, const Helper_Options& options);

// The contact-shadow reach: -0.4 when the options' contact_reach is off; for an
// orthographic camera 0.04 x view_half_height / tan(fov / 2) when both are
// positive; else 0.
float contact_shadow_reach(const Request_View& request, const Helper_Options& options);

// Assembles the block from the request and the frame's values.
Frame_Constants frame_constants_build(const Request_View& request, const Frame_Constants_Inputs& inputs);

}  // namespace tarnwick::render
