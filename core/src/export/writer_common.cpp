/*
 * Prepares texture bytes and names for the model writers. A texture to embed is fetched from
 * memory or its recorded file, recognised by its leading bytes, and converted through the image
 * decoders only if it is in neither accepted format. The returned spans own nothing: they point
 * into the texture or into the caller's scratch buffer, so both must outlive their use.
 */
#include <cstring>

#include "tarnwick/base/log.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/export/model_writers.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/image/unorm8.h"
#include "tarnwick/texture/texture_reread.h"

namespace tarnwick {

// Bytes held in memory win over the recorded path and leave scratch untouched. An empty span means
// there was no path or the reread failed; only the failed reread is logged.
std::span<const uint8_t> writer_texture_bytes(const SceneTexture& texture, std::vector<uint8_t>& scratch) {
    if (!texture.source.empty()) return {texture.source.data(), texture.source.size()};
    scratch.clear();
    if (texture.path.empty()) return {};
    std::string error;
    if (!reread_recorded_texture(texture, scratch, error)) {
        TW_WARN("texture '{}': {}", writer_name(texture.name, 120), error);
        scratch.clear();
        return {};
    }
    return scratch;
}

// Each texture that cannot be embedded adds one line with its reason to left_out and gives an
// empty span.
std::span<const uint8_t> writer_embedded_texture(const SceneTexture& texture, std::vector<uint8_t>& scratch,
                                                 std::vector<std::string>& left_out) {
    const std::span<const uint8_t> bytes = writer_texture_bytes(texture, scratch);
    auto leave_out = [&](std::string why) {
        left_out.push_back("texture '" + writer_name(texture.name, 120) + "': " + why);
        scratch.clear();
        return std::span<const uint8_t>();
    };
    if (bytes.empty())
        return leave_out(texture.path.empty() ? "the model holds no bytes for it" : "its file cannot be read again");
    if (!image_mime_type(bytes).empty()) return bytes;
    // Both files embed only PNG and JPEG: anything else the viewer reads
    // (TGA above all) goes in as PNG, its 8-bit values unchanged.
    const DecodeOutcome picture = image_decoders().decode(ByteView(bytes.data(), bytes.size()));
    if (!picture.ok()) return leave_out("its picture does not decode (" + std::string(picture.error()) + ")");
    std::vector<uint8_t> rgba(size_t(picture->width) * picture->height * 4);
    rgba_to_unorm8(picture->pixels, rgba.data(), picture->transfer == 0, picture->transfer);
    std::vector<uint8_t> png = encode_png_channels(rgba, picture->width, picture->height, 4);
    if (png.empty()) return leave_out("it could not be written as PNG");
    // bytes may still point into scratch, so the PNG is built in its own vector and moved in only
    // after decoding has finished.
    scratch = std::move(png);
    return scratch;
}

// An empty result means neither format, which sends writer_embedded_texture on to decoding. The
// length test comes first so that the fixed positions can be read.
std::string image_mime_type(std::span<const uint8_t> bytes) {
    static constexpr uint8_t png[4] = {0x89, 'P', 'N', 'G'};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), png, 4) == 0) return "image/png";
    if (bytes.size() >= 8 && bytes[0] == 0xFF && bytes[1] == 0xD8) return "image/jpeg";
    return {};
}

// limit counts UTF-8 bytes, not characters. It is applied after the repair because one bad byte
// can grow into the three bytes of U+FFFD.
std::string writer_name(std::string_view name, size_t limit) {
    // The UTF-16 round trip is the tree's one repair of bad UTF-8: each bad
    // sequence comes back as U+FFFD.
    std::string text = utf16_to_utf8(utf8_to_utf16(name));
    if (text.size() <= limit) return text;
    // Steps back over continuation bytes so that no character is split. With a limit of 120 and a
    // three-byte character at bytes 119 to 121, the cut moves from 120 to 119 and the whole
    // character is dropped.
    size_t cut = limit;
    while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
}

}  // namespace tarnwick
