#include "test_main.h"

namespace tw_test {

// AddressSanitizer and UBSan print the report natively.
void install_crash_report() {}

}  // namespace tw_test
