#include <gtest/gtest.h>

#include "tarnwick/base/program_end.h"
#include "test_main.h"

int main(int argc, char** argv) {
    tw_test::install_crash_report();
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The threads the tests started end before the statics go: a glyph
    // bake still running while its caches were destroyed crashed the exit.
    tarnwick::end_program_threads(2000);
    tw_test::watch_exit();
    return result;
}
