// The skin binding's tuning read from the weight tools' command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "weight_tools.h"

using tarnwick::AutorigOptions;

namespace {

// Feeds made-up command lines to parse_bind_tuning and checks which fields of AutorigOptions they
// change. parse puts three fixed words in front and starts the reading at index 3, so the flags of
// a row are the first words looked at. Each row carries its own predicate, which gets the parsed
// options and a default set to compare with, and a failed row is named by its description.
AutorigOptions parse(std::vector<std::string> words, size_t bones = 3) {
    std::vector<char*> argv = {const_cast<char*>("probe"), const_cast<char*>("--weights-score"),
                               const_cast<char*>("folder")};
    // The pointers lead into the strings of words, which must not be changed or resized until the
    // parser has returned.
    for (std::string& w : words) argv.push_back(w.data());
    AutorigOptions o;
    tarnwick::probe::parse_bind_tuning(int(argv.size()), argv.data(), 3, o, bones);
    return o;
}

}  // namespace

TEST(BindTuning, FlagsSetTheirFieldsAndNothingElse) {
    const AutorigOptions d;
    // The predicate is a plain function pointer, so the lambdas in the table cannot capture;
    // whatever they compare with has to come in as an argument.
    struct Row {
        std::vector<std::string> words;
        bool (*holds)(const AutorigOptions&, const AutorigOptions&);
        const char* what;
    };
    const Row rows[] = {
        {{"--smooth=4"},
         [](const AutorigOptions& o, const AutorigOptions& defaults) {
             return o.smooth_passes == 4 && o.smooth_by_height == defaults.smooth_by_height &&
                    o.smooth_by_thickness == defaults.smooth_by_thickness;
         },
         "passes only"},
        {{"--smooth-share=0.5"},
         [](const AutorigOptions& o, const AutorigOptions& defaults) {
             return o.smooth_passes == defaults.smooth_passes && o.smooth_by_height == 0.5f;
         },
         "share, passes untouched"},
        {{"--smooth-radii=2.5", "--stiffness=0.25", "--power=3"},
         [](const AutorigOptions& o, const AutorigOptions&) {
             return o.smooth_by_thickness == 2.5f && o.weight_blend == 0.25f && o.weight_exponent == 3.0f;
         },
         "floats"},
        {{"--neighbours=0"}, [](const AutorigOptions& o, const AutorigOptions&) { return !o.family_only; }, "off"},
        {{"--neighbours=yes"}, [](const AutorigOptions& o, const AutorigOptions&) { return !o.family_only; },
         "a word reads as 0"},
        {{"--neighbours=0", "--neighbours=2"}, [](const AutorigOptions& o, const AutorigOptions&) { return o.family_only; },
         "the last wins"},
        {{"--knuckles", "--shoulder-plane", "--fixups-late"},
         [](const AutorigOptions& o, const AutorigOptions&) {
             return o.finger_rule && o.arm_rule && o.rules_after_smoothing;
         },
         "switches"},
        {{"--knuckles=1", "--knuckle-back=0.3", "--shoulder-in=0.2"},
         [](const AutorigOptions& o, const AutorigOptions&) {
             return !o.finger_rule && o.finger_margin == 0.3f && o.arm_margin == 0.2f;
         },
         "a switch with a value is no switch"},
        {{"--voxels=96x", "--cloth", "--apose=20", "--stiffness"},
         [](const AutorigOptions& o, const AutorigOptions& defaults) {
             return o.grid_resolution == 96 && o.weight_blend == defaults.weight_blend;
         },
         "trailing text ignored, other words left alone"},
        {{"--reach=2", "--reach=3", "--falloff=abc"},
         [](const AutorigOptions& o, const AutorigOptions&) {
             // The size is checked first because the loop below would accept an empty list. The
             // later --reach=3 replaces the 2, and "abc" reads as a falloff of 0.
             if (o.reach.size() != 3) return false;
             for (const tarnwick::BoneReach& r : o.reach)
                 if (r.reach != 3.0f || r.falloff != 0.0f) return false;
             return true;
         },
         "every bone the last reach"},
        {{}, [](const AutorigOptions& o, const AutorigOptions&) {
             // Reach and falloff both start at 1, sampled at the first and the last of the three
             // bones.
             return o.reach.size() == 3 && o.reach[0].reach == 1.0f && o.reach[2].falloff == 1.0f;
         },
         "no flags: one default reach per bone"},
    };
    for (const Row& r : rows) EXPECT_TRUE(r.holds(parse(r.words), d)) << r.what;
    // The list follows the bone count, not the flag: with no bones, --reach=2 has nothing to fill.
    EXPECT_TRUE(parse({"--reach=2"}, 0).reach.empty());
}
