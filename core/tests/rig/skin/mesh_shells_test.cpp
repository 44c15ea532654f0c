// The rig comparison's shells: what welds (equal rounded positions, whatever
// the index lists share), what stays apart, the order and the heights.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rig/fit/fit_fixtures.h"
#include "tarnwick/rig/skin/mesh_shells.h"

using namespace tarnwick;
using namespace tw_fit_test;

namespace {

// One triangle of its own three vertices, its corners at (x, y0), (x + 1,
// y0) and (x, y1) in the z = 0 plane.
void add_triangle(Scene& s, float x, float y0, float y1) {
    append_mesh(s, {{x, y0, 0}, {x + 1, y0, 0}, {x, y1, 0}}, {0, 1, 2});
}

}  // namespace

TEST(MeshShells, WeldingAndSeparation) {
    struct Case {
        const char* what;
        Scene scene;
        std::vector<uint32_t> triangles;  // per shell, largest first
    };
    std::vector<Case> cases;
    {
        Scene s;  // two triangles sharing an edge through their indices
        append_mesh(s, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3});
        cases.push_back({"one indexed piece", s, {2}});
    }
    {
        Scene s;  // the same square, each triangle with its own vertices
        append_mesh(s, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 1, 2});
        append_mesh(s, {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2});
        cases.push_back({"pieces touching only by position", s, {2}});
    }
    {
        Scene s;  // a corner a twentieth of a cell off still welds
        append_mesh(s, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 1, 2});
        append_mesh(s, {{1.0000005f, 1, 0}, {2, 1, 0}, {2, 2, 0}}, {0, 1, 2});
        cases.push_back({"within half a cell", s, {2}});
    }
    {
        Scene s;  // ten cells apart stays apart
        append_mesh(s, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 1, 2});
        append_mesh(s, {{1.0002f, 1, 0}, {2, 1, 0}, {2, 2, 0}}, {0, 1, 2});
        cases.push_back({"ten cells apart", s, {1, 1}});
    }
    {
        Scene s;
        add_triangle(s, 5, 0, 1);
        append_mesh(s, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 2, 0}}, {0, 1, 2, 0, 2, 3, 3, 2, 4});
        cases.push_back({"largest first", s, {3, 1}});
    }
    {
        Scene s;  // the second triangle names a vertex that is not there
        append_mesh(s, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 1, 2, 0, 1, 7});
        cases.push_back({"a corner past the vertex count", s, {1}});
    }
    cases.push_back({"no triangles", Scene{}, {}});
    for (Case& c : cases) {
        finish_bounds(c.scene);
        std::vector<uint32_t> got;
        for (const ShellStats& s : mesh_shells(c.scene)) got.push_back(s.triangles);
        EXPECT_EQ(got, c.triangles) << c.what;
    }
}

TEST(MeshShells, RelativeHeightsAndTheGapBetweenTheLegs) {
    Scene s;
    add_triangle(s, -3, 0, 10);   // a leg from the floor to the top: x -3 .. -2
    add_triangle(s, 2, 0.5, 1);   // a low piece, nowhere near the band
    add_triangle(s, 0.5, 3.2, 3.5);  // in the band (0.3 to 0.42 of the height)
    finish_bounds(s);
    const std::vector<ShellStats> shells = mesh_shells(s);
    ASSERT_EQ(shells.size(), 3u);
    // The middle is x = 0 (bounds -3 .. 3), the height 10.
    bool saw_leg = false, saw_low = false, saw_band = false;
    for (const ShellStats& sh : shells) {
        EXPECT_EQ(sh.triangles, 1u);
        if (sh.highest > 0.9f) {
            saw_leg = true;
            EXPECT_EQ(sh.lowest, 0.0f);
            EXPECT_EQ(sh.gap, 1e30f);  // its corners are at 0 and 1, none in the band
        } else if (sh.highest < 0.2f) {
            saw_low = true;
            EXPECT_FLOAT_EQ(sh.lowest, 0.05f);
            EXPECT_FLOAT_EQ(sh.highest, 0.1f);
            EXPECT_EQ(sh.gap, 1e30f);
        } else {
            saw_band = true;
            EXPECT_FLOAT_EQ(sh.lowest, 0.32f);
            EXPECT_FLOAT_EQ(sh.highest, 0.35f);
            EXPECT_FLOAT_EQ(sh.gap, 0.05f);  // the corner at x = 0.5
        }
    }
    EXPECT_TRUE(saw_leg && saw_low && saw_band);
}
