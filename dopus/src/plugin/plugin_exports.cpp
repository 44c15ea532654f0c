// The Directory Opus viewer plug-in's exports, by the plain names the host
// looks up. Each catches every exception at its boundary and turns it into
// its failure value, so none reaches the host.
#include <windows.h>

#include <cstdint>
#include <mutex>

#include "plugin/about_window.h"
#include "plugin/configure_window.h"
#include "plugin/opus_host.h"
#include "plugin/plugin.h"
#include "plugin/plugin_files.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/thread_pool.h"
#include "tarnwick/platform/crash_report.h"
#include "tarnwick/viewer/activity.h"
#include "tarnwick/viewer/host_registry.h"
#include "tarnwick/viewer/lod_store.h"
#include "tarnwick/viewer/registry.h"
#include "tarnwick/viewer/window.h"

using namespace tarnwick;

extern "C" {

__declspec(dllexport) BOOL WINAPI DVP_Init() {
    try {
        static std::once_flag once;
        std::call_once(once, [] { dopus::start_up(); });
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

__declspec(dllexport) void WINAPI DVP_Uninit() {
    try {
        dopus::close_about_window();
    } catch (...) {
    }
    try {
        dopus::close_activity_window();
    } catch (...) {
    }
    try {
        dopus::close_configure_window();
    } catch (...) {
    }
    try {
        dopus::shutdown_render_service();
    } catch (...) {
    }
    // A chain build still running is stopped and joined here, while the
    // library is still loaded and no loader lock is held.
    try {
        dopus::lod_store().shutdown();
    } catch (...) {
    }
    try {
        platform::uninstall_crash_reporter();
    } catch (...) {
    }
    // The library's workers end now and are waited for (a busy one up to
    // two seconds), each giving back its hold on the library, so that the
    // library leaves with the host's FreeLibrary instead of up to half a
    // minute later, and no thread of it is left in a wait should the host
    // exit next. One still busy ends as soon as its task returns.
    end_pool_workers(2000);
    release_idle_pool_workers();
}

__declspec(dllexport) BOOL WINAPI DVP_IdentifyW(void* record) {
    try {
        return dopus::identify_plugin(record) ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

__declspec(dllexport) BOOL WINAPI DVP_IdentifyFileW(HWND, LPWSTR path, void* record, HANDLE abort) {
    try {
        return dopus::identify_file_record(path, record, abort) ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

__declspec(dllexport) HBITMAP WINAPI DVP_LoadBitmapW(HWND, LPWSTR path, HANDLE, LPSIZE desired, HANDLE abort) {
    try {
        const int32_t width = desired ? int32_t(desired->cx) : 0;
        const int32_t height = desired ? int32_t(desired->cy) : 0;
        return dopus::load_file_bitmap(path, width, height, abort);
    } catch (...) {
        return nullptr;
    }
}

__declspec(dllexport) HWND WINAPI DVP_CreateViewer(HWND parent, LPRECT rectangle, DWORD flags) {
    try {
        dopus::ui::install_host(&dopus::opus_host());
        HWND window = dopus::create_viewer_window(parent, rectangle, unsigned(flags));
        TW_INFO("dopus: DVP_CreateViewer entered (flags=0x{:08x}{}{}) -> hwnd={}", uint32_t(flags),
                (flags & dopus::kViewerWindowBordered) ? ", bordered" : "",
                (flags & dopus::kViewerWindowInPreviewPane) ? ", lister view pane" : "",
                static_cast<const void*>(window));
        return window;
    } catch (...) {
        return nullptr;
    }
}

__declspec(dllexport) HWND WINAPI DVP_Configure(HWND parent, HWND notify_window, DWORD notify_data) {
    try {
        return dopus::open_configure_window(parent, notify_window, uint32_t(notify_data));
    } catch (...) {
        return nullptr;
    }
}

__declspec(dllexport) HWND WINAPI DVP_About(HWND parent) {
    try {
        return dopus::open_about_window(parent);
    } catch (...) {
        return nullptr;
    }
}

__declspec(dllexport) int WINAPI tarnwick_panel_block_count() { return 77; }

}  // extern "C"
