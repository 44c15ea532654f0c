#include "tarnwick/texture/texture_reread.h"

#include "tarnwick/base/model_refs.h"

namespace tarnwick {

bool reread_recorded_texture(const SceneTexture& texture, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    const ResolvedReference file = open_recorded_file(texture.path);
    if (!file.ok()) {
        error = file.refusal;
        return false;
    }
    uint64_t size = 0;
    int64_t time = 0;
    if (!reference_status(file, size, time, error)) return false;
    if ((texture.declared_size != 0 && size != texture.declared_size) ||
        (texture.source_time != 0 && time != texture.source_time)) {
        error = "the file changed since the model was opened";
        return false;
    }
    Result<std::vector<uint8_t>> read = read_reference(file, size);
    if (!read.ok()) {
        error = std::string(read.error());
        return false;
    }
    if (read->size() != size) {
        error = "the file was cut short";
        return false;
    }
    bytes = std::move(read.value());
    return true;
}

}  // namespace tarnwick
