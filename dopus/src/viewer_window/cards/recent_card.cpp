/*
 * Fills the recent card when it opens and empties it when it closes. press_recent_card toggles the
 * popup and then refreshes or releases; a refresh reads both lists from the store, builds rows
 * through recent_card_items and gives the panel tiles and pictures made from those rows. The rows
 * stay in files.recent_card, in the same order as the tiles, until the card closes.
 */
#include "viewer_window/cards/recent_card.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/ids/recent_ids.h"
#include "tarnwick/ui/swatch_pictures.h"
#include "tarnwick/viewer/autosave_store.h"
#include "tarnwick/viewer/content_folders.h"
#include "viewer_window/state/file_stem.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {
// Touches the disk only through the lookups, each of which may be left unset. The two lists are
// joined without merging, so a path found in both gives two rows.
std::vector<RecentCardItem> recent_card_items(const std::vector<RecentEntry>& recent,
                                              const std::vector<std::wstring>& autosaves,
                                              const RecentCardLookups& lookups) {
    std::vector<RecentEntry> entries;
    entries.reserve(autosaves.size() + recent.size());
    for (const std::wstring& path : autosaves) entries.push_back({path, file_stem(path), RecentKind::Scene, 0});
    entries.insert(entries.end(), recent.begin(), recent.end());
    std::vector<RecentCardItem> items;
    items.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const RecentEntry& e = entries[i];
        RecentCardItem item;
        item.path = e.path;
        item.name = e.name;
        item.is_picture = e.kind == RecentKind::Environment;
        // Without an exists lookup no row is marked missing.
        item.missing = lookups.exists && !lookups.exists(e.path);
        // The autosaves were put in first, so the position alone tells them apart: with 2
        // autosaves and 3 recent files, rows 0 and 1 are autosaved and 2 to 4 are not.
        item.autosaved = i < autosaves.size();
        if (item.is_picture && lookups.swatch) item.picture = lookups.swatch(e.path);
        // Serves every row that is not a picture, and also a picture whose swatch lookup gave
        // nothing.
        if (item.picture.empty() && lookups.history_picture) item.picture = lookups.history_picture(e.path);
        items.push_back(std::move(item));
    }
    return items;
}

void refresh_recent_card(FileRecords& files, DisplayPanel& panel) {
    RecentCardLookups lookups;
    lookups.exists = [](const std::wstring& path) { return file_exists(path); };
    lookups.swatch = [](const std::wstring& path) { return widen(swatch_path_for(narrow(path))); };
    lookups.history_picture = [](const std::wstring& path) {
        return has_history_thumbnail(path) ? history_thumbnail_path(path) : std::wstring();
    };
    files.recent_card = recent_card_items(read_recent(), list_autosaves(), lookups);
    std::vector<RecentTile> tiles;
    std::vector<std::string> paths;
    tiles.reserve(files.recent_card.size());
    paths.reserve(files.recent_card.size());
    for (const RecentCardItem& item : files.recent_card) {
        tiles.push_back(RecentTile{std::u16string(item.name.begin(), item.name.end()), item.missing});
        // Pushed for each row, even with an empty path, so that picture i belongs to tile i.
        paths.push_back(narrow(item.picture));
    }
    // A picture another gallery or window holds is shared, not read again.
    auto pictures = std::make_shared<ui::SwatchPictures>();
    const int32_t loaded = pictures->load_files(paths);
    panel.set_recent_files(std::move(tiles));
    panel.set_recent_pictures(std::move(pictures));
    TW_INFO("recent: {} entries, {} pictures, {} kB resident in {} shared", files.recent_card.size(), loaded,
            ui::swatch_picture_bytes() / 1024, ui::swatch_picture_count());
}

void release_recent_card(FileRecords& files, DisplayPanel& panel) {
    files.recent_card.clear();
    panel.clear_recent();
    // Drops the panel's share of the pictures before the log line reads the totals, so what it
    // reports is what others still hold.
    panel.set_recent_pictures(nullptr);
    TW_INFO("recent: released, {} kB resident in {} shared", ui::swatch_picture_bytes() / 1024,
            ui::swatch_picture_count());
}

bool press_recent_card(ViewerState& s, HWND window) {
    DisplayPanel& panel = s.display_panel;
    if (!panel.toggle_popup(recent_ids::kCard, GetTickCount64())) return false;
    // The toggle has already happened, so open_card now tells which way it went: still this card
    // means it was just opened.
    if (panel.open_card == recent_ids::kCard) {
        refresh_recent_card(s.file_records, panel);
        panel.clear_recent_search();
    } else {
        release_recent_card(s.file_records, panel);
    }
    update_panel_timer(s, s.panel_timer_on, window);
    invalidate_view(s, window);
    return true;
}

}  // namespace tarnwick::dopus
