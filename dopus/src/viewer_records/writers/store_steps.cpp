#include "tarnwick/viewer_records/writers/store_steps.h"

#include <algorithm>

#include <fmt/format.h>

#include "tarnwick/base/ascii.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"

namespace tarnwick::dopus {

std::string failed_file_name(std::wstring_view model_path) {
    const size_t cut = model_path.find_last_of(L"\\/");
    const std::wstring_view leaf = cut == std::wstring_view::npos ? model_path : model_path.substr(cut + 1);
    return printable_excerpt(narrow(leaf), 96);
}

bool AnimStoreStep::operator()(AnimRecord& record) const {
    // The hash and the notice go first: the card compares the hash with the
    // file the user last loaded or saved, whether or not this write lands.
    saved_anim_hash->store(animation_text_hash(calls->write_timeline(record.animation)));
    if (window) calls->post_saved(window);
    return calls->save(record.model_path, record.animation);
}

bool BookmarkStoreStep::operator()(BookmarksJob& job) const {
    if (content_key_only) {
        if (!job.content_key.empty()) calls->save(job.content_key, job.slots);
        return true;
    }
    const bool ok = calls->save(job.model_path, job.slots);
    if (!job.content_key.empty()) calls->save(job.content_key, job.slots);
    return ok;
}

std::string BookmarkStoreStep::failure_text() const {
    return fmt::format("bookmarks: bookmark {} could not be saved and will not survive this session", slot + 1);
}

void SettingsStoreStep::operator()(SettingsJob& job) const {
    bool ok = false;
    try {
        ok = calls->save(job.settings, job.previous);
    } catch (...) {
        ok = false;
    }
    // Ended in every case: a change left in the store's table would be
    // replayed into every later read and fill the table.
    calls->end_change(job.pending_change, ok);
    job.pending_change = nullptr;
    if (ok) {
        health->failures.store(0);
        return;
    }
    health->failures.fetch_add(1);
    if (!job.window) return;
    auto again = std::make_unique<ViewerSettings>(job.previous);
    if (calls->post_failed(job.window, again)) again.release();
}

void SettingsStoreStep::merge(SettingsJob& newer, SettingsJob& older) const {
    // One pending change for the whole span, registered before the two it
    // replaces leave the table, so that a reader never misses the older
    // change; with the table full the newer's own change stays.
    if (PendingSettingsChange* whole = calls->begin_change(newer.settings, older.previous)) {
        calls->end_change(newer.pending_change, false);
        newer.pending_change = whole;
    }
    calls->end_change(older.pending_change, false);
    older.pending_change = nullptr;
    newer.previous = std::move(older.previous);
}

uint32_t settings_retry_delay_ms(uint32_t failures) {
    constexpr uint32_t first = 400, most = 60000;
    if (failures <= 1) return first;
    const uint32_t doublings = std::min<uint32_t>(failures - 1, 8);
    return std::min(most, first << doublings);
}

uint32_t note_settings_retry(const SettingsWriteHealth& health) {
    const uint32_t delay = settings_retry_delay_ms(health.failures.load());
    TW_WARN("settings: viewer.ini could not be written; trying again in {:.1f} s", delay / 1000.0);
    return delay;
}

}  // namespace tarnwick::dopus
