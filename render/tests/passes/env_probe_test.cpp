// Environment probes on the CPU: where the covered regions of a sky field
// put their sites, whether a capture saw enough of the scene, the
// irradiance of cubes with a known answer and the probe table's limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "passes/env_probe/env_probe.h"
#include "tarnwick/base/half.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;

// A field of 1-unit cells with cell (0, 0)'s centre at the planar origin,
// the cells listed covered.
Sky_Field field_with(const std::vector<std::pair<int, int>>& covered) {
    Sky_Field f;
    f.valid = true;
    f.inverse_cell = 1.0f;
    for (const auto& [row, col] : covered) f.cells[size_t(row) * 64 + size_t(col)].occlusion = 0.6f;
    return f;
}

std::vector<std::pair<int, int>> block(int row, int col, int rows, int cols) {
    std::vector<std::pair<int, int>> cells;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) cells.push_back({row + r, col + c});
    return cells;
}

// Ground y = 0 facing +Y: the planar axes are then (0, 0, 1) and (1, 0, 0)
// (sky_planar_axes), so planar x runs along z and planar y along x.
constexpr std::array<float, 3> ground{0, 0, 0}, up{0, 1, 0};
constexpr std::array<float, 6> bounds{-1, 0, -1, 1, 4, 1};  // 4 high

TEST(EnvProbeSites, RegionsOfEightCellsOrMore) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> covered;
        size_t sites;
    };
    std::vector<std::pair<int, int>> corner = block(10, 10, 2, 4);
    for (const auto& cell : block(12, 14, 2, 4)) corner.push_back(cell);  // touches (11, 13) at a corner
    std::vector<std::pair<int, int>> seven = block(3, 3, 1, 7);
    for (const auto& cell : block(30, 30, 1, 7)) seven.push_back(cell);
    for (const Case& c : {Case{"seven cells", seven, 0}, Case{"eight cells", block(3, 3, 2, 4), 1},
                          Case{"corner-touching", corner, 2}, Case{"nothing covered", {}, 0}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(env_probe_sites(field_with(c.covered), ground, up, bounds).size(), c.sites);
    }
    Sky_Field invalid = field_with(block(3, 3, 2, 4));
    invalid.valid = false;
    EXPECT_TRUE(env_probe_sites(invalid, ground, up, bounds).empty());
    invalid.valid = true;
    invalid.inverse_cell = 0.0f;
    EXPECT_TRUE(env_probe_sites(invalid, ground, up, bounds).empty());
}

TEST(EnvProbeSites, CentreAndBoxOfARegion) {
    // Rows 2-3, columns 4-7: centroid at planar (5.5, 2.5).
    const std::vector<Probe_Site> sites = env_probe_sites(field_with(block(2, 4, 2, 4)), ground, up, bounds);
    ASSERT_EQ(sites.size(), 1u);
    const Probe_Site& s = sites[0];
    EXPECT_NEAR(s.centre[0], 2.5f, 1e-5f);
    EXPECT_NEAR(s.centre[1], 2.0f, 1e-5f) << "half the scene's height";
    EXPECT_NEAR(s.centre[2], 5.5f, 1e-5f);
    EXPECT_EQ(s.margin, 2.0f);
    // Planar x from 3.5 - 2 to 7.5 + 2, y from 1.5 - 2 to 3.5 + 2; 2 below
    // the ground to 2 above the scene.
    EXPECT_NEAR(s.box_min[2], 1.5f, 1e-5f);
    EXPECT_NEAR(s.box_max[2], 9.5f, 1e-5f);
    EXPECT_NEAR(s.box_min[0], -0.5f, 1e-5f);
    EXPECT_NEAR(s.box_max[0], 5.5f, 1e-5f);
    EXPECT_NEAR(s.box_min[1], -2.0f, 1e-5f);
    EXPECT_NEAR(s.box_max[1], 6.0f, 1e-5f);
}

TEST(EnvProbeSites, AWhollyCoveredFieldIsOneRegion) {
    // Every cell is pushed once: the fill's stack holds the whole field.
    const std::vector<Probe_Site> sites = env_probe_sites(field_with(block(0, 0, 64, 64)), ground, up, bounds);
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_NEAR(sites[0].centre[0], 31.5f, 1e-4f);
    EXPECT_NEAR(sites[0].centre[2], 31.5f, 1e-4f);
}

TEST(EnvProbeSites, AtMost256Sites) {
    // Staircases two cells wide, cut every fifth row: 260 regions of eight
    // cells, touching only at corners. The first 256 in row order are kept.
    std::vector<std::pair<int, int>> covered;
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c)
            if (((c - r) % 3 + 3) % 3 != 2 && r % 5 != 4) covered.push_back({r, c});
    const std::vector<Probe_Site> sites = env_probe_sites(field_with(covered), ground, up, bounds);
    EXPECT_EQ(sites.size(), 256u);
    // The first: from cell (0, 0), centroid at column 2, row 1.5.
    ASSERT_FALSE(sites.empty());
    EXPECT_NEAR(sites[0].centre[2], 2.0f, 1e-5f);
    EXPECT_NEAR(sites[0].centre[0], 1.5f, 1e-5f);
}

std::vector<uint16_t> coverage(const std::vector<std::pair<float, float>>& pairs) {
    std::vector<uint16_t> tail(env_probe_coverage_halves, 0);
    for (size_t i = 0; i < pairs.size(); ++i) {
        const size_t at = (i / 2) * 8 + (i % 2) * 4;
        tail[at] = float_to_half(pairs[i].first);
        tail[at + 1] = float_to_half(pairs[i].second);
    }
    return tail;
}

TEST(EnvProbeCapture, CoverageOfAtLeastHalf) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> pairs;
        bool covered;
    };
    for (const Case& c : {
             Case{"exactly half", {{1, 1}, {0, 1}, {1, 1}, {0, 1}}, true},
             Case{"under half", {{1, 1}, {0, 1}, {0, 1}}, false},
             Case{"no weight counts", {{1, 0.4f}, {1, 0.2f}}, false},
             Case{"light weights left out", {{1, 1}, {0, 0.1f}, {0, 0.1f}}, true},
             Case{"nothing", {}, false},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(env_probe_covered(coverage(c.pairs)), c.covered);
    }
}

// Six faces, each of one radiance.
std::vector<uint16_t> cube(const std::array<float, 6>& radiance) {
    std::vector<uint16_t> faces(6 * env_probe_face_halves, 0);
    for (size_t f = 0; f < 6; ++f)
        for (size_t t = 0; t < size_t(env_probe_face) * env_probe_face; ++t)
            for (size_t c = 0; c < 3; ++c) faces[f * env_probe_face_halves + 4 * t + c] = float_to_half(radiance[f]);
    return faces;
}

// The irradiance over pi seen facing `n`, from the nine coefficients.
float shade(const std::array<float, 27>& sh, std::array<float, 3> n, int channel = 0) {
    const float x = n[0], y = n[1], z = n[2];
    const float basis[9] = {0.282095f,          0.488603f * y,       0.488603f * z,
                            0.488603f * x,      1.092548f * x * y,   1.092548f * y * z,
                            1.092548f * x * z,  0.315392f * (3 * z * z - 1), 0.546274f * (x * x - y * y)};
    float e = 0.0f;
    for (int k = 0; k < 9; ++k) e += sh[size_t(k * 3 + channel)] * basis[k];
    return e;
}

TEST(EnvProbeCapture, IrradianceOfKnownCubes) {
    // A constant sky of 1: the first coefficient is sqrt(4 pi) and every
    // direction sees 1.
    const std::array<float, 27> constant = env_probe_irradiance(cube({1, 1, 1, 1, 1, 1}));
    EXPECT_NEAR(constant[0], 2.0f * std::sqrt(std::numbers::pi_v<float>), 1e-3f);
    for (size_t k = 3; k < 27; ++k) EXPECT_NEAR(constant[k], 0.0f, 1e-3f) << k;
    for (const auto& n : {std::array<float, 3>{1, 0, 0}, {0, -1, 0}, {0, 0.6f, 0.8f}})
        EXPECT_NEAR(shade(constant, n), 1.0f, 1e-3f);

    // Light from the +X face alone: a sixth of the sphere, brightest
    // facing it, dark facing away; the y and z terms vanish.
    const std::array<float, 27> one_face = env_probe_irradiance(cube({1, 0, 0, 0, 0, 0}));
    EXPECT_NEAR(one_face[0], 0.282095f * 4.0f * std::numbers::pi_v<float> / 6.0f, 2e-3f);
    EXPECT_GT(one_face[9], 0.1f) << "the x term";
    EXPECT_NEAR(one_face[3], 0.0f, 1e-3f);
    EXPECT_NEAR(one_face[6], 0.0f, 1e-3f);
    EXPECT_GT(shade(one_face, {1, 0, 0}), 0.3f);
    EXPECT_NEAR(shade(one_face, {-1, 0, 0}), 0.0f, 0.05f);
    EXPECT_NEAR(shade(one_face, {0, 1, 0}), shade(one_face, {0, 0, 1}), 1e-3f);

    EXPECT_EQ(env_probe_irradiance(std::vector<uint16_t>(10, 0))[0], 0.0f) << "a short read-back";
}

TEST(EnvProbeTable, CountCheckedBeforeAProbeIsWritten) {
    std::vector<std::byte> table(env_probe_table_bytes);
    std::array<float, 27> sh{};
    sh[0] = 3.0f;
    Probe_Site site;
    site.centre[1] = 2.0f;
    uint32_t count = 0;
    ASSERT_TRUE(env_probe_append(table, count, sh, site, true));
    float header = 0.0f, first = 0.0f, height = 0.0f;
    std::memcpy(&header, table.data(), 4);
    std::memcpy(&first, table.data() + 16, 4);
    std::memcpy(&height, table.data() + 16 + 144 + 4, 4);
    EXPECT_EQ(header, 1.0f);
    EXPECT_EQ(first, 3.0f);
    EXPECT_EQ(height, 2.0f);

    // Hidden probes are stored, the header says none.
    ASSERT_TRUE(env_probe_append(table, count, sh, site, false));
    std::memcpy(&header, table.data(), 4);
    EXPECT_EQ(header, 0.0f);
    EXPECT_EQ(count, 2u);

    // A full table is left alone.
    count = 256;
    const std::vector<std::byte> before = table;
    EXPECT_FALSE(env_probe_append(table, count, sh, site, true));
    EXPECT_EQ(count, 256u);
    EXPECT_EQ(table, before);
    count = 0;
    std::vector<std::byte> small(100);
    EXPECT_FALSE(env_probe_append(small, count, sh, site, true));
}

}  // namespace
