// The retained widget tree: the base class of every widget, the functions
// that walk a tree (lookup by id, hit test, wheel routing, Tab order) and
// the root that holds a tree with its theme and turns a window's pointer,
// key and character events into widget calls and click ids.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarnwick/ui/canvas.h"
#include "tarnwick/ui/theme.h"

namespace tarnwick::ui {

// The toolkit's key codes; the host maps its virtual keys to them. Tab is
// not a key: the host calls focus_next.
enum class Key : uint8_t {
    Backspace = 0,
    Delete = 1,
    Enter = 2,
    Escape = 3,
    Left = 4,
    Right = 5,
    Up = 6,
    Down = 7,
    Home = 8,
    End = 9,
    SelectAll = 10,
    Cut = 11,
    Copy = 12,
    Paste = 13,
    Undo = 14,
    Redo = 15,
};

// Modifier word: the low byte is 1 while Shift is held, the high byte 1
// while Ctrl is held.
inline constexpr uint16_t kModShift = 0x0001;
inline constexpr uint16_t kModCtrl = 0x0100;

// What the toolkit needs of its host: the clipboard.
class WidgetHost {
public:
    virtual ~WidgetHost() = default;
    virtual bool copy_text(std::u16string_view text) = 0;
    virtual std::u16string clipboard_text() = 0;
    // True when the last clipboard_text was cut short at the host's limit.
    virtual bool clipboard_text_cut() const { return false; }
};

void set_widget_host(WidgetHost* host);
WidgetHost* widget_host();

class Widget {
public:
    int32_t id = 0;
    Rect rect;
    bool visible = true;
    bool enabled = true;
    int32_t fixed_width = 0;
    int32_t fixed_height = 0;
    std::u16string tooltip_text;
    std::u16string name;
    std::vector<std::unique_ptr<Widget>> children;
    const Theme* layout_theme = nullptr;  // the theme of the last layout()

    Widget() = default;
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;
    virtual ~Widget();

    virtual int32_t height(const Theme& theme, int32_t width) const;
    virtual int32_t natural_width(const Theme& theme) const { return 0; }
    virtual int32_t width(const Theme& theme) const { return theme.control_size; }
    virtual bool is_divider() const { return false; }
    virtual bool set_compact(bool compact) { return false; }
    virtual void layout(const Theme& theme, const Rect& rect);
    virtual void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const;
    virtual bool interactive() const { return false; }
    virtual void corner_radii(const Theme& theme, float out[4]) const;
    virtual bool clips_children() const { return false; }
    virtual bool captures_drag() const { return false; }
    virtual bool takes_focus() const { return false; }
    virtual void on_focus() {}
    virtual bool on_blur() { return false; }
    virtual bool on_char(char16_t ch) { return false; }
    virtual bool on_key(Key key, uint16_t mods) { return false; }
    virtual std::u16string selected_text() const { return {}; }
    virtual bool paste(std::u16string_view text) { return false; }
    virtual bool multiline() const { return false; }
    virtual bool shows_caret() const { return false; }
    virtual bool can_step() const { return false; }
    virtual bool step(float delta) { return false; }
    virtual void on_press(int32_t x, int32_t y) {}
    virtual void on_drag(int32_t x, int32_t y) {}
    virtual bool hit(int32_t x, int32_t y) const { return interactive(); }
    virtual bool scroll(int32_t lines) { return false; }
    virtual void mark_value() {}
    virtual bool has_mark() const { return false; }
    virtual bool unchanged_since_mark() const { return true; }
    virtual bool revert_to_mark() { return false; }
    virtual bool can_reset() const { return false; }
    virtual const std::u16string* tooltip() const { return tooltip_text.empty() ? nullptr : &tooltip_text; }
    virtual const std::u16string* tooltip_at(int32_t x, int32_t y, Rect& anchor) const;
    virtual bool on_hover(int32_t x, int32_t y) { return false; }
    virtual bool on_leave() { return false; }

    // Appends a child and returns it for further setup; this widget owns it.
    template <typename T>
    T* add(std::unique_ptr<T> child) {
        T* raw = child.get();
        children.push_back(std::move(child));
        return raw;
    }
    void clear_children();
};

Widget* find_widget(Widget* widget, int32_t id);
Widget* widget_at(Widget* widget, int32_t x, int32_t y);
bool scroll_at(Widget* widget, int32_t x, int32_t y, int32_t lines);
void collect_focusable(const Widget* widget, std::vector<int32_t>& ids);
void paint_children(const Widget& widget, Canvas& canvas, const Theme& theme, const PaintState& state,
                    PaintOutput& output);

// One on-screen control, for outside control and listings.
struct ControlInfo {
    int32_t id = 0;
    Rect rect;
    bool enabled = true;
    bool active = false;
    bool toggles = false;
    bool passive = false;
    bool ranged = false;
    std::u16string label;
};

// A popup that opens on a click and closes on its own a while after the
// pointer leaves it (times in milliseconds).
struct PopupState {
    int32_t open_id = 0;
    bool inside = false;
    bool entered = false;
    bool held = false;
    uint64_t left_at = 0;

    bool toggle(int32_t id, uint64_t now, bool held);
    bool close();
    bool track(bool pointer_inside, uint64_t now);
    bool expire(uint64_t now);
};

class WidgetRoot {
public:
    std::unique_ptr<Widget> root;
    Theme theme;
    int32_t hovered_id = 0;
    int32_t pressed_id = 0;
    int32_t focused_id = 0;
    WidgetHost* host = nullptr;
    bool active = true;
    // Set by every Paste: the host cut the clipboard text short, so less
    // than the clipboard holds was pasted. The owner reads and clears it.
    bool clipboard_cut = false;

    void set_root(std::unique_ptr<Widget> widget) { root = std::move(widget); }

    void layout(const Rect& rect);
    bool layout_centred(int32_t width, int32_t height);
    void paint(Canvas& canvas, PaintOutput& output) const;
    bool mouse_move(int32_t x, int32_t y);
    int32_t press(int32_t x, int32_t y);
    int32_t release(int32_t x, int32_t y);
    bool leave();
    bool set_focus(int32_t id);
    bool focus_next(bool backward);
    bool on_char(char16_t ch);
    bool key(Key key, uint16_t mods);
    bool focused_shows_caret() const;
    bool scroll_at(int32_t x, int32_t y, int32_t lines);
    void collect_controls(std::vector<ControlInfo>& out) const;
    uint64_t state_hash(int32_t skip_id, uint64_t seed) const;
    // Value marks of the whole tree (defined with the sliders): take the
    // current values as the reference, revert the widget under a point, or
    // revert all.
    void mark_all();
    bool revert_at(int32_t x, int32_t y);
    bool revert_all();
};

}  // namespace tarnwick::ui
