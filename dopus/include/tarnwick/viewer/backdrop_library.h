// The backdrop gallery: every picture of the user's backdrops folder (the
// gobos' picture types, in path order) loaded into an entry with its
// 160 x 90 preview, or kept with the reason it cannot be used; and the
// folder shown in the shell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/image/image_registry.h"

namespace tarnwick::dopus {

struct BackdropEntry {
    std::string path;
    std::string name;
    uint32_t width = 0, height = 0;  // 160 x 90 when the picture loaded
    std::vector<uint8_t> pixels;     // opaque
    std::string error;
};

// Every picture, none left out; failures logged "backdrops: NAME: REASON".
std::vector<BackdropEntry> read_backdrop_library(const ImageDecoderRegistry& decoders);
bool open_user_backdrops_folder();

}  // namespace tarnwick::dopus
