#include "passes/landscape_surfaces/surface_arrays.h"

namespace tarnwick::render {

Surface_Decode_Job::~Surface_Decode_Job() {
    if (thread.joinable()) thread.join();
}

void landscape_surfaces_destroy(Surface_Arrays& arrays) {
    // Every decode thread is joined before anything else goes.
    arrays.jobs.clear();
    if (arrays.allocator) {
        gpu_image_destroy(*arrays.allocator, arrays.albedo);
        gpu_image_destroy(*arrays.allocator, arrays.normal);
        gpu_buffer_destroy(*arrays.allocator, arrays.staging);
    }
    arrays = Surface_Arrays{};
}

}  // namespace tarnwick::render
