/*
 * Checks how a scene's two marker materials are found by colour, recoloured as a pair, and matched
 * back to a preset. The search accepts a small tolerance, since colours may shift slightly on
 * their way into a scene, whereas the preset lookup compares exactly. Preset 3 supplies the marker
 * colours in both tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarnwick/scene/character_colours.h"

using namespace tarnwick;

namespace {

Scene with_colours(std::initializer_list<std::array<float, 3>> colours) {
    Scene s;
    for (const auto& c : colours) {
        Material m;
        m.base_color_r = c[0];
        m.base_color_g = c[1];
        m.base_color_b = c[2];
        // An alpha other than 1, so that the recolouring test can tell whether alpha was left
        // alone.
        m.base_color_a = 0.5f;
        s.materials.push_back(m);
    }
    return s;
}

}  // namespace

TEST(CharacterColours, MarkersAreFoundWithinTheirTolerance) {
    const ColourPreset& a = colour_presets()[3];
    struct Case {
        const char* what;
        Scene scene;
        // Expected material indices, -1 where no marker is found. The two are searched for
        // independently, so the second may come before the first in the list.
        int32_t first, second;
    };
    const std::vector<Case> cases = {
        {"none", with_colours({{0.5f, 0.5f, 0.5f}}), -1, -1},
        {"near the first", with_colours({{0.1f, 0.1f, 0.1f}, {0.8f, 0.402f, 0.043f}}), 1, -1},
        // 0.4 is 0.003 off the authored green, more than 1/512.
        {"0.8 0.4 0.043 is outside", with_colours({{0.8f, 0.4f, 0.043f}}), -1, -1},
        {"both, second before first",
         with_colours({{a.second[0], a.second[1], a.second[2]}, {a.first[0], a.first[1], a.first[2]}}), 1, 0},
        {"outside 1/512", with_colours({{a.first[0] + 0.003f, a.first[1], a.first[2]}}), -1, -1},
        {"a repeat of the first is not the second",
         with_colours({{a.first[0], a.first[1], a.first[2]}, {a.first[0], a.first[1], a.first[2]}}), 0, -1},
    };
    for (const Case& c : cases) {
        const MarkerMaterials m = find_marker_materials(c.scene);
        std::string colours;
        for (const Material& mat : c.scene.materials)
            colours += " " + std::to_string(mat.base_color_r) + "," + std::to_string(mat.base_color_g) + "," +
                       std::to_string(mat.base_color_b);
        EXPECT_EQ(m.first, c.first) << c.what << ":" << colours;
        EXPECT_EQ(m.second, c.second) << c.what;
    }
}

TEST(CharacterColours, RecolouringAndLookingThePresetUp) {
    const ColourPreset& a = colour_presets()[3];
    // An unrelated black material sits between the markers, so the pair is (0, 2) and not simply
    // the first two.
    Scene s = with_colours({{a.first[0], a.first[1], a.first[2]}, {0, 0, 0}, {a.second[0], a.second[1], a.second[2]}});
    const MarkerMaterials m = find_marker_materials(s);
    const ColourPreset& bone = colour_presets()[1];
    const float colours[6] = {bone.first[0], bone.first[1], bone.first[2], bone.second[0], bone.second[1], bone.second[2]};
    const uint64_t revision = s.revision;
    ASSERT_TRUE(set_material_pair_colours(s, {m.first, m.second}, colours));
    // Two materials change, but the revision rises once for the whole call.
    EXPECT_EQ(s.revision, revision + 1);
    EXPECT_EQ(s.materials[0].base_color_a, 0.5f);
    const float shown[6] = {s.materials[0].base_color_r, s.materials[0].base_color_g, s.materials[0].base_color_b,
                            s.materials[2].base_color_r, s.materials[2].base_color_g, s.materials[2].base_color_b};
    EXPECT_EQ(colour_preset_of(shown), 1);
    EXPECT_FALSE(set_material_pair_colours(s, {-1, -1}, colours)) << "no markers";
    // Index 3 is one past the last of three materials. The valid index 0 does not rescue the call,
    // and the revision must stay put.
    EXPECT_FALSE(set_material_pair_colours(s, {0, 3}, colours));
    EXPECT_EQ(s.revision, revision + 1);

    const float authored[6] = {a.first[0], a.first[1], a.first[2], a.second[0], a.second[1], a.second[2]};
    EXPECT_EQ(colour_preset_of(authored), 3);
    // 1e-7 is about three float steps at 0.42, enough to miss: this lookup has no tolerance.
    const float almost_clay[6] = {0.42f + 1e-7f, 0.42f, 0.42f, 0.21f, 0.21f, 0.21f};
    EXPECT_EQ(colour_preset_of(almost_clay), -1);
    // NaN compares unequal to everything, so it can match no preset.
    const float nan[6] = {std::nanf(""), 0.42f, 0.42f, 0.21f, 0.21f, 0.21f};
    EXPECT_EQ(colour_preset_of(nan), -1);
    EXPECT_EQ(colour_presets()[0].name, L"clay");
}
