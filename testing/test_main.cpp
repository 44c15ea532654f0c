#include <gtest/gtest.h>

#include "test_main.h"

int main(int argc, char** argv) {
    tw_test::install_crash_report();
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    tw_test::watch_exit();
    return result;
}
