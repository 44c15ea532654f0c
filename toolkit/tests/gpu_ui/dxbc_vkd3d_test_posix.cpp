// The panel's shader containers read by an outside reader: Debian's
// vkd3d-compiler parses each container, verifies its checksum and
// translates its program to SPIR-V, which spirv-val must accept. Wine draws
// the panel without looking at the checksum, so this is where a wrong one,
// or a token the reader does not understand, shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"
#include "shaders.h"
#include "test_support.h"

namespace {

using namespace tarnwick;

bool have_tools() {
    return tw_test::run_program({"vkd3d-compiler", "--version"}) == 0 &&
           tw_test::run_program({"spirv-val", "--version"}) == 0;
}

TEST(DxbcVkd3d, PanelShadersTranslateToValidSpirv) {
    if (!have_tools()) GTEST_SKIP() << "vkd3d-compiler or spirv-val is not installed";
    const tw_test::TempDir dir;
    const struct {
        const char* name;
        const Result<std::vector<uint8_t>>& container;
    } shaders[] = {{"panel_vs", gpu_ui::panel_vertex_shader()}, {"panel_ps", gpu_ui::panel_pixel_shader()}};
    for (const auto& s : shaders) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(s.container.ok()) << s.container.error();
        const std::string dxbc = (dir / (std::string(s.name) + ".dxbc")).string();
        const std::string spv = (dir / (std::string(s.name) + ".spv")).string();
        tw_test::write_all(dxbc, *s.container);
        ASSERT_EQ(tw_test::run_program({"vkd3d-compiler", "-o", spv, dxbc}, tw_test::ProgramOutput::show), 0);
        EXPECT_EQ(tw_test::run_program({"spirv-val", "--target-env", "vulkan1.0", spv}, tw_test::ProgramOutput::show),
                  0);
        // The reader checks the checksum: one changed bit of it is refused.
        std::vector<uint8_t> wrong = *s.container;
        wrong[4] ^= 1;
        const std::string bad = (dir / (std::string(s.name) + "_bad.dxbc")).string();
        tw_test::write_all(bad, wrong);
        EXPECT_NE(tw_test::run_program({"vkd3d-compiler", "-o", spv + ".bad", bad}), 0);
    }
}

}  // namespace
