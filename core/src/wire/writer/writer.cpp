/*
 * Turns a scene, a camera and render settings into the bytes of one request: a header, the
 * objects' placements, then eleven sections on 16-byte boundaries. write_request first refuses
 * what cannot be carried, then fills a RequestPlan with each section's size and place, and then
 * writes the bytes, so the writing steps trust the sizes the planning steps counted. The content
 * ids are hashed from the written bytes and cached in the scene, which is why the header comes
 * last. When the geometry is unchanged since the last request, a front and a tail are produced
 * instead of the whole. The remaining functions refresh or identify parts of a request, such as
 * its placements, its view key and its single-frame pose.
 */
#include "tarnwick/wire/writer/writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "tarnwick/base/half.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/parallel.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/wire/hash.h"
#include "tarnwick/wire/manifest.h"
#include "tarnwick/wire/validate.h"
#include "wire/writer/texture_set.h"

namespace tarnwick::wire {
namespace {

using Bytes = std::vector<uint8_t>;

// Sections in the order they lie in the request, named by id. The materials, id 3, come last so
// that their size can change without moving any other section; delta_use and the delta's tail,
// which runs from section 3 to the end of the payload, depend on this.
constexpr uint32_t kSectionOrder[SECTION_COUNT] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 3};

// Copying through memcpy lets p sit at any address, and the value goes out in the machine's own
// byte order.
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void putf(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

// The first three components of each column of a column-major 4x4.
void affine12(const Mat4& m, float out[12]) {
    // The fourth row is dropped and the columns close up: a translation held in m[12], m[13] and
    // m[14] lands in out[9], out[10] and out[11].
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r) out[3 * c + r] = m.m[4 * c + r];
}

// The match is exact, case included, and agrees with the name pose_clip_patch looks for. Such a
// clip gets pose bytes of its own in plan_skeleton, because the patch later overwrites them in
// place and a clip sharing them would change with it.
bool clip_is_pose(const AnimClip& clip) { return clip.name == "Pose"; }

// A clip the skeleton section carries, with its place in the pose area.
struct CarriedClip {
    // Points into the scene's clip list, so the scene must not change between planning and
    // writing.
    const AnimClip* clip = nullptr;
    // The clip's bone count with 0 already replaced by the scene's whole bone count;
    // write_skeleton takes it from here and not from the clip.
    uint32_t bone_count = 0;
    // Counted from the start of the pose area, whose first keys are the bones' rest poses.
    uint64_t first_key_byte = 0;
    bool appended = false;  // its poses are copied into the pose area here
};

// The skeleton section's plan: carried clips and the pose area's size.
struct SkeletonPlan {
    // Stays false when the bone count is zero or over the limit. The skin section and the objects'
    // bone ranges are then left out too.
    bool present = false;
    std::vector<CarriedClip> clips;
    uint64_t pose_bytes = 0;
    uint64_t bytes = 0;
};

// Lays out the pose area: one rest key a bone, then the poses of each clip that does not repeat an
// earlier one. With 10 bones, a first clip of 3 frames and bone_count 0 counts as 30 poses and
// starts at key 10, so the next new clip starts at key 40. A clip whose poses match an earlier
// block is given that block's place and adds nothing to the area.
SkeletonPlan plan_skeleton(const Scene& scene) {
    SkeletonPlan plan;
    const uint64_t bones = scene.bones.size();
    if (bones < 1 || bones > MAX_WIRE_BONES) return plan;
    plan.present = true;
    plan.pose_bytes = POSE_KEY_BYTES * bones;
    struct Block {
        uint64_t hash, poses, at;
        const AnimClip* clip;
    };
    // The pose runs placed so far that later clips may share. The search is linear, and the hash
    // spares most byte comparisons.
    std::vector<Block> blocks;
    for (const AnimClip& clip : scene.clips) {
        const uint64_t frames = clip.frame_count;
        const uint64_t clip_bones = clip.bone_count != 0 ? clip.bone_count : bones;
        // A clip is left out, without a log line, when it has no frames, when its pose array is
        // not exactly frames times bones, or when its bone range runs past the skeleton. The range
        // is summed in 64 bits so that a large first_bone cannot wrap around and pass.
        if (frames == 0 || clip_bones == 0 || clip.poses.size() != frames * clip_bones ||
            uint64_t{clip.first_bone} + clip_bones > bones)
            continue;
        CarriedClip carried{&clip, static_cast<uint32_t>(clip_bones), plan.pose_bytes, true};
        const uint64_t poses = clip.poses.size();
        const uint64_t hash = content_hash(FNV_OFFSET_BASIS, clip.poses.data(), poses * sizeof(BonePose));
        if (!clip_is_pose(clip)) {
            for (const Block& b : blocks) {
                // The hash narrows the search and memcmp decides, so two clips whose hashes
                // collide are not merged. Frame and bone counts need not agree: 2 frames of 3
                // bones can share bytes with 3 frames of 2 bones, since each clip's record keeps
                // its own counts.
                if (b.hash == hash && b.poses == poses &&
                    std::memcmp(b.clip->poses.data(), clip.poses.data(), poses * sizeof(BonePose)) == 0) {
                    carried.first_key_byte = b.at;
                    carried.appended = false;
                    break;
                }
            }
        }
        if (carried.appended) {
            if (!clip_is_pose(clip)) blocks.push_back({hash, poses, plan.pose_bytes, &clip});
            plan.pose_bytes += POSE_KEY_BYTES * poses;
        }
        plan.clips.push_back(carried);
    }
    // The terms follow the order write_skeleton uses: the head, 64 bytes a bone, 32 bytes a clip
    // record, then the pose area. A change to either record's size has to be made here, in the
    // writer and in pose_clip_patch together.
    plan.bytes = SKELETON_HEAD_BYTES + 64 * bones + 32 * plan.clips.size() + plan.pose_bytes;
    return plan;
}

// Writes the section exactly as plan_skeleton measured it, with p walking over the two record
// tables and ending at the pose area. The narrowing casts lose nothing, because lay_out_sections
// has by then refused a payload over 32 bits and these values are parts of that payload.
void write_skeleton(const Scene& scene, const SkeletonPlan& plan, uint8_t* out) {
    const uint32_t bones = static_cast<uint32_t>(scene.bones.size());
    put32(out + 0, bones);
    put32(out + 4, static_cast<uint32_t>(plan.clips.size()));
    put32(out + 8, static_cast<uint32_t>(plan.pose_bytes));
    put32(out + 12, 0);  // rest keys first
    uint8_t* p = out + SKELETON_HEAD_BYTES;
    for (const Bone& bone : scene.bones) {
        BoneRecord r;
        affine12(bone.inverse_bind, r.inverse_bind);
        r.parent = bone.parent;
        r.name_hash = name_hash32(bone.name.data(), bone.name.size());
        std::memcpy(p, &r, sizeof r);
        p += sizeof r;
    }
    for (const CarriedClip& c : plan.clips) {
        ClipRecord r;
        r.name_hash = name_hash32(c.clip->name.data(), c.clip->name.size());
        r.frame_rate = 30.0f;  // clips are sampled at 30 frames a second
        r.first_key_byte = static_cast<uint32_t>(c.first_key_byte);
        r.frame_count = c.clip->frame_count;
        r.first_bone = c.clip->first_bone;
        r.bone_count = c.bone_count;
        std::memcpy(p, &r, sizeof r);
        p += sizeof r;
    }
    uint8_t* keys = p;
    for (uint32_t i = 0; i < bones; ++i) std::memcpy(keys + POSE_KEY_BYTES * i, &scene.bones[i].rest, POSE_KEY_BYTES);
    // A clip that shares an earlier block has its place in its record already, so its poses are
    // not copied again.
    for (const CarriedClip& c : plan.clips)
        if (c.appended)
            std::memcpy(keys + c.first_key_byte, c.clip->poses.data(), c.clip->poses.size() * sizeof(BonePose));
}

// Packs one 12-byte record a vertex. Each vertex writes its own bytes and reads nothing another
// writes, so the ranges can run in parallel. skin_section_id calls this too, so that its id is
// taken over the same bytes a request carries.
void write_skin(const Scene& scene, uint8_t* out) {
    const uint32_t bones = static_cast<uint32_t>(scene.bones.size());
    const SkinInfluence* skin = scene.skin.data();
    parallel_for(scene.skin.size(), [&](uint64_t first, uint64_t end) {
        for (uint64_t v = first; v < end; ++v) {
            SkinVertex s;
            float weights[4];
            for (int k = 0; k < 4; ++k) {
                // An unused slot may hold any index; the wire requires every
                // index below the bone count, so such a slot becomes bone 0
                // with no weight.
                const bool valid = skin[v].bones[k] < bones;
                s.bones[k] = valid ? skin[v].bones[k] : 0;
                weights[k] = valid ? skin[v].weights[k] : 0.0f;
            }
            pack_skin_weights(weights, s.weights);
            std::memcpy(out + 12 * v, &s, sizeof s);
        }
    });
}

// Writes 36 bytes a vertex: normal, texture coordinate, then tangent with its w. Each array is
// tested by its own length, so one that is missing or shorter than the positions leaves zeros in
// its place for the remaining vertices.
void write_attributes(const Scene& scene, uint8_t* out) {
    const uint64_t vertices = scene.positions.size();
    parallel_for(vertices, [&](uint64_t first, uint64_t end) {
        for (uint64_t v = first; v < end; ++v) {
            float a[9] = {};
            if (v < scene.normals.size()) {
                a[0] = scene.normals[v].x;
                a[1] = scene.normals[v].y;
                a[2] = scene.normals[v].z;
            }
            if (v < scene.uvs.size()) {
                a[3] = scene.uvs[v].x;
                a[4] = scene.uvs[v].y;
            }
            if (v < scene.tangents.size()) {
                a[5] = scene.tangents[v].x;
                a[6] = scene.tangents[v].y;
                a[7] = scene.tangents[v].z;
                a[8] = scene.tangents[v].w;
            }
            std::memcpy(out + 36 * v, a, sizeof a);
        }
    });
}

// Splats: the form chosen and its sizes.
struct SplatPlan {
    // True when the request names a file to read the splats from; the count and coefficient fields
    // below then stay at 0.
    bool streamed = false;
    uint32_t count = 0;
    // At most 3, whatever the scene holds.
    uint32_t degree = 0;        // written
    // Also the stride between splats, or palette entries, in the scene's arrays. It exceeds the
    // written count when the scene's degree is over 3.
    uint32_t scene_coeffs = 0;  // coefficients a splat in the scene
    bool palette = false;
    uint32_t entries = 0;
    uint64_t bytes = 0;
};

// Three channels for each term above the constant one, which is not counted: degree 0 gives 0,
// degree 1 gives 9, and degree 3 gives 3 * (16 - 1) = 45.
uint32_t coefficient_count(uint32_t degree) { return 3 * ((degree + 1) * (degree + 1) - 1); }

// Packs count coefficients as half floats, two to a word with the earlier one in the low 16 bits.
// Nine coefficients take five words, the last with a zero upper half. Those past `available` are
// written as 0 and not read, so a short source array still yields a full block.
void write_coefficients(const float* coeffs, uint64_t available, uint32_t count, uint8_t* out) {
    const uint32_t words = (count + 1) / 2;
    for (uint32_t w = 0; w < words; ++w) {
        const uint32_t a = 2 * w, b = 2 * w + 1;
        const uint16_t lo = a < available ? float_to_half(coeffs[a]) : 0;
        const uint16_t hi = (b < count && b < available) ? float_to_half(coeffs[b]) : 0;
        put32(out + 4 * w, uint32_t{lo} | (uint32_t{hi} << 16));
    }
}

// Writes one of two layouts. A streamed capture gets a short head with its bounds and the file's
// path; otherwise come a 16-byte head, 48 bytes a splat, and the coefficients either through a
// palette or splat by splat. The sizes must agree with plan_splats. Fields not written here keep
// the zeros the request buffer was filled with.
void write_splats(const Scene& scene, const SplatPlan& plan, uint8_t* out) {
    const SceneSplats& s = scene.splats;
    const uint32_t own_flag = s.antialiased ? SPLAT_FLAG_SCENE : 0;
    if (plan.streamed) {
        const std::string& path = scene.splat_source;
        put32(out + 0, 0);
        // The path is written without a terminator, so this length is what marks its end; the
        // padding after it is zero.
        put32(out + 4, static_cast<uint32_t>(path.size()));
        put32(out + 8, SPLAT_FLAG_STREAMED | own_flag);
        put32(out + 12, 0);
        // The bounds come from whatever positions the scene holds for the capture. Starting from
        // the first position avoids a made-up starting extreme, and with no positions both corners
        // stay zero.
        if (!s.positions.empty()) {
            float lo[3] = {s.positions[0].x, s.positions[0].y, s.positions[0].z};
            float hi[3] = {lo[0], lo[1], lo[2]};
            for (const Vec3& p : s.positions) {
                const float v[3] = {p.x, p.y, p.z};
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], v[k]);
                    hi[k] = std::max(hi[k], v[k]);
                }
            }
            for (int k = 0; k < 3; ++k) {
                putf(out + 16 + 4 * k, lo[k]);
                putf(out + 32 + 4 * k, hi[k]);
            }
        }
        std::memcpy(out + SPLAT_STREAM_HEAD_BYTES, path.data(), path.size());
        return;
    }
    const uint32_t n = plan.count;
    // Words a splat's coefficients take, and so the stride between blocks. write_coefficients
    // fills (coeffs + 1) / 2 words, which has to fit this stride or neighbouring blocks would
    // overlap.
    const uint32_t w = splat_sh_words(plan.degree);
    const uint32_t coeffs = coefficient_count(plan.degree);
    put32(out + 0, n);
    put32(out + 4, plan.degree);
    put32(out + 8, own_flag | (plan.palette ? SPLAT_FLAG_PALETTE : 0));
    put32(out + 12, w);
    uint8_t* records = out + 16;
    for (uint32_t i = 0; i < n; ++i) {
        SplatRecord r;
        const Vec3 p = s.positions[i];
        r.position[0] = p.x;
        r.position[1] = p.y;
        r.position[2] = p.z;
        // Positions decide how many splats there are. Any other array may be shorter, and a splat
        // past its end gets a default: opaque, unrotated, unit scale, white.
        r.opacity = i < s.opacities.size() ? s.opacities[i] : 1.0f;
        Vec4 q = i < s.rotations.size() ? s.rotations[i] : Vec4{0, 0, 0, 1};
        // The matrix below holds only for a unit quaternion. One of zero length, or with a NaN in
        // it, fails the len > 0 test and becomes the identity, which avoids dividing by zero.
        const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        if (len > 0) q = {q.x / len, q.y / len, q.z / len, q.w / len};
        else q = {0, 0, 0, 1};
        const Vec3 sc = i < s.scales.size() ? s.scales[i] : Vec3{1, 1, 1};
        const float x = q.x, y = q.y, z = q.z, ww = q.w;
        const float R[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - ww * z), 2 * (x * z + ww * y)},
                               {2 * (x * y + ww * z), 1 - 2 * (x * x + z * z), 2 * (y * z - ww * x)},
                               {2 * (x * z - ww * y), 2 * (y * z + ww * x), 1 - 2 * (x * x + y * y)}};
        const float S[3] = {sc.x, sc.y, sc.z};
        // M is the rotation with its columns scaled, and the covariance is M times its transpose.
        // Since that is symmetric, six values are enough: the upper triangle, row by row. With no
        // rotation and a scale of (1, 2, 3) they are 1, 0, 0, 4, 0, 9. A scale's sign has no
        // effect because it is squared.
        float M[3][3];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) M[a][b] = R[a][b] * S[b];
        auto cov = [&](int a, int b) { return M[a][0] * M[b][0] + M[a][1] * M[b][1] + M[a][2] * M[b][2]; };
        r.covariance[0] = cov(0, 0);
        r.covariance[1] = cov(0, 1);
        r.covariance[2] = cov(0, 2);
        r.covariance[3] = cov(1, 1);
        r.covariance[4] = cov(1, 2);
        r.covariance[5] = cov(2, 2);
        const Vec3 c = i < s.colors.size() ? s.colors[i] : Vec3{1, 1, 1};
        r.color[0] = float_to_half(c.x);
        r.color[1] = float_to_half(c.y);
        r.color[2] = float_to_half(c.z);
        std::memcpy(records + 48ull * i, &r, sizeof r);
    }
    uint8_t* p = records + 48ull * n;
    if (plan.palette) {
        // The entry count fills a 16-byte head of its own. The indices follow, padded to 16 bytes
        // so that the entries start aligned; plan_splats counts the same padding.
        put32(p, plan.entries);
        p += 16;
        for (uint32_t i = 0; i < n; ++i) put32(p + 4ull * i, s.palette_indices[i]);
        p += align16(4ull * n);
        // A palette is used only for degrees 1 to 3, so here the scene's stride and the written
        // coefficient count are equal.
        for (uint32_t e = 0; e < plan.entries; ++e)
            write_coefficients(s.palette.data() + uint64_t{e} * plan.scene_coeffs, plan.scene_coeffs, coeffs,
                               p + 4ull * w * e);
    } else if (w > 0) {
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t at = uint64_t{i} * plan.scene_coeffs;
            // The coefficients the scene really has for this splat. With a stride of 9 and 13
            // floats, splat 1 starts at 9 and has 4, and splat 2 would start at 18 and has none.
            // In the last case the pointer stays at the array's start, so no pointer past its end
            // is formed.
            const uint64_t available = at < s.sh.size() ? std::min<uint64_t>(plan.scene_coeffs, s.sh.size() - at) : 0;
            write_coefficients(s.sh.data() + (available ? at : 0), available, coeffs, p + 4ull * w * i);
        }
    }
}

// Writes the head, then the densities as half floats, then the heat on the next 16-byte boundary.
// The heat flag must come from plan_volume, which sets it only when there is one heat value for
// each density; the second loop relies on that length.
void write_volume(const SceneVolume& v, bool heat, uint8_t* out) {
    put32(out + 0, v.width);
    put32(out + 4, v.height);
    put32(out + 8, v.depth);
    put32(out + 12, heat ? 1 : 0);
    std::memcpy(out + 16, v.placement.m, 64);
    std::memcpy(out + 80, v.albedo, 16);
    put32(out + 96, v.extra);
    const uint64_t n = v.density.size();
    uint8_t* grid = out + VOLUME_HEAD_BYTES;
    for (uint64_t i = 0; i < n; ++i) {
        const uint16_t h = float_to_half(v.density[i]);
        std::memcpy(grid + 2 * i, &h, 2);
    }
    if (heat) {
        uint8_t* second = grid + align16(2 * n);
        for (uint64_t i = 0; i < n; ++i) {
            const uint16_t h = float_to_half(v.heat[i]);
            std::memcpy(second + 2 * i, &h, 2);
        }
    }
}

// Builds the section in a buffer of its own during planning, because its hash is needed before
// anything is written: delta_use compares it with the last request's. The caller must pass no more
// layers than the landscape holds, since that many are copied. Bytes not set here stay zero, so
// equal landscapes hash equally.
Bytes build_landscape(const SceneLandscape& l, uint32_t layers, uint64_t material_count) {
    Bytes b(landscape_section_bytes(layers), 0);
    const uint32_t resolution =
        static_cast<uint32_t>(std::clamp<int64_t>(l.resolution, MIN_LANDSCAPE_RESOLUTION, MAX_LANDSCAPE_RESOLUTION));
    put32(b.data() + 0, resolution);
    put32(b.data() + 4, layers);
    put32(b.data() + 12, l.node);  // the placement of the landscape's node
    std::memcpy(b.data() + 16, l.placement.m, 64);
    putf(b.data() + 80, l.size_x);
    putf(b.data() + 84, l.size_z);
    put32(b.data() + 96, l.node);
    // An index past the materials falls back to material 0, which exists in each request because
    // the plan counts at least one material.
    put32(b.data() + 100, l.material < material_count ? l.material : 0);
    std::memcpy(b.data() + LANDSCAPE_HEAD_BYTES, l.layers.data(), uint64_t{LANDSCAPE_LAYER_BYTES} * layers);
    return b;
}

struct Sizes {
    // Indexed by section id, not by place in the request. Zero means the section is absent.
    uint64_t s[SECTION_COUNT] = {};
};

}  // namespace

// Rounds four weights to bytes and lets the first absorb the rounding error. {0.5, 0.5, 0, 0}
// scales to 128 and 128, a sum of 256, so the first becomes 127 and the sum 255. Weights that all
// round to zero are left at zero. The clamp keeps the first in a byte when the other three already
// pass 255.
void pack_skin_weights(const float weights[4], uint8_t out[4]) {
    uint32_t sum = 0;
    for (int k = 0; k < 4; ++k) {
        const float w = weights[k];
        const float clamped = (w > 0.0f) ? w : 0.0f;  // NaN counts as 0
        const float scaled = clamped * 255.0f + 0.5f;
        // The test comes before the cast because converting a float too large for the integer
        // type, infinity included, is undefined.
        const uint32_t b = scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
        out[k] = static_cast<uint8_t>(b);
        sum += b;
    }
    if (sum != 0 && sum != 255) {
        const int64_t first = int64_t{out[0]} + 255 - int64_t{sum};
        out[0] = static_cast<uint8_t>(std::clamp<int64_t>(first, 0, 255));
    }
}

// The skin id a whole request would carry for this scene, worked out without writing the request.
// It returns 0 under the conditions in which plan_mesh_and_materials leaves the skin section out,
// so the two tests must be kept alike. The caller supplies scratch so that its storage can be
// reused between calls.
uint64_t skin_section_id(const Scene& scene, std::vector<uint8_t>& scratch) {
    const uint64_t bones = scene.bones.size();
    const uint64_t vertices = scene.positions.size();
    if (bones < 1 || bones > MAX_WIRE_BONES || vertices == 0 || scene.skin.size() != vertices) return 0;
    scratch.assign(12 * vertices, 0);
    write_skin(scene, scratch.data());
    return id_of(scratch.data(), scratch.size());
}

uint32_t request_size_key(const Camera& camera, const RenderSettings& settings) {
    // The largest side counts, and the full frame's sides are included: a 1024-pixel tile of a
    // 4096-pixel frame asks for 4096, so tiles of one frame agree on the key as long as the
    // texture cap is the same.
    const uint32_t need = std::max({camera.frame_width, camera.frame_height, settings.output_width,
                                    settings.output_height});
    return request_capacity(need, settings.texture_cap_px);
}

CameraRecord camera_record(const Camera& camera, const RenderSettings& settings, bool z_up) {
    CameraRecord c;
    // view_key hashes this record byte by byte, so any padding has to hold a fixed value or equal
    // cameras could give different keys.
    std::memset(static_cast<void*>(&c), 0, sizeof c);
    c.eye_x = camera.eye.x;
    c.eye_y = camera.eye.y;
    c.eye_z = camera.eye.z;
    c.target_x = camera.target.x;
    c.target_y = camera.target.y;
    c.target_z = camera.target.z;
    c.up_x = camera.up.x;
    c.up_y = camera.up.y;
    c.up_z = camera.up.z;
    c.fov_y_radians = camera.fov_y_radians;
    c.near_z = camera.near_z;
    c.far_z = camera.far_z;
    // The frame's shape comes before the output's, so a 512x512 tile of a 1920x1080 frame keeps
    // the aspect 1.78. The fallbacks avoid dividing by a zero height.
    if (camera.frame_height != 0)
        c.aspect = static_cast<float>(camera.frame_width) / static_cast<float>(camera.frame_height);
    else if (settings.output_height != 0)
        c.aspect = static_cast<float>(settings.output_width) / static_cast<float>(settings.output_height);
    else
        c.aspect = 1.0f;
    c.up_axis = z_up ? 1 : 0;
    c.tile_x = camera.tile_x;
    c.tile_y = camera.tile_y;
    c.frame_width = camera.frame_width;
    c.frame_height = camera.frame_height;
    // Any value other than 1 is sent as 0.
    c.projection = camera.projection == 1 ? 1 : 0;
    c.view_half_height = camera.view_half_height;
    return c;
}

namespace {

// What a request cannot carry, refused before any work: the light list's
// length, an empty scene, an output size past the render's, too many
// textures.
bool refused(const RequestInputs& inputs) {
    const Scene& scene = inputs.scene;
    const RenderSettings& settings = inputs.settings;
    const size_t lights = inputs.lights.size();
    if (lights < RIG_LIGHT_COUNT || lights > MAX_LIGHT_RECORDS) {
        TW_WARN("wire: a request carries {} lights; the list holds {} to {}, rig first; refusing", lights,
                RIG_LIGHT_COUNT, MAX_LIGHT_RECORDS);
        return true;
    }
    // Positions without indices do not make a mesh. A scene with bones and no positions at all is
    // let through, so that a skeleton and its clips can be sent alone.
    const bool has_mesh = !scene.positions.empty() && !scene.indices.empty();
    const bool animation_only = scene.positions.empty() && !scene.bones.empty();
    if (!(has_mesh || !scene.splats.positions.empty() || !scene.splat_source.empty() ||
          !scene.volume.density.empty() || animation_only)) {
        TW_WARN("wire: refusing a request for an empty scene");
        return true;
    }
    // The render client never renders more than 4096 a side; a bigger size
    // would only make the helper allocate for it.
    if (settings.output_width > MAX_REQUEST_SIDE || settings.output_height > MAX_REQUEST_SIDE) {
        TW_WARN("wire: a request of {}x{} pixels is over the {} a side a render carries; refusing",
                settings.output_width, settings.output_height, MAX_REQUEST_SIDE);
        return true;
    }
    if (scene.textures.size() > MAX_WIRE_TEXTURES) {
        TW_WARN("wire: {} textures exceeds the per-scene limit of {}; refusing", scene.textures.size(),
                MAX_WIRE_TEXTURES);
        return true;
    }
    return false;
}

// The textures as they are sent (decoded with the inputs' registry, or a
// default one built for the call); false when cancelled or refused.
bool prepare_textures(const RequestInputs& inputs, detail::TextureSet& textures) {
    // Declared here, outside any branch, because `in` may hold its address until the texture set
    // has been prepared. The default decoders are registered only when the caller gave no registry
    // and there is a texture to decode.
    ImageDecoderRegistry default_decoders;
    if (!inputs.decoders && !inputs.scene.textures.empty()) register_default_image_decoders(default_decoders);
    detail::TextureSetInput in;
    in.scene = &inputs.scene;
    in.decoders = inputs.decoders ? inputs.decoders : &default_decoders;
    in.camera = &inputs.camera;
    in.settings = &inputs.settings;
    in.still = &inputs.still;
    in.progress = inputs.progress;
    in.cache = inputs.texture_cache;
    in.held_keys = inputs.held_keys;
    in.sent_keys = inputs.sent_keys;
    return detail::prepare_texture_set(in, textures);
}

// Every section's size and what the sections are written from, then their
// places in the request.
struct RequestPlan {
    uint64_t M = 0, T = 0, P = 0;  // materials (at least one), textures, triangle materials
    // Filled by the planning steps; lay_out_sections turns these sizes into slots.
    Sizes size;
    // Counted from the start of section 3, not of the request, and left at 0 for a texture that is
    // not sent.
    std::vector<uint64_t> texel_offset;  // each sent texture's texels in section 3
    SkeletonPlan skeleton;
    std::vector<SceneNode> default_nodes;  // the whole scene as one object, for a scene without nodes
    // Either the scene's own list or default_nodes above. The second case is why a plan must not
    // be copied or moved: the copy would point into the old plan.
    const std::vector<SceneNode>* nodes = nullptr;
    uint32_t placements = 0;
    SplatPlan splat;
    bool volume_heat = false;
    Bytes landscape;
    // Stays 0 when there is no landscape section.
    uint64_t landscape_id = 0;
    // Indexed by section id. Offsets are from the start of the request; an absent section still
    // gets an offset, with 0 bytes.
    SectionSlot slots[SECTION_COUNT];
    // The length of the whole request, header and placements included, rounded up to 16.
    uint64_t payload = 0;

    RequestPlan() = default;
    RequestPlan(const RequestPlan&) = delete;  // `nodes` may point at `default_nodes`
    RequestPlan& operator=(const RequestPlan&) = delete;
};

// Geometry, materials with the sent textures' texels, skeleton and skin.
void plan_mesh_and_materials(const Scene& scene, const detail::TextureSet& textures, RequestPlan& plan) {
    const uint64_t V = scene.positions.size(), I = scene.indices.size();
    plan.size.s[0] = V * 12;
    plan.size.s[1] = V * 36;
    plan.size.s[2] = I * 4;
    // A scene without materials still sends one record, the default that write_materials fills in.
    plan.M = scene.materials.empty() ? 1 : scene.materials.size();
    plan.T = scene.textures.size();
    plan.P = scene.triangle_materials.size();
    const std::vector<PreparedTexture>& prepared = *textures.list;
    const uint64_t texel_area = MATERIALS_HEAD_BYTES + plan.M * 640 + plan.T * 48 + plan.P * 4;
    plan.texel_offset.assign(plan.T, 0);
    uint64_t materials_end = texel_area;
    // Each sent texture's texels start on the next 16-byte boundary. With 1 material, 2 textures
    // and 2 triangles, a 16-byte head gives 16 + 640 + 96 + 8 = 760, so the first texels go to
    // 768; if they take 100 bytes they end at 868 and the next go to 880. Unsent textures still
    // have a record but take no texel space.
    for (uint64_t i = 0; i < plan.T; ++i) {
        if (!textures.sent[i]) continue;
        plan.texel_offset[i] = align16(materials_end);
        materials_end = plan.texel_offset[i] + prepared[i].texels.size();
    }
    plan.size.s[3] = materials_end;
    plan.skeleton = plan_skeleton(scene);
    plan.size.s[5] = plan.skeleton.present ? plan.skeleton.bytes : 0;
    // The skin is carried only with a skeleton, which its indices refer to, and only with exactly
    // one influence record a vertex. The skeleton must therefore be planned first.
    const bool has_skin = plan.skeleton.present && scene.skin.size() == V && V > 0;
    plan.size.s[4] = has_skin ? 12 * V : 0;
}

// Objects and their placements; false (logged) past the objects a request
// carries.
bool plan_objects(const Scene& scene, RequestPlan& plan) {
    // A scene without nodes is sent as one object covering all of it, so the later steps find at
    // least one object and one placement.
    if (scene.nodes.empty()) plan.default_nodes = {whole_scene_node(scene)};
    plan.nodes = scene.nodes.empty() ? &plan.default_nodes : &scene.nodes;
    const std::vector<SceneNode>& nodes = *plan.nodes;
    if (nodes.size() > MAX_WIRE_OBJECTS) {
        TW_WARN("wire: the scene has {} objects, over the {} this format carries; refusing", nodes.size(),
                MAX_WIRE_OBJECTS);
        return false;
    }
    plan.placements = static_cast<uint32_t>(nodes.size());
    // A 16-byte head with the count, then 32 bytes an object. The placements are not part of this
    // section; they sit between the header and the first section.
    plan.size.s[6] = nodes.empty() ? 0 : 16 + 32 * nodes.size();
    return true;
}

// The splats, streamed from their file or carried with their coefficients
// (through their palette when they have one); false (logged) when refused.
bool plan_splats(const Scene& scene, RequestPlan& plan) {
    SplatPlan& splat = plan.splat;
    // A streamed capture comes first: when a source path is set, splats held in memory are not
    // carried and serve only for the bounds.
    if (!scene.splat_source.empty()) {
        const std::string& path = scene.splat_source;
        if (path.size() > MAX_WIRE_STREAM_PATH) {
            TW_WARN("wire: a streamed capture's path is {} bytes, over the {} a request carries; refusing",
                    path.size(), MAX_WIRE_STREAM_PATH);
            return false;
        }
        // The helper opens this path for reading: it must name a file.
        if (names_device_or_pipe(path)) {
            TW_WARN("wire: a streamed capture's path names a device or a pipe, not a file; refusing");
            return false;
        }
        splat.streamed = true;
        plan.size.s[8] = align16(path.size()) + SPLAT_STREAM_HEAD_BYTES;
        return true;
    }
    if (scene.splats.positions.empty()) return true;
    const SceneSplats& s = scene.splats;
    const uint64_t n = s.positions.size();
    if (n > MAX_WIRE_SPLATS) {
        TW_WARN("wire: the scene has {} splats, over the {} a request carries; refusing", n, MAX_WIRE_SPLATS);
        return false;
    }
    splat.count = static_cast<uint32_t>(n);
    splat.degree = std::min<uint32_t>(s.sh_degree, 3);
    // The clamp to 64 keeps the 32-bit arithmetic from overflowing: 3 * (65 * 65 - 1) is 12672.
    splat.scene_coeffs = coefficient_count(std::min<uint32_t>(s.sh_degree, 64));
    const uint64_t W = splat_sh_words(splat.degree);
    const bool capped = s.sh_degree > 3;
    // Whole entries only; a partial one at the palette's end is not counted. Degree 0 has no
    // coefficients, and the test keeps it from dividing by zero.
    const uint64_t entries = splat.scene_coeffs ? s.palette.size() / splat.scene_coeffs : 0;
    // The palette is used only if each splat has an index and the scene's degree is carried uncut.
    // Otherwise the coefficients are written for each splat from the scene's `sh` array.
    splat.palette =
        !s.palette.empty() && !capped && splat.degree > 0 && s.palette_indices.size() == n && entries > 0;
    if (!splat.palette) {
        plan.size.s[8] = n * 48 + align16(n * W * 4) + 16;
        return true;
    }
    if (entries > MAX_WIRE_SPLAT_PALETTE) {
        TW_WARN("wire: the splats' palette has {} entries, over the {} a request carries; refusing", entries,
                MAX_WIRE_SPLAT_PALETTE);
        return false;
    }
    splat.entries = static_cast<uint32_t>(entries);
    // The 32 bytes are two heads of 16, the section's and the palette's. The rest is the records,
    // the padded indices and the padded entries, as write_splats lays them out.
    plan.size.s[8] = n * 48 + align16(entries * W * 4) + align16(n * 4) + 32;
    return true;
}

// The density grid (with its heat when there is one per voxel); false
// (logged) when refused.
bool plan_volume(const SceneVolume& volume, RequestPlan& plan) {
    if (volume.density.empty()) return true;
    if (volume.width > MAX_WIRE_VOLUME_SIDE || volume.height > MAX_WIRE_VOLUME_SIDE ||
        volume.depth > MAX_WIRE_VOLUME_SIDE) {
        TW_WARN("wire: a volume of {}x{}x{} is over the {} a side a request carries; refusing", volume.width,
                volume.height, volume.depth, MAX_WIRE_VOLUME_SIDE);
        return false;
    }
    // The sides were bounded above before being multiplied, and the first is widened so that the
    // product is formed in 64 bits.
    const uint64_t n = uint64_t{volume.width} * volume.height * volume.depth;
    // The grid is read as x * y * z values; a density array of another
    // length would be read past its end or leave voxels undefined.
    if (volume.density.size() != n) {
        TW_WARN("wire: a volume of {}x{}x{} holds {} densities, not {}; refusing", volume.width, volume.height,
                volume.depth, volume.density.size(), n);
        return false;
    }
    // Heat of any other length is left out and the density is still sent.
    plan.volume_heat = volume.heat.size() == n;
    // One padded grid, or two with heat, after a 112-byte head. A 3x3x3 volume has 27 values in 54
    // bytes, padded to 64, so with heat the section takes 128 + 112 = 240 bytes.
    plan.size.s[9] = align16(2 * n) / 16 * (plan.volume_heat ? 32 : 16) + 112;
    return true;
}

// Leaves the section out when there are no layers or the resolution is 0, and drops layers past
// the limit. It uses plan.M to check the material index, so it must run after
// plan_mesh_and_materials.
void plan_landscape(const SceneLandscape& land, RequestPlan& plan) {
    const uint32_t layers = static_cast<uint32_t>(std::min<size_t>(land.layers.size(), MAX_LANDSCAPE_LAYERS));
    if (layers == 0 || land.resolution == 0) return;
    plan.landscape = build_landscape(land, layers, plan.M);
    plan.size.s[10] = plan.landscape.size();
    plan.landscape_id = hash_bytes(FNV_OFFSET_BASIS, plan.landscape.data(), plan.landscape.size());
}

// The sections' places after the header and placements, each on 16 bytes;
// false (logged) when the payload would not fit its 32-bit count, which is
// checked before the delta so that no slot is read truncated.
bool lay_out_sections(const RequestInputs& inputs, RequestPlan& plan) {
    uint64_t end = request_start_of_sections(plan.placements);
    for (uint32_t id : kSectionOrder) {
        end = align16(end);
        // Clamping gives an oversized place a defined value in the 32-bit slot. It is not sent,
        // because a payload past the limit is refused below.
        plan.slots[id].offset = static_cast<uint32_t>(std::min<uint64_t>(end, 0xFFFFFFFFull));
        plan.slots[id].bytes = static_cast<uint32_t>(std::min<uint64_t>(plan.size.s[id], 0xFFFFFFFFull));
        end += plan.size.s[id];
    }
    plan.payload = align16(end);
    if (plan.payload > 0xFFFFFFFFull) {
        // Lets the caller tell this refusal from the others, which also end in an empty result.
        if (inputs.progress) inputs.progress->oversize = 1;
        TW_WARN("wire: request payload would be {} bytes, which does not fit the u32 payload counter; refusing",
                plan.payload);
        return false;
    }
    return true;
}

// Whether the request goes as a delta of the one sent last: only with a
// delta asked for, no still plan, and the geometry id cached for this
// revision. `previous_skin_id` is then the last request's. A last request
// whose geometry, landscape, placements or section places differ (but for
// the materials' size) refuses the request.
enum class DeltaUse { whole, delta, refused };

// Compares the plan with the header of the last request. A delta leaves out everything between the
// placements and section 3, so those bytes, as the receiver holds them, must still be right: same
// ids, same places, same sizes.
DeltaUse delta_use(const RequestInputs& inputs, const detail::TextureSet& textures, bool geometry_valid,
                   const RequestPlan& plan, uint64_t& previous_skin_id) {
    const std::span<const uint8_t> previous = inputs.previous;
    // Without a valid cached geometry id there is nothing to compare, and the id cannot be hashed
    // either, because a delta does not write the geometry sections.
    if (!inputs.delta || previous.size() < REQUEST_HEADER_BYTES || textures.still_plan || !geometry_valid)
        return DeltaUse::whole;
    const SceneCaches& caches = inputs.scene.caches;
    RequestHeader prev;
    std::memcpy(static_cast<void*>(&prev), previous.data(), sizeof prev);
    // The last test makes sure the previous request reaches as far as section 3, where the tail is
    // to be joined on.
    bool same = prev.geometry_id == caches.c[0] && prev.landscape_id == plan.landscape_id &&
                prev.placement_count == plan.placements &&
                prev.slot(SectionId::materials).offset == plan.slots[3].offset &&
                plan.slots[3].offset <= previous.size();
    // Section 3 may change its size, since it is last and nothing lies behind it.
    for (uint32_t id = 0; id < SECTION_COUNT && same; ++id)
        if (id != 3 &&
            (prev.sections[id].offset != plan.slots[id].offset || prev.sections[id].bytes != plan.slots[id].bytes))
            same = false;
    if (!same) return DeltaUse::refused;
    previous_skin_id = prev.skin_id;
    return DeltaUse::delta;
}

// The sections other than the materials, written into a whole request.
void write_sections(const RequestInputs& inputs, const RequestPlan& plan, uint8_t* base) {
    const Scene& scene = inputs.scene;
    const uint64_t* size = plan.size.s;
    auto at = [&](uint32_t id) { return base + plan.slots[id].offset; };
    if (size[8]) write_splats(scene, plan.splat, at(8));
    if (size[9]) write_volume(scene.volume, plan.volume_heat, at(9));
    if (size[10]) std::memcpy(at(10), plan.landscape.data(), plan.landscape.size());
    if (size[0]) parallel_copy(at(0), scene.positions.data(), size[0]);
    if (size[1]) write_attributes(scene, at(1));
    if (size[2]) parallel_copy(at(2), scene.indices.data(), size[2]);
    if (size[4]) write_skin(scene, at(4));
    if (size[5]) write_skeleton(scene, plan.skeleton, at(5));
    if (size[6]) {
        const std::vector<SceneNode>& nodes = *plan.nodes;
        uint8_t* o = at(6);
        put32(o, plan.placements);
        for (size_t i = 0; i < nodes.size(); ++i) {
            const SceneNode& node = nodes[i];
            ObjectRecord r;
            r.first_vertex = node.first_vertex;
            r.vertex_count = node.vertex_count;
            r.first_triangle = node.first_triangle;
            r.triangle_count = node.triangle_count;
            // Without a skeleton section an object's bone range would refer to nothing, so it is
            // sent empty.
            r.first_bone = plan.skeleton.present ? node.first_bone : 0;
            r.bone_count = plan.skeleton.present ? node.bone_count : 0;
            r.name_hash = name_hash32(node.name.data(), node.name.size());
            std::memcpy(o + 16 + 32 * i, &r, sizeof r);
        }
    }
    // The lights need no size test: refused has made sure the list holds at least the rig, so this
    // section is always present.
    uint8_t* l = at(7);
    put32(l, static_cast<uint32_t>(inputs.lights.size()));
    put32(l + 4, inputs.lights_dropped);
    std::memcpy(l + 16, inputs.lights.data(), inputs.lights.size() * sizeof(LightRecord));
}

// Each object's placement after the header. Vertices already hold every
// baked edit; the pending one is what the renderer still applies.
void write_placements_after_header(const RequestPlan& plan, uint8_t* front) {
    const std::vector<SceneNode>& nodes = *plan.nodes;
    for (size_t i = 0; i < nodes.size(); ++i) {
        PlacementRecord p;
        affine12(nodes[i].pending_transform, p.m);
        std::memcpy(front + REQUEST_HEADER_BYTES + PLACEMENT_BYTES * i, &p, sizeof p);
    }
}

// Section 3: the counts, the material records, the texture records, the
// triangles' materials and the sent textures' texels.
void write_materials(const Scene& scene, const detail::TextureSet& textures, const RequestPlan& plan,
                     uint8_t* section3) {
    const std::vector<PreparedTexture>& prepared = *textures.list;
    put32(section3 + 0, static_cast<uint32_t>(plan.M));
    put32(section3 + 4, static_cast<uint32_t>(plan.T));
    put32(section3 + 8, static_cast<uint32_t>(plan.P));
    // plan.M is 1 in this case, so the space for one record has been counted.
    if (scene.materials.empty()) {
        const MaterialRecord fallback;
        std::memcpy(section3 + 16, &fallback, sizeof fallback);
    } else {
        std::memcpy(section3 + 16, scene.materials.data(), scene.materials.size() * sizeof(MaterialRecord));
    }
    uint8_t* records = section3 + 16 + 640 * plan.M;
    for (uint64_t i = 0; i < plan.T; ++i) {
        const PreparedTexture& t = prepared[i];
        TextureRecord r;
        r.width = t.width;
        r.height = t.height;
        r.format = t.format;
        // An unsent texture goes out with offset and size 0, while its key and dimensions are
        // still filled in. A sent one's offset is measured from the start of section 3.
        r.byte_offset = textures.sent[i] ? static_cast<uint32_t>(plan.texel_offset[i]) : 0;
        r.byte_size = textures.sent[i] ? static_cast<uint32_t>(t.texels.size()) : 0;
        r.source_width = t.source_width;
        r.source_height = t.source_height;
        r.flags = detail::texture_record_flags(scene, static_cast<uint32_t>(i));
        r.key_lo = static_cast<uint32_t>(t.key);
        r.key_hi = static_cast<uint32_t>(t.key >> 32);
        std::memcpy(records + 48 * i, &r, sizeof r);
    }
    // These directly follow the texture records; triangle_materials_of computes the same address
    // for hashing.
    if (plan.P) std::memcpy(records + 48 * plan.T, scene.triangle_materials.data(), plan.P * 4);
    for (uint64_t i = 0; i < plan.T; ++i)
        if (textures.sent[i] && !prepared[i].texels.empty())
            std::memcpy(section3 + plan.texel_offset[i], prepared[i].texels.data(), prepared[i].texels.size());
}

// The triangles' materials in section 3.
const uint8_t* triangle_materials_of(const RequestPlan& plan, const uint8_t* section3) {
    return section3 + 16 + 640 * plan.M + 48 * plan.T;
}

// The geometry id, hashed from the whole request's geometry sections when
// the cache does not hold it for this revision.
uint64_t geometry_id_of(const Scene& scene, const RequestPlan& plan, const uint8_t* base, const uint8_t* section3,
                        bool geometry_valid) {
    // The cache is changed through a const scene, so two calls on the same scene must not run at
    // the same time.
    SceneCaches& caches = const_cast<SceneCaches&>(scene.caches);  // the writer's own cache fields
    // The id is reused as long as the scene's revision stands, so a change to the geometry must
    // raise the revision or the old id goes out again. For a delta `base` is null; delta_use picks
    // one only when geometry_valid is true, so the hashing below is then not reached.
    if (!geometry_valid) {
        uint64_t h = FNV_OFFSET_BASIS;
        auto section_hash = [&](uint32_t id) { h = content_hash(h, base + plan.slots[id].offset, plan.size.s[id]); };
        section_hash(0);
        section_hash(1);
        section_hash(2);
        // Only the skin's size goes in. Its bytes have an id of their own in the header, so
        // changed weights alone leave the geometry id as it was. The placements and the landscape
        // are not hashed here either.
        h = fnv1a64_u64(h, plan.size.s[4]);
        section_hash(5);
        section_hash(6);
        section_hash(8);
        section_hash(9);
        // The section's head: the numbers of materials, textures and triangle materials.
        h = fnv1a64(h, section3, 16);
        caches.c[0] = content_hash(h, triangle_materials_of(plan, section3), plan.P * 4);
        caches.c[1] = scene.revision;
        caches.c_valid = 1;
    }
    return caches.c[0];
}

// The scene id: the geometry id with the materials and the textures,
// cached under a key of what it is made from.
uint64_t scene_id_of(const Scene& scene, const detail::TextureSet& textures, const RequestPlan& plan,
                     const uint8_t* section3, uint64_t geometry_id) {
    SceneCaches& caches = const_cast<SceneCaches&>(scene.caches);  // the writer's own cache fields
    const std::vector<PreparedTexture>& prepared = *textures.list;
    // This key says whether the cached id may be reused; it is not the id itself. The texture edge
    // joins it because the same scene prepared at another size has other texture dimensions.
    uint64_t key = (scene.revision << 32) | textures.edge;
    if (textures.neutral_count) key = fnv1a64_u64(key, textures.neutral_count);
    key = fnv1a64_u64(key, static_cast<uint64_t>(scene.texture_set_key));
    key = fnv1a64_u64(key, 0);  // the scene model keeps one texture-set key
    // The scene's revision is its only generation counter and a material edit
    // made in place need not raise it; the materials' bytes join the key so a
    // cached scene id never outlives the materials it was made from.
    key = hash_bytes(key, section3, 16 + 640 * plan.M);
    // What a still plan decided about the textures is part of the key, so a different plan leads
    // to a new id.
    if (textures.still_plan) {
        key = fnv1a64_u64(key, textures.plan_hash);
        key = fnv1a64_u64(key, textures.kept_at_load);
    }
    // Plain requests cache in b {id, key}; still-plan requests in a[0] with
    // their key in c[2].
    const bool cached = textures.still_plan ? (caches.a_valid && caches.c[2] == key)
                                            : (caches.b_valid && caches.b[1] == key);
    if (cached) return textures.still_plan ? caches.a[0] : caches.b[0];
    // Starting from the geometry id makes the scene id change whenever the geometry's does.
    uint64_t h = hash_bytes(geometry_id, section3, 16 + 640 * plan.M);
    for (uint64_t i = 0; i < plan.T; ++i) {
        const PreparedTexture& t = prepared[i];
        // The dimensions are hashed instead of the texture records, because a record's offset and
        // size depend on which textures are sent this time. A texture with a key is identified by
        // it; one without has its texels hashed.
        const uint32_t words[5] = {t.width, t.height, t.format, t.source_width, t.source_height};
        h = fnv1a64(h, words, sizeof words);
        h = t.key != 0 ? fnv1a64_u64(h, t.key) : content_hash(h, t.texels.data(), t.texels.size());
    }
    const uint64_t scene_id = content_hash(h, triangle_materials_of(plan, section3), plan.P * 4);
    if (textures.still_plan) {
        caches.a[0] = scene_id;
        caches.c[2] = key;
        caches.a_valid = 1;
    } else {
        caches.b[0] = scene_id;
        caches.b[1] = key;
        caches.b_valid = 1;
    }
    return scene_id;
}

// The ids the header carries.
struct RequestIds {
    uint64_t scene = 0, geometry = 0, skin = 0;
};

void write_header(const RequestInputs& inputs, const RequestPlan& plan, const RequestIds& ids, uint8_t* front) {
    const RenderSettings& settings = inputs.settings;
    RequestHeader h;
    // The header is copied out as raw bytes, so any padding is given a fixed value first.
    std::memset(static_cast<void*>(&h), 0, sizeof h);
    h.magic = REQUEST_MAGIC;
    h.protocol_version = PROTOCOL_VERSION;
    h.payload_bytes = static_cast<uint32_t>(plan.payload);
    h.flags = settings.flags;
    h.sample_budget = inputs.sample_budget;
    h.request_id = inputs.request_id;
    h.layout_digest = LAYOUT_DIGEST;
    h.scene_id = ids.scene;
    h.width = settings.output_width;
    h.height = settings.output_height;
    h.camera = camera_record(inputs.camera, settings, inputs.scene.z_up != 0);
    h.settings = settings;
    for (uint32_t i = 0; i < SECTION_COUNT; ++i) h.sections[i] = plan.slots[i];
    h.skin_id = ids.skin;
    h.placement_count = plan.placements;
    h.placement_pad = 0;
    h.geometry_id = ids.geometry;
    h.landscape_id = plan.landscape_id;
    std::memcpy(front, &h, sizeof h);
}

}  // namespace

std::vector<uint8_t> write_request(const RequestInputs& inputs) {
    const Scene& scene = inputs.scene;
    RequestDelta* const delta = inputs.delta;
    if (delta) {
        // Cleared before anything can fail, so the caller does not find parts of an earlier delta
        // after a refusal.
        delta->front.clear();
        delta->tail.clear();
    }
    if (refused(inputs)) return {};
    detail::TextureSet textures;
    // This comes before the plan because the size of section 3 depends on which textures are sent
    // and how many texels each has.
    if (!prepare_textures(inputs, textures)) return {};

    RequestPlan plan;
    plan_mesh_and_materials(scene, textures, plan);
    if (!plan_objects(scene, plan)) return {};
    // A 16-byte head with the counts, then 128 bytes a light.
    plan.size.s[7] = 16 + 128 * inputs.lights.size();
    if (!plan_splats(scene, plan) || !plan_volume(scene.volume, plan)) return {};
    plan_landscape(scene.landscape, plan);
    if (!lay_out_sections(inputs, plan)) return {};

    // Read before geometry_id_of runs, which would make the cache valid and hide whether the id
    // had been there beforehand.
    const bool geometry_valid = scene.caches.c_valid && scene.caches.c[1] == scene.revision;
    uint64_t previous_skin_id = 0;
    const DeltaUse use = delta_use(inputs, textures, geometry_valid, plan, previous_skin_id);
    if (use == DeltaUse::refused) return {};

    // A delta is its front (the header and placements) and its tail (the
    // materials to the end); a whole request holds everything.
    Bytes whole;
    // Stays null for a delta, which has no buffer in which request offsets can be applied
    // directly.
    uint8_t* base = nullptr;  // where offsets are measured from (whole requests)
    uint8_t* section3 = nullptr;
    if (use == DeltaUse::delta) {
        delta->front.assign(request_start_of_sections(plan.placements), 0);
        // From section 3 to the end of the payload. The header still states the full payload and
        // the full offsets, as if the request were whole.
        delta->tail.assign(plan.payload - plan.slots[3].offset, 0);
        section3 = delta->tail.data();
    } else {
        // The zero fill matters beyond tidiness: padding and skipped fields are hashed into the
        // ids along with the data.
        whole.assign(plan.payload, 0);
        base = whole.data();
        section3 = base + plan.slots[3].offset;
        write_sections(inputs, plan, base);
    }
    uint8_t* front = use == DeltaUse::delta ? delta->front.data() : base;
    write_placements_after_header(plan, front);
    write_materials(scene, textures, plan, section3);

    // The ids are hashed from bytes already written, so this follows the sections and the
    // materials. The scene id starts from the geometry id and must come after it.
    RequestIds ids;
    ids.geometry = geometry_id_of(scene, plan, base, section3, geometry_valid);
    ids.scene = scene_id_of(scene, textures, plan, section3, ids.geometry);
    // A delta does not write the skin, so the id of the request it builds on is kept. Zero stands
    // for no skin section.
    ids.skin = use == DeltaUse::delta ? previous_skin_id
                                      : (plan.size.s[4] ? id_of(base + plan.slots[4].offset, plan.size.s[4]) : 0);
    write_header(inputs, plan, ids, front);
    // An empty result with a filled delta->front means a delta was made; an empty result with an
    // empty front means the request was refused.
    if (use == DeltaUse::delta) return {};
    return whole;
}

// ---- pose clip patch ----

bool plans_per_view(const Scene& scene, const StillViews& still) {
    // Both are needed: still views switched on and a texture budget set, where a budget of 0
    // counts as none.
    return still.enabled && scene.texture_budget_bytes != 0;
}

bool write_placements(const Scene& scene, std::span<uint8_t> out) {
    if (scene.nodes.empty() || out.size() != scene.nodes.size() * PLACEMENT_BYTES) return false;
    for (size_t i = 0; i < scene.nodes.size(); ++i) {
        PlacementRecord p;
        affine12(scene.nodes[i].pending_transform, p.m);
        std::memcpy(out.data() + PLACEMENT_BYTES * i, &p, sizeof p);
    }
    return true;
}

uint64_t view_key(const Scene& scene, const Camera& camera, const RenderSettings& settings, bool wanted,
                  uint64_t caller_key) {
    // Zero means that there is no key.
    if (!wanted || !scene.allow_view_keys) return 0;
    uint64_t h = FNV_OFFSET_BASIS;
    h = fnv1a64_u64(h, (uint64_t{settings.output_width} << 32) | settings.output_height);
    h = fnv1a64_u64(h, camera.projection);
    // A key from the caller takes the place of the camera's bytes, so two cameras with the same
    // caller key, output size and projection get the same view key.
    if (caller_key != 0) {
        h = fnv1a64_u64(h, caller_key);
    } else {
        const CameraRecord record = camera_record(camera, settings, scene.z_up != 0);
        h = fnv1a64(h, &record, sizeof record);
    }
    // A hash that happens to be 0 is replaced, because 0 is kept for no key.
    return h != 0 ? h : FNV_OFFSET_BASIS;
}

// Finds where a held request keeps the single-frame clip named "Pose" and returns the scene's
// current poses for it, their offset from the start of the request and the next pose revision.
// Nothing is written to the held bytes. It returns false, with empty results, when the scene has
// no such clip or the held skeleton does not match the scene's.
bool pose_clip_patch(const Scene& scene, std::span<const uint8_t> held, std::vector<uint8_t>& out,
                     uint64_t& offset, uint32_t& pose_revision) {
    out.clear();
    offset = 0;
    pose_revision = 0;
    const AnimClip* clip = nullptr;
    for (const AnimClip& c : scene.clips)
        if (c.name == std::string_view("Pose", 4) && c.frame_count == 1) {
            clip = &c;
            break;
        }
    if (!clip) return false;
    const uint64_t bones = scene.bones.size();
    // The clip must pose the whole skeleton, one key a bone.
    if (clip->poses.size() != bones) return false;
    if (held.size() < REQUEST_HEADER_BYTES) return false;
    RequestHeader h;
    std::memcpy(static_cast<void*>(&h), held.data(), sizeof h);
    const SectionSlot s = h.slot(SectionId::skeleton);
    // The held bytes are checked step by step before each read: the section inside the request,
    // the tables and pose area inside the section, and the clip's keys inside the pose area.
    // Together these bounds keep the returned offset plus the patch's length within `held`.
    if (s.bytes < SKELETON_HEAD_BYTES || uint64_t{s.offset} + s.bytes > held.size()) return false;
    const uint8_t* sec = held.data() + s.offset;
    uint32_t head[4];
    std::memcpy(head, sec, 16);
    const uint64_t n = head[1], pose_bytes = head[2];
    if (head[0] != bones) return false;
    // Where the pose area starts within the section, by the same sum plan_skeleton uses. The clip
    // count comes from the held request and not from the scene, whose clip list may have changed
    // since.
    const uint64_t keys_at = SKELETON_HEAD_BYTES + 64 * bones + 32 * n;
    if (keys_at + pose_bytes > s.bytes) return false;
    const uint32_t hash = name_hash32("Pose", 4);
    const uint8_t* records = sec + SKELETON_HEAD_BYTES + 64 * bones;
    for (uint64_t i = 0; i < n; ++i) {
        ClipRecord r;
        std::memcpy(&r, records + 32 * i, sizeof r);
        // The record must describe one frame over all bones from bone 0, as the scene's clip does.
        // One that does not is passed over, and the search goes on in case another clip has the
        // same name hash.
        if (r.name_hash != hash || r.frame_count != 1 || r.first_bone != 0 || r.bone_count != bones ||
            uint64_t{r.first_key_byte} + POSE_KEY_BYTES * bones > pose_bytes)
            continue;
        out.resize(POSE_KEY_BYTES * bones);
        std::memcpy(out.data(), clip->poses.data(), out.size());
        offset = s.offset + keys_at + r.first_key_byte;
        // The identity fields still promise the old skeleton bytes; a new
        // pose revision makes the helper pose again.
        pose_revision = h.settings.pose_revision + 1;
        return true;
    }
    return false;
}

// Applies the patch to a request held in memory. The keys are gathered first, so on false the held
// bytes are untouched. The new revision is written into the held header, where the next call reads
// it: patching a request at revision 4 twice leaves it at 6.
bool apply_pose_clip_patch(const Scene& scene, std::span<uint8_t> held) {
    std::vector<uint8_t> keys;
    uint64_t offset = 0;
    uint32_t revision = 0;
    if (!pose_clip_patch(scene, held, keys, offset, revision)) return false;
    std::memcpy(held.data() + offset, keys.data(), keys.size());
    std::memcpy(held.data() + POSE_REVISION_OFFSET, &revision, 4);
    return true;
}

}  // namespace tarnwick::wire
