/*
 * Answers questions about threads, time, processor use, memory and environment through POSIX and
 * Linux calls. Times are in ticks of 100 ns, and a failed CPU or memory query gives 0.
 */
#include "tarnwick/base/sys.h"

#include <cstdlib>
#include <ctime>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarnwick {

uint32_t sys_thread_id() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

int64_t sys_time_ticks() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Ten million ticks make a second: 1 s and 500 ns give 10000005.
    return int64_t(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100;
}

unsigned sys_hardware_threads() {
    unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

int64_t sys_process_cpu_ticks() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    // A microsecond is ten ticks.
    auto ticks = [](const timeval& t) { return int64_t(t.tv_sec) * 10'000'000 + int64_t(t.tv_usec) * 10; };
    return ticks(usage.ru_utime) + ticks(usage.ru_stime);
}

uint64_t sys_total_memory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 for a value it cannot tell, which must not reach the unsigned product.
    if (pages <= 0 || page_size <= 0) return 0;
    return uint64_t(pages) * uint64_t(page_size);
}

std::optional<std::string> sys_getenv(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace tarnwick
