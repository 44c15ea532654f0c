#include "plugin/legacy_plugin.h"

#include <windows.h>


#include "tarnwick/base/log.h"
#include "tarnwick/platform/child_process.h"

namespace tarnwick::dopus {

LegacyOutcome retire_legacy_plugin_in(const std::wstring& folder) {
    if (folder.empty()) return LegacyOutcome::none;
    const std::wstring path = folder + L"\\tarnwick-old.dll";
    // A folder or a link of that name is not the older plug-in: deleting or
    // renaming it would act on whatever it points at, or fail forever.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return LegacyOutcome::none;
    LegacyOutcome outcome = LegacyOutcome::stuck;
    if (DeleteFileW(path.c_str())) {
        outcome = LegacyOutcome::removed;
    } else {
        const std::wstring aside = path + L".disabled";
        if (MoveFileExW(path.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) outcome = LegacyOutcome::moved_aside;
    }
    switch (outcome) {
    case LegacyOutcome::removed: TW_WARN("Removed pre-rename tarnwick-old.dll from a Viewers folder"); break;
    case LegacyOutcome::moved_aside: TW_WARN("Pre-rename tarnwick-old.dll was loaded; renamed aside, restart Opus"); break;
    default: TW_WARN("Pre-rename tarnwick-old.dll could not be removed; two plugins are registered"); break;
    }
    return outcome;
}

std::wstring own_module_folder() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&own_module_folder), &self))
        return {};
    return platform::folder_of_path(platform::module_file_path(self));
}

void retire_legacy_plugin() {
    retire_legacy_plugin_in(own_module_folder());
    wchar_t appdata[32768];
    const DWORD n = GetEnvironmentVariableW(L"APPDATA", appdata, 32768);
    if (n > 0 && n < 32768)
        retire_legacy_plugin_in(std::wstring(appdata, n) + L"\\GPSoftware\\Directory Opus\\Viewers");
}

}  // namespace tarnwick::dopus
