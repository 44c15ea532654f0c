// The multi-line text editor: a committed text that follows every edit,
// lines wrapped at the text width or scrolled sideways, an undo and redo
// history, an optional gutter with line numbers and per-line marks, and
// owner-supplied colouring (inker) and end-of-line notes (annotator). Costs
// per frame are bounded by what is visible: the line layout is rebuilt only
// when the shown text, the wrap width or the editing state changes, and
// long lines keep prefix widths and colour spans in small caches.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarnwick/ui/edit_buffer.h"
#include "tarnwick/ui/widget.h"

namespace tarnwick::ui {

// One edit of a text area's history: at start, removed was replaced by
// inserted.
struct UndoEntry {
    uint64_t start = 0;
    std::u16string removed;
    std::u16string inserted;
};

class TextArea : public Widget {
public:
    // A coloured piece of a logical line, offsets from the line's start.
    struct InkSpan {
        uint32_t start = 0;
        uint32_t end = 0;
        Color color;
    };
    // A gutter mark: 0 none; 1 amber, 2 green, 3 red; others drawn as 1.
    enum Mark : int32_t { NoMark = 0, AmberMark = 1, GreenMark = 2, RedMark = 3 };
    using Line = std::pair<uint64_t, uint64_t>;  // visual line [start, end), line break excluded

    std::u16string text;  // the committed text
    std::u16string placeholder;
    uint64_t max_chars = 4096;
    int32_t rows = 6;
    bool wrap = true;
    std::function<void(std::u16string_view, std::vector<InkSpan>&)> inker;
    bool line_numbers = false;
    std::function<Mark(std::u16string_view, int32_t)> marker;
    std::function<std::u16string(std::u16string_view, int32_t)> annotator;
    std::u16string mark;
    bool marked = false;
    std::vector<UndoEntry> undo_stack;  // most recent last
    std::vector<UndoEntry> redo_stack;
    uint64_t history_chars = 0;
    bool replaying = false;
    int32_t gutter_press = -1;
    TextEdit edit;
    bool changed = false;
    bool editing = false;
    // Display state that paint keeps in line with the caret.
    mutable int32_t first_line = 0;
    mutable int32_t scroll_x = 0;
    uint64_t revision = 0;

    int32_t height(const Theme& theme, int32_t width) const override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
    bool interactive() const override { return enabled; }
    bool captures_drag() const override { return enabled; }
    bool takes_focus() const override { return enabled; }
    void on_focus() override;
    bool on_blur() override;
    bool on_char(char16_t ch) override;
    bool on_key(Key key, uint16_t mods) override;
    std::u16string selected_text() const override { return edit.selected_text(); }
    bool paste(std::u16string_view text) override;
    bool multiline() const override { return true; }
    bool shows_caret() const override { return editing; }
    void on_press(int32_t x, int32_t y) override;
    void on_drag(int32_t x, int32_t y) override;
    bool scroll(int32_t lines) override;
    void mark_value() override;
    bool has_mark() const override { return marked; }
    bool unchanged_since_mark() const override { return !marked || text == mark; }
    bool revert_to_mark() override;

    // The owner's way to load a text: clears the history, not changed.
    void set_text(std::u16string_view s);
    bool take_changed();
    // The gutter line pressed and released on at (x, y), or -1.
    int32_t take_gutter_click(int32_t x, int32_t y);

    const std::u16string& shown_text() const { return editing ? edit.text : text; }
    const std::vector<Line>& lines(const Theme& theme) const;
    size_t line_of(uint64_t index) const;
    int32_t prefix_width(uint64_t start, uint64_t end, uint64_t index) const;
    uint64_t index_in_line(uint64_t start, uint64_t end, int64_t x) const;
    uint64_t index_at(const Theme& theme, int32_t x, int32_t y) const;
    int32_t gutter_width(const Theme& theme) const;
    Rect text_rect(const Theme& theme) const;

    bool after_edit();
    void push_undo(UndoEntry e);
    void diff_undo(std::u16string_view old_text, std::u16string_view new_text);
    bool undo_redo(bool undo);
    void scroll_to_caret(const Theme& theme) const;
    bool vertical_move(size_t target, uint16_t mods);

private:
    struct WidthSlot {
        uint64_t revision = ~uint64_t(0);
        uint64_t start = 0;
        std::vector<int32_t> table;
    };
    struct InkSlot {
        uint64_t revision = ~uint64_t(0);
        uint64_t start = 0;
        std::vector<InkSpan> spans;
    };
    mutable std::vector<Line> lines_;
    mutable uint64_t layout_revision_ = ~uint64_t(0);
    mutable int32_t layout_width_ = -1;
    mutable bool layout_editing_ = false;
    mutable WidthSlot width_cache_[4];
    mutable uint32_t width_counter_ = 0;
    mutable InkSlot ink_cache_[4];
    mutable uint32_t ink_counter_ = 0;

    // The visual lines, or one empty line before the first layout.
    const std::vector<Line>& current_lines() const;
    bool edited(bool did);
    void paint_row_text(Canvas& canvas, PaintOutput& output, const Rect& row, uint64_t p, uint64_t e, int32_t x,
                        Color colour, bool live, uint64_t& inked_line, std::vector<InkSpan>& spans) const;
};

}  // namespace tarnwick::ui
