/*
 * Loads the viewer's settings text from two stored copies, roaming and fallback, and returns it
 * with its stamp or parsed into settings. The process's integrity level, taken from a replaceable
 * query or from its own token, decides how far the fallback copy is trusted. The same code reads
 * the clock in ticks since 1970 and decides whether the configured export folder can be used.
 */
#include "tarnwick/viewer/viewer_ini.h"

#include <windows.h>

#include <atomic>

#include "tarnwick/viewer/user_store.h"

namespace tarnwick::dopus {
namespace {

constexpr const wchar_t* kStore = L"viewer.ini";

std::atomic<IntegrityQuery> g_integrity{nullptr};

uint32_t token_integrity() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return SECURITY_MANDATORY_LOW_RID;
    alignas(TOKEN_MANDATORY_LABEL) unsigned char buffer[256];
    DWORD size = 0;
    uint32_t level = SECURITY_MANDATORY_LOW_RID;
    if (GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &size)) {
        const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer);
        // A mandatory label's SID holds the level in its last sub-authority, hence the index of
        // count - 1.
        const DWORD count = *GetSidSubAuthorityCount(label->Label.Sid);
        if (count > 0) level = *GetSidSubAuthority(label->Label.Sid, count - 1);
    }
    CloseHandle(token);
    return level;
}

uint32_t integrity_level() {
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // stores a new query in between.
    const IntegrityQuery query = g_integrity.load();
    return query ? query() : token_integrity();
}

}  // namespace

void set_integrity_query(IntegrityQuery query) { g_integrity.store(query); }

ViewerIniText load_viewer_ini() {
    const UserStoreText text = read_user_store(kStore, store_read_cap);
    // The LocalLow copy is writable from low integrity: a process above that
    // takes no key from it that could run commands or point it elsewhere.
    const bool trust_fallback = integrity_level() < SECURITY_MANDATORY_MEDIUM_RID;
    // One clock reading serves both calls, so the text and its stamp are judged against the same
    // moment.
    const int64_t now = unix_seconds_now();
    return {newest_viewer_ini_text(text.roaming, text.fallback, trust_fallback, now),
            newest_viewer_ini_stamp(text.roaming, text.fallback, now)};
}

std::string load_viewer_ini_text() { return load_viewer_ini().text; }

ViewerSettings load_viewer_settings() { return parse_viewer_settings(load_viewer_ini_text()); }

int64_t unix_ticks_now() {
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    const uint64_t ticks = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // FILETIME counts from 1601, so the seconds up to 1970 are scaled to ticks and subtracted.
    return int64_t(ticks) - 11644473600ll * saved_ticks_per_second;
}

std::wstring usable_export_dir(const ViewerSettings& settings) {
    try {
        if (settings.export_dir.empty()) return {};
        const std::wstring folder = widen(settings.export_dir);
        // Tested before the file system is asked anything, so a path refused here is never probed.
        if (!is_local_store_path(folder)) return {};
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
        return folder;
    } catch (...) {
        return {};
    }
}

}  // namespace tarnwick::dopus
