// The render helper's Vulkan binding: one process-wide table of entry points,
// filled from the loader at run time (nothing links against a Vulkan library).
// Because the table is process-wide, only one Device may be live at a time
// (see Device_Permit in gpu/device).
#pragma once

#include <vulkan/vulkan.h>

namespace tarnwick::render {

// Each list applies the macro X to its names, so one list can declare the table members, load them
// and clear them. With the loading macro, X(vkCreateInstance) becomes an assignment to
// vk.vkCreateInstance of the address looked up under the string "vkCreateInstance", cast to
// PFN_vkCreateInstance. A name must therefore be spelt exactly as in the Vulkan header. This first
// list holds what can be called before an instance exists.
#define TW_VK_GLOBAL_FUNCTIONS(X)           \
    X(vkCreateInstance)                     \
    X(vkEnumerateInstanceExtensionProperties) \
    X(vkEnumerateInstanceLayerProperties)   \
    X(vkEnumerateInstanceVersion)

// These need a live instance and are looked up with its handle. vkGetDeviceProcAddr is among them,
// so vk_load_instance must run before vk_load_device. The debug messenger and surface functions
// belong to extensions: their pointers are null when the extension is not enabled on the instance,
// so they must be tested or the extension ensured before a call.
#define TW_VK_INSTANCE_FUNCTIONS(X)               \
    X(vkDestroyInstance)                          \
    X(vkEnumeratePhysicalDevices)                 \
    X(vkGetPhysicalDeviceProperties)              \
    X(vkGetPhysicalDeviceProperties2)             \
    X(vkGetPhysicalDeviceFeatures)                \
    X(vkGetPhysicalDeviceFeatures2)               \
    X(vkGetPhysicalDeviceQueueFamilyProperties)   \
    X(vkGetPhysicalDeviceFormatProperties)        \
    X(vkGetPhysicalDeviceImageFormatProperties)   \
    X(vkGetPhysicalDeviceMemoryProperties)        \
    X(vkGetPhysicalDeviceMemoryProperties2)       \
    X(vkEnumerateDeviceExtensionProperties)       \
    X(vkCreateDevice)                             \
    X(vkGetDeviceProcAddr)                        \
    X(vkCreateDebugUtilsMessengerEXT)             \
    X(vkDestroyDebugUtilsMessengerEXT)            \
    X(vkDestroySurfaceKHR)                        \
    X(vkGetPhysicalDeviceSurfaceSupportKHR)       \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)  \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR)

// Looked up for one device, and to be used only with that device and its queues and command
// buffers. Some functions stand here twice, as a core name and with a KHR suffix; the two are
// separate members, and a device may offer just one of them. submit.cpp calls
// vkCmdPipelineBarrier2 and vkQueueSubmit2 by their core names, so those members must be set
// before it records a barrier or submits. Extension functions, such as those for ray tracing
// structures or the swapchain, are null when their extension is not enabled.
#define TW_VK_DEVICE_FUNCTIONS(X)               \
    X(vkDestroyDevice)                          \
    X(vkGetDeviceQueue)                         \
    X(vkDeviceWaitIdle)                         \
    X(vkQueueWaitIdle)                          \
    X(vkAllocateMemory)                         \
    X(vkFreeMemory)                             \
    X(vkMapMemory)                              \
    X(vkUnmapMemory)                            \
    X(vkFlushMappedMemoryRanges)                \
    X(vkInvalidateMappedMemoryRanges)           \
    X(vkCreateBuffer)                           \
    X(vkDestroyBuffer)                          \
    X(vkGetBufferMemoryRequirements)            \
    X(vkBindBufferMemory)                       \
    X(vkCreateImage)                            \
    X(vkDestroyImage)                           \
    X(vkGetImageMemoryRequirements)             \
    X(vkBindImageMemory)                        \
    X(vkCreateImageView)                        \
    X(vkDestroyImageView)                       \
    X(vkCreateSampler)                          \
    X(vkDestroySampler)                         \
    X(vkCreateShaderModule)                     \
    X(vkDestroyShaderModule)                    \
    X(vkCreatePipelineCache)                    \
    X(vkDestroyPipelineCache)                   \
    X(vkGetPipelineCacheData)                   \
    X(vkCreateGraphicsPipelines)                \
    X(vkCreateComputePipelines)                 \
    X(vkDestroyPipeline)                        \
    X(vkCreatePipelineLayout)                   \
    X(vkDestroyPipelineLayout)                  \
    X(vkCreateDescriptorSetLayout)              \
    X(vkDestroyDescriptorSetLayout)             \
    X(vkCreateDescriptorPool)                   \
    X(vkDestroyDescriptorPool)                  \
    X(vkAllocateDescriptorSets)                 \
    X(vkFreeDescriptorSets)                     \
    X(vkResetDescriptorPool)                    \
    X(vkUpdateDescriptorSets)                   \
    X(vkCreateCommandPool)                      \
    X(vkDestroyCommandPool)                     \
    X(vkAllocateCommandBuffers)                 \
    X(vkFreeCommandBuffers)                     \
    X(vkBeginCommandBuffer)                     \
    X(vkEndCommandBuffer)                       \
    X(vkResetCommandBuffer)                     \
    X(vkCreateFence)                            \
    X(vkDestroyFence)                           \
    X(vkWaitForFences)                          \
    X(vkResetFences)                            \
    X(vkCreateQueryPool)                        \
    X(vkDestroyQueryPool)                       \
    X(vkGetQueryPoolResults)                    \
    X(vkCmdResetQueryPool)                      \
    X(vkCmdWriteTimestamp)                      \
    X(vkCmdCopyImageToBuffer)                   \
    X(vkCmdCopyBufferToImage)                   \
    X(vkCmdCopyBuffer)                          \
    X(vkCmdFillBuffer)                          \
    X(vkCmdUpdateBuffer)                        \
    X(vkCmdClearColorImage)                     \
    X(vkCmdClearDepthStencilImage)              \
    X(vkCmdClearAttachments)                    \
    X(vkCmdBlitImage)                           \
    X(vkCmdCopyImage)                           \
    X(vkCmdBindPipeline)                        \
    X(vkCmdBindDescriptorSets)                  \
    X(vkCmdBindVertexBuffers)                   \
    X(vkCmdBindIndexBuffer)                     \
    X(vkCmdPushConstants)                       \
    X(vkCmdSetViewport)                         \
    X(vkCmdSetScissor)                          \
    X(vkCmdSetCullMode)                         \
    X(vkCmdSetFrontFace)                        \
    X(vkCmdDraw)                                \
    X(vkCmdDrawIndexed)                         \
    X(vkCmdDrawIndirect)                        \
    X(vkCmdDrawIndexedIndirectCount)            \
    X(vkCmdDispatch)                            \
    X(vkCmdBeginQuery)                          \
    X(vkCmdEndQuery)                            \
    X(vkCmdCopyQueryPoolResults)                \
    X(vkCmdBeginRendering)                      \
    X(vkCmdEndRendering)                        \
    X(vkCmdPipelineBarrier2)                    \
    X(vkQueueSubmit2)                           \
    X(vkCmdBeginRenderingKHR)                   \
    X(vkCmdEndRenderingKHR)                     \
    X(vkCmdPipelineBarrier2KHR)                 \
    X(vkQueueSubmit2KHR)                        \
    X(vkCmdBeginConditionalRenderingEXT)        \
    X(vkCmdEndConditionalRenderingEXT)          \
    X(vkCreateAccelerationStructureKHR)         \
    X(vkDestroyAccelerationStructureKHR)        \
    X(vkGetAccelerationStructureBuildSizesKHR)  \
    X(vkCmdBuildAccelerationStructuresKHR)      \
    X(vkGetAccelerationStructureDeviceAddressKHR) \
    X(vkGetBufferDeviceAddress)                 \
    X(vkCreateSwapchainKHR)                     \
    X(vkDestroySwapchainKHR)                    \
    X(vkGetSwapchainImagesKHR)                  \
    X(vkAcquireNextImageKHR)                    \
    X(vkQueuePresentKHR)

// Every pointer starts as null and is called as vk.name(...), with no check in between, so calling
// a function that was not loaded is a call through null. Reading a member takes no lock: loading
// and clearing must not overlap with threads that are making Vulkan calls.
struct Vk_Dispatch {
    // The root of all the lookups and so in none of the lists: vk_load_global takes it straight
    // from the library's exported symbols, and the global and instance functions are then found
    // through it.
    PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
    // The Win32 surface entry point, kept untyped so that portable code needs
    // no Windows header; the presentation unit casts it.
    PFN_vkVoidFunction vkCreateWin32SurfaceKHR = nullptr;
// Turns a listed name into a member of the matching type: vkCmdDraw gives PFN_vkCmdDraw vkCmdDraw
// = nullptr. The macro is undefined after use, while the three lists stay defined because
// vk_dispatch.cpp expands them again.
#define TW_VK_MEMBER(name) PFN_##name name = nullptr;
    // All three lists become members of one struct, so a name may stand in only one of them; a
    // second entry would declare the same member twice and fail to compile. Adding a function
    // takes just one new line in the list of its level, which also gets it loaded.
    TW_VK_GLOBAL_FUNCTIONS(TW_VK_MEMBER)
    TW_VK_INSTANCE_FUNCTIONS(TW_VK_MEMBER)
    TW_VK_DEVICE_FUNCTIONS(TW_VK_MEMBER)
#undef TW_VK_MEMBER
};

// The process-wide table.
extern Vk_Dispatch vk;

// Opens the loader (once per process) and resolves the global entry points.
// False when the loader, vkGetInstanceProcAddr or vkCreateInstance is missing.
bool vk_load_global();
// Resolves the instance-level entry points through vkGetInstanceProcAddr.
void vk_load_instance(VkInstance instance);
// Resolves the device-level entry points through vkGetDeviceProcAddr.
void vk_load_device(VkDevice device);
// Clears the instance- and device-level entry points.
void vk_clear_instance_and_device();

}  // namespace tarnwick::render
