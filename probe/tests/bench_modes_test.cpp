// The drag, zoom, churn, dual, composite and copies benchmarks: their refusals and
// option errors, and short real runs through the render helper whose report
// lines are checked for what they count (frames, rows, copies), not for
// times.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "probe_process.h"
#include "samples.h"
#include "test_support.h"

using probe_test::run_probe;
using probe_test::utf8;

namespace {

// Runs the probe with benchmark arguments and judges it by its exit code and by the text on its
// two output streams. Most tests work in a temporary folder, where one_voxel puts a tiny model and
// where paths that must not exist can be named without a clash. Tests that render a model declare
// a SlowDevice before their first run_probe call, so that the longer deadline is already set when
// the probe starts. Report lines are matched by fixed text or a regular expression, and timings
// are checked for form or a lower bound.
struct SlowDevice {
    probe_test::ScopedEnv deadline{L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"180000"};
};

// copy_file throws when the target exists, so call this once per temporary folder. The path
// returned is usable as long as dir keeps its folder.
std::filesystem::path one_voxel(const tw_test::TempDir& dir) {
    const std::filesystem::path model = dir / "one.vox";
    std::filesystem::copy_file(tw_test::testdata("fuzz/voxels_fuzz/one_voxel.vox"), model);
    return model;
}

// Counts matches that do not overlap, since the search resumes behind the last one: "aa" occurs
// twice in "aaaa". The part must not be empty, because the search would then stay in one place and
// not end.
size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace

// An unreadable model does not give the same code in all modes: drag reports it and exits with 0,
// churn and dual with 2, copies with 1. A change to one mode's code therefore needs its own row
// changed, not a shared constant.
TEST(BenchModes, RefusalsAndOptionErrors) {
    tw_test::TempDir dir;
    {
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the probe looks at the file.
        std::ofstream(dir / "note.txt") << "not a picture";
    }
    // The text is searched for inside standard error. A row ending in ": " leaves the reason that
    // follows open, while one ending in a line break also fixes where the message stops.
    struct Case {
        std::vector<std::string> args;
        unsigned long code;
        std::string err;  // what standard error holds
    };
    const std::string absent = utf8(dir / "absent.stl"), note = utf8(dir / "note.txt");
    // Some rows carry two faults to pin which one is reported. The metrics row names an absent
    // model too and must still exit with 4; the --dump-frames row must exit with 2, although an
    // absent model alone gives 0 in that mode.
    const std::vector<Case> cases = {
        {{"--bench", "--drag", "--model", absent, "--metrics-out", "m.twmetrics"}, 4,
         "--metrics-out needs a metrics build\n"},
        {{"--bench", "--drag", "--frames", "3"}, 2, "--bench --drag needs at least one --model <path>\n"},
        {{"--bench", "--drag", "--model", absent, "--dump-frames", note}, 2, "--dump-frames: " + note + " is a file"},
        {{"--bench", "--drag", "--model", absent}, 0, "cannot read " + absent + ": "},
        {{"--bench", "--zoom", "--width", "64"}, 2, "--bench --zoom needs at least one --model <path>\n"},
        {{"--bench", "--zoom", "--frames"}, 2, "--frames needs a value\n"},
        {{"--bench", "--zoom", "--foo"}, 2, "unknown option: --foo\n"},
        {{"--bench", "--churn", "--model"}, 2, "--bench --churn needs at least one --model <path>\n"},
        {{"--bench", "--churn", "--model", absent}, 2, "could not decode " + absent + "\n"},
        {{"--bench", "--dual", "--frames", "3"}, 2, "--bench --dual needs --model <path>\n"},
        {{"--bench", "--dual", "--model", absent}, 2, "could not decode " + absent + "\n"},
        {{"--bench", "--composite"}, 2, "--bench --composite needs at least one --image <path>\n"},
        {{"--bench", "--composite", "--image", absent}, 0, "cannot read " + absent + "\n"},
        {{"--bench", "--composite", "--image", note}, 0, "cannot decode " + note + ": "},
        {{"--bench", "--copies", "--model"}, 2, "--bench --copies needs --model <path>\n"},
        {{"--bench", "--copies", "--count", "3"}, 2, "--bench --copies needs --model <path>\n"},
        {{"--bench", "--copies", "--model", absent}, 1, "cannot read " + absent + ": "},
    };
    for (const Case& c : cases) {
        const probe_test::ProbeRun r = run_probe(c.args);
        EXPECT_EQ(r.exit_code, c.code) << c.args[1] << " " << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args[1] << ": " << r.err;
    }
}

TEST(BenchModes, CompositeTimesBothPaneSizes) {
    const probe_test::ProbeRun r =
        run_probe({"--bench", "--composite", "--image", utf8(tw_test::testdata("images/ramp.pfm"))});
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    EXPECT_NE(r.out.find("pane           ms/frame     ns/pixel          fps\n"), std::string::npos) << r.out;
    // The line breaks at both ends make this a whole row. The number pattern takes digits and
    // dots, so a time or rate printed as "inf" or "nan" fails the match.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n1920x1080 +[0-9.]+ +[0-9.]+ +[0-9.]+\n"))) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n3840x2160 +[0-9.]+ +[0-9.]+ +[0-9.]+\n"))) << r.out;
}

TEST(BenchModes, ModelModesRunThroughTheHelper) {
    SlowDevice slow;
    tw_test::TempDir dir;
    const std::string model = utf8(one_voxel(dir));

    // Two models alternate (assimp's spider STL beside the voxel when the
    // samples are at hand); every frame is served or empty (the cancelled
    // third may still finish first on a model this small), and one helper
    // serves them all.
    const std::filesystem::path stl_dir = tw_test::sample_folder("samples-assimp-stl", "fetch-model-samples.sh");
    // Without the sample the voxel is named twice, so the churn run still gets two --model entries
    // and prints both model lines.
    const std::string second = !stl_dir.empty() && std::filesystem::exists(stl_dir / "Spider_binary.stl")
                                   ? utf8(stl_dir / "Spider_binary.stl")
                                   : model;
    probe_test::ProbeRun r = run_probe({"--bench", "--churn", "--model", model, "--model", second, "--frames", "4"});
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    EXPECT_NE(r.out.find("model 0: " + model), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("model 1: " + second), std::string::npos) << r.out;
    std::smatch m;
    // The match results point into r.out, so the numbers have to be read before r is assigned the
    // next run.
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("churn done: (\\d+) served, (\\d+) empty, (\\d+) helper")))
        << r.out;
    // Served and empty frames must add up to the four asked for: 4 + 0 and 3 + 1 both pass, 1 + 3
    // fails the lower bound that follows.
    EXPECT_EQ(std::stoi(m[1]) + std::stoi(m[2]), 4);
    EXPECT_GE(std::stoi(m[1]), 2);
    EXPECT_EQ(std::stoi(m[3]), 1) << r.out;
    EXPECT_NE(r.out.find("the leak report, if any, follows from the helper's own teardown:\n"), std::string::npos);

    // Four frames of the sweep: one cold, three warm.
    r = run_probe({"--bench", "--zoom", "--model", model, "--frames", "4", "--width", "96", "--height", "64"});
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    // The size in the heading shows that --width and --height reached the renderer's settings and
    // were not replaced by defaults.
    EXPECT_NE(r.out.find("at 96x64 ss=1 zoom ===\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("chain: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("first frame (cold: device, pipelines, upload): "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n3 warm frames: median "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  PAYLOAD SERIALISATIONS over the sweep: "), std::string::npos) << r.out;

    // The pane alone (the window's 1600 x 1000 frames take too long on a
    // software device for a test): it yields 50 ms between its frames, so
    // none of its times is below that.
    r = run_probe({"--bench", "--dual", "--model", model, "--solo", "--frames", "2", "--pane-interval-ms", "50"});
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    EXPECT_NE(r.out.find("pane only, pane yield 50 ms ===\n"), std::string::npos) << r.out;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("  pane    640x480   2 frames  p50 +([0-9.]+) ms"))) << r.out;
    EXPECT_GE(std::stod(m[1]), 50.0);
    // With --solo there must be no row for the window beside the pane's own.
    EXPECT_EQ(r.out.find("  window "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  payload builds during the timed loop: "), std::string::npos) << r.out;

    // --solo with --window-only renders nothing and prints no role line.
    r = run_probe({"--bench", "--dual", "--model", model, "--solo", "--window-only", "--frames", "1"});
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    EXPECT_NE(r.out.find("pane only, pane yield 0 ms ==="), std::string::npos) << r.out;
    // The counted text is the middle of a role row such as the pane row matched above, so zero
    // means that neither role reported.
    EXPECT_EQ(count_of(r.out, " frames  p50 "), 0u) << r.out;

    // No copies is a refused row; the counts run in the order given.
    r = run_probe({"--bench", "--copies", "--model", model, "--count", "0", "--count", "3", "--count", "1"});
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    EXPECT_NE(r.out.find("\n0       merge refused: nothing to merge\n"), std::string::npos) << r.out;
    // The leading line break and the padding tie each search to the start of a row, so the 3 or 1
    // cannot be found inside another number.
    const size_t three = r.out.find("\n3       "), one = r.out.find("\n1       ");
    // Both positions are asserted before they are compared: a missing row for 1 would be npos, the
    // largest value, and the order check would pass.
    ASSERT_NE(three, std::string::npos) << r.out;
    ASSERT_NE(one, std::string::npos) << r.out;
    EXPECT_LT(three, one);
    // Two of the three rows are drawn, those for 3 and 1; the refused row for 0 has no such
    // ending.
    EXPECT_EQ(count_of(r.out, " drawn\n"), 2u) << r.out;
}

// The pose keys of merged copies of a rigged figure grow with the copies.
TEST(BenchModes, CopiesCarryEachCopysPoseKeys) {
    const std::filesystem::path dir = tw_test::sample_folder("samples-draco-testdata", "fetch-model-samples.sh");
    const std::filesystem::path man = dir / "CesiumMan/glTF_Binary/CesiumMan.glb";
    // The test for an empty folder comes first because the path built from it would be relative
    // and could match something in the working directory.
    if (dir.empty() || !std::filesystem::exists(man)) GTEST_SKIP() << "draco's sample models are not at hand";
    SlowDevice slow;
    const probe_test::ProbeRun r = run_probe({"--bench", "--copies", "--model", utf8(man), "--count", "1", "--count", "2"});
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    std::smatch m;
    // A dot does not match a line break here, so the bones and clips are taken from the line
    // directly below the row for one copy. Group 2 holds the pose keys and group 3 the bones.
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\n1 +(\\d+) +(\\d+) .*\n +bones (\\d+), clips (\\d+)"))) << r.out;
    // Copied into numbers now, since the next search overwrites m.
    const long long one_keys = std::stoll(m[2]), one_bones = std::stoll(m[3]);
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\n2 +(\\d+) +(\\d+) .*\n +bones (\\d+), clips (\\d+)"))) << r.out;
    // Without this, zero keys in both rows would satisfy the doubling check, as 0 equals 2 * 0.
    EXPECT_GT(one_keys, 0);
    EXPECT_EQ(std::stoll(m[2]), 2 * one_keys);
    EXPECT_EQ(std::stoll(m[3]), 2 * one_bones);
}

TEST(BenchModes, DragReportsPlacementSplitAndTheGovernor) {
    SlowDevice slow;
    tw_test::TempDir dir;
    const std::string model = utf8(one_voxel(dir));
    // Every frame counts as 200 ms, so the governor never lets global
    // illumination ride along.
    probe_test::ProbeRun r = run_probe({"--bench", "--drag", "--model", model, "--frames", "3", "--width", "96",
                                        "--height", "64", "--gi", "--slow-ms", "200", "--place", "--split", "1"});
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    // The voxel is a cube: six faces of two triangles make the 12. A split of 1 leaves it as one
    // object, hence n=1 and no "split into" text.
    EXPECT_NE(r.out.find("(12 triangles, 0 textures) at 96x64 ss=1 n=1 ===\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("split into"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  placement drag: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" payload builds over 3 frames"), std::string::npos) << r.out;
    // Three frames leave two warm ones, the first being counted apart as cold.
    EXPECT_NE(r.out.find("\n2 warm frames: best "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("-> heavy effects WHEN STILL\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  moving: 0/3 frames carried the effect\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  still: mask 0x10   capture or turntable: mask 0x10\n"), std::string::npos) << r.out;

    // Frames go into the named folder only; a folder that is not there stops
    // the run at the first drawn frame.
    const std::string frames = utf8(dir / "frames");
    // The folder is made here because the probe does not create it, as the last run of this test
    // shows.
    std::filesystem::create_directory(dir / "frames");
    r = run_probe({"--bench", "--drag", "--model", model, "--frames", "2", "--width", "64", "--height", "64",
                   "--split", "4", "--dump-frames", frames});
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    EXPECT_NE(r.out.find("split into 4 objects\n"), std::string::npos) << r.out;
    // Frame files are numbered from zero with three digits, so two frames end at 001.
    EXPECT_TRUE(std::filesystem::exists(dir / "frames" / "frame_000.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "frames" / "frame_001.png"));
    r = run_probe({"--bench", "--drag", "--model", model, "--frames", "2", "--width", "64", "--height", "64",
                   "--dump-frames", utf8(dir / "absent")});
    // A missing folder gives 1, once drawing has begun; a file in the folder's place gives 2 in
    // the refusals table.
    EXPECT_EQ(r.exit_code, 1u) << r.err;
    EXPECT_NE(r.err.find("could not write " + utf8(dir / "absent") + "/frame_000.png at 64x64\n"), std::string::npos)
        << r.err;
}
