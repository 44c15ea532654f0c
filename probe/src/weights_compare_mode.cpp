// --weights-compare MODEL [--cloth] [binding flags]: the model's own
// skeleton bound anew on a copy, and the new weights measured against the
// file's: the mean L1 distance, how often limb vertices are blended, the
// region distances, and how far the two skinned surfaces drift apart with
// both elbows and both knees bent by 90 degrees.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model_source.h"
#include "probe.h"
#include "probe_shared.h"
#include "tarnwick/rig/bone_names.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/rig/skin/cloth_shells.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"
#include "weight_tools.h"

namespace tarnwick::probe {
namespace {

float distance(const Vec3& a, const Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Binds the body without the first garment piece and lets the garment take
// the body's weights; false when the body does not bind.
bool bind_with_cloth(const Scene& file, Scene& ours, const std::vector<uint8_t>& piece, const AutorigOptions& options) {
    // Only triangles are taken out of the copy. Its vertex list stays whole, so vertex numbers
    // mean the same in body, ours and the mask.
    Scene body = file;
    body.skin = SharedVec<SkinInfluence>();
    std::vector<uint32_t> kept;
    std::vector<uint8_t> vertex_mask(file.positions.size(), 0);
    size_t set_aside = 0;
    const size_t tris = file.indices.size() / 3;
    for (size_t t = 0; t < tris; ++t) {
        // The piece marks triangles, not vertices; triangles past its end count as body. A vertex
        // shared by a cloth and a body triangle is masked and also kept in the body's indices.
        const bool cloth = t < piece.size() && piece[t];
        for (int k = 0; k < 3; ++k) {
            const uint32_t i = file.indices[3 * t + size_t(k)];
            if (!cloth) kept.push_back(i);
            else if (i < vertex_mask.size()) vertex_mask[i] = 1;
        }
        set_aside += cloth ? 1 : 0;
    }
    body.indices = SharedVec<uint32_t>(std::move(kept));
    AutorigOptions copy = options;
    // Asked only after the garment's triangles have left the body, as the function is given both
    // the reduced mesh and the mask.
    copy.skip_bones = cloth_bones(body, vertex_mask);
    std::string left_out;
    for (size_t b = 0; b < copy.skip_bones.size() && b < body.bones.size(); ++b)
        if (copy.skip_bones[b]) left_out += " " + printable_text(body.bones[b].name);
    if (!left_out.empty()) std::printf("  the cloth's own bones, left out of the body:%s\n", left_out.c_str());
    AutorigReport report;
    // On failure ours has not been touched yet; the caller reports it.
    if (!bind_skin(body, &report, copy)) return false;
    // The body's weights have to be in place first, because the transfer works on ours alone and
    // finds them there.
    ours.skin = body.skin;
    transfer_skin_to_cloth(ours, vertex_mask);
    std::printf("  cloth set aside: %zu triangles\n", set_aside);
    return true;
}

// One joint to bend: the bone's canonical name, the axis in model space and the direction of the
// 90 degree turn.
struct Bend {
    const char* bone;
    Vec3 axis;
    float sign;
};

// The forearms turn about Y with opposite signs because left and right mirror each other; both
// calves turn the same way about X.
constexpr Bend bend_table[] = {
    {"lowerarm_l", {0, 1, 0}, -1},
    {"lowerarm_r", {0, 1, 0}, +1},
    {"calf_l", {1, 0, 0}, +1},
    {"calf_r", {1, 0, 0}, +1},
};

// Skinning matrices of the file's skeleton with the elbows and knees bent.
std::vector<Mat4> bent_matrices(const Scene& file, const std::vector<std::string>& names) {
    // Starts from the rest pose; bones not named in the table keep it.
    std::vector<BonePose> pose;
    for (const Bone& b : file.bones) pose.push_back(b.rest);
    std::vector<Mat4> world;
    for (const Bend& row : bend_table) {
        // The first bone with the name is taken. A skeleton without it simply skips that bend.
        const auto it = std::find(names.begin(), names.end(), row.bone);
        if (it == names.end()) continue;
        const size_t bone = size_t(it - names.begin());
        // Worked out afresh for each row, so a parent's rotation includes the bends already made.
        pose_world_matrices(file.bones, pose, world);
        // The parent's world rotation; a root bone keeps the identity.
        Vec4 p = quat_identity();
        const int32_t parent = file.bones[bone].parent;
        if (parent >= 0 && size_t(parent) < world.size()) {
            Vec3 t, s;
            mat4_decompose(world[size_t(parent)], t, p, s);
        }
        const Vec4 q = quat_from_axis_angle(row.axis, row.sign * 1.5707963f);
        // The pose holds rotations relative to the parent, while the axis is in model space. With
        // p the parent's rotation, the new local one is p⁻¹ q p local; multiplied by p again it
        // gives q p local, the old world rotation turned by q.
        pose[bone].rotation =
            quat_normalize(quat_multiply(quat_multiply(quat_multiply(quat_conjugate(p), q), p), pose[bone].rotation));
    }
    // Needed once more, since the last bend is not yet in the world matrices.
    pose_world_matrices(file.bones, pose, world);
    std::vector<Mat4> skinning(world.size());
    for (size_t i = 0; i < world.size(); ++i) skinning[i] = mat4_mul(world[i], file.bones[i].inverse_bind);
    return skinning;
}

}  // namespace

// Returns 0 after a full report, 1 when the model does not load or has no rig, and 2 when the
// binding fails. argv[2] must exist; flags are read from argv[3] on.
int weights_compare_mode(int argc, char** argv) {
    const char* path = argv[2];
    Scene file;
    if (!load_model(path, file, true, 0, 0, 0)) return 1;
    if (!is_rigged(file)) {
        std::printf("%s\n  NO RIG in the file to compare with\n", path);
        return 1;
    }
    AutorigOptions options;
    parse_bind_tuning(argc, argv, 3, options, file.bones.size());
    bool cloth = false;
    for (int i = 3; i < argc; ++i) cloth = cloth || std::strcmp(argv[i], "--cloth") == 0;
    Scene ours = file;
    const std::vector<std::vector<uint8_t>> pieces = cloth ? find_cloth_sets(file) : std::vector<std::vector<uint8_t>>{};
    AutorigReport report;
    // Only the first cloth set is set aside. Without --cloth, or when no set is found, the whole
    // mesh is bound in the ordinary way.
    const bool bound = pieces.empty() ? bind_skin(ours, &report, options) : bind_with_cloth(file, ours, pieces.front(), options);
    // The loops below index both skins by the same vertex number, so equal sizes are required.
    if (!bound || ours.skin.size() != file.skin.size()) {
        std::printf("%s\n  BIND FAILED\n", path);
        return 2;
    }

    const size_t n = file.bones.size();
    std::vector<std::string> names(n);
    for (size_t i = 0; i < n; ++i) names[i] = canonical_bone_name(file.bones[i].name);
    // Weights of one vertex spread out over all bones, refilled for each vertex. This lets the two
    // skins be compared even when they list their bones in different slots.
    std::vector<float> a(n), b(n);
    double l1 = 0;
    size_t limb = 0, file_blended = 0, ours_blended = 0;
    for (size_t v = 0; v < file.positions.size(); ++v) {
        std::fill(a.begin(), a.end(), 0.0f);
        std::fill(b.begin(), b.end(), 0.0f);
        for (int k = 0; k < 4; ++k) {
            // Added rather than assigned, so a bone named in two slots counts with its full
            // weight. Bone numbers outside the skeleton are ignored.
            if (file.skin[v].bones[k] < n) a[file.skin[v].bones[k]] += file.skin[v].weights[k];
            if (ours.skin[v].bones[k] < n) b[ours.skin[v].bones[k]] += ours.skin[v].weights[k];
        }
        size_t dominant = 0;
        float largest_file = 0, largest_ours = 0;
        for (size_t i = 0; i < n; ++i) {
            // Summed over all bones: file weights of 0.7 and 0.3 against 0.5 and 0.5 on the same
            // bones give 0.4. Two sets that each sum to 1 and share no bone give 2.
            l1 += std::fabs(double(a[i]) - double(b[i]));
            if (a[i] > largest_file) largest_file = a[i], dominant = i;
            largest_ours = std::max(largest_ours, b[i]);
        }
        // The file's heaviest bone decides what is a limb vertex for both counts, so the two
        // percentages cover the same vertices.
        if (!is_limb_bone_name(names[dominant])) continue;
        ++limb;
        // A vertex is blended when no bone reaches 0.9: a largest weight of 0.7 counts, 0.95 does
        // not.
        file_blended += largest_file < 0.9f ? 1 : 0;
        ours_blended += largest_ours < 0.9f ? 1 : 0;
    }
    // At least 1, so a model without vertices or limb vertices prints 0 instead of dividing by
    // zero.
    const double vertices = double(std::max<size_t>(file.positions.size(), 1));
    const double limbs = double(std::max<size_t>(limb, 1));
    std::printf("%s\n  weights L1 %.3f  limb blended: file %.1f%%  ours %.1f%%\n", path, l1 / vertices,
                100.0 * double(file_blended) / limbs, 100.0 * double(ours_blended) / limbs);
    print_region_line(weight_region_errors(file, ours));

    // The extent along Y is the unit of the distances below; the floor keeps a flat model from
    // dividing by zero.
    const float height = std::max(file.bounds.max_y - file.bounds.min_y, 1e-6f);
    const std::vector<Mat4> bent = bent_matrices(file, names);
    std::vector<float> apart;
    for (size_t v = 0; v < file.positions.size(); ++v) {
        const Vec3 rest = file.positions[v];
        const Vec3 by_file = skin_from_zero(rest, file.skin[v], bent);
        // Vertices the file's own weights move by less than 1 % of the height are left out, as the
        // many still ones would pull the mean towards 0. At a height of 1.8 the limit is 0.018.
        if (distance(by_file, rest) < 0.01f * height) continue;
        // In percent of the height: surfaces 0.009 apart at a height of 1.8 give 0.5.
        apart.push_back(100.0f * distance(by_file, skin_from_zero(rest, ours.skin[v], bent)) / height);
    }
    print_percentiles("  bent 90: surface apart ", apart);
    return 0;
}

}  // namespace tarnwick::probe
