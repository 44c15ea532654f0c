/*
 * Lists the gobo pictures of the installed folder and of the user's own, reads each one's size and
 * preview, and recycles pictures from the user's folder. The installed folder is read first and a
 * file name already seen is skipped, so an installed picture hides a user's one of the same name.
 * Nothing is kept between calls, so each listing reads the disk again.
 */
#include "tarnwick/viewer/gobo_library.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "services/user_content_files.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/export/library_pictures.h"
#include "tarnwick/viewer/content_folders.h"
#include "tarnwick/viewer/file_io.h"

namespace tarnwick::dopus {
namespace {

namespace fs = std::filesystem;

bool is_picture(const std::wstring& path) {
    const std::wstring ext = lower_extension(path);
    for (const wchar_t* e : {L".png", L".jpg", L".jpeg", L".bmp", L".tga"})
        if (ext == e) return true;
    return false;
}

std::string folded(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

}  // namespace



std::vector<std::wstring> list_gobo_pictures(const std::wstring& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(fs::path(folder), ec)) return {};
    // A failed step ends the walk and keeps what was found; a file whose status cannot be read is
    // merely skipped.
    for (fs::directory_iterator it(fs::path(folder), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->is_regular_file(kind) && is_picture(it->path().wstring())) found.push_back(it->path());
    }
    // Directory order is not specified, so sorting keeps the list the same from call to call.
    std::sort(found.begin(), found.end());
    std::vector<std::wstring> out;
    for (const fs::path& p : found) out.push_back(p.wstring());
    return out;
}

std::vector<GoboEntry> read_gobo_library(const ImageDecoderRegistry& decoders) {
    std::vector<GoboEntry> out;
    std::set<std::string> seen;
    const std::string user = user_gobos_dir();
    for (const std::string& folder : {installed_gobos_dir(), user}) {
        if (folder.empty()) continue;
        for (const std::wstring& path : list_gobo_pictures(widen(folder))) {
            const fs::path p(path);
            // The extension is part of the name compared: "Leaf.PNG" hides "leaf.png" but not
            // "leaf.jpg".
            if (!seen.insert(folded(narrow(p.filename().wstring()))).second) continue;
            GoboEntry e;
            e.path = narrow(path);
            e.name = narrow(p.stem().wstring());
            e.own = folder == user;
            const FileBytes bytes = read_file_bytes(path.c_str(), whole_file);
            // An empty file is reported the same way as one that cannot be read.
            if (bytes.empty()) {
                e.error = "could not be read";
            } else {
                Result<tarnwick::GoboPicture> gobo = read_gobo_picture(decoders, bytes.view());
                if (gobo.ok()) {
                    e.width = gobo->width, e.height = gobo->height, e.seam_ratio = gobo->seam_ratio;
                    e.preview_width = gobo->preview_width, e.preview_height = gobo->preview_height;
                    e.preview = std::move(gobo->preview);
                } else {
                    e.error = std::string(gobo.error());
                }
            }
            if (!e.error.empty()) TW_WARN("gobos: {}: {}", e.name, e.error);
            // Failed pictures are listed too, with error set and no preview.
            out.push_back(std::move(e));
        }
    }
    return out;
}

bool remove_user_gobo(const GoboEntry& entry) {
    const std::string user = user_gobos_dir();
    if (user.empty() || entry.path.empty()) return false;
    const std::wstring path = widen(entry.path);
    // An entry may come from the installed folder; only a file in the user's own folder may go on
    // to be recycled.
    if (!is_plain_file_in(path, widen(user))) return false;
    return recycle_files({path});
}

bool open_user_gobos_folder() { return open_user_content_folder(user_gobos_dir()); }

}  // namespace tarnwick::dopus
