// The committed fixture requests, each read by the render helper's own
// request reader and rendered: every one must give a picture with something
// in it, not only its clear colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "probe_process.h"
#include "test_support.h"

using probe_test::run_probe;
using probe_test::utf8;

TEST(ProbeFixtures, EveryCommittedRequestRendersAPicture) {
    probe_test::ScopedEnv deadline{L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"180000"};
    tw_test::TempDir dir;
    const char* names[] = {"asym_tetra",  "backfacing_plane", "textured_cube",      "depth_pair",
                           "corner",      "floor_tower",      "floor_tower_traced", "omni_floor",
                           "envstar",     "gisphere",         "panel_floor",        "rig_floor",
                           "floor_grazing", "landscape_floor", "lit/lights256",     "lit/atlas"};
    for (const char* name : names) {
        const std::filesystem::path request = tw_test::testdata(std::string("wire/") + name + ".twire");
        const std::filesystem::path out = dir / (std::filesystem::path(name).filename().string() + ".png");
        const probe_test::ProbeRun r = run_probe({"--render", utf8(request), "--out", utf8(out), "--samples", "1"});
        ASSERT_EQ(r.exit_code, 0u) << name << ": " << r.err;
        const probe_test::Png png = probe_test::read_png(out);
        ASSERT_GT(png.width, 0u) << name;
        // Some fixtures are flat colours by design; what they may not be is
        // the clear colour alone: pixels unlike the most common colour must
        // cover a visible part of the picture.
        std::map<uint32_t, size_t> colours;
        for (size_t i = 0; i + 3 < png.rgba.size(); i += 4)
            ++colours[uint32_t(png.rgba[i]) << 16 | uint32_t(png.rgba[i + 1]) << 8 | png.rgba[i + 2]];
        size_t most = 0;
        for (const auto& entry : colours) most = std::max(most, entry.second);
        const size_t pixels = size_t(png.width) * png.height;
        EXPECT_GE(pixels - most, pixels / 200) << name << " rendered next to nothing";
    }
}
