/*
 * Maps a float between minimum and maximum to a knob on a horizontal track and back, for pointer,
 * step and typed input. Painting and input both get their geometry from track_rect, so the knob is
 * drawn where a press would put it. on_press decides whether a press belongs to the value box, and
 * on_drag obeys that until the next press. Typed characters gather in edit, and commit_typed turns
 * them into value on Enter or blur. A mark remembers a value to go back to, and the tree functions
 * at the end mark or revert whole widget trees.
 */
#include "tarnwick/ui/slider.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/number_text.h"
#include "tarnwick/ui/text_field.h"

namespace tarnwick::ui {

namespace {

// The character the value box takes for a typed one, or 0 when refused.
char16_t accepted(char16_t ch) {
    if (ch < 0x20) return 0;
    // The comma is turned into a point before the test below, so "0,5" and "0.5" gather the same
    // text.
    if (ch == u',') ch = u'.';
    if (ch == u'+' || ch == u'-' || ch == u'.' || (ch >= u'0' && ch <= u'9')) return ch;
    return 0;
}

// A NaN on either side never counts as the same, so a NaN value reads as changed even when the
// mark is NaN too.
bool same_number(float a, float b) { return !std::isnan(a) && !std::isnan(b) && a == b; }

int32_t clamp_to_int(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

int32_t Slider::height(const Theme& theme_, int32_t) const { return fixed_height > 0 ? fixed_height : theme_.row_height; }

// Cuts the track out of the row, leaving label_width on the left and value_width on the right. The
// margin b adds the pressed knob's radius and half a gap on both sides, so a knob at either end
// keeps off the label and the value. A row from 0 to 300 with label 80, value 50 and b 10 gives a
// track from 90 to 240. A narrow row can put x1 left of x0, so callers must allow for that.
Rect Slider::track_with(const Theme& theme_, int32_t t) const {
    const int64_t b = theme_.knob_radius_pressed + theme_.control_gap / 2;
    const int32_t x0 = clamp_to_int(int64_t(rect.x0) + label_width + b);
    const int32_t x1 = clamp_to_int(int64_t(rect.x1) - value_width - b);
    const int32_t y0 = clamp_to_int((int64_t(rect.y0) + rect.y1) / 2 - t / 2);
    return Rect{x0, y0, x1, clamp_to_int(int64_t(y0) + t)};
}

Rect Slider::track_rect(const Theme& theme_) const { return track_with(theme_, theme_.slider_track_thickness); }
Rect GradientSlider::track_rect(const Theme& theme_) const {
    return track_with(theme_, theme_.gradient_track_thickness);
}

int32_t Slider::x_for_value(const Theme& theme_, float v) const {
    const Rect t = track_rect(theme_);
    // Spans are taken in double: the range of an unbounded slider (lowest
    // to largest float) overflows a float.
    float f = 0;
    // The custom mapping counts only when both directions are set. set_from_pointer makes the same
    // test, which keeps the two methods inverse to each other.
    if (to_track && from_track)
        f = to_track(v);
    else if (double(maximum) - minimum > 0)
        f = float((double(v) - minimum) / (double(maximum) - minimum));
    // std::clamp would let a NaN through to lround, so a fraction that is not finite puts the knob
    // at the left end.
    if (!std::isfinite(f)) f = 0;
    f = std::clamp(f, 0.0f, 1.0f);
    // Rounds to the nearest pixel: on a track from 90 to 240, f = 0.25 gives 90 + 37.5, drawn at
    // 128.
    return clamp_to_int(int64_t(t.x0) + std::lround(double(float(int64_t(t.x1) - t.x0) * f)));
}

void Slider::set_from_pointer(const Theme& theme_, int32_t x) {
    const Rect t = track_rect(theme_);
    const int64_t w = int64_t(t.x1) - t.x0;
    // A track without width has no position to read, and the division below needs w above zero, so
    // the value stays.
    if (w <= 0) return;
    const float f = std::clamp(float(double(int64_t(x) - t.x0) / double(w)), 0.0f, 1.0f);
    const double v = to_track && from_track ? double(from_track(f)) : minimum + (double(maximum) - minimum) * f;
    // A NaN from from_track would fail both comparisons below and be stored as the value.
    if (!std::isfinite(v)) return;
    value = v < minimum ? minimum : v > maximum ? maximum : float(v);
}

// Only x is tested, with the right edge excluded. A slider that takes no focus has no box, so
// presses there move the knob.
bool Slider::in_value_box(int32_t x) const {
    return takes_focus() && int64_t(x) >= int64_t(rect.x1) - value_width && x < rect.x1;
}

void Slider::on_press(int32_t x, int32_t) {
    // A press in the box of an editable slider is there to type a value: the
    // root has focused the box, and the value stays as it was.
    press_in_box = in_value_box(x);
    if (layout_theme && !press_in_box) set_from_pointer(*layout_theme, x);
}

// The flag from the press holds for the whole drag. A drag begun in the box leaves the value alone
// even over the track, and one begun on the track goes on over the box.
void Slider::on_drag(int32_t x, int32_t) {
    if (layout_theme && !press_in_box) set_from_pointer(*layout_theme, x);
}

// delta is a distance along the track in pixels: on a 150 pixel track for 0 to 1, a delta of 15
// adds 0.1. The result tells whether the stored float changed, so a step against an end returns
// false.
bool Slider::step(float delta) {
    if (!can_step() || delta == 0 || !(maximum > minimum)) return false;
    // Lets a step work before the first layout. It must live as long as th, which may refer to it.
    const Theme fallback;
    const Theme& th = layout_theme ? *layout_theme : fallback;
    const Rect t = track_rect(th);
    const float w = float(std::max<int64_t>(1, int64_t(t.x1) - t.x0));
    double v;
    if (to_track && from_track)
        v = from_track(std::clamp(to_track(value) + delta / w, 0.0f, 1.0f));
    else
        v = value + (double(maximum) - minimum) * delta / w;
    const float old = value;
    value = v < minimum ? minimum : v > maximum ? maximum : float(v);
    return !same_number(value, old);
}

// NaN stands for "no limit of its own" and falls back to the slider's limit. A typed range may be
// wider than the track, in which case x_for_value holds the knob at the end.
float Slider::typed_min() const { return std::isnan(typed_minimum) ? minimum : typed_minimum; }
float Slider::typed_max() const { return std::isnan(typed_maximum) ? maximum : typed_maximum; }

// The box starts empty while paint goes on showing the formatted value. fresh means that nothing
// has been typed since focus.
void Slider::on_focus() {
    edit.set_text(u"");
    fresh = true;
}

bool Slider::on_blur() {
    const bool was_fresh = fresh;
    fresh = false;
    // Leaving an untouched box commits nothing.
    if (was_fresh) return false;
    return commit_typed();
}

bool Slider::on_char(char16_t ch) {
    const char16_t c = accepted(ch);
    // A refused character returns before fresh is cleared, so a stray letter does not count as
    // typing.
    if (c == 0) return false;
    if (fresh) {
        edit.set_text(u"");
        fresh = false;
    }
    return edit.insert_char(c, max_chars);
}

bool Slider::paste(std::u16string_view s) {
    std::u16string kept;
    // Characters are filtered one by one and the rest joined: "1 234,5" is inserted as "1234.5".
    for (char16_t ch : s)
        if (const char16_t c = accepted(ch)) kept.push_back(c);
    if (kept.empty()) return false;
    if (fresh) {
        edit.set_text(u"");
        fresh = false;
    }
    return edit.insert(kept, max_chars);
}

bool Slider::on_key(Key key, uint16_t mods) {
    const bool ctrl = (mods & kModCtrl) != 0;
    // While fresh there is no text to edit, so editing keys are ignored. Backspace only ends the
    // fresh state, and Escape and Enter go on to their cases below.
    if (fresh) {
        if (key == Key::Backspace) {
            fresh = false;
            return false;
        }
        if (key != Key::Escape && key != Key::Enter) return false;
    }
    switch (key) {
    case Key::Escape:
        fresh = false;
        if (edit.text.empty()) return false;
        edit.set_text(u"");
        return true;
    case Key::Enter: {
        const bool was_fresh = fresh;
        fresh = false;
        if (was_fresh || edit.text.empty()) {
            edit.set_text(u"");
            return false;
        }
        // The result is not needed: even if the value stays, the box goes from typed text back to
        // the value, so Enter reports a change.
        commit_typed();
        edit.set_text(u"");
        return true;
    }
    case Key::Backspace: return edit.backspace(ctrl);
    case Key::Delete: return edit.delete_forward(ctrl);
    case Key::Left: return edit.left(mods);
    case Key::Right: return edit.right(mods);
    case Key::Home: return edit.home(mods);
    case Key::End: return edit.end(mods);
    case Key::SelectAll: edit.select_all(); return true;
    case Key::Cut: return edit.delete_selection();
    default: return false;
    }
}

// Clears the box before parsing, so text that is no number is dropped and the old value shows
// again. A number outside the typed limits is pulled to the nearer one: 150 with a limit of 100
// stores 100.
bool Slider::commit_typed() {
    if (edit.text.empty()) return false;
    const std::u16string copy = edit.text;
    edit.set_text(u"");
    const std::optional<double> parsed = read_decimal(copy);
    // Numbers beyond the float range are refused here, ahead of the narrowing cast.
    if (!parsed || std::fabs(*parsed) > double(std::numeric_limits<float>::max())) return false;
    float v = float(*parsed);
    if (v > typed_max())
        v = typed_max();
    else if (v < typed_min())
        v = typed_min();
    if (same_number(v, value)) return false;
    value = v;
    typed = true;
    return true;
}

void Slider::mark_value() {
    mark = value;
    marked = true;
}

// Without a mark the value counts as unchanged, so no tick is painted.
bool Slider::unchanged_since_mark() const { return !marked || same_number(value, mark); }

bool Slider::revert_to_mark() {
    if (!marked || same_number(value, mark)) return false;
    value = mark;
    return true;
}

// Compares the two centres in pixels, so nearness depends on the track width and not on the
// difference in value.
bool Slider::mark_near_knob(const Theme& theme_) const {
    if (!marked) return false;
    return std::llabs(int64_t(x_for_value(theme_, mark)) - knob_x(theme_)) <= theme_.knob_radius;
}

Rect Slider::mark_rect(const Theme& theme_) const {
    if (!marked) return Rect{};
    const Rect t = track_rect(theme_);
    const int32_t mx = x_for_value(theme_, mark);
    const bool near = mark_near_knob(theme_);
    const int32_t w = near ? theme_.mark_tick_near_width : theme_.mark_tick_width;
    const int32_t h = near ? theme_.mark_tick_near_height : theme_.mark_tick_height;
    const int64_t left = int64_t(mx) - w / 2;
    return Rect{clamp_to_int(left), clamp_to_int(int64_t(t.y0) - h), clamp_to_int(left + w),
                clamp_to_int(int64_t(t.y1) + h)};
}

Rect Slider::value_box_rect(const Theme& theme_) const {
    const int32_t c = clamp_to_int((int64_t(rect.y0) + rect.y1) / 2 - theme_.field_height / 2);
    return Rect{clamp_to_int(int64_t(rect.x1) - value_width), c, rect.x1, clamp_to_int(int64_t(c) + theme_.field_height)};
}

// Shared by both paint methods, which call it after drawing the track so that the knob lies on
// top. The tick follows the knob and changes size and colour when the two meet.
void Slider::paint_knob_mark_caption(Canvas& canvas, const Theme& theme_, const PaintState& state,
                                     PaintOutput& output) const {
    const bool live = is_live(*this, state);
    const ControlState s = control_state(*this, state);
    const Rect t = track_rect(theme_);
    const int32_t r = s == ControlState::Pressed   ? theme_.knob_radius_pressed
                      : s == ControlState::Hovered ? theme_.knob_radius_hover
                                                   : theme_.knob_radius;
    const int32_t tx = knob_x(theme_);
    const int32_t cy = int32_t((int64_t(t.y0) + t.y1) / 2);
    canvas.fill_circle(tx, cy, float(r + 1), faded(theme_.knob_shadow, live));
    canvas.fill_circle(tx, cy, float(r), faded(theme_.knob, live));
    if (!unchanged_since_mark()) {
        const Rect m = mark_rect(theme_);
        if (!m.empty()) canvas.fill_rect(m, 0, faded(mark_near_knob(theme_) ? theme_.dark_fill : theme_.soft_mark, live));
    }
    if (!label.empty())
        add_text_run(output, canvas, {rect.x0, rect.y0, clamp_to_int(int64_t(rect.x0) + label_width), rect.y1}, label,
                     0, 0, live ? theme_.text_muted : theme_.text_disabled, 0);
}

void Slider::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    const bool live = is_live(*this, state);
    const Rect t = track_rect(theme_);
    const float radius = float(theme_.slider_track_radius);
    canvas.fill_rect(t, radius, faded(theme_.track, live));
    const int32_t tx = knob_x(theme_);
    if (tx > t.x0) canvas.fill_rect({t.x0, t.y0, tx, t.y1}, radius, greyed(fill_colour, live));
    paint_knob_mark_caption(canvas, theme_, state, output);
    const Rect box{clamp_to_int(int64_t(rect.x1) - value_width), rect.y0, rect.x1, rect.y1};
    if (live && id != 0 && state.focused == id && editable) {
        TextBox tb;
        tb.rect = value_box_rect(theme_);
        // Until something is typed the focused box shows the current value, also after Backspace
        // has emptied it.
        tb.text = edit.text.empty() && format ? format(value) : edit.text;
        tb.edit = shows_caret() ? &edit : nullptr;
        tb.align = 2;
        tb.focused = true;
        tb.caret_on = state.active != 0;
        tb.live = true;
        tb.color = theme_.text;
        tb.scroll = &scroll_x;
        paint_text_box(canvas, theme_, output, tb);
    } else if (format) {
        add_text_run(output, canvas, box, format(value), 1, 2, live ? theme_.text : theme_.text_disabled, 0);
    }
}

void GradientSlider::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    const bool live = is_live(*this, state);
    const Rect t = track_rect(theme_);
    const float rho = float(theme_.gradient_track_radius);
    if (gradient)
        canvas.fill_gradient(t, rho, [&](float f) { return greyed(gradient(f), live); });
    else
        canvas.fill_rect(t, rho, faded(theme_.track, live));
    canvas.stroke_rect(t, rho, 1.0f, faded(theme_.card_border, live));
    paint_knob_mark_caption(canvas, theme_, state, output);
    if (format)
        add_text_run(output, canvas, {clamp_to_int(int64_t(rect.x1) - value_width), rect.y0, rect.x1, rect.y1},
                     format(value), 1, 2, live ? theme_.text : theme_.text_disabled, 0);
}

void mark_all(Widget* widget) {
    if (!widget) return;
    widget->mark_value();
    for (auto& child : widget->children) mark_all(child.get());
}

namespace {

Widget* resettable_at(Widget* w, int32_t x, int32_t y) {
    // A hidden or disabled widget, or one the point misses, rules out its whole subtree.
    if (!w || !w->visible || !w->enabled || !w->rect.contains(x, y)) return nullptr;
    // Children are searched from last to first, so the later one wins where two overlap. The
    // parent is taken only when no child fits.
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
        if (Widget* found = resettable_at(it->get(), x, y)) return found;
    return w->can_reset() ? w : nullptr;
}

bool revert_tree(Widget* w) {
    bool any = w->revert_to_mark();
    // The recursive call stands left of ||. The other way round, the first reverted child would
    // keep its later siblings from being visited.
    for (auto& child : w->children) any = revert_tree(child.get()) || any;
    return any;
}

}  // namespace

// The ui:: is needed, since a plain mark_all would find this member.
void WidgetRoot::mark_all() { ui::mark_all(root.get()); }

bool WidgetRoot::revert_at(int32_t x, int32_t y) {
    Widget* w = resettable_at(root.get(), x, y);
    if (!w || !w->revert_to_mark()) return false;
    // The press ends only after a real revert. A miss or an unchanged widget leaves it running.
    pressed_id = 0;
    return true;
}

bool WidgetRoot::revert_all() { return root ? revert_tree(root.get()) : false; }

}  // namespace tarnwick::ui
