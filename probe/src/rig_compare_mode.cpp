// --rig-compare MODEL [CLIP-SOURCE] [--parts] [--guides=all|legs|hips]: the
// automatic rigger measured against the rig a model carries: the rig thrown
// away on a copy, the copy rigged automatically, and each fitted joint's
// distance from the file's as a percentage of the figure's height; on
// request the parts and connected shells of the mesh, the file's joints as
// guides, and how far the two rigs' skinned meshes drift apart under one
// clip of another model.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "model_source.h"
#include "pose_options.h"
#include "probe.h"
#include "probe_shared.h"
#include "tarnwick/rig/bone_names.h"
#include "tarnwick/rig/fit/autorig.h"
#include "tarnwick/rig/fit/guide_fit.h"
#include "tarnwick/rig/retarget.h"
#include "tarnwick/rig/shape_joint_map.h"
#include "tarnwick/rig/skin/cloth_shells.h"
#include "tarnwick/rig/skin/mesh_shells.h"
#include "tarnwick/scene/pose.h"
#include "weight_tools.h"

namespace tarnwick::probe {
namespace {

using JointPositions = std::map<std::string, Vec3>;

// Canonical name -> bind position of the first bone of that name. Bones
// whose names say nothing (CesiumMan's have none) take the joint the
// skeleton's shape gives them, where no named bone plays it.
JointPositions joint_positions_by_name(const Scene& s) {
    // emplace keeps the first entry for a name, so a later bone with the same canonical name
    // changes nothing. The shape guess runs only if at least one bone had no canonical name.
    JointPositions map;
    bool unnamed = false;
    for (const Bone& b : s.bones) {
        const std::string name = canonical_bone_name(b.name);
        if (!name.empty())
            map.emplace(name, bind_position(b));
        else
            unnamed = true;
    }
    if (!unnamed) return map;
    const JointMap guess = guess_joint_map(s);
    const auto& table = retarget_joint_table();
    for (size_t id = 0; id < guess.size() && id < table.size(); ++id) {
        const int32_t bone = guess[id];
        // A negative entry means the guess found no bone for that joint. Bones with a canonical
        // name are passed over because the first loop has already offered them under it.
        if (bone < 0 || size_t(bone) >= s.bones.size() || !canonical_bone_name(s.bones[size_t(bone)].name).empty())
            continue;
        // `id` indexes the guess and the joint table alike. emplace again lets a joint found by
        // name win over a guessed one.
        map.emplace(std::string(table[id].name), bind_position(s.bones[size_t(bone)]));
    }
    return map;
}

float distance(const Vec3& a, const Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The part list's shell report: the connected shells, largest first, and
// the triangles the cloth finder sets aside.
void print_shells(const Scene& a) {
    const std::vector<ShellStats> list = mesh_shells(a);
    std::printf("  shells %zu\n", list.size());
    size_t cloth = 0;
    // The set holds one flag per triangle, so adding the flags counts the triangles set aside.
    for (uint8_t b : last_cloth_set(a)) cloth += b;
    std::printf("  cloth set aside: %zu triangles\n", cloth);
    // Only the first 12 shells are listed; the count printed above covers them all.
    for (size_t i = 0; i < list.size() && i < 12; ++i)
        std::printf("  shell %8u triangles  height %.2f to %.2f  nearest the middle in the gap %.3f\n",
                    unsigned(list[i].triangles), list[i].lowest, list[i].highest, list[i].gap);
}

// A joint the file does not have leaves its guide unset, so the rigger receives no position for
// that slot.
void set_guide_from_joint(AutorigRequest& request, const JointPositions& joints, uint8_t slot, const char* name) {
    const auto it = joints.find(name);
    if (it == joints.end()) return;
    request.guides[slot] = it->second;
    request.guide_set[slot] = 1;
}

size_t set_guides(AutorigRequest& request, const Scene& a, const std::string& set) {
    const JointPositions joints = joint_positions_by_name(a);
    // The sets nest: "hips" gives at most 1 guide, "legs" adds the knees and ankles for 5, and
    // "all" adds head, neck and arms for 13. Any other word sets none.
    const bool all = set == "all", legs = all || set == "legs", hips = legs || set == "hips";
    if (hips) {
        const auto l = joints.find("thigh_l"), r = joints.find("thigh_r");
        // The hip guide is the midpoint of the two thigh joints, so both are needed: x of 0.1 and
        // -0.1 gives 0, while one thigh alone would pull the guide to its side.
        if (l != joints.end() && r != joints.end()) {
            request.guides[GuideHips] = {(l->second.x + r->second.x) / 2, (l->second.y + r->second.y) / 2,
                                         (l->second.z + r->second.z) / 2};
            request.guide_set[GuideHips] = 1;
        }
    }
    if (legs) {
        set_guide_from_joint(request, joints, GuideKneeL, "calf_l");
        set_guide_from_joint(request, joints, GuideKneeR, "calf_r");
        set_guide_from_joint(request, joints, GuideAnkleL, "foot_l");
        set_guide_from_joint(request, joints, GuideAnkleR, "foot_r");
    }
    if (all) {
        set_guide_from_joint(request, joints, GuideHead, "head");
        set_guide_from_joint(request, joints, GuideNeck, "neck_01");
        set_guide_from_joint(request, joints, GuideShoulderL, "upperarm_l");
        set_guide_from_joint(request, joints, GuideShoulderR, "upperarm_r");
        set_guide_from_joint(request, joints, GuideElbowL, "lowerarm_l");
        set_guide_from_joint(request, joints, GuideElbowR, "lowerarm_r");
        set_guide_from_joint(request, joints, GuideWristL, "hand_l");
        set_guide_from_joint(request, joints, GuideWristR, "hand_r");
    }
    size_t marked = 0;
    for (uint8_t s : request.guide_set) marked += s;
    return marked;
}

// One joint found in both rigs: `error` is the distance between the two positions in percent of
// the figure's height, `file` the model's own joint and `ours` the fitted one.
struct JointError {
    float error = 0;
    std::string name;
    Vec3 file, ours;
};

}  // namespace

int rig_compare_mode(int argc, char** argv) {
    const char* path = argv[2];
    Scene a;
    if (!load_model(path, a, true, 0, 0, 0)) return 1;
    // One influence per vertex is required because the drift measurement at the end indexes a.skin
    // by vertex number.
    if (a.bones.empty() || a.skin.size() != a.positions.size()) {
        std::printf("%s\n  NO RIG in the file to compare with\n", path);
        return 1;
    }
    // The model's own clips go before the copy is made, so clip 0 in the drift measurement comes
    // from the clip source and not from this file.
    a.clips.clear();
    // `a` keeps the file's rig as the reference, while `b` has the same mesh with bones, skin and
    // clips emptied for the rigger to fill.
    Scene b = a;
    b.bones.clear();
    b.skin = SharedVec<SkinInfluence>();
    b.clips.clear();

    std::string guides;
    for (int i = 3; i < argc; ++i) {
        // The 9 is the length of "--guides=". When the option is repeated, the last one wins.
        if (std::strncmp(argv[i], "--guides=", 9) == 0) guides = argv[i] + 9;
        if (std::strcmp(argv[i], "--parts") != 0) continue;
        for (const SceneNode& node : a.nodes)
            std::printf("  part %-32s %8u triangles\n", printable_text(node.name).c_str(), unsigned(node.triangle_count));
    }
    // A second pass, so that the shell report follows the part list.
    for (int i = 3; i < argc; ++i)
        if (std::strcmp(argv[i], "--parts") == 0) print_shells(a);

    AutorigRequest request;
    // set_guides fills the request as an argument of this print; without the line the rigger would
    // run with no guides at all.
    if (!guides.empty()) std::printf("  guides %zu (%s)\n", set_guides(request, a, guides), guides.c_str());

    AutorigReport report;
    if (!autorig(b, &report, request)) {
        std::printf("%s\n  REFUSED: %s\n", path, printable_text(report.message).c_str());
        return 2;
    }
    std::printf("  method %s\n", std::string(rig_source_phrase(report.source)).c_str());

    // The plain fit without the rigger's own plausibility retries, judged.
    AutorigRequest plain = request;
    // This fit works on a third copy, so neither the reference nor the rig under test is touched.
    // If it fails, no verdict is printed and the comparison goes on.
    plain.reorient = 0;
    Scene third = a;
    third.bones.clear();
    third.skin = SharedVec<SkinInfluence>();
    AutorigReport second;
    if (fit_biped_guided(third, &second, plain)) {
        AutorigGuides fitted;
        fitted.positions = second.joints;
        fitted.placed = second.placed;
        std::string reason;
        // The fitted joints are judged in the fit's own up and forward directions; the reason is
        // printed only when they are found odd.
        if (check_guides_fit(a, fitted, second.up, second.forward, &reason))
            std::printf("  automatic %s%s\n", "human", "");
        else
            std::printf("  automatic %s%s\n", "odd: ", reason.c_str());
    }

    // Without a usable height the divisor is 1, which keeps the division defined; the percentages
    // are then 100 times the plain distance.
    const float height = report.height > 0 ? report.height : 1.0f;
    const JointPositions file_joints = joint_positions_by_name(a), our_joints = joint_positions_by_name(b);
    std::vector<JointError> errors;
    for (const auto& [name, file] : file_joints) {
        const auto it = our_joints.find(name);
        // Joints found in only one of the rigs are left out, so the printed count is that of the
        // shared names. A joint 0.018 away on a figure 1.8 high scores 1%.
        if (it == our_joints.end()) continue;
        errors.push_back({100.0f * distance(it->second, file) / height, name, file, it->second});
    }
    // Median, worst and the closing list below all rely on this ascending order. Equal errors keep
    // the map's order by name.
    std::stable_sort(errors.begin(), errors.end(), [](const JointError& x, const JointError& y) { return x.error < y.error; });
    double mean = 0;
    for (const JointError& e : errors) mean += e.error;
    if (!errors.empty()) mean /= double(errors.size());
    const std::string_view whole(path);
    const size_t slash = whole.find_last_of("\\/");
    const std::string file_name(slash == std::string_view::npos ? whole : whole.substr(slash + 1));
    // The median is the element at half the count, so for 4 joints it is the third smallest. With
    // no joints in common, the guards print zeros and an empty name instead of reading an empty
    // list.
    std::printf("%s\n  confidence %.3f  %zu joints compared  mean %.2f%%  median %.2f%%  worst %.2f%% (%s)\n",
                file_name.c_str(), report.margin, errors.size(), mean,
                errors.empty() ? 0.0 : double(errors[errors.size() / 2].error),
                errors.empty() ? 0.0 : double(errors.back().error), errors.empty() ? "" : errors.back().name.c_str());
    // Lists the three worst joints: of 10, those at 7, 8 and 9. The sizes are unsigned, so with
    // fewer than three the subtraction would wrap; the list then starts at 0.
    for (size_t i = errors.size() >= 3 ? errors.size() - 3 : 0; i < errors.size(); ++i) {
        const JointError& e = errors[i];
        std::printf("    joint %-14s %.2f%%  file %+.3f %+.3f %+.3f  ours %+.3f %+.3f %+.3f\n", e.name.c_str(), e.error,
                    e.file.x, e.file.y, e.file.z, e.ours.x, e.ours.y, e.ours.z);
    }
    std::printf("  height %.4f  crotch %.4f  neck %.4f\n", height, report.crotch_height, report.neck_height);
    for (const JointError& e : errors)
        std::printf("  J %s %.3f %+.4f %+.4f %+.4f %+.4f %+.4f %+.4f\n", e.name.c_str(), e.error, e.file.x, e.file.y,
                    e.file.z, e.ours.x, e.ours.y, e.ours.z);

    // The clip source is recognised only as the word right after the model. If an option stands
    // there, the drift measurement is skipped.
    if (argc > 3 && std::strncmp(argv[3], "--", 2) != 0) {
        Scene source;
        if (!load_model(argv[3], source, true, 0, 0, 0)) return 1;
        RetargetResult ra, rb;
        ra.hip_scale = rb.hip_scale = 1.0f;
        // Both rigs receive the clips of the same source, so the difference in motion measured
        // below comes from the rigs and how the clips carried over to them.
        if (!retarget_clips(a, source, &ra) || !retarget_clips(b, source, &rb) || a.clips.empty() || b.clips.empty()) {
            std::printf("  retarget failed\n");
            return 1;
        }
        std::vector<float> offsets;
        offsets.reserve(24 * a.positions.size());
        const float d = a.clips[0].duration;
        for (int k = 0; k < 24; ++k) {
            // The moments are spaced by a 24th of the clip and stop short of its end: a clip of
            // 2.4 seconds is sampled at 0, 0.1 and so on up to 2.3.
            const float t = float(k) * d / 24.0f;
            const std::vector<Mat4> ma = skinning_matrices(a, 0, t), mb = skinning_matrices(b, 0, t);
            // Each vertex is posed by both rigs at the same moment, and the gap is stored in
            // percent of the height; 0 means they put it in the same place.
            for (size_t v = 0; v < a.positions.size() && v < b.skin.size(); ++v)
                offsets.push_back(100.0f *
                                  distance(skin_point(a.positions[v], a.skin[v], ma),
                                           skin_point(b.positions[v], b.skin[v], mb)) /
                                  height);
        }
        // The percentiles run over the offsets of all 24 moments together, not over one moment at
        // a time.
        print_percentiles("  driven by the same clip, vertex offset from the file's rig: ", offsets);
    }
    return 0;
}

}  // namespace tarnwick::probe
