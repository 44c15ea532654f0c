// Loading a document's buffers: the .glb binary chunk, base64 data URIs and
// files through the caller's reader.
#include <memory>

#include "tarnwick/base/base64.h"
#include "tarnwick/base/model_refs.h"
#include "tarnwick/import/gltf/gltf_reader.h"

namespace tarnwick {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

std::string buffer_name(size_t i) { return "buffer " + std::to_string(i); }

}  // namespace

// Accepts a URI that starts with "data:" and has ";base64" right before its first comma, both
// matched by exact case. The payload is percent-decoded before base64, because the padding and
// other signs may be escaped. `out` is emptied first, also when the URI is refused.
bool gltf_decode_data_uri(std::string_view uri, std::vector<uint8_t>& out) {
    out.clear();
    if (!starts_with(uri, "data:")) return false;
    const size_t comma = uri.find(',');
    if (comma == std::string_view::npos) return false;
    const std::string_view header = uri.substr(0, comma);
    // The length test comes first because size() - 7 would wrap on a shorter header.
    if (header.size() < 7 || header.substr(header.size() - 7) != ";base64") return false;
    std::string payload;
    if (!percent_decode(uri.substr(comma + 1), payload)) return false;
    std::string text;
    text.reserve(payload.size());
    for (char c : payload) {
        // Padding ends the text, so the decoder sees none and whatever follows the first '=' is
        // ignored.
        if (c == '=') break;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        text.push_back(c);
    }
    return base64_decode(text, out);
}

// Gives the bytes of a view without copying; they are borrowed from the document. Decoded bytes
// win over the buffer range. A view flagged has_meshopt has no readable bytes until its decoded
// ones are there.
bool gltf_view_bytes(const GltfDocument& doc, int32_t index, std::span<const uint8_t>& out) {
    out = {};
    if (index < 0 || size_t(index) >= doc.buffer_views.size()) return false;
    const GltfBufferView& view = doc.buffer_views[size_t(index)];
    if (view.has_decoded) {
        out = std::span<const uint8_t>(view.decoded.data(), view.decoded.size());
        return true;
    }
    if (view.has_meshopt || view.buffer < 0 || size_t(view.buffer) >= doc.buffers.size()) return false;
    const GltfBuffer& buffer = doc.buffers[size_t(view.buffer)];
    if (!buffer.loaded) return false;
    const uint64_t have = buffer.data.size();
    // Comparing the length with what remains avoids an offset + length sum that could wrap. In 12
    // bytes, offset 8 with length 5 fails because 5 > 4.
    if (view.byte_offset > have || view.byte_length > have - view.byte_offset) return false;
    out = buffer.data.subspan(size_t(view.byte_offset), size_t(view.byte_length));
    return true;
}

// Stops at the first failure, leaving earlier buffers loaded; a further call passes over those.
GltfStatus load_gltf_buffers(GltfDocument& doc, const GltfFileReader& reader) {
    for (size_t i = 0; i < doc.buffers.size(); ++i) {
        GltfBuffer& b = doc.buffers[i];
        if (b.loaded) continue;
        if (!b.has_uri) {
            // The first buffer of a .glb without a URI is the binary chunk.
            if (i == 0 && doc.binary && !doc.binary_chunk.empty()) {
                if (doc.binary_chunk.size() < b.byte_length)
                    return {GltfResult::data_too_short, "the binary chunk is shorter than buffer 0 declares"};
                // No storage is set here, so the chunk's bytes must outlive this buffer's use.
                b.data = doc.binary_chunk;
                b.loaded = true;
            }
            // Any other buffer without a URI stays unloaded without an error here; gltf_view_bytes
            // refuses views of it later.
            continue;
        }
        std::vector<uint8_t> bytes;
        if (starts_with(b.uri, "data:")) {
            if (!gltf_decode_data_uri(b.uri, bytes))
                return {GltfResult::unknown_format, buffer_name(i) + " has a data URI that is not base64"};
        } else {
            if (!reader) return {GltfResult::file_not_found, buffer_name(i) + " names a file and none can be read"};
            const GltfResult r = reader(b.uri, b.byte_length, bytes);
            if (r != GltfResult::success) return {r, buffer_name(i) + "'s file was not read"};
        }
        // Extra bytes are accepted, and the whole block becomes the buffer's data.
        if (bytes.size() < b.byte_length)
            return {GltfResult::data_too_short, buffer_name(i) + " holds fewer bytes than it declares"};
        // The bytes live in a shared block, so the span stays valid when the buffer struct is
        // copied or moved. The span has to be taken before `storage` is moved away.
        auto storage = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
        b.data = std::span<const uint8_t>(storage->data(), storage->size());
        b.storage = std::move(storage);
        b.loaded = true;
    }
    return {};
}

}  // namespace tarnwick
