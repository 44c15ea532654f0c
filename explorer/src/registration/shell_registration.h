// Registration of the thumbnail and preview classes for the current user
// (everything under HKEY_CURRENT_USER\Software\Classes and the user's
// PreviewHandlers list) for a fixed list of extensions, and its undoing,
// which gives each extension back the handler it named before. What was
// there before is kept as bookkeeping values in the thumbnail class's key,
// where the thumbnail provider also looks for a handler to hand files on to.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnwick::explorer {

// One value of a registration: root 0 is Software\Classes, root 1
// Software\Microsoft\Windows\CurrentVersion\PreviewHandlers (both of the
// current user); an empty key is the root itself, an empty value name the
// key's default value.
struct ShellRegistryWrite {
    int32_t root = 0;
    std::wstring key;
    std::wstring value_name;
    std::wstring text;
    uint32_t number = 0;
    bool is_number = false;
};

// The ten class writes, then one per extension and handler kind (thumbnail
// first), for the library at `module_path`.
std::vector<ShellRegistryWrite> shell_registration_writes(const std::wstring& module_path);

// S_OK; E_INVALIDARG for an empty path; the first refused write as an
// HRESULT, after everything was withdrawn again. Never throws.
HRESULT register_shell_extension(const std::wstring& module_path);
// S_OK (individual failures are ignored). Never throws.
HRESULT unregister_shell_extension();

// The class id text of another thumbnail handler for `extension` (with its
// dot, any case): the one saved at registration, else the system's for the
// extension, else the system's for its perceived type; never this library's
// own (in any case). Empty when there is none.
std::wstring find_previous_thumbnail_handler(const std::wstring& extension);

}  // namespace tarnwick::explorer
