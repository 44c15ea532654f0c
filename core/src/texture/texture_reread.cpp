/*
 * Finds recorded image files again, stamps them with size and write time, and reads a texture's
 * bytes only if the file still matches what was recorded for it.
 */
#include "tarnwick/texture/texture_reread.h"

#include "tarnwick/base/model_refs.h"

namespace tarnwick {

// A failure returns a default stamp, so fields filled before it are not passed on.
FileStamp file_stamp(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    const ResolvedReference file = open_recorded_file(std::string(text.begin(), text.end()));
    FileStamp stamp;
    std::string error;
    if (!file.ok() || !reference_status(file, stamp.size, stamp.write_time, error)) return {};
    stamp.path.assign(text.begin(), text.end());
    return stamp;
}

// bytes is cleared first and filled only on success, so a failed call leaves it empty.
bool reread_recorded_texture(const SceneTexture& texture, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    if (texture.path.empty()) {
        error = "no file was recorded for it";
        return false;
    }
    const std::string quoted = "'" + texture.path + "'";
    const ResolvedReference file = open_recorded_file(texture.path);
    uint64_t size = 0;
    int64_t time = 0;
    std::string why;
    if (!file.ok() || !reference_status(file, size, time, why)) {
        error = quoted + " can no longer be read";
        return false;
    }
    // A 0 records nothing known (a file an older record did not stamp).
    if ((texture.declared_size != 0 && size != texture.declared_size) ||
        (texture.source_time != 0 && time != texture.source_time)) {
        error = quoted + " has changed since the model was opened; reopen the model to use the new image";
        return false;
    }
    Result<std::vector<uint8_t>> read = read_reference(file, size);
    // The length is checked again because the file can shrink between the status query and the
    // read.
    if (!read.ok() || read->size() != size) {
        error = quoted + " was cut short while being read";
        return false;
    }
    bytes = std::move(read.value());
    return true;
}

}  // namespace tarnwick
