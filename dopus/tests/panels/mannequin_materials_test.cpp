// The mannequin's body and joint materials found by their authored colours.
#include <gtest/gtest.h>

#include <vector>

#include "panels/display/card_controls.h"
#include "panels/display/mannequin_materials.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

// Feeds lists of materials that differ only in base colour to the finder and compares the two
// indices it returns, joints first and then body, with -1 for no match. Colours match within a
// tolerance on each channel, and of two matching bodies the earlier one wins. A last check covers
// the preset lookup, which takes the colours themselves.
Material coloured(float r, float g, float b) {
    Material m;
    m.base_color_r = r;
    m.base_color_g = g;
    m.base_color_b = b;
    return m;
}

TEST(MannequinMaterials, BodyAndJointsByTheirAuthoredColours) {
    const Material body = coloured(0.8007265f, 0.4029893f, 0.0429254f);
    const Material joints = coloured(0.4003797f, 0.1315960f, 0.7071905f);
    const Material rounded = coloured(0.801f, 0.403f, 0.043f);  // stored with three decimals
    const Material grey = coloured(0.5f, 0.5f, 0.5f);
    // Blue is off by 0.0021, just past 2^-9 = 0.001953, so this one channel must reject the
    // material.
    const Material off = coloured(0.8007265f, 0.4029893f, 0.0429254f + 0.0021f);
    const struct {
        const char* what;
        std::vector<Material> materials;
        int32_t joints, body;
    } cases[] = {
        {"both", {grey, joints, body}, 1, 2},
        {"three decimals", {rounded, joints}, 1, 0},
        {"no joints", {grey, body}, -1, 1},
        {"outside 2^-9 on one channel", {off, joints}, 1, -1},
        {"the first of two bodies", {body, body, joints}, 2, 0},
        {"nothing", {}, -1, -1},
    };
    for (const auto& c : cases) {
        const auto [j, b] = find_mannequin_materials(c.materials);
        EXPECT_EQ(j, c.joints) << c.what;
        EXPECT_EQ(b, c.body) << c.what;
    }
    // The panel's preset mark: exact colours only.
    const float bone_body[3] = {0.62f, 0.58f, 0.50f}, bone_joints[3] = {0.30f, 0.28f, 0.24f};
    EXPECT_EQ(mannequin_preset_of(bone_body, bone_joints), 1);
    // A difference of 0.0001 would pass the material tolerance above, but here it must give -1.
    const float almost[3] = {0.62f, 0.58f, 0.5001f};
    EXPECT_EQ(mannequin_preset_of(almost, bone_joints), -1);
}

}  // namespace
