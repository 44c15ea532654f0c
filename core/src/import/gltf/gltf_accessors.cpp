// Accessor reads, element sizes and node transforms of a parsed document.
#include <cmath>
#include <cstring>
#include <span>

#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/import/gltf/gltf_reader.h"
#include "tarnwick/scene/matrix.h"

namespace tarnwick {

namespace {

// Column count and the byte distance between columns of a matrix element;
// other types are one column.
void columns_of(GltfType type, GltfComponent component, uint32_t& columns, uint32_t& rows, uint64_t& column_bytes) {
    // Example: a mat3 of u16 has columns of 3 x 2 = 6 bytes, padded to 8, while a vec3 of u16
    // stays at 6 because it is a single column.
    const uint32_t size = gltf_component_size(component);
    columns = 1;
    rows = gltf_num_components(type);
    if (type == GltfType::mat2 || type == GltfType::mat3 || type == GltfType::mat4) {
        columns = type == GltfType::mat2 ? 2 : type == GltfType::mat3 ? 3 : 4;
        rows = columns;
    }
    column_bytes = uint64_t(rows) * size;
    // Matrix columns of 1- and 2-byte components start on 4-byte boundaries.
    if (columns > 1) column_bytes = (column_bytes + 3) & ~uint64_t(3);
}

// Reads one component at `p` as a float, scaling integers to 0..1 or -1..1 when normalized. A
// component type without a case gives 0.
float component_float(const uint8_t* p, GltfComponent component, bool normalized) {
    switch (component) {
        case GltfComponent::i8: {
            const float v = float(int8_t(p[0]));
            // The signed range has one more negative value than positive: -128 / 127 is below -1,
            // so it is clamped to -1. The 16-bit case does the same for -32768.
            return normalized ? std::max(v / 127.0f, -1.0f) : v;
        }
        case GltfComponent::u8: {
            const float v = float(p[0]);
            return normalized ? v / 255.0f : v;
        }
        case GltfComponent::i16: {
            const int16_t s = codecs::read_le<int16_t>(p);
            return normalized ? std::max(float(s) / 32767.0f, -1.0f) : float(s);
        }
        case GltfComponent::u16: {
            const uint16_t u = codecs::read_le16(p);
            return normalized ? float(u) / 65535.0f : float(u);
        }
        case GltfComponent::u32: {
            const uint32_t u = codecs::read_le32(p);
            // The division is done in double because a float cannot hold every 32-bit integer
            // exactly.
            return normalized ? float(double(u) / 4294967295.0) : float(u);
        }
        case GltfComponent::f32: {
            return codecs::read_le_f32(p);
        }
        default: return 0;
    }
}

// Any size other than 1 or 2 is read as 4 bytes, so callers must have ruled out other sizes, as
// resolve_sparse does.
uint64_t sparse_index(const uint8_t* p, uint32_t size) {
    return size == 1 ? p[0] : size == 2 ? codecs::read_le16(p) : codecs::read_le32(p);
}

// The bytes of element `index`: a sparse value when the element is
// replaced, else the base element; null for an element of zeros.
const uint8_t* element_bytes(const GltfAccessorData& a, uint64_t index) {
    if (a.sparse_count) {
        uint64_t low = 0, high = a.sparse_count;
        while (low < high) {
            const uint64_t mid = low + (high - low) / 2;
            const uint64_t at = sparse_index(a.sparse_indices + mid * a.sparse_index_size, a.sparse_index_size);
            if (at == index) return a.sparse_values + mid * a.element_size;
            if (at < index)
                low = mid + 1;
            else
                high = mid;
        }
    }
    // Sparse values are packed by element size, whereas base elements are a stride apart.
    return a.zeros ? nullptr : a.data + index * a.stride;
}

// The sparse block of an accessor that validation has checked against its
// views: element numbers that ascend strictly and stay below the count.
bool resolve_sparse(const GltfDocument& doc, const GltfAccessor& a, uint64_t element, GltfAccessorData& out) {
    const GltfSparse& s = a.sparse;
    if (s.count == 0) return true;
    const uint32_t index_size = gltf_component_size(s.indices_component);
    if (index_size != 1 && index_size != 2 && index_size != 4) return false;
    // The size test alone would let i8, i16 and f32 through, since they have the same sizes as the
    // unsigned types.
    if (s.indices_component != GltfComponent::u8 && s.indices_component != GltfComponent::u16 &&
        s.indices_component != GltfComponent::u32)
        return false;
    std::span<const uint8_t> indices, values;
    if (!gltf_view_bytes(doc, s.indices_view, indices) || !gltf_view_bytes(doc, s.values_view, values)) return false;
    // Each offset is checked before it is subtracted, and the room is divided instead of the count
    // multiplied, so huge counts or offsets cannot wrap round and pass.
    if (s.count > a.count || s.indices_offset > indices.size() ||
        s.count > (indices.size() - s.indices_offset) / index_size || s.values_offset > values.size() ||
        s.count > (values.size() - s.values_offset) / element)
        return false;
    const uint8_t* at = indices.data() + s.indices_offset;
    uint64_t previous = 0;
    for (uint64_t k = 0; k < s.count; ++k) {
        const uint64_t i = sparse_index(at + k * index_size, index_size);
        // The first number has no predecessor, so `k > 0` lets a block start with element 0.
        if (i >= a.count || (k > 0 && i <= previous)) return false;
        previous = i;
    }
    out.sparse_count = s.count;
    out.sparse_index_size = index_size;
    out.sparse_indices = at;
    out.sparse_values = values.data() + s.values_offset;
    return true;
}

}  // namespace

// Bytes of one element including column padding, or 0 for a type or component without a size,
// which gltf_accessor_data treats as an error. A mat2 of u8 takes 2 x 4 = 8 bytes, a mat4 of f32
// takes 4 x 16 = 64.
uint64_t gltf_element_size(GltfType type, GltfComponent component) {
    if (gltf_num_components(type) == 0 || gltf_component_size(component) == 0) return 0;
    uint32_t columns = 0, rows = 0;
    uint64_t column_bytes = 0;
    columns_of(type, component, columns, rows, column_bytes);
    return columns * column_bytes;
}

// Fills a view through which gltf_read_float and gltf_read_uint can read, after checking that the
// last element fits. The pointers in `out` borrow the document's bytes and hold only as long as
// those bytes stay in place.
bool gltf_accessor_data(const GltfDocument& doc, int32_t index, GltfAccessorData& out) {
    out = GltfAccessorData();
    if (index < 0 || size_t(index) >= doc.accessors.size()) return false;
    const GltfAccessor& a = doc.accessors[size_t(index)];
    const uint64_t element = gltf_element_size(a.type, a.component);
    if (element == 0) return false;
    out.count = a.count;
    out.stride = a.stride;
    out.type = a.type;
    out.component = a.component;
    out.normalized = a.normalized;
    out.element_size = element;
    if (a.is_sparse && !resolve_sparse(doc, a, element, out)) {
        out = GltfAccessorData();
        return false;
    }
    // An accessor without a buffer view reads as zeros, over which the sparse values resolved
    // above still apply.
    if (a.buffer_view < 0) {
        out.zeros = true;
        return true;
    }
    std::span<const uint8_t> bytes;
    if (!gltf_view_bytes(doc, a.buffer_view, bytes)) return false;
    const uint8_t* base = bytes.data();
    const uint64_t size = bytes.size();
    if (a.byte_offset > size) return false;
    const uint64_t room = size - a.byte_offset;
    // An empty accessor needs no room, and count - 1 would wrap for it.
    if (a.count > 0) {
        // (count - 1) x stride + element <= room, without overflow.
        if (element > room) return false;
        // With 10 elements of 12 bytes at stride 16, a room of 156 passes, as (156 - 12) / 16 = 9
        // covers the 9 strides. A room of 155 gives 8 and fails. A stride of 0 is left out of the
        // division.
        if (a.stride != 0 && (a.count - 1) > (room - element) / a.stride) return false;
    }
    out.data = base + a.byte_offset;
    out.size = room;
    return true;
}

// Reads the first `n` components of one element, and `n` may be smaller than the type has. When it
// returns false, `out` is untouched.
bool gltf_read_float(const GltfAccessorData& a, uint64_t index, float* out, uint32_t n) {
    if (index >= a.count) return false;
    if (n > gltf_num_components(a.type)) return false;
    const uint8_t* element = element_bytes(a, index);
    if (!element) {
        for (uint32_t i = 0; i < n; ++i) out[i] = 0;
        return true;
    }
    uint32_t columns = 0, rows = 0;
    uint64_t column_bytes = 0;
    columns_of(a.type, a.component, columns, rows, column_bytes);
    const uint32_t size = gltf_component_size(a.component);
    for (uint32_t i = 0; i < n; ++i) {
        // For a matrix this steps over the column padding: component 4 of a mat3 of u8 is column
        // 1, row 1, at byte 1 x 4 + 1 = 5. Other types have one column, so `c` stays 0.
        const uint32_t c = i / rows, r = i % rows;
        out[i] = component_float(element + c * column_bytes + r * size, a.component, a.normalized);
    }
    return true;
}

// Reads the first component of an element as an unsigned integer, ignoring the normalized flag.
// Negative values become 0. An index past the end returns false and leaves `out` alone; an
// unhandled component returns false with `out` at 0.
bool gltf_read_uint(const GltfAccessorData& a, uint64_t index, uint32_t& out) {
    if (index >= a.count) return false;
    out = 0;
    const uint8_t* p = element_bytes(a, index);
    if (!p) return true;
    switch (a.component) {
        case GltfComponent::u8: out = p[0]; return true;
        case GltfComponent::u16: {
            out = codecs::read_le16(p);
            return true;
        }
        case GltfComponent::u32: out = codecs::read_le32(p); return true;
        case GltfComponent::i8: out = uint32_t(std::max<int>(int8_t(p[0]), 0)); return true;
        case GltfComponent::i16: {
            const int16_t s = codecs::read_le<int16_t>(p);
            out = uint32_t(std::max<int>(s, 0));
            return true;
        }
        case GltfComponent::f32: {
            const float f = codecs::read_le_f32(p);
            // Converting a float outside the target's range is undefined, so such values and
            // not-a-number give 0. Others lose their fraction: 2.9 becomes 2.
            out = f > 0 && f < 4294967296.0f ? uint32_t(f) : 0;
            return true;
        }
        default: return false;
    }
}

Mat4 gltf_node_local_matrix(const GltfNode& node) {
    Mat4 m;
    // A matrix takes precedence over translation, rotation and scale, and is copied as stored,
    // without transposing.
    if (node.has_matrix) {
        std::memcpy(m.m, node.matrix, sizeof m.m);
        return m;
    }
    const Vec3 t{node.translation[0], node.translation[1], node.translation[2]};
    const Vec4 r{node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]};
    const Vec3 s{node.scale[0], node.scale[1], node.scale[2]};
    return mat4_from_trs(t, r, s);
}

// Multiplies the local matrices from the node up to its root, each parent on the left, so the
// node's own transform applies first. A node number out of range gives a default Mat4.
Mat4 gltf_node_world_matrix(const GltfDocument& doc, int32_t node) {
    if (node < 0 || size_t(node) >= doc.nodes.size()) return Mat4();
    Mat4 world = gltf_node_local_matrix(doc.nodes[size_t(node)]);
    int32_t parent = doc.nodes[size_t(node)].parent;
    // The test against `node` ends a parent loop that comes back to the start; the step limit ends
    // one that does not.
    for (uint32_t steps = 0; parent >= 0 && size_t(parent) < doc.nodes.size() && parent != node &&
                             steps < gltf_max_node_depth;
         ++steps) {
        world = mat4_mul(gltf_node_local_matrix(doc.nodes[size_t(parent)]), world);
        parent = doc.nodes[size_t(parent)].parent;
    }
    return world;
}

// Counts ancestors: 0 for a root, 1 for its child. The loop may run one step past the limit, so a
// chain that is too deep or circular yields gltf_max_node_depth + 1, which a caller can tell from
// a permitted depth.
uint32_t gltf_node_depth(const GltfDocument& doc, int32_t node) {
    uint32_t depth = 0;
    if (node < 0 || size_t(node) >= doc.nodes.size()) return 0;
    int32_t parent = doc.nodes[size_t(node)].parent;
    while (parent >= 0 && size_t(parent) < doc.nodes.size() && depth <= gltf_max_node_depth) {
        ++depth;
        parent = doc.nodes[size_t(parent)].parent;
    }
    return depth;
}

// Gives the first match, or null. The pointer leads into the vector and is invalid once that
// reallocates.
const GltfExtension* gltf_find_extension(const std::vector<GltfExtension>& extensions, std::string_view name) {
    for (const GltfExtension& e : extensions)
        if (e.name == name) return &e;
    return nullptr;
}

}  // namespace tarnwick
