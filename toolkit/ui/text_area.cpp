/*
 * Edits, lays out and paints multi-line text with undo. The widget's text is the committed copy
 * and edit holds the text being worked on; after_edit carries each change across and records it
 * for undo. revision must go up whenever the shown text changes, since the row layout, the width
 * tables and the ink cache are keyed on it. lines splits the text into index ranges, one per row,
 * and caret moves, hit tests, scrolling and painting all work on these. prefix_width turns an
 * index into pixels and index_in_line goes back.
 */
#include "tarnwick/ui/text_area.h"

#include <algorithm>
#include <string>

#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/text_field.h"

namespace tarnwick::ui {

namespace {

// Lines longer than this keep prefix widths in 64-character pieces, and
// logical lines longer than this are inked once per revision.
constexpr uint64_t kLongLine = 1024;
constexpr uint64_t kPiece = 64;
// The undo history holds at most this many characters over both stacks.
constexpr uint64_t kHistoryChars = 16777216;

int32_t clamp_to_int(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

int32_t width_of(std::u16string_view s, uint32_t style = 1) { return measure_text(style, s); }

// Rows break after these characters, so the space or hyphen stays at the end of the upper row.
bool is_break_after(char16_t c) { return c == u'\t' || c == u' ' || c == u'-'; }

// Marks 2 and 3 have fixed colours. Any other mark takes the focused border colour, made fully
// opaque.
Color mark_colour(const Theme& theme, int32_t mark) {
    if (mark == 2) return rgb(0xA8D48F, 1.0f);
    if (mark == 3) return rgb(0xF07167, 1.0f);
    Color c = theme.field_border_focused;
    c.a = 1.0f;
    return c;
}

void append_run(PaintOutput& output, const Canvas& canvas, const Rect& box, std::u16string text, uint32_t style,
                int32_t align, Color colour, uint8_t raw) {
    TextRun run;
    run.x0 = box.x0;
    run.y0 = box.y0;
    run.x1 = box.x1;
    run.y1 = box.y1;
    run.text = std::move(text);
    run.style = style;
    run.align = align;
    run.color = colour;
    run.clip = canvas.clip;
    run.raw = raw;
    output.runs.push_back(std::move(run));
}

std::u16string decimal(uint64_t v) {
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

}  // namespace

// A fixed height wins. Otherwise the height follows the number of rows, counted as at least one,
// plus padding at top and bottom.
int32_t TextArea::height(const Theme& theme_, int32_t) const {
    if (fixed_height > 0) return fixed_height;
    return clamp_to_int(int64_t(std::max(rows, 1)) * theme_.text_area_line + 2 * int64_t(theme_.field_pad_y));
}

void TextArea::on_focus() {
    editing = true;
    edit.set_text(text);
    // The shown text may now come from another copy, so cached layout must not be reused.
    ++revision;
}

bool TextArea::on_blur() {
    ++revision;
    editing = false;
    return after_edit();
}

// The shared tail of the editing calls: a real change bumps the revision first and then reaches
// text and the undo history. did is passed through, so a refused edit costs nothing.
bool TextArea::edited(bool did) {
    if (did) {
        ++revision;
        after_edit();
    }
    return did;
}

bool TextArea::on_char(char16_t ch) {
    // Control characters are refused here. A line break comes in through the Enter key or a paste
    // instead.
    if (!enabled || ch < 0x20) return false;
    return edited(edit.insert_char(ch, max_chars));
}

bool TextArea::paste(std::u16string_view s) {
    if (!enabled || s.empty()) return false;
    std::u16string kept;
    kept.reserve(s.size());
    for (char16_t c : s)
        if (c != u'\r') kept.push_back(c);
    return edited(edit.insert(kept, max_chars));
}

const std::vector<TextArea::Line>& TextArea::current_lines() const {
    // Stands in until there is a theme to lay out with, so callers can index the result without a
    // test for empty. It is static because a reference to it is returned.
    static const std::vector<Line> kOneEmptyLine{Line{0, 0}};
    return layout_theme ? lines(*layout_theme) : kOneEmptyLine;
}

bool TextArea::on_key(Key key, uint16_t mods) {
    if (!enabled) return false;
    const bool ctrl = (mods & kModCtrl) != 0, shift = (mods & kModShift) != 0;
    switch (key) {
    case Key::Backspace: return edited(edit.backspace(ctrl));
    case Key::Delete: return edited(edit.delete_forward(ctrl));
    case Key::Enter: return edited(edit.insert_char(u'\n', max_chars));
    case Key::Escape:
        edit.set_text(text);
        ++revision;
        return true;
    case Key::Left: return edit.left(mods);
    case Key::Right: return edit.right(mods);
    case Key::Up: {
        const size_t c = line_of(edit.caret);
        // Up on the first row goes to the start of the text, as Down on the last row goes to its
        // end.
        if (c == 0) return edit.move_caret(0, shift);
        return vertical_move(c - 1, mods);
    }
    case Key::Down: {
        const std::vector<Line>& l = current_lines();
        const size_t c = line_of(edit.caret);
        if (c + 1 >= l.size()) return edit.move_caret(shown_text().size(), shift);
        return vertical_move(c + 1, mods);
    }
    case Key::Home:
    case Key::End: {
        const std::vector<Line>& l = current_lines();
        // Home and End use the row as laid out, so in wrapped text they stop at the wrap and not
        // at the newline.
        const Line& line = l[std::min(line_of(edit.caret), l.size() - 1)];
        return edit.move_caret(key == Key::Home ? line.first : line.second, shift);
    }
    case Key::SelectAll: edit.select_all(); return true;
    case Key::Cut: return edited(edit.delete_selection());
    case Key::Undo: return undo_redo(true);
    case Key::Redo: return undo_redo(false);
    default: return false;
    }
}

// Returns half-open index ranges with the newline left out. The result is cached until the
// revision, the wrap width or the editing state changes, and a new layout invalidates references
// into the old one.
const std::vector<TextArea::Line>& TextArea::lines(const Theme& theme_) const {
    // Zero means no wrapping. The inner rect is used and not text_rect, because that calls
    // gutter_width, which calls lines again. Wrapped text has no gutter, so the width is the same.
    const int32_t w = wrap ? std::max(0, field_inner_rect(theme_, rect).width()) : 0;
    if (layout_revision_ == revision && layout_width_ == w && layout_editing_ == editing) return lines_;
    layout_revision_ = revision;
    layout_width_ = w;
    layout_editing_ = editing;
    lines_.clear();
    const std::u16string& s = shown_text();
    const uint64_t n = s.size();
    const bool measuring = canvas_text_measure() != nullptr;
    const std::u16string_view view(s);
    uint64_t f = 0;
    while (true) {
        const size_t found = s.find(u'\n', size_t(f));
        const uint64_t g = found == std::u16string::npos ? n : found;
        bool finished = false;
        // Cuts one row off the front for each pass until the rest fits. Without a text measure,
        // long lines stay whole.
        while (w > 0 && measuring && width_of(view.substr(size_t(f), size_t(g - f))) > w) {
            // The longest prefix that fits, by halving.
            uint64_t lo = 0, hi = g - f;
            while (lo < hi) {
                // Rounds up so that lo = mid always makes progress. Rounding down would loop for
                // ever once hi is lo + 1.
                const uint64_t mid = lo + (hi - lo + 1) / 2;
                if (width_of(view.substr(size_t(f), size_t(mid))) <= w)
                    lo = mid;
                else
                    hi = mid - 1;
            }
            // Takes at least one character even if none fits, or f would never advance.
            const uint64_t t = std::max<uint64_t>(lo, 1);
            // Walks back to the last place where a break is allowed. If five characters of "ab
            // cdef" fit, i goes from 5 to 3, the row is "ab " and the next one starts at "cdef".
            uint64_t i = t;
            while (i > 0 && !is_break_after(s[size_t(f + i - 1)])) --i;
            if (i == 0) i = t;  // a word wider than the line breaks where it must
            lines_.emplace_back(f, f + i);
            f += i;
            if (f >= g) {
                // The cut has used up the whole line, so no empty row may follow it.
                finished = true;
                break;
            }
        }
        if (!finished) lines_.emplace_back(f, g);
        if (g >= n) break;
        f = g + 1;
        // Text that ends in a newline gets an empty last row for the caret: "ab\n" gives the rows
        // 0 to 2 and 3 to 3.
        if (f == n) {
            lines_.emplace_back(n, n);
            break;
        }
    }
    if (lines_.empty()) lines_.emplace_back(0, 0);
    return lines_;
}

size_t TextArea::line_of(uint64_t index) const {
    const std::vector<Line>& l = current_lines();
    if (l.empty()) return 0;
    // Finds the first row whose end is not before index. With wrapped rows 0 to 5 and 5 to 9,
    // index 5 belongs to the upper row and 6 to the lower. An index past the last row gives the
    // last row.
    const auto it = std::lower_bound(l.begin(), l.end(), index, [](const Line& line, uint64_t i) { return line.second < i; });
    return it == l.end() ? l.size() - 1 : size_t(it - l.begin());
}

// Gives the width in pixels from the start of a row to index, which is cut to the text's length.
// Short rows are measured directly. Long ones use a table of running widths, so that the many
// calls made by index_in_line do not each measure the whole row.
int32_t TextArea::prefix_width(uint64_t start, uint64_t end, uint64_t index) const {
    const std::u16string_view s(shown_text());
    const uint64_t stop = std::min<uint64_t>(index, s.size());
    if (stop <= start) return 0;
    if (end - start <= kLongLine) return width_of(s.substr(size_t(start), size_t(stop - start)));
    WidthSlot* slot = nullptr;
    for (WidthSlot& w : width_cache_)
        if (w.revision == revision && w.start == start) slot = &w;
    if (!slot) {
        // Four tables are kept and replaced in turn. One is found again by revision and row start,
        // so an edit makes them all stale without clearing them.
        slot = &width_cache_[width_counter_++ % 4];
        slot->revision = revision;
        slot->start = start;
        slot->table.assign(1, 0);
        int64_t sum = 0;
        // Only full pieces go into the table. The tail is measured on demand.
        for (uint64_t k = start; k + kPiece <= end; k += kPiece) {
            sum += width_of(s.substr(size_t(k), size_t(kPiece)));
            slot->table.push_back(clamp_to_int(sum));
        }
    }
    // For index 200 in a row starting at 0, b is 3: the table gives the width up to 192 and only
    // the last eight characters are measured.
    const uint64_t b = std::min<uint64_t>(slot->table.size() - 1, (stop - start) / kPiece);
    const uint64_t from = start + b * kPiece;
    return clamp_to_int(int64_t(slot->table[size_t(b)]) + width_of(s.substr(size_t(from), size_t(stop - from))));
}

// The inverse of prefix_width, for an x counted from the start of the row. The search relies on
// widths that do not shrink as the index grows.
uint64_t TextArea::index_in_line(uint64_t start, uint64_t end, int64_t x) const {
    if (start >= end) return start;
    uint64_t lo = start, hi = end;  // smallest k with prefix_width(k) >= x, end when none
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (prefix_width(start, end, mid) >= x)
            hi = mid;
        else
            lo = mid + 1;
    }
    const uint64_t k = lo;
    if (k == start) return start;
    const int64_t wk = prefix_width(start, end, k), wp = prefix_width(start, end, k - 1);
    // Picks the nearer edge of the character under x, and the left one on a tie: with edges at 10
    // and 20, x = 15 gives k - 1.
    return wk - x >= x - wp ? k - 1 : k;
}

int32_t TextArea::gutter_width(const Theme& theme_) const {
    // With wrapping on, rows are no longer logical lines, so their numbers would mean nothing.
    if (!line_numbers || wrap) return 0;
    const uint64_t count = lines(theme_).size();
    int32_t digits = 3;
    // Room for three digits at least, so the text does not shift while a short document grows. The
    // fourth comes with 1000 rows.
    for (uint64_t limit = 1000; count >= limit && digits < 20; limit *= 10) ++digits;
    // The 24 extra pixels are the 16 left of the number, where the mark goes, and the 8 right of
    // it that paint leaves free.
    return digits * width_of(u"0", 0) + 24;
}

Rect TextArea::text_rect(const Theme& theme_) const {
    Rect i = field_inner_rect(theme_, rect);
    // The cap keeps the rect from turning inside out when the gutter is wider than the box.
    i.x0 = clamp_to_int(std::min<int64_t>(int64_t(i.x0) + gutter_width(theme_), i.x1));
    return i;
}

uint64_t TextArea::index_at(const Theme& theme_, int32_t x, int32_t y) const {
    const std::vector<Line>& l = lines(theme_);
    const int64_t count = int64_t(l.size());
    // At least one, since the row is found by dividing by it.
    const int64_t lh = theme_.text_area_line < 2 ? 1 : theme_.text_area_line;
    const Rect t = text_rect(theme_);
    const int64_t row = (int64_t(y) - t.y0) / lh;
    // A point above the text gives the first visible row and one below it the last row of the
    // text, so a drag out of the box still selects.
    int64_t line = first_line + std::clamp<int64_t>(row, 0, std::max<int64_t>(count - first_line - 1, 0));
    line = std::clamp<int64_t>(line, 0, count - 1);
    const int64_t h = wrap ? 0 : scroll_x;
    const Line& ln = l[size_t(line)];
    return index_in_line(ln.first, ln.second, h + x - t.x0);
}

// Keeps the caret's horizontal place by pixels and not by character count. x is measured anew from
// the caret at each move, so it is not carried over from earlier rows.
bool TextArea::vertical_move(size_t target, uint16_t mods) {
    if (!layout_theme) return false;
    const std::vector<Line>& l = lines(*layout_theme);
    if (target >= l.size()) return false;
    const Line& own = l[line_of(edit.caret)];
    const int32_t x = prefix_width(own.first, own.second, edit.caret);
    const Line& to = l[target];
    return edit.move_caret(index_in_line(to.first, to.second, x), (mods & kModShift) != 0);
}

// A press on a marked row in the gutter is only remembered in gutter_press and leaves the caret
// alone. take_gutter_click decides on it later. Any other press sets the caret and drops the
// selection.
void TextArea::on_press(int32_t x, int32_t y) {
    if (!layout_theme) return;
    const Rect inner = field_inner_rect(*layout_theme, rect);
    const Rect t = text_rect(*layout_theme);
    if (marker && gutter_width(*layout_theme) >= 1 && x < t.x0) {
        const int64_t lh = layout_theme->text_area_line < 2 ? 1 : layout_theme->text_area_line;
        // Division rounds towards zero and first_line may be scrolled, so the row is checked
        // against both ends before use.
        const int64_t line = first_line + (int64_t(y) - inner.y0) / lh;
        const std::vector<Line>& l = lines(*layout_theme);
        if (line >= 0 && line < int64_t(l.size())) {
            const Line& ln = l[size_t(line)];
            const std::u16string_view s(shown_text());
            if (marker(s.substr(size_t(ln.first), size_t(ln.second - ln.first)), int32_t(line)) != NoMark) {
                gutter_press = int32_t(line);
                return;
            }
        }
    }
    edit.move_caret(index_at(*layout_theme, x, y), false);
}

void TextArea::on_drag(int32_t x, int32_t y) {
    // A press that began on a gutter mark must not turn into a selection.
    if (layout_theme && gutter_press < 0) edit.move_caret(index_at(*layout_theme, x, y), true);
}

// Completes the click begun in on_press: returns the row when the point is still in the gutter on
// the same row, and -1 otherwise. The pending press is cleared in every case, so it can be taken
// once only.
int32_t TextArea::take_gutter_click(int32_t x, int32_t y) {
    const int32_t r = gutter_press;
    gutter_press = -1;
    if (r < 0 || !layout_theme) return -1;
    const Rect inner = field_inner_rect(*layout_theme, rect);
    const Rect t = text_rect(*layout_theme);
    const int64_t lh = layout_theme->text_area_line < 2 ? 1 : layout_theme->text_area_line;
    if (x < inner.x0 || x >= t.x0) return -1;
    return int64_t(r) == first_line + (int64_t(y) - inner.y0) / lh ? r : -1;
}

bool TextArea::scroll(int32_t n) {
    if (!enabled || !layout_theme) return false;
    const int64_t count = int64_t(lines(*layout_theme).size());
    // The last page stays full: with 50 lines and 10 rows the first line goes no further than 40.
    const int64_t m = std::max<int64_t>(count - std::max(rows, 1), 0);
    const int32_t old = first_line;
    // A positive n moves towards the start of the text.
    first_line = int32_t(std::clamp<int64_t>(int64_t(first_line) - n, 0, m));
    return first_line != old;
}

void TextArea::scroll_to_caret(const Theme& theme_) const {
    const std::vector<Line>& l = lines(theme_);
    const int64_t r = std::max(rows, 1);
    const int64_t count = int64_t(l.size());
    const int64_t c = int64_t(line_of(edit.caret));
    int64_t f = first_line;
    if (c < f)
        f = c;
    else if (c >= f + r)
        f = c + 1 - r;
    first_line = int32_t(std::clamp<int64_t>(f, 0, std::max<int64_t>(count - r, 0)));
    if (wrap || l.empty()) {
        // Wrapped rows fit the width, so an offset left from before must go.
        scroll_x = 0;
        return;
    }
    const Rect t = text_rect(theme_);
    int64_t w = int64_t(t.x1) - theme_.caret_width - t.x0;
    if (w < 2) w = 1;
    // When the view has to move sideways, the caret lands this far inside the edge, so the next
    // few characters need no further scroll. With w 400 and a line height of 20 the margin is 80,
    // and a caret at 500 gives an offset of 180 and shows at 320.
    const int64_t margin = std::min<int64_t>(4 * int64_t(theme_.text_area_line), w / 4);
    const Line& line = l[size_t(c)];
    const int64_t cx = prefix_width(line.first, line.second, edit.caret);
    if (cx < scroll_x)
        scroll_x = clamp_to_int(std::max<int64_t>(cx - margin, 0));
    else if (cx > w + scroll_x)
        scroll_x = clamp_to_int(cx + margin - w);
}

// Brings text in line with the shown text and records the step for undo. It returns whether text
// changed.
bool TextArea::after_edit() {
    const TextChange c = edit.take_change();
    const std::u16string& shown = shown_text();
    const uint64_t old_len = text.size(), new_len = shown.size();
    // The quick way is taken only if the reported change explains the new length and lies inside
    // the old text. The lengths are compared as sums, since unsigned differences could wrap:
    // adding one letter to "cat" gives 0 + 4 == 1 + 3. Anything else falls through to a full
    // comparison.
    if (c.pending && !c.replaced && c.removed + new_len == c.inserted + old_len && old_len >= c.start + c.removed) {
        std::u16string old_piece = text.substr(size_t(c.start), size_t(c.removed));
        std::u16string new_piece = shown.substr(size_t(c.start), size_t(c.inserted));
        // Replacing a piece by the same characters is no change and must leave no undo step.
        if (old_piece == new_piece) return false;
        text.replace(size_t(c.start), size_t(c.removed), new_piece);
        // During undo or redo the entry already exists, and push_undo would clear the redo stack.
        if (!replaying) push_undo(UndoEntry{c.start, std::move(old_piece), std::move(new_piece)});
        changed = true;
        return true;
    }
    if (text == shown) return false;
    if (!replaying) diff_undo(text, shown);
    text = shown;
    changed = true;
    return true;
}

// Finds the one stretch that differs by stripping the common start and end. The end may use only
// what the start has left: from "aa" to "aaa", p is 2 and q stays 0, which records one "a"
// inserted at 2.
void TextArea::diff_undo(std::u16string_view old_text, std::u16string_view new_text) {
    const size_t shorter = std::min(old_text.size(), new_text.size());
    size_t p = 0;
    while (p < shorter && old_text[p] == new_text[p]) ++p;
    size_t q = 0;
    while (q < shorter - p && old_text[old_text.size() - 1 - q] == new_text[new_text.size() - 1 - q]) ++q;
    push_undo(UndoEntry{p, std::u16string(old_text.substr(p, old_text.size() - q - p)),
                        std::u16string(new_text.substr(p, new_text.size() - q - p))});
}

void TextArea::push_undo(UndoEntry e) {
    // history_chars counts both stacks, so the redo entries are taken off before they are dropped.
    // A new edit makes them useless, because their positions belong to the old text.
    for (const UndoEntry& r : redo_stack) history_chars -= r.removed.size() + r.inserted.size();
    redo_stack.clear();
    if (!undo_stack.empty()) {
        UndoEntry& t = undo_stack.back();
        // Joins single typed characters that follow on from each other, so a run of typing is
        // undone in one step. A newline ends the run.
        if (e.removed.empty() && e.inserted.size() == 1 && e.inserted[0] != u'\n' && t.removed.empty() &&
            !t.inserted.empty() && t.inserted.back() != u'\n' && t.start + t.inserted.size() == e.start) {
            t.inserted += e.inserted;
            history_chars += 1;
            return;
        }
        // Joins repeated Backspace. The later character stood further left, so it goes in front:
        // removing "t" and then "a" from "cat" leaves one entry with "at" at 1.
        if (e.inserted.empty() && e.removed.size() == 1 && t.inserted.empty() && e.start + 1 == t.start) {
            t.start = e.start;
            t.removed = e.removed + t.removed;
            history_chars += 1;
            return;
        }
    }
    history_chars += e.removed.size() + e.inserted.size();
    undo_stack.push_back(std::move(e));
    // The oldest steps go first. The newest one is kept even if it exceeds the limit by itself.
    while (history_chars > kHistoryChars && undo_stack.size() >= 2) {
        history_chars -= undo_stack.front().removed.size() + undo_stack.front().inserted.size();
        undo_stack.erase(undo_stack.begin());
    }
}

// Selects what the entry had put in place and swaps it for the other side. Undoing "ab" typed at 3
// selects 3 to 5 and, with nothing to put back, deletes it. Redo does the same with the two sides
// exchanged.
bool TextArea::undo_redo(bool undo) {
    std::vector<UndoEntry>& source = undo ? undo_stack : redo_stack;
    std::vector<UndoEntry>& target = undo ? redo_stack : undo_stack;
    if (source.empty()) return false;
    UndoEntry e = std::move(source.back());
    source.pop_back();
    // Has to be set before after_edit runs and cleared after it, or the replay would be recorded
    // as a new edit.
    replaying = true;
    edit.move_caret(e.start, false);
    edit.move_caret(e.start + (undo ? e.inserted.size() : e.removed.size()), true);
    const std::u16string& back = undo ? e.removed : e.inserted;
    if (!back.empty())
        edit.insert(back, max_chars);
    else
        edit.delete_selection();
    ++revision;
    after_edit();
    replaying = false;
    // The entry moves over unaltered. history_chars covers both stacks and so needs no update.
    target.push_back(std::move(e));
    return true;
}

// Replaces both copies and drops the history, whose positions would not fit the new text. changed
// is left alone, so a caller that wants the change reported sets it afterwards, as revert_to_mark
// does.
void TextArea::set_text(std::u16string_view s) {
    text = s;
    edit.set_text(s);
    undo_stack.clear();
    redo_stack.clear();
    history_chars = 0;
    first_line = 0;
    scroll_x = 0;
    ++revision;
}

// Reading clears the flag, so each change is reported once.
bool TextArea::take_changed() {
    const bool c = changed;
    changed = false;
    return c;
}

void TextArea::mark_value() {
    mark = text;
    marked = true;
}

// Goes through set_text, so a revert also empties the undo history and scrolls to the top.
bool TextArea::revert_to_mark() {
    if (!marked || text == mark) return false;
    set_text(mark);
    changed = true;
    return true;
}

// Paints the characters p to e of one row, with p at pixel x. The inker gets the whole logical
// line, not the visible part, so i is searched for first and span offsets count from there.
void TextArea::paint_row_text(Canvas& canvas, PaintOutput& output, const Rect& row, uint64_t p, uint64_t e, int32_t x,
                              Color colour, bool live, uint64_t& inked_line, std::vector<InkSpan>& spans) const {
    const std::u16string_view s(shown_text());
    auto run = [&](uint64_t k, uint64_t l, Color c) {
        const int64_t rx = int64_t(x) + width_of(s.substr(size_t(p), size_t(k - p)));
        const int64_t rw = width_of(s.substr(size_t(k), size_t(l - k)));
        // The box reaches at least one pixel past the measured text, even where that is beyond the
        // row. The canvas clip does the cutting.
        const Rect box{clamp_to_int(rx), row.y0, clamp_to_int(std::max<int64_t>(row.x1, rx + rw + 1)), row.y1};
        append_run(output, canvas, box, std::u16string(s.substr(size_t(k), size_t(l - k))), 1, 0, c, 1);
    };
    if (!(inker && live)) {
        if (wrap) {
            append_run(output, canvas, row, std::u16string(s.substr(size_t(p), size_t(e - p))), 1, 0, colour, 1);
            return;
        }
        run(p, e, colour);
        return;
    }
    // Looks for the newline before p. The test for zero comes first because p - 1 would wrap.
    const size_t before = p == 0 ? std::u16string_view::npos : s.rfind(u'\n', size_t(p - 1));
    const uint64_t i = before == std::u16string_view::npos ? 0 : before + 1;
    // Wrapped rows of one logical line follow each other, and the spans inked for the first serve
    // the others too.
    if (i != inked_line) {
        const size_t next = s.find(u'\n', size_t(i));
        const uint64_t k = (next == std::u16string_view::npos ? s.size() : next) - i;
        spans.clear();
        if (k <= kLongLine) {
            inker(s.substr(size_t(i), size_t(k)), spans);
            inked_line = i;
        } else {
            InkSlot* slot = nullptr;
            for (InkSlot& c : ink_cache_)
                if (c.revision == revision && c.start == i) slot = &c;
            if (!slot) {
                slot = &ink_cache_[ink_counter_++ % 4];
                slot->spans.clear();
                slot->revision = revision;
                slot->start = i;
                inker(s.substr(size_t(i), size_t(k)), slot->spans);
            }
            // Keeps only the spans that touch this row. They are no use to the next one, which is
            // why inked_line is not set on this path.
            for (const InkSpan& span : slot->spans)
                if (span.end > p - i && i + span.start < e) spans.push_back(span);
        }
    }
    // q is the end of what has been painted so far. For a row from 0 to 10 with a span from 2 to
    // 5, the runs are 0 to 2 plain, 2 to 5 in the span's colour and 5 to 10 plain.
    uint64_t q = p;
    for (const InkSpan& span : spans) {
        const uint64_t u = std::max<uint64_t>(p, i + span.start), v = std::min<uint64_t>(e, i + span.end);
        // Spans out of order or overlapping an earlier one are skipped.
        if (u < v && u >= q) {
            if (q < u) run(q, u, colour);
            run(u, v, span.color);
            q = v;
        }
    }
    if (q < e) run(q, e, colour);
}

void TextArea::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    const bool live = enabled && state.enabled;
    const bool focused = live && id != 0 && id == state.focused;
    const bool hovered = live && id != 0 && (id == state.hovered || id == state.pressed);
    const float radius = float(theme_.field_radius);
    canvas.fill_rect(rect, radius, faded(focused ? theme_.field_fill_focused : theme_.field_fill, live));
    if (focused) {
        canvas.stroke_rect(rect, radius, theme_.field_border_width_focused, theme_.field_border_focused);
        // Has to run before first_line and scroll_x are read below, or the frame would show the
        // old position.
        scroll_to_caret(theme_);
    } else {
        canvas.stroke_rect(rect, radius, theme_.field_border_width,
                           faded(hovered ? theme_.control_hover : theme_.field_border, live));
    }
    const Rect inner = field_inner_rect(theme_, rect);
    const Rect t = text_rect(theme_);
    const std::vector<Line>& l = lines(theme_);
    const std::u16string_view s(shown_text());
    const int64_t count = int64_t(l.size());
    const int64_t r = std::max(rows, 1);
    const int32_t lh = theme_.text_area_line;
    // The text may have become shorter since the last scroll, so the first line is pulled back
    // into range for this frame.
    const int64_t f = std::clamp<int64_t>(first_line, 0, std::max<int64_t>(count - 1, 0));
    const int32_t h = wrap ? 0 : scroll_x;
    auto row_top = [&](int64_t j) { return clamp_to_int(int64_t(t.y0) + j * lh); };
    auto view_of = [&](const Line& ln) { return s.substr(size_t(ln.first), size_t(ln.second - ln.first)); };

    if (gutter_width(theme_) >= 1) {
        ClipScope clip(canvas, {inner.x0, inner.y0, t.x0, inner.y1});
        for (int64_t j = 0; j < r && f + j < count; ++j) {
            const int32_t y = row_top(j);
            // Numbers are shown from 1, while the marker callback gets the row counted from 0.
            append_run(output, canvas, {inner.x0 + 16, y, t.x0 - 8, clamp_to_int(int64_t(y) + lh)}, decimal(uint64_t(f + j + 1)),
                       0, 2, theme_.text_disabled, 0);
            if (!marker) continue;
            const int32_t m = marker(view_of(l[size_t(f + j)]), int32_t(f + j));
            if (m == NoMark) continue;
            const int32_t cx = inner.x0 + 8;
            const float cy = float(y) + float(lh) / 2;
            canvas.fill_circle(cx, int32_t(cy), 5.5f, mark_colour(theme_, m));
            Color ink = theme_.field_fill_focused;
            ink.a = 1.0f;
            const float fx = float(cx);
            canvas.line(fx - 1.5f, cy - 3, fx - 1.5f, cy + 3, 1.6f, ink);
            canvas.line(fx - 1.5f, cy - 3, fx + 1.5f, cy, 1.6f, ink);
            canvas.line(fx - 1.5f, cy + 3, fx + 1.5f, cy, 1.6f, ink);
        }
    }

    ClipScope clip(canvas, t);
    if (s.empty() && !placeholder.empty() && !focused) {
        add_text_run(output, canvas, t, placeholder, 1, 0, theme_.text_disabled, 0);
        return;
    }
    const Color colour = live ? theme_.text : theme_.text_disabled;
    const uint64_t s0 = std::min(edit.caret, edit.anchor), s1 = std::max(edit.caret, edit.anchor);
    // No line can start at this index, so the first row always asks the inker.
    uint64_t inked_line = ~uint64_t(0);
    std::vector<InkSpan> spans;
    for (int64_t j = 0; j < r && f + j < count; ++j) {
        const auto [a, b] = l[size_t(f + j)];
        const Rect row{t.x0, row_top(j), t.x1, row_top(j + 1)};
        uint64_t p = a, e = b;
        if (!wrap && a < b) {
            // Unwrapped rows are cut to the part in view, with one character more on the left and
            // some slack on the right, so that partly visible characters are drawn.
            p = index_in_line(a, b, h);
            if (p > a) --p;
            e = std::min<uint64_t>(index_in_line(a, b, int64_t(t.x1) - t.x0 + h + lh) + 1, b);
        }
        // May lie left of the text area when the row is scrolled. The clip hides the rest.
        const int32_t x = clamp_to_int(int64_t(t.x0) - h + prefix_width(a, b, p));
        if (focused && s0 != s1 && a < s1 && b >= s0) {
            // Cuts the selection to this row. It is filled before the text so that the characters
            // stay on top.
            const uint64_t u = std::max(s0, a), v = std::min(b, s1);
            if (u < v) {
                const Rect sel{clamp_to_int(std::max<int64_t>(t.x0, int64_t(t.x0) - h + prefix_width(a, b, u))),
                               std::max(t.y0, row.y0),
                               clamp_to_int(std::min<int64_t>(t.x1, int64_t(t.x0) - h + prefix_width(a, b, v))),
                               std::min(row.y1, t.y1)};
                if (!sel.empty()) canvas.fill_rect(sel, 0, theme_.text_selection);
            }
        }
        if (p < e) paint_row_text(canvas, output, row, p, e, x, colour, live, inked_line, spans);
    }
    if (annotator && live) {
        for (int64_t j = 0; j < r && f + j < count; ++j) {
            const Line& ln = l[size_t(f + j)];
            std::u16string note = annotator(view_of(ln), int32_t(f + j));
            if (note.empty()) continue;
            const int64_t lw = prefix_width(ln.first, ln.second, ln.second);
            const int64_t nw = width_of(note, 0);
            // A note is drawn only if 16 pixels stay free after the text. In a box 400 wide, a
            // note of 60 fits beside a line of 300, since 340 is at least 316, but not beside one
            // of 330.
            if (int64_t(t.x1) - nw >= int64_t(t.x0) - h + lw + 16)
                append_run(output, canvas, {clamp_to_int(int64_t(t.x1) - nw - 8), row_top(j), t.x1, row_top(j + 1)},
                           std::move(note), 0, 2, theme_.text_disabled, 0);
        }
    }
    if (focused && state.active) {
        const int64_t c = int64_t(line_of(edit.caret));
        const int64_t d = c - f;
        // The caret's row may lie outside the rows shown.
        if (d >= 0 && d < r && c < count) {
            const Line& ln = l[size_t(c)];
            // At least t.x0, because std::clamp needs its upper bound not to be below the lower
            // one, even in a box narrower than the caret.
            const int32_t hi = std::max(t.x0, t.x1 - theme_.caret_width);
            const int32_t x =
                int32_t(std::clamp<int64_t>(int64_t(t.x0) + prefix_width(ln.first, ln.second, edit.caret) - h, t.x0, hi));
            canvas.fill_rect({x, row_top(d), x + theme_.caret_width, row_top(d + 1)}, float(theme_.caret_width) * 0.5f,
                             theme_.caret);
        }
    }
}

}  // namespace tarnwick::ui
