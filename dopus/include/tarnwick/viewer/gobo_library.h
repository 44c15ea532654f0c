// The gobo gallery: every picture of the installed and the user's gobos
// folders loaded into an entry with its mask's facts and a small preview
// (pictures that cannot be used are kept with their reason), a user's gobo
// moved to the Recycle Bin, and the user's folder shown in the shell.
// Nothing is cached: each call lists and decodes afresh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/image/image_registry.h"

namespace tarnwick::dopus {

struct GoboEntry {
    std::string path;
    std::string name;  // the file name less its extension
    bool own = false;  // in the user's gobos folder: may be removed
    std::string error; // empty when the picture loaded
    uint32_t width = 0, height = 0;
    float seam_ratio = 0;  // above 2 the mask visibly repeats
    uint32_t preview_width = 0, preview_height = 0;
    std::vector<uint8_t> preview;  // opaque grey
};


// The folder's .png, .jpg, .jpeg, .bmp and .tga files (extension case
// aside), not recursive, in path order; empty for a missing folder.
std::vector<std::wstring> list_gobo_pictures(const std::wstring& folder);

// The installed gobos, then the user's; a user's picture whose file name
// (ASCII case aside) an earlier one had is left out. Failures are logged
// "gobos: NAME: REASON".
std::vector<GoboEntry> read_gobo_library(const ImageDecoderRegistry& decoders);

// Only a plain file of the user's gobos folder; false otherwise.
bool remove_user_gobo(const GoboEntry& entry);
// Creates the user's folder when needed and shows it.
bool open_user_gobos_folder();

}  // namespace tarnwick::dopus
