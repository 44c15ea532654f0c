// What the whole library shares: its module handle (stored once at load),
// the class identifiers it answers for, and the counters DllCanUnloadNow
// reads (the server lock and the live COM objects).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace tarnwick::explorer {

// {A9DC795B-B0BB-4F07-A93E-731713C1EE53}
inline constexpr CLSID thumbnail_clsid = {0xA9DC795B, 0xB0BB, 0x4F07, {0xA9, 0x3E, 0x73, 0x17, 0x13, 0xC1, 0xEE, 0x53}};
// {68B8C0AA-2796-4C1C-A4A4-4AD86249A40A}
inline constexpr CLSID preview_clsid = {0x68B8C0AA, 0x2796, 0x4C1C, {0xA4, 0xA4, 0x4A, 0xD8, 0x62, 0x49, 0xA4, 0x0A}};
// {7E1C0B3A-5D42-4C67-9B1E-2F8A6C90D4E5}: accepted, never registered.
inline constexpr CLSID preview_second_clsid = {
    0x7E1C0B3A, 0x5D42, 0x4C67, {0x9B, 0x1E, 0x2F, 0x8A, 0x6C, 0x90, 0xD4, 0xE5}};

inline constexpr const wchar_t* thumbnail_clsid_text = L"{A9DC795B-B0BB-4F07-A93E-731713C1EE53}";
inline constexpr const wchar_t* preview_clsid_text = L"{68B8C0AA-2796-4C1C-A4A4-4AD86249A40A}";

// Set by DllMain at process attach; null before.
HMODULE own_module();
void set_own_module(HMODULE module);

// Changed by IClassFactory::LockServer.
std::atomic<int32_t>& server_locks();
// Live ThumbnailProvider objects (and, once they exist, preview handlers).
std::atomic<int32_t>& live_thumbnail_providers();
std::atomic<int32_t>& live_preview_handlers();

}  // namespace tarnwick::explorer
