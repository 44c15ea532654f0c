// The native build's section is POSIX shared memory of the same layout, so
// the session's logic runs under the sanitizers.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

#include "metrics_platform.h"

namespace tarnwick::platform::metrics_os {
namespace {

std::string shm_name(const std::string& name) {
    std::string out = "/";
    for (const char c : name) out += (c == '\\' || c == '/') ? '-' : c;
    return out;
}

struct PosixHandle {
    std::string name;
};

}  // namespace

bool create_section(const std::string& name, uint64_t size, Section& out, uint32_t& error, bool& mapping) {
    mapping = false;
    const std::string path = shm_name(name);
    const int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        error = errno == EEXIST ? 183 : uint32_t(errno);
        return false;
    }
    mapping = true;
    void* view = MAP_FAILED;
    if (ftruncate(fd, off_t(size)) == 0) view = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int saved = errno;
    close(fd);
    if (view == MAP_FAILED) {
        shm_unlink(path.c_str());
        error = uint32_t(saved);
        return false;
    }
    out.handle = new PosixHandle{path};
    out.view = static_cast<uint8_t*>(view);
    out.size = size;
    return true;
}

void close_section(Section& s) {
    if (s.view) munmap(s.view, size_t(s.size));
    if (s.handle) {
        auto* h = static_cast<PosixHandle*>(s.handle);
        shm_unlink(h->name.c_str());
        delete h;
    }
    s = Section{};
}

uint64_t ticks() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

uint64_t tick_frequency() { return 1000000000ull; }
uint32_t process_id() { return uint32_t(getpid()); }
uint32_t thread_id() { return uint32_t(syscall(SYS_gettid)); }

std::string os_version() { return {}; }

bool hold_module(void*& hold, uint32_t&) {
    hold = nullptr;  // the program's code stays loaded
    return true;
}

void release_module(void*) {}

}  // namespace tarnwick::platform::metrics_os
