// The GLB writer's text forms and container: json_float, json_escape, the
// 4-byte aligned data buffer, accessor texts and the chunk layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tarnwick/base/json.h"
#include "tarnwick/export/glb_encoding.h"

using namespace tarnwick;

TEST(GlbEncoding, JsonFloat) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float v;
        const char* text;
    } cases[] = {{inf, "0"},         {-inf, "0"},           {std::nanf(""), "0"}, {0.1f, "0.1"},
                 {1e-10f, "1e-10"},  {123456789.f, "1.234568e+08"}, {-0.5f, "-0.5"},   {1.f, "1"},
                 {0.f, "0"}};
    for (const auto& c : cases) EXPECT_EQ(json_float(c.v), c.text) << c.v;
}
