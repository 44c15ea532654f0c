/*
 * Runs a tree of widgets: it lays the tree out, paints it, finds the widget under a point, and
 * routes mouse, key and scroll input. WidgetRoot holds the hovered, pressed and focused widgets as
 * ids rather than pointers and looks them up again through find_widget, so an id whose widget has
 * gone simply finds nothing. Hit tests and control listing read the rects that layout stores, so
 * layout has to come before input. Two read-only walks report on the tree, one hashing its visible
 * state and one listing its controls. PopupState separately decides when an open popup closes.
 */
#include "tarnwick/ui/widget.h"

#include <algorithm>
#include <bit>

#include "tarnwick/ui/colour_picker.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/grid.h"
#include "tarnwick/ui/layout.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/text_area.h"
#include "tarnwick/ui/text_field.h"
#include "tarnwick/ui/tiles.h"
#include "tarnwick/ui/toolbar.h"

namespace tarnwick::ui {

namespace {

WidgetHost* g_host = nullptr;

// Restores a canvas clip on every way out of a scope.
struct ClipGuard {
    // Held by reference, so the canvas must outlive the guard.
    Canvas& canvas;
    Rect saved;
    ~ClipGuard() { canvas.clip = saved; }
};

// FNV-1a over 64 bits: xor first, then multiply. The caller supplies the starting value, and the
// result depends on the order in which values are fed in.
struct Fnv {
    uint64_t h;
    void byte(uint8_t b) {
        h ^= b;
        h *= 0x100000001B3ull;
    }
    void u32(uint32_t v) {
        // Lowest byte first, so 0x01020304 goes in as 04, 03, 02, 01 whatever the machine's byte
        // order.
        for (int i = 0; i < 4; ++i) byte(uint8_t(v >> (8 * i)));
    }
    void pointer(const void* p) {
        const uint64_t v = uint64_t(reinterpret_cast<uintptr_t>(p));
        u32(uint32_t(v));
        u32(uint32_t(v >> 32));
    }
    void text(const std::u16string& s) {
        for (char16_t c : s) {
            byte(uint8_t(c));
            byte(uint8_t(c >> 8));
        }
    }
};

void hash_widget(const Widget& w, int32_t skip_id, Fnv& f) {
    // Leaves out the widget and its whole subtree, so changes inside it do not alter the hash. A
    // skip_id of 0 skips nothing, since 0 stands for "no id".
    if (skip_id != 0 && w.id == skip_id) return;
    f.byte(w.visible);
    f.byte(w.enabled);
    if (auto* label = dynamic_cast<const Label*>(&w)) f.text(label->text);
    if (auto* button = dynamic_cast<const Button*>(&w)) f.byte(button->on);
    // The raw bits are hashed, so even the smallest change of value counts.
    if (auto* slider = dynamic_cast<const Slider*>(&w)) f.u32(std::bit_cast<uint32_t>(slider->value));
    if (auto* toggle = dynamic_cast<const Toggle*>(&w)) f.byte(toggle->on);
    if (auto* stepper = dynamic_cast<const Stepper*>(&w)) f.u32(uint32_t(stepper->value));
    // A masked field adds what it shows, its length in bullets: the hash is
    // handed out as the panel's fingerprint, and a secret must not be
    // recoverable from it.
    if (auto* field = dynamic_cast<const TextField*>(&w)) {
        if (field->masked)
            f.u32(uint32_t(field->text.size()));
        else
            f.text(field->text);
    }
    if (auto* grid = dynamic_cast<const Grid*>(&w)) f.u32(uint32_t(grid->selected_id));
    // What prose, icon buttons, tiles, colour pickers and text areas show.
    if (auto* prose = dynamic_cast<const Prose*>(&w)) f.text(prose->text);
    if (auto* icon = dynamic_cast<const IconButton*>(&w)) {
        f.byte(icon->on);
        f.byte(icon->dot);
        // Hashes the address of the pixels, not their content: new pixels in the same buffer leave
        // the hash unchanged, and the value can differ from one run to the next.
        f.pointer(icon->icon.pixels);
        f.text(icon->label);
    }
    if (auto* tile = dynamic_cast<const Tile*>(&w)) {
        f.pointer(tile->picture.pixels);
        f.pointer(tile->icon.pixels);
        f.pointer(tile->badge.pixels);
        f.text(tile->caption);
    }
    if (auto* picker = dynamic_cast<const ColorPicker*>(&w)) {
        for (float c : picker->colour) f.u32(std::bit_cast<uint32_t>(c));
        f.u32(uint32_t(picker->mode));
    }
    if (auto* area = dynamic_cast<const TextArea*>(&w)) f.text(area->shown_text());
    for (const auto& child : w.children) hash_widget(*child, skip_id, f);
}

// The control kinds this toolkit lists: buttons, icon buttons, links,
// toggles, sliders, steppers, text fields, tiles and segmented bars.
void collect(const Widget& w, bool enabled, int32_t selected, int32_t focused, const Rect& clip,
             std::vector<ControlInfo>& out) {
    if (!w.visible) return;
    const Rect part = intersect(w.rect, clip);
    // A widget clipped away entirely is dropped with its subtree. One whose own rect is empty goes
    // on, because its children may still have visible rects.
    if (!w.rect.empty() && part.empty()) return;
    // Disabling a widget disables everything below it, whatever the children's own flags say.
    const bool live = enabled && w.enabled;
    const auto* button = dynamic_cast<const Button*>(&w);
    const auto* icon_button = dynamic_cast<const IconButton*>(&w);
    const auto* link = dynamic_cast<const Link*>(&w);
    const auto* toggle = dynamic_cast<const Toggle*>(&w);
    const auto* slider = dynamic_cast<const Slider*>(&w);
    const auto* stepper = dynamic_cast<const Stepper*>(&w);
    const auto* field = dynamic_cast<const TextField*>(&w);
    const auto* tile = dynamic_cast<const Tile*>(&w);
    const bool segmented = dynamic_cast<const Segmented*>(&w) != nullptr;
    const bool known = button || icon_button || link || toggle || slider || stepper || field || tile || segmented;
    // A known control is listed even when disabled, with enabled set to false. Other widgets are
    // listed only if interactive, and a Card never is, though its children are still visited.
    if (w.id != 0 && !w.rect.empty() && !dynamic_cast<const Card*>(&w) && (w.interactive() || !live) &&
        (known || w.interactive())) {
        ControlInfo info;
        info.id = w.id;
        info.rect = part;
        info.enabled = live;
        // Three ways to be active: being the selection of the nearest enclosing grid, being a
        // toggling button that is on, or being the focused text field. The id is non-zero here, so
        // a selection of 0 matches nothing.
        info.active = w.id == selected || (button && button->toggles && button->on) || (field && w.id == focused);
        info.toggles = toggle || (icon_button && icon_button->toggles);
        info.passive = !known && w.children.empty();
        if (button) info.label = button->text;
        if (link) info.label = link->text;
        if (tile) info.label = tile->caption;
        // These assignments run in order and a later match overwrites an earlier one, so moving
        // them can change the label of a type that matches several casts.
        if (icon_button && icon_button->tooltip()) info.label = *icon_button->tooltip();
        if (toggle) info.label = toggle->label;
        if (slider) info.label = slider->label;
        if (stepper) info.label = stepper->label;
        if (field) info.label = field->label.empty() ? field->placeholder : field->label;
        // A laid-out slider or stepper reports its value track.
        if (slider && w.layout_theme) {
            // Replaces the clipped rect with the track as the slider computes it, which is not cut
            // to the visible part.
            info.rect = slider->track_rect(*w.layout_theme);
            info.ranged = true;
        }
        if (stepper && w.layout_theme) {
            // The value area lies between the right edge of part 1 and the left edge of part 2,
            // over the widget's full height.
            info.rect = Rect{stepper->part_rect(*w.layout_theme, 1).x1, w.rect.y0, stepper->part_rect(*w.layout_theme, 2).x0, w.rect.y1};
            info.ranged = true;
        }
        out.push_back(std::move(info));
    }
    // Without clipping, children are tested against the ancestors' clip, so a child reaching
    // outside this widget is still listed.
    const Rect inner = w.clips_children() ? part : clip;
    const auto* grid = dynamic_cast<const Grid*>(&w);
    // A grid's selection reaches all its descendants until a nested grid replaces it.
    const int32_t child_selected = grid ? grid->selected_id : selected;
    for (const auto& child : w.children) collect(*child, live, child_selected, focused, inner, out);
}

}  // namespace

// Keeps a bare pointer without taking ownership, so the host must stay alive while it is set.
// WidgetRoot::key falls back to it when the root has no host of its own.
void set_widget_host(WidgetHost* host) { g_host = host; }
WidgetHost* widget_host() { return g_host; }

Widget::~Widget() {
    for (auto& child : children) child.reset();
}

// The tallest visible child decides, not the sum, because the base layout gives every child the
// same rect: children of 20 and 35 make 35. A positive fixed_height overrides this, and no visible
// children gives 0.
int32_t Widget::height(const Theme& theme, int32_t width) const {
    if (fixed_height > 0) return fixed_height;
    int32_t tallest = 0;
    for (const auto& child : children)
        if (child->visible) tallest = std::max(tallest, child->height(theme, width));
    return tallest;
}

void Widget::layout(const Theme& theme_, const Rect& rect_) {
    // Only the address is kept, and collect reads it later, so the theme must outlive its use by
    // this widget. A null layout_theme there means the widget has not been laid out.
    layout_theme = &theme_;
    rect = rect_;
    for (auto& child : children) child->layout(theme_, rect_);
}

void Widget::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    paint_children(*this, canvas, theme_, state, output);
}

void Widget::corner_radii(const Theme& theme_, float out[4]) const {
    std::fill(out, out + 4, float(theme_.radius));
}

const std::u16string* Widget::tooltip_at(int32_t x, int32_t y, Rect& anchor) const {
    // The anchor is written even when there is no tooltip to return.
    anchor = rect;
    return tooltip();
}

void Widget::clear_children() { children.clear(); }

// Depth first, parent before children, so with duplicate ids the first in tree order wins. Id 0
// never matches, which lets callers pass an unset id or a null root directly.
Widget* find_widget(Widget* widget, int32_t id) {
    if (!widget || id == 0) return nullptr;
    if (widget->id == id) return widget;
    for (auto& child : widget->children)
        if (Widget* found = find_widget(child.get(), id)) return found;
    return nullptr;
}

Widget* widget_at(Widget* widget, int32_t x, int32_t y) {
    if (!widget || !widget->visible || !widget->enabled || !widget->rect.contains(x, y)) return nullptr;
    // Later children paint over earlier ones, so the search runs backwards to find the topmost
    // first. A child is reachable only within its parent's rect, and a hidden or disabled widget
    // lets the search go on to what lies behind it.
    for (auto it = widget->children.rbegin(); it != widget->children.rend(); ++it)
        if (Widget* found = widget_at(it->get(), x, y)) return found;
    return widget->hit(x, y) ? widget : nullptr;
}

bool scroll_at(Widget* widget, int32_t x, int32_t y, int32_t lines) {
    if (!widget || !widget->visible || !widget->enabled || !widget->rect.contains(x, y)) return false;
    for (auto it = widget->children.rbegin(); it != widget->children.rend(); ++it)
        if (scroll_at(it->get(), x, y, lines)) return true;
    // Children get the first chance, so an inner scroller that returns false, for instance at its
    // end, passes the scroll on to its ancestors.
    return widget->scroll(lines);
}

// Tree order, parent before children, is the order in which focus_next moves.
void collect_focusable(const Widget* widget, std::vector<int32_t>& ids) {
    if (!widget || !widget->visible || !widget->enabled) return;
    if (widget->id != 0 && widget->takes_focus()) ids.push_back(widget->id);
    for (const auto& child : widget->children) collect_focusable(child.get(), ids);
}

void paint_children(const Widget& widget, Canvas& canvas, const Theme& theme, const PaintState& state,
                    PaintOutput& output) {
    PaintState inner = state;
    // Works on a copy, so a disabled widget passes its state down without affecting its siblings.
    inner.enabled = uint8_t(state.enabled && widget.enabled);
    // Must save the clip before the next line narrows it, otherwise the narrowed clip would be
    // restored and would cut off whatever is painted afterwards.
    ClipGuard guard{canvas, canvas.clip};
    if (widget.clips_children()) canvas.clip = intersect(canvas.clip, widget.rect);
    for (const auto& child : widget.children)
        if (child->visible) child->paint(canvas, theme, inner, output);
}

// Asking for the popup that is already open, or for id 0, closes it. Returns whether anything
// changed, so id 0 with nothing open gives false.
bool PopupState::toggle(int32_t id, uint64_t now, bool held_) {
    if (id == 0 || id == open_id) return close();
    open_id = id;
    inside = true;
    // Until the pointer has been inside once, track does not start the countdown, which gives the
    // user time to reach the popup.
    entered = false;
    held = held_;
    left_at = now;
    return true;
}

bool PopupState::close() {
    if (open_id == 0) return false;
    open_id = 0;
    inside = true;
    held = false;
    return true;
}

// Returns true when the pointer comes back in or the popup closes. The first call with the pointer
// outside only records the time and returns false; later ones check whether the wait is over. A
// held popup never starts the countdown here.
bool PopupState::track(bool pointer_inside, uint64_t now) {
    if (open_id == 0) return false;
    if (pointer_inside) {
        const bool was = inside;
        inside = entered = true;
        return !was;
    }
    if (held || !entered) return false;
    if (inside) {
        inside = false;
        left_at = now;
        return false;
    }
    return expire(now);
}

bool PopupState::expire(uint64_t now) {
    // Testing now > left_at first keeps the unsigned subtraction from wrapping if the clock reads
    // earlier. With left_at at 1000, the popup stays open at 1799 and closes at 1800.
    if (open_id != 0 && !inside && now > left_at && now - left_at > 799) return close();
    return false;
}

void WidgetRoot::layout(const Rect& rect) {
    if (root) root->layout(theme, rect);
}

// Keeps a margin of 8 at each side and at least 8 above and below, or returns false and leaves the
// old layout alone. For 400 by 300 and a content height of 100, top is 100 and the rect runs from
// 8,100 to 392,200. The 64-bit sums avoid overflow at extreme sizes.
bool WidgetRoot::layout_centred(int32_t width, int32_t height) {
    if (!root || int64_t(width) - 16 < 120) return false;
    const int32_t h = root->height(theme, width - 16);
    if (h <= 0 || int64_t(h) > int64_t(height) - 16) return false;
    const int32_t top = int32_t((int64_t(height) - h) / 2);
    root->layout(theme, Rect{8, top, width - 8, top + h});
    return true;
}

void WidgetRoot::paint(Canvas& canvas, PaintOutput& output) const {
    if (!root || !root->visible) return;
    PaintState state;
    state.hovered = hovered_id;
    state.pressed = pressed_id;
    state.focused = focused_id;
    state.active = active;
    state.enabled = 1;
    root->paint(canvas, theme, state, output);
}

bool WidgetRoot::mouse_move(int32_t x, int32_t y) {
    if (!root) return false;
    // While a widget is pressed, hover stays frozen. Drags go to that widget even when the pointer
    // is outside it, provided it captures them.
    if (pressed_id != 0) {
        Widget* pressed = find_widget(root.get(), pressed_id);
        if (!pressed || !pressed->captures_drag()) return false;
        pressed->on_drag(x, y);
        return true;
    }
    Widget* hit = widget_at(root.get(), x, y);
    const int32_t now = hit ? hit->id : 0;
    bool changed = false;
    if (now != hovered_id) {
        if (Widget* old = find_widget(root.get(), hovered_id)) old->on_leave();
        hovered_id = now;
        changed = true;
    }
    // Called on every move, not just on entry, so a widget can follow the pointer within itself.
    if (hit) changed = hit->on_hover(x, y) || changed;
    return changed;
}

int32_t WidgetRoot::press(int32_t x, int32_t y) {
    if (!root) return 0;
    Widget* hit = widget_at(root.get(), x, y);
    if (!hit) {
        set_focus(0);
        return 0;
    }
    // Focus moves before on_press, so the old widget's on_blur has run by the time the new one
    // handles the press. Pressing something that takes no focus clears it.
    set_focus(hit->takes_focus() ? hit->id : 0);
    pressed_id = hovered_id = hit->id;
    hit->on_press(x, y);
    return hit->id;
}

int32_t WidgetRoot::release(int32_t x, int32_t y) {
    if (!root) {
        pressed_id = 0;
        return 0;
    }
    const int32_t p = pressed_id;
    pressed_id = 0;
    if (p == 0) return 0;
    Widget* hit = widget_at(root.get(), x, y);
    hovered_id = hit ? hit->id : 0;
    // Counts as a click only if the release lands on the widget that was pressed; sliding off
    // first gives 0.
    return hit && hit->id == p ? p : 0;
}

bool WidgetRoot::leave() {
    if (hovered_id == 0 && pressed_id == 0) return false;
    if (Widget* old = find_widget(root.get(), hovered_id)) old->on_leave();
    hovered_id = pressed_id = 0;
    return true;
}

bool WidgetRoot::set_focus(int32_t id) {
    if (id == focused_id) return false;
    // on_blur runs while focused_id still names the old widget, and on_focus only after the new id
    // is stored.
    if (Widget* old = find_widget(root.get(), focused_id)) old->on_blur();
    focused_id = id;
    if (Widget* now = find_widget(root.get(), id)) now->on_focus();
    return true;
}

bool WidgetRoot::focus_next(bool backward) {
    std::vector<int32_t> ids;
    collect_focusable(root.get(), ids);
    const size_t n = ids.size();
    // With fewer than two candidates nothing moves, even if nothing has focus yet.
    if (n < 2) return false;
    const auto at = std::find(ids.begin(), ids.end(), focused_id);
    size_t next;
    if (focused_id != 0 && at != ids.end()) {
        const size_t i = size_t(at - ids.begin());
        // Adding n before subtracting keeps the unsigned index from wrapping: with n = 3 and i =
        // 0, going backward gives 2.
        next = backward ? (i + n - 1) % n : (i + 1) % n;
    } else {
        next = backward ? n - 1 : 0;
    }
    return set_focus(ids[next]);
}

bool WidgetRoot::on_char(char16_t ch) {
    Widget* focused = find_widget(root.get(), focused_id);
    return focused ? focused->on_char(ch) : false;
}

bool WidgetRoot::key(Key key_, uint16_t mods) {
    Widget* focused = find_widget(root.get(), focused_id);
    if (!focused) return false;
    WidgetHost* h = host ? host : widget_host();
    if (key_ == Key::Cut || key_ == Key::Copy) {
        const std::u16string text = focused->selected_text();
        // Cut removes the text only after the host has accepted the copy, so a failed copy loses
        // nothing. A successful Copy still returns false, since the widget itself is unchanged.
        if (text.empty() || !h || !h->copy_text(text)) return false;
        return key_ == Key::Cut ? focused->on_key(Key::Cut, mods) : false;
    }
    if (key_ == Key::Paste) {
        if (!h) return false;
        const std::u16string text = h->clipboard_text();
        // Stored before paste is called, so the flag already describes this clipboard text when
        // the widget receives it.
        clipboard_cut = h->clipboard_text_cut();
        return text.empty() ? false : focused->paste(text);
    }
    const bool r = focused->on_key(key_, mods);
    // The widget handles the key first, then loses focus, and the result is true whatever on_key
    // returned. A multiline widget keeps focus on Enter, but Escape always drops it.
    if ((key_ == Key::Enter && !focused->multiline()) || key_ == Key::Escape) {
        focused_id = 0;
        focused->on_blur();
        return true;
    }
    return r;
}

bool WidgetRoot::focused_shows_caret() const {
    Widget* focused = find_widget(root.get(), focused_id);
    return focused ? focused->shows_caret() : false;
}

bool WidgetRoot::scroll_at(int32_t x, int32_t y, int32_t lines) { return ui::scroll_at(root.get(), x, y, lines); }

void WidgetRoot::collect_controls(std::vector<ControlInfo>& out) const {
    // Starts with an oversized clip, so only widgets that clip their children cut anything away.
    if (root) collect(*root, true, 0, focused_id, Rect{-kNoClip, -kNoClip, kNoClip, kNoClip}, out);
}

uint64_t WidgetRoot::state_hash(int32_t skip_id, uint64_t seed) const {
    Fnv f{seed};
    // Focus goes in first and counts even when the focused widget is the one skipped.
    f.u32(uint32_t(focused_id));
    if (root) hash_widget(*root, skip_id, f);
    return f.h;
}

}  // namespace tarnwick::ui
