// A plain top-level window for the presentation tests (Windows only).
#pragma once

#include <cstdint>

namespace tw_render_test {

uint64_t make_test_window(int width, int height);
void destroy_test_window(uint64_t window);
// False where the helper cannot present (natively).
bool windows_exist();

}  // namespace tw_render_test
