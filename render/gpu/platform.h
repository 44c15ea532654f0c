// The few platform calls of the render helper's portable GPU layer. Each has
// a Windows body (platform_win.cpp) and a POSIX body (platform_posix.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::render {

// Opens the Vulkan loader: on Windows "vulkan-1.dll" from the system folder
// only (never the application folder or the search path), elsewhere
// "libvulkan.so.1". Null when it cannot be loaded.
void* vulkan_library_open();
// A symbol of the opened loader, or null.
void* vulkan_library_symbol(void* library, const char* name);

// The folder of the running executable as UTF-8, or empty when unknown.
std::string exe_dir();

// Sets a process environment variable; false on failure.
bool platform_setenv(const char* name, const std::string& value);
// Removes a process environment variable.
void platform_unsetenv(const char* name);

// The modification time of a file or folder in ns since 1970; 0 when it
// cannot be examined.
int64_t path_mtime_ns(const std::string& path);

// The high-resolution performance counter.
uint64_t performance_counter();

}  // namespace tarnwick::render
