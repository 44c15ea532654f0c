// --rig MODEL [--names | --bounds | --rest | --joints [--clip N] [--time S]]:
// a model's mesh and rig counts, how many bones each vertex leans on, which
// bones deform, and on request bounds, emissive surfaces, materials, clip
// travel and framing, bone rest and bind positions, or posed joints.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "model_source.h"
#include "pose_options.h"
#include "probe.h"
#include "probe_shared.h"
#include "tarnwick/scene/clip_frames.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"

namespace tarnwick::probe {
namespace {

// Loads one model and writes a text report about it to stdout: counts first, then a line per clip,
// then the block that a single option selects. rig_mode owns the Scene and passes it to the print
// functions, which take it as const except for print_motion_block. That one switches root motion
// extraction on for a clip and off again before it returns, so what is printed later depends on
// that second call. A failed load or an empty set of joint matrices ends with 1, an unreadable
// --time with 2.
void print_box(const char* label, const Bounds& b) {
    std::printf("    %s[%.3f %.3f %.3f]..[%.3f %.3f %.3f]\n", label, b.min_x, b.min_y, b.min_z, b.max_x, b.max_y,
                b.max_z);
}

// Sorts the vertices by how many of their four weight slots are in use, and marks the bones they
// lean on. Weights of 0.7, 0.3, 0 and 0 give k = 2, so that vertex adds one to counters[2].
void print_influences(const Scene& scene) {
    size_t counters[5] = {0, 0, 0, 0, 0};
    std::vector<uint8_t> deforming(scene.bones.size(), 0);
    for (const SkinInfluence& s : scene.skin) {
        int k = 0;
        for (int i = 0; i < 4; ++i) {
            // The negated test also skips a NaN weight, which a plain <= 0 test would let through.
            if (!(s.weights[i] > 0)) continue;
            ++k;
            // A weight that names a bone past the end of the list still counts as an influence;
            // the check only keeps the write inside deforming.
            if (s.bones[i] < deforming.size()) deforming[s.bones[i]] = 1;
        }
        ++counters[k];
    }
    std::printf("  influences per vertex:");
    for (size_t k = 0; k < 5; ++k)
        if (counters[k] != 0) std::printf("  %zu:%zu", k, counters[k]);
    size_t marked = 0;
    // The flags hold 0 or 1, so their sum counts a bone once however many vertices use it.
    for (uint8_t d : deforming) marked += d;
    std::printf("\n  deforming bones %zu\n", marked);
}

void print_bounds_block(const Scene& scene) {
    Bounds box;
    for (const Vec3& p : scene.positions) widen_bounds(box, p);
    std::printf("  bounds min (%.4f %.4f %.4f) max (%.4f %.4f %.4f)\n", box.min_x, box.min_y, box.min_z, box.max_x,
                box.max_y, box.max_z);
    double area = 0;
    Vec3 sum{0, 0, 0};
    const size_t n = scene.indices.size();
    const Vec3* p = scene.positions.data();
    const size_t vertices = scene.positions.size();
    // The condition leaves out an incomplete last triangle: 8 indices give t = 0 and 1, since 3 *
    // 2 + 2 is not below 8.
    for (size_t t = 0; 3 * t + 2 < n; ++t) {
        // A triangle without a material entry falls back to material 0, which the next check drops
        // when the scene has no materials.
        const size_t m = t < scene.triangle_materials.size() ? scene.triangle_materials[t] : 0;
        if (m >= scene.materials.size()) continue;
        const Material& mat = scene.materials[m];
        // Luminance with the Rec. 709 weights, scaled by a strength that cannot go below 0. Pure
        // red at strength 0.05 gives 0.0106 and is left out as too dim; at 0.1 it gives 0.0213 and
        // counts.
        const float lum = (0.2126f * mat.emissive_r + 0.7152f * mat.emissive_g + 0.0722f * mat.emissive_b) *
                          std::fmax(mat.emissive_strength, 0.0f);
        if (!(lum >= 0.02f)) continue;
        const uint32_t ia = scene.indices[3 * t], ib = scene.indices[3 * t + 1], ic = scene.indices[3 * t + 2];
        if (ia >= vertices || ib >= vertices || ic >= vertices) continue;
        const Vec3 &a = p[ia], &b = p[ib], &c = p[ic];
        const Vec3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
        const Vec3 x{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        // Half the length of the edges' cross product is the triangle's area. The squares are
        // taken in double, where large float values do not overflow.
        const double s = 0.5 * std::sqrt(double(x.x) * x.x + double(x.y) * x.y + double(x.z) * x.z);
        area += s;
        // A triangle's centre counts by its area: centres at x = 0 and 4 with areas 1 and 3 sum to
        // 12, and 12 / 4 puts the centroid at x = 3.
        sum.x += float(s * (a.x + b.x + c.x) / 3);
        sum.y += float(s * (a.y + b.y + c.y) / 3);
        sum.z += float(s * (a.z + b.z + c.z) / 3);
    }
    // Guards the division: with no emissive triangle, or only ones of zero area, there is no
    // centroid to print.
    if (area > 0)
        std::printf("  emissive centroid (%.4f %.4f %.4f) area %.5f\n", sum.x / area, sum.y / area, sum.z / area,
                    area);
    for (size_t j = 0; j < scene.materials.size(); ++j) {
        const Material& m = scene.materials[j];
        std::printf("  material %zu  base (%.3f %.3f %.3f %.3f) alpha_mode %u  emissive (%.3f %.3f %.3f) x%.3f  "
                    "transmission %.3f  thickness %.3f  att_dist %.3f  att (%.3f %.3f %.3f)\n",
                    j, m.base_color_r, m.base_color_g, m.base_color_b, m.base_color_a, unsigned(m.alpha_mode),
                    m.emissive_r, m.emissive_g, m.emissive_b, m.emissive_strength, m.transmission_factor,
                    m.thickness_factor, m.attenuation_distance, m.attenuation_r, m.attenuation_g, m.attenuation_b);
    }
}

// Needs a clip index below scene.clips.size(). The framing and posed bounds are taken before
// extraction is switched on, the in-place bounds while it is on, and the travel and figure values
// after it is off. Moving a call across either switch changes what its figure measures.
void print_motion_block(Scene& scene, size_t clip) {
    const Bounds framing = clip_motion_bounds(scene, clip);
    // The skin list is indexed by position number below, so both lists must have the same length.
    const bool skinned = !scene.positions.empty() && scene.skin.size() == scene.positions.size();
    Bounds posed;
    if (skinned) {
        const uint32_t frames = scene.clips[clip].frame_count;
        for (uint32_t f = 0; f < frames; ++f) {
            // Frames are placed 30 to the second, so frame 45 is posed at 1.5 s.
            const std::vector<Mat4> m = skinning_matrices(scene, clip, float(f) / 30.0f);
            for (size_t v = 0; v < scene.positions.size(); ++v) widen_bounds(posed, skin_point(scene.positions[v], scene.skin[v], m));
        }
    }
    extract_clip_root_motion(scene, clip, true);
    const Bounds in_place = clip_motion_bounds(scene, clip);
    extract_clip_root_motion(scene, clip, false);
    const int32_t root = clip_motion_root(scene, clip);
    // A negative index drops the travel line, but the root bone line below still prints that
    // number.
    if (root >= 0) {
        Bounds travel;
        std::vector<BonePose> pose;
        for (uint32_t f = 0; f < scene.clips[clip].frame_count; ++f) {
            pose_at_frame(scene, scene.clips[clip], f, pose);
            if (size_t(root) < pose.size()) widen_bounds(travel, pose[size_t(root)].translation);
        }
        std::printf("    travel   %.3f %.3f %.3f\n", travel.max_x - travel.min_x, travel.max_y - travel.min_y,
                    travel.max_z - travel.min_z);
    }
    std::printf("    root bone %d\n", int(root));
    print_box("framing  ", framing);
    if (skinned)
        print_box("posed    ", posed);
    else
        std::printf("    posed    no mesh to skin\n");
    print_box("in place ", in_place);
    const float t = float(thumbnail_frame_of_clip(scene, clip)) / 30.0f;
    print_box("figure   ", posed_bounds(scene, clip, t));
}

void print_names(const Scene& scene) {
    std::vector<BonePose> rest;
    for (const Bone& b : scene.bones) rest.push_back(b.rest);
    std::vector<Mat4> rest_world, clip_world;
    pose_world_matrices(scene.bones, rest, rest_world);
    if (!scene.clips.empty()) {
        std::vector<BonePose> pose;
        scene.sample_pose(0, 0, pose);
        // clip_world stays empty when there is no clip or the pose lacks one entry per bone, and
        // the loop below then leaves out the clip column.
        if (pose.size() == scene.bones.size()) pose_world_matrices(scene.bones, pose, clip_world);
    }
    for (size_t i = 0; i < scene.bones.size(); ++i) {
        const Vec3 r = rest_world[i].translation();
        std::printf("  bone %zu '%s' parent %d  rest (%.3f %.3f %.3f)", i, printable_text(scene.bones[i].name).c_str(),
                    int(scene.bones[i].parent), r.x, r.y, r.z);
        if (i < clip_world.size()) {
            const Vec3 c = clip_world[i].translation();
            std::printf("  clip (%.3f %.3f %.3f)", c.x, c.y, c.z);
        }
        const Vec3 b = bind_position(scene.bones[i]);
        std::printf("  bind (%.3f %.3f %.3f)\n", b.x, b.y, b.z);
    }
}

// Composes the rest pose bone by bone and prints how far each joint lies from its bind position. A
// rest position of (0, 1, 0) against a bind position of (0, 1.5, 0) gives a drift of 0.5.
void print_rest(const Scene& scene) {
    std::vector<Mat4> world(scene.bones.size());
    for (size_t i = 0; i < scene.bones.size(); ++i) {
        const Bone& b = scene.bones[i];
        world[i] = mat4_from_trs(b.rest.translation, b.rest.rotation, b.rest.scale);
        // Only matrices of bones already visited are filled in, so a parent is applied just when
        // it comes earlier in the list. A root, with its negative parent, keeps its local
        // transform as its world transform.
        if (b.parent >= 0 && size_t(b.parent) < i) world[i] = mat4_mul(world[size_t(b.parent)], world[i]);
        const Vec3 t = world[i].translation(), bind = bind_position(b);
        const float drift = std::sqrt((t.x - bind.x) * (t.x - bind.x) + (t.y - bind.y) * (t.y - bind.y) +
                                      (t.z - bind.z) * (t.z - bind.z));
        std::printf("r %s %.6f %.6f %.6f  scale %.4f %.4f %.4f  bind drift %.6f\n", printable_text(b.name).c_str(), t.x,
                    t.y, t.z, b.rest.scale.x, b.rest.scale.y, b.rest.scale.z, drift);
    }
}

}  // namespace

// Needs argc of at least 3. Only argv[3] selects a block, so one run prints one kind of detail,
// and --clip and --time are read only after --joints.
int rig_mode(int argc, char** argv) {
    const char* path = argv[2];
    Scene scene;
    if (!load_model(path, scene, true, 0, 0, 0)) return 1;
    const char* option = argc > 3 ? argv[3] : "";
    const bool names = std::strcmp(option, "--names") == 0, bounds = std::strcmp(option, "--bounds") == 0;
    const bool rest = std::strcmp(option, "--rest") == 0, joints = std::strcmp(option, "--joints") == 0;
    uint32_t clip = 0;
    float time = 0;
    if (joints) {
        // The bound guarantees a value behind each word tested, and the inner ++i steps over that
        // value so it is not tested as an option itself. Other words are passed over.
        for (int i = 4; i + 1 < argc; ++i) {
            if (std::strcmp(argv[i], "--clip") == 0) {
                // Text without leading digits reads as 0 and so selects the first clip.
                clip = uint32_t(std::strtoul(argv[++i], nullptr, 10));
            } else if (std::strcmp(argv[i], "--time") == 0) {
                if (!read_time(argv[++i], time)) {
                    std::fprintf(stderr, "--rig: --time must be a finite number of seconds, not %s\n", argv[i]);
                    return 2;
                }
            }
        }
    }
    std::printf("%s\n  vertices %zu  triangles %zu\n", path, scene.positions.size(), scene.indices.size() / 3);
    std::printf("  bones %zu  clips %zu  skinned vertices %zu  objects %zu\n", scene.bones.size(), scene.clips.size(),
                scene.skin.size(), scene.nodes.size());
    if (!scene.skin.empty()) print_influences(scene);
    if (bounds) print_bounds_block(scene);
    for (size_t i = 0; i < scene.clips.size(); ++i) {
        const AnimClip& c = scene.clips[i];
        std::printf("  clip %zu '%s'  %.3f s  %u frames\n", i, printable_text(c.name).c_str(), c.duration,
                    unsigned(c.frame_count));
        if (bounds) print_motion_block(scene, i);
    }
    if (names) print_names(scene);
    if (rest) print_rest(scene);
    if (joints && !scene.clips.empty()) {
        const std::vector<Mat4> m = skinning_matrices(scene, clip, time);
        // The matrices are indexed by bone below, so an empty result has to stop here.
        if (m.empty()) return 1;
        std::printf("  joints at clip %u t=%.3f\n", unsigned(clip), time);
        for (size_t i = 0; i < scene.bones.size(); ++i) {
            const Vec3 b = bind_position(scene.bones[i]);
            // A skinning matrix carries points from the bind pose to the posed one, so applied to
            // a bone's own bind position it gives the posed joint. The w of 1 lets the translation
            // take part.
            const Vec4 p = mat4_mul_vec4(m[i], {b.x, b.y, b.z, 1});
            std::printf("    %s %.4f %.4f %.4f\n", printable_text(scene.bones[i].name).c_str(), p.x, p.y, p.z);
        }
    }
    return 0;
}

}  // namespace tarnwick::probe
