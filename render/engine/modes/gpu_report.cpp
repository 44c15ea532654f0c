/*
 * Turns the device layer's capability report into text, JSON or a one-line error. A report is made
 * by bringing a device up, moving the report out, tearing the device down and only then applying a
 * forced tier. The formatters work on that plain copy and need no live device. Both formats take
 * their advice sentence from the same function, which marks a forced verdict.
 */
#include "engine/modes/gpu_report.h"

#include <fmt/format.h>

#include "gpu/force.h"
#include "target/target.h"

namespace tarnwick::render {

// The tests run from the best case down, and each relies on the ones before it having failed. Past
// the Standard and Enhanced checks the verdict is CPU rendering, and the rest only choose the
// reason: no device name, an API below 1.2, or a driver that could be updated.
std::string tier_report_advice_detected(const Tier_Report& r) {
    if (r.tier == Tier::Standard && r.ray_query) return "Tarnwick will use GPU rendering.";
    if (r.tier == Tier::Standard)
        return "Tarnwick will use GPU rendering. Traced ambient occlusion, shadows and indirect light need a GPU with "
               "VK_KHR_ray_query.";
    if (r.tier == Tier::Enhanced)
        return "GPU previews and traced ambient occlusion, shadows and indirect light are all available.";
    if (r.device_name.empty())
        return "No Vulkan driver is installed. Tarnwick will use CPU rendering. Installing your graphics vendor's "
               "driver enables GPU previews.";
    // Vulkan 1.1 stops here, while 1.2 or 1.3 falls through to the driver advice. A major version
    // of 0 counts as too old as well.
    if (r.api_major == 0 || (r.api_major == 1 && r.api_minor < 2))
        return "Your GPU predates Vulkan 1.2. Tarnwick will use CPU rendering, which on hardware of this generation is "
               "competitive.";
    // The vendor prefix is joined straight to "graphics", so it has to bring its own trailing
    // space when it is not empty.
    return fmt::format(
        "Your driver reports Vulkan {}.{}. Tarnwick will use CPU rendering. Updating your {}graphics driver enables "
        "GPU previews.",
        r.api_major, r.api_minor, vendor_prefix(r.vendor_id));
}

// The sentence follows the tier now in the report, which may be the forced one; the suffix tells
// the reader so.
std::string tier_report_advice(const Tier_Report& r) {
    const std::string advice = tier_report_advice_detected(r);
    if (!r.forced) return advice;
    return advice + " (This verdict was FORCED by a --force-* override and is not what this machine detected.)";
}

// Walks the text byte by byte and produces valid UTF-8 whatever the input holds. Valid sequences
// are copied unchanged, and a byte that starts no valid sequence becomes U+FFFD. The surrounding
// quotes are left to the caller.
std::string json_escape(std::string_view text) {
    std::string out;
    size_t i = 0;
    auto put_replacement = [&] { out += "\xEF\xBF\xBD"; };
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 32) out += fmt::format("\\u{:04x}", c);
                else out += char(c);
            }
            ++i;
            continue;
        }
        // A multi-byte sequence: take it whole when it is valid UTF-8.
        size_t length = 0;
        // The smallest code point that needs this many bytes. It catches overlong forms: C0 AF
        // decodes to 0x2F, which is below 0x80, and is refused.
        uint32_t min = 0;
        if ((c & 0xE0) == 0xC0) length = 2, min = 0x80;
        else if ((c & 0xF0) == 0xE0) length = 3, min = 0x800;
        else if ((c & 0xF8) == 0xF0) length = 4, min = 0x10000;
        // A length of 0 means a stray continuation byte or an impossible lead byte. The bound test
        // keeps the loop below from reading past a sequence cut off at the end.
        bool valid = length != 0 && i + length <= text.size();
        // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
        // For E2 82 AC the value grows from 0x2 to 0x82 to 0x20AC.
        uint32_t cp = length ? (c & (0x7F >> length)) : 0;
        for (size_t k = 1; valid && k < length; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // UTF-8 also excludes the surrogate range and anything above 0x10FFFF.
        if (valid && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // Skipping a single byte lets the scan pick up again at the next valid character. The
            // encoded surrogate ED A0 80 therefore yields three replacements.
            put_replacement();
            ++i;
        }
    }
    return out;
}

// A nonzero override replaces the detected budget in this output only; the report is not changed.
// The MiB figure is rounded down.
std::string tier_report_text(const Tier_Report& r, uint64_t vram_override) {
    const uint64_t vram = vram_override ? vram_override : r.vram_budget;
    return fmt::format(
        "tier:   {}\nreason: {}\ndevice: {}\napi:    {}.{}.{}\ndriver: {}\nvram:   {} bytes ({} MiB, {})\nforced: "
        "{}\nadvice: {}\n",
        tier_name(r.tier), r.reason, r.device_name, r.api_major, r.api_minor, r.api_patch, r.driver_version, vram,
        vram / 1048576, vram_override ? "overridden" : "detected", r.forced ? "true" : "false", tier_report_advice(r));
}

// Built by hand, so the commas matter: the advice line is last and has none. The budget is the
// report's own, without the override that the text form shows.
std::string tier_report_json(const Tier_Report& r) {
    std::string s = "{\n";
    s += fmt::format("  \"tier\": \"{}\",\n", tier_name(r.tier));
    s += fmt::format("  \"reason\": \"{}\",\n", json_escape(r.reason));
    s += fmt::format("  \"device\": \"{}\",\n", json_escape(r.device_name));
    s += fmt::format("  \"api\": \"{}.{}.{}\",\n", r.api_major, r.api_minor, r.api_patch);
    s += fmt::format("  \"driver_version\": {},\n", r.driver_version);
    s += fmt::format("  \"dynamic_rendering\": \"{}\",\n",
                     r.dynamic_rendering_ext ? "VK_KHR_dynamic_rendering" : "core (Vulkan 1.3)");
    s += fmt::format("  \"synchronization2\": \"{}\",\n",
                     r.synchronization2_ext ? "VK_KHR_synchronization2" : "core (Vulkan 1.3)");
    s += fmt::format("  \"ray_query\": {},\n", r.ray_query ? "true" : "false");
    s += fmt::format("  \"vram_budget_bytes\": {},\n", r.vram_budget);
    s += fmt::format("  \"forced\": {},\n", r.forced ? "true" : "false");
    s += fmt::format("  \"advice\": \"{}\"\n", json_escape(tier_report_advice(r)));
    s += "}\n";
    return s;
}

Tier_Report detected_tier_report(const Capability_Overrides& overrides, const Helper_Options& options) {
    announce_overrides(overrides);
    Device device;
    const Vk_Error result = bring_up(true, overrides, options, device);
    // Moved out before the teardown, so that the report no longer depends on the device. The
    // bring-up result is not tested first, since a failed attempt has a report to give too.
    Tier_Report report = std::move(device.report);
    device_teardown(device);
    apply_forced_tier(report, result, overrides);
    return report;
}

// Brings a device up a second time just to learn the reason, as the caller's own attempt left only
// an error code.
int explain_no_device(Vk_Error error, const Capability_Overrides& overrides, const Helper_Options& options,
                      const Helper_Io& io) {
    const Tier_Report report = detected_tier_report(overrides, options);
    io.err(fmt::format("no device: {} - {}\n", vk_error_name(error), report.reason));
    return Exit_Failure;
}

int gpu_info(const Capability_Overrides& overrides, const Helper_Options& options, bool json, const Helper_Io& io) {
    announce_overrides(overrides);
    Device device;
    const Vk_Error result = bring_up(true, overrides, options, device);
    Tier_Report report = std::move(device.report);
    device_teardown(device);
    // A refused force is the one outcome that ends in an error. A machine where the bring-up
    // failed still gets its report and exit code 0.
    if (apply_forced_tier(report, result, overrides) == Vk_Error::Force_Refused) {
        io.err(report.reason + "\n");
        return Exit_Usage;
    }
    io.out(json ? tier_report_json(report) : tier_report_text(report, vram_budget_override()));
    return Exit_Ok;
}

}  // namespace tarnwick::render
