// Splat clouds merged through placement matrices: positions, covariances and
// SH coefficients carried through each placement, degrees brought together,
// palettes kept or unpacked.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tarnwick/import/splat_merge.h"

using namespace tarnwick;

namespace {

size_t floats_of(uint32_t degree) { return 3 * (size_t(degree + 1) * (degree + 1) - 1); }

// n splats of degree d with distinct rotations, anisotropic scales and SH
// coefficients.
SceneSplats cloud(size_t n, uint32_t degree, float seed = 0) {
    SceneSplats s;
    std::vector<Vec3> p, sc, col;
    std::vector<Vec4> rot;
    std::vector<float> op, sh;
    for (size_t i = 0; i < n; ++i) {
        const float t = seed + float(i) + 0.3f;
        p.push_back({t, 2 * t - 1, -t});
        const float a = 0.4f * t, len = std::sqrt(1 + 0.25f + 0.09f);
        rot.push_back({std::sin(a) / len, 0.5f * std::sin(a) / len, 0.3f * std::sin(a) / len, std::cos(a)});
        const Vec4 q = rot.back();
        const float norm = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        rot.back() = {q.x / norm, q.y / norm, q.z / norm, q.w / norm};
        sc.push_back({0.3f, 0.1f, 0.05f});
        op.push_back(0.5f + 0.1f * float(i));
        col.push_back({0.1f, 0.2f, 0.3f});
        for (size_t c = 0; c < floats_of(degree); ++c) sh.push_back(std::sin(float(c) * 1.7f + t));
    }
    s.positions = p, s.rotations = rot, s.scales = sc, s.opacities = op, s.colors = col, s.sh = sh;
    s.sh_degree = degree;
    return s;
}

Mat4 matrix(std::initializer_list<float> columns) {
    Mat4 m;
    std::copy(columns.begin(), columns.end(), m.m);
    return m;
}

// The covariance R S S R^T of a splat.
void covariance(Vec4 q, Vec3 s, double out[9]) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                            {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                            {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    const double d[3] = {double(s.x) * s.x, double(s.y) * s.y, double(s.z) * s.z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[3 * i + j] = r[i][0] * d[0] * r[j][0] + r[i][1] * d[1] * r[j][1] + r[i][2] * d[2] * r[j][2];
}

// The SH function of one splat's coefficients (one colour channel) in a
// direction.
float sh_value(const float* coefficients, int channel, float x, float y, float z) {
    float basis[15];
    sh_basis(x, y, z, basis);
    float sum = 0;
    for (int c = 0; c < 15; ++c) sum += basis[c] * coefficients[3 * c + channel];
    return sum;
}

}  // namespace

TEST(SplatMerge, CarriesSplatsThroughThePlacement) {
    const float c = std::cos(0.7f), s = std::sin(0.7f);
    struct Case {
        const char* what;
        Mat4 m;
        bool rotation;  // the normalised columns are a rotation: SH checks apply
    };
    const std::vector<Case> cases = {
        {"identity", Mat4{}, true},
        {"translation and uniform scale 2", matrix({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, -1, 3, 1}), true},
        {"turned about y", matrix({c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1}), true},
        {"turned and stretched along x", matrix({3 * c, 0, -3 * s, 0, 0, 1, 0, 0, s, 0, c, 0, 1, 2, 3, 1}), true},
        {"sheared", matrix({1, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), false},
        {"a zero column", matrix({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), false},
    };
    for (const Case& k : cases) {
        const SceneSplats source = cloud(3, 3);
        SceneSplats merged;
        merge_splats(merged, source, k.m);
        ASSERT_EQ(merged.positions.size(), 3u) << k.what;
        ASSERT_EQ(merged.sh.size(), 3 * 45u) << k.what;
        EXPECT_EQ(merged.sh_degree, 3u);
        const float* m = k.m.m;
        for (size_t i = 0; i < 3; ++i) {
            const Vec3 p = source.positions[i], q = merged.positions[i];
            EXPECT_NEAR(q.x, m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], 1e-5f) << k.what;
            EXPECT_NEAR(q.y, m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13], 1e-5f) << k.what;
            EXPECT_NEAR(q.z, m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14], 1e-5f) << k.what;
            EXPECT_EQ(merged.opacities[i], source.opacities[i]);

            // The new covariance is A C A^T.
            double before[9], after[9];
            covariance(source.rotations[i], source.scales[i], before);
            covariance(merged.rotations[i], merged.scales[i], after);
            for (int r = 0; r < 3; ++r)
                for (int col = 0; col < 3; ++col) {
                    double expected = 0;
                    for (int a = 0; a < 3; ++a)
                        for (int b = 0; b < 3; ++b) expected += m[4 * a + r] * before[3 * a + b] * m[4 * b + col];
                    EXPECT_NEAR(after[3 * r + col], expected, 1e-5) << k.what << " " << r << col;
                }
            const Vec4 q4 = merged.rotations[i];
            EXPECT_NEAR(q4.x * q4.x + q4.y * q4.y + q4.z * q4.z + q4.w * q4.w, 1.f, 1e-4f) << k.what;

            if (!k.rotation) continue;
            // The turned SH function in direction d is the old one in R^T d.
            float r[9];
            for (int col = 0; col < 3; ++col) {
                const float len = std::sqrt(m[4 * col] * m[4 * col] + m[4 * col + 1] * m[4 * col + 1] +
                                            m[4 * col + 2] * m[4 * col + 2]);
                for (int row = 0; row < 3; ++row) r[3 * row + col] = m[4 * col + row] / len;
            }
            for (const Vec3 d : {Vec3{0.6f, 0.8f, 0}, Vec3{0, -0.28f, 0.96f}, Vec3{-0.48f, 0.6f, 0.64f}}) {
                const float back[3] = {r[0] * d.x + r[3] * d.y + r[6] * d.z, r[1] * d.x + r[4] * d.y + r[7] * d.z,
                                       r[2] * d.x + r[5] * d.y + r[8] * d.z};
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(sh_value(merged.sh.data() + 45 * i, ch, d.x, d.y, d.z),
                                sh_value(source.sh.data() + 45 * i, ch, back[0], back[1], back[2]), 2e-3f)
                        << k.what;
            }
        }
        if (std::string(k.what) == "a zero column") {
            // The covariance lost a dimension: one scale is 0.
            const Vec3 sc = merged.scales[0];
            EXPECT_NEAR(std::min({sc.x, sc.y, sc.z}), 0.f, 1e-3f);
        }
    }
}

TEST(SplatMerge, BringsDegreesTogether) {
    // Degree 3 into an empty destination, then degree 0 appended with zeros.
    SceneSplats merged;
    const SceneSplats high = cloud(2, 3);
    merge_splats(merged, high, Mat4{});
    EXPECT_EQ(merged.sh_degree, 3u);
    merge_splats(merged, cloud(1, 0), Mat4{});
    ASSERT_EQ(merged.positions.size(), 3u);
    ASSERT_EQ(merged.sh.size(), 3 * 45u);
    for (size_t c = 0; c < 45; ++c) EXPECT_EQ(merged.sh[2 * 45 + c], 0.f);
    for (size_t c = 0; c < 45; ++c) EXPECT_NEAR(merged.sh[c], high.sh[c], 2e-3f);  // identity: back within the fit

    // A degree-1 destination is widened from 9 to 45 floats, its own first.
    SceneSplats low = cloud(2, 1);
    low.antialiased = 0;
    const std::vector<float> old = low.sh.view();
    SceneSplats source = cloud(1, 3);
    source.antialiased = 1;
    merge_splats(low, source, Mat4{});
    EXPECT_EQ(low.sh_degree, 3u);
    EXPECT_EQ(low.antialiased, 1);
    ASSERT_EQ(low.sh.size(), 3 * 45u);
    for (size_t i = 0; i < 2; ++i)
        for (size_t c = 0; c < 45; ++c) EXPECT_EQ(low.sh[45 * i + c], c < 9 ? old[9 * i + c] : 0.f) << i << " " << c;

    // A source without splats changes nothing, the degree included.
    SceneSplats kept = cloud(2, 1);
    merge_splats(kept, SceneSplats{}, matrix({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}));
    EXPECT_EQ(kept.sh_degree, 1u);
    EXPECT_EQ(kept.positions.size(), 2u);
    EXPECT_EQ(kept.sh.size(), 2 * 9u);

    // A cloud merged into itself doubles.
    SceneSplats twice = cloud(2, 2);
    merge_splats(twice, twice, Mat4{});
    EXPECT_EQ(twice.positions.size(), 4u);
    EXPECT_EQ(twice.sh.size(), 4 * 24u);
}

TEST(SplatMerge, PalettesKeptOrUnpacked) {
    SceneSplats palette = cloud(3, 1);
    palette.sh = std::vector<float>();
    palette.palette = std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -2, -3, -4, -5, -6, -7, -8, -9};
    palette.palette_indices = std::vector<uint32_t>{1, 0, 1};

    // Into an empty destination the palette stays, turned, with its labels.
    SceneSplats merged;
    merge_splats(merged, palette, Mat4{});
    EXPECT_TRUE(merged.sh.empty());
    ASSERT_EQ(merged.palette.size(), 18u);
    EXPECT_EQ(merged.palette_indices.view(), palette.palette_indices.view());
    for (size_t c = 0; c < 18; ++c) EXPECT_NEAR(merged.palette[c], palette.palette[c], 1e-3f);

    // Into one that holds splats both are unpacked.
    merge_splats(merged, palette, Mat4{});
    EXPECT_TRUE(merged.palette.empty());
    EXPECT_TRUE(merged.palette_indices.empty());
    ASSERT_EQ(merged.sh.size(), 6 * 9u);
    const uint32_t labels[6] = {1, 0, 1, 1, 0, 1};
    for (size_t i = 0; i < 6; ++i)
        for (size_t c = 0; c < 9; ++c) EXPECT_NEAR(merged.sh[9 * i + c], palette.palette[9 * labels[i] + c], 1e-3f);

    // An index past the palette unpacks as zeros.
    SceneSplats bad = palette;
    bad.palette_indices = std::vector<uint32_t>{7, 0, 1};
    expand_sh_palette(bad);
    ASSERT_EQ(bad.sh.size(), 27u);
    for (size_t c = 0; c < 9; ++c) EXPECT_EQ(bad.sh[c], 0.f);
    EXPECT_EQ(bad.sh[9], 1.f);
}

TEST(SplatMerge, EigenAndQuaternionHelpers) {
    // diag(4, 1, 9) turned: the eigenvalues come back with their vectors.
    const double a[9] = {4, 0, 0, 0, 1, 0, 0, 0, 9};
    double values[3], vectors[9];
    symmetric_eigen3(a, values, vectors);
    EXPECT_DOUBLE_EQ(values[0], 4);
    EXPECT_DOUBLE_EQ(values[1], 1);
    EXPECT_DOUBLE_EQ(values[2], 9);
    const double b[9] = {2, 1, 0, 1, 2, 0, 0, 0, 5};
    symmetric_eigen3(b, values, vectors);
    std::vector<double> sorted(values, values + 3);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_NEAR(sorted[0], 1, 1e-12);
    EXPECT_NEAR(sorted[1], 3, 1e-12);
    EXPECT_NEAR(sorted[2], 5, 1e-12);

    // Each branch of the matrix-to-quaternion conversion.
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double half_x[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
    const double half_y[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    const double half_z[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
    struct Case {
        const double* m;
        Vec4 q;
    };
    for (const Case& k : {Case{identity, {0, 0, 0, 1}}, Case{half_x, {1, 0, 0, 0}}, Case{half_y, {0, 1, 0, 0}},
                          Case{half_z, {0, 0, 1, 0}}}) {
        const Vec4 q = quat_from_matrix(k.m);
        EXPECT_FLOAT_EQ(q.x, k.q.x);
        EXPECT_FLOAT_EQ(q.y, k.q.y);
        EXPECT_FLOAT_EQ(q.z, k.q.z);
        EXPECT_FLOAT_EQ(q.w, k.q.w);
    }
}
