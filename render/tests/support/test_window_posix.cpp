#include "test_window.h"

namespace tw_render_test {

uint64_t make_test_window(int, int) { return 0; }
void destroy_test_window(uint64_t) {}
int64_t test_window_pixel(uint64_t, int, int, bool) { return -1; }
void pump_test_window_messages() {}
bool windows_exist() { return false; }

}  // namespace tw_render_test
