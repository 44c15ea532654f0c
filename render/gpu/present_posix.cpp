#include "gpu/present.h"

#include <unistd.h>

namespace tarnwick::render {

// The helper presents into Win32 windows only.
bool create_window_surface(const Device&, uint64_t, VkSurfaceKHR& surface) {
    surface = VK_NULL_HANDLE;
    return false;
}

uint32_t window_process_id(uint64_t) { return 0; }

uint32_t own_process_id() { return uint32_t(getpid()); }

}  // namespace tarnwick::render
