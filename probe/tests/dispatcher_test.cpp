#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probe_process.h"
#include "test_support.h"

using probe_test::run_probe;

namespace {

const char* usage_head = "usage: tarnwick_probe <input> <output.png> [--ev N]";

TEST(ProbeDispatcher, TooFewWordsPrintUsage) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"--help"}, {"picture.exr"}, {"--log"}, {"--rig"}, {"--metrics-summary"}, {"--bench"},
    };
    for (const auto& args : cases) {
        const probe_test::ProbeRun r = run_probe(args);
        const std::string shown = args.empty() ? "(none)" : args[0];
        EXPECT_EQ(r.exit_code, 2u) << shown;
        EXPECT_EQ(r.err.rfind(usage_head, 0), 0u) << shown << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << shown;
        // The text ends with its two option lines and an empty line.
        EXPECT_NE(r.err.find("  --log  print the plugin's own diagnostics to stderr, in any mode.\n"
                             "         TARNWICK_LOG_LEVEL=debug|info|warn|error|off sets how much.\n\n"),
                  std::string::npos)
            << shown;
    }
}

// Rows whose mode this build lacks refuse plainly; switches whose minimum
// is not met fall through to the thumbnail mode, which then takes the switch
// as its input path.
TEST(ProbeDispatcher, ModeTableOrderAndTraps) {
    struct Case {
        std::vector<std::string> args;
        unsigned long code;
        std::string err_start;
    };
    const std::vector<Case> cases = {
        {{"--gpu"}, 2, "usage: tarnwick_probe --gpu <model> <out.png>"},
        {{"--write-glb"}, 2, "usage: tarnwick_probe --write-glb <out.glb|out.fbx>"},
        {{"--env-swatch"}, 2, "usage: tarnwick_probe --env-swatch <in.hdr> <out.png>\n"},
        {{"--floor-swatch"}, 2, "usage: tarnwick_probe --env-swatch <in.hdr> <out.png>\n"},
        {{"--metrics-summary", "a.twmetrics"}, 1, "cannot open a.twmetrics\n"},
        {{"--rig", "a.glb"}, 1, "cannot read a.glb: "},
        {{"--retarget", "a", "b"}, 1, "cannot read a: "},
        {{"--weights-score", "a"}, 1, "--weights-score: a: "},
        {{"--bench", "--pane"}, 2, "--bench --pane needs at least one --model <path>\n"},
        {{"--bench", "--pane", "--model"}, 2, "--bench --pane needs at least one --model <path>\n"},
        {{"--bench", "--copies", "--model", "m"}, 1, "cannot read m: "},
        {{"--bench", "--ring", "--bogus"}, 2, "--bench --ring: unknown option --bogus"},
        // Run outside a repository: the first file cannot be written.
        {{"--dump-wire", "--conformance"}, 1, "--conformance: could not write into '.' - run this from"},
        // Two words: --retarget needs three, so the thumbnail mode reads
        // "--retarget" as its input.
        {{"--retarget", "A"}, 1, "cannot read --retarget: "},
        {{"--bench", "--foo"}, 1, "cannot read --bench: "},
        {{"--bench", "--foo", "--timing"}, 1, "cannot read --bench: "},
        {{"--Gpu-info", "x"}, 1, "cannot read --Gpu-info: "},
    };
    tw_test::TempDir dir;
    for (const Case& c : cases) {
        const probe_test::ProbeRun r = run_probe(c.args, dir.path());
        EXPECT_EQ(r.exit_code, c.code) << c.args[0] << " " << r.err;
        EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << c.args[0] << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.args[0];
    }
    // None of the fall-throughs wrote the output it was given.
    EXPECT_FALSE(std::filesystem::exists(dir / "A"));
    EXPECT_FALSE(std::filesystem::exists(dir / "--foo"));
}

TEST(ProbeDispatcher, LogLinesGoToStandardErrorWithTheThreadTag) {
    tw_test::TempDir dir;
    ASSERT_TRUE(std::filesystem::copy_file(tw_test::testdata("images/ramp.pfm"), dir / "in.pfm"));
    probe_test::ScopedEnv fail(L"TARNWICK_FORCE_WRITE_FAILURE", L"out.png");
    // The failed atomic write logs a warning; with --log it is shown.
    const probe_test::ProbeRun logged =
        run_probe({probe_test::utf8(dir / "in.pfm"), probe_test::utf8(dir / "out.png"), "--log"});
    EXPECT_EQ(logged.exit_code, 1u);
    ASSERT_EQ(logged.err.rfind("[", 0), 0u) << logged.err;
    const size_t close = logged.err.find("] probe: ");
    ASSERT_NE(close, std::string::npos) << logged.err;
    EXPECT_EQ(logged.err.find_first_not_of("0123456789", 1), close);
    EXPECT_NE(logged.err.find("\nfailed to write "), std::string::npos) << logged.err;

    const probe_test::ProbeRun quiet = run_probe({probe_test::utf8(dir / "in.pfm"), probe_test::utf8(dir / "out.png")});
    EXPECT_EQ(quiet.exit_code, 1u);
    EXPECT_EQ(quiet.err.rfind("failed to write ", 0), 0u) << quiet.err;
    // The warning shows at the levels up to warn; unknown words and words of
    // another letter case mean info.
    const std::vector<std::pair<const wchar_t*, bool>> levels = {
        {L"debug", true}, {L"warn", true}, {L"Debug", true}, {L"trace", true},
        {L"error", false}, {L"off", false}, {L"WARN", true},
    };
    for (const auto& [level, shown] : levels) {
        probe_test::ScopedEnv env(L"TARNWICK_LOG_LEVEL", level);
        const probe_test::ProbeRun r =
            run_probe({probe_test::utf8(dir / "in.pfm"), probe_test::utf8(dir / "out.png"), "--log"});
        EXPECT_EQ(r.err.find("] probe: ") != std::string::npos, shown) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
}

TEST(ProbeDispatcher, NonAsciiArgumentsArriveAsUtf8) {
    tw_test::TempDir dir;
    const std::filesystem::path in = dir.path() / std::filesystem::path(u8"r\u00e4mp\u00e9.pfm");
    const std::filesystem::path out = dir.path() / std::filesystem::path(u8"\u00fcber.png");
    std::filesystem::copy_file(tw_test::testdata("images/ramp.pfm"), in);
    const probe_test::ProbeRun r = run_probe({probe_test::utf8(in), probe_test::utf8(out)});
    EXPECT_EQ(r.exit_code, 0u) << r.err;
    EXPECT_EQ(r.out, probe_test::utf8(in) + ": 4x3 -> " + probe_test::utf8(out) + "\n");
    EXPECT_TRUE(std::filesystem::exists(out));
}

}  // namespace
