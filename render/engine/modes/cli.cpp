/*
 * Supplies the output functions and the two argument filters that run before a mode is chosen.
 * Each filter takes its own flags with their values and passes the other words on in their order,
 * so the second can work on what the first left. Failures come back as text in `error`, and
 * nothing is printed here.
 */
#include "engine/modes/cli.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>


namespace tarnwick::render {

namespace {

// The cast is needed because std::tolower is undefined for negative values, which bytes of UTF-8
// text can be where char is signed.
std::string lowercase(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// Writes by length, so the text needs no terminator, and flushes each time so that a reader on a
// pipe gets it at once.
Helper_Io standard_io() {
    Helper_Io io;
    io.out = [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    };
    io.err = [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    };
    return io;
}

// On an error the result holds nothing but the message: overrides and words gathered so far are
// dropped.
Force_Parse force_from_args(const std::vector<std::string>& args) {
    Force_Parse p;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool is_override = a == "--force-tier" || a == "--force-feature-source" ||
                                 a == "--force-missing-extension" || a == "--force-false-feature-bit" ||
                                 a == "--simulate-device";
        if (!is_override) {
            p.remaining.push_back(a);
            continue;
        }
        if (i + 1 >= args.size()) {
            p = Force_Parse{};
            p.error = "an override flag was given without a value";
            return p;
        }
        const std::string value = args[++i];
        // Only the fixed choices are compared in lower case. Extension and feature names are
        // stored as typed and add up when repeated, while a repeated tier, source or device
        // replaces the last.
        const std::string lower = lowercase(value);
        if (a == "--force-tier") {
            if (lower == "baseline") p.overrides.tier = Tier::Baseline;
            else if (lower == "standard") p.overrides.tier = Tier::Standard;
            else if (lower == "enhanced") p.overrides.tier = Tier::Enhanced;
            else p.error = "--force-tier takes baseline, standard or enhanced";
        } else if (a == "--force-feature-source") {
            if (lower == "core") p.overrides.feature_source = Feature_Source::Core;
            else if (lower == "khr") p.overrides.feature_source = Feature_Source::Khr;
            else p.error = "--force-feature-source takes core or khr";
        } else if (a == "--force-missing-extension") {
            p.overrides.missing_extensions.push_back(value);
        } else if (a == "--force-false-feature-bit") {
            p.overrides.false_feature_bits.push_back(value);
        } else {
            if (lower == "nvidia") p.overrides.simulate_device = Simulated_Device::Nvidia;
            else if (lower == "amd") p.overrides.simulate_device = Simulated_Device::Amd;
            else if (lower == "floor") p.overrides.simulate_device = Simulated_Device::Floor;
            else if (lower == "floor12") p.overrides.simulate_device = Simulated_Device::Floor_1_2;
            else p.error = "--simulate-device takes nvidia, amd, floor or floor12";
        }
        if (!p.error.empty()) {
            // Copied first, since the reset on the next line clears p.error.
            const std::string error = p.error;
            p = Force_Parse{};
            p.error = error;
            return p;
        }
    }
    return p;
}

// The last budget given wins. After an error `remaining` holds only the words before the flag, so
// test `error` first.
Budget_Parse vram_budget_from_args(const std::vector<std::string>& args) {
    Budget_Parse p;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--vram-budget") {
            p.remaining.push_back(args[i]);
            continue;
        }
        if (i + 1 >= args.size()) {
            p.error = "--vram-budget takes a size in MiB";
            return p;
        }
        const auto n = parse_integer(args[++i]);
        // The upper limit, 17592186044415 MiB, is the largest that survives the shift by 20
        // without losing bits. Refusing 0 keeps it free to mean that no budget was given.
        if (!n || *n < 1 || uint64_t(*n) > (UINT64_MAX >> 20)) {
            p.error = "--vram-budget takes a positive size in MiB";
            return p;
        }
        // MiB to bytes: 512 becomes 536870912.
        p.budget_bytes = uint64_t(*n) << 20;
    }
    return p;
}

}  // namespace tarnwick::render
