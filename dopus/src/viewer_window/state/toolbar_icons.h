// The toolbar's glyphs: read once per process on a detached job and handed
// to every window that asks, as a process-wide object.
#pragma once

#include <string>

#include "tarnwick/ui/icons.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

// Once per window (`requested`, the window's icons_requested): a detached
// job reads the glyph set unless the process holds one already (two racing
// readers keep the first one's set, the other frees its copy) and posts
// VWM_ICONS_READY with it to `window`. When no thread can be had, `failed`
// (icons_failed) is set and "icons: no thread to read the glyphs; the
// toolbar draws empty frames" is logged.
void ensure_icons(HWND window, bool& requested, bool& failed);

// The worker's read into `set`: the module's own glyphs, else those of the
// folder TARNWICK_ICON_DIR names (1 to 259 characters), else of the icons
// folder beside the render helper; no folder, no icons. The set's load time
// is kept; returns the source ("the module's own resources" or the folder).
std::string read_icons(tarnwick::ui::IconStore& set);

// VWM_ICONS_READY: the window's display panel, image panel and cannot-open
// card take the process's glyph set (a pointer that is not the process's
// set is ignored) and `window` (the window's own) is repainted.
void icons_ready(DisplayPanel& display_panel, image::ImagePanel& image_panel, PaneStatusCard& cannot_open_card,
                 HWND window, const tarnwick::ui::IconStore* store);

// The process's glyph set; null until a reading finished.
const tarnwick::ui::IconStore* toolbar_glyphs();

}  // namespace tarnwick::dopus
