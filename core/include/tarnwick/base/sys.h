// The few platform facilities that portable code needs. Each has a Windows
// body (sys_win.cpp) and a POSIX body (sys_posix.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick {

// The calling thread's 32-bit system thread id.
uint32_t sys_thread_id();
// The system clock's precise time in 100 ns ticks since 1970-01-01 UTC.
int64_t sys_time_ticks();
// Number of hardware threads, at least 1.
unsigned sys_hardware_threads();
// Total physical memory of the machine in bytes; 0 when the system cannot say.
uint64_t sys_total_memory();
// CPU time the process has used so far (every thread, user and kernel), in
// 100 ns ticks; 0 when the system cannot say.
int64_t sys_process_cpu_ticks();
// An environment variable as UTF-8; nullopt when unset.
std::optional<std::string> sys_getenv(const char* name);

}  // namespace tarnwick
