// A test program on the shared test main whose one test dies of an access
// violation; the crash guard test checks that the main reports it and the
// run fails.
#include <gtest/gtest.h>

TEST(CrashGuard, AccessViolation) {
    volatile int* volatile target = nullptr;
    *target = 42;
}
