#include "tarnwick/viewer/store_roots.h"

#include <windows.h>

#include <mutex>

namespace tarnwick::dopus {
namespace {

std::mutex g_override_lock;
std::wstring& override_root() {
    static std::wstring root;
    return root;
}

}  // namespace

std::wstring read_env_wide(const wchar_t* name) {
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed <= 1) return {};
    std::wstring value(size_t(needed), L'\0');
    const DWORD got = GetEnvironmentVariableW(name, value.data(), needed);
    if (got == 0 || got != needed - 1) return {};
    value.resize(got);
    return value;
}

std::wstring roaming_store_root() {
    const std::wstring appdata = read_env_wide(L"APPDATA");
    return appdata.empty() ? std::wstring() : appdata + L"\\Tarnwick";
}

std::wstring fallback_store_root() {
    {
        std::lock_guard<std::mutex> hold(g_override_lock);
        if (!override_root().empty()) return override_root();
    }
    const std::wstring local = read_env_wide(L"LOCALAPPDATA");
    const size_t cut = local.find_last_of(L'\\');
    if (cut == std::wstring::npos) return {};
    return local.substr(0, cut) + L"\\LocalLow\\Tarnwick";
}

void set_fallback_store_root(std::wstring_view folder) {
    std::lock_guard<std::mutex> hold(g_override_lock);
    override_root() = folder.empty() ? std::wstring() : std::wstring(folder) + L"\\Tarnwick";
}

}  // namespace tarnwick::dopus
