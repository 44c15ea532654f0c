#include <gtest/gtest.h>

#include "test_support.h"

TEST(TestSupport, TempDirsAreDistinctAndRemoved) {
    std::filesystem::path first_path;
    {
        tw_test::TempDir first, second;
        first_path = first.path();
        EXPECT_NE(first.path(), second.path());
        tw_test::write_all(first / "a.bin", {1, 2, 3});
        EXPECT_EQ(tw_test::read_all(first / "a.bin"), (std::vector<uint8_t>{1, 2, 3}));
    }
    EXPECT_FALSE(std::filesystem::exists(first_path));
}
