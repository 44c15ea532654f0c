// The checks a parsed document passes before any accessor is read.
#include <algorithm>
#include <map>

#include "tarnwick/import/gltf/gltf_reader.h"

namespace tarnwick {

namespace {

// offset + length <= limit, in 64 bits without overflow.
bool fits(uint64_t offset, uint64_t length, uint64_t limit) { return offset <= limit && length <= limit - offset; }

// A default-constructed status passes the `ok()` test in `validate_gltf`, so the checks below
// return `{}` for success and come through here for every refusal.
GltfStatus refuse(std::string reason) { return {GltfResult::invalid_gltf, std::move(reason)}; }

std::string accessor_name(size_t i) { return "accessor " + std::to_string(i); }

// The bytes an accessor's elements cover from its offset.
bool accessor_extent(const GltfAccessor& a, uint64_t element, uint64_t& extent) {
    // An accessor without elements covers no bytes. This also keeps `count - 1` below from
    // wrapping to the largest 64-bit value.
    if (a.count == 0) {
        extent = 0;
        return true;
    }
    const uint64_t last = a.count - 1;
    // Refuses a span that 64 bits cannot hold, so that a wrapped, small extent never reaches
    // `fits`. A stride of 0 skips the division, and the span is then one element.
    if (a.stride != 0 && last > (UINT64_MAX - element) / a.stride) return false;
    // The last element counts only its own size, not a whole stride. Three elements of 12 bytes at
    // stride 16 cover 2 * 16 + 12 = 44 bytes, so a view of 44 bytes is long enough although 3 * 16
    // is 48.
    extent = last * a.stride + element;
    return true;
}

GltfStatus check_views(const GltfDocument& doc) {
    for (size_t i = 0; i < doc.buffer_views.size(); ++i) {
        const GltfBufferView& v = doc.buffer_views[i];
        // The sign is tested before the cast, since a negative index cast to `size_t` would become
        // a huge number. The same pair of tests guards the other references in these checks.
        if (v.buffer < 0 || size_t(v.buffer) >= doc.buffers.size())
            return refuse("buffer view " + std::to_string(i) + " names no buffer");
        const GltfBuffer& b = doc.buffers[size_t(v.buffer)];
        // A decoded view keeps its bytes itself; the stream it came from was
        // checked by its decoder.
        if (!v.has_decoded && !fits(v.byte_offset, v.byte_length, b.byte_length))
            return refuse("buffer view " + std::to_string(i) + " reaches past the end of its buffer");
        // A stride of 0 stands for "none given" and passes. Any other must be a multiple of 4 from
        // 4 to 252, so 12 passes while 2, 14 and 256 are refused.
        if (v.byte_stride != 0 && (v.byte_stride < 4 || v.byte_stride > 252 || v.byte_stride % 4 != 0))
            return refuse("buffer view " + std::to_string(i) + " has a stride of " + std::to_string(v.byte_stride));
        // The compressed stream has a buffer and range of its own, apart from the view's, and is
        // checked even when the view already holds decoded bytes.
        if (v.has_meshopt) {
            const GltfMeshoptCompression& m = v.meshopt;
            if (m.buffer < 0 || size_t(m.buffer) >= doc.buffers.size() ||
                !fits(m.byte_offset, m.byte_length, doc.buffers[size_t(m.buffer)].byte_length))
                return refuse("buffer view " + std::to_string(i) + "'s compressed stream reaches past its buffer");
        }
    }
    for (size_t i = 0; i < doc.buffers.size(); ++i) {
        const GltfBuffer& b = doc.buffers[i];
        // Only a loaded buffer can be compared with its declared length. Extra bytes are accepted,
        // because the ranges above are held to `byte_length` and not to the size of `data`.
        if (b.loaded && b.data.size() < b.byte_length)
            return refuse("buffer " + std::to_string(i) + " holds fewer bytes than it declares");
    }
    return {};
}

// The number of bytes an accessor may address in a view. For a decoded view the real size of the
// decoded bytes counts, because `check_views` does not compare that view's declared length with
// its buffer.
uint64_t view_length(const GltfBufferView& v) { return v.has_decoded ? v.decoded.size() : v.byte_length; }

GltfStatus check_accessors(const GltfDocument& doc) {
    for (size_t i = 0; i < doc.accessors.size(); ++i) {
        const GltfAccessor& a = doc.accessors[i];
        // A size of 0 marks a type and component pair that cannot be read. Refusing it here also
        // keeps `element` nonzero for the division in the sparse check further down.
        const uint64_t element = gltf_element_size(a.type, a.component);
        if (element == 0) return refuse(accessor_name(i) + " has no valid element type");
        if (a.normalized && (a.component == GltfComponent::f32 || a.component == GltfComponent::u32))
            return refuse(accessor_name(i) + " is normalised but not of an 8- or 16-bit type");
        // A negative view index is allowed: such an accessor has no base bytes to check, but a
        // sparse record on it is still checked below.
        if (a.buffer_view >= 0) {
            if (size_t(a.buffer_view) >= doc.buffer_views.size())
                return refuse(accessor_name(i) + " names no buffer view");
            const GltfBufferView& v = doc.buffer_views[size_t(a.buffer_view)];
            // With a shorter stride neighbouring elements would overlap. A stride of 0 is left
            // out, as it means the view gives none.
            if (v.byte_stride != 0 && v.byte_stride < element)
                return refuse(accessor_name(i) + "'s elements are longer than its view's stride");
            // `extent` is measured from the accessor's own offset, so offset and extent are
            // checked together against the view. An extent of 44 at offset 8 needs a view of at
            // least 52 bytes.
            uint64_t extent = 0;
            if (!accessor_extent(a, element, extent) || !fits(a.byte_offset, extent, view_length(v)))
                return refuse(accessor_name(i) + " reads past the end of buffer view " +
                              std::to_string(a.buffer_view));
        }
        if (a.is_sparse) {
            const GltfSparse& s = a.sparse;
            if (s.count > a.count) return refuse(accessor_name(i) + " replaces more elements than it has");
            const uint64_t index_size = gltf_component_size(s.indices_component);
            // Sparse indices are element numbers, so the signed and floating-point components are
            // refused along with those that have no size.
            if (index_size == 0 || s.indices_component == GltfComponent::i8 ||
                s.indices_component == GltfComponent::i16 || s.indices_component == GltfComponent::f32)
                return refuse(accessor_name(i) + " has sparse indices of no unsigned type");
            if (s.indices_view < 0 || size_t(s.indices_view) >= doc.buffer_views.size() || s.values_view < 0 ||
                size_t(s.values_view) >= doc.buffer_views.size())
                return refuse(accessor_name(i) + "'s sparse record names no buffer view");
            // count x size stays far below 2^64: count is at most 2^53.
            if (!fits(s.indices_offset, s.count * index_size,
                      view_length(doc.buffer_views[size_t(s.indices_view)])))
                return refuse(accessor_name(i) + "'s sparse indices read past their buffer view");
            // The values have the accessor's own element type, which can be much wider than an
            // index, so the product is tested by division before it is formed.
            if (s.count > UINT64_MAX / element ||
                !fits(s.values_offset, s.count * element, view_length(doc.buffer_views[size_t(s.values_view)])))
                return refuse(accessor_name(i) + "'s sparse values read past their buffer view");
        }
    }
    return {};
}

// The first position attribute decides; -1 means the primitive has none, and `check_meshes` then
// leaves its index values uncompared.
int32_t position_accessor(const GltfPrimitive& p) {
    for (const GltfAttribute& a : p.attributes)
        if (a.kind == GltfAttributeKind::position) return a.accessor;
    return -1;
}

GltfStatus check_meshes(const GltfDocument& doc) {
    // The largest value of each index accessor, read once however many
    // primitives share it.
    std::map<int32_t, uint64_t> largest;
    for (size_t m = 0; m < doc.meshes.size(); ++m) {
        for (size_t k = 0; k < doc.meshes[m].primitives.size(); ++k) {
            const GltfPrimitive& p = doc.meshes[m].primitives[k];
            const std::string what = "mesh " + std::to_string(m) + " primitive " + std::to_string(k);
            for (const GltfAttribute& a : p.attributes)
                if (a.accessor < 0 || size_t(a.accessor) >= doc.accessors.size())
                    return refuse(what + " has an attribute that names no accessor");
            // A negative index accessor means the primitive is drawn without indices, so once its
            // attributes are checked nothing is left to test.
            if (p.indices < 0) continue;
            if (size_t(p.indices) >= doc.accessors.size()) return refuse(what + " names no index accessor");
            const GltfAccessor& ia = doc.accessors[size_t(p.indices)];
            if (ia.type != GltfType::scalar ||
                (ia.component != GltfComponent::u8 && ia.component != GltfComponent::u16 &&
                 ia.component != GltfComponent::u32))
                return refuse(what + " has indices that are not unsigned whole numbers");
            // Index values below the vertex count, where they can be read now
            // (the import refuses unreadable accessors on its own).
            const int32_t pos = position_accessor(p);
            GltfAccessorData data;
            // Without a usable position accessor there is no vertex count to compare with, and
            // without readable data no indices. Neither case is refused here; the primitive is
            // passed over.
            if (pos < 0 || size_t(pos) >= doc.accessors.size() || !gltf_accessor_data(doc, p.indices, data)) continue;
            const uint64_t vertices = doc.accessors[size_t(pos)].count;
            // Only the largest index is kept, not the verdict, because primitives sharing an index
            // accessor may have different vertex counts. A largest index of 99 passes with 100
            // vertices and is refused with 80.
            auto found = largest.find(p.indices);
            if (found == largest.end()) {
                uint64_t top = 0;
                for (uint64_t i = 0; i < data.count; ++i) {
                    uint32_t v = 0;
                    gltf_read_uint(data, i, v);
                    top = std::max<uint64_t>(top, v);
                }
                found = largest.emplace(p.indices, data.count ? top : 0).first;
            }
            // Indices count from 0, so one equal to the vertex count is already out of range. An
            // empty index accessor passes whatever the vertex count.
            if (data.count > 0 && found->second >= vertices)
                return refuse(what + " has index " + std::to_string(found->second) + " of " +
                              std::to_string(vertices) + " vertices");
        }
    }
    return {};
}

GltfStatus check_nodes(const GltfDocument& doc) {
    const size_t n = doc.nodes.size();
    // How often each node has been listed as a child. A byte is enough, since the second listing
    // already ends the check.
    std::vector<uint8_t> parents(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const GltfNode& node = doc.nodes[i];
        if (node.mesh >= 0 && size_t(node.mesh) >= doc.meshes.size())
            return refuse("node " + std::to_string(i) + " names no mesh");
        if (node.skin >= 0 && size_t(node.skin) >= doc.skins.size())
            return refuse("node " + std::to_string(i) + " names no skin");
        if (node.light >= 0 && size_t(node.light) >= doc.lights.size())
            return refuse("node " + std::to_string(i) + " names no light");
        for (int32_t c : node.children) {
            if (c < 0 || size_t(c) >= n) return refuse("node " + std::to_string(i) + " names no child");
            // The increment yields the old count, so the first listing passes and the second is
            // refused, even when one node lists the same child twice. The child's own `parent`
            // link must also agree, because the walk below follows those links and not the child
            // lists.
            if (parents[size_t(c)]++ != 0 || doc.nodes[size_t(c)].parent != int32_t(i))
                return refuse("node " + std::to_string(c) + " has two parents");
        }
    }
    // With one parent each, the graph is a forest unless a walk up the
    // parent links comes back to where it started. Each node is walked once:
    // 0 unseen, 1 on the current walk, 2 known to reach a root.
    std::vector<uint8_t> state(n, 0);
    // The nodes stepped on by the current walk, kept so that they can all be marked as settled
    // once it ends without a cycle.
    std::vector<size_t> walk;
    for (size_t i = 0; i < n; ++i) {
        walk.clear();
        size_t at = i;
        for (;;) {
            if (state[at] == 2) break;
            // State 1 can only belong to the current walk, as earlier walks have turned theirs to
            // 2. If nodes 0 and 1 are each other's parent, the walk goes 0, 1, 0 and is refused on
            // returning to 0.
            if (state[at] == 1) return refuse("node " + std::to_string(at) + " is its own ancestor");
            state[at] = 1;
            walk.push_back(at);
            const int32_t p = doc.nodes[at].parent;
            if (p < 0 || size_t(p) >= n) break;
            at = size_t(p);
        }
        // A later walk stops as soon as it meets one of these nodes, which keeps the whole pass
        // linear in the number of nodes even for a long chain.
        for (size_t w : walk) state[w] = 2;
    }
    return {};
}

GltfStatus check_others(const GltfDocument& doc) {
    for (size_t i = 0; i < doc.skins.size(); ++i) {
        const GltfSkin& s = doc.skins[i];
        for (int32_t j : s.joints)
            if (j < 0 || size_t(j) >= doc.nodes.size()) return refuse("skin " + std::to_string(i) + " names no joint");
        // A negative accessor means the skin gives no matrices, which is allowed. More matrices
        // than joints pass too; only a shortage is refused.
        if (s.inverse_bind_matrices >= 0 &&
            (size_t(s.inverse_bind_matrices) >= doc.accessors.size() ||
             doc.accessors[size_t(s.inverse_bind_matrices)].count < s.joints.size()))
            return refuse("skin " + std::to_string(i) + " has fewer inverse bind matrices than joints");
    }
    for (size_t i = 0; i < doc.images.size(); ++i) {
        const GltfImage& im = doc.images[i];
        if (im.buffer_view >= 0 && size_t(im.buffer_view) >= doc.buffer_views.size())
            return refuse("image " + std::to_string(i) + " names no buffer view");
    }
    for (size_t i = 0; i < doc.animations.size(); ++i) {
        const GltfAnimation& a = doc.animations[i];
        for (const GltfAnimationSampler& s : a.samplers)
            if (s.input < 0 || size_t(s.input) >= doc.accessors.size() || s.output < 0 ||
                size_t(s.output) >= doc.accessors.size())
                return refuse("animation " + std::to_string(i) + " has a sampler that names no accessor");
        // A channel's sampler index counts within its own animation, not across the document. A
        // negative target node is let through, while one past the last node is refused.
        for (const GltfAnimationChannel& c : a.channels)
            if (c.sampler < 0 || size_t(c.sampler) >= a.samplers.size() ||
                (c.target_node >= 0 && size_t(c.target_node) >= doc.nodes.size()))
                return refuse("animation " + std::to_string(i) + " has a channel that names no sampler or node");
    }
    return {};
}

}  // namespace

GltfStatus validate_gltf(const GltfDocument& doc) {
    // The order matters: views are checked before the accessors that lie in them, and both before
    // `check_meshes`, which reads index data through them. The first refusal is returned and the
    // later checks do not run.
    for (auto check : {check_views, check_accessors, check_nodes, check_meshes, check_others}) {
        GltfStatus s = check(doc);
        if (!s.ok()) return s;
    }
    return {};
}

}  // namespace tarnwick
