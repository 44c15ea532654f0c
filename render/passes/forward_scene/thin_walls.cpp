// The thin-walls record: the zeroed placeholder the material sets bind for
// the measurement buffer while the thin-walls view is off, and the release of
// everything the record holds.
#include <cstring>

#include "gpu/vk_dispatch.h"
#include "passes/forward_scene/forward_scene.h"

namespace tarnwick::render {

Vk_Error thin_walls_ensure(Thin_Wall_Resources& r, const Device& device, Gpu_Allocator& allocator) {
    if (r.placeholder.buffer && r.device == &device) return Vk_Error::None;
    thin_walls_release(r, allocator);
    const Vk_Error e = alloc_buffer(allocator, r.placeholder, 32, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true, false, false);
    if (e != Vk_Error::None) return e;
    r.device = &device;
    if (r.placeholder.allocation.mapped) {
        std::memset(r.placeholder.allocation.mapped, 0, 32);
        allocation_flush(allocator, r.placeholder.allocation);
    }
    return Vk_Error::None;
}

void thin_walls_release(Thin_Wall_Resources& r, Gpu_Allocator& allocator) {
    if (r.pipeline && r.device) vk.vkDestroyPipeline(r.device->device, r.pipeline, nullptr);
    gpu_buffer_destroy(allocator, r.placeholder);
    gpu_buffer_destroy(allocator, r.measurement);
    r = Thin_Wall_Resources{};
}

}  // namespace tarnwick::render
