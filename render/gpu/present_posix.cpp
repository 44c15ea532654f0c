#include "gpu/present.h"

namespace tarnwick::render {

// The helper presents into Win32 windows only.
bool create_window_surface(const Device&, uint64_t, VkSurfaceKHR& surface) {
    surface = VK_NULL_HANDLE;
    return false;
}

}  // namespace tarnwick::render
