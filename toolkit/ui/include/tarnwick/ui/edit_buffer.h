// The edit buffer that every text box shares: UTF-16 text (one code unit a
// character, surrogate pairs are not treated specially), a caret, the other
// end of the selection and a record of what changed since it was last taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::ui {

// Since the change was last taken, `removed` characters at `start` of the
// text as it was then have been replaced by `inserted` characters at `start`
// of the current text. `replaced`: set_text swapped the whole text.
struct TextChange {
    uint64_t start = 0;
    uint64_t removed = 0;
    uint64_t inserted = 0;
    bool pending = false;
    bool replaced = false;
};

// Character classes for moving and deleting by words: 0 blank (tab, space),
// 1 word (digits, Latin letters, underscore, everything from U+00C0), 2
// punctuation (the rest).
int32_t char_class(char16_t ch);

// Start of the word before index (blanks before it skipped), and the index
// after the word at index and the blanks following it.
uint64_t word_start_before(std::u16string_view text, uint64_t index);
uint64_t word_end_after(std::u16string_view text, uint64_t index);

class TextEdit {
public:
    TextChange change;
    std::u16string text;
    uint64_t caret = 0;
    uint64_t anchor = 0;  // selection is [min(caret, anchor), max(caret, anchor))

    // Whole text replaced; caret and anchor at its end.
    void set_text(std::u16string_view s);
    void select_all();
    // Caret to min(index, length); without extend the selection collapses.
    // True when caret or anchor moved.
    bool move_caret(uint64_t index, bool extend);
    // mods: the modifier word (Shift extends, Ctrl moves by words).
    bool home(uint16_t mods);
    bool end(uint16_t mods);
    bool left(uint16_t mods);
    bool right(uint16_t mods);
    bool has_selection() const { return caret != anchor; }
    bool delete_selection();
    bool backspace(bool word);
    bool delete_forward(bool word);
    // Replaces the selection, then inserts as much of s as keeps the text
    // at most limit characters long. False when nothing changed.
    bool insert(std::u16string_view s, uint64_t limit);
    bool insert_char(char16_t ch, uint64_t limit);
    std::u16string selected_text() const;
    TextChange take_change();
    void note_change(uint64_t start, uint64_t removed, uint64_t inserted);
};

}  // namespace tarnwick::ui
