// A plain top-level window for the presentation tests (Windows only).
#pragma once

#include <cstdint>

namespace tw_render_test {

uint64_t make_test_window(int width, int height);
void destroy_test_window(uint64_t window);
// The window's pixel (x, y) as 0x00RRGGBB read through its device context,
// or through the screen's at that place when `screen`; -1 when it cannot
// be read.
int64_t test_window_pixel(uint64_t window, int x, int y, bool screen = false);
// Lets the window's queued messages be handled (painting among them).
void pump_test_window_messages();
// False where the helper cannot present (natively).
bool windows_exist();

}  // namespace tw_render_test
