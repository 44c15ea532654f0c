/*
 * Keeps two widget trees, a full card and a compact one, that are built once and then only
 * refilled, and decides which of them a pane gets. show() sets the kind, the message and the
 * visible parts. layout() then measures the full card, falls back to the compact one, and leaves
 * the result in two flags that paint(), shown_rect() and the pointer methods read. A change made
 * by show() or to the form can alter the card's height, so layout() has to run again before the
 * next paint. The raw widget pointers in the class refer to widgets the two roots own.
 */
#include "tarnwick/panels/status/pane_status_card.h"

#include <memory>
#include <utility>

namespace tarnwick::dopus {

namespace {

using ui::Card;
using ui::Chip;
using ui::Label;
using ui::Progress;
using ui::Rect;
using ui::Row;

// Characters a panel line holds: a card's inner width at 7 px a character.
constexpr int32_t kCharWidth = 7;

// The column takes ownership; the returned pointer is good for as long as the tree that holds the
// column.
Label* add_label(ui::Column& column, int32_t style, int32_t height) {
    auto label = std::make_unique<Label>();
    label->style = style;
    label->fixed_height = height;
    return column.add(std::move(label));
}

Progress* add_progress(ui::Column& column) {
    auto bar = std::make_unique<Progress>();
    bar->fixed_height = 18;
    bar->indeterminate = true;
    // Hidden at first: show() turns on the full card's bar and layout_compact() the compact one's,
    // both for Loading alone.
    bar->visible = false;
    return column.add(std::move(bar));
}

// Line n of the labels shows line n of the text and is shown when it exists;
// the first `count` lines at most.
void fill_lines(const std::array<Label*, 4>& labels, const std::vector<std::u16string>& lines, size_t count) {
    for (size_t n = 0; n < labels.size(); ++n) {
        if (!labels[n]) continue;
        // Labels past the end are emptied as well as hidden, so no line of an earlier, longer
        // message stays behind.
        const bool shown = n < lines.size() && n < count;
        labels[n]->text = shown ? lines[n] : std::u16string();
        labels[n]->visible = shown;
    }
}

// A root without a tree measures 0, which both layouts take as a card that cannot be placed.
int32_t content_height(const ui::WidgetRoot& root, int32_t width) {
    return root.root ? root.root->height(root.theme, width) : 0;
}

}  // namespace

// With 5 characters and 2 lines, "aa bb cc" gives "aa bb" (2 + 1 + 2 = 5 still fits) and then
// "cc", since 5 + 1 + 2 = 8 is too long.
std::vector<std::u16string> wrap_words(std::u16string_view text, int32_t max_chars, int32_t max_lines) {
    std::vector<std::u16string> lines;
    if (max_chars <= 0 || max_lines <= 0 || text.empty()) return lines;
    const size_t a = size_t(max_chars), b = size_t(max_lines);
    std::u16string line;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == u' ') ++i;
        // Trailing blanks end here; going on would add an empty word, and with it a blank, to the
        // last line.
        if (i == text.size()) break;
        size_t end = i;
        while (end < text.size() && text[end] != u' ') ++end;
        const std::u16string_view word = text.substr(i, end - i);
        i = end;
        // The 1 is the joining blank. An empty line skips this test, which is how an overlong word
        // gets a line to itself.
        if (!line.empty() && line.size() + 1 + word.size() > a) {
            lines.push_back(std::move(line));
            // A moved-from string has no specified content, so it is cleared before the next word
            // goes in.
            line.clear();
            if (lines.size() >= b) return lines;
        }
        if (!line.empty()) line += u' ';
        line += word;
    }
    if (!line.empty() && lines.size() < b) lines.push_back(std::move(line));
    return lines;
}

PaneStatusCard::PaneStatusCard() {
    {
        auto card = std::make_unique<Card>();
        card->id = kStatusCardId;
        // The reference outlives the move of the card into the root below, because only the owning
        // pointer moves, not the card.
        ui::Column& column = *card->content;
        auto row = std::make_unique<Row>();
        row->fixed_height = 28;
        auto heading = std::make_unique<Label>();
        heading->style = 1;
        heading->fixed_height = 28;
        heading->extra = 1;  // the heading's font
        title = row->add(std::move(heading));
        auto chip = std::make_unique<Chip>();
        chip->text = u"CANNOT OPEN";
        chip->fixed_width = 118;
        chip->fill = ui::rgb(0xE8A33D, 0.18f);
        chip->text_colour = ui::rgb(0xE8A33D, 1.0f);
        chip->visible = false;
        cannot_open_chip = row->add(std::move(chip));
        column.add(std::move(row));
        for (Label*& line : message_lines) {
            line = add_label(column, 0, 22);
            line->visible = false;
        }
        progress = add_progress(column);
        // Added last, so the form comes after the message lines and the bar in the column.
        build_form(column);
        full_root.set_root(std::move(card));
    }
    {
        auto card = std::make_unique<Card>();
        card->id = kStatusCardId;
        card->insets[0] = 10;
        card->insets[1] = 8;
        card->insets[2] = 10;
        card->insets[3] = 8;
        ui::Column& column = *card->content;
        compact_title = add_label(column, 2, 20);
        for (Label*& line : compact_lines) {
            line = add_label(column, 0, 20);
            line->visible = false;
        }
        compact_progress = add_progress(column);
        compact_root.set_root(std::move(card));
    }
}

void PaneStatusCard::show(int32_t kind_, std::u16string message_) {
    kind = kind_;
    // The layout form belongs to a cannot-open card only.
    if (kind != CannotOpen) hide_form();
    cannot_open_chip->visible = kind == CannotOpen;
    progress->visible = kind == Loading;
    reset_progress();
    message = std::move(message_);
    // The compact card has no chip, so its title carries the state. The empty title for None makes
    // layout_compact() refuse.
    compact_title->text = kind == CannotOpen ? u"CANNOT OPEN"
                          : kind == Loading  ? u"LOADING"
                          : kind == Note     ? u"NOTE"
                                             : u"";
    const int32_t* inset = full_root.theme.card_inset;
    // Integer division drops a partial character: insets of 14 a side would give 392 / 7 = 56
    // characters a line.
    const int32_t chars = (kStatusFullWidth - inset[0] - inset[2]) / kCharWidth;
    fill_lines(message_lines, wrap_words(message, chars, 4), 4);
}

void PaneStatusCard::set_title(std::u16string text) { title->text = std::move(text); }

void PaneStatusCard::layout(int32_t w, int32_t h) {
    // Measured from the widgets visible now, so the form's rows count while it is shown.
    const int32_t c = content_height(full_root, kStatusFullWidth);
    full_shown = compact_shown = false;
    // The narrowest pane that passes is 468 px, which leaves (468 - 420) / 2 = 24 px on either
    // side.
    if (kind != None && w > 467 && h >= 120 && c > 0 && h >= c) {
        full_shown = true;
        const int32_t x0 = (w - kStatusFullWidth) / 2, y0 = (h - c) / 2;
        full_root.layout(Rect{x0, y0, x0 + kStatusFullWidth, y0 + c});
        return;
    }
    if (kind != None) compact_shown = layout_compact(w, h);
}

bool PaneStatusCard::layout_compact(int32_t w, int32_t h) {
    if (!compact_title || compact_title->text.empty()) return false;
    // Widened so that the subtraction cannot overflow for a very negative width. The smallest
    // width that passes is 136, a card of 120 px.
    if (int64_t(w) - 16 <= 119) return false;
    // The 36 is the 8 px margin and the 10 px inset on both sides; a 136 px pane gets 100 / 7 = 14
    // characters a line.
    const std::vector<std::u16string> lines = wrap_words(message, (w - 36) / kCharWidth, 4);
    // The first pass keeps a loading card's bar and gives up message lines from the end, down to
    // the title alone. The second pass drops the bar and starts again with all the lines: for two
    // lines, n runs 2, 1, 0 in each pass.
    for (const bool with_bar : {true, false}) {
        compact_progress->visible = with_bar && kind == Loading;
        for (size_t n = lines.size() + 1; n-- > 0;) {
            fill_lines(compact_lines, lines, n);
            const int32_t c = content_height(compact_root, w - 16);
            // Leaves at least 8 px above and below: a pane 100 px high takes a card of up to 84
            // px, placed at y = 8.
            if (c > 0 && int64_t(c) <= int64_t(h) - 16) {
                const int32_t y0 = (h - c) / 2;
                compact_root.layout(Rect{8, y0, w - 8, y0 + c});
                return true;
            }
        }
    }
    return false;
}

void PaneStatusCard::paint(ui::Canvas& canvas, ui::PaintOutput& output) const {
    if (full_shown)
        full_root.paint(canvas, output);
    else if (compact_shown)
        compact_root.paint(canvas, output);
}

Rect PaneStatusCard::shown_rect() const {
    if (full_shown && full_root.root) return full_root.root->rect;
    if (compact_shown && compact_root.root) return compact_root.root->rect;
    return {};
}

int32_t PaneStatusCard::press(int32_t x, int32_t y) {
    if (!full_shown) return 0;
    const int32_t id = full_root.press(x, y);
    if (form_kind == 0) return id;
    const ui::Theme& theme = full_root.theme;
    // Steppers and switches are changed here from the id the root returns. Reset and Open are only
    // reported to the caller, which has to act on them.
    if (id == raw_form_ids::kType) {
        type_choice->press_part(type_choice->part_at(theme, x, y));
    } else if (id == raw_form_ids::kBigEndian) {
        if (big_endian_toggle->enabled) big_endian_toggle->on = !big_endian_toggle->on;
    } else if (id == raw_form_ids::kOccupancy) {
        occupancy_choice->press_part(occupancy_choice->part_at(theme, x, y));
    } else if (id == raw_form_ids::kColour) {
        colour_toggle->on = !colour_toggle->on;
    }
    update_form();
    return id;
}
int32_t PaneStatusCard::release(int32_t x, int32_t y) { return full_shown ? full_root.release(x, y) : 0; }
bool PaneStatusCard::mouse_move(int32_t x, int32_t y) { return full_shown && full_root.mouse_move(x, y); }
// Not tied to full_shown, unlike the other pointer methods, so a leave that comes after the card
// was hidden still reaches the root.
bool PaneStatusCard::leave() { return full_root.leave(); }

void PaneStatusCard::set_progress(uint64_t done, uint64_t total) {
    const bool endless = total == 0;
    const float fraction = endless ? 0.0f : float(double(done) / double(total));
    for (Progress* bar : {progress, compact_progress}) {
        bar->indeterminate = endless;
        bar->fraction = fraction;
    }
}

bool PaneStatusCard::pulse(uint64_t now) {
    const Progress* bar = compact_shown ? compact_progress : progress;
    // After a step at 1000, a call at 1030 returns false and one at 1040 steps again. The
    // difference is unsigned, so a clock that went backwards wraps to a large value and steps at
    // once.
    if (!bar || !bar->visible || now - last_pulse < 40) return false;
    last_pulse = now;
    // Both bars get the same clock, so the animation keeps its place when layout() switches cards.
    progress->clock = now;
    compact_progress->clock = now;
    return true;
}

void PaneStatusCard::set_icons(std::shared_ptr<const ui::IconStore> store, float scale) {
    if (!store) return;
    icon_store_ = std::move(store);
    // Icons 105 and 106 of the set: "minus" and "plus".
    constexpr int32_t kMinusIcon = 105, kPlusIcon = 106;
    // A scale of exactly 1 takes size class 1; 1.25 already takes class 2.
    const int32_t size_class = scale > 1.0f ? 2 : 1;
    for (ui::Stepper* stepper : {type_choice, occupancy_choice}) {
        if (!stepper) continue;
        stepper->minus_icon = icon_store_->mask(kMinusIcon, size_class);
        stepper->plus_icon = icon_store_->mask(kPlusIcon, size_class);
    }
}

}  // namespace tarnwick::dopus
