#include "test_main.h"

namespace tw_test {

// AddressSanitizer and UBSan print the report natively.
void install_crash_report() {}

void watch_exit() {}

}  // namespace tw_test
