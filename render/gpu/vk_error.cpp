/*
 * Turns error codes and Vulkan results into text, and turns a failed Vulkan result into a logged
 * line plus an error code. vk_check joins the pieces: it names the result, shortens the caller's
 * source path, writes one line to two logs and picks the code to hand back. The functions here
 * keep no state of their own.
 */
#include "gpu/vk_error.h"

#include <fmt/format.h>

#include "gpu/log_stream.h"

namespace tarnwick::render {

// There is no default label, so a value cast from an unlisted number falls out of the switch to
// the formatted return: 42 gives "Vk_Error(42)".
std::string vk_error_name(Vk_Error error) {
    switch (error) {
    case Vk_Error::None: return "None";
    case Vk_Error::No_Loader: return "No_Loader";
    case Vk_Error::No_Instance: return "No_Instance";
    case Vk_Error::No_Device: return "No_Device";
    case Vk_Error::No_Queue: return "No_Queue";
    case Vk_Error::Bad_Format: return "Bad_Format";
    case Vk_Error::Bad_Version: return "Bad_Version";
    case Vk_Error::No_Feature: return "No_Feature";
    case Vk_Error::No_Entry_Point: return "No_Entry_Point";
    case Vk_Error::Force_Refused: return "Force_Refused";
    case Vk_Error::Out_Of_Device_Memory: return "Out_Of_Device_Memory";
    case Vk_Error::Submit_Failed: return "Submit_Failed";
    case Vk_Error::Device_Lost: return "Device_Lost";
    case Vk_Error::Smoke_Failed: return "Smoke_Failed";
    case Vk_Error::Device_Busy: return "Device_Busy";
    case Vk_Error::Shader_Missing: return "Shader_Missing";
    case Vk_Error::Limit_Short: return "Limit_Short";
    case Vk_Error::Texture_Missing: return "Texture_Missing";
    }
    return fmt::format("Vk_Error({})", int64_t(error));
}

std::string vk_result_name(VkResult result) {
    switch (result) {
// Pastes VK_ onto the name for the case label and returns the bare name as text. Two names with
// the same value, such as a core name and its KHR alias, cannot both be listed, since duplicate
// case labels do not compile.
#define TW_RESULT(name) \
    case VK_##name: return #name;
        TW_RESULT(SUCCESS)
        TW_RESULT(NOT_READY)
        TW_RESULT(TIMEOUT)
        TW_RESULT(EVENT_SET)
        TW_RESULT(EVENT_RESET)
        TW_RESULT(INCOMPLETE)
        TW_RESULT(ERROR_OUT_OF_HOST_MEMORY)
        TW_RESULT(ERROR_OUT_OF_DEVICE_MEMORY)
        TW_RESULT(ERROR_INITIALIZATION_FAILED)
        TW_RESULT(ERROR_DEVICE_LOST)
        TW_RESULT(ERROR_MEMORY_MAP_FAILED)
        TW_RESULT(ERROR_LAYER_NOT_PRESENT)
        TW_RESULT(ERROR_EXTENSION_NOT_PRESENT)
        TW_RESULT(ERROR_FEATURE_NOT_PRESENT)
        TW_RESULT(ERROR_INCOMPATIBLE_DRIVER)
        TW_RESULT(ERROR_TOO_MANY_OBJECTS)
        TW_RESULT(ERROR_FORMAT_NOT_SUPPORTED)
        TW_RESULT(ERROR_FRAGMENTED_POOL)
        TW_RESULT(ERROR_UNKNOWN)
        TW_RESULT(ERROR_OUT_OF_POOL_MEMORY)
        TW_RESULT(ERROR_INVALID_EXTERNAL_HANDLE)
        TW_RESULT(ERROR_FRAGMENTATION)
        TW_RESULT(ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS)
        TW_RESULT(PIPELINE_COMPILE_REQUIRED)
        TW_RESULT(ERROR_SURFACE_LOST_KHR)
        TW_RESULT(ERROR_NATIVE_WINDOW_IN_USE_KHR)
        TW_RESULT(SUBOPTIMAL_KHR)
        TW_RESULT(ERROR_OUT_OF_DATE_KHR)
        TW_RESULT(ERROR_INCOMPATIBLE_DISPLAY_KHR)
        TW_RESULT(ERROR_VALIDATION_FAILED_EXT)
        TW_RESULT(ERROR_INVALID_SHADER_NV)
        TW_RESULT(THREAD_IDLE_KHR)
        TW_RESULT(THREAD_DONE_KHR)
        TW_RESULT(OPERATION_DEFERRED_KHR)
        TW_RESULT(OPERATION_NOT_DEFERRED_KHR)
#undef TW_RESULT
    default: break;
    }
    return fmt::format("{}", int32_t(result));
}

std::string_view source_file_name(std::string_view path) {
    // Both separators count, so "a\\b/c.cpp" gives "c.cpp". A path that ends in a separator gives
    // an empty view. The view points into the caller's characters.
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

Vk_Error vk_check(VkResult result, Vk_Error code, std::source_location location) {
    if (result == VK_SUCCESS) return Vk_Error::None;
    std::string line = fmt::format("[vulkan] {} at {}:{}", vk_result_name(result),
                                   source_file_name(location.file_name()), location.line());
    log_stream(log_error, line);
    // The newline is added after the stream has its line, so it reaches the helper log alone.
    line.push_back('\n');
    append_helper_log(line);
    // A lost device overrides the caller's code, so callers can tell it from an ordinary failure.
    return result == VK_ERROR_DEVICE_LOST ? Vk_Error::Device_Lost : code;
}

}  // namespace tarnwick::render
