#include <gtest/gtest.h>

#include "test_main.h"

int main(int argc, char** argv) {
    tw_test::install_crash_report();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
