#include "viewer_window/pane/panel_settings.h"

#include <string>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/scene_state/scene_state_lists.h"
#include "tarnwick/viewer_records/lists/setup_line_rules.h"
#include "viewer_window/cards/material_variants.h"
#include "viewer_window/state/view_members.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

namespace {

// Shading modes the pane draws are below this; a larger value from the
// panel (a mode this build does not have) leaves the window's as it is.
constexpr uint32_t kShadingModeLimit = 24;

// The antialiasing rung the demo scene is drawn at ("2x").
constexpr int32_t kDemoAntialiasing = 2;

}  // namespace

void adopt_panel_settings(ViewerState& s, HWND window) {
    const uint32_t shading = s.scene_state.display_mode;
    const bool repainted = s.repaint.press_repainted;
    const SceneLines before = repainted ? write_scene_state(s.scene_state) : SceneLines{};
    adopt_panel_setup(s.display_panel, s.scene_state);
    if (s.scene_state.display_mode >= kShadingModeLimit) s.scene_state.display_mode = shading;
    apply_material_variant(s.scene_state, s.scene, window, s.content_kind == ContentKind::model,
                           s.display_panel.variant_choice);
    show_mannequin_colours(s.characters, s.scene, s.scene_state, window);
    send_host_status(s, window);
    // A press that invalidated what it changed (a printer chosen) keeps to
    // that while it left the setup as it was.
    if (!repainted || !same_setup_lines(write_scene_state(s.scene_state), before))
        InvalidateRect(window, nullptr, FALSE);
}

void reapply_panel_look(DisplayPanel& p, SceneState& scene_state, HWND window) {
    LookSettings look = p.look;
    look.aa.rung = kDemoAntialiasing;
    // The panel holds each value to its control's range; the window draws
    // with the held values.
    p.set_look(look);
    scene_state.look = p.look;
    InvalidateRect(window, nullptr, FALSE);
}

void sync_named_list_to_panel(const Scene& scene, DisplayPanel& panel) {
    std::vector<std::u16string> names;
    names.reserve(scene.clips.size());
    for (const AnimClip& clip : scene.clips) names.push_back(utf8_to_utf16(clip.name));
    panel.set_motion_clips(names);
}

}  // namespace tarnwick::dopus
