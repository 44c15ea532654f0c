// The forward scene on the GPU: the full upload of a request's scene, the
// in-place refreshes of a scene that stayed (placements, pose, materials,
// skin), the facing check that draws a material double-sided, and the
// teardown.
#include "passes/forward/scene_upload.h"
#include "passes/overlay/skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/gobo.h"
#include "frame_data/frame_constants.h"
#include "frame_data/frame_math.h"
#include "frame_data/frame_switches.h"
#include "frame_data/placement.h"
#include "frame_data/pose.h"
#include "gpu/log_stream.h"
#include "gpu/staging.h"
#include "gpu/vk_dispatch.h"
#include "passes/forward/forward_sets.h"
#include "tarnwick/base/bands.h"
#include "tarnwick/wire/hash.h"

namespace tarnwick::render {

uint64_t fnv_bytes_then_length(uint64_t hash, std::span<const uint8_t> bytes) {
    hash = wire::fnv1a64(hash, bytes.data(), bytes.size());
    return (hash ^ uint64_t(bytes.size())) * wire::FNV_PRIME;
}

namespace {

// Grows `b` by the vertices [first, end): a side still NaN takes the next
// value, a NaN value moves no side that is a number.
void grow_by_positions(Box6& b, std::span<const float> positions, size_t first, size_t end) {
    for (size_t v = first; v < end; ++v)
        for (size_t a = 0; a < 3; ++a) {
            const float x = positions[3 * v + a];
            if (std::isnan(b[a]) || x < b[a]) b[a] = x;
            if (std::isnan(b[a + 3]) || x > b[a + 3]) b[a + 3] = x;
        }
}

}  // namespace

Box6 positions_bounds(std::span<const float> positions) {
    const size_t n = positions.size() / 3;
    if (n == 0) return {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    // Bands of vertices on the process's workers, each box started at its
    // band's first vertex and the boxes joined in order by the same rule:
    // the box of one pass over them all.
    constexpr size_t band_vertices = 1u << 18;
    const uint32_t bands = uint32_t((n + band_vertices - 1) / band_vertices);
    std::vector<Box6> boxes(bands);
    run_bands(bands, [&](uint32_t band) {
        const size_t first = size_t(band) * band_vertices, end = std::min(n, first + band_vertices);
        Box6& b = boxes[band];
        b = {positions[3 * first], positions[3 * first + 1], positions[3 * first + 2],
             positions[3 * first], positions[3 * first + 1], positions[3 * first + 2]};
        grow_by_positions(b, positions, first + 1, end);
    });
    Box6 b = boxes[0];
    for (uint32_t band = 1; band < bands; ++band)
        for (size_t a = 0; a < 3; ++a) {
            const float lo = boxes[band][a], hi = boxes[band][a + 3];
            if (std::isnan(b[a]) || lo < b[a]) b[a] = lo;
            if (std::isnan(b[a + 3]) || hi > b[a + 3]) b[a + 3] = hi;
        }
    for (size_t a = 0; a < 3; ++a)
        if (!(b[a + 3] - b[a] >= 1e-6f)) {
            b[a] -= 5e-7f;
            b[a + 3] += 5e-7f;
        }
    return b;
}

void grow_box(Box6& box, const Box6& other) {
    for (size_t a = 0; a < 3; ++a) {
        if (!std::isnan(other[a])) box[a] = std::min(box[a], other[a]);
        if (!std::isnan(other[a + 3])) box[a + 3] = std::max(box[a + 3], other[a + 3]);
    }
}

namespace {

Forward_Variant_Key variant_key(const Forward_Pass& f, const Draw_Batch& b, uint8_t side, uint32_t n, bool soft) {
    Forward_Variant_Key key = frame_variant_key(f);
    key.two_sided = side;
    key.samples = n;
    key.soft_shadow = soft ? 1 : 0;
    return key;
}

// Every batch's variant keys at n samples, soft or plain: both sides, or
// (`both` false) the side of its material only.
std::vector<Forward_Variant_Key> batch_variant_keys(const Forward_Pass& f, uint32_t n, bool soft, bool both) {
    std::vector<Forward_Variant_Key> keys;
    for (const Draw_Batch& b : f.scene.batches)
        for (uint8_t side = 0; side < 2; ++side)
            if (both || side == (b.two_sided ? 1 : 0)) keys.push_back(variant_key(f, b, side, n, soft));
    return keys;
}

// A frame whose display mode changes between shaded and a data view, whose
// lights start or stop being all directional, or whose gobo comes or goes,
// draws other variants: the batches' slots and the mirror's shared
// pipelines are asked again (the variants stay made), the soft forms and
// the one-sample set rebuilt before the draws.
void batch_views_follow(Forward_Pass& f) {
    Forward_Scene& s = f.scene;
    if (s.built_views == variant_state(f)) return;
    s.built_views = variant_state(f);
    if (f.reflection.shared)
        std::fill(std::begin(f.reflection.pipelines), std::end(f.reflection.pipelines), VK_NULL_HANDLE);
    if (s.batches.empty()) return;
    for (Draw_Batch& b : s.batches) std::fill(std::begin(b.pipelines), std::end(b.pipelines), VK_NULL_HANDLE);
    s.built_samples = 0;
    s.built_soft_samples = 0;
    s.pipelines_pending = true;
}

constexpr uint32_t transfer_dst = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
constexpr uint32_t storage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
// The empty probe table: its 16-byte header's count of 0 is all the shaders
// read; as large as the frame constants.
constexpr uint64_t empty_probe_table_bytes = 59504;

std::span<const uint8_t> bytes_of(std::span<const float> f) {
    return {reinterpret_cast<const uint8_t*>(f.data()), f.size_bytes()};
}
template <typename T>
std::span<const uint8_t> bytes_of_vector(const std::vector<T>& v) {
    return {reinterpret_cast<const uint8_t*>(v.data()), v.size() * sizeof(T)};
}

uint64_t pose_key_of(std::span<const uint8_t> joints, uint64_t skin_id) {
    const uint64_t h = wire::fnv1a64_u64(fnv_bytes_then_length(wire::FNV_OFFSET_BASIS, joints), skin_id);
    return (h ^ 8u) * wire::FNV_PRIME;
}

// The joint palette: one 3 x 4 matrix per bone (at least one), the
// skeleton posed at the request's own times (the bind pose when nothing
// animates it).
std::vector<Affine_Rows> joint_palette(const Request_View& request) { return skinning_palette(request); }

std::vector<uint8_t> joint_bytes(const std::vector<Affine_Rows>& palette) {
    std::vector<uint8_t> out(palette.size() * 48);
    std::memcpy(out.data(), palette.data(), out.size());
    return out;
}

std::vector<uint8_t> object_bytes(const std::vector<Gpu_Object>& records) {
    std::vector<uint8_t> out(records.size() * sizeof(Gpu_Object));
    std::memcpy(out.data(), records.data(), out.size());
    return out;
}

// Grows `box` by the eight corners of `moved` carried by the 3 x 4 rows `m`.
void grow_by_moved_box(Box6& box, const Affine_Rows& m, const Box6& moved) {
    for (int corner = 0; corner < 8; ++corner) {
        const float q[3] = {corner & 1 ? moved[3] : moved[0], corner & 2 ? moved[4] : moved[1],
                            corner & 4 ? moved[5] : moved[2]};
        for (int r = 0; r < 3; ++r) {
            const float v = m[size_t(4 * r)] * q[0] + m[size_t(4 * r + 1)] * q[1] + m[size_t(4 * r + 2)] * q[2] +
                            m[size_t(4 * r + 3)];
            box[size_t(r)] = std::min(box[size_t(r)], v);
            box[size_t(r + 3)] = std::max(box[size_t(r + 3)], v);
        }
    }
}

// The per-bone boxes of a skinned request's vertices, kept with the scene.
void keep_joint_boxes(Forward_Scene& s, const Request_View& request) {
    Bone_Boxes boxes = skin_bone_boxes(request);
    s.joint_boxes = std::move(boxes.boxes);
    s.joint_boxes_unbound = boxes.unbound;
}

Vk_Error make_buffer(Forward_Pass& f, Gpu_Buffer& out, uint64_t size, uint32_t usage) {
    return alloc_buffer(*f.allocator, out, size, usage, false, false, false);
}

// A buffer of the scene's geometry: mapped where the device's memory is the
// host's, so that its bytes are written in place instead of staged and
// copied (at a million triangles some 160 MB copied once instead of twice).
Vk_Error make_geometry_buffer(Forward_Pass& f, Gpu_Buffer& out, uint64_t size, uint32_t usage) {
    const bool mapped = device_memory_host_mapped(f.device->memory_properties);
    return alloc_buffer(*f.allocator, out, size, usage, mapped, false, false);
}

}  // namespace

void pieces_refresh_bounds(Forward_Scene& s, const Request_View& request) {
    s.pieces.world_boxes.clear();
    s.pieces.world_boxes.reserve(s.pieces.pieces.size());
    for (const Piece& p : s.pieces.pieces) {
        const Affine_Rows m = p.object < request.placements.size() ? placement_rows(request.placements[p.object])
                                                                   : Affine_Rows{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        Piece_Box box{INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
        grow_by_moved_box(box, m, {p.lo[0], p.lo[1], p.lo[2], p.hi[0], p.hi[1], p.hi[2]});
        s.pieces.world_boxes.push_back(box);
    }
    ++s.pieces.boxes_revision;
}

Box6 skinned_bounds(const Forward_Scene& scene, const Request_View& request) {
    if (!skeleton_animated(request) || scene.joint_boxes.size() != request.bones.size())
        return scene.placed_bounds;
    std::vector<Joint_Matrix> bones(request.bones.size());
    const std::span<Joint_Matrix> posed = joints_to_world(request, current_pose_matrices(request, bones));
    // Vertices that follow no bone stay where they were placed.
    Box6 box = scene.joint_boxes_unbound ? scene.placed_bounds : empty_box;
    for (size_t j = 0; j < posed.size(); ++j) {
        const Box6& b = scene.joint_boxes[j];
        if (!(b[0] <= b[3])) continue;
        grow_by_moved_box(box, posed[j], b);
    }
    if (!(box[0] <= box[3])) return scene.placed_bounds;
    for (size_t axis = 0; axis < 3; ++axis)
        if (box[axis + 3] - box[axis] < 1e-6f) {
            box[axis] -= 5e-7f;
            box[axis + 3] += 5e-7f;
        }
    return box;
}

bool restage_scene_buffer(Forward_Pass& f, Render_Context& context, const Request_View& request, Vk_Error& error) {
    Forward_Scene& s = f.scene;
    error = Vk_Error::None;
    const uint64_t m = std::max<size_t>(1, request.materials.size());
    const uint64_t j = std::max<size_t>(1, request.bones.size());
    const uint64_t o = std::max<size_t>(1, request.objects.size());
    if (m * gpu_material_bytes != s.material_buffer.size || j * 48 != s.joint_buffer.size ||
        o * gpu_object_bytes != s.object_buffer.size)
        return false;
    const std::vector<uint8_t> materials = scene_buffer_bytes(request, uint32_t(m));
    s.joint_scratch = joint_palette(request);
    const std::vector<uint8_t> joints = joint_bytes(s.joint_scratch);
    s.object_records = object_records(request, s.first_batch);
    const std::vector<uint8_t> objects = object_bytes(s.object_records);
    s.draw_bounds = skinned_bounds(s, request);

    const uint64_t material_hash = fnv_bytes_then_length(wire::FNV_OFFSET_BASIS, materials);
    s.material_hash = material_hash;
    s.pose_key = pose_key_of(joints, s.skin_id);
    const uint64_t combined = fnv_bytes_then_length(fnv_bytes_then_length(material_hash, joints), objects);
    if (s.restage_valid && combined == s.combined_hash) return true;

    Gpu_Allocator& a = *f.allocator;
    Staging_List list;
    const bool stage_materials = !s.materials_staged || s.staged_material_hash != material_hash;
    Vk_Error e = Vk_Error::None;
    if (stage_materials) e = stage_bytes(*f.device, list, s.material_buffer.buffer, materials, a);
    if (e == Vk_Error::None) e = stage_bytes(*f.device, list, s.joint_buffer.buffer, joints, a);
    if (e == Vk_Error::None) e = stage_bytes(*f.device, list, s.object_buffer.buffer, objects, a);
    if (e == Vk_Error::None) e = submit_staging_copies(context, list, true, a);
    staging_release(a, list);
    if (e != Vk_Error::None) {
        s.restage_valid = false;
        s.materials_staged = false;
        error = e;
        return true;
    }
    s.combined_hash = combined;
    s.restage_valid = true;
    if (stage_materials) {
        s.staged_material_hash = material_hash;
        s.materials_staged = true;
        ++s.material_generation;
    }
    return true;
}

namespace {

void placement_update(Forward_Scene& scene, const Request_View& request) {
    const Box6 previous = scene.placed_bounds;
    scene.placed_bounds = positions_bounds(scene_placed_positions(scene, request));
    scene.draw_bounds = scene.placed_bounds;
    if (!scene.is_static) {
        grow_box(scene.running_box, previous);
        grow_box(scene.running_box, scene.placed_bounds);
    }
    batch_world_boxes(scene, request);
    // Moved objects move their pieces: culled by stale boxes they would
    // vanish from views they are in.
    if (!scene.pieces.pieces.empty()) pieces_refresh_bounds(scene, request);
    scene.placement_hash = request.placements_hash;
}


// New skin weights into the same-sized skin buffer; false (no error) when
// the size changed.
bool refresh_skin(Forward_Pass& f, Render_Context& context, const Request_View& request, Vk_Error& error) {
    Forward_Scene& s = f.scene;
    error = Vk_Error::None;
    const std::vector<uint8_t> skin = skin_buffer_bytes(request);
    // The level-of-detail pieces, and a build of them still running, were
    // made from copies of the old skin: a new one is uploaded in full, which
    // builds them again.
    if (skin.size() != s.skin_buffer.size || !s.pieces.pieces.empty() || s.level_build) return false;
    Staging_List list;
    Vk_Error e = stage_bytes(*f.device, list, s.skin_buffer.buffer, skin, *f.allocator);
    if (e == Vk_Error::None) e = submit_staging_copies(context, list, true, *f.allocator);
    staging_release(*f.allocator, list);
    if (e == Vk_Error::None) {
        keep_joint_boxes(s, request);
        s.skin_id = request.header.skin_id;
    }
    error = e;
    return true;
}

// Marks the batches whose every visible triangle faces away from the camera,
// so that they are drawn without back-face culling.
void mark_double_sided_materials(Forward_Scene& scene, const Request_View& request) {
    const Mat4 vp = view_projection_of(request);
    const std::span<const float> placed = scene_placed_positions(scene, request);
    const uint64_t vertices = placed.size() / 3;
    for (Draw_Batch& b : scene.batches) {
        if (b.two_sided) continue;
        const uint8_t before = b.culled_double_sided;
        const size_t first = b.first_index / 3;
        const size_t end = std::min<size_t>(first + b.index_count / 3, scene.batched_triangles.size());
        bool counted = false, front = false;
        for (size_t t = first; t < end && !front; ++t) {
            const uint64_t source = scene.batched_triangles[t];
            if (3 * source + 2 >= request.indices.size()) continue;
            float x[3], y[3];
            bool usable = true;
            for (int k = 0; k < 3 && usable; ++k) {
                const uint32_t v = request.indices[3 * source + size_t(k)];
                if (v >= vertices) {
                    usable = false;
                    break;
                }
                const Vec4 c = mat4_apply(vp, Vec4{placed[3 * v], placed[3 * v + 1], placed[3 * v + 2], 1.0f});
                if (!(c.w > 1e-6f)) usable = false;
                x[k] = c.x / c.w;
                y[k] = c.y / c.w;
            }
            if (!usable) continue;
            counted = true;
            front = (x[1] - x[0]) * (y[2] - y[0]) > (y[1] - y[0]) * (x[2] - x[0]);
        }
        b.culled_double_sided = counted && !front;
        if (b.culled_double_sided && !before)
            log_stream_fmt(log_info, "culling would remove 100% of material {}; rendering double-sided\n", b.material);
    }
}

Vk_Error full_upload(Forward_Pass& f, Render_Context& context, const Request_View& request) {
    Forward_Scene& s = f.scene;
    Gpu_Allocator& a = *f.allocator;
    const Device& device = *f.device;
    // The old scene's keyed images wait in the cache for a later scene.
    if (context.in_flight) wait_in_flight(context);
    scene_keep_textures(f);
    scene_destroy(f);
    Vk_Error e = forward_ensure_defaults(f.defaults, context, a);
    if (e != Vk_Error::None) return e;

    const uint64_t vertices = scene_vertex_count(request);
    if (vertices == 0) {
        // Nothing to draw: the bounds of the skeleton as it moves when there
        // is one, else of the positions as sent.
        s.source_bounds = request.bones.empty() ? positions_bounds(request.positions)
                                                : skeleton_bounds_of(s.bone_scratch, request);
        // A volume alone is grounded as a mesh is: the ground's set needs the
        // light buffers and the frame constants that an upload makes.
        if (request.bones.empty() && request.splats.count == 0 && request.splats.stream_path.empty() &&
            !request.volume.density.empty()) {
            if ((e = light_buffer_ensure(f.light_buffer, a, device)) != Vk_Error::None) return e;
            if ((e = cluster_grid_ensure(f.cluster_grid, f.light_cull, f.light_buffer, a, device)) != Vk_Error::None)
                return e;
            return frame_constants_buffer_ensure(f);
        }
        if (!request.bones.empty() || request.splats.count > 0 || !request.splats.stream_path.empty() ||
            !request.volume.density.empty())
            return Vk_Error::None;
    }
    s.device = &device;
    s.scene_id = request.header.scene_id;
    s.geometry_id = request.header.geometry_id ? request.header.geometry_id : request.header.scene_id;
    s.skin_id = request.header.skin_id;
    s.placement_hash = request.placements_hash;
    s.source_bounds = positions_bounds(request.positions);
    s.placed_bounds = s.draw_bounds = positions_bounds(scene_placed_positions(s, request));
    s.running_box = empty_box;
    keep_joint_boxes(s, request);
    const size_t texture_count = request.textures.size();
    // Staging keeps pointers to the images: the list is never resized.
    s.textures.assign(texture_count, Gpu_Image{});
    s.texture_sizes.assign(texture_count, Scene_Texture_Size{});
    s.texture_keys.assign(texture_count, 0);
    Staging_List list;
    auto fail = [&](Vk_Error error) {
        if (context.in_flight) wait_in_flight(context);
        staging_release(a, list);
        scene_destroy(f);
        return error;
    };
    if (vertices == 0 || request.indices.size() < 3) return fail(Vk_Error::Bad_Format);

    const std::vector<uint32_t> batched = build_batches(s, request);
    // The one-sample variants compile while the buffers and textures are
    // staged; batch_pipelines_ensure below takes them.
    s.built_views = variant_state(f);
    forward_variants_start(f, batch_variant_keys(f, 1, false, false));
    if (options_of(&device).pieces) start_piece_build(s, request, batched);

    const uint64_t attribute_count = std::max<uint64_t>(vertices, request.attributes.size() / 36);
    // The attribute stream covers every vertex the positions have, zeros
    // where the request sent fewer, so that no draw reads past it. A request
    // that sent them all is staged as it lies (at a million triangles a copy
    // of 108 MB spared).
    std::vector<uint8_t> padded;
    std::span<const uint8_t> attributes = request.attributes;
    if (request.attributes.size() != attribute_count * 36) {
        padded.assign(attribute_count * 36, 0);
        std::copy(request.attributes.begin(), request.attributes.end(), padded.begin());
        attributes = padded;
    }
    // On devices that trace rays the positions and indices are also the
    // acceleration structures' build input, read by device address, and
    // with the attributes the traced occlusion pass's storage buffers.
    const bool traces = device.report.tier == Tier::Enhanced && device.report.ray_query && device.buffer_device_address;
    const uint32_t traced_storage = traces ? uint32_t(VK_BUFFER_USAGE_STORAGE_BUFFER_BIT) : 0u;
    const uint32_t build_input = traces ? uint32_t(VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR |
                                                   VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT) | traced_storage
                                        : 0u;
    if ((e = make_geometry_buffer(f, s.position_buffer, vertices * 12,
                         VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | transfer_dst | build_input)) !=
        Vk_Error::None)
        return fail(e);
    if ((e = make_geometry_buffer(f, s.attribute_buffer, attribute_count * 36,
                         VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | transfer_dst | traced_storage)) != Vk_Error::None)
        return fail(e);
    // At least one (never drawn) triangle's room when every triangle was
    // dropped, so that the buffer exists.
    if ((e = make_geometry_buffer(f, s.index_buffer, std::max<uint64_t>(3, batched.size()) * 4,
                         VK_BUFFER_USAGE_INDEX_BUFFER_BIT | transfer_dst | build_input)) != Vk_Error::None)
        return fail(e);
    // Where the geometry cannot be written in place it goes up in pieces:
    // staged whole beside its device buffers, a mesh of ten million
    // vertices (590 MB) would need twice its size.
    if ((e = write_or_stage(context, device, list, s.position_buffer,
                            bytes_of(request.positions.first(vertices * 3)), a)) != Vk_Error::None)
        return fail(e);
    if ((e = write_or_stage(context, device, list, s.attribute_buffer, attributes, a)) != Vk_Error::None)
        return fail(e);
    const std::vector<uint8_t> owners = object_of_vertex_bytes(request);
    if ((e = make_geometry_buffer(f, s.object_of_vertex_buffer, owners.size(), storage)) != Vk_Error::None)
        return fail(e);
    if ((e = write_or_stage(context, device, list, s.object_of_vertex_buffer, owners, a)) != Vk_Error::None)
        return fail(e);
    const uint64_t objects = std::max<size_t>(1, request.objects.size());
    if ((e = make_buffer(f, s.object_buffer, objects * gpu_object_bytes, storage)) != Vk_Error::None) return fail(e);
    if ((e = write_or_stage(context, device, list, s.index_buffer, bytes_of_vector(batched), a)) != Vk_Error::None)
        return fail(e);
    const uint64_t materials = std::max<size_t>(1, request.materials.size());
    if ((e = make_buffer(f, s.material_buffer, materials * gpu_material_bytes,
                         storage | VK_BUFFER_USAGE_TRANSFER_SRC_BIT)) != Vk_Error::None)
        return fail(e);
    s.restage_valid = false;

    // Pass resources the material sets bind.
    if ((e = thin_walls_ensure(f.thin_walls, device, a)) != Vk_Error::None) return fail(e);
    if ((e = floor_occluder_ensure(f.floor_occluder, device, a)) != Vk_Error::None) return fail(e);
    if ((e = landscape_ensure(f.landscape, device, a)) != Vk_Error::None) return fail(e);
    if ((e = light_buffer_ensure(f.light_buffer, a, device)) != Vk_Error::None) return fail(e);
    if ((e = cluster_grid_ensure(f.cluster_grid, f.light_cull, f.light_buffer, a, device)) != Vk_Error::None)
        return fail(e);
    const bool fresh_constants = !f.frame_constants.buffer;
    if ((e = frame_constants_buffer_ensure(f)) != Vk_Error::None) return fail(e);
    if (fresh_constants) {
        // Zero until the first frame writes the block: no lights, no culling.
        const std::vector<uint8_t> zero_constants(frame_constants_bytes, 0);
        if ((e = stage_bytes(device, list, f.frame_constants.buffer, zero_constants, a)) != Vk_Error::None)
            return fail(e);
    }
    if ((e = alloc_buffer(a, s.empty_probe_table, empty_probe_table_bytes, storage, false, false, false)) !=
        Vk_Error::None)
        return fail(e);
    const std::vector<uint8_t> zeros(empty_probe_table_bytes, 0);
    if ((e = stage_bytes(device, list, s.empty_probe_table.buffer, zeros, a)) != Vk_Error::None) return fail(e);

    const std::vector<uint8_t> material_bytes = scene_buffer_bytes(request, uint32_t(materials));
    s.material_hash = fnv_bytes_then_length(wire::FNV_OFFSET_BASIS, material_bytes);
    if ((e = stage_bytes(device, list, s.material_buffer.buffer, material_bytes, a)) != Vk_Error::None)
        return fail(e);
    s.staged_material_hash = s.material_hash;
    s.materials_staged = true;
    ++s.material_generation;

    // The skin bytes clamp joints past the skeleton.
    const std::vector<uint8_t> skin = skin_buffer_bytes(request);
    if ((e = make_buffer(f, s.skin_buffer, skin.size(), storage)) != Vk_Error::None) return fail(e);
    if ((e = stage_bytes(device, list, s.skin_buffer.buffer, skin, a)) != Vk_Error::None) return fail(e);

    s.joint_scratch = joint_palette(request);
    s.bone_scratch = s.joint_scratch;
    const std::vector<uint8_t> joints = joint_bytes(s.joint_scratch);
    if ((e = make_buffer(f, s.joint_buffer, joints.size(), storage)) != Vk_Error::None) return fail(e);
    s.pose_key = pose_key_of(joints, s.skin_id);
    if ((e = stage_bytes(device, list, s.joint_buffer.buffer, joints, a)) != Vk_Error::None) return fail(e);

    s.object_records = object_records(request, s.first_batch);
    if ((e = stage_bytes(device, list, s.object_buffer.buffer, object_bytes(s.object_records), a)) !=
        Vk_Error::None)
        return fail(e);
    batch_world_boxes(s, request);
    s.draw_bounds = skinned_bounds(s, request);

    if ((e = alloc_buffer(a, s.texture_average_buffer, std::max<size_t>(1, texture_count) * 4, transfer_dst, true,
                          true, false)) != Vk_Error::None)
        return fail(e);
    uint64_t pending = 0;
    for (size_t i = 0; i < texture_count; ++i) {
        const wire::TextureRecord& t = request.textures[i];
        s.texture_keys[i] = uint64_t(t.key_lo) | (uint64_t(t.key_hi) << 32);
        if (s.texture_keys[i] != 0 && take_kept_texture(f, i, s.texture_keys[i])) {
            s.texture_sizes[i] = {t.width, t.height, t.format != 0 ? 1u : 0u};
            continue;
        }
        if (s.texture_keys[i] != 0 && t.byte_size == 0) return fail(Vk_Error::Texture_Missing);
        // Summed in 64 bits: two u32 must not wrap past the section's end.
        if (uint64_t(t.byte_offset) + uint64_t(t.byte_size) > request.materials_section.size())
            return fail(Vk_Error::Bad_Format);
        ++f.kept_textures.staged_count;
        const VkFormat format = t.format == 0 ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM;
        if (pending > 0 && pending + t.byte_size > staging_flush_bytes) {
            if ((e = finish_staging(context, device, list, a)) != Vk_Error::None) return fail(e);
            pending = 0;
        }
        const std::span<const uint8_t> pixels = request.materials_section.subspan(t.byte_offset, t.byte_size);
        // Bad_Format for a zero side or a byte count other than
        // width x height x 4; halved above the device's image limit.
        if ((e = stage_texture_degrading(device, context, list, pending, s.textures[i], pixels, t.width, t.height,
                                         format, a)) != Vk_Error::None)
            return fail(e);
        list.back().readback_buffer = s.texture_average_buffer.buffer;
        list.back().readback_offset = 4 * i;
        s.texture_sizes[i] = {t.width, t.height, t.format != 0 ? 1u : 0u};
    }
    if ((e = finish_staging(context, device, list, a)) != Vk_Error::None) return fail(e);
    if ((e = build_descriptor_sets(f, request, uint32_t(materials))) != Vk_Error::None) return fail(e);
    // The pipelines started above are taken by the frame's first draw
    // (batch_pipelines_take): the forward shader's compile is the longest
    // step of a first frame, and the frame's other passes get ready meanwhile.
    s.pipelines_pending = true;
    mark_double_sided_materials(s, request);
    s.uploaded = true;
    return Vk_Error::None;
}

}  // namespace

std::span<const float> scene_placed_positions(Forward_Scene& scene, const Request_View& request) {
    return place_geometry(request, scene.placed).positions;
}

Vk_Error frame_constants_buffer_ensure(Forward_Pass& f) {
    if (f.frame_constants.buffer) return Vk_Error::None;
    return alloc_buffer(*f.allocator, f.frame_constants, frame_constants_bytes, storage, false, false, false);
}

void forward_variants_start_for(Forward_Pass& f, const Request_View& request) {
    f.display_views = display_views_shown(effective_display_mode(request, options_of(f.device))) ? 1 : 0;
    f.directional_only = request_directional_only(request) ? 1 : 0;
    f.no_gobo = gobo_kind_of_flags(request.header.settings.flags) == Gobo_Kind::None ? 1 : 0;
    f.one_object = request_one_object(request) ? 1 : 0;
    batch_views_follow(f);
    // Without material records every batch takes the one-sided variant.
    std::vector<Forward_Variant_Key> keys;
    if (request.materials.empty()) {
        Forward_Variant_Key key = frame_variant_key(f);
        key.samples = 1;
        keys.push_back(key);
    }
    for (const wire::MaterialRecord& m : request.materials) {
        Forward_Variant_Key key = frame_variant_key(f);
        key.two_sided = material_two_sided(m) ? 1 : 0;
        key.samples = 1;
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    forward_variants_start(f, keys);
}

Vk_Error place_scene_resources(Forward_Pass& f, Render_Context& context, Request_View& request) {
    if (!context.device || !context.device->device || !f.device || !f.allocator) return Vk_Error::No_Device;
    f.volume_box = volume_world_box(request);
    Vk_Error e = forward_ensure_defaults(f.defaults, context, *f.allocator);
    if (e != Vk_Error::None) return e;
    Forward_Scene& s = f.scene;
    // The same geometry under a new scene id: only the changed maps. A scene
    // that should have level-of-detail pieces and has neither them nor a
    // build of them is uploaded in full, which starts the build.
    const bool pieces_missing = options_of(context.device).pieces && s.pieces.pieces.empty() && !s.level_build;
    if (s.uploaded && s.device == context.device && s.scene_id != request.header.scene_id &&
        request.header.geometry_id != 0 && s.geometry_id == request.header.geometry_id &&
        s.skin_id == request.header.skin_id && s.textures.size() == request.textures.size() && !pieces_missing) {
        if ((e = refresh_textures(f, context, request)) != Vk_Error::None) return e;
    }
    if (s.uploaded && s.device == context.device && s.scene_id == request.header.scene_id) {
        if (s.skin_id != request.header.skin_id) {
            if (!refresh_skin(f, context, request, e)) s.scene_id = 0;
            else if (e != Vk_Error::None) return e;
        }
        if (s.scene_id != 0) {
            if (s.placement_hash != request.placements_hash) placement_update(s, request);
            if (restage_scene_buffer(f, context, request, e)) {
                if (e != Vk_Error::None) return e;
                mark_double_sided_materials(s, request);
                return Vk_Error::None;
            }
        }
    }
    return full_upload(f, context, request);
}

bool scene_resident(const Forward_Pass& f, uint64_t scene_id) { return scene_resident(f.scene, scene_id); }

std::array<float, 6> scene_box(const Forward_Pass& f) {
    Box6 box = f.scene.uploaded ? f.scene.draw_bounds : empty_box;
    if (f.scene.uploaded && f.scene.running_box[0] <= f.scene.running_box[3]) grow_box(box, f.scene.running_box);
    if (f.volume_box[0] <= f.volume_box[3]) grow_box(box, f.volume_box);
    if (!(box[0] <= box[3])) return {1, 1, 1, -1, -1, -1};
    return box;
}

namespace {

// Every batch's variants at n samples, soft or plain, into the fields from
// `first` on: both sides, or (`both` false) the side of its material only;
// the first failure is returned.
Vk_Error batch_variants(Forward_Pass& f, uint32_t n, bool soft, size_t first, bool both) {
    // The batches' distinct variants compile side by side.
    forward_variants_start(f, batch_variant_keys(f, n, soft, both));
    for (Draw_Batch& b : f.scene.batches)
        for (uint8_t side = 0; side < 2; ++side) {
            if (!both && side != (b.two_sided ? 1 : 0)) continue;
            const Vk_Error e = forward_variant_pipeline(f, variant_key(f, b, side, n, soft), b.pipelines[first + side]);
            if (e != Vk_Error::None) return e;
        }
    return Vk_Error::None;
}

}  // namespace

Vk_Error batch_pipelines_ensure(Forward_Pass& f, uint32_t samples) {
    Forward_Scene& s = f.scene;
    const uint32_t n = std::max(1u, samples);
    if (const Vk_Error e = batch_variants(f, n, false, n == 1 ? Single_Sided : Single_Sided_Ms, false);
        e != Vk_Error::None)
        return e;
    if (n > 1) s.built_samples = n;
    else s.pipelines_pending = false;
    return Vk_Error::None;
}

Vk_Error batch_pipelines_take(Forward_Pass& f) {
    if (!f.scene.pipelines_pending) return Vk_Error::None;
    return batch_pipelines_ensure(f, 1);
}

VkPipeline batch_pipeline(Forward_Pass& f, Draw_Batch& b, Batch_Pipeline which, uint32_t samples) {
    if (which > Two_Sided_Ms) return VK_NULL_HANDLE;
    if (b.pipelines[which]) return b.pipelines[which];
    Forward_Variant_Key key = frame_variant_key(f);
    key.two_sided = (which & 1u) ? 1 : 0;
    key.samples = which >= Single_Sided_Ms ? std::max(2u, samples) : 1;
    if (forward_variant_pipeline(f, key, b.pipelines[which]) != Vk_Error::None) b.pipelines[which] = VK_NULL_HANDLE;
    return b.pipelines[which];
}

Vk_Error batch_soft_pipelines_ensure(Forward_Pass& f, uint32_t samples) {
    Forward_Scene& s = f.scene;
    const uint32_t n = std::max(1u, samples);
    if (s.built_soft_samples == n) return Vk_Error::None;
    s.built_soft_samples = 0;
    const Vk_Error e = batch_variants(f, n, true, Single_Sided_Soft, true);
    if (e != Vk_Error::None) {
        // Half a set would leave some batches without their other side:
        // without soft forms every batch keeps its plain ones.
        for (Draw_Batch& b : s.batches) b.pipelines[Single_Sided_Soft] = b.pipelines[Two_Sided_Soft] = VK_NULL_HANDLE;
        return e;
    }
    s.built_soft_samples = n;
    return Vk_Error::None;
}

void start_piece_build(Forward_Scene& s, const Request_View& request, const std::vector<uint32_t>& batched) {
    if (s.batches.empty()) return;
    Level_Build_Inputs in;
    in.indices = batched;
    in.positions.assign(request.positions.begin(), request.positions.end());
    in.attributes.assign(request.attributes.begin(), request.attributes.end());
    const auto* skin = reinterpret_cast<const uint8_t*>(request.skin.data());
    in.skin.assign(skin, skin + request.skin.size_bytes());
    for (const Draw_Batch& b : s.batches) in.batches.push_back({b.first_index, b.index_count, b.object, false});
    s.level_build = pieces_start_level_build(std::move(in));
}

Vk_Error pieces_adopt(Forward_Pass& f, Render_Context& context, const Request_View& request) {
    Forward_Scene& s = f.scene;
    if (!s.level_build || !s.level_build->done.load() || !f.allocator) return Vk_Error::None;
    Level_Build& build = *s.level_build;
    if (build.in.batches.size() != s.batches.size()) {
        pieces_stop_level_build(s.level_build);
        return Vk_Error::None;
    }
    if (context.in_flight) wait_in_flight(context);
    Gpu_Allocator& a = *f.allocator;
    gpu_buffer_destroy(a, s.pieces.level_index_buffer);
    s.pieces = Piece_Set{};
    Vk_Error e = Vk_Error::None;
    if (!build.level_indices.empty() && !build.pieces.empty()) {
        e = make_buffer(f, s.pieces.level_index_buffer, build.level_indices.size() * 4,
                        VK_BUFFER_USAGE_INDEX_BUFFER_BIT | transfer_dst);
        Staging_List list;
        if (e == Vk_Error::None)
            e = stage_bytes(*f.device, list, s.pieces.level_index_buffer.buffer, bytes_of_vector(build.level_indices),
                            a);
        if (e == Vk_Error::None) e = finish_staging(context, *f.device, list, a);
        staging_release(a, list);
    }
    if (e == Vk_Error::None && s.pieces.level_index_buffer.buffer) {
        s.pieces.pieces = std::move(build.pieces);
        s.pieces.levels = std::move(build.levels);
        for (size_t i = 0; i < s.batches.size(); ++i) {
            s.batches[i].first_piece = build.in.batches[i].first_piece;
            s.batches[i].piece_count = build.in.batches[i].piece_count;
        }
        pieces_refresh_bounds(s, request);
        log_stream_fmt(log_info, "[INFO] tarnwick_render: level-of-detail pieces: {} pieces, {} levels\n",
                       s.pieces.pieces.size(), s.pieces.levels.size());
    } else {
        gpu_buffer_destroy(a, s.pieces.level_index_buffer);
    }
    pieces_stop_level_build(s.level_build);
    return e == Vk_Error::Device_Lost ? e : Vk_Error::None;
}

void scene_destroy(Forward_Pass& f) {
    Forward_Scene& s = f.scene;
    // A build of the scene that goes is stopped and joined.
    pieces_stop_level_build(s.level_build);
    if (f.allocator) gpu_buffer_destroy(*f.allocator, s.pieces.level_index_buffer);
    if (f.allocator) {
        coarse_stream_release(s.coarse, *f.allocator);
        coarse_stream_release(s.coverage, *f.allocator);
    }
    if (s.device && f.allocator) {
        Gpu_Allocator& a = *f.allocator;
        if (s.pool) vk.vkDestroyDescriptorPool(s.device->device, s.pool, nullptr);
        for (Gpu_Image& image : s.textures) gpu_image_destroy(a, image);
        for (Gpu_Buffer* b : {&s.texture_average_buffer, &s.position_buffer, &s.attribute_buffer, &s.index_buffer,
                              &s.material_buffer, &s.skin_buffer, &s.joint_buffer, &s.object_of_vertex_buffer,
                              &s.object_buffer, &s.empty_probe_table})
            gpu_buffer_destroy(a, *b);
    }
    s = Forward_Scene{};
}

}  // namespace tarnwick::render
