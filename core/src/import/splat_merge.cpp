// Splat cloud merging: one source cloud at a time is appended to the merged
// scene's splats through its placement matrix. Each Gaussian's covariance
// A Q S (A Q S)^T is re-diagonalised into a rotation and three scales, and
// its SH coefficients are turned by band matrices fitted once per source.
#include "tarnwick/import/splat_merge.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarnwick {

namespace {

// Offsets and sizes of bands 1 to 3 among the 15 coefficients above the constant term: band 2
// fills 3 to 7, band 3 fills 8 to 14. Each start is the sum of the sizes before it, so the two
// arrays have to change together.
constexpr int band_start[3] = {0, 3, 8};
constexpr int band_size[3] = {3, 5, 7};

// Coefficients per colour channel without the constant term: degree 1 gives 3, degree 2 gives 8,
// degree 3 gives 15 and degree 0 gives none. The buffers hold three channels, hence the factor 3
// at the callers.
size_t coefficients(uint32_t degree) { return size_t(degree + 1) * (degree + 1) - 1; }

// A palette in use: any index held. A single label with no per-splat
// coefficients still names its palette entry.
bool uses_palette(const SceneSplats& s) { return !s.palette_indices.empty(); }

// Gauss-Jordan elimination with partial pivoting of g x = rhs (n unknowns).
void solve(double g[7][7], double rhs[7], int n, double x[7]) {
    // Overwrites g and rhs. Each column is cleared above the pivot as well as below it, so the
    // unknowns are read off the diagonal at the end without back substitution.
    for (int m = 0; m < n; ++m) {
        int pivot = m;
        for (int r = m + 1; r < n; ++r)
            if (std::fabs(g[r][m]) > std::fabs(g[pivot][m])) pivot = r;
        if (pivot != m) {
            std::swap(g[pivot], g[m]);
            std::swap(rhs[pivot], rhs[m]);
        }
        // A column without a usable pivot is passed over, and its unknown comes out as 0 in the
        // last line instead of dividing by zero.
        if (g[m][m] == 0) continue;
        for (int v = 0; v < n; ++v) {
            if (v == m) continue;
            const double f = g[v][m] / g[m][m];
            for (int c = m; c < n; ++c) g[v][c] -= f * g[m][c];
            rhs[v] -= f * rhs[m];
        }
    }
    for (int l = 0; l < n; ++l) x[l] = g[l][l] == 0 ? 0 : rhs[l] / g[l][l];
}

// Widens every splat's block of coefficients from degree `from` to `to`,
// the old ones first, zeros after.
void widen_sh(SceneSplats& s, size_t count, uint32_t from, uint32_t to) {
    // From degree 1 to degree 2 the stride per splat grows from 9 to 24 floats, so splat 1 moves
    // from offset 9 to offset 24. If the old array is shorter than count blocks, the rest stays
    // zero.
    const size_t old_k = 3 * coefficients(from), new_k = 3 * coefficients(to);
    std::vector<float> wide(count * new_k, 0.f);
    const std::vector<float>& old = s.sh.view();
    for (size_t i = 0; i < count; ++i)
        for (size_t c = 0; c < old_k && i * old_k + c < old.size(); ++c) wide[i * new_k + c] = old[i * old_k + c];
    s.sh = std::move(wide);
}

}  // namespace

// Real spherical harmonics of bands 1 to 3 for one direction, in the order the coefficients are
// stored. (x, y, z) has to be a unit vector, because the polynomials do not divide by its length.
void sh_basis(float x, float y, float z, float out[15]) {
    out[0] = -0.48860252f * y;
    out[1] = 0.48860252f * z;
    out[2] = -0.48860252f * x;
    out[3] = 1.0925485f * x * y;
    out[4] = -1.0925485f * y * z;
    out[5] = 0.31539157f * (2 * z * z - x * x - y * y);
    out[6] = -1.0925485f * x * z;
    out[7] = 0.54627424f * (x * x - y * y);
    out[8] = -0.5900436f * y * (3 * x * x - y * y);
    out[9] = 2.8906114f * x * y * z;
    out[10] = -0.4570458f * y * (4 * z * z - x * x - y * y);
    out[11] = 0.37317634f * z * (2 * z * z - 3 * x * x - 3 * y * y);
    out[12] = -0.4570458f * x * (4 * z * z - x * x - y * y);
    out[13] = 1.4453057f * z * (x * x - y * y);
    out[14] = -0.5900436f * x * (x * x - 3 * y * y);
}

// Finds for each band the matrix M with Y_u(R^T d) = sum over l of Y_l(d) * M[l][u], by least
// squares over 64 directions. r is row-major. The degree is not set here; merge_splats sets it
// before the result is used.
ShRotation sh_rotation_matrices(const float r[9]) {
    float y_of[64][15], turned[64][15];
    for (int j = 0; j < 64; ++j) {
        // y falls in even steps from 0.984375 to -0.984375 while phi turns by a fixed angle, which
        // spreads the samples over the whole sphere.
        const float y = 1 - (float(j) + 0.5f) * 2 * 0.015625f;
        const float radius = std::sqrt(std::max(0.f, 1 - y * y));
        const float phi = float(j) * 2.3999631f;
        const float dx = radius * std::cos(phi), dy = y, dz = radius * std::sin(phi);
        sh_basis(dx, dy, dz, y_of[j]);
        // Multiplies by the transpose of r: a cloud turned by R shows in direction d what it
        // showed in direction R^T d before.
        sh_basis(r[0] * dx + r[3] * dy + r[6] * dz, r[1] * dx + r[4] * dy + r[7] * dz,
                 r[2] * dx + r[5] * dy + r[8] * dz, turned[j]);
    }
    ShRotation rot;
    for (int b = 0; b < 3; ++b) {
        // Normal equations of the fit: g holds the products of the basis with itself, h those with
        // the turned basis. Bands do not mix under rotation, so each is solved alone, with at most
        // 7 unknowns for 64 samples.
        const int s = band_start[b], n = band_size[b];
        double g[7][7] = {}, h[7][7] = {};
        for (int l = 0; l < n; ++l)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < 64; ++j) {
                    g[l][i] += double(y_of[j][s + l]) * y_of[j][s + i];
                    h[l][i] += double(y_of[j][s + l]) * turned[j][s + i];
                }
        for (int u = 0; u < n; ++u) {
            // solve overwrites its inputs, so every column u starts from a new copy of g.
            double work[7][7], rhs[7], x[7];
            for (int l = 0; l < 7; ++l) {
                for (int i = 0; i < 7; ++i) work[l][i] = g[l][i];
                rhs[l] = h[l][u];
            }
            solve(work, rhs, n, x);
            for (int l = 0; l < n; ++l) rot.m[b][l][u] = float(x[l]);
        }
    }
    return rot;
}

// Coefficients are interleaved by colour: entry 1 of band 2 for channel 1 sits at 3 * (3 + 1) + 1
// = 13. Each output reads its whole band, so source and destination must not overlap. Bands above
// rot.degree are not written; merge_splats passes zeroed memory for that reason.
void rotate_sh(const ShRotation& rot, const float* source, float* destination) {
    for (int b = 0; b < std::min(rot.degree, 3); ++b) {
        const int s = band_start[b], n = band_size[b];
        for (int k = 0; k < 3; ++k)
            for (int l = 0; l < n; ++l) {
                float sum = 0;
                for (int m = 0; m < n; ++m) sum += rot.m[b][l][m] * source[3 * (s + m) + k];
                destination[3 * (s + l) + k] = sum;
            }
    }
}

// Jacobi iteration for a symmetric matrix: plane rotations zero one off-diagonal pair after
// another and are gathered in v. Column i of vectors belongs to values[i]; the values are not
// sorted.
void symmetric_eigen3(const double in[9], double values[3], double vectors[9]) {
    double a[3][3], v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a[r][c] = in[3 * r + c];
    constexpr int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (int sweep = 0; sweep < 32; ++sweep) {
        // With a NaN in the matrix this test does not hold, and the limit on sweeps ends the loop.
        if (a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2] < 1e-30) break;
        for (const auto& pq : pairs) {
            const int p = pq[0], q = pq[1];
            if (a[p][q] == 0) continue;
            // t is the tangent of the smaller angle that zeroes a[p][q], at most 45 degrees. For
            // the block [[2, 1], [1, 2]] theta is 0 and t is 1, and the diagonal becomes 1 and 3.
            const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
            const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
            const double c = 1 / std::sqrt(t * t + 1), s = t * c;
            // a = J^T a J with J the plane rotation of p and q; v = v J.
            for (int r = 0; r < 3; ++r) {
                const double rp = a[r][p], rq = a[r][q];
                a[r][p] = c * rp - s * rq;
                a[r][q] = s * rp + c * rq;
            }
            for (int col = 0; col < 3; ++col) {
                const double pc = a[p][col], qc = a[q][col];
                a[p][col] = c * pc - s * qc;
                a[q][col] = s * pc + c * qc;
            }
            for (int r = 0; r < 3; ++r) {
                const double rp = v[r][p], rq = v[r][q];
                v[r][p] = c * rp - s * rq;
                v[r][q] = s * rp + c * rq;
            }
        }
    }
    for (int i = 0; i < 3; ++i) values[i] = a[i][i];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) vectors[3 * r + c] = v[r][c];
}

// Expects a row-major rotation with determinant +1. The branches pick a component far enough from
// zero to divide by: a half turn about x has the diagonal (1, -1, -1) and trace -1, so x = sqrt(4)
// / 2 = 1 and the others are 0.
Vec4 quat_from_matrix(const double m[9]) {
    auto at = [&](int r, int c) { return m[3 * r + c]; };
    double x, y, z, w;
    const double trace = at(0, 0) + at(1, 1) + at(2, 2);
    if (trace > 0) {
        w = std::sqrt(trace + 1) / 2;
        x = (at(2, 1) - at(1, 2)) / (4 * w);
        y = (at(0, 2) - at(2, 0)) / (4 * w);
        z = (at(1, 0) - at(0, 1)) / (4 * w);
    } else if (at(0, 0) > at(1, 1) && at(0, 0) > at(2, 2)) {
        x = std::sqrt(1 + at(0, 0) - at(1, 1) - at(2, 2)) / 2;
        y = (at(0, 1) + at(1, 0)) / (4 * x);
        z = (at(0, 2) + at(2, 0)) / (4 * x);
        w = (at(2, 1) - at(1, 2)) / (4 * x);
    } else if (at(1, 1) > at(2, 2)) {
        y = std::sqrt(1 + at(1, 1) - at(0, 0) - at(2, 2)) / 2;
        x = (at(0, 1) + at(1, 0)) / (4 * y);
        z = (at(1, 2) + at(2, 1)) / (4 * y);
        w = (at(0, 2) - at(2, 0)) / (4 * y);
    } else {
        z = std::sqrt(1 + at(2, 2) - at(0, 0) - at(1, 1)) / 2;
        x = (at(0, 2) + at(2, 0)) / (4 * z);
        y = (at(1, 2) + at(2, 1)) / (4 * z);
        w = (at(1, 0) - at(0, 1)) / (4 * z);
    }
    return {float(x), float(y), float(z), float(w)};
}

// Gives every splat its own coefficients and then empties the palette, so uses_palette is false
// afterwards. A label past the last whole palette entry leaves zeros. The test on k also keeps the
// division by k from running at degree 0.
void expand_sh_palette(SceneSplats& s) {
    if (!uses_palette(s)) return;
    const size_t n = s.palette_indices.size(), k = 3 * coefficients(s.sh_degree);
    std::vector<float> sh(n * k, 0.f);
    const std::vector<float>& palette = s.palette.view();
    const std::vector<uint32_t>& labels = s.palette_indices.view();
    if (k)
        for (size_t i = 0; i < n; ++i) {
            const size_t entry = labels[i];
            if (entry >= palette.size() / k) continue;
            std::copy_n(palette.begin() + std::ptrdiff_t(entry * k), k, sh.begin() + std::ptrdiff_t(i * k));
        }
    s.sh = std::move(sh);
    s.palette = std::vector<float>();
    s.palette_indices = std::vector<uint32_t>();
}

void merge_splats(SceneSplats& dst, const SceneSplats& src_in, const Mat4& placement) {
    const size_t n = src_in.positions.size();
    if (n == 0) return;
    if (&dst == &src_in) {
        // A cloud merged into itself is read from a copy while it grows.
        const SceneSplats copy = src_in;
        merge_splats(dst, copy, placement);
        return;
    }
    const size_t existing = dst.positions.size();
    // A palette survives only when the destination is empty, as the result has room for one
    // palette. In the other cases both clouds are brought to coefficients per splat, the source
    // through a copy because it is const.
    const bool keep_palette = uses_palette(src_in) && existing == 0 && src_in.sh_degree > 0;
    SceneSplats unpacked;
    const SceneSplats* source = &src_in;
    if (!keep_palette) {
        if (uses_palette(src_in)) {
            unpacked = src_in;
            expand_sh_palette(unpacked);
            source = &unpacked;
        }
        expand_sh_palette(dst);
    }
    const SceneSplats& src = *source;
    if (existing == 0) {
        // Nothing of an empty destination's SH carries over.
        dst.sh = std::vector<float>();
        dst.palette = std::vector<float>();
        dst.palette_indices = std::vector<uint32_t>();
    }

    // The result takes the higher degree, and an empty destination counts as degree 0. Appending a
    // degree 3 source to 100 splats of degree 1 widens those from 9 to 45 floats each before
    // anything is added.
    const uint32_t d_src = std::min<uint32_t>(src.sh_degree, 3);
    const uint32_t d_dst = existing ? std::min<uint32_t>(dst.sh_degree, 3) : 0;
    const uint32_t degree = std::max(d_src, d_dst);
    if (existing && d_dst < degree && !uses_palette(dst)) widen_sh(dst, existing, d_dst, degree);
    dst.sh_degree = degree;
    dst.antialiased = (dst.antialiased || src.antialiased) ? 1 : 0;

    // The SH turn: the placement's columns made unit length (a zero column
    // takes its unit axis).
    const float* m = placement.m;
    // placement is column-major and r row-major. Dividing out the column lengths removes the
    // scale, which must not reach the coefficients.
    float r[9];
    for (int c = 0; c < 3; ++c) {
        const float x = m[4 * c], y = m[4 * c + 1], z = m[4 * c + 2];
        const float length = std::sqrt(x * x + y * y + z * z);
        for (int row = 0; row < 3; ++row)
            r[3 * row + c] = length > 0 ? m[4 * c + row] / length : (row == c ? 1.f : 0.f);
    }
    ShRotation turn = sh_rotation_matrices(r);
    turn.degree = int(d_src);

    const size_t k_src = 3 * coefficients(d_src), k_dst = 3 * coefficients(degree);
    // Each palette entry is turned once, however many splats use it, and keeps its place, so the
    // labels are copied unchanged. The destination was empty, so k_dst equals k_src here.
    if (keep_palette) {
        const std::vector<float>& palette = src.palette.view();
        const size_t entries = k_src ? palette.size() / k_src : 0;
        std::vector<float> turned(entries * k_dst, 0.f);
        for (size_t e = 0; e < entries; ++e) rotate_sh(turn, palette.data() + e * k_src, turned.data() + e * k_dst);
        dst.palette = std::move(turned);
        dst.palette_indices = src.palette_indices;
    }

    std::vector<Vec3>& positions = dst.positions.write();
    std::vector<Vec4>& rotations = dst.rotations.write();
    std::vector<Vec3>& scales = dst.scales.write();
    std::vector<float>& opacities = dst.opacities.write();
    std::vector<Vec3>& colors = dst.colors.write();
    // Columns shorter than positions are padded first. Without this an array holding 8 colours for
    // 10 splats would give the next colour to splat 8 instead of splat 10.
    positions.resize(existing), rotations.resize(existing), scales.resize(existing);
    opacities.resize(existing), colors.resize(existing);
    positions.reserve(existing + n), rotations.reserve(existing + n), scales.reserve(existing + n);
    opacities.reserve(existing + n), colors.reserve(existing + n);
    std::vector<float>* sh = nullptr;
    std::vector<float> zeros(k_src, 0.f);
    if (!keep_palette && degree > 0) {
        sh = &dst.sh.write();
        sh->resize(existing * k_dst, 0.f);
        sh->reserve((existing + n) * k_dst);
    }
    const std::vector<float>& src_sh = src.sh.view();

    double a[3][3];
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c) a[row][c] = m[4 * c + row];
    for (size_t i = 0; i < n; ++i) {
        const Vec3 p = src.positions[i];
        positions.push_back({m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                             m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]});
        opacities.push_back(i < src.opacities.size() ? src.opacities[i] : 0.f);
        colors.push_back(i < src.colors.size() ? src.colors[i] : Vec3{});

        const Vec4 q = i < src.rotations.size() ? src.rotations[i] : Vec4{0, 0, 0, 1};
        const Vec3 sc = i < src.scales.size() ? src.scales[i] : Vec3{};
        const double x = q.x, y = q.y, z = q.z, w = q.w;
        const double rq[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                                 {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                                 {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
        const double s[3] = {sc.x, sc.y, sc.z};
        // b is A Q S, and b b^T the covariance. With A = 2 I, no rotation and scales (1, 2, 3) the
        // covariance is diag(4, 16, 36), whose square roots give the new scales (2, 4, 6).
        double b[3][3];
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int j = 0; j < 3; ++j) sum += a[row][j] * rq[j][c];
                b[row][c] = sum * s[c];
            }
        double cov[9];
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 3; ++c)
                cov[3 * row + c] = b[row][0] * b[c][0] + b[row][1] * b[c][1] + b[row][2] * b[c][2];
        double values[3], v[9];
        symmetric_eigen3(cov, values, v);
        const double det = v[0] * (v[4] * v[8] - v[5] * v[7]) - v[1] * (v[3] * v[8] - v[5] * v[6]) +
                           v[2] * (v[3] * v[7] - v[4] * v[6]);
        // quat_from_matrix needs a proper rotation. Negating one axis restores the determinant and
        // leaves the ellipsoid as it is.
        if (det < 0) v[2] = -v[2], v[5] = -v[5], v[8] = -v[8];
        rotations.push_back(quat_from_matrix(v));
        // Rounding can push an eigenvalue of a flat splat slightly below zero, where the square
        // root would be NaN. The scales keep the order of the columns in v.
        scales.push_back({float(std::sqrt(std::max(0.0, values[0]))), float(std::sqrt(std::max(0.0, values[1]))),
                          float(std::sqrt(std::max(0.0, values[2])))});

        if (sh) {
            // The new block starts as zeros, so bands above the source's own degree stay zero when
            // the destination's degree is higher.
            const size_t at = sh->size();
            sh->resize(at + k_dst, 0.f);
            // A splat whose coefficients are missing turns zeros.
            const float* from = (i + 1) * k_src <= src_sh.size() ? src_sh.data() + i * k_src : zeros.data();
            if (k_src) rotate_sh(turn, from, sh->data() + at);
        }
    }
}

}  // namespace tarnwick
