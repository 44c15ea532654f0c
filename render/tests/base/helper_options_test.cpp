// The one reader of the helper's environment: each variable's default when
// unset, and which values switch it.
#include <gtest/gtest.h>

#include "base/helper_options.h"
#include "gpu/platform.h"

namespace {

using tarnwick::render::Helper_Options;
using tarnwick::render::read_helper_options;

struct Switch_Case {
    const char* variable;
    bool Helper_Options::*field;
};

constexpr Switch_Case switches[] = {
    {"TARNWICK_FLOOR_REFLECT", &Helper_Options::floor_reflect},
    {"TARNWICK_FLOOR_OCCLUSION", &Helper_Options::floor_occlusion},
    {"TARNWICK_MIRROR_WHEN_SEEN", &Helper_Options::mirror_when_seen},
    {"TARNWICK_FLOOR_HORIZON", &Helper_Options::floor_horizon},
    {"TARNWICK_SKY_OCCLUSION", &Helper_Options::sky_occlusion},
    {"TARNWICK_REFLECT_MOVING_QUARTER", &Helper_Options::reflect_moving_quarter},
    {"TARNWICK_TAA", &Helper_Options::taa},
    {"TARNWICK_SUBMIT_OVERLAP", &Helper_Options::submit_overlap},
    {"TARNWICK_CONTACT_REACH", &Helper_Options::contact_reach},
    {"TARNWICK_FLOOR_BOUNCE", &Helper_Options::floor_bounce},
};

TEST(HelperOptions, SwitchesAreOnUnlessExactlyOffOrZero) {
    for (const Switch_Case& c : switches) {
        SCOPED_TRACE(c.variable);
        tarnwick::render::platform_unsetenv(c.variable);
        EXPECT_TRUE(read_helper_options().*c.field) << "unset";
        EXPECT_TRUE(Helper_Options{}.*c.field) << "default-made record";
        for (const char* off : {"off", "0"}) {
            ASSERT_TRUE(tarnwick::render::platform_setenv(c.variable, off));
            EXPECT_FALSE(read_helper_options().*c.field) << off;
        }
        for (const char* on : {"", "on", "1", "Off", "OFF", "off ", "00", "no", "false"}) {
            ASSERT_TRUE(tarnwick::render::platform_setenv(c.variable, on));
            EXPECT_TRUE(read_helper_options().*c.field) << '"' << on << '"';
        }
        tarnwick::render::platform_unsetenv(c.variable);
    }
}

}  // namespace
