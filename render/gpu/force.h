// Capability overrides: from the command line and the options record, their
// announcement, the forced tier, and device creation under them.
#pragma once

#include <string>
#include <vector>

#include "gpu/device.h"

namespace tarnwick::render {

// The options' forced tier and feature source (TARNWICK_FORCE_TIER and
// TARNWICK_FORCE_FEATURE_SOURCE). Lists stay empty, no simulated device.
Capability_Overrides overrides_from_options(const Helper_Options& options);

// bring_up without the smoke clear, then apply_forced_tier. On any result
// but None the record is torn down and left empty.
Vk_Error create_device_forced(const Capability_Overrides& overrides, const Helper_Options& options, Device& out);

// Sets the Khronos profiles layer's environment for a simulated device, with
// the profiles folder the options name.
bool profile_env_apply(Simulated_Device device, const Helper_Options& options);

// Points the four dynamic-rendering / synchronization2 entry points at their
// KHR names where the core ones did not resolve, or always when the feature
// source is forced to Khr.
void resolve_entry_point_aliases(const Capability_Overrides& overrides);

// Writes the override warning once per process when an override is in force.
void announce_overrides(const Capability_Overrides& overrides);
// Tests: forget that the warning was written.
void reset_announcement_for_tests();
// "[a, b]".
std::string bracketed_list(const std::vector<std::string>& items);

// Lowers the report's tier to the forced one, marks it forced, or refuses a
// forced tier above the detected one with Force_Refused.
Vk_Error apply_forced_tier(Tier_Report& report, Vk_Error result, const Capability_Overrides& overrides);

}  // namespace tarnwick::render
