// The helper's command line through the portable dispatcher, with the two
// output streams captured.
#include <gtest/gtest.h>

#include "engine/modes/cli.h"
#include "engine/modes/gpu_report.h"
#include "gpu/force.h"
#include "gpu/platform.h"
#include "gpu_test_support.h"
#include "target/target.h"

namespace tarnwick::render {
namespace {

using tw_render_test::Helper_Run;

// Runs with the helper's default options; the environment budget test calls run_helper itself
// because it passes options of its own.
Helper_Run run(std::vector<std::string> args) { return tw_render_test::run_helper(std::move(args)); }

// rfind with position 0 can only match at the very start, so this is a prefix test: an error line
// printed before the usage makes it false.
bool starts_usage(const std::string& err) { return err.rfind("usage: tarnwick_render.exe --gpu-info", 0) == 0; }

// A refused command line exits with 2 and leaves standard output empty, so a caller reading that
// stream never takes a refusal for a result. The message goes to standard error, either as the
// usage alone or as one line of reason with the usage after it.
TEST(Cli, UsageAndRefusals) {
    struct Case {
        std::vector<std::string> args;
        std::string first_error_line;  // empty: the usage alone
    };
    // Order and case matter in these rows. "--Force-Tier" is not recognised, though a tier's value
    // may be in capitals (IntegersAndStripping passes "ENHANCED"). "--json" ahead of "--gpu-info"
    // gets the usage, while the other order works. "--force-missing-extension" takes the argument
    // after it as its value whatever it looks like, so here it swallows "--gpu-info" and no mode
    // is left to run.
    const Case cases[] = {
        {{}, ""},
        {{"--render"}, ""},
        {{"--tonemap"}, ""},
        {{"--smoke"}, ""},
        {{"--describe"}, ""},
        {{"--emit-fixture", "done"}, ""},
        {{"--Force-Tier", "baseline", "--gpu-info"}, ""},
        {{"--json", "--gpu-info"}, ""},
        {{"--gpu-info", "--force-tier"}, "an override flag was given without a value"},
        {{"--force-missing-extension", "--gpu-info"}, ""},
        {{"--force-tier", "best", "--gpu-info"}, "--force-tier takes baseline, standard or enhanced"},
        {{"--force-feature-source", "x", "--gpu-info"}, "--force-feature-source takes core or khr"},
        {{"--simulate-device", "intel", "--gpu-info"}, "--simulate-device takes nvidia, amd, floor or floor12"},
        {{"--gpu-info", "--vram-budget"}, "--vram-budget takes a size in MiB"},
        {{"--gpu-info", "--vram-budget", "0"}, "--vram-budget takes a positive size in MiB"},
        {{"--gpu-info", "--vram-budget", "abc"}, "--vram-budget takes a positive size in MiB"},
        {{"--render", "in.twire", "plain.bin"}, "--render needs --out <file>"},
        {{"--tonemap", "in.f32"}, "--tonemap needs --out <file>"},
        {{"--bogus"}, ""},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const auto& a : c.args) label += a + " ";
        SCOPED_TRACE(label);
        const Helper_Run r = run(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.out.empty());
        if (c.first_error_line.empty()) {
            EXPECT_TRUE(starts_usage(r.err)) << r.err;
        } else {
            // The reason must be the whole first line, not just its beginning; the usage may
            // follow anywhere after it.
            EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_error_line);
            EXPECT_NE(r.err.find("usage: tarnwick_render.exe --gpu-info"), std::string::npos);
        }
    }
}

// Here the whole of standard error is compared, so a bad option value gives its one line with no
// general usage behind it. An unknown fixture is the exception: it adds the two usage lines of the
// fixture commands.
TEST(Cli, OptionValueMessages) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // "-1" after "--op" is read as that option's value and refused for its range, not taken for
    // another flag. "--gamma" stands last, with nothing to take. "DONE" is refused because fixture
    // names are matched by case.
    const Case cases[] = {
        {{"--render", "in", "--out", "o", "--samples", "0"}, "--samples must be a positive integer, got \"0\"\n"},
        {{"--render", "in", "--out", "o", "--interaction", "x1"}, "--interaction must be a number, got \"x1\"\n"},
        {{"--tonemap", "in", "--out", "o", "--op", "4"}, "--op must be 0..3, got \"4\"\n"},
        {{"--tonemap", "in", "--out", "o", "--op", "-1"}, "--op must be 0..3, got \"-1\"\n"},
        {{"--tonemap", "in", "--out", "o", "--channel", "6"}, "--channel must be 0..5, got \"6\"\n"},
        {{"--tonemap", "in", "--out", "o", "--ev", "bright"}, "--ev must be a number, got \"bright\"\n"},
        {{"--tonemap", "in", "--out", "o", "--gamma"}, "--gamma needs a value\n"},
        {{"--emit-fixture", "DONE", "out.bin"},
         "unknown fixture 'DONE'\nusage: tarnwick_render.exe --describe <in.twire>\n"
         "       tarnwick_render.exe --emit-fixture done <out.bin>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Helper_Run r = run(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, c.err);
    }
}

// A sign comes before the base prefix, and underscores may separate digits. The prefix 0z is base
// 12, so "+0z10" is 1 * 12 + 0 = 12. Text with no digits, with a stray character or too large for
// 64 bits gives no value rather than a partial one.
TEST(Cli, IntegersAndStripping) {
    EXPECT_EQ(parse_integer("0x200"), 512);
    EXPECT_EQ(parse_integer("1_000"), 1000);
    EXPECT_EQ(parse_integer("-0b101"), -5);
    EXPECT_EQ(parse_integer("+0z10"), 12);
    EXPECT_EQ(parse_integer("0o17"), 15);
    EXPECT_EQ(parse_integer("0d19"), 19);
    EXPECT_FALSE(parse_integer(""));
    EXPECT_FALSE(parse_integer("12a"));
    EXPECT_FALSE(parse_integer("0x"));
    EXPECT_FALSE(parse_integer("99999999999999999999"));
    // "--x" looks like a flag but is consumed as the extension's name. Consumed pairs are
    // stripped, so the mode parser afterwards sees "--gpu-info" alone.
    const Force_Parse f = force_from_args({"--force-tier", "ENHANCED", "--force-missing-extension", "--x", "--gpu-info",
                                           "--force-false-feature-bit", "geometryShader", "--force-tier", "standard"});
    ASSERT_TRUE(f.error.empty());
    EXPECT_EQ(f.overrides.tier, Tier::Standard);  // the later one wins
    EXPECT_EQ(f.overrides.missing_extensions, std::vector<std::string>{"--x"});
    EXPECT_EQ(f.overrides.false_feature_bits, std::vector<std::string>{"geometryShader"});
    EXPECT_EQ(f.remaining, std::vector<std::string>{"--gpu-info"});
    // The size is read as an integer with the same prefixes: 0x200 is 512 MiB, which replaces the
    // earlier 256, and the shift by 20 turns MiB into bytes.
    const Budget_Parse b = vram_budget_from_args({"--vram-budget", "256", "--gpu-info", "--vram-budget", "0x200"});
    EXPECT_TRUE(b.error.empty());
    EXPECT_EQ(b.budget_bytes, 512ull << 20);
    EXPECT_EQ(b.remaining, std::vector<std::string>{"--gpu-info"});
}

// One report is changed step by step, and each expectation relies on the fields set before it, so
// moving a line changes what later ones test.
TEST(GpuReport, AdviceAndJson) {
    Tier_Report r;
    EXPECT_EQ(tier_report_advice(r),
              "No Vulkan driver is installed. Tarnwick will use CPU rendering. Installing your graphics vendor's driver "
              "enables GPU previews.");
    r.device_name = "Old GPU";
    r.api_major = 1;
    r.api_minor = 1;
    EXPECT_NE(tier_report_advice(r).find("predates Vulkan 1.2"), std::string::npos);
    // 1.2 is the boundary: the driver no longer predates the minimum, but with no tier reached the
    // advice is still CPU rendering and an update.
    r.api_minor = 2;
    r.vendor_id = 0x10DE;
    EXPECT_EQ(tier_report_advice(r),
              "Your driver reports Vulkan 1.2. Tarnwick will use CPU rendering. Updating your NVIDIA graphics driver "
              "enables GPU previews.");
    // A vendor id the advice has no name for drops the name from the sentence instead of printing
    // the number.
    r.vendor_id = 0x1234;
    EXPECT_NE(tier_report_advice(r).find("Updating your graphics driver"), std::string::npos);
    r.tier = Tier::Baseline;
    r.forced = true;
    EXPECT_NE(tier_report_advice(r).find(
                  " (This verdict was FORCED by a --force-* override and is not what this machine detected.)"),
              std::string::npos);
    EXPECT_EQ(json_escape("a\"b\\c\x01\t\n"), "a\\\"b\\\\c\\u0001\\t\\n");
    EXPECT_EQ(json_escape("caf\xC3\xA9"), "caf\xC3\xA9");
    // The byte FF cannot occur in UTF-8, so it becomes U+FFFD (EF BF BD) and the JSON stays valid
    // text; the two-byte é above passes through unchanged.
    EXPECT_EQ(json_escape("x\xFFy"), "x\xEF\xBF\xBDy");
    EXPECT_EQ(json_escape(""), "");
    r.device_name = "GPU \"X\"";
    const std::string json = tier_report_json(r);
    EXPECT_EQ(json.rfind("{\n  \"tier\": \"Baseline\",\n", 0), 0u);
    EXPECT_NE(json.find("  \"device\": \"GPU \\\"X\\\"\",\n"), std::string::npos);
    EXPECT_NE(json.find("  \"forced\": true,\n  \"advice\": \""), std::string::npos);
    // The last four characters are the advice's closing quote, a newline, the brace and a newline,
    // so the advice is the last key and has no comma after it.
    EXPECT_EQ(json.substr(json.size() - 4), "\"\n}\n");
    // 805306368 is 768 * 1048576. A nonzero second argument is printed in place of this detected
    // figure, and 0 means there is no override.
    r.vram_budget = 805306368;
    EXPECT_NE(tier_report_text(r, 256ull << 20).find("vram:   268435456 bytes (256 MiB, overridden)\n"),
              std::string::npos);
    EXPECT_NE(tier_report_text(r, 0).find("vram:   805306368 bytes (768 MiB, detected)\n"), std::string::npos);
}

// --gpu-info on the real device, once per case (each brings up and tears
// down its own device).
TEST(GpuInfo, ReportsAndForcedTiers) {
    // Emptied first, so that the warning looked for below comes from this test's own runs.
    tw_render_test::clear_log();
    Helper_Run text = run({"--gpu-info", "--vram-budget", "512"});
    EXPECT_EQ(text.code, 0) << text.err;
    EXPECT_EQ(text.out.rfind("tier:   Standard\nreason: Vulkan 1.", 0), 0u) << text.out;
    EXPECT_NE(text.out.find(", 4x4 GPU clear verified"), std::string::npos);
    EXPECT_NE(text.out.find("vram:   536870912 bytes (512 MiB, overridden)"), std::string::npos);
    EXPECT_NE(text.out.find("forced: false\n"), std::string::npos);
    // Puts the override back to 0 so that the 512 MiB given above does not carry over into later
    // runs.
    set_vram_budget_override(0);

    Helper_Run json = run({"--gpu-info", "--json"});
    EXPECT_EQ(json.code, 0);
    EXPECT_EQ(json.out.rfind("{\n  \"tier\": \"Standard\",\n", 0), 0u) << json.out;

    // An override may lower the tier but not raise it above the detected one: "enhanced" on a
    // Standard machine exits with 2, while "baseline" below succeeds and is marked as forced.
    Helper_Run refused = run({"--force-tier", "enhanced", "--gpu-info"});
    EXPECT_EQ(refused.code, 2);
    EXPECT_TRUE(refused.out.empty());
    EXPECT_EQ(refused.err.rfind("--force-tier Enhanced was refused: this machine detects Standard (", 0), 0u)
        << refused.err;
    // The warning is logged even though the run is refused. Unset values show as "-" and empty
    // lists as "[]".
    EXPECT_TRUE(tw_render_test::log_contains(
        "[WARN] tarnwick_render: capability overrides are ACTIVE - this run's verdict is NOT a detection result "
        "(tier=Enhanced, feature-source=-, missing=[], false-bits=[], simulate=-)"));

    Helper_Run lowered = run({"--force-tier", "baseline", "--gpu-info"});
    EXPECT_EQ(lowered.code, 0);
    EXPECT_EQ(lowered.out.rfind("tier:   Baseline\n", 0), 0u);
    EXPECT_NE(lowered.out.find(" (forced)\n"), std::string::npos);
    EXPECT_NE(lowered.out.find("forced: true\n"), std::string::npos);

    // The simulation needs the SDK's layers, which neither this machine nor
    // wine has: a refusal like a refused tier, with the reason on standard error.
    Helper_Run simulated = run({"--gpu-info", "--simulate-device", "floor12"});
    // "floor12" is an accepted name, unlike "intel" in the usage test, so the refusal comes from
    // the absent layers and names the profile asked for.
    EXPECT_EQ(simulated.code, 2);
    EXPECT_TRUE(simulated.out.empty());
    EXPECT_NE(simulated.err.find("--simulate-device VP_LUNARG_minimum_requirements_1_2 needs "
                                 "VK_LAYER_KHRONOS_profiles and VK_LAYER_KHRONOS_validation"),
              std::string::npos)
        << simulated.err;
}

// The run with the option budget alone shows that it takes effect (256 MiB is 268435456 bytes);
// only then does the second run prove that the command line's 512 MiB replaces it.
TEST(GpuInfo, EnvironmentBudgetLosesToTheCommandLine) {
    Helper_Options options;
    options.vram_budget_bytes = uint64_t(256) << 20;  // TARNWICK_VRAM_BUDGET_MB=256
    Helper_Run alone = tw_render_test::run_helper({"--gpu-info"}, options);
    EXPECT_NE(alone.out.find("268435456 bytes"), std::string::npos) << alone.out;
    Helper_Run both = tw_render_test::run_helper({"--gpu-info", "--vram-budget", "512"}, options);
    EXPECT_NE(both.out.find("536870912 bytes"), std::string::npos);
    set_vram_budget_override(0);
}

}  // namespace
}  // namespace tarnwick::render

namespace tarnwick::render {
namespace {
// A parent process has only the exit code to tell a deliberate exit from a crash. For instance, an
// access violation, 0xC0000005, arrives as 5 through its low byte. The check covers just the codes
// listed here, so a new exit code has to be added to the list to be compared.
TEST(ExitCodes, NeverWhatACrashOrAbortGives) {
    // abort and uncaught exceptions give 3; exception codes reach a POSIX
    // parent of wine as their low byte (5, 9, 253).
    for (int code : {Exit_Ok, Exit_Failure, Exit_Usage, Exit_Device_Lost, Exit_Handshake, Exit_Transport,
                     Exit_Fault_Injected})
        for (int crash : {3, 5, 9, 253}) EXPECT_NE(code, crash);
}
}  // namespace
}  // namespace tarnwick::render
