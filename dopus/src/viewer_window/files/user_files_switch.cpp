/*
 * Holds the switch in one relaxed atomic: any thread reads a whole value, but no other memory is
 * ordered by it.
 */
#include "viewer_window/files/user_files_switch.h"

#include <atomic>

namespace tarnwick::dopus {

namespace {

std::atomic<bool> g_user_files_disabled{false};

}  // namespace

bool user_files_disabled() { return g_user_files_disabled.load(std::memory_order_relaxed); }

void set_user_files_disabled(bool disabled) { g_user_files_disabled.store(disabled, std::memory_order_relaxed); }

}  // namespace tarnwick::dopus
