// The plug-in's start-up and the host records its exports fill.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

#include "plugin/legacy_plugin.h"
#include "plugin/opus_host.h"
#include "plugin/plugin.h"
#include "plugin/plugin_files.h"
#include "tarnwick/base/log.h"
#include "tarnwick/platform/crash_report.h"
#include "tarnwick/viewer/host_registry.h"
#include "tarnwick/viewer/log_sinks.h"
#include "tarnwick/viewer/registry.h"
#include "tarnwick/wire/request.h"
#include "tarnwick/wire/text.h"

#ifndef TW_PLUGIN_COPYRIGHT
#define TW_PLUGIN_COPYRIGHT L"Copyright the Tarnwick developers"
#endif
#ifndef TW_PLUGIN_WEB_ADDRESS
#define TW_PLUGIN_WEB_ADDRESS L"https://tarnwick.invalid/"
#endif

namespace tarnwick::dopus {
namespace {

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
    TW_NOTICE("Tarnwick {} initialised ({} build, log level {}, wire protocol {})", wire::version(), build_kind(),
              log_level_name(level), wire::PROTOCOL_VERSION);
    retire_legacy_plugin();
}

const wchar_t* plugin_extension_list() { return kExtensions; }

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
