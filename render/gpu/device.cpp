/*
 * Chooses, creates and destroys the process's one live Vulkan device. bring_up runs a fixed table
 * of steps over a shared Bring_Up record; each step returns a Refusal, and the first one with an
 * error code ends the run, puts its reason in the report and goes through device_teardown. A
 * permit tied to the thread id lets one device live at a time, so a device has to be destroyed on
 * the thread that brought it up. Validation messages are gathered both in a log owned by the
 * device and in process-wide totals that outlive it.
 */
#include "gpu/device.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>

#include <fmt/format.h>

#include "gpu/force.h"
#include "gpu/log_stream.h"
#include "gpu/pipeline_cache.h"
#include "gpu/smoke.h"
#include "gpu/vk_dispatch.h"
#include "tarnwick/base/sys.h"

namespace tarnwick::render {

std::string tier_name(Tier tier) {
    switch (tier) {
    case Tier::Baseline: return "Baseline";
    case Tier::Standard: return "Standard";
    case Tier::Enhanced: return "Enhanced";
    }
    // Reached for a value outside the named tiers, which is printed as its number, such as
    // Tier(7).
    return fmt::format("Tier({})", int64_t(tier));
}

std::string feature_source_name(Feature_Source source) {
    return source == Feature_Source::Core ? "Core" : "Khr";
}

const char* simulated_profile_name(Simulated_Device device) {
    switch (device) {
    case Simulated_Device::Nvidia: return "VP_GPUINFO_NVIDIA_GeForce_RTX_2060_511_79_0_0_windows_10";
    case Simulated_Device::Amd:
        return "VP_GPUINFO_AMD_Radeon_RX_7900_XTX__RADV_NAVI31__25_1_6_arch_unknown";
    case Simulated_Device::Floor: return "VP_LUNARG_minimum_requirements_1_3";
    case Simulated_Device::Floor_1_2: return "VP_LUNARG_minimum_requirements_1_2";
    }
    // An empty string rather than null, because the result is formatted into messages as text.
    return "";
}

// Each name ends in a space so that "your {}graphics driver" reads well either way: an unknown id
// gives an empty prefix and the text becomes "your graphics driver".
const char* vendor_prefix(uint32_t vendor_id) {
    switch (vendor_id) {
    case 0x1002:
    case 0x1022: return "AMD ";
    case 0x1010: return "Imagination ";
    case 0x10DE: return "NVIDIA ";
    case 0x13B5: return "Arm ";
    case 0x5143: return "Qualcomm ";
    case 0x8086: return "Intel ";
    default: return "";
    }
}

namespace {

// ---- permit ---------------------------------------------------------------

struct Device_Permit {
    // Guards the two fields below; `changed` is signalled when the owner gives the permit up.
    std::mutex lock;
    std::condition_variable changed;
    // The thread id of the holder, with 0 for a free permit.
    uint32_t owner = 0;
    // Set once a waiter has run out of time. While it is set, take_permit refuses at once instead
    // of making each new caller wait the full limit again.
    bool leaked = false;
};

// Built on first use; the language makes this initialisation happen once even when two threads
// arrive together.
Device_Permit& permit() {
    static Device_Permit instance;
    return instance;
}

constexpr const char* busy_message =
    "a Vulkan device is already live in this process and this renderer allows one at a time - "
    "destroy it before asking for another (the Vulkan binding keeps one dispatch table per "
    "process; see Device_Permit in render/gpu/device)";

// ---- validation -------------------------------------------------------------

std::mutex totals_lock;
// Counts and text across every device of the process, guarded by totals_lock. Detaching a device's
// messenger does not reset them.
Validation_Totals totals;
// Read while the instance layers are chosen, so a change affects the next bring_up and not a
// device that is already live.
bool validation_wanted = false;

// Vulkan may call this on whichever thread made the offending call, hence the locks. `user` is the
// Validation_Log handed over in validation_attach.
VKAPI_ATTR VkBool32 VKAPI_CALL validation_callback(
    VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT,
    const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
    if (!data || !user) return VK_FALSE;
    auto* log = static_cast<Validation_Log*>(user);
    const bool error = (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0;
    const char* message = data->pMessage ? data->pMessage : "";
    {
        // The two locks are taken one after the other in separate scopes and never together, so no
        // lock order has to be kept between them.
        std::lock_guard guard(log->lock);
        // The device's log counts errors alone; warnings appear in its text but not in a count,
        // whereas the totals count both.
        if (error) ++log->error_count;
        log->text += error ? "  ERROR " : "  warn  ";
        log->text += message;
        log->text += '\n';
    }
    {
        std::lock_guard guard(totals_lock);
        if (error)
            ++totals.errors;
        else
            ++totals.warnings;
        totals.text += error ? "  ERROR " : "  warn  ";
        totals.text += message;
        totals.text += '\n';
        totals.messages.emplace_back(message);
    }
    // VK_TRUE would ask the layer to abort the Vulkan call that raised the message.
    return VK_FALSE;
}

// ---- required tables ------------------------------------------------------

struct Required_Format {
    VkFormat format;
    // All of these bits must be present together in the format's optimal-tiling features; linear
    // tiling is not looked at.
    VkFormatFeatureFlags features;
    // Completes the sentence "device lacks ..." in the refusal.
    const char* name;
};

// Checked from top to bottom, and the first row that fails is the one reported. A pass that begins
// to use a new format or a new use of one needs its row here, or a device without it would pass
// bring-up and fail later.
constexpr Required_Format required_formats[] = {
    {VK_FORMAT_R16G16B16A16_SFLOAT,
     VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT |
         VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT,
     "R16G16B16A16_SFLOAT colour-attachment + sampled + linear-filter"},
    {VK_FORMAT_R32G32B32A32_SFLOAT,
     VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT,
     "R32G32B32A32_SFLOAT colour-attachment + storage (the accumulation buffer)"},
    {VK_FORMAT_D32_SFLOAT, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT, "D32_SFLOAT depth-attachment"},
    {VK_FORMAT_R32_UINT, VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT | VK_FORMAT_FEATURE_STORAGE_IMAGE_ATOMIC_BIT,
     "R32_UINT storage-image atomics (the order-independent transparency buffer)"},
    {VK_FORMAT_A2B10G10R10_UNORM_PACK32,
     VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT,
     "A2B10G10R10_UNORM_PACK32 colour-attachment + sampled (the shadow tints)"},
    {VK_FORMAT_R16_SFLOAT, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT,
     "R16_SFLOAT colour-attachment + sampled (circle of confusion, sheen table)"},
    {VK_FORMAT_R8G8B8A8_SRGB,
     VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_BLIT_SRC_BIT |
         VK_FORMAT_FEATURE_BLIT_DST_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT,
     "R8G8B8A8_SRGB sampled + linear-filter + blit (material textures and their mips)"},
    {VK_FORMAT_R8G8B8A8_UNORM,
     VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_BLIT_SRC_BIT |
         VK_FORMAT_FEATURE_BLIT_DST_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT,
     "R8G8B8A8_UNORM sampled + linear-filter + blit (material textures and their mips)"},
    {VK_FORMAT_R8G8_UNORM, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT,
     "R8G8_UNORM sampled + linear-filter (the floor normal map)"},
    {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_BLIT_SRC_BIT,
     "B8G8R8A8_UNORM colour-attachment + blit (the bring-up smoke target)"},
};

struct Required_Limit {
    const char* name;
    // A pointer to the member, so that check_limits can read every row with one loop. It fits
    // limits that are uint32_t in the Vulkan structure and no others.
    uint32_t VkPhysicalDeviceLimits::*member;
    // The smallest acceptable value: a device offering exactly 128 push constant bytes passes the
    // row that needs 128.
    uint32_t need;
};

// The per-stage and per-set descriptor limits come from the helper's own
// layouts (see limits_needed): a layout beyond a device's per-stage limit is
// not refused by every driver, and lavapipe hangs in pipeline creation
// instead of failing, so bring-up refuses such a device up front.
const Required_Limit required_limits[] = {
    {"per-stage sampled images for the material set", &VkPhysicalDeviceLimits::maxPerStageDescriptorSampledImages,
     limits_needed::per_stage_sampled_images},
    {"sampled images per descriptor set", &VkPhysicalDeviceLimits::maxDescriptorSetSampledImages,
     limits_needed::set_sampled_images},
    {"per-stage samplers", &VkPhysicalDeviceLimits::maxPerStageDescriptorSamplers,
     limits_needed::per_stage_samplers},
    {"samplers per descriptor set", &VkPhysicalDeviceLimits::maxDescriptorSetSamplers,
     limits_needed::set_samplers},
    {"per-stage storage buffers", &VkPhysicalDeviceLimits::maxPerStageDescriptorStorageBuffers,
     limits_needed::per_stage_storage_buffers},
    {"storage buffers per descriptor set", &VkPhysicalDeviceLimits::maxDescriptorSetStorageBuffers,
     limits_needed::set_storage_buffers},
    {"per-stage storage images", &VkPhysicalDeviceLimits::maxPerStageDescriptorStorageImages,
     limits_needed::per_stage_storage_images},
    {"per-stage resources", &VkPhysicalDeviceLimits::maxPerStageResources,
     limits_needed::per_stage_resources},
    {"bound descriptor sets", &VkPhysicalDeviceLimits::maxBoundDescriptorSets, 2},
    {"colour attachments", &VkPhysicalDeviceLimits::maxColorAttachments, 2},
    {"push constant bytes", &VkPhysicalDeviceLimits::maxPushConstantsSize, 128},
    {"image array layers", &VkPhysicalDeviceLimits::maxImageArrayLayers, 9},
    {"2D image dimension", &VkPhysicalDeviceLimits::maxImageDimension2D, 4096},
    {"cube image dimension", &VkPhysicalDeviceLimits::maxImageDimensionCube, 1024},
    {"vertex input bindings", &VkPhysicalDeviceLimits::maxVertexInputBindings, 2},
    {"vertex input attributes", &VkPhysicalDeviceLimits::maxVertexInputAttributes, 4},
    {"compute workgroup invocations", &VkPhysicalDeviceLimits::maxComputeWorkGroupInvocations, 64},
};

// The report keeps a plain pointer to one of these reasons. They are string literals, so the
// pointer stays valid for the life of the process.
constexpr const char* ray_reason_query_bit = "VK_KHR_ray_query is advertised and its rayQuery feature bit is false";
constexpr const char* ray_reason_accel_bit =
    "VK_KHR_acceleration_structure is advertised and its accelerationStructure feature bit is false";
constexpr const char* ray_reason_bda =
    "the device offers ray query without bufferDeviceAddress, which an acceleration-structure build needs to read "
    "its own vertex data";
constexpr const char* ray_reason_entry_points =
    "the driver enabled VK_KHR_acceleration_structure and resolved none of its entry points";

// A packed Vulkan version holds the patch in bits 0-11, the minor in 12-21 and the major in 22-28.
// For 1.3.250 the value is 4206842: shifted right by 22 it gives 1, shifted by 12 and masked it
// gives 3, and the low 12 bits give 250. The 0x7F mask drops the variant bits above the major.
uint32_t vk_major(uint32_t v) { return (v >> 22) & 0x7F; }
uint32_t vk_minor(uint32_t v) { return (v >> 12) & 0x3FF; }
uint32_t vk_patch(uint32_t v) { return v & 0xFFF; }

// The usual two calls, one for the count and one for the data. A missing entry point or a failure
// gives an empty list, which has_extensions treats as offering nothing.
std::vector<VkExtensionProperties> device_extensions(VkPhysicalDevice physical_device) {
    std::vector<VkExtensionProperties> list;
    if (!vk.vkEnumerateDeviceExtensionProperties) return list;
    uint32_t count = 0;
    if (vk.vkEnumerateDeviceExtensionProperties(physical_device, nullptr, &count, nullptr) != VK_SUCCESS)
        return list;
    list.resize(count);
    // Error codes are negative. VK_INCOMPLETE is positive and is accepted here, since the entries
    // that did fit are still valid.
    if (vk.vkEnumerateDeviceExtensionProperties(physical_device, nullptr, &count, list.data()) < 0)
        list.clear();
    // The second call may write fewer entries than the first one announced; the unwritten tail is
    // cut off. After a failure the list is already empty and stays so.
    list.resize(std::min<size_t>(count, list.size()));
    return list;
}

std::string feature_source_text(Feature_Source source, const char* extension) {
    return source == Feature_Source::Core ? std::string("core (Vulkan 1.3)") : fmt::format("via {}", extension);
}

// A null or empty reason means that the extensions themselves were missing, because
// choose_ray_queries returns before it sets a reason in that case.
std::string ray_query_text(bool usable, const char* reason) {
    if (usable) return ", VK_KHR_acceleration_structure + VK_KHR_ray_query enabled";
    if (reason && *reason) return fmt::format("; {}, so traced AO/shadows/GI are unavailable", reason);
    return "; VK_KHR_ray_query absent, so traced AO/shadows/GI are unavailable";
}

// Takes the permit for the calling thread, or gives Device_Busy.
Vk_Error take_permit() {
    Device_Permit& p = permit();
    const uint32_t self = sys_thread_id();
    std::unique_lock guard(p.lock);
    // A thread that already holds the permit is refused without waiting: it would be waiting for
    // itself to release it.
    if (p.owner == self || p.leaked) return Vk_Error::Device_Busy;
    if (p.owner != 0) {
        const int64_t start = sys_time_ticks();
        const int64_t limit = 150'000'000LL;  // 15 s in 100 ns ticks
        while (p.owner != 0) {
            // Worked out again on each round from the fixed start, so early wake-ups do not
            // stretch the limit. One millisecond is 10,000 ticks: the first round gives
            // 150,000,000 / 10,000 = 15,000 ms, and a rest below 1 ms rounds to 0 and ends the
            // wait.
            const int64_t left_ms = (start + limit - sys_time_ticks()) / 10'000;
            if (left_ms <= 0) break;
            p.changed.wait_for(guard, std::chrono::milliseconds(left_ms));
        }
        // The owner is tested again because the loop ends in two ways, by a release or by the time
        // limit. In the first case the permit is free and is taken below.
        if (p.owner != 0) {
            p.leaked = true;
            log_stream_fmt(log_error,
                           "tarnwick_render: the device permit was held by thread {} for the whole 15s and is "
                           "presumed leaked - its owner died without destroying its Device. Every bring-up in "
                           "this process now refuses with Device_Busy",
                           p.owner);
            return Vk_Error::Device_Busy;
        }
    }
    p.owner = self;
    return Vk_Error::None;
}

void release_permit() {
    Device_Permit& p = permit();
    const uint32_t self = sys_thread_id();
    std::lock_guard guard(p.lock);
    // A release from another thread is logged and changes nothing, so the real holder keeps the
    // permit.
    if (p.owner == self) {
        p.owner = 0;
        // A holder that was presumed dead but does release in the end clears the mark, and later
        // bring-ups can succeed again.
        p.leaked = false;
        // One waiter is enough to wake, since one thread at most can take the permit.
        p.changed.notify_one();
    } else {
        log_stream_fmt(log_error,
                       "tarnwick_render: device permit released by thread {} but held by {} - a Device was "
                       "destroyed twice, or destroyed on a thread that did not create it",
                       self, p.owner);
    }
}

}  // namespace

// ---- pure helpers -----------------------------------------------------------

std::optional<size_t> choose_physical_device(std::span<const Physical_Candidate> devices) {
    // Picks the first discrete GPU with a graphics queue, or failing that the first device with
    // one. For an integrated GPU, a discrete one without graphics and a discrete one with it,
    // index 0 is held, 1 is skipped and 2 replaces it. Nothing is returned when no device has a
    // graphics queue.
    std::optional<size_t> chosen;
    for (size_t i = 0; i < devices.size(); ++i) {
        if (!devices[i].has_graphics) continue;
        if (!chosen) {
            chosen = i;
            if (devices[i].type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) break;
            continue;
        }
        if (devices[i].type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) {
            chosen = i;
            break;
        }
    }
    return chosen;
}

// Reports the first limit that falls short, in table order; an empty result means that every row
// is met.
std::optional<std::string> check_limits(const VkPhysicalDeviceLimits& limits) {
    for (const Required_Limit& row : required_limits) {
        const uint32_t value = limits.*(row.member);
        if (value < row.need)
            return fmt::format("device offers {} {} and this renderer needs {} - GPU previews are not available on it",
                               value, row.name, row.need);
    }
    return std::nullopt;
}

// The largest device-local heap, or the largest heap of any kind when none is device-local. The
// strict comparison keeps the earlier heap on a tie. With no heaps the result is -1, which callers
// must test before they use it as an index.
int main_heap_index(const VkPhysicalDeviceMemoryProperties& memory) {
    int best = -1;
    for (uint32_t i = 0; i < memory.memoryHeapCount && i < VK_MAX_MEMORY_HEAPS; ++i) {
        if (!(memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)) continue;
        if (best < 0 || memory.memoryHeaps[i].size > memory.memoryHeaps[best].size) best = int(i);
    }
    if (best >= 0) return best;
    for (uint32_t i = 0; i < memory.memoryHeapCount && i < VK_MAX_MEMORY_HEAPS; ++i)
        if (best < 0 || memory.memoryHeaps[i].size > memory.memoryHeaps[best].size) best = int(i);
    return best;
}

// Rounds the free memory down to 256 MiB steps and leaves 1 GiB to others, but never goes below
// 768 MiB. With 7900 MiB free, 30 whole steps make 7680 MiB and the budget is 6656 MiB; with 1536
// MiB free the rest is 512 MiB and the floor of 768 MiB applies.
uint64_t vram_budget_from_free(uint64_t free_bytes, const VkPhysicalDeviceMemoryProperties& memory) {
    constexpr uint64_t mib = 1024ull * 1024;
    constexpr uint64_t floor = 768 * mib;
    // Zero means that no figure was available, and the size of the main heap is used in its place.
    if (free_bytes == 0) {
        const int heap = main_heap_index(memory);
        if (heap < 0) return floor;
        free_bytes = memory.memoryHeaps[heap].size;
    }
    const uint64_t rounded = free_bytes / (256 * mib) * (256 * mib);
    // Returns before the subtraction below, which would wrap round for an unsigned value smaller
    // than 1 GiB.
    if (rounded <= 1024 * mib) return floor;
    return std::max(rounded - 1024 * mib, floor);
}

// The index of the first family that can do graphics and has at least one queue.
// create_logical_device later asks for exactly one queue of this family.
std::optional<uint32_t> graphics_queue_family(VkPhysicalDevice physical_device) {
    uint32_t count = 0;
    vk.vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vk.vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &count, families.data());
    for (uint32_t i = 0; i < count; ++i)
        if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && families[i].queueCount != 0) return i;
    return std::nullopt;
}

// Uses an entry point that works without an instance, because the answer decides what
// create_instance asks for. A missing entry point or a failed query counts as the extension being
// absent.
bool instance_has_extension(const char* name) {
    if (!vk.vkEnumerateInstanceExtensionProperties) return false;
    uint32_t count = 0;
    if (vk.vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr) != VK_SUCCESS || count == 0)
        return false;
    std::vector<VkExtensionProperties> list(count);
    if (vk.vkEnumerateInstanceExtensionProperties(nullptr, &count, list.data()) < 0) return false;
    // Both bounds matter: `count` may have shrunk in the second call, and the list is no longer
    // than the first call's count.
    for (uint32_t i = 0; i < count && i < list.size(); ++i)
        if (std::strcmp(list[i].extensionName, name) == 0) return true;
    return false;
}

// True when every name is offered. A name in the overrides' missing list counts as absent even if
// the driver has it, which lets a run take the fallback paths on a device that would not need
// them.
bool has_extensions(VkPhysicalDevice physical_device, std::span<const char* const> names,
                    const Capability_Overrides& overrides) {
    const std::vector<VkExtensionProperties> list = device_extensions(physical_device);
    // An empty list also stands for a failed query, so nothing is assumed to be there.
    if (list.empty()) return false;
    for (const char* name : names) {
        if (std::find(overrides.missing_extensions.begin(), overrides.missing_extensions.end(), name) !=
            overrides.missing_extensions.end())
            return false;
        const bool found = std::any_of(list.begin(), list.end(), [&](const VkExtensionProperties& e) {
            return std::strcmp(e.extensionName, name) == 0;
        });
        if (!found) return false;
    }
    return true;
}

// The same two-call query as for instance extensions, over the installed layers. It looks at what
// is installed and enables nothing.
bool instance_layer_installed(const char* name) {
    if (!vk.vkEnumerateInstanceLayerProperties) return false;
    uint32_t count = 0;
    if (vk.vkEnumerateInstanceLayerProperties(&count, nullptr) != VK_SUCCESS || count == 0) return false;
    std::vector<VkLayerProperties> list(count);
    if (vk.vkEnumerateInstanceLayerProperties(&count, list.data()) < 0) return false;
    for (uint32_t i = 0; i < count && i < list.size(); ++i)
        if (std::strcmp(list[i].layerName, name) == 0) return true;
    return false;
}

// Tells whether the overrides want this feature treated as not supported. Callers test it beside
// the driver's own answer, so it can take a feature away but not add one.
bool listed_false_feature(const char* name, const Capability_Overrides& overrides) {
    return std::find(overrides.false_feature_bits.begin(), overrides.false_feature_bits.end(), name) !=
           overrides.false_feature_bits.end();
}

// Gives a null device the default options, so callers need no null test. The defaults live for the
// whole process, while a device's options last as long as the device.
const Helper_Options& options_of(const Device* device) {
    static const Helper_Options defaults;
    return device ? device->options : defaults;
}

uint64_t free_vram_per_budget(const Device& device) {
    // The flag is set in choose_optional_extensions once the extension is on the enable list;
    // without it the budget structure may not be chained to the query.
    if (!device.memory_budget || !vk.vkGetPhysicalDeviceMemoryProperties2) return 0;
    VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT};
    VkPhysicalDeviceMemoryProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2, &budget};
    vk.vkGetPhysicalDeviceMemoryProperties2(device.physical_device, &props);
    // The budget arrays use the same heap indices as the memory properties, so the heap that is
    // picked here selects the matching budget and usage.
    const int heap = main_heap_index(props.memoryProperties);
    if (heap < 0) return 0;
    const uint64_t b = budget.heapBudget[heap], u = budget.heapUsage[heap];
    // Usage can exceed the budget, which the driver may lower at run time; the test keeps the
    // unsigned difference from wrapping to a huge value.
    return u > b ? 0 : b - u;
}

// ---- validation -------------------------------------------------------------

void validation_attach(Device& device) {
    // Extension functions are not exported directly and have to be looked up per instance. They
    // come back null when the debug-utils extension was not enabled.
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vk.vkGetInstanceProcAddr(device.instance, "vkCreateDebugUtilsMessengerEXT"));
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vk.vkGetInstanceProcAddr(device.instance, "vkDestroyDebugUtilsMessengerEXT"));
    // Both are needed: a messenger without its destroy function could not be removed before the
    // instance goes.
    if (!create || !destroy) return;
    auto log = std::make_unique<Validation_Log>();
    VkDebugUtilsMessengerCreateInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    info.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                       VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    info.pfnUserCallback = validation_callback;
    // The messenger keeps this raw address. The log sits on the heap, so moving the unique_ptr
    // into the device further down does not change where it points.
    info.pUserData = log.get();
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    // Validation is an extra, so a failure here is not an error. The log is dropped and the device
    // simply has none, for which validation_log returns an empty snapshot.
    if (create(device.instance, &info, nullptr, &messenger) != VK_SUCCESS) return;
    device.messenger = messenger;
    device.destroy_messenger = destroy;
    device.validation_log = std::move(log);
}

void validation_detach(Device& device) {
    // The messenger goes first: until it is destroyed the callback may still write to the log that
    // is freed below.
    if (device.messenger && device.destroy_messenger)
        device.destroy_messenger(device.instance, device.messenger, nullptr);
    device.messenger = VK_NULL_HANDLE;
    device.destroy_messenger = nullptr;
    device.validation_log.reset();
}

// Copies the count and text under the log's lock, so the caller can read them while other threads
// go on adding messages.
Validation_Snapshot validation_log(const Device& device) {
    Validation_Snapshot snapshot;
    if (!device.validation_log) return snapshot;
    std::lock_guard guard(device.validation_log->lock);
    snapshot.error_count = device.validation_log->error_count;
    snapshot.text = device.validation_log->text;
    return snapshot;
}

Validation_Totals validation_totals() {
    std::lock_guard guard(totals_lock);
    return totals;
}

void set_validation_wanted(bool wanted) { validation_wanted = wanted; }

// ---- teardown ---------------------------------------------------------------

void device_teardown(Device& device) {
    // Works on a device built only in part: each stage is guarded by its own handle or flag, so
    // bring_up can call this after any refused step, and a second call finds nothing left to do.
    if (device.device) {
        // Objects in use by the GPU must not be destroyed, so all submitted work is finished
        // first.
        vk.vkDeviceWaitIdle(device.device);
        // The stores are closed while the VkDevice still exists, since it is destroyed just below.
        pipeline_cache_close(device);
        pipeline_refusals_close(device);
        vk.vkDestroyDevice(device.device, nullptr);
        device.device = VK_NULL_HANDLE;
    }
    if (device.instance) {
        // The messenger is a child of the instance and has to be gone before it.
        validation_detach(device);
        vk.vkDestroyInstance(device.instance, nullptr);
        device.instance = VK_NULL_HANDLE;
        vk_clear_instance_and_device();
    }
    device.physical_device = VK_NULL_HANDLE;
    device.queue = VK_NULL_HANDLE;
    // The permit goes last. The dispatch table is shared by the process, and a waiting thread may
    // begin to load its own as soon as the permit is free.
    if (device.permit_held) {
        // Cleared before the release so that a repeated teardown does not release a permit that
        // another thread may hold by then.
        device.permit_held = false;
        release_permit();
    }
}

// Prepares for ending the process without a full teardown: the GPU is idle and the pipeline cache
// closed, but the device, instance and permit stay. Returns false, having done nothing, when there
// is no live device or when validation is attached.
bool device_ready_for_exit(Device& device) {
    if (!device.device || device.validation_log) return false;
    vk.vkDeviceWaitIdle(device.device);
    pipeline_cache_close(device);
    return true;
}

// Unlike device_teardown alone, this also clears the report's texts. bring_up calls the other one
// on a refusal, because the caller still needs the reason.
void destroy_device(Device& device) {
    device.report.reason.clear();
    device.report.device_name.clear();
    device_teardown(device);
}

// ---- bring-up ---------------------------------------------------------------

namespace {

// A step's refusal: the code bring_up returns and the report's reason.
struct Refusal {
    // None means that the step passed; a step that returns an empty Refusal lets the run go on.
    Vk_Error code = Vk_Error::None;
    std::string reason;
};

struct Feature_Row {
    const char* display;
    const char* extension;
    // The feature bit from the 1.3 core structure, which stays false on a 1.2 device.
    bool core;
    // Which form was settled on. It decides whether the extension is put on the device's list and
    // how the report words it.
    Feature_Source source = Feature_Source::Core;
};

// What the steps find and choose, in the order they need it.
struct Bring_Up {
    // The caller's Device. What a step writes here survives bring_up, whereas the rest of this
    // record is gone when it returns.
    Device& d;
    const Capability_Overrides& overrides;
    bool run_smoke = false;
    // Starts at 1.0 because a 1.0 loader has no function to ask for its version; load_loader then
    // refuses on this default.
    uint32_t loader_version = VK_MAKE_API_VERSION(0, 1, 0, 0);
    uint32_t api = 0;
    std::vector<const char*> layers;
    std::vector<const char*> instance_exts;
    bool validation = false;
    bool device_1_3 = false;
    Feature_Row rows[2] = {};  // dynamic rendering, synchronization2
    std::vector<const char*> extensions;
    // What will be switched on, as opposed to query12, which holds what the device offers. The
    // enable structures are members so that they are still alive when create_logical_device links
    // them into its chain.
    VkPhysicalDeviceVulkan12Features enable12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    // Set as soon as one field of enable12 is; otherwise the structure is left out of the chain.
    bool any12 = false;
    VkPhysicalDeviceAccelerationStructureFeaturesKHR enable_accel{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    VkPhysicalDeviceRayQueryFeaturesKHR enable_ray{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR};
    // Says that the ray extensions were asked for, not that they work: settle_tier still checks
    // their entry points before it reports ray queries.
    bool ray_requested = false;
    VkPhysicalDeviceVulkan12Features query12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceFeatures enabled{};
    VkPhysicalDeviceConditionalRenderingFeaturesEXT enable_cond{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CONDITIONAL_RENDERING_FEATURES_EXT};
    std::string clear_suffix;
};

// 1. Permit.
Refusal take_device_permit(Bring_Up& b) {
    if (take_permit() != Vk_Error::None) return {Vk_Error::Device_Busy, busy_message};
    // Set only after the permit was won. Otherwise the teardown of a refused bring-up would try to
    // release a permit that belongs to another thread.
    b.d.permit_held = true;
    return {};
}

// 2. Loader. 3. Loader version.
Refusal load_loader(Bring_Up& b) {
    if (!vk_load_global()) return {Vk_Error::No_Loader, "vulkan-1.dll not present - no Vulkan driver is installed"};
    if (vk.vkEnumerateInstanceVersion) vk.vkEnumerateInstanceVersion(&b.loader_version);
    // Past this check the instance asks for the loader's version without its patch number, capped
    // at 1.3: a 1.2.198 loader leads to 1.2.0 and a 1.4 loader to 1.3.0.
    if (b.loader_version < VK_MAKE_API_VERSION(0, 1, 2, 0))
        return {Vk_Error::Bad_Version,
                fmt::format("the Vulkan loader reports {}.{} - Tarnwick's GPU renderer needs 1.2",
                            vk_major(b.loader_version), vk_minor(b.loader_version))};
    // 4. Application info: the API version asked for.
    b.api = std::min(b.loader_version & ~0xFFFu, VK_MAKE_API_VERSION(0, 1, 3, 0));
    return {};
}

// 5. Layers (only when simulating another device). 6. Presentation
// extensions.
Refusal choose_instance_layers(Bring_Up& b) {
    const Capability_Overrides& o = b.overrides;
    if (o.simulate_device) {
        const char* profile = simulated_profile_name(*o.simulate_device);
        // Both layers are required before anything is changed, so that a simulated run never goes
        // ahead silently on the real device's properties.
        if (!instance_layer_installed("VK_LAYER_KHRONOS_profiles") ||
            !instance_layer_installed("VK_LAYER_KHRONOS_validation"))
            return {Vk_Error::Force_Refused,
                    fmt::format("--simulate-device {} needs {} and {} from the Vulkan SDK and this loader "
                                "offers neither or only one",
                                profile, "VK_LAYER_KHRONOS_profiles", "VK_LAYER_KHRONOS_validation")};
        // Has to happen before create_instance, which is where the loader brings the layers in.
        if (!profile_env_apply(*o.simulate_device, b.d.options))
            return {Vk_Error::Force_Refused,
                    fmt::format("--simulate-device {} could not set the profiles layer's environment", profile)};
        b.layers = {"VK_LAYER_KHRONOS_validation", "VK_LAYER_KHRONOS_profiles"};
        // Needs no query of its own: the validation layer that was just found supplies this
        // extension.
        b.instance_exts.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        b.validation = true;
    } else if (validation_wanted && instance_has_extension(VK_EXT_DEBUG_UTILS_EXTENSION_NAME)) {
        // No layer is added on this path. The messenger passes on what the loader, the driver and
        // any layers switched on from outside report.
        b.instance_exts.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        b.validation = true;
    }
    // A window surface needs both extensions, so one without the other leaves presentation off.
    // This is not a refusal, since rendering works without a window.
    if (instance_has_extension("VK_KHR_surface") && instance_has_extension("VK_KHR_win32_surface")) {
        b.instance_exts.push_back("VK_KHR_surface");
        b.instance_exts.push_back("VK_KHR_win32_surface");
        b.d.presentation = true;
    }
    return {};
}

// 7. Instance.
Refusal create_instance(Bring_Up& b) {
    Device& d = b.d;
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "tarnwick_render";
    app.applicationVersion = VK_MAKE_VERSION(0, 1, 0);
    app.pEngineName = "Tarnwick";
    app.engineVersion = VK_MAKE_VERSION(0, 1, 0);
    app.apiVersion = b.api;
    VkInstanceCreateInfo instance_info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    instance_info.pApplicationInfo = &app;
    instance_info.enabledLayerCount = uint32_t(b.layers.size());
    instance_info.ppEnabledLayerNames = b.layers.data();
    instance_info.enabledExtensionCount = uint32_t(b.instance_exts.size());
    instance_info.ppEnabledExtensionNames = b.instance_exts.data();
    VkInstance instance = VK_NULL_HANDLE;
    const VkResult instance_result = vk.vkCreateInstance(&instance_info, nullptr, &instance);
    if (instance_result != VK_SUCCESS) {
        const Vk_Error e = vk_check(instance_result, Vk_Error::No_Instance);
        // The flag was set when the surface extensions were chosen, but there is no instance that
        // carries them.
        d.presentation = false;
        return {e, fmt::format("vkCreateInstance at Vulkan {}.{} was refused - the loader is present but no "
                               "installed driver accepts it",
                               vk_major(b.api), vk_minor(b.api))};
    }
    // Stored at once, so that a refusal in any later step has the instance destroyed by
    // device_teardown.
    d.instance = instance;
    vk_load_instance(instance);
    // Attached straight after the instance is made, so messages from the remaining steps are
    // caught as well.
    if (b.validation) {
        validation_attach(d);
        if (b.overrides.simulate_device)
            log_stream_fmt(log_info, "[INFO] tarnwick_render: {} attached", "VK_LAYER_KHRONOS_validation");
    }
    return {};
}

// 8. Physical device.
Refusal pick_physical_device(Bring_Up& b) {
    Device& d = b.d;
    uint32_t count = 0;
    vk.vkEnumeratePhysicalDevices(d.instance, &count, nullptr);
    std::vector<VkPhysicalDevice> physicals(count);
    if (count) vk.vkEnumeratePhysicalDevices(d.instance, &count, physicals.data());
    // The second call may find fewer devices than the first; the null handles at the end must not
    // reach the loop below.
    physicals.resize(count);
    if (physicals.empty()) return {Vk_Error::No_Device, "no Vulkan device with a graphics queue"};
    std::vector<Physical_Candidate> candidates;
    std::vector<uint32_t> families;
    for (VkPhysicalDevice p : physicals) {
        VkPhysicalDeviceProperties props{};
        vk.vkGetPhysicalDeviceProperties(p, &props);
        // The three lists are filled in step, so one index names the same device in each. The 0
        // stored for a missing family is a filler that is never used, because such a device is not
        // a candidate.
        const auto family = graphics_queue_family(p);
        candidates.push_back({family.has_value(), props.deviceType});
        families.push_back(family.value_or(0));
    }
    const auto chosen = choose_physical_device(candidates);
    if (!chosen) return {Vk_Error::No_Queue, "no Vulkan device with a graphics queue"};
    d.physical_device = physicals[*chosen];
    d.queue_family = families[*chosen];
    // Kept on the device because later steps read it: the limits check uses its limits, and the
    // report takes name, version and vendor from it.
    vk.vkGetPhysicalDeviceProperties(d.physical_device, &d.properties);
    Tier_Report& r = d.report;
    r.device_name = d.properties.deviceName;
    r.api_major = vk_major(d.properties.apiVersion);
    r.api_minor = vk_minor(d.properties.apiVersion);
    r.api_patch = vk_patch(d.properties.apiVersion);
    r.driver_version = d.properties.driverVersion;
    r.vendor_id = d.properties.vendorID;
    r.is_vulkan_1_2 = r.api_major == 1 && r.api_minor == 2;
    return {};
}

// 9. Device version.
Refusal check_device_version(Bring_Up& b) {
    const Tier_Report& r = b.d.report;
    // Tested apart from the loader's version, since a recent loader can list a device whose driver
    // is older.
    if (r.api_major == 0 || (r.api_major == 1 && r.api_minor < 2))
        return {Vk_Error::Bad_Version,
                fmt::format("device reports Vulkan {}.{} - Tarnwick's GPU renderer needs 1.2. On hardware this old "
                            "the CPU renderer is competitive, and it is what you are getting.",
                            r.api_major, r.api_minor)};
    // A major version of 1 below 1.2 has already been refused, so the minor alone decides here:
    // 1.2 gives false, 1.3 and 1.4 give true.
    b.device_1_3 = r.api_major >= 2 || r.api_minor >= 3;
    return {};
}

// 10. Required features: dynamic rendering and synchronization2, each from
// the 1.3 core or from its KHR extension.
Refusal check_required_features(Bring_Up& b) {
    Device& d = b.d;
    Tier_Report& r = d.report;
    // Zeroed and left so on a 1.2 device, which does not know this structure. Both core bits then
    // read false and the loop turns to the extensions.
    VkPhysicalDeviceVulkan13Features core13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    if (b.device_1_3) {
        VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &core13};
        vk.vkGetPhysicalDeviceFeatures2(d.physical_device, &f2);
    }
    // The override can force the extension path on a device that has the core features, so that
    // this path can be exercised there too.
    const bool core_allowed = !(b.overrides.feature_source && *b.overrides.feature_source == Feature_Source::Khr);
    b.rows[0] = {"dynamic rendering", VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME, bool(core13.dynamicRendering)};
    b.rows[1] = {"synchronization2", VK_KHR_SYNCHRONIZATION_2_EXTENSION_NAME, bool(core13.synchronization2)};
    for (int i = 0; i < 2; ++i) {
        Feature_Row& row = b.rows[i];
        if (core_allowed && b.device_1_3 && row.core) {
            row.source = Feature_Source::Core;
            continue;
        }
        // Reached on a 1.2 device, when core is ruled out, or when the core bit is false. The
        // extension must be listed and its feature bit must be true as well; the name alone is not
        // proof of support.
        const char* names[] = {row.extension};
        if (!has_extensions(d.physical_device, names, b.overrides))
            return {Vk_Error::No_Feature,
                    fmt::format("device reports Vulkan {}.{} and offers neither core {} nor {} - this renderer "
                                "needs one of them. Updating your {}graphics driver is what makes GPU previews "
                                "available.",
                                r.api_major, r.api_minor, row.display, row.extension, vendor_prefix(r.vendor_id))};
        bool bit = false;
        if (i == 0) {
            VkPhysicalDeviceDynamicRenderingFeatures f{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES};
            VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &f};
            vk.vkGetPhysicalDeviceFeatures2(d.physical_device, &f2);
            bit = f.dynamicRendering;
        } else {
            VkPhysicalDeviceSynchronization2Features f{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SYNCHRONIZATION_2_FEATURES};
            VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &f};
            vk.vkGetPhysicalDeviceFeatures2(d.physical_device, &f2);
            bit = f.synchronization2;
        }
        if (listed_false_feature(row.extension, b.overrides) || !bit)
            return {Vk_Error::No_Feature,
                    fmt::format("device reports Vulkan {}.{} and advertises {}, but its feature bit is false - "
                                "the driver knows the name and does not do the thing. Updating your {}graphics "
                                "driver is what makes GPU previews available.",
                                r.api_major, r.api_minor, row.extension, vendor_prefix(r.vendor_id))};
        row.source = Feature_Source::Khr;
    }
    // The report notes where each feature came from, separately, since a device may take one from
    // core and the other from its extension.
    r.dynamic_rendering_ext = b.rows[0].source == Feature_Source::Khr;
    r.synchronization2_ext = b.rows[1].source == Feature_Source::Khr;
    return {};
}

// 11. Formats. 12. Limits.
Refusal check_formats_and_limits(Bring_Up& b) {
    const Device& d = b.d;
    for (const Required_Format& row : required_formats) {
        VkFormatProperties props{};
        vk.vkGetPhysicalDeviceFormatProperties(d.physical_device, row.format, &props);
        // Compares against the whole mask, so a format that has some of the wanted features but
        // not all is refused.
        if ((props.optimalTilingFeatures & row.features) != row.features)
            return {Vk_Error::Bad_Format, fmt::format("device lacks {}", row.name)};
    }
    if (auto message = check_limits(d.properties.limits)) return {Vk_Error::Limit_Short, *message};
    return {};
}

// 13. The extension list. 14. Ray queries, with buffer device addresses
// and, where offered, bindless descriptor arrays.
Refusal choose_ray_queries(Bring_Up& b) {
    Device& d = b.d;
    Tier_Report& r = d.report;
    // A feature taken from core needs no extension, so only the rows settled on their KHR form are
    // listed.
    for (const Feature_Row& row : b.rows)
        if (row.source == Feature_Source::Khr) b.extensions.push_back(row.extension);
    // The third name is there because the acceleration-structure extension depends on it; enabling
    // the first without it is invalid.
    const char* ray_names[] = {VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME, VK_KHR_RAY_QUERY_EXTENSION_NAME,
                               VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME};
    {
        // Done before the early return below, because choose_core_features reads drawIndirectCount
        // from this structure whether or not the device can trace rays.
        VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &b.query12};
        vk.vkGetPhysicalDeviceFeatures2(d.physical_device, &f2);
    }
    // Tracing is optional, so its absence is not a refusal. No reason is set, and the report then
    // says that the extension is absent.
    if (!has_extensions(d.physical_device, ray_names, b.overrides)) return {};
    VkPhysicalDeviceAccelerationStructureFeaturesKHR accel{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    // The structures are linked in a row, features2 to 1.2 to ray query to acceleration structure,
    // so one query fills all of them. They may be chained only now that the extensions are known
    // to be there.
    VkPhysicalDeviceRayQueryFeaturesKHR ray{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR, &accel};
    VkPhysicalDeviceVulkan12Features f12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES, &ray};
    VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &f12};
    vk.vkGetPhysicalDeviceFeatures2(d.physical_device, &f2);
    // All three features are needed for an array of textures of variable length that is indexed
    // differently from pixel to pixel; with two of them the flag stays off.
    const bool bindless = f12.shaderSampledImageArrayNonUniformIndexing &&
                          f12.descriptorBindingVariableDescriptorCount && f12.runtimeDescriptorArray;
    // The first unmet condition gives the reason. The overrides are tested first, so a forced
    // refusal is worded just like a real one. Nothing is enabled unless the whole chain passes,
    // and a failure leaves the device usable at the Standard tier.
    if (listed_false_feature(VK_KHR_RAY_QUERY_EXTENSION_NAME, b.overrides))
        r.ray_query_reason = ray_reason_query_bit;
    else if (listed_false_feature(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME, b.overrides))
        r.ray_query_reason = ray_reason_accel_bit;
    else if (!ray.rayQuery)
        r.ray_query_reason = ray_reason_query_bit;
    else if (!accel.accelerationStructure)
        r.ray_query_reason = ray_reason_accel_bit;
    else if (!f12.bufferDeviceAddress)
        r.ray_query_reason = ray_reason_bda;
    else {
        b.enable_accel.accelerationStructure = VK_TRUE;
        b.enable_ray.rayQuery = VK_TRUE;
        b.enable12.bufferDeviceAddress = VK_TRUE;
        b.any12 = true;
        d.buffer_device_address = true;
        // Bindless arrays are switched on only along with ray queries, and settle_tier takes the
        // flag back if those turn out not to work.
        if (bindless) {
            b.enable12.shaderSampledImageArrayNonUniformIndexing = VK_TRUE;
            b.enable12.descriptorBindingVariableDescriptorCount = VK_TRUE;
            b.enable12.runtimeDescriptorArray = VK_TRUE;
            d.bindless = true;
        }
        for (const char* name : ray_names) b.extensions.push_back(name);
        b.ray_requested = true;
    }
    return {};
}

// 15. drawIndirectCount. 16. Core features.
Refusal choose_core_features(Bring_Up& b) {
    Device& d = b.d;
    // The flag and the enable bit are set together: a pass may use the feature only if it was
    // asked for when the device was created.
    if (b.query12.drawIndirectCount) {
        b.enable12.drawIndirectCount = VK_TRUE;
        b.any12 = true;
        d.draw_indirect_count = true;
    }
    VkPhysicalDeviceFeatures offered{};
    vk.vkGetPhysicalDeviceFeatures(d.physical_device, &offered);
    if (offered.geometryShader && !listed_false_feature("geometryShader", b.overrides)) {
        b.enabled.geometryShader = VK_TRUE;
        d.geometry_shader = true;
    }
    if (offered.pipelineStatisticsQuery) {
        b.enabled.pipelineStatisticsQuery = VK_TRUE;
        d.pipeline_statistics = true;
    }
    // The one core feature that is required. The two above are optional, and their absence shows
    // only in the device's flags.
    if (!offered.fragmentStoresAndAtomics)
        return {Vk_Error::No_Feature,
                fmt::format("{} does not offer fragmentStoresAndAtomics, which the transparency pass accumulates "
                            "through",
                            d.report.device_name)};
    b.enabled.fragmentStoresAndAtomics = VK_TRUE;
    return {};
}

// 17-19. Optional extensions: the swapchain, conditional rendering, the
// memory budget.
Refusal choose_optional_extensions(Bring_Up& b) {
    Device& d = b.d;
    const char* swapchain_name[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    // A swapchain needs the surface extensions on the instance, so it is not even looked for when
    // presentation is off.
    if (d.presentation && has_extensions(d.physical_device, swapchain_name, b.overrides)) {
        b.extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
        d.swapchain = true;
    }
    const char* cond_name[] = {VK_EXT_CONDITIONAL_RENDERING_EXTENSION_NAME};
    if (has_extensions(d.physical_device, cond_name, b.overrides)) {
        VkPhysicalDeviceConditionalRenderingFeaturesEXT f{
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CONDITIONAL_RENDERING_FEATURES_EXT};
        VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &f};
        vk.vkGetPhysicalDeviceFeatures2(d.physical_device, &f2);
        // Listed only when the feature bit is true as well. The flag may still be cleared in
        // load_device_entry_points if the commands do not resolve.
        if (f.conditionalRendering) {
            b.enable_cond.conditionalRendering = VK_TRUE;
            b.extensions.push_back(VK_EXT_CONDITIONAL_RENDERING_EXTENSION_NAME);
            d.conditional_rendering = true;
        }
    }
    const char* budget_name[] = {VK_EXT_MEMORY_BUDGET_EXTENSION_NAME};
    // This extension has no feature bit, so being listed is enough. The flag is what lets
    // free_vram_per_budget query it later.
    if (has_extensions(d.physical_device, budget_name, b.overrides)) {
        b.extensions.push_back(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
        d.memory_budget = true;
    }
    return {};
}

// 20. The device, with one queue. Dynamic rendering and synchronization2
// are chained in the form of their source (the 1.3 structure for core, the
// KHR ones otherwise).
Refusal create_logical_device(Bring_Up& b) {
    Device& d = b.d;
    // Vulkan reads this through a pointer, so it must stay alive until vkCreateDevice has
    // returned.
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue_info.queueFamilyIndex = d.queue_family;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    // The same two structures serve both sources, because Vulkan 1.3 took them over from the
    // extensions unchanged.
    VkPhysicalDeviceDynamicRenderingFeatures enable_dr{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES};
    enable_dr.dynamicRendering = VK_TRUE;
    VkPhysicalDeviceSynchronization2Features enable_s2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SYNCHRONIZATION_2_FEATURES};
    enable_s2.synchronization2 = VK_TRUE;
    void* chain = nullptr;
    // Puts each structure at the front of the chain. After enable_dr and enable_s2, the chain
    // starts at enable_s2, which points to enable_dr, which ends in null. The structures are
    // linked in place and not copied.
    auto push = [&](auto& s) {
        s.pNext = chain;
        chain = &s;
    };
    push(enable_dr);
    push(enable_s2);
    if (b.any12) push(b.enable12);
    // Chained only when their extensions are on the list, since a feature structure of an
    // extension that is not enabled is invalid here.
    if (b.ray_requested) {
        push(b.enable_accel);
        push(b.enable_ray);
    }
    if (d.conditional_rendering) push(b.enable_cond);
    VkDeviceCreateInfo device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    device_info.pNext = chain;
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue_info;
    device_info.enabledExtensionCount = uint32_t(b.extensions.size());
    device_info.ppEnabledExtensionNames = b.extensions.data();
    // Allowed because the chain holds no VkPhysicalDeviceFeatures2; Vulkan forbids giving the core
    // features in both places.
    device_info.pEnabledFeatures = &b.enabled;
    VkDevice device = VK_NULL_HANDLE;
    const VkResult device_result = vk.vkCreateDevice(d.physical_device, &device_info, nullptr, &device);
    if (device_result != VK_SUCCESS) {
        const Vk_Error e = vk_check(device_result, Vk_Error::No_Device);
        return {e, fmt::format("vkCreateDevice failed on {} despite every advertised requirement being met",
                               d.report.device_name)};
    }
    // From here on a refusal also has the device idled and destroyed by device_teardown.
    d.device = device;
    return {};
}

// 21. Device entry points. 22. Queue.
Refusal load_device_entry_points(Bring_Up& b) {
    Device& d = b.d;
    vk_load_device(d.device);
    // Comes before the checks, which test the core names alone although a device on the extension
    // path may offer just the KHR spelling.
    resolve_entry_point_aliases(b.overrides);
    // Conditional rendering is optional, so a missing command turns the flag off and the run goes
    // on; the four commands below are used for all drawing and submission and are refused without.
    if (!vk.vkCmdBeginConditionalRenderingEXT || !vk.vkCmdEndConditionalRenderingEXT) d.conditional_rendering = false;
    if (!vk.vkCmdBeginRendering)
        return {Vk_Error::No_Entry_Point, "the driver resolved neither vkCmdBeginRendering nor vkCmdBeginRenderingKHR"};
    if (!vk.vkCmdEndRendering)
        return {Vk_Error::No_Entry_Point, "the driver resolved neither vkCmdEndRendering nor vkCmdEndRenderingKHR"};
    if (!vk.vkCmdPipelineBarrier2)
        return {Vk_Error::No_Entry_Point,
                "the driver resolved neither vkCmdPipelineBarrier2 nor vkCmdPipelineBarrier2KHR"};
    if (!vk.vkQueueSubmit2)
        return {Vk_Error::No_Entry_Point, "the driver resolved neither vkQueueSubmit2 nor vkQueueSubmit2KHR"};
    // Index 0 is the single queue that create_logical_device asked for in this family.
    vk.vkGetDeviceQueue(d.device, d.queue_family, 0, &d.queue);
    if (!d.queue) return {Vk_Error::No_Queue, "vkGetDeviceQueue returned no queue"};
    return {};
}

// 23. Memory. 24. Ray-query entry points. 25. Tier.
Refusal settle_tier(Bring_Up& b) {
    Device& d = b.d;
    Tier_Report& r = d.report;
    vk.vkGetPhysicalDeviceMemoryProperties(d.physical_device, &d.memory_properties);
    // Relies on both the flag from choose_optional_extensions and the memory properties read just
    // above.
    r.vram_budget = vram_budget_from_free(free_vram_per_budget(d), d.memory_properties);
    r.ray_query = false;
    if (b.ray_requested) {
        // Building, addressing and freeing an acceleration structure takes all six. If one is
        // missing, ray queries are reported as unavailable and the device is kept at the lower
        // tier.
        if (vk.vkCreateAccelerationStructureKHR && vk.vkDestroyAccelerationStructureKHR &&
            vk.vkGetAccelerationStructureBuildSizesKHR && vk.vkCmdBuildAccelerationStructuresKHR &&
            vk.vkGetAccelerationStructureDeviceAddressKHR && vk.vkGetBufferDeviceAddress) {
            r.ray_query = true;
            d.acceleration_properties = {VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_PROPERTIES_KHR};
            VkPhysicalDeviceProperties2 p2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &d.acceleration_properties};
            vk.vkGetPhysicalDeviceProperties2(d.physical_device, &p2);
            d.acceleration_properties.pNext = nullptr;
        } else {
            r.ray_query_reason = ray_reason_entry_points;
        }
    }
    // Covers the case where the bindless features were enabled but the ray entry points did not
    // resolve.
    if (!r.ray_query) d.bindless = false;
    // A device that comes this far is at least Standard. Baseline is set in bring_up when a step
    // refuses.
    r.tier = r.ray_query ? Tier::Enhanced : Tier::Standard;
    return {};
}

// 26. Smoke clear: a 4x4 clear to a known colour must read back.
Refusal smoke_clear(Bring_Up& b) {
    // Skipping the test is not a failure; the report then just lacks the sentence about the
    // verified clear.
    if (!b.run_smoke) return {};
    std::vector<uint8_t> pixels;
    const Vk_Error e = smoke_render(b.d, pixels);
    if (e != Vk_Error::None)
        return {e, fmt::format("the device was created but a 4x4 clear did not read back ({}) - this driver "
                               "enumerates without rendering",
                               vk_error_name(e))};
    // A 4x4 image at 4 bytes a pixel makes 64 bytes. The size is tested first so that the indexing
    // after it stays in range, and the colour is compared on the first pixel.
    if (pixels.size() != 64 || pixels[0] != 0x20 || pixels[1] != 0x40 || pixels[2] != 0x80 || pixels[3] != 0xFF)
        return {Vk_Error::Smoke_Failed,
                "the 4x4 clear read back the wrong colour - this driver enumerates without rendering correctly"};
    b.clear_suffix = ", 4x4 GPU clear verified";
    return {};
}

// 27. Reason. 28. Stores beside the pipelines.
Refusal finish_bring_up(Bring_Up& b) {
    Device& d = b.d;
    Tier_Report& r = d.report;
    r.reason = fmt::format("Vulkan {}.{}.{} on {}: {} {}, {} {}, every required format supported{}{}", r.api_major,
                           r.api_minor, r.api_patch, r.device_name, "dynamic rendering",
                           feature_source_text(b.rows[0].source, b.rows[0].extension), "synchronization2",
                           feature_source_text(b.rows[1].source, b.rows[1].extension), b.clear_suffix,
                           ray_query_text(r.ray_query, r.ray_query_reason));
    // Opened in the last step, when no refusal can follow. device_teardown closes both stores for
    // any live VkDevice, so the close calls also run for one that was refused before it got here.
    pipeline_cache_open(d);
    pipeline_refusals_open(d);
    return {};
}

}  // namespace

Vk_Error bring_up(bool run_smoke, const Capability_Overrides& overrides, const Helper_Options& options,
                  Device& out) {
    // Overwrites the handles without destroying them, so the caller must not pass a Device that is
    // still live.
    out = Device{};
    // Set before the first step, because choose_instance_layers reads the options from the device.
    out.options = options;
    Bring_Up b{out, overrides};
    b.run_smoke = run_smoke;
    using Step = Refusal (*)(Bring_Up&);
    // The order matters: each step uses what earlier ones left behind. The permit precedes any
    // change to the shared dispatch table, the features are chosen before the device is created,
    // and the smoke test needs the queue.
    constexpr Step steps[] = {take_device_permit,      load_loader,          choose_instance_layers,
                              create_instance,         pick_physical_device, check_device_version,
                              check_required_features, check_formats_and_limits, choose_ray_queries,
                              choose_core_features,    choose_optional_extensions, create_logical_device,
                              load_device_entry_points, settle_tier,         smoke_clear,
                              finish_bring_up};
    // Traced renders say where the bring-up's time went, step by step.
    static constexpr const char* step_names[] = {"permit",   "loader",    "layers",     "instance",
                                                 "physical", "version",   "features",   "formats",
                                                 "ray",      "core",      "extensions", "device",
                                                 "entries",  "tier",      "smoke",      "stores"};
    // Keeps the names in line with the steps; a step added without its name would shift or overrun
    // the labels in the timing line.
    static_assert(std::size(step_names) == std::size(steps));
    std::string step_times;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const auto started = std::chrono::steady_clock::now();
        Refusal refusal = steps[i](b);
        if (options.trace_renders) {
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            // Steps under a millisecond are left out to keep the line short. With 41.3 ms for the
            // instance and 120 ms for the device, the text reads "instance 41.3, device 120.0".
            if (ms >= 1.0) step_times += fmt::format("{}{} {:.1f}", step_times.empty() ? "" : ", ", step_names[i], ms);
        }
        if (refusal.code == Vk_Error::None) continue;
        out.report.tier = Tier::Baseline;
        // Stored before the teardown, which leaves the report alone, so the caller can still show
        // why there is no device.
        out.report.reason = std::move(refusal.reason);
        device_teardown(out);
        return refusal.code;
    }
    // Written after a complete run only; a refused one returns above and is explained by its
    // reason instead.
    if (options.trace_renders) append_helper_log(fmt::format("bring-up steps, ms: {}\n", step_times));
    return Vk_Error::None;
}

}  // namespace tarnwick::render
