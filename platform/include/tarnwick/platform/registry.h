// Helpers over the current user's registry hive for file-type registration:
// key paths are relative to HKEY_CURRENT_USER, given as a base (null for
// none) and a sub-path. None of them logs; they answer through their results.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::platform {

// A registry key closed with RegCloseKey when its holder goes; null is no key.
class RegistryKey {
public:
    RegistryKey() = default;
    explicit RegistryKey(HKEY key) : key_(key) {}
    ~RegistryKey() { close_reg_key_if_set(); }
    RegistryKey(RegistryKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
    RegistryKey& operator=(RegistryKey&& other) noexcept {
        if (this != &other) {
            close_reg_key_if_set();
            key_ = other.key_;
            other.key_ = nullptr;
        }
        return *this;
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    HKEY get() const { return key_; }
    explicit operator bool() const { return key_ != nullptr; }
    void close_reg_key_if_set() {
        if (key_) RegCloseKey(key_);
        key_ = nullptr;
    }

private:
    HKEY key_ = nullptr;
};

// The base (empty for null), a backslash when both parts are non-empty, then
// the sub-path.
std::wstring registry_key_path(const wchar_t* base, std::wstring_view sub_path);

// Creates or opens the key for setting values; null on any error.
RegistryKey create_user_key(const wchar_t* base, std::wstring_view sub_path);
bool user_key_exists(const wchar_t* base, std::wstring_view sub_path);
// True only for a REG_DWORD value that is not 0.
bool read_user_flag(const wchar_t* base, std::wstring_view sub_path, std::wstring_view value_name);
// A REG_SZ of at most 255 characters; empty on any error, a longer value included.
std::wstring read_user_string(const wchar_t* base, std::wstring_view sub_path, std::wstring_view value_name);
// Write the DWORD 1, or a REG_SZ with its terminator; nothing for a null key,
// and the result is not examined.
void set_flag_value(const RegistryKey& key, std::wstring_view value_name);
void set_string_value(const RegistryKey& key, std::wstring_view value_name, std::wstring_view text);

// One value to write; an empty value name is the key's default value.
struct RegistryValue {
    const wchar_t* base = nullptr;
    std::wstring sub_path;
    std::wstring value_name;
    uint32_t type = REG_SZ;
    std::wstring text;
    uint32_t number = 0;

    // Creates the key and sets the value; the Win32 error code, 0 on success.
    LONG write() const;
};

// Deletes the key only when it has no values and no subkeys.
void delete_user_key_if_empty(const wchar_t* base, std::wstring_view sub_path);
// Stable: paths with more backslashes first.
void sort_keys_deepest_first(std::vector<std::wstring>& paths);

}  // namespace tarnwick::platform
