// The texture step of importers whose materials name image files by their
// own paths (3DS maps, COLLADA images): the name goes through the texture
// loader's candidates and the checked model reference resolution (so an
// absolute or "file://" path is only ever looked for beside the model), and
// a file that is not found is one warning with the name escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/base/ascii.h"
#include "tarnwick/base/log.h"
#include "tarnwick/texture/texture_load.h"

namespace tarnwick {

// `noun` names the reference in the warning ("map", "image").
struct NamedMapReader {
    std::string_view noun;

    bool operator()(TextureLoad& load, std::string_view reference, std::vector<uint8_t>& bytes,
                    SceneTexture* source_record) const {
        const std::string name = printable_excerpt(reference, 120);
        const ResolvedTexture& file = load.resolve(normalise_reference_path(reference));
        if (!file.key.empty() && load.check_image_size(file, name, bytes, source_record) && !bytes.empty())
            return true;
        if (load.error().empty())
            TW_WARN("{}: {} '{}' is not beside the model; its material renders with its factors only",
                    load.importer(), noun, name);
        return false;
    }
};

// A scene texture slot for a file name, -1 for none (an empty name, a
// missing or unreadable file, a load that holds an error text or loads no
// textures).
inline int32_t resolve_map(TextureLoad& load, std::string_view name, bool srgb, std::string_view noun) {
    return texture_from_reference(load, name, srgb, NamedMapReader{noun});
}

}  // namespace tarnwick
