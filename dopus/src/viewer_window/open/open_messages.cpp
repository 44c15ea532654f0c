#include "viewer_window/open/open_messages.h"

#include <memory>

#include "stores/settings_changes.h"
#include "tarnwick/base/log.h"
#include "viewer_records/settings/settings_records.h"
#include "viewer_window/jobs/hand_back.h"
#include "viewer_window/jobs/messages.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/open/decode_into_pane.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

bool readable_region(const void* at, const uint8_t*& region_end) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(at, &info, sizeof(info)) != sizeof(info)) return false;
    if (info.State != MEM_COMMIT) return false;
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    if (!(info.Protect & readable) || (info.Protect & (PAGE_GUARD | PAGE_NOACCESS))) return false;
    region_end = static_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize;
    return true;
}

void free_seed(WPARAM, LPARAM lparam) { delete reinterpret_cast<SettingsSeed*>(lparam); }

// A seed that reaches a window without state (or the teardown drain) is
// freed through the table; installed before any window exists.
const bool g_seed_freer_installed = [] {
    set_payload_freer(VWM_SETTINGS_SEED, &free_seed);
    return true;
}();

void take_seed(ViewerState& s, HWND window, LPARAM lparam) {
    std::unique_ptr<SettingsSeed> seed = take_record<SettingsSeed>(lparam);
    if (seed) s.settings = std::move(seed->settings);
    if (s.opening.ready) return;
    s.opening.ready = true;
    run_parked_open(s, window);
}

LRESULT host_load(ViewerState& s, HWND window, LPARAM lparam) {
    std::wstring path;
    if (!copy_load_path(reinterpret_cast<const wchar_t*>(lparam), path)) {
        TW_WARN("viewer: a load message without a readable path was refused");
        return FALSE;
    }
    return open_file(s, window, path.c_str(), OpenOptions{}) ? TRUE : FALSE;
}

}  // namespace

bool copy_load_path(const wchar_t* text, std::wstring& out) {
    out.clear();
    // An aligned character never straddles two regions (regions are whole
    // pages), so checking the region of its first byte is enough.
    if (!text || reinterpret_cast<uintptr_t>(text) % alignof(wchar_t) != 0) return false;
    const uint8_t* region_end = nullptr;
    std::wstring copy;
    for (size_t i = 0; i <= kLoadPathLimit; ++i) {
        const auto* unit = reinterpret_cast<const uint8_t*>(text + i);
        if (!region_end || unit >= region_end) {
            if (!readable_region(unit, region_end)) return false;
        }
        const wchar_t c = text[i];
        if (c == 0) {
            if (copy.empty()) return false;
            out = std::move(copy);
            return true;
        }
        copy.push_back(c);
    }
    return false;
}

void start_settings_seed(HWND window) {
    (void)g_seed_freer_installed;
    std::unique_ptr<SettingsSeed> seed;
    try {
        seed = std::make_unique<SettingsSeed>();
        // The copy published by an earlier read or save; the first window of
        // the process reads the store (a text of at most 4 MiB) and
        // publishes it. Read here rather than on a job: a job still reading
        // when the process ends would meet the store already destroyed.
        if (!peek_viewer_settings(seed->settings)) seed->settings = read_viewer_settings();
    } catch (...) {
        // The window still becomes ready, with the defaults.
        seed = std::make_unique<SettingsSeed>();
    }
    post_record(window, VWM_SETTINGS_SEED, std::move(seed));
}

bool handle_open_message(ViewerState& s, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                         LRESULT& result) {
    (void)wparam;
    switch (message) {
    case WM_CREATE:
        start_settings_seed(window);
        return false;
    case kHostLoadMessage:
        result = host_load(s, window, lparam);
        return true;
    case VWM_SETTINGS_SEED:
        take_seed(s, window, lparam);
        result = 0;
        return true;
    case VWM_DECODED:
        adopt_decoded(s, window);
        result = 0;
        return true;
    case VWM_COMPOSED:
        composed_arrived(s, window);
        result = 0;
        return true;
    default:
        return false;
    }
}

}  // namespace tarnwick::dopus
