// Input sequences for widget tests: a list of pointer, key, character,
// wheel, step and focus events routed through a WidgetRoot, and a text
// measure of 8 pixels a character that the text widgets measure with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/ui/canvas.h"
#include "tarnwick/ui/text_field.h"
#include "tarnwick/ui/widget.h"

namespace tarnwick::ui::testing {

inline int32_t eight_a_char(uint32_t, const char16_t*, size_t n, int32_t, int32_t) { return int32_t(n) * 8; }

// Installs the 8-pixel measure for a scope.
struct EightPixelText {
    EightPixelText() { set_canvas_text_measure(eight_a_char); }
    ~EightPixelText() { set_canvas_text_measure(nullptr); }
};

struct Event {
    enum Kind { Press, Drag, Release, Click, Char, Type, KeyDown, Wheel, Step, Focus, Blur } kind;
    int32_t x = 0, y = 0;
    std::u16string text;  // Char: one character; Type: each character
    Key key = Key::Enter;
    uint16_t mods = 0;
    float delta = 0;
};

inline Event press(int32_t x, int32_t y) { return {Event::Press, x, y}; }
inline Event drag(int32_t x, int32_t y) { return {Event::Drag, x, y}; }
inline Event release(int32_t x, int32_t y) { return {Event::Release, x, y}; }
// A press and a release at one point.
inline Event click(int32_t x, int32_t y) { return {Event::Click, x, y}; }
inline Event type(std::u16string s) { return {Event::Type, 0, 0, std::move(s)}; }
inline Event key(Key k, uint16_t mods = 0) { return {Event::KeyDown, 0, 0, {}, k, mods}; }
inline Event wheel(int32_t x, int32_t y, int32_t lines) { return {Event::Wheel, x, y, {}, Key::Enter, 0, float(lines)}; }
inline Event step(int32_t x, int32_t y, float delta) { return {Event::Step, x, y, {}, Key::Enter, 0, delta}; }
inline Event focus(int32_t id) { return {Event::Focus, id}; }
inline Event blur() { return {Event::Blur}; }

// What a sequence produced: the ids that releases reported (non-zero ones)
// and the results of the key, character, wheel and step events, in order.
struct Outcome {
    std::vector<int32_t> clicks;
    std::vector<bool> results;
};

inline Outcome run(WidgetRoot& root, const std::vector<Event>& events) {
    Outcome out;
    for (const Event& e : events) {
        switch (e.kind) {
        case Event::Press: root.press(e.x, e.y); break;
        case Event::Drag: root.mouse_move(e.x, e.y); break;
        case Event::Release:
            if (const int32_t id = root.release(e.x, e.y)) out.clicks.push_back(id);
            break;
        case Event::Click:
            root.press(e.x, e.y);
            if (const int32_t id = root.release(e.x, e.y)) out.clicks.push_back(id);
            break;
        case Event::Char: out.results.push_back(root.on_char(e.text[0])); break;
        case Event::Type:
            for (char16_t c : e.text) root.on_char(c);
            break;
        case Event::KeyDown: out.results.push_back(root.key(e.key, e.mods)); break;
        case Event::Wheel: out.results.push_back(root.scroll_at(e.x, e.y, int32_t(e.delta))); break;
        case Event::Step:
            out.results.push_back(step_widget(root.root.get(), steppable_at(root.root.get(), e.x, e.y), e.delta));
            break;
        case Event::Focus: root.set_focus(e.x); break;
        case Event::Blur: root.set_focus(0); break;
        }
    }
    return out;
}

// A clipboard in memory; cut_at shortens what it hands out, as a host with
// a read limit does.
class MemoryClipboard : public WidgetHost {
public:
    std::u16string held;
    size_t cut_at = SIZE_MAX;
    bool was_cut = false;
    bool copy_text(std::u16string_view text) override {
        held = text;
        return true;
    }
    std::u16string clipboard_text() override {
        was_cut = held.size() > cut_at;
        return was_cut ? held.substr(0, cut_at) : held;
    }
    bool clipboard_text_cut() const override { return was_cut; }
};

}  // namespace tarnwick::ui::testing
