// The activity window's panel: the widget tree (heading, entry count,
// search field, pause button, the scrolling list card), the entries it
// holds and how the list is built from them, and the routing of the
// window's pointer, key and character events to the tree. Portable; the
// window (dopus/src/activity_window) feeds it entries read from the ring.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/platform/activity_entry.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/layout.h"
#include "tarnwick/ui/text_field.h"
#include "tarnwick/ui/tiles.h"
#include "tarnwick/ui/widget.h"

namespace tarnwick::dopus {

inline constexpr int32_t activity_pause_id = 60;
inline constexpr int32_t activity_search_id = 61;
inline constexpr int32_t activity_list_id = 62;
inline constexpr int32_t activity_link_base = 1000;
inline constexpr size_t activity_entry_limit = 400;
// An entry of kind 1 (a refusal, or work that stopped) is drawn in this.
inline constexpr ui::Color activity_refused_colour{236, 120, 104, 1};

struct ActivityPanel {
    ui::WidgetRoot root;
    ui::Card* list_card = nullptr;
    ui::Column* list = nullptr;
    ui::TextField* filter_field = nullptr;
    ui::Button* pause_button = nullptr;
    ui::Chip* count_chip = nullptr;
    std::set<uint64_t> expanded;
    std::vector<uint64_t> command_serials;
    std::vector<ui::Progress*> progress_bars;
    std::u16string filter_text;
    int32_t width = 0, height = 0;
    bool follow = true;

    std::deque<platform::ActivityEntry> entries;  // oldest first
    std::set<uint64_t> finished_jobs;
    bool paused = false;
    uint64_t pause_mark = 0;

    ActivityPanel();
    ActivityPanel(const ActivityPanel&) = delete;
    ActivityPanel& operator=(const ActivityPanel&) = delete;

    // Appends entries (oldest first), drops the oldest past 400, rebuilds.
    void add_entries(std::vector<platform::ActivityEntry> fresh);
    void rebuild();
    void toggle_pause();
    bool entry_matches_search(const platform::ActivityEntry& entry) const;

    // Event routing; each answers whether the window must repaint.
    bool on_char(char16_t ch);
    bool key(ui::Key key);
    void resize(int32_t width, int32_t height);
    bool release(int32_t x, int32_t y);
    bool scroll_by(int32_t delta);
    bool tick_progress(uint64_t now);

private:
    bool filter_check();
};

// "Revision %llu · %.2f ms" of the entry's revision and duration.
std::u16string activity_group_heading(const platform::ActivityEntry& entry);
// UTF-8 to UTF-16 without validation (a broken sequence gives its bytes).
std::u16string widen_lenient(std::string_view text);
std::u16string lowered(std::u16string text);

}  // namespace tarnwick::dopus
