/*
 * Follows a terrain from its TerrainSpec through a one-line text key and back, and then into a
 * Landscape of layers or, when the spec names an image, a grid mesh raised by that image's
 * brightness. Limits are met in two ways: the key reader refuses a value out of range and leaves
 * its output alone, while make_landscape takes such values straight from a spec and clamps them.
 * The key tests share busy_spec, expect_same, kBase and kSurface. The later tests go from hash and
 * noise to finished scenes, where terrain_height_at has to answer for both kinds of terrain.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tarnwick/scene/terrain.h"

using namespace tarnwick;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Every field away from its default, reals that need all nine digits.
TerrainSpec busy_spec() {
    TerrainSpec s;
    s.width = 31.4159274f;
    s.depth = 0.1f;
    s.height = 7.77777767f;
    s.cells = 96;
    // The largest 64-bit value, 2^64 - 1. A reader that went through a double or a signed integer
    // would not bring it back.
    s.seed = 18446744073709551615ull;
    s.rough = 0.123456791f;
    s.colour[0] = 0.2f, s.colour[1] = 1e-7f, s.colour[2] = 1;
    s.z_up = 1;
    s.erode = 2000;
    s.weather = 3;
    s.shape = 3;
    s.octaves = 12;
    s.lacunarity = 2.5f, s.warp = 0.333333343f, s.features = 256, s.inertia = 0.05f, s.capacity = 64;
    // -0.0f equals 0 under ==, so a lost minus sign shows up only because expect_same compares
    // bits.
    s.dissolve = 0.3f, s.settle = 0.7f, s.dry = 0.01f, s.talus = 89, s.slide = -0.0f;
    TerrainSurface a;
    a.material = 12;
    a.heights[0] = -1e9f;
    a.soft[1] = 8.5f;
    TerrainSurface b;
    b.material = 0;
    b.colour[0] = 0.9294f;
    b.deposit = 0.25f;
    s.surfaces = {a, b};
    // The space in the path is deliberate input: the image is the last part of a key and runs to
    // the end of the text, so it needs no quoting.
    s.image = "heights/my hill.png";
    return s;
}

// Stricter than ==, since 0.0f and -0.0f differ here, and a NaN matches another NaN with the same
// bits.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The two arrays must list the same fields in the same order, because one index walks both and the
// message gives just that index ("real 3" is rough). A field added to TerrainSpec has to be added
// here as well, or the key tests will pass without looking at it.
void expect_same(const TerrainSpec& a, const TerrainSpec& b) {
    const float fa[] = {a.width, a.depth, a.height, a.rough, a.colour[0], a.colour[1], a.colour[2], a.lacunarity,
                        a.warp, a.features, a.inertia, a.capacity, a.dissolve, a.settle, a.dry, a.talus, a.slide};
    const float fb[] = {b.width, b.depth, b.height, b.rough, b.colour[0], b.colour[1], b.colour[2], b.lacunarity,
                        b.warp, b.features, b.inertia, b.capacity, b.dissolve, b.settle, b.dry, b.talus, b.slide};
    for (size_t i = 0; i < std::size(fa); ++i) EXPECT_TRUE(same_bits(fa[i], fb[i])) << "real " << i;
    EXPECT_EQ(a.cells, b.cells);
    EXPECT_EQ(a.seed, b.seed);
    EXPECT_EQ(a.z_up, b.z_up);
    EXPECT_EQ(a.erode, b.erode);
    EXPECT_EQ(a.weather, b.weather);
    EXPECT_EQ(a.shape, b.shape);
    EXPECT_EQ(a.octaves, b.octaves);
    EXPECT_EQ(a.image, b.image);
    // Has to come before the loop, which indexes b.surfaces by a's size. A failed ASSERT returns
    // from this helper only; the calling test carries on.
    ASSERT_EQ(a.surfaces.size(), b.surfaces.size());
    for (size_t i = 0; i < a.surfaces.size(); ++i) {
        EXPECT_EQ(a.surfaces[i].material, b.surfaces[i].material);
        // Compares raw bytes, so reals must match bit for bit as they do above. Padding inside
        // TerrainSurface would be compared too, so a new field that brings padding could make
        // equal surfaces differ.
        EXPECT_EQ(std::memcmp(&a.surfaces[i], &b.surfaces[i], sizeof(TerrainSurface)), 0) << "surface " << i;
    }
}

// The ten values a key must have, in order: width, depth, height, cells, seed, rough, three colour
// parts and z_up. They must equal the defaults of TerrainSpec, because ReadsShortAndSpacedForms
// compares the result with a fresh one.
const char* kBase = "20 20 2 128 1 0.5 0.32 0.36 0.24 0";
// One surface section: the word s and 15 values, the material first. The leading space lets it be
// appended repeatedly to a key that already has its erosion and weathering counts.
const char* kSurface = " s 7 0.5 0.5 0.5 -1e9 1e9 0 90 0 0 0.35 4 1 0 0";

}  // namespace

TEST(TerrainKey, RoundTripIsBitExact) {
    const TerrainSpec spec = busy_spec();
    const std::string key = terrain_spec_key(spec);
    TerrainSpec back;
    ASSERT_TRUE(read_terrain_spec_key(key, back)) << key;
    expect_same(spec, back);
    // Writing the spec that was read gives the same text again, so the key is stable and not
    // merely readable.
    EXPECT_EQ(terrain_spec_key(back), key);

    // The default TerrainSpec too, and one without surfaces or image.
    TerrainSpec plain;
    ASSERT_TRUE(read_terrain_spec_key(terrain_spec_key(TerrainSpec{}), plain));
    expect_same(TerrainSpec{}, plain);
}

TEST(TerrainKey, ReadsShortAndSpacedForms) {
    TerrainSpec s;
    ASSERT_TRUE(read_terrain_spec_key(kBase, s));
    expect_same(s, TerrainSpec{});  // every part left out keeps its default

    // Runs of spaces separate values just as one space does. The two counts after z_up are erode
    // and weather. Spaces between the bar and the path are dropped, while those after the first
    // letter of the path are kept.
    ASSERT_TRUE(read_terrain_spec_key(std::string("  20   20 2 8 1 0.5 0.32 0.36 0.24 0   5 6 |   a  b ") , s));
    EXPECT_EQ(s.cells, 8u);
    EXPECT_EQ(s.erode, 5u);
    EXPECT_EQ(s.weather, 6u);
    EXPECT_EQ(s.image, "a  b ");  // the rest of the text, inner and trailing spaces included

    // The bar may follow z_up directly: an image does not require the two counts to be written
    // first.
    ASSERT_TRUE(read_terrain_spec_key(std::string(kBase) + " | x.png", s));
    EXPECT_EQ(s.image, "x.png");

    // Eight surfaces is the most a key may hold; the next test shows nine being refused.
    std::string eight = std::string(kBase) + " 0 0";
    for (int i = 0; i < 8; ++i) eight += kSurface;
    ASSERT_TRUE(read_terrain_spec_key(eight, s));
    EXPECT_EQ(s.surfaces.size(), 8u);
}

TEST(TerrainKey, RefusalsLeaveTheOutputUntouched) {
    std::string nine = std::string(kBase) + " 0 0";
    for (int i = 0; i < 9; ++i) nine += kSurface;
    const std::string base(kBase);
    // Several cases sit one step past a value that is accepted elsewhere: busy_spec reads back
    // with 2000 erosion steps, shape 3, 12 octaves and material 12, and 8 cells are read above.
    // The e section holds 12 values, in the order of the spec's fields from shape to slide.
    const std::string cases[] = {
        "",
        "20 20 2 4 1 0.5 0.32 0.36 0.24 0",               // cells below 8
        "20 20 2 513 1 0.5 0.32 0.36 0.24 0",             // cells above 512
        "0 20 2 128 1 0.5 0.32 0.36 0.24 0",              // zero width
        "20 20 -1 128 1 0.5 0.32 0.36 0.24 0",            // negative height
        "20 20 2 128 1 nan 0.32 0.36 0.24 0",             // not finite
        "20 20 inf 128 1 0.5 0.32 0.36 0.24 0",           // not finite
        "+20 20 2 128 1 0.5 0.32 0.36 0.24 0",            // a sign the writer never makes
        "20 20 2 -128 1 0.5 0.32 0.36 0.24 0",            // a signed count
        "20 20 2 128 1 0.5 0.32 0.36 0.24 2",             // z_up neither 0 nor 1
        "20 20 2 128 1 0.5x 0.32 0.36 0.24 0",            // partly consumed
        "20 20 2 128 1 0.5 0.32 0.36 0.24",               // missing z_up
        "20 20 2 128 99999999999999999999 0.5 0.32 0.36 0.24 0",  // seed past 64 bits
        base + " 2001 0",                                 // too many erosion steps
        base + " 0 2001",                                 // too many weathering steps
        base + " 0",                                      // weather missing
        base + " 0 0 e 4 5 2 0 4 0.05 4 0.3 0.3 0.01 30 0.5",   // shape 4
        base + " 0 0 e 1 13 2 0 4 0.05 4 0.3 0.3 0.01 30 0.5",  // 13 octaves
        base + " 0 0 e 1 0 2 0 4 0.05 4 0.3 0.3 0.01 30 0.5",   // 0 octaves
        base + " 0 0 e 1 5 2 0 4 0.05 4 0.3 0.3 0.01 30",       // a value short
        base + " 0 0 s 13 0.5 0.5 0.5 -1e9 1e9 0 90 0 0 0.35 4 1 0 0",  // material 13
        nine,
        base + " |",                                      // bar without a path
        base + " | ",                                     // bar and a space, no path
        base + " 0 0 junk",                               // left over
        base + " 0 0 e1 5 2 0 4 0.05 4 0.3 0.3 0.01 30 0.5",  // section word run into its value
    };
    for (const std::string& key : cases) {
        // Starting from busy_spec rather than a default spec makes a partial write visible: a
        // reader that stored the width before failing on a later value would replace 31.4159274
        // with 20.
        TerrainSpec out = busy_spec();
        EXPECT_FALSE(read_terrain_spec_key(key, out)) << key;
        expect_same(out, busy_spec());
    }
}

TEST(TerrainSurfaceWord, ColoursAndFloorNames) {
    TerrainSurface s;
    // A hex colour sets material 0, the plain colour. 0x80 is 128, and 128 / 255 = 0.50196.
    // Upper-case digits are read, but the text comes back in lower case.
    ASSERT_TRUE(read_surface_material("#FF8000", s));
    EXPECT_EQ(s.material, 0u);
    EXPECT_FLOAT_EQ(s.colour[0], 1);
    EXPECT_NEAR(s.colour[1], 0.50196f, 1e-5);
    EXPECT_FLOAT_EQ(s.colour[2], 0);
    EXPECT_EQ(surface_material_text(s), "#ff8000");

    // s still holds the colour read before, yet its text is now the name, because a material other
    // than 0 decides the text. Marble is 1 and carpet is 12, the highest number the key reader
    // accepts.
    ASSERT_TRUE(read_surface_material("marble", s));
    EXPECT_EQ(s.material, 1u);
    EXPECT_EQ(surface_material_text(s), "marble");
    ASSERT_TRUE(read_surface_material("carpet", s));
    EXPECT_EQ(s.material, 12u);

    // In turn: a capital letter in a name, five digits, seven digits, a digit that is not hex, no
    // text and an unknown name. Material 5 is set beforehand to show that a refusal writes
    // nothing.
    for (const char* bad : {"Marble", "#FF800", "#FF80001", "#GG8000", "", "floor"}) {
        TerrainSurface t;
        t.material = 5;
        EXPECT_FALSE(read_surface_material(bad, t)) << bad;
        EXPECT_EQ(t.material, 5u);
    }
    // A material number without a name gives empty text rather than falling back on the colour.
    TerrainSurface odd;
    odd.material = 40;
    EXPECT_EQ(surface_material_text(odd), "");
    TerrainSurface clamped;
    // Channels are clamped before they are printed: NaN becomes 00, 2 becomes ff and -1 becomes
    // 00.
    clamped.colour[0] = kNaN, clamped.colour[1] = 2, clamped.colour[2] = -1;
    EXPECT_EQ(surface_material_text(clamped), "#00ff00");
}

TEST(TerrainLandscape, LayersFromASpec) {
    // These values never pass through the key reader, which would refuse several of them, so
    // make_landscape has to bring them into range by itself.
    TerrainSpec s;
    s.cells = 8;
    s.height = 10;
    s.erode = 5000;
    s.octaves = 0;
    s.rough = kNaN;
    s.capacity = -3;
    TerrainSurface soft;
    soft.soft[0] = 0;
    soft.soft[1] = 0;
    TerrainSurface coloured;
    coloured.material = 0;
    coloured.colour[0] = 1, coloured.colour[1] = 0.5f, coloured.colour[2] = 0;
    s.surfaces = {soft, coloured};
    Landscape l = make_landscape(s);
    EXPECT_EQ(l.resolution, 64);  // 9 raised to the minimum
    ASSERT_EQ(l.layers.size(), 4u);  // base, erosion, two surfaces (no weather)
    EXPECT_EQ(l.layers[0].kind, 1u);
    EXPECT_EQ(l.layers[0].octaves, 1.0f);
    EXPECT_EQ(l.layers[0].gain, 0.0f);  // NaN rough clamps to the lower bound
    EXPECT_EQ(l.layers[0].amplitude, 10.0f);
    EXPECT_EQ(l.layers[0].opacity, 1.0f);
    EXPECT_FLOAT_EQ(l.layers[0].scale, 20.0f / 4);
    EXPECT_EQ(l.layers[1].kind, 10u);
    // 5000 steps are held to 2000, the same limit the key reader enforces by refusing.
    EXPECT_EQ(layer_param(l.layers[1], 0), 2000.0f);
    EXPECT_EQ(layer_param(l.layers[1], 2), 0.0f);  // negative capacity
    EXPECT_EQ(layer_param(l.layers[1], 7), 1.0f);
    EXPECT_EQ(l.layers[2].kind, 20u);
    EXPECT_EQ(layer_param(l.layers[2], 0), -1.0f);          // a plain colour ...
    // 0.5 x 255 = 127.5, which rounds to 128, or 0x80, in each channel.
    EXPECT_EQ(l.layers[2].seed, 0x808080u);                 // ... of grey 0.5
    EXPECT_FLOAT_EQ(layer_param(l.layers[2], 5), 0.2f);     // soft height raised to 0.02 x height
    EXPECT_EQ(layer_param(l.layers[2], 6), 3.0f);           // soft slope raised to 3
    EXPECT_EQ(l.layers[3].seed, 0xFF8000u);                 // packed colour, rounded half away
    EXPECT_EQ(layer_param(l.layers[3], 0), -1.0f);

    // Now the upper limits, on the same spec: 40 octaves become 12, a talus of 120 becomes 89 and
    // 5000 cells become a resolution of 4096. With erode at 0 the erosion layer is left out
    // altogether, so weathering, kind 11, moves up to index 1.
    s.octaves = 40;
    s.erode = 0;
    s.weather = 7;
    s.talus = 120;
    s.cells = 5000;
    s.z_up = 1;
    l = make_landscape(s);
    EXPECT_EQ(l.layers[0].octaves, 12.0f);
    ASSERT_EQ(l.layers[1].kind, 11u);
    EXPECT_EQ(layer_param(l.layers[1], 1), 89.0f);
    EXPECT_EQ(l.resolution, 4096);
    // The matrix is stored by columns: m[6] sends the landscape's y to world z, and m[9] sends its
    // z to world -y. The image grid turns its points the same way.
    EXPECT_EQ(l.placement.m[6], 1.0f);
    EXPECT_EQ(l.placement.m[9], -1.0f);
}

TEST(TerrainLandscape, DefaultSurfaces) {
    TerrainSpec s;
    s.height = 10;
    const std::vector<TerrainSurface> d = default_terrain_surfaces(s);
    ASSERT_EQ(d.size(), 5u);
    const uint32_t materials[] = {7, 11, 7, 6, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(d[i].material, materials[i]);
    EXPECT_EQ(d[2].flow, 1.0f);
    // Default heights scale with the terrain: 0.72 x 10 = 7.2, with a soft edge of 0.08 x 10 =
    // 0.8.
    EXPECT_FLOAT_EQ(d[4].heights[0], 7.2f);
    EXPECT_FLOAT_EQ(d[4].soft[0], 0.8f);
    s.height = kNaN;
    // A NaN height counts as 0.001 here, so the surfaces get small finite heights instead of NaN.
    EXPECT_FLOAT_EQ(default_terrain_surfaces(s)[4].heights[0], 0.72f * 0.001f);
}

TEST(TerrainHash, IsAPureSplitMix) {
    // SplitMix64's first output from state 0.
    EXPECT_EQ(seeded_hash(0, 0, 0, 0), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(seeded_hash(5, 6, 7, -2), seeded_hash(5, 6, 7, -2));
    // The sign of the last argument matters, so cells on either side of zero do not mirror each
    // other.
    EXPECT_NE(seeded_hash(5, 6, 7, -2), seeded_hash(5, 6, 7, 2));
    // The shift by 40 keeps the top 24 bits, as many as a float holds exactly, and 16777216 is
    // 2^24. Here 0xE220A8 / 2^24 is about 0.8833. The largest result is (2^24 - 1) / 2^24, so 1 is
    // never reached.
    EXPECT_EQ(hash_unit(0, 0, 0, 0), float(0xE220A8397B1DCDAFull >> 40) / 16777216.0f);
    for (uint64_t i = 0; i < 1000; ++i) {
        const float u = hash_unit(9, i, i * 3, 6);
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
    }
}

TEST(TerrainHeights, NoiseHeight) {
    TerrainSpec s;
    s.height = 3;
    float lo = 1e9f, hi = -1e9f;
    // Samples run from x = -30 to about 43.6, well past the edges of the 20-wide default terrain,
    // so the bounds must hold outside it too.
    for (int i = 0; i < 200; ++i) {
        const float h = terrain_noise_height(s, float(i) * 0.37f - 30, float(i) * -0.11f);
        lo = std::fmin(lo, h);
        hi = std::fmax(hi, h);
    }
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 3.0f);
    EXPECT_GT(hi - lo, 0.1f);  // it is not flat
    EXPECT_EQ(terrain_noise_height(s, 1.5f, 2.5f), terrain_noise_height(s, 1.5f, 2.5f));
    EXPECT_EQ(terrain_noise_height(s, kNaN, 0), 0.0f);
    EXPECT_EQ(terrain_noise_height(s, 0, kInf), 0.0f);
    EXPECT_EQ(terrain_noise_height(s, 3e38f, 0), 0.0f);  // no lattice out there
}

TEST(TerrainBrightnessGrid, EncodesToSrgbBeforeWeighting) {
    // Four floats make a pixel. Linear 0.5 encodes to 0.7354, and grey keeps its value under the
    // weights. The second pixel settles the order of steps: encoded red 1 times its weight gives
    // 0.2126, while weighting first and encoding after would give about 0.50.
    const float px[] = {0.5f, 0.5f, 0.5f, 1, 2, kNaN, -1, 1};
    const TerrainBrightness b = terrain_brightness(px, 2, 1);
    ASSERT_EQ(b.values.size(), 2u);
    EXPECT_NEAR(b.values[0], 0.7354f, 1e-4);
    EXPECT_NEAR(b.values[1], 0.2126f, 1e-6);  // red clamps to 1, NaN and -1 to 0
}

TEST(TerrainScene, ImageGridFollowsTheBrightness) {
    TerrainSpec s;
    s.cells = 8;
    s.width = 8;
    s.depth = 4;
    s.height = 2;
    s.image = "ramp.png";
    // A ramp rising along x: brightness 0, 0.5, 1 in three columns, two rows.
    TerrainBrightness ramp;
    ramp.width = 3;
    ramp.height = 2;
    ramp.values = {0, 0.5f, 1, 0, 0.5f, 1};
    const Scene scene = make_terrain_scene_from(s, ramp);
    // 8 cells need 9 points a side, so 81 vertices, numbered along x first: vertex 8 ends the
    // first row, 9 starts the second and 40 is the centre. Each cell has two triangles, hence 6
    // indices.
    ASSERT_EQ(scene.positions.size(), 81u);
    ASSERT_EQ(scene.indices.size(), 8u * 8 * 6);
    ASSERT_EQ(scene.normals.size(), 81u);
    EXPECT_TRUE(scene.has_normals);
    ASSERT_EQ(scene.nodes.size(), 1u);
    EXPECT_EQ(scene.nodes[0].name, "Terrain");
    ASSERT_EQ(scene.materials.size(), 1u);
    EXPECT_FLOAT_EQ(scene.materials[0].roughness_factor, 0.9f);
    EXPECT_FLOAT_EQ(scene.positions[0].x, -4);
    EXPECT_FLOAT_EQ(scene.positions[0].z, -2);
    EXPECT_FLOAT_EQ(scene.positions[0].y, 0);
    EXPECT_FLOAT_EQ(scene.positions[8].y, 2);  // last column: full brightness
    EXPECT_FLOAT_EQ(scene.positions[4].y, 1);
    // The first cell's two triangles.
    const uint32_t first[] = {0, 9, 1, 1, 9, 10};
    // Vertices 0, 1, 9 and 10 are the corners of the cell, and both triangles share the edge from
    // 9 to 1. This winding is anticlockwise seen from above, so the faces point up.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(scene.indices[size_t(i)], first[i]);
    // The slope is 2 over 8: the normal leans back against x.
    EXPECT_NEAR(scene.normals[40].x, -0.25f / std::sqrt(1.0625f), 1e-5);
    // A rise of 0.25 per unit of x gives the vector (-0.25, 1, 0), whose length is sqrt(1 +
    // 0.0625).
    EXPECT_NEAR(scene.normals[40].y, 1 / std::sqrt(1.0625f), 1e-5);
    EXPECT_FLOAT_EQ(scene.bounds.max_y, 2);

    // Heights on the grid, clamped beyond the edge, 0 for non-finite points.
    EXPECT_NEAR(terrain_height_at(s, scene, 1, 0.3f), 1.25f, 1e-5);
    EXPECT_NEAR(terrain_height_at(s, scene, 100, 0), 2, 1e-6);
    EXPECT_NEAR(terrain_height_at(s, scene, -100, 0), 0, 1e-6);
    EXPECT_EQ(terrain_height_at(s, scene, kNaN, 0), 0.0f);

    // With z up the level plane is x, -y and heights go to z.
    TerrainSpec up = s;
    up.z_up = 1;
    const Scene z = make_terrain_scene_from(up, ramp);
    EXPECT_TRUE(z.z_up);
    EXPECT_FLOAT_EQ(z.positions[8].z, 2);
    EXPECT_FLOAT_EQ(z.positions[0].y, 2);  // z = -2 stands at y = 2
    EXPECT_NEAR(z.normals[40].z, 1 / std::sqrt(1.0625f), 1e-5);
    // x = 1 is 5 of the 8 units in from the edge at -4, so the brightness is 0.625 and the height
    // 0.625 x 2 = 1.25. The height must now be read from z, not y.
    EXPECT_NEAR(terrain_height_at(up, z, 1, 0.3f), 1.25f, 1e-5);

    // No brightness: flat at 0 over the full grid.
    const Scene flat = make_terrain_scene_from(s, TerrainBrightness{});
    ASSERT_EQ(flat.positions.size(), 81u);
    EXPECT_EQ(flat.bounds.max_y, 0.0f);
    // The spec names an image, so a missing grid gives 0. A noise terrain in the same position
    // falls back on terrain_noise_height, as the next test shows.
    EXPECT_EQ(terrain_height_at(s, Scene{}, 1, 1), 0.0f);  // an image terrain without its grid
}

TEST(TerrainScene, NoiseTerrainCarriesItsLandscape) {
    TerrainSpec s;
    s.height = 4;
    s.surfaces = default_terrain_surfaces(s);
    const Scene scene = make_terrain_scene_from(s, TerrainBrightness{});
    // Without an image no mesh is built; the shape is carried by scene.landscape, and the bounds
    // must still be valid although there are no vertices to take them from.
    EXPECT_TRUE(scene.positions.empty());
    ASSERT_EQ(scene.nodes.size(), 1u);
    EXPECT_EQ(scene.nodes[0].name, "Terrain");
    // One base layer and the five default surfaces; erosion and weathering are 0 by default and
    // add none. The resolution is the 128 default cells plus 1.
    EXPECT_EQ(scene.landscape.layers.size(), 6u);
    EXPECT_EQ(scene.landscape.resolution, 129);
    EXPECT_TRUE(scene.bounds.valid());
    EXPECT_FLOAT_EQ(scene.materials[0].base_color_r, 0.32f);
    EXPECT_EQ(terrain_height_at(s, scene, 1, 2), landscape_height(scene.landscape, 1, 2));
    // Without a landscape or grid, the CPU noise stands in.
    EXPECT_EQ(terrain_height_at(s, Scene{}, 1, 2), terrain_noise_height(s, 1, 2));
}
