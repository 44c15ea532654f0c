// The test hosts' stand-in for a user profile: with TW_HOST_PROFILE naming
// a folder, APPDATA becomes FOLDER\Roaming and LOCALAPPDATA FOLDER\Local,
// where the libraries they load keep their settings and their log. Wine sets
// both itself, over what the caller's environment gave, so the host sets
// them before it loads a library.
#pragma once

#include <windows.h>

#include <string>

namespace tw_test {

inline void use_host_profile() {
    wchar_t folder[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"TW_HOST_PROFILE", folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    const std::wstring root(folder, n);
    SetEnvironmentVariableW(L"APPDATA", (root + L"\\Roaming").c_str());
    SetEnvironmentVariableW(L"LOCALAPPDATA", (root + L"\\Local").c_str());
}

}  // namespace tw_test
