#include "viewer_window/pane/picture_panel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "tarnwick/image/view2d.h"
#include "tarnwick/panels/image/image_panel.h"
#include "tarnwick/viewer/pane_card_paint.h"
#include "tarnwick/viewer/recent_files.h"
#include "tarnwick/viewer/record_flush.h"
#include "viewer_window/cards/image_channels.h"
#include "viewer_window/pane/capture_region.h"
#include "viewer_window/pane/pane_operations.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/pane/probe_pictures.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/state/image_loan.h"
#include "viewer_window/state/key_rules.h"
#include "viewer_window/state/sheet_frames.h"
#include "viewer_window/state/toolbar_icons.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

namespace ids = image::image_ids;

std::atomic<bool (*)(ViewerState&, HWND, unsigned)> g_image_panel_action{nullptr};
std::atomic<bool (*)(ViewerState&, HWND, float, int32_t, int32_t)> g_sheet_sliders_action{nullptr};

// The image panel wants its tick: a tooltip waits, or an open card waits to
// close once the pointer stayed away.
// `hosted` is image_panel_hosted's answer, `panel` the window's image panel.
void update_image_panel_timer(bool hosted, const image::ImagePanel& panel, bool& panel_timer_on, HWND window) {
    set_panel_timer(panel_timer_on, window, hosted && panel.tooltip_due());
}

// The readout follows the pointer over the picture; true when it changed.
bool track_pixel_readout(const PixelReadout& r, image::ImagePanel& p) {
    const bool on = r.on;
    if (on == p.pixel_valid && (!on || (r.x == p.pixel_x && r.y == p.pixel_y))) return false;
    p.set_pixel(on, r.x, r.y, r.rgba);
    return true;
}

// `channel` is the image fit's channel view (4: the alpha alone).
void refresh_alpha(const ImageViewSettings& v, int32_t channel, image::ImagePanel& p, PicturePanelState& pp,
                   ShownImage& shown) {
    image::AlphaFacts facts;
    if (p.alpha_card_open() && shown.complete()) {
        if (pp.alpha_analysed != shown.generation) {
            ImageLoan loan(shown);
            pp.alpha = analyse_alpha_edges(loan.image());
            pp.alpha_analysed = shown.generation;
        }
        facts.valid = true;
        facts.storage = std::u16string(alpha_storage_name(pp.alpha.verdict));
        facts.edge_pixels = pp.alpha.edge_pixels;
        facts.fringe_pixels = pp.alpha.fringe_pixels;
    }
    facts.alpha_only = channel == 4;
    facts.premultiplied = v.premultiplied;
    facts.mark_fringes = v.mark_fringes;
    facts.backdrop = v.four_way;
    p.set_alpha_facts(facts);
}

void refresh_mips(image::ImagePanel& p, MipView& mips, ImageViewSettings& view, ShownImage& shown) {
    if (p.popup.open_id != ids::kMipsCard || !shown.complete()) return;
    ImageLoan loan(shown);
    set_mip_source(mips, loan.image(), shown.generation, view.layer_option);
    // A level the chain does not have is held to its last.
    choose_mip_level(mips, view.layer);
    view.layer = mips.level;
    p.set_mips(mip_facts(mips, loan.image()));
}

// The analysis and the HDRI state in Light mode. `p`, `facts` (the file's
// facts), `pp` and `shown` (lent to the analysis) are the window's; the
// picture is `file_path`'s, shown with `exposure`.
void refresh_light(image::ImagePanel& p, ShownFileFacts& facts, const std::wstring& file_path,
                   const ExposureState& exposure, PicturePanelState& pp, ShownImage& shown) {
    const uint64_t generation = shown.generation;
    if (p.mode == image::image_modes::kLight && shown.complete()) {
        if (pp.analysed != generation) {
            ImageLoan loan(shown);
            pp.analysis = analyse_exposure(loan.image());
            pp.analysed = generation;
        }
        p.set_analysis(pp.analysis, exposure);
        if (pp.hdri_checked != generation && !p.hdri_busy) {
            pp.hdri_checked = generation;
            refresh_file_facts(facts, file_path, false);
            const bool in_gallery = facts.environment_id != 0;
            const std::u16string refusal = in_gallery ? std::u16string() : gallery_import_refusal(file_path);
            p.set_hdri_state(in_gallery, !file_path.empty(), u"");
            // "Use this HDRI" is offered only for a file it can take in; the
            // card says why not (or its usual line, for this file).
            p.set_probe_note(refusal);
            if (!refusal.empty() && p.use_hdri_button) p.use_hdri_button->enabled = false;
        }
    }
}

// The probes are asked for once each time their card opens on a picture of
// this `generation`: true when they are to be asked for now (a window is
// given).
bool probes_due(const image::ImagePanel& p, PicturePanelState& pp, uint64_t generation, HWND window) {
    if (p.popup.open_id != ids::kProbesCard) {
        pp.probes_asked = 0;
    } else if (pp.probes_asked != generation && window) {
        pp.probes_asked = generation;
        return true;
    }
    return false;
}

// What the sliders hold after a refresh, so that an edit takes only what
// the user moved (a slider clamps a value the view may hold beyond it).
void remember_sliders(PicturePanelState& pp, const image::ImagePanel& panel) {
    pp.shown_ev = panel.exposure();
    pp.shown_gamma = panel.gamma();
    pp.shown_speed = panel.frame_speed();
}

// Lays the panel out for the window's client size; false when the panel is
// not hosted or the window has no size.
bool image_panel_ready(ViewerState& s, HWND window) {
    int32_t width = 0, height = 0;
    if (!image_panel_hosted(s) || !client_size(window, width, height)) return false;
    return lay_out_image_panel(s, window, width, height);
}

}  // namespace

PixelReadout pixel_readout(const ViewerState& s) {
    const HoverPixel h =
        s.pointer.inside ? probe_hover_pixel(s, s.picture_panel.pointer_x, s.picture_panel.pointer_y) : HoverPixel{};
    PixelReadout r{h.on, h.x, h.y};
    if (h.on) {
        const float* pixel = s.shown_image.samples.data() + (size_t(h.y) * s.shown_image.width + size_t(h.x)) * 4;
        std::copy(pixel, pixel + 4, r.rgba);
    }
    return r;
}

bool image_panel_hosted(const ViewerState& s) {
    return s.content_kind == ContentKind::picture && s.shown_image.width != 0 && s.shown_image.height != 0 && s.shown_image.complete();
}

void refresh_image_panel(ViewerState& s, HWND window) {
    image::ImagePanel& p = s.image_panel;
    const ImageViewSettings& v = s.image_view;
    ensure_icons(s.hwnd, s.icons_requested, s.icons_failed);
    const ImageAnimation& a = s.ticks.image_animation;
    image::FramesState frames;
    frames.kind = u"Animated";
    frames.frame_count = uint32_t(std::min<size_t>(a.durations_ms.size(), UINT32_MAX));
    frames.frame_index = uint32_t(std::min<size_t>(a.frame, UINT32_MAX));
    frames.playing = a.playing;
    frames.loop = a.loop;
    frames.speed = float(a.speed);
    frames.onion_skin = v.onion_skin;
    // A sprite sheet, and a still picture the user may cut into a grid, show
    // the sheet's state; the picture's own frames only when it has them.
    p.set_frames(sheet_loaded(s) || a.durations_ms.empty() ? sheet_kind_info(s) : frames);
    refresh_alpha(s.image_view, s.image_fit.channel, s.image_panel, s.picture_panel, s.shown_image);
    p.set_pixel_art(uint8_t(std::clamp(v.drawn_with, 0, 2)), v.save_scale);
    refresh_mips(s.image_panel, s.picture_panel.mips, s.image_view, s.shown_image);
    p.set_exposure(s.image_fit.ev);
    p.set_gamma(s.image_fit.gamma);
    p.set_tone_operator(s.image_fit.mode);
    p.set_channel(s.image_fit.channel);
    p.set_zoom(s.image_fit.scale > 0 ? s.image_fit.scale : 1.0f);
    const PixelBox region = shown_image_rect(s);
    p.set_region(s.image_crop.on && region.w != 0 && region.h != 0, int32_t(region.w), int32_t(region.h));
    p.set_light_availability(image_panel_hosted(s) && !s.shown_image.preview, is_environment_path(s.file_path), u"");
    refresh_light(s.image_panel, s.probes.facts, s.file_path, pane_exposure(s), s.picture_panel, s.shown_image);
    if (probes_due(s.image_panel, s.picture_panel, s.shown_image.generation, window))
        start_probe_pictures(s.probes, s.image_panel, window, host_offers_probes(), s.file_path, {s.file_path, 0});
    track_pixel_readout(pixel_readout(s), s.image_panel);
    remember_sliders(s.picture_panel, s.image_panel);
}

bool lay_out_image_panel(ViewerState& s, HWND window, int32_t width, int32_t height) {
    if (!image_panel_hosted(s) || width <= 0 || height <= 0) return false;
    refresh_image_panel(s, window);
    image::ImagePanel& p = s.image_panel;
    p.set_toolbar_state(s.pointer.inside || s.panel_drag);
    p.layout(width, height);
    return true;
}

void paint_image_panel(ViewerState& s, HWND window, int32_t width, int32_t height, PaintRegion& region) {
    if (!lay_out_image_panel(s, window, width, height)) return;
    image::ImagePanel& p = s.image_panel;
    ui::Canvas& canvas = region.canvas();
    ui::PaintOutput output;
    p.paint(canvas, output);
    p.paint_tooltip(canvas, output);
    region.present(output);
    p.remember_rects();
}

bool on_image_panel_edit(ViewerState& s, HWND window) {
    image::ImagePanel& p = s.image_panel;
    PicturePanelState& pp = s.picture_panel;
    bool redraw = false;
    if (p.exposure() != pp.shown_ev) {
        s.image_fit.ev = p.exposure();
        redraw = true;
    }
    if (p.gamma() != pp.shown_gamma) {
        s.image_fit.gamma = p.gamma();
        redraw = true;
    }
    if (p.frame_speed() != pp.shown_speed) s.ticks.image_animation.speed = p.frame_speed();
    // A sprite sheet in the pane takes the frames card's speed and grid.
    if (const auto sheet_sliders = g_sheet_sliders_action.load())
        redraw |= sheet_sliders(s, window, p.frame_speed(), p.frame_columns(), p.frame_rows());
    remember_sliders(pp, p);
    if (redraw) mark_settings_dirty(s.settings_write_pending, window);
    if (window) InvalidateRect(window, nullptr, FALSE);
    return redraw;
}

bool image_panel_press(ViewerState& s, HWND window, int32_t x, int32_t y) {
    if (!image_panel_ready(s, window)) return false;
    image::ImagePanel& p = s.image_panel;
    if (!p.hits(x, y)) return false;
    s.panel_drag = true;
    p.hide_tooltip();
    p.press(x, y);
    p.sync_from_controls();
    on_image_panel_edit(s, window);
    update_image_panel_timer(image_panel_hosted(s), s.image_panel, s.panel_timer_on, window);
    // A press into a value box starts its caret's blinking.
    sync_caret_timer(hosted_panel(s), s.display_panel, p, s.caret_timer_on, s.caret_input_ms, window);
    return true;
}

bool image_panel_move(ViewerState& s, HWND window, int32_t x, int32_t y) {
    PicturePanelState& pp = s.picture_panel;
    pp.pointer_x = x;
    pp.pointer_y = y;
    image::ImagePanel& p = s.image_panel;
    const bool shown_before = p.toolbar && p.toolbar->reveal[0];
    if (!image_panel_ready(s, window)) return false;
    if (s.panel_drag) {
        if (p.mouse_move(x, y)) {
            p.sync_from_controls();
            on_image_panel_edit(s, window);
        }
        return true;
    }
    bool changed = p.mouse_move(x, y);
    changed |= p.pointer_at(x, y, GetTickCount64());
    changed |= track_pixel_readout(pixel_readout(s), s.image_panel);
    changed |= shown_before != (p.toolbar && p.toolbar->reveal[0]);
    if (changed) InvalidateRect(window, nullptr, FALSE);
    update_image_panel_timer(image_panel_hosted(s), s.image_panel, s.panel_timer_on, window);
    return p.hits(x, y) || p.covers(x, y);
}

void set_image_panel_actions(const ImagePanelActions& actions) {
    g_image_panel_action.store(actions.press);
    g_sheet_sliders_action.store(actions.sheet_sliders);
}

bool image_panel_release(ViewerState& s, HWND window, int32_t x, int32_t y) {
    if (!s.panel_drag) return false;
    s.panel_drag = false;
    if (!image_panel_ready(s, window)) return true;
    image::ImagePanel& p = s.image_panel;
    const int32_t id = p.release(x, y);
    p.sync_from_controls();
    on_image_panel_edit(s, window);
    if (id > 0) {
        if (const auto action = g_image_panel_action.load()) action(s, window, unsigned(id));
    }
    // Another channel view chosen on the channels card: the picture is
    // decoded again in it.
    take_channel_choice(s, window);
    // What the press chose shows at once (the toolbar's marks, the card).
    int32_t width = 0, height = 0;
    if (client_size(window, width, height)) lay_out_image_panel(s, window, width, height);
    InvalidateRect(window, nullptr, FALSE);
    update_image_panel_timer(image_panel_hosted(s), s.image_panel, s.panel_timer_on, window);
    return true;
}

bool image_panel_wheel(ViewerState& s, HWND window, int32_t x, int32_t y) {
    if (!image_panel_ready(s, window)) return false;
    return s.image_panel.hits(x, y);
}

void image_panel_pointer_gone(bool hosted, image::ImagePanel& panel, bool& panel_timer_on, HWND window) {
    if (!hosted) return;
    if (panel.leave()) InvalidateRect(window, nullptr, FALSE);
    update_image_panel_timer(hosted, panel, panel_timer_on, window);
}

void image_panel_left_window(bool hosted, const PixelReadout& readout, image::ImagePanel& p, bool& panel_timer_on,
                             HWND window) {
    if (!hosted) return;
    p.set_toolbar_state(false);
    bool changed = p.leave();
    changed |= p.close_popup();
    changed |= track_pixel_readout(readout, p);
    if (changed) InvalidateRect(window, nullptr, FALSE);
    update_image_panel_timer(hosted, p, panel_timer_on, window);
}

bool image_panel_scrub_begin(ViewerState& s, HWND window, int32_t x, int32_t y) {
    return image_panel_ready(s, window) && s.image_panel.begin_drag(x, y);
}

bool image_panel_scrub_by(ViewerState& s, HWND window, float delta) {
    if (!image_panel_hosted(s) || !s.image_panel.scrub_by(delta)) return false;
    on_image_panel_edit(s, window);
    return true;
}

bool image_panel_key(ViewerState& s, HWND window, const PanelKeyPress& key) {
    const UINT vk = key.vk;
    const bool ctrl = key.ctrl, shift = key.shift;
    image::ImagePanel& p = s.image_panel;
    if (!image_panel_hosted(s) || !p.popup_has_focus()) return false;
    ui::WidgetRoot& root = p.shown_sheet()->root;
    if (vk == VK_TAB) {
        if (root.focus_next(shift)) InvalidateRect(window, nullptr, FALSE);
        return true;
    }
    const bool caret = root.focused_shows_caret();
    if (vk == VK_ESCAPE && !caret) {
        root.set_focus(0);
        InvalidateRect(window, nullptr, FALSE);
        return true;
    }
    const int32_t kind = panel_key_kind(vk, ctrl, shift);
    if (kind < 0) return caret && is_text_key(vk, ctrl);  // its character follows
    const bool goes_on = caret || kind == int32_t(ui::Key::Backspace) || kind == int32_t(ui::Key::Enter) ||
                         kind == int32_t(ui::Key::Escape) || kind == int32_t(ui::Key::Paste);
    if (!goes_on) return false;
    root.key(ui::Key(kind), key_modifiers(ctrl, shift));
    p.sync_from_controls();
    on_image_panel_edit(s, window);
    return true;
}

bool image_panel_character(ViewerState& s, HWND window, wchar_t code) {
    image::ImagePanel& p = s.image_panel;
    if (!image_panel_hosted(s) || !p.popup_has_focus()) return false;
    if (p.shown_sheet()->root.on_char(char16_t(code))) {
        p.sync_from_controls();
        on_image_panel_edit(s, window);
    }
    return true;
}

void on_image_panel_timer(bool hosted, image::ImagePanel& panel, bool& panel_timer_on, HWND window) {
    if (hosted && panel.tick(GetTickCount64())) InvalidateRect(window, nullptr, FALSE);
    update_image_panel_timer(hosted, panel, panel_timer_on, window);
}

}  // namespace tarnwick::dopus
