/*
 * Builds small scenes of emissive squares and checks the lights derived from them. The path under
 * test runs from glowing triangles, through parts that touch, to merged nearby parts, and ends as
 * lights with source 2 in the scene's own light list. Some tests run derive_glowing_lights on a
 * whole scene; others feed group_glow_triangles and merge_nearby_parts by hand, or pass ready-made
 * lights to limit_glowing_lights. Deriving replaces earlier source 2 lights in that shared list
 * and leaves the others, so tests rerun it on one scene and fetch the results afresh after each
 * run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tarnwick/import/glow_grouping.h"
#include "tarnwick/import/glow_lights.h"
#include "tarnwick/texture/texture_prepare.h"

using namespace tarnwick;

namespace {

// The default texture of -1 means no emissive map, so the glow is the colour factor times the
// strength.
Material glow(float r, float g, float b, float strength = 1, int32_t texture = -1) {
    Material m;
    m.emissive_r = r;
    m.emissive_g = g;
    m.emissive_b = b;
    m.emissive_strength = strength;
    m.emissive_texture = texture;
    return m;
}

// Appends an axis-aligned square in the plane z (two triangles, four
// vertices of its own) of material `material`.
void square(Scene& s, float x, float y, float size, uint32_t material, float z = 0) {
    // Read before the vertices are appended, so the indices below point at this square's own four
    // and squares never share a vertex index.
    const uint32_t base = static_cast<uint32_t>(s.positions.size());
    for (Vec3 p : {Vec3{x, y, z}, Vec3{x + size, y, z}, Vec3{x + size, y + size, z}, Vec3{x, y + size, z}})
        s.positions.push_back(p);
    // Both triangles use the diagonal from corner 0 to corner 2, so a square groups into one part.
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) s.indices.push_back(base + i);
    s.triangle_materials.push_back(material);
    s.triangle_materials.push_back(material);
}

// The pointers lead into s.lights and hold only until that list changes; call this again after
// another derive or limit run.
std::vector<const SceneLight*> derived(const Scene& s) {
    std::vector<const SceneLight*> out;
    for (const SceneLight& l : s.lights)
        if (l.source == 2) out.push_back(&l);
    return out;
}

// Power is intensity times the luminance of the colour, so dividing by the luminance of white
// makes light_power return `power`.
SceneLight derived_light(float power) {
    SceneLight l;
    l.source = 2;
    l.color = {1, 1, 1};
    l.intensity = power / luminance(1, 1, 1);
    return l;
}

}  // namespace

TEST(GlowLights, UnitSquareGivesOneLight) {
    Scene s;
    s.materials = {glow(1, 0.5f, 0.25f, 2)};
    square(s, 0, 0, 1, 0);
    SceneLight file_light;
    file_light.name = "lamp";
    s.lights.push_back(file_light);
    EXPECT_EQ(derive_glowing_lights(s), 0u);
    ASSERT_EQ(s.lights.size(), 2u);
    EXPECT_EQ(s.lights[0].name, "lamp");
    const SceneLight& l = s.lights[1];
    EXPECT_EQ(l.source, 2u);
    EXPECT_EQ(l.type, 2u);
    EXPECT_EQ(l.node, -1);
    EXPECT_NEAR(l.position.x, 0.5f, 1e-6f);
    EXPECT_NEAR(l.position.y, 0.5f, 1e-6f);
    EXPECT_EQ(l.position.z, 0.0f);
    EXPECT_NEAR(l.color.x, 2.0f, 1e-6f);
    EXPECT_NEAR(l.color.y, 1.0f, 1e-6f);
    EXPECT_NEAR(l.color.z, 0.5f, 1e-6f);
    // A quarter of the glowing area: 1 / 4. The colour holds the radiance, strength included, so
    // the intensity carries area alone.
    EXPECT_FLOAT_EQ(l.intensity, 0.25f);
    // The radius of the sphere whose surface equals the part's area: sqrt(1 / (4 pi)) = 0.282095.
    EXPECT_NEAR(l.radius, 0.282095f, 1e-6f);
    EXPECT_FLOAT_EQ(l.half_edge_u.x, 0.5f);
    EXPECT_FLOAT_EQ(l.half_edge_v.y, 0.5f);
    EXPECT_EQ(l.half_edge_w.z, 0.0f);
    // Luminance of (2, 1, 0.5) is 0.4252 + 0.7152 + 0.0361 = 1.1765; times the intensity 0.25 it
    // gives 0.294125.
    EXPECT_NEAR(light_power(l), 0.294125f, 1e-6f);

    // A second run replaces the derived lights with the same ones.
    const SceneLight first = l;
    // `l` refers into the list this call rewrites, so the comparison below uses the copy in
    // `first`.
    derive_glowing_lights(s);
    ASSERT_EQ(s.lights.size(), 2u);
    EXPECT_EQ(s.lights[1].position.x, first.position.x);
    EXPECT_EQ(s.lights[1].radius, first.radius);
}

TEST(GlowLights, WhichMaterialsGlow) {
    // The threshold rows rest on this: with white at luminance 1, a strength of 0.02 is itself the
    // luminance compared with the threshold.
    ASSERT_EQ(luminance(1, 1, 1), 1.0f);
    struct Case {
        const char* what;
        Material material;
        size_t lights;
    } cases[] = {
        {"strength 0", glow(1, 1, 1, 0), 0},
        {"negative strength", glow(1, 1, 1, -3), 0},
        {"exactly at the threshold", glow(1, 1, 1, 0.02f), 1},
        {"just under it", glow(1, 1, 1, 0.0199f), 0},
        {"map past the texture list", glow(1, 1, 1, 5, 3), 0},
        {"not-a-number strength counts as 0", glow(1, 1, 1, NAN), 0},
        {"infinite colour counts as 0", glow(INFINITY, 0, 0, 1), 0},
    };
    for (const Case& c : cases) {
        Scene s;
        s.materials = {c.material};
        square(s, 0, 0, 1, 0);
        // A derived light is there beforehand, so a row expecting 0 also shows that it is removed,
        // and the row expecting 1 that it is replaced, not added to.
        SceneLight old = derived_light(1);
        s.lights.push_back(old);
        derive_glowing_lights(s);
        EXPECT_EQ(s.lights.size(), c.lights) << c.what;
    }
}

TEST(GlowLights, NothingToDeriveStillRemovesDerivedLights) {
    Scene no_materials;
    square(no_materials, 0, 0, 1, 0);
    no_materials.lights = {derived_light(1), SceneLight{}};
    // One entry per light, in the same order: removing the first light must take the 5 with it and
    // leave 7 for the light that stays.
    no_materials.light_nodes = {5, 7};
    no_materials.glowing_parts_dropped = 3;
    EXPECT_EQ(derive_glowing_lights(no_materials), 0u);
    ASSERT_EQ(no_materials.lights.size(), 1u);
    EXPECT_EQ(no_materials.lights[0].source, 1u);
    EXPECT_EQ(no_materials.light_nodes, std::vector<int32_t>{7});
    // The count left by an earlier run is reset even when there is nothing to derive.
    EXPECT_EQ(no_materials.glowing_parts_dropped, 0);

    Scene no_indices;
    no_indices.materials = {glow(1, 1, 1)};
    no_indices.positions = std::vector<Vec3>{Vec3{0, 0, 0}};
    no_indices.lights = {derived_light(1)};
    EXPECT_EQ(derive_glowing_lights(no_indices), 0u);
    EXPECT_TRUE(no_indices.lights.empty());
}

TEST(GlowLights, TrianglesPastTheMaterialListUseMaterialZero) {
    Scene s;
    s.materials = {glow(1, 1, 1), Material{}};
    square(s, 0, 0, 1, 1);      // dark
    square(s, 5, 0, 1, 1);      // dark
    // Four triangles but two material entries: triangles 2 and 3 fall back to material 0, the
    // glowing one, so the light sits at the second square's centre, x = 5.5.
    s.triangle_materials.resize(2);  // the second square's triangles name none
    derive_glowing_lights(s);
    ASSERT_EQ(derived(s).size(), 1u);
    EXPECT_NEAR(derived(s)[0]->position.x, 5.5f, 1e-5f);
}

TEST(GlowLights, DarkMapTexelRemovesOnlyItsTriangle) {
    Scene s;
    s.materials = {glow(1, 1, 1, 1, 0)};
    square(s, 0, 0, 1, 0);
    // Map 2 x 1: left texel white, right black. The first triangle's four
    // samples fall on the right half, the second's on the left.
    SceneTexture map;
    map.decoded_width = 2;
    map.decoded_height = 1;
    map.texels = SharedVec<uint8_t>(std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 255});
    s.textures.push_back(map);
    s.uvs = std::vector<Vec2>{Vec2{0.5f, 0}, Vec2{0.9f, 0.5f}, Vec2{0.5f, 1}, Vec2{0.1f, 0.5f}};
    derive_glowing_lights(s);
    ASSERT_EQ(derived(s).size(), 1u);
    EXPECT_NEAR(derived(s)[0]->intensity, 0.125f, 1e-6f);  // one triangle of area 0.5

    // Texture coordinates that do not match the positions: the map is not
    // read and both triangles glow with the factor.
    s.uvs.resize(3);
    derive_glowing_lights(s);
    ASSERT_EQ(derived(s).size(), 1u);
    // Both triangles count again, area 1 in all, so the intensity is 1 / 4.
    EXPECT_NEAR(derived(s)[0]->intensity, 0.25f, 1e-6f);
}

TEST(GlowLights, WeakPartsUnderOnePercentGiveNoLightAndAreNotCounted) {
    Scene s;
    // The weak material's luminance of 0.05 passes the 0.02 threshold for glowing; its part falls
    // only to the floor relative to the strongest, 0.05 / 10 = 0.5%.
    s.materials = {glow(1, 1, 1, 10), glow(1, 1, 1, 0.05f)};
    square(s, 0, 0, 1, 0);
    square(s, 10, 0, 1, 1);  // 0.5% of the first part's power
    square(s, 20, 0, 1, 0);
    EXPECT_EQ(derive_glowing_lights(s), 0u);
    EXPECT_EQ(derived(s).size(), 2u);
}

TEST(GlowLights, BoundKeepsTheFirstPartsOfEqualPower) {
    Scene s;
    s.materials = {glow(1, 1, 1)};
    // Side 1 on a pitch of 3 leaves gaps of 2, far beyond the merge radius of 0.282, so the 5000
    // squares stay separate parts. The bound of 4096 then drops 904.
    for (int i = 0; i < 5000; ++i) square(s, float(i % 100) * 3, float(i / 100) * 3, 1, 0);
    EXPECT_EQ(derive_glowing_lights(s), 904u);
    EXPECT_EQ(s.glowing_parts_dropped, 904);
    const auto lights = derived(s);
    ASSERT_EQ(lights.size(), 4096u);
    // Equal powers keep the order of their parts' first triangles.
    EXPECT_NEAR(lights.front()->position.x, 0.5f, 1e-5f);
    // Part 4095 is in column 95 of row 40, so its centre is (285.5, 120.5).
    EXPECT_NEAR(lights.back()->position.x, float(4095 % 100) * 3 + 0.5f, 1e-4f);
    EXPECT_NEAR(lights.back()->position.y, float(4095 / 100) * 3 + 0.5f, 1e-4f);
}

TEST(GlowLights, StrongestFirstAndNodesFromTheirTriangles) {
    Scene s;
    s.materials = {glow(1, 1, 1)};
    square(s, 0, 0, 1, 0);
    square(s, 10, 0, 2, 0);
    // Two nodes start at triangle 2; the longer one covers the triangles
    // whatever order the nodes are listed in.
    SceneNode a, b, c;
    // The squares own triangles 0 to 1 and 2 to 3. Node b covers only triangle 2, while c covers
    // the whole second square.
    a.first_triangle = 0, a.triangle_count = 2;
    b.first_triangle = 2, b.triangle_count = 1;
    c.first_triangle = 2, c.triangle_count = 2;
    s.nodes = {a, b, c};
    derive_glowing_lights(s);
    auto lights = derived(s);
    ASSERT_EQ(lights.size(), 2u);
    EXPECT_NEAR(lights[0]->position.x, 11.0f, 1e-5f);  // the larger square first
    EXPECT_EQ(lights[0]->node, 2);
    EXPECT_EQ(lights[1]->node, 0);
    // Node c now has index 1, and the light has to follow it. `lights` predates the rerun, so the
    // check below fetches the list again.
    std::swap(s.nodes[1], s.nodes[2]);
    derive_glowing_lights(s);
    EXPECT_EQ(derived(s)[0]->node, 1);
}

TEST(GlowGrouping, TouchingTrianglesFormParts) {
    // `parts` is the count after grouping by touch and material, before nearby parts are merged.
    struct Case {
        const char* what;
        std::vector<Vec3> positions;
        std::vector<uint32_t> indices;
        std::vector<uint32_t> materials;
        size_t parts;
    } cases[] = {
        {"shared edge", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}, {0, 0}, 1},
        {"split seam: one corner position, two vertices",
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}, {2, 1, 0}, {2, 2, 0}},
         {0, 1, 2, 3, 4, 5},
         {0, 0},
         1},
        {"minus and plus zero are one position",
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-0.0f, 0, -0.0f}, {-1, 0, 0}, {-1, -1, 0}},
         {0, 1, 2, 3, 4, 5},
         {0, 0},
         1},
        {"close but apart", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1.01f, 1, 0}, {2, 1, 0}, {2, 2, 0}},
         {0, 1, 2, 3, 4, 5}, {0, 0}, 2},
        {"shared edge, two materials", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}, {0, 1}, 2},
    };
    for (const Case& c : cases) {
        Scene s;
        s.positions = std::vector<Vec3>(c.positions);
        s.indices = std::vector<uint32_t>(c.indices);
        std::vector<GlowTriangle> tris;
        // Material, node, area and radiance are handed over in the GlowTriangle, so the scene
        // needs only positions and indices here.
        for (uint32_t t = 0; t < c.materials.size(); ++t) tris.push_back({t, c.materials[t], -1, 0.5f, {1, 1, 1}});
        // The last two arguments are the lowest and highest vertex index in use, both inclusive.
        const auto parts = group_glow_triangles(s, tris, 0, uint32_t(c.positions.size() - 1));
        EXPECT_EQ(parts.size(), c.parts) << c.what;
        // Both pairs left apart touch (gap 0) or nearly (0.01, within the
        // radius of 0.199): the second stage merges them.
        if (c.parts == 2) {
            EXPECT_EQ(merge_nearby_parts(parts).size(), 1u) << c.what;
        }
    }
}

TEST(GlowGrouping, SingleTrianglePart) {
    Scene s;
    s.positions = std::vector<Vec3>{Vec3{0, 0, 0}, Vec3{2, 0, 0}, Vec3{0, 1, 0}};
    s.indices = std::vector<uint32_t>{0, 1, 2};
    const GlowTriangle t{0, 0, 3, 1.0f, {2, 2, 2}};
    const auto parts = merge_nearby_parts(group_glow_triangles(s, std::span(&t, 1), 0, 2));
    ASSERT_EQ(parts.size(), 1u);
    // With nothing merged in, the dominant area, that of the largest member, is the whole area.
    EXPECT_EQ(parts[0].dominant_area, parts[0].area);
    EXPECT_EQ(parts[0].node, 3);
    EXPECT_EQ(parts[0].radiance_sum[0], 2.0);
    EXPECT_FLOAT_EQ(parts[0].box_max[0], 2.0f);
}

namespace {

// A flat square part centred on (x, 0, 0), its half edge sqrt(area) / 2. Its dominant area equals
// its area, as for a part that has not been merged yet.
GlowPart part_at(float x, double area, int32_t node, uint32_t first) {
    GlowPart p;
    const float half = static_cast<float>(std::sqrt(area)) * 0.5f;
    p.area = p.dominant_area = area;
    p.box_min[0] = x - half, p.box_max[0] = x + half;
    p.box_min[1] = -half, p.box_max[1] = half;
    p.box_min[2] = p.box_max[2] = 0;
    p.node = node;
    p.first_triangle = first;
    return p;
}

}  // namespace

TEST(GlowGrouping, NearbyPartsMergeWithinTheSmallerRadius) {
    // Unit squares (radius 0.282095) with their edges 0.28 and 0.29 apart.
    EXPECT_EQ(merge_nearby_parts({part_at(0, 1, 0, 0), part_at(1.28f, 1, 1, 2)}).size(), 1u);
    // Centres 1.29 apart less two half edges of 0.5 leave a gap of 0.29, just over the radius of
    // 0.282.
    EXPECT_EQ(merge_nearby_parts({part_at(0, 1, 0, 0), part_at(1.29f, 1, 1, 2)}).size(), 2u);

    // The pair (radius 0.399 once merged) reaches the large third part only in
    // the second pass: 0.35 is past a unit square's radius.
    const auto row = merge_nearby_parts({part_at(0, 1, 0, 0), part_at(1.2f, 1, 1, 2), part_at(3.05f, 4, 2, 4)});
    // The boxes span -0.5 to 0.5, 0.7 to 1.7 and 2.05 to 4.05 in x. The gap of 0.2 joins the first
    // two; their area of 2 raises the radius to sqrt(2 / (4 pi)) = 0.399, which covers the 0.35 to
    // the third. The third's own radius of 0.564 does not help earlier, as the smaller one
    // decides.
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0].area, 6.0);
    EXPECT_EQ(row[0].first_triangle, 0u);
    EXPECT_EQ(row[0].node, 2);  // the largest member's node

    // Dominant areas 3 and 5 carry the node of 5; equal ones the first's.
    EXPECT_EQ(merge_nearby_parts({part_at(0, 3, 7, 0), part_at(2, 5, 8, 2)})[0].node, 8);
    // Half edges of 0.866 leave a gap of 0.068, within the radius of 0.489, so the two do merge
    // and the tie on area is what picks the node.
    EXPECT_EQ(merge_nearby_parts({part_at(0, 3, 7, 0), part_at(1.8f, 3, 8, 2)})[0].node, 7);
}

TEST(GlowLights, MergedScenesKeepTheStrongestInListOrder) {
    Scene merged;
    for (int i = 0; i < 6000; ++i) merged.lights.push_back(derived_light(1));
    merged.lights.insert(merged.lights.begin() + 10, SceneLight{});  // a file light stays
    limit_glowing_lights(merged);
    EXPECT_EQ(derived(merged).size(), 4096u);
    EXPECT_EQ(merged.lights.size(), 4097u);
    // The ten derived lights ahead of it are among the first of equal power and survive, so the
    // file light keeps index 10.
    EXPECT_EQ(merged.lights[10].source, 1u);
    EXPECT_EQ(merged.glowing_parts_dropped, 1904);

    // Under the bound only the floor of 1% of the strongest applies, and the
    // survivors keep their order.
    Scene small;
    // The strongest is 100, so the floor is 1: 0.5 and 0.9 go, 2 stays.
    small.lights = {derived_light(0.5f), derived_light(100), derived_light(0.9f), derived_light(2)};
    small.glowing_parts_dropped = 2;
    limit_glowing_lights(small);
    ASSERT_EQ(small.lights.size(), 2u);
    EXPECT_NEAR(light_power(small.lights[0]), 100, 1e-3);
    EXPECT_NEAR(light_power(small.lights[1]), 2, 1e-5);
    // Lights under the floor are not counted, and the count the scene came with is kept rather
    // than reset.
    EXPECT_EQ(small.glowing_parts_dropped, 2);

    // Past the bound: stronger lights stay wherever they are, ties fill the
    // rest in list order.
    Scene mixed;
    // The light of power 5 at the end takes one place; the other 4095 go to the first of the equal
    // ones, so indices 4095 to 4098 are dropped.
    for (int i = 0; i < 4100; ++i) mixed.lights.push_back(derived_light(i == 4099 ? 5.0f : 1.0f));
    limit_glowing_lights(mixed);
    ASSERT_EQ(mixed.lights.size(), 4096u);
    EXPECT_NEAR(light_power(mixed.lights.back()), 5.0f, 1e-5);
    EXPECT_EQ(mixed.glowing_parts_dropped, 4);
}
