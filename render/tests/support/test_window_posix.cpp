#include "test_window.h"

namespace tw_render_test {

uint64_t make_test_window(int, int) { return 0; }
void destroy_test_window(uint64_t) {}
bool windows_exist() { return false; }

}  // namespace tw_render_test
