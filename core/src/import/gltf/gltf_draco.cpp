// KHR_draco_mesh_compression: each compressed primitive's stream is decoded
// with the Draco library and its accessors are re-pointed at the decoded
// values, so that the importer reads them as if the file had stored them
// plainly.
#include "tarnwick/import/gltf/gltf_draco.h"

#include <draco/compression/decode.h>
#include <draco/mesh/mesh.h>

#include <cstring>
#include <memory>
#include <new>

#include "base/saturating.h"
#include "tarnwick/base/log.h"
#include "tarnwick/scene/mesh_budget.h"

namespace tarnwick {
namespace {

// Points past this many would pass 1 GiB at 24 bytes of geometry a vertex.
constexpr uint64_t max_points = 44739242;

constexpr const char* not_loaded = "gltf: a Draco-compressed primitive names a buffer view that was not loaded";
constexpr const char* no_memory = "gltf: not enough memory to decode a Draco-compressed primitive";

// A name from the file as a log line may show it: control bytes become '?'.
std::string shown(std::string_view name) {
    if (name.empty()) return "?";
    std::string out(name);
    // The cast matters where char is signed: bytes of 0x80 and up, as in UTF-8 names, would
    // otherwise be negative and count as control bytes.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return out;
}

// One attribute to rewrite: the primitive's attribute slot and the stream's
// attribute for it.
struct Rewrite {
    size_t slot;
    // Owned by the decoded mesh, so it must not be used after that is gone.
    const draco::PointAttribute* source;
    bool joints;
    uint32_t components;  // of the accessor's declared type (4 for joints)
};

// Writes four 16-bit joint numbers, 8 bytes in all, for each point. Draco lets points share
// values, hence the mapping from point to value. The output starts as zeros, so a point without a
// usable value keeps joint 0 in all four places.
std::vector<uint8_t> joint_values(const draco::PointAttribute& att, uint64_t points) {
    std::vector<uint8_t> out(points * 8, 0);
    int32_t value[4];
    for (uint64_t p = 0; p < points; ++p) {
        const draco::AttributeValueIndex index = att.mapped_index(draco::PointIndex(static_cast<uint32_t>(p)));
        if (index.value() >= att.size() || !att.ConvertValue<int32_t>(index, 4, value)) continue;
        for (int c = 0; c < 4; ++c) {
            // A number that does not fit 16 bits becomes joint 0 instead of being cut to some
            // other joint.
            const uint16_t joint = value[c] >= 0 && value[c] <= 65535 ? static_cast<uint16_t>(value[c]) : 0;
            std::memcpy(&out[p * 8 + size_t(c) * 2], &joint, 2);
        }
    }
    return out;
}

// Writes `n` packed floats for each point, with zeros where a value is missing or cannot be
// converted. `n` must not exceed 16, the size of the local array.
std::vector<uint8_t> float_values(const draco::PointAttribute& att, uint64_t points, uint32_t n) {
    std::vector<uint8_t> out(points * n * 4, 0);
    float value[16];
    for (uint64_t p = 0; p < points; ++p) {
        const draco::AttributeValueIndex index = att.mapped_index(draco::PointIndex(static_cast<uint32_t>(p)));
        if (index.value() >= att.size() || !att.ConvertValue<float>(index, static_cast<int8_t>(n), value)) continue;
        std::memcpy(&out[p * n * 4], value, size_t(n) * 4);
    }
    return out;
}

}  // namespace

// Gives the bytes a buffer and a view of their own at the end of the document's lists and makes
// the accessor read them from the start. The accessor number must be valid. The push_backs may
// reallocate, so references into the buffer or view lists do not survive this call.
void repoint_accessor(GltfDocument& document, std::vector<DecodedBufferView>& decoded, int32_t accessor,
                      std::vector<uint8_t> bytes, GltfType type, GltfComponent component, uint64_t count) {
    // One block is shared by the new buffer and the entry in `decoded`, so the bytes live as long
    // as either holds them.
    auto block = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    GltfBuffer buffer;
    buffer.byte_length = block->size();
    buffer.data = std::span<const uint8_t>(block->data(), block->size());
    buffer.loaded = true;
    buffer.storage = block;
    GltfBufferView view;
    // The list's size before the push_back is the number the new buffer will have; the view's
    // number below is taken the same way.
    view.buffer = static_cast<int32_t>(document.buffers.size());
    view.byte_length = block->size();
    view.target = 34962;
    DecodedBufferView entry{block, view.buffer, static_cast<int32_t>(document.buffer_views.size())};
    document.buffers.push_back(std::move(buffer));
    document.buffer_views.push_back(std::move(view));
    decoded.push_back(entry);

    GltfAccessor& a = document.accessors[size_t(accessor)];
    a.buffer_view = entry.buffer_view;
    a.byte_offset = 0;
    // The values are tightly packed: 12 bytes for a vec3 of f32, 4 for a u32 index.
    a.stride = uint64_t(gltf_num_components(type)) * gltf_component_size(component);
    a.type = type;
    a.component = component;
    a.count = count;
    // What described the old values is cleared. Normalizing would scale the decoded numbers again,
    // the old limits may not match, and a sparse block left on would replace new elements.
    a.normalized = false;
    a.has_min = a.has_max = false;
    a.is_sparse = false;
}

// Decodes one primitive in three stages: read the stream, check sizes and accessors, then rewrite.
// Returns an empty string on success, else a message. `state` carries the running total and the
// accessors already taken from one primitive to the next.
std::string decode_draco_primitive(GltfDocument& document, GltfPrimitive& primitive,
                                   std::vector<DecodedBufferView>& decoded, MeshBudget& budget,
                                   DracoPassState& state) {
    const int32_t view_index = primitive.draco.buffer_view;
    if (view_index < 0 || size_t(view_index) >= document.buffer_views.size()) return not_loaded;
    const GltfBufferView& view = document.buffer_views[size_t(view_index)];
    if (view.buffer < 0 || size_t(view.buffer) >= document.buffers.size()) return not_loaded;
    const GltfBuffer& buffer = document.buffers[size_t(view.buffer)];
    if (!buffer.loaded || buffer.data.empty()) return not_loaded;
    // The offset is tested first, so the subtraction cannot wrap.
    if (view.byte_offset > buffer.data.size() || view.byte_length > buffer.data.size() - view.byte_offset)
        return "gltf: a Draco-compressed primitive's stream reaches past the end of its buffer";

    draco::DecoderBuffer stream;
    stream.Init(reinterpret_cast<const char*>(buffer.data.data() + view.byte_offset), size_t(view.byte_length));
    draco::Decoder decoder;
    auto result = decoder.DecodeMeshFromBuffer(&stream);
    if (!result.ok())
        return "gltf: the Draco stream in this model could not be decoded (" + result.status().error_msg_string() + ")";
    const std::unique_ptr<draco::Mesh> mesh = std::move(result).value();
    if (!mesh) return "gltf: the Draco stream in this model decoded to nothing";

    const uint64_t points = mesh->num_points();
    const uint64_t faces = mesh->num_faces();
    // Comes before the budget and before the output arrays are made, as their sizes are multiples
    // of the point count.
    if (points > max_points)
        return "gltf: a Draco-compressed primitive decodes to " + std::to_string(points) +
               " vertices, over the limit of " + std::to_string(max_points);
    std::string refusal = budget.check_geometry_at_least(points, faces);
    if (!refusal.empty()) return "gltf: " + refusal;

    // Everything is checked before the document changes.
    std::vector<Rewrite> rewrites;
    bool has_position = false;
    uint64_t bytes = 0;
    for (const GltfDracoAttribute& entry : primitive.draco.attributes) {
        // The attribute count stands for "not found". A stream attribute whose name the primitive
        // does not list is passed over.
        size_t slot = primitive.attributes.size();
        for (size_t i = 0; i < primitive.attributes.size(); ++i) {
            if (primitive.attributes[i].name == entry.name) {
                slot = i;
                break;
            }
        }
        if (slot == primitive.attributes.size()) continue;
        const GltfAttribute& attribute = primitive.attributes[slot];
        const int32_t accessor = attribute.accessor;
        if (accessor < 0 || size_t(accessor) >= document.accessors.size())
            return "gltf: a Draco-compressed primitive names an accessor that does not exist";
        const draco::PointAttribute* source = entry.id >= 0 ? mesh->GetAttributeByUniqueId(uint32_t(entry.id)) : nullptr;
        if (!source) {
            // The attribute gets no rewrite, so its accessor is not re-pointed.
            TW_WARN("gltf: the Draco stream has no attribute '{}'; it is left empty", shown(entry.name));
            continue;
        }
        const bool joints = attribute.kind == GltfAttributeKind::joints;
        // Joints are written as four components whatever the accessor declares; other attributes
        // keep their declared number.
        const uint32_t n = joints ? 4 : gltf_num_components(document.accessors[size_t(accessor)].type);
        if (n == 0) return "gltf: a Draco-compressed attribute's accessor has no element type";
        rewrites.push_back({slot, source, joints, n});
        has_position |= attribute.kind == GltfAttributeKind::position;
        // Joints take 4 x 2 bytes and others 4 bytes a component. The sums saturate, so a huge
        // size stays huge instead of wrapping to a small one that fits the budget.
        bytes = saturating_add(bytes, saturating_mul(points, joints ? 8 : uint64_t(n) * 4));
    }
    if (!has_position) return "gltf: a Draco-compressed primitive has no POSITION attribute in its stream";
    // The faces index the decoded points; without an index accessor they
    // would be lost and the points read as a triangle list of their own.
    if (primitive.indices < 0) return "gltf: a Draco-compressed primitive has no indices accessor";
    if (size_t(primitive.indices) >= document.accessors.size())
        return "gltf: a Draco-compressed primitive names an accessor that does not exist";
    // A face is three 32-bit indices. With 1000 points that carry just a vec3 position and 1500
    // faces, the total is 12000 + 18000 = 30000 bytes.
    bytes = saturating_add(bytes, saturating_mul(faces, 12));
    // The total runs over the primitives decoded so far, so many small ones cannot together pass a
    // limit that each meets alone.
    state.decoded = saturating_add(state.decoded, bytes);
    refusal = budget.check_buffer_data(saturating_add(state.base, state.decoded));
    if (!refusal.empty()) return "gltf: " + refusal;

    try {
        // An accessor that an earlier primitive (or attribute) already took
        // gets a copy of its own, so each primitive keeps its own values.
        auto own_accessor = [&](int32_t& accessor) {
            // Accessors may have been added since the flags were last sized, and new entries start
            // as not taken.
            state.repointed.resize(document.accessors.size(), 0);
            if (state.repointed[size_t(accessor)]) {
                GltfAccessor copy = document.accessors[size_t(accessor)];
                document.accessors.push_back(std::move(copy));
                // `accessor` refers to the primitive's own field, so this moves the primitive to
                // the copy while the earlier user keeps the original.
                accessor = static_cast<int32_t>(document.accessors.size() - 1);
                state.repointed.push_back(0);
            }
            state.repointed[size_t(accessor)] = 1;
        };
        for (const Rewrite& r : rewrites) {
            GltfAttribute& attribute = primitive.attributes[r.slot];
            own_accessor(attribute.accessor);
            if (r.joints) {
                repoint_accessor(document, decoded, attribute.accessor, joint_values(*r.source, points), GltfType::vec4,
                                 GltfComponent::u16, points);
            } else {
                const GltfType type = document.accessors[size_t(attribute.accessor)].type;
                repoint_accessor(document, decoded, attribute.accessor, float_values(*r.source, points, r.components),
                                 type, GltfComponent::f32, points);
            }
        }
        // Twelve bytes a face: its three corners as 32-bit numbers, in the face's order.
        std::vector<uint8_t> indices(size_t(faces) * 12);
        for (uint64_t f = 0; f < faces; ++f) {
            const draco::Mesh::Face& face = mesh->face(draco::FaceIndex(static_cast<uint32_t>(f)));
            const uint32_t corners[3] = {face[0].value(), face[1].value(), face[2].value()};
            std::memcpy(&indices[f * 12], corners, 12);
        }
        // The index accessor goes through the same step, since primitives may share it just like
        // an attribute.
        own_accessor(primitive.indices);
        repoint_accessor(document, decoded, primitive.indices, std::move(indices), GltfType::scalar,
                         GltfComponent::u32, faces * 3);
    } catch (const std::bad_alloc&) {
        return no_memory;
    }
    return {};
}

// Decodes the document's compressed primitives in order and stops at the first error, with an
// empty string meaning success. Primitives finished before an error or a cancel stay rewritten.
std::string decode_draco_primitives(GltfDocument& document, std::vector<DecodedBufferView>& decoded,
                                    MeshBudget& budget, CancelCheck cancel, void* user) {
    DracoPassState state;
    // The budget's figure is taken once, before decoding, and each check adds the running total to
    // it.
    state.base = budget.buffer_data();
    try {
        for (GltfMesh& mesh : document.meshes) {
            for (GltfPrimitive& primitive : mesh.primitives) {
                if (!primitive.has_draco) continue;
                // Cancelling is looked at between primitives, so a decode that has begun runs to
                // its end. A null `cancel` means it cannot be cancelled.
                if (cancel && cancel(user)) return "gltf: cancelled";
                std::string error = decode_draco_primitive(document, primitive, decoded, budget, state);
                if (!error.empty()) return error;
                // Cleared once the accessors hold plain values, so a second call passes over this
                // primitive.
                primitive.has_draco = false;
            }
        }
    } catch (const std::bad_alloc&) {
        // Catches failures outside the inner handler, such as running out of memory while the
        // stream is decoded or the rewrites are gathered.
        return no_memory;
    }
    return {};
}

}  // namespace tarnwick
