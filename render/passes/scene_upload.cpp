// Placeholder until the forward scene lands: nothing is uploaded or drawn.
#include "passes/scene_upload.h"

namespace tarnwick::render {

Vk_Error place_scene_resources(Forward_Pass&, Render_Context&, Request_View&) { return Vk_Error::None; }
bool scene_resident(const Forward_Pass&, uint64_t) { return false; }
std::array<float, 6> scene_box(const Forward_Pass&) { return {1, 1, 1, -1, -1, -1}; }
Vk_Error batch_pipelines_ensure(Forward_Pass&, uint32_t) { return Vk_Error::None; }
Vk_Error record_opaque_scene(VkCommandBuffer, Forward_Pass&, Render_Context&, const Request_View&,
                             std::array<float, 2>) {
    return Vk_Error::None;
}
void scene_destroy(Forward_Pass&) {}

}  // namespace tarnwick::render
