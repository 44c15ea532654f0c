#include "viewer_window/open/open_messages.h"

#include <memory>
#include <mutex>

#include "stores/viewer_ini.h"
#include "tarnwick/base/log.h"
#include "viewer_records/settings/settings_records.h"
#include "viewer_window/jobs/hand_back.h"
#include "viewer_window/jobs/job_start.h"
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

std::unique_ptr<SettingsSeed> read_settings_seed() {
    auto seed = std::make_unique<SettingsSeed>();
    seed->settings = load_viewer_settings();
    return seed;
}

void free_seed(WPARAM, LPARAM lparam) { delete reinterpret_cast<SettingsSeed*>(lparam); }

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
    static std::once_flag installed;
    std::call_once(installed, [] { set_payload_freer(VWM_SETTINGS_SEED, &free_seed); });
    const bool started = start_record_job<SettingsSeed>(
        window, VWM_SETTINGS_SEED, [] { return read_settings_seed(); },
        // A read that throws still makes the window ready, with the defaults.
        [] { return std::make_unique<SettingsSeed>(); });
    if (!started) post_record(window, VWM_SETTINGS_SEED, read_settings_seed());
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
