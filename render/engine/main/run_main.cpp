/*
 * Turns the argument list into one call of a mode function and its exit code. run_main strips the
 * capability overrides, then the VRAM budget, and picks the mode from the first argument left. The
 * render and tonemap modes have their own option parsers here, which fill an options record and
 * hand it on. Bad input ends early through the error stream with Exit_Usage, before the mode
 * starts.
 */
#include "engine/main/run_main.h"

#include <fmt/format.h>

#include "engine/modes/gpu_report.h"
#include "engine/modes/modes.h"
#include "engine/serve/serve.h"
#include "target/target.h"

namespace tarnwick::render {

namespace {

// print_fixture_usage picks entries 2 and 3 by index, so a line added or moved near the top must
// keep --describe and --emit-fixture there or change those indices too.
constexpr const char* usage_lines[] = {
    "usage: tarnwick_render.exe --gpu-info [--json]",
    "       tarnwick_render.exe --smoke <out.png>",
    "       tarnwick_render.exe --describe <in.twire>",
    "       tarnwick_render.exe --emit-fixture done <out.bin>",
    "       tarnwick_render.exe --render <in.twire> --out <f32> [--samples N] [--interaction BITS]",
    ("       tarnwick_render.exe --tonemap <in.f32> --out <bgra> [--ev E] [--gamma G] [--op 0..3] [--channel 0..5] "
     "[--premultiplied]"),
    "       tarnwick_render.exe --tonemap <in.f32> --out <bgra> --configs <file>",
    "       tarnwick_render.exe --serve <pipe> <req-section> <px-section> <cancel-event>",
    "",
    "--serve is the mode tarnwick.dll spawns. It is not a mode a human runs: the",
    "pipe and the two shared sections are created by the client and named on this",
    "command line, and the helper exits as soon as the client closes the pipe.",
    "",
    "--render writes an RGBA32F dump, LINEAR and NOT tonemapped. The command a",
    "human runs is `tarnwick_probe --render`, which spawns this one and tonemaps",
    "the dump through the reference tonemapper in core/src/tonemap.",
    "",
    "capability overrides, accepted by both modes:",
    "       --force-tier {baseline,standard,enhanced}",
    "       --force-feature-source {core,khr}",
    "       --force-missing-extension <name>      (repeatable)",
    "       --force-false-feature-bit <name>      (repeatable)",
    "       --vram-budget <MiB>                   (measurement override)",
    "       --simulate-device {nvidia,amd,floor,floor12}  (needs the Vulkan SDK)",
    "",
    "--simulate-device answers every capability query out of another vendor's",
    "profile and turns the validation layer on, so a limit this device exceeds",
    "fails the run. tools/vendor-gate drives it over the whole scene set.",
    "",
    "An override RESTRICTS what this helper may use; it never invents a",
    "capability the device does not have, and every forced report says so.",
};

// Gives the callers one return statement for a usage error. The message gets its newline here, and
// an empty one prints the usage text alone.
int usage_exit(const Helper_Io& io, const std::string& message = {}) {
    if (!message.empty()) io.err(message + "\n");
    print_usage(io);
    return Exit_Usage;
}

// r[0] is the mode and r[1] the input path; options follow in any order, and a repeated one
// overrides the earlier value.
int render_options(const std::vector<std::string>& r, const Capability_Overrides& overrides,
                   const Helper_Options& helper, const Helper_Io& io) {
    if (r.size() == 1) return usage_exit(io);
    if (r.size() < 3) return usage_exit(io, "--render needs --out <file>");
    Render_Options options;
    options.input = r[1];
    for (size_t i = 2; i < r.size(); ++i) {
        const std::string& a = r[i];
        // Unknown words are passed over without an error, and so is a value after them, since it
        // matches no option either.
        if (a != "--out" && a != "--samples" && a != "--interaction") continue;
        if (i + 1 >= r.size()) return usage_exit(io);
        // The next word is taken as the value whatever it looks like: in "--out --samples 4" the
        // output is named "--samples" and the 4 is skipped.
        const std::string& value = r[++i];
        if (a == "--out") {
            options.output = value;
        } else {
            // An empty text or one with a leading minus is swapped for one that is not a number,
            // so it meets the error below. As an unsigned interaction value, -1 would otherwise
            // become 18446744073709551615.
            const std::string unsigned_text = value.empty() || value[0] == '-' ? std::string("x") : value;
            const auto n = parse_integer(unsigned_text);
            if (a == "--samples") {
                // The upper bound protects the narrowing below: 4294967296 would turn into 0
                // samples.
                if (!n || *n <= 0 || *n > int64_t(UINT32_MAX)) {
                    io.err(fmt::format("--samples must be a positive integer, got {}\n", quote_text(value)));
                    return Exit_Usage;
                }
                options.samples = uint32_t(*n);
            } else {
                if (!n) {
                    io.err(fmt::format("--interaction must be a number, got {}\n", quote_text(value)));
                    return Exit_Usage;
                }
                options.interaction = uint64_t(*n);
            }
        }
    }
    // The size test at the top only counts words. "--render in.twire --samples 4" passes it and is
    // caught here, as is an empty output name.
    if (options.output.empty()) return usage_exit(io, "--render needs --out <file>");
    return render_mode(options, overrides, helper, io);
}

// Follows the same pattern as render_options, but an option left without its value is named in the
// error and the usage text is not printed.
int tonemap_options(const std::vector<std::string>& r, const Capability_Overrides& overrides,
                    const Helper_Options& helper, const Helper_Io& io) {
    if (r.size() == 1) return usage_exit(io);
    if (r.size() < 3) return usage_exit(io, "--tonemap needs --out <file>");
    Tonemap_Options options;
    options.input = r[1];
    for (size_t i = 2; i < r.size(); ++i) {
        const std::string& a = r[i];
        // Handled before the value test because this flag takes none, so it may be the last word.
        if (a == "--premultiplied") {
            options.config.premultiplied = 1;
            continue;
        }
        if (a != "--out" && a != "--configs" && a != "--ev" && a != "--gamma" && a != "--op" && a != "--channel")
            continue;
        if (i + 1 >= r.size()) {
            io.err(fmt::format("{} needs a value\n", a));
            return Exit_Usage;
        }
        const std::string& value = r[++i];
        if (a == "--out") {
            options.output = value;
        } else if (a == "--configs") {
            options.configs = value;
        } else if (a == "--ev" || a == "--gamma") {
            const auto f = parse_float(value);
            if (!f) {
                io.err(fmt::format("{} must be a number, got {}\n", a, quote_text(value)));
                return Exit_Usage;
            }
            (a == "--ev" ? options.config.ev : options.config.gamma) = float(*f);
        } else {
            const int64_t limit = a == "--op" ? 3 : 5;
            const auto n = parse_integer(value);
            // The cast lets one comparison reject both ends: -1 becomes a huge unsigned number and
            // fails the limit just as 4 does for --op.
            if (!n || uint64_t(*n) > uint64_t(limit)) {
                io.err(fmt::format("{} must be 0..{}, got {}\n", a, limit, quote_text(value)));
                return Exit_Usage;
            }
            (a == "--op" ? options.config.op : options.config.channel) = int32_t(*n);
        }
    }
    // The output is required with --configs too.
    if (options.output.empty()) return usage_exit(io, "--tonemap needs --out <file>");
    return tonemap_mode(options, overrides, helper, io);
}

}  // namespace

void print_usage(const Helper_Io& io) {
    for (const char* line : usage_lines) io.err(std::string(line) + "\n");
}

// The describe line starts with seven blanks. Replacing six of them with "usage:" leaves one as
// the separator, so it reads like the first line of the full text and the fixture line stays
// aligned below it.
void print_fixture_usage(const Helper_Io& io) {
    io.err(std::string(usage_lines[2]).replace(0, 6, "usage:") + "\n");
    io.err(std::string(usage_lines[3]) + "\n");
}

// Because both stripping passes run before the mode is read, their flags may stand before or after
// it, and the modes do not see them in `r`.
int run_main(const std::vector<std::string>& args, const Helper_Options& helper, const Helper_Io& io) {
    Force_Parse force = force_from_args(args);
    if (!force.error.empty()) return usage_exit(io, force.error);

    // The options record gives the default, and a budget on the command line replaces it. A parsed
    // budget of 0 means none was given, which is why the test below is enough.
    uint64_t budget = helper.vram_budget_bytes;
    Budget_Parse budget_parse = vram_budget_from_args(force.remaining);
    if (!budget_parse.error.empty()) return usage_exit(io, budget_parse.error);
    if (budget_parse.budget_bytes) budget = budget_parse.budget_bytes;
    // Set before the dispatch, so it is in place when a mode starts. It is called with 0 as well
    // when neither source gave a budget.
    set_vram_budget_override(budget);

    const std::vector<std::string>& r = budget_parse.remaining;
    if (r.empty()) return usage_exit(io);
    bool json = false;
    // Found at any position after the mode, but only --gpu-info is handed the result.
    for (size_t i = 1; i < r.size(); ++i) json |= r[i] == "--json";
    const std::string& mode = r[0];
    if (mode == "--gpu-info") return gpu_info(force.overrides, helper, json, io);
    if (mode == "--smoke") {
        if (r.size() == 1) return usage_exit(io);
        return smoke_mode(r[1], force.overrides, helper, io);
    }
    if (mode == "--describe") {
        if (r.size() == 1) return usage_exit(io);
        return describe_mode(r[1], io);
    }
    if (mode == "--emit-fixture") {
        // Both the fixture's name and the output path must be present before r[1] and r[2] are
        // read.
        if (r.size() <= 2) return usage_exit(io);
        if (r[1] != "done") {
            io.err(fmt::format("unknown fixture '{}'\n", r[1]));
            print_fixture_usage(io);
            return Exit_Usage;
        }
        return emit_fixture_mode(r[2], io);
    }
    if (mode == "--render") return render_options(r, force.overrides, helper, io);
    if (mode == "--tonemap") return tonemap_options(r, force.overrides, helper, io);
    // Receives the whole list with the mode name still at index 0, and no argument count is tested
    // here.
    if (mode == "--serve") return serve_mode(r, helper, io);
    return usage_exit(io);
}

}  // namespace tarnwick::render
