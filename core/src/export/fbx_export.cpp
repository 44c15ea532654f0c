// The binary FBX 7400 document of a Scene: header, FBXHeaderExtension,
// GlobalSettings, Documents, References, Definitions, Objects (geometry and
// mesh model, limb nodes, phong materials, embedded videos and textures,
// skin, clusters and bind pose, animation stacks with curve nodes and
// curves), Connections, Takes and the footer. Lengths are centimetres.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "export/baked_scene.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/export/fbx_writer.h"
#include "tarnwick/export/model_writers.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/texture/texture_prepare.h"
#include "tarnwick/wire/text.h"

namespace tarnwick {

namespace {

// FBX time ticks in one second. Common frame rates divide it evenly: a frame of 1/30 s is
// 1,539,538,600 ticks.
constexpr int64_t kKtimePerSecond = 46186158000;
// Scale from scene lengths to centimetres. It belongs on positions and translations only; normals,
// rotations and scales are written without it.
constexpr double kCm = 100.0;
// The split maps are decoded from pictures at most this large, judged from
// the header before any pixel is decoded.
constexpr uint64_t kSplitSideLimit = 16384;
// The product is limited as well as the sides: 16384x4096 is exactly 67,108,864 pixels and passes,
// 16384x8192 is refused although both sides are allowed.
constexpr uint64_t kSplitPixelLimit = 64ull << 20;

// One row of the Connections section. Without `property` it ties object to object ("OO"); with it
// the child drives the parent's property called `name` ("OP"). A parent of 0 is the scene root.
struct Connection {
    bool property = false;
    int64_t child = 0, parent = 0;
    std::string name;
};

// One picture to embed. Its bytes are either `content`, a view into the scene or into `reread_`,
// or `owned`, a PNG made by this writer; write_textures() prefers `owned` when it is not empty.
// `source` stays -1 for the made ones.
struct TextureRecord {
    int32_t source = -1;
    std::string file_name;
    std::span<const uint8_t> content;
    std::vector<uint8_t> owned;
    int64_t texture_id = 0, video_id = 0;
};

// A clip sampled for writing: poses[frame][bone], with one tick time per frame. The moves_ arrays
// hold a 0 or 1 per bone, and `curve_nodes` is their sum. Definitions announces that sum before
// write_animation() writes the nodes, so both must follow the same flags.
struct ClipRecord {
    const AnimClip* clip = nullptr;
    std::vector<std::vector<BonePose>> poses;
    std::vector<int64_t> times;
    std::vector<uint8_t> moves_t, moves_r, moves_s;
    uint64_t curve_nodes = 0;
};

// Drops the directory, with either kind of slash, and the last extension: "maps\wall.diffuse.png"
// becomes "wall.diffuse". A dot in first place is no extension, so ".png" stays whole.
std::string file_stem(std::string_view name) {
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

// Judges by the bytes, not by the texture's name. An empty answer means neither PNG nor JPEG, and
// collect_texture() then records nothing.
std::string image_extension_of(std::span<const uint8_t> bytes) {
    const std::string mime = image_mime_type(bytes);
    return mime == "image/png" ? ".png" : mime == "image/jpeg" ? ".jpg" : "";
}

// Only elements 12 to 14, the translation, are lengths and get the centimetre factor; the rotation
// and scale part is copied as it is.
std::vector<double> fbx_matrix(const Mat4& m) {
    std::vector<double> out(16);
    for (int i = 0; i < 16; ++i) out[i] = m.m[i];
    out[12] *= kCm, out[13] *= kCm, out[14] *= kCm;
    return out;
}

int64_t round_half_away(double v) { return int64_t(std::llround(v)); }

// Builds one document per object; run() is called once. It first decides what will be written,
// hands out ids and gathers textures, clips and rest matrices, and then writes the sections in
// file order. The write_ methods append to `connections_` as they go, which is why the Connections
// section follows Objects. The scene and the options are held by reference and must outlive the
// object.
class FbxExport {
public:
    FbxExport(const Scene& scene, const ModelWriteOptions& options) : s_(scene), o_(options) {}
    ModelWriteResult run();

private:
    int64_t next_id() { return id_++; }
    void connect_oo(int64_t child, int64_t parent) { connections_.push_back({false, child, parent, {}}); }
    void connect_op(int64_t child, int64_t parent, std::string name) {
        connections_.push_back({true, child, parent, std::move(name)});
    }
    // Used for the limb node and for its cluster, so the two carry the same name. An unnamed bone
    // at index 3 becomes "Bone 3".
    std::string bone_name(size_t b) const {
        const std::string& n = s_.bones[b].name;
        return n.empty() ? "Bone " + std::to_string(b) : writer_name(n);
    }

    void collect_texture(int32_t index);
    void split_metallic_roughness(size_t material);
    int32_t add_split_map(const std::vector<uint8_t>& grey, uint32_t w, uint32_t h, std::string_view stem,
                          std::string_view suffix);
    std::string unique_name(const std::string& stem, const std::string& ext);
    void prepare_clips();
    void prepare_rest_matrices();

    void write_header_sections();
    void write_definitions();
    void write_geometry();
    void write_mesh_model();
    // The five properties of a mesh or limb Model: inheritance, attribute
    // index and the local translation (cm), rotation (degrees) and scale.
    void model_properties(std::array<double, 3> t, std::array<double, 3> r, std::array<double, 3> s);
    void write_bones();
    void write_materials();
    void write_textures();
    void write_skin();
    void write_animation();
    void write_curve_node(const char* channel, const char* property, int64_t layer, int64_t model,
                          const std::vector<float>& triples, const std::vector<int64_t>& times);
    void write_connections();
    void write_footer();

    const Scene& s_;
    const ModelWriteOptions& o_;
    FbxWriter w_;
    // Ids only count up, so no two objects share one, and they stay clear of 0, which stands for
    // the scene root.
    int64_t id_ = 1000000;
    bool mesh_ = false, animation_ = false, skin_ = false;
    // Vertices, indices and bones to write. B_ is 0 when neither skin nor animation is written,
    // which turns the bone loops into no-ops.
    size_t V_ = 0, N_ = 0, B_ = 0;
    int64_t geometry_id_ = 0, mesh_model_id_ = 0, skin_id_ = 0, pose_id_ = 0;
    std::vector<int64_t> bone_model_, bone_attr_, material_id_, cluster_id_;
    std::vector<TextureRecord> records_;
    // From scene texture index to index in `records_`, or -1 while the texture has no record.
    std::vector<int32_t> texture_map_;
    // For each material, the `records_` indices of its roughness and metallic maps, in that order;
    // -1 where there is none.
    std::vector<std::pair<int32_t, int32_t>> split_;
    // Split maps already made, keyed by the bit patterns of the metallic and roughness factors and
    // the texture index.
    std::map<std::tuple<uint32_t, uint32_t, int32_t>, std::pair<int32_t, int32_t>> split_cache_;
    std::set<std::string> names_;
    // Keeps alive the texture bytes that records view through `content`. When the outer vector
    // grows, the inner ones are moved and keep their heap buffers, so those views stay valid.
    std::vector<std::vector<uint8_t>> reread_;
    std::unique_ptr<ImageDecoderRegistry> decoders_;
    std::vector<std::string> left_out_;  // textures that could not be embedded
    std::vector<ClipRecord> clips_;
    std::vector<Mat4> rest_global_;
    std::vector<Connection> connections_;
};

// The first "wall.png" keeps its name; later ones become "wall_2.png", "wall_3.png" and so on.
// Embedded and generated pictures share `names_`, so their file names cannot clash.
std::string FbxExport::unique_name(const std::string& stem, const std::string& ext) {
    std::string name = stem + ext;
    for (uint64_t n = 2; names_.count(name); ++n) name = stem + "_" + std::to_string(n) + ext;
    names_.insert(name);
    return name;
}

void FbxExport::collect_texture(int32_t index) {
    // Rejects "no texture" (-1), indices outside the scene and textures that already have a
    // record, so materials sharing a picture share one record.
    if (index < 0 || size_t(index) >= s_.textures.size() || texture_map_[size_t(index)] >= 0) return;
    const SceneTexture& t = s_.textures[size_t(index)];
    std::vector<uint8_t> scratch;
    std::span<const uint8_t> bytes = writer_embedded_texture(t, scratch, left_out_);
    const std::string ext = image_extension_of(bytes);
    if (ext.empty()) return;
    // A filled `scratch` backs the bytes and would die with this call. It is moved into `reread_`
    // and the view taken again from there.
    if (!scratch.empty()) {
        reread_.push_back(std::move(scratch));
        bytes = reread_.back();
    }
    // Room is left for a "_N" and the extension after the stem.
    std::string stem = writer_name(file_stem(t.name), kWriterNameLimit - 32);
    if (stem.empty()) stem = "texture";
    TextureRecord r;
    r.source = index;
    r.file_name = unique_name(stem, ext);
    r.content = bytes;
    r.texture_id = next_id();
    r.video_id = next_id();
    texture_map_[size_t(index)] = int32_t(records_.size());
    records_.push_back(std::move(r));
}

// Encodes three-channel pixels as PNG and records them as a picture of the writer's own. Returns
// the index in `records_`, or -1 when the encoder gives nothing; in that case no name or id is
// used up.
int32_t FbxExport::add_split_map(const std::vector<uint8_t>& grey, uint32_t w, uint32_t h, std::string_view stem,
                                 std::string_view suffix) {
    std::vector<uint8_t> png = encode_png_channels(grey, w, h, 3);
    if (png.empty()) return -1;
    TextureRecord r;
    r.file_name = unique_name(std::string(stem) + std::string(suffix), ".png");
    r.owned = std::move(png);
    r.texture_id = next_id();
    r.video_id = next_id();
    records_.push_back(std::move(r));
    return int32_t(records_.size() - 1);
}

// Splits the combined picture into two grey ones, roughness from green and metallic from blue,
// with the material's factors multiplied in. Each early return before the cache lookup succeeds
// leaves split_[mi] at {-1, -1}, and the material is then written from its factors alone.
void FbxExport::split_metallic_roughness(size_t mi) {
    const Material& m = s_.materials[mi];
    const int32_t index = m.metallic_roughness_texture;
    if (index < 0 || size_t(index) >= s_.textures.size()) return;
    uint32_t mbits, rbits;
    // The key uses the factors' bits, not their values: a NaN compared as a float would break the
    // ordering that std::map depends on.
    std::memcpy(&mbits, &m.metallic_factor, 4);
    std::memcpy(&rbits, &m.roughness_factor, 4);
    const auto key = std::make_tuple(mbits, rbits, index);
    if (auto it = split_cache_.find(key); it != split_cache_.end()) {
        split_[mi] = it->second;
        return;
    }
    const SceneTexture& t = s_.textures[size_t(index)];
    // Declared outside the branch because `texels` may point into it until the pixel loop ends.
    // The scene is const, so decoding goes into this copy.
    SceneTexture copy;
    const uint8_t* texels = nullptr;
    uint64_t W = 0, H = 0, have = 0;
    if (!t.texels.empty()) {
        texels = t.texels.data(), W = t.decoded_width, H = t.decoded_height, have = t.texels.size();
    } else {
        std::vector<uint8_t> scratch;
        std::span<const uint8_t> bytes = writer_texture_bytes(t, scratch);
        if (bytes.empty()) return;
        if (!decoders_) {
            decoders_ = std::make_unique<ImageDecoderRegistry>();
            register_default_image_decoders(*decoders_);
        }
        // Sized from its header first: a picture past these sides is refused
        // before a pixel of it is decoded.
        Result<ImageInfo> info = decoders_->probe_header(bytes);
        if (!info.ok() || info->width == 0 || info->height == 0 || info->width > kSplitSideLimit ||
            info->height > kSplitSideLimit || uint64_t(info->width) * info->height > kSplitPixelLimit)
            return;
        copy.name = t.name;
        // `scratch` ends with this block, so the encoded bytes are copied into the slot that will
        // be decoded.
        copy.source = SharedVec<uint8_t>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        std::string error;
        if (!decode_texels_checked(decoders_.get(), copy, 8192, error, 67108864, nullptr, nullptr, false)) return;
        texels = copy.texels.data(), W = copy.decoded_width, H = copy.decoded_height, have = copy.texels.size();
    }
    // The loop reads four bytes per pixel, so a buffer shorter than W * H * 4 must not reach it.
    if (W * H == 0 || have < W * H * 4) return;
    // With factors held to 0-1 a product stays within 0-255 and fits the byte it is cast to.
    const float rf = std::clamp(m.roughness_factor, 0.0f, 1.0f);
    const float mf = std::clamp(m.metallic_factor, 0.0f, 1.0f);
    std::vector<uint8_t> rough(size_t(W * H * 3)), metal(size_t(W * H * 3));
    for (uint64_t i = 0; i < W * H; ++i) {
        // Green 200 with a roughness factor of 0.5 gives 100, which memset repeats over the three
        // channels of the output pixel.
        const uint8_t r = uint8_t(std::lround(texels[i * 4 + 1] * rf));
        const uint8_t k = uint8_t(std::lround(texels[i * 4 + 2] * mf));
        std::memset(&rough[size_t(i * 3)], r, 3);
        std::memset(&metal[size_t(i * 3)], k, 3);
    }
    std::string stem = writer_name(file_stem(t.name), kWriterNameLimit - 32);
    if (stem.empty()) stem = "material";
    const int32_t a = add_split_map(rough, uint32_t(W), uint32_t(H), stem, "_roughness");
    const int32_t b = add_split_map(metal, uint32_t(W), uint32_t(H), stem, "_metallic");
    split_[mi] = {a, b};
    // A later material with the same texture and factors takes these two records instead of
    // encoding the pictures again. Either index may be -1 on its own.
    split_cache_[key] = {a, b};
}

// Samples the usable clips at their own frames and notes which channels of each bone leave the
// rest pose. It needs B_ and must run before any section is written, since GlobalSettings and
// Definitions depend on the result.
void FbxExport::prepare_clips() {
    for (const AnimClip& clip : s_.clips) {
        const uint64_t F = clip.frame_count;
        const uint64_t C = clip_bone_count(s_, clip);
        // A clip without frames or bones, or with fewer poses than bones times frames, is left
        // out: 20 bones over 30 frames need 600. Clips that remain have at least one time, so
        // `times.back()` is valid later.
        if (F == 0 || C == 0 || uint64_t(clip.poses.size()) < C * F) continue;
        ClipRecord r;
        r.clip = &clip;
        r.poses.resize(size_t(F));
        for (uint32_t f = 0; f < F; ++f) pose_at_frame(s_, clip, f, r.poses[f]);
        // The first key sits at 0 and the last at the duration, so 31 frames over one second are
        // 1/30 s apart. A single frame gets step 0, which avoids dividing by zero.
        const double step = F >= 2 ? double(clip.duration) / double(F - 1) : 0.0;
        r.times.resize(size_t(F));
        // Each time is computed from the frame number, not by adding rounded steps, so rounding
        // errors do not pile up along the clip.
        for (uint64_t f = 0; f < F; ++f) r.times[f] = round_half_away(double(f) * step * double(kKtimePerSecond));
        // A channel that stays at rest throughout gets no curves; the bone's Model node already
        // holds its rest value.
        r.moves_t.assign(B_, 0), r.moves_r.assign(B_, 0), r.moves_s.assign(B_, 0);
        for (size_t b = 0; b < B_; ++b) {
            const BonePose& rest = s_.bones[b].rest;
            for (const std::vector<BonePose>& pose : r.poses) {
                const BonePose& p = pose[b];
                auto differs = [](const Vec3& a, const Vec3& c) {
                    return std::abs(a.x - c.x) > 1e-6f || std::abs(a.y - c.y) > 1e-6f || std::abs(a.z - c.z) > 1e-6f;
                };
                if (differs(p.translation, rest.translation)) r.moves_t[b] = 1;
                if (differs(p.scale, rest.scale)) r.moves_s[b] = 1;
                const float dot = p.rotation.x * rest.rotation.x + p.rotation.y * rest.rotation.y +
                                  p.rotation.z * rest.rotation.z + p.rotation.w * rest.rotation.w;
                // q and -q are the same rotation, hence the absolute value. For unit quaternions
                // the limit is a turn of about 0.06 degrees. The negated test makes a NaN count as
                // movement.
                if (!(std::abs(dot) >= 0.9999999f)) r.moves_r[b] = 1;
            }
            r.curve_nodes += r.moves_t[b] + r.moves_r[b] + r.moves_s[b];
        }
        clips_.push_back(std::move(r));
    }
}

// Computes each bone's global rest matrix for the bind pose as parent global times local.
void FbxExport::prepare_rest_matrices() {
    rest_global_.resize(B_);
    for (size_t b = 0; b < B_; ++b) {
        const BonePose& r = s_.bones[b].rest;
        const Mat4 local = mat4_from_trs(r.translation, r.rotation, r.scale);
        const int32_t p = s_.bones[b].parent;
        // Only a parent with a lower index has its global matrix ready at this point; for any
        // other value the local matrix is used as the global one.
        rest_global_[b] = p >= 0 && size_t(p) < b ? mat4_mul(rest_global_[size_t(p)], local) : local;
    }
}

// Validates, fixes what will be written, hands out ids, prepares the data and only then writes.
// Ids come first because connections and the pose name objects by id, and counts come before
// writing because Definitions precedes the objects it counts. On an error `result.bytes` is not
// filled.
ModelWriteResult FbxExport::run() {
    ModelWriteResult result;
    V_ = s_.positions.size();
    N_ = s_.indices.size();
    mesh_ = V_ > 0 && N_ >= 3;
    if (mesh_) {
        const uint32_t* idx = s_.indices.data();
        // write_geometry() looks up normals by these indices without a further check, so one index
        // out of range ends the export here.
        for (size_t i = 0; i < N_; ++i)
            if (idx[i] >= V_) {
                result.error = "a triangle names a vertex the scene does not have";
                return result;
            }
    }
    // This needs clips and bones to exist, not to be usable: prepare_clips() may drop them all,
    // and the bones are then written without any animation stack.
    animation_ = o_.animations && !s_.clips.empty() && !s_.bones.empty();
    if (!mesh_ && !animation_) {
        result.error = "the scene has no triangles and no animation, so there is nothing to write";
        return result;
    }
    // The skin needs exactly one influence record per vertex; otherwise the mesh is written
    // unskinned.
    skin_ = mesh_ && o_.skin && !s_.bones.empty() && s_.skin.size() == V_;
    B_ = !s_.bones.empty() && (skin_ || animation_) ? s_.bones.size() : 0;

    if (mesh_) geometry_id_ = next_id(), mesh_model_id_ = next_id();
    // Two ids per bone, one for its Model and one for its NodeAttribute. Having them all now lets
    // write_bones() connect a bone to a parent that is written later.
    for (size_t b = 0; b < B_; ++b) bone_model_.push_back(next_id()), bone_attr_.push_back(next_id());
    if (mesh_)
        for (size_t i = 0; i < s_.materials.size(); ++i) material_id_.push_back(next_id());
    // Filled even when textures are off, because write_materials() indexes both tables without
    // asking.
    split_.assign(s_.materials.size(), {-1, -1});
    texture_map_.assign(s_.textures.size(), -1);
    if (mesh_ && o_.textures) {
        for (const Material& m : s_.materials) {
            collect_texture(m.base_color_texture);
            collect_texture(m.normal_texture);
            collect_texture(m.emissive_texture);
        }
        // Runs after the scene's own pictures are recorded, so those get first claim on the file
        // names.
        for (size_t i = 0; i < s_.materials.size(); ++i) split_metallic_roughness(i);
    }
    if (skin_) {
        skin_id_ = next_id();
        for (size_t b = 0; b < B_; ++b) cluster_id_.push_back(next_id());
        pose_id_ = next_id();
    }
    if (animation_ && B_ > 0) prepare_clips();
    if (B_ > 0) prepare_rest_matrices();

    // A first size from the counts, leaving pictures and animation out: 1,000 vertices and 3,000
    // indices reserve 96,000 + 60,000 + 4,096 = 160,096 bytes.
    w_.reserve(uint64_t(V_) * 96 + uint64_t(N_) * 20 + 4096);
    static const char magic[] = "Kaydara FBX Binary  ";
    // Twenty characters, the two trailing spaces included and the literal's terminator not. With
    // the three bytes and the version that follow, the header is 27 bytes long.
    w_.put_bytes({reinterpret_cast<const uint8_t*>(magic), 20});
    w_.put_bytes(std::array<uint8_t, 3>{0x00, 0x1A, 0x00});
    w_.put_u32(7400);
    write_header_sections();
    write_definitions();
    w_.node("Objects", [&] {
        if (mesh_) {
            write_geometry();
            write_mesh_model();
        }
        write_bones();
        if (mesh_) write_materials();
        write_textures();
        if (skin_) write_skin();
        write_animation();
    });
    // Must come after Objects, whose writers fill `connections_`; a connection added later would
    // be missing from the file.
    write_connections();
    w_.node("Takes", [&] { w_.node_string("Current", {}); });
    write_footer();
    // Tested once, after the footer. The sections are written without asking, and an overfull
    // document is dropped whole instead of being returned in part.
    if (w_.full()) {
        result.error = "the file is larger than a 32-bit FBX record can address";
        return result;
    }
    result.bytes = w_.take();
    result.triangles = mesh_ ? N_ / 3 : 0;
    result.materials = material_id_.size();
    result.textures = records_.size();
    result.textures_left_out = std::move(left_out_);
    result.joints = B_;
    result.animations = clips_.size();
    return result;
}

void FbxExport::write_header_sections() {
    w_.node("FBXHeaderExtension", [&] {
        w_.node_i32("FBXHeaderVersion", 1003);
        w_.node_i32("FBXVersion", 7400);
        w_.node_string("Creator", writer_name(o_.generator) + " " + std::string(wire::version()));
    });
    int64_t stop = 0;
    // The time span ends at the latest last key of any clip; without clips it stays 0.
    for (const ClipRecord& c : clips_) stop = std::max(stop, c.times.back());
    // Axes are numbered 0 = X, 1 = Y, 2 = Z. The vertices are not turned for a Z-up scene; these
    // rows tell the reader instead: up is +Z and front is -Y, against +Y and +Z otherwise.
    const bool z = s_.z_up == 1;
    w_.node("GlobalSettings", [&] {
        w_.node_i32("Version", 1000);
        w_.node("Properties70", [&] {
            w_.p_int("UpAxis", "int", "Integer", z ? 2 : 1);
            w_.p_int("UpAxisSign", "int", "Integer", 1);
            w_.p_int("FrontAxis", "int", "Integer", z ? 1 : 2);
            w_.p_int("FrontAxisSign", "int", "Integer", z ? -1 : 1);
            w_.p_int("CoordAxis", "int", "Integer", 0);
            w_.p_int("CoordAxisSign", "int", "Integer", 1);
            w_.p_int("OriginalUpAxis", "int", "Integer", -1);
            w_.p_int("OriginalUpAxisSign", "int", "Integer", 1);
            // FBX counts this factor in centimetres, so 1.0 matches lengths already multiplied by
            // kCm. Changing one without the other would resize the model.
            w_.p_numbers("UnitScaleFactor", "double", "Number", {}, {1.0});
            w_.p_numbers("OriginalUnitScaleFactor", "double", "Number", {}, {1.0});
            w_.p_numbers("AmbientColor", "ColorRGB", "Color", {}, {0, 0, 0});
            w_.p_string("DefaultCamera", "KString", {}, "Producer Perspective");
            w_.p_int("TimeMode", "enum", {}, 6);
            w_.p_ktime("TimeSpanStart", 0);
            // p_ktime fixes the type and label of the two time rows.
            w_.p_ktime("TimeSpanStop", stop);
            w_.p_numbers("CustomFrameRate", "double", "Number", {}, {-1.0});
        });
    });
    w_.node("Documents", [&] {
        w_.node_i32("Count", 1);
        w_.node("Document", [&] {
            w_.add_i64(next_id());
            w_.add_string("Scene");
            w_.add_string("Scene");
            w_.node("Properties70", [&] {
                w_.p_string("SourceObject", "object", {}, {});
                w_.p_string("ActiveAnimStackName", "KString", {},
                            clips_.empty() ? std::string() : writer_name(clips_.front().clip->name));
            });
            w_.node_i64("RootNode", 0);
        });
    });
    w_.node("References", [] {});
}

// Announces how many objects of each type follow. The rows must agree with what the write_ methods
// emit: the Deformer row is one skin plus one cluster per bone, and a curve node has three curves.
// A new object type in Objects needs a row here.
void FbxExport::write_definitions() {
    uint64_t curve_nodes = 0;
    for (const ClipRecord& c : clips_) curve_nodes += c.curve_nodes;
    const std::pair<const char*, uint64_t> rows[] = {
        {"Geometry", mesh_ ? 1 : 0},
        {"Model", B_ + (mesh_ ? 1 : 0)},
        {"NodeAttribute", B_},
        {"Material", material_id_.size()},
        {"Texture", records_.size()},
        {"Video", records_.size()},
        {"Deformer", skin_ ? B_ + 1 : 0},
        {"Pose", skin_ ? 1 : 0},
        {"AnimationStack", clips_.size()},
        {"AnimationLayer", clips_.size()},
        {"AnimationCurveNode", curve_nodes},
        {"AnimationCurve", curve_nodes * 3},
    };
    // Starts at 1 for GlobalSettings, which has no row. A skinned mesh with two bones, one
    // material and no pictures or clips counts 1 + 3 + 2 + 1 + 3 + 1, plus this one, which is 12.
    uint64_t total = 1;
    for (const auto& r : rows) total += r.second;
    w_.node("Definitions", [&] {
        w_.node_i32("Version", 100);
        // The count is kept in 64 bits and limited here, so the cast to int32_t cannot turn it
        // negative.
        w_.node_i32("Count", int32_t(std::min<uint64_t>(total, INT32_MAX)));
        w_.node("ObjectType", [&] {
            w_.add_string("GlobalSettings");
            w_.node_i32("Count", 1);
        });
        for (const auto& r : rows) {
            if (r.second == 0) continue;
            w_.node("ObjectType", [&] {
                w_.add_string(r.first);
                w_.node_i32("Count", int32_t(std::min<uint64_t>(r.second, INT32_MAX)));
            });
        }
    });
}

// Writes positions and UVs once per vertex with indices into them, but normals once per triangle
// corner. `elements` collects the layer elements actually written, so that the closing Layer node
// lists no absent one.
void FbxExport::write_geometry() {
    const Vec3* pos = s_.positions.data();
    const uint32_t* idx = s_.indices.data();
    std::vector<std::string_view> elements;
    w_.node("Geometry", [&] {
        w_.add_i64(geometry_id_);
        w_.add_string(fbx_object_name("Mesh", "Geometry"));
        w_.add_string("Mesh");
        w_.node("Properties70", [] {});
        w_.node_i32("GeometryVersion", 124);
        {
            std::vector<double> v(V_ * 3);
            for (size_t i = 0; i < V_; ++i)
                v[i * 3] = pos[i].x * kCm, v[i * 3 + 1] = pos[i].y * kCm, v[i * 3 + 2] = pos[i].z * kCm;
            w_.node("Vertices", [&] { w_.add_f64_array(v); });
        }
        {
            std::vector<int32_t> p(N_);
            // FBX marks the last corner of a polygon by storing its bitwise complement: the
            // triangle 0, 1, 2 is written as 0, 1, -3. The complement, unlike a minus sign, also
            // works for vertex 0.
            for (size_t i = 0; i < N_; ++i) p[i] = i % 3 == 2 ? ~int32_t(idx[i]) : int32_t(idx[i]);
            w_.node("PolygonVertexIndex", [&] { w_.add_i32_array(p); });
        }
        // Normals, like the UVs below, are written only when there is one per vertex; any other
        // count leaves the element out.
        if (s_.normals.size() == V_) {
            const Vec3* nrm = s_.normals.data();
            std::vector<double> n(N_ * 3);
            for (size_t i = 0; i < N_; ++i) {
                // "Direct" mapping has no index array, so a vertex's normal is repeated for each
                // corner that uses it: N_ entries, not V_.
                const Vec3& a = nrm[idx[i]];
                n[i * 3] = a.x, n[i * 3 + 1] = a.y, n[i * 3 + 2] = a.z;
            }
            w_.node("LayerElementNormal", [&] {
                w_.add_i32(0);
                w_.node_i32("Version", 101);
                w_.node_string("Name", {});
                w_.node_string("MappingInformationType", "ByPolygonVertex");
                w_.node_string("ReferenceInformationType", "Direct");
                w_.node("Normals", [&] { w_.add_f64_array(n); });
            });
            elements.push_back("LayerElementNormal");
        }
        if (s_.uvs.size() == V_) {
            const Vec2* uv = s_.uvs.data();
            std::vector<double> u(V_ * 2);
            // V is flipped because FBX puts the texture origin at the bottom: 0.25 becomes 0.75.
            for (size_t i = 0; i < V_; ++i) u[i * 2] = uv[i].x, u[i * 2 + 1] = 1.0 - double(uv[i].y);
            w_.node("LayerElementUV", [&] {
                w_.add_i32(0);
                w_.node_i32("Version", 101);
                w_.node_string("Name", "UVMap");
                w_.node_string("MappingInformationType", "ByPolygonVertex");
                w_.node_string("ReferenceInformationType", "IndexToDirect");
                w_.node("UV", [&] { w_.add_f64_array(u); });
                w_.node("UVIndex", [&] {
                    // UVs are stored per vertex, so the vertex indices serve as UV indices
                    // unchanged. Here the last corner is not complemented, unlike in
                    // PolygonVertexIndex.
                    w_.add_i32_array({reinterpret_cast<const int32_t*>(idx), N_});
                });
            });
            elements.push_back("LayerElementUV");
        }
        const size_t M = s_.materials.size();
        // Requires one material number per triangle and at least one material; the second
        // condition also keeps `M - 1` below from wrapping.
        const bool by_polygon = s_.triangle_materials.size() == N_ / 3 && M >= 1;
        std::vector<int32_t> mats;
        if (by_polygon) {
            const uint32_t* tm = s_.triangle_materials.data();
            mats.resize(N_ / 3);
            // A number past the end falls back to the last material: with three materials, 7
            // becomes 2. The numbers refer to materials in the order in which write_materials()
            // connects them to the mesh model.
            for (size_t t = 0; t < N_ / 3; ++t) mats[t] = int32_t(std::min<uint32_t>(tm[t], uint32_t(M - 1)));
        } else {
            mats.push_back(0);
        }
        w_.node("LayerElementMaterial", [&] {
            w_.add_i32(0);
            w_.node_i32("Version", 101);
            w_.node_string("Name", {});
            w_.node_string("MappingInformationType", by_polygon ? "ByPolygon" : "AllSame");
            w_.node_string("ReferenceInformationType", "IndexToDirect");
            w_.node("Materials", [&] { w_.add_i32_array(mats); });
        });
        elements.push_back("LayerElementMaterial");
        // TypedIndex names the element among those of its own type (the
        // index each LayerElement node carries), so it is 0 for each of the
        // single normal, UV and material elements: readers that match it
        // against that index (assimp's) would otherwise lose the UVs and
        // materials.
        w_.node("Layer", [&] {
            w_.add_i32(0);
            w_.node_i32("Version", 100);
            for (std::string_view element : elements)
                w_.node("LayerElement", [&] {
                    w_.node_string("Type", element);
                    w_.node_i32("TypedIndex", 0);
                });
        });
    });
}

void FbxExport::model_properties(std::array<double, 3> t, std::array<double, 3> r, std::array<double, 3> s) {
    w_.node("Properties70", [&] {
        w_.p_int("InheritType", "enum", {}, 1);
        w_.p_int("DefaultAttributeIndex", "int", "Integer", 0);
        w_.p_numbers("Lcl Translation", "Lcl Translation", {}, "A", {t[0], t[1], t[2]});
        w_.p_numbers("Lcl Rotation", "Lcl Rotation", {}, "A", {r[0], r[1], r[2]});
        w_.p_numbers("Lcl Scaling", "Lcl Scaling", {}, "A", {s[0], s[1], s[2]});
    });
}

// The mesh model gets an identity transform because node transforms were already baked into the
// vertices before this class saw the scene.
void FbxExport::write_mesh_model() {
    w_.node("Model", [&] {
        w_.add_i64(mesh_model_id_);
        w_.add_string(fbx_object_name("Mesh", "Model"));
        w_.add_string("Mesh");
        w_.node_i32("Version", 232);
        model_properties({0, 0, 0}, {0, 0, 0}, {1, 1, 1});
        w_.node_i32("Shading", 1);
        w_.node_string("Culling", "CullingOff");
    });
    connect_oo(geometry_id_, mesh_model_id_);
    connect_oo(mesh_model_id_, 0);
}

// Writes two objects per bone: a NodeAttribute that makes it a limb and a Model with its rest
// transform. Bones are written for a skin, for animation or for both, so this does not depend on
// the mesh.
void FbxExport::write_bones() {
    for (size_t b = 0; b < B_; ++b) {
        const std::string name = bone_name(b);
        const BonePose& r = s_.bones[b].rest;
        w_.node("NodeAttribute", [&] {
            w_.add_i64(bone_attr_[b]);
            w_.add_string(fbx_object_name(name, "NodeAttribute"));
            w_.add_string("LimbNode");
            w_.node("Properties70", [&] { w_.p_numbers("Size", "double", "Number", {}, {100.0}); });
            w_.node_string("TypeFlags", "Skeleton");
        });
        float e[3];
        // The Model stores its rotation as Euler degrees. write_animation() converts with the same
        // function, so rest values and keys follow one convention.
        euler_xyz_degrees(r.rotation.x, r.rotation.y, r.rotation.z, r.rotation.w, e);
        w_.node("Model", [&] {
            w_.add_i64(bone_model_[b]);
            w_.add_string(fbx_object_name(name, "Model"));
            w_.add_string("LimbNode");
            w_.node_i32("Version", 232);
            model_properties({r.translation.x * kCm, r.translation.y * kCm, r.translation.z * kCm},
                             {e[0], e[1], e[2]}, {r.scale.x, r.scale.y, r.scale.z});
        });
        connect_oo(bone_attr_[b], bone_model_[b]);
        const int32_t p = s_.bones[b].parent;
        // A bone without a valid parent hangs under the scene root, id 0.
        connect_oo(bone_model_[b], p >= 0 && size_t(p) < B_ ? bone_model_[size_t(p)] : 0);
    }
}

// Maps the metallic-roughness values onto a phong material and attaches the recorded pictures to
// its properties. Connecting materials in scene order matters, since the geometry's material
// numbers count in that order.
void FbxExport::write_materials() {
    for (size_t i = 0; i < s_.materials.size(); ++i) {
        const Material& m = s_.materials[i];
        const float r = std::clamp(m.roughness_factor, 0.05f, 1.0f);
        // Turns roughness into a phong exponent: 1.0 gives 0, 0.5 gives 2 / 0.0625 - 2 = 30, and
        // 0.05 gives far more than 1000 and is cut to that. The lower bound of 0.05 on roughness
        // also prevents a division by zero.
        const double shininess = std::clamp(2.0 / std::pow(double(r), 4.0) - 2.0, 0.0, 1000.0);
        const bool metal_map = split_[i].second >= 0;
        w_.node("Material", [&] {
            w_.add_i64(material_id_[i]);
            w_.add_string(fbx_object_name("Material " + std::to_string(i), "Material"));
            w_.add_string({});
            w_.node_i32("Version", 102);
            w_.node_string("ShadingModel", "phong");
            w_.node_i32("MultiLayer", 0);
            w_.node("Properties70", [&] {
                w_.p_string("ShadingModel", "KString", {}, "phong");
                w_.p_numbers("DiffuseColor", "Color", {}, "A", {m.base_color_r, m.base_color_g, m.base_color_b});
                w_.p_numbers("DiffuseFactor", "Number", {}, "A", {1.0});
                w_.p_numbers("EmissiveColor", "Color", {}, "A", {m.emissive_r, m.emissive_g, m.emissive_b});
                w_.p_numbers("EmissiveFactor", "Number", {}, "A", {m.emissive_strength});
                w_.p_numbers("ShininessExponent", "Number", {}, "A", {shininess});
                // The metallic factor is already multiplied into the map's pixels, so with a map
                // the property is 1.0; writing the factor here too would apply it twice.
                w_.p_numbers("ReflectionFactor", "Number", {}, "A", {metal_map ? 1.0 : double(m.metallic_factor)});
                w_.p_numbers("Opacity", "Number", {}, "A", {m.base_color_a});
            });
        });
        connect_oo(material_id_[i], mesh_model_id_);
        auto slot = [&](int32_t index, const char* property) {
            // An index can be valid and still have no record, when textures are off or the picture
            // could not be embedded. The material then simply gets no connection for it.
            if (index < 0 || size_t(index) >= s_.textures.size() || texture_map_[size_t(index)] < 0) return;
            connect_op(records_[size_t(texture_map_[size_t(index)])].texture_id, material_id_[i], property);
        };
        slot(m.base_color_texture, "DiffuseColor");
        slot(m.normal_texture, "NormalMap");
        slot(m.emissive_texture, "EmissiveColor");
        // The two maps are tested separately, because encoding one may have failed while the other
        // succeeded.
        if (split_[i].first >= 0)
            connect_op(records_[size_t(split_[i].first)].texture_id, material_id_[i], "ShininessExponent");
        if (split_[i].second >= 0)
            connect_op(records_[size_t(split_[i].second)].texture_id, material_id_[i], "ReflectionFactor");
    }
}

// Writes each record as a pair: a Video that holds the file's bytes and a Texture that refers to
// it, by name in Media and by id through the connection. Materials connect to the Texture, so a
// shared picture is embedded once.
void FbxExport::write_textures() {
    for (const TextureRecord& r : records_) {
        const std::string stem = file_stem(r.file_name);
        const std::span<const uint8_t> content = r.owned.empty() ? r.content : std::span<const uint8_t>(r.owned);
        w_.node("Video", [&] {
            w_.add_i64(r.video_id);
            w_.add_string(fbx_object_name(stem, "Video"));
            w_.add_string("Clip");
            w_.node_string("Type", "Clip");
            w_.node("Properties70", [&] { w_.p_string("Path", "KString", "XRefUrl", r.file_name); });
            w_.node_i32("UseMipMap", 0);
            w_.node_string("Filename", r.file_name);
            w_.node_string("RelativeFilename", r.file_name);
            w_.node("Content", [&] { w_.add_raw(content); });
        });
        w_.node("Texture", [&] {
            w_.add_i64(r.texture_id);
            w_.add_string(fbx_object_name(stem, "Texture"));
            w_.add_string({});
            w_.node_string("Type", "TextureVideoClip");
            w_.node_i32("Version", 202);
            w_.node_string("TextureName", fbx_object_name(stem, "Texture"));
            w_.node("Properties70", [&] {
                w_.p_int("UseMaterial", "bool", {}, 1);
                w_.p_int("UseMipMap", "bool", {}, 0);
            });
            w_.node_string("Media", fbx_object_name(stem, "Video"));
            w_.node_string("FileName", r.file_name);
            w_.node_string("RelativeFilename", r.file_name);
        });
        connect_oo(r.video_id, r.texture_id);
    }
}

// Writes the skin, one cluster per bone and the bind pose. The chain of connections runs from bone
// to cluster to skin to geometry.
void FbxExport::write_skin() {
    w_.node("Deformer", [&] {
        w_.add_i64(skin_id_);
        w_.add_string(fbx_object_name("Skin", "Deformer"));
        w_.add_string("Skin");
        w_.node_i32("Version", 101);
        w_.node_f64("Link_DeformAcuracy", 50.0);
        w_.node_string("SkinningType", "Linear");
    });
    connect_oo(skin_id_, geometry_id_);
    // The scene lists bones per vertex, but clusters need vertices per bone, so the table is
    // turned round. Vertex 7 with bone 2 at 0.75 and bone 5 at 0.25 adds one entry to list 2 and
    // one to list 5.
    std::vector<std::vector<int32_t>> indexes(B_);
    std::vector<std::vector<double>> weights(B_);
    const SkinInfluence* skin = s_.skin.data();
    for (size_t v = 0; v < V_; ++v)
        for (int k = 0; k < 4; ++k) {
            const uint16_t j = skin[v].bones[k];
            const float wt = skin[v].weights[k];
            // Unused influence slots and bones outside the skeleton are dropped. The remaining
            // weights are written as they stand, not rescaled to a sum of 1.
            if (wt <= 0 || j >= B_) continue;
            indexes[j].push_back(int32_t(v));
            weights[j].push_back(wt);
        }
    for (size_t b = 0; b < B_; ++b) {
        w_.node("Deformer", [&] {
            w_.add_i64(cluster_id_[b]);
            w_.add_string(fbx_object_name(bone_name(b), "SubDeformer"));
            w_.add_string("Cluster");
            w_.node_i32("Version", 100);
            w_.node_string("UserData", {});
            // A bone that moves no vertex still gets its cluster, just without the two arrays, so
            // the Deformer count in Definitions holds.
            if (!indexes[b].empty()) {
                w_.node("Indexes", [&] { w_.add_i32_array(indexes[b]); });
                w_.node("Weights", [&] { w_.add_f64_array(weights[b]); });
            }
            const Mat4& ib = s_.bones[b].inverse_bind;
            w_.node("Transform", [&] { w_.add_f64_array(fbx_matrix(ib)); });
            // The link matrix is the bone's global bind matrix, the inverse of `inverse_bind`.
            // Scaling both translations after the inversion keeps the two matrices inverse to each
            // other.
            w_.node("TransformLink", [&] { w_.add_f64_array(fbx_matrix(mat4_inverse(ib))); });
        });
        connect_oo(cluster_id_[b], skin_id_);
        connect_oo(bone_model_[b], cluster_id_[b]);
    }
    w_.node("Pose", [&] {
        w_.add_i64(pose_id_);
        w_.add_string(fbx_object_name("BindPose", "Pose"));
        w_.add_string("BindPose");
        w_.node_string("Type", "BindPose");
        w_.node_i32("Version", 100);
        // One node for the mesh model plus one per bone, matching the pose_node() calls below.
        w_.node_i32("NbPoseNodes", int32_t(B_ + 1));
        auto pose_node = [&](int64_t id, const Mat4& m) {
            w_.node("PoseNode", [&] {
                w_.node_i64("Node", id);
                w_.node("Matrix", [&] { w_.add_f64_array(fbx_matrix(m)); });
            });
        };
        pose_node(mesh_model_id_, Mat4{});
        // The pose takes the bones' rest transforms, whereas the clusters above take their
        // matrices from `inverse_bind`.
        for (size_t b = 0; b < B_; ++b) pose_node(bone_model_[b], rest_global_[b]);
    });
}

// Writes one animated channel of one bone: a curve node, its link to the layer, its link to the
// model's property, and one curve per axis. `triples` holds x, y, z frame after frame and must
// cover at least one frame, since the first one supplies the default values.
void FbxExport::write_curve_node(const char* channel, const char* property, int64_t layer, int64_t model,
                                 const std::vector<float>& triples, const std::vector<int64_t>& times) {
    const int64_t id = next_id();
    const size_t F = times.size();
    w_.node("AnimationCurveNode", [&] {
        w_.add_i64(id);
        w_.add_string(fbx_object_name(channel, "AnimCurveNode"));
        w_.add_string({});
        w_.node("Properties70", [&] {
            w_.p_numbers("d|X", "Number", {}, "A", {triples[0]});
            w_.p_numbers("d|Y", "Number", {}, "A", {triples[1]});
            w_.p_numbers("d|Z", "Number", {}, "A", {triples[2]});
        });
    });
    connect_oo(id, layer);
    connect_op(id, model, property);
    static const char* const axis[3] = {"d|X", "d|Y", "d|Z"};
    std::vector<float> values(F);
    for (int c = 0; c < 3; ++c) {
        // Picks one axis out of the interleaved values: for Y (c = 1) these are elements 1, 4, 7
        // and so on.
        for (size_t f = 0; f < F; ++f) values[f] = triples[f * 3 + c];
        const int64_t curve = next_id();
        w_.node("AnimationCurve", [&] {
            w_.add_i64(curve);
            w_.add_string(fbx_object_name({}, "AnimCurve"));
            w_.add_string({});
            w_.node_f64("Default", values[0]);
            w_.node_i32("KeyVer", 4008);
            w_.node("KeyTime", [&] { w_.add_i64_array(times); });
            w_.node("KeyValueFloat", [&] { w_.add_f32_array(values); });
            w_.node("KeyAttrFlags", [&] { w_.add_i32_array(std::array<int32_t, 1>{4}); });
            w_.node("KeyAttrDataFloat", [&] { w_.add_f32_array(std::array<float, 4>{0, 0, 0, 0}); });
            // A reference count of F makes the single attribute record above apply to all F keys,
            // so flags are not repeated per key.
            w_.node("KeyAttrRefCount", [&] { w_.add_i32_array(std::array<int32_t, 1>{int32_t(F)}); });
        });
        connect_op(curve, id, axis[c]);
    }
}

// Writes one stack with one layer per clip, then a curve node for each channel that
// prepare_clips() flagged. These ids can be drawn late because no earlier section refers to them.
void FbxExport::write_animation() {
    for (const ClipRecord& r : clips_) {
        const int64_t stack = next_id();
        const int64_t layer = next_id();
        const std::string& clip_name = r.clip->name;
        w_.node("AnimationStack", [&] {
            w_.add_i64(stack);
            w_.add_string(fbx_object_name(clip_name.empty() ? std::string("Take 001") : writer_name(clip_name),
                                          "AnimStack"));
            w_.add_string({});
            w_.node("Properties70", [&] {
                w_.p_ktime("LocalStart", 0);
                w_.p_ktime("LocalStop", r.times.back());
                w_.p_ktime("ReferenceStart", 0);
                w_.p_ktime("ReferenceStop", r.times.back());
            });
        });
        w_.node("AnimationLayer", [&] {
            w_.add_i64(layer);
            w_.add_string(fbx_object_name("BaseLayer", "AnimLayer"));
            w_.add_string({});
            w_.open_children();
        });
        connect_oo(layer, stack);
        const size_t F = r.times.size();
        // One buffer serves all bones and channels; each branch refills all F * 3 values before
        // passing it on.
        std::vector<float> triples(F * 3);
        for (size_t b = 0; b < B_; ++b) {
            if (r.moves_t[b]) {
                for (size_t f = 0; f < F; ++f) {
                    const Vec3& t = r.poses[f][b].translation;
                    triples[f * 3] = t.x * 100.0f, triples[f * 3 + 1] = t.y * 100.0f, triples[f * 3 + 2] = t.z * 100.0f;
                }
                write_curve_node("T", "Lcl Translation", layer, bone_model_[b], triples, r.times);
            }
            if (r.moves_r[b]) {
                for (size_t f = 0; f < F; ++f) {
                    const Vec4& q = r.poses[f][b].rotation;
                    euler_xyz_degrees(q.x, q.y, q.z, q.w, &triples[f * 3]);
                    // The first frame has no predecessor and sets the turn that the later ones
                    // follow.
                    if (f == 0) continue;
                    for (int c = 0; c < 3; ++c) {
                        const float prev = triples[(f - 1) * 3 + c];
                        float& cur = triples[f * 3 + c];
                        // Euler angles jump at the half turn, and a reader interpolating the keys
                        // would spin the bone backwards. Adding whole turns brings each angle next
                        // to the previous one: after 179, a value of -179 gives k = round(358 /
                        // 360) = 1 and becomes 181. The previous value is already corrected, so
                        // several turns add up.
                        const double k = std::round((double(prev) - double(cur)) / 360.0);
                        // A NaN or infinite angle has no usable turn count and is left as it is.
                        if (std::isfinite(k)) cur = float(double(cur) + 360.0 * k);
                    }
                }
                write_curve_node("R", "Lcl Rotation", layer, bone_model_[b], triples, r.times);
            }
            if (r.moves_s[b]) {
                for (size_t f = 0; f < F; ++f) {
                    const Vec3& s = r.poses[f][b].scale;
                    triples[f * 3] = s.x, triples[f * 3 + 1] = s.y, triples[f * 3 + 2] = s.z;
                }
                write_curve_node("S", "Lcl Scaling", layer, bone_model_[b], triples, r.times);
            }
        }
    }
}

void FbxExport::write_connections() {
    w_.node("Connections", [&] {
        for (const Connection& c : connections_)
            w_.node("C", [&] {
                w_.add_string(c.property ? "OP" : "OO");
                w_.add_i64(c.child);
                w_.add_i64(c.parent);
                // Only property links carry a fourth value, the property's name.
                if (c.property) w_.add_string(c.name);
            });
    });
}

void FbxExport::write_footer() {
    // The footer code: a fixed 16-byte constant of this writer.
    static constexpr uint8_t code[16] = {0xFA, 0xBC, 0xAB, 0x09, 0xD0, 0xC8, 0xD4, 0x66,
                                         0xB1, 0x76, 0xFB, 0x83, 0x1C, 0xF7, 0x26, 0x7E};
    static constexpr uint8_t closing[16] = {0xF8, 0x5A, 0x8C, 0x6A, 0xDE, 0xF5, 0xD9, 0x7E,
                                            0xEC, 0xE9, 0x0C, 0xE3, 0x75, 0x8F, 0x29, 0x0B};
    w_.put_zeros(13);
    w_.put_bytes(code);
    w_.put_zeros(4);
    // Pads to a multiple of 16 and always writes at least one zero: a size of 1000 gets 8, and a
    // size already on the boundary gets a full 16.
    w_.put_zeros(size_t(16 - w_.size() % 16));
    w_.put_u32(7400);
    w_.put_zeros(120);
    w_.put_bytes(closing);
}

}  // namespace

// The exporter lives only inside the lambda, so its references and texture views into the scene,
// or into the baked copy, end before that copy is destroyed.
ModelWriteResult write_fbx(const Scene& scene, const ModelWriteOptions& options) {
    return write_with_baked_nodes(scene, [&](const Scene& s) { return FbxExport(s, options).run(); });
}

}  // namespace tarnwick
