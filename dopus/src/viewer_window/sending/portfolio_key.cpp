#include "viewer_window/sending/portfolio_key.h"

#include <windows.h>
#include <dpapi.h>

#include <filesystem>
#include <mutex>
#include <span>
#include <system_error>
#include <vector>

#include "tarnwick/base/log.h"
#include "tarnwick/viewer/file_io.h"
#include "viewer_window/state/portfolio_upload.h"

namespace tarnwick::dopus {
namespace {

// The largest key file read back: a protected key of a few hundred bytes
// is well below it.
constexpr uint64_t kKeyFileLimit = 64 * 1024;

struct Protection {
    decltype(&CryptProtectData) protect = nullptr;
    decltype(&CryptUnprotectData) unprotect = nullptr;
};

template <typename F>
F entry(FARPROC proc) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(proc));
}

// crypt32.dll from the system folder, once per process, never unloaded;
// null unless both entry points resolve.
const Protection* protection() {
    static Protection calls;
    static bool ready = false;
    static std::once_flag once;
    std::call_once(once, [] {
        const HMODULE crypt = LoadLibraryExW(L"crypt32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!crypt) return;
        calls.protect = entry<decltype(calls.protect)>(GetProcAddress(crypt, "CryptProtectData"));
        calls.unprotect = entry<decltype(calls.unprotect)>(GetProcAddress(crypt, "CryptUnprotectData"));
        ready = calls.protect && calls.unprotect;
    });
    return ready ? &calls : nullptr;
}

std::wstring folder_of(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

}  // namespace

std::wstring portfolio_key_path() {
    wchar_t value[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"APPDATA", value, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    std::wstring path(value, n);
    if (path.back() != L'\\' && path.back() != L'/') path += L'\\';
    return path + L"Tarnwick\\portfolio.key";
}

std::string load_portfolio_key() {
    const std::wstring path = portfolio_key_path();
    const Protection* p = protection();
    if (path.empty() || !p) return {};
    const FileBytes file = read_file_bytes(path.c_str(), kKeyFileLimit);
    const std::span<const uint8_t> bytes = file.view();
    if (bytes.empty() || bytes.size() >= kKeyFileLimit) return {};
    DATA_BLOB in{DWORD(bytes.size()), const_cast<BYTE*>(bytes.data())};
    DATA_BLOB out{};
    if (!p->unprotect(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return {};
    std::string key(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return key;
}

KeySaved store_portfolio_key(std::string_view given) {
    const std::wstring path = portfolio_key_path();
    if (path.empty()) return KeySaved::failed;
    const std::string key = trimmed_portfolio_key(given);
    if (key.empty()) {
        if (DeleteFileW(path.c_str())) return KeySaved::removed;
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return KeySaved::removed;
        TW_WARN("portfolio: the saved key could not be removed (error {})", unsigned(error));
        return KeySaved::failed;
    }
    if (!portfolio_key_acceptable(key)) return KeySaved::refused;
    const Protection* p = protection();
    if (!p) return KeySaved::failed;
    DATA_BLOB in{DWORD(key.size()), reinterpret_cast<BYTE*>(const_cast<char*>(key.data()))};
    DATA_BLOB out{};
    // The user's scope (no CRYPTPROTECT_LOCAL_MACHINE): only this Windows
    // user can unprotect it.
    if (!p->protect(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        TW_WARN("portfolio: the key could not be protected (error {})", unsigned(GetLastError()));
        return KeySaved::failed;
    }
    const std::vector<uint8_t> bytes(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
    const std::wstring folder = folder_of(path);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(folder), error);
    if (error) {
        TW_WARN("portfolio: the key's folder could not be made ({})", error.message());
        return KeySaved::failed;
    }
    return write_file_atomic(path, bytes, false) ? KeySaved::saved : KeySaved::failed;
}

bool save_portfolio_key(std::string_view key) {
    const KeySaved saved = store_portfolio_key(key);
    return saved == KeySaved::saved || saved == KeySaved::removed;
}

}  // namespace tarnwick::dopus
