// The GLB document of a Scene: vertex attributes shared by one primitive per
// material, the materials with the KHR extensions a Material can express,
// PNG and JPEG textures embedded as they are, joint nodes, one skin and one
// animation per clip sampled at each frame, all in one data buffer.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "export/baked_scene.h"
#include "tarnwick/export/glb_encoding.h"
#include "tarnwick/export/model_writers.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/wire/text.h"

namespace tarnwick {

namespace {

// The span only points at the elements, so they must live until the bytes are copied;
// GlbBuffer::append does that at once, which lets callers pass local vectors.
template <typename T>
std::span<const uint8_t> bytes_of(const T* data, size_t count) {
    return {reinterpret_cast<const uint8_t*>(data), count * sizeof(T)};
}

std::string join(const std::vector<std::string>& parts) {
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i) s += (i ? "," : "") + parts[i];
    return s;
}

std::string floats(std::initializer_list<float> values) {
    std::string s = "[";
    bool first = true;
    for (float v : values) s += (first ? "" : ",") + json_float(v), first = false;
    return s + "]";
}

// An exponent of all ones is infinity or NaN. The test works on the bits, so it does not depend on
// how the compiler treats floating-point comparisons.
bool finite_bits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return (bits & 0x7F800000u) != 0x7F800000u;
}

void add_material_extension(std::string& extensions, const char* name, const std::string& body) {
    if (!extensions.empty()) extensions += ",";
    extensions += "\"" + std::string(name) + "\":{" + body + "}";
}

// material_json picks these names by index, so a change of order here has to be made there too.
// run() searches the finished materials for the same names to fill extensionsUsed.
constexpr const char* kExtensions[] = {
    "KHR_materials_transmission", "KHR_materials_ior",        "KHR_materials_volume",
    "KHR_materials_dispersion",   "KHR_materials_specular",   "KHR_materials_clearcoat",
    "KHR_materials_sheen",        "KHR_materials_iridescence", "KHR_materials_anisotropy",
    "KHR_materials_emissive_strength",
};

// The joints and weights of one vertex as glTF accepts them: a slot naming
// a joint past the skeleton or carrying a weight that is not above 0 counts
// for nothing (joint 0, weight 0), a joint named twice is merged into its
// first slot, and weights whose sum is off one by more than the format's
// tolerance are normalised; a vertex left without weight binds fully to
// `fallback`.
void clean_influence(const SkinInfluence& in, size_t joints, uint16_t fallback, uint16_t out_j[4], float out_w[4]) {
    int used = 0;
    for (int k = 0; k < 4; ++k) out_j[k] = 0, out_w[k] = 0;
    for (int k = 0; k < 4; ++k) {
        const uint16_t j = in.bones[k];
        const float w = in.weights[k];
        // The negated comparison also rejects NaN, which is not above 0.
        if (!(w > 0) || !std::isfinite(w) || j >= joints) continue;
        int at = -1;
        for (int q = 0; q < used; ++q)
            if (out_j[q] == j) at = q;
        if (at >= 0) {
            // Bones 3, 3, 7, 0 with weights 0.5, 0.25, 0.25, 0 become joints 3 and 7 with 0.75 and
            // 0.25, and the two slots left over stay at joint 0, weight 0.
            out_w[at] += w;
        } else {
            out_j[used] = j, out_w[used] = w, ++used;
        }
    }
    double sum = 0;
    for (int k = 0; k < used; ++k) sum += out_w[k];
    // Finite weights can still add up to infinity when a joint is merged, so the sum is checked as
    // well as each weight.
    if (used == 0 || !(sum > 0) || !std::isfinite(sum)) {
        for (int k = 0; k < 4; ++k) out_j[k] = 0, out_w[k] = 0;
        out_j[0] = fallback < joints ? fallback : 0;
        out_w[0] = 1;
        return;
    }
    // The tolerance grows with the number of slots in use, and weights within it keep their exact
    // values. Weights of 0.5 and 0.25 add up to 0.75 and are written as about 0.667 and 0.333.
    if (std::abs(sum - 1.0) > 2e-7 * used)
        for (int k = 0; k < used; ++k) out_w[k] = float(out_w[k] / sum);
}

// glTF requires unit normals and tangents (with a handedness of +1 or -1):
// an importer's zero normal of a degenerate triangle, or a file's slightly
// long one, is written normalised, and one that has no direction as +Z.
Vec3 unit_or_z(float x, float y, float z) {
    // Doubles hold the square of any finite float, so a very long vector does not overflow here. A
    // NaN component makes the length NaN, which fails the next test and gives +Z.
    const double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    if (!(len > 1e-12) || !std::isfinite(len)) return {0, 0, 1};
    // A vector that is already unit length within this margin is passed on unchanged, so it gains
    // no rounding error.
    if (std::abs(len - 1.0) <= 1e-6) return {x, y, z};
    return {float(x / len), float(y / len), float(z / len)};
}

std::vector<Vec3> unit_normals(const SharedVec<Vec3>& normals) {
    std::vector<Vec3> out(normals.size());
    const Vec3* n = normals.data();
    for (size_t i = 0; i < out.size(); ++i) out[i] = unit_or_z(n[i].x, n[i].y, n[i].z);
    return out;
}

std::vector<Vec4> unit_tangents(const SharedVec<Vec4>& tangents) {
    std::vector<Vec4> out(tangents.size());
    const Vec4* t = tangents.data();
    for (size_t i = 0; i < out.size(); ++i) {
        const Vec3 d = unit_or_z(t[i].x, t[i].y, t[i].z);
        // A handedness of 0 or NaN is not below 0 and so becomes +1.
        out[i] = {d.x, d.y, d.z, t[i].w < 0 ? -1.0f : 1.0f};
    }
    return out;
}

// Collects the parts of one GLB document as JSON fragments, with their binary data in buf_, and
// joins them at the end of run(). The position of a fragment in its vector is its glTF index, so
// the order in which the methods run decides the numbers that other fragments refer to. The scene
// and the options are held by reference and must outlive the object. An object serves one run(),
// which moves result_ out and leaves the lists filled.
class GlbExport {
public:
    GlbExport(const Scene& scene, const ModelWriteOptions& options) : s_(scene), o_(options) {}
    ModelWriteResult run();

private:
    // Stores the bytes as one view with one accessor over it and returns the accessor's index. The
    // caller must make count agree with the bytes, type and component, as nothing here compares
    // them. Empty min and max leave the bounds out of the JSON.
    uint64_t block(std::span<const uint8_t> bytes, uint32_t target, uint32_t stride, int32_t component,
                   uint64_t count, const char* type, std::vector<float> min = {}, std::vector<float> max = {}) {
        const uint64_t view = buf_.add_block(bytes, target, stride);
        return buf_.add_accessor({view, component, count, type, std::move(min), std::move(max)});
    }
    std::string attributes();
    void primitives(const std::string& attrs);
    void embed_textures();
    std::string texture_ref(int32_t slot) const;
    std::string material_json(const Material& m) const;
    void joint_nodes();
    void skin();
    void animations();

    const Scene& s_;
    const ModelWriteOptions& o_;
    ModelWriteResult result_;
    GlbBuffer buf_;
    bool triangles_ = false, has_animation_ = false, skin_ = false, joints_written_ = false;
    std::vector<std::string> primitives_, nodes_, materials_, textures_, images_, animations_;
    std::string skin_json_;
    // Maps a scene texture to its index in textures_, or to -1 when it was not embedded.
    std::vector<int32_t> texture_map_;
};

// Writes the vertex arrays and returns the attributes object that the primitives share. It reads
// the first position without a test, so the scene must have at least one vertex; run() calls it
// only when there are triangles.
std::string GlbExport::attributes() {
    const size_t V = s_.positions.size();
    const Vec3* p = s_.positions.data();
    // glTF requires bounds on POSITION, so they start at the first vertex and grow over the rest.
    std::vector<float> mn = {p[0].x, p[0].y, p[0].z}, mx = mn;
    for (size_t i = 1; i < V; ++i) {
        mn[0] = std::min(mn[0], p[i].x), mn[1] = std::min(mn[1], p[i].y), mn[2] = std::min(mn[2], p[i].z);
        mx[0] = std::max(mx[0], p[i].x), mx[1] = std::max(mx[1], p[i].y), mx[2] = std::max(mx[2], p[i].z);
    }
    std::string a = "{\"POSITION\":" + std::to_string(block(bytes_of(p, V), 34962, 12, 5126, V, "VEC3", mn, mx));
    // The accessors of a primitive must have equal counts, so an optional array is written only
    // when it has one entry per vertex. An array of another length is left out.
    if (s_.normals.size() == V) {
        const std::vector<Vec3> n = unit_normals(s_.normals);
        a += ",\"NORMAL\":" + std::to_string(block(bytes_of(n.data(), V), 34962, 12, 5126, V, "VEC3"));
    }
    if (s_.uvs.size() == V)
        a += ",\"TEXCOORD_0\":" + std::to_string(block(bytes_of(s_.uvs.data(), V), 34962, 8, 5126, V, "VEC2"));
    if (s_.tangents.size() == V) {
        const std::vector<Vec4> t = unit_tangents(s_.tangents);
        a += ",\"TANGENT\":" + std::to_string(block(bytes_of(t.data(), V), 34962, 16, 5126, V, "VEC4"));
    }
    // The same condition sets skin_ in run(). The two must stay alike, or the mesh would carry
    // joints without a skin, or name a skin without having joints.
    if (o_.skin && !s_.bones.empty() && s_.skin.size() == V) {
        // The vertex's own joint for a vertex left without weight: the first
        // bone of the node that holds it, when that node is bound to bones.
        std::vector<uint16_t> fallback(V, 0);
        for (const SceneNode& n : s_.nodes) {
            if (n.bone_count == 0 || n.first_bone >= s_.bones.size()) continue;
            // The end is added up in 64 bits, so a large first vertex plus count cannot wrap, and
            // it is capped at V to keep the writes inside fallback. Where the ranges of two nodes
            // overlap, the later node wins.
            const uint64_t end = std::min<uint64_t>(uint64_t(n.first_vertex) + n.vertex_count, V);
            for (uint64_t v = n.first_vertex; v < end; ++v) fallback[v] = uint16_t(n.first_bone);
        }
        std::vector<uint16_t> joints(V * 4);
        std::vector<float> weights(V * 4);
        const SkinInfluence* in = s_.skin.data();
        // Each vertex fills four consecutive entries in both arrays, which gives strides of 8
        // bytes for the joints and 16 for the weights.
        for (size_t v = 0; v < V; ++v) clean_influence(in[v], s_.bones.size(), fallback[v], &joints[v * 4], &weights[v * 4]);
        a += ",\"JOINTS_0\":" + std::to_string(block(bytes_of(joints.data(), joints.size()), 34962, 8, 5123, V, "VEC4"));
        a += ",\"WEIGHTS_0\":" +
             std::to_string(block(bytes_of(weights.data(), weights.size()), 34962, 16, 5126, V, "VEC4"));
    }
    return a + "}";
}

// Sorts the triangles into one index list per material and writes each list that is not empty as a
// primitive over the same attributes. Within a list the triangles keep their order in the scene.
void GlbExport::primitives(const std::string& attrs) {
    // Leftover indices that do not make a whole triangle are dropped: 8 indices give N = 6 and T =
    // 2.
    const size_t N = s_.indices.size() / 3 * 3;
    const size_t T = N / 3;
    const size_t M = s_.materials.size();
    const uint32_t* idx = s_.indices.data();
    // Without exactly one material number per triangle everything goes into a single primitive
    // that names no material, which glTF draws with its default material.
    const bool split = s_.triangle_materials.size() == T && M > 0;
    std::vector<std::vector<uint32_t>> buckets(split ? M : 1);
    if (split) {
        const uint32_t* tm = s_.triangle_materials.data();
        std::vector<size_t> counts(M, 0);
        // A number past the last material counts as the last one: with 3 materials, 7 goes to
        // bucket 2. The loop that fills the buckets must clamp in the same way, or the reserved
        // sizes would not match.
        for (size_t t = 0; t < T; ++t) ++counts[std::min<size_t>(tm[t], M - 1)];
        for (size_t m = 0; m < M; ++m) buckets[m].reserve(counts[m] * 3);
        for (size_t t = 0; t < T; ++t) {
            std::vector<uint32_t>& b = buckets[std::min<size_t>(tm[t], M - 1)];
            b.insert(b.end(), idx + t * 3, idx + t * 3 + 3);
        }
    } else {
        buckets[0].assign(idx, idx + N);
    }
    for (size_t m = 0; m < buckets.size(); ++m) {
        const std::vector<uint32_t>& b = buckets[m];
        if (b.empty()) continue;
        const uint64_t acc = block(bytes_of(b.data(), b.size()), 34963, 0, 5125, b.size(), "SCALAR");
        std::string prim = "{\"attributes\":" + attrs + ",\"indices\":" + std::to_string(acc);
        // The bucket number is the material's index because run() writes a material for each one
        // in the scene, including those no triangle uses.
        if (split) prim += ",\"material\":" + std::to_string(m);
        primitives_.push_back(prim + ",\"mode\":4}");
        result_.triangles += b.size() / 3;
    }
}

// Copies each texture with a recognised image type into the buffer and records its new index in
// texture_map_. run() must have sized the map and filled it with -1 before this.
void GlbExport::embed_textures() {
    for (size_t i = 0; i < s_.textures.size(); ++i) {
        const SceneTexture& t = s_.textures[i];
        // Handed to writer_embedded_texture together with the texture, and kept alive until
        // add_block has copied the bytes.
        std::vector<uint8_t> scratch;
        const std::span<const uint8_t> bytes = writer_embedded_texture(t, scratch, result_.textures_left_out);
        const std::string mime = image_mime_type(bytes);
        // The map entry stays -1, so materials leave this texture out. If the second of three
        // textures is skipped here, the map reads 0, -1, 1.
        if (mime.empty()) continue;
        const uint64_t view = buf_.add_block(bytes, 0, 0);
        std::string image = "{\"bufferView\":" + std::to_string(view) + ",\"mimeType\":\"" + mime + "\"";
        if (!t.name.empty()) image += ",\"name\":\"" + json_escape(writer_name(t.name)) + "\"";
        images_.push_back(image + "}");
        // Taken before the push, when the size is still the index that the new texture will get.
        texture_map_[i] = int32_t(textures_.size());
        textures_.push_back("{\"source\":" + std::to_string(images_.size() - 1) + "}");
    }
    result_.textures = textures_.size();
}

// An empty string means that there is nothing to refer to: no slot, a slot out of range, or a
// texture that was not embedded. material_json then leaves the whole key out.
std::string GlbExport::texture_ref(int32_t slot) const {
    if (slot < 0 || size_t(slot) >= texture_map_.size() || texture_map_[size_t(slot)] < 0) return {};
    return "{\"index\":" + std::to_string(texture_map_[size_t(slot)]) + "}";
}

// Writes one material, leaving out keys that have no texture and extensions whose values have no
// effect. texture_map_ must be final by now, because the texture indices are copied into the text.
std::string GlbExport::material_json(const Material& m) const {
    std::string s = "{\"pbrMetallicRoughness\":{\"baseColorFactor\":" +
                    floats({m.base_color_r, m.base_color_g, m.base_color_b, m.base_color_a}) +
                    ",\"metallicFactor\":" + json_float(m.metallic_factor) +
                    ",\"roughnessFactor\":" + json_float(m.roughness_factor);
    if (std::string r = texture_ref(m.base_color_texture); !r.empty()) s += ",\"baseColorTexture\":" + r;
    if (std::string r = texture_ref(m.metallic_roughness_texture); !r.empty()) s += ",\"metallicRoughnessTexture\":" + r;
    s += "}";
    if (std::string r = texture_ref(m.normal_texture); !r.empty()) s += ",\"normalTexture\":" + r;
    if (std::string r = texture_ref(m.occlusion_texture); !r.empty()) s += ",\"occlusionTexture\":" + r;
    if (std::string r = texture_ref(m.emissive_texture); !r.empty()) s += ",\"emissiveTexture\":" + r;
    s += ",\"emissiveFactor\":" + floats({m.emissive_r, m.emissive_g, m.emissive_b});
    // Any other mode writes no key, which glTF reads as opaque. The cutoff has a meaning only for
    // a mask.
    if (m.alpha_mode == 2) s += ",\"alphaMode\":\"BLEND\"";
    if (m.alpha_mode == 1) s += ",\"alphaMode\":\"MASK\",\"alphaCutoff\":" + json_float(m.alpha_cutoff);
    if (m.double_sided) s += ",\"doubleSided\":true";
    std::string ext;
    if (m.transmission_factor > 0)
        add_material_extension(ext, kExtensions[0], "\"transmissionFactor\":" + json_float(m.transmission_factor));
    // 1.5 is the value a reader assumes without the extension.
    if (m.ior != 1.5f) add_material_extension(ext, kExtensions[1], "\"ior\":" + json_float(m.ior));
    if (m.thickness_factor > 0 || finite_bits(m.attenuation_distance)) {
        std::string body = "\"thicknessFactor\":" + json_float(m.thickness_factor);
        // An infinite distance means no attenuation and is the default when the key is missing. It
        // has to be left out, since json_float would write it as 0.
        if (finite_bits(m.attenuation_distance)) body += ",\"attenuationDistance\":" + json_float(m.attenuation_distance);
        body += ",\"attenuationColor\":" + floats({m.attenuation_r, m.attenuation_g, m.attenuation_b});
        if (std::string r = texture_ref(m.thickness_texture); !r.empty()) body += ",\"thicknessTexture\":" + r;
        add_material_extension(ext, kExtensions[2], body);
    }
    if (m.dispersion > 0) add_material_extension(ext, kExtensions[3], "\"dispersion\":" + json_float(m.dispersion));
    if (m.specular_factor != 1 || m.specular_color_r != 1 || m.specular_color_g != 1 || m.specular_color_b != 1)
        add_material_extension(ext, kExtensions[4],
                               "\"specularFactor\":" + json_float(m.specular_factor) + ",\"specularColorFactor\":" +
                                   floats({m.specular_color_r, m.specular_color_g, m.specular_color_b}));
    if (m.clearcoat_factor > 0)
        add_material_extension(ext, kExtensions[5],
                               "\"clearcoatFactor\":" + json_float(m.clearcoat_factor) +
                                   ",\"clearcoatRoughnessFactor\":" + json_float(m.clearcoat_roughness_factor));
    if (m.sheen_color_r > 0 || m.sheen_color_g > 0 || m.sheen_color_b > 0)
        add_material_extension(ext, kExtensions[6],
                               "\"sheenColorFactor\":" + floats({m.sheen_color_r, m.sheen_color_g, m.sheen_color_b}) +
                                   ",\"sheenRoughnessFactor\":" + json_float(m.sheen_roughness_factor));
    if (m.iridescence_factor > 0)
        add_material_extension(ext, kExtensions[7],
                               "\"iridescenceFactor\":" + json_float(m.iridescence_factor) + ",\"iridescenceIor\":" +
                                   json_float(m.iridescence_ior) + ",\"iridescenceThicknessMinimum\":" +
                                   json_float(m.iridescence_thickness_min) + ",\"iridescenceThicknessMaximum\":" +
                                   json_float(m.iridescence_thickness_max));
    if (m.anisotropy_strength > 0)
        add_material_extension(ext, kExtensions[8],
                               "\"anisotropyStrength\":" + json_float(m.anisotropy_strength) +
                                   ",\"anisotropyRotation\":" + json_float(m.anisotropy_rotation));
    if (m.emissive_strength != 1)
        add_material_extension(ext, kExtensions[9], "\"emissiveStrength\":" + json_float(m.emissive_strength));
    if (!ext.empty()) s += ",\"extensions\":{" + ext + "}";
    return s + "}";
}

// Writes bone j as node j, which holds only while nodes_ is empty, so this must run before another
// node is added. skin(), animations() and the root list in run() use bone numbers directly as node
// numbers.
void GlbExport::joint_nodes() {
    const size_t B = s_.bones.size();
    std::vector<std::vector<size_t>> children(B);
    for (size_t j = 0; j < B; ++j) {
        const int32_t p = s_.bones[j].parent;
        // A bone stores its parent while glTF lists children, so the links are turned round here.
        // A parent out of range, or the bone itself, adds no link.
        if (p >= 0 && size_t(p) < B && size_t(p) != j) children[size_t(p)].push_back(j);
    }
    for (size_t j = 0; j < B; ++j) {
        const Bone& b = s_.bones[j];
        std::string n = "{";
        if (!b.name.empty()) n += "\"name\":\"" + json_escape(writer_name(b.name)) + "\",";
        const BonePose& r = b.rest;
        n += "\"translation\":" + floats({r.translation.x, r.translation.y, r.translation.z}) +
             ",\"rotation\":" + floats({r.rotation.x, r.rotation.y, r.rotation.z, r.rotation.w}) +
             ",\"scale\":" + floats({r.scale.x, r.scale.y, r.scale.z});
        if (!children[j].empty()) {
            n += ",\"children\":[";
            for (size_t c = 0; c < children[j].size(); ++c) n += (c ? "," : "") + std::to_string(children[j][c]);
            n += "]";
        }
        nodes_.push_back(n + "}");
    }
    result_.joints = B;
    joints_written_ = true;
}

// Matrix j belongs to entry j of the joint list, and that list is simply 0 to B - 1. The numbers
// in JOINTS_0 index this list, so they can stay plain bone numbers.
void GlbExport::skin() {
    const size_t B = s_.bones.size();
    std::vector<float> m(B * 16);
    // 64 bytes are the 16 floats of one matrix, copied in the order the scene holds them.
    for (size_t j = 0; j < B; ++j) std::memcpy(&m[j * 16], s_.bones[j].inverse_bind.m, 64);
    const uint64_t acc = block(bytes_of(m.data(), m.size()), 0, 0, 5126, B, "MAT4");
    skin_json_ = "{\"inverseBindMatrices\":" + std::to_string(acc) + ",\"joints\":[";
    for (size_t j = 0; j < B; ++j) skin_json_ += (j ? "," : "") + std::to_string(j);
    skin_json_ += "]}";
}

void GlbExport::animations() {
    const size_t B = s_.bones.size();
    for (const AnimClip& clip : s_.clips) {
        const uint64_t F = clip.frame_count;
        const uint64_t C = clip_bone_count(s_, clip);
        // A clip without frames or bones, or with fewer stored poses than bones times frames, is
        // passed over, so result_.animations can be lower than the number of clips.
        if (F == 0 || C == 0 || uint64_t(clip.poses.size()) < C * F) continue;
        // The poses are computed frame by frame but written joint by joint, so the clip is held in
        // full first. The loops below read poses[f] up to the last bone, so pose_at_frame must
        // leave an entry for each one.
        std::vector<std::vector<BonePose>> poses(static_cast<size_t>(F));
        for (uint32_t f = 0; f < F; ++f) pose_at_frame(s_, clip, f, poses[f]);
        // The first frame lies at 0 and the last at the clip's duration, so 31 frames over 1
        // second are 1/30 second apart. A single frame would divide by zero and gets time 0
        // instead.
        const float step = F >= 2 ? clip.duration / float(F - 1) : 0.0f;
        std::vector<float> times(static_cast<size_t>(F));
        for (uint64_t f = 0; f < F; ++f) times[f] = float(f) * step;
        // The channels of a clip share this one time accessor, whose bounds glTF requires; the
        // times rise from the front, so its ends are the bounds.
        const uint64_t input =
            block(bytes_of(times.data(), times.size()), 0, 0, 5126, F, "SCALAR", {times.front()}, {times.back()});
        std::vector<std::string> samplers, channels;
        // Scratch space for one channel at a time, sized for the widest, the rotation. Translation
        // and scale use just the first F * 3 floats.
        std::vector<float> values(size_t(F) * 4);
        // Writes out whatever values holds now, so it must be filled for this joint and path
        // before the call. The data is copied, which lets the next channel reuse the vector.
        auto channel = [&](size_t joint, size_t width, const char* type, const char* path) {
            const uint64_t out = block(bytes_of(values.data(), size_t(F) * width), 0, 0, 5126, F, type);
            samplers.push_back("{\"input\":" + std::to_string(input) + ",\"output\":" + std::to_string(out) +
                               ",\"interpolation\":\"LINEAR\"}");
            channels.push_back("{\"sampler\":" + std::to_string(samplers.size() - 1) + ",\"target\":{\"node\":" +
                               std::to_string(joint) + ",\"path\":\"" + path + "\"}}");
        };
        for (size_t j = 0; j < B; ++j) {
            for (size_t f = 0; f < F; ++f) {
                const Vec3& t = poses[f][j].translation;
                values[f * 3] = t.x, values[f * 3 + 1] = t.y, values[f * 3 + 2] = t.z;
            }
            channel(j, 3, "VEC3", "translation");
            for (size_t f = 0; f < F; ++f) {
                const Vec4& q = poses[f][j].rotation;
                values[f * 4] = q.x, values[f * 4 + 1] = q.y, values[f * 4 + 2] = q.z, values[f * 4 + 3] = q.w;
            }
            channel(j, 4, "VEC4", "rotation");
            for (size_t f = 0; f < F; ++f) {
                const Vec3& s = poses[f][j].scale;
                values[f * 3] = s.x, values[f * 3 + 1] = s.y, values[f * 3 + 2] = s.z;
            }
            channel(j, 3, "VEC3", "scale");
        }
        std::string a = "{";
        if (!clip.name.empty()) a += "\"name\":\"" + json_escape(writer_name(clip.name)) + "\",";
        animations_.push_back(a + "\"samplers\":[" + join(samplers) + "],\"channels\":[" + join(channels) + "]}");
    }
    result_.animations = animations_.size();
}

// Checks the scene, writes the parts in the order their indices depend on, and joins them into the
// file. A refusal is returned as a fresh result that carries just the error, so nothing of a
// half-built document gets out.
ModelWriteResult GlbExport::run() {
    triangles_ = !s_.positions.empty() && s_.indices.size() >= 3;
    has_animation_ = o_.animations && !s_.clips.empty() && !s_.bones.empty();
    if (!triangles_ && !has_animation_) {
        ModelWriteResult refused;
        refused.error = "the scene has no triangles and no animation, so there is nothing to write";
        return refused;
    }
    // Indices past the vertices would make every reader refuse the file.
    if (triangles_) {
        const size_t V = s_.positions.size();
        for (uint32_t i : s_.indices)
            if (i >= V) {
                ModelWriteResult refused;
                refused.error = "a triangle names a vertex the scene does not have";
                return refused;
            }
        // The argument is evaluated first, so the vertex accessors come before those of the
        // indices.
        primitives(attributes());
    }
    // Done even when no texture is embedded, so that texture_ref finds -1 and the materials name
    // no texture.
    texture_map_.assign(s_.textures.size(), -1);
    if (triangles_ && !s_.materials.empty()) {
        // Must come before the materials, which look up their texture indices in the map this
        // fills.
        if (o_.textures && !s_.textures.empty()) embed_textures();
        for (const Material& m : s_.materials) materials_.push_back(material_json(m));
        result_.materials = materials_.size();
    }
    skin_ = o_.skin && !s_.bones.empty() && s_.skin.size() == s_.positions.size();
    // An animation needs the joints as targets even when the mesh has no skin.
    if (!s_.bones.empty() && (skin_ || has_animation_)) joint_nodes();
    if (skin_) skin();
    int64_t mesh_node = -1;
    if (!primitives_.empty()) {
        // The mesh comes after the joints, so that they keep their bone numbers: with 20 joints
        // written it is node 20, without joints node 0.
        mesh_node = int64_t(nodes_.size());
        nodes_.push_back(skin_ ? "{\"mesh\":0,\"skin\":0}" : "{\"mesh\":0}");
    }
    if (has_animation_ && joints_written_) animations();

    std::vector<std::string> roots;
    if (joints_written_)
        for (size_t j = 0; j < s_.bones.size(); ++j)
            if (s_.bones[j].parent < 0) roots.push_back(std::to_string(j));
    if (mesh_node >= 0) roots.push_back(std::to_string(mesh_node));
    // glTF has Y up. The extra node turns the scene by -90 degrees about X, which takes +Z to +Y,
    // and becomes the single root over the joints and the mesh. It is added last so that the
    // indices already in use do not shift.
    if (s_.z_up == 1 && !roots.empty()) {
        nodes_.push_back("{\"name\":\"Z up\",\"rotation\":[-0.7071068,0,0,0.7071068],\"children\":[" + join(roots) +
                         "]}");
        roots = {std::to_string(nodes_.size() - 1)};
    }

    std::string json = "{\"asset\":{\"version\":\"2.0\",\"generator\":\"" +
                       json_escape(writer_name(o_.generator) + " " + std::string(wire::version())) + "\"}";
    json += ",\"scene\":0,\"scenes\":[{\"nodes\":[" + join(roots) + "]}]";
    json += ",\"nodes\":[" + join(nodes_) + "]";
    if (!primitives_.empty()) json += ",\"meshes\":[{\"primitives\":[" + join(primitives_) + "]}]";
    if (skin_) json += ",\"skins\":[" + skin_json_ + "]";
    if (!materials_.empty()) {
        json += ",\"materials\":[" + join(materials_) + "]";
        // glTF wants each extension in use listed once. Searching the text is reliable because the
        // material JSON holds only fixed keys and numbers, with no names from the scene that could
        // match by chance.
        std::vector<std::string> used;
        for (const char* e : kExtensions)
            for (const std::string& m : materials_)
                if (m.find(e) != std::string::npos) {
                    used.push_back("\"" + std::string(e) + "\"");
                    break;
                }
        if (!used.empty()) json += ",\"extensionsUsed\":[" + join(used) + "]";
    }
    if (!textures_.empty()) json += ",\"textures\":[" + join(textures_) + "],\"images\":[" + join(images_) + "]";
    if (!animations_.empty()) json += ",\"animations\":[" + join(animations_) + "]";
    json += ",\"accessors\":" + buf_.accessors_json() + ",\"bufferViews\":" + buf_.views_json();
    // The length without the padding that assemble_glb may add at the end; a GLB data chunk may be
    // up to 3 bytes longer than its buffer.
    json += ",\"buffers\":[{\"byteLength\":" + std::to_string(buf_.data().size()) + "}]}";

    // The header's and the chunks' lengths are 32-bit: a file of 4 GiB or
    // more cannot be described, and wrapped lengths would make it unreadable.
    if (glb_file_length(json.size(), buf_.data().size()) > 0xFFFFFFFFull) {
        ModelWriteResult refused;
        refused.error = "the file would be 4 GiB or larger, more than the 32-bit lengths of a GLB can describe";
        return refused;
    }
    result_.bytes = assemble_glb(json, buf_.data());
    // A member is not moved on return by itself, so without the move the whole file would be
    // copied.
    return std::move(result_);
}

}  // namespace

// The exporter reads the scene handed to the lambda, not the one passed in here, and a new
// GlbExport is made for each call because its lists are never cleared.
ModelWriteResult write_glb(const Scene& scene, const ModelWriteOptions& options) {
    return write_with_baked_nodes(scene, [&](const Scene& s) { return GlbExport(s, options).run(); });
}

}  // namespace tarnwick
