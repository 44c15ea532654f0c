/*
 * Joins several placed scenes into one by appending their arrays part after part and shifting each
 * index by what was there before. check_parts first settles the bone ranges and refuses bad input;
 * one pass over the parts then builds geometry, textures, materials, skin, bones, lights and
 * nodes. A carrier has to come before the parts it carries, because their placement is worked out
 * from its matrix and its already merged bones. Bounds, clips and the moving of uncarried
 * skeletons need the finished arrays and follow the pass. node_pose_matrices later uses the bone
 * index stored as a node's parent to make carried nodes follow a pose.
 */
#include "tarnwick/import/scene_merge.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "scene/scene_math.h"
#include "tarnwick/import/glow_lights.h"
#include "tarnwick/import/mesh_validate.h"
#include "tarnwick/import/splat_merge.h"
#include "tarnwick/scene/landscape.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/scene/texture_coverage.h"

namespace tarnwick {

namespace {

// Per part: where its bones start in the merged skeleton, how many it has,
// and the merged index of the bone that carries it (-1 for none).
struct PartBones {
    uint64_t base = 0;
    uint64_t count = 0;
    int64_t carrier_bone = -1;
};

// Every refusal is found here, before anything is built, so that a refused
// merge leaves every part as it was.
std::string check_parts(const std::vector<MergePart>& parts, std::vector<PartBones>& bones) {
    if (parts.empty()) return "nothing to merge";
    for (const MergePart& p : parts)
        if (!p.scene) return "one of the scenes is not there";
    bones.resize(parts.size());
    uint64_t total = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const MergePart& p = parts[i];
        // Bases are running totals: parts with 10, 0 and 5 bones start at 0, 10 and 10.
        bones[i].base = total;
        bones[i].count = p.scene->bones.size();
        // Refuses a carrier bone without a carrier, and a carrier that is not an earlier part.
        // Part 2 may ride on 0 or 1 but not on itself or on 3, so chains of carriers cannot form a
        // loop.
        if ((p.carrier < 0 && p.carrier_bone >= 0) || (p.carrier >= 0 && uint64_t(p.carrier) >= i))
            return "an object is carried by one that is not merged yet";
        if (p.carrier >= 0) {
            const PartBones& c = bones[size_t(p.carrier)];
            if (p.carrier_bone < 0 || uint64_t(p.carrier_bone) >= c.count)
                return "an object is carried by a bone that is not there";
            // The carrier's entry is already filled, as its index is smaller. Bone 3 of a carrier
            // whose base is 10 becomes merged bone 13.
            bones[i].carrier_bone = int64_t(c.base) + p.carrier_bone;
        }
        total += bones[i].count;
        // Skin influences store bone indices in 16 bits, so a larger skeleton could not be
        // addressed.
        if (total > merge_bone_limit) return "the merged skeleton would have more than 65535 bones";
    }
    return {};
}

// Which per-vertex arrays the merged scene carries: one that any part holds
// whole (one element per vertex) is padded for the parts without it.
struct Carried {
    bool tangents = false, uvs = false, colors = false;
};

Carried carried_arrays(const std::vector<MergePart>& parts) {
    Carried c;
    for (const MergePart& p : parts) {
        const Scene& s = *p.scene;
        const size_t v = s.positions.size();
        // An empty part's arrays all have size 0 and would otherwise count as whole, making the
        // merged scene carry arrays that no vertex needs.
        if (v == 0) continue;
        c.tangents |= s.tangents.size() == v;
        c.uvs |= s.uvs.size() == v;
        c.colors |= s.colors.size() == v;
    }
    return c;
}

// Takes part in the texture key, so a file used as a normal map in one part does not share a slot
// with the same file used only as colour in another.
bool uses_as_normal_map(const Scene& s, size_t slot) {
    for (const Material& m : s.materials)
        if (m.normal_texture == int32_t(slot) || m.clearcoat_normal_texture == int32_t(slot)) return true;
    return false;
}

// Joins what must agree for two slots to be one: for example "wood.png|2048|0|s|512x512". A new
// field that changes how a file is decoded has to be added here, or differing textures would fall
// together.
std::string texture_key(const Scene& s, const SceneTexture& t, size_t slot) {
    std::string key = t.path;
    key += "|" + std::to_string(t.declared_size);
    key += "|" + std::to_string(t.source_time);
    key += t.flags ? "|s" : "|l";
    if (t.two_channel) key += "|xy";
    if (uses_as_normal_map(s, slot)) key += "|n";
    key += "|" + std::to_string(t.decoded_width) + "x" + std::to_string(t.decoded_height);
    return key;
}

// A texture without a path has nothing to be recognised by, and one that already holds kept texels
// is not matched by its file. The flag is read under the texture's own mutex because other threads
// may be using the scene.
bool shareable(const SceneTexture& t) {
    if (t.path.empty()) return false;
    std::lock_guard<std::mutex> lock(t.mutex);
    return !t.kept;
}

// Unlike transform_direction, keeps a zero direction zero, and turns an overflowing one into zero
// too, so a light without a direction does not gain one.
Vec3 scaled_direction(const Mat4& m, const Vec3& v) {
    const Vec3 d = sm::transform_dir(m, v);
    const float len = sm::length(d);
    if (!std::isfinite(len) || len == 0) return {0, 0, 0};
    return sm::mul(d, 1.0f / len);
}

// Smooth normals of a part that brings none, so that the merged normals
// stay one per vertex.
std::vector<Vec3> part_normals(const Scene& s) {
    if (s.normals.size() == s.positions.size()) return s.normals.view();
    // Normals are generated on a temporary copy, since the part itself must not be written.
    Scene temp;
    temp.positions = s.positions;
    temp.indices = s.indices;
    generate_normals(temp, nullptr, nullptr);
    std::vector<Vec3> out = temp.normals.view();
    // Makes the count match the vertices whatever the generator returned; missing entries point
    // along +z.
    out.resize(s.positions.size(), Vec3{0, 0, 1});
    return out;
}

}  // namespace

Vec3 transform_direction(const Mat4& m, const Vec3& v) { return sm::normalize_or_z(sm::transform_dir(m, v)); }

Vec3 transform_point(const Mat4& m, const Vec3& p) { return sm::transform_point(m, p); }

// Moves a light with its part. With a scale of 2, a range of 10 becomes 20 and an intensity of 5
// becomes 20: light falls off with the square of distance, so the enlarged part is lit as before.
// Type 1 keeps its intensity. The half edges are not normalised, because their length is the size
// of the light.
SceneLight carried_part_light(const SceneLight& light, const Mat4& part_matrix) {
    const float scale = mat4_uniform_scale(part_matrix);
    SceneLight l = light;
    l.position = sm::transform_point(part_matrix, light.position);
    l.direction = scaled_direction(part_matrix, light.direction);
    l.half_edge_u = sm::transform_dir(part_matrix, light.half_edge_u);
    l.half_edge_v = sm::transform_dir(part_matrix, light.half_edge_v);
    l.half_edge_w = sm::transform_dir(part_matrix, light.half_edge_w);
    l.range = light.range * scale;
    l.radius = light.radius * scale;
    if (light.type != 1) l.intensity = light.intensity * scale * scale;
    return l;
}

// Takes the frame apart and rebuilds it with a scale of 1, so that a part hung on a bone scaled by
// 0.01 does not shrink with it.
Mat4 carried_part_frame(const Mat4& joint_bind) {
    Vec3 t, scale;
    Vec4 r;
    mat4_decompose(joint_bind, t, r, scale);
    return mat4_from_trs(t, r, Vec3{1, 1, 1});
}

Result<Scene> merge_scenes(const std::vector<MergePart>& parts) {
    std::vector<PartBones> part_bones;
    if (std::string refusal = check_parts(parts, part_bones); !refusal.empty())
        return Result<Scene>::failure(std::move(refusal));

    // Settled before the pass, because an early part must be padded when only a later one brings
    // the array.
    const Carried carried = carried_arrays(parts);
    const Scene& first = *parts[0].scene;
    Scene out;
    // Settings of the whole scene come from the first part, so the order of the parts matters here
    // too.
    out.z_up = first.z_up;
    out.has_normals = 1;
    out.thumbnail = first.thumbnail;
    out.textures_out_of_memory = first.textures_out_of_memory;

    std::vector<Vec3> positions, normals;
    std::vector<Vec4> tangents, colors;
    std::vector<Vec2> uvs;
    std::vector<uint32_t> indices, triangle_materials;
    std::vector<SkinInfluence> skin;
    // Two ways to find a slot again: by the key of its file, and by the address of the source
    // texture. The addresses stay valid because the parts' scenes are not changed during the
    // merge.
    std::map<std::string, uint32_t> shared_textures;
    std::map<const SceneTexture*, uint32_t> same_slot;
    std::vector<std::string> names(parts.size());
    bool have_volume = false, have_landscape = false;
    std::vector<Mat4> part_matrices;  // each merged part's matrix
    part_matrices.reserve(parts.size());
    std::shared_ptr<TextureCoverage> coverage;  // made when a part carries one

    for (size_t i = 0; i < parts.size(); ++i) {
        const MergePart& part = parts[i];
        const Scene& s = *part.scene;
        // The bases are taken before this part appends anything. The division by 3 is exact, since
        // only whole triangles are ever added.
        const uint64_t vbase = positions.size();
        const uint64_t tbase = indices.size() / 3;
        const uint32_t mbase = uint32_t(out.materials.size());
        const uint32_t bbase = uint32_t(part_bones[i].base);
        const int64_t g = part_bones[i].carrier_bone;
        const uint32_t nbase = uint32_t(out.nodes.size());

        // Matrices: a carried part stands on its bone's bind pose without the
        // bone's scale, where the carrier stands: the carrier's bones are
        // still in its own space here (an uncarried skeleton moves with its
        // placement only after the loop), so its matrix comes first.
        const Mat4& P = part.placement;
        Mat4 M = P;
        if (g >= 0) {
            // Inverting inverse_bind gives the bone's bind pose in the carrier's own space, and
            // the carrier's matrix brings it into the merged scene.
            const Mat4 bind = mat4_mul(part_matrices[size_t(part.carrier)], mat4_inverse(out.bones[size_t(g)].inverse_bind));
            M = mat4_mul(carried_part_frame(bind), P);
        }
        part_matrices.push_back(M);
        // Normals need the inverse transpose to stay at right angles to the surface under uneven
        // scale: with a scale of (2, 1, 1), the normal (1, 1, 0) turns into (0.5, 1, 0) before it
        // is normalised.
        const Mat4 N = mat4_transpose(mat4_inverse(M));

        // Geometry; arrays the part lacks are padded.
        const uint64_t V = s.positions.size();
        for (const Vec3& p : s.positions) positions.push_back(sm::transform_point(M, p));
        for (const Vec3& n : part_normals(s)) normals.push_back(transform_direction(N, n));
        // Compared with V and not just tested for being empty: an array of the wrong length counts
        // as missing and is padded, so that each carried array keeps one element per merged
        // vertex.
        if (carried.tangents) {
            if (s.tangents.size() == V) {
                for (const Vec4& t : s.tangents) {
                    const Vec3 d = transform_direction(N, Vec3{t.x, t.y, t.z});
                    tangents.push_back(Vec4{d.x, d.y, d.z, t.w});
                }
            } else {
                tangents.insert(tangents.end(), V, Vec4{1, 0, 0, 1});
            }
        }
        if (carried.uvs) {
            if (s.uvs.size() == V) uvs.insert(uvs.end(), s.uvs.begin(), s.uvs.end());
            else uvs.insert(uvs.end(), V, Vec2{});
        }
        if (carried.colors) {
            if (s.colors.size() == V) colors.insert(colors.end(), s.colors.begin(), s.colors.end());
            else colors.insert(colors.end(), V, Vec4{1, 1, 1, 1});
        }
        const uint64_t whole = s.indices.size() / 3 * 3;  // a trailing partial triangle is not carried
        // Index 2 of a part that starts at vertex 100 becomes 102.
        for (uint64_t k = 0; k < whole; ++k) indices.push_back(uint32_t(s.indices[k] + vbase));
        const uint64_t T = whole / 3;

        merge_splats(out.splats, s.splats, M);

        // A scene holds one volume and one landscape, so the first part that brings either wins.
        // nbase is the index this part's first node will get when the nodes are appended further
        // down.
        if (!have_volume && !s.volume.density.empty()) {
            have_volume = true;
            out.volume = s.volume;
            out.volume.placement = mat4_mul(M, s.volume.placement);
            out.volume.extra = nbase;
        }
        if (!have_landscape && !s.landscape.layers.empty() && s.landscape.resolution != 0) {
            have_landscape = true;
            out.landscape = s.landscape;
            out.landscape.placement = mat4_mul(M, s.landscape.placement);
            out.landscape.node = nbase;
            // The part's materials follow those already merged; a part
            // without any gets the one default material made for it below.
            out.landscape.material = s.landscape.material < s.materials.size() ? mbase + s.landscape.material : mbase;
        }

        // Textures: the same undecoded file shares one slot, and so does a
        // slot of a scene merged more than once (copies of one model).
        std::vector<int32_t> remap(s.textures.size());
        for (size_t j = 0; j < s.textures.size(); ++j) {
            const SceneTexture& t = s.textures[j];
            // Checked before the key, because it also catches textures that are not shareable,
            // such as those with kept texels in a model merged twice.
            if (auto it = same_slot.find(&t); it != same_slot.end()) {
                remap[j] = int32_t(it->second);
                continue;
            }
            std::string key;
            if (shareable(t)) {
                key = texture_key(s, t, j);
                if (auto it = shared_textures.find(key); it != shared_textures.end()) {
                    remap[j] = int32_t(it->second);
                    same_slot.emplace(&t, it->second);
                    continue;
                }
            }
            // The index the push_back below will give this texture; both maps and the remap table
            // have to record it before the array grows.
            remap[j] = int32_t(out.textures.size());
            same_slot.emplace(&t, uint32_t(out.textures.size()));
            if (!key.empty()) shared_textures.emplace(std::move(key), uint32_t(out.textures.size()));
            // The copy shares the slot's kept texels; the part keeps its own
            // reference, so a published scene is never written.
            out.textures.push_back(t);
        }
        out.texture_budget_bytes = std::max(out.texture_budget_bytes, s.texture_budget_bytes);
        if (s.texture_coverage) {
            if (!coverage) coverage = std::make_shared<TextureCoverage>();
            // Each entry of remap has been set to a real slot by now, so the conversion to
            // unsigned loses nothing.
            const std::vector<uint32_t> table(remap.begin(), remap.end());
            merge_texture_coverage(*coverage, *s.texture_coverage, M, table, uint32_t(tbase));
        }

        // Materials and the material of each triangle.
        if (s.materials.empty()) {
            // Without this default material, mbase would point at the first material of the next
            // part, or past the end.
            out.materials.emplace_back();
            out.alpha_from_base_texture.push_back(0);
        } else {
            for (size_t k = 0; k < s.materials.size(); ++k) {
                Material m = s.materials[k];
                for (auto member : kMaterialTextureSlots) {
                    int32_t& index = m.*member;
                    if (index < 0) continue;
                    // Slots are renumbered for the merged list: with a remap of {4, 2}, index 1
                    // becomes 2, and index 5, which the part does not have, becomes -1 for no
                    // texture.
                    index = size_t(index) < remap.size() ? remap[size_t(index)] : -1;
                }
                out.materials.push_back(m);
                // Kept in step with the materials, one entry each, with 0 where the part has none.
                out.alpha_from_base_texture.push_back(k < s.alpha_from_base_texture.size() ? s.alpha_from_base_texture[k] : 0);
            }
        }
        // A list too short for the triangles is ignored as a whole, and the part's first material
        // is used throughout.
        const bool per_triangle = s.triangle_materials.size() >= T;
        for (uint64_t t = 0; t < T; ++t) {
            uint32_t m = per_triangle ? s.triangle_materials[t] : 0;
            // Also covers a part without materials, whose triangles then use the default one at
            // mbase.
            if (m >= s.materials.size()) m = 0;
            triangle_materials.push_back(mbase + m);
        }

        // Skin: a part's own influences shifted to its bones (the bone total
        // is checked, so 16 bits hold them), else its carrier bone.
        if (s.skin.size() == V && V > 0) {
            for (SkinInfluence inf : s.skin) {
                for (uint16_t& b : inf.bones) b = uint16_t(b + bbase);
                skin.push_back(inf);
            }
        } else {
            SkinInfluence inf;
            if (g >= 0) {
                // Full weight on a single bone makes the whole part follow its carrier rigidly.
                // With no carrier the influence stays as built, and is there only to keep one
                // entry per vertex.
                inf.bones[0] = uint16_t(g);
                inf.weights[0] = 1;
            }
            skin.insert(skin.end(), V, inf);
        }

        for (Bone b : s.bones) {
            // Roots keep their negative parent; other parents shift with the part, so parent 3 at
            // base 10 becomes 13.
            if (b.parent >= 0) b.parent += int32_t(bbase);
            out.bones.push_back(std::move(b));
        }

        // Unnamed parts are called by their index, so the third becomes "2". The name serves the
        // part's single node and any clip without a name.
        names[i] = part.name.empty() ? std::to_string(i) : part.name;

        // Lights.
        const bool keeps_nodes = s.nodes.size() > 1 && s.bones.empty();
        std::vector<Bounds> boxes;
        // The boxes are needed only to find a home for lights that name no node, so the vertices
        // are not scanned otherwise.
        if (keeps_nodes && std::any_of(s.lights.begin(), s.lights.end(), [](const SceneLight& l) { return l.node < 0; }))
            boxes = node_vertex_boxes(s);
        for (const SceneLight& light : s.lights) {
            SceneLight l = carried_part_light(light, M);
            int32_t entry = -1;
            if (!keeps_nodes) {
                l.node = int32_t(nbase);
            } else if (light.node >= 0 && size_t(light.node) < s.nodes.size()) {
                l.node = int32_t(nbase) + light.node;
            } else {
                l.node = -1;
                // Compares the light's untransformed position, because the boxes were built in the
                // part's own space. The nearest node goes into light_nodes, while the light's own
                // node stays -1.
                const int32_t nearest = nearest_box(boxes, light.position);
                entry = nearest >= 0 ? int32_t(nbase) + nearest : -1;
            }
            // lights and light_nodes are parallel, so the two pushes belong together.
            out.lights.push_back(std::move(l));
            out.light_nodes.push_back(entry);
        }
        out.lights_unsupported += s.lights_unsupported;
        out.lights_dropped += s.lights_dropped;
        out.glowing_parts_dropped += s.glowing_parts_dropped;

        // Nodes.
        if (keeps_nodes) {
            for (const SceneNode& n : s.nodes) {
                SceneNode c = n;
                c.first_vertex = uint32_t(n.first_vertex + vbase);
                c.first_triangle = uint32_t(n.first_triangle + tbase);
                c.first_bone = bbase;
                // Nodes are kept only for parts without bones, so there is no range to give.
                c.bone_count = 0;
                // The local transform uses P, which is relative to the carrier bone, and the
                // placed one uses M, which leads into the merged scene. node_pose_matrices
                // multiplies the bone's matrix by the local one, so M there would count the
                // carrier's placement twice.
                c.local_transform = mat4_mul(P, n.local_transform);
                c.placed_transform = mat4_mul(M, n.placed_transform);
                c.pending_transform = Mat4{};
                // In the merged scene a node's parent is a bone index, or -1 for a part that
                // nothing carries.
                c.parent = int32_t(g);
                out.nodes.push_back(std::move(c));
            }
        } else {
            SceneNode n;
            n.name = names[i];
            n.first_vertex = uint32_t(vbase);
            n.vertex_count = uint32_t(V);
            n.first_triangle = uint32_t(tbase);
            n.triangle_count = uint32_t(T);
            n.first_bone = bbase;
            n.bone_count = uint32_t(s.bones.size());
            n.local_transform = P;
            n.placed_transform = M;
            n.parent = int32_t(g);
            out.nodes.push_back(std::move(n));
        }
    }

    out.positions = std::move(positions);
    out.normals = std::move(normals);
    out.indices = std::move(indices);
    out.triangle_materials = std::move(triangle_materials);
    if (carried.tangents) out.tangents = std::move(tangents);
    if (carried.uvs) out.uvs = std::move(uvs);
    if (carried.colors) out.colors = std::move(colors);
    // Without any bones the influences gathered above refer to nothing and are dropped.
    if (!out.bones.empty()) out.skin = std::move(skin);

    Bounds bounds;
    for (const Vec3& p : out.positions) sm::grow(bounds, p);
    if (!out.splats.positions.empty()) {
        const Bounds b = robust_bounds(out.splats.positions.data(), out.splats.positions.size());
        sm::grow(bounds, b);
    }
    if (have_volume) sm::grow(bounds, volume_bounds(out.volume));
    if (have_landscape) sm::grow(bounds, landscape_bounds(out.landscape));
    out.bounds = bounds;
    // Comes after the positions and indices are moved in, as node bounds are worked out from the
    // merged scene.
    compute_node_bounds(out);

    // Clips, whole ones only, moved onto their part's bones.
    if (!out.bones.empty()) {
        for (size_t i = 0; i < parts.size(); ++i) {
            const Scene& s = *parts[i].scene;
            for (const AnimClip& clip : s.clips) {
                // A bone count of 0 stands for all the part's bones. A clip of 30 frames over 20
                // bones then needs at least 600 poses, and one with fewer is left out.
                const uint64_t c = clip.bone_count != 0 ? clip.bone_count : s.bones.size();
                if (clip.frame_count == 0 || c == 0 || uint64_t(clip.poses.size()) < c * clip.frame_count) continue;
                if (uint64_t(clip.first_bone) + c > s.bones.size()) continue;  // names bones the part lacks
                AnimClip copy = clip;
                if (copy.name.empty()) copy.name = names[i];
                copy.first_bone = uint32_t(part_bones[i].base + clip.first_bone);
                copy.bone_count = uint32_t(c);
                // A negative index means no root motion bone and must stay negative, so it is not
                // shifted.
                if (clip.root_motion_bone >= 0) copy.root_motion_bone = clip.root_motion_bone + int32_t(part_bones[i].base);
                out.clips.push_back(std::move(copy));
            }
        }
        // Skinned parts that ride on no bone: their skeletons move with the
        // placement.
        for (size_t n = 0; n < out.nodes.size(); ++n) {
            const SceneNode& node = out.nodes[n];
            // Nodes kept from a part without bones have a bone count of 0 and are passed over, as
            // are carried ones. This step comes after the clips are added, so transform_bones
            // receives a scene that already holds them.
            if (node.parent < 0 && node.bone_count != 0)
                transform_bones(out, node.first_bone, node.bone_count, node.placed_transform);
        }
    }

    out.texture_coverage = std::move(coverage);
    // Runs on the finished scene, so that the limit applies to the lights of all parts together.
    limit_glowing_lights(out);
    out.revision += 1;
    return out;
}

// Gives one matrix per node. Without a clip, or with a frame past its end, the bones stand in
// their rest pose.
std::vector<Mat4> node_pose_matrices(const Scene& scene, const AnimClip* clip, uint32_t frame) {
    std::vector<Mat4> out(scene.nodes.size());
    if (scene.nodes.empty() || scene.bones.empty()) return out;
    std::vector<BonePose> poses;
    if (clip && frame < clip->frame_count) {
        pose_at_frame(scene, *clip, frame, poses);
    } else {
        poses.reserve(scene.bones.size());
        for (const Bone& b : scene.bones) poses.push_back(b.rest);
    }
    std::vector<Mat4> world;
    pose_world_matrices(scene.bones, poses, world);
    for (size_t n = 0; n < scene.nodes.size(); ++n) {
        const SceneNode& node = scene.nodes[n];
        // Nodes that ride on no bone, or name one beyond the skeleton, keep the default matrix.
        if (node.parent >= 0 && size_t(node.parent) < world.size())
            out[n] = mat4_mul(world[size_t(node.parent)], node.local_transform);
    }
    return out;
}

}  // namespace tarnwick
