// The per-user file-type registration of the viewer program: the table of
// file types it offers itself for, the registry writes that offer, and the
// registration and its withdrawal under HKEY_CURRENT_USER. It never takes a
// default association: no extension key's own default value is written.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnwick::app {

struct FileType {
    const wchar_t* extension;  // ".glb"
    const wchar_t* friendly_name;
};
// The 67 rows in their fixed order (the open dialog's filter uses it too).
std::span<const FileType> file_type_table();
// "Tarnwick" + the extension: "Tarnwick.glb".
std::wstring prog_id_of(const wchar_t* extension);

// Root 0 is Software\Classes, root 1 Software, both under HKEY_CURRENT_USER.
struct RegistryWrite {
    int32_t root = 0;
    std::wstring subkey;
    std::wstring value_name;  // empty: the key's default value
    uint32_t type = REG_SZ;   // REG_SZ, REG_NONE (no data) or REG_DWORD
    std::wstring text;
    uint32_t number = 0;
};
// "Software\Classes" or "Software" + "\" + subkey.
std::wstring full_key(const RegistryWrite& write);

// Every write of a registration for the program at `program_path`, in order.
std::vector<RegistryWrite> registration_writes(const std::wstring& program_path);
// The keys unregistration deletes whole, deepest first.
std::vector<std::wstring> unregistration_keys();

// The registry calls of registration, so that a refused write can be tried.
class RegistryAccess {
public:
    virtual ~RegistryAccess() = default;
    // The system status of one write (0 = success).
    virtual LONG apply(const RegistryWrite& write) = 0;
};
// Writes through the registry.
RegistryAccess& system_registry();

// 0 on success, else a failure code (sign bit set): the HRESULT of the first
// refused write (everything written is withdrawn again first), E_INVALIDARG
// for an empty path, E_FAIL for anything thrown.
HRESULT register_file_types(const std::wstring& program_path);
HRESULT register_file_types(const std::wstring& program_path, RegistryAccess& registry);
// 0, or E_FAIL when something threw. Keys that registration created are
// deleted when nothing else has written into them since.
HRESULT unregister_file_types();
// Removes the two file types of the earlier scheme ("Tarnwick.Model",
// "Tarnwick.Image") and their OpenWithProgIDs entries.
void retire_old_prog_ids();

}  // namespace tarnwick::app
