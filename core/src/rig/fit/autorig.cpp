/*
 * Fits a skeleton into a scene and binds the skin to it, going from the most direct way to the
 * loosest. autorig first tries a biped fit on the whole scene, then fits with cloth or a loose
 * piece set aside, then a fit from guessed guides, and last a skeleton read off the shape.
 * Attempts with something set aside run on a copy of the scene, and bones and skin move over once
 * one passes its checks. The copies keep the full vertex list, so vertex masks and skin records
 * mean the same in both scenes.
 */
#include "tarnwick/rig/fit/autorig.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "scene/scene_math.h"
#include "tarnwick/rig/fit/fit_biped.h"
#include "tarnwick/rig/fit/guide_fit.h"
#include "tarnwick/rig/fit/shape_skeleton.h"
#include "tarnwick/rig/skin/cloth_shells.h"
#include "tarnwick/rig/skin/skin_binding.h"
#include "tarnwick/scene/matrix.h"

namespace tarnwick {

using namespace sm;

namespace {

// Turns the joints of a finished fit back into guides, so that check_guides_fit can judge a result
// by the same test as guessed guides.
AutorigGuides report_guides(const AutorigReport& r) {
    AutorigGuides g;
    g.positions = r.joints;
    g.placed = r.placed;
    return g;
}

bool plausible(const Scene& scene, const AutorigReport& r) {
    return check_guides_fit(scene, report_guides(r), r.up, r.forward);
}

// Union-find lookup. Each step also points v at its grandparent, which shortens the path for later
// lookups; this is why the parent list is writable.
uint32_t find_root(std::vector<uint32_t>& parent, uint32_t v) {
    while (parent[v] != v) {
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
}

// Replaces the guides and their flags in a copy of the request; the other settings stay as the
// caller gave them.
AutorigRequest with_guessed_guides(const Scene& scene, const AutorigRequest& request, const Vec3& up,
                                   const Vec3& forward) {
    AutorigRequest copy = request;
    const AutorigGuides g = solve_limb_pose(scene, up, forward);
    copy.guides = g.positions;
    copy.guide_set = g.placed;
    return copy;
}

// The last steps for a fit on the whole scene. Hands and feet are refined before the bones are
// counted and the skin is bound, so both work on the final skeleton. The result of the binding
// does not change the return value.
bool accept(Scene& scene, AutorigReport* output, const AutorigRequest& request, AutorigReport& a) {
    if (request.hand_detail) a.hand_detail_result = refine_hands_and_feet(scene, a.height, request.threads);
    a.bone_count = scene.bones.size();
    bind_fitted_skin(scene, &a, request);
    if (output) *output = a;
    return true;
}

// The set-aside cloth: fit on the scene without one set, bind the body with
// the cloth's own bones skipped, move the bones and skin over and give the
// cloth the body's weights.
bool fit_without_cloth(Scene& scene, AutorigReport* output, const AutorigRequest& request) {
    const std::vector<std::vector<uint8_t>> sets = find_cloth_sets(scene);
    for (const std::vector<uint8_t>& set : sets) {
        if (request.cancelled()) return false;
        Scene part = scene_without_piece(scene, set);
        AutorigReport p;
        // The first set whose remainder passes all three tests wins. A rejected set costs nothing
        // but time, since the scene itself is untouched up to the point where the bones are copied
        // over.
        if (!fit_biped_guided(part, &p, request) || !plausible(part, p) || !central_bones_on_median(part, p))
            continue;
        p.source = RigSourceFittedBiped;
        if (request.hand_detail) p.hand_detail_result = refine_hands_and_feet(part, p.height, request.threads);
        std::vector<uint8_t> cloth(scene.positions.size(), 0);
        uint64_t left_out = 0;
        for (size_t t = 0; t < set.size() && 3 * t + 2 < scene.indices.size(); ++t) {
            if (!set[t]) continue;
            ++left_out;
            // Marks the corners of the set-aside triangles, including a corner that a body
            // triangle shares with them.
            for (int k = 0; k < 3; ++k) cloth[scene.indices[3 * t + k]] = 1;
        }
        AutorigRequest bind = request;
        // bone_flags reaches the binder as the list of bones to skip.
        bind.bone_flags = cloth_bones(part, cloth);
        bind_fitted_skin(part, &p, bind);
        scene.bones = part.bones;
        scene.skin = part.skin;
        // The clips belong to the bone list that has just been replaced.
        scene.clips.clear();
        transfer_skin_to_cloth(scene, cloth);
        ++scene.revision;
        p.bone_count = scene.bones.size();
        p.part_triangles = left_out;
        if (output) *output = p;
        return true;
    }
    return false;
}

}  // namespace

// The second run, with the last argument set, happens only if the first one failed, fewer than
// five landmarks were given, and the head, both wrists and both ankles have guides. One missing
// flag among these five ends the attempt.
bool fit_biped_guided(Scene& scene, AutorigReport* output, const AutorigRequest& request) {
    if (fit_biped(scene, output, request, false)) return true;
    if (request.landmarks.size() >= 5) return false;
    for (uint8_t g : {GuideHead, GuideWristL, GuideWristR, GuideAnkleL, GuideAnkleR})
        if (!request.guide_set[g]) return false;
    return fit_biped(scene, output, request, true);
}

// Drops triangles but no vertices: positions, normals and bounds are those of the whole scene, and
// indices need no renumbering. A mask shorter than the triangle list keeps the triangles beyond
// its end. Bones, skin and clips are not carried over, so the copy starts without a rig.
Scene scene_without_piece(const Scene& scene, std::span<const uint8_t> mask) {
    Scene part;
    part.positions = scene.positions;
    part.normals = scene.normals;
    part.has_normals = scene.has_normals;
    part.bounds = scene.bounds;
    part.z_up = scene.z_up;
    std::vector<uint32_t> kept;
    const size_t tris = scene.indices.size() / 3;
    kept.reserve(scene.indices.size());
    for (size_t t = 0; t < tris; ++t) {
        if (t < mask.size() && mask[t]) continue;
        for (int k = 0; k < 3; ++k) kept.push_back(scene.indices[3 * t + k]);
    }
    part.indices = SharedVec<uint32_t>(std::move(kept));
    return part;
}

// Checks that the pelvis, spine, neck and head lie near the plane halfway between the shoulders,
// at right angles to the shoulder line. This turns down a skeleton that has been pulled to one
// side. Bones under other names are not looked at.
bool central_bones_on_median(const Scene& scene, const AutorigReport& report) {
    if (!report.placed[GuideShoulderL] || !report.placed[GuideShoulderR] || !(report.height > 0)) return false;
    const Vec3 l = report.joints[GuideShoulderL], r = report.joints[GuideShoulderR];
    const Vec3 d = sub(l, r);
    if (!(length(d) > 0)) return false;
    const Vec3 axis = normalize_or_z(d);
    const Vec3 mid = mul(add(l, r), 0.5f);
    for (const Bone& b : scene.bones) {
        const std::string& n = b.name;
        if (n != "pelvis" && n != "spine_01" && n != "spine_02" && n != "spine_03" && n != "neck_01" && n != "head")
            continue;
        // The inverse of the inverse bind matrix is the bone's bind matrix, and its translation is
        // the joint position.
        const Vec3 p = mat4_inverse(b.inverse_bind).translation();
        // The limit is 8 percent of the height: 0.16 for a figure 2 units tall. Written as a
        // negated comparison, it also rejects a distance that is not a number.
        if (!(std::fabs(dot(sub(p, mid), axis)) <= 0.08f * report.height)) return false;
    }
    return true;
}

bool bind_fitted_skin(Scene& scene, AutorigReport* report, const AutorigRequest& request) {
    if (scene.bones.empty() || scene.positions.empty()) return false;
    AutorigOptions options;
    // A resolution of 0 becomes 8 and one of 4096 becomes 512.
    options.grid_resolution = int32_t(std::clamp<uint32_t>(request.bind_resolution, 8, 512));
    options.reach = request.bone_reaches;
    options.skip_bones = request.bone_flags;
    options.rigid = request.rigid != 0;
    options.cancel = request.cancel;
    options.cancel_user = request.cancel_user;
    options.threads = request.threads;
    return bind_skin(scene, report, options);
}

// Binds each marked vertex with full weight to the nearest bone, so that a loose piece follows one
// bone per vertex without blending. The scene must already have its bones and one skin record per
// vertex; otherwise nothing is written and the result is false. Mask values other than 1 count as
// unmarked.
bool bind_left_out_piece(Scene& scene, std::span<const uint8_t> vertex_mask) {
    const size_t n = scene.positions.size();
    if (scene.bones.empty() || scene.skin.size() != n || vertex_mask.size() != n) return false;
    const std::vector<Vec3> joints = joint_world_positions(scene.bones);
    std::vector<std::vector<BoneSegment>> segments(scene.bones.size());
    for (size_t b = 0; b < scene.bones.size(); ++b) segments[b] = bone_segments(scene.bones, joints, b);
    SkinInfluence* skin = scene.skin.mutable_data();
    bool any = false;
    for (size_t v = 0; v < n; ++v) {
        if (vertex_mask[v] != 1) continue;
        const Vec3 p = scene.positions[v];
        float best = std::numeric_limits<float>::infinity();
        uint16_t bone = 0;
        for (size_t b = 0; b < segments.size(); ++b) {
            // A root with one child carries no weights.
            if (scene.bones[b].parent < 0 && segments[b].size() == 1 && b + 1 < scene.bones.size()) continue;
            for (const BoneSegment& s : segments[b]) {
                const Vec3 d = sub(s.to, s.from);
                const float dd = dot(d, d);
                // Nearest point on the segment, held between its ends. For a segment from (0,0,0)
                // to (2,0,0) and a point at (3,1,0), t is 6/4, held at 1, and the distance is
                // about 1.41. A segment without length is measured from its start, which avoids a
                // division by zero.
                const float t = dd > 0 ? std::clamp(dot(sub(p, s.from), d) / dd, 0.0f, 1.0f) : 0.0f;
                const float m = length(sub(p, add(s.from, mul(d, t))));
                if (m < best) {
                    best = m;
                    bone = uint16_t(b);
                }
            }
        }
        // The reset clears the influences left from the earlier binding, so the single weight of 1
        // is the whole sum.
        skin[v] = SkinInfluence{};
        skin[v].bones[0] = bone;
        skin[v].weights[0] = 1;
        any = true;
    }
    if (any) ++scene.skin_revision;
    return true;
}

// Returns one triangle mask per loose piece, larger pieces first, and leaves out the largest
// piece, which is taken as the body. With pieces of 900, 60 and 40 triangles there are two masks,
// for the 60 and then the 40. A mesh in one piece returns nothing.
std::vector<std::vector<uint8_t>> split_mesh_pieces(const Scene& scene) {
    const size_t tris = scene.indices.size() / 3;
    const size_t n = scene.positions.size();
    if (tris == 0 || !scene.bounds.valid()) return {};
    // Pieces join over shared corners and over corners at the same position.
    std::vector<uint32_t> parent(n);
    std::iota(parent.begin(), parent.end(), 0u);
    auto join = [&](uint32_t a, uint32_t b) {
        const uint32_t ra = find_root(parent, a), rb = find_root(parent, b);
        // The smaller index becomes the root, so a piece is named by its lowest vertex and the
        // numbering does not depend on the order of the joins.
        if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
    };
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    auto less = [&](uint32_t a, uint32_t b) {
        const Vec3 &p = scene.positions[a], &q = scene.positions[b];
        if (p.x != q.x) return p.x < q.x;
        if (p.y != q.y) return p.y < q.y;
        return p.z < q.z;
    };
    std::sort(order.begin(), order.end(), less);
    // After the sort, vertices at equal positions are neighbours, so comparing adjacent pairs
    // joins whole groups. Neither being less than the other means equal in all three coordinates.
    for (size_t i = 1; i < n; ++i)
        if (!less(order[i - 1], order[i]) && !less(order[i], order[i - 1])) join(order[i - 1], order[i]);
    for (size_t t = 0; t < tris; ++t) {
        const uint32_t a = scene.indices[3 * t], b = scene.indices[3 * t + 1], c = scene.indices[3 * t + 2];
        if (a >= n || b >= n || c >= n) continue;
        join(a, b);
        join(b, c);
    }
    std::vector<uint64_t> count(n, 0);
    std::vector<uint32_t> piece_of(tris, UINT32_MAX);
    for (size_t t = 0; t < tris; ++t) {
        const uint32_t a = scene.indices[3 * t];
        // A triangle skipped here keeps UINT32_MAX as its piece, which matches no root, and so
        // stays out of the masks.
        if (a >= n) continue;
        piece_of[t] = find_root(parent, a);
        ++count[piece_of[t]];
    }
    std::vector<uint32_t> pieces;
    // Vertices that no counted triangle starts from have a zero count at their root and form no
    // piece.
    for (uint32_t r = 0; r < n; ++r)
        if (count[r] > 0) pieces.push_back(r);
    if (pieces.size() < 2) return {};
    // Pieces of equal size stay in order of their lowest vertex.
    std::stable_sort(pieces.begin(), pieces.end(), [&](uint32_t a, uint32_t b) { return count[a] > count[b]; });
    std::vector<std::vector<uint8_t>> masks;
    for (size_t i = 1; i < pieces.size() && masks.size() < kMaxLeftOutPieces; ++i) {
        if (2 * count[pieces[i]] > tris) continue;
        std::vector<uint8_t> mask(tris, 0);
        for (size_t t = 0; t < tris; ++t) mask[t] = piece_of[t] == pieces[i] ? 1 : 0;
        masks.push_back(std::move(mask));
    }
    return masks;
}

// Takes a skeleton fitted without one piece over to the whole scene. The part is bound first, then
// its bones and skin are copied, and only then is the left-out piece attached, since
// bind_left_out_piece reads both from the scene.
bool adopt_part_fit(const AutorigRequest& request, Scene& scene, AutorigReport* output, Scene& part,
                    AutorigReport& report, std::span<const uint8_t> mask, uint64_t left_out) {
    if (request.hand_detail) report.hand_detail_result = refine_hands_and_feet(part, report.height, request.threads);
    report.bone_count = part.bones.size();
    std::vector<uint8_t> vertex_mask(scene.positions.size(), 0);
    for (size_t t = 0; t < mask.size() && 3 * t + 2 < scene.indices.size(); ++t)
        if (mask[t])
            for (int k = 0; k < 3; ++k) vertex_mask[scene.indices[3 * t + k]] = 1;
    AutorigRequest copy = request;
    bind_fitted_skin(part, &report, copy);
    scene.bones = part.bones;
    scene.skin = part.skin;
    bind_left_out_piece(scene, vertex_mask);
    scene.clips.clear();
    ++scene.revision;
    report.part_triangles = left_out;
    if (output) *output = report;
    return true;
}

bool autorig(Scene& scene, AutorigReport* output, const AutorigRequest& request) {
    AutorigReport R;
    const bool v = fit_biped_guided(scene, &R, request);
    // Fits made from the user's own points or joints keep that label.
    if (v && R.source != RigSourceUserPoints && R.source != RigSourceUserJoints) R.source = RigSourceFittedBiped;
    const bool user_input = request.any_guide_placed() || !request.landmarks.empty();
    const bool enough_ends = R.limb_end_count > 4;
    // Doubt about a successful fit arises only when the user placed nothing and allowed
    // reorienting; otherwise the fit stands as it is.
    const bool implausible = v && !user_input && request.reorient && !plausible(scene, R);

    Vec3 conv_up, conv_forward;
    scene_axes(scene, conv_up, conv_forward);

    if (!user_input) {
        if (request.try_parts && (!v || implausible) && !request.cancelled()) {
            if (fit_without_cloth(scene, output, request)) return true;
            const std::vector<std::vector<uint8_t>> masks = split_mesh_pieces(scene);
            for (const std::vector<uint8_t>& mask : masks) {
                if (request.cancelled()) break;
                const uint64_t count = uint64_t(std::count_if(mask.begin(), mask.end(), [](uint8_t b) { return b != 0; }));
                if (count == 0) continue;
                Scene part = scene_without_piece(scene, mask);
                AutorigReport P;
                // A fit on a part has to pass stricter tests than one on the whole scene, because
                // leaving triangles out can make a wrong fit succeed.
                if (fit_biped_guided(part, &P, request) && plausible(part, P) && central_bones_on_median(part, P)) {
                    P.source = RigSourceFittedBiped;
                    return adopt_part_fit(request, scene, output, part, P, mask, count);
                }
            }
            // No piece gave a sound fit by itself. One more attempt leaves out the first mask, the
            // largest loose piece, and starts from guessed guides along the scene's own axes.
            if (request.reorient && !masks.empty() && !request.cancelled()) {
                const std::vector<uint8_t>& mask = masks.front();
                const uint64_t count = uint64_t(std::count_if(mask.begin(), mask.end(), [](uint8_t b) { return b != 0; }));
                if (count > 0) {
                    Scene part = scene_without_piece(scene, mask);
                    const AutorigRequest copy = with_guessed_guides(part, request, conv_up, conv_forward);
                    AutorigGuides g;
                    g.positions = copy.guides;
                    g.placed = copy.guide_set;
                    AutorigReport P;
                    if (check_guides_fit(part, g, conv_up, conv_forward) && fit_biped_guided(part, &P, copy) &&
                        central_bones_on_median(part, P)) {
                        P.source = RigSourceBestGuess;
                        return adopt_part_fit(request, scene, output, part, P, mask, count);
                    }
                }
            }
        }
        // Without permission to reorient, or once cancelled, a fit that worked is taken without
        // further attempts.
        if (!request.reorient || request.cancelled()) {
            if (v) return accept(scene, output, request, R);
        } else if (implausible || (!v && enough_ends)) {
            Vec3 up = conv_up, forward = conv_forward;
            // An implausible fit still supplies its axes for the guess; without a usable fit the
            // scene's axes serve.
            if (v && R.height > 0) {
                up = R.up;
                forward = R.forward;
            }
            const AutorigRequest copy = with_guessed_guides(scene, request, up, forward);
            AutorigGuides g;
            g.positions = copy.guides;
            g.placed = copy.guide_set;
            AutorigReport P;
            // The guides are checked before the fit, so a poor guess does not start one.
            if (check_guides_fit(scene, g, up, forward) && fit_biped_guided(scene, &P, copy)) {
                P.source = RigSourceBestGuess;
                return accept(scene, output, request, P);
            }
            if (implausible) {
                // The attempt with guessed guides works on the same scene, so the first fit is run
                // again with the original request to bring the skeleton and the report back in
                // step. Its result is then accepted although it looked implausible. If the run
                // fails, the function ends here without the shape fallback.
                R = AutorigReport{};
                if (fit_biped_guided(scene, &R, request)) {
                    R.source = RigSourceFittedBiped;
                    return accept(scene, output, request, R);
                }
                if (output) *output = R;
                return false;
            }
        } else if (v) {
            return accept(scene, output, request, R);
        }
    } else if (v) {
        return accept(scene, output, request, R);
    }

    // The shape fallback.
    if (!request.shape_fallback || request.cancelled()) {
        if (output) *output = R;
        return false;
    }
    // The shape reader starts from the report of the failed fit and adds to a copy of it.
    AutorigReport copy = R;
    const bool ok = read_shape_skeleton(scene, &copy, request);
    if (ok) bind_fitted_skin(scene, &copy, request);
    if (output) *output = copy;
    return ok;
}

}  // namespace tarnwick
