/*
 * Reads a bone name into a body part, a side and an index, and turns these into the name used by
 * the standard skeleton. parse_bone_name drops filler words, takes out side and digit words and
 * looks up what is left in the alias table; the other two public readers build on its result. The
 * keys tie the tables together: a key in kAliases without a row in kStandard, such as "spine", has
 * no standard name.
 */
#include "tarnwick/rig/bone_names.h"

#include <array>

#include "tarnwick/scene/pose.h"

namespace tarnwick {

namespace {

constexpr std::array<std::string_view, 9> kSkipped = {"mixamorig", "bip", "def", "org", "mch",
                                                     "ctrl",      "j",   "b",   "c"};

struct Alias {
    std::string_view joined;
    std::string_view key;
};

// The joined text must match as a whole, so "upleg" is a thigh while "leg" alone is a calf, and a
// name with one unknown word left in it matches nothing.
constexpr Alias kAliases[] = {
    {"hips", "pelvis"},       {"hip", "pelvis"},       {"pelvis", "pelvis"},   {"neck", "neck"},
    {"head", "head"},         {"shoulder", "clavicle"}, {"clavicle", "clavicle"}, {"collar", "clavicle"},
    {"arm", "upperarm"},      {"upperarm", "upperarm"}, {"uparm", "upperarm"},  {"humerus", "upperarm"},
    {"forearm", "forearm"},   {"lowerarm", "forearm"}, {"hand", "hand"},       {"wrist", "hand"},
    {"upleg", "thigh"},       {"upperleg", "thigh"},   {"thigh", "thigh"},     {"femur", "thigh"},
    {"leg", "calf"},          {"lowerleg", "calf"},    {"shin", "calf"},       {"calf", "calf"},
    {"knee", "calf"},         {"foot", "foot"},        {"ankle", "foot"},      {"toebase", "ball"},
    {"toe", "ball"},          {"ball", "ball"},        {"thumb", "thumb"},     {"index", "index"},
    {"middle", "middle"},     {"ring", "ring"},        {"pinky", "pinky"},     {"little", "pinky"},
    {"spine", "spine"},       {"chest", "spine"},      {"upperchest", "spine"}, {"lowerback", "spine"},
    {"abdomen", "spine"},     {"torso", "spine"},
};

struct StandardRow {
    std::string_view key;
    std::string_view base;
    bool sided;
    bool indexed;
};

// A sided row needs a side and an indexed row needs an index before a name can be built. The "_01"
// of the neck is part of its fixed base and does not come from the parsed index.
constexpr StandardRow kStandard[] = {
    {"pelvis", "pelvis", false, false},  {"neck", "neck_01", false, false},
    {"head", "head", false, false},      {"clavicle", "clavicle", true, false},
    {"upperarm", "upperarm", true, false}, {"forearm", "lowerarm", true, false},
    {"hand", "hand", true, false},       {"thigh", "thigh", true, false},
    {"calf", "calf", true, false},       {"foot", "foot", true, false},
    {"ball", "ball", true, false},       {"thumb", "thumb", true, true},
    {"index", "index", true, true},      {"middle", "middle", true, true},
    {"ring", "ring", true, true},        {"pinky", "pinky", true, true},
};

bool is_skipped(std::string_view w) {
    for (std::string_view s : kSkipped)
        if (w == s) return true;
    return false;
}

}  // namespace

std::vector<std::string> split_bone_name(std::string_view name) {
    // bone_name_words drops up to the first ':'; with everything up to the
    // last one gone there is none left for it to drop.
    const size_t colon = name.rfind(':');
    if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
    return bone_name_words(name);
}

// Side is 1 for left and 2 for right. When a name holds several side words or several usable digit
// words, the last one wins. An unknown part leaves the key empty, but side and index are still
// filled in.
BoneNameParts parse_bone_name(std::string_view name) {
    BoneNameParts parts;
    std::vector<std::string> rest;
    for (std::string& w : split_bone_name(name)) {
        if (is_skipped(w)) continue;
        if (w == "l" || w == "left" || w == "lft") {
            parts.side = 1;
            continue;
        }
        if (w == "r" || w == "right" || w == "rgt") {
            parts.side = 2;
            continue;
        }
        if (w[0] >= '0' && w[0] <= '9') {
            // Digit words are whole digit runs ("01", "10"); reading stops
            // once the value is past 9.
            uint32_t value = 0;
            bool big = false;
            for (char c : w) {
                if (big) break;
                value = value * 10 + uint32_t(c - '0');
                big = value > 9;
            }
            // "01" gives 1. "0" and "10" leave the index as it was, which keeps it a single digit
            // for standard_bone_name.
            if (!big && value >= 1) parts.index = uint8_t(value);
            continue;
        }
        rest.push_back(std::move(w));
    }
    // Next to another word, "hand" and "finger" only say where the part sits: "hand" and "thumb"
    // become "thumb". A lone "hand" has to stay, since it is the part itself.
    if (rest.size() >= 2) {
        std::vector<std::string> kept;
        for (std::string& w : rest)
            if (w != "hand" && w != "finger") kept.push_back(std::move(w));
        rest = std::move(kept);
    }
    std::string joined;
    for (const std::string& w : rest) joined += w;
    for (const Alias& a : kAliases)
        if (joined == a.joined) {
            parts.key = std::string(a.key);
            break;
        }
    return parts;
}

std::string standard_bone_name(std::string_view name) {
    const BoneNameParts parts = parse_bone_name(name);
    if (parts.key.empty() || parts.key == "spine") return {};
    for (const StandardRow& row : kStandard) {
        if (parts.key != row.key) continue;
        // A name that lacks its side or index gets no standard name instead of a guessed one.
        if ((row.sided && parts.side == 0) || (row.indexed && parts.index == 0)) return {};
        std::string out(row.base);
        if (row.indexed) {
            // A thumb with side 1 and index 2 becomes "thumb_02_l".
            out += "_0";
            out.push_back(char('0' + parts.index));
        }
        if (row.sided) out += parts.side == 1 ? "_l" : "_r";
        return out;
    }
    return {};
}

bool is_spine_bone_name(std::string_view name) { return parse_bone_name(name).key == "spine"; }

}  // namespace tarnwick
