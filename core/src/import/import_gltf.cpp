// The glTF 2.0 importer: .gltf, .glb and .vrm files into one Scene of
// world-space triangles with their materials, lights, nodes, bones and clips.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>

#include "import/gltf/gltf_import.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/model_refs.h"
#include "tarnwick/import/gltf/gltf_importer.h"
#include "tarnwick/import/gltf/gltf_passes.h"
#include "tarnwick/import/gltf/gltf_reader.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/mesh_budget.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/texture/texture_load.h"

namespace tarnwick {

namespace {

constexpr std::string_view supported_extensions[] = {
    "EXT_texture_webp",
    "KHR_materials_anisotropy",
    "KHR_draco_mesh_compression",
    "KHR_meshopt_compression",
    "EXT_meshopt_compression",
    "KHR_texture_basisu",
    "VRM",
    "VRMC_vrm",
    "VRMC_springBone",
    "VRMC_node_constraint",
    "VRMC_materials_mtoon",
    "VRMC_materials_hdr_emissiveMultiplier",
    "WEBGI_materials_diamond",
    "KHR_lights_punctual",
    "KHR_materials_clearcoat",
    "KHR_materials_diffuse_transmission",
    "KHR_materials_dispersion",
    "KHR_materials_emissive_strength",
    "KHR_materials_iridescence",
    "KHR_materials_ior",
    "KHR_materials_sheen",
    "KHR_materials_specular",
    "KHR_materials_transmission",
    "KHR_materials_variants",
    "KHR_materials_volume",
    "KHR_mesh_quantization",
    "KHR_texture_transform",
};
static_assert(std::size(supported_extensions) == 27);

constexpr size_t max_scene_nodes = 65536;
constexpr uint64_t viewer_buffer_file_limit = 2147483648ull;
constexpr uint64_t thumbnail_buffer_file_limit = 201326592ull;

Result<Scene> fail(std::string text) { return Result<Scene>::failure(std::move(text)); }

bool cancelled(CancelCheck cancel, void* user) { return cancel && cancel(user); }

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// What the buffer-file reader is given: where files lie and how many bytes
// one may bring in.
struct GltfFileContext {
    std::string model_dir;
    uint64_t limit = 0;
};

GltfResult read_referenced_buffer(const GltfFileContext* context, std::string_view path, uint64_t& size,
                                  std::vector<uint8_t>& data) {
    if (!context || path.empty()) return GltfResult::invalid_options;
    const std::string shown(path.substr(0, 120));
    const ResolvedReference file = resolve_model_uri(context->model_dir, path);
    if (!file.ok()) {
        TW_WARN("gltf: buffer '{}' {}", shown, file.refusal);
        return GltfResult::file_not_found;
    }
    uint64_t file_size = 0;
    int64_t time = 0;
    std::string error;
    if (!reference_status(file, file_size, time, error)) return GltfResult::io_error;
    const uint64_t expected = size != 0 ? size : file_size;
    if (expected > context->limit) {
        TW_WARN("gltf: buffer '{}' declares {} MB, limit {} MB - refused before it was allocated", shown,
                expected / 1048576, context->limit / 1048576);
        return GltfResult::out_of_memory;
    }
    if (file_size < expected) return GltfResult::data_too_short;
    // The file is read through the handle that was checked; one larger than
    // the limit is refused rather than read in part.
    Result<std::vector<uint8_t>> bytes = read_reference(file, context->limit);
    if (!bytes.ok()) return GltfResult::io_error;
    data = std::move(bytes.value());
    if (data.size() < expected) return GltfResult::data_too_short;
    data.resize(size_t(expected));
    size = expected;
    return GltfResult::success;
}

std::string required_extension_refusal(const std::vector<std::string>& names) {
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
        list += names[i];
    }
    return "gltf: this model requires the glTF " + std::string(names.size() == 1 ? "extension " : "extensions ") +
           list + ", which this viewer does not support - glTF requires such a file to be refused rather than drawn "
                  "incorrectly";
}

const GltfAttribute* find_attribute(const GltfPrimitive& p, GltfAttributeKind kind, bool first_set_only) {
    for (const GltfAttribute& a : p.attributes)
        if (a.kind == kind && (!first_set_only || a.set == 0)) return &a;
    return nullptr;
}

float det3(const Mat4& m) {
    const float* a = m.m;
    return a[0] * (a[5] * a[10] - a[9] * a[6]) - a[4] * (a[1] * a[10] - a[9] * a[2]) +
           a[8] * (a[1] * a[6] - a[5] * a[2]);
}

// The 3x3 that carries normals: the inverse transpose of M's upper 3x3, or
// that 3x3 itself when it is too close to singular.
void normal_matrix(const Mat4& m, float out[9]) {
    const float* a = m.m;
    float largest = 0;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) largest = std::max(largest, std::fabs(a[c * 4 + r]));
    const float det = det3(m);
    if (!(std::fabs(det) > 1e-12f * largest * largest * largest)) {
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) out[c * 3 + r] = a[c * 4 + r];
        return;
    }
    // The inverse transpose is the cofactor matrix divided by the
    // determinant; element (r, c) at out[c * 3 + r].
    auto e = [&](int r, int c) { return a[c * 4 + r]; };
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            out[c * 3 + r] = (e(r1, c1) * e(r2, c2) - e(r1, c2) * e(r2, c1)) / det;
        }
    }
}

struct MeshContext {
    const GltfDocument& doc;
    uint32_t base_material;
    MeshBudget& budget;
    CancelCheck cancel;
    void* user;
    const GltfSkeleton& skeleton;
    uint64_t primitives_read = 0;
};

// Nodes may share meshes: a file of many nodes over a mesh of many
// primitives is refused before it loops for hours.
constexpr uint64_t max_primitive_reads = 16777216;

bool draws_triangles(GltfPrimitiveMode mode) {
    return mode == GltfPrimitiveMode::triangles || mode == GltfPrimitiveMode::triangle_strip ||
           mode == GltfPrimitiveMode::triangle_fan;
}

// Triangles that `corners` corners draw in the mode: a list drops a trailing
// part of a triangle; strips and fans draw one per corner after the second.
uint64_t triangles_drawn(GltfPrimitiveMode mode, uint64_t corners) {
    if (mode == GltfPrimitiveMode::triangles) return corners / 3;
    return corners < 3 ? 0 : corners - 2;
}

// Appends the triangles of a strip or fan as a list, in the winding glTF
// gives them: strip triangle i is (i, i+1, i+2) for even i and
// (i, i+2, i+1) for odd i; fan triangle i is (i+1, i+2, 0).
void append_strip_or_fan(GltfPrimitiveMode mode, const std::vector<uint32_t>& corners, std::vector<uint32_t>& out) {
    const uint64_t n = triangles_drawn(mode, corners.size());
    for (uint64_t i = 0; i < n; ++i) {
        const size_t k = size_t(i);
        if (mode == GltfPrimitiveMode::triangle_fan) {
            out.insert(out.end(), {corners[k + 1], corners[k + 2], corners[0]});
        } else if (i % 2 == 0) {
            out.insert(out.end(), {corners[k], corners[k + 1], corners[k + 2]});
        } else {
            out.insert(out.end(), {corners[k], corners[k + 2], corners[k + 1]});
        }
    }
}

// Room for `extra` more items, growing by at least half the capacity: the
// scene's arrays take one primitive after another, and an exact reserve per
// primitive would copy everything held so far each time (quadratic in the
// number of nodes).
template <typename T>
void reserve_more(std::vector<T>& v, uint64_t extra) {
    const size_t wanted = size_t(v.size() + extra);
    if (wanted > v.capacity()) v.reserve(std::max(wanted, v.capacity() + v.capacity() / 2));
}

std::string read_primitive(Scene& scene, const GltfPrimitive& p, const Mat4* world, MeshContext& c, int32_t bone) {
    if (!draws_triangles(p.mode) || p.attributes.empty()) return {};
    const GltfAttribute* position = find_attribute(p, GltfAttributeKind::position, false);
    if (!position) return {};
    const GltfDocument& doc = c.doc;
    GltfAccessorData pos;
    if (!gltf_accessor_data(doc, position->accessor, pos) || gltf_num_components(pos.type) < 3)
        return "gltf: malformed position accessor";
    const uint64_t first_vertex = scene.positions.size();
    const uint64_t n = pos.count;
    std::string refusal = c.budget.check_geometry(first_vertex + n, scene.indices.size() / 3);
    if (!refusal.empty()) return "gltf: " + refusal;
    // Scene indices are 32-bit.
    if (first_vertex + n > 0xFFFFFFFFull) return "gltf: model has more vertices than a scene can index";

    std::vector<Vec3>& positions = scene.positions.write();
    reserve_more(positions, n);
    for (uint64_t i = 0; i < n; ++i) {
        if (i % 4096 == 0 && cancelled(c.cancel, c.user)) return "gltf: cancelled";
        float v[3];
        if (!gltf_read_float(pos, i, v, 3)) return "gltf: malformed position accessor";
        Vec3 out{v[0], v[1], v[2]};
        if (world) {
            const Vec4 w = mat4_mul_vec4(*world, Vec4{v[0], v[1], v[2], 1});
            out = {w.x, w.y, w.z};
        }
        positions.push_back(out);
    }

    if (const GltfAttribute* normal = find_attribute(p, GltfAttributeKind::normal, false)) {
        GltfAccessorData nrm;
        if (!gltf_accessor_data(doc, normal->accessor, nrm)) return "gltf: malformed normal accessor";
        if (nrm.count == n) {
            float nm[9] = {};
            if (world) normal_matrix(*world, nm);
            std::vector<Vec3>& normals = scene.normals.write();
            reserve_more(normals, n);
            for (uint64_t i = 0; i < n; ++i) {
                float v[3];
                if (!gltf_read_float(nrm, i, v, 3)) return "gltf: malformed normal accessor";
                Vec3 out{v[0], v[1], v[2]};
                if (world) {
                    out = {nm[0] * v[0] + nm[3] * v[1] + nm[6] * v[2], nm[1] * v[0] + nm[4] * v[1] + nm[7] * v[2],
                           nm[2] * v[0] + nm[5] * v[1] + nm[8] * v[2]};
                    const float len = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z);
                    out = len > 1e-12f && std::isfinite(len) ? Vec3{out.x / len, out.y / len, out.z / len}
                                                             : Vec3{0, 0, 1};
                }
                normals.push_back(out);
            }
        }
    }

    scene.uvs.write().resize(size_t(first_vertex + n), Vec2{0, 0});
    if (const GltfAttribute* uv = find_attribute(p, GltfAttributeKind::texcoord, true)) {
        GltfAccessorData tex;
        if (!gltf_accessor_data(doc, uv->accessor, tex)) return "gltf: malformed texcoord accessor";
        if (tex.count == n) {
            Vec2* uvs = scene.uvs.mutable_data() + first_vertex;
            for (uint64_t i = 0; i < n; ++i) {
                float v[2];
                if (!gltf_read_float(tex, i, v, 2)) return "gltf: malformed texcoord accessor";
                uvs[i] = {v[0], v[1]};
            }
        }
    }

    if (!c.skeleton.bones.empty()) {
        scene.skin.write().resize(size_t(first_vertex + n));
        SkinInfluence* skin = scene.skin.mutable_data() + first_vertex;
        const GltfAttribute* joints = find_attribute(p, GltfAttributeKind::joints, true);
        const GltfAttribute* weights = find_attribute(p, GltfAttributeKind::weights, true);
        GltfAccessorData j, w;
        if (joints && weights && gltf_accessor_data(doc, joints->accessor, j) &&
            gltf_accessor_data(doc, weights->accessor, w) && j.count == n && w.count == n) {
            for (uint64_t i = 0; i < n; ++i) skin[i] = gltf_skin_influence(&j, &w, c.skeleton.joint_to_bone, i);
        } else if (bone >= 0) {
            SkinInfluence rigid;
            rigid.bones[0] = uint16_t(bone);
            rigid.weights[0] = 1;
            std::fill(skin, skin + n, rigid);
        }
    }

    const uint64_t first_triangle = scene.indices.size() / 3;
    std::vector<uint32_t>& indices = scene.indices.write();
    GltfAccessorData idx;
    if (p.indices >= 0 && !gltf_accessor_data(doc, p.indices, idx)) return "gltf: malformed index accessor";
    const uint64_t corner_count = p.indices >= 0 ? idx.count : n;
    const uint64_t drawn = triangles_drawn(p.mode, corner_count);
    refusal = c.budget.check_geometry(first_vertex + n, indices.size() / 3 + drawn);
    if (!refusal.empty()) return "gltf: " + refusal;
    // The corners as scene indices; a list's trailing part of a triangle
    // is left out.
    const uint64_t used = p.mode == GltfPrimitiveMode::triangles ? drawn * 3 : corner_count;
    std::vector<uint32_t> corners;
    std::vector<uint32_t>& into = p.mode == GltfPrimitiveMode::triangles ? indices : corners;
    reserve_more(into, used);
    for (uint64_t i = 0; i < used; ++i) {
        uint32_t v = uint32_t(i);
        if (p.indices >= 0 && (!gltf_read_uint(idx, i, v) || v >= n)) return "gltf: malformed index accessor";
        into.push_back(uint32_t(first_vertex + v));
    }
    if (p.mode != GltfPrimitiveMode::triangles) {
        reserve_more(indices, drawn * 3);
        append_strip_or_fan(p.mode, corners, indices);
    }
    const uint64_t added = indices.size() / 3 - first_triangle;
    if (world && det3(*world) < 0)
        for (uint64_t t = first_triangle; t < first_triangle + added; ++t)
            std::swap(indices[size_t(t * 3 + 1)], indices[size_t(t * 3 + 2)]);

    const uint32_t material = p.material >= 0 ? uint32_t(p.material) : c.base_material;
    scene.triangle_materials.write().resize(size_t(first_triangle + added), material);

    if (!p.variant_mappings.empty() && added > 0 && !doc.variant_names.empty()) {
        VariantMapping mapping;
        mapping.first_triangle = uint32_t(first_triangle);
        mapping.triangle_count = uint32_t(added);
        mapping.default_material = material;
        mapping.materials.assign(doc.variant_names.size(), material);
        for (const GltfVariantMapping& m : p.variant_mappings)
            if (m.variant >= 0 && size_t(m.variant) < doc.variant_names.size() && m.material >= 0)
                mapping.materials[size_t(m.variant)] = uint32_t(m.material);
        scene.variant_mappings.push_back(std::move(mapping));
    }
    return {};
}

std::string read_gltf_mesh(Scene& scene, const GltfMesh& mesh, const Mat4* world, MeshContext& c, int32_t bone) {
    for (const GltfPrimitive& p : mesh.primitives) {
        if (++c.primitives_read > max_primitive_reads)
            return "gltf: the model draws its meshes more than " + std::to_string(max_primitive_reads) + " times";
        std::string error = read_primitive(scene, p, world, c, bone);
        if (!error.empty()) return error;
    }
    return {};
}

// Room for the geometry of every primitive the nodes draw, made once: grown
// primitive by primitive, the arrays of a file of many nodes were copied
// into fresh memory again and again. Nothing is reserved for geometry past
// the budget's caps: the reads refuse such a model themselves.
void reserve_drawn_geometry(Scene& scene, const GltfDocument& doc, bool viewer) {
    uint64_t vertices = 0, corners = 0, reads = 0;
    bool normals = false;
    const uint64_t triangle_cap = viewer ? MeshBudget::kViewerTriangleCap : MeshBudget::kBackgroundTriangleCap;
    const uint64_t geometry_cap = viewer ? MeshBudget::kViewerGeometryCap : MeshBudget::kBackgroundGeometryCap;
    auto count = [&](const GltfMesh& mesh) {
        for (const GltfPrimitive& p : mesh.primitives) {
            if (++reads > max_primitive_reads) return false;
            if (!draws_triangles(p.mode) || p.attributes.empty()) continue;
            const GltfAttribute* position = find_attribute(p, GltfAttributeKind::position, false);
            if (!position || position->accessor < 0 || size_t(position->accessor) >= doc.accessors.size()) continue;
            const uint64_t n = doc.accessors[size_t(position->accessor)].count;
            uint64_t used = n;
            if (p.indices >= 0) {
                if (size_t(p.indices) >= doc.accessors.size()) continue;
                used = doc.accessors[size_t(p.indices)].count;
            }
            const uint64_t drawn = triangles_drawn(p.mode, used);
            if (n > triangle_cap * 3 || drawn > triangle_cap) return false;
            vertices += n;
            corners += drawn * 3;
            if (corners > triangle_cap * 3 || geometry_bytes(vertices, corners / 3) > geometry_cap) return false;
            normals = normals || find_attribute(p, GltfAttributeKind::normal, false) != nullptr;
        }
        return true;
    };
    bool any_mesh_node = false;
    for (const GltfNode& node : doc.nodes) {
        if (node.mesh < 0 || size_t(node.mesh) >= doc.meshes.size()) continue;
        any_mesh_node = true;
        if (!count(doc.meshes[size_t(node.mesh)])) return;
    }
    if (!any_mesh_node)
        for (const GltfMesh& mesh : doc.meshes)
            if (!count(mesh)) return;
    scene.positions.write().reserve(size_t(vertices));
    if (normals) scene.normals.write().reserve(size_t(vertices));
    scene.uvs.write().reserve(size_t(vertices));
    scene.indices.write().reserve(size_t(corners));
    scene.triangle_materials.write().reserve(size_t(corners / 3));
}

Result<Scene> decode_gltf(std::span<const uint8_t> bytes, std::string_view folder, MeshBudget& budget,
                          CancelCheck cancel, void* user) {
    if (cancelled(cancel, user)) return fail("gltf: cancelled");

    // Repaired bytes outlive the document that points into them.
    std::optional<std::vector<uint8_t>> repaired;
    GltfDocument doc;
    // The JSON tree is held to the memory the model may declare for its
    // buffers.
    const uint64_t json_limit = budget.viewer_mode() ? MeshBudget::kViewerBufferCap : MeshBudget::kBackgroundBufferCap;
    GltfStatus status = parse_gltf(bytes, doc, json_limit);
    if (status.result == GltfResult::invalid_gltf) {
        repaired = repair_scene_roots(bytes);
        if (repaired) status = parse_gltf(*repaired, doc, json_limit);
    }
    if (status.result == GltfResult::legacy_gltf) return fail("gltf: glTF 1.0 is not supported");
    if (!status.ok())
        return fail("gltf: " + status.reason);

    std::vector<std::string> unsupported;
    for (const std::string& name : doc.extensions_required)
        if (std::find(std::begin(supported_extensions), std::end(supported_extensions), name) ==
            std::end(supported_extensions))
            unsupported.push_back(name);
    if (!unsupported.empty()) return fail(required_extension_refusal(unsupported));

    uint64_t declared = 0;
    for (const GltfBuffer& b : doc.buffers)
        if (b.has_uri && !b.loaded) declared = b.byte_length > UINT64_MAX - declared ? UINT64_MAX : declared + b.byte_length;
    std::string refusal = budget.check_buffer_data(declared);
    if (!refusal.empty()) return fail("gltf: " + refusal);

    for (const GltfBuffer& b : doc.buffers) {
        if (!b.has_uri || b.loaded || starts_with(b.uri, "data:")) continue;
        const ResolvedReference r = resolve_model_uri(folder, b.uri);
        if (!r.ok()) {
            TW_WARN("gltf: buffer '{}' {}", b.uri.substr(0, 120), r.refusal);
            return fail("gltf: a referenced buffer was not loaded - " + r.refusal);
        }
    }
    const GltfFileContext context{std::string(folder),
                                  budget.viewer_mode() ? viewer_buffer_file_limit : thumbnail_buffer_file_limit};
    const GltfStatus loaded = load_gltf_buffers(doc, [&context](std::string_view path, uint64_t size,
                                                                 std::vector<uint8_t>& out) {
        uint64_t s = size;
        return read_referenced_buffer(&context, path, s, out);
    });
    if (!loaded.ok())
        return fail("gltf: " + loaded.reason);

    // Compressed geometry is expanded before any accessor is read.
    std::vector<DecodedBufferView> decoded_views;
    if (std::string error = decode_draco_primitives(doc, decoded_views, budget, cancel, user); !error.empty())
        return fail(std::move(error));
    if (std::string error = decode_meshopt_views(doc, budget, cancel, user); !error.empty())
        return fail(std::move(error));

    for (size_t i = 0; i < doc.nodes.size(); ++i) {
        if (gltf_node_depth(doc, int32_t(i)) > gltf_max_node_depth) {
            // Parent links that run in a cycle never reach a root: that is a
            // malformed graph rather than a deep one.
            const GltfStatus valid = validate_gltf(doc);
            if (!valid.ok())
                return fail("gltf: " + valid.reason);
            return fail("gltf: the node hierarchy is nested deeper than " + std::to_string(gltf_max_node_depth) +
                        " levels");
        }
    }
    const GltfStatus valid = validate_gltf(doc);
    if (!valid.ok())
        return fail("gltf: " + valid.reason);

    Scene scene;
    TextureLoad load(scene, budget, budget.skip_texture_maps(), std::string(folder), cancel, user, "gltf",
                     uint32_t(std::min<size_t>(doc.images.size() * 2, 512)));
    std::vector<uint32_t> diamonds;
    for (size_t i = 0; i < doc.materials.size(); ++i) {
        const GltfMaterial& gm = doc.materials[i];
        scene.materials.push_back(build_gltf_material(load, doc, gm));
        const Material& m = scene.materials.back();
        if (m.normal_texture != -1 && find_json_scalar(gm.extras, "normalGreenDown") == "true")
            scene.marked_textures.push_back(uint32_t(m.normal_texture));
        if (gltf_find_extension(gm.extensions, "WEBGI_materials_diamond")) diamonds.push_back(uint32_t(i));
        if (!load.error().empty()) return fail(load.error());
    }
    const uint32_t base_material = uint32_t(doc.materials.size());
    scene.materials.push_back(Material{});
    scene.variant_names = doc.variant_names;

    const GltfSkeleton skeleton = gltf_has_rig(doc) ? build_gltf_skeleton(doc) : GltfSkeleton{};
    MeshContext c{doc, base_material, budget, cancel, user, skeleton, 0};
    std::vector<int32_t> node_map(doc.nodes.size(), -1);
    // Positions are baked into world space, so a material's thickness, given
    // in its mesh's units, takes the scale of the node that draws it (the
    // first such node when several nodes of other scales share it). The
    // attenuation distance is a world-space length and stays as it is.
    std::vector<uint8_t> thickness_scaled(scene.materials.size(), 0);
    reserve_drawn_geometry(scene, doc, budget.viewer_mode());
    bool any_mesh_node = false;
    for (size_t i = 0; i < doc.nodes.size(); ++i) {
        const GltfNode& node = doc.nodes[i];
        if (node.mesh < 0) continue;
        any_mesh_node = true;
        const Mat4 world = gltf_node_world_matrix(doc, int32_t(i));
        const int32_t bone = gltf_bone_of_node(doc, skeleton, int32_t(i));
        const uint32_t first_triangle = uint32_t(scene.indices.size() / 3);
        std::string error = read_gltf_mesh(scene, doc.meshes[size_t(node.mesh)], &world, c, bone);
        if (!error.empty()) return fail(std::move(error));
        const uint32_t added = uint32_t(scene.indices.size() / 3) - first_triangle;
        const float scale = mat4_uniform_scale(world);
        for (uint32_t t = first_triangle; t < first_triangle + added && t < scene.triangle_materials.size(); ++t) {
            const uint32_t m = scene.triangle_materials[t];
            if (m >= thickness_scaled.size() || thickness_scaled[m]) continue;
            thickness_scaled[m] = 1;
            scene.materials[m].thickness_factor *= scale;
        }
        if (skeleton.bones.empty() && added > 0 && scene.nodes.size() < max_scene_nodes) {
            add_node(scene, gltf_node_name(doc, int32_t(i)), first_triangle, added, world);
            node_map[i] = int32_t(scene.nodes.size()) - 1;
        }
    }
    if (!any_mesh_node) {
        for (const GltfMesh& mesh : doc.meshes) {
            std::string error = read_gltf_mesh(scene, mesh, nullptr, c, -1);
            if (!error.empty()) return fail(std::move(error));
        }
    }

    diamond_thickness_from_bounds(scene, diamonds);
    read_gltf_lights(scene, doc, node_map);

    if (!scene.normals.empty() && scene.normals.size() != scene.positions.size()) scene.normals.clear();
    scene.has_normals = !scene.positions.empty() && scene.normals.size() == scene.positions.size() ? 1 : 0;
    if (!scene.uvs.empty() && scene.uvs.size() != scene.positions.size()) scene.uvs.clear();

    if (!skeleton.bones.empty()) {
        scene.bones = skeleton.bones;
        scene.clips = build_gltf_clips(doc, skeleton);
        TW_INFO("gltf: {} bones, {} clip(s)", scene.bones.size(), scene.clips.size());
    }
    // Points and lines are not drawn: a model of nothing else says so.
    if (scene.indices.empty() && scene.bones.empty()) {
        for (const GltfMesh& mesh : doc.meshes)
            for (const GltfPrimitive& p : mesh.primitives)
                if (!draws_triangles(p.mode) && !p.attributes.empty())
                    return fail("gltf: the file's meshes are points or lines, which are not drawn");
    }
    load.move_deferred_into_scene();
    return Result<Scene>(std::move(scene));
}

constexpr std::string_view sniff_keys[] = {"\"asset\"",     "\"accessors\"", "\"bufferViews\"",   "\"buffers\"",
                                           "\"meshes\"",    "\"nodes\"",     "\"scenes\"",        "\"materials\"",
                                           "\"extensionsUsed\"", "\"extensionsRequired\""};

class GltfDecoder final : public MeshDecoder {
public:
    std::string_view name() const override { return "gltf"; }
    std::span<const std::string_view> extensions() const override {
        static constexpr std::string_view list[] = {".gltf", ".glb", ".vrm"};
        return list;
    }
    bool sniff(const MeshProbe& probe) const override {
        const std::string_view head(reinterpret_cast<const char*>(probe.head.data()), probe.head.size());
        if (head.empty()) return false;
        if (head.size() >= 4 && head.substr(0, 4) == "glTF") return true;
        const size_t first = head.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos || head[first] != '{') return false;
        for (std::string_view key : sniff_keys)
            if (head.find(key) != std::string_view::npos) return true;
        return false;
    }
    Result<Scene> decode(std::span<const uint8_t> bytes, std::string_view folder, MeshBudget& budget,
                         CancelCheck cancel, void* user) const override {
        try {
            return decode_gltf(bytes, folder, budget, cancel, user);
        } catch (const std::bad_alloc&) {
            return fail("gltf: not enough memory to read this model");
        }
    }
};

}  // namespace

std::unique_ptr<MeshDecoder> make_gltf_decoder() { return std::make_unique<GltfDecoder>(); }

bool gltf_references_external_buffers(std::span<const uint8_t> bytes) {
    GltfDocument doc;
    try {
        if (!parse_gltf(bytes, doc).ok()) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (const GltfBuffer& b : doc.buffers)
        if (b.has_uri && !b.loaded && (b.uri.size() < 5 || !starts_with(b.uri, "data:"))) return true;
    return false;
}

}  // namespace tarnwick
