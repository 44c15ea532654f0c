/*
 * Recognises bones by name and works out which ones are the usual body parts, which lie above a
 * pelvis, and which are left and right partners. Body parts are matched through
 * canonical_bone_name, while sides are read from the lowercased name itself, so pairing also works
 * for bones outside the standard set. A name that fits nothing gives an empty name, a side of 0 or
 * a partner of -1 rather than an error.
 */
#include "tarnwick/rig/standard_skeleton.h"

#include <cctype>
#include <unordered_map>

#include "tarnwick/rig/bone_names.h"

namespace tarnwick {

// The number is the parent's index in this table, so a row put in the middle shifts the numbers
// after it. Parents come before their children.
const std::array<StandardBone, 23> kStandardSkeleton = {{
    {"root", -1},       {"pelvis", 0},      {"spine_01", 1},    {"spine_02", 2},    {"spine_03", 3},
    {"neck_01", 4},     {"head", 5},        {"clavicle_l", 4},  {"upperarm_l", 7},  {"lowerarm_l", 8},
    {"hand_l", 9},      {"clavicle_r", 4},  {"upperarm_r", 11}, {"lowerarm_r", 12}, {"hand_r", 13},
    {"thigh_l", 1},     {"calf_l", 15},     {"foot_l", 16},     {"ball_l", 17},     {"thigh_r", 1},
    {"calf_r", 19},     {"foot_r", 20},     {"ball_r", 21},
}};

bool Bone::is_limb_root() const {
    const std::string n = canonical_bone_name(name);
    return n == "clavicle_l" || n == "clavicle_r" || n == "thigh_l" || n == "thigh_r";
}

// Takes two passes, since the start of the spine can be judged only once the pelvis is known and
// the names are filled in; a parent may come later in the list than its child.
StandardBoneMap map_standard_bones(std::span<const Bone> bones) {
    StandardBoneMap map;
    map.names.resize(bones.size());
    struct Key {
        std::string_view name;
        int32_t StandardBoneMap::*slot;
    };
    static constexpr Key kKeys[] = {
        {"pelvis", &StandardBoneMap::pelvis},         {"neck_01", &StandardBoneMap::neck_01},
        {"head", &StandardBoneMap::head},             {"thigh_l", &StandardBoneMap::thigh_l},
        {"thigh_r", &StandardBoneMap::thigh_r},       {"clavicle_l", &StandardBoneMap::clavicle_l},
        {"clavicle_r", &StandardBoneMap::clavicle_r}, {"upperarm_l", &StandardBoneMap::upperarm_l},
        {"upperarm_r", &StandardBoneMap::upperarm_r},
    };
    for (size_t i = 0; i < bones.size(); ++i) {
        std::string n = canonical_bone_name(bones[i].name);
        if (n.empty()) {
            if (is_spine_name(bones[i].name)) map.names[i] = "spine";
            continue;
        }
        // The first bone of a name keeps the slot; later duplicates still get their entry in
        // names.
        for (const Key& k : kKeys)
            if (n == k.name && map.*k.slot < 0) map.*k.slot = int32_t(i);
        map.names[i] = std::move(n);
    }
    for (size_t i = 0; i < bones.size() && map.spine < 0; ++i) {
        if (map.names[i] != "spine") continue;
        const int32_t p = bones[i].parent;
        const bool no_parent = p < 0 || size_t(p) >= bones.size();
        // The start is a spine bone whose parent is not one: of pelvis, spine, spine, the first
        // spine is taken. no_parent is tested first, so names is not read with a bad index.
        if (no_parent || p == map.pelvis || map.names[size_t(p)] != "spine") map.spine = int32_t(i);
    }
    return map;
}

// Marks each pelvis and its ancestors, not its children.
std::vector<bool> mark_pelvis_chain(std::span<const Bone> bones) {
    std::vector<bool> marked(bones.size(), false);
    for (size_t i = 0; i < bones.size(); ++i) {
        if (canonical_bone_name(bones[i].name) != "pelvis") continue;
        marked[i] = true;
        size_t at = i;
        while (true) {
            const int32_t p = bones[at].parent;
            // Climbs only to a lower index, so the walk ends even if the parents form a loop.
            if (p < 0 || size_t(p) >= at) break;
            at = size_t(p);
            marked[at] = true;
        }
    }
    return marked;
}

// Tests the name as given, case included, so thigh_l matches but Thigh_L does not.
bool is_leg_bone_name(std::string_view name) {
    return name.starts_with("thigh") || name.starts_with("calf") || name.starts_with("foot");
}

std::string lowercase_copy(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative char values, hence the cast.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Swaps the side marker for a byte of value 1, which leaves partners with the same key: Hand_L
// gives hand plus that byte and side 1, hand_r the same key and side -1. The byte keeps the
// marker's place, so hand_l does not pair with l_hand.
BoneSideKey bone_side_key(std::string_view name) {
    const std::string n = lowercase_copy(name);
    const std::string_view v = n;
    struct Row {
        std::string_view left, right;
        int where;  // 0 end of the name, 1 anywhere, 2 start
    };
    static constexpr Row kRows[] = {
        {"_l", "_r", 0}, {".l", ".r", 0}, {" l", " r", 0}, {"left", "right", 1}, {"l_", "r_", 2},
    };
    // The first row that fits decides: bright_l ends in _l and is left, though it contains right.
    for (const Row& row : kRows) {
        for (int s = 0; s < 2; ++s) {
            const std::string_view marker = s == 0 ? row.left : row.right;
            const int32_t side = s == 0 ? 1 : -1;
            if (row.where == 0) {
                if (v.size() > marker.size() && v.ends_with(marker))
                    return {std::string(v.substr(0, v.size() - marker.size())) + '\x01', side};
            } else if (row.where == 1) {
                const size_t p = v.find(marker);
                if (p != std::string_view::npos)
                    return {std::string(v.substr(0, p)) + '\x01' + std::string(v.substr(p + marker.size())), side};
            } else if (v.starts_with(marker)) {
                return {'\x01' + std::string(v.substr(marker.size())), side};
            }
        }
    }
    return {n, 0};
}

int32_t bone_name_side(std::string_view name) { return bone_side_key(name).side; }

std::vector<int32_t> mirror_bone_map(std::span<const Bone> bones) {
    std::vector<BoneSideKey> keys;
    keys.reserve(bones.size());
    for (const Bone& b : bones) keys.push_back(bone_side_key(b.name));
    // The first bone of each key on each side, so that a skeleton of many
    // bones is paired in one pass rather than by comparing every pair.
    std::unordered_map<std::string_view, int32_t> first_left, first_right;
    // The maps hold views into keys, so keys must not grow or change from here on.
    for (size_t k = 0; k < bones.size(); ++k) {
        if (keys[k].side > 0) first_left.try_emplace(keys[k].key, int32_t(k));
        if (keys[k].side < 0) first_right.try_emplace(keys[k].key, int32_t(k));
    }
    std::vector<int32_t> map(bones.size(), -1);
    for (size_t j = 0; j < bones.size(); ++j) {
        if (keys[j].side == 0) continue;
        const auto& other = keys[j].side > 0 ? first_right : first_left;
        const auto it = other.find(keys[j].key);
        // Pairing need not be mutual: a second left bone with the same key gets the first right
        // bone, whose partner is the first left one.
        if (it != other.end()) map[j] = it->second;
    }
    return map;
}

}  // namespace tarnwick
