/*
 * Builds the list of a user's backdrop pictures: each file found in the backdrops folder is read
 * whole, made into a small swatch and returned with its path and name. A picture that fails at
 * either step stays in the list with its error text and no pixels, so one bad file does not hide
 * the rest.
 */
#include "tarnwick/viewer/backdrop_library.h"

#include <filesystem>

#include "services/user_content_files.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/export/library_pictures.h"
#include "tarnwick/viewer/content_folders.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer/gobo_library.h"

namespace tarnwick::dopus {


std::vector<BackdropEntry> read_backdrop_library(const ImageDecoderRegistry& decoders) {
    std::vector<BackdropEntry> out;
    const std::string folder = user_backdrops_dir();
    if (folder.empty()) return out;
    for (const std::wstring& path : list_gobo_pictures(widen(folder))) {
        BackdropEntry e;
        e.path = narrow(path);
        // The name drops just the last extension, so "dusk.v2.png" is listed as "dusk.v2".
        e.name = narrow(std::filesystem::path(path).stem().wstring());
        const FileBytes bytes = read_file_bytes(path.c_str(), whole_file);
        if (bytes.empty()) {
            e.error = "could not be read";
        } else {
            Result<SwatchPixels> swatch = make_backdrop_swatch(decoders, bytes.view());
            if (swatch.ok()) {
                e.width = swatch->width, e.height = swatch->height;
                e.pixels = std::move(swatch->pixels);
            } else {
                e.error = std::string(swatch.error());
            }
        }
        if (!e.error.empty()) TW_WARN("backdrops: {}: {}", e.name, e.error);
        out.push_back(std::move(e));
    }
    return out;
}

bool open_user_backdrops_folder() { return open_user_content_folder(user_backdrops_dir()); }

}  // namespace tarnwick::dopus
