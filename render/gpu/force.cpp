/*
 * Turns requested restrictions into a device that honours them. create_device_forced warns about
 * the overrides, runs bring_up with them and then lets apply_forced_tier correct the verdict, so
 * the forced tier is compared with what was detected. The remaining functions act on process-wide
 * state: the environment variables of the profiles layer and the function pointers in the shared
 * vk table.
 */
#include "gpu/force.h"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "gpu/log_stream.h"
#include "gpu/platform.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

namespace {

std::atomic<bool> announced{false};

}  // namespace

std::string bracketed_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += items[i];
    }
    out += "]";
    return out;
}

Capability_Overrides overrides_from_options(const Helper_Options& options) {
    Capability_Overrides o;
    o.tier = options.force_tier;
    o.feature_source = options.force_feature_source;
    return o;
}

void announce_overrides(const Capability_Overrides& overrides) {
    if (!overrides.any()) return;
    // The check for active overrides comes first, so a call without them does not use up the one
    // warning. With exchange, a single one of two threads arriving together writes it.
    if (announced.exchange(true)) return;
    log_stream_fmt(log_warn,
                   "[WARN] tarnwick_render: capability overrides are ACTIVE - this run's verdict is NOT a detection "
                   "result (tier={}, feature-source={}, missing={}, false-bits={}, simulate={})",
                   overrides.tier ? tier_name(*overrides.tier) : std::string("-"),
                   overrides.feature_source ? feature_source_name(*overrides.feature_source) : std::string("-"),
                   bracketed_list(overrides.missing_extensions), bracketed_list(overrides.false_feature_bits),
                   overrides.simulate_device ? simulated_profile_name(*overrides.simulate_device) : "-");
}

void reset_announcement_for_tests() { announced = false; }

// A forced tier can turn an earlier error into Force_Refused, since a failed bring-up leaves the
// tier at Baseline. Detected Standard with Baseline forced becomes Baseline and keeps its result;
// with Enhanced forced it is refused and the tier stays Standard.
Vk_Error apply_forced_tier(Tier_Report& report, Vk_Error result, const Capability_Overrides& overrides) {
    if (!overrides.any()) return result;
    if (result == Vk_Error::Device_Busy) return result;
    // Set before the tiers are compared, so a refused report is marked too, as is one where just
    // an extension or feature bit was taken away.
    report.forced = true;
    if (overrides.tier) {
        if (report.tier < *overrides.tier) {
            report.reason = fmt::format(
                "--force-tier {} was refused: this machine detects {} ({}) - the overrides may restrict what is used, "
                "never invent what is absent",
                tier_name(*overrides.tier), tier_name(report.tier), report.reason);
            return Vk_Error::Force_Refused;
        }
        report.tier = *overrides.tier;
    }
    report.reason += " (forced)";
    return result;
}

Vk_Error create_device_forced(const Capability_Overrides& overrides, const Helper_Options& options, Device& out) {
    announce_overrides(overrides);
    Vk_Error result = bring_up(false, overrides, options, out);
    result = apply_forced_tier(out.report, result, overrides);
    if (result != Vk_Error::None) {
        out.report.reason.clear();
        out.report.device_name.clear();
        device_teardown(out);
        out = Device{};
    }
    return result;
}

bool profile_env_apply(Simulated_Device device, const Helper_Options& options) {
    const std::string capabilities =
        "SIMULATE_API_VERSION_BIT,SIMULATE_FEATURES_BIT,SIMULATE_PROPERTIES_BIT,SIMULATE_EXTENSIONS_BIT,"
        "SIMULATE_FORMATS_BIT";
    std::string folder;
    // An explicit profile folder wins over the test root, which wins over the program's own
    // folder. A root of "C:/app" gives "C:/app/render/gpu/profiles"; an empty root gives a path
    // relative to the working directory.
    if (options.profile_dir) {
        folder = *options.profile_dir;
    } else {
        const std::string root = options.test_root ? *options.test_root : exe_dir();
        folder = root.empty() ? std::string("render/gpu/profiles") : root + "/render/gpu/profiles";
    }
    // Stops at the first variable that cannot be set; those already written stay set.
    if (!platform_setenv("VK_KHRONOS_PROFILES_PROFILE_DIRS", folder)) return false;
    if (!platform_setenv("VK_KHRONOS_PROFILES_PROFILE_NAME", simulated_profile_name(device))) return false;
    if (!platform_setenv("VK_KHRONOS_PROFILES_SIMULATE_CAPABILITIES", capabilities)) return false;
    return platform_setenv("VK_KHRONOS_PROFILES_EMULATE_PORTABILITY", "false");
}

void resolve_entry_point_aliases(const Capability_Overrides& overrides) {
    // The forced case overwrites even a core pointer that resolved, so later calls go through the
    // KHR entry points.
    if (overrides.feature_source && *overrides.feature_source == Feature_Source::Khr) {
        vk.vkCmdBeginRendering = vk.vkCmdBeginRenderingKHR;
        vk.vkCmdEndRendering = vk.vkCmdEndRenderingKHR;
        vk.vkCmdPipelineBarrier2 = vk.vkCmdPipelineBarrier2KHR;
        vk.vkQueueSubmit2 = vk.vkQueueSubmit2KHR;
        return;
    }
    if (!vk.vkCmdBeginRendering) vk.vkCmdBeginRendering = vk.vkCmdBeginRenderingKHR;
    if (!vk.vkCmdEndRendering) vk.vkCmdEndRendering = vk.vkCmdEndRenderingKHR;
    if (!vk.vkCmdPipelineBarrier2) vk.vkCmdPipelineBarrier2 = vk.vkCmdPipelineBarrier2KHR;
    if (!vk.vkQueueSubmit2) vk.vkQueueSubmit2 = vk.vkQueueSubmit2KHR;
}

}  // namespace tarnwick::render
