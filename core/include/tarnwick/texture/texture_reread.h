// Reading a texture's recorded source file again, after its encoded bytes
// were released: the file at the recorded path, refused when it changed since
// the model was opened (another size or last-write time) or was cut short.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tarnwick/scene/scene.h"

namespace tarnwick {

// What the importers record of a texture's file: its UTF-8 path, size and
// last-write time (links followed). Empty path and zeros when the file
// cannot be opened or asked.
struct FileStamp {
    std::string path;
    uint64_t size = 0;
    int64_t write_time = 0;
};
FileStamp file_stamp(const std::filesystem::path& path);

// `bytes` is emptied first; true with the file's bytes, false with the
// reason: "no file was recorded for it", "'PATH' can no longer be read",
// "'PATH' has changed since the model was opened; reopen the model to use
// the new image", "'PATH' was cut short while being read". The file is
// checked and read through one handle, so it cannot be swapped between.
bool reread_recorded_texture(const SceneTexture& texture, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace tarnwick
