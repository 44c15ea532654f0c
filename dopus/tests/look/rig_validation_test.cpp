// Validating the light rig record: every value forced into its control's
// range, NaNs included, and the gobo and on-switch rules.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "tarnwick/look/light_rig.h"

using namespace tarnwick::dopus;

namespace {

constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_value = std::numeric_limits<float>::infinity();

// Takes the record by value and returns the corrected copy, while validate_light_rig changes its
// argument in place. A test can therefore go on editing its own record between calls. A gallery of
// -1 means that the number of pictures is not known yet.
LightRigRecord validated(LightRigRecord rig, int64_t gallery = -1) {
    validate_light_rig(rig, gallery);
    return rig;
}

TEST(RigValidation, RangesAreKeptAndNaNTakesTheLowerBound) {
    struct Case {
        const char* name;
        // Returns a reference, so one function both plants the bad value and reads back the
        // corrected one.
        std::function<float&(LightRigRecord&)> field;
        float in, out;
    };
    // NaN goes to the lower bound even where that is not zero: shadow softness gives 0.001. Angles
    // are in radians, with elevation held to a quarter turn either way, gobo rotation to one full
    // turn and gobo phase to two. Azimuth 40 comes back unchanged, far beyond a full turn.
    const Case cases[] = {
        {"distance", [](LightRigRecord& r) -> float& { return r.lights[1].distance; }, 0.5f, 1.1f},
        {"distance", [](LightRigRecord& r) -> float& { return r.lights[1].distance; }, 9, 8},
        {"intensity", [](LightRigRecord& r) -> float& { return r.lights[0].intensity; }, 5000, 4096},
        {"intensity", [](LightRigRecord& r) -> float& { return r.lights[0].intensity; }, nan_value, 0},
        {"elevation", [](LightRigRecord& r) -> float& { return r.lights[2].elevation; }, 2, 1.5707964f},
        {"elevation", [](LightRigRecord& r) -> float& { return r.lights[2].elevation; }, -inf_value, -1.5707964f},
        {"size", [](LightRigRecord& r) -> float& { return r.lights[0].size; }, 0, 0.02f},
        {"colour", [](LightRigRecord& r) -> float& { return r.lights[0].color[1]; }, 1.5f, 1},
        {"colour", [](LightRigRecord& r) -> float& { return r.lights[2].color[2]; }, nan_value, 0},
        {"azimuth", [](LightRigRecord& r) -> float& { return r.lights[0].azimuth; }, 40, 40},
        {"emissive gain", [](LightRigRecord& r) -> float& { return r.emissive_gain; }, 0, 0.0625f},
        {"emissive gain", [](LightRigRecord& r) -> float& { return r.emissive_gain; }, 2000, 1024},
        {"shadow softness", [](LightRigRecord& r) -> float& { return r.shadow_softness; }, nan_value, 0.001f},
        {"shadow softness", [](LightRigRecord& r) -> float& { return r.shadow_softness; }, 1, 0.08f},
        {"gobo scale", [](LightRigRecord& r) -> float& { return r.gobo_scale; }, 0, 0.1f},
        {"gobo offset u", [](LightRigRecord& r) -> float& { return r.gobo_offset_u; }, -9, -4},
        {"gobo offset v", [](LightRigRecord& r) -> float& { return r.gobo_offset_v; }, inf_value, 4},
        {"gobo rotation", [](LightRigRecord& r) -> float& { return r.gobo_rotation; }, 7, 6.2831855f},
        {"gobo softness", [](LightRigRecord& r) -> float& { return r.gobo_softness; }, -1, 0},
        {"gobo intensity", [](LightRigRecord& r) -> float& { return r.gobo_intensity; }, 0, 0.05f},
        {"gobo phase", [](LightRigRecord& r) -> float& { return r.gobo_phase; }, 13, 12.566371f},
        {"gobo repeat", [](LightRigRecord& r) -> float& { return r.gobo_repeat; }, nan_value, 0},
        {"gobo border", [](LightRigRecord& r) -> float& { return r.gobo_border; }, 2, 1},
    };
    for (const Case& c : cases) {
        // A new record for each case, so that one value at a time is out of range and no other
        // correction can mix in.
        LightRigRecord rig;
        c.field(rig) = c.in;
        validate_light_rig(rig);
        EXPECT_EQ(c.field(rig), c.out) << c.name << " " << c.in;
    }
}

// A default outside its own range would be altered by the first validation, and an untouched rig
// would then differ from what was set up. The on switches are compared too, because validation can
// turn a light on.
TEST(RigValidation, DefaultRecordIsAlreadyValid) {
    const LightRigRecord before;
    const LightRigRecord after = validated(before);
    for (size_t n = 0; n < 3; ++n) {
        EXPECT_EQ(after.lights[n].distance, before.lights[n].distance);
        EXPECT_EQ(after.lights[n].size, before.lights[n].size);
        EXPECT_EQ(after.lights[n].on, before.lights[n].on);
    }
    EXPECT_EQ(after.shadow_softness, before.shadow_softness);
    EXPECT_EQ(after.gobo_scale, before.gobo_scale);
    EXPECT_EQ(after.gobo_border, before.gobo_border);
}

TEST(RigValidation, MasterOnWithEveryLightOffTurnsTheKeyOn) {
    LightRigRecord rig;
    rig.master = true;
    // Lights start switched off, so with only the master on nothing would shine; validation then
    // turns on light 0.
    EXPECT_TRUE(validated(rig).lights[0].on);
    rig.lights[2].on = true;
    // One lit light is enough to leave light 0 alone. It is still off in rig because the call
    // above corrected a copy.
    const LightRigRecord with_rim = validated(rig);
    EXPECT_FALSE(with_rim.lights[0].on);
    rig.master = false;
    rig.lights[2].on = false;
    // With the master off, having all lights off is a valid state and stays as it is.
    EXPECT_FALSE(validated(rig).lights[0].on);
}

TEST(RigValidation, FalloffAndGoboChoices) {
    struct Case {
        uint32_t falloff, kind, picture;
        // The number of pictures, or -1 while it is unknown. Pictures count from 1 and 0 means
        // none, so a gallery of 3 accepts 1 to 3. An empty gallery, 0, refuses picture 2, whereas
        // -1 lets picture 5 stand because there is nothing to check it against.
        int64_t gallery;
        uint32_t falloff_out, kind_out, picture_out;
    };
    // Choices out of range fall back to 0 and not to the nearest valid one: falloff 4 becomes 0,
    // not 3. Kind and picture are settled together. When picture 5 is refused for a gallery of 3,
    // the kind drops to 0 as well, so no picture kind is left without a picture.
    const Case cases[] = {
        {3, 2, 0, -1, 3, 2, 0},
        {4, 2, 0, -1, 0, 2, 0},
        {0, 9, 2, -1, 0, 0, 0},  // unknown kind
        {0, 3, 2, -1, 0, 3, 0},  // a pattern carries no picture
        {0, 1, 5, 3, 0, 0, 0},   // picture past the gallery: no gobo
        {0, 1, 3, 3, 0, 1, 3},   // the last picture stays
        {0, 1, 5, -1, 0, 1, 5},  // gallery not listed yet
        {0, 1, 0, -1, 0, 0, 0},  // picture kind without a picture
        {0, 1, 2, 0, 0, 0, 0},   // empty gallery
    };
    for (const Case& c : cases) {
        LightRigRecord rig;
        rig.falloff = c.falloff;
        rig.gobo_kind = c.kind;
        rig.gobo_picture = c.picture;
        const LightRigRecord out = validated(rig, c.gallery);
        EXPECT_EQ(out.falloff, c.falloff_out) << c.falloff;
        // Prints kind, picture and gallery together, since the outcome depends on all three and
        // several cases share the same kind.
        EXPECT_EQ(out.gobo_kind, c.kind_out) << c.kind << "/" << c.picture << "/" << c.gallery;
        EXPECT_EQ(out.gobo_picture, c.picture_out) << c.kind << "/" << c.picture << "/" << c.gallery;
    }
}

}  // namespace
