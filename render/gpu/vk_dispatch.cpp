/*
 * Opens the Vulkan loader and fills the shared table of function pointers in three stages: global
 * functions, then instance functions, then device functions. Each stage uses a pointer found by
 * the one before, so the order is fixed. Only the global stage takes the lock.
 */
#include "gpu/vk_dispatch.h"

#include <mutex>

#include "gpu/platform.h"

namespace tarnwick::render {

Vk_Dispatch vk;

namespace {

std::mutex loader_mutex;
void* loader_library = nullptr;  // kept open for the life of the process

}  // namespace

bool vk_load_global() {
    std::lock_guard lock(loader_mutex);
    if (!loader_library) loader_library = vulkan_library_open();
    if (!loader_library) return false;
    vk.vkGetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(
        vulkan_library_symbol(loader_library, "vkGetInstanceProcAddr"));
    if (!vk.vkGetInstanceProcAddr) return false;
// Global functions are looked up with a null instance, as none exists yet.
#define TW_VK_LOAD(name) \
    vk.name = reinterpret_cast<PFN_##name>(vk.vkGetInstanceProcAddr(nullptr, #name));
    TW_VK_GLOBAL_FUNCTIONS(TW_VK_LOAD)
#undef TW_VK_LOAD
    return vk.vkCreateInstance != nullptr;
}

void vk_load_instance(VkInstance instance) {
#define TW_VK_LOAD(name) \
    vk.name = reinterpret_cast<PFN_##name>(vk.vkGetInstanceProcAddr(instance, #name));
    TW_VK_INSTANCE_FUNCTIONS(TW_VK_LOAD)
#undef TW_VK_LOAD
    vk.vkCreateWin32SurfaceKHR = vk.vkGetInstanceProcAddr(instance, "vkCreateWin32SurfaceKHR");
}

void vk_load_device(VkDevice device) {
#define TW_VK_LOAD(name) \
    vk.name = reinterpret_cast<PFN_##name>(vk.vkGetDeviceProcAddr(device, #name));
    TW_VK_DEVICE_FUNCTIONS(TW_VK_LOAD)
#undef TW_VK_LOAD
}

// Leaves the global functions and vkGetInstanceProcAddr in place, so that another instance can be
// created without loading them again.
void vk_clear_instance_and_device() {
#define TW_VK_CLEAR(name) vk.name = nullptr;
    TW_VK_INSTANCE_FUNCTIONS(TW_VK_CLEAR)
    TW_VK_DEVICE_FUNCTIONS(TW_VK_CLEAR)
#undef TW_VK_CLEAR
    vk.vkCreateWin32SurfaceKHR = nullptr;
}

}  // namespace tarnwick::render
