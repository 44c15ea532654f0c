// What every pass that draws the forward scene through the forward pipeline
// layout shares: the push constants, the vertex layout, and whether the
// scene uploaded is the request's.
#pragma once

#include <array>
#include <cstdint>

#include "base/helper_options.h"
#include "gpu/pipeline.h"
#include "passes/forward_scene/forward_scene.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

inline constexpr uint32_t forward_push_constant_bytes = 112;

// The 112 bytes of push constants every forward draw pushes (vertex and
// fragment stages).
struct Forward_Constants {
    float view_projection[16] = {};
    float eye[3] = {};
    float display_mode = 0;
    float light_count = 0;
    float material_index = 0;
    float jitter[2] = {};
    // The wireframe overlay reuses 96-104 for its width and two factors.
    float environment_on = 0;
    float environment_mips = 1;
    float environment_yaw = 0;
    float environment_intensity = 1;
};
static_assert(sizeof(Forward_Constants) == forward_push_constant_bytes);

// The constants of a frame without environment lighting or lights (the
// passes that provide them fill their fields).
Forward_Constants forward_constants_for(const Request_View& request, const Helper_Options& options,
                                        std::array<float, 2> jitter);

// The standard vertex layout: positions (12-byte stride) and attributes
// (36-byte stride: normal, uv, tangent); `locations` 3 gives locations 0-2.
void standard_vertex_layout(Graphics_Pipeline_Desc& desc, uint32_t locations = 4);

// True when the scene is uploaded under this id.
bool scene_resident(const Forward_Scene& scene, uint64_t scene_id);

}  // namespace tarnwick::render
