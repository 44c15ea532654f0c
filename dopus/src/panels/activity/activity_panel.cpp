/*
 * Keeps a bounded log of activity entries and shows it as a scrolling list that can be searched
 * and paused. New entries, a changed search, a pause and a pressed link all end in rebuild(),
 * which discards the list's widgets and makes them again from the stored state. Pointers and link
 * ids taken from the list therefore last just until the next rebuild. The follow flag decides
 * whether resize() then moves the list to its newest end.
 */
#include "tarnwick/panels/activity/activity_panel.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>

namespace tarnwick::dopus {

namespace {

// Widens byte by byte, so it is right for plain ASCII alone; here it gets the digits of a count.
std::u16string ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

// Turns UTF-8 into UTF-16 without ever failing. Continuation bytes are masked, not checked, and a
// lead byte with nothing after it becomes a character of its own. For example C2 B7 gives (2 << 6)
// | 0x37 = 0xB7.
std::u16string widen_lenient(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const uint8_t b = uint8_t(text[i]);
        uint32_t cp = b;
        size_t extra = 0;
        // The bounds in these tests keep text[i + k] inside the text when a sequence is cut short
        // at the end.
        if (b >= 240 && i + 3 < n) {
            cp = b & 0x07;
            extra = 3;
        } else if (b >= 224 && i + 2 < n) {
            cp = b & 0x0F;
            extra = 2;
        } else if (b >= 192 && i + 1 < n) {
            cp = b & 0x1F;
            extra = 1;
        }
        for (size_t k = 1; k <= extra; ++k) cp = (cp << 6) | (uint8_t(text[i + k]) & 0x3F);
        i += 1 + extra;
        // Above 0xFFFF a surrogate pair is needed: 0x1F600 leaves 0xF600, which gives D83D and
        // DE00. The mask on the high half keeps oversized values within the surrogate range.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + ((cp >> 10) & 0x3FF));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

std::u16string lowered(std::u16string text) {
    for (char16_t& c : text) c = char16_t(std::towlower(wint_t(c)));
    return text;
}

std::u16string activity_group_heading(const platform::ActivityEntry& entry) {
    char buffer[96];
    // The heading holds a UTF-8 middle dot, hence widen_lenient and not ascii. A duration of 1234
    // us prints as 1.23 ms.
    std::snprintf(buffer, sizeof buffer, "Revision %llu \xC2\xB7 %.2f ms", static_cast<unsigned long long>(entry.revision),
                  double(entry.duration_us) / 1000.0);
    return widen_lenient(buffer);
}

ActivityPanel::ActivityPanel() {
    auto column = std::make_unique<ui::Column>();
    column->pad_left = column->pad_top = column->pad_right = column->pad_bottom = 10;
    column->gap = 8;
    auto header = std::make_unique<ui::Row>();
    header->fixed_height = 32;
    header->gap = 8;
    auto* title = header->add(std::make_unique<ui::Label>());
    title->text = u"ACTIVITY";
    title->style = 2;
    count_chip = header->add(std::make_unique<ui::Chip>());
    count_chip->fixed_width = 110;
    count_chip->text = u"0 entries";
    filter_field = header->add(std::make_unique<ui::TextField>());
    filter_field->id = activity_search_id;
    filter_field->label = u"Search";
    filter_field->label_width = 56;
    filter_field->box_width = 220;
    // The label's 56 plus the box's 220.
    filter_field->fixed_width = 276;
    filter_field->max_chars = 64;
    pause_button = header->add(std::make_unique<ui::Button>());
    pause_button->id = activity_pause_id;
    pause_button->text = u"Pause";
    pause_button->fixed_width = 88;
    column->add(std::move(header));
    list_card = column->add(std::make_unique<ui::Card>());
    list_card->id = activity_list_id;
    list = list_card->content;
    root.set_root(std::move(column));
    // Must come last, because rebuild() writes through list, count_chip and pause_button.
    rebuild();
}

// An empty search matches everything. The detail is searched even while its command is folded
// away, so an entry can match on text that is not on show.
bool ActivityPanel::entry_matches_search(const platform::ActivityEntry& entry) const {
    if (filter_text.empty()) return true;
    const std::u16string needle = lowered(filter_text);
    if (lowered(widen_lenient(entry.phrase)).find(needle) != std::u16string::npos) return true;
    return lowered(widen_lenient(entry.detail)).find(needle) != std::u16string::npos;
}

void ActivityPanel::add_entries(std::vector<platform::ActivityEntry> fresh) {
    for (platform::ActivityEntry& e : fresh) {
        // A finishing entry also ends the progress bar of earlier entries with the same job. Job 0
        // means the entry has no job.
        if (e.finished && e.job) finished_jobs.insert(e.job);
        entries.push_back(std::move(e));
    }
    while (entries.size() > activity_entry_limit) {
        // Forget the expanded state while the front entry can still be read for its id.
        expanded.erase(entries.front().id);
        entries.pop_front();
    }
    rebuild();
}

void ActivityPanel::rebuild() {
    // Destroys the old bars and links, so the raw pointers in progress_bars and the index in
    // command_serials have to be emptied with it.
    list->clear_children();
    command_serials.clear();
    progress_bars.clear();
    bool any = false;
    bool have_group = false;
    uint64_t last_group = 0;
    for (const platform::ActivityEntry& e : entries) {
        // Entries that arrive during a pause are stored but hidden. This relies on later entries
        // having higher ids.
        if ((paused && e.id > pause_mark) || !entry_matches_search(e)) continue;
        any = true;
        // Groups are compared between visible entries, so a heading takes its revision and
        // duration from the first entry of the group that passed the filter.
        if (!have_group || e.group != last_group) {
            auto* heading = list->add(std::make_unique<ui::Label>());
            heading->style = 2;
            heading->fixed_height = 22;
            heading->text = activity_group_heading(e);
        }
        have_group = true;
        last_group = e.group;
        auto* phrase = list->add(std::make_unique<ui::Prose>());
        phrase->text = widen_lenient(e.phrase);
        phrase->style = 1;
        if (e.kind == 1) {
            phrase->own_colour = true;
            phrase->colour = activity_refused_colour;
        }
        // Draw only when the buffer covers four bytes per pixel; 64 by 32 needs 8192. Widening
        // first keeps the product out of 32-bit arithmetic on 64-bit builds.
        if (e.picture_width && e.picture_height &&
            e.picture.size() >= size_t(e.picture_width) * e.picture_height * 4) {
            auto* figure = list->add(std::make_unique<ui::Figure>());
            figure->picture = {e.picture.data(), e.picture.size(), int32_t(e.picture_width), int32_t(e.picture_height)};
            figure->fixed_width = int32_t(e.picture_width);
            figure->fixed_height = int32_t(e.picture_height);
        }
        if (e.job != 0 && !e.finished && !finished_jobs.count(e.job)) {
            auto* bar = list->add(std::make_unique<ui::Progress>());
            bar->indeterminate = true;
            bar->fixed_height = 10;
            progress_bars.push_back(bar);
        }
        if (!e.detail.empty()) {
            const bool shown = expanded.count(e.id) != 0;
            auto* link = list->add(std::make_unique<ui::Link>());
            // The id encodes the link's index in command_serials, which release() subtracts back,
            // so it must be taken before the push_back below.
            link->id = activity_link_base + int32_t(command_serials.size());
            link->fixed_height = 20;
            link->text = shown ? u"Hide the command" : u"Show the command";
            command_serials.push_back(e.id);
            if (shown) {
                auto* command = list->add(std::make_unique<ui::Prose>());
                command->text = widen_lenient(e.detail);
                command->style = 0;
            }
        }
    }
    if (!any) {
        auto* empty = list->add(std::make_unique<ui::Label>());
        empty->text = entries.empty() ? u"Nothing has happened yet." : u"No entry matches.";
    }
    // Counts all stored entries, including those hidden by the search or the pause.
    count_chip->text = ascii(std::to_string(entries.size())) + (entries.size() == 1 ? u" entry" : u" entries");
    pause_button->text = paused ? u"Resume" : u"Pause";
    if (width >= 1) resize(width, height);
}

void ActivityPanel::toggle_pause() {
    paused = !paused;
    // The mark is the newest id at this moment. Resuming turns follow on, so the list jumps to the
    // end.
    if (paused) pause_mark = entries.empty() ? 0 : entries.back().id;
    else follow = true;
    rebuild();
}

bool ActivityPanel::filter_check() {
    const std::u16string& t = filter_field->edit.text;
    if (t != filter_text) {
        filter_text = t;
        rebuild();
    }
    // True even when the text is unchanged, since the field has already consumed the key.
    return true;
}

bool ActivityPanel::on_char(char16_t ch) {
    if (!root.on_char(ch)) return false;
    return filter_check();
}

bool ActivityPanel::key(ui::Key k) {
    if (!root.key(k, 0)) return false;
    return filter_check();
}

void ActivityPanel::resize(int32_t w, int32_t h) {
    width = w;
    height = h;
    // The 52 equals the header's 32 plus the column's padding of 10 above and below. With h 400
    // and a gap of 8 the card gets 340. It is set before layout, and the scroll limit is read
    // after it.
    list_card->fixed_height = std::max<int32_t>(32, h - root.theme.control_gap - 52);
    root.layout(ui::Rect{0, 0, w, h});
    if (follow) list_card->set_scroll(list_card->max_scroll());
}

bool ActivityPanel::release(int32_t x, int32_t y) {
    const int32_t c = root.release(x, y);
    if (c == activity_pause_id) {
        toggle_pause();
        return true;
    }
    // Below the link range, a nonzero id means some other control took the release.
    if (c < activity_link_base) return c != 0;
    const size_t i = size_t(c - activity_link_base);
    if (i < command_serials.size()) {
        const uint64_t s = command_serials[i];
        // erase() returns 0 when the entry was folded, and then it is inserted, so one press
        // toggles it. Follow goes off so that the list does not jump away from the opened command.
        if (!expanded.erase(s)) expanded.insert(s);
        follow = false;
        rebuild();
    }
    return true;
}

bool ActivityPanel::scroll_by(int32_t delta) {
    const bool changed = list_card->set_scroll(list_card->scroll_offset + delta);
    // Scrolling back to the end resumes following; stopping short of it ends it.
    follow = list_card->scroll_offset >= list_card->max_scroll();
    return changed;
}

bool ActivityPanel::tick_progress(uint64_t now) {
    for (ui::Progress* bar : progress_bars) bar->clock = now;
    // Tells the caller whether any bar still needs ticking.
    return !progress_bars.empty();
}

}  // namespace tarnwick::dopus
