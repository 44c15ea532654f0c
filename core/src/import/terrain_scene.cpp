/*
 * Builds a terrain scene from its spec, with brightness taken from an optional height image. The
 * image path is turned into a model reference, resolved against the scene's directory, read under
 * a byte limit, decoded and reduced to brightness. A failure in one of these steps leaves the
 * default brightness and a message, and the scene is still made.
 */
#include "tarnwick/import/terrain_scene.h"

#include <string>

#include "tarnwick/base/model_refs.h"
#include "tarnwick/image/image_registry.h"

namespace tarnwick {

namespace {

// The terrain's image path as a reference the model resolver takes: '\'
// counts as '/', and '%' stands for itself rather than starting an escape.
std::string as_reference(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\\') out.push_back('/');
        else if (c == '%') out.append("%25");
        else out.push_back(c);
    }
    return out;
}

TerrainBrightness read_brightness(std::string_view scene_dir, std::string_view path, std::string& note) {
    const ResolvedReference ref = resolve_model_uri(scene_dir, as_reference(path));
    if (!ref.ok()) {
        note = "terrain: height image " + ref.refusal;
        return {};
    }
    Result<std::vector<uint8_t>> bytes = read_reference(ref, terrain_image_byte_limit);
    if (!bytes) {
        note = "terrain: height image " + std::string(bytes.error());
        return {};
    }
    const DecodeOutcome image = image_decoders().decode(ByteView(bytes->data(), bytes->size()));
    if (!image) {
        note = "terrain: height image " + std::string(image.error());
        return {};
    }
    const Image& picture = image.value();
    // Four entries per pixel are required, so a 2 x 3 image needs 24. The cast widens the product
    // before it is formed.
    if (picture.width == 0 || picture.height == 0 ||
        picture.pixels.size() < size_t(picture.width) * picture.height * 4) {
        note = "terrain: the height image has no pixels";
        return {};
    }
    return terrain_brightness(picture.pixels.data(), picture.width, picture.height);
}

}  // namespace

Scene make_terrain_scene(const TerrainSpec& spec, std::string_view scene_dir, std::string* note) {
    std::string why;
    TerrainBrightness brightness;
    if (!spec.image.empty()) brightness = read_brightness(scene_dir, spec.image, why);
    // Written on success too: an empty note replaces whatever the caller's string held.
    if (note) *note = why;
    return make_terrain_scene_from(spec, brightness);
}

}  // namespace tarnwick
