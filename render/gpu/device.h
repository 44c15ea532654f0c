// The Vulkan device of the render helper: bring-up with its capability
// verdict (Tier_Report), teardown, and the permit that allows one live Device
// per process.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "base/capability.h"
#include "base/helper_options.h"
#include "gpu/vk_error.h"

namespace tarnwick::render {

enum class Simulated_Device : int64_t { Nvidia = 0, Amd = 1, Floor = 2, Floor_1_2 = 3 };

std::string tier_name(Tier tier);                     // "Baseline", "Standard", "Enhanced"
std::string feature_source_name(Feature_Source source);  // "Core", "Khr"
// The profile name the Khronos profiles layer loads for a simulated device.
const char* simulated_profile_name(Simulated_Device device);

// What the command line or the environment takes away from the device. An
// override can only restrict: it never adds a capability.
struct Capability_Overrides {
    std::optional<Tier> tier;
    std::optional<Feature_Source> feature_source;
    std::vector<std::string> missing_extensions;
    std::vector<std::string> false_feature_bits;
    std::optional<Simulated_Device> simulate_device;

    bool any() const {
        return tier || feature_source || simulate_device || !missing_extensions.empty() ||
               !false_feature_bits.empty();
    }
};

struct Tier_Report {
    Tier tier = Tier::Baseline;
    std::string reason;
    std::string device_name;
    uint32_t api_major = 0, api_minor = 0, api_patch = 0;
    uint32_t driver_version = 0;
    uint32_t vendor_id = 0;
    uint64_t vram_budget = 0;
    bool dynamic_rendering_ext = false;
    bool synchronization2_ext = false;
    bool is_vulkan_1_2 = false;
    bool ray_query = false;
    bool forced = false;
    const char* ray_query_reason = "";  // a constant sentence, not owned
};

// Messages of the validation layer, counted and kept as text.
struct Validation_Log {
    std::mutex lock;
    int64_t error_count = 0;
    std::string text;
};

// Which shader combinations a driver refused and what replaced them, for the
// life of the device; plus the names TARNWICK_REFUSE_PIPELINE makes look
// refused.
struct Replacement_Triple {
    std::string vert, frag, geom;  // all empty: nothing can be made for the key
};
struct Pipeline_Refusals {
    std::mutex lock;
    std::map<std::string, Replacement_Triple> remembered;
    std::vector<std::string> refused_names;
};

struct Device {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical_device = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t queue_family = 0;
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceMemoryProperties memory_properties{};
    bool memory_budget = false;
    bool conditional_rendering = false;
    bool presentation = false;
    bool swapchain = false;
    Tier_Report report;
    VkPhysicalDeviceAccelerationStructurePropertiesKHR acceleration_properties{};
    bool geometry_shader = false;
    bool pipeline_statistics = false;
    bool bindless = false;
    bool draw_indirect_count = false;
    bool buffer_device_address = false;
    bool permit_held = false;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    PFN_vkDestroyDebugUtilsMessengerEXT destroy_messenger = nullptr;
    std::unique_ptr<Validation_Log> validation_log;
    VkPipelineCache pipeline_cache = VK_NULL_HANDLE;
    std::string pipeline_cache_path;
    std::unique_ptr<Pipeline_Refusals> refusals;
    // The options record the device was brought up with; the passes read it
    // here (tests set fields here).
    Helper_Options options;

    Device() = default;
    Device(Device&&) = default;
    Device& operator=(Device&&) = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
};

// The options of a device that may be absent: a default-made record without
// one.
const Helper_Options& options_of(const Device* device);

// Builds the device with the given options record (kept in `out.options`).
// `out` is always written: on failure with tier Baseline,
// the one-sentence reason and whatever was learned (name, versions, vendor).
// Codes: No_Loader, Bad_Version, No_Instance, No_Device, No_Queue,
// No_Feature, Bad_Format, Limit_Short, No_Entry_Point, Force_Refused,
// Device_Busy, Device_Lost, Smoke_Failed and what the smoke clear returns.
Vk_Error bring_up(bool run_smoke, const Capability_Overrides& overrides, const Helper_Options& options,
                  Device& out);
// Clears the report strings and tears the device down. Safe after a failed
// bring-up.
void destroy_device(Device& device);
// Releases everything but the report strings (and the permit when held).
void device_teardown(Device& device);
// Readies a process that is about to end without tearing its device down:
// the queue idle and the pipeline cache written, as the teardown leaves
// them. False, with nothing done, when the validation layer is attached
// (its report of what was left comes from the teardown) or there is no
// device.
bool device_ready_for_exit(Device& device);

// First queue family with the graphics bit and at least one queue.
std::optional<uint32_t> graphics_queue_family(VkPhysicalDevice physical_device);
bool instance_has_extension(const char* name);
bool has_extensions(VkPhysicalDevice physical_device, std::span<const char* const> names,
                    const Capability_Overrides& overrides);
bool instance_layer_installed(const char* name);
bool listed_false_feature(const char* name, const Capability_Overrides& overrides);

// Free bytes of the largest device-local heap per VK_EXT_memory_budget; 0
// without the extension.
uint64_t free_vram_per_budget(const Device& device);

// Validation messenger (only with --simulate-device, or when a test asked
// for it with set_validation_wanted).
void validation_attach(Device& device);
void validation_detach(Device& device);
struct Validation_Snapshot {
    int64_t error_count = 0;
    std::string text;
};
Validation_Snapshot validation_log(const Device& device);
// Process-wide totals over every messenger this process attached, kept past
// teardown so that a test can check that nothing was reported, including
// messages about objects leaked at device destruction.
struct Validation_Totals {
    int64_t errors = 0;
    int64_t warnings = 0;
    std::string text;
    std::vector<std::string> messages;
};
Validation_Totals validation_totals();
// Tests: request VK_EXT_debug_utils and attach the messenger on every
// bring-up, so that layers enabled through VK_INSTANCE_LAYERS report here.
void set_validation_wanted(bool wanted);

// Pure pieces of bring-up, exposed for tests.
struct Physical_Candidate {
    bool has_graphics = false;
    VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
};
// The first device with a graphics family, replaced by the first discrete GPU.
std::optional<size_t> choose_physical_device(std::span<const Physical_Candidate> devices);
// The limit refusal sentence, or nullopt when every limit is met.
std::optional<std::string> check_limits(const VkPhysicalDeviceLimits& limits);
// The VRAM budget for a free figure (0 = use the largest device-local heap).
uint64_t vram_budget_from_free(uint64_t free_bytes, const VkPhysicalDeviceMemoryProperties& memory);
// Index of the largest device-local heap (largest heap when none is), or -1.
int main_heap_index(const VkPhysicalDeviceMemoryProperties& memory);
const char* vendor_prefix(uint32_t vendor_id);

// What every descriptor layout of the helper needs of the device (checked by
// bring-up; the layouts assert that they stay within these).
namespace limits_needed {
inline constexpr uint32_t per_stage_sampled_images = 44;
inline constexpr uint32_t per_stage_samplers = 4;
inline constexpr uint32_t per_stage_storage_buffers = 11;
inline constexpr uint32_t per_stage_storage_images = 1;
inline constexpr uint32_t per_stage_resources = 64;
inline constexpr uint32_t set_sampled_images = 44;
inline constexpr uint32_t set_samplers = 4;
inline constexpr uint32_t set_storage_buffers = 11;
}  // namespace limits_needed

}  // namespace tarnwick::render
