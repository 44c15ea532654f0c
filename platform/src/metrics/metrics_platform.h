// The few system calls of the metrics session: a named section of shared
// memory, the tick clock, the process and thread ids and a hold on the
// program's module while the checkpoint thread runs.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::platform::metrics_os {

struct Section {
    void* handle = nullptr;
    uint8_t* view = nullptr;
    uint64_t size = 0;
};

// Creates and maps a new section of `size` bytes. False with the system's
// error code (183 when the name is taken) and `mapping` false when the
// creation failed, true when the view could not be made.
bool create_section(const std::string& name, uint64_t size, Section& out, uint32_t& error, bool& mapping);
void close_section(Section& section);

uint64_t ticks();
uint64_t tick_frequency();
uint32_t process_id();
uint32_t thread_id();

// "major.minor.build" of the system, or empty.
std::string os_version();

// A reference that keeps the program's code loaded; false with the error.
bool hold_module(void*& hold, uint32_t& error);
void release_module(void* hold);

}  // namespace tarnwick::platform::metrics_os
