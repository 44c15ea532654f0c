/*
 * Gates each open: stream_file_open calls this check first on both platforms and refuses the path
 * when it fails.
 */
#include "passes/splat/stream_file.h"

#include "tarnwick/wire/validate.h"

namespace tarnwick::render {

bool stream_path_allowed(std::string_view path, bool windows) {
    if (path.empty() || wire::names_device_or_pipe(path)) return false;
    auto slash = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 2 && slash(path[0]) && slash(path[1])) return false;  // UNC, either slash
    if (!windows) return path[0] == '/';
    const char d = path[0];
    // The length test comes first, so "C:" never reaches path[2]; "C:x" fails on its third
    // character.
    return path.size() >= 3 && ((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z')) && path[1] == ':' &&
           slash(path[2]);
}

}  // namespace tarnwick::render
