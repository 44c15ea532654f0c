// The error code of the render helper's GPU layer and the one check that
// every fallible Vulkan call goes through.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include <vulkan/vulkan.h>

namespace tarnwick::render {

enum class Vk_Error : int64_t {
    None = 0,
    No_Loader = 1,
    No_Instance = 2,
    No_Device = 3,
    No_Queue = 4,
    Bad_Format = 5,
    Bad_Version = 6,
    No_Feature = 7,
    No_Entry_Point = 8,
    Force_Refused = 9,
    Out_Of_Device_Memory = 10,
    Submit_Failed = 11,
    Device_Lost = 12,
    Smoke_Failed = 13,
    Device_Busy = 14,
    Shader_Missing = 15,
    Limit_Short = 16,
    Texture_Missing = 17,
};

// The member name ("Out_Of_Device_Memory"); "Vk_Error(<n>)" for a value
// outside the enumeration.
std::string vk_error_name(Vk_Error error);

// The result's Vulkan name without "VK_" ("ERROR_DEVICE_LOST"), or the
// number for a value this build does not know.
std::string vk_result_name(VkResult result);

// VK_SUCCESS gives None and logs nothing. Any other result (positive ones
// such as VK_TIMEOUT included) logs "[vulkan] <result> at <file>:<line>" to
// the log stream and appends it to the helper log file; the result is
// Device_Lost for VK_ERROR_DEVICE_LOST and `code` otherwise.
Vk_Error vk_check(VkResult result, Vk_Error code,
                  std::source_location location = std::source_location::current());

// The file name of a source path without its folders.
std::string_view source_file_name(std::string_view path);

}  // namespace tarnwick::render
