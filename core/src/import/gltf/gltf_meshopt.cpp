// EXT_meshopt_compression and KHR_meshopt_compression: compressed buffer
// views decoded with meshoptimizer's vertex and index codecs and filters into
// the view's own decoded bytes, which accessor reads then take instead of the
// buffer's.
#include "tarnwick/import/gltf/gltf_meshopt.h"

#include <meshoptimizer.h>

#include <new>

#include "base/saturating.h"
#include "tarnwick/base/log.h"
#include "tarnwick/import/gltf/gltf_passes.h"
#include "tarnwick/import/gltf/gltf_reader.h"
#include "tarnwick/scene/mesh_budget.h"

namespace tarnwick {
namespace {

// Only digits, all of the text, no overflow past 2^64 - 1.
bool parse_unsigned(std::string_view text, uint64_t& out) {
    // An empty text is refused here, because the digit loop below would accept it as 0. On failure
    // `out` is left as it was.
    if (text.empty()) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = uint64_t(c - '0');
        // Tests for overflow before multiplying. With value at 1844674407370955161, a last digit
        // of 5 passes and gives exactly 2^64 - 1, while a 6 lowers the quotient to
        // 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

// Reads an absent member, one with other characters than digits ("1e3", "-4") and one past 64 bits
// as 0. For the stride and the count, check_meshopt_view later refuses that 0.
uint64_t unsigned_member(std::string_view object, std::string_view key) {
    uint64_t value = 0;
    return parse_unsigned(find_raw_member(object, key), value) ? value : 0;
}

// The vertex codec writes its version in the low bits of the header byte
// 0xA0; meshoptimizer 0.18 reads version 0 only.
constexpr uint8_t vertex_header_v0 = 0xA0;

}  // namespace

// Reads the KHR form of the record from the raw text that the parser kept in the view's
// extensions. False means the view has no such record, or one whose buffer index is unusable, and
// the caller then leaves the view alone.
bool read_khr_meshopt(const GltfDocument& document, const GltfBufferView& view, MeshoptView& out) {
    const GltfExtension* ext = gltf_find_extension(view.extensions, "KHR_meshopt_compression");
    if (!ext || ext->name.empty() || ext->raw.empty()) return false;
    uint64_t buffer = 0;
    if (!parse_unsigned(find_raw_member(ext->raw, "buffer"), buffer) || buffer >= document.buffers.size())
        return false;
    out = MeshoptView{};
    out.buffer = static_cast<int32_t>(buffer);
    out.byte_offset = unsigned_member(ext->raw, "byteOffset");
    out.byte_length = unsigned_member(ext->raw, "byteLength");
    out.byte_stride = unsigned_member(ext->raw, "byteStride");
    out.count = unsigned_member(ext->raw, "count");
    const std::string_view mode = find_raw_member(ext->raw, "mode");
    // An unknown mode becomes 0, which check_meshopt_view refuses. An unknown filter below also
    // becomes 0, but that means no filter.
    out.mode = mode == "ATTRIBUTES" ? 1 : mode == "TRIANGLES" ? 2 : mode == "INDICES" ? 3 : 0;
    const std::string_view filter = find_raw_member(ext->raw, "filter");
    out.filter = filter == "OCTAHEDRAL"    ? 1
                 : filter == "QUATERNION"  ? 2
                 : filter == "EXPONENTIAL" ? 3
                 : filter == "COLOR"       ? meshopt_filter_color
                                           : 0;
    return true;
}

// Brings both extensions into one MeshoptView. The parsed EXT record wins when a view carries
// both, and the KHR text is searched only without it.
bool meshopt_compression_of(const GltfDocument& document, const GltfBufferView& view, MeshoptView& out) {
    if (!view.has_meshopt) return read_khr_meshopt(document, view, out);
    const GltfMeshoptCompression& m = view.meshopt;
    // The enumerators are passed on as plain numbers, so they must agree with the 1, 2 and 3 that
    // read_khr_meshopt assigns and the checks and switches below test.
    out = MeshoptView{m.buffer,
                      m.byte_offset,
                      m.byte_length,
                      m.byte_stride,
                      m.count,
                      static_cast<uint8_t>(m.mode),
                      static_cast<uint8_t>(m.filter)};
    return true;
}

// Returns the reason a view cannot be decoded, or an empty string. decode_meshopt_view relies on
// it before it multiplies count by stride or calls a codec.
std::string check_meshopt_view(const MeshoptView& v) {
    const std::string stride = std::to_string(v.byte_stride);
    const bool index_mode = v.mode == 2 || v.mode == 3;
    if (v.byte_stride == 0 || v.count == 0) return "a meshopt-compressed buffer view declares no elements";
    // Keeps count * stride within 64 bits. Stride 0 was refused above, so the division is defined.
    if (v.count > UINT64_MAX / v.byte_stride)
        return "a meshopt-compressed buffer view declares an impossible element count";
    if (v.mode == 1 && (v.byte_stride % 4 != 0 || v.byte_stride > 256))
        return "a meshopt ATTRIBUTES buffer view has a stride of " + stride + ", which the codec cannot decode";
    if (index_mode && v.byte_stride != 2 && v.byte_stride != 4)
        return "a meshopt index buffer view has a stride of " + stride + " rather than 2 or 4";
    if (v.mode == 2 && v.count % 3 != 0)
        return "a meshopt TRIANGLES buffer view declares " + std::to_string(v.count) +
               " indices, which is not a whole number of triangles";
    if (v.mode == 0) return "a meshopt-compressed buffer view declares no decoding mode";
    // From here on a filter implies ATTRIBUTES mode, so the stride is already a multiple of 4.
    // That is why EXPONENTIAL has no stride test of its own.
    if (index_mode && v.filter != 0) return "a meshopt index buffer view declares a vertex filter";
    if (v.filter == 1 && v.byte_stride != 4 && v.byte_stride != 8)
        return "a meshopt OCTAHEDRAL buffer view has a stride of " + stride + " rather than 4 or 8";
    if (v.filter == 2 && v.byte_stride != 8)
        return "a meshopt QUATERNION buffer view has a stride of " + stride + " rather than 8";
    if (v.filter == meshopt_filter_color)
        return "a meshopt buffer view uses the COLOR filter, which this build cannot decode";
    return {};
}

// Decodes one view into `view.decoded` and returns an error text, empty on success. `running` adds
// up the bytes of the views decoded so far in this pass, and `base` is what the budget held before
// it.
std::string decode_meshopt_view(GltfDocument& document, GltfBufferView& view, const MeshoptView& declared,
                                MeshBudget& budget, uint64_t base, uint64_t& running) {
    if (declared.buffer < 0 || size_t(declared.buffer) >= document.buffers.size())
        return "gltf: a meshopt-compressed buffer view names a buffer that was not loaded";
    const GltfBuffer& buffer = document.buffers[size_t(declared.buffer)];
    if (!buffer.loaded || buffer.data.empty())
        return "gltf: a meshopt-compressed buffer view names a buffer that was not loaded";
    const uint64_t length = buffer.data.size();
    // The offset is compared first so that the subtraction cannot wrap below zero.
    if (declared.byte_offset > length || declared.byte_length > length - declared.byte_offset)
        return "gltf: a meshopt-compressed buffer view reads past the end of its buffer";
    const std::string refusal = check_meshopt_view(declared);
    if (!refusal.empty()) return "gltf: " + refusal;
    const uint8_t* stream = buffer.data.data() + declared.byte_offset;
    // The high four bits mark a vertex stream and the low four its version: 0xA1 is refused as
    // version 1. Other first bytes go on to the codec, which reports its own error.
    if (declared.mode == 1 && declared.byte_length > 0 && (stream[0] & 0xF0) == vertex_header_v0 &&
        stream[0] != vertex_header_v0)
        return "gltf: this model's meshopt vertex stream uses codec version " + std::to_string(stream[0] & 0x0F) +
               ", which this build cannot decode";

    const uint64_t decoded = declared.count * declared.byte_stride;
    // Takes the larger of the two sizes, so accessors that trust the declared length stay inside
    // the vector. With 1200 bytes decoded and 1204 declared, the last 4 stay zero.
    const uint64_t size = std::max(decoded, view.byte_length);
    running = saturating_add(running, size);
    // The budget is asked before the allocation, so a huge declared count is refused without
    // taking the memory.
    const std::string over = budget.check_buffer_data(saturating_add(base, running));
    if (!over.empty()) return "gltf: " + over;

    try {
        view.decoded.assign(size_t(size), 0);
    } catch (const std::bad_alloc&) {
        view.decoded = {};
        return "gltf: not enough memory to decode a meshopt buffer view";
    }
    view.has_decoded = true;
    const size_t count = size_t(declared.count), stride = size_t(declared.byte_stride);
    const size_t stream_size = size_t(declared.byte_length);
    int result = 0;
    // Mode 0 was refused above, so the default case is mode 3, INDICES.
    switch (declared.mode) {
    case 1: result = meshopt_decodeVertexBuffer(view.decoded.data(), count, stride, stream, stream_size); break;
    case 2: result = meshopt_decodeIndexBuffer(view.decoded.data(), count, stride, stream, stream_size); break;
    default: result = meshopt_decodeIndexSequence(view.decoded.data(), count, stride, stream, stream_size); break;
    }
    if (result != 0)
        return "gltf: the meshopt stream in this model could not be decoded (meshoptimizer returned " +
               std::to_string(result) + ")";
    // The filters rewrite the decoded bytes in place and so must run after the codec has
    // succeeded.
    switch (declared.filter) {
    case 1: meshopt_decodeFilterOct(view.decoded.data(), count, stride); break;
    case 2: meshopt_decodeFilterQuat(view.decoded.data(), count, stride); break;
    case 3: meshopt_decodeFilterExp(view.decoded.data(), count, stride); break;
    default: break;
    }
    if (decoded != view.byte_length)
        TW_WARN("gltf: a meshopt buffer view decodes {} bytes but declares {}", decoded, view.byte_length);
    return {};
}

// Decodes the compressed views in document order and stops at the first error. Cancelling is
// noticed between views, not within one.
std::string decode_meshopt_views(GltfDocument& document, MeshBudget& budget, CancelCheck cancel, void* user) {
    uint64_t running = 0;
    const uint64_t base = budget.buffer_data();
    for (GltfBufferView& view : document.buffer_views) {
        MeshoptView declared;
        // A view that already has decoded bytes is passed over, so a second call does not decode
        // it again.
        if (view.has_decoded || !meshopt_compression_of(document, view, declared)) continue;
        if (cancel && cancel(user)) return "gltf: cancelled";
        std::string error = decode_meshopt_view(document, view, declared, budget, base, running);
        if (!error.empty()) return error;
        view.has_meshopt = false;
    }
    return {};
}

}  // namespace tarnwick
