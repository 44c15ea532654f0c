/*
 * Passes the agent's file requests on to the viewer's file functions, adding a check on the form
 * of a path and on an empty stem.
 */
#include "agent_files.h"

#include <windows.h>

#include "tarnwick/viewer/capture_files.h"

namespace tarnwick::app {

bool is_real_directory(const std::wstring& path) {
    const bool absolute = path.size() >= 3 && (path[1] == L':' || (path[0] == L'\\' && path[1] == L'\\'));
    return absolute && dopus::is_real_directory(path);
}

std::wstring write_new_file(const std::wstring& folder, const std::wstring& stem, const std::wstring& extension,
                            std::span<const uint8_t> bytes) {
    // Without a stem the file's name would be the bare extension; the empty result tells the
    // caller nothing was written.
    if (stem.empty()) return {};
    return dopus::write_unique_file(folder, stem, extension, std::wstring(), bytes);
}

std::wstring create_unique_folder(const std::wstring& parent, const std::wstring& name) {
    return dopus::make_unique_folder(parent, name);
}

std::wstring default_export_folder() { return dopus::default_export_folder(); }

}  // namespace tarnwick::app
