#include "tarnwick/ui/controls.h"

#include <algorithm>

namespace tarnwick::ui {

namespace {

Color label_colour(const Theme& theme, int32_t style, bool own, Color colour) {
    if (own) return colour;
    if (style == 1) return theme.text;
    if (style == 2) return theme.text_faint;
    return theme.text_muted;
}

int32_t tool_label_width(const Theme& theme, std::u16string_view label) {
    int32_t w = measure_text_padded(3, label);
    if (w <= 0) w = int32_t(std::min<size_t>(label.size(), INT32_MAX / 16)) * theme.tool_char_width;
    return std::max(w, theme.tool_label_min_width);
}

void draw_icon_at(Canvas& canvas, const PixelView& icon, int32_t x, int32_t y, Color colour) {
    if (has_icon(icon)) canvas.draw_mask(x, y, icon, colour);
}

void draw_icon_centred(Canvas& canvas, const PixelView& icon, const Rect& r, Color colour) {
    draw_icon_at(canvas, icon, r.x0 + (r.width() - icon.width) / 2, r.y0 + (r.height() - icon.height) / 2, colour);
}

void draw_dot(Canvas& canvas, const Theme& theme, const Rect& r) {
    canvas.fill_circle(r.x1 - theme.badge_offset, r.y0 + theme.badge_offset, theme.badge_radius, theme.badge);
}

Color by_state(ControlState s, Color pressed, Color hovered, Color rest) {
    return s == ControlState::Pressed ? pressed : s == ControlState::Hovered ? hovered : rest;
}

}  // namespace

bool is_live(const Widget& widget, const PaintState& state) { return widget.enabled && state.enabled; }

ControlState control_state(const Widget& widget, const PaintState& state) {
    if (!is_live(widget, state)) return ControlState::Disabled;
    if (widget.id == 0) return ControlState::Normal;
    if (widget.id == state.pressed) return ControlState::Pressed;
    if (widget.id == state.hovered) return ControlState::Hovered;
    return ControlState::Normal;
}

void paint_control_background(Canvas& canvas, const Theme& theme, const Rect& rect, ControlState state,
                              const BackgroundStyle& style) {
    const bool hot = state == ControlState::Hovered || state == ControlState::Pressed;
    if (!hot && !style.on && !style.framed) return;
    const bool live = state != ControlState::Disabled;
    canvas.fill_rect_corners(rect, style.radii,
                             faded(by_state(state, theme.control_pressed, theme.control_hover, theme.control_fill), live));
    if (style.outline)
        canvas.stroke_rect_corners(rect, style.radii, 1.0f,
                                   faded(hot ? theme.control_border_hover : theme.control_border, live));
}

Color icon_colour(const Theme& theme, bool live, bool selected, bool hot) {
    if (!live) return theme.icon_disabled;
    if (selected) return theme.icon_on;
    return hot ? theme.icon_hover : theme.icon;
}

void add_text_run(PaintOutput& output, const Canvas& canvas, const Rect& rect, std::u16string_view text,
                  uint32_t style, int32_t align, Color colour, int32_t extra) {
    TextRun run;
    run.x0 = rect.x0;
    run.y0 = rect.y0;
    run.x1 = rect.x1;
    run.y1 = rect.y1;
    run.text = std::u16string(text);
    run.style = style;
    run.align = align;
    run.color = colour;
    run.clip = canvas.clip;
    run.raw = 0;
    run.extra = extra;
    output.runs.push_back(std::move(run));
    check_text_run(output.runs.back());
}

std::vector<std::u16string> wrap_words(const Theme& theme, std::u16string_view text, uint32_t style, int32_t width) {
    std::vector<std::u16string> lines;
    if (text.empty() || width <= 0) return lines;
    auto fits = [&](std::u16string_view s) {
        int64_t w = measure_text_padded(style, s);
        if (w <= 0) w = int64_t(s.size()) * theme.row_char_width;
        return w <= width;
    };
    std::u16string line;
    size_t start = 0;
    while (true) {
        const size_t space = text.find(u' ', start);
        const std::u16string_view word = text.substr(start, space == std::u16string_view::npos ? text.npos : space - start);
        if (line.empty()) {
            line = word;
        } else {
            std::u16string joined = line + u' ';
            joined += word;
            if (fits(joined)) {
                line = std::move(joined);
            } else {
                lines.push_back(std::move(line));
                line = word;
            }
        }
        while (line.size() > 1 && !fits(line)) {
            size_t i = 1;
            for (size_t k = line.size() - 1; k >= 2; --k)
                if (fits(std::u16string_view(line).substr(0, k))) {
                    i = k;
                    break;
                }
            lines.push_back(line.substr(0, i));
            line.erase(0, i);
        }
        if (space == std::u16string_view::npos) break;
        start = space + 1;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

int32_t text_width(const Theme& theme, std::u16string_view text) {
    const int32_t w = measure_text_padded(0, text);
    return w > 0 ? w : int32_t(std::min<size_t>(text.size(), INT32_MAX / 16)) * theme.row_char_width;
}

bool has_icon(const PixelView& icon) {
    return icon.pixels && icon.width > 0 && icon.height > 0 && icon.size >= uint64_t(icon.width) * uint64_t(icon.height);
}

// Label

int32_t Label::height(const Theme& theme_, int32_t width) const {
    return fixed_height > 0 ? fixed_height : theme_.row_height;
}

int32_t Label::natural_width(const Theme& theme_) const {
    if (text.empty() || extra != 0) return 0;
    return measure_text_padded(uint32_t(style), text);
}

void Label::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    if (text.empty()) return;
    add_text_run(output, canvas, rect, text, uint32_t(style), alignment,
                 label_colour(theme_, style, own_colour, colour), extra);
}

// Prose

int32_t Prose::height(const Theme& theme_, int32_t width) const {
    if (fixed_height > 0) return fixed_height;
    const size_t n = wrap_words(theme_, text, uint32_t(style), width).size();
    return theme_.prose_line * int32_t(std::clamp<size_t>(n, 1, INT32_MAX / 64));
}

void Prose::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    if (text.empty()) return;
    const Color c = label_colour(theme_, style, own_colour, colour);
    int32_t y = rect.y0;
    for (const auto& line : wrap_words(theme_, text, uint32_t(style), rect.width())) {
        if (int64_t(y) + theme_.prose_line > rect.y1) break;
        add_text_run(output, canvas, Rect{rect.x0, y, rect.x1, y + theme_.prose_line}, line, uint32_t(style), 0, c, 0);
        y += theme_.prose_line;
    }
}

// Button

int32_t Button::height(const Theme& theme_, int32_t width) const {
    return fixed_height > 0 ? fixed_height : theme_.button_height;
}

int32_t Button::natural_width(const Theme& theme_) const {
    if (text.empty()) return 0;
    const int32_t w = measure_text_padded(3, text);
    return w > 0 ? w + 2 * theme_.button_inset : 0;
}

void Button::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    const ControlState s = control_state(*this, state);
    const bool live = is_live(*this, state);
    BackgroundStyle bg;
    corner_radii(theme_, bg.radii);
    const int32_t d = std::min(theme_.button_inset, rect.width() / 2);
    const Rect text_rect{rect.x0 + d, rect.y0, rect.x1 - d, rect.y1};
    Color text_colour;
    if (on) {
        canvas.fill_rect_corners(rect, bg.radii,
                                 greyed(by_state(s, theme_.accent_pressed, theme_.accent_hover, theme_.accent_fill), live));
        text_colour = live ? theme_.on_accent : theme_.text_disabled;
    } else {
        bg.framed = true;
        bg.outline = true;
        paint_control_background(canvas, theme_, rect, s, bg);
        text_colour = live ? theme_.text : theme_.text_disabled;
    }
    add_text_run(output, canvas, text_rect, text, 3, 1, text_colour, 0);
}

// IconButton

int32_t IconButton::label_width(const Theme& theme_) const {
    int32_t w = tool_label_width(theme_, label);
    if (max_label_width > 0 && max_label_width < w) w = max_label_width;
    return w;
}

int32_t IconButton::height(const Theme& theme_, int32_t width) const {
    return fixed_height > 0 ? fixed_height : theme_.control_size;
}

int32_t IconButton::width(const Theme& theme_) const {
    if (!shows_label()) return theme_.control_size;
    int32_t w = label_width(theme_) + 2 * theme_.icon_button_inset;
    if (has_icon(icon)) w += theme_.icon_slot + theme_.icon_label_gap;
    return w;
}

bool IconButton::set_compact(bool flag) {
    if (label.empty() || compact == flag) return false;
    compact = flag;
    return true;
}

void IconButton::corner_radii(const Theme& theme_, float out[4]) const {
    const float r = float(theme_.radius);
    out[0] = out[3] = round_left ? r : 0;
    out[1] = out[2] = round_right ? r : 0;
}

Color IconButton::content_icon_colour(const Theme& theme_, bool live, const PaintState& state) const {
    const bool selected = on && !toggles;
    const bool hot = (on && toggles) || (id != 0 && (id == state.hovered || id == state.pressed));
    return icon_colour(theme_, live, selected, hot);
}

namespace {

// The busy strip: the accent along the bottom edge, kept clear of the
// rounded corners. It shows whether or not the button can be pressed.
void draw_busy_strip(Canvas& canvas, const Theme& theme_, const Rect& rect) {
    const int32_t m = std::min(theme_.radius, rect.width() / 4), h = theme_.underline_height;
    canvas.fill_rect(Rect{rect.x0 + m, rect.y1 - h, rect.x1 - m, rect.y1}, float(h) * 0.5f, theme_.accent);
}

}  // namespace

void IconButton::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    ControlState s = control_state(*this, state);
    const bool live = is_live(*this, state);
    const bool latched = on && toggles;
    if (latched && s == ControlState::Normal) s = ControlState::Pressed;
    if (shows_label()) {
        canvas.fill_rect(rect, 0.5f * float(rect.height()),
                         by_state(s, theme_.control_pressed, theme_.control_hover, theme_.control_fill));
        const Color content = icon_colour(theme_, live, false, s == ControlState::Hovered || latched);
        int32_t x = rect.x0 + theme_.icon_button_inset;
        const bool with_icon = has_icon(icon);
        if (with_icon) {
            draw_icon_at(canvas, icon, x + (theme_.icon_slot - icon.width) / 2, rect.y0 + (rect.height() - icon.height) / 2,
                         content);
            x += theme_.icon_slot + theme_.icon_label_gap;
        }
        const Rect text_rect{x, rect.y0, rect.x1 - theme_.icon_button_inset, rect.y1};
        if (text_rect.width() > 0) {
            ClipScope clip(canvas, text_rect);
            add_text_run(output, canvas, text_rect, label, 3, with_icon ? 0 : 1, content, extra);
        }
        if (busy) draw_busy_strip(canvas, theme_, rect);
        return;
    }
    float radii[4];
    corner_radii(theme_, radii);
    if (accent_when_on && on && !toggles && live) {
        canvas.fill_rect_corners(rect, radii, by_state(s, theme_.accent_pressed, theme_.accent_hover, theme_.accent_fill));
        draw_icon_centred(canvas, icon, rect, theme_.on_accent);
        if (busy) draw_busy_strip(canvas, theme_, rect);
        return;
    }
    BackgroundStyle bg;
    std::copy(radii, radii + 4, bg.radii);
    bg.on = on;
    paint_control_background(canvas, theme_, rect, s, bg);
    if (has_icon(icon)) {
        const Color c = own_icon_colour && live ? icon_color
                        : accent_icon && live  ? theme_.accent
                                               : content_icon_colour(theme_, live, state);
        draw_icon_centred(canvas, icon, rect, c);
    } else {
        const int32_t side = theme_.icon_placeholder_size;
        const int32_t x = rect.x0 + (rect.width() - side) / 2, y = rect.y0 + (rect.height() - side) / 2;
        canvas.stroke_rect(Rect{x, y, x + side, y + side}, float(theme_.icon_placeholder_radius),
                           theme_.icon_placeholder_stroke, content_icon_colour(theme_, live, state));
    }
    if (busy) draw_busy_strip(canvas, theme_, rect);
    if (!live) return;
    if (underline) {
        const int32_t m = theme_.underline_inset, h = theme_.underline_height;
        canvas.fill_rect(Rect{rect.x0 + m, rect.y1 - m - h, rect.x1 - m, rect.y1 - m}, float(h) * 0.5f, theme_.underline);
    }
    if (dot) draw_dot(canvas, theme_, rect);
}

// Chip

int32_t Chip::height(const Theme& theme_, int32_t width) const {
    return fixed_height > 0 ? fixed_height : theme_.row_height;
}

void Chip::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    if (text.empty()) return;
    const int32_t top = int32_t((int64_t(rect.y0) + rect.y1) / 2) - pill_height / 2;
    const Rect pill{rect.x0, top, rect.x1, top + pill_height};
    canvas.fill_rect(pill, float(pill_height), fill);
    add_text_run(output, canvas, pill, text, 2, 1, text_colour, 0);
}

// Link

int32_t Link::height(const Theme& theme_, int32_t width) const {
    return fixed_height > 0 ? fixed_height : theme_.row_height;
}

void Link::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    if (text.empty()) return;
    Color c = theme_.text_disabled;
    if (is_live(*this, state))
        c = id != 0 && (id == state.hovered || id == state.pressed) ? theme_.accent_light : theme_.accent_alt;
    add_text_run(output, canvas, rect, text, 0, alignment, c, 0);
}

// ModeChip

int32_t ModeChip::label_width(const Theme& theme_) const { return tool_label_width(theme_, label); }

int32_t ModeChip::height(const Theme& theme_, int32_t width) const {
    return fixed_height > 0 ? fixed_height : theme_.control_size;
}

int32_t ModeChip::width(const Theme& theme_) const {
    if (compact) return theme_.control_size;
    int32_t w = theme_.icon_slot + 2 * theme_.icon_button_inset;
    if (!label.empty()) w += theme_.icon_label_gap + label_width(theme_);
    if (active) w += theme_.icon_label_gap + theme_.icon_slot;
    return w;
}

bool ModeChip::set_compact(bool flag) {
    const bool changed = compact != flag;
    compact = flag;
    return changed;
}

void ModeChip::layout(const Theme& theme_, const Rect& rect_) {
    layout_theme = &theme_;
    rect = rect_;
    if (!trailing) return;
    trailing->visible = active && !compact;
    if (!active) {
        trailing->rect = Rect{};
        return;
    }
    const int32_t top = rect_.y0 + (rect_.height() - theme_.icon_slot) / 2;
    trailing->layout(theme_, Rect{rect_.x1 - theme_.icon_button_inset - theme_.icon_slot, top,
                                  rect_.x1 - theme_.icon_button_inset, top + theme_.icon_slot});
}

void ModeChip::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    const bool live = is_live(*this, state);
    const bool hovered = id != 0 && id == state.hovered, pressed = id != 0 && id == state.pressed;
    Color pill;
    if (active)
        pill = pressed ? theme_.accent_pressed : hovered ? theme_.accent_hover : theme_.accent_fill;
    else
        pill = pressed || open ? theme_.control_pressed : hovered ? theme_.control_hover : theme_.control_fill;
    canvas.fill_rect(rect, 0.5f * float(rect.height()), pill);
    const Color content = active ? theme_.on_accent : icon_colour(theme_, live, false, hovered || open);
    const int32_t x = compact || label.empty() ? rect.x0 + (rect.width() - theme_.icon_slot) / 2
                                               : rect.x0 + theme_.icon_button_inset;
    draw_icon_at(canvas, icon, x + (theme_.icon_slot - icon.width) / 2, rect.y0 + (rect.height() - icon.height) / 2,
                 content);
    if (compact) {
        if (dot && !active) draw_dot(canvas, theme_, rect);
        return;
    }
    const Rect text_rect{x + theme_.icon_slot + theme_.icon_label_gap, rect.y0,
                         rect.x1 - theme_.icon_button_inset - (active ? theme_.icon_slot + theme_.icon_label_gap : 0),
                         rect.y1};
    if (!label.empty() && text_rect.width() > 0) {
        ClipScope clip(canvas, text_rect);
        add_text_run(output, canvas, text_rect, label, 3, 0, content, 0);
    }
    if (dot && !active) draw_dot(canvas, theme_, rect);
    paint_children(*this, canvas, theme_, state, output);
}

}  // namespace tarnwick::ui
