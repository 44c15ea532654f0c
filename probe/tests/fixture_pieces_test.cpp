// The fixture builders: PFM bytes written and read back through the picture
// decoder, the generated pictures, and the scenes built in code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "conformance.h"
#include "fixture_pieces.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/image_registry.h"
#include "test_support.h"

namespace tarnwick::probe {
namespace {

// The decoder is built on the first call and reused by the later ones.
Result<Image> decode_pfm(const std::vector<uint8_t>& bytes) {
    static const std::unique_ptr<ImageDecoder> pfm = make_pfm_decoder();
    return pfm->decode(ByteView(bytes.data(), bytes.size()));
}

// The RGB of pixel (column x, row y from the top) of a decoded picture.
std::array<float, 3> rgb_at(const Image& image, uint32_t x, uint32_t y) {
    // Pixels are four floats wide and the fourth is skipped: in a picture 2 wide, (1, 1) starts at
    // (1 * 2 + 1) * 4 = 12. The cast comes first so that the product is not formed in 32 bits.
    // Nothing checks the range, so x and y must lie inside the picture.
    const float* p = &image.pixels[(size_t(y) * image.width + x) * 4];
    return {p[0], p[1], p[2]};
}

TEST(FixturePfm, WrittenPicturesReadBackThroughTheDecoder) {
    struct Case {
        uint32_t width, height;
        std::vector<float> rgb;  // rows top first
    };
    // The 2x1 and 1x3 shapes would show width and height being swapped, which a square cannot. The
    // 2x2 values include negative and very large ones, so clamping on either side would fail the
    // exact comparison.
    const Case cases[] = {
        {2, 1, {1, 2, 3, 4, 5, 6}},
        {2, 2, {0.25f, -1, 1e30f, 7, 8, 9, 10, 11, 12, -0.0f, 0.5f, 65504}},
        {1, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const std::vector<uint8_t> bytes = encode_pfm(c.width, c.height, c.rgb);
        // In PFM a negative scale in the third header line marks the floats as little-endian.
        const std::string header = "PF\n" + std::to_string(c.width) + " " + std::to_string(c.height) + "\n-1.0\n";
        ASSERT_EQ(bytes.size(), header.size() + c.rgb.size() * 4);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(header.size())), header);
        // Stored bottom row first.
        float first_stored;
        std::memcpy(&first_stored, bytes.data() + header.size(), 4);
        // For the 2x2 case the index is (2 - 1) * 2 * 3 = 6, which holds 10, the red of the bottom
        // left pixel.
        EXPECT_EQ(first_stored, c.rgb[size_t(c.height - 1) * c.width * 3]);

        Result<Image> image = decode_pfm(bytes);
        ASSERT_TRUE(image.ok()) << image.error();
        ASSERT_EQ(image->width, c.width);
        ASSERT_EQ(image->height, c.height);
        // The decoder has to turn the rows back, since c.rgb lists the top row first. Equality
        // treats -0 and +0 as the same, so the sign of the zero in the 2x2 case is not tested
        // here.
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(rgb_at(*image, x, y)[size_t(k)], c.rgb[(size_t(y) * c.width + x) * 3 + size_t(k)]);
    }
    // Side 0 from both generators is the header alone.
    const std::string empty = "PF\n0 0\n-1.0\n";
    EXPECT_EQ(quadrants_image(0), std::vector<uint8_t>(empty.begin(), empty.end()));
    EXPECT_EQ(bump_normal_map(0), std::vector<uint8_t>(empty.begin(), empty.end()));
}

TEST(FixturePfm, TwoByTwoHoldsTheSingleSums) {
    const std::vector<uint8_t> bytes = make_pfm_2x2(0.25f, 0.5f, 0.75f);
    // 12 header bytes plus 4 pixels of 3 floats, 48 bytes.
    ASSERT_EQ(bytes.size(), 60u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 12), "PF\n2 2\n-1.0\n");
    float v[12];
    std::memcpy(v, bytes.data() + 12, sizeof v);
    // k counts pixels in stored order, bottom row first. The expected sums are spelled in single
    // precision because equality is exact; sums made in double and then rounded could differ in
    // the last bit.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(v[3 * k], 0.25f + float(k) * 0.01f);
        EXPECT_EQ(v[3 * k + 1], 0.5f + float(k) * 0.02f);
        EXPECT_EQ(v[3 * k + 2], 0.75f + float(k) * 0.03f);
    }
    // Written-out results for k = 3 check the formula itself: 0.25 + 0.03 and 0.75 + 0.09.
    EXPECT_NEAR(v[9], 0.28f, 1e-6f);
    EXPECT_NEAR(v[11], 0.84f, 1e-6f);
    // A negative zero input comes out as +0.
    const std::vector<uint8_t> signed_zero = make_pfm_2x2(-0.0f, 0, 0);
    // -0 plus +0 is +0 in the default rounding mode. The sign bit has to be asked for, as ==
    // cannot tell the two zeros apart.
    float red;
    std::memcpy(&red, signed_zero.data() + 12, 4);
    EXPECT_FALSE(std::signbit(red));
    EXPECT_TRUE(decode_pfm(bytes).ok());
}

TEST(FixturePfm, GeneratedPictures) {
    // A single pixel takes the colour of the bottom right quadrant, the same one as (3, 3) of the
    // 4x4 picture below.
    Result<Image> one = decode_pfm(quadrants_image(1));
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(rgb_at(*one, 0, 0), (std::array<float, 3>{0.05f, 0.1f, 0.85f}));

    Result<Image> quads = decode_pfm(quadrants_image(4));
    ASSERT_TRUE(quads.ok());
    EXPECT_EQ(rgb_at(*quads, 0, 0), (std::array<float, 3>{0.8f, 0.05f, 0.05f}));
    EXPECT_EQ(rgb_at(*quads, 3, 0), (std::array<float, 3>{0.05f, 0.6f, 0.05f}));
    EXPECT_EQ(rgb_at(*quads, 0, 3), (std::array<float, 3>{0.9f, 0.75f, 0.05f}));
    EXPECT_EQ(rgb_at(*quads, 3, 3), (std::array<float, 3>{0.05f, 0.1f, 0.85f}));

    // The straight-up normal (0, 0, 1) stored as n * 0.5 + 0.5.
    const std::array<float, 3> flat{0.5f, 0.5f, 1.0f};
    Result<Image> bump = decode_pfm(bump_normal_map(64));
    ASSERT_TRUE(bump.ok());
    EXPECT_EQ(rgb_at(*bump, 0, 0), flat);       // outside the ripple
    // With an even side the centre lies between pixels 31 and 32, so no pixel hits it exactly.
    // With side 65 pixel 32 does.
    EXPECT_NE(rgb_at(*bump, 32, 32), flat);     // next to the centre, already tilted
    Result<Image> odd = decode_pfm(bump_normal_map(65));
    ASSERT_TRUE(odd.ok());
    EXPECT_EQ(rgb_at(*odd, 32, 32), flat);      // the centre pixel of an odd side
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            // Undoing the storage mapping with p * 2 - 1 must give a unit vector at every pixel,
            // tilted or flat.
            const auto p = rgb_at(*bump, x, y);
            const float nx = p[0] * 2 - 1, ny = p[1] * 2 - 1, nz = p[2] * 2 - 1;
            EXPECT_NEAR(nx * nx + ny * ny + nz * nz, 1.0f, 1e-5f) << x << "," << y;
        }
}

bool bounds_are(const Bounds& b, float x0, float y0, float z0, float x1, float y1, float z1) {
    return b.min_x == x0 && b.min_y == y0 && b.min_z == z0 && b.max_x == x1 && b.max_y == y1 && b.max_z == z1;
}

TEST(FixtureScenes, ShapesAndCounts) {
    struct Case {
        const char* name;
        Scene scene;
        size_t positions, triangles, materials, textures;
    };
    // The checks after the loop pick scenes by position in this array, so a new row belongs at the
    // end.
    Case cases[] = {
        {"textured cube", make_textured_cube(), 24, 12, 1, 2},
        {"depth pair", depth_pair_scene(), 6, 2, 2, 0},
        {"corner", corner_scene(), 8, 4, 1, 0},
        {"floor tower", floor_tower_scene(), 48, 24, 1, 0},
        {"landscape floor", landscape_floor_scene(), 48, 24, 2, 0},
        {"conformance", conformance_scene(), 4, 2, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.scene.positions.size(), c.positions);
        // The triangle count is checked twice, as three indices each and as one material entry
        // each.
        EXPECT_EQ(c.scene.indices.size(), c.triangles * 3);
        EXPECT_EQ(c.scene.materials.size(), c.materials);
        EXPECT_EQ(c.scene.textures.size(), c.textures);
        EXPECT_EQ(c.scene.triangle_materials.size(), c.triangles);
    }
    EXPECT_TRUE(bounds_are(cases[0].scene.bounds, -0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(bounds_are(cases[3].scene.bounds, -0.55f, 0, -0.4f, 0.55f, 1.45f, 0.4f));
    // The depth pair keeps the normal that does not face the triangles.
    EXPECT_EQ(cases[1].scene.normals[4].y, -1.0f);
    EXPECT_EQ(cases[1].scene.triangle_materials[1], 1u);
    // The landscape widens the bounds to its 24 x 24 patch, lowered by 1.1.
    const Bounds& land = cases[4].scene.bounds;
    // Half of the 24-wide patch on each side of the origin gives 12. These are inequalities, so
    // bounds wider than the patch also pass.
    EXPECT_LE(land.min_x, -12.0f);
    EXPECT_GE(land.max_x, 12.0f);
    EXPECT_LT(land.min_y, 0.0f);
    EXPECT_EQ(cases[4].scene.landscape.resolution, 256);

    const Scene& rig = cases[5].scene;
    ASSERT_EQ(rig.bones.size(), 3u);
    // Slot 15 of an ordinary affine matrix is 1, so this value shows that the slot is carried
    // through as given. 1.703125 is exact in binary, which allows plain equality.
    EXPECT_EQ(rig.bones[2].inverse_bind.m[15], 1.703125f);
    EXPECT_EQ(rig.bones[2].inverse_bind.m[0], 1.0f);
    ASSERT_EQ(rig.clips.size(), 2u);
    EXPECT_EQ(rig.clips[0].poses.size(), 4u);
    EXPECT_EQ(rig.clips[1].poses.size(), 9u);
    EXPECT_EQ(rig.skin.size(), 4u);
}

TEST(FixtureScenes, BoxesAndMissingInputs) {
    Scene flat;
    add_box(flat, 0, 0, 0, 1, 0, 1);  // no height: degenerate faces stay
    // Six faces of four corners and two triangles each give 24 positions and 36 indices, whatever
    // the size of the box.
    EXPECT_EQ(flat.positions.size(), 24u);
    EXPECT_EQ(flat.indices.size(), 36u);
    EXPECT_EQ(flat.uvs.size(), 24u);

    tw_test::TempDir dir;
    // The empty folder holds no sphere model; the failure shows as a scene without positions.
    EXPECT_TRUE(mirror_sphere_scene(dir.path().string(), true).positions.empty());
}

TEST(FixtureScenes, LandscapeGroundObj) {
    const Scene scene = landscape_floor_scene();
    tw_test::TempDir dir;
    // The parent folder does not exist, and the writer must report that by returning false.
    EXPECT_FALSE(write_landscape_ground_obj(scene.landscape, (dir / "missing/ground.obj").string()));
    const std::filesystem::path path = dir / "ground.obj";
    ASSERT_TRUE(write_landscape_ground_obj(scene.landscape, path.string()));
    std::ifstream file(path, std::ios::binary);
    std::string line, last;
    size_t comments = 0, vertices = 0, faces = 0;
    while (std::getline(file, line)) {
        // An empty line is harmless here, since line[0] of an empty string is the null character.
        // Any line starting with v is counted, so the exact vertex count also rules out vn and vt
        // lines.
        comments += line[0] == '#';
        vertices += line[0] == 'v';
        faces += line[0] == 'f';
        last = line;
    }
    EXPECT_EQ(comments, 1u);
    // A 256 x 256 grid has 65536 vertices, and its 255 x 255 cells of two triangles give 130050
    // faces.
    EXPECT_EQ(vertices, 65536u);
    EXPECT_EQ(faces, 130050u);
    // OBJ counts vertices from 1, so row r, column c is r * 256 + c + 1. The last cell starts at
    // row 254, column 254, which is 65279; 65280 is its neighbour in the row and 65536 the final
    // vertex.
    EXPECT_EQ(last, "f 65279 65536 65280");
}

}  // namespace
}  // namespace tarnwick::probe
