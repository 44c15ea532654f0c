/*
 * Makes the Vulkan surface for a Win32 window and answers which process owns a window. Handles
 * arrive as 64-bit integers and are cast back to HWND here.
 */
#include <windows.h>

#define VK_USE_PLATFORM_WIN32_KHR
#include <vulkan/vulkan.h>

#include "gpu/present.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

bool create_window_surface(const Device& d, uint64_t window, VkSurfaceKHR& surface) {
    surface = VK_NULL_HANDLE;
    // The entry point may be null, so it is tested before the call below.
    if (!d.presentation || !vk.vkCreateWin32SurfaceKHR || window == 0) return false;
    const auto create = reinterpret_cast<PFN_vkCreateWin32SurfaceKHR>(vk.vkCreateWin32SurfaceKHR);
    VkWin32SurfaceCreateInfoKHR info{VK_STRUCTURE_TYPE_WIN32_SURFACE_CREATE_INFO_KHR};
    info.hinstance = GetModuleHandleW(nullptr);
    info.hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(window));
    return create(d.instance, &info, nullptr, &surface) == VK_SUCCESS;
}

uint32_t window_process_id(uint64_t window) {
    const HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(window));
    // A handle can outlive its window, so it is checked at each call; both failures answer 0,
    // which present_window_allowed refuses.
    if (window == 0 || !IsWindow(hwnd)) return 0;
    DWORD process = 0;
    if (GetWindowThreadProcessId(hwnd, &process) == 0) return 0;
    return uint32_t(process);
}

uint32_t own_process_id() { return uint32_t(GetCurrentProcessId()); }

}  // namespace tarnwick::render
