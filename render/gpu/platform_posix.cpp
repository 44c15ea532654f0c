/*
 * Answers the platform calls through dlopen, /proc/self/exe, the C environment, stat and the
 * monotonic clock, keeping no state of its own.
 */
#include "gpu/platform.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <vector>

namespace tarnwick::render {

void* vulkan_library_open() { return dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL); }

void* vulkan_library_symbol(void* library, const char* name) {
    return library ? dlsym(library, name) : nullptr;
}

std::string exe_dir() {
    std::vector<char> buffer(512);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // readlink truncates silently, so a completely filled buffer may be cut short and is
        // doubled, up to 65536 bytes; 512 bytes returned into 512 means another try.
        if (size_t(n) < buffer.size()) {
            std::string path(buffer.data(), size_t(n));
            if (path.empty()) return ".";
            const size_t cut = path.find_last_of('/');
            return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
        }
        if (buffer.size() >= 65536) return {};
        buffer.resize(buffer.size() * 2);
    }
}

bool platform_setenv(const char* name, const std::string& value) {
    // The 1 overwrites an existing value.
    return setenv(name, value.c_str(), 1) == 0;
}

void platform_unsetenv(const char* name) { unsetenv(name); }

int64_t path_mtime_ns(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    return int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

uint64_t performance_counter() {
    // Monotonic time does not jump when the wall clock is set; 2 s and 5 ns give 2000000005.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1'000'000'000ull + uint64_t(ts.tv_nsec);
}

}  // namespace tarnwick::render
