// --smoke through the command line: the 4x4 clear on the real device,
// written as a PNG, and the no-device refusal of a forced tier.
#include <gtest/gtest.h>

#include "gpu/force.h"
#include "gpu_test_support.h"
#include "tarnwick/render/engine/modes/png_out.h"
#include "test_support.h"

namespace tarnwick::render {
namespace {

TEST(SmokeMode, WritesTheClearAsAPngAndNamesTheTier) {
    tw_test::TempDir dir;
    const std::string path = (dir.path() / "smoke.png").string();
    const tw_render_test::Helper_Run run = tw_render_test::run_helper({"--smoke", path});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out.rfind("wrote " + path + " (4x4, tier ", 0), 0u) << run.out;
    // Every pixel B 32, G 64, R 128, A 255: the file is the writer's bytes of that picture.
    std::vector<uint8_t> expected(64);
    for (size_t i = 0; i < 64; i += 4) {
        expected[i] = 32;
        expected[i + 1] = 64;
        expected[i + 2] = 128;
        expected[i + 3] = 255;
    }
    EXPECT_EQ(tw_test::read_all(path), png_bgra8_bytes(expected, 4, 4));
}

TEST(SmokeMode, AForcedTierAboveTheDetectedOneHasNoDevice) {
    tw_test::TempDir dir;
    const std::string path = (dir.path() / "smoke.png").string();
    reset_announcement_for_tests();
    const tw_render_test::Helper_Run run = tw_render_test::run_helper({"--force-tier", "enhanced", "--smoke", path});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err.rfind("no device: Force_Refused - ", 0), 0u) << run.err;
    EXPECT_TRUE(run.out.empty());
}

}  // namespace
}  // namespace tarnwick::render
