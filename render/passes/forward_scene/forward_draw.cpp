#include "passes/forward_scene/forward_draw.h"

#include <algorithm>

#include "frame_data/frame_math.h"
#include "frame_data/frame_switches.h"

namespace tarnwick::render {

Forward_Constants forward_constants_for(const Request_View& request, const Helper_Options& options,
                                        std::array<float, 2> jitter) {
    Forward_Constants c;
    const Mat4 vp = view_projection_of(request);
    std::copy(std::begin(vp.m), std::end(vp.m), c.view_projection);
    const wire::CameraRecord& camera = request.header.camera;
    c.eye[0] = camera.eye_x;
    c.eye[1] = camera.eye_y;
    c.eye[2] = camera.eye_z;
    c.display_mode = float(effective_display_mode(request, options));
    c.jitter[0] = jitter[0];
    c.jitter[1] = jitter[1];
    return c;
}

void standard_vertex_layout(Graphics_Pipeline_Desc& desc, uint32_t locations) {
    desc.vertex_bindings = {{0, 12, VK_VERTEX_INPUT_RATE_VERTEX}, {1, 36, VK_VERTEX_INPUT_RATE_VERTEX}};
    desc.vertex_attributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
                              {1, 1, VK_FORMAT_R32G32B32_SFLOAT, 0},
                              {2, 1, VK_FORMAT_R32G32_SFLOAT, 12},
                              {3, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 20}};
    desc.vertex_attributes.resize(locations);
}

bool scene_resident(const Forward_Scene& scene, uint64_t scene_id) {
    return scene.uploaded && scene.scene_id == scene_id;
}

}  // namespace tarnwick::render
