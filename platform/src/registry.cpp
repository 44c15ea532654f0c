// The registry helpers of file-type registration, all under HKEY_CURRENT_USER.
#include "tarnwick/platform/registry.h"

#include <algorithm>
#include <cstring>

namespace tarnwick::platform {

namespace {

// An empty name turns into null, which the registry calls here take as the key's default value.
// The returned pointer belongs to the string passed in, so that string has to outlive the call.
const wchar_t* name_or_default(const std::wstring& name) { return name.empty() ? nullptr : name.c_str(); }

// The depth of a key path: A counts 0 and A\B\C counts 2.
size_t backslashes(const std::wstring& path) { return size_t(std::count(path.begin(), path.end(), L'\\')); }

}  // namespace

// A null base counts as empty, and the separator goes in only between two non-empty parts:
// Software and X give Software\X, while Software and an empty sub path give Software with no
// trailing backslash.
std::wstring registry_key_path(const wchar_t* base, std::wstring_view sub_path) {
    std::wstring path = base ? base : L"";
    if (!path.empty() && !sub_path.empty()) path += L'\\';
    path += sub_path;
    return path;
}

// Opens the key if it is there and creates it otherwise. The handle carries KEY_SET_VALUE only, so
// values can be written through it but not read. A failure gives an empty RegistryKey, which the
// two setters below ignore.
RegistryKey create_user_key(const wchar_t* base, std::wstring_view sub_path) {
    const std::wstring path = registry_key_path(base, sub_path);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return {};
    return RegistryKey(key);
}

bool user_key_exists(const wchar_t* base, std::wstring_view sub_path) {
    const std::wstring path = registry_key_path(base, sub_path);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A missing key, a missing value, a value of another type and a stored 0 all read as false.
bool read_user_flag(const wchar_t* base, std::wstring_view sub_path, std::wstring_view value_name) {
    const std::wstring path = registry_key_path(base, sub_path);
    const std::wstring name(value_name);
    DWORD value = 0;
    DWORD size = sizeof value;
    const LONG status = RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name_or_default(name), RRF_RT_REG_DWORD,
                                     nullptr, &value, &size);
    return status == ERROR_SUCCESS && value != 0;
}

// The buffer holds 255 characters and the terminator. A longer string makes the call fail and
// reads as empty; it is never returned cut short.
std::wstring read_user_string(const wchar_t* base, std::wstring_view sub_path, std::wstring_view value_name) {
    const std::wstring path = registry_key_path(base, sub_path);
    const std::wstring name(value_name);
    wchar_t buffer[256] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name_or_default(name), RRF_RT_REG_SZ, nullptr, buffer,
                     &size) != ERROR_SUCCESS)
        return {};
    buffer[255] = 0;
    return buffer;
}

void set_flag_value(const RegistryKey& key, std::wstring_view value_name) {
    if (!key) return;
    const std::wstring name(value_name);
    const DWORD one = 1;
    RegSetValueExW(key.get(), name_or_default(name), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
}

// The stored size is in bytes and includes the terminator, so "ab" is written as 6 bytes.
void set_string_value(const RegistryKey& key, std::wstring_view value_name, std::wstring_view text) {
    if (!key) return;
    const std::wstring name(value_name);
    const std::wstring data(text);
    RegSetValueExW(key.get(), name_or_default(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   DWORD((data.size() + 1) * sizeof(wchar_t)));
}

// Unlike the setters above, this hands the error code back. Type 0 writes a value with no data,
// REG_DWORD writes the number, and other types write the text with its terminator.
LONG RegistryValue::write() const {
    const std::wstring path = registry_key_path(base, sub_path);
    HKEY raw = nullptr;
    const LONG created = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_SET_VALUE, nullptr, &raw, nullptr);
    if (created != ERROR_SUCCESS) return created;
    const RegistryKey key(raw);
    const BYTE* data = reinterpret_cast<const BYTE*>(text.c_str());
    DWORD size = 0;
    if (type == REG_DWORD) {
        data = reinterpret_cast<const BYTE*>(&number);
        size = sizeof number;
    } else if (type != 0) {
        size = DWORD((text.size() + 1) * sizeof(wchar_t));
    }
    return RegSetValueExW(key.get(), name_or_default(value_name), 0, type, data, size);
}

// Values are counted as well as subkeys, because RegDeleteKeyW refuses a key with subkeys but
// would remove one that still holds values.
void delete_user_key_if_empty(const wchar_t* base, std::wstring_view sub_path) {
    const std::wstring path = registry_key_path(base, sub_path);
    HKEY raw = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &raw) != ERROR_SUCCESS) return;
    DWORD subkeys = 0;
    DWORD values = 0;
    const LONG status = RegQueryInfoKeyW(raw, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                         nullptr, nullptr, nullptr);
    RegCloseKey(raw);
    if (status == ERROR_SUCCESS && subkeys == 0 && values == 0) RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
}

// Puts children ahead of their parents: A, A\B\C, A\B becomes A\B\C, A\B, A. Paths of equal depth
// keep their order.
void sort_keys_deepest_first(std::vector<std::wstring>& paths) {
    std::stable_sort(paths.begin(), paths.end(),
                     [](const std::wstring& a, const std::wstring& b) { return backslashes(a) > backslashes(b); });
}

}  // namespace tarnwick::platform
