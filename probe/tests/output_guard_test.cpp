/*
 * Checks what keeps a probe run from destroying files: the output path is tested against the input
 * and against existing files before anything is written. The rules are first tried as direct calls
 * of the path functions, then through the real program, where the refusal text reaches standard
 * error with a newline added and the input must keep its bytes. A forced write failure shows that
 * the old output survives too. The last tests cover two shared helpers, one that takes an option's
 * value and one that fills in render settings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probe_process.h"
#include "probe_shared.h"
#include "test_support.h"

using probe_test::run_probe;
using probe_test::utf8;

namespace {

// Carries no line end: direct calls compare it as it stands, while checks of the program's
// standard error append the newline.
std::string same_input_text(const std::string& input) {
    return "refusing to write the output over the input file (" + input + "); pass a different output path";
}

TEST(ProbeOutputGuard, PngExtension) {
    // The colon cases tell a drive from a stream: in "C:pic.png" the name follows the colon, in
    // "a.png:stream" it precedes it, and in "a.txt:x.png" the .png belongs to the stream, so the
    // file is still a .txt. A bare ".png" is a name without an extension.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a.png", true},      {"A.PNG", true},        {"dir.x\\b.Png", true}, {"c:/x/y.png", true},
        {"C:pic.png", true},  {"a.png:stream", true}, {"a.txt:x.png", false}, {"a.png.txt", false},
        {"png", false},       {".png", false},        {"..", false},          {"dir.png\\file", false},
        {"a.png ", false},    {"", false},
    };
    for (const auto& [path, png] : cases) EXPECT_EQ(tarnwick::probe::is_png_path(path), png) << path;
}

TEST(ProbeOutputGuard, RefusesTheInputAndExistingNonPngFiles) {
    tw_test::TempDir dir;
    std::filesystem::create_directories(dir / "sub");
    const std::string in = utf8(dir / "in.pfm");
    tw_test::write_all(dir / "in.pfm", tw_test::read_all(tw_test::testdata("images/ramp.pfm")));
    tw_test::write_all(dir / "notes.txt", {'x'});
    // The content is no PNG, so the check below that lets this file be overwritten passes on the
    // extension alone, in either case.
    tw_test::write_all(dir / "old.PNG", {'x'});

    using tarnwick::probe::check_output_path;
    EXPECT_EQ(check_output_path(in, in), same_input_text(in));
    // Windows ignores case in names, so this is the input again once the parent step is resolved.
    EXPECT_EQ(check_output_path(in, utf8(dir / "sub" / ".." / "IN.PFM")), same_input_text(in));
    // A stream lives inside its file: writing to it would change the input, although the path ends
    // in .png.
    EXPECT_EQ(check_output_path(in, in + ":thumb.png"), same_input_text(in));
    // Neither exists yet: the same name is still the same file.
    EXPECT_EQ(check_output_path(utf8(dir / "new.png"), utf8(dir / "sub" / ".." / "new.png")),
              same_input_text(utf8(dir / "new.png")));
    const std::string notes = utf8(dir / "notes.txt");
    EXPECT_EQ(check_output_path(in, notes),
              "refusing to overwrite existing non-PNG file " + notes +
                  " (this is almost always a mistyped argument, not an intended overwrite - an existing .png is "
                  "fine to overwrite)");
    // An existing folder is refused; the wording is left open, since an empty string is the only
    // answer that permits writing.
    EXPECT_NE(check_output_path(in, utf8(dir / "sub")), "");
    EXPECT_EQ(check_output_path(in, utf8(dir / "old.PNG")), "");
    // A file that does not exist yet may have any extension, as nothing can be lost.
    EXPECT_EQ(check_output_path(in, utf8(dir / "fresh.anything")), "");

    std::error_code ec;
    // The error code form does not throw, so a file system without hard links skips the check
    // instead of failing the test.
    std::filesystem::create_hard_link(dir / "in.pfm", dir / "linked.png", ec);
    if (!ec) {
        // The link has its own name and a .png extension, so comparing paths would let it through;
        // the two names must be recognised as one file.
        EXPECT_EQ(check_output_path(in, utf8(dir / "linked.png")), same_input_text(in));
    }
}

// The program refuses before it reads anything, in every mode that writes,
// and leaves the input as it was.
TEST(ProbeOutputGuard, ModesRefuseToWriteOverTheirInput) {
    tw_test::TempDir dir;
    std::filesystem::create_directories(dir / "work");
    const std::vector<uint8_t> picture = tw_test::read_all(tw_test::testdata("images/ramp.pfm"));
    tw_test::write_all(dir / "in.pfm", picture);
    const std::string in = utf8(dir / "in.pfm");

    const probe_test::ProbeRun direct = run_probe({in, in});
    EXPECT_EQ(direct.exit_code, 1u);
    EXPECT_EQ(direct.err, same_input_text(in) + "\n");

    // A relative path with a parent step, from another working folder.
    const probe_test::ProbeRun relative = run_probe({in, "..\\IN.pfm"}, dir / "work");
    EXPECT_EQ(relative.exit_code, 1u);
    // The message names the input as it was given, not the differently spelled output.
    EXPECT_EQ(relative.err, same_input_text(in) + "\n");

    const std::vector<uint8_t> model = tw_test::read_all(tw_test::testdata("fuzz/voxels_fuzz/one_voxel.vox"));
    tw_test::write_all(dir / "m.vox", model);
    const std::string m = utf8(dir / "m.vox");
    const probe_test::ProbeRun wire = run_probe({"--dump-wire", m, utf8(dir / "work" / ".." / "m.vox")});
    EXPECT_EQ(wire.exit_code, 1u);
    EXPECT_EQ(wire.err, "--dump-wire: " + same_input_text(m) + "\n");

    EXPECT_EQ(tw_test::read_all(dir / "in.pfm"), picture);
    EXPECT_EQ(tw_test::read_all(dir / "m.vox"), model);
}

TEST(ProbeOutputGuard, FailedWritesLeaveThePreviousFile) {
    tw_test::TempDir dir;
    tw_test::write_all(dir / "in.pfm", tw_test::read_all(tw_test::testdata("images/ramp.pfm")));
    tw_test::write_all(dir / "out.png", {'o', 'l', 'd'});
    // Holds until the end of the test, so the probe started below inherits it and its write of
    // out.png fails.
    probe_test::ScopedEnv fail(L"TARNWICK_FORCE_WRITE_FAILURE", L"out.png");
    const probe_test::ProbeRun r = run_probe({utf8(dir / "in.pfm"), utf8(dir / "out.png")});
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_EQ(r.err, "failed to write " + utf8(dir / "out.png") + "\n");
    EXPECT_EQ(tw_test::read_all(dir / "out.png"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // No temporary is left beside the target.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) entries += entry.exists() ? 1 : 0;
    // The two are in.pfm and out.png; a third would be a leftover temporary.
    EXPECT_EQ(entries, 2u);
}

TEST(ProbeShared, TakeValueStopsAtTheEndOfTheArguments) {
    char program[] = "probe", width[] = "--width", value[] = "64";
    char* argv[] = {program, width, value, nullptr};
    std::string error;
    const char* got = nullptr;
    int index = 1;
    EXPECT_TRUE(tarnwick::probe::take_value(3, argv, index, error, got));
    EXPECT_EQ(index, 2);
    EXPECT_STREQ(got, "64");
    index = 1;
    // The count now ends before "64", which is still in the array, so the function must go by the
    // count and not look for the null pointer. On failure the index stays on the option.
    EXPECT_FALSE(tarnwick::probe::take_value(2, argv, index, error, got));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(error, "--width needs a value");
}

TEST(ProbeShared, BaseRenderSettings) {
    // A supersample of 0 selects the default of 2, while the 3 in the last check is passed
    // through.
    const tarnwick::wire::RenderSettings s = tarnwick::probe::bench_render_settings(300, 200, 0);
    EXPECT_EQ(s.output_width, 300u);
    EXPECT_EQ(s.output_height, 200u);
    EXPECT_EQ(s.supersample, 2u);
    EXPECT_FLOAT_EQ(s.background_r, 0.08f);
    EXPECT_FLOAT_EQ(s.background_b, 0.09f);
    EXPECT_FLOAT_EQ(s.key_light_dir_x, -0.4f);
    EXPECT_FLOAT_EQ(s.key_light_dir_z, 0.5f);
    // Compared as a whole, so a change of any single flag shows up here.
    EXPECT_EQ(s.flags, 0x7400E6u);
    EXPECT_EQ(tarnwick::probe::bench_render_settings(8, 8, 3).supersample, 3u);
}

}  // namespace
