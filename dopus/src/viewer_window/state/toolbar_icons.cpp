#include "viewer_window/state/toolbar_icons.h"

#include <atomic>
#include <memory>

#include "base/detached_work.h"
#include "tarnwick/base/log.h"
#include "viewer_window/jobs/hand_back.h"
#include "viewer_window/jobs/messages.h"

namespace tarnwick::dopus {

namespace {

// Set once and never freed: windows hold plain pointers to it.
std::atomic<const ui::IconStore*> g_glyphs{nullptr};

const ui::IconStore* read_glyphs_once() {
    if (const ui::IconStore* held = g_glyphs.load()) return held;
    auto mine = std::make_unique<ui::IconStore>();
    mine->load_resources();
    const ui::IconStore* expected = nullptr;
    if (g_glyphs.compare_exchange_strong(expected, mine.get())) return mine.release();
    return expected;  // another window's job was first; ours goes
}

}  // namespace

const ui::IconStore* toolbar_glyphs() { return g_glyphs.load(); }

void ensure_icons(ViewerState& state) {
    if (state.icons_requested) return;
    state.icons_requested = true;
    const HWND window = state.hwnd;
    const bool started =
        run_detached([window] { post_process_object(window, VWM_ICONS_READY, read_glyphs_once()); });
    if (started) return;
    state.icons_failed = true;
    TW_WARN("icons: no thread to read the glyphs; the toolbar draws empty frames");
}

}  // namespace tarnwick::dopus
