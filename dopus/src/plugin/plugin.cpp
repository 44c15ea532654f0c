// The exports Directory Opus calls on a viewer plug-in. Each catches every
// exception at its boundary and turns it into its failure value, so none
// reaches the host.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

#include "files/log_sinks.h"
#include "plugin/legacy_plugin.h"
#include "plugin/opus_host.h"
#include "plugin/plugin.h"
#include "plugin/plugin_files.h"
#include "services/host_registry.h"
#include "services/registry.h"
#include "tarnwick/base/log.h"
#include "tarnwick/platform/crash_report.h"
#include "tarnwick/viewer/window.h"

#ifndef TW_PLUGIN_COPYRIGHT
#define TW_PLUGIN_COPYRIGHT L"Copyright the Tarnwick developers"
#endif
#ifndef TW_PLUGIN_WEB_ADDRESS
#define TW_PLUGIN_WEB_ADDRESS L"https://tarnwick.invalid/"
#endif

namespace tarnwick::dopus {
namespace {

constexpr const char* kVersion = "1.1.3";
constexpr int kWireProtocol = 37;
constexpr uint32_t kPluginRecordMinimum = 132;

const wchar_t kExtensions[] =
    L".hdr;.pic;.exr;.pfm;.dds;.ktx2;.basis;.tif;.tiff;.obj;.ply;.stl;.3ds;.3mf;.dae;.gltf;.glb;.vrm;.fbx;.bvh;"
    L".gcode;.gco;.bgcode;.ctb;.cbddlp;.photon;.goo;.wrl;.vrml;.amf;.usd;.usda;.usdc;.usdz;.abc;.vox;.qb;.qmo;"
    L".binvox;.sdf;.mol;.nrrd;.nhdr;.dat;.vdb;.nvdb;.splat;.ksplat;.spz;.sog;.ssog;.zip;.bt;.ot;.raw;.aseprite;"
    L".ase;.tmx;.ldtk;.gif;.webp;.png;.twds";

// {8E4C1B2A-5F3D-4A76-9C21-1D7E6B0A94F3}
constexpr GUID kPluginGuid = {0x8E4C1B2A, 0x5F3D, 0x4A76, {0x9C, 0x21, 0x1D, 0x7E, 0x6B, 0x0A, 0x94, 0xF3}};

template <typename T>
T read_at(const void* record, size_t offset) {
    T value{};
    std::memcpy(&value, static_cast<const uint8_t*>(record) + offset, sizeof(T));
    return value;
}

template <typename T>
void write_at(void* record, size_t offset, const T& value) {
    std::memcpy(static_cast<uint8_t*>(record) + offset, &value, sizeof(T));
}

// Copies the text into the host's buffer, cut to its capacity with room for
// the terminating zero; nothing for a null buffer or a capacity of 0.
void copy_text(wchar_t* buffer, uint32_t capacity, const wchar_t* text) {
    if (!buffer || capacity == 0) return;
    const size_t n = std::min<size_t>(std::wcslen(text), capacity - 1);
    std::memcpy(buffer, text, n * sizeof(wchar_t));
    buffer[n] = 0;
}

}  // namespace

void start_up() {
    ui::install_host(&opus_host());
    add_log_sink(make_rotating_file_sink());
    add_log_sink(make_debug_string_sink());
    platform::install_crash_reporter();
    int32_t level = log_info;
    log_level_from_environment(level);
    set_log_threshold(level);
    TW_NOTICE("Tarnwick {} initialised ({} build, log level {}, wire protocol {})", kVersion, build_kind(),
              log_level_name(level), kWireProtocol);
    retire_legacy_plugin();
}

bool identify_plugin(void* record) {
    if (!record || read_at<uint32_t>(record, 0) < kPluginRecordMinimum) return false;
    write_at<uint32_t>(record, 4, 0xC22);
    write_at<uint32_t>(record, 8, 0x10001);
    write_at<uint32_t>(record, 12, 0x30000);
    write_at<uint64_t>(record, 80, 1);
    write_at<uint64_t>(record, 88, 0);
    write_at<uint32_t>(record, 112, 0);
    write_at<GUID>(record, 116, kPluginGuid);
    auto* extensions = read_at<wchar_t*>(record, 16);
    if (extensions) {
        const uint32_t capacity = read_at<uint32_t>(record, 56);
        const size_t length = std::wcslen(kExtensions);
        if (length < capacity) {
            std::memcpy(extensions, kExtensions, (length + 1) * sizeof(wchar_t));
        } else {
            // Too small a buffer: the host reads the list from ours.
            write_at<const wchar_t*>(record, 16, kExtensions);
        }
    }
    copy_text(read_at<wchar_t*>(record, 24), read_at<uint32_t>(record, 60), L"Tarnwick \u2014 HDR & 3D Viewer");
    copy_text(read_at<wchar_t*>(record, 32), read_at<uint32_t>(record, 64),
              L"Tarnwick - HDR images and 3D models in Directory Opus");
    copy_text(read_at<wchar_t*>(record, 40), read_at<uint32_t>(record, 68), TW_PLUGIN_COPYRIGHT);
    copy_text(read_at<wchar_t*>(record, 48), read_at<uint32_t>(record, 72), TW_PLUGIN_WEB_ADDRESS);
    return true;
}

bool identify_file_record(const wchar_t* path, void* record, HANDLE abort) {
    if (!path || !record) return false;
    FileFacts facts;
    if (!identify_file(path, abort, facts)) return false;
    write_at<uint32_t>(record, 4, facts.flags);
    write_at<uint16_t>(record, 8, facts.major_type);
    write_at<uint32_t>(record, 12, facts.width);
    write_at<uint32_t>(record, 16, facts.height);
    write_at<uint32_t>(record, 20, 32);
    if (!facts.text.empty())
        copy_text(read_at<wchar_t*>(record, 24), read_at<uint32_t>(record, 32), facts.text.c_str());
    return true;
}

}  // namespace tarnwick::dopus

using namespace tarnwick;

// Directory Opus reads the exports by these plain names.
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
        dopus::shutdown_render_service();
    } catch (...) {
    }
    try {
        platform::uninstall_crash_reporter();
    } catch (...) {
    }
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

__declspec(dllexport) HWND WINAPI DVP_Configure(HWND, HWND notify_window, DWORD notify_data) {
    try {
        // The configure window is not part of this build; the notify window
        // is kept for the host's change notices.
        dopus::opus_host().set_notify(notify_window, uint32_t(notify_data));
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

__declspec(dllexport) HWND WINAPI DVP_About(HWND) {
    // The about window is not part of this build.
    return nullptr;
}

__declspec(dllexport) int WINAPI tarnwick_panel_block_count() { return 77; }

}  // extern "C"
