// The glTF 2.0 reader: the .gltf text and the .glb container parsed into a
// GltfDocument, buffers loaded (data URIs decoded here, files through the
// caller's callback), the document validated, accessors read as floats and
// unsigned integers, node transforms, and the small scanner over the raw
// JSON text of extensions.
//
// Every offset, length and count from the file is checked in 64 bits before
// it is used; nothing here throws except std::bad_alloc.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/import/gltf/gltf_document.h"

namespace tarnwick {

// A result number with a short reason in plain words ("accessor 3 reads past
// the end of buffer view 1"); the reason is empty on success.
struct GltfStatus {
    GltfResult result = GltfResult::success;
    std::string reason;

    bool ok() const { return result == GltfResult::success; }
};

// The most nodes between a node and the top of its tree that the reader
// accepts while walking parent links.
inline constexpr uint32_t gltf_max_node_depth = 256;

// Parses a .glb (magic "glTF") or a .gltf text (UTF-8, an optional BOM).
// Results: data_too_short (a container or chunk shorter than it says),
// unknown_format (neither a container nor JSON), invalid_json, legacy_gltf
// (container version 1), invalid_gltf (a member of the wrong kind, an index
// outside its array, a node with two parents, a scene naming a node that has
// a parent, no asset version 2.x). The .glb binary chunk becomes the data of
// the first buffer when that buffer has no URI. `bytes` must outlive the
// document.
GltfStatus parse_gltf(std::span<const uint8_t> bytes, GltfDocument& document);
// The same, refusing with out_of_memory before it reads a JSON text whose
// parsed tree could take more than `memory_limit` bytes.
GltfStatus parse_gltf(std::span<const uint8_t> bytes, GltfDocument& document, uint64_t memory_limit);

// Reads a referenced buffer file: `uri` is the buffer's URI as the file wrote
// it (percent escapes not decoded), `size` the buffer's declared byte length (0 when unknown).
// Fills `bytes` (at least `size` of them) and answers success, or a result
// number: file_not_found, io_error, out_of_memory, data_too_short.
using GltfFileReader = std::function<GltfResult(std::string_view uri, uint64_t size, std::vector<uint8_t>& bytes)>;

// Loads every buffer that has a URI and is not loaded yet: "data:" URIs
// with ";base64" are decoded here (percent escapes in the payload first), any
// other URI goes to `reader` (file_not_found without one). A buffer without a
// URI (a meshopt fallback) stays unloaded. Fails with the first failure:
// invalid_gltf for a malformed data URI, data_too_short when fewer bytes
// arrive than the buffer declares.
GltfStatus load_gltf_buffers(GltfDocument& document, const GltfFileReader& reader);

// The bytes of a base64 data URI ("data:[<type>];base64,<payload>"): percent
// escapes decoded, space, tab, CR and LF skipped, the payload read up to its
// first "="; false for another form or a character outside the alphabet.
bool gltf_decode_data_uri(std::string_view uri, std::vector<uint8_t>& out);

// The bytes of a buffer view: its decoded block when it has one, else its
// range of a loaded buffer; false when neither can be read.
bool gltf_view_bytes(const GltfDocument& document, int32_t view, std::span<const uint8_t>& out);

// Every buffer view inside its buffer's declared length, every accessor (and
// sparse block) inside its view, strides that hold one element, the bytes of
// a loaded buffer covering its declared length, index accessors of unsigned
// types whose values are below the vertex count of their primitive, and a
// node graph that is a forest (no cycles, no node with two parents).
// invalid_gltf with the reason otherwise.
GltfStatus validate_gltf(const GltfDocument& document);

// Number of ancestors of the node, stopped at gltf_max_node_depth + 1; the
// same stop when the parent links run in a cycle.
uint32_t gltf_node_depth(const GltfDocument& document, int32_t node);

// Bytes of one element, with glTF's column padding of 1- and 2-byte
// matrices; 0 for an invalid type or component.
uint64_t gltf_element_size(GltfType type, GltfComponent component);

// One accessor resolved for reading: the bytes of its view (or of the view's
// decoded block) from the accessor's offset, its stride and element layout.
// `data` is empty for an accessor without a view (it reads as zeros).
struct GltfAccessorData {
    const uint8_t* data = nullptr;
    uint64_t size = 0;  // bytes from `data` to the end of the view
    uint64_t count = 0;
    uint64_t stride = 0;
    GltfType type = GltfType::invalid;
    GltfComponent component = GltfComponent::invalid;
    bool normalized = false;
    bool zeros = false;  // no view: every element reads as zeros
    // A sparse accessor's replaced elements: `sparse_count` element numbers
    // (strictly ascending, of `sparse_index_size` bytes each) and, at the
    // same position, the tightly packed replacing elements.
    uint64_t sparse_count = 0;
    uint32_t sparse_index_size = 0;
    const uint8_t* sparse_indices = nullptr;
    const uint8_t* sparse_values = nullptr;
    uint64_t element_size = 0;
};

// False for an unknown index, an unloaded buffer, elements that do not lie
// inside the view's bytes (checked here in 64 bits, so reads through the
// result need no further checks), or sparse element numbers that are not
// strictly ascending or pass the count. A sparse accessor reads its values
// over the base view, or over zeros when it has none.
bool gltf_accessor_data(const GltfDocument& document, int32_t accessor, GltfAccessorData& out);

// Element `index` as up to `n` floats (normalised integers to 0..1 or -1..1,
// other integers converted), components past the element's own count left
// untouched. False past the count or when n exceeds the element's components.
bool gltf_read_float(const GltfAccessorData& accessor, uint64_t index, float* out, uint32_t n);
// Element `index`'s first component as an unsigned integer (floats
// truncated, negative values 0). False past the count.
bool gltf_read_uint(const GltfAccessorData& accessor, uint64_t index, uint32_t& out);

// The node's own matrix (its "matrix", or T x R x S of its properties) and
// its world matrix (the parents' matrices applied; a cycle or more than
// gltf_max_node_depth ancestors stops the walk there).
Mat4 gltf_node_local_matrix(const GltfNode& node);
Mat4 gltf_node_world_matrix(const GltfDocument& document, int32_t node);

// The uninterpreted extension of that name on an object, or null.
const GltfExtension* gltf_find_extension(const std::vector<GltfExtension>& extensions, std::string_view name);

// The scanner over one object's raw JSON text: the text of the first member
// with that key at the object's top level, a string's contents without
// quotes (escapes kept), a scalar's text as the file spelt it; members whose
// values are arrays or objects are passed over. Empty when absent or the
// text is not one JSON object.
std::string_view find_json_scalar(std::string_view object_text, std::string_view key);
// The same scan under the name the compression passes use.
inline std::string_view find_raw_member(std::string_view object_text, std::string_view key) {
    return find_json_scalar(object_text, key);
}
// That member parsed as a number; `fallback` when absent or not a number.
float json_float(std::string_view object_text, std::string_view key, float fallback);

}  // namespace tarnwick
