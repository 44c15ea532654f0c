// What the pane tests of a rendered model share: a wait for the pane's next
// frame, and the pane written out as a picture to look at.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace tarnwick::dopus::testing {

// With the environment variable `variable` set, the pane as it stands into
// that file with `suffix` (a PPM picture).
inline void keep_pane(const ViewerState& s, const char* variable, const char* suffix) {
    const char* base = std::getenv(variable);
    const OffscreenDC& f = s.pane_dcs[0];
    if (!base || !*base || !f.bits) return;
    std::FILE* out = std::fopen((std::string(base) + suffix).c_str(), "wb");
    if (!out) return;
    std::fprintf(out, "P6\n%d %d\n255\n", f.width, f.height);
    const auto* p = static_cast<const uint8_t*>(f.bits);
    for (size_t i = 0; i < size_t(f.width) * size_t(f.height); ++i) {
        std::fputc(p[i * 4 + 2], out);
        std::fputc(p[i * 4 + 1], out);
        std::fputc(p[i * 4], out);
    }
    std::fclose(out);
}

// Waits up to `ms` for the pane to show a frame other than the one of
// `before` (or the cannot-open card), then paints.
inline bool frame_shown(HWND w, ViewerState& s, uint64_t before, int32_t ms) {
    const bool ok = pump_until(
        [&] {
            return (s.shown_frame && s.pane_frame.shown_key != 0 && s.pane_frame.shown_key != before) ||
                   s.cannot_open_card.kind == PaneStatusCard::CannotOpen;
        },
        ms);
    UpdateWindow(w);
    return ok && s.shown_frame != nullptr;
}

}  // namespace tarnwick::dopus::testing
