#include <gtest/gtest.h>

#include "run_program.h"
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

// The exit status comes back as the program gave it, each argument arrives
// whole (spaces, quotes and trailing backslashes need no quoting from the
// caller), and a program that is not installed gives -1.
TEST(TestSupport, RunProgramPassesArgumentsAndStatus) {
#ifdef _WIN32
    EXPECT_EQ(tw_test::run_program({"cmd", "/c", "exit 3"}), 3);
#else
    EXPECT_EQ(tw_test::run_program({"sh", "-c", "exit 3"}), 3);
    const std::string odd = "a b\"c\\";
    EXPECT_EQ(tw_test::run_program({"sh", "-c", "[ \"$1\" = 'a b\"c\\' ]", "sh", odd}), 0);
    EXPECT_EQ(tw_test::run_program({"sh", "-c", "[ \"$1\" = 'a b' ]", "sh", odd}), 1);
#endif
    EXPECT_EQ(tw_test::run_program({"tw-no-such-program"}), -1);
    EXPECT_EQ(tw_test::run_program({}), -1);
}
