/*
 * Runs tarnwick_probe with --dump-wire and checks its exit code, its messages and the request file
 * it writes. The tests share one small voxel model and read results back in two ways: settings_of
 * copies the settings block out of the written bytes, and validate_request judges a whole splat
 * request. Option mistakes must end with code 2 and unreadable or undecodable inputs with code 1,
 * in both cases leaving no output file. Every test works in its own temporary folder, so a file
 * found there came from that test's runs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../codecs/tests/splats/splats_sog_writer.h"
#include "probe_process.h"
#include "tarnwick/wire/frames/frames.h"
#include "tarnwick/wire/settings.h"
#include "tarnwick/wire/validate.h"
#include "test_support.h"

using probe_test::run_probe;
using probe_test::utf8;

namespace {

// The settings block follows the 312-byte request header.
constexpr size_t settings_offset = 312;

// Copies the block out with memcpy, since the byte vector promises no alignment for a
// RenderSettings. A payload too short to hold the block gives output_width 0, so a test that
// expects a width of 64 fails instead of reading past the end.
tarnwick::wire::RenderSettings settings_of(const std::vector<uint8_t>& payload) {
    tarnwick::wire::RenderSettings s;
    if (payload.size() >= settings_offset + sizeof s) std::memcpy(&s, payload.data() + settings_offset, sizeof s);
    else s.output_width = 0;
    return s;
}

// The "--variant 0" row below expects this model to have no variants, so a replacement model must
// have none either.
std::string model() { return utf8(tw_test::testdata("fuzz/voxels_fuzz/palette_materials.vox")); }

TEST(ProbeDumpWire, UsageAndOptionErrors) {
    tw_test::TempDir dir;
    const std::string out = utf8(dir / "out.twire");
    struct Case {
        std::vector<std::string> args;
        std::string err_start;
    };
    const std::vector<Case> cases = {
        {{"--dump-wire"}, "usage: tarnwick_probe --dump-wire <model> <out.twire>"},
        {{"--dump-wire", model()}, "usage: tarnwick_probe --dump-wire <model> <out.twire>"},
        {{"--dump-wire", model(), out, "--size", "0"}, "--size and --samples must be positive\n"},
        {{"--dump-wire", model(), out, "--samples", "x"}, "--size and --samples must be positive\n"},
        {{"--dump-wire", model(), out, "--op", "ACES"}, "unknown --op: ACES\n"},
        {{"--dump-wire", model(), out, "--channel", "alpha"}, "unknown --channel: alpha\n"},
        {{"--dump-wire", model(), out, "--gamma"}, "--gamma needs a value\n"},
        {{"--dump-wire", model(), out, "--bogus"}, "unknown option: --bogus\n"},
        {{"--dump-wire", model(), out, "--variant", "0"}, "--variant 0: this model has 0\n"},
    };
    // rfind(text, 0) can match only at position 0, so this is a starts-with test and whatever
    // follows in the message is left open.
    for (const Case& c : cases) {
        const probe_test::ProbeRun r = run_probe(c.args);
        EXPECT_EQ(r.exit_code, 2u) << c.err_start;
        EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << c.err_start << " got " << r.err;
    }
    // Every row that names an output uses this one path, so a single check after the loop covers
    // them all.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.twire"));
}

TEST(ProbeDumpWire, WritesTheRequestOfAModel) {
    tw_test::TempDir dir;
    const std::string out = utf8(dir / "out.twire");
    // --log sits between two options that take values, to show that it swallows neither. --variant
    // -1 is accepted although 0 is refused for the same model. The second run below leaves both
    // out and must still give equal bytes, so neither may leave a trace in the request.
    const probe_test::ProbeRun r =
        run_probe({"--dump-wire", model(), out, "--size", "64", "--log", "--gamma", "1.8", "--variant", "-1"});
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    const std::vector<uint8_t> payload = tw_test::read_all(dir / "out.twire");
    ASSERT_GT(payload.size(), settings_offset);
    EXPECT_EQ(r.out.rfind(model() + ": ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" -> " + out + " (" + std::to_string(payload.size()) + " bytes)\n"), std::string::npos)
        << r.out;
    const tarnwick::wire::RenderSettings s = settings_of(payload);
    // One --size value fills both width and height. The operator, channel and exposure were not
    // given, so the values 2, 0 and 0 checked below are the defaults.
    EXPECT_EQ(s.output_width, 64u);
    EXPECT_EQ(s.output_height, 64u);
    EXPECT_FLOAT_EQ(s.gamma, 1.8f);
    EXPECT_EQ(s.tonemap_op, 2u);
    EXPECT_EQ(s.channel_view, 0u);
    EXPECT_FLOAT_EQ(s.exposure_ev, 0.0f);

    // The same command writes the same bytes.
    const std::string again = utf8(dir / "again.twire");
    ASSERT_EQ(run_probe({"--dump-wire", model(), again, "--size", "64", "--gamma", "1.8"}).exit_code, 0u);
    EXPECT_EQ(tw_test::read_all(dir / "again.twire"), payload);
}

TEST(ProbeDumpWire, DisplayModes) {
    tw_test::TempDir dir;
    struct Case {
        std::vector<std::string> options;
        uint32_t display_mode, weight_bone;
        float thin_wall;
        uint32_t channel;
    };
    // With both options the mode is 22, not 23, yet weight_bone still holds 3. A thin wall of 0 or
    // -1 leaves the mode at 0, and a bone of -1 is stored as 0, not wrapped to a huge unsigned
    // number.
    const std::vector<Case> cases = {
        {{"--weights", "3", "--thin-wall", "0.5"}, 22, 3, 0.5f, 0},
        {{"--weights", "3"}, 23, 3, 0, 0},
        {{"--thin-wall", "0"}, 0, 0, 0, 0},
        {{"--thin-wall", "-1", "--weights", "-1"}, 0, 0, 0, 0},
        {{"--channel", "lum"}, 0, 0, 0, 5},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--dump-wire", model(), utf8(dir / "o.twire")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const probe_test::ProbeRun r = run_probe(args);
        // All cases write the same o.twire, so this must stop the test on a failed run, or the
        // settings of the case before would be read.
        ASSERT_EQ(r.exit_code, 0u) << c.options[0] << r.err;
        const tarnwick::wire::RenderSettings s = settings_of(tw_test::read_all(dir / "o.twire"));
        EXPECT_EQ(s.display_mode, c.display_mode) << c.options[0];
        EXPECT_EQ(s.weight_bone, c.weight_bone) << c.options[0];
        EXPECT_FLOAT_EQ(s.thin_wall_min, c.thin_wall) << c.options[0];
        EXPECT_EQ(s.channel_view, c.channel) << c.options[0];
    }
}

// A .splat file of a 4 x 4 grid of splats: position, scale, colour and
// opacity bytes, quaternion bytes w x y z.
std::vector<uint8_t> splat_file() {
    std::vector<uint8_t> b;
    for (int i = 0; i < 16; ++i) {
        // i % 4 is the column along x and the integer quotient i / 4 the row along z: splat 6 sits
        // at (2, 0.5, 1).
        const float values[6] = {float(i % 4), 0.5f, float(i / 4), 0.1f, 0.1f, 0.1f};
        const uint8_t* p = reinterpret_cast<const uint8_t*>(values);
        b.insert(b.end(), p, p + 24);
        // With the 24 bytes above this makes 32 per splat, 512 for the file. The last four bytes
        // are the quaternion; under the usual (b - 128) / 128 mapping they give w near 1 and x, y,
        // z of 0, so no rotation.
        b.insert(b.end(), {200, 100, 50, 255, 255, 128, 128, 128});
    }
    return b;
}

TEST(ProbeDumpWire, WritesAValidRequestOfASplatScene) {
    tw_test::TempDir dir;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"grid.splat", splat_file()},
        {"floor.sog", splat_writer::zip(splat_writer::floor_sog_files(21, 2))},
    };
    for (const Case& c : cases) {
        tw_test::write_all(dir / c.name, c.bytes);
        const std::string out = utf8(dir / "splats.twire");
        const probe_test::ProbeRun r = run_probe({"--dump-wire", utf8(dir / c.name), out, "--size", "64"});
        ASSERT_EQ(r.exit_code, 0u) << c.name << r.err;
        const std::vector<uint8_t> payload = tw_test::read_all(dir / "splats.twire");
        EXPECT_EQ(tarnwick::wire::validate_request(payload), tarnwick::wire::CheckResult::None)
            << c.name << ": " << tarnwick::wire::describe_refusal(payload);
    }
}

// Both failures give code 1 but different messages: notes.txt can be read and fails in decoding,
// while missing.vox fails at the read.
TEST(ProbeDumpWire, InputFailures) {
    tw_test::TempDir dir;
    tw_test::write_all(dir / "notes.txt", {'h', 'i'});
    const probe_test::ProbeRun text = run_probe({"--dump-wire", utf8(dir / "notes.txt"), utf8(dir / "o.twire")});
    EXPECT_EQ(text.exit_code, 1u);
    EXPECT_EQ(text.err.rfind("mesh decode failed: ", 0), 0u) << text.err;
    const std::string missing = utf8(dir / "missing.vox");
    const probe_test::ProbeRun gone = run_probe({"--dump-wire", missing, utf8(dir / "o.twire")});
    EXPECT_EQ(gone.exit_code, 1u);
    EXPECT_EQ(gone.err, "cannot read " + missing + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "o.twire"));
}

}  // namespace
