/*
 * Checks that a Vulkan result becomes the right Vk_Error, that a failure logs one line naming the
 * calling file and line, and that the name helpers return bare names.
 */
#include <gtest/gtest.h>

#include "gpu/vk_error.h"
#include "gpu_test_support.h"

namespace tarnwick::render {
namespace {

TEST(VkCheck, MapsResultsAndNamesTheSourceLine) {
    tw_render_test::clear_log();
    EXPECT_EQ(vk_check(VK_SUCCESS, Vk_Error::No_Feature), Vk_Error::None);
    EXPECT_TRUE(tw_render_test::log_lines().empty());

    EXPECT_EQ(vk_check(VK_ERROR_DEVICE_LOST, Vk_Error::No_Feature), Vk_Error::Device_Lost);
    // The TIMEOUT call has to stay directly below, because its log line is compared with this
    // number.
    const int line = __LINE__ + 1;
    EXPECT_EQ(vk_check(VK_TIMEOUT, Vk_Error::Submit_Failed), Vk_Error::Submit_Failed);
    const auto lines = tw_render_test::log_lines();
    ASSERT_EQ(lines.size(), 2u);
    // Only the prefix is compared here, as this call's line number was not kept.
    EXPECT_EQ(lines[0].rfind("[vulkan] ERROR_DEVICE_LOST at vk_error_test.cpp:", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "[vulkan] TIMEOUT at vk_error_test.cpp:" + std::to_string(line));
}

TEST(VkCheck, Names) {
    EXPECT_EQ(vk_error_name(Vk_Error::Out_Of_Device_Memory), "Out_Of_Device_Memory");
    EXPECT_EQ(vk_error_name(Vk_Error::Texture_Missing), "Texture_Missing");
    EXPECT_EQ(vk_result_name(VK_ERROR_UNKNOWN), "ERROR_UNKNOWN");
    EXPECT_EQ(source_file_name("C:\\a\\b/c.cpp"), "c.cpp");
    EXPECT_EQ(source_file_name("plain.cpp"), "plain.cpp");
}

}  // namespace
}  // namespace tarnwick::render
