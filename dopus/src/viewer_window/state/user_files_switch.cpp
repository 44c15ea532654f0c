/*
 * Holds two independent flags as atomics, so a store on one thread and a load on another do not
 * race.
 */
#include "viewer_window/state/user_files_switch.h"

#include <atomic>

namespace tarnwick::dopus {

namespace {

// Relaxed order suffices for a lone flag; it publishes no other data.
std::atomic<bool> g_records_off{false};
std::atomic<bool> g_settings_not_read{false};

}  // namespace

bool user_files_disabled() { return g_records_off.load(std::memory_order_relaxed); }

void set_records_off(bool off) { g_records_off.store(off, std::memory_order_relaxed); }

bool settings_not_read() { return g_settings_not_read.load(std::memory_order_relaxed); }

void set_settings_not_read(bool not_read) { g_settings_not_read.store(not_read, std::memory_order_relaxed); }

}  // namespace tarnwick::dopus
