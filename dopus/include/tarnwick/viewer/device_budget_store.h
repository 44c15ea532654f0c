// The last video-memory budget the render helper reported on this machine
// and display adapter, kept in the user store "device_budget.ini", so that
// the first model decode of a run already has a fitting texture ceiling. The
// store seeds the core's device budget once per process and records every new
// budget the render client reports; its text is
// tarnwick/stores/device_budget_text.h (portable).
#pragma once

#include <cstdint>
#include <string>

#include "tarnwick/stores/device_budget_text.h"

namespace tarnwick::dopus {

// The computer name, then "|" and each display device id (unique, sorted).
std::string device_budget_key();
// Once per process: the machine's memory to the core, the listener that
// records new budgets, and (unless TARNWICK_VRAM_BUDGET_MB forces one) the
// remembered budget offered to the core.
void load_device_budget_once();

}  // namespace tarnwick::dopus
