/*
 * Lists the picture files of the backdrop folder and turns a request's image id into one of their
 * paths. An id is a 1-based position in the sorted list, which is read from disk again at each
 * lookup, so adding or removing a file can shift later ids. An empty path means no picture.
 */
#include "env/backdrops.h"

#include <algorithm>
#include <filesystem>

#include "env/picture.h"
#include "tarnwick/base/sys.h"

namespace tarnwick::render {
namespace {

bool is_picture_name(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    for (const char* ext : {".jpg", ".jpeg", ".png", ".bmp", ".tga"}) {
        const std::string_view e(ext);
        if (name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) return true;
    }
    return false;
}

}  // namespace

std::string backdrop_dir(const Helper_Options& options) {
    if (!options.app_data) return {};
    return *options.app_data + "/Tarnwick/backdrops";
}

std::vector<Backdrop_Entry> backdrop_gallery(const std::string& folder) {
    std::vector<Backdrop_Entry> out;
    if (folder.empty()) return out;
    std::error_code ec;
    std::filesystem::directory_iterator it(std::filesystem::u8path(folder), ec);
    if (ec) return out;
    std::vector<std::string> paths;
    for (const auto& entry : it) {
        std::error_code kind_ec;
        // If the kind can't be read this is false, and the entry is judged by its name.
        if (entry.is_directory(kind_ec)) continue;
        const std::u8string u8name = entry.path().filename().u8string();
        const std::string name(u8name.begin(), u8name.end());
        if (is_picture_name(name)) paths.push_back(folder + "/" + name);
    }
    // Directory order is unspecified; sorting keeps ids repeatable. Byte order puts "B.png" before
    // "a.png".
    std::sort(paths.begin(), paths.end());
    // Braces evaluate left to right, so the stem is taken before the move.
    for (std::string& p : paths) out.push_back({file_stem(p), std::move(p)});
    return out;
}

std::string backdrop_wanted_path(const Request_View& request, const Helper_Options& options) {
    const wire::RenderSettings& s = request.header.settings;
    if (s.backdrop_source != 3 || s.backdrop_image_id == 0) return {};
    const std::vector<Backdrop_Entry> entries = backdrop_gallery(backdrop_dir(options));
    // With 3 entries, id 3 gives index 2 and id 4 gives nothing.
    if (s.backdrop_image_id > entries.size()) return {};
    return entries[s.backdrop_image_id - 1].path;
}

}  // namespace tarnwick::render
