#include "tarnwick/ui/text_field.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/number_text.h"

namespace tarnwick::ui {

namespace {

int32_t width_of(std::u16string_view text) { return measure_text(1, text); }

int32_t prefix_width(std::u16string_view text, uint64_t n) {
    return width_of(text.substr(0, size_t(std::min<uint64_t>(n, text.size()))));
}


}  // namespace

Rect field_inner_rect(const Theme& theme, const Rect& r) {
    return Rect{r.x0 + theme.field_pad_x, r.y0 + theme.field_pad_y, r.x1 - theme.field_pad_x, r.y1 - theme.field_pad_y};
}

int32_t text_origin_x(const Rect& rect, std::u16string_view text, int32_t align, int32_t scroll) {
    const int32_t w = width_of(text);
    if (int64_t(w) > int64_t(rect.x1) - rect.x0) return saturate_to_int(double(rect.x0) - scroll);
    return align == 2 ? rect.x1 - w : rect.x0;
}

int32_t caret_x(const Rect& rect, std::u16string_view text, uint64_t index, int32_t align, int32_t scroll) {
    return saturate_to_int(double(text_origin_x(rect, text, align, scroll)) + prefix_width(text, index));
}

uint64_t index_at_x(const Rect& rect, std::u16string_view text, int32_t align, int32_t scroll, int32_t x) {
    const int64_t o = text_origin_x(rect, text, align, scroll);
    int64_t best = std::llabs(o - x);
    uint64_t index = 0;
    for (uint64_t i = 1; i <= text.size(); ++i) {
        const int64_t d = std::llabs(o + prefix_width(text, i) - x);
        if (d < best) {
            best = d;
            index = i;
        }
    }
    return index;
}

void keep_caret_visible(const Rect& rect, std::u16string_view text, uint64_t caret, int32_t& scroll) {
    const int64_t width = int64_t(rect.x1) - rect.x0;
    const int64_t over = int64_t(width_of(text)) - width;
    if (over <= 0) {
        scroll = 0;
        return;
    }
    const int64_t c = prefix_width(text, caret);
    int64_t s = scroll;
    if (c - s < 0)
        s = c;
    else if (c - s > width)
        s = c - width;
    scroll = int32_t(std::clamp<int64_t>(s, 0, over));
}

void paint_text_box(Canvas& canvas, const Theme& theme, PaintOutput& output, const TextBox& box) {
    Rect i = field_inner_rect(theme, box.rect);
    i.x1 = std::max(i.x0, i.x1 - box.reserve_right);
    const float radius = float(theme.field_radius);
    canvas.fill_rect(box.rect, radius, faded(box.focused ? theme.field_fill_focused : theme.field_fill, box.live));
    if (box.focused)
        canvas.stroke_rect(box.rect, radius, theme.field_border_width_focused, theme.field_border_focused);
    else
        canvas.stroke_rect(box.rect, radius, theme.field_border_width,
                           faded(box.hovered ? theme.control_hover : theme.field_border, box.live));
    if (box.scroll && box.edit) keep_caret_visible(i, box.text, box.edit->caret, *box.scroll);
    const int32_t scroll = box.scroll ? *box.scroll : 0;
    const int32_t o = text_origin_x(i, box.text, box.align, scroll);
    if (box.edit && box.edit->has_selection()) {
        const uint64_t a = std::min(box.edit->caret, box.edit->anchor), b = std::max(box.edit->caret, box.edit->anchor);
        const int32_t xa = saturate_to_int(double(o) + prefix_width(box.text, a));
        const int32_t xb = saturate_to_int(double(o) + prefix_width(box.text, b));
        const Rect sel{std::max(i.x0, xa), i.y0, std::min(xb, i.x1), i.y1};
        if (!sel.empty()) canvas.fill_rect(sel, 0, theme.text_selection);
    }
    {
        ClipScope clip(canvas, i);
        if (!box.text.empty()) {
            TextRun run;
            run.x0 = o;
            run.y0 = box.rect.y0;
            run.x1 = saturate_to_int(double(o) + width_of(box.text));
            run.y1 = box.rect.y1;
            run.text = box.text;
            run.style = 1;
            run.align = 0;
            run.color = box.color;
            run.clip = canvas.clip;
            run.raw = 1;
            output.runs.push_back(std::move(run));
        } else if (!box.placeholder.empty() && !box.focused) {
            add_text_run(output, canvas, i, box.placeholder, 1, box.align, theme.text_disabled, 0);
        }
    }
    if (box.focused && box.caret_on) {
        const uint64_t n = box.edit ? box.edit->caret : box.text.size();
        const int32_t hi = std::max(i.x0, i.x1 - theme.caret_width);
        const int32_t x = std::clamp(caret_x(i, box.text, n, box.align, scroll), i.x0, hi);
        canvas.fill_rect({x, box.rect.y0 + theme.field_pad_y, x + theme.caret_width, box.rect.y1 - theme.field_pad_y},
                         float(theme.caret_width) * 0.5f, theme.caret);
    }
}

int32_t TextField::height(const Theme& theme_, int32_t) const {
    return fixed_height > 0 ? fixed_height : theme_.row_height;
}

void TextField::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    const bool live = enabled && state.enabled;
    const bool focused = live && id != 0 && id == state.focused;
    const bool hovered = live && id != 0 && (id == state.hovered || id == state.pressed);
    TextBox box;
    box.rect = box_rect(theme_);
    box.text = shown_text();
    if (masked) box.text.assign(box.text.size(), u'\u2022');
    box.edit = focused ? &edit : nullptr;
    box.placeholder = placeholder;
    box.align = align;
    box.focused = focused;
    box.caret_on = state.active != 0;
    box.live = live;
    box.hovered = hovered;
    box.color = live ? theme_.text : theme_.text_disabled;
    box.scroll = &scroll_x;
    box.reserve_right = reserve_right;
    paint_text_box(canvas, theme_, output, box);
    if (!label.empty())
        add_text_run(output, canvas, {rect.x0, rect.y0, saturate_to_int(double(rect.x0) + label_width), rect.y1}, label,
                     0, 0, live ? theme_.text_muted : theme_.text_disabled, 0);
}

void TextField::on_focus() {
    edit.set_text(text);
    edit.select_all();
    fresh = true;
    editing = true;
    keep_first_press = true;
    scroll_x = 0;
}

bool TextField::on_blur() {
    fresh = editing = keep_first_press = false;
    return commit();
}

bool TextField::on_char(char16_t ch) {
    if (ch < 0x20 || ch == 0x7F) return false;
    if (filter && !filter(ch)) return false;
    fresh = false;
    return edit.insert_char(ch, max_chars);
}

bool TextField::on_key(Key key, uint16_t mods) {
    const bool ctrl = (mods & kModCtrl) != 0;
    switch (key) {
    case Key::Backspace: fresh = false; return edit.backspace(ctrl);
    case Key::Delete: fresh = false; return edit.delete_forward(ctrl);
    case Key::Enter:
        fresh = false;
        commit();
        edit.set_text(text);
        return true;
    case Key::Escape:
        fresh = false;
        if (edit.text == text) return false;
        edit.set_text(text);
        return true;
    case Key::Left: fresh = false; return edit.left(mods);
    case Key::Right: fresh = false; return edit.right(mods);
    case Key::Home: fresh = false; return edit.home(mods);
    case Key::End: fresh = false; return edit.end(mods);
    case Key::SelectAll:
        fresh = false;
        edit.select_all();
        return true;
    case Key::Cut: fresh = false; return edit.delete_selection();
    default: return false;
    }
}

bool TextField::paste(std::u16string_view s) {
    std::u16string kept;
    for (char16_t c : s)
        if (c >= 0x20 && c != 0x7F && (!filter || filter(c))) kept.push_back(c);
    if (kept.empty()) return false;
    fresh = false;
    return edit.insert(kept, max_chars);
}

bool TextField::can_step() const { return enabled && step_size != 0 && !shown_text().empty(); }

bool TextField::step(float delta) {
    if (!can_step() || delta == 0) return false;
    const std::optional<double> v = read_decimal(shown_text());
    if (!v) return false;
    const int32_t n = std::clamp(decimals, 0, 6);
    const double q = std::pow(10.0, -n);
    const double t = std::clamp(double(step_size) * double(delta) + (*v + step_remainder), double(minimum),
                                double(maximum));
    double r = q * std::round(t / q);
    if (!std::isfinite(r)) return false;
    step_remainder = t - r;
    if (r == 0) r = 0.0;
    const std::u16string s = format_fixed(r, n);
    if (s == text) return false;
    set_text(s);
    changed = true;
    return true;
}

void TextField::on_press(int32_t x, int32_t) {
    if (!layout_theme) return;
    press_x = x;
    if (fresh && keep_first_press) {
        keep_first_press = false;
        return;
    }
    fresh = false;
    keep_caret_visible(*layout_theme);
    edit.move_caret(index_at(*layout_theme, x), false);
}

void TextField::on_drag(int32_t x, int32_t) {
    if (!layout_theme) return;
    keep_caret_visible(*layout_theme);
    if (fresh) {
        fresh = false;
        edit.move_caret(index_at(*layout_theme, press_x), false);
    }
    edit.move_caret(index_at(*layout_theme, x), true);
}

bool TextField::commit() {
    if (edit.text == text) return false;
    if (validate && !validate(edit.text)) {
        edit.set_text(text);
        return false;
    }
    text = edit.text;
    changed = true;
    return true;
}

void TextField::set_text(std::u16string_view s) {
    text = s;
    edit.set_text(s);
    scroll_x = 0;
}

Rect TextField::box_rect(const Theme& theme_) const {
    const int64_t left = int64_t(rect.x0) + label_width;
    int64_t x0 = left;
    if (box_width > 0) x0 = std::max<int64_t>(int64_t(rect.x1) - box_width, left);
    const int32_t widget_h = rect.y1 - rect.y0;
    const int32_t h = widget_h >= 1 && widget_h <= theme_.field_height - 1 ? widget_h : theme_.field_height;
    const int32_t m = int32_t((int64_t(rect.y0) + rect.y1) / 2);
    const int32_t y0 = m - h / 2;
    return Rect{int32_t(std::clamp<int64_t>(x0, INT32_MIN, INT32_MAX)), y0, rect.x1, y0 + h};
}

Rect TextField::text_rect(const Theme& theme_) const {
    Rect r = field_inner_rect(theme_, box_rect(theme_));
    r.x1 = std::max(r.x0, r.x1 - reserve_right);
    return r;
}

uint64_t TextField::index_at(const Theme& theme_, int32_t x) const {
    return index_at_x(text_rect(theme_), shown_text(), align, scroll_x, x);
}

void TextField::keep_caret_visible(const Theme& theme_) {
    ui::keep_caret_visible(text_rect(theme_), shown_text(), edit.caret, scroll_x);
}

bool TextField::take_changed() {
    const bool c = changed;
    changed = false;
    return c;
}

int32_t steppable_at(Widget* root, int32_t x, int32_t y) {
    Widget* hit = widget_at(root, x, y);
    return hit && hit->id != 0 && hit->can_step() ? hit->id : 0;
}

bool step_widget(Widget* root, int32_t id, float delta) {
    if (id == 0) return false;
    Widget* w = find_widget(root, id);
    return w && w->can_step() ? w->step(delta) : false;
}

}  // namespace tarnwick::ui
