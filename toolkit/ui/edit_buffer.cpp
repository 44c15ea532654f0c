#include "tarnwick/ui/edit_buffer.h"

#include <algorithm>

#include "tarnwick/ui/widget.h"

namespace tarnwick::ui {

int32_t char_class(char16_t ch) {
    if (ch == u'\t' || ch == u' ') return 0;
    if ((ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || ch == u'_' ||
        ch >= 0x00C0)
        return 1;
    return 2;
}

uint64_t word_start_before(std::u16string_view text, uint64_t i) {
    i = std::min<uint64_t>(i, text.size());
    while (i > 0 && char_class(text[i - 1]) == 0) --i;
    if (i == 0) return 0;
    const int32_t c = char_class(text[i - 1]);
    while (i > 0 && char_class(text[i - 1]) == c) --i;
    return i;
}

uint64_t word_end_after(std::u16string_view text, uint64_t i) {
    const uint64_t n = text.size();
    if (i >= n) return n;
    const int32_t c = char_class(text[i]);
    while (i < n && char_class(text[i]) == c) ++i;
    while (i < n && char_class(text[i]) == 0) ++i;
    return i;
}

void TextEdit::set_text(std::u16string_view s) {
    text = s;
    caret = anchor = text.size();
    change.replaced = true;
}

void TextEdit::select_all() {
    caret = text.size();
    anchor = 0;
}

bool TextEdit::move_caret(uint64_t index, bool extend) {
    const uint64_t old_caret = caret, old_anchor = anchor;
    caret = std::min<uint64_t>(index, text.size());
    if (!extend) anchor = caret;
    return caret != old_caret || anchor != old_anchor;
}

bool TextEdit::home(uint16_t mods) { return move_caret(0, (mods & kModShift) != 0); }
bool TextEdit::end(uint16_t mods) { return move_caret(text.size(), (mods & kModShift) != 0); }

bool TextEdit::left(uint16_t mods) {
    const bool shift = (mods & kModShift) != 0, ctrl = (mods & kModCtrl) != 0;
    if (!shift && !ctrl && has_selection()) return move_caret(std::min(caret, anchor), false);
    const uint64_t target = ctrl ? word_start_before(text, caret) : (caret > 0 ? caret - 1 : 0);
    return move_caret(target, shift);
}

bool TextEdit::right(uint16_t mods) {
    const bool shift = (mods & kModShift) != 0, ctrl = (mods & kModCtrl) != 0;
    if (!shift && !ctrl && has_selection()) return move_caret(std::max(caret, anchor), false);
    const uint64_t target = ctrl ? word_end_after(text, caret) : std::min<uint64_t>(caret + 1, text.size());
    return move_caret(target, shift);
}

bool TextEdit::delete_selection() {
    if (!has_selection()) return false;
    const uint64_t b = std::min(caret, anchor), e = std::max(caret, anchor);
    note_change(b, e - b, 0);
    text.erase(size_t(b), size_t(e - b));
    caret = anchor = b;
    return true;
}

bool TextEdit::backspace(bool word) {
    if (delete_selection()) return true;
    if (caret == 0) return false;
    const uint64_t b = word ? word_start_before(text, caret) : caret - 1;
    note_change(b, caret - b, 0);
    text.erase(size_t(b), size_t(caret - b));
    caret = anchor = b;
    return true;
}

bool TextEdit::delete_forward(bool word) {
    if (delete_selection()) return true;
    if (caret >= text.size()) return false;
    const uint64_t e = word ? word_end_after(text, caret) : caret + 1;
    note_change(caret, e - caret, 0);
    text.erase(size_t(caret), size_t(e - caret));
    anchor = caret;
    return true;
}

bool TextEdit::insert(std::u16string_view s, uint64_t limit) {
    if (s.empty()) return false;
    const bool removed = delete_selection();
    if (text.size() >= limit) return removed;
    const uint64_t n = std::min<uint64_t>(s.size(), limit - text.size());
    note_change(caret, 0, n);
    text.insert(size_t(caret), s.substr(0, size_t(n)));
    caret = anchor = caret + n;
    return true;
}

bool TextEdit::insert_char(char16_t ch, uint64_t limit) { return insert(std::u16string_view(&ch, 1), limit); }

std::u16string TextEdit::selected_text() const {
    if (!has_selection()) return {};
    const uint64_t b = std::min(caret, anchor), e = std::max(caret, anchor);
    return text.substr(size_t(b), size_t(e - b));
}

TextChange TextEdit::take_change() {
    const TextChange c = change;
    change = TextChange{};
    return c;
}

void TextEdit::note_change(uint64_t s, uint64_t r, uint64_t i) {
    if (!change.pending) {
        change.start = s;
        change.removed = r;
        change.inserted = i;
        change.pending = true;
        return;
    }
    // Merge with the earlier change: the extent covers both in the text as
    // it is now, before this edit.
    const uint64_t a = change.start, d = change.inserted;
    const uint64_t start = std::min(s, a);
    const uint64_t extent = std::max(a + d, s + r) - start;
    change.removed = change.removed + extent - d;
    change.inserted = extent + i - r;
    change.start = start;
}

}  // namespace tarnwick::ui
