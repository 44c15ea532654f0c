/*
 * Recognises a skeleton's bones as joints of one fixed table, so that skeletons with different
 * naming schemes can be compared. A bone name loses the prefix its scene shares, is normalized and
 * is looked up among the table's names and aliases; the resulting joint id is the index into a
 * JointMap. Where names leave required joints open, the shape of the skeleton supplies guesses,
 * and these are dropped if they complete a set that does not stand as a biped. An id of
 * kJointCount means no joint, and a bone index of -1 means no bone. The tables are built on first
 * use and shared by later calls.
 */
#include "tarnwick/rig/joint_matching.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>

#include "tarnwick/rig/bone_names.h"
#include "tarnwick/rig/foot_plants.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/rig/shape_joint_map.h"
#include "tarnwick/scene/pose.h"

namespace tarnwick {

namespace {

constexpr std::string_view kSeparators = "_:.- ";

// A joint id is a row number: body joints take 0 to 18 and fingers 19 to 48, ordered by left then
// right hand, finger and segment. For index_02_r that gives 19 + 15 + 3 + 1 = 38. required_joints
// and missing_required_bones use such numbers directly, so moving a row changes their meaning.
std::array<RetargetJoint, kJointCount> build_table() {
    // The finger rows' texts live in static storage so that the table can
    // hold views of them.
    static const std::array<std::string, 60> finger_texts = [] {
        std::array<std::string, 60> t;
        static constexpr std::string_view fingers[] = {"thumb", "index", "middle", "ring", "pinky"};
        size_t k = 0;
        for (int side = 0; side < 2; ++side)
            for (std::string_view f : fingers)
                for (char n = '1'; n <= '3'; ++n) {
                    // Each finger joint fills two neighbouring slots, name first and alias second:
                    // thumb_01_l is at 0 and lefthandthumb1 at 1.
                    t[k++] = std::string(f) + "_0" + n + (side == 0 ? "_l" : "_r");
                    t[k++] = std::string(side == 0 ? "left" : "right") + "hand" + std::string(f) + n;
                }
        return t;
    }();
    std::array<RetargetJoint, kJointCount> table = {{
        {"pelvis", "hips"},           {"neck_01", "neck"},          {"head", "head"},
        {"clavicle_l", "leftshoulder"}, {"upperarm_l", "leftarm"},  {"lowerarm_l", "leftforearm"},
        {"hand_l", "lefthand"},       {"clavicle_r", "rightshoulder"}, {"upperarm_r", "rightarm"},
        {"lowerarm_r", "rightforearm"}, {"hand_r", "righthand"},    {"thigh_l", "leftupleg"},
        {"calf_l", "leftleg"},        {"foot_l", "leftfoot"},       {"ball_l", "lefttoebase"},
        {"thigh_r", "rightupleg"},    {"calf_r", "rightleg"},       {"foot_r", "rightfoot"},
        {"ball_r", "righttoebase"},
    }};
    for (size_t i = 0; i < 30; ++i) table[19 + i] = {finger_texts[2 * i], finger_texts[2 * i + 1]};
    return table;
}

// Keys pass through the same normalization as the names looked up, so upperarm_l is stored as
// upperarml. try_emplace keeps the first id for a key, which makes the second insert of the head
// row, whose name and alias are equal, do nothing.
const std::unordered_map<std::string, int32_t>& alias_map() {
    static const std::unordered_map<std::string, int32_t> map = [] {
        std::unordered_map<std::string, int32_t> m;
        const auto& table = retarget_joint_table();
        for (int32_t id = 0; id < kJointCount; ++id) {
            m.try_emplace(normalize_joint_name(table[size_t(id)].name), id);
            m.try_emplace(normalize_joint_name(table[size_t(id)].alias), id);
        }
        return m;
    }();
    return map;
}

int32_t lookup(std::string_view name) {
    const auto& m = alias_map();
    const auto it = m.find(normalize_joint_name(name));
    return it == m.end() ? kJointCount : it->second;
}

bool is_bone(const Scene& s, int32_t i) { return i >= 0 && size_t(i) < s.bones.size(); }

// The prefix is a parameter because finding it reads every bone name; callers work it out once per
// scene, not once per bone.
int32_t joint_of(const Scene& scene, int32_t bone, size_t prefix) {
    return retarget_joint_id(bone_name_without_prefix(scene, bone, prefix));
}

}  // namespace

const std::array<RetargetJoint, kJointCount>& retarget_joint_table() {
    static const std::array<RetargetJoint, kJointCount> table = build_table();
    return table;
}

const std::array<RequiredJoint, 12>& required_joints() {
    // The numbers are rows of build_table, for example 11 for thigh_l and 15 for thigh_r. The
    // spine has no row there, so missing_required_bones tests it separately.
    static constexpr std::array<RequiredJoint, 12> kRequired = {{
        {0, "hips"},
        {11, "left thigh"},
        {15, "right thigh"},
        {12, "left knee"},
        {16, "right knee"},
        {13, "left foot"},
        {17, "right foot"},
        {4, "left upper arm"},
        {8, "right upper arm"},
        {5, "left forearm"},
        {9, "right forearm"},
        {2, "head"},
    }};
    return kRequired;
}

std::string normalize_joint_name(std::string_view text) {
    // Cutting at the last colon removes nested namespaces too: a:b:Left_Arm ends up as leftarm.
    const size_t colon = text.rfind(':');
    if (colon != std::string_view::npos) text.remove_prefix(colon + 1);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ' ' || c == '-' || c == '.' || c == '_') continue;
        // tolower is undefined for negative values, which a plain char can hold for non-ASCII
        // bytes, hence the cast.
        out.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    }
    constexpr std::string_view kMixamo = "mixamorig";
    // This catches the prefix when no colon followed it, as in mixamorig_LeftArm. The strict
    // comparison leaves a bone named just mixamorig as it is instead of turning it into an empty
    // name.
    if (out.size() > kMixamo.size() && out.starts_with(kMixamo)) out.erase(0, kMixamo.size());
    return out;
}

// The table is asked first, so its own spellings take precedence over canonical_bone_name. That
// function's answer is looked up again to turn the standard name into an id, and a standard name
// without a row still gives kJointCount.
int32_t retarget_joint_id(std::string_view name) {
    const int32_t id = lookup(name);
    if (id < kJointCount) return id;
    const std::string standard = canonical_bone_name(name);
    return standard.empty() ? kJointCount : lookup(standard);
}

// Returns the length of the shared prefix, its closing separator included. For rig_hips and
// rig_head the common part is rig_h, the last separator in it is at index 3, and the result is 4.
size_t common_bone_prefix(const Scene& scene) {
    const std::vector<Bone>& bones = scene.bones;
    if (bones.size() < 2) return 0;
    // The candidate is a leading part of the first name plus '_'; each name
    // (plus '_') can only shorten it, so the scan reads every name once.
    const std::string& first = bones[0].name;
    size_t len = first.size() + 1;
    // Reading an '_' just past the end lets a root bone called rig agree with rig_hips on the
    // prefix rig_.
    auto first_at = [&](size_t i) { return i < first.size() ? first[i] : '_'; };
    for (const Bone& b : bones) {
        const std::string& n = b.name;
        size_t k = 0;
        const size_t limit = std::min(len, n.size() + 1);
        while (k < limit && first_at(k) == (k < n.size() ? n[k] : '_')) ++k;
        len = k;
        if (len == 0) return 0;
    }
    size_t q = std::string_view::npos;
    // Cutting back to a separator keeps letters that names share by chance, such as the h in the
    // example above, from being taken off.
    for (size_t i = len; i-- > 0;)
        if (kSeparators.find(first_at(i)) != std::string_view::npos) {
            q = i;
            break;
        }
    if (q == std::string_view::npos) return 0;
    // The prefix counts only if at least half the bones (rounded down) have something left after
    // it. Two bones both named a agree on a plus the assumed '_', but neither is longer than 2, so
    // the result is 0.
    size_t longer = 0;
    for (const Bone& b : bones)
        if (b.name.size() > q + 1) ++longer;
    return longer >= bones.size() / 2 ? q + 1 : 0;
}

// The returned view points into the scene's own string and lasts only as long as that name is
// unchanged. A name no longer than the prefix yields an empty view.
std::string_view bone_name_without_prefix(const Scene& scene, int32_t bone, size_t prefix) {
    if (!is_bone(scene, bone)) return {};
    const std::string& n = scene.bones[size_t(bone)].name;
    if (n.size() <= prefix) return {};
    return std::string_view(n).substr(prefix);
}

// Only rotation counts: a bone that merely shifts its position is reported as still. Clips that do
// not cover the bone, or have fewer than two frames, are passed over.
bool bone_moves_in_clips(const Scene& scene, int32_t bone) {
    if (!is_bone(scene, bone)) return false;
    for (const AnimClip& clip : scene.clips) {
        const uint64_t b = clip_bone_count(scene, clip);
        if (b == 0 || clip.frame_count < 2) continue;
        if (uint64_t(bone) < clip.first_bone || uint64_t(bone) >= uint64_t(clip.first_bone) + b) continue;
        // Poses are stored frame after frame with b bones in each. With first_bone 10 and b 20,
        // bone 12 has k = 2 and its pose in frame 3 is at 2 + 20 * 3 = 62. The test against size
        // ends the scan early when a clip holds fewer poses than its frame count promises.
        const uint64_t k = uint64_t(bone) - clip.first_bone;
        const uint64_t size = clip.poses.size();
        if (k >= size) continue;
        const Vec4 q0 = clip.poses[k].rotation;
        for (uint64_t f = 1; f < clip.frame_count && k + b * f < size; ++f) {
            const Vec4 q = clip.poses[k + b * f].rotation;
            // The absolute value is needed because q and -q are the same rotation. The dot product
            // is the cosine of half the angle, so the limit is a turn of about 0.36 degrees.
            // Comparing with the first frame lets slow drift add up.
            if (std::fabs(q0.x * q.x + q0.y * q.y + q0.z * q.z + q0.w * q.w) < 0.999995f) return true;
        }
    }
    return false;
}

// When several bones resolve to one joint, the lowest index wins. With prefer_moving, the lowest
// one that rotates in a clip wins instead, and the plain first match is used if none does.
JointMap map_joints(const Scene& scene, bool prefer_moving) {
    JointMap result(kJointCount, -1), first(kJointCount, -1);
    const size_t prefix = common_bone_prefix(scene);
    for (size_t i = 0; i < scene.bones.size(); ++i) {
        const int32_t id = joint_of(scene, int32_t(i), prefix);
        if (id >= kJointCount) continue;
        if (first[size_t(id)] < 0) first[size_t(id)] = int32_t(i);
        if (prefer_moving && result[size_t(id)] < 0 && bone_moves_in_clips(scene, int32_t(i)))
            result[size_t(id)] = int32_t(i);
    }
    for (int32_t id = 0; id < kJointCount; ++id)
        if (result[size_t(id)] < 0) result[size_t(id)] = first[size_t(id)];
    return result;
}

// Makes the same choice as map_joints with prefer_moving set. The argument is looked up as given;
// only the scene's names lose their shared prefix.
int32_t Scene::find_bone(std::string_view name) const {
    const int32_t id = retarget_joint_id(name);
    if (id >= kJointCount) return -1;
    const size_t prefix = common_bone_prefix(*this);
    int32_t remembered = -1;
    for (size_t i = 0; i < bones.size(); ++i) {
        if (joint_of(*this, int32_t(i), prefix) != id) continue;
        if (bone_moves_in_clips(*this, int32_t(i))) return int32_t(i);
        if (remembered < 0) remembered = int32_t(i);
    }
    return remembered;
}

bool has_required_joints(const JointMap& map) {
    for (const RequiredJoint& r : required_joints())
        if (size_t(r.joint) >= map.size() || map[size_t(r.joint)] < 0) return false;
    return true;
}

// Judges the rest pose, not a clip. The required joints must be present, because the feet, head
// and pelvis heights are read through the map.
bool stands_as_biped(const Scene& scene, const JointMap& map) {
    if (!has_required_joints(map)) return false;
    std::vector<Mat4> world;
    pose_world_matrices(scene.bones, rest_pose_of(scene.bones), world);
    auto height = [&](std::string_view joint) {
        const int32_t bone = map[size_t(joint_id_of_canonical_name(joint))];
        return size_t(bone) < world.size() ? up_coordinate(world[size_t(bone)].translation(), scene) : 0.0f;
    };
    const float foot_l = height("foot_l"), foot_r = height("foot_r");
    // The floor is the higher foot, while head height is measured from the lower one. With both
    // feet at 0.1 and the head at 1.7, head is 1.6, so the hands must be at 0.5 or above and the
    // hips between 0.5 and 1.3.
    const float floor = std::max(foot_l, foot_r), head = height("head") - std::min(foot_l, foot_r);
    if (!(head > 0)) return false;
    // A standing figure's hands hang well off the floor its feet stand on
    // (a four-legged one stands on them), its hips lie between its feet and
    // its head.
    constexpr float kOffTheFloor = 0.25f;
    // Writing the tests as a negated >= also rejects NaN heights.
    for (std::string_view hand : {"hand_l", "hand_r"})
        if (!(height(hand) - floor >= kOffTheFloor * head)) return false;
    const float hips = height("pelvis");
    return hips - floor >= kOffTheFloor * head && floor + head - hips >= kOffTheFloor * head;
}

// Names always outrank guesses: only joints without a bone are filled, and a map that is already
// complete is left alone. The work is done on a copy, so map is unchanged whenever the result is
// false. True means something was added, not that the required set is complete.
bool fill_joints_by_structure(const Scene& scene, JointMap& map) {
    if (has_required_joints(map)) return false;
    const JointMap guess = guess_joint_map(scene);
    if (guess.size() != map.size()) return false;
    JointMap filled = map;
    bool any = false;
    for (size_t i = 0; i < filled.size(); ++i)
        if (filled[i] < 0 && guess[i] >= 0) {
            filled[i] = guess[i];
            any = true;
        }
    // The guess takes the lowest chains for legs; on a skeleton that does not
    // stand on two of them it names no joint.
    if (!any || (has_required_joints(filled) && !stands_as_biped(scene, filled))) return false;
    map = std::move(filled);
    return true;
}

// Answers true only when names and guesses together give a full required set that fails the stance
// test. A skeleton still missing joints after the guess gives false, since nothing can be judged
// from it.
bool shape_is_no_biped(const Scene& scene, const JointMap& names) {
    if (has_required_joints(names)) return false;
    const JointMap guess = guess_joint_map(scene);
    if (guess.size() != names.size()) return false;
    JointMap filled = names;
    for (size_t i = 0; i < filled.size(); ++i)
        if (filled[i] < 0) filled[i] = guess[i];
    return has_required_joints(filled) && !stands_as_biped(scene, filled);
}

// Each hand is kept or cleared as a whole. One finger with both its first and second segment
// mapped keeps all of that side; a hand with nothing but index_01_l loses it.
void drop_unusable_fingers(JointMap& map) {
    static constexpr std::string_view fingers[] = {"thumb", "index", "middle", "ring", "pinky"};
    for (std::string_view side : {std::string_view("_l"), std::string_view("_r")}) {
        auto bone_of = [&](std::string_view finger, std::string_view segment) {
            const int32_t id = retarget_joint_id(std::string(finger) + std::string(segment) + std::string(side));
            return id < kJointCount && size_t(id) < map.size() ? map[size_t(id)] : -1;
        };
        bool usable = false;
        for (std::string_view f : fingers)
            if (bone_of(f, "_01") >= 0 && bone_of(f, "_02") >= 0) {
                usable = true;
                break;
            }
        if (usable) continue;
        for (std::string_view f : fingers)
            for (std::string_view segment : {"_01", "_02", "_03"}) {
                const int32_t id = retarget_joint_id(std::string(f) + std::string(segment) + std::string(side));
                if (id < kJointCount && size_t(id) < map.size()) map[size_t(id)] = -1;
            }
    }
}

// Returns the bones above the hip from bottom to top, without the hip itself. Names are tried
// first, and the geometric fallback runs only if they give nothing and the caller allows it.
std::vector<int32_t> spine_chain(const Scene& scene, int32_t hip, bool allow_guess) {
    std::vector<int32_t> chain;
    const std::vector<Bone>& bones = scene.bones;
    const size_t prefix = common_bone_prefix(scene);
    if (hip >= 0) {
        // Children come after their parents, so each step moves down the
        // list and the walk ends even when parent indices loop.
        int32_t at = hip;
        while (true) {
            int32_t next = -1;
            for (size_t c = size_t(std::max(at, -1) + 1); c < bones.size(); ++c)
                if (bones[c].parent == at && is_spine_name(bone_name_without_prefix(scene, int32_t(c), prefix))) {
                    next = int32_t(c);
                    break;
                }
            if (next < 0) break;
            chain.push_back(next);
            at = next;
        }
    }
    if (chain.empty() && allow_guess && !bones.empty()) {
        std::vector<Mat4> world;
        pose_world_matrices(bones, rest_pose_of(bones), world);
        // The fallback takes the highest bone at rest as the top and climbs its parents to the
        // hip, so the chain can include neck and head bones.
        size_t top = 0;
        for (size_t i = 1; i < bones.size(); ++i)
            if (up_coordinate(world[i].translation(), scene) > up_coordinate(world[top].translation(), scene))
                top = i;
        std::vector<int32_t> walk;
        int32_t at = int32_t(top);
        bool reached = false;
        while (at >= 0) {
            if (at == hip) {
                reached = true;
                break;
            }
            walk.push_back(at);
            const int32_t p = bones[size_t(at)].parent;
            // Parents must have lower indices than their children; stopping here keeps a looping
            // parent list from running forever.
            if (p >= at) break;
            at = p;
        }
        // The climb collected bones from the top down, so it is reversed. If the hip was never
        // met, as when it is -1, the chain stays empty.
        if (reached) chain.assign(walk.rbegin(), walk.rend());
    }
    return chain;
}

// An empty scene leaves map empty, which reports every required joint and the spine. The spine may
// be guessed only if the joints had to be filled by structure as well.
std::vector<std::string> missing_required_bones(const Scene& scene) {
    std::vector<std::string> missing;
    JointMap map;
    bool allow_guess = false;
    if (!scene.bones.empty()) {
        map = map_joints(scene, false);
        allow_guess = fill_joints_by_structure(scene, map);
    }
    for (const RequiredJoint& r : required_joints())
        if (size_t(r.joint) >= map.size() || map[size_t(r.joint)] < 0) missing.emplace_back(r.text);
    const int32_t hip = map.empty() ? -1 : map[0];
    if (spine_chain(scene, hip, allow_guess).empty()) missing.emplace_back("spine");
    return missing;
}

// Gives for each bone of a the index of its partner in b, or -1. Exact names are paired first, and
// joint ids then match what is left, such as hand_l with LeftHand. No bone of b is used twice.
std::vector<int32_t> match_bones(const Scene& a, const Scene& b, bool by_structure) {
    std::vector<int32_t> result(a.bones.size(), -1);
    std::vector<bool> taken(b.bones.size(), false);
    // b's bones of each name in index order, with how many are taken.
    std::unordered_map<std::string_view, std::pair<std::vector<int32_t>, size_t>> by_name;
    for (size_t j = 0; j < b.bones.size(); ++j) by_name[b.bones[j].name].first.push_back(int32_t(j));
    for (size_t i = 0; i < a.bones.size(); ++i) {
        const auto it = by_name.find(a.bones[i].name);
        if (it == by_name.end()) continue;
        // Repeated names pair off in index order: two bones of one name in a take the first two of
        // three in b, and the third stays free.
        auto& [list, used] = it->second;
        if (used >= list.size()) continue;
        result[i] = list[used];
        taken[size_t(list[used])] = true;
        ++used;
    }
    JointMap ja = map_joints(a, false), jb = map_joints(b, false);
    if (by_structure) {
        fill_joints_by_structure(a, ja);
        fill_joints_by_structure(b, jb);
    }
    for (int32_t id = 0; id < kJointCount; ++id) {
        const int32_t x = ja[size_t(id)], y = jb[size_t(id)];
        // A joint is skipped if either of its bones already has a partner, so this pass cannot
        // undo a match by exact name.
        if (x < 0 || y < 0 || result[size_t(x)] >= 0 || taken[size_t(y)]) continue;
        result[size_t(x)] = y;
        taken[size_t(y)] = true;
    }
    return result;
}

}  // namespace tarnwick
