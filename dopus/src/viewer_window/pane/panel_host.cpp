#include "viewer_window/pane/panel_host.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <utility>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/scene_state/scene_state_lists.h"
#include "tarnwick/ui/curve_view.h"
#include "tarnwick/ui/track_view.h"
#include "tarnwick/viewer/pane_card_paint.h"
#include "tarnwick/viewer_records/lists/setup_line_rules.h"
#include "viewer_window/anim/auto_keys.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/cards/material_variants.h"
#include "viewer_window/cards/render_info.h"
#include "viewer_window/pane/panel_edits.h"
#include "viewer_window/pane/panel_raster.h"
#include "viewer_window/pane/panel_settings.h"
#include "viewer_window/pane/picture_panel.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/state/toolbar_icons.h"
#include "viewer_window/state/view_members.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/timeline/track_rows_window.h"

namespace tarnwick::dopus {

namespace {

// The installed actions, of the types DisplayPanelActions gives them.
std::atomic<decltype(DisplayPanelActions::press)> g_press_action{nullptr};
std::atomic<decltype(DisplayPanelActions::shown)> g_shown_action{nullptr};
std::atomic<decltype(DisplayPanelActions::sprite_facts)> g_sprite_facts_action{nullptr};
std::atomic<decltype(DisplayPanelActions::laid_out)> g_laid_out_action{nullptr};
std::atomic<decltype(DisplayPanelActions::edited)> g_edited_action{nullptr};

void panel_shown(ViewerState& s) {
    if (const auto shown = g_shown_action.load()) shown(s);
}

// The panel waits to show its hover bubble: tooltips are on, a control with
// a text is hovered and the bubble is not up yet.
bool bubble_pending(const DisplayPanel& p) {
    return p.tooltips_on && p.hover_id != 0 && !p.bubble_shown && !p.hover_text.empty();
}

// Lays the panel out for the window's client size when the last layout was
// for another size; false when the panel is not hosted or has no size.
bool panel_ready(ContentKind kind, const PointerState& pointer, DisplayPanel& p, HWND window) {
    int32_t width = 0, height = 0;
    if (!panel_hosted(kind) || !client_size(window, width, height)) return false;
    if (p.pane_width != width || p.pane_height != height) {
        p.set_rail_flag(pointer.rail_flag);
        p.layout(width, height);
    }
    return true;
}

}  // namespace

void update_panel_timer(const ViewerState& s, bool& panel_timer_on, HWND window) {
    set_panel_timer(panel_timer_on, window, panel_hosted(s) && bubble_pending(s.display_panel));
}

bool panel_hosted(const ViewerState& s) { return panel_hosted(s.content_kind); }

bool panel_hosted(ContentKind kind) { return kind == ContentKind::model; }

HostedPanel hosted_panel(const ViewerState& s) {
    return image_panel_hosted(s) ? HostedPanel::image : panel_hosted(s) ? HostedPanel::display : HostedPanel::none;
}

bool pointer_over_panel(ViewerState& s, HWND window, int32_t x, int32_t y) {
    if (image_panel_hosted(s)) {
        int32_t width = 0, height = 0;
        if (!client_size(window, width, height) || !lay_out_image_panel(s, window, width, height)) return false;
        const image::ImagePanel& p = s.image_panel;
        return p.root.root && p.root.root->rect.contains(x, y);
    }
    if (!panel_ready(s.content_kind, s.pointer, s.display_panel, window)) return false;
    return s.display_panel.over_panel(x, y, kPanelReach);
}

PanelLayoutFacts panel_layout_facts(const ViewerState& s) {
    PanelLayoutFacts facts;
    facts.hosted = panel_hosted(s);
    if (!facts.hosted) return facts;
    facts.rail_flag = s.pointer.rail_flag;
    // The free camera goes on and off by many ways (C, the rail, a walk, a
    // place, an orbit centre picked, a scene or a view reset gliding back
    // to the orbit): its rail button shows where the view stands.
    facts.free_camera = free_camera_in_use(s);
    if (const auto sprite_facts = g_sprite_facts_action.load()) facts.sprite = sprite_facts(s);
    return facts;
}

bool lay_out_panel(DisplayPanel& panel, SpriteRun& sprite, const PanelLayoutFacts& facts, int32_t width,
                   int32_t height) {
    if (!facts.hosted || width <= 0 || height <= 0) return false;
    // Laid out at every paint: cards change their rows between inputs
    // (a model's clips, a notice), and the layout is the panel's only
    // place for them.
    panel.set_rail_flag(facts.rail_flag);
    panel.set_free_camera_on(facts.free_camera);
    panel.layout(width, height);
    // The sprite card as it stands before any press changes it.
    const auto laid_out = g_laid_out_action.load();
    if (laid_out && facts.sprite) laid_out(panel, sprite, *facts.sprite);
    // The timeline's strip entry is lit while its card is docked.
    panel.set_timeline_marked(panel.timeline_docked);
    return true;
}

void after_pane_resize(ViewerState& s, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    ensure_icons(s.hwnd, s.icons_requested, s.icons_failed);
    if (!panel_hosted(s)) return;
    panel_shown(s);
    // The render line (what the pane leaves out, reduced detail among it)
    // and the capture card's sizes for the new pane.
    int32_t pane_w = 0, pane_h = 0;
    pane_area_of(s, width, height, pane_w, pane_h);
    refresh_render_line(render_info_facts(s).line, s.display_panel, pane_w, pane_h);
    s.display_panel.set_rail_flag(s.pointer.rail_flag);
}

void paint_hosted_panel(ViewerState& s, int32_t width, int32_t height, PaintRegion& region) {
    // Over a picture the image panel stands instead.
    if (image_panel_hosted(s)) {
        paint_image_panel(s, s.hwnd, width, height, region);
        return;
    }
    if (!lay_out_panel(s.display_panel, s.captures.sprite, panel_layout_facts(s), width, height)) return;
    // The first painted panel asks for the gallery's and the cards' pictures.
    panel_shown(s);
    paint_panel_cached(s.display_panel, s.panel_caches, region);
}

void on_panel_edit(ViewerState& s, HWND window) {
    // The panel's pending edits in their order (the playhead among them);
    // the key editor follows the curve view's selection, and the view
    // settings are adopted last.
    on_panel_edit_body(s, window);
    // Numbers and rig lights the edit moved are keyed where they are keyed.
    key_changed_settings(s);
    auto_key_rig_lights(s);
    s.display_panel.refresh_key_editor();
    // The panel's settings and a key drag the track view ended; the rows
    // follow whatever the input changed (the pick, keys, an opened dock).
    adopt_panel_settings(s, window);
    if (!take_timeline_view_edits(s, window)) sync_track_rows(s);
    // The move card's transform, the material variant, the sprite card and
    // the sprite lock take the edit.
    if (const auto edited = g_edited_action.load()) edited(s, window);
    if (!std::exchange(s.repaint.press_repainted, false)) InvalidateRect(window, nullptr, FALSE);
    sync_caret_timer(hosted_panel(s), s.display_panel, s.image_panel, s.caret_timer_on, s.caret_input_ms, window);
}

namespace {

// A drag's move: the pane is rendered again only when the setup changed.
void on_panel_drag_move(ViewerState& s, HWND window) {
    // A dragged playhead moves the animation's time while it is dragged.
    if (s.display_panel.pull_playhead()) scrub_to(s, window, s.display_panel.motion.time);
    s.display_panel.refresh_key_editor();
    const SceneLines before = write_scene_state(s.scene_state);
    adopt_panel_setup(s.display_panel, s.scene_state);
    apply_material_variant(s.scene_state, s.scene, window, s.content_kind == ContentKind::model,
                           s.display_panel.variant_choice);
    show_mannequin_colours(s.characters, s.scene, s.scene_state, window);
    // Otherwise the panel has marked the places it changed (old and new),
    // and the window repaints them after the message.
    if (!same_setup_lines(write_scene_state(s.scene_state), before)) InvalidateRect(window, nullptr, FALSE);
}

}  // namespace

bool panel_press(ViewerState& s, HWND window, int32_t x, int32_t y) {
    if (image_panel_hosted(s)) return image_panel_press(s, window, x, y);
    if (!panel_ready(s.content_kind, s.pointer, s.display_panel, window)) return false;
    DisplayPanel& p = s.display_panel;
    if (!p.over_panel(x, y, 0)) return false;
    s.panel_drag = true;
    p.clear_hover();
    // How the pane is drawn, the pane size and the recording formats as
    // the encoder probe last answered, before the press reads them.
    int32_t pane_w = 0, pane_h = 0;
    pane_area_of(s, p.pane_width, p.pane_height, pane_w, pane_h);
    refresh_render_info(render_info_facts(s), s.display_panel, pane_w, pane_h);
    p.press(x, y);
    on_panel_edit(s, window);
    update_panel_timer(s, s.panel_timer_on, window);
    return true;
}

bool panel_move(ViewerState& s, HWND window, int32_t x, int32_t y) {
    if (image_panel_hosted(s)) return image_panel_move(s, window, x, y);
    if (!panel_ready(s.content_kind, s.pointer, s.display_panel, window)) return false;
    DisplayPanel& p = s.display_panel;
    if (s.panel_drag) {
        if (p.mouse_move(x, y)) on_panel_drag_move(s, window);
        return true;
    }
    // What changes marks its own places in the panel; the window repaints
    // them after the message (take_panel_repaint_rect).
    p.mouse_move(x, y);
    p.hover_tick(x, y, GetTickCount64());
    p.track_tile_hover(x, y);
    update_panel_timer(s, s.panel_timer_on, window);
    return p.over_panel(x, y, 0);
}

void set_display_panel_actions(const DisplayPanelActions& actions) {
    g_press_action.store(actions.press);
    g_shown_action.store(actions.shown);
    g_sprite_facts_action.store(actions.sprite_facts);
    g_laid_out_action.store(actions.laid_out);
    g_edited_action.store(actions.edited);
}

bool panel_release(ViewerState& s, HWND window, int32_t x, int32_t y) {
    if (!s.panel_drag) return false;
    if (image_panel_hosted(s)) return image_panel_release(s, window, x, y);
    s.panel_drag = false;
    if (!panel_ready(s.content_kind, s.pointer, s.display_panel, window)) return true;
    const int32_t id = s.display_panel.release(x, y);
    // Only this press may say it repainted what it changed.
    s.repaint.press_repainted = false;
    if (id > 0) {
        if (const auto press = g_press_action.load()) press(s, window, unsigned(id));
    }
    on_panel_edit(s, window);
    update_panel_timer(s, s.panel_timer_on, window);
    return true;
}

bool panel_scrub_begin(ViewerState& s, HWND window, int32_t x, int32_t y) {
    if (image_panel_hosted(s)) return image_panel_scrub_begin(s, window, x, y);
    return panel_ready(s.content_kind, s.pointer, s.display_panel, window) && s.display_panel.begin_scrub(x, y);
}

bool panel_scrub_by(ViewerState& s, HWND window, float delta) {
    if (delta == 0) return false;
    if (image_panel_hosted(s)) return image_panel_scrub_by(s, window, delta);
    if (!s.display_panel.scrub_by(delta)) return false;
    on_panel_edit(s, window);
    return true;
}

void panel_scrub_end(DisplayPanel& panel, image::ImagePanel& image_panel) {
    panel.end_scrub();
    image_panel.end_drag();
}

namespace {

const ui::TimeAxis* shown_time_view(const DisplayPanel& p) {
    if (!p.timeline_docked) return nullptr;
    if (p.motion.graph_shown && p.tc.curves && p.tc.curves->visible) return p.tc.curves;
    return p.tc.tracks && p.tc.tracks->visible ? p.tc.tracks : nullptr;
}

}  // namespace

bool panel_content_at(ContentKind kind, const PointerState& pointer, DisplayPanel& p, HWND window, int32_t x,
                      int32_t y) {
    if (!panel_ready(kind, pointer, p, window)) return false;
    const ui::TimeAxis* view = shown_time_view(p);
    return view && view->plot_rect().contains(x, y);
}

bool panel_content_by(DisplayPanel& p, int32_t dx) {
    if (dx == 0 || !shown_time_view(p) || !p.timeline_wheel(dx, 0)) return false;
    p.mark_panel_dirty();
    return true;
}

bool panel_wheel(ViewerState& s, HWND window, int32_t x, int32_t y, int32_t notches, bool shift) {
    if (image_panel_hosted(s)) return image_panel_wheel(s, window, x, y);
    if (notches == 0 || !panel_ready(s.content_kind, s.pointer, s.display_panel, window)) return false;
    DisplayPanel& p = s.display_panel;
    if (!p.over_panel(x, y, 0)) return false;
    if (p.wheel(x, y, notches, shift)) {
        // What lies under the pointer moved: a tooltip of what was there
        // goes, and the rest starts again over what is there now.
        p.hover_tick(x, y, GetTickCount64());
        p.track_tile_hover(x, y);
        on_panel_edit(s, window);
        update_panel_timer(s, s.panel_timer_on, window);
    }
    return true;
}

void panel_pointer_gone(HostedPanel hosted, DisplayPanel& p, image::ImagePanel& image_panel, bool& panel_timer_on,
                        HWND window) {
    if (hosted == HostedPanel::image) {
        image_panel_pointer_gone(true, image_panel, panel_timer_on, window);
        return;
    }
    if (hosted != HostedPanel::display) return;
    p.leave();
    p.track_tile_hover(INT32_MIN, INT32_MIN);
    set_panel_timer(panel_timer_on, window, bubble_pending(p));
}

void on_panel_timer(HostedPanel hosted, DisplayPanel& p, image::ImagePanel& image_panel, bool& panel_timer_on,
                    HWND window) {
    if (hosted == HostedPanel::image) {
        on_image_panel_timer(true, image_panel, panel_timer_on, window);
        return;
    }
    // The bubble marks its own place dirty.
    if (hosted == HostedPanel::display) p.tick_tooltip(GetTickCount64());
    set_panel_timer(panel_timer_on, window, hosted == HostedPanel::display && bubble_pending(p));
}

bool caret_phase_at(uint64_t since_input_ms, uint32_t blink_ms) {
    if (blink_ms == 0 || blink_ms == INFINITE) return true;
    const uint64_t blink = std::max<uint32_t>(blink_ms, 100);
    return (since_input_ms / blink) % 2 == 0;
}

void sync_caret_timer(HostedPanel hosted, DisplayPanel& p, image::ImagePanel& image_panel, bool& caret_timer_on,
                      uint64_t& caret_input_ms, HWND window) {
    const UINT blink = GetCaretBlinkTime();
    const bool blinks = blink != 0 && blink != INFINITE;
    const bool shown = hosted == HostedPanel::image     ? image_panel.caret_shown()
                       : hosted == HostedPanel::display ? p.caret_shown()
                                                        : false;
    const bool wanted = blinks && shown;
    // Every input shows the caret and starts the count again.
    caret_input_ms = GetTickCount64();
    p.set_caret_phase(true);
    image_panel.set_active(true);
    if (wanted == caret_timer_on) return;
    caret_timer_on = wanted;
    if (wanted)
        SetTimer(window, kCaretTimer, std::max<UINT>(blink, 100), nullptr);
    else
        KillTimer(window, kCaretTimer);
}

void on_caret_timer(HostedPanel hosted, uint64_t caret_input_ms, DisplayPanel& p, image::ImagePanel& image_panel,
                    bool& caret_timer_on, HWND window) {
    const bool image = hosted == HostedPanel::image;
    if (image ? !image_panel.caret_shown() : hosted != HostedPanel::display || !p.caret_shown()) {
        caret_timer_on = false;
        KillTimer(window, kCaretTimer);
        p.set_caret_phase(true);
        image_panel.set_active(true);
        return;
    }
    const bool phase = caret_phase_at(GetTickCount64() - caret_input_ms, GetCaretBlinkTime());
    if (!image) {
        p.set_caret_phase(phase);
        p.mark_dirty(p.caret_rect());
        return;
    }
    image_panel.set_active(phase);
    if (const image::ImageCardSheet* sheet = image_panel.shown_sheet(); sheet && sheet->root.root) {
        const ui::Rect r = sheet->root.root->rect;
        const RECT area{r.x0, r.y0, r.x1, r.y1};
        InvalidateRect(window, &area, FALSE);
    }
}

bool take_panel_repaint_rect(HostedPanel hosted, DisplayPanel& panel, RECT& rect) {
    if (hosted != HostedPanel::display) return false;
    const ui::Rect r = panel.take_dirty_rect();
    if (r.empty()) return false;
    rect = RECT{r.x0, r.y0, r.x1, r.y1};
    return true;
}

bool take_panel_repaint_rects(HostedPanel hosted, DisplayPanel& panel, std::vector<RECT>& rects) {
    rects.clear();
    if (hosted != HostedPanel::display) return false;
    std::vector<ui::Rect> parts;
    panel.take_dirty_rects(parts);
    for (const ui::Rect& r : parts)
        if (!r.empty()) rects.push_back(RECT{r.x0, r.y0, r.x1, r.y1});
    return !rects.empty();
}

void set_panel_timer(bool& timer_on, HWND window, bool wanted) {
    if (wanted == timer_on) return;
    timer_on = wanted;
    if (wanted)
        SetTimer(window, kPanelTimer, kPanelTimerMs, nullptr);
    else
        KillTimer(window, kPanelTimer);
}

}  // namespace tarnwick::dopus
